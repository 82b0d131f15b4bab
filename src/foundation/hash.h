// HashBytes: a fast 32-bit hash of a byte buffer, for noticing changed settings and for cache keys.
// Any thread may call it; it reads the buffer and owns nothing. The result depends only on the bytes
// and the length, and never changes between builds (stored keys and tests rely on it). The 4-byte words
// are read in host byte order, so big-endian hosts would give other values (we build little-endian only).
// An empty buffer gives 0; a null buffer is read as empty.
#pragma once

#include <cstdint>

uint32_t HashBytes(const void* buffer, uint64_t length);
