#include "app/batch_document.h"

#include "app/veltra_app.h"
#include "appframe/translation.h"
#include "foundation/disk_file_replacement.h"
#include "navigator/mn_image_navigator.h"

#include <wx/docview.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/platinfo.h>
#include <wx/utils.h>
#include <wx/wfstream.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int s_liveBatches = 0;

const char* FileExistsActionName(int32_t action)
{
    switch (action) {
    case 1:
        return "Unique Name";
    case 2:
        return "Overwrite";
    default:
        return "Skip";
    }
}

const char* NativePathFormat()
{
    switch (wxFileName::GetFormat()) {
    case wxPATH_MAC:
        return "mac";
    case wxPATH_DOS:
        return "win";
    default:
        return "unix";
    }
}

void LogSavingFailed()
{
    wxLogError("%s", GetTranslation("Saving batch failed."));
}

}  // namespace

int BatchDoc::GetLiveCount()
{
    return s_liveBatches;
}

BatchDoc::BatchDoc() : m_lock("bd::gs")
{
    ++s_liveBatches;
    SetFilename(GetTranslation("Untitled"), false);
}

BatchDoc::~BatchDoc()
{
    --s_liveBatches;
    wxDocManager* manager = wxDocManager::GetDocumentManager();
    for (uint64_t i = 0; i < m_items.Count(); ++i) {
        FilterDoc* item = m_items[i];
        if (manager && manager->GetDocuments().Member(item))
            manager->CloseDocument(item, true);
        else
            delete item;
    }
    m_items.Clear();
    delete m_currentDoc;
    m_currentDoc = nullptr;
    m_currentList.Clear();
}

uint64_t BatchDoc::GetCount()
{
    return m_currentDoc ? 1 : mnFilterDocSelection::GetCount();
}

PtrList* BatchDoc::GetItems()
{
    IxaThreadLockHold hold(m_lock);
    if (!m_currentDoc)
        return mnFilterDocSelection::GetItems();
    if (m_currentList.Count() != 1 || m_currentList.Get(0) != m_currentDoc) {
        m_currentList.Clear();
        m_currentList.Add(m_currentDoc);
    }
    return &m_currentList;
}

void BatchDoc::SetCurrentDoc(FilterDoc* document, bool deletePrevious)
{
    if (document == m_currentDoc)
        return;
    // A preview pass reads the current document (its source image and its method) on the render
    // thread: the pass must have ended before the document is replaced, let alone freed.
    StopPreviews();
    const bool deleted = deletePrevious && m_currentDoc;
    if (deleted) {
        FilterDoc* previous = m_currentDoc;
        m_currentDoc = nullptr;
        m_currentList.Clear();
        delete previous;
    }
    m_currentDoc = document;
    // A replacement is announced by whoever sets it, with what changed; a cleared document must not
    // stay shown by a view that still holds its image.
    if (deleted && !document)
        UpdateAllViews();
}

void BatchDoc::StopPreviews()
{
    for (wxList::compatibility_iterator node = GetViews().GetFirst(); node; node = node->GetNext())
        if (auto* navigator = dynamic_cast<mnImageNavigator*>(static_cast<wxView*>(node->GetData())))
            navigator->AbortRender();
}

void BatchDoc::Modify(bool modified)
{
    const bool changed = modified != IsModified();
    mnFilterDocSelection::Modify(modified);
    if (changed) {
        if (auto* app = dynamic_cast<VeltraApp*>(wxTheApp))
            app->UpdateFrameTitle();
    }
}

bool BatchDoc::SaveAs()
{
    const wxString filter = wxString::Format("Magnora Batch (*.%s;*.%s)|*.%s;*.%s", "mnb", "vlb", "mnb", "vlb");
    const wxFileName current(GetFilename());
    wxFileDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, GetTranslation("Save Batch As"),
                        current.GetPath(wxPATH_GET_VOLUME), current.GetName(), filter,
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR, wxDefaultPosition, wxDefaultSize,
                        "filedlg");
    // The GTK port drops the name given to the constructor; windows are found by it.
    dialog.SetName("filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return true;

    // The GTK dialog learns its path from the native chooser, which only answers once shown; a dialog
    // ended by a modal hook before that still holds the folder and name it was set to.
    wxString chosenPath = dialog.GetPath();
    if (chosenPath.empty())
        chosenPath = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath();
    wxFileName chosen(chosenPath);
    if (!chosen.IsOk() || chosen.GetName().empty())
        return false;
    if (!chosen.HasExt())
        chosen.SetExt("mnb");
    const wxString path = chosen.GetFullPath();
    SetFilename(path, false);
    Modify(true);
    return OnSaveDocument(path);
}

bool BatchDoc::DoSaveDocument(const wxString& path)
{
    wxBusyCursor busy;

    // The configuration is built in memory and written once, so every write error is seen here.
    wxMemoryInputStream empty("", 0);
    wxFileConfig config(empty, wxConvAuto());
    for (uint64_t i = 0; i < m_items.Count(); ++i) {
        config.SetPath(wxString::Format("/Items/Item%u", static_cast<unsigned>(i)));
        config.Write("Cmd", m_items[i]->ToCommandLine());
    }
    config.SetPath("/Settings");
    config.Write("Output Folder", m_outputFolder);
    config.Write("Create Subfolders", m_createSubfolders);
    config.Write("Output Format", m_outputFormat);
    config.Write("File Exists Action", wxString(FileExistsActionName(m_fileExistsAction)));
    config.SetPath("/");
    config.Write("Version", wxString("1.1"));
    config.Write("PathFormat", wxString(NativePathFormat()));
    wxMemoryOutputStream text;
    if (!config.Save(text)) {
        LogSavingFailed();
        return false;
    }

    // Through a temporary file beside the target, renamed over it only when complete: the old batch
    // file stays until then, and the new one keeps the old one's permissions.
    DiskFileReplacement replacement(std::string(path.utf8_str()));
    if (!replacement.Create()) {
        wxLogError("%s (%s)", wxString::Format(GetTranslation("Unable to create the file '%s'."), path),
                   wxString::FromUTF8(replacement.GetErrorText()));
        LogSavingFailed();
        return false;
    }
    const wxStreamBuffer* bytes = text.GetOutputStreamBuffer();
    if (!replacement.Write(bytes->GetBufferStart(), text.GetSize())) {
        wxLogError("%s (%s)", wxString::Format(GetTranslation("Unable to create the file '%s'."), path),
                   wxString::FromUTF8(replacement.GetErrorText()));
        LogSavingFailed();
        return false;
    }
    const wxString temporary = wxString::FromUTF8(replacement.GetTempPath());
    if (!replacement.Commit()) {
        wxLogError("%s (%s)",
                   wxString::Format(GetTranslation("Unable to rename '%s' to '%s'."), temporary, path),
                   wxString::FromUTF8(replacement.GetErrorText()));
        LogSavingFailed();
        return false;
    }
    return true;
}
