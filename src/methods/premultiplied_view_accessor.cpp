/*
 * Lets a method work on colours weighted by alpha while the wrapped accessor keeps unweighted
 * ones. Reads convert to the view's format if the formats differ and then multiply; writes copy
 * the row, divide, and convert back if needed. The weighing is done in the view's format, so that
 * format decides whether it happens at all. PremultipliedRun creates the source and destination
 * views together, so that what one multiplies the other divides again.
 */
#include "methods/premultiplied_view_accessor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "image/line_conversion.h"
#include "methods/method_job.h"

namespace {

// Each colour sample of count pixels replaced by op(sample, alpha); pixels of full alpha stay.
template <class Sample, class Op>
void ForEachColour(Sample* samples, int count, int perPixel, int alphaIndex, uint32_t top, Op op)
{
    for (int i = 0; i < count; ++i) {
        Sample* pixel = samples + int64_t(i) * perPixel;
        const uint32_t alpha = pixel[alphaIndex];
        // At full alpha both formulas give back the same colour, so skipping the pixel only saves
        // work.
        if (alpha == top)
            continue;
        for (int s = 0; s < perPixel; ++s)
            if (s != alphaIndex)
                pixel[s] = Sample(op(uint64_t(pixel[s]), alpha));
    }
}

template <class Sample>
void Weigh(Sample* samples, int count, int perPixel, int alphaIndex, uint32_t top, bool multiply)
{
    if (multiply) {
        // Adding half the divisor rounds to nearest: at 8 bits, colour 200 with alpha 128 gives
        // (25600 + 127) / 255 = 100.
        ForEachColour(samples, count, perPixel, alphaIndex, top,
                      [top](uint64_t c, uint32_t a) { return (c * a + top / 2) / top; });
    } else {
        // Sharpening after the mixing can leave a colour above its alpha: it stops at the top.
        ForEachColour(samples, count, perPixel, alphaIndex, top, [top](uint64_t c, uint32_t a) {
            // Alpha 0 would divide by zero, so the colour becomes 0. Colour 100 with alpha 128
            // gives (25500 + 64) / 128 = 199, so a round trip from 200 can lose a level. Colour
            // 200 with alpha 100 would give 510 and is held at 255.
            return a == 0 ? uint64_t(0) : std::min<uint64_t>((c * top + a / 2) / a, top);
        });
    }
}

void WeighLine(const PixelFormat& format, void* pixels, int count, bool multiply)
{
    // Other formats pass through unchanged in both directions.
    if (!PremultipliedViewAccessor::Handles(format))
        return;
    const int alpha = format.GetAlphaSampleIndex();
    // The step between pixels is counted in samples, not bytes: an 8-byte pixel of 16-bit samples
    // is 4 steps long.
    if (format.GetBitsPerChannel() == 16)
        Weigh(static_cast<uint16_t*>(pixels), count, format.GetBytesPerPixel() / 2, alpha, 65535, multiply);
    else
        Weigh(static_cast<uint8_t*>(pixels), count, format.GetBytesPerPixel(), alpha, 255, multiply);
}

}  // namespace

PremultipliedViewAccessor::PremultipliedViewAccessor(ImageAccessor* wrapped) : m_wrapped(wrapped)
{
    m_workingRow.Init();
    m_wrappedRow.Init();
    // The edge modes are taken over from the wrapped accessor, so reads past the border follow the
    // same rule with or without the view.
    SetEdgeModes(wrapped->GetColumnEdgeMode(), wrapped->GetRowEdgeMode());
    SetPixelFormat(wrapped->GetPixelFormat());
}

PremultipliedViewAccessor::~PremultipliedViewAccessor()
{
    m_workingRow.Free();
    m_wrappedRow.Free();
}

