/*
 * Checks the life cycle of IxaThread on real threads (start, stop, pause, names, priorities,
 * refused starts) and the free atomic counters. Tests hand a lambda to FnThread, which reports
 * through atomics while it runs or through plain locals that are read only after Stop has
 * returned. WaitUntil and StaysFalse poll for a state, and several calls whose failure would be an
 * endless wait are wrapped in RunBounded. A body that loops must either see a stop request through
 * TestDestroy or be released by its test before anything waits for it without a limit.
 */
#include "foundation/threads.h"

#include "support/condition_wait.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testsupport::RunBounded;
using testsupport::StaysFalse;
using testsupport::WaitUntil;

namespace {

// A worker whose body is a function; it stops its thread before its members go.
class FnThread : public IxaThread {
public:
    FnThread(const char* name, std::function<void(FnThread&)> body)
        : IxaThread(name), m_body(std::move(body)) {}
    explicit FnThread(std::function<void(FnThread&)> body) : FnThread("test", std::move(body)) {}
    ~FnThread() override { RequestStop(true); }

protected:
    void Run() override { m_body(*this); }

private:
    std::function<void(FnThread&)> m_body;
};

// Spins until released, deaf to stop requests.
struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    // Once entered is seen, the body is known to be inside and to stay there. A test has to set
    // open before an unlimited Stop or the end of the FnThread, or that wait never ends.
    void Pass()
    {
        entered = true;
        while (!open)
            IxaThread::Yield();
    }
};

int CurrentNice()
{
    errno = 0;
    // Linux keeps the nice value per thread, and the thread id selects the calling thread alone.
    // The function must therefore run on the thread being examined.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

TEST(ThreadsTest, BodyRunsOnItsOwnThreadUnderItsName)
{
    // Linux keeps 15 bytes of a thread name. The 21 bytes of "nnserviceworkerthread" lose their
    // last six. The next name has eight two-byte characters, 16 bytes, so a cut at 15 would split
    // the eighth; the expected name stops at 14 bytes, seven whole characters.
    struct Case {
        const char* what;
        const char* name;
        const char* systemName;  // what the kernel shows; null = the creator's name is kept
    } cases[] = {
        {"short name", "resizebase", "resizebase"},
        {"exactly 15 bytes", "GfxFilterThread", "GfxFilterThread"},
        {"cut to 15 bytes", "nnserviceworkerthread", "nnserviceworker"},
        {"cut before a split character", "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4",
         "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
        {"no name", nullptr, nullptr},
    };
    char mainName[16] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), mainName, sizeof mainName), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Plain variables are enough here: the body writes them, and they are read only after Stop
        // has confirmed its end.
        IxaThread* seenThis = nullptr;
        bool onMainThread = true;
        char systemName[16] = {};
        FnThread thread(c.name, [&](FnThread&) {
            seenThis = IxaThread::This();
            onMainThread = IxaThread::IsMainThread();
            pthread_getname_np(pthread_self(), systemName, sizeof systemName);
        });
        ASSERT_EQ(thread.Start(), kIxaThreadNoError);
        ASSERT_TRUE(thread.Stop());
        EXPECT_EQ(seenThis, &thread);
        EXPECT_FALSE(onMainThread);
        EXPECT_STREQ(systemName, c.systemName ? c.systemName : mainName);
        // GetName returns the full name even where the system shows a shortened one, and null when
        // none was given.
        if (c.name)
            EXPECT_STREQ(thread.GetName(), c.name);
        else
            EXPECT_EQ(thread.GetName(), nullptr);
    }
}

TEST(ThreadsTest, MainThreadIsKnownEverywhere)
{
    EXPECT_TRUE(IxaThread::IsMainThread());
    EXPECT_EQ(IxaThread::This(), nullptr);
    // A thread not made by IxaThread is neither the main thread nor a worker.
    bool main = true;
    // Starts as a non-null junk value that is never dereferenced, so that the null found later
    // must have come from This().
    IxaThread* self = reinterpret_cast<IxaThread*>(1);
    std::thread([&] {
        main = IxaThread::IsMainThread();
        self = IxaThread::This();
    }).join();
    EXPECT_FALSE(main);
    EXPECT_EQ(self, nullptr);
}

