/*
 * Moves spans of pixels between image rows and flat arrays, and blends 32-bit rows in place. The
 * ARGB pair picks its route once per call: wide pixels go through 64-bit conversion, a few common
 * byte layouts through direct loops, and the rest through raw load or store plus a value
 * conversion. The raw pair keeps 16-bit channels at full depth, with ConvertRowRaw64 changing the
 * layout in the array between a read and a write. Spans and pointers are not checked here, and no
 * state is kept between calls.
 */
#include "image/raster_rows.h"

#include <algorithm>

#include "image/pixel_values.h"

namespace {

// Own ids whose rows are read and written here without the per-pixel conversion; every other layout
// (and every word-described one) goes through the value conversions.
int FastLayout(PixelFormat format)
{
    // A word-described format leaves before its id is looked at; the 0 sends the callers to their
    // default branch.
    if (format.IsCustom())
        return 0;
    const int id = int(format.GetId());
    switch (id) {
    case PixelLayoutGray8:
    case PixelLayoutRGB8:
    case PixelLayoutBGR8:
    case PixelLayoutBGRX8:
    case PixelLayoutBGRA8: return id;
    default: return 0;
    }
}

// Copying through memcpy allows pixels at unaligned addresses. On a little-endian machine the
// bytes B, G, R, A read as the word 0xAARRGGBB, which the shifts and masks below rely on.
inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void Store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

}  // namespace

void ReadRowArgb32(const IxaImage& image, int x, int y, int count, uint32_t* out)
{
    const PixelFormat format = image.GetFormat();
    const int bpp = format.GetBitsPerPixel();
    const uint8_t* row = image.GetRow(y);
    // Wide pixels come first because LoadRawPixel gives 0 for depths above 32 bits.
    if (bpp > 32) {
        const int bytes = format.GetBytesPerPixel();
        const PixelFormat argb = Argb32Format();
        for (int i = 0; i < count; ++i)
            out[i] = uint32_t(ConvertPixel64(LoadWidePixel(row, int64_t(x) + i, bytes), format, argb));
        return;
    }
    switch (FastLayout(format)) {
    case PixelLayoutBGRA8: std::memcpy(out, row + int64_t(x) * 4, size_t(count) * 4); break;
    // The fourth byte carries no alpha, so whatever it holds is replaced by 255.
    case PixelLayoutBGRX8: {
        const uint8_t* p = row + int64_t(x) * 4;
        for (int i = 0; i < count; ++i)
            out[i] = Load32(p + i * 4) | 0xFF000000u;
        break;
    }
    case PixelLayoutBGR8: {
        const uint8_t* p = row + int64_t(x) * 3;
        for (int i = 0; i < count; ++i, p += 3)
            out[i] = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
        break;
    }
    case PixelLayoutRGB8: {
        const uint8_t* p = row + int64_t(x) * 3;
        for (int i = 0; i < count; ++i, p += 3)
            out[i] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        break;
    }
    case PixelLayoutGray8: {
        const uint8_t* p = row + x;
        // The product repeats the grey in three channels: 0x80 x 0x010101 = 0x808080.
        for (int i = 0; i < count; ++i)
            out[i] = 0xFF000000u | (uint32_t(p[i]) * 0x010101u);
        break;
    }
    default:
        for (int i = 0; i < count; ++i)
            out[i] = PixelToArgb32(LoadRawPixel(row, int64_t(x) + i, bpp), format);
        break;
    }
}

void WriteRowArgb32(IxaImage& image, int x, int y, int count, const uint32_t* in)
{
    const PixelFormat format = image.GetFormat();
    const int bpp = format.GetBitsPerPixel();
    uint8_t* row = image.GetRow(y);
    if (bpp > 32) {
        const int bytes = format.GetBytesPerPixel();
        const PixelFormat argb = Argb32Format();
        for (int i = 0; i < count; ++i)
            StoreWidePixel(row, int64_t(x) + i, bytes, ConvertPixel64(in[i], argb, format));
        return;
    }
    switch (FastLayout(format)) {
    // For BGRX8 the alpha of the colour lands in the unused byte, which ReadRowArgb32 overrides
    // with 255.
    case PixelLayoutBGRX8:
    case PixelLayoutBGRA8: std::memcpy(row + int64_t(x) * 4, in, size_t(count) * 4); break;
    case PixelLayoutBGR8: {
        uint8_t* p = row + int64_t(x) * 3;
        for (int i = 0; i < count; ++i, p += 3) {
            p[0] = uint8_t(in[i]);
            p[1] = uint8_t(in[i] >> 8);
            p[2] = uint8_t(in[i] >> 16);
        }
        break;
    }
    case PixelLayoutRGB8: {
        uint8_t* p = row + int64_t(x) * 3;
        for (int i = 0; i < count; ++i, p += 3) {
            p[0] = uint8_t(in[i] >> 16);
            p[1] = uint8_t(in[i] >> 8);
            p[2] = uint8_t(in[i]);
        }
        break;
    }
    // Gray8 also ends up here: a colour has to be reduced to one grey value, which PixelFromArgb32
    // does.
    default:
        for (int i = 0; i < count; ++i)
            StoreRawPixel(row, int64_t(x) + i, bpp, PixelFromArgb32(in[i], format));
        break;
    }
}

