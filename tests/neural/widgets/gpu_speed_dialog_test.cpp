// The GPU speed optimisation dialog in real modal loops: its page flow driven by button and close
// events with scripted tasks, the progress page while a benchmark thread reports, the entry point that
// remakes the device registry after a completed run, and one real run on this machine's PoCL.
#include "neural/gpu_speed_dialog.h"

#include "appframe/main_thread_calls.h"
#include "foundation/threads.h"
#include "neural/benchmark_runner.h"
#include "neural/benchmark_task.h"
#include "neural/builtin_network.h"
#include "neural/device_registry.h"
#include "neural/neural_network.h"
#include "neural/opencl_manager.h"
#include "../fake_batch_network.h"
#include "../opencl_testing.h"
#include "support/window_test.h"

#include <wx/gauge.h>
#include <wx/html/htmlwin.h>
#include <wx/simplebook.h>
#include <wx/timer.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::ModalDialogScript;
using testsupport::RunWhenShown;
using testsupport::SendButtonClick;

// The runner stores its results through calls posted to the application, as the product's does.
class NeuralTestApp : public wxApp {
public:
    bool OnInit() override
    {
        // The dialog's texts carry this name; the case that checks the entry point's texts expects
        // "Magnora" in them.
        SetAppDisplayName("Magnora");
        // Without this handler the posted calls would arrive at the application and not be run, so
        // the results would not be stored.
        Bind(wxEventTypeTag<wxCommandEvent>(qmEVT_RUN_FUNC), [](wxCommandEvent& event) { HandleRunFuncEvent(event); });
        return true;
    }
};

// Searches within one page, because the pages share ids: wxID_YES is Yes on the question and Start
// on the page after it. The cast gives null when the id is missing or belongs to something other
// than a button.
wxButton* PageButton(BenchmarkDialog& dialog, int page, wxWindowID id)
{
    return wxDynamicCast(dialog.GetBook()->GetPage(page)->FindWindow(id), wxButton);
}

// A missing button fails the test and sends no click, but the ASSERT leaves only this helper; the
// caller's script goes on. RunDialog then closes a dialog left open that way.
void Click(BenchmarkDialog& dialog, int page, wxWindowID id)
{
    wxButton* button = PageButton(dialog, page, id);
    ASSERT_NE(button, nullptr) << "page " << page << " button " << id;
    SendButtonClick(button);
}

int Page(BenchmarkDialog& dialog)
{
    return dialog.GetBook()->GetSelection();
}

// A task whose run the test writes; it runs on the main thread inside the Start button's handler.
class ScriptedTask : public BenchmarkTask {
public:
    bool Run(BenchmarkLog& log) override
    {
        // Counted before the scripted body runs, so a body that inspects the dialog or ends it
        // early still counts as one run.
        ++runs;
        return run(log);
    }
    bool HasSupportedDevices() const override { return supported; }

    // Must be set before the dialog can reach Start; calling an empty std::function throws.
    std::function<bool(BenchmarkLog&)> run;
    bool supported = true;
    int runs = 0;
};

// Runs the dialog; `user` acts inside its modal loop once it is on screen and must end it.
bool RunDialog(ScriptedTask& task, bool withNotSupportedText, bool showLog,
               const std::function<void(BenchmarkDialog&)>& user)
{
    // The callback only schedules the user's script and returns; the script acts later, from
    // inside the modal loop. RunBenchmarkDialog below blocks until that loop ends, so capturing
    // `user` by reference is sound.
    ModalDialogScript script([&](wxDialog* shown) {
        auto* dialog = static_cast<BenchmarkDialog*>(shown);
        RunWhenShown(dialog, [dialog, &user] {
            user(*dialog);
            // A script that forgets to end the dialog would leave the modal loop waiting for ever.
            // Ending it here turns that into a reported failure.
            if (dialog->IsModal()) {
                ADD_FAILURE() << "the dialog is still open after the user's actions";
                dialog->EndModal(99);
            }
        });
        return static_cast<int>(wxID_NONE);
    });
    return RunBenchmarkDialog(nullptr, &task, showLog, "GPU Speed Optimization", "Question text",
                              "Close other programs text", "Benchmark text",
                              withNotSupportedText ? "Not supported text" : "");
}

