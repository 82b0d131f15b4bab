/*
 * Times a running operation and, from inside the update call, builds and feeds a modal
 * wxProgressDialog once the delay has passed. BeginDelayedProgress creates the stopwatch, whose
 * presence marks an operation as running; without it UpdateDelayedProgress answers true and does
 * nothing. No timer is involved, so the dialog appears only if the caller keeps reporting
 * fractions. EndDelayedProgress, or a fraction of 1 or more, drops stopwatch and dialog together.
 */
#include "documents/delayed_progress_dialog.h"

#include <memory>

#include <wx/app.h>
#include <wx/progdlg.h>
#include <wx/stopwatch.h>

#include "appframe/translation.h"
#include "foundation/threads.h"

namespace {

constexpr int64_t kDelayMicroseconds = 1000000;
constexpr int64_t kUpdateIntervalMs = 1000;
constexpr int64_t kPulseIntervalMs = 100;
constexpr int kDialogMaximum = 32000;

wxString s_message;
uint8_t s_style = 0;
std::unique_ptr<wxStopWatch> s_stopWatch;
int64_t s_lastUpdateMs = 0;
// Kept between operations: a pulsing operation lets the next one start at the faster pace.
float s_lastFraction = 0.0f;
wxProgressDialog* s_dialog = nullptr;
int64_t s_testMicroseconds = -1;

// Dereferences the stopwatch unless a test time is set, so the caller must check s_stopWatch
// first.
int64_t ElapsedMicroseconds()
{
    if (s_testMicroseconds >= 0)
        return s_testMicroseconds;
    return static_cast<int64_t>(s_stopWatch->TimeInMicro().GetValue());
}

void CloseDialog()
{
    delete s_dialog;
    s_dialog = nullptr;
}

// A console run (the job runner, tests without a display) has no place to show a window. Asked of the
// console base: under a console run the application object is no wxApp at all.
bool CanShowWindows()
{
    const wxAppConsole* app = wxAppConsole::GetInstance();
    return app && app->IsGUI();
}

}  // namespace

void BeginDelayedProgress(const wxString& message, int style)
{
    if (!IxaThread::IsMainThread())
        return;
    s_style = static_cast<uint8_t>(style);
    s_message = message;
    s_lastUpdateMs = 0;
    s_stopWatch = std::make_unique<wxStopWatch>();
    CloseDialog();
}

bool UpdateDelayedProgress(float fraction)
{
    if (!IxaThread::IsMainThread() || !s_stopWatch)
        return true;
    if (fraction >= 1.0f) {
        EndDelayedProgress();
        return true;
    }
    const int64_t elapsed = ElapsedMicroseconds();
    if (elapsed >= kDelayMicroseconds && !s_dialog && CanShowWindows()) {
        s_dialog = new wxProgressDialog(GetTranslation("Progress"), s_message, kDialogMaximum,
                                        wxTheApp->GetTopWindow(),
                                        s_style | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_SMOOTH);
    }
    if (!s_dialog)
        return true;
    // s_lastUpdateMs starts at 0, so a dialog created at 1000 ms is filled by the same call: 1000
    // - 0 is not below the one-second interval.
    const int64_t now = elapsed / 1000;
    const int64_t interval = s_lastFraction < 0.0f ? kPulseIntervalMs : kUpdateIntervalMs;
    // A skipped call answers true without asking the dialog; a cancel is reported by a call that
    // gets through.
    if (now - s_lastUpdateMs < interval)
        return true;
    s_lastFraction = fraction;
    bool goOn;
    if (fraction < 0.0f)
        goOn = s_dialog->Pulse(s_message);
    else
        goOn = s_dialog->Update(static_cast<int>(fraction * kDialogMaximum), s_message);
    s_lastUpdateMs = now;
    return goOn;
}

void EndDelayedProgress()
{
    if (!IxaThread::IsMainThread())
        return;
    s_stopWatch.reset();
    CloseDialog();
}

void SetDelayedProgressTimeForTesting(int64_t microseconds)
{
    s_testMicroseconds = microseconds < 0 ? -1 : microseconds;
}
