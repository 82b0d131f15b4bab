// HashMix: the mixing step that folds bytes into a running 32-bit hash, for the settings hash of a
// method and the preview key. Any thread; it owns nothing. The result depends only on the running hash
// and the bytes (in their in-memory order, so multi-byte values enter little-endian on our hosts).
#pragma once

#include <cstdint>

// hash = rotl32(HashBytes(bytes, count) xor hash, 11) + 666. A null buffer reads as empty.
void HashMix(uint32_t& hash, const void* bytes, uint64_t count);
