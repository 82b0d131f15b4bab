#include "foundation/hash.h"

#include "foundation/memory.h"

namespace {

// Part of the hash's definition: changing it changes every stored key.
constexpr uint32_t kRotationBias = 19;

uint32_t RotateLeft(uint32_t v, uint32_t n)
{
    n &= 31;
    return n ? (v << n) | (v >> (32 - n)) : v;
}

}  // namespace

uint32_t HashBytes(const void* buffer, uint64_t length)
{
    if (!buffer || length == 0)
        return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t h = uint32_t(length);
    uint32_t sum = 0;
    uint64_t i = 0;
    while (i < length) {
        uint32_t v;
        if (length - i >= 4) {
            MemCopy(&v, bytes + i, 4);  // the buffer need not be aligned
            i += 4;
        } else {
            v = bytes[i];
            i += 1;
        }
        h ^= v - sum;
        sum += v;
        h = RotateLeft(h, h + kRotationBias);
    }
    return h;
}
