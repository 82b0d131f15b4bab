// Single pixels of a source image's transformed view and drawing that view into rasters. Everything
// reads the transformed lines through the process-wide line cache, so a drawing call prepares this
// image's lines first and no call may overlap another reader of the caches.
#include "documents/source_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/ixa_image.h"
#include "image/pixel_values.h"
#include "image/raster_drawing.h"
#include "image/raster_scaling.h"

namespace {

constexpr int kFixedShift = 12;
constexpr int64_t kFixedOne = int64_t(1) << kFixedShift;
const PixelFormat kArgb32Format(PixelLayoutBGRA8);
const PixelFormat kRgb32Format(PixelLayoutBGRX8);

int ClampOrWrapCoordinate(int64_t v, int size, bool wrap)
{
    if (size <= 0)
        return 0;
    if (v >= 0 && v < size)
        return int(v);
    if (wrap) {
        const int64_t r = v % size;
        return int(r < 0 ? r + size : r);
    }
    return v < 0 ? 0 : size - 1;
}

int ClampToInt(int64_t v)
{
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

// Pixel i of a run whose first pixel is column `first`; `run` points at the byte holding that column
// (packed pixels sit lowest bits first). Sizes the lines never have read as 0.
uint64_t ReadPixelBits(const uint8_t* run, uint32_t first, uint32_t i, int bits)
{
    switch (bits) {
    case 1:
    case 2:
    case 4: {
        const uint32_t perByte = uint32_t(8 / bits);
        const uint64_t index = first % perByte + uint64_t(i);
        const uint8_t byte = run[index / perByte];
        return (byte >> (bits * (index % perByte))) & ((1u << bits) - 1);
    }
    case 8:
    case 16:
    case 24:
    case 32:
    case 48:
    case 64: {
        const size_t bytes = size_t(bits / 8);
        const uint8_t* p = run + uint64_t(i) * bytes;
        uint64_t v = 0;
        for (size_t b = 0; b < bytes; ++b)
            v |= uint64_t(p[b]) << (8 * b);
        return v;
    }
    default:
        return 0;
    }
}

uint32_t ValueToArgb(uint64_t value, PixelFormat format)
{
    if (format.GetBitsPerPixel() > 32)
        return uint32_t(ConvertPixel64(value, format, kArgb32Format));
    return PixelToArgb32(uint32_t(value), format);
}

// The opaque-friendly blend of one 8-bit channel: a fully opaque source replaces the destination
// exactly, which (source x a + destination x (255 - a)) / 256 would not (255 would become 254).
inline uint8_t BlendChannel(uint32_t destination, uint32_t source, uint32_t alpha)
{
    return uint8_t((destination * (255 - alpha) + source * (alpha + 1)) >> 8);
}

// Blends a 32-bit ARGB pixel (bytes B, G, R, A) into a 24-bit one; redFirst for the layout whose
// first byte is red.
inline void BlendInto24(uint8_t* d, const uint8_t* s, bool redFirst)
{
    const uint32_t a = s[3];
    if (a == 0)
        return;
    const uint8_t b = s[0], g = s[1], r = s[2];
    uint8_t* dr = redFirst ? d : d + 2;
    uint8_t* db = redFirst ? d + 2 : d;
    if (a == 255) {
        *db = b;
        d[1] = g;
        *dr = r;
        return;
    }
    *db = BlendChannel(*db, b, a);
    d[1] = BlendChannel(d[1], g, a);
    *dr = BlendChannel(*dr, r, a);
}

bool IsRgb24Target(PixelFormat format)
{
    return format.HasId(PixelLayoutRGB8) || format.HasId(PixelLayoutBGR8);
}

// Rectangles and positions in transformed pixels are kept well inside what 12-bit fixed point in
// 64 bits and 32-bit columns can hold; anything beyond (or not a number) draws nothing.
bool IsReasonable(double v)
{
    return std::isfinite(v) && std::fabs(v) <= double(1 << 30);
}

int64_t FloorFixed(int64_t position)
{
    return position >> kFixedShift;  // arithmetic shift: floor also left of column 0
}

// One ARGB sample at a 12-bit fixed-point position through the kernel chosen by the low byte of
// flags, from the 4 x 4 neighbours. Positions are 64-bit so scaled drawing of very wide images does not
// overflow; fraction and base column are taken with floor semantics, so positions left of or above the
// image weigh the same neighbours as positions inside it.
uint32_t SampleFiltered(const mnImage& image, int64_t x, int64_t y, uint32_t flags)
{
    const int64_t baseX = FloorFixed(x), baseY = FloorFixed(y);
    const int32_t fx = int32_t(x & (kFixedOne - 1)) * 16;
    const int32_t fy = int32_t(y & (kFixedOne - 1)) * 16;
    int32_t wx[4], wy[4];
    for (int j = 0; j < 4; ++j) {
        wx[j] = ResampleKernelWeight((j - 1) * 65536 - fx, flags);
        wy[j] = ResampleKernelWeight((j - 1) * 65536 - fy, flags);
    }
    int64_t a = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        if (wy[i] == 0)
            continue;
        for (int j = 0; j < 4; ++j) {
            const int64_t w = (int64_t(wy[i]) * wx[j]) >> 10;
            if (w == 0)
                continue;
            const uint32_t p = image.GetPixelArgb(ClampToInt(baseX + j - 1), ClampToInt(baseY + i - 1), flags);
            a += w * int64_t(p >> 24);
            r += w * int64_t((p >> 16) & 0xFF);
            g += w * int64_t((p >> 8) & 0xFF);
            b += w * int64_t(p & 0xFF);
        }
    }
    const auto channel = [](int64_t sum) { return uint32_t(std::clamp<int64_t>(sum >> 18, 0, 255)); };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

}  // namespace

void mnImage::ClampPosition(int& x, int& y, uint32_t flags) const
{
    const SourceImageSize size = GetCroppedSize();
    const bool wrap = (flags & kRasterWrap) != 0;
    x = ClampOrWrapCoordinate(x, size.width, wrap);
    y = ClampOrWrapCoordinate(y, size.height, wrap);
}

uint32_t mnImage::GetPixelValue(int x, int y, uint32_t flags) const
{
    const int bits = m_lineFormat.GetBitsPerPixel();
    if (bits > 32)
        return 0;
    return uint32_t(GetPixelValue64(x, y, flags));
}

uint64_t mnImage::GetPixelValue64(int x, int y, uint32_t flags) const
{
    const SourceImageSize size = GetCroppedSize();
    if (size.width <= 0 || size.height <= 0)
        return 0;
    // Lines of another format may sit in the cache; reading them with this format's size could pass
    // the end of the line buffer.
    if (GetLineCache().GetLineFormat().IsDifferent(m_lineFormat))
        return 0;
    ClampPosition(x, y, flags);
    const uint8_t* run = GetLine(uint32_t(x), uint32_t(y), 1);
    if (!run)
        return 0;
    return ReadPixelBits(run, uint32_t(x), 0, m_lineFormat.GetBitsPerPixel());
}

uint32_t mnImage::GetPixelArgb(int x, int y, uint32_t flags) const
{
    return ValueToArgb(GetPixelValue64(x, y, flags), m_lineFormat);
}

uint32_t mnImage::GetPixelFiltered(int xFixed, int yFixed, uint32_t flags) const
{
    return SampleFiltered(*this, xFixed, yFixed, flags);
}

PixelFormat mnImage::GetDrawFormat(PixelFormat target) const
{
    if (m_info.GetPixelFormat().HasAlpha())
        return kArgb32Format;
    // Lines are only ever delivered in whole bytes per pixel; a packed target is drawn pixel by pixel
    // from 32-bit lines instead.
    const int bits = target.GetBitsPerPixel();
    if (target.IsValid() && bits % 8 != 0)
        return kRgb32Format;
    return target;
}

void mnImage::DrawRect(const IxaRect& source, IxaImage& target, int x, int y, uint32_t flags)
{
    if (flags & kRasterOpacityNone)
        return;
    if (!IsOpen() || !target.HasPixels() || source.width <= 0 || source.height <= 0)
        return;
    const SourceImageSize size = GetCroppedSize();
    if (size.width <= 0 || size.height <= 0)
        return;

    // The source rectangle is cut to the transformed image and the destination to the target; what
    // is cut on one side moves the start on the other, so every pixel keeps its place.
    int64_t sx = source.x, sy = source.y, w = source.width, h = source.height, dx = x, dy = y;
    const auto cutStart = [](int64_t& a, int64_t& b, int64_t& length) {
        if (a < 0) {
            b -= a;
            length += a;
            a = 0;
        }
    };
    cutStart(sx, dx, w);
    cutStart(sy, dy, h);
    cutStart(dx, sx, w);
    cutStart(dy, sy, h);
    w = std::min({w, int64_t(size.width) - sx, int64_t(target.GetWidth()) - dx});
    h = std::min({h, int64_t(size.height) - sy, int64_t(target.GetHeight()) - dy});
    if (w <= 0 || h <= 0)
        return;

    if (!PrepareLines(GetDrawFormat(target.GetFormat()), true))
        return;
    LineCache& cache = GetLineCache();
    const PixelFormat lineFormat = m_lineFormat;
    if (cache.GetLineFormat().IsDifferent(lineFormat) || cache.GetLineWidth() < uint32_t(size.width))
        return;
    const PixelFormat targetFormat = target.GetFormat();
    const int lineBits = lineFormat.GetBitsPerPixel();
    const int targetBits = targetFormat.GetBitsPerPixel();
    const uint32_t mode = flags & kRasterModeMask;
    const uint32_t opacity = RasterOpacity(flags);
    const bool blendAlpha = (flags & kRasterBlendAlpha) && lineFormat.HasAlpha();
    // Opacity and combine modes only take effect through the blend routine, so the direct paths are
    // taken only when neither asks for anything.
    const bool plain = opacity == 0 && mode == 0;

    const bool fastCopy = plain && !blendAlpha && lineBits % 8 == 0 && lineFormat.EqualsIgnoringAlpha(targetFormat);
    const bool fastBlend = plain && blendAlpha && lineFormat.HasId(PixelLayoutBGRA8) && IsRgb24Target(targetFormat);
    const bool wide = flags == 0 && (lineBits > 32 || targetBits > 32);

    for (int64_t row = 0; row < h; ++row) {
        const uint8_t* run = GetLine(uint32_t(sx), uint32_t(sy + row), uint32_t(w));
        if (!run)
            continue;
        const int targetY = int(dy + row);
        if (fastCopy) {
            const size_t bytes = size_t(lineBits / 8);
            std::memcpy(target.GetRow(targetY) + dx * int64_t(bytes), run, size_t(w) * bytes);
        } else if (fastBlend) {
            uint8_t* d = target.GetRow(targetY) + dx * 3;
            const bool redFirst = targetFormat.HasId(PixelLayoutRGB8);
            for (int64_t i = 0; i < w; ++i)
                BlendInto24(d + i * 3, run + i * 4, redFirst);
        } else {
            for (int64_t i = 0; i < w; ++i) {
                const uint64_t value = ReadPixelBits(run, uint32_t(sx), uint32_t(i), lineBits);
                if (wide)
                    target.SetPixelRaw64(int(dx + i), targetY, ConvertPixel64(value, lineFormat, targetFormat), 0);
                else
                    target.SetPixelBlended(int(dx + i), targetY, ValueToArgb(value, lineFormat), flags);
            }
        }
    }
}

void mnImage::DrawScaled(const IxaRectF& source, IxaImage& target, int x, int y, int width, int height,
                         uint32_t flags)
{
    if (flags & kRasterOpacityNone)
        return;
    if (!IsOpen() || !target.HasPixels() || width <= 0 || height <= 0)
        return;
    if (!IsReasonable(source.x) || !IsReasonable(source.y) || !IsReasonable(source.width) ||
        !IsReasonable(source.height) || source.width <= 0 || source.height <= 0)
        return;
    const SourceImageSize size = GetCroppedSize();
    if (size.width <= 0 || size.height <= 0)
        return;

    const int64_t x0 = int64_t(std::floor(double(source.x) * kFixedOne + 0.5));
    const int64_t y0 = int64_t(std::floor(double(source.y) * kFixedOne + 0.5));
    const int64_t stepX = int64_t(std::floor(double(source.width) * kFixedOne + 0.5)) / width;
    const int64_t stepY = int64_t(std::floor(double(source.height) * kFixedOne + 0.5)) / height;

    // Visible part of the destination; the part cut at the left or top advances the source start.
    const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(int64_t(x) + width, target.GetWidth());
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, target.GetHeight());
    if (right <= left || bottom <= top)
        return;
    const int64_t visibleWidth = right - left;
    const int64_t firstX = x0 + (left - x) * stepX;
    const int64_t firstY = y0 + (top - y) * stepY;