// Sets whether started threads keep their creator's priority for its lifetime; the test programs'
// main turns keeping on, and the tests of priorities choose for themselves.
class ScopedKeepCreatorsPriority {
public:
    // Remembers the setting it finds, so scopes may nest as long as they end in reverse order.
    explicit ScopedKeepCreatorsPriority(bool keep) : m_old(IxaThread::KeepsCreatorsPriority())
    {
        IxaThread::SetKeepCreatorsPriority(keep);
    }
    ~ScopedKeepCreatorsPriority() { IxaThread::SetKeepCreatorsPriority(m_old); }
    ScopedKeepCreatorsPriority(const ScopedKeepCreatorsPriority&) = delete;
    ScopedKeepCreatorsPriority& operator=(const ScopedKeepCreatorsPriority&) = delete;

private:
    const bool m_old;
};

// The nice value a thread started with the index reads on its first instruction.
int NiceSeenByThreadOfIndex(int index)
{
    // Nice values run from -20 to 19, so 1000 cannot be mistaken for a reading.
    std::atomic<int> seen{1000};
    FnThread thread([&](FnThread&) { seen = CurrentNice(); });
    EXPECT_EQ(thread.Start(index), kIxaThreadNoError);
    EXPECT_TRUE(thread.Stop());
    // The index is remembered even when keeping the creator's priority stops it from being
    // applied.
    EXPECT_EQ(thread.GetPriority(), index);
    return seen;
}

TEST(ThreadsTest, PriorityIndexSetsTheThreadsNiceValue)
{
    const ScopedKeepCreatorsPriority applyPriorities(false);
    const int inherited = CurrentNice();
    struct Case {
        int index;
        int nice;  // kInherit: the creator's value stays
    };
    constexpr int kInherit = 100;
    // Indices 0 to 5 give falling nice values, which means rising priority; 6 and -1 are outside
    // that range and change nothing. Going below the creator's value can need a privilege: with an
    // inherited 0, index 4 may read -10 or still 0.
    const Case cases[] = {{0, 19}, {1, 16}, {2, 10}, {3, 0}, {4, -10}, {5, -20}, {6, kInherit}, {-1, kInherit}};
    for (const Case& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index));
        std::atomic<int> seen{1000};
        std::atomic<bool> reread{false};
        std::atomic<int> seenLater{1000};
        // Reads twice and spins in between, so that the thread is still alive when SetPriority is
        // called and the second reading comes after it.
        FnThread thread([&](FnThread&) {
            seen = CurrentNice();
            while (!reread)
                IxaThread::Yield();
            seenLater = CurrentNice();
        });
        ASSERT_EQ(thread.Start(c.index), kIxaThreadNoError);
        EXPECT_EQ(thread.GetPriority(), c.index);
        ASSERT_TRUE(WaitUntil([&] { return seen != 1000; }));
        if (c.nice == kInherit || c.nice == inherited)
            EXPECT_EQ(seen, inherited);
        else if (c.nice > inherited)
            EXPECT_EQ(seen, c.nice);
        else  // raising may be refused to this process; then the thread keeps its creator's value
            EXPECT_TRUE(seen == c.nice || seen == inherited) << seen;
        // Once the thread runs, its priority is no longer changed.
        const int before = seen;
        // Picks an index other than the one the thread started with, 2 after 0 and 0 after the
        // rest, so that the call asks for a real change.
        thread.SetPriority(c.index == 0 ? 2 : 0);
        reread = true;
        ASSERT_TRUE(thread.Stop());
        EXPECT_EQ(seenLater, before);
    }
    // The indices concern the started threads; the creator's own nice value has to come out
    // untouched.
    EXPECT_EQ(CurrentNice(), inherited);
}

