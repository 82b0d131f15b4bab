// ByteBuffer: a growable block of bytes for line caches and lookup tables.
// A plain record without constructor or destructor: Init() before first use, Free() at end of life.
// One thread per buffer. Sizes and capacities are 64-bit; the capacity is 0 or a power of two of at
// least 256 bytes. SetSize reports a failed allocation (or a size beyond kMaxBytes) with false and then
// leaves the buffer exactly as it was. A borrowed block (set by the caller) is never freed here.
#pragma once

#include <cstdint>

struct ByteBuffer {
    // Nothing asks for a terabyte: larger requests fail instead of reaching the heap.
    static constexpr uint64_t kMaxBytes = uint64_t(1) << 40;

    uint8_t* data = nullptr;
    uint64_t size = 0;      // bytes in use
    bool borrowed = false;  // the block belongs to someone else and is never freed here
    uint64_t capacity = 0;  // bytes allocated

    void Init();
    // Sets the size in use to n. The block grows to the next power of two when it is too small and,
    // with a shrink divisor d > 0, also shrinks when n falls below capacity / d. The first
    // min(old size, n) bytes are kept; the data pointer may change.
    bool SetSize(uint64_t n, uint64_t shrinkDivisor = 0);
    // The capacity SetSize allocates for n bytes: the smallest power of two of at least 256 that holds
    // n; 0 when n exceeds kMaxBytes.
    static uint64_t CapacityFor(uint64_t n);
    // Frees the block unless borrowed and clears the data pointer; Init() before using it again.
    void Free();
};
