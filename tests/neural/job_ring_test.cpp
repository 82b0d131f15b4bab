/*
 * Checks a ring that hands out job pointers in the order they were pushed, up to a capacity set by
 * Init, and answers Pop on an empty ring with a marker also chosen at Init. The jobs are made-up
 * addresses, told apart only by value. The tests fill rings, often after moving their indices off
 * the start, and then empty them through a helper to compare the whole content and its order.
 */
#include "neural/job_ring.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Distinct, never dereferenced job pointers.
ServiceJob* Job(uintptr_t n)
{
    // Job(999) is kept as the empty marker, so no test may push it as a job.
    return reinterpret_cast<ServiceJob*>(n * 16);
}

std::vector<ServiceJob*> Drain(JobRing& ring)
{
    std::vector<ServiceJob*> jobs;
    // Ends only at Job(999), so the ring must have been initialised with that marker; with another
    // one this loop would not stop.
    for (ServiceJob* job = ring.Pop(); job != Job(999); job = ring.Pop())
        jobs.push_back(job);
    return jobs;
}

TEST(JobRing, PushesUntilFullAndPopsInOrderAcrossTheWrap)
{
    JobRing ring;
    ring.Init(3, Job(999));
    EXPECT_EQ(ring.Pop(), Job(999));
    // Two rounds, so the indices wrap.
    for (uintptr_t round = 0; round < 2; round++) {
        EXPECT_TRUE(ring.Push(Job(1 + round)));
        EXPECT_TRUE(ring.Push(Job(2 + round)));
        EXPECT_EQ(ring.Pop(), Job(1 + round));
        EXPECT_TRUE(ring.Push(Job(3 + round)));
        EXPECT_TRUE(ring.Push(Job(4 + round)));
        // One of the first two jobs was popped and two more came in, so 2 - 1 + 2 = 3 fills the
        // ring and the next push must fail without changing it.
        EXPECT_FALSE(ring.Push(Job(5 + round)));
        EXPECT_EQ(ring.GetCount(), 3u);
        EXPECT_EQ(Drain(ring), (std::vector<ServiceJob*>{Job(2 + round), Job(3 + round), Job(4 + round)}));
    }
}

TEST(JobRing, InitEmptiesTheRing)
{
    JobRing ring;
    ring.Init(4, nullptr);
    ring.Push(Job(1));
    // The second Init replaces the capacity and the marker and forgets the job still inside.
    ring.Init(2, Job(999));
    EXPECT_EQ(ring.GetCount(), 0u);
    EXPECT_EQ(ring.GetCapacity(), 2u);
    EXPECT_EQ(ring.Pop(), Job(999));
}

TEST(JobRing, MoveFromTakesTheOldestThatFitInOrder)
{
    struct Case {
        const char* what;
        uint32_t sourceCapacity, sourceSkew, sourceCount;
        uint32_t targetCapacity, targetSkew, targetCount;
        bool remove;
        uint32_t expectedMoved;
    } cases[] = {
        {"everything fits", 8, 0, 5, 8, 0, 0, true, 5},
        {"the target's room limits", 8, 0, 6, 5, 0, 2, true, 3},
        {"both rings wrap", 5, 3, 4, 6, 4, 1, true, 4},
        {"an empty source", 4, 2, 0, 4, 0, 0, true, 0},
        {"a full target", 4, 0, 3, 2, 1, 2, true, 0},
        {"copy without removing", 5, 4, 3, 6, 5, 0, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobRing source, target;
        source.Init(c.sourceCapacity, Job(999));
        target.Init(c.targetCapacity, Job(999));
        // Skews move the indices off 0, so copies start mid-array.
        for (uint32_t i = 0; i < c.sourceSkew; i++) {
            source.Push(Job(500));
            source.Pop();
        }
        for (uint32_t i = 0; i < c.targetSkew; i++) {
            target.Push(Job(500));
            target.Pop();
        }
        std::vector<ServiceJob*> sourceJobs, targetJobs;
        for (uint32_t i = 0; i < c.sourceCount; i++) {
            sourceJobs.push_back(Job(100 + i));
            ASSERT_TRUE(source.Push(sourceJobs.back()));
        }
        for (uint32_t i = 0; i < c.targetCount; i++) {
            targetJobs.push_back(Job(200 + i));
            ASSERT_TRUE(target.Push(targetJobs.back()));
        }

        // The number moved is the smaller of the source's count and the target's free room: with 6
        // jobs against 5 - 2 = 3 free places, 3 move and the newest 3 stay behind.
        EXPECT_EQ(target.MoveFrom(source, c.remove), c.expectedMoved);

        std::vector<ServiceJob*> expectedTarget = targetJobs;
        expectedTarget.insert(expectedTarget.end(), sourceJobs.begin(), sourceJobs.begin() + c.expectedMoved);
        // Without removal the source must still hold all its jobs, so the expected list starts at
        // 0 and not after the moved ones.
        std::vector<ServiceJob*> expectedSource(sourceJobs.begin() + (c.remove ? c.expectedMoved : 0), sourceJobs.end());
        EXPECT_EQ(Drain(target), expectedTarget);
        EXPECT_EQ(Drain(source), expectedSource);
    }
}

}  // namespace
