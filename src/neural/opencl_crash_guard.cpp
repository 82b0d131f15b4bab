#include "neural/opencl_crash_guard.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <mutex>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

sigjmp_buf s_jump;
// The kernel's thread id, since gettid is async-signal-safe where pthread_self is not promised to be.
std::atomic<pid_t> s_guardedThread{0};
struct sigaction s_previous;
std::mutex s_oneAtATime;

pid_t CurrentThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

void OnSegmentationFault(int signal, siginfo_t* info, void* machineContext)
{
    if (s_guardedThread.load() == CurrentThreadId())
        siglongjmp(s_jump, 1);
    // Someone else's fault: it is handled as if the guard were not there.
    if (s_previous.sa_flags & SA_SIGINFO) {
        if (s_previous.sa_sigaction) {
            s_previous.sa_sigaction(signal, info, machineContext);
            return;
        }
    } else if (s_previous.sa_handler != SIG_DFL && s_previous.sa_handler != SIG_IGN) {
        s_previous.sa_handler(signal);
        return;
    }
    // The default action cannot be called: put it back, and the faulting instruction runs again into it.
    sigaction(SIGSEGV, &s_previous, nullptr);
}

}  // namespace

bool RunGuardedAgainstSegfault(void (*call)(void* context), void* context)
{
    std::lock_guard<std::mutex> oneAtATime(s_oneAtATime);
    // Read the previous action before ours can run, so a fault elsewhere never sees it unset.
    sigaction(SIGSEGV, nullptr, &s_previous);
    struct sigaction guard {};
    guard.sa_sigaction = OnSegmentationFault;
    guard.sa_flags = SA_SIGINFO;
    sigemptyset(&guard.sa_mask);
    s_guardedThread.store(CurrentThreadId());
    sigaction(SIGSEGV, &guard, nullptr);

    // Saving the mask makes the jump unblock SIGSEGV again, which the kernel blocked for the handler.
    const int jumped = sigsetjmp(s_jump, 1);
    if (jumped == 0)
        call(context);

    sigaction(SIGSEGV, &s_previous, nullptr);
    s_guardedThread.store(0);
    return jumped == 0;
}
