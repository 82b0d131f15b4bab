// Calls handed from worker threads to the main thread: running, waiting, giving up, blocking input.
#include "appframe/app_base.h"
#include "appframe/input_blockers.h"
#include "appframe/main_thread_calls.h"
#include "foundation/threads.h"
#include "support/condition_wait.h"
#include "support/window_test.h"
#include "event_filter_log.h"

#include <wx/uiaction.h>

#include <atomic>
#include <functional>
#include <memory>

namespace {

using testsupport::EventFilterLog;
using testsupport::PumpUntil;

qmApp& App()
{
    return *static_cast<qmApp*>(wxTheApp);
}

// What a function run on the main thread saw; `during` runs inside it, on the main thread.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<int> offMainThread{0};
    bool result = true;
    uint32_t allEatersDuringRun = 0;
    std::function<void()> during;
};

bool RunProbe(void* data)
{
    auto* probe = static_cast<Probe*>(data);
    if (!IxaThread::IsMainThread())
        ++probe->offMainThread;
    probe->allEatersDuringRun = wxTheApp ? App().AllEventsEaterCount() : 0;
    if (probe->during)
        probe->during();
    ++probe->runs;
    return probe->result;
}

// A worker thread that makes one call and keeps its answer.
class CallerThread : public IxaThread {
public:
    CallerThread(Probe* probe, uint32_t flags) : IxaThread("RunFuncCaller"), m_probe(probe), m_flags(flags) {}
    ~CallerThread() override { RequestStop(true); }

    std::atomic<bool> calling{false};
    std::atomic<bool> done{false};
    std::atomic<bool> result{false};

protected:
    void Run() override
    {
        calling = true;
        result = RunFuncOnMainThread(&RunProbe, m_probe, m_flags);
        done = true;
    }

private:
    Probe* m_probe;
    uint32_t m_flags;
};

// Posts a marker call behind everything queued so far and pumps until it ran: by then every call
// posted earlier has been handled.
bool DrainPostedCalls()
{
    Probe marker;
    if (!RunFuncOnMainThread(&RunProbe, &marker, 0))
        return false;
    return PumpUntil([&] { return marker.runs == 1; });
}

class MainThreadCallsTest : public testsupport::WindowTest {};