// The Close label and the click on it, from inside a run that has called Finish.
void ClickCloseAfterFinish(BenchmarkDialog& dialog)
{
    // One button serves as Cancel and Close. It keeps the id wxID_CANCEL, and only its label and
    // effect change once Finish has been called.
    wxButton* close = PageButton(dialog, BenchmarkDialog::kBenchmarkPage, wxID_CANCEL);
    EXPECT_EQ(close->GetLabel(), "Close");
    SendButtonClick(close);
}

TEST(GpuSpeedDialog, PagesFollowTheButtonsAndTheCloseBox)
{
    // Set when the user's script starts, for the runs that act on the dialog themselves.
    BenchmarkDialog* current = nullptr;
    // The usual end of a run: Finish first, then completed or not according to whether a cancel
    // was asked for.
    const auto finishAndReport = [](BenchmarkLog& log) {
        log.Finish();
        return !log.WasCancelled();
    };
    // `current` is set before the clicks because Start runs the task inside its own click handler,
    // and the task bodies use the pointer. For the same reason the second Click returns only when
    // the run is over.
    const auto yesStart = [&](BenchmarkDialog& dialog) {
        current = &dialog;
        Click(dialog, BenchmarkDialog::kQuestionPage, wxID_YES);
        Click(dialog, BenchmarkDialog::kNoOtherAppsPage, wxID_YES);
    };
    // Each row gives the user's script, the body of the run, the expected answer of the dialog and
    // how often the task must have run. A count of 0 shows that the dialog ended without starting
    // a benchmark.
    const struct {
        const char* what;
        bool notSupportedText;
        bool supported;
        std::function<void(BenchmarkDialog&)> user;
        std::function<bool(BenchmarkLog&)> run;
        bool result;
        int runs;
    } cases[] = {
        {"No on the question ends it with 0", false, true,
         [](BenchmarkDialog& dialog) { Click(dialog, BenchmarkDialog::kQuestionPage, wxID_NO); }, finishAndReport,
         false, 0},
        {"Yes leads to page 1, Back returns to the question unchanged, No ends it", false, true,
         [](BenchmarkDialog& dialog) {
             EXPECT_EQ(Page(dialog), 0);
             Click(dialog, BenchmarkDialog::kQuestionPage, wxID_YES);
             EXPECT_EQ(Page(dialog), 1);
             EXPECT_EQ(PageButton(dialog, 1, wxID_NO)->GetLabel(), "Back");
             EXPECT_EQ(PageButton(dialog, 1, wxID_YES)->GetLabel(), "Start");
             Click(dialog, BenchmarkDialog::kNoOtherAppsPage, wxID_NO);
             EXPECT_EQ(Page(dialog), 0);
             // Going back is no cancel; a flag left set here would spoil a run started afterwards.
             EXPECT_FALSE(dialog.GetBenchmarkPage()->IsCancelled());
             Click(dialog, BenchmarkDialog::kQuestionPage, wxID_NO);
         },
         finishAndReport, false, 0},
        {"Start runs the task on page 2; a completed run ends it with 1", false, true, yesStart,
         [&](BenchmarkLog& log) {
             EXPECT_EQ(Page(*current), 2);
             return finishAndReport(log);
         },
         true, 1},
        {"Cancel while running asks the run to stop; the cancelled run ends it with 0", false, true, yesStart,
         [&](BenchmarkLog& log) {
             // Clicked from within the run, before Finish: the request is recorded and the dialog
             // stays modal until the run returns. finishAndReport then answers false, which
             // becomes the dialog's result.
             Click(*current, BenchmarkDialog::kBenchmarkPage, wxID_CANCEL);
             EXPECT_TRUE(log.IsCancelled());
             EXPECT_TRUE(current->IsModal()) << "a Cancel before Finish only asks";
             return finishAndReport(log);
         },
         false, 1},
        {"Close after Finish ends it with 1 before the run has returned", false, true, yesStart,
         [&](BenchmarkLog& log) {
             log.Finish();
             // After Finish the same button ends the modal loop at once, although Run is still on
             // the call stack. The dialog must therefore cope with a run that returns after its
             // loop was ended.
             ClickCloseAfterFinish(*current);
             EXPECT_FALSE(current->IsModal());
             return true;
         },
         true, 1},
        {"the close box before any run is vetoed, and the run started later sees the cancel", false, true,
         [&](BenchmarkDialog& dialog) {
             // Close() returns false when the close event is vetoed. The request is remembered all
             // the same, so the run that yesStart begins finds itself cancelled from its first
             // moment.
             EXPECT_FALSE(dialog.Close());
             EXPECT_TRUE(dialog.IsModal());
             yesStart(dialog);
         },
         [](BenchmarkLog& log) {
             EXPECT_TRUE(log.IsCancelled());
             log.Finish();
             return !log.WasCancelled();
         },
         false, 1},
        {"the close box after Finish ends it with 1", false, true, yesStart,
         [&](BenchmarkLog& log) {
             log.Finish();
             EXPECT_TRUE(current->Close());
             EXPECT_FALSE(current->IsModal());
             return true;
         },
         true, 1},
        {"the close box after Finish ends it with 0 once a cancel was asked for, whatever the run answers", false,
         true, yesStart,
         [&](BenchmarkLog& log) {
             // The order matters: cancel, Finish, then the close box. The run answers true and the
             // row still expects false, so the result comes from the recorded cancel and not from
             // the run's return value.
             Click(*current, BenchmarkDialog::kBenchmarkPage, wxID_CANCEL);
             log.Finish();
             EXPECT_TRUE(current->Close());
             return true;
         },
         false, 1},
        {"no supported device with a not-supported text: page 3, whose OK ends it with 1", true, false,
         [&](BenchmarkDialog& dialog) {
             // Returns after the run with the dialog still open on page 3, so it is the OK click
             // that ends it.
             yesStart(dialog);
             EXPECT_EQ(Page(dialog), 3);
             EXPECT_TRUE(dialog.IsModal());
             Click(dialog, BenchmarkDialog::kUnSupportedPage, wxID_OK);
         },
         finishAndReport, true, 1},
        {"a supported device with a not-supported text ends it with 1 at once", true, true, yesStart,
         finishAndReport, true, 1},
        {"no supported device without a not-supported text ends it with 1 at once", false, false, yesStart,
         finishAndReport, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new task per row, so the run count starts at 0 again.
        ScriptedTask task;
        task.run = c.run;
        task.supported = c.supported;
        // Drops the pointer to the previous row's dialog, so that a run cannot reach it by
        // mistake.
        current = nullptr;
        EXPECT_EQ(RunDialog(task, c.notSupportedText, false, c.user), c.result);
        EXPECT_EQ(task.runs, c.runs);
    }
}

// Runs each step's action once its condition holds, in order, checking on a timer: timers fire inside
// the yields of a running benchmark, where the user's clicks arrive too.
class TimedSteps : public wxTimer {
public:
    using Step = std::pair<std::function<bool()>, std::function<void()>>;
    // Starts ticking every 20 milliseconds on construction. Notify comes from the event loop, so
    // nothing happens until the main thread processes events.
    explicit TimedSteps(std::vector<Step> steps) : m_steps(std::move(steps)) { Start(20); }
    void Notify() override
    {
        // At most one step is taken per tick, and a later step's condition is not looked at before
        // the earlier action has run. Once the steps are used up the ticks do nothing.
        if (m_next < m_steps.size() && m_steps[m_next].first()) {
            m_steps[m_next].second();
            ++m_next;
        }
    }
    bool Done() const { return m_next == m_steps.size(); }

private:
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

// A benchmark thread whose work is given by the test, so a case can decide exactly when the thread
// reports and when it ends.
class ScriptedThread : public BenchmarkThread {
public:
    explicit ScriptedThread(std::function<void(BenchmarkLog&)> body)
        : BenchmarkThread("scripted benchmark"), m_body(std::move(body))
    {
    }
    // Stops the thread here and not in the base destructor: by then m_body, which Run may still be
    // executing, would already be destroyed.
    ~ScriptedThread() override { Stop(); }

protected:
    // Runs on the benchmark thread, so the body may share only atomics or the log with the main
    // thread.
    void Run() override { m_body(*m_log); }

private:
    std::function<void(BenchmarkLog&)> m_body;
};

// Has no time limit: the condition must be made true by the main thread, which has to keep
// processing events meanwhile.
void WaitOnThread(const std::function<bool()>& condition)
{
    while (!condition())
        IxaThread::Yield();
}

// The main thread and the benchmark thread take turns. The thread logs two lines and waits; the
// first step sees the gauge pulse and releases it; the thread reports 0.25; the second step sees
// the gauge at 25, reads the page and clicks Cancel; the thread sees the cancel and returns, which
// lets RunWithLog return.
TEST(GpuSpeedDialog, ProgressPulsesUntilTheRunReportsAndTheLogReachesTheWindow)
{
    // Atomic because the timer sets it on the main thread while the benchmark thread polls it.
    std::atomic<bool> released{false};
    // Both flags start at the value that fails the checks at the end, so a step that never ran
    // cannot pass unnoticed.
    bool pulsedBeforeProgress = false;
    bool stillPulsingAfterProgress = true;
    wxString logText;
    wxString labelAfterFinish;
    BenchmarkDialog* current = nullptr;

    ScriptedTask task;
    task.run = [&](BenchmarkLog& log) {
        BenchmarkPanel& page = *current->GetBenchmarkPage();
        auto* gauge = wxDynamicCast(page.FindWindow("gauge"), wxGauge);
        auto* html = wxDynamicCast(page.FindWindow("htmlWindow"), wxHtmlWindow);
        // Made before the thread starts, so the timer is already ticking when RunWithLog begins to
        // process events.
        TimedSteps steps({
            {[&] { return page.IsGaugePulsing(); },
             [&] {
                 pulsedBeforeProgress = true;
                 released.store(true);
             }},
            {[&] { return gauge->GetValue() == 25; },
             [&] {
                 // Read before the Cancel click, while the run is still going and the gauge shows
                 // the reported value.
                 stillPulsingAfterProgress = page.IsGaugePulsing();
                 logText = html->ToText();
                 Click(*current, BenchmarkDialog::kBenchmarkPage, wxID_CANCEL);
             }},
        });
        ScriptedThread thread([&](BenchmarkLog& threadLog) {
            threadLog.AddHeading("Device one");
            threadLog.AddLine("first line");
            // Holds the first progress report back until the pulsing has been seen; otherwise the
            // gauge could stop pulsing before a tick looked at it.
            WaitOnThread([&] { return released.load(); });
            threadLog.SetProgress(0.25);
            // Keeps the run alive until the click arrives, so the cancel reaches a thread that is
            // really at work.
            WaitOnThread([&] { return threadLog.IsCancelled(); });
        });
        thread.RunWithLog(log);
        EXPECT_TRUE(steps.Done());
        log.Finish();
        // Read inside the run, while the dialog certainly exists; the check itself waits until the
        // dialog has ended.
        labelAfterFinish = PageButton(*current, BenchmarkDialog::kBenchmarkPage, wxID_CANCEL)->GetLabel();
        // Finish fills the gauge although the thread reported only a quarter.
        EXPECT_EQ(gauge->GetValue(), 100);
        return !log.WasCancelled();
    };
    const bool result = RunDialog(task, false, true, [&](BenchmarkDialog& dialog) {
        current = &dialog;
        // The log window is visible from the start because RunDialog was asked to show the log.
        EXPECT_TRUE(dialog.GetBenchmarkPage()->FindWindow("htmlWindow")->IsShown());
        Click(dialog, BenchmarkDialog::kQuestionPage, wxID_YES);
        Click(dialog, BenchmarkDialog::kNoOtherAppsPage, wxID_YES);
    });
    EXPECT_FALSE(result) << "a cancelled run ends the dialog with 0";
    EXPECT_TRUE(pulsedBeforeProgress);
    EXPECT_FALSE(stillPulsingAfterProgress);
    // This heading is not written by the thread's body above, so it shows that the page's own text
    // and the thread's lines end up in the same window.
    EXPECT_NE(logText.find("Checking the GPU Speed"), wxString::npos) << logText;
    EXPECT_NE(logText.find("Device one"), wxString::npos) << logText;
    EXPECT_NE(logText.find("first line"), wxString::npos) << logText;
    EXPECT_EQ(labelAfterFinish, "Close");
}

// Shared by the cases that go through the entry point. They depend on process-wide state (the
// registry, the benchmark hooks and the budget), which TearDown resets so that the next case does
// not inherit it.
class GpuSpeedOptimizationTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Processor devices are included, so PoCL alone is enough for these cases.
        m_manager = std::make_unique<OpenCLManager>(true);
        // Skipping in SetUp keeps the case body from running, but gtest still calls TearDown.
        if (m_manager->GetDevices().Count() == 0)
            GTEST_SKIP() << "no OpenCL device on this machine";
    }
    void TearDown() override
    {
        // The registry goes first, while m_manager, which it points to, is still alive; the
        // fixture's members are destroyed only after TearDown.
        OCLDeviceRegistry::Destroy();
        // The hooks are local variables of the case bodies and are gone by now, so the pointer to
        // them must not stay set.
        SetBenchmarkTestHooks(nullptr);
        SetBenchmarkBudgetForTesting(0);
        WindowTest::TearDown();
    }

    // Answers Yes and Start in every dialog shown; counts the dialogs.
    std::unique_ptr<ModalDialogScript> YesAndStart()
    {
        // Returned to the caller, who keeps it during the run and afterwards reads from entered()
        // how many dialogs were shown.
        return std::make_unique<ModalDialogScript>([](wxDialog* shown) {
            auto* dialog = static_cast<BenchmarkDialog*>(shown);
            RunWhenShown(dialog, [dialog] {
                Click(*dialog, BenchmarkDialog::kQuestionPage, wxID_YES);
                Click(*dialog, BenchmarkDialog::kNoOtherAppsPage, wxID_YES);
            });
            return static_cast<int>(wxID_NONE);
        });
    }

    // The registry is given this as a raw pointer, so the manager has to outlive it.
    std::unique_ptr<OpenCLManager> m_manager;
};

