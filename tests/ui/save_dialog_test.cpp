// The save-progress dialog: real threaded save jobs on small PNGs, the written files checked with
// ImageMagick; the user's clicks and answers scripted inside the modal loop.
#include <gtest/gtest.h>

#include <wx/gauge.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "documents/host_layer_document.h"
#include "save_dialog_fixture.h"
#include "support/recording_program.h"
#include "ui/save_dialog_host_steps.h"

namespace {

// Leftover milliseconds are dropped, not rounded: 59999 ms gives 59 seconds, not one minute. At
// the other end, 360000000 / 3600000 = 100 hours, so the hour field grows to three digits instead
// of wrapping at a day or being cut to two.
TEST(FormatDuration, HoursAreNeverWrapped)
{
    const struct {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "00:00:00"}, {59999, "00:00:59"}, {3600000, "01:00:00"}, {360000000, "100:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.ms), c.text) << c.ms;
}

// Runs the dialog to its end: once the run has finished, the driver waits a few ticks to see whether
// the dialog closes by itself, and otherwise closes it with its button. What the dialog shows at the
// end is read after the run (the dialog still exists; nothing changes after the last item).
struct FinishedRun {
    // What Run() returned: true when no item failed and the run was not aborted. An empty batch
    // counts as success.
    bool result = false;
    wxString buttonLabel;
    bool showButton = false;
    // Starts as true and is cleared only when the driver has to click the button, so it stays true
    // if Run() returns within the waiting time.
    bool closedByItself = true;
    // Stays -1 when the dialog has no total gauge, which keeps that case apart from a gauge
    // standing at 0.
    int totalGauge = -1;
    wxString log;
};

FinishedRun RunToEnd(SaveDialog& dialog)
{
    FinishedRun run;
    int ticksAfterEnd = 0;
    // Declared after the locals it captures by reference, so the timer is destroyed before them.
    // The driver has to exist before Run() because Run() blocks until the dialog closes.
    TickDriver driver([&] {
        // The timer starts before the modal loop does, so a tick counts only while the dialog is
        // modal and its last item has ended.
        if (!dialog.IsModal() || !IsFinished(dialog))
            return;
        // The counter is raised before the comparison, so five ticks pass and the sixth clicks:
        // about 120 ms at 20 ms a tick for the dialog to close by itself.
        if (++ticksAfterEnd > 5) {
            run.closedByItself = false;
            testsupport::SendButtonClick(dialog.GetAbortButton());
        }
    });
    run.result = dialog.Run();
    run.buttonLabel = dialog.GetAbortButton()->GetLabelText();
    run.showButton = dialog.GetShowButton()->IsShown();
    // Both controls are optional. A run inside a host has no log pane, for example, and then the
    // log simply stays empty.
    if (dialog.GetTotalGauge())
        run.totalGauge = dialog.GetTotalGauge()->GetValue();
    if (dialog.GetLogPane())
        run.log = dialog.GetLogPane()->GetValue();
    return run;
}

// ---- The save loop ----

TEST_F(SaveDialogTest, SaveLoopOutcomes)
{
    // MakeDoc enlarges by 200 percent unless told otherwise, so each good item made from this 20 x
    // 15 source must come out as 40 x 30.
    const std::string source = MakeSource("src.png", 20, 15);
    // The table fixes two rules. The show button appears only if at least one item was saved and
    // none failed, and close-when-done takes effect only after full success: a failure keeps the
    // dialog open so that the user can read it.
    const struct {
        const char* name;
        // The length of this list is also the number of items in the batch, so an empty list
        // stands for the empty batch.
        std::vector<bool> missing;  // per item: its source does not exist
        bool closeWhenDone;
        bool result;
        const char* label;
        bool show;
        bool closedByItself;
    } cases[] = {
        {"three good items", {false, false, false}, false, true, "Done", true, false},
        {"failed middle item", {false, true, false}, false, false, "Close", false, false},
        {"failed last item", {false, false, true}, false, false, "Close", false, false},
        {"close when done after success", {false, false}, true, true, "Done", true, true},
        {"close when done after a failure", {false, true}, true, false, "Close", false, false},
        {"empty batch", {}, false, true, "Done", false, false},
    };
    // All cases share one temporary folder. The case number goes into each file name, as in
    // "out1-2.png" for the third item of the second case, so files left by an earlier case cannot
    // influence the existence checks.
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestSaveBatch batch;
        batch.closeWhenDone = c.closeWhenDone;
        std::vector<std::string> outputs;
        for (size_t i = 0; i < c.missing.size(); ++i) {
            const std::string tag = std::to_string(run) + "-" + std::to_string(i);
            outputs.push_back(m_dir.File("out" + tag + ".png"));
            batch.Add(MakeDoc(c.missing[i] ? m_dir.File("missing" + tag + ".png") : source, outputs.back()));
        }
        ++run;
        // The third argument selects single mode, which works on the selected document instead of
        // the whole batch; the fourth marks a save for printing.
        SaveDialog dialog(frame(), &batch, batch.GetItemCount() == 1, false);
        const FinishedRun outcome = RunToEnd(dialog);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.buttonLabel, c.label);
        EXPECT_EQ(outcome.showButton, c.show);
        EXPECT_EQ(outcome.closedByItself, c.closedByItself);
        // Failed items are counted too, so a run that was not aborted reaches the full batch size.
        EXPECT_EQ(dialog.GetItemCount(), c.missing.size());
        // Every good item was written, whatever failed around it.
        for (size_t i = 0; i < c.missing.size(); ++i) {
            if (c.missing[i]) {
                EXPECT_FALSE(Exists(outputs[i])) << i;
            } else {
                EXPECT_EQ(Identify(outputs[i]), "40 30") << i;
            }
        }
        // No ".part" file may remain in the folder, after failed items either.
        EXPECT_TRUE(PartFiles().empty());
        if (c.missing.empty()) {
            EXPECT_EQ(outcome.totalGauge, 1000);  // nothing to do is all done
        }
    }
}

