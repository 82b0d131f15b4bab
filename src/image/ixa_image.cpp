/*
 * Manages the memory behind a raster and reads and writes its single pixels. Create, Attach and
 * their wrappers settle size, stride and format, and m_ownedBuffer records whether the memory must
 * be freed here, while m_pixels addresses row 0 in either case. Rows are reached as m_pixels plus
 * y times a signed stride, so the pixel methods need no case for bottom-up images. Pixel access
 * first settles the coordinates, then moves raw bits, and converts between the stored format and
 * 32-bit or 64-bit ARGB around that.
 */
#include "image/ixa_image.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "foundation/memory.h"
#include "image/pixel_values.h"
#include "image/raster_rows.h"

namespace {

int64_t Abs64(int64_t v)
{
    return v < 0 ? -v : v;
}

// One coordinate, clamped into 0..size-1 or wrapped modulo size.
int ClampOrWrapCoord(int v, int size, bool wrap)
{
    if (v >= 0 && v < size)
        return v;
    // An empty axis has no valid coordinate; without this test the modulo below would divide by
    // zero and the clamp could give -1.
    if (size <= 0)
        return 0;
    if (wrap) {
        // The C++ remainder takes the sign of v, so a negative one is shifted up: v = -1 with size
        // 10 gives -1, then 9.
        int r = v % size;
        return r < 0 ? r + size : r;
    }
    return v < 0 ? 0 : size - 1;
}

}  // namespace

PixelFormat Argb32Format()
{
    // A local static is built on the first call, so the format is ready even when another file's
    // static initialiser asks for it.
    static const PixelFormat format(PixelLayoutBGRA8);
    return format;
}

PixelFormat Rgb32Format()
{
    static const PixelFormat format(PixelLayoutBGRX8);
    return format;
}

PixelFormat Argb64Format()
{
    static const PixelFormat format(PixelLayoutBGRA16);
    return format;
}

IxaImage::IxaImage() : m_format(PixelLayoutBGRX8) {}

IxaImage::IxaImage(PixelFormat format) : m_format(format) {}

IxaImage::IxaImage(int width, int height, PixelFormat format, int stride) : m_format(format)
{
    Create(width, height, format, stride);
}

IxaImage::IxaImage(void* pixels, int width, int height, PixelFormat format, int stride) : m_format(format)
{
    Attach(pixels, width, height, format, stride);
}

IxaImage::~IxaImage()
{
    FreeOwned();
}

IxaImage* IxaImage::New(int width, int height, PixelFormat format, int stride)
{
    auto* image = new IxaImage(format);
    if (!image->Create(width, height, format, stride)) {
        delete image;
        return nullptr;
    }
    return image;
}

void DeleteIxaImage(IxaImage** image)
{
    if (!image)
        return;
    delete *image;
    *image = nullptr;
}

// For attached memory m_ownedBuffer is null, so the caller's block is merely forgotten. Size,
// stride and format keep their old values; callers must set them afterwards.
void IxaImage::FreeOwned()
{
    MemFree(m_ownedBuffer);
    m_ownedBuffer = nullptr;
    m_pixels = nullptr;
}

// m_height and m_stride must already hold the new values. With height 3 and stride -8, row 0
// starts at block + 16 and row 2 at block + 0.
void IxaImage::PlacePixels(uint8_t* block)
{
    m_ownedBuffer = block;
    // A bottom-up image keeps row 0 in the buffer's last row, so row y is still pixels + y x stride.
    if (m_stride < 0 && m_height > 0)
        m_pixels = block + int64_t(m_height - 1) * Abs64(m_stride);
    else
        m_pixels = block;
}

void IxaImage::SwapWith(IxaImage& other)
{
    std::swap(m_width, other.m_width);
    std::swap(m_height, other.m_height);
    std::swap(m_stride, other.m_stride);
    std::swap(m_pixels, other.m_pixels);
    std::swap(m_format, other.m_format);
    std::swap(m_ownedBuffer, other.m_ownedBuffer);
}

bool IxaImage::GetDefaultStride(int& stride, int width, PixelFormat format)
{
    if (stride != 0)
        return true;
    if (width < 0)
        return false;
    const int64_t bits = int64_t(width) * format.GetBitsPerPixel();
    // Ten pixels of 1 bit take 2 bytes; five pixels of 24 bits are 120 bits, rounded up to four
    // 32-bit words, 16 bytes.
    const int64_t bytes = format.GetBitsPerPixel() < 8 ? (bits + 7) / 8 : ((bits + 31) / 32) * 4;
    if (bytes > INT_MAX)
        return false;
    stride = int(bytes);
    return true;
}

int64_t IxaImage::GetByteSize() const
{
    return int64_t(m_height) * Abs64(m_stride);
}

int64_t IxaImage::GetRowOffset(int y) const
{
    return int64_t(y) * m_stride;
}

