#include "foundation/memory.h"

#include <cstdlib>
#include <cstring>

void* MemAlloc(size_t n)
{
    // malloc(0) may return null; callers treat null as failure, so ask for one byte instead.
    return std::malloc(n ? n : 1);
}

void MemFree(void* block)
{
    std::free(block);
}

void MemCopy(void* to, const void* from, size_t n)
{
    if (n)
        std::memcpy(to, from, n);
}

void MemMove(void* to, const void* from, size_t n)
{
    if (n)
        std::memmove(to, from, n);
}

void MemSet(void* block, uint8_t value, size_t n)
{
    if (n)
        std::memset(block, value, n);
}

bool MemEqual(const void* a, const void* b, size_t n)
{
    return n == 0 || std::memcmp(a, b, n) == 0;
}
