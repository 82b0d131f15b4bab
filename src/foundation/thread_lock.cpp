#include "foundation/thread_lock.h"

#include <atomic>

namespace {

// A worker may start further workers, so the phase flag is read and written from several threads.
std::atomic<bool> s_locksActive{false};

}  // namespace

IxaThreadLock::IxaThreadLock() = default;

IxaThreadLock::IxaThreadLock(const char*)
{
}

IxaThreadLock::~IxaThreadLock() = default;

bool IxaThreadLock::Lock(int, const char*)
{
    // A mutex made only when the first worker starts would leave a lock taken before that moment
    // unbalanced: its release would unlock a mutex nobody holds. An uncontended recursive mutex costs
    // one atomic exchange, so every lock guards from the start.
    m_mutex.lock();
    return true;
}

void IxaThreadLock::Unlock()
{
    m_mutex.unlock();
}

void IxaThreadLock::ActivateAll()
{
    s_locksActive.store(true);
}

void IxaThreadLock::DeactivateAll()
{
    s_locksActive.store(false);
}

bool IxaThreadLock::IsActive()
{
    return s_locksActive.load();
}
