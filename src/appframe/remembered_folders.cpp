/*
 * Keeps one folder for saving and one for opening, each in a process-wide text that a read fills
 * from the product settings and a write passes on to them.
 */
#include "appframe/remembered_folders.h"

#include "appframe/settings_store.h"

#include <wx/stdpaths.h>

namespace {

wxString s_folders[2];  // save, open

wxString& CachedFolder(bool open)
{
    return s_folders[open ? 1 : 0];
}

const char* FolderKey(bool open)
{
    return open ? "FileDir" : "FileDirSave";
}

}  // namespace

bool GetRememberedFolder(wxString& folder, bool open)
{
    wxString& cached = CachedFolder(open);
    // The empty default keeps a miss from filling the cache; a stored empty text counts as found
    // but is read again each time.
    if (cached.empty() && !ReadAppString(FolderKey(open), cached, wxString())) {
        folder = wxStandardPaths::Get().GetDocumentsDir();
        return false;
    }
    folder = cached;
    return true;
}

void SetRememberedFolder(const wxFileName& file, bool open)
{
    wxString& cached = CachedFolder(open);
    cached = file.GetPath(wxPATH_GET_VOLUME, wxPATH_NATIVE);
    WriteAppString(FolderKey(open), cached);
}

void ResetRememberedFoldersForTesting()
{
    for (wxString& folder : s_folders)
        folder.clear();
}