TEST(ThreadsTest, KeepingTheCreatorsPriorityOverridesTheIndexUntilTurnedOff)
{
    const int inherited = CurrentNice();
    // Index 0 asks for 19. In a process already at 19, keeping and applying would read the same
    // and the test would prove nothing.
    ASSERT_LT(inherited, 19) << "the lowest index would not change this process's nice value";
    {
        const ScopedKeepCreatorsPriority keep(true);
        EXPECT_TRUE(IxaThread::KeepsCreatorsPriority());
        // Indices 4 and 5 would show little here: where raising is refused they read the inherited
        // value whether or not it is being kept.
        for (int index : {0, 1, 2, 3})
            EXPECT_EQ(NiceSeenByThreadOfIndex(index), inherited) << "index " << index;
    }
    const ScopedKeepCreatorsPriority apply(false);
    EXPECT_FALSE(IxaThread::KeepsCreatorsPriority());
    EXPECT_EQ(NiceSeenByThreadOfIndex(0), 19);
}

TEST(ThreadsTest, StopWithoutThreadReturnsAtOnce)
{
    // Never started, and asked to stop without a start: nothing may wait for a body that never comes.
    RunBounded("Stop of a thread never started", [] {
        FnThread thread([](FnThread&) {});
        // With nothing to wait for, Stop reports success whatever the time-out.
        EXPECT_TRUE(thread.Stop(0));
        EXPECT_TRUE(thread.Stop(100));
        thread.RequestStop(true);
        // The request is recorded although there is no thread to receive it.
        EXPECT_TRUE(thread.TestDestroy());
        EXPECT_FALSE(thread.IsRunning());
    });
}

TEST(ThreadsTest, RefusedStartLeavesNothingToWaitFor)
{
    std::atomic<int> runs{0};
    RunBounded("Stop and destructor after a refused start", [&] {
        FnThread thread([&](FnThread&) { runs++; });
        // One refusal is used up by one attempt: the first Start below fails and the next one
        // succeeds.
        IxaThreadFailNextStartsForTesting(1);
        EXPECT_EQ(thread.Start(), kIxaThreadNoResource);
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_TRUE(thread.Stop(0));
        // The object stays usable: a later start that succeeds runs the body.
        EXPECT_EQ(thread.Start(), kIxaThreadNoError);
        EXPECT_TRUE(thread.Stop(0));
        EXPECT_EQ(runs, 1);

        auto refused = std::make_unique<FnThread>([&](FnThread&) { runs++; });
        IxaThreadFailNextStartsForTesting(1);
        EXPECT_EQ(refused->Start(), kIxaThreadNoResource);
        // Destroys an object whose only start was refused. The destructor must not wait for it,
        // and runs stays at 1 because this body never ran.
        refused.reset();
    });
    EXPECT_EQ(runs, 1);
}

TEST(ThreadsTest, StopTimesOutWhileBodyIgnoresRequest)
{
    Gate gate;
    FnThread thread([&](FnThread&) { gate.Pass(); });
    ASSERT_EQ(thread.Start(), kIxaThreadNoError);
    ASSERT_TRUE(WaitUntil([&] { return gate.entered.load(); }));
    // Without an argument the request returns at once. The body spins in the gate and never looks
    // at it, which makes the time-out below certain.
    thread.RequestStop();

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(thread.Stop(100));
    // Only the lower bound is checked, since the time beyond 100 ms depends on the load of the
    // machine.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(100));
    // A timed-out Stop gives nothing up: the thread is still running, still attached to the
    // object, and can be stopped again.
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_TRUE(thread.TestDestroy());

    gate.open = true;
    // The body may still be leaving its loop at this moment, yet success is expected: a time-out
    // of 0 waits for the end instead of giving up at once.
    EXPECT_TRUE(thread.Stop(0));
    EXPECT_FALSE(thread.IsRunning());
}

