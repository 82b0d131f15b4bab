// A millisecond clock for time-outs and a sleep. Any thread may call both; nothing is owned.
// GetMilliseconds reads the system's monotonic clock (CLOCK_MONOTONIC, truncated to milliseconds):
// its origin is arbitrary (the boot on Linux), so only differences between two readings mean anything,
// and they never go backwards (wall-clock changes and daylight saving do not move it). MilliSleep
// blocks the calling thread at least that long; 0 or less returns at once.
#pragma once

#include <cstdint>

int64_t GetMilliseconds();
void MilliSleep(int64_t ms);
