#include "foundation/clock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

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