TEST_F(SaveDialogTest, BatchLogNumbersEveryItem)
{
    const std::string source = MakeSource("src.png", 20, 15);
    TestSaveBatch batch;
    // No selection is made here: a batch run goes through the batch's items in order and does not
    // need one.
    for (int i = 0; i < 3; ++i)
        batch.Add(MakeDoc(source, m_dir.File("out" + std::to_string(i) + ".png")));
    SaveDialog dialog(frame(), &batch, false, false);
    const FinishedRun outcome = RunToEnd(dialog);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(dialog.GetTitle(), "Batch");
    EXPECT_EQ(dialog.GetTotalBox()->GetLabelText(), "Total Progress (3/3)");
    // Each item's number comes before its description, with an empty line before every later item.
    const std::string log = outcome.log.utf8_string();
    const size_t first = log.find("1/3"), second = log.find("2/3"), third = log.find("3/3");
    // These three checks are fatal because the positions are compared and used as offsets further
    // down, which makes no sense for npos.
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    ASSERT_NE(third, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // The search starts at the first number, so a source name that appeared only before it would
    // not count.
    EXPECT_NE(log.find("src.png", first), std::string::npos) << log;
    // An empty line before every item after the first: the number starts a line of its own.
    EXPECT_NE(log.find("\n2/3"), std::string::npos) << log;
    EXPECT_NE(log.find("\n3/3"), std::string::npos) << log;
    EXPECT_NE(log[first - 1], '\n') << log;
}

// A print save closes whether its item succeeded or failed, unlike close-when-done, which stays
// open after a failure. The outcome is then passed on only through the result of Run().
TEST_F(SaveDialogTest, PrintSaveClosesWhenItsItemEnds)
{
    const std::string source = MakeSource("src.png", 20, 15);
    for (bool good : {true, false}) {
        SCOPED_TRACE(good ? "good" : "missing source");
        TestSaveBatch batch;
        FilterDoc* doc = batch.Add(MakeDoc(good ? source : m_dir.File("missing.png"), m_dir.File("print.png")));
        // In single mode the document comes from the selection, so adding it to the batch is not
        // enough.
        batch.Select({doc});
        SaveDialog dialog(frame(), &batch, true, true);
        EXPECT_EQ(dialog.GetTitle(), "Saving for print...");
        const FinishedRun outcome = RunToEnd(dialog);
        EXPECT_EQ(outcome.result, good);
        EXPECT_TRUE(outcome.closedByItself);
    }
}

TEST_F(SaveDialogTest, EntryPointsShowNothingWithoutExactlyOneSelectedDocument)
{
    const std::string source = MakeSource("src.png", 20, 15);
    TestSaveBatch batch;
    FilterDoc* a = batch.Add(MakeDoc(source, m_dir.File("a.png")));
    FilterDoc* b = batch.Add(MakeDoc(source, m_dir.File("b.png")));
    {
        // Answers any dialog that opens by mistake with Cancel, so the test fails on the count
        // instead of waiting for a user. The script has to end with this block, since the real
        // save further down needs its dialog to run normally.
        testsupport::ModalDialogScript script([](wxDialog*) { return wxID_CANCEL; });
        for (const std::vector<FilterDoc*>& selection : {std::vector<FilterDoc*>{}, std::vector<FilterDoc*>{a, b}}) {
            batch.Select(selection);
            // Having nothing to save counts as success, so both the normal and the print save
            // return true for no selection and for two selected documents.
            EXPECT_TRUE(SaveSingleWithProgress(frame(), &batch, false));
            EXPECT_TRUE(SaveSingleWithProgress(frame(), &batch, true));
        }
        EXPECT_EQ(script.entered(), 0);
    }
    EXPECT_FALSE(Exists(m_dir.File("a.png")));

    // With one selected document the single save writes exactly that one.
    batch.Select({b});
    // The dialog is created inside SaveSingleWithProgress, so the test holds no reference to it.
    // The driver looks for it among the top-level windows on each tick and closes it once its run
    // has ended.
    TickDriver closer([] {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<SaveDialog*>(window))
                if (dialog->IsModal() && IsFinished(*dialog))
                    testsupport::SendButtonClick(dialog->GetAbortButton());
    });
    EXPECT_TRUE(SaveSingleWithProgress(frame(), &batch, false));
    EXPECT_EQ(Identify(m_dir.File("b.png")), "40 30");
    EXPECT_FALSE(Exists(m_dir.File("a.png")));
}