    if (!PrepareLines(GetDrawFormat(target.GetFormat()), true))
        return;
    LineCache& cache = GetLineCache();
    const PixelFormat lineFormat = m_lineFormat;
    if (cache.GetLineFormat().IsDifferent(lineFormat) || cache.GetLineWidth() < uint32_t(size.width))
        return;

    const PixelFormat targetFormat = target.GetFormat();
    const int lineBits = lineFormat.GetBitsPerPixel();
    const uint32_t kind = flags & kRasterKernelMask;
    const uint32_t mode = flags & kRasterModeMask;
    const uint32_t opacity = RasterOpacity(flags);
    const bool blendAlpha = (flags & kRasterBlendAlpha) && lineFormat.HasAlpha();
    const bool plain = opacity == 0 && mode == 0 && kind == 0;
    const bool fastCopy = plain && !blendAlpha && (lineBits == 24 || lineBits == 32) &&
                          lineFormat.EqualsIgnoringAlpha(targetFormat);
    const bool fastBlend = plain && blendAlpha && lineFormat.HasId(PixelLayoutBGRA8) && IsRgb24Target(targetFormat);

    // The sampled column of each visible destination pixel, kept inside the image: a source rectangle
    // reaching past an edge repeats the edge pixels instead of reading beyond the line.
    std::vector<uint32_t> columns(static_cast<size_t>(visibleWidth));
    for (int64_t i = 0; i < visibleWidth; ++i)
        columns[size_t(i)] = uint32_t(ClampOrWrapCoordinate(FloorFixed(firstX + i * stepX), size.width, false));
    const uint32_t spanStart = columns.front();
    const uint32_t spanCount = columns.back() - spanStart + 1;
    const size_t lineBytes = size_t(lineBits / 8);

