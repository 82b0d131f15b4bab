/*
 * Decides whether a computed size may be allocated or read, with 64-bit arithmetic that reports a
 * bad input or overflow as -1. MemoryCanHold refuses such a negative size, so results can be
 * passed straight on to it. The only changeable state is the atomic decode limit.
 */
#include "image/allocation_limits.h"

#include <unistd.h>

#include <atomic>

#include "foundation/byte_streams.h"

namespace {

constexpr int64_t kLargestBlock = int64_t(1) << 40;
constexpr int64_t kLargestProduct = int64_t(1) << 62;

std::atomic<int64_t> DecodeMemoryLimit{0};

int64_t PhysicalMemoryBytes()
{
    // Asked once: the answer does not change while the program runs.
    static const int64_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        // If the system gives no usable answer, only the fixed cap applies.
        if (pages <= 0 || pageSize <= 0)
            return kLargestBlock;
        const int64_t total = CheckedProduct(pages, pageSize);
        return total < 0 || total > kLargestBlock ? kLargestBlock : total;
    }();
    return bytes;
}

}  // namespace

int64_t CheckedProduct(int64_t a, int64_t b)
{
    if (a < 0 || b < 0)
        return -1;
    if (a == 0 || b == 0)
        return 0;
    // Dividing first keeps the test itself from overflowing; b cannot be 0 here.
    if (a > kLargestProduct / b)
        return -1;
    return a * b;
}

int64_t PackedRowBytes(int64_t width, int bitsPerPixel)
{
    if (width < 0 || bitsPerPixel < 0)
        return -1;
    const int64_t bits = CheckedProduct(width, bitsPerPixel);
    if (bits < 0)
        return -1;
    // Rounds up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2.
    const int64_t bytes = (bits + 7) / 8;
    return bytes > INT32_MAX ? -1 : bytes;
}

bool MemoryCanHold(int64_t bytes)
{
    const int64_t limit = DecodeMemoryLimit.load(std::memory_order_relaxed);
    return bytes >= 0 && bytes <= PhysicalMemoryBytes() && (limit <= 0 || bytes <= limit);
}

int64_t SetDecodeMemoryLimit(int64_t bytes)
{
    // A negative limit is stored as 0, meaning none.
    return DecodeMemoryLimit.exchange(bytes < 0 ? 0 : bytes);
}

int64_t GetDecodeMemoryLimit()
{
    return DecodeMemoryLimit.load();
}

bool FileCanHold(IxaFile* file, int64_t bytes)
{
    if (!file || bytes < 0)
        return false;
    const int64_t position = file->Tell();
    const int64_t length = file->Length();
    // Subtracting avoids an overflow with a huge request: at position 100 of 150, 50 bytes fit and
    // 51 do not.
    return position >= 0 && length >= position && bytes <= length - position;
}