// ---- Pause, abort and closing ----

enum class CloseWay { AbortButton, CloseBox, Escape };

// Each way is handled synchronously: if the dialog asks a question, this call returns only after
// the answer, so callers can check the dialog's state on the next line.
void RequestClose(SaveDialog& dialog, CloseWay way)
{
    switch (way) {
    case CloseWay::AbortButton:
        testsupport::SendButtonClick(dialog.GetAbortButton());
        break;
    case CloseWay::CloseBox:
        // Close() without force lets the dialog refuse, which is what happens when the user
        // answers No.
        dialog.Close();
        break;
    case CloseWay::Escape: {
        // The key event is handed straight to the dialog's handler, so the test does not depend on
        // keyboard focus.
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        key.SetEventObject(&dialog);
        dialog.GetEventHandler()->ProcessEvent(key);
        break;
    }
    }
}

const char* Name(CloseWay way)
{
    return way == CloseWay::AbortButton ? "Abort button" : way == CloseWay::CloseBox ? "close box" : "Escape";
}

// Covers six rounds, three ways to close with and without a pause first. In each, the first
// request is answered No and the second Yes, both from a single tick.
TEST_F(SaveDialogTest, ClosingDuringAJobAsksAndYesStopsEverything)
{
    const std::string big = MakeSource("big.png", 200, 150);
    const std::string small = MakeSource("small.png", 20, 15);
    for (CloseWay way : {CloseWay::AbortButton, CloseWay::CloseBox, CloseWay::Escape}) {
        for (bool pausedFirst : {false, true}) {
            SCOPED_TRACE(std::string(Name(way)) + (pausedFirst ? ", paused first" : ""));
            TestSaveBatch batch;
            // The first item is large (4000 x 3000), so it is still running when the user acts.
            batch.Add(MakeDoc(big, m_dir.File("1.png"), 2000));
            batch.Add(MakeDoc(small, m_dir.File("2.png")));
            batch.Add(MakeDoc(small, m_dir.File("3.png")));
            SaveDialog dialog(frame(), &batch, false, false);
            // The script reads the answer by reference each time a question appears, so changing
            // the variable between two requests changes the reply.
            int answer = wxID_NO, questions = 0;
            testsupport::ModalDialogScript script([&](wxDialog* shown) {
                // wxID_NONE lets the save dialog run its real modal loop; only the questions it
                // opens get a scripted answer.
                if (shown == &dialog)
                    return int(wxID_NONE);
                ++questions;
                EXPECT_EQ(dynamic_cast<wxMessageDialogBase*>(shown)->GetMessage(), "Are you sure you want to abort?");
                return answer;
            });
            int step = 0;
            TickDriver driver([&] {
                // Acts once, on the first tick that finds a job. Ticks that arrive while the
                // question is open are ignored by TickDriver itself.
                if (step != 0 || !dialog.HasJob())
                    return;
                step = 1;
                // Pausing first shows that No does more than restore the former state: even a job
                // the user had paused is running afterwards.
                if (pausedFirst) {
                    testsupport::SendButtonClick(dialog.GetPauseButton());
                    EXPECT_TRUE(dialog.IsJobPaused());
                    EXPECT_EQ(dialog.GetPauseButton()->GetLabelText(), "Continue");
                }
                RequestClose(dialog, way);
                // No: the job runs on and the Pause button says so.
                EXPECT_EQ(questions, 1);
                EXPECT_TRUE(dialog.IsModal());
                EXPECT_TRUE(dialog.HasJob());
                EXPECT_FALSE(dialog.IsJobPaused());
                EXPECT_EQ(dialog.GetPauseButton()->GetLabelText(), "Pause");
                // From here on the question is answered Yes, so the second request aborts the job
                // and makes Run() return false.
                answer = wxID_YES;
                RequestClose(dialog, way);
            });
            EXPECT_FALSE(dialog.Run());
            EXPECT_EQ(questions, 2);
            EXPECT_TRUE(dialog.IsAborted());
            EXPECT_FALSE(dialog.HasJob());
            // Only the first item had been started, so the count is 1 of 3 and the two small
            // outputs must not exist.
            EXPECT_EQ(dialog.GetItemCount(), 1u);
            EXPECT_TRUE(PartFiles().empty());
            EXPECT_FALSE(Exists(m_dir.File("2.png")));
            EXPECT_FALSE(Exists(m_dir.File("3.png")));
            // Nothing of the aborted run reaches the dialog later.
            testsupport::PumpPending();
            EXPECT_EQ(dialog.GetItemCount(), 1u);
        }
    }
}

