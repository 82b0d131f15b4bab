// IxaThreadLock: a named recursive lock guarding data shared between the main thread and workers.
// Any thread may lock and unlock; the thread that locked unlocks, as often as it locked.
// Each lock owns its mutex from construction, so a lock taken before the first worker started and
// released after it is still a balanced pair. The name and the caller's source line and path are
// for the reader of the code only; nothing is kept. Locking cannot fail: Lock always answers true.
// ActivateAll / DeactivateAll only mark the program's multi-threaded phase; locks guard in every phase.
// A lock must be constructed before its first use and outlive every thread that may still take it.
#pragma once

#include <mutex>

class IxaThreadLock {
public:
    IxaThreadLock();
    explicit IxaThreadLock(const char* name);
    virtual ~IxaThreadLock();
    IxaThreadLock(const IxaThreadLock&) = delete;
    IxaThreadLock& operator=(const IxaThreadLock&) = delete;

    // Blocks until the calling thread holds the lock; the same thread may lock again.
    bool Lock(int line = 0, const char* sourcePath = nullptr);
    void Unlock();

    // Called by IxaThread::Start before every thread it makes; a second call does nothing.
    static void ActivateAll();
    // Called once at application exit; without activation it does nothing.
    static void DeactivateAll();
    static bool IsActive();

private:
    std::recursive_mutex m_mutex;
};

// Holds a lock for one scope, so every way out of the scope unlocks it.
class IxaThreadLockHold {
public:
    explicit IxaThreadLockHold(IxaThreadLock& lock, int line = 0, const char* sourcePath = nullptr) : m_lock(lock)
    {
        m_lock.Lock(line, sourcePath);
    }
    ~IxaThreadLockHold() { m_lock.Unlock(); }
    IxaThreadLockHold(const IxaThreadLockHold&) = delete;
    IxaThreadLockHold& operator=(const IxaThreadLockHold&) = delete;

private:
    IxaThreadLock& m_lock;
};
