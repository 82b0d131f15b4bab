// PixelRow: one row of pixels exchanged between the codecs and their callers (FormatDecoder::ReadLine,
// FormatEncoder::WriteLine), and the bit-order helper for packed rows.
// One thread per row. A row either owns its bytes (allocated by Create with null data, or by a
// conversion) or points at caller memory it never frees; a paletted row keeps its own palette copy.
// Rows are (width x bits per pixel + 7) / 8 bytes, never padded. Allocation failures are results:
// Create, CopyFrom and ConvertTo return false and leave a row without data (ConvertTo: unchanged).
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/image_info.h"
#include "image/pixel_format.h"

class PixelRow {
public:
    PixelRow();
    PixelRow(int width, PixelFormat format, void* data = nullptr, const Palette* palette = nullptr);
    explicit PixelRow(const qm::BasicImageInfo& info);
    // A copy with its own bytes, converted to `format` unless that is the empty format.
    PixelRow(const PixelRow& source, PixelFormat format);
    ~PixelRow();
    PixelRow(const PixelRow&) = delete;
    PixelRow& operator=(const PixelRow&) = delete;

    // Empties every field without freeing anything.
    void Init();
    // Null data allocates the row's bytes (owned); other data is the caller's. The palette is copied
    // only for paletted formats. False when the bytes cannot be allocated or the width is impossible.
    bool Create(int width, PixelFormat format, void* data, const Palette* palette);
    // A row of the record's width and format with its own bytes (and palette when paletted).
    bool CreateFor(const qm::BasicImageInfo& info);
    // Own bytes with the source's width, format, palette and content; then converted to `format`
    // when that is neither the empty format nor the source's.
    bool CopyFrom(const PixelRow& source, PixelFormat format);
    // Converts the bytes into a new owned buffer of the new format. A paletted row going to a format
    // without palette is expanded through its own palette.
    bool ConvertTo(PixelFormat format);
    // Frees owned bytes and points at the caller's memory.
    void SetData(void* data);
    // Width 0, the empty format, owned bytes and palette freed.
    void Clear();

    int GetWidth() const { return m_width; }
    PixelFormat GetPixelFormat() const { return m_format; }
    uint8_t* GetData() { return m_data; }
    const uint8_t* GetData() const { return m_data; }
    bool OwnsData() const { return m_ownsData; }
    const Palette* GetPalette() const { return m_palette; }
    int64_t GetByteCount() const;

private:
    int32_t m_width;
    PixelFormat m_format;
    uint8_t* m_data;
    bool m_ownsData;
    Palette* m_palette;
};

// Reverses the order of the 8 / bitsPerPixel pixel fields inside every byte (bits of 1, 2 or 4; other
// depths leave the order alone), then complements each byte when invert is set.
void ReversePixelOrderInBytes(uint8_t* bytes, size_t length, int bitsPerPixel, bool invert);
