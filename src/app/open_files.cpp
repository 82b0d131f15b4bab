/*
 * Turns a list of paths into file entries and opens the first one that still exists. OpenFiles
 * adds files directly and sends other paths through ScanFolder, whose DirTraverser appends to the
 * same list. A cancel travels back as Pulse's false, wxDIR_STOP and ScanFolder's false, and then
 * nothing is opened.
 */
#include "app/open_files.h"

#include "app/veltra_app.h"
#include "appframe/translation.h"
#include "documents/delayed_progress_dialog.h"

#include <wx/arrimpl.cpp>
#include <wx/progdlg.h>

#include <sys/stat.h>

WX_DEFINE_OBJARRAY(FolderScanEntries);

namespace {

FolderScanHook s_scanHook = nullptr;

}  // namespace

void SetFolderScanHookForTesting(FolderScanHook hook)
{
    s_scanHook = hook;
}

DirTraverser::DirTraverser(FolderScanEntries& entries, const wxString& root) : m_entries(entries), m_root(root)
{
    // The root counts as visited, so a link inside it that points back at it is not followed.
    if (!m_root.empty())
        MarkVisited(m_root);
}

DirTraverser::~DirTraverser() = default;

bool DirTraverser::MarkVisited(const wxString& path)
{
    struct stat info;
    // stat, not lstat: a link counts as the folder it leads to.
    if (::stat(path.utf8_str(), &info) != 0)
        return false;
    // The insert reports false for a pair already in the set, which is how a repeated folder is
    // recognised.
    return m_visited.insert({info.st_dev, info.st_ino}).second;
}

bool DirTraverser::Pulse(const wxString& path)
{
    if (s_scanHook)
        s_scanHook(path);
    // Once false the flag stays false, and the dialog is not asked again.
    if (m_continue)
        m_continue = UpdateDelayedProgress(-1.0f);
    return m_continue;
}

wxDirTraverseResult DirTraverser::OnFile(const wxString& path)
{
    FolderScanEntry* entry = new FolderScanEntry;
    entry->file.Assign(path);
    if (!m_root.empty())
        entry->root.AssignDir(m_root);
    // The array takes ownership of the entry and deletes it when cleared.
    m_entries.Add(entry);
    return Pulse(path) ? wxDIR_CONTINUE : wxDIR_STOP;
}

wxDirTraverseResult DirTraverser::OnDir(const wxString& path)
{
    // The cancel is tested first because it ends the whole traversal, while wxDIR_IGNORE below
    // passes over this one folder.
    if (!Pulse(path))
        return wxDIR_STOP;
    return MarkVisited(path) ? wxDIR_CONTINUE : wxDIR_IGNORE;
}

bool ScanFolder(const wxString& folder, bool recursive, FolderScanEntries& entries)
{
    wxDir dir(folder);
    if (!dir.IsOpened())
        return false;
    DirTraverser traverser(entries, folder);
    dir.Traverse(traverser, wxEmptyString, wxDIR_FILES | (recursive ? wxDIR_DIRS : 0));
    // Answers from the flag, not from Traverse's file count, so an empty folder still counts as
    // scanned.
    return traverser.ShouldContinue();
}

int VeltraApp::OpenFiles(const wxArrayString& files)
{
    if (files.empty())
        return 0;
    BeginDelayedProgress(GetTranslation("Scanning selected folder for images..."), wxPD_CAN_ABORT);
    FolderScanEntries entries;
    bool collected = true;
    for (const wxString& path : files) {
        if (wxFileName::FileExists(path)) {
            FolderScanEntry* entry = new FolderScanEntry;
            entry->file.Assign(path);
            entries.Add(entry);
            continue;
        }
        // A folder that cannot be opened ends the collecting just as a cancel does: files found
        // before it are not opened either.
        if (!ScanFolder(path, true, entries)) {
            collected = false;
            break;
        }
    }
    if (collected) {
        for (size_t i = 0; i < entries.GetCount(); ++i) {
            // A file may have gone while the scan went on.
            if (entries[i].file.FileExists()) {
                OpenFile(entries[i].file.GetFullPath(), false);
                break;
            }
        }
    }
    entries.Clear();
    EndDelayedProgress();
    return 0;
}
