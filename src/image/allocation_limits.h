// Checks for buffers whose size comes from values read from a file (widths, heights, row bytes,
// counts, palette and profile lengths). Every size is computed in 64 bits and compared with what the
// machine and the file can hold before anything is allocated, so a hostile header fails with a clear
// error instead of an abort inside the allocator or a buffer that is filled from nowhere.
// Pure functions, any thread. Nothing here refuses an image of up to 1,000,000 pixels a side that is
// read row by row: the limits bound single buffers, never the image's total size.
#pragma once

#include <cstdint>

#include "image/pixel_format.h"

class IxaFile;

// Bytes of a packed row of `width` pixels of `bitsPerPixel` bits: (width x bits + 7) / 8, or -1 when
// the width or the depth is negative or the row could not be addressed with a 32-bit length.
int64_t PackedRowBytes(int64_t width, int bitsPerPixel);
inline int64_t PackedRowBytes(int64_t width, PixelFormat format)
{
    return PackedRowBytes(width, format.GetBitsPerPixel());
}

// a x b, or -1 when either is negative or the product passes 2^62.
int64_t CheckedProduct(int64_t a, int64_t b);

// True when a single block of `bytes` bytes is worth asking the heap for: no more than the machine's
// physical memory (and never above one terabyte), nor than the decode limit when one is set. Requests
// beyond it would either fail or be granted lazily and kill the process when touched.
bool MemoryCanHold(int64_t bytes);

// A process-wide ceiling below the machine's memory for MemoryCanHold (0, the default, sets none). A
// process that decodes untrusted bytes under a memory budget of its own, such as a fuzzer, sets it so
// that a header's claim is refused before the allocation, not by the budget's watchdog after it.
// Any thread; returns the previous ceiling.
int64_t SetDecodeMemoryLimit(int64_t bytes);
int64_t GetDecodeMemoryLimit();

// True when the file holds at least `bytes` more bytes after its current position: a table or block
// that is stored uncompressed cannot be larger than what is left of the file.
bool FileCanHold(IxaFile* file, int64_t bytes);
