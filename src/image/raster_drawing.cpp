/*
 * Draws pixels, lines, rectangles and image copies into an IxaImage. Lines, rectangles and copies
 * are clipped first, in 64-bit arithmetic, and then take a path chosen by format and flags. Lines
 * and Fill end in DrawRect, which stores plain colours directly and for blended ones fills a small
 * image and passes it to BlitRect. BlitRect hands the clipped rectangle to BlitClipped, which
 * copies, converts or blends whole rows where it can and otherwise goes pixel by pixel through
 * SetPixelBlended or SetPixelBlended64, where the old pixel is read and mixed.
 */
#include "image/raster_drawing.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory.h"
#include "image/pixel_values.h"
#include "image/raster_rows.h"

namespace {

// Flags that make a pixel store more than a plain store: mode, alpha weighting and opacity.
constexpr uint32_t kBlendingBits = kRasterOpacityMask | kRasterModeMask | kRasterBlendAlpha;

// Weights of the old pixel and of the combined colour for 8-bit channels; false when nothing is drawn.
// The opacity is the weight the old pixel keeps, as in the blits' own blends: without alpha weighting
// the old pixel keeps o / 256; with it the colour's alpha is scaled by (256 - o) / 256 first.
bool BlendWeights8(uint32_t alpha, uint32_t flags, uint32_t& newWeight, uint32_t& oldWeight)
{
    const uint32_t o = RasterOpacity(flags);
    if (o >= 256)
        return false;
    if (flags & kRasterBlendAlpha) {
        if (alpha == 0)
            return false;
        // Alpha 128 with opacity 128 gives f = 64 and weights 65 and 191. The added 1 makes the
        // two total 256, so full alpha at opacity 0 gives 256 and 0, a plain replacement.
        const uint32_t f = (alpha * (256 - o)) >> 8;
        if (f == 0)
            return false;
        newWeight = f + 1;
        oldWeight = 255 - f;
    } else {
        newWeight = 256 - o;
        oldWeight = o;
    }
    return true;
}

inline uint32_t Channel(uint32_t v, int shift)
{
    return (v >> shift) & 0xFFu;
}

// op must return 0 to 255, since its results are joined unmasked. The top byte of the result is 0.
template <class Op>
uint32_t PerColourChannel(uint32_t o, uint32_t c, Op op)
{
    return (op(Channel(o, 16), Channel(c, 16)) << 16) | (op(Channel(o, 8), Channel(c, 8)) << 8) |
           op(Channel(o, 0), Channel(c, 0));
}

template <class Op>
uint32_t PerByte(uint32_t o, uint32_t c, Op op)
{
    return (op(Channel(o, 24), Channel(c, 24)) << 24) | PerColourChannel(o, c, op);
}

void CopyRowsBytewise(const IxaImage& source, int sx, int sy, IxaImage& dest, int dx, int dy, int w, int h)
{
    const int bpp = source.GetFormat().GetBitsPerPixel();
    if (bpp >= 8) {
        const int64_t bytes = bpp / 8;
        MemCopyStrided(dest.GetRow(dy) + dx * bytes, source.GetRow(sy) + sx * bytes, size_t(w * bytes), h,
                       dest.GetStride(), source.GetStride());
        return;
    }
    // Packed pixels: whole bytes only where both rows start on a byte boundary; the pixels of a last
    // partial byte (and unaligned rows) are copied one by one so that neighbours outside stay intact.
    const int64_t perByte = 8 / bpp;
    const bool aligned = sx % perByte == 0 && dx % perByte == 0;
    // With 1-bit pixels, sx 8, dx 16 and w 20, two whole bytes are copied and pixels 16 to 19
    // follow singly. Unaligned rows get 0 whole bytes, so first is 0 and every pixel takes the
    // slow loop.
    const int64_t wholeBytes = aligned ? w / perByte : 0;
    if (wholeBytes > 0)
        MemCopyStrided(dest.GetRow(dy) + dx / perByte, source.GetRow(sy) + sx / perByte, size_t(wholeBytes), h,
                       dest.GetStride(), source.GetStride());
    const int first = int(wholeBytes * perByte);
    if (first == w)
        return;
    for (int i = 0; i < h; ++i) {
        const uint8_t* s = source.GetRow(sy + i);
        uint8_t* d = dest.GetRow(dy + i);
        for (int j = first; j < w; ++j)
            StoreRawPixel(d, int64_t(dx) + j, bpp, LoadRawPixel(s, int64_t(sx) + j, bpp));
    }
}

// The copy of an already clipped rectangle: source and destination rectangles lie inside their images.
void BlitClipped(const IxaImage& source, int sx, int sy, IxaImage& dest, int dx, int dy, int w, int h,
                 uint32_t flags)
{
    const PixelFormat sf = source.GetFormat();
    const PixelFormat df = dest.GetFormat();
    const uint32_t mode = flags & kRasterModeMask;
    const int opacity = int(RasterOpacity(flags));
    const bool activeAlpha = (flags & kRasterBlendAlpha) && sf.HasAlpha();
    const int sbpp = sf.GetBitsPerPixel();
    const int dbpp = df.GetBitsPerPixel();

    if (RowsCopyable(sf, df)) {
        if (opacity == 0 && mode == 0 && !activeAlpha) {
            CopyRowsBytewise(source, sx, sy, dest, dx, dy, w, h);
            return;
        }
        if (mode <= 1 && sbpp == 32) {
            for (int i = 0; i < h; ++i)
                Blend32Row(dest.GetRow(dy + i) + int64_t(dx) * 4, source.GetRow(sy + i) + int64_t(sx) * 4, w,
                           int(mode), opacity, (flags & kRasterBlendAlpha) != 0);
            return;
        }
    }

    if (sf.GetBitsPerChannel() == 16 && df.GetBitsPerChannel() == 8) {
        if (activeAlpha) {
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j)
                    dest.SetPixelBlended64(dx + j, dy + i, source.GetPixel64(sx + j, sy + i), flags);
            return;
        }
        // One row of scratch serves all rows. If it cannot be allocated, the copy ends before a
        // pixel has changed.
        ScratchArray<uint64_t> row{size_t(w)};
        if (!row.data())
            return;
        for (int i = 0; i < h; ++i) {
            ReadRowRaw64(source, sx, sy + i, w, row.data());
            ConvertRowRaw64(row.data(), w, sf, df);
            uint8_t* d = dest.GetRow(dy + i);
            for (int j = 0; j < w; ++j)
                StoreRawPixel(d, int64_t(dx) + j, dbpp, uint32_t(row[j]));
        }
        return;
    }

