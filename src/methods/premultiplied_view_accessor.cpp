#include "methods/premultiplied_view_accessor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "image/line_conversion.h"
#include "methods/method_job.h"

namespace {

template <class Sample>
void Premultiply(Sample* samples, int count, int perPixel, int alphaIndex, uint32_t top)
{
    for (int i = 0; i < count; ++i) {
        Sample* pixel = samples + int64_t(i) * perPixel;
        const uint32_t alpha = pixel[alphaIndex];
        if (alpha == top)
            continue;
        for (int s = 0; s < perPixel; ++s)
            if (s != alphaIndex)
                pixel[s] = Sample((uint64_t(pixel[s]) * alpha + top / 2) / top);
    }
}

// Sharpening after the mixing can leave a colour above its alpha: it stops at the top.
template <class Sample>
void Straighten(Sample* samples, int count, int perPixel, int alphaIndex, uint32_t top)
{
    for (int i = 0; i < count; ++i) {
        Sample* pixel = samples + int64_t(i) * perPixel;
        const uint32_t alpha = pixel[alphaIndex];
        if (alpha == top)
            continue;
        for (int s = 0; s < perPixel; ++s)
            if (s != alphaIndex)
                pixel[s] = Sample(alpha == 0 ? 0 : std::min<uint64_t>((uint64_t(pixel[s]) * top + alpha / 2) / alpha, top));
    }
}

void Weigh(const PixelFormat& format, void* pixels, int count, bool multiply)
{
    if (!PremultipliedViewAccessor::Handles(format))
        return;
    const int alpha = format.GetAlphaSampleIndex();
    if (format.GetBitsPerChannel() == 16) {
        const int perPixel = format.GetBytesPerPixel() / 2;
        auto* samples = static_cast<uint16_t*>(pixels);
        multiply ? Premultiply(samples, count, perPixel, alpha, 65535) : Straighten(samples, count, perPixel, alpha, 65535);
    } else {
        const int perPixel = format.GetBytesPerPixel();
        auto* samples = static_cast<uint8_t*>(pixels);
        multiply ? Premultiply(samples, count, perPixel, alpha, 255) : Straighten(samples, count, perPixel, alpha, 255);
    }
}

}  // namespace

PremultipliedViewAccessor::PremultipliedViewAccessor(ImageAccessor* wrapped) : m_wrapped(wrapped)
{
    m_workingRow.Init();
    m_wrappedRow.Init();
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
    if (wrappedFormat.IsSameAs(working)) {
        m_wrapped->ReadRows(x, y, count, destination, filter);
    } else {
        if (!m_wrappedRow.SetSize(uint64_t(count) * uint64_t(std::max(wrappedFormat.GetBytesPerPixel(), 1))))
            return;
        m_wrapped->ReadRows(x, y, count, m_wrappedRow.data, filter);
        ConvertPixelLine(wrappedFormat, m_wrappedRow.data, destination, working, false, count, true, false);
    }
    Weigh(working, destination, count, true);
}

void PremultipliedViewAccessor::WriteRows(int x, int y, int count, const void* source, GfxFilter* filter)
{
    const PixelFormat working = GetPixelFormat();
    if (count <= 0 || !m_workingRow.SetSize(uint64_t(count) * uint64_t(std::max(working.GetBytesPerPixel(), 1))))
        return;
    std::memcpy(m_workingRow.data, source, size_t(count) * size_t(working.GetBytesPerPixel()));
    Weigh(working, m_workingRow.data, count, false);
    const PixelFormat wrappedFormat = m_wrapped->GetPixelFormat();
    if (wrappedFormat.IsSameAs(working)) {
        m_wrapped->WriteRows(x, y, count, m_workingRow.data, filter);
        return;
    }
    if (!m_wrappedRow.SetSize(uint64_t(count) * uint64_t(std::max(wrappedFormat.GetBytesPerPixel(), 1))))
        return;
    ConvertPixelLine(working, m_workingRow.data, m_wrappedRow.data, wrappedFormat, false, count, true, false);
    m_wrapped->WriteRows(x, y, count, m_wrappedRow.data, filter);
}

PremultipliedRun::PremultipliedRun(ImageAccessor& source, ImageAccessor& dest, const mnMethodJob& job)
    : m_source(source), m_dest(dest)
{
    if (!job.HasUnassociatedAlpha() || !PremultipliedViewAccessor::Handles(source.GetPixelFormat()) ||
        !PremultipliedViewAccessor::Handles(dest.GetPixelFormat()))
        return;
    m_sourceView.reset(new (std::nothrow) PremultipliedViewAccessor(&source));
    m_destView.reset(new (std::nothrow) PremultipliedViewAccessor(&dest));
    if (!m_sourceView || !m_destView) {
        m_sourceView.reset();
        m_destView.reset();
    }
}