// Values stay in the layout of the image, not ARGB, so they mean nothing without its format. A
// 6-byte pixel leaves the top 16 bits 0.
void ReadRowRaw64(const IxaImage& image, int x, int y, int count, uint64_t* out)
{
    const PixelFormat format = image.GetFormat();
    const int bytes = format.GetBytesPerPixel();
    const uint8_t* row = image.GetRow(y);
    if (bytes <= 4) {
        const int bpp = format.GetBitsPerPixel();
        for (int i = 0; i < count; ++i)
            out[i] = LoadRawPixel(row, int64_t(x) + i, bpp);
    } else {
        for (int i = 0; i < count; ++i)
            out[i] = LoadWidePixel(row, int64_t(x) + i, bytes);
    }
}

// The input must already be in the format of this image; run ConvertRowRaw64 first when it is not.
// Wide values are stored bit for bit.
void WriteRowRaw64(IxaImage& image, int x, int y, int count, const uint64_t* in)
{
    const PixelFormat format = image.GetFormat();
    const int bytes = format.GetBytesPerPixel();
    uint8_t* row = image.GetRow(y);
    if (bytes <= 4) {
        // Narrow layouts take a value of their own format through ARGB, as SetPixelRaw64 does.
        const int bpp = format.GetBitsPerPixel();
        const PixelFormat argb = Argb32Format();
        for (int i = 0; i < count; ++i) {
            const uint32_t c = uint32_t(ConvertPixel64(in[i], format, argb));
            StoreRawPixel(row, int64_t(x) + i, bpp, PixelFromArgb32(c, format));
        }
    } else {
        for (int i = 0; i < count; ++i)
            StoreWidePixel(row, int64_t(x) + i, bytes, in[i]);
    }
}

void ConvertRowRaw64(uint64_t* values, int count, PixelFormat from, PixelFormat to)
{
    if (from.IsSameAs(to))
        return;
    for (int i = 0; i < count; ++i)
        values[i] = ConvertPixel64(values[i], from, to);
}

// Equal depth is required besides matching fields, since callers copy whole pixels at a single
// byte size.
bool RowsCopyable(PixelFormat from, PixelFormat to)
{
    const int bpp = from.GetBitsPerPixel();
    return bpp > 0 && bpp == to.GetBitsPerPixel() && from.EqualsIgnoringAlpha(to);
}

void Blend32Row(uint8_t* dest, const uint8_t* source, int count, int mode, int opacity, bool alphaRows)
{
    // The two weights sum to 256, so the shift by 8 divides exactly by their total.
    const uint32_t keepOld = uint32_t(opacity);
    const uint32_t takeNew = 256 - keepOld;
    for (int i = 0; i < count; ++i, dest += 4, source += 4) {
        const uint32_t s = Load32(source);
        const uint32_t d = Load32(dest);
        const uint32_t a = s >> 24;
        uint32_t out;
        if (mode == 0) {
            if (!alphaRows) {
                // Full replacement needs no arithmetic and also copies the source alpha.
                if (keepOld == 0) {
                    out = s;
                } else {
                    // Two channels per word: each product stays below 2^16, so lanes never carry.
                    const uint32_t rb =
                        (((d & 0x00FF00FFu) * keepOld + (s & 0x00FF00FFu) * takeNew) >> 8) & 0x00FF00FFu;
                    // Alpha and green were moved down by 8 before the multiplication, so the high
                    // byte of each product is already in its final place and needs only the mask.
                    // Old green 100 and new 200 at opacity 128 give 38400 = 0x9600, so 0x96 = 150.
                    const uint32_t ag = (((d >> 8) & 0x00FF00FFu) * keepOld + ((s >> 8) & 0x00FF00FFu) * takeNew) &
                                        0xFF00FF00u;
                    out = ag | rb;
                }
            } else {
                // The source alpha scaled by the opacity; destination alpha stays.
                const uint32_t f = (a * takeNew) >> 8;
                // Without this skip the weights would be 255 and 1, and an old 255 under a new 0
                // would drop to 254.
                if (f == 0)
                    continue;
                // The extra 1 makes an opaque source exact: f = 255 gives weights 0 and 256. With
                // f = 64, old 100 and new 200 give (100 x 191 + 200 x 65) >> 8 = 125.
                const uint32_t wOld = 255 - f, wNew = f + 1;
                const uint32_t rb = (((d & 0x00FF00FFu) * wOld + (s & 0x00FF00FFu) * wNew) >> 8) & 0x00FF00FFu;
                const uint32_t g = ((((d >> 8) & 0xFFu) * wOld + ((s >> 8) & 0xFFu) * wNew) >> 8) & 0xFFu;
                out = (d & 0xFF000000u) | rb | (g << 8);
            }
        } else {
            // Adding: the source counts with its share, the sum saturates, alpha becomes 0.
            uint32_t weight;
            if (alphaRows) {
                // The weight would be 1 and add nothing, but the store would still clear the
                // destination alpha.
                if (keepOld == 0 && a == 0)
                    continue;
                // Alpha 127 at opacity 128 gives (128 x 128) >> 8 = 64, a quarter: a source
                // channel of 200 adds 50, and an old 230 stops at 255.
                weight = ((a + 1) * takeNew) >> 8;
            } else {
                weight = takeNew;
            }
            const uint32_t r = std::min(255u, ((d >> 16) & 0xFFu) + ((((s >> 16) & 0xFFu) * weight) >> 8));
            const uint32_t g = std::min(255u, ((d >> 8) & 0xFFu) + ((((s >> 8) & 0xFFu) * weight) >> 8));
            const uint32_t b = std::min(255u, (d & 0xFFu) + (((s & 0xFFu) * weight) >> 8));
            out = (r << 16) | (g << 8) | b;
        }
        Store32(dest, out);
    }
}