    if (mode == 0 && !activeAlpha && (sf.HasId(PixelLayoutBGRA8) || sf.HasId(PixelLayoutBGRX8)) &&
        df.HasId(PixelLayoutRGB8)) {
        for (int i = 0; i < h; ++i) {
            const uint8_t* s = source.GetRow(sy + i) + int64_t(sx) * 4;
            uint8_t* d = dest.GetRow(dy + i) + int64_t(dx) * 3;
            for (int j = 0; j < w; ++j, s += 4, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        }
        return;
    }

    if ((flags & kBlendingBits) == 0) {
        // A plain conversion, row by row. Wide layouts keep their 16-bit precision even when flags
        // that play no part here (wrap, kernel) are set.
        if (sbpp <= 32 && dbpp <= 32) {
            // When neither side exceeds 32 bits, 32-bit ARGB is the middle form; otherwise the
            // branch below rewrites the row in place from source to destination layout.
            ScratchArray<uint32_t> row{size_t(w)};
            if (!row.data())
                return;
            for (int i = 0; i < h; ++i) {
                ReadRowArgb32(source, sx, sy + i, w, row.data());
                WriteRowArgb32(dest, dx, dy + i, w, row.data());
            }
        } else {
            ScratchArray<uint64_t> row{size_t(w)};
            if (!row.data())
                return;
            for (int i = 0; i < h; ++i) {
                ReadRowRaw64(source, sx, sy + i, w, row.data());
                ConvertRowRaw64(row.data(), w, sf, df);
                WriteRowRaw64(dest, dx, dy + i, w, row.data());
            }
        }
        return;
    }

    // What remains depends on the old pixel, so each one goes through SetPixelBlended, which
    // reads, mixes and writes at its position.
    ScratchArray<uint32_t> row{size_t(w)};
    if (!row.data())
        return;
    for (int i = 0; i < h; ++i) {
        ReadRowArgb32(source, sx, sy + i, w, row.data());
        for (int j = 0; j < w; ++j)
            dest.SetPixelBlended(dx + j, dy + i, row[j], flags);
    }
}

// N is the pixel size in bytes. For N = 3 and value 0x80112233 the bytes 33 22 11 are repeated and
// the top byte is dropped. memcpy allows any alignment, which 3- and 6-byte pixels need.
template <size_t N>
void FillRun(void* dest, uint64_t value, size_t count)
{
    uint8_t pattern[8];
    std::memcpy(pattern, &value, 8);  // little-endian: the low N bytes come first
    auto* p = static_cast<uint8_t*>(dest);
    for (size_t i = 0; i < count; ++i, p += N)
        std::memcpy(p, pattern, N);
}

}  // namespace