TEST_F(GpuSpeedOptimizationTest, NothingIsShownWithoutADeviceToMeasure)
{
    // Present although no dialog is expected: one shown by mistake would be answered and counted
    // and would not wait for a user.
    const auto script = YesAndStart();
    EXPECT_FALSE(RunGpuSpeedOptimization(frame(), true, true)) << "no registry";
    // Without a manager the registry has no devices, which is a different path from having no
    // registry at all.
    OCLDeviceRegistry::Create(nullptr, GetBuiltinNetworkData());
    EXPECT_FALSE(RunGpuSpeedOptimization(frame(), true, true)) << "a registry without devices";
    EXPECT_EQ(script->entered(), 0);
}

TEST_F(GpuSpeedOptimizationTest, ACompletedRunRemakesTheRegistryFromTheStoredResults)
{
    // Every device ten times faster than the processor, without building a device program per size.
    BenchmarkTestHooks hooks;
    // The batch capacity tells the networks apart: above 1 it is a device's and takes 10,
    // otherwise it is the processor's and takes 100.
    hooks.timeNetwork = [](NeuralNetworkBase& network) { return network.GetBatchCapacity() > 1 ? 10.0 : 100.0; };
    hooks.makeDeviceNetwork = [](int32_t size) -> NeuralNetwork* { return new FakeBatchNetwork(size, size, 1); };
    // Only the address is handed over, so `hooks` must stay in scope until the run is over.
    SetBenchmarkTestHooks(&hooks);
    OCLDeviceRegistry::Create(m_manager.get(), GetBuiltinNetworkData());
    // Removes any results stored earlier, so that the registry really asks for a benchmark and
    // lists no device as supported yet.
    OCLDeviceRegistry::Get()->ClearBenchmarks();
    // Good only up to the run, which replaces the registry; from then on the instance has to be
    // fetched again with Get().
    OCLDeviceRegistry* before = OCLDeviceRegistry::Get();
    ASSERT_TRUE(before->NeedsBenchmark());
    ASSERT_EQ(before->GetSupportedDevices().Count(), 0u);

    const auto script = YesAndStart();
    EXPECT_TRUE(AskGpuSpeedOptimization(frame()));
    EXPECT_EQ(script->entered(), 1);

    OCLDeviceRegistry* after = OCLDeviceRegistry::Get();
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->NeedsBenchmark());
    // The new registry takes over the manager of the old one.
    EXPECT_EQ(after->GetManager(), m_manager.get());
    // Only a registry made after the run lists the devices the run found usable.
    EXPECT_EQ(after->GetSupportedDevices().Count(), m_manager->GetDevices().Count());
    for (uint64_t i = 0; i < after->GetRecords().Count(); i++)
        EXPECT_EQ(after->GetRecords()[i]->GetSupported(), OCLBenchmarkConfig::kUseDevice);

    // Nothing is left to measure: asking again shows nothing.
    EXPECT_FALSE(AskGpuSpeedOptimization(frame()));
    // Still one dialog, so the second call returned false without opening any.
    EXPECT_EQ(script->entered(), 1);
}

