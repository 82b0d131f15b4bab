// IxaImageAccessor: an ImageAccessor over an in-memory IxaImage, used for the shared resource images of
// the filter hosts. Rows are copied when the working format is the image's own and converted through
// the line conversion otherwise; a write may go straight into the image's memory (BeginWrite).
// Threads: any number of threads may read an image nobody writes; writes belong to one writer.
// Ownership: the image is borrowed and must outlive the accessor (or be replaced with SetImage).
// Failure: none is reported. Positions outside the image (a rectangle larger than the image, a row
// beyond it, a failed conversion) read as zero bytes and drop their writes. Images of fewer than 8 bits
// per pixel are not addressable by column and read as zeros.
#pragma once

#include "filters/image_accessor.h"

class IxaImage;

class IxaImageAccessor : public ImageAccessor {
public:
    IxaImageAccessor();
    explicit IxaImageAccessor(IxaImage* image);

    // Binds an image (null: none): the rectangle becomes the image's size at (0, 0), the working
    // format the image's format, and every line cache goes.
    void SetImage(IxaImage* image);
    IxaImage* GetImage() const { return m_image; }
    // Accessor position (x, y) becomes image pixel (0, 0); the accessor reports width x height.
    void SetRect(int x, int y, int width, int height);
    IxaRect GetRect() const { return m_rect; }

    int GetWidth() const override { return m_rect.width; }
    int GetHeight() const override { return m_rect.height; }
    void ReadRows(int x, int y, int count, void* destination, GfxFilter* filter) override;
    void WriteRows(int x, int y, int count, const void* source, GfxFilter* filter) override;
    // Straight into the image when no direct write is open, the working format is the image's and the
    // segment lies inside it; otherwise the base's row buffer.
    void* BeginWrite(int x, int y, int width, GfxFilter* filter) override;
    void EndWrite(GfxFilter* filter) override;
    int GetFormatQuality(const PixelFormat& format) const override;

private:
    // Where the segment at accessor (x, y) meets the image: the first column of the image it touches,
    // how many pixels of the segment precede it and how many lie inside. False when no pixel does.
    bool ClipSegment(int x, int y, int count, int64_t& imageX, int64_t& imageY, int64_t& skipped,
                     int64_t& inside) const;

    IxaImage* m_image = nullptr;
    IxaRect m_rect{0, 0, 0, 0};
    bool m_directWrite = false;
};