TEST(ThreadsTest, CooperativeBodyEndsOnStopRequest)
{
    // All three ways raise the request before they wait, since the body leaves its loop only when
    // TestDestroy turns true.
    struct Case {
        const char* what;
        std::function<bool(IxaThread&)> stop;
    } cases[] = {
        {"request and wait", [](IxaThread& t) { t.RequestStop(true); return true; }},
        {"request, then stop", [](IxaThread& t) { t.RequestStop(); return t.Stop(); }},
        {"request, then stop with time-out", [](IxaThread& t) { t.RequestStop(); return t.Stop(testsupport::kHangBoundMs); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> entered{false};
        std::atomic<bool> sawStop{false};
        FnThread thread([&](FnThread& self) {
            entered = true;
            while (!self.TestDestroy())
                IxaThread::Yield();
            sawStop = true;
        });
        ASSERT_EQ(thread.Start(), kIxaThreadNoError);
        // Has to come before the stop: a request that arrives before the body is entered could
        // skip it, and sawStop would stay false.
        ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
        EXPECT_TRUE(c.stop(thread));
        EXPECT_TRUE(sawStop);
        EXPECT_FALSE(thread.IsRunning());
    }
}

TEST(ThreadsTest, StopRequestedBeforeStartSkipsBody)
{
    std::atomic<bool> ran{false};
    FnThread thread([&](FnThread&) { ran = true; });
    // Start does not clear an earlier request. It still reports success, but the body is passed
    // over and the request can be seen afterwards.
    thread.RequestStop();
    ASSERT_EQ(thread.Start(), kIxaThreadNoError);
    EXPECT_TRUE(thread.Stop());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(thread.TestDestroy());
}

TEST(ThreadsTest, IsRunningFollowsTheBody)
{
    // Held by pointer so that the second round can have a fresh gate. The body captures the
    // pointer by reference and finds the new gate by itself, so it may be replaced only while no
    // thread is running.
    auto gate = std::make_unique<Gate>();
    FnThread thread([&](FnThread&) { gate->Pass(); });
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_EQ(thread.Start(), kIxaThreadNoError);
    EXPECT_TRUE(thread.IsRunning());  // already before the body is entered
    ASSERT_TRUE(WaitUntil([&] { return gate->entered.load(); }));
    EXPECT_TRUE(thread.IsRunning());
    // A second thread under one object would be orphaned.
    EXPECT_EQ(thread.Start(), kIxaThreadRunning);

    gate->open = true;
    EXPECT_TRUE(WaitUntil([&] { return !thread.IsRunning(); }));  // ended, not yet joined
    EXPECT_TRUE(thread.Stop(100));
    EXPECT_FALSE(thread.IsRunning());

    // After a stop the object may start again.
    gate = std::make_unique<Gate>();
    // Opened in advance so that the body passes straight through. The first round ended without a
    // stop request, so none is pending that would skip this one.
    gate->open = true;
    ASSERT_EQ(thread.Start(), kIxaThreadNoError);
    EXPECT_TRUE(thread.Stop());
    EXPECT_TRUE(gate->entered);
}

// Its body reads nothing of its own object after entering, so the base destructor may do the waiting.
class PollingThread : public IxaThread {
public:
    PollingThread(std::atomic<bool>* entered, std::atomic<bool>* left)
        : IxaThread("polling"), m_entered(entered), m_left(left) {}

protected:
    void Run() override
    {
        // Copied before entered is set, because the test may start destroying the object as soon
        // as it sees that flag. After that the loop calls only base class functions, and the final
        // store goes through the local copy.
        std::atomic<bool>* left = m_left;
        m_entered->store(true);
        while (!TestDestroy())
            Yield();
        left->store(true);
    }

private:
    std::atomic<bool>* m_entered;
    std::atomic<bool>* m_left;
};

TEST(ThreadsTest, DestructorStopsAndWaitsForBody)
{
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
    auto thread = std::make_unique<PollingThread>(&entered, &left);
    ASSERT_EQ(thread->Start(), kIxaThreadNoError);
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    // Nobody has asked for a stop, so the destructor has to do that itself before it waits;
    // otherwise the body would poll forever.
    RunBounded("IxaThread destructor", [&] { thread.reset(); });
    EXPECT_TRUE(left);
}

TEST(ThreadsTest, PauseHoldsBodyAtItsStopTest)
{
    std::atomic<int> ticks{0};
    // TestDestroy is the only call this body makes into the class, so a count that stands still
    // shows that a pause holds the thread inside that call.
    FnThread thread([&](FnThread& self) {
        while (!self.TestDestroy())
            ticks++;
    });
    // Without a thread both calls fail, each with its own code.
    EXPECT_EQ(thread.Pause(), kIxaThreadNotRunning);
    EXPECT_EQ(thread.Resume(), kIxaThreadMiscError);
    ASSERT_EQ(thread.Start(), kIxaThreadNoError);
    ASSERT_TRUE(WaitUntil([&] { return ticks > 0; }));

    EXPECT_EQ(thread.Pause(), kIxaThreadNoError);
    // A second pause gets the same code as one on a thread never started, although IsRunning still
    // says true for a paused thread.
    EXPECT_EQ(thread.Pause(), kIxaThreadNotRunning);
    EXPECT_TRUE(thread.IsPaused());
    EXPECT_TRUE(thread.IsRunning());
    // Held: the count stands still over a whole window.
    EXPECT_TRUE(WaitUntil([&] {
        // A last tick may land after Pause has returned, if the body was already past its test.
        // Each retry takes a fresh count, until one window passes without a change.
        const int before = ticks;
        return StaysFalse([&] { return ticks != before; }, 50);
    }));

    EXPECT_EQ(thread.Resume(), kIxaThreadNoError);
    EXPECT_FALSE(thread.IsPaused());
    EXPECT_EQ(thread.Resume(), kIxaThreadMiscError);
    const int resumedAt = ticks;
    EXPECT_TRUE(WaitUntil([&] { return ticks > resumedAt; }));

    // A stop request frees a paused body.
    EXPECT_EQ(thread.Pause(), kIxaThreadNoError);
    // The body has to get out of the pause to reach its next stop test; if it stayed held, this
    // waiting request would never return.
    RunBounded("stop of a paused thread", [&] { thread.RequestStop(true); });
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsPaused());
}

TEST(ThreadsTest, AtomicDecrementTellsWhenZeroIsReached)
{
    // The result is false exactly when the new value is 0, and true otherwise, negative values
    // included: 1 becomes 0 and gives false, 0 becomes -1 and gives true.
    struct Case {
        int32_t before;
        bool result;
        int32_t after;
    } cases[] = {{1, false, 0}, {2, true, 1}, {0, true, -1}, {-5, true, -6}};
    for (const Case& c : cases) {
        int32_t counter = c.before;
        EXPECT_EQ(AtomicDecrement(counter), c.result) << c.before;
        EXPECT_EQ(counter, c.after) << c.before;
    }
    int32_t counter = -1;
    AtomicIncrement(counter);
    EXPECT_EQ(counter, 0);
}

TEST(ThreadsTest, AtomicStepsFromEightThreadsAreExact)
{
    constexpr int kThreads = 8;
    constexpr int kSteps = 100000;
    // Plain integers, so the exact totals rest on the atomic functions alone. down starts at 8 *
    // 100000 = 800000, the number of decrements to come, so only the very last one reaches 0.
    int32_t up = 0;
    int32_t down = kThreads * kSteps;
    std::atomic<int32_t> zeroes{0};
    std::vector<std::unique_ptr<FnThread>> threads;
    for (int i = 0; i < kThreads; i++) {
        threads.push_back(std::make_unique<FnThread>([&](FnThread&) {
            for (int k = 0; k < kSteps; k++) {
                AtomicIncrement(up);
                if (!AtomicDecrement(down))
                    zeroes++;
            }
        }));
    }
    for (auto& t : threads)
        ASSERT_EQ(t->Start(), kIxaThreadNoError);
    for (auto& t : threads)
        ASSERT_TRUE(t->Stop());
    EXPECT_EQ(up, kThreads * kSteps);
    EXPECT_EQ(down, 0);
    EXPECT_EQ(zeroes, 1);  // exactly one thread saw the count reach 0
}

TEST(ThreadsTest, ProcessorCountMatchesTheSystem)
{
    const int count = IxaThread::GetCPUCount();
    EXPECT_GE(count, 1);
    if (!testsupport::HaveTool("getconf"))
        GTEST_SKIP() << "getconf not installed";
    const testsupport::ToolResult r = testsupport::RunTool({"getconf", "_NPROCESSORS_ONLN"});
    ASSERT_EQ(r.exitCode, 0);
    // getconf ends its output with a line feed, which is added to the expected text.
    EXPECT_EQ(std::to_string(count) + "\n", r.out);
}

}  // namespace
