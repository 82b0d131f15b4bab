// The wall clock the reminders and the upgrade schedule read: milliseconds since 1970, all 64 bits.
// Tests put a clock of their own in its place. Main thread only, like the settings it is compared with.
#pragma once

#include <cstdint>
#include <functional>

int64_t GetUpdateClockMilliseconds();
// An empty function puts the system clock back.
void SetUpdateClock(std::function<int64_t()> clock);
