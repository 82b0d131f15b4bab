// IxaStopWatch: elapsed milliseconds for benchmarks and the filter engine's timing.
// One thread per watch at a time. It runs on a monotonic clock, so readings never go backwards when
// the wall clock is changed. Time wraps after 2^32 ms (about 49 days), like any 32-bit count.
#pragma once

#include <chrono>
#include <cstdint>

class IxaStopWatch {
public:
    // Starts at 0.
    IxaStopWatch();
    ~IxaStopWatch();

    // Restarts so that Time reads `ms` now.
    void Start(int64_t ms = 0);
    // Whole milliseconds since the start; 0 while a start value below 0 has not been caught up.
    uint32_t Time() const;

private:
    std::chrono::steady_clock::time_point m_origin;
};