TEST_F(MainThreadCallsTest, WaitingCallOnTheMainThreadRunsAtOnce)
{
    const struct {
        const char* name;
        uint32_t flags;
        bool result;
    } kCases[] = {
        {"wait, true", kRunFuncWait, true},
        {"wait, false", kRunFuncWait, false},
        {"wait and block input: no blocker, false", kRunFuncWait | kRunFuncBlockInput, false},
        {"ignored high bits", kRunFuncWait | 0xF0u, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        probe.result = c.result;
        probe.allEatersDuringRun = 99;
        EXPECT_EQ(RunFuncOnMainThread(&RunProbe, &probe, c.flags), c.result);
        EXPECT_EQ(probe.runs, 1) << "ran without the event loop";
        EXPECT_EQ(probe.allEatersDuringRun, 0u) << "a direct call blocks nothing";
    }
}

TEST_F(MainThreadCallsTest, CallWithoutWaitingAnswersTrueAndRunsLaterOnTheMainThread)
{
    Probe fromMain;
    fromMain.result = false;  // the result goes nowhere
    EXPECT_TRUE(RunFuncOnMainThread(&RunProbe, &fromMain, 0));
    EXPECT_EQ(fromMain.runs, 0) << "a posted call waits for the event loop";

    Probe fromWorker;
    CallerThread worker(&fromWorker, 0);
    ASSERT_EQ(worker.Start(), kIxaThreadNoError);
    ASSERT_TRUE(worker.Stop(testsupport::kHangBoundMs)) << "a call without waiting must return at once";
    EXPECT_TRUE(worker.result);

    EXPECT_TRUE(PumpUntil([&] { return fromMain.runs == 1 && fromWorker.runs == 1; }));
    EXPECT_EQ(fromMain.offMainThread + fromWorker.offMainThread, 0);
}

TEST_F(MainThreadCallsTest, WorkerGetsTheResultOfItsCallOnTheMainThread)
{
    const struct {
        const char* name;
        uint32_t flags;
        bool result;
        uint32_t allEaters;
    } kCases[] = {
        {"wait, true", kRunFuncWait, true, 0},
        {"wait, false", kRunFuncWait, false, 0},
        {"wait and block input, true", kRunFuncWait | kRunFuncBlockInput, true, 1},
        {"wait and block input, false", kRunFuncWait | kRunFuncBlockInput, false, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        probe.result = c.result;
        CallerThread worker(&probe, c.flags);
        ASSERT_EQ(worker.Start(), kIxaThreadNoError);
        ASSERT_TRUE(PumpUntil([&] { return worker.done.load(); }, testsupport::kHangBoundMs));
        EXPECT_EQ(worker.result, c.result);
        EXPECT_EQ(probe.runs, 1);
        EXPECT_EQ(probe.offMainThread, 0);
        EXPECT_EQ(probe.allEatersDuringRun, c.allEaters);
        EXPECT_EQ(App().AllEventsEaterCount(), 0u) << "the blocker ends with the call";
    }
}

// The host bridge's case: while the function runs and pumps events, every event that reaches the
// application is eaten and none is queued; afterwards input reaches the windows again.
TEST_F(MainThreadCallsTest, InputIsEatenWhileABlockingCallRuns)
{
    auto* panel = new wxPanel(frame(), wxID_ANY, wxPoint(0, 0), wxSize(300, 200));
    auto* button = new wxButton(panel, wxID_ANY, wxString::FromUTF8("Press"), wxPoint(20, 20), wxSize(120, 40));
    auto* keyTarget = new wxWindow(frame(), wxID_ANY, wxPoint(320, 0), wxSize(200, 200), wxWANTS_CHARS);
    int mouseDowns = 0, keyDowns = 0, timers = 0;
    panel->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent&) { ++mouseDowns; });
    panel->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent&) { ++keyDowns; });
    keyTarget->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent&) { ++keyDowns; });
    panel->Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++timers; });
    testsupport::CommandEventRecorder clicks(frame(), wxEVT_BUTTON);
    ASSERT_TRUE(PumpUntil([&] { return button->IsShownOnScreen() && keyTarget->IsShownOnScreen(); }));
    keyTarget->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == keyTarget; })) << "no keyboard focus";

    EventFilterLog log({wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_KEY_DOWN, wxEVT_BUTTON, wxEVT_TIMER, wxEVT_PAINT});
    wxUIActionSimulator simulator;
    wxTimer timer(panel);
    Probe probe;
    probe.during = [&] {
        // Queued straight to a window, as the toolkit does with its own events.
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(panel);
        wxPostEvent(panel, down);
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.SetEventObject(panel);
        wxPostEvent(panel, key);
        // Through the display, as the user does it.
        simulator.MouseMove(testsupport::ScreenCentre(keyTarget));
        simulator.Char('x');
        simulator.MouseMove(testsupport::ScreenCentre(button));
        simulator.MouseClick();
        timer.StartOnce(1);
        panel->Refresh();
        EXPECT_TRUE(PumpUntil([&] {
            return log.Eaten(wxEVT_LEFT_DOWN, panel) >= 1 && log.Eaten(wxEVT_KEY_DOWN, panel) >= 1 &&
                   log.Eaten(wxEVT_KEY_DOWN, keyTarget) >= 1 && log.Eaten(wxEVT_LEFT_UP, button) >= 1 &&
                   log.Eaten(wxEVT_TIMER) >= 1 && log.Eaten(wxEVT_PAINT, panel) >= 1;
        })) << "not every kind of event reached the filter during the call";
        EXPECT_EQ(App().QueuedEvents().size(), 0u) << "a blocker never queues";
    };
    CallerThread worker(&probe, kRunFuncWait | kRunFuncBlockInput);
    ASSERT_EQ(worker.Start(), kIxaThreadNoError);
    ASSERT_TRUE(PumpUntil([&] { return worker.done.load(); }, testsupport::kHangBoundMs));
    EXPECT_TRUE(worker.result);
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(log.Passed(wxEVT_LEFT_DOWN) + log.Passed(wxEVT_KEY_DOWN) + log.Passed(wxEVT_TIMER), 0);
    EXPECT_EQ(mouseDowns + keyDowns + timers + clicks.count(), 0) << "a handler saw input during the call";

    // Nothing was kept to be replayed, and input works again.
    testsupport::PumpPending();
    EXPECT_EQ(mouseDowns + keyDowns + timers + clicks.count(), 0);
    simulator.MouseClick();
    EXPECT_TRUE(clicks.WaitFor(1)) << "input stayed blocked after the call";
}

