#include "foundation/stopwatch.h"

#include <algorithm>

IxaStopWatch::IxaStopWatch()
{
    Start(0);
}

IxaStopWatch::~IxaStopWatch() = default;

void IxaStopWatch::Start(int64_t ms)
{
    // The clock counts nanoseconds in 64 bits; beyond some 35 years a start value would overflow it.
    constexpr int64_t kLimit = int64_t(1) << 40;
    ms = std::clamp(ms, -kLimit, kLimit);
    m_origin = std::chrono::steady_clock::now() - std::chrono::milliseconds(ms);
}

uint32_t IxaStopWatch::Time() const
{
    // Counted in microseconds and divided, so the millisecond never rounds up before it has passed.
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - m_origin)
                      .count();
    if (micros < 0)
        return 0;
    return static_cast<uint32_t>(micros / 1000);
}
