/*
 * Supplies a resize with source rows and takes its finished rows, converting between stored pixel
 * layouts and a working layout with 16 bits per channel. For reading, ReadRows limits the row
 * number, a derived FetchLine finds the stored row, and CopyRowSegment repeats edge pixels and
 * converts through ConvertIn. For writing, WriteRows divides by alpha if the job asks for it,
 * converts through ConvertOut into the job's row and passes that to the encoder. The base
 * constructor takes the encoder and the working layout from the job, so the job must have both by
 * then.
 */
#include "documents/job_image_accessors.h"

#include <algorithm>
#include <cstring>

#include "documents/resize_document.h"
#include "documents/resize_job.h"
#include "documents/source_image.h"
#include "image/codec.h"
#include "image/ixa_image.h"
#include "image/line_conversion.h"
#include "image/pixel_row.h"

namespace {

// Built from the source's layout, not the encoder's, so the change to the output's layout is left
// to ConvertOut.
PixelFormat WorkingFormatOf(ResizeBase& job)
{
    FilterDoc* document = job.GetFilterDoc();
    if (!document)
        return PixelFormat();
    return document->GetSourceImage().GetLineFormat().WithBitsPerChannel(16);
}

// True for layouts of whole bytes per channel at this depth, where samples sit one after another.
bool HasPlainSamples(PixelFormat format, int bits)
{
    // Callers rely on this to compute samples per pixel as bytes divided by sample size. A pixel
    // of 48 bits in 6 bytes passes for 16-bit samples: 6 * 8 is 48 and 6 % 2 is 0.
    const int bytes = format.GetBytesPerPixel();
    return format.IsValid() && !format.IsPaletted() && format.GetBitsPerChannel() == bits && bytes > 0 &&
           format.GetBitsPerPixel() == bytes * 8 && bytes % (bits / 8) == 0;
}


// Copies count pixels of 16-bit samples between layouts of inSamples and outSamples samples a pixel:
// the samples both have, the rest of the output 0.
void CopySamples16(const uint8_t* pixels, int inSamples, int count, uint8_t* destination, int outSamples)
{
    if (inSamples == outSamples) {
        std::memcpy(destination, pixels, size_t(count) * size_t(outSamples) * 2);
        return;
    }
    // Samples are matched by position alone: going from 4 to 3 drops the last one, going from 3 to
    // 4 sets the fourth to 0.
    const int shared = std::min(inSamples, outSamples);
    for (int i = 0; i < count; ++i) {
        uint16_t* out = reinterpret_cast<uint16_t*>(destination) + int64_t(i) * outSamples;
        std::memcpy(out, pixels + int64_t(i) * inSamples * 2, size_t(shared) * 2);
        std::fill(out + shared, out + outSamples, uint16_t(0));
    }
}

// Divides the colours of count pixels of 16-bit samples by their alpha, rounded; colours of a pixel
// without alpha become 0. Sharpening can leave a colour above its alpha: it stops at white.
void StraightenAlpha16(uint16_t* samples, int count, int samplesPerPixel, int alphaIndex)
{
    for (int i = 0; i < count; ++i) {
        uint16_t* pixel = samples + int64_t(i) * samplesPerPixel;
        const uint32_t alpha = pixel[alphaIndex];
        // At full alpha the division would give back the same colours.
        if (alpha == 65535)
            continue;
        for (int s = 0; s < samplesPerPixel; ++s) {
            if (s == alphaIndex)
                continue;
            // Adding half the alpha rounds to nearest: colour 10000 at alpha 32768 gives 655366384
            // / 32768, which is 20000. Alpha 0 is handled apart to avoid dividing by zero.
            const uint64_t straight = alpha == 0 ? 0 : (uint64_t(pixel[s]) * 65535 + alpha / 2) / alpha;
            pixel[s] = uint16_t(std::min<uint64_t>(straight, 65535));
        }
    }
}

}  // namespace

// ---- ImageAccessorBase ----

