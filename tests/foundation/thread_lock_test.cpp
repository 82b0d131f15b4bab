/*
 * Exercises IxaThreadLock: its process-wide active flag, recursive holds, and exclusion between
 * threads. FnThread runs a lambda on a worker, and Contender uses it to go for a lock in the
 * background while the test polls its two atomics. The exclusion tests share one order: take the
 * lock, start the contender, wait for trying, see that holding stays false, unlock, then wait for
 * holding.
 */
#include "foundation/thread_lock.h"

#include "foundation/threads.h"
#include "support/condition_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using testsupport::StaysFalse;
using testsupport::WaitUntil;

namespace {

class FnThread : public IxaThread {
public:
    explicit FnThread(std::function<void()> body) : IxaThread("locktest"), m_body(std::move(body)) {}
    // Waits here because m_body is destroyed before the base class, and Run may still be executing
    // it.
    ~FnThread() override { RequestStop(true); }

protected:
    void Run() override { m_body(); }

private:
    std::function<void()> m_body;
};

// Takes the lock on a worker, telling when it tried and when it got it.
struct Contender {
    std::atomic<bool> trying{false};
    std::atomic<bool> holding{false};
    // Declared after the flags so that it is destroyed first: its destructor waits for the body,
    // which writes to both.
    FnThread thread;
    explicit Contender(IxaThreadLock& lock)
        : thread([this, &lock] {
              // Set just before the call, so seeing it does not prove that the worker is blocked
              // yet; the tests therefore watch holding over a whole window.
              trying = true;
              lock.Lock(__LINE__, __FILE__);
              holding = true;
              lock.Unlock();
          })
    {
    }
};

TEST(ThreadLockTest, ActivationMarksTheThreadedPhase)
{
    // The flag is static and earlier tests may have left it on, so the starting state is forced.
    IxaThreadLock::DeactivateAll();
    EXPECT_FALSE(IxaThreadLock::IsActive());
    IxaThreadLock::DeactivateAll();  // without activation: nothing happens
    EXPECT_FALSE(IxaThreadLock::IsActive());
    IxaThreadLock::ActivateAll();
    // Activated twice but deactivated once, and inactive afterwards: the calls set a flag and do
    // not count.
    IxaThreadLock::ActivateAll();
    EXPECT_TRUE(IxaThreadLock::IsActive());
    IxaThreadLock::DeactivateAll();
    EXPECT_FALSE(IxaThreadLock::IsActive());

    FnThread thread([] {});
    ASSERT_EQ(thread.Start(), kIxaThreadNoError);
    EXPECT_TRUE(IxaThreadLock::IsActive());
    EXPECT_TRUE(thread.Stop());
}

TEST(ThreadLockTest, EightThreadsCountExactlyUnderOneLock)
{
    constexpr int kThreads = 8;
    constexpr int kSteps = 100000;
    IxaThreadLock lock("ThreadLockTest::counter");
    int counter = 0;  // plain int: only the lock keeps the increments whole
    std::atomic<bool> allLocked{true};
    std::vector<std::unique_ptr<FnThread>> threads;
    for (int i = 0; i < kThreads; i++) {
        threads.push_back(std::make_unique<FnThread>([&] {
            for (int k = 0; k < kSteps; k++) {
                // The nested pair must not release the outer hold: the third step is guarded too.
                if (!lock.Lock(__LINE__, __FILE__))
                    allLocked = false;
                counter++;
                lock.Lock(__LINE__, __FILE__);
                counter++;
                lock.Unlock();
                counter++;
                lock.Unlock();
            }
        }));
    }
    for (auto& t : threads)
        ASSERT_EQ(t->Start(), kIxaThreadNoError);
    for (auto& t : threads)
        ASSERT_TRUE(t->Stop());
    // Three increments per step: 3 * 8 * 100000 = 2400000. A lost update would leave less.
    EXPECT_EQ(counter, 3 * kThreads * kSteps);
    EXPECT_TRUE(allLocked);
}

TEST(ThreadLockTest, RecursiveHoldEndsWithTheLastUnlock)
{
    IxaThreadLock lock("ThreadLockTest::recursive");
    // The overload without a position counts toward the same depth: three holds, so the contender
    // gets in only after the third Unlock.
    EXPECT_TRUE(lock.Lock());
    EXPECT_TRUE(lock.Lock(__LINE__, __FILE__));
    EXPECT_TRUE(lock.Lock(__LINE__, __FILE__));

    Contender other(lock);
    ASSERT_EQ(other.thread.Start(), kIxaThreadNoError);
    ASSERT_TRUE(WaitUntil([&] { return other.trying.load(); }));
    EXPECT_TRUE(StaysFalse([&] { return other.holding.load(); }));
    lock.Unlock();
    lock.Unlock();
    EXPECT_TRUE(StaysFalse([&] { return other.holding.load(); }));
    lock.Unlock();
    EXPECT_TRUE(WaitUntil([&] { return other.holding.load(); }));
    EXPECT_TRUE(other.thread.Stop());
}

TEST(ThreadLockTest, HoldTakenBeforeFirstWorkerStillExcludes)
{
    // Locks made and taken in the single-threaded phase, released only after workers exist.
    struct Case {
        const char* what;
        bool nameIt;
    } cases[] = {{"named", true}, {"unnamed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's worker switched locking on, so each case has to return to the
        // single-threaded phase.
        IxaThreadLock::DeactivateAll();
        auto lock = c.nameIt ? std::make_unique<IxaThreadLock>("ThreadLockTest::early")
                             : std::make_unique<IxaThreadLock>();
        EXPECT_TRUE(lock->Lock(__LINE__, __FILE__));

        Contender other(*lock);
        ASSERT_EQ(other.thread.Start(), kIxaThreadNoError);
        EXPECT_TRUE(IxaThreadLock::IsActive());
        ASSERT_TRUE(WaitUntil([&] { return other.trying.load(); }));
        EXPECT_TRUE(StaysFalse([&] { return other.holding.load(); }));
        lock->Unlock();
        EXPECT_TRUE(WaitUntil([&] { return other.holding.load(); }));
        EXPECT_TRUE(other.thread.Stop());
    }
}

}  // namespace
