// Files and folders handed to the application together: the folder scan that collects every file
// under a folder, under the delayed progress dialog so the user can cancel a long scan, and the list
// of what it found.
// Main thread only (the traversal pulses the progress dialog). The caller owns the entry list; a
// traverser only fills the list it was given. A folder that cannot be opened or a cancelled scan ends
// the scan with false; nothing is shown here beyond the toolkit's own message for a missing folder.
#pragma once

#include <wx/dir.h>
#include <wx/dynarray.h>
#include <wx/filename.h>

#include <set>
#include <utility>

#include <sys/types.h>

// One file found: the file, and the folder the scan started from (empty for a file given directly).
struct FolderScanEntry {
    wxFileName file;
    wxFileName root;
};
WX_DECLARE_OBJARRAY(FolderScanEntry, FolderScanEntries);

// Collects every file (of any type) and, while the continue flag holds, pulses the delayed progress
// dialog at each file and folder. Links are followed, but a folder already visited (the same device
// and inode, the root included) is not entered again, so a link back into the tree cannot send the
// traversal round in circles.
class DirTraverser : public wxDirTraverser {
public:
    DirTraverser(FolderScanEntries& entries, const wxString& root);
    ~DirTraverser() override;

    wxDirTraverseResult OnFile(const wxString& path) override;
    wxDirTraverseResult OnDir(const wxString& path) override;

    // False once the user cancelled the progress dialog.
    bool ShouldContinue() const { return m_continue; }

private:
    bool Pulse(const wxString& path);
    // True the first time a folder (by device and inode) is met; false for a repeat or an unreadable one.
    bool MarkVisited(const wxString& path);

    bool m_continue = true;
    FolderScanEntries& m_entries;
    wxString m_root;
    std::set<std::pair<dev_t, ino_t>> m_visited;
};

// Appends every file under `folder` (subfolders too when recursive; hidden files and folders are
// passed over) to `entries`. False when the folder cannot be opened or the user cancelled.
bool ScanFolder(const wxString& folder, bool recursive, FolderScanEntries& entries);

// Tests only: called with each file and folder path the traversal meets, before it pulses the dialog
// (null for none), so a test can act at a known point of a scan.
using FolderScanHook = void (*)(const wxString& path);
void SetFolderScanHookForTesting(FolderScanHook hook);
