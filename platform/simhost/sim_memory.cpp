#include "platform/simhost/sim_memory.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace simhost {
namespace {

// Below this a buffer's faults cost less than starting threads.
constexpr size_t kWorthHelpers = size_t(16) << 20;
constexpr unsigned kMostHelpers = 4;

void Populate(uintptr_t first, uintptr_t last)
{
#ifdef MADV_POPULATE_WRITE
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)first, (void)last;
#endif
}

}  // namespace

void PopulateForWriting(const void* begin, size_t bytes)
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!begin || pageSize <= 0 || bytes < kWorthHelpers)
        return;
    const uintptr_t page = uintptr_t(pageSize);
    // Only whole pages inside the buffer: its neighbours' pages are not ours to touch.
    const uintptr_t first = (uintptr_t(begin) + page - 1) / page * page;
    const uintptr_t last = (uintptr_t(begin) + bytes) / page * page;
    if (last <= first)
        return;
    const size_t pages = (last - first) / page;
    const unsigned parts = std::clamp(std::thread::hardware_concurrency(), 1u, kMostHelpers);
    const auto bound = [&](unsigned part) { return first + pages * part / parts * page; };
    std::vector<std::thread> helpers;
    unsigned started = 1;
    try {
        for (; started < parts; ++started)
            helpers.emplace_back(Populate, bound(started), bound(started + 1));
    } catch (const std::system_error&) {
        // No more threads: this one takes what was not handed out.
    }
    Populate(first, bound(1));
    Populate(bound(started), last);
    for (std::thread& helper : helpers)
        helper.join();
}

}  // namespace simhost
