// The two image accessors a resize job hands its method: ImageAccessorSourceImage reads the transformed
// source image of the job's document, ImageAccessorDestEncoder / ImageAccessorDestSave pass each
// finished row to the job's encoder. Both work at 16 bits per channel in the colour model of the job's
// target pixel format, and both follow the encoder's row order (a bottom-up encoder sees the source read
// upside down), so rows stream to the file with no frame buffer.
// Threads: one caller at a time (the job's thread, or the engine's serialised helpers); no own locks.
// Ownership: the job, its encoder, the source image and the in-memory target are borrowed; the job
// creates the accessors after its encoder started and deletes them after it ended.
// Failure: reads never fail (positions outside answer the nearest edge pixel, a missing line reads as
// zeros); a row the encoder refuses marks the job failed and aborted.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/image_accessor.h"
#include "image/pixel_format.h"

class FormatEncoder;
class IxaImage;
class ResizeBase;
class mnImage;

class ImageAccessorBase : public ImageAccessor {
public:
    // The working format becomes the line format of the document's source image at 16 bits per channel.
    explicit ImageAccessorBase(ResizeBase& job);

    // Row y clamped into the image, then FetchLine. The filter key is not used.
    void ReadRows(int x, int y, int count, void* destination, GfxFilter* filter) override;
    // count pixels of row y (inside the image) from column x (any), in the working format.
    virtual void FetchLine(int x, int y, int count, void* destination) = 0;

    // Rows are counted from the bottom when the encoder stores the last row first.
    bool IsFlipped() const;
    int MapRow(int y) const;

    // count pixels from column x of a row of rowWidth pixels in rowFormat into the working format;
    // columns before the row repeat its first pixel, columns after it its last.
    void CopyRowSegment(const uint8_t* row, PixelFormat rowFormat, int rowWidth, int x, int count,
                        uint8_t* destination);
    // count pixels of `format` into the working format.
    void ConvertIn(const uint8_t* pixels, PixelFormat format, int count, uint8_t* destination);
    // count pixels of the working format into `format`.
    void ConvertOut(const uint8_t* pixels, PixelFormat format, int count, uint8_t* destination);

    ResizeBase* GetJob() const { return m_job; }
    FormatEncoder* GetEncoder() const { return m_encoder; }

protected:
    ResizeBase* m_job;          // not owned
    FormatEncoder* m_encoder;   // the job's; not owned
};

class ImageAccessorSourceImage : public ImageAccessorBase {
public:
    explicit ImageAccessorSourceImage(ResizeBase& job);

    int GetWidth() const override;
    int GetHeight() const override;
    // Reading only.
    void WriteRows(int x, int y, int count, const void* source, GfxFilter* filter) override {}
    void FetchLine(int x, int y, int count, void* destination) override;

private:
    mnImage* m_sourceImage;  // the document's; not owned
};

class ImageAccessorDestEncoder : public ImageAccessorBase {
public:
    // target: the in-memory image the rows also land in (through the job's row writer), for read-back;
    // may be null.
    ImageAccessorDestEncoder(ResizeBase& job, IxaImage* target);

    // The size of the encoder's image description (0 once the encoder has ended).
    int GetWidth() const override;
    int GetHeight() const override;
    // Converts the row into the job's row writer for row y and hands it to the encoder. The column is
    // not used: every call fills a row from its first pixel, and rows reach the encoder in call order.
    void WriteRows(int x, int y, int count, const void* source, GfxFilter* filter) override;
    // Reads row y of the in-memory target back; nothing without one.
    void FetchLine(int x, int y, int count, void* destination) override;

    IxaImage* GetTargetImage() const { return m_target; }

private:
    IxaImage* m_target;  // not owned
    // The row with straight colours, for an output that cannot store premultiplied alpha.
    std::vector<uint16_t> m_straight;
};

// The accessor of a file or host output: nothing to read back.
class ImageAccessorDestSave : public ImageAccessorDestEncoder {
public:
    explicit ImageAccessorDestSave(ResizeBase& job);

    void ReadRows(int x, int y, int count, void* destination, GfxFilter* filter) override {}
};