// A worker asked to stop gives up within a polling period without the main thread's help, and
// answers false. Stopped before the main thread reached the call, the function never runs; stopped
// while it ran, its result is dropped.
TEST_F(MainThreadCallsTest, WorkerAskedToStopGivesUp)
{
    const struct {
        const char* name;
        uint32_t flags;
        bool stopDuringRun;
        int runs;
    } kCases[] = {
        {"stopped before the run", kRunFuncWait, false, 0},
        {"stopped before the run, blocking input", kRunFuncWait | kRunFuncBlockInput, false, 0},
        {"stopped during the run", kRunFuncWait, true, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        CallerThread worker(&probe, c.flags);
        if (c.stopDuringRun)
            probe.during = [&] { worker.RequestStop(); };
        ASSERT_EQ(worker.Start(), kIxaThreadNoError);
        if (!c.stopDuringRun) {
            // The main thread handles no events until the worker has given up.
            ASSERT_TRUE(testsupport::WaitUntil([&] { return worker.calling.load(); }));
            worker.RequestStop();
            ASSERT_TRUE(worker.Stop(testsupport::kHangBoundMs)) << "the worker kept waiting after a stop request";
            EXPECT_TRUE(worker.done);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return worker.done.load(); }, testsupport::kHangBoundMs));
        }
        EXPECT_FALSE(worker.result);
        ASSERT_TRUE(DrainPostedCalls());
        EXPECT_EQ(probe.runs, c.runs);
        EXPECT_EQ(App().AllEventsEaterCount(), 0u);
    }
}

// Posted calls are not input: a blocker alive while the main thread reaches them must not eat
// them, or a waiting worker would hang and a posted print job would be lost.
TEST_F(MainThreadCallsTest, PostedCallsRunWhileInputIsBlocked)
{
    const struct {
        const char* name;
        bool kind;
        bool queue;
    } kCases[] = {
        {"command blocker", true, false},
        {"blocker of every event", false, false},
        {"queueing command eater", true, true},
        {"queueing eater of every event", false, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto eater = c.queue ? std::make_unique<EventEaterHelper>(c.kind, true)
                             : std::unique_ptr<EventEaterHelper>(new EventBlocker(c.kind));
        Probe waited, posted;
        CallerThread worker(&waited, kRunFuncWait);
        ASSERT_EQ(worker.Start(), kIxaThreadNoError);
        EXPECT_TRUE(RunFuncOnMainThread(&RunProbe, &posted, 0));
        ASSERT_TRUE(PumpUntil([&] { return worker.done.load() && posted.runs == 1; }, testsupport::kHangBoundMs))
            << "a posted call was eaten";
        EXPECT_TRUE(worker.result);
        EXPECT_EQ(waited.runs, 1);
        for (const wxEvent* queued : App().QueuedEvents())
            EXPECT_NE(queued->GetEventType(), qmEVT_RUN_FUNC) << "a posted call was queued as input";
        eater.reset();
        ASSERT_TRUE(DrainPostedCalls());
        EXPECT_EQ(waited.runs + posted.runs, 2) << "a call ran twice";
    }
}

// Nothing can run a posted function without an application: every call that would post says that
// nothing ran. A waiting call on the main thread needs no application and still runs.
TEST_F(MainThreadCallsTest, WithoutAnApplicationNothingIsPosted)
{
    wxAppConsole* const app = wxApp::GetInstance();
    wxApp::SetInstance(nullptr);
    Probe probe;
    const bool postedFromMain = RunFuncOnMainThread(&RunProbe, &probe, 0);
    bool fromWorker[2] = {true, true};
    const uint32_t workerFlags[2] = {0, kRunFuncWait};
    for (int i = 0; i < 2; ++i) {
        CallerThread worker(&probe, workerFlags[i]);
        if (worker.Start() == kIxaThreadNoError && worker.Stop(testsupport::kHangBoundMs))
            fromWorker[i] = worker.result;
    }
    const bool direct = RunFuncOnMainThread(&RunProbe, &probe, kRunFuncWait);
    const int runsWithoutApp = probe.runs;
    wxApp::SetInstance(app);

    EXPECT_FALSE(postedFromMain);
    EXPECT_FALSE(fromWorker[0]) << "posting without waiting";
    EXPECT_FALSE(fromWorker[1]) << "waiting from a worker";
    EXPECT_TRUE(direct);
    EXPECT_EQ(runsWithoutApp, 1);
    ASSERT_TRUE(DrainPostedCalls());
    EXPECT_EQ(probe.runs, 1) << "a call made without an application ran later";
}

}  // namespace

