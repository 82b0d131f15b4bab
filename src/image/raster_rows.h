// Row-at-a-time pixel access shared by the raster's blits (internal to the image library).
// Each row function gives exactly what the single-pixel operations of IxaImage give for the same
// pixels (GetPixel, SetPixel, GetPixelRaw64, SetPixelRaw64), so a blit may take either route; the
// format is looked at once per row, not per pixel. Format conversion goes through the per-pixel value
// conversions behind these few functions, so a whole-line converter can take their place.
// Spans must lie inside the image and the image must have pixels: callers clip first. Any thread,
// one writer per destination. Scratch arrays report a failed allocation through their pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/memory.h"
#include "image/ixa_image.h"

// Raw pixel values of up to 32 bits at pixel x of a row (1, 2, 4, 8, 16, 24 or 32 bits per pixel;
// 0 and no store for other depths). Pixels under 8 bits are packed from the lowest bits of a byte.
inline uint32_t LoadRawPixel(const uint8_t* row, int64_t x, int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return (row[x >> 3] >> (x & 7)) & 1u;
    case 2: return (row[x >> 2] >> ((x & 3) * 2)) & 3u;
    case 4: return (row[x >> 1] >> ((x & 1) * 4)) & 15u;
    case 8: return row[x];
    case 16: {
        const uint8_t* p = row + x * 2;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    }
    case 24: {
        const uint8_t* p = row + x * 3;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
    case 32: {
        uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        return v;
    }
    default: return 0;
    }
}

inline void StoreRawPixel(uint8_t* row, int64_t x, int bitsPerPixel, uint32_t v)
{
    switch (bitsPerPixel) {
    case 1: {
        uint8_t& b = row[x >> 3];
        const int shift = int(x & 7);
        b = uint8_t((b & ~(1u << shift)) | ((v & 1u) << shift));
        break;
    }
    case 2: {
        uint8_t& b = row[x >> 2];
        const int shift = int(x & 3) * 2;
        b = uint8_t((b & ~(3u << shift)) | ((v & 3u) << shift));
        break;
    }
    case 4: {
        uint8_t& b = row[x >> 1];
        const int shift = int(x & 1) * 4;
        b = uint8_t((b & ~(15u << shift)) | ((v & 15u) << shift));
        break;
    }
    case 8: row[x] = uint8_t(v); break;
    case 16: {
        uint8_t* p = row + x * 2;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        break;
    }
    case 24: {
        uint8_t* p = row + x * 3;
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        break;
    }
    case 32: std::memcpy(row + x * 4, &v, 4); break;
    default: break;
    }
}

// 6- and 8-byte pixels (16-bit samples, little-endian); 0 and no store for other sizes.
inline uint64_t LoadWidePixel(const uint8_t* row, int64_t x, int bytesPerPixel)
{
    uint64_t v = 0;
    if (bytesPerPixel == 8)
        std::memcpy(&v, row + x * 8, 8);
    else if (bytesPerPixel == 6)
        std::memcpy(&v, row + x * 6, 6);
    return v;
}

inline void StoreWidePixel(uint8_t* row, int64_t x, int bytesPerPixel, uint64_t v)
{
    if (bytesPerPixel == 8)
        std::memcpy(row + x * 8, &v, 8);
    else if (bytesPerPixel == 6)
        std::memcpy(row + x * 6, &v, 6);
}

// The interchange formats, built once.
PixelFormat Argb32Format();  // PixelLayoutBGRA8
PixelFormat Rgb32Format();   // PixelLayoutBGRX8
PixelFormat Argb64Format();  // PixelLayoutBGRA16

// count pixels of row y from column x, as GetPixel / SetPixel / GetPixelRaw64 / SetPixelRaw64 would.
void ReadRowArgb32(const IxaImage& image, int x, int y, int count, uint32_t* out);
void WriteRowArgb32(IxaImage& image, int x, int y, int count, const uint32_t* in);
void ReadRowRaw64(const IxaImage& image, int x, int y, int count, uint64_t* out);
void WriteRowRaw64(IxaImage& image, int x, int y, int count, const uint64_t* in);
// ConvertPixel64 on each value.
void ConvertRowRaw64(uint64_t* values, int count, PixelFormat from, PixelFormat to);

// True when rows of `from` may be copied byte for byte into `to`: the same layout, or layouts that
// differ only by an alpha field where the other has unused bits.
bool RowsCopyable(PixelFormat from, PixelFormat to);

// The blends of same-layout 32-bit blits: mode 0 or 1, opacity A (0-255), with or without the 0x10
// alpha rows, source and destination pixels read and written as little-endian 32-bit words.
void Blend32Row(uint8_t* dest, const uint8_t* source, int count, int mode, int opacity, bool alphaRows);

// A scratch array from MemAlloc, freed on destruction; data() is null when the allocation failed.
template <class T>
class ScratchArray {
public:
    explicit ScratchArray(size_t count)
        : m_data(static_cast<T*>(count <= SIZE_MAX / sizeof(T) ? MemAlloc(count * sizeof(T)) : nullptr))
    {
    }
    ~ScratchArray() { MemFree(m_data); }
    ScratchArray(const ScratchArray&) = delete;
    ScratchArray& operator=(const ScratchArray&) = delete;
    T* data() const { return m_data; }
    T& operator[](size_t i) const { return m_data[i]; }

private:
    T* m_data;
};
