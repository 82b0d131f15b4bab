// The crash guard around the first driver call: a fault of the guarded thread comes back as a
// result, leaves no signal blocked and no handler of ours installed; a fault of another thread
// meanwhile reaches the handler that was there before.
#include "neural/opencl_crash_guard.h"

#include "support/condition_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

int* volatile s_nowhere = nullptr;

// A real fault, not one a sanitizer reports first.
__attribute__((noinline, no_sanitize("address", "undefined"), no_sanitize_thread)) void Fault()
{
    *s_nowhere = 1;
}

void FaultingCall(void*)
{
    Fault();
}

void ReturningCall(void* context)
{
    *static_cast<int*>(context) = 42;
}

// The handler a test puts in place before the guard: it records the faulting thread and sends that
// thread back to its own jump point.
sigjmp_buf s_otherJump;
std::atomic<pid_t> s_previousHandlerThread{0};
std::atomic<int> s_previousHandlerCalls{0};

void RecordingHandler(int, siginfo_t*, void*)
{
    s_previousHandlerThread.store(static_cast<pid_t>(syscall(SYS_gettid)));
    s_previousHandlerCalls.fetch_add(1);
    siglongjmp(s_otherJump, 1);
}

// Installs RecordingHandler for a test and restores what was there.
class RecordingHandlerInstalled {
public:
    RecordingHandlerInstalled()
    {
        struct sigaction action {};
        action.sa_sigaction = RecordingHandler;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &m_saved);
        s_previousHandlerCalls.store(0);
        s_previousHandlerThread.store(0);
    }
    ~RecordingHandlerInstalled() { sigaction(SIGSEGV, &m_saved, nullptr); }

private:
    struct sigaction m_saved {};
};

bool SegvBlockedOnThisThread()
{
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, SIGSEGV) == 1;
}

void* CurrentSegvHandler()
{
    struct sigaction current {};
    sigaction(SIGSEGV, nullptr, &current);
    return reinterpret_cast<void*>(current.sa_sigaction);
}

TEST(OpenCLCrashGuard, FaultComesBackAsResultWithSignalsAsBefore)
{
    RecordingHandlerInstalled previous;
    EXPECT_FALSE(RunGuardedAgainstSegfault(FaultingCall, nullptr));
    EXPECT_FALSE(SegvBlockedOnThisThread()) << "the jump must restore the signal mask";
    EXPECT_EQ(CurrentSegvHandler(), reinterpret_cast<void*>(RecordingHandler));
    EXPECT_EQ(s_previousHandlerCalls.load(), 0);

    // The guard works again after a fault, and a call that returns is reported as such.
    int value = 0;
    EXPECT_TRUE(RunGuardedAgainstSegfault(ReturningCall, &value));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(RunGuardedAgainstSegfault(FaultingCall, nullptr));
    EXPECT_EQ(CurrentSegvHandler(), reinterpret_cast<void*>(RecordingHandler));
}

struct TwoFaults {
    std::atomic<bool> go{false};
    std::atomic<bool> otherRecovered{false};
};

// Lets the other thread fault while the guard is in place, then faults itself.
void FaultAfterTheOtherThread(void* context)
{
    auto* faults = static_cast<TwoFaults*>(context);
    faults->go.store(true);
    if (testsupport::WaitUntil([faults] { return faults->otherRecovered.load(); }))
        Fault();
}

TEST(OpenCLCrashGuard, FaultOnAnotherThreadGoesToThePreviousHandler)
{
    RecordingHandlerInstalled previous;
    TwoFaults faults;
    std::atomic<pid_t> otherThread{0};
    std::thread other([&] {
        otherThread.store(static_cast<pid_t>(syscall(SYS_gettid)));
        testsupport::WaitUntil([&] { return faults.go.load(); });
        if (sigsetjmp(s_otherJump, 1) == 0)
            Fault();
        faults.otherRecovered.store(true);
    });
    const bool returned = RunGuardedAgainstSegfault(FaultAfterTheOtherThread, &faults);
    other.join();

    EXPECT_TRUE(faults.otherRecovered.load());
    EXPECT_FALSE(returned) << "the guarded thread's own fault is the guard's";
    EXPECT_EQ(s_previousHandlerCalls.load(), 1);
    EXPECT_EQ(s_previousHandlerThread.load(), otherThread.load());
}

}  // namespace
