/*
 * Keeps bytes in a block with power-of-two capacities and replaces it only after the new
 * allocation has succeeded.
 */
#include "image/byte_buffer.h"

#include <algorithm>

#include "foundation/memory.h"

void ByteBuffer::Init()
{
    data = nullptr;
    size = 0;
    borrowed = false;
    capacity = 0;
}

bool ByteBuffer::SetSize(uint64_t n, uint64_t shrinkDivisor)
{
    // With capacity 4096 and divisor 4, n = 1024 keeps the block, while n = 1000 moves the data to
    // one of 1024 bytes.
    if (capacity >= n && (shrinkDivisor == 0 || n >= capacity / shrinkDivisor)) {
        size = n;
        return true;
    }
    const uint64_t newCapacity = CapacityFor(n);
    if (newCapacity == 0)
        return false;
    auto* block = static_cast<uint8_t*>(MemAlloc(size_t(newCapacity)));
    if (!block)
        return false;
    if (data)
        MemCopy(block, data, size_t(std::min(size, n)));
    if (!borrowed)
        MemFree(data);
    data = block;
    borrowed = false;
    capacity = newCapacity;
    size = n;
    return true;
}

uint64_t ByteBuffer::CapacityFor(uint64_t n)
{
    // Checked before doubling: the capacity could otherwise be pushed past its top bit.
    if (n > kMaxBytes)
        return 0;
    uint64_t capacity = 256;
    while (capacity < n)
        capacity <<= 1;
    return capacity;
}

void ByteBuffer::Free()
{
    if (!borrowed)
        MemFree(data);
    // Size and capacity keep their values, so without Init a later SetSize could accept the null
    // block.
    data = nullptr;
}
