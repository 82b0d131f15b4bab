/*
 * Returns wall-clock milliseconds from a replacement function when one is set, otherwise from the
 * system clock.
 */
#include "update/update_clock.h"

#include <chrono>
#include <utility>

namespace {

std::function<int64_t()>& ClockOverride()
{
    // Built on first use, so even a call during static initialisation finds it ready.
    static std::function<int64_t()> clock;
    return clock;
}

}  // namespace

int64_t GetUpdateClockMilliseconds()
{
    if (ClockOverride())
        return ClockOverride()();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void SetUpdateClock(std::function<int64_t()> clock)
{
    ClockOverride() = std::move(clock);
}
