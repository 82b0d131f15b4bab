#include "foundation/threads.h"

#include "foundation/clock.h"
#include "foundation/thread_lock.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

thread_local IxaThread* s_currentThread = nullptr;
std::atomic<int> s_failStarts{0};
std::atomic<bool> s_keepCreatorsPriority{false};

constexpr int kStopPollMs = 30;
constexpr size_t kSystemNameBytes = 15;

// The priority scale 0..100 spread over the nice range: 50 is the normal nice 0, each 5 steps
// are 2 nice levels, and the lowest end stops at 19, the weakest nice value there is.
int NiceForPriority(int priority)
{
    return std::clamp(20 - (2 * priority) / 5, -20, 19);
}

void SetSystemThreadName(const char* name)
{
    if (!name || !*name)
        return;
    char cut[kSystemNameBytes + 1];
    size_t n = std::min(strlen(name), kSystemNameBytes);
    // Cut before a UTF-8 continuation byte rather than through a character.
    if (n < strlen(name)) {
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            n--;
    }
    memcpy(cut, name, n);
    cut[n] = 0;
    pthread_setname_np(pthread_self(), cut);
}

}  // namespace

// The system thread of one IxaThread, with what its owner needs to wait for it and to pause it.
class ThreadImpl {
public:
    explicit ThreadImpl(IxaThread* owner) : m_owner(owner) {}

    void Entry();
    void WaitWhilePaused();
    void Wake();

    IxaThread* const m_owner;
    std::thread m_thread;
    int m_systemPriority = -1;  // 0..100, or -1 to keep the creator's priority
    std::atomic<bool> m_running{false};

    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    bool m_paused = false;  // guarded by m_stateMutex
};

void ThreadImpl::Entry()
{
    s_currentThread = m_owner;
    SetSystemThreadName(m_owner->GetName());
    if (m_systemPriority >= 0) {
        // Linux keeps the nice value per thread. Raising it may be refused to an unprivileged
        // process; the thread then keeps its creator's value, and lowering always works.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), NiceForPriority(m_systemPriority));
    }
    if (m_owner->m_stopRequested.load() == 0)
        m_owner->Run();
    s_currentThread = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_running.store(false);
    }
    m_stateChanged.notify_all();
}

void ThreadImpl::WaitWhilePaused()
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    m_stateChanged.wait(lock, [this] { return !m_paused || m_owner->m_stopRequested.load() != 0; });
}

void ThreadImpl::Wake()
{
    // Taking the mutex orders the wake-up after a waiter's test of the stop count.
    { std::lock_guard<std::mutex> lock(m_stateMutex); }
    m_stateChanged.notify_all();
}

IxaThread::IxaThread(const char* name)
{
    if (name) {
        size_t n = strlen(name) + 1;
        m_name.reset(new char[n]);
        memcpy(m_name.get(), name, n);
    }
}

IxaThread::~IxaThread()
{
    m_stopRequested.fetch_add(1);
    if (m_impl) {
        m_impl->Wake();
        // Only a thread that really started is joined: a failed Start leaves no impl behind.
        m_impl->m_thread.join();
        delete m_impl;
        m_impl = nullptr;
    }
}

int IxaThread::Start(int priority)
{
    // A second thread under the same object would orphan the first one, which nobody could join.
    if (m_impl)
        return kIxaThreadRunning;
    m_priority = priority;
    IxaThreadLock::ActivateAll();
    m_impl = new ThreadImpl(this);
    SetPriority(priority);
    m_impl->m_running.store(true);
    try {
        int failures = s_failStarts.load();
        while (failures > 0 && !s_failStarts.compare_exchange_weak(failures, failures - 1)) {
        }
        if (failures > 0)
            throw std::system_error(EAGAIN, std::generic_category());
        m_impl->m_thread = std::thread(&ThreadImpl::Entry, m_impl);
    } catch (const std::system_error&) {
        // Nothing will ever run on this impl, so nobody may wait for it: drop it now, and Stop and
        // the destructor see an object without a thread.
        delete m_impl;
        m_impl = nullptr;
        return kIxaThreadNoResource;
    }
    return kIxaThreadNoError;
}

