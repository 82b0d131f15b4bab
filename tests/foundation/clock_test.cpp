#include "foundation/clock.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <cstdlib>

namespace {

int64_t SystemClockMs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Every reading lies between CLOCK_MONOTONIC's readings just before and after it, also across sleeps,
// so differences agree with the system's monotonic clock too. A wall-clock reading would land as far
// off as the wall clock stands from the monotonic one, which is checked first to be decades here.
TEST(ClockTest, ReadingsAreTheSystemMonotonicClock)
{
    const int64_t wallOffset = SystemClockMs(CLOCK_REALTIME) - SystemClockMs(CLOCK_MONOTONIC);
    if (std::llabs(wallOffset) < 1000)
        GTEST_SKIP() << "the wall clock reads like the monotonic clock here; no reading could tell them apart";

    const int64_t first = GetMilliseconds();
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const int64_t before = SystemClockMs(CLOCK_MONOTONIC);
        const int64_t reading = GetMilliseconds();
        const int64_t after = SystemClockMs(CLOCK_MONOTONIC);
        ASSERT_LE(before, reading) << "offset from CLOCK_REALTIME: " << reading - SystemClockMs(CLOCK_REALTIME);
        ASSERT_GE(after, reading) << "offset from CLOCK_REALTIME: " << reading - SystemClockMs(CLOCK_REALTIME);
        MilliSleep(15);
    }
    EXPECT_GE(GetMilliseconds() - first, 5 * 15);
}

TEST(ClockTest, MillisecondsNeverGoBackwards)
{
    int64_t previous = GetMilliseconds();
    for (int i = 0; i < 100000; i++) {
        const int64_t now = GetMilliseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(ClockTest, SleepDoesNotReturnEarly)
{
    const int64_t start = GetMilliseconds();
    MilliSleep(60);
    // Coarse margin: only an early return, or a clock that does not advance, should fail this.
    EXPECT_GE(GetMilliseconds() - start, 50);
}

TEST(ClockTest, NonPositiveSleepsReturn)
{
    MilliSleep(0);
    MilliSleep(-5);
    MilliSleep(INT64_MIN);
}

}  // namespace
