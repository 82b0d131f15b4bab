#include "app/codec_message_hooks.h"

#include "appframe/message_box.h"
#include "appframe/translation.h"
#include "foundation/threads.h"
#include "image/codec_hooks.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <atomic>
#include <memory>

namespace {

constexpr int kAnswerPollMs = 10;
// How often a shown question looks whether its asker stopped waiting.
constexpr int kAbandonPollMs = 50;

enum RetryState : int {
    kRetryWaiting,
    kRetryYes,
    kRetryNo,
    // The asker stopped waiting: nobody reads an answer any more.
    kRetryAbandoned,
};

// Shared by the asking thread and the main thread, so either may be the last to let go: an asker that
// is stopped while the question is on screen leaves at once instead of waiting for the box.
struct RetryQuestion {
    wxString message;
    std::atomic<int> state{kRetryWaiting};
};

// The question's box; false (No) without a windowed application. A box whose asker stops waiting
// closes itself with No.
bool ShowRetryQuestion(const RetryQuestion& question)
{
    if (question.state.load() == kRetryAbandoned)
        return false;
    wxApp* app = dynamic_cast<wxApp*>(wxAppConsole::GetInstance());
    if (!app || !app->IsGUI())
        return false;
    MessageDialogOptions options;
    options.checkBoxText.clear();
    wxPMessageDialog dialog;
    const wxString text = wxString::Format(GetTranslation("%s\nRetry?"), question.message);
    if (!dialog.Create(nullptr, text, app->GetAppDisplayName(), wxYES_NO | wxICON_ERROR, options))
        return false;
    wxTimer watch(&dialog);
    dialog.Bind(wxEVT_TIMER, [&dialog, &question](wxTimerEvent&) {
        if (question.state.load() == kRetryAbandoned && dialog.IsModal())
            dialog.EndModal(wxNO);
    });
    watch.Start(kAbandonPollMs);
    const bool yes = dialog.ShowModal() == wxYES;
    watch.Stop();
    return yes;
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
    auto question = std::make_shared<RetryQuestion>();
    question->message = wxString::FromUTF8(message ? message : "");
    if (IxaThread::IsMainThread())
        return ShowRetryQuestion(*question);
    // Read once: the application may be going away on the main thread while a worker asks.
    wxAppConsole* app = wxAppConsole::GetInstance();
    if (!app)
        return false;
    app->CallAfter([question] {
        const bool yes = ShowRetryQuestion(*question);
        int waiting = kRetryWaiting;
        question->state.compare_exchange_strong(waiting, yes ? kRetryYes : kRetryNo);
    });
    // Only an IxaThread can be asked to stop; any other caller waits until the question is answered.
    IxaThread* self = IxaThread::This();
    for (;;) {
        const int state = question->state.load();
        if (state == kRetryYes || state == kRetryNo)
            return state == kRetryYes;
        // A stop (the save's abort, or the application ending) answers No, also while the box is
        // shown: whoever stops this thread may be waiting for it on the main thread, inside the box's
        // own loop.
        if (self && self->TestDestroy()) {
            question->state.store(kRetryAbandoned);
            return false;
        }
        IxaThread::Sleep(kAnswerPollMs);
    }
}