ImageAccessorBase::ImageAccessorBase(ResizeBase& job) : m_job(&job), m_encoder(job.GetEncoder())
{
    SetPixelFormat(WorkingFormatOf(job));
}

bool ImageAccessorBase::IsFlipped() const
{
    // The encoder decides this for the source accessor too, so source rows are read in reverse
    // when the output is stored bottom up.
    return m_encoder && m_encoder->IsBottomUp();
}

int ImageAccessorBase::MapRow(int y) const
{
    // With 100 rows, a flipped row 0 becomes 99 and row 99 becomes 0. With no rows, a flipped row
    // 0 becomes -1, so callers test for negative results.
    return IsFlipped() ? GetHeight() - 1 - y : y;
}

void ImageAccessorBase::ReadRows(int x, int y, int count, void* destination, GfxFilter* /*filter*/)
{
    const int height = GetHeight();
    if (count <= 0 || !destination)
        return;
    // Must come before the clamp, whose upper bound would otherwise be -1, below its lower bound.
    if (height <= 0) {
        std::memset(destination, 0, size_t(count) * size_t(GetPixelFormat().GetBytesPerPixel()));
        return;
    }
    // Rows outside the image repeat the nearest edge row: with 100 rows, y = -3 reads row 0 and y
    // = 104 reads row 99. Columns are left to CopyRowSegment.
    FetchLine(x, std::clamp(y, 0, height - 1), count, destination);
}

// Fills the output in up to three runs: copies of the first pixel, the part inside the row, copies
// of the last pixel. For a row of 10 pixels, x = -2 and count = 15 give 2 copies of column 0,
// columns 0 to 9, then 3 copies of column 9.
void ImageAccessorBase::CopyRowSegment(const uint8_t* row, PixelFormat rowFormat, int rowWidth, int x, int count,
                                       uint8_t* destination)
{
    const int64_t outBytes = GetPixelFormat().GetBytesPerPixel();
    if (count <= 0)
        return;
    // A missing row still gives defined pixels, all zero, because the caller goes on to use the
    // buffer.
    if (!row || rowWidth <= 0 || outBytes <= 0) {
        if (outBytes > 0)
            std::memset(destination, 0, size_t(count) * size_t(outBytes));
        return;
    }
    const int64_t inBits = rowFormat.GetBitsPerPixel();
    // Columns in 64 bits: x + count may pass the 32-bit range.
    int64_t column = x;
    int64_t remaining = count;
    uint8_t* out = destination;
    auto repeatPixel = [&](int64_t sourceColumn, int64_t times) {
        if (times <= 0)
            return;
        // The edge pixel is converted once, and its finished bytes are then copied for the other
        // repeats.
        ConvertIn(row + sourceColumn * inBits / 8, rowFormat, 1, out);
        for (int64_t i = 1; i < times; ++i)
            std::memcpy(out + i * outBytes, out, size_t(outBytes));
        out += times * outBytes;
        remaining -= times;
        column += times;
    };
    // The smaller of the two counts keeps a segment wholly left of the row within the buffer: x =
    // -20 with count 5 writes 5 pixels, not 20.
    if (column < 0)
        repeatPixel(0, std::min(remaining, -column));
    // A segment that starts at or past the right edge skips this run and is filled from the last
    // column.
    if (remaining > 0 && column < rowWidth) {
        const int64_t inside = std::min<int64_t>(rowWidth - column, remaining);
        ConvertIn(row + column * inBits / 8, rowFormat, int(inside), out);
        out += inside * outBytes;
        remaining -= inside;
        column += inside;
    }
    if (remaining > 0)
        repeatPixel(rowWidth - 1, remaining);
}