    for (int64_t row = 0; row < bottom - top; ++row) {
        const int64_t rowPosition = firstY + row * stepY;
        const int targetY = int(top + row);
        if (kind != 0) {
            for (int64_t i = 0; i < visibleWidth; ++i)
                target.SetPixelBlended(int(left + i), targetY,
                                       SampleFiltered(*this, firstX + i * stepX, rowPosition, flags),
                                       flags);
            continue;
        }
        const uint32_t line = uint32_t(ClampOrWrapCoordinate(FloorFixed(rowPosition), size.height, false));
        const uint8_t* run = GetLine(spanStart, line, spanCount);
        if (!run)
            continue;
        if (fastCopy) {
            uint8_t* d = target.GetRow(targetY) + left * int64_t(lineBytes);
            for (int64_t i = 0; i < visibleWidth; ++i)
                std::memcpy(d + i * int64_t(lineBytes), run + size_t(columns[size_t(i)] - spanStart) * lineBytes,
                            lineBytes);
        } else if (fastBlend) {
            uint8_t* d = target.GetRow(targetY) + left * 3;
            const bool redFirst = targetFormat.HasId(PixelLayoutRGB8);
            for (int64_t i = 0; i < visibleWidth; ++i)
                BlendInto24(d + i * 3, run + size_t(columns[size_t(i)] - spanStart) * 4, redFirst);
        } else {
            for (int64_t i = 0; i < visibleWidth; ++i) {
                const uint64_t value = ReadPixelBits(run, spanStart, columns[size_t(i)] - spanStart, lineBits);
                target.SetPixelBlended(int(left + i), targetY, ValueToArgb(value, lineFormat), flags);
            }
        }
    }
}