bool PremultipliedViewAccessor::Handles(const PixelFormat& format)
{
    const int bits = format.GetBitsPerChannel();
    const int bytes = format.GetBytesPerPixel();
    // The byte count must equal the channels' own size, which rules out padding: 8-bit RGBA has 4
    // bytes for 4 channels and passes. Exactly one channel may be something other than colour,
    // because the weighing treats every sample except the alpha as colour.
    return format.IsValid() && !format.IsPaletted() && (bits == 8 || bits == 16) && bytes > 0 &&
           format.GetBitsPerPixel() == bytes * 8 && bytes == format.GetChannelCount() * (bits / 8) &&
           format.GetAlphaSampleIndex() >= 0 && format.GetChannelCount() - format.GetColourChannelCount() == 1;
}

int PremultipliedViewAccessor::GetWidth() const
{
    return m_wrapped->GetWidth();
}

int PremultipliedViewAccessor::GetHeight() const
{
    return m_wrapped->GetHeight();
}

void PremultipliedViewAccessor::ReadRows(int x, int y, int count, void* destination, GfxFilter* filter)
{
    if (count <= 0)
        return;
    const PixelFormat working = GetPixelFormat();
    const PixelFormat wrappedFormat = m_wrapped->GetPixelFormat();
    // With equal formats the row goes straight into the caller's memory and needs no buffer.
    if (wrappedFormat.IsSameAs(working)) {
        m_wrapped->ReadRows(x, y, count, destination, filter);
    } else {
        // Several readers may read at once, each on its own thread.
        thread_local std::vector<uint8_t> row;
        try {
            row.resize(size_t(count) * size_t(std::max(wrappedFormat.GetBytesPerPixel(), 1)));
        } catch (const std::bad_alloc&) {
            // Leaves before anything is read or weighed, so the destination keeps its earlier
            // contents.
            return;
        }
        m_wrapped->ReadRows(x, y, count, row.data(), filter);
        ConvertPixelLine(wrappedFormat, row.data(), destination, working, false, count, true, false);
    }
    // Comes after any conversion, since the alpha position and sample size used are those of the
    // view's format.
    WeighLine(working, destination, count, true);
}

void PremultipliedViewAccessor::WriteRows(int x, int y, int count, const void* source, GfxFilter* filter)
{
    const PixelFormat working = GetPixelFormat();
    if (count <= 0 || !m_workingRow.SetSize(uint64_t(count) * uint64_t(std::max(working.GetBytesPerPixel(), 1))))
        return;
    // The division works in place and the source is const, so it runs on a copy and the caller's
    // row stays premultiplied.
    std::memcpy(m_workingRow.data, source, size_t(count) * size_t(working.GetBytesPerPixel()));
    WeighLine(working, m_workingRow.data, count, false);
    const PixelFormat wrappedFormat = m_wrapped->GetPixelFormat();
    if (wrappedFormat.IsSameAs(working)) {
        m_wrapped->WriteRows(x, y, count, m_workingRow.data, filter);
        return;
    }
    if (!m_wrappedRow.SetSize(uint64_t(count) * uint64_t(std::max(wrappedFormat.GetBytesPerPixel(), 1))))
        return;
    // Needs a second buffer because the divided row is still being read while the converted one is
    // written.
    ConvertPixelLine(working, m_workingRow.data, m_wrappedRow.data, wrappedFormat, false, count, true, false);
    m_wrapped->WriteRows(x, y, count, m_wrappedRow.data, filter);
}

PremultipliedRun::PremultipliedRun(ImageAccessor& source, ImageAccessor& dest, const mnMethodJob& job)
    : m_source(source), m_dest(dest)
{
    // Both formats must qualify. If only the source did, its colours would be multiplied and never
    // divided on the way out.
    if (!job.HasUnassociatedAlpha() || !PremultipliedViewAccessor::Handles(source.GetPixelFormat()) ||
        !PremultipliedViewAccessor::Handles(dest.GetPixelFormat()))
        return;
    m_sourceView.reset(new (std::nothrow) PremultipliedViewAccessor(&source));
    m_destView.reset(new (std::nothrow) PremultipliedViewAccessor(&dest));
    // One view alone would leave the multiplication or the division without its counterpart, so if
    // either allocation fails both are dropped and the run uses the plain accessors.
    if (!m_sourceView || !m_destView) {
        m_sourceView.reset();
        m_destView.reset();
    }
}
