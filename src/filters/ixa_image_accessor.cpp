/*
 * Moves rows of pixels between a caller's buffer and an in-memory image, shifting accessor
 * coordinates by the rectangle's origin. Reads, writes and direct writes all pass through
 * ClipSegment first, and the image is touched only when it reports an overlap. The working format
 * decides between a plain copy and a conversion. A flag set in BeginWrite tells EndWrite whether
 * the pixels are already in the image or still in the base's buffer.
 */
#include "filters/ixa_image_accessor.h"

#include <algorithm>
#include <cstring>

#include "image/ixa_image.h"
#include "image/line_conversion.h"

namespace {

// Column offsets are computed as column times bytes per pixel, so a pixel must fill whole bytes:
// 24 bits pass, 4 bits do not. Zero bits would pass the remainder test, hence the separate check.
bool IsColumnAddressable(const IxaImage* image)
{
    return image && image->HasPixels() && image->GetFormat().GetBitsPerPixel() % 8 == 0 &&
           image->GetFormat().GetBitsPerPixel() > 0;
}

}  // namespace

IxaImageAccessor::IxaImageAccessor() = default;

IxaImageAccessor::IxaImageAccessor(IxaImage* image)
{
    SetImage(image);
}

void IxaImageAccessor::SetImage(IxaImage* image)
{
    m_image = image;
    m_rect = image ? IxaRect(0, 0, image->GetWidth(), image->GetHeight()) : IxaRect(0, 0, 0, 0);
    m_directWrite = false;
    // Without an image the working format stays as it was.
    if (image)
        SetPixelFormat(image->GetFormat());
    DeleteLineCaches();
}

void IxaImageAccessor::SetRect(int x, int y, int width, int height)
{
    m_rect = IxaRect(x, y, width, height);
}

bool IxaImageAccessor::ClipSegment(int x, int y, int count, int64_t& imageX, int64_t& imageY, int64_t& skipped,
                                   int64_t& inside) const
{
    // Must come first: it rules out a null image before the height and width are asked for. On
    // false the outputs are not all set and must not be used.
    if (!IsColumnAddressable(m_image) || count <= 0)
        return false;
    imageY = int64_t(y) - m_rect.y;
    if (imageY < 0 || imageY >= m_image->GetHeight())
        return false;
    // With the rectangle at x = 10 and an image 8 pixels wide, x = 5 and count = 20 give begin =
    // -5 and end = 15, so imageX = 0, skipped = 5 and inside = 8. The 64-bit arithmetic keeps the
    // subtraction and the sum from overflowing.
    const int64_t begin = int64_t(x) - m_rect.x, end = begin + count;
    const int64_t from = std::max<int64_t>(begin, 0), to = std::min<int64_t>(end, m_image->GetWidth());
    if (from >= to)
        return false;
    imageX = from;
    skipped = from - begin;
    inside = to - from;
    return true;
}

void IxaImageAccessor::ReadRows(int x, int y, int count, void* destination, GfxFilter*)
{
    if (count <= 0 || !destination)
        return;
    const PixelFormat format = GetPixelFormat();
    const size_t b = size_t(format.GetBytesPerPixel());
    auto* out = static_cast<uint8_t*>(destination);
    int64_t imageX = 0, imageY = 0, skipped = 0, inside = 0;
    if (!ClipSegment(x, y, count, imageX, imageY, skipped, inside)) {
        std::memset(out, 0, size_t(count) * b);
        return;
    }
    // Pixels beyond the image's own extent have nothing to show.
    std::memset(out, 0, size_t(skipped) * b);
    // In that example 20 - 5 - 8 = 7 pixels are cleared on the right.
    std::memset(out + size_t(skipped + inside) * b, 0, size_t(count - skipped - inside) * b);

    const PixelFormat own = m_image->GetFormat();
    // The source advances by the image's pixel size, the destination by the working format's; the
    // two can differ.
    const uint8_t* from = m_image->GetRow(int(imageY)) + size_t(imageX) * size_t(own.GetBytesPerPixel());
    uint8_t* to = out + size_t(skipped) * b;
    if (format.IsSameAs(own))
        std::memcpy(to, from, size_t(inside) * b);
    else if (!ConvertPixelLine(own, from, to, format, false, int(inside), true, false))
        std::memset(to, 0, size_t(inside) * b);
}

void IxaImageAccessor::WriteRows(int x, int y, int count, const void* source, GfxFilter*)
{
    if (!source)
        return;
    int64_t imageX = 0, imageY = 0, skipped = 0, inside = 0;
    if (!ClipSegment(x, y, count, imageX, imageY, skipped, inside))
        return;
    const PixelFormat format = GetPixelFormat();
    const PixelFormat own = m_image->GetFormat();
    const uint8_t* from = static_cast<const uint8_t*>(source) + size_t(skipped) * size_t(format.GetBytesPerPixel());
    uint8_t* to = m_image->GetRow(int(imageY)) + size_t(imageX) * size_t(own.GetBytesPerPixel());
    // memmove allows the source to overlap the destination row.
    if (format.IsSameAs(own))
        std::memmove(to, from, size_t(inside) * size_t(own.GetBytesPerPixel()));
    else
        ConvertPixelLine(format, from, to, own, false, int(inside), true, false);
}

void* IxaImageAccessor::BeginWrite(int x, int y, int width, GfxFilter* filter)
{
    int64_t imageX = 0, imageY = 0, skipped = 0, inside = 0;
    // A pointer into the image is only safe for a segment wholly inside it, in the image's own layout.
    if (!m_directWrite && ClipSegment(x, y, width, imageX, imageY, skipped, inside) && skipped == 0 &&
        inside == width && GetPixelFormat().IsSameAs(m_image->GetFormat())) {
        m_directWrite = true;
        return m_image->GetRow(int(imageY)) + size_t(imageX) * size_t(m_image->GetFormat().GetBytesPerPixel());
    }
    return ImageAccessor::BeginWrite(x, y, width, filter);
}

void IxaImageAccessor::EndWrite(GfxFilter* filter)
{
    // The caller wrote straight into the image, so nothing is left to store; clearing the flag
    // lets the next BeginWrite go direct again.
    if (m_directWrite) {
        m_directWrite = false;
        return;
    }
    ImageAccessor::EndWrite(filter);
}

int IxaImageAccessor::GetFormatQuality(const PixelFormat& format) const
{
    return m_image ? format.GetConversionQuality(m_image->GetFormat()) : 0;
}