// Plain 16-bit samples are copied and plain 8-bit ones widened here; other layouts go to the
// general line converter.
void ImageAccessorBase::ConvertIn(const uint8_t* pixels, PixelFormat format, int count, uint8_t* destination)
{
    const PixelFormat working = GetPixelFormat();
    const int outSamples = working.GetBytesPerPixel() / 2;
    if (count <= 0)
        return;
    if (HasPlainSamples(working, 16)) {
        if (HasPlainSamples(format, 16)) {
            CopySamples16(pixels, format.GetBytesPerPixel() / 2, count, destination, outSamples);
            return;
        }
        if (HasPlainSamples(format, 8)) {
            const int inSamples = format.GetBytesPerPixel();
            if (inSamples == outSamples) {
                uint16_t* out = reinterpret_cast<uint16_t*>(destination);
                const int64_t samples = int64_t(count) * inSamples;
                // The factor 257 maps the full range exactly: 255 becomes 65535, and 128 becomes
                // 32896.
                for (int64_t i = 0; i < samples; ++i)
                    out[i] = uint16_t(pixels[i] * 257);
                return;
            }
            const int shared = std::min(inSamples, outSamples);
            for (int i = 0; i < count; ++i) {
                const uint8_t* in = pixels + int64_t(i) * inSamples;
                uint16_t* out = reinterpret_cast<uint16_t*>(destination) + int64_t(i) * outSamples;
                for (int s = 0; s < shared; ++s)
                    out[s] = uint16_t(in[s] * 257);
                std::fill(out + shared, out + outSamples, uint16_t(0));
            }
            return;
        }
    }
    // A failed conversion leaves zeros rather than whatever the buffer held before.
    if (!ConvertPaletteLine(pixels, destination, format, working, false, count, nullptr))
        std::memset(destination, 0, size_t(count) * size_t(working.GetBytesPerPixel()));
}

// The counterpart of ConvertIn, with the same choice of paths; the working layout is now the
// input.
void ImageAccessorBase::ConvertOut(const uint8_t* pixels, PixelFormat format, int count, uint8_t* destination)
{
    const PixelFormat working = GetPixelFormat();
    const int inSamples = working.GetBytesPerPixel() / 2;
    if (count <= 0)
        return;
    if (HasPlainSamples(working, 16)) {
        const uint16_t* in = reinterpret_cast<const uint16_t*>(pixels);
        if (HasPlainSamples(format, 16)) {
            CopySamples16(pixels, inSamples, count, destination, format.GetBytesPerPixel() / 2);
            return;
        }
        if (HasPlainSamples(format, 8)) {
            const int outSamples = format.GetBytesPerPixel();
            if (outSamples == inSamples) {
                // One flat loop over the row's samples, which the compiler vectorises: every saved row
                // passes here on the thread that delivers rows in order.
                const int64_t samples = int64_t(count) * inSamples;
                // The shift cuts off the low byte without rounding: 32768 to 33023 all become 128.
                for (int64_t i = 0; i < samples; ++i)
                    destination[i] = uint8_t(in[i] >> 8);
                return;
            }
            const int shared = std::min(inSamples, outSamples);
            for (int i = 0; i < count; ++i) {
                const uint16_t* from = in + int64_t(i) * inSamples;
                uint8_t* out = destination + int64_t(i) * outSamples;
                // The high byte: a sample read in as v x 257 comes back as v.
                for (int s = 0; s < shared; ++s)
                    out[s] = uint8_t(from[s] >> 8);
                std::fill(out + shared, out + outSamples, uint8_t(0));
            }
            return;
        }
    }
    ConvertPaletteLine(pixels, destination, working, format, false, count, nullptr);
}

// ---- ImageAccessorSourceImage ----

ImageAccessorSourceImage::ImageAccessorSourceImage(ResizeBase& job)
    : ImageAccessorBase(job), m_sourceImage(job.GetFilterDoc() ? &job.GetFilterDoc()->GetSourceImage() : nullptr)
{
}

// Width and height are those of the crop, not of the whole image, and set where edge pixels start
// to repeat.
int ImageAccessorSourceImage::GetWidth() const
{
    return m_sourceImage ? m_sourceImage->GetCroppedSize().width : 0;
}