void IxaThread::SetPriority(int index)
{
    static constexpr int kSystemPriority[6] = {0, 10, 25, 50, 75, 100};
    if (!m_impl || m_impl->m_thread.joinable() || index < 0 || index > 5)
        return;
    if (s_keepCreatorsPriority.load()) {
        m_impl->m_systemPriority = -1;
        return;
    }
    m_impl->m_systemPriority = kSystemPriority[index];
}

void IxaThread::SetKeepCreatorsPriority(bool keep)
{
    s_keepCreatorsPriority.store(keep);
}

bool IxaThread::KeepsCreatorsPriority()
{
    return s_keepCreatorsPriority.load();
}

bool IxaThread::TestDestroy()
{
    if (m_impl && s_currentThread == this)
        m_impl->WaitWhilePaused();
    return m_stopRequested.load() != 0;
}

void IxaThread::RequestStop(bool wait)
{
    m_stopRequested.fetch_add(1);
    if (m_impl)
        m_impl->Wake();
    if (wait)
        Stop(0);
}

bool IxaThread::Stop(int timeoutMs)
{
    // Without a thread (never started, start refused, or already stopped) there is nothing to wait
    // for; waiting for the body to be entered would spin for ever.
    if (!m_impl)
        return true;
    if (s_currentThread == this)
        return false;
    const int64_t begin = GetMilliseconds();
    {
        std::unique_lock<std::mutex> lock(m_impl->m_stateMutex);
        while (m_impl->m_running.load()) {
            int64_t waitMs = kStopPollMs;
            if (timeoutMs > 0) {
                int64_t elapsed = GetMilliseconds() - begin;
                if (elapsed > timeoutMs)
                    return false;
                waitMs = std::min<int64_t>(waitMs, timeoutMs - elapsed + 1);
            }
            // The end of the body wakes us at once; the time-out is checked at least every poll.
            m_impl->m_stateChanged.wait_for(lock, std::chrono::milliseconds(waitMs));
        }
    }
    m_impl->m_thread.join();
    delete m_impl;
    m_impl = nullptr;
    return true;
}

bool IxaThread::IsRunning() const
{
    return m_impl && m_impl->m_running.load();
}

int IxaThread::Pause()
{
    if (!m_impl || !m_impl->m_running.load())
        return kIxaThreadNotRunning;
    std::lock_guard<std::mutex> lock(m_impl->m_stateMutex);
    if (m_impl->m_paused)
        return kIxaThreadNotRunning;
    m_impl->m_paused = true;
    return kIxaThreadNoError;
}

bool IxaThread::IsPaused() const
{
    if (!m_impl || !m_impl->m_running.load())
        return false;
    std::lock_guard<std::mutex> lock(m_impl->m_stateMutex);
    return m_impl->m_paused;
}

int IxaThread::Resume()
{
    if (!m_impl)
        return kIxaThreadMiscError;
    {
        std::lock_guard<std::mutex> lock(m_impl->m_stateMutex);
        if (!m_impl->m_paused)
            return kIxaThreadMiscError;
        m_impl->m_paused = false;
    }
    m_impl->m_stateChanged.notify_all();
    return kIxaThreadNoError;
}

IxaThread* IxaThread::This()
{
    return s_currentThread;
}

void IxaThread::Yield()
{
    std::this_thread::yield();
}

void IxaThread::Sleep(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool IxaThread::IsMainThread()
{
    // Linux gives the first thread of a process the process id as its thread id. So the answer
    // needs no recorded id: it holds during static initialisation, before main, in a library loaded
    // from any thread, and in a child forked from a worker (whose only thread is its main thread).
    return gettid() == getpid();
}

int IxaThread::GetCPUCount()
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : static_cast<int>(n);
}

void AtomicIncrement(int32_t& counter)
{
    __atomic_add_fetch(&counter, 1, __ATOMIC_SEQ_CST);
}

bool AtomicDecrement(int32_t& counter)
{
    return __atomic_sub_fetch(&counter, 1, __ATOMIC_SEQ_CST) != 0;
}

void IxaThreadFailNextStartsForTesting(int count)
{
    s_failStarts.store(count);
}