// o is the old pixel and c the new one, which matters for subtraction. With 200 and 100, add
// saturates at 255 and its wrapping form gives 300 & 255 = 44. The bit modes, min and max treat
// alpha like a colour, while the modes on PerColourChannel return alpha 0. Multiplying divides by
// 256, so 255 times 255 is 254. An unknown mode gives 0.
uint32_t CombineArgb(uint32_t o, uint32_t c, uint32_t mode)
{
    switch (mode) {
    case kCombineReplace: return c;
    case kCombineAdd: return PerColourChannel(o, c, [](uint32_t a, uint32_t b) { return std::min(255u, a + b); });
    case kCombineSubtract: return PerColourChannel(o, c, [](uint32_t a, uint32_t b) { return a > b ? a - b : 0u; });
    case kCombineAverage: return PerColourChannel(o, c, [](uint32_t a, uint32_t b) { return (a + b) >> 1; });
    case kCombineAddWrap: return PerColourChannel(o, c, [](uint32_t a, uint32_t b) { return (a + b) & 255u; });
    case kCombineSubtractWrap: return PerColourChannel(o, c, [](uint32_t a, uint32_t b) { return (a - b) & 255u; });
    case kCombineOr: return o | c;
    case kCombineAnd: return o & c;
    case kCombineXor: return o ^ c;
    case kCombineMultiply: return PerColourChannel(o, c, [](uint32_t a, uint32_t b) { return (a * b) >> 8; });
    case kCombineMin: return PerByte(o, c, [](uint32_t a, uint32_t b) { return std::min(a, b); });
    case kCombineMax: return PerByte(o, c, [](uint32_t a, uint32_t b) { return std::max(a, b); });
    default: return 0;
    }
}

// dest needs room for count pixels, and value must already be in the destination's layout. The
// variants below differ just in pixel size.
void FillPixels16(void* dest, uint64_t value, size_t count)
{
    FillRun<2>(dest, value, count);
}

void FillPixels24(void* dest, uint64_t value, size_t count)
{
    FillRun<3>(dest, value, count);
}

void FillPixels32(void* dest, uint64_t value, size_t count)
{
    FillRun<4>(dest, value, count);
}

void FillPixels48(void* dest, uint64_t value, size_t count)
{
    FillRun<6>(dest, value, count);
}

void FillPixels64(void* dest, uint64_t value, size_t count)
{
    FillRun<8>(dest, value, count);
}

void IxaImage::SetPixelBlended(int x, int y, uint32_t argb, uint32_t flags)
{
    if (!ResolveWritePosition(x, y, flags))
        return;
    if ((flags & kBlendingBits) == 0) {
        SetPixel(x, y, argb);
        return;
    }
    uint32_t newWeight, oldWeight;
    if (!BlendWeights8(argb >> 24, flags, newWeight, oldWeight))
        return;
    const uint32_t old = GetPixel(x, y);
    const uint32_t combined = CombineArgb(old, argb, flags & kRasterModeMask);
    // The two weights total 256, which is how BlendArgb splits them as well. With oldWeight 0 the
    // combined colour replaces the old one without a blend.
    SetPixel(x, y, oldWeight ? BlendArgb(old, combined, int(newWeight)) : combined);
}

