#include "appframe/help_files.h"

#include "appframe/bundle_resources.h"
#include "appframe/dialog_helpers.h"
#include "appframe/help_window.h"
#include "appframe/language.h"
#include "appframe/translation.h"

#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <string>

namespace {

void SayHelpIsMissing()
{
    wxMessageBox(GetTranslation("Could not find help file."), "Message", wxOK | wxCENTRE, nullptr);
}

// The page in the program's own help window, or the message when even that cannot show it.
void ShowInHelpWindow(const wxString& page)
{
    if (!qmHelpWindow::ShowPage(page))
        SayHelpIsMissing();
}

// The desktop's opener runs on its own; only its exit status says whether a browser took the page. It
// ends on the main thread's loop, where the help window can be shown instead.
class DesktopHelpOpener : public wxProcess {
public:
    explicit DesktopHelpOpener(const wxString& page) : m_page(page) {}

    void OnTerminate(int, int status) override
    {
        if (status != 0)
            ShowInHelpWindow(m_page);
        delete this;
    }

private:
    wxString m_page;
};

}  // namespace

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
    if (!found) {
        SayHelpIsMissing();
        return;
    }
    // Without a desktop opener, or a browser behind it, the page still shows, in the toolkit's view.
    const wxString path = page.GetFullPath();
    const std::string address = BrowserAddress(path);
    const char* const argv[] = {"xdg-open", address.c_str(), nullptr};
    auto* opener = new DesktopHelpOpener(path);
    if (wxExecute(argv, wxEXEC_ASYNC, opener) <= 0) {
        delete opener;
        ShowInHelpWindow(path);
    }
}
