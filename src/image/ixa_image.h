// IxaImage: the in-memory raster. Width, height, a signed row stride (negative for bottom-up rows), a
// pointer to row 0 (the top row) and a PixelFormat, over memory the image owns (freed when it is
// re-created or destroyed) or merely wraps (never freed). No copies: views come from Attach*.
// No locks: any number of threads may read an image nobody writes; callers coordinate writers.
// Failures are reported, never thrown: Create, CreateFromMemory, MakeOwned and Convert return false
// (New returns null) when memory runs out or a size is impossible. Byte sizes and row offsets are
// 64-bit; rows wider than 2^31 bytes and rasters above kMaxRasterBytes are refused. Pixel reads clamp
// or wrap their coordinates (raw reads give 0 from an image without pixels); writes outside are dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/geometry.h"
#include "image/pixel_format.h"

class IxaImage {
public:
    // No machine this runs on holds a terabyte raster; larger requests fail before reaching the heap.
    static constexpr int64_t kMaxRasterBytes = int64_t(1) << 40;

    IxaImage();  // 0 x 0, 32-bit RGB (PixelLayoutBGRX8), no pixels
    explicit IxaImage(PixelFormat format);
    // Allocates; a failed allocation leaves an image without pixels (test HasPixels()).
    IxaImage(int width, int height, PixelFormat format, int stride = 0);
    // Wraps caller memory, which must outlive the image.
    IxaImage(void* pixels, int width, int height, PixelFormat format, int stride = 0);
    virtual ~IxaImage();
    IxaImage(const IxaImage&) = delete;
    IxaImage& operator=(const IxaImage&) = delete;

    // A new heap image with owned pixels, or null when they cannot be allocated.
    static IxaImage* New(int width, int height, PixelFormat format, int stride = 0);

    // (Re)allocates owned, uninitialised pixels; a stride of 0 means the default stride. An owned
    // buffer of the same byte size is reused. On failure the new size and format stay, without pixels.
    bool Create(int width, int height, PixelFormat format, int stride = 0);
    bool SetSize(int width, int height, int stride = 0);
    // Frees the owned buffer, then wraps the given memory.
    void Attach(void* pixels, int width, int height, PixelFormat format, int stride = 0);
    void AttachImage(const IxaImage& other);
    // A view of a rectangle of another image (same format and stride), clipped to that image; for
    // formats under 8 bits per pixel the view starts at the first pixel of x's byte.
    void AttachRect(const IxaImage& other, int x, int y, int width, int height);
    // Create, then copy height rows of the source, sourceStride bytes apart (0: the default stride).
    bool CreateFromMemory(const void* source, int width, int height, PixelFormat format, int sourceStride,
                          int stride = 0);
    // Replaces wrapped memory by an owned copy; true when the image owns its pixels (or has none)
    // afterwards. On failure it keeps wrapping the caller's memory.
    bool MakeOwned(int stride = 0);
    // Replaces a stride of 0 by the default for the width and format: whole bytes under 8 bits per
    // pixel, multiples of 4 bytes from 8 bits on. False (stride untouched) when the row would not fit
    // a 32-bit stride or the width is negative.
    static bool GetDefaultStride(int& stride, int width, PixelFormat format);

    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    int GetStride() const { return m_stride; }
    PixelFormat GetFormat() const { return m_format; }
    uint8_t* GetPixels() { return m_pixels; }
    const uint8_t* GetPixels() const { return m_pixels; }
    bool HasPixels() const { return m_pixels != nullptr; }
    bool OwnsPixels() const { return m_ownedBuffer != nullptr; }
    int64_t GetByteSize() const;             // height x |stride|
    int64_t GetRowOffset(int y) const;       // y x stride, from row 0
    uint8_t* GetRow(int y) { return m_pixels + GetRowOffset(y); }
    const uint8_t* GetRow(int y) const { return m_pixels + GetRowOffset(y); }