bool IxaImage::Create(int width, int height, PixelFormat format, int stride)
{
    if (width < 0 || height < 0) {
        FreeOwned();
        m_width = m_height = m_stride = 0;
        m_format = format;
        return false;
    }
    // On failure stride stays 0, which makes the byte count below 0 as well, so strideOk has to be
    // part of the servable test.
    const bool strideOk = GetDefaultStride(stride, width, format);
    const int64_t rowBytes = (int64_t(width) * format.GetBitsPerPixel() + 7) / 8;
    const int64_t bytes = int64_t(height) * Abs64(stride);
    // A row wider than its stride, or a raster beyond any heap, is as unservable as a failed allocation.
    const bool servable = strideOk && (height == 0 || Abs64(stride) >= rowBytes) && bytes <= kMaxRasterBytes;

    // GetByteSize still describes the old raster here, so this test must come before the members
    // change. Going from 100 x 50 to 50 x 100 at 32 bits needs 20000 bytes both times and keeps
    // the block. Wrapped memory fails the test and is never taken over as a buffer.
    if (servable && bytes == GetByteSize() && (m_ownedBuffer || (bytes == 0 && !m_pixels))) {
        m_width = width;
        m_height = height;
        m_stride = stride;
        m_format = format;
        uint8_t* block = m_ownedBuffer;
        m_pixels = nullptr;
        if (block)
            PlacePixels(block);
        return true;
    }

    // Releasing the old block before allocating keeps two rasters from existing at once, at the
    // price that the old pixels are gone if the allocation fails.
    FreeOwned();
    m_width = width;
    m_height = height;
    m_stride = strideOk ? stride : 0;
    m_format = format;
    if (!servable)
        return false;
    // An empty raster succeeds without a block, so true does not by itself mean that HasPixels()
    // holds.
    if (bytes == 0)
        return true;
    auto* block = static_cast<uint8_t*>(MemAlloc(size_t(bytes)));
    if (!block)
        return false;
    PlacePixels(block);
    return true;
}

bool IxaImage::SetSize(int width, int height, int stride)
{
    return Create(width, height, m_format, stride);
}

// The pointer must address row 0, which for a negative stride is the last row in memory; no offset
// is added here. It must not point into this image's own buffer, since that is freed first.
void IxaImage::Attach(void* pixels, int width, int height, PixelFormat format, int stride)
{
    FreeOwned();
    if (!GetDefaultStride(stride, width, format))
        stride = 0;
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_stride = stride;
    m_format = format;
    m_pixels = static_cast<uint8_t*>(pixels);
}

void IxaImage::AttachImage(const IxaImage& other)
{
    // Attaching an image to itself would free its buffer and then wrap the freed memory.
    if (&other == this)
        return;
    Attach(other.m_pixels, other.m_width, other.m_height, other.m_format, other.m_stride);
}

void IxaImage::AttachRect(const IxaImage& other, int x, int y, int width, int height)
{
    if (&other == this)
        return;
    // A view reaching beyond the other image would let every later write run off its memory.
    int64_t x0 = x, y0 = y, w = width, h = height;
    // Cutting off the left part shortens the width too: x = -3 with width 10 becomes x = 0 with
    // width 7.
    if (x0 < 0) {
        w += x0;
        x0 = 0;
    }
    if (y0 < 0) {
        h += y0;
        y0 = 0;
    }
    const int bpp = other.m_format.GetBitsPerPixel();
    // A view can only start on a whole byte. At 4 bits per pixel x = 5 lies in byte 2, whose first
    // pixel is 4; at 1 bit x = 13 becomes 8.
    if (bpp < 8 && bpp > 0)
        x0 = (x0 * bpp / 8) * 8 / bpp;
    // Working in 64 bits keeps extreme int arguments from overflowing, and the inner maximum turns
    // a start beyond the right edge into width 0.
    w = std::clamp<int64_t>(w, 0, std::max<int64_t>(other.m_width - x0, 0));
    h = std::clamp<int64_t>(h, 0, std::max<int64_t>(other.m_height - y0, 0));
    uint8_t* start = nullptr;
    if (other.m_pixels && w > 0 && h > 0)
        start = other.m_pixels + y0 * other.m_stride + x0 * bpp / 8;
    Attach(start, int(w), int(h), other.m_format, other.m_stride);
}

// The source must not lie in this image's own buffer, which Create may free or reuse before the
// copy. A null source still gives true, with the new pixels uninitialised.
bool IxaImage::CreateFromMemory(const void* source, int width, int height, PixelFormat format, int sourceStride,
                                int stride)
{
    if (!Create(width, height, format, stride))
        return false;
    if (!source || !m_pixels)
        return true;
    if (!GetDefaultStride(sourceStride, width, format))
        return false;
    const size_t rowBytes = size_t((int64_t(width) * format.GetBitsPerPixel() + 7) / 8);
    MemCopyStrided(m_pixels, source, rowBytes, height, m_stride, sourceStride);
    return true;
}

