// The single save of the batch's current image, through the save-progress dialog, and the status the
// print path reads afterwards.
#include "app/veltra_app.h"

#include "app/batch_document.h"
#include "documents/resize_document.h"
#include "ui/save_dialog.h"

namespace {

int s_saveStatus = kSaveStatusNothingSaved;

}  // namespace

int GetSaveStatus()
{
    return s_saveStatus;
}

bool VeltraApp::SaveSingleImage(const wxFileName& name, const wxString& format, bool print)
{
    BeginPreviewPause();
    const bool saved = DoSaveSingleImage(name, format, print);
    EndPreviewPause();
    return saved;
}

bool VeltraApp::DoSaveSingleImage(const wxFileName& name, const wxString& format, bool print)
{
    s_saveStatus = kSaveStatusNothingSaved;
    if (!m_batch || m_batch->GetCount() != 1)
        return true;
    FilterDoc* document = m_batch->GetOnlyDoc();
    if (!document)
        return true;
    s_saveStatus = kSaveStatusSaved;
    // Printing has no print dialog yet: nothing is printed.
    if (print) {
        s_saveStatus = kSaveStatusNothingSaved;
        return false;
    }
    // A file save keeps the user's choice in the document.
    document->SetOutputFile(name);
    document->SetOutputFormat(format);
    document->SetFileExistsAction(FileExistsOverwrite);
    BeginPreviewPause();
    const bool saved = SaveSingleWithProgress(GetMainWindow(), m_batch, print);
    EndPreviewPause();
    return saved;
}
