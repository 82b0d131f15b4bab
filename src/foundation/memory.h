// Thin wrappers over the heap and byte-block operations.
// Every buffer the foundation owns (texts, lists, arrays, memory files) is taken with MemAlloc and
// given back with MemFree, so ownership can cross between them. Any thread may call them.
// MemAlloc returns null when the heap cannot serve the request; it never throws.
#pragma once

#include <cstddef>
#include <cstdint>

void* MemAlloc(size_t n);
void MemFree(void* block);  // null is ignored
void MemCopy(void* to, const void* from, size_t n);  // blocks must not overlap
void MemMove(void* to, const void* from, size_t n);  // overlap allowed
void MemSet(void* block, uint8_t value, size_t n);
bool MemEqual(const void* a, const void* b, size_t n);
