/*
 * Drives the stopwatch against real elapsed time. Readings are checked as lower bounds where time
 * passes, so a late wake-up on a busy machine cannot fail them.
 */
#include "foundation/stopwatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

TEST(StopWatchTest, ReadingsNeverGoBackwards)
{
    IxaStopWatch watch;
    uint32_t previous = watch.Time();
    for (int i = 0; i < 100000; i++) {
        const uint32_t now = watch.Time();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(StopWatchTest, CountsAtLeastTheTimeSlept)
{
    struct Case {
        const char* what;
        int64_t startMs;  // -1: as constructed
    } cases[] = {{"as constructed", -1}, {"restarted at 0", 0}, {"restarted at 5000", 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IxaStopWatch watch;
        if (c.startMs >= 0)
            watch.Start(c.startMs);
        // The -1 marker skips Start and expects the same base as 0, so after the sleep the cases
        // need at least 20, 20 and 5020.
        const int64_t base = c.startMs > 0 ? c.startMs : 0;
        EXPECT_GE(watch.Time(), base);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_GE(watch.Time(), base + 20);
    }
}

TEST(StopWatchTest, NegativeStartReadsZeroUntilCaughtUp)
{
    IxaStopWatch watch;
    // Wrapped into 32 unsigned bits, -60000 would read 4294907296.
    watch.Start(-60000);
    EXPECT_EQ(watch.Time(), 0u);
}

}  // namespace
