/*
 * Drives the delayed progress dialog with a settable time instead of real waiting, first through
 * its begin, update and end calls and then through the decoding of synthetic sources. The dialog
 * is looked up among the program's top-level windows, so a test sees what a user would see. For
 * decoding, a global row hook runs before a row is made up and observes or cancels the dialog from
 * inside the decoder. Time, hook and codecs are global, so the fixture resets them after a test.
 */
#include "documents/delayed_progress_dialog.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/progdlg.h>

#include "../synthetic_source_codec.h"
#include "documents/image_caches.h"
#include "documents/source_image_opening.h"
#include "foundation/byte_streams.h"
#include "image/codec_registry.h"
#include "image/ixa_image.h"
#include "support/window_test.h"

namespace {

// The test time is counted in microseconds.
constexpr int64_t kSecond = 1000000;

// Gives the first progress dialog in the window list, or null if there is none. The cast also
// accepts classes derived from the generic dialog.
wxGenericProgressDialog* FindProgressDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxGenericProgressDialog*>(window))
            return dialog;
    return nullptr;
}

class DelayedProgressDialogTest : public testsupport::WindowTest {
protected:
    void TearDown() override
    {
        // Ends an operation that a failed assertion may have left running, while the window test
        // base is still set up. The hook is cleared too, because it can hold references to local
        // variables of the finished test.
        EndDelayedProgress();
        SetDelayedProgressTimeForTesting(-1);
        testsupport::g_syntheticRowHook = nullptr;
        UnregisterCodecs();
        WindowTest::TearDown();
    }
};

TEST_F(DelayedProgressDialogTest, AppearsOnlyAfterTheDelayAndIsUpdatedAtItsPace)
{
    // The value set is the time that has passed since the operation began, not a clock reading:
    // the operation begins while it stands at kSecond - 1, and the dialog is due one microsecond
    // later.
    SetDelayedProgressTimeForTesting(kSecond - 1);
    BeginDelayedProgress("Counting", wxPD_CAN_ABORT);
    EXPECT_TRUE(UpdateDelayedProgress(0.25f));
    EXPECT_EQ(FindProgressDialog(), nullptr);

    // The steps build on one another, so their order matters. The gauge runs to 32000, so a
    // fraction of 0.25 gives 8000. The update at 1.5 seconds comes only half a second after the
    // dialog appeared and leaves the gauge alone, while the one at 2 seconds moves it to 16000.
    // After a pulse, a tenth of a second is enough.
    struct Step {
        const char* what;
        int64_t microseconds;
        float fraction;
        int gaugeAfter;
    } const steps[] = {
        {"the delay has passed: shown with the fraction", kSecond, 0.25f, 8000},
        {"half a second later: not updated yet", kSecond * 3 / 2, 0.5f, 8000},
        {"a second later: updated", 2 * kSecond, 0.5f, 16000},
        {"pulsing", 3 * kSecond, -1.0f, -1},
        {"a tenth of a second after a pulse: updated again", 3 * kSecond + 100000, 0.75f, 24000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        SetDelayedProgressTimeForTesting(step.microseconds);
        EXPECT_TRUE(UpdateDelayedProgress(step.fraction));
        wxGenericProgressDialog* dialog = FindProgressDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->IsShown());
        EXPECT_EQ(dialog->GetMessage(), "Counting");
        // A pulsing gauge has no fixed position, so its step carries -1 and skips this check.
        if (step.gaugeAfter >= 0) {
            EXPECT_EQ(dialog->GetValue(), step.gaugeAfter);
        }
    }
    // A fraction of 1 closes the dialog without a call to EndDelayedProgress.
    EXPECT_TRUE(UpdateDelayedProgress(1.0f));
    EXPECT_EQ(FindProgressDialog(), nullptr);
    // The operation is over: later updates show nothing until the next one begins.
    EXPECT_TRUE(UpdateDelayedProgress(0.5f));
    EXPECT_EQ(FindProgressDialog(), nullptr);
}

TEST_F(DelayedProgressDialogTest, WorkerThreadsNeverShowOrCancelIt)
{
    // Five seconds is well past the delay, so a missing dialog can only be due to the thread.
    SetDelayedProgressTimeForTesting(5 * kSecond);
    // The answers are collected in the worker and checked on the main thread once it has been
    // joined.
    std::vector<bool> answers;
    std::thread worker([&answers] {
        BeginDelayedProgress("Worker", wxPD_CAN_ABORT);
        for (float fraction : {0.1f, -1.0f, 0.9f})
            answers.push_back(UpdateDelayedProgress(fraction));
        EndDelayedProgress();
    });
    worker.join();
    // Handles pending events first, so that a dialog request posted by the worker would have taken
    // effect before the check.
    testsupport::PumpPending();
    EXPECT_EQ(answers, std::vector<bool>(3, true));
    EXPECT_EQ(FindProgressDialog(), nullptr);

    // An operation of the main thread is left alone by a worker's calls.
    BeginDelayedProgress("Main", wxPD_CAN_ABORT);
    std::thread other([] {
        UpdateDelayedProgress(0.5f);
        EndDelayedProgress();
    });
    other.join();
    EXPECT_EQ(FindProgressDialog(), nullptr);
    // The update shows the dialog at once, which proves that the worker's end call did not end the
    // main thread's operation.
    EXPECT_TRUE(UpdateDelayedProgress(0.5f));
    ASSERT_NE(FindProgressDialog(), nullptr);
    EndDelayedProgress();
    EXPECT_EQ(FindProgressDialog(), nullptr);
}

