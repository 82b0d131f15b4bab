// IxaThread: base of every worker thread. A subclass writes Run; long bodies poll TestDestroy.
// One controlling thread (usually the main thread) starts, stops, pauses and deletes an object;
// TestDestroy, This and the static helpers may be called from any thread.
// The object owns its system thread: Stop or the destructor waits for its end. A subclass whose Run
// uses the subclass's own members stops the thread in its own destructor (RequestStop(true)), since
// those members are gone by the time this destructor waits. Never delete an object from its own thread.
// Failures: Start answers an IxaThreadError code (0 = started); Stop answers false on time-out.
// Names longer than 15 bytes are cut for the system's thread list; GetName keeps the full name.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

enum IxaThreadError {
    kIxaThreadNoError = 0,
    kIxaThreadNoResource = 1,   // the system refused to make another thread
    kIxaThreadRunning = 2,      // Start on an object whose thread still exists
    kIxaThreadNotRunning = 3,   // Pause without a running, unpaused thread
    kIxaThreadMiscError = 5,    // Resume of a thread that is not paused
};

class ThreadImpl;

class IxaThread {
public:
    // The name is copied; null stays null.
    explicit IxaThread(const char* name = nullptr);
    virtual ~IxaThread();
    IxaThread(const IxaThread&) = delete;
    IxaThread& operator=(const IxaThread&) = delete;

    // Priority index 0 (lowest) to 5 (highest), 3 normal. Answers an IxaThreadError.
    int Start(int priority = 3);
    // Takes effect only between the making of the thread and its first instruction, i.e. inside
    // Start; indexes outside 0..5 are ignored and the thread keeps its creator's priority.
    void SetPriority(int index);
    int GetPriority() const { return m_priority; }
    // Process-wide: while set, threads started afterwards keep their creator's system priority
    // whatever index they ask for (GetPriority still answers the index asked for). For a program
    // that waits for its lowered threads and must not let a busy machine starve them, such as a
    // test program; off unless a program turns it on. Any thread.
    static void SetKeepCreatorsPriority(bool keep);
    static bool KeepsCreatorsPriority();

    // True once a stop was requested; on the thread itself it also waits here while paused.
    bool TestDestroy();
    // Counts a stop request (permanent for the object); with wait, then Stop without time-out.
    void RequestStop(bool wait = false);
    // Waits for the thread's end; 0 (or less) waits without limit. False when more than timeoutMs
    // passed first: the thread keeps running and stays owned. True at once without a thread.
    // Called on the thread itself it answers false: no thread can wait for its own end.
    bool Stop(int timeoutMs = 0);
    // The thread exists and its body has not returned (a paused thread still runs).
    bool IsRunning() const;

    // The pause takes effect at the thread's next TestDestroy; a stop request ends it.
    int Pause();
    bool IsPaused() const;
    int Resume();

    const char* GetName() const { return m_name.get(); }

    // The object whose thread is calling; null on the main thread and on threads not made here.
    static IxaThread* This();
    static void Yield();
    static void Sleep(int ms);
    static bool IsMainThread();
    // Online processors, at least 1.
    static int GetCPUCount();

protected:
    virtual void Run() = 0;

private:
    friend class ThreadImpl;

    int32_t m_priority = 3;
    std::atomic<int32_t> m_stopRequested{0};
    std::unique_ptr<char[]> m_name;
    ThreadImpl* m_impl = nullptr;
};

// Locked counter steps for counters shared between threads without a lock.
void AtomicIncrement(int32_t& counter);
// False when the counter has just reached 0, true otherwise.
bool AtomicDecrement(int32_t& counter);

// Tests only: the next `count` calls of IxaThread::Start fail as if the system had refused the thread.
void IxaThreadFailNextStartsForTesting(int count);
