// Plain growable arrays: a record {items, capacity, count} whose fields the owner reads and writes.
// One thread per array at a time. The owner sets the count and gives the block back with
// MemFree(items) when done; the record has no destructor. Reserve is the one operation: it grows the
// block (64 items, doubled until it holds n), keeps the first `count` items and returns false, leaving
// the array unchanged, when n is out of reach or memory runs out. Items are copied bytewise.
#pragma once

#include "foundation/geometry.h"
#include "foundation/memory.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

template <typename T>
struct PlainArray {
    static_assert(std::is_trivially_copyable<T>::value, "plain arrays move their items bytewise");

    T* items = nullptr;
    uint64_t capacity = 0;  // in items
    uint64_t count = 0;

    bool Reserve(uint64_t n)
    {
        if (capacity >= n)
            return true;
        constexpr uint64_t maxItems = SIZE_MAX / sizeof(T);
        if (n > maxItems)
            return false;
        uint64_t grown = 64;
        while (grown < n)
            grown *= 2;  // cannot overflow: n <= maxItems < 2^63
        if (grown > maxItems)
            grown = n;
        T* block = static_cast<T*>(MemAlloc(size_t(grown) * sizeof(T)));
        if (!block)
            return false;
        // A count set past the capacity by the owner would read beyond the old block.
        const uint64_t keep = count < capacity ? count : capacity;
        MemCopy(block, items, size_t(keep) * sizeof(T));
        MemFree(items);
        items = block;
        capacity = grown;
        return true;
    }
};

using PointerArray = PlainArray<void*>;
using Int32Array = PlainArray<int32_t>;
using UInt32Array = PlainArray<uint32_t>;
using RectArray = PlainArray<IxaRect>;
static_assert(sizeof(IxaRect) == 4 * sizeof(int32_t), "rectangle arrays are laid out as four 32-bit fields");

inline bool ReservePointerArray(PointerArray& array, uint64_t n) { return array.Reserve(n); }
inline bool ReserveInt32Array(Int32Array& array, uint64_t n) { return array.Reserve(n); }
inline bool ReserveUInt32Array(UInt32Array& array, uint64_t n) { return array.Reserve(n); }