TEST_F(SaveDialogTest, AfterTheRunClosingAsksNothing)
{
    const std::string small = MakeSource("small.png", 20, 15);
    for (CloseWay way : {CloseWay::AbortButton, CloseWay::CloseBox, CloseWay::Escape}) {
        SCOPED_TRACE(Name(way));
        TestSaveBatch batch;
        // The same file names come back in every round. MakeSaveDoc sets the overwrite action, so
        // the existing files raise no question that would spoil the count.
        batch.Add(MakeDoc(small, m_dir.File("1.png")));
        batch.Add(MakeDoc(small, m_dir.File("2.png")));
        SaveDialog dialog(frame(), &batch, false, false);
        int questions = 0;
        testsupport::ModalDialogScript script([&](wxDialog* shown) {
            if (shown == &dialog)
                return int(wxID_NONE);
            ++questions;
            return int(wxID_NO);
        });
        TickDriver driver([&] {
            if (dialog.IsModal() && IsFinished(dialog))
                RequestClose(dialog, way);
        });
        // Closing after the end does not turn a successful run into an aborted one: the result
        // stays true for all three ways.
        EXPECT_TRUE(dialog.Run());
        EXPECT_EQ(questions, 0);
    }
}

TEST_F(SaveDialogTest, EstimateKeepsItsLastTextAndEndsAtZero)
{
    const std::string big = MakeSource("big.png", 200, 150);
    TestSaveBatch batch;
    // 200 x 150 at 1500 percent gives 3000 x 2250, which keeps the job running long enough for the
    // estimate to be watched.
    FilterDoc* doc = batch.Add(MakeDoc(big, m_dir.File("big-out.png"), 1500));
    batch.Select({doc});
    SaveDialog dialog(frame(), &batch, true, false);
    EXPECT_EQ(dialog.GetRemainingText()->GetLabel(), "");
    bool seen = false, lostAfterSeen = false;
    // Only watches, while RunToEnd brings its own driver to close the dialog; both timers tick in
    // the same modal loop.
    TickDriver driver([&] {
        if (!dialog.HasJob())
            return;
        const bool shown = !dialog.GetRemainingText()->GetLabel().empty();
        // Latches the fault: once a text has been seen, a single tick with an empty label during a
        // job is enough to fail the test.
        lostAfterSeen = lostAfterSeen || (seen && !shown);
        seen = seen || shown;
    });
    const FinishedRun outcome = RunToEnd(dialog);
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(lostAfterSeen);
    EXPECT_EQ(dialog.GetRemainingText()->GetLabel(), "00:00:00");
    EXPECT_FALSE(dialog.GetGauge()->IsShown());
    EXPECT_EQ(Identify(m_dir.File("big-out.png")), "3000 2250");
}

