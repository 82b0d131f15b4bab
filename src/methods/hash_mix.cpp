/*
 * Updates the caller's hash in place, so call order matters.
 */
#include "methods/hash_mix.h"

#include "foundation/hash.h"

void HashMix(uint32_t& hash, const void* bytes, uint64_t count)
{
    const uint32_t mixed = HashBytes(bytes, bytes ? count : 0) ^ hash;
    // The sum wraps modulo 2^32.
    hash = ((mixed << 11) | (mixed >> 21)) + 666u;
}