// Texts compared without the line breaks wrapping puts in, nor any other blank.
std::string WithoutBlanks(const std::string& text)
{
    // The cast is needed because isspace is undefined for negative values, which the bytes of
    // UTF-8 text can be where char is signed. As an example, "up to 5 times" becomes "upto5times".
    std::string compact;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            compact += c;
    return compact;
}

std::string PageText(BenchmarkDialog& dialog, int page)
{
    // Looked up by window name within the page, since each page calls its text "staticText".
    wxWindow* text = dialog.GetBook()->GetPage(page)->FindWindow("staticText");
    EXPECT_NE(text, nullptr) << "page " << page;
    // EXPECT_NE does not stop the function, so a missing text gives an empty string and the
    // remaining checks still run.
    return text ? WithoutBlanks(text->GetLabel().utf8_string()) : std::string();
}

// The entry point's own texts, with the application's display name and the promised speed-up put in
// by position; and a run that finds no usable device ends on the not-supported page when asked from
// the preferences, the registry made again without any device.
TEST_F(GpuSpeedOptimizationTest, TheEntryPointsTextsAndARunWithoutAUsableDevice)
{
    BenchmarkTestHooks hooks;
    // One time for all networks will do: with no device network to be had, there is nothing to
    // compare the processor with.
    hooks.timeNetwork = [](NeuralNetworkBase&) { return 100.0; };
    // Every device's network fails to set up.
    hooks.makeDeviceNetwork = [](int32_t) -> NeuralNetwork* { return nullptr; };
    SetBenchmarkTestHooks(&hooks);
    OCLDeviceRegistry::Create(m_manager.get(), GetBuiltinNetworkData());
    // Filled while the dialog is open and checked after the entry point has returned, when its
    // windows may be gone. The page starts at -1, which is no page of the book.
    struct Seen {
        wxString title;
        std::string question, closeOthers, benchmark, notSupported;
        int pageAfterRun = -1;
    } seen;
    ModalDialogScript script([&seen](wxDialog* shown) {
        auto* dialog = static_cast<BenchmarkDialog*>(shown);
        RunWhenShown(dialog, [&seen, dialog] {
            seen.title = dialog->GetTitle();
            // The texts of all four pages can be read before the first click, because the pages
            // exist whether or not they are selected.
            seen.question = PageText(*dialog, BenchmarkDialog::kQuestionPage);
            seen.closeOthers = PageText(*dialog, BenchmarkDialog::kNoOtherAppsPage);
            seen.benchmark = PageText(*dialog, BenchmarkDialog::kBenchmarkPage);
            seen.notSupported = PageText(*dialog, BenchmarkDialog::kUnSupportedPage);
            Click(*dialog, BenchmarkDialog::kQuestionPage, wxID_YES);
            // Start runs the benchmark and shows what came of it.
            Click(*dialog, BenchmarkDialog::kNoOtherAppsPage, wxID_YES);
            // The Start click returns after the whole run, so the selected page is already the one
            // that reports the outcome.
            seen.pageAfterRun = Page(*dialog);
            // Clicks OK only if the dialog did stop on that page; had it ended or stopped
            // elsewhere, the page check below reports it.
            if (dialog->IsModal() && seen.pageAfterRun == BenchmarkDialog::kUnSupportedPage)
                Click(*dialog, BenchmarkDialog::kUnSupportedPage, wxID_OK);
        });
        return static_cast<int>(wxID_NONE);
    });
    // True although no device was usable: the benchmark was completed, and OK on the last page
    // confirms it.
    EXPECT_TRUE(RunGpuSpeedOptimization(frame(), true, true));
    EXPECT_EQ(script.entered(), 1);
    EXPECT_EQ(seen.title, "GPU Speed Optimization");
    EXPECT_EQ(seen.question,
              WithoutBlanks("By optimizing once, Magnora will permanently perform up to 5 times faster.\n\n"
                            "This process may take a few minutes.\n\n"
                            "Do you want to optimize Magnora for this computer now?"));
    EXPECT_EQ(seen.closeOthers,
              WithoutBlanks("For optimum results, it is recommended to close or pause any resource-heavy processes "
                            "you may currently be running.\n\nStart optimizing now?"));
    const std::string benchmark = WithoutBlanks(
        "Now optimizing, please wait... This one-time process may take a few minutes.\n"
        "When finished, Magnora will permanently perform up to 5 times faster.");
    // Searched for and not compared whole, so the page may hold other text around these sentences.
    EXPECT_NE(seen.benchmark.find(benchmark), std::string::npos) << seen.benchmark;
    EXPECT_EQ(seen.notSupported,
              WithoutBlanks("No supported GPU found.\nMagnora will run normally, but without GPU acceleration."));
    EXPECT_EQ(seen.pageAfterRun, BenchmarkDialog::kUnSupportedPage);
    OCLDeviceRegistry* after = OCLDeviceRegistry::Get();
    ASSERT_NE(after, nullptr);
    // A device that failed counts as measured, so the user is not asked again, while the list of
    // supported devices stays empty.
    EXPECT_FALSE(after->NeedsBenchmark());
    EXPECT_EQ(after->GetSupportedDevices().Count(), 0u);
}