int ImageAccessorSourceImage::GetHeight() const
{
    return m_sourceImage ? m_sourceImage->GetCroppedSize().height : 0;
}

void ImageAccessorSourceImage::FetchLine(int x, int y, int count, void* destination)
{
    if (!m_sourceImage || count <= 0)
        return;
    const int width = GetWidth();
    const int line = MapRow(y);
    // The full width is requested even for a short segment, since CopyRowSegment counts columns
    // from 0 and may need the last pixel. The sign test comes before the cast, which would turn -1
    // into a huge row number.
    const uint8_t* row = width > 0 && line >= 0 ? m_sourceImage->GetLine(0, uint32_t(line), uint32_t(width)) : nullptr;
    CopyRowSegment(row, m_sourceImage->GetLineFormat(), width, x, count, static_cast<uint8_t*>(destination));
}

// ---- ImageAccessorDestEncoder ----

ImageAccessorDestEncoder::ImageAccessorDestEncoder(ResizeBase& job, IxaImage* target)
    : ImageAccessorBase(job), m_target(target)
{
}

int ImageAccessorDestEncoder::GetWidth() const
{
    const qm::ImageInfo* info = m_encoder ? m_encoder->GetImageInfo() : nullptr;
    return info ? info->GetWidth() : 0;
}

int ImageAccessorDestEncoder::GetHeight() const
{
    // The size comes from the encoder's description and not from m_target, so FetchLine checks its
    // row against the target's own height as well.
    const qm::ImageInfo* info = m_encoder ? m_encoder->GetImageInfo() : nullptr;
    return info ? info->GetHeight() : 0;
}

void ImageAccessorDestEncoder::WriteRows(int /*x*/, int y, int count, const void* source, GfxFilter* /*filter*/)
{
    PixelRow* row = m_job->GetWriter(y);
    // There is no result to return, so a failure is recorded in the job.
    if (!row || !row->GetData() || !m_encoder || !source) {
        m_job->MarkFailed();
        return;
    }
    // Pixels beyond the width of the job's row are dropped.
    const int pixels = std::min(count, row->GetWidth());
    const uint8_t* samples = static_cast<const uint8_t*>(source);
    const PixelFormat working = GetPixelFormat();
    const int alphaIndex = working.GetAlphaSampleIndex();
    if (m_job->StraightensOutputAlpha() && HasPlainSamples(working, 16) && alphaIndex >= 0 && pixels > 0) {
        const int perPixel = working.GetBytesPerPixel() / 2;
        // The caller's samples are read-only, so the division works on a copy. The buffer is a
        // member that keeps its memory between rows, so one accessor must not write two rows at
        // the same time.
        m_straight.assign(static_cast<const uint16_t*>(source),
                          static_cast<const uint16_t*>(source) + int64_t(pixels) * perPixel);
        // Has to precede ConvertOut, which may drop the alpha sample when the output has fewer
        // samples per pixel.
        StraightenAlpha16(m_straight.data(), pixels, perPixel, alphaIndex);
        samples = reinterpret_cast<const uint8_t*>(m_straight.data());
    }
    ConvertOut(samples, row->GetPixelFormat(), pixels, row->GetData());
    if (!m_encoder->WriteLine(*row))
        m_job->MarkFailed();
}

void ImageAccessorDestEncoder::FetchLine(int x, int y, int count, void* destination)
{
    const int line = MapRow(y);
    // ImageAccessorDestSave passes no target, so for it this returns with the destination
    // untouched.
    if (!m_target || !m_target->HasPixels() || line < 0 || line >= m_target->GetHeight())
        return;
    CopyRowSegment(m_target->GetRow(line), m_target->GetFormat(), m_target->GetWidth(), x, count,
                   static_cast<uint8_t*>(destination));
}

// ---- ImageAccessorDestSave ----

ImageAccessorDestSave::ImageAccessorDestSave(ResizeBase& job) : ImageAccessorDestEncoder(job, nullptr) {}
