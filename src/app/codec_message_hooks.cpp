#include "app/codec_message_hooks.h"

#include "appframe/main_thread_calls.h"
#include "appframe/message_box.h"
#include "appframe/translation.h"
#include "foundation/threads.h"
#include "image/codec_hooks.h"

#include <wx/app.h>
#include <wx/log.h>

namespace {

struct RetryQuestion {
    wxString message;
    // The thread waiting for the answer; null for a caller that is not one of ours.
    IxaThread* asker = nullptr;
};

bool AskRetryOnMainThread(void* data)
{
    const auto* question = static_cast<const RetryQuestion*>(data);
    // The stop may have come between the posting and now; the asker waits (blocked on the request
    // until this returns), so its object is still there to be asked.
    if (question->asker && question->asker->TestDestroy())
        return false;
    wxApp* app = dynamic_cast<wxApp*>(wxAppConsole::GetInstance());
    if (!app || !app->IsGUI())
        return false;
    MessageDialogOptions options;
    options.checkBoxText.clear();
    wxPMessageDialog dialog;
    const wxString text = wxString::Format(GetTranslation("%s\nRetry?"), question->message);
    if (!dialog.Create(nullptr, text, app->GetAppDisplayName(), wxYES_NO | wxICON_ERROR, options))
        return false;
    return dialog.ShowModal() == wxYES;
}

}  // namespace

void InstallCodecMessageHooks()
{
    CodecWarningHandler = ImageCodecIgnoreWarning;
    CodecErrorHandler = ImageCodecLogError;
    CodecWriteRetryHandler = AskRetry;
}

void ImageCodecLogError(const char* message)
{
    if (!message || !IxaThread::IsMainThread())
        return;
    // Strict: a message that is not UTF-8 decodes to nothing, and an empty error box tells nobody
    // anything.
    const wxString text = wxString::FromUTF8(message);
    if (text.empty())
        return;
    if (text.Lower().StartsWith("failed to allocate") &&
        (text.Contains("fetch tag value") || text.Contains("ReadDirEntryArray")))
        return;
    wxLogError("%s", text);
}

void ImageCodecIgnoreWarning(const char*) {}

bool AskRetry(const char* message)
{
    RetryQuestion question;
    question.message = wxString::FromUTF8(message ? message : "");
    question.asker = IxaThread::This();
    return RunFuncOnMainThread(AskRetryOnMainThread, &question, kRunFuncWait);
}
