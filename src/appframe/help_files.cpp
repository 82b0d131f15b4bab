#include "appframe/help_files.h"

#include "appframe/bundle_resources.h"
#include "appframe/dialog_helpers.h"
#include "appframe/language.h"
#include "appframe/translation.h"

#include <wx/filefn.h>
#include <wx/msgdlg.h>

void AddHelpFolder(std::vector<wxString>& searchList, const wxString& folder)
{
    searchList.push_back(folder);
}

std::vector<wxString> DefaultHelpFolders()
{
    std::vector<wxString> folders;
    folders.push_back(GetBundleResourcesDir().GetPath(wxPATH_GET_VOLUME));
    AddHelpFolder(folders, wxGetCwd());
    return folders;
}

bool FindHelpFileIn(const std::vector<wxString>& searchList, wxFileName& result)
{
    const wxString code = GetLanguageCode(GetCurrentLanguage()).Lower().Left(2);
    std::vector<wxString> pages;
    if (code.length() >= 2) {
        pages.push_back("Help/" + code + "/index.html");
        pages.push_back("Help/modules/index_" + code + ".html");
        pages.push_back("Help/content/index_" + code + ".html");
    }
    pages.push_back("Help/index.html");

    for (const wxString& folder : searchList) {
        // A folder that cannot be found (no Resources folder) must not turn the pages into paths
        // relative to wherever the program happens to run.
        if (folder.empty())
            continue;
        for (const wxString& page : pages) {
            wxFileName candidate(folder + wxFileName::GetPathSeparator() + page);
            candidate.Normalize(wxPATH_NORM_DOTS);
            if (candidate.FileExists()) {
                result = candidate;
                return true;
            }
        }
    }
    return false;
}

bool FindHelpFile(wxFileName& result, const wxString& folder)
{
    if (!folder.empty()) {
        std::vector<wxString> only;
        AddHelpFolder(only, folder);
        return FindHelpFileIn(only, result);
    }
    return FindHelpFileIn(DefaultHelpFolders(), result);
}

void ShowHelp(const wxString& folder)
{
    wxFileName page;
    bool found = FindHelpFile(page, wxString());
    if (!found && !folder.empty())
        found = FindHelpFile(page, folder);
    if (found) {
        OpenInBrowser(page.GetFullPath());
        return;
    }
    wxMessageBox(GetTranslation("Could not find help file."), "Message", wxOK | wxCENTRE, nullptr);
}