// Decodes a synthetic source, noting for each row whether the dialog was up while it was read.
struct DecodeRun {
    bool decoded = false;
    int rowsWithDialog = 0;
};

// Decodes 6 pixel wide rows, either into a line image or into a whole image, and reports whether
// an image came back.
DecodeRun DecodeSynthetic(int height, bool striped)
{
    DecodeRun run;
    // The hook refers to the local result, so it has to be cleared before this function returns.
    testsupport::g_syntheticRowHook = [&run](int) {
        if (FindProgressDialog())
            ++run.rowsWithDialog;
    };
    std::string bytes = testsupport::SyntheticSourceBytes(6, height, 20);
    IxaFile* file = MemFile::New(bytes.data(), bytes.size());
    if (striped) {
        LineImage* image = DecodeSourceLineImage(file, "");
        run.decoded = image != nullptr;
        delete image;
    } else {
        IxaImage* image = DecodeSourceImage(file, "");
        run.decoded = image != nullptr;
        DeleteIxaImage(&image);
    }
    // The decoding functions leave the file open, so closing it stays with the caller.
    IxaFile::ClosePtr(file);
    testsupport::g_syntheticRowHook = nullptr;
    return run;
}

TEST_F(DelayedProgressDialogTest, SlowDecodingShowsItOnTheMainThreadOnly)
{
    RegisterCodec(testsupport::MakeSyntheticSourceCodec);
    struct Case {
        const char* what;
        int64_t elapsed;
        bool onWorker;
        bool dialogExpected;
    } const cases[] = {
        {"quick, main thread", 0, false, false},
        {"slow, main thread", 2 * kSecond, false, true},
        {"slow, worker thread", 2 * kSecond, true, false},
    };
    for (const Case& c : cases) {
        for (bool striped : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (striped ? " (striped)" : " (whole)"));
            SetDelayedProgressTimeForTesting(c.elapsed);
            DecodeRun run;
            if (c.onWorker) {
                // The main thread waits in join meanwhile, so the hook can walk the window list
                // from the worker without the main thread changing it. Joining also makes the
                // result ready to read.
                std::thread worker([&run, striped] { run = DecodeSynthetic(20, striped); });
                worker.join();
            } else {
                run = DecodeSynthetic(20, striped);
            }
            EXPECT_TRUE(run.decoded);
            // The first row's update brings the dialog; the last one's ends it before that row is read.
            EXPECT_EQ(run.rowsWithDialog, c.dialogExpected ? 19 : 0);
            EXPECT_EQ(FindProgressDialog(), nullptr);
        }
    }
}

TEST_F(DelayedProgressDialogTest, CancellingTheDialogFailsTheDecodeSilently)
{
    RegisterCodec(testsupport::MakeSyntheticSourceCodec);
    for (bool striped : {false, true}) {
        SCOPED_TRACE(striped ? "striped" : "whole");
        // Set anew for both passes, because the hook moves the time on to 4 seconds.
        SetDelayedProgressTimeForTesting(2 * kSecond);
        int rowsRead = 0;
        testsupport::g_syntheticRowHook = [&rowsRead](int index) {
            ++rowsRead;
            // Row 3 is late enough for the dialog to be up and early enough that most of the 50
            // rows are still to come.
            if (index != 3)
                return;
            wxGenericProgressDialog* dialog = FindProgressDialog();
            ASSERT_NE(dialog, nullptr);
            auto* cancel = wxDynamicCast(dialog->FindWindow(wxID_CANCEL), wxButton);
            ASSERT_NE(cancel, nullptr);
            testsupport::SendButtonClick(cancel);
            // Let the next update reach the dialog.
            SetDelayedProgressTimeForTesting(4 * kSecond);
        };
        std::string bytes = testsupport::SyntheticSourceBytes(6, 50, 20);
        IxaFile* file = MemFile::New(bytes.data(), bytes.size());
        wxLogBuffer* log = new wxLogBuffer;
        // The previous target is handed back here and not deleted, so it can be put back after
        // decoding. The buffer then belongs to this test, which copies its text before deleting
        // it.
        wxLog* previous = wxLog::SetActiveTarget(log);
        bool decoded;
        if (striped) {
            LineImage* image = DecodeSourceLineImage(file, "");
            decoded = image != nullptr;
            delete image;
        } else {
            IxaImage* image = DecodeSourceImage(file, "");
            decoded = image != nullptr;
            DeleteIxaImage(&image);
        }
        wxLog::SetActiveTarget(previous);
        const wxString logged = log->GetBuffer();
        delete log;
        IxaFile::ClosePtr(file);
        testsupport::g_syntheticRowHook = nullptr;
        EXPECT_FALSE(decoded);
        // Rows 0 to 3 were read. The update before row 4 reports the cancellation, so that row is
        // not reached.
        EXPECT_EQ(rowsRead, 4);
        EXPECT_TRUE(logged.empty()) << logged;
        EXPECT_EQ(FindProgressDialog(), nullptr);
    }
}

}  // namespace