TEST_F(SaveDialogTest, ShowButtonOpensTheOutputFolder)
{
    const std::string source = MakeSource("src.png", 20, 15);
    // The outputs go into a subfolder, so the path expected at the end differs from the temporary
    // folder itself.
    wxMkdir(wxString::FromUTF8(m_dir.File("out")));
    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "single" : "batch");
        // Takes the place of the real xdg-open and records its arguments. It is created anew in
        // each round, so the first call belongs to that round.
        testsupport::RecordingProgram xdgOpen("xdg-open");
        TestSaveBatch batch;
        FilterDoc* doc = batch.Add(MakeDoc(source, m_dir.File("out/one.png")));
        if (!single)
            batch.Add(MakeDoc(source, m_dir.File("out/two.png")));
        batch.Select({doc});
        SaveDialog dialog(frame(), &batch, single, false);
        EXPECT_EQ(dialog.GetShowButton()->GetLabelText(), single ? "Browse to Resized Image" : "Browse to Folder");
        if (single) {
            EXPECT_EQ(dialog.GetTitle(), "Save - " + wxString::FromUTF8(m_dir.File("out/one.png")));
        }
        TickDriver driver([&] {
            if (!dialog.IsModal() || !IsFinished(dialog))
                return;
            testsupport::SendButtonClick(dialog.GetShowButton());
            // The dialog waits for its button after a finished run, so this second click is what
            // lets Run() return.
            testsupport::SendButtonClick(dialog.GetAbortButton());
        });
        EXPECT_TRUE(dialog.Run());
        // The program runs as a separate process and may report late, hence the wait. The check is
        // fatal because the next line reads the first call.
        ASSERT_TRUE(xdgOpen.WaitForCalls(1));
        // The folder is passed in both modes, never the image file, even though the single mode's
        // button speaks of the image.
        EXPECT_EQ(xdgOpen.Calls()[0], std::vector<std::string>{m_dir.File("out")});
    }
}

// ---- Host steps ----

class RecordingHostSteps : public SaveHostSteps {
public:
    // Installs itself for its own lifetime and puts the previous steps back in the destructor. A
    // test therefore declares it before the dialog, which is then destroyed first.
    RecordingHostSteps() { m_previous = SetSaveHostSteps(this); }
    ~RecordingHostSteps() override { SetSaveHostSteps(m_previous); }

    bool IsAutomationSession() override { return true; }
    void ResizeCanvasToTarget() override { calls.push_back("canvas"); }
    IxaPoint SelectJobLayer(int32_t layerIndex, bool select) override
    {
        calls.push_back("layer " + std::to_string(layerIndex) + (select ? " selected" : ""));
        return IxaPoint{0, 0};
    }
    void TransformCurrentLayer() override { calls.push_back("transform"); }
    void SelectColorChannels() override { calls.push_back("colour"); }
    void SelectAlphaChannel(int32_t channel) override { calls.push_back("alpha " + std::to_string(channel)); }
    void FinishDocumentResize() override { calls.push_back("finish"); }
    void ScaleGuides() override { calls.push_back("guides"); }

