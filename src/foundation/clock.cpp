#include "foundation/clock.h"

#include <time.h>

#include <chrono>
#include <thread>

int64_t GetMilliseconds()
{
    // Time-outs subtract two readings; a wall clock would jump by an hour at daylight saving
    // and by anything when the user sets the time.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void MilliSleep(int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