TEST_F(GpuSpeedOptimizationTest, ARealRunMeasuresEveryDevice)
{
    // No hooks are installed here, so real networks are built and timed; only the budget is set,
    // and TearDown puts it back to 0.
    SetBenchmarkBudgetForTesting(2);
    OCLDeviceRegistry::Create(m_manager.get(), GetBuiltinNetworkData());
    const auto script = YesAndStart();
    EXPECT_TRUE(RunGpuSpeedOptimization(frame(), false, true));
    OCLDeviceRegistry* after = OCLDeviceRegistry::Get();
    ASSERT_EQ(after->GetRecords().Count(), m_manager->GetDevices().Count());
    // Whether a device proves usable depends on the machine, so the loop asks only that each one
    // was measured and has a result.
    for (uint64_t i = 0; i < after->GetRecords().Count(); i++) {
        const OCLBenchmarkConfig& record = *after->GetRecords()[i];
        SCOPED_TRACE(record.GetName().utf8_string());
        EXPECT_NE(record.GetSupported(), OCLBenchmarkConfig::kNotMeasured);
        EXPECT_TRUE(record.HasResult());
    }
}

void DestroyTopLevelWindows()
{
    // Iterates over a copy, because destroying windows takes them out of wxTopLevelWindows.
    for (wxWindow* window : std::vector<wxWindow*>(wxTopLevelWindows.begin(), wxTopLevelWindows.end()))
        window->Destroy();
    // Destroying a top-level window is deferred until events are processed, so the list empties
    // only while the loop is pumped.
    testsupport::PumpUntil([] { return wxTopLevelWindows.empty(); });
}