    // All steps write into this one list, so comparing it checks their order as well as their
    // number.
    std::vector<std::string> calls;

private:
    SaveHostSteps* m_previous;
};

class SaveDialogHostTest : public SaveDialogTest {
protected:
    // Adds a host item that has no output file. An alpha of -1 selects the colour channels, any
    // other value used here selects that alpha channel, and an item that is not processable goes
    // through the host's transform without a job. The batch owns the returned document.
    qmPsFilterDoc* HostItem(TestSaveBatch& batch, int32_t layer, int32_t alpha, bool processable,
                            const std::string& source)
    {
        auto* doc = new qmPsFilterDoc;
        doc->SetSource(wxString::FromUTF8(source), wxString());
        doc->SetMethodByIndex(FindMethodIndex("nn"));
        doc->SetOutputFormat("plugin");
        doc->m_layerIndex = layer;
        doc->m_alphaChannel = alpha;
        doc->m_processable = processable;
        batch.Add(doc);
        return doc;
    }
};

// The canvas step comes once before the first item, and the finishing and guide steps once after
// the last; layer selection and channel or transform steps fall in between, item by item.
TEST_F(SaveDialogHostTest, StepsBracketTheItems)
{
    const std::string source = MakeSource("layer.png", 20, 15);
    RecordingHostSteps host;
    TestSaveBatch batch;
    HostItem(batch, 1, -1, true, source);
    HostItem(batch, 2, -1, false, source);
    HostItem(batch, 3, -1, false, source);
    HostItem(batch, 0, 4, true, source);
    SaveDialog dialog(frame(), &batch, false, false);
    EXPECT_EQ(dialog.GetLogPane(), nullptr);  // a host run logs where the host's messages go
    EXPECT_EQ(dialog.GetTitle(), "");
    RunToEnd(dialog);
    // Two layers in a row pass through the host's transform without a job.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"canvas", "layer 1 selected", "colour", "layer 2 selected",
                                                    "transform", "layer 3 selected", "transform",
                                                    "layer 0 selected", "alpha 4", "finish", "guides"}));
    // Items that the host transformed without a job are counted like the others.
    EXPECT_EQ(dialog.GetItemCount(), 4u);
}

TEST_F(SaveDialogHostTest, NoFinishingStepsAfterAnAbort)
{
    const std::string layer = MakeSource("layer.png", 20, 15);
    const std::string big = MakeSource("big.png", 200, 150);
    RecordingHostSteps host;
    TestSaveBatch batch;
    // This layer is transformed without a job, so the first job the driver can find is that of the
    // large file.
    HostItem(batch, 2, -1, false, layer);
    // A file item in the same run keeps a job running long enough to abort it.
    batch.Add(MakeDoc(big, m_dir.File("big-out.png"), 2000));
    HostItem(batch, 3, -1, true, layer);
    SaveDialog dialog(frame(), &batch, false, false);
    testsupport::ModalDialogScript script([&](wxDialog* shown) { return shown == &dialog ? wxID_NONE : wxID_YES; });
    // Needs no guard against acting twice: ticks during the question are ignored, and after Yes
    // there is no job left.
    TickDriver driver([&] {
        if (dialog.IsModal() && dialog.HasJob())
            testsupport::SendButtonClick(dialog.GetAbortButton());
    });
    EXPECT_FALSE(dialog.Run());
    // The file item adds no host call. The list ends before layer 3, and neither "finish" nor
    // "guides" follows.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"canvas", "layer 2 selected", "transform"}));
    EXPECT_TRUE(PartFiles().empty());
}

TEST_F(SaveDialogHostTest, EmptyHostRunStillFinishes)
{
    RecordingHostSteps host;
    TestSaveBatch batch;
    SaveDialog dialog(frame(), &batch, false, false);
    const FinishedRun outcome = RunToEnd(dialog);
    EXPECT_TRUE(outcome.result);
    EXPECT_FALSE(outcome.showButton);
    // The canvas step is missing because no item was started, yet both closing steps still run.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"finish", "guides"}));
}

}  // namespace
