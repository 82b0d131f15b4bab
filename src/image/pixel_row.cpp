/*
 * Holds a row of pixels as width, format, bytes and an optional palette, and keeps track in
 * m_ownsData of who frees the bytes. The constructors start with Init, because Create and CopyFrom
 * begin by freeing what the fields point at and need them defined. Create allocates or borrows
 * memory, SetData borrows it, and a real conversion in ConvertTo ends with an owned buffer.
 * ReversePixelOrderInBytes stands apart and rewrites packed bytes through a look-up table.
 */
#include "image/pixel_row.h"

#include <cstring>

#include "foundation/memory.h"
#include "image/allocation_limits.h"
#include "image/line_conversion.h"

PixelRow::PixelRow()
{
    Init();
}

PixelRow::PixelRow(int width, PixelFormat format, void* data, const Palette* palette)
{
    Init();
    Create(width, format, data, palette);
}

PixelRow::PixelRow(const qm::BasicImageInfo& info)
{
    Init();
    CreateFor(info);
}

PixelRow::PixelRow(const PixelRow& source, PixelFormat format)
{
    Init();
    CopyFrom(source, format);
}

PixelRow::~PixelRow()
{
    Clear();
}

void PixelRow::Init()
{
    m_width = 0;
    m_format = PixelFormat();
    m_data = nullptr;
    m_ownsData = false;
    m_palette = nullptr;
}

// The palette is this row's own copy, so it goes even when the bytes belong to the caller. Init
// then drops the stale pointers, so a second Clear frees nothing.
void PixelRow::Clear()
{
    if (m_ownsData)
        MemFree(m_data);
    delete m_palette;
    Init();
}

int64_t PixelRow::GetByteCount() const
{
    // Widening before the multiplication keeps large widths from overflowing; adding 7 rounds up,
    // so 10 pixels of 1 bit take 17 / 8 = 2 bytes.
    return (int64_t(m_width) * m_format.GetBitsPerPixel() + 7) / 8;
}

bool PixelRow::Create(int width, PixelFormat format, void* data, const Palette* palette)
{
    // Everything old goes first, so neither data nor palette may belong to this row: both would be
    // freed before they are used.
    Clear();
    const int64_t bytes = PackedRowBytes(width, format);
    if (bytes < 0)
        return false;
    m_width = width;
    m_format = format;
    if (data) {
        m_data = static_cast<uint8_t*>(data);
    } else {
        m_data = static_cast<uint8_t*>(MemAlloc(size_t(bytes)));
        if (!m_data) {
            Init();
            return false;
        }
        m_ownsData = true;
    }
    if (format.IsPaletted() && palette) {
        m_palette = new Palette;
        if (!m_palette->CopyFrom(*palette)) {
            Clear();
            return false;
        }
    }
    return true;
}

bool PixelRow::CreateFor(const qm::BasicImageInfo& info)
{
    const PixelFormat format = info.GetPixelFormat();
    return Create(info.GetWidth(), format, nullptr, format.IsPaletted() ? info.GetPalette() : nullptr);
}

bool PixelRow::CopyFrom(const PixelRow& source, PixelFormat format)
{
    // A self copy must not reach Create, which would clear the source; it converts in place or,
    // with the empty format, changes nothing.
    if (&source == this)
        return format.IsSameAs(PixelFormat()) || ConvertTo(format);
    if (!Create(source.m_width, source.m_format, nullptr, source.m_palette))
        return false;
    if (source.m_data)
        std::memcpy(m_data, source.m_data, size_t(GetByteCount()));
    else
        std::memset(m_data, 0, size_t(GetByteCount()));
    if (format.IsSameAs(PixelFormat()) || format.IsSameAs(m_format))
        return true;
    return ConvertTo(format);
}

bool PixelRow::ConvertTo(PixelFormat format)
{
    if (format.IsSameAs(m_format))
        return true;
    const int64_t bytes = PackedRowBytes(m_width, format);
    if (bytes < 0)
        return false;
    uint8_t* converted = static_cast<uint8_t*>(MemAlloc(size_t(bytes)));
    if (!converted)
        return false;
    // Indices mean nothing without their colours: a paletted row leaving the palette formats is
    // expanded through its own table.
    const uint32_t* palette = nullptr;
    if (m_format.IsPaletted() && !format.IsPaletted() && m_palette)
        palette = m_palette->GetArgb();
    if (!m_data) {
        std::memset(converted, 0, size_t(bytes));
    } else if (!ConvertPaletteLine(m_data, converted, m_format, format, false, m_width, palette,
                                   palette ? m_palette->GetCount() : 0)) {
        MemFree(converted);
        return false;
    }
    // From here nothing can fail. The palette could not go earlier, since ConvertPaletteLine reads
    // its colours.
    m_format = format;
    if (!format.IsPaletted()) {
        delete m_palette;
        m_palette = nullptr;
    }
    if (m_ownsData)
        MemFree(m_data);
    m_data = converted;
    m_ownsData = true;
    return true;
}

// Width, format and palette stay, so the new memory must hold GetByteCount() bytes.
void PixelRow::SetData(void* data)
{
    if (m_ownsData)
        MemFree(m_data);
    m_data = static_cast<uint8_t*>(data);
    m_ownsData = false;
}

void ReversePixelOrderInBytes(uint8_t* bytes, size_t length, int bitsPerPixel, bool invert)
{
    if (!bytes)
        return;
    // One table per depth turns the whole byte around in a single look-up.
    uint8_t table[256];
    const bool reorder = bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4;
    for (int value = 0; value < 256; ++value) {
        int result = value;
        if (reorder) {
            // With 2 bits there are 4 fields: 0x1B (0, 1, 2, 3) becomes 0xE4 (3, 2, 1, 0), and
            // invert turns that back into 0x1B.
            const int fields = 8 / bitsPerPixel;
            const int mask = (1 << bitsPerPixel) - 1;
            result = 0;
            for (int k = 0; k < fields; ++k)
                result |= ((value >> (k * bitsPerPixel)) & mask) << ((fields - 1 - k) * bitsPerPixel);
        }
        table[value] = uint8_t(invert ? ~result : result);
    }
    for (size_t i = 0; i < length; ++i)
        bytes[i] = table[bytes[i]];
}