bool IxaImage::MakeOwned(int stride)
{
    if (!m_pixels || m_ownedBuffer)
        return true;
    // The copy is built in a separate image, so a failure leaves this one untouched. After the
    // swap the temporary holds the wrapped pointer with a null m_ownedBuffer, and its destructor
    // leaves the caller's memory alone. With stride 0 a bottom-up source ends up top-down.
    IxaImage copy(m_format);
    if (!copy.CreateFromMemory(m_pixels, m_width, m_height, m_format, m_stride, stride))
        return false;
    SwapWith(copy);
    return true;
}

void MemCopyStrided(void* dest, const void* source, size_t rowBytes, int64_t rowCount, int64_t destStride,
                    int64_t sourceStride)
{
    if (rowCount <= 0 || rowBytes == 0)
        return;
    if (destStride == int64_t(rowBytes) && sourceStride == int64_t(rowBytes)) {
        MemCopy(dest, source, rowBytes * size_t(rowCount));
        return;
    }
    auto* d = static_cast<uint8_t*>(dest);
    auto* s = static_cast<const uint8_t*>(source);
    for (int64_t i = 0; i < rowCount; ++i) {
        MemCopy(d, s, rowBytes);
        // No step is taken after the last row, because with a negative stride it would form a
        // pointer before the start of the block.
        if (i + 1 < rowCount) {
            d += destStride;
            s += sourceStride;
        }
    }
}

void IxaImage::ClampOrWrap(int& x, int& y, uint32_t flags) const
{
    const bool wrap = (flags & 0x100) != 0;
    x = ClampOrWrapCoord(x, m_width, wrap);
    y = ClampOrWrapCoord(y, m_height, wrap);
}

// Changes x and y in place, so callers go on with the resolved position; the size test comes first
// because wrapping needs a non-empty image.
bool IxaImage::ResolveWritePosition(int& x, int& y, uint32_t flags) const
{
    if (!m_pixels || m_width <= 0 || m_height <= 0)
        return false;
    if (!IsInside(x, y)) {
        if (!(flags & 0x100))
            return false;
        ClampOrWrap(x, y, flags);
    }
    return true;
}

uint32_t IxaImage::GetPixelRaw(int x, int y, uint32_t flags) const
{
    if (!m_pixels || m_width <= 0 || m_height <= 0)
        return 0;
    ClampOrWrap(x, y, flags);
    return LoadRawPixel(GetRow(y), x, m_format.GetBitsPerPixel());
}

void IxaImage::SetPixelRaw(int x, int y, uint32_t value, uint32_t flags)
{
    if (!ResolveWritePosition(x, y, flags))
        return;
    StoreRawPixel(GetRow(y), x, m_format.GetBitsPerPixel(), value);
}

uint64_t IxaImage::GetPixelRaw64(int x, int y, uint32_t flags) const
{
    const int bytes = m_format.GetBytesPerPixel();
    // Pixels of up to 4 bytes come back as their 32-bit raw value, widened with zeros.
    if (bytes <= 4)
        return GetPixelRaw(x, y, flags);
    if (!m_pixels || m_width <= 0 || m_height <= 0)
        return 0;
    ClampOrWrap(x, y, flags);
    return LoadWidePixel(GetRow(y), x, bytes);
}

void IxaImage::SetPixelRaw64(int x, int y, uint64_t value, uint32_t flags)
{
    if (!ResolveWritePosition(x, y, flags))
        return;
    const int bytes = m_format.GetBytesPerPixel();
    // The value is in the image's own format, so it goes through ARGB and SetPixel converts it
    // back. The position is already resolved, which is why the flags need not be passed on.
    if (bytes <= 4)
        SetPixel(x, y, uint32_t(ConvertPixel64(value, m_format, Argb32Format())));
    else
        StoreWidePixel(GetRow(y), x, bytes, value);
}

uint32_t IxaImage::GetPixel(int x, int y, uint32_t flags) const
{
    if (m_format.GetBitsPerPixel() <= 32)
        return PixelToArgb32(GetPixelRaw(x, y, flags), m_format);
    return uint32_t(ConvertPixel64(GetPixelRaw64(x, y, flags), m_format, Argb32Format()));
}

void IxaImage::SetPixel(int x, int y, uint32_t argb)
{
    // There is no flags argument here, so outside positions are dropped rather than wrapped, and
    // before any conversion is done.
    if (!IsInside(x, y))
        return;
    if (m_format.GetBitsPerPixel() <= 32)
        SetPixelRaw(x, y, PixelFromArgb32(argb, m_format));
    else
        SetPixelRaw64(x, y, ConvertPixel64(argb, Argb32Format(), m_format));
}

uint64_t IxaImage::GetPixel64(int x, int y, uint32_t flags) const
{
    // The raw value is still in m_format even when it came from a narrow pixel, so one conversion
    // serves every width.
    return ConvertPixel64(GetPixelRaw64(x, y, flags), m_format, Argb64Format());
}

void IxaImage::SetPixel64(int x, int y, uint64_t argb64)
{
    if (!IsInside(x, y))
        return;
    SetPixelRaw64(x, y, ConvertPixel64(argb64, Argb64Format(), m_format));
}