void IxaImage::SetPixelBlended64(int x, int y, uint64_t argb64, uint32_t flags)
{
    if (!ResolveWritePosition(x, y, flags))
        return;
    if ((flags & kBlendingBits) == 0) {
        SetPixel64(x, y, argb64);
        return;
    }
    // Mixing in 16 bits needs channels wider than 8 bits and no combine mode, as CombineArgb works
    // on bytes.
    if (m_format.GetBitsPerChannel() > 8 && (flags & kRasterModeMask) == 0) {
        const uint64_t o = RasterOpacity(flags);
        if (o >= 256)
            return;
        uint64_t newWeight, oldWeight;
        if (flags & kRasterBlendAlpha) {
            const uint64_t a = argb64 >> 48;
            if (a == 0)
                return;
            // The same weighting as BlendWeights8 on a scale of 65536: full alpha with opacity 128
            // gives f = 32767 and weights 32768 and 32768.
            const uint64_t f = (a * (256 - o)) >> 8;
            if (f == 0)
                return;
            newWeight = f + 1;
            oldWeight = 65535 - f;
        } else {
            newWeight = 65536 - o * 256;
            oldWeight = o * 256;
        }
        uint64_t result = argb64;
        if (oldWeight) {
            const uint64_t old = GetPixel64(x, y);
            result = 0;
            // All four fields mix alike, alpha included. The weights total 65536, so after the
            // shift by 16 a result cannot exceed 65535.
            for (int shift = 0; shift < 64; shift += 16) {
                const uint64_t mixed =
                    (oldWeight * ((old >> shift) & 0xFFFF) + newWeight * ((argb64 >> shift) & 0xFFFF)) >> 16;
                result |= (mixed & 0xFFFF) << shift;
            }
        }
        SetPixel64(x, y, result);
        return;
    }
    // An 8-bit target or a combine mode ends up here: the colour is cut to 8 bits per channel and
    // SetPixelBlended does the rest.
    const PixelFormat narrow = m_format.HasAlpha() ? Argb32Format() : Rgb32Format();
    SetPixelBlended(x, y, uint32_t(ConvertPixel64(argb64, Argb64Format(), narrow)), flags);
}

