#include "foundation/clock.h"

#include <chrono>
#include <thread>

int64_t GetMilliseconds()
{
    // Time-outs subtract two readings; a wall clock would jump by an hour at daylight saving
    // and by anything when the user sets the time.
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void MilliSleep(int64_t ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