    // Single pixels. flags: 0x100 wraps coordinates (modulo the size) instead of clamping reads and
    // dropping writes. Raw values are the format's own bits (24-bit pixels as three little-endian
    // bytes); ARGB values are 0xAARRGGBB, 64-bit ARGB values have 16-bit channels (PixelLayoutBGRA16).
    void ClampOrWrap(int& x, int& y, uint32_t flags) const;
    // Where a single-pixel write lands: false when there are no pixels or the position lies outside
    // without 0x100; otherwise true, with an outside position wrapped into the image.
    bool ResolveWritePosition(int& x, int& y, uint32_t flags) const;
    uint32_t GetPixelRaw(int x, int y, uint32_t flags = 0) const;
    void SetPixelRaw(int x, int y, uint32_t value, uint32_t flags = 0);
    uint64_t GetPixelRaw64(int x, int y, uint32_t flags = 0) const;
    void SetPixelRaw64(int x, int y, uint64_t value, uint32_t flags = 0);
    uint32_t GetPixel(int x, int y, uint32_t flags = 0) const;
    void SetPixel(int x, int y, uint32_t argb);
    uint64_t GetPixel64(int x, int y, uint32_t flags = 0) const;
    void SetPixel64(int x, int y, uint64_t argb64);

    // Drawing and same-scale copies (image/raster_drawing.h has the flags word and the fill runs).
    void SetPixelBlended(int x, int y, uint32_t argb, uint32_t flags);
    void SetPixelBlended64(int x, int y, uint64_t argb64, uint32_t flags);
    void DrawRect(int x, int y, int width, int height, uint32_t argb, uint32_t flags = 0);
    void DrawHLine(int x1, int x2, int y, uint32_t argb, uint32_t flags = 0);
    void DrawVLine(int x, int y1, int y2, uint32_t argb, uint32_t flags = 0);
    void Fill(uint32_t argb, uint32_t flags = 0);
    // Copies a rectangle of this image to (dx, dy) of the destination, converting the format. The two
    // must not share pixel memory.
    void BlitRect(const IxaRect& source, IxaImage& dest, int dx, int dy, uint32_t flags = 0) const;
    void BlitTo(IxaImage& dest, int dx, int dy, uint32_t flags = 0) const;

    // Scaled copies and resampling (image/raster_scaling.h). Positions are 16.16 fixed point in 64 bits,
    // areas in 1/1024 pixel.
    void EnlargeBlit(const IxaRectF& source, IxaImage& dest, int dx, int dy, int dw, int dh,
                     uint32_t flags = 0) const;
    void EnlargeTo(IxaImage& dest, int dx, int dy, int dw, int dh, uint32_t flags = 0) const;
    void ScaledBlit(const IxaRectF& source, IxaImage& dest, int dx, int dy, int dw, int dh,
                    uint32_t flags = 0) const;
    void StretchBlitTo(IxaImage& dest, int dx, int dy, int dw, int dh, uint32_t flags = 0) const;
    // Changes size and/or format in place. False when the new pixels cannot be allocated; the image
    // then keeps its old pixels, size and format.
    bool Convert(int width, int height, PixelFormat format, int stride = 0, uint32_t flags = 0);
    bool Rescale(int width, int height, uint32_t flags = 0);
    bool ConvertFormat(PixelFormat format, int stride = 0);
    uint32_t GetPixelBicubic(int64_t x16, int64_t y16, uint32_t flags) const;
    uint64_t GetPixelBicubic64(int64_t x16, int64_t y16, uint32_t flags) const;
    uint32_t AverageArea(int64_t x, int64_t y, int64_t w, int64_t h) const;
    uint64_t AverageArea64(int64_t x, int64_t y, int64_t w, int64_t h) const;

private:
    void FreeOwned();
    void PlacePixels(uint8_t* block);
    void SwapWith(IxaImage& other);
    bool IsInside(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    uint8_t* m_pixels = nullptr;
    PixelFormat m_format;
    uint8_t* m_ownedBuffer = nullptr;
};

// Deletes *image (if any) and sets the pointer to null.
void DeleteIxaImage(IxaImage** image);

// Copies rowCount rows of rowBytes bytes, advancing each pointer by its own signed stride; one copy
// when both strides equal rowBytes. The blocks must not overlap.
void MemCopyStrided(void* dest, const void* source, size_t rowBytes, int64_t rowCount, int64_t destStride,
                    int64_t sourceStride);