namespace {

// Clipping in 64 bits: x + width of extreme ints does not fit in 32.
struct ClippedRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// For an image 10 wide, x -5 and w 20 give x0 = 0, x1 = 10 and width 10. out is written only when
// something is visible.
bool ClipToImage(int64_t x, int64_t y, int64_t w, int64_t h, int imageWidth, int imageHeight, ClippedRect& out)
{
    if (x >= imageWidth || y >= imageHeight || x + w <= 0 || y + h <= 0)
        return false;
    const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    const int64_t x1 = std::min<int64_t>(x + w, imageWidth), y1 = std::min<int64_t>(y + h, imageHeight);
    // Catches empty and negative sizes that pass the first test: x 5 with w -2 ends at 3.
    if (x1 <= x0 || y1 <= y0)
        return false;
    out = {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    return true;
}

}  // namespace

void IxaImage::DrawRect(int x, int y, int width, int height, uint32_t argb, uint32_t flags)
{
    if (!(flags & kRasterFillRect)) {
        // The outline as four filled one-pixel strips that never overlap.
        if (width <= 0 || height <= 0)
            return;
        const uint32_t fill = flags | kRasterFillRect;
        const int64_t right = int64_t(x) + width - 1, bottom = int64_t(y) + height - 1;
        // Each strip is clipped before the call, because bottom and right may lie outside the int
        // range DrawRect accepts. The fill bit keeps the call from coming back to this branch.
        auto strip = [&](int64_t sx, int64_t sy, int64_t w, int64_t h) {
            ClippedRect c;
            if (ClipToImage(sx, sy, w, h, m_width, m_height, c))
                DrawRect(c.x, c.y, c.width, c.height, argb, fill);
        };
        // A width of 5 and a height of 4 give strips of 5, 3, 4 and 2 pixels, 14 in all. A shared
        // corner would be blended twice.
        strip(x, y, width, 1);
        if (height > 1) {
            strip(x, int64_t(y) + 1, 1, height - 1);
            if (width > 1) {
                strip(int64_t(x) + 1, bottom, width - 1, 1);
                if (height > 2)
                    strip(right, int64_t(y) + 1, 1, height - 2);
            }
        }
        return;
    }

    ClippedRect c;
    if (!m_pixels || !ClipToImage(x, y, width, height, m_width, m_height, c))
        return;

    if (flags & (kRasterModeMask | kRasterBlendAlpha)) {
        // Blended fills blit a block of the colour; big rectangles go one row at a time so the block
        // stays small.
        const int rows = int64_t(c.width) * c.height >= 65537 ? 1 : c.height;
        // A 256 x 256 rectangle, 65536 pixels, is still one block; 300 x 300 uses a block of one
        // row and blits it 300 times.
        IxaImage block(c.width, rows, Argb32Format());
        if (!block.HasPixels())
            return;
        FillPixels32(block.GetPixels(), argb, size_t(c.width) * size_t(rows));
        for (int k = 0; k < c.height; k += rows)
            block.BlitRect(IxaRect(0, 0, c.width, std::min(rows, c.height - k)), *this, c.x, c.y + k,
                           flags & (kRasterModeMask | kRasterBlendAlpha));
        return;
    }

    const int bpp = m_format.GetBitsPerPixel();
    // The colour is encoded once for the whole rectangle. PixelFromArgb32 has no cases for 16-bit
    // colour layouts, so depths above 32 go through ConvertPixel64.
    const uint64_t value = bpp <= 32 ? uint64_t(PixelFromArgb32(argb, m_format))
                                     : ConvertPixel64(argb, Argb32Format(), m_format);
    for (int i = 0; i < c.height; ++i) {
        uint8_t* row = GetRow(c.y + i);
        switch (bpp) {
        case 8: MemSet(row + c.x, uint8_t(value), size_t(c.width)); break;
        case 16: FillPixels16(row + int64_t(c.x) * 2, value, size_t(c.width)); break;
        case 24: FillPixels24(row + int64_t(c.x) * 3, value, size_t(c.width)); break;
        case 32: FillPixels32(row + int64_t(c.x) * 4, value, size_t(c.width)); break;
        case 48: FillPixels48(row + int64_t(c.x) * 6, value, size_t(c.width)); break;
        case 64: FillPixels64(row + int64_t(c.x) * 8, value, size_t(c.width)); break;
        case 1:
        case 2:
        case 4:
            for (int j = 0; j < c.width; ++j)
                StoreRawPixel(row, int64_t(c.x) + j, bpp, uint32_t(value));
            break;
        default: return;
        }
    }
}

// Both ends belong to the line, in either order: x1 7 and x2 3 give left 3 and length 5. The
// length of an extreme pair exceeds an int, so it is clipped before DrawRect.
void IxaImage::DrawHLine(int x1, int x2, int y, uint32_t argb, uint32_t flags)
{
    const int64_t left = std::min(x1, x2), length = std::abs(int64_t(x2) - x1) + 1;
    ClippedRect c;
    if (ClipToImage(left, y, length, 1, m_width, m_height, c))
        DrawRect(c.x, c.y, c.width, 1, argb, flags | kRasterFillRect);
}

void IxaImage::DrawVLine(int x, int y1, int y2, uint32_t argb, uint32_t flags)
{
    const int64_t top = std::min(y1, y2), length = std::abs(int64_t(y2) - y1) + 1;
    ClippedRect c;
    if (ClipToImage(x, top, 1, length, m_width, m_height, c))
        DrawRect(c.x, c.y, 1, c.height, argb, flags | kRasterFillRect);
}

// The fill bit is added here; without it DrawRect would draw just the border.
void IxaImage::Fill(uint32_t argb, uint32_t flags)
{
    DrawRect(0, 0, m_width, m_height, argb, flags | kRasterFillRect);
}

void IxaImage::BlitRect(const IxaRect& r, IxaImage& dest, int dx, int dy, uint32_t flags) const
{
    if ((flags & kRasterOpacityNone) || !m_pixels || !dest.m_pixels)
        return;
    int64_t sx = r.x, sy = r.y, w = r.width, h = r.height, tx = dx, ty = dy;
    // Source rectangles are meant to lie inside the source; one that does not is cut to it rather
    // than read beyond the pixels.
    if (sx < 0) {
        // A negative start moves the destination by the same amount: sx -3, w 10 and tx 5 become
        // sx 0, w 7 and tx 8, so each visible pixel keeps its place. sx is reset last because both
        // adjustments need its old value.
        tx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        ty -= sy;
        h += sy;
        sy = 0;
    }
    // w turns negative when the rectangle starts past the right edge; the single test before
    // BlitClipped catches that.
    w = std::min<int64_t>(w, m_width - sx);
    h = std::min<int64_t>(h, m_height - sy);
    if (tx < 0) {
        // Here the source start moves right by what w loses, so its right edge stays put and the
        // source limit above still holds.
        sx -= tx;
        w += tx;
        tx = 0;
    }
    if (ty < 0) {
        sy -= ty;
        h += ty;
        ty = 0;
    }
    w = std::min<int64_t>(w, dest.m_width - tx);
    h = std::min<int64_t>(h, dest.m_height - ty);
    if (w <= 0 || h <= 0)
        return;
    BlitClipped(*this, int(sx), int(sy), dest, int(tx), int(ty), int(w), int(h), flags);
}

// Takes the whole image as source and leaves it to BlitRect to cut what hangs over dest.
void IxaImage::BlitTo(IxaImage& dest, int dx, int dy, uint32_t flags) const
{
    BlitRect(IxaRect(0, 0, m_width, m_height), dest, dx, dy, flags);
}