TEST(Screens, GpuSpeedOptimizationQuestion)
{
    ModalDialogScript script([](wxDialog* dialog) {
        RunWhenShown(dialog, [dialog] {
            EXPECT_TRUE(testsupport::SaveScreenshot(dialog, "gpu_speed_question"));
            // Ends the dialog on its question page, so no benchmark is started for the picture.
            dialog->EndModal(0);
        });
        return static_cast<int>(wxID_NONE);
    });
    // The product's texts: the entry point builds them, so the picture is taken through it.
    OpenCLManager manager(true);
    OCLDeviceRegistry::Create(&manager, GetBuiltinNetworkData());
    RunGpuSpeedOptimization(nullptr, false, true);
    // This case has no fixture to clean up after it. The registry must go before the local manager
    // whose address it holds.
    OCLDeviceRegistry::Destroy();
    DestroyTopLevelWindows();
}

TEST(Screens, GpuSpeedOptimizationRunWithLog)
{
    ScriptedTask task;
    // Fixed lines stand in for a benchmark, so the picture does not depend on the speed of the
    // machine.
    task.run = [](BenchmarkLog& log) {
        log.AddHeading("Timing CPU calculations...");
        log.AddLine("412.5");
        log.AddLine("Trying 16 parallel calculations...");
        log.AddLine("96.25");
        log.AddLine("fastest so far!");
        log.SetProgress(0.4);
        // There is no benchmark thread here and so no RunWithLog; the run itself has to bring the
        // reported progress to the gauge.
        log.UpdateProgress();
        // Holds because the log given to the task is the dialog's benchmark page itself, which is
        // also a window.
        auto* page = static_cast<BenchmarkPanel*>(&log);
        // The run holds the main thread; the page switched to just now must get its first paint.
        wxWindow* html = page->FindWindow("htmlWindow");
        bool painted = false;
        html->Bind(wxEVT_PAINT, [&painted](wxPaintEvent& event) {
            painted = true;
            // Lets the window's own paint handler run as well; without it the page would stay
            // undrawn.
            event.Skip();
        });
        // Requests a paint after the handler is bound, in case an earlier one has already gone by.
        html->Refresh();
        EXPECT_TRUE(testsupport::PumpUntil([&] { return painted && html->IsShownOnScreen(); }));
        EXPECT_TRUE(testsupport::SaveScreenshot(wxGetTopLevelParent(page), "gpu_speed_run_with_log"));
        log.Finish();
        return true;
    };
    // The script needs no closing click: a run that returns true without a not-supported text ends
    // the dialog by itself.
    RunDialog(task, false, true, [](BenchmarkDialog& dialog) {
        Click(dialog, BenchmarkDialog::kQuestionPage, wxID_YES);
        Click(dialog, BenchmarkDialog::kNoOtherAppsPage, wxID_YES);
    });
    DestroyTopLevelWindows();
}

}  // namespace

// The application object of this test program (the window-test harness asks for it).
wxApp* testsupport::CreateTestApp()
{
    // A plain wxApp would not do: the dialog cases need the display name and the handler for
    // posted calls that OnInit sets up.
    return new NeuralTestApp;
}
