/*
 * Presents a wrapped accessor as 16 bits per channel by converting each row on its way in and out.
 * A read fetches the row into the row buffer in the wrapped format and converts it into the
 * caller's memory. A write can take two paths: WriteRows adds the grain and passes the row on,
 * while segment writers call FinishSegment on their pieces and then WriteFinishedRow for the
 * joined row. Both meet in WriteFinishedRow, which adds no grain, so each path applies it once.
 * Reads and writes share the row buffer and must not overlap.
 */
#include "methods/mph_view_accessor.h"

#include "image/line_conversion.h"
#include "methods/artificial_detail.h"
#include "methods/unsharp_mask_pass.h"

#include <algorithm>

MphViewImageAccessor::MphViewImageAccessor(ImageAccessor* wrapped) : m_wrapped(wrapped)
{
    m_rowBuffer.Init();
    m_noiseBuffer.Init();
    // Set to clamp in both directions whatever modes the wrapped accessor has.
    SetEdgeModes(EdgeClamp, EdgeClamp);
    SetPixelFormat(wrapped->GetPixelFormat().WithBitsPerChannel(16));
}

MphViewImageAccessor::~MphViewImageAccessor()
{
    m_rowBuffer.Free();
    m_noiseBuffer.Free();
}

int MphViewImageAccessor::GetWidth() const
{
    return m_wrapped->GetWidth();
}

int MphViewImageAccessor::GetHeight() const
{
    return m_wrapped->GetHeight();
}

bool MphViewImageAccessor::SizeRowBuffer(int count, const PixelFormat& working)
{
    // The buffer holds rows in the wrapped accessor's format too, which may take more bytes per pixel
    // than the 16-bit view (three 16-bit samples of a 64-bit RGB pixel are six of its eight bytes).
    const int bytesPerPixel =
        std::max({working.GetBytesPerPixel(), m_wrapped->GetPixelFormat().GetBytesPerPixel(), 1});
    // Sized by the wider format: 100 pixels at 6 bytes here and 8 bytes wrapped take 800 bytes. A
    // negative count asks for 0.
    return m_rowBuffer.SetSize(uint64_t(std::max(count, 0)) * uint64_t(bytesPerPixel));
}

void MphViewImageAccessor::ReadRows(int x, int y, int count, void* destination, GfxFilter* filter)
{
    const PixelFormat working = GetPixelFormat();
    if (count <= 0 || !SizeRowBuffer(count, working))
        return;
    const PixelFormat wrappedFormat = m_wrapped->GetPixelFormat();
    m_wrapped->ReadRows(x, y, count, m_rowBuffer.data, filter);
    ConvertPixelLine(wrappedFormat, m_rowBuffer.data, destination, working, false, count, true, false);
}

void MphViewImageAccessor::WriteRows(int x, int y, int count, const void* source, GfxFilter* filter)
{
    if (count <= 0)
        return;
    const void* row = source;
    if (m_noise) {
        const PixelFormat working = GetPixelFormat();
        // The source is const, so the grain needs a copy. It cannot be the row buffer, which
        // WriteFinishedRow fills while still reading this row.
        if (!m_noiseBuffer.SetSize(uint64_t(count) * uint64_t(working.GetBytesPerPixel())))
            return;
        AddGrain(x, y, count, source, m_noiseBuffer.data);
        row = m_noiseBuffer.data;
    }
    WriteFinishedRow(x, y, count, row, filter);
}

void MphViewImageAccessor::FinishSegment(int x, int y, int count, void* pixels)
{
    if (m_noise && count > 0)
        AddGrain(x, y, count, pixels, pixels);
}

void MphViewImageAccessor::AddGrain(int x, int y, int count, const void* source, void* destination) const
{
    // The grain's position is the pixel's, so a row cut into segments gets the grain it gets whole.
    const PixelFormat working = GetPixelFormat();
    // Each row starts 139 positions after the one above: x 10 in row 2 gives 10 + 278 = 288.
    // Widening before the multiplication keeps large rows from overflowing an int.
    GrainNoise::AddNoise(count, working.GetBitsPerChannel(), working.GetChannelCount(), working.GetBytesPerPixel(),
                         source, destination, m_noiseAmplitude, int64_t(x) + 139 * int64_t(y));
}

void MphViewImageAccessor::WriteFinishedRow(int x, int y, int count, const void* pixels, GfxFilter* filter)
{
    const PixelFormat working = GetPixelFormat();
    if (count <= 0 || !SizeRowBuffer(count, working))
        return;
    const PixelFormat wrappedFormat = m_wrapped->GetPixelFormat();
    // Converted before the choice below, so the post pass receives rows in the wrapped accessor's
    // format, not at the 16-bit working precision. The pixels passed in must not lie in the row
    // buffer.
    ConvertPixelLine(working, pixels, m_rowBuffer.data, wrappedFormat, false, count, true, false);
    if (m_postPass)
        m_postPass->PutRow(y, count, m_rowBuffer.data);
    else
        m_wrapped->WriteRows(x, y, count, m_rowBuffer.data, filter);
    // Reached on both routes, but not for a row dropped above.
    RowWritten(y);
}

void MphViewImageAccessor::RowWritten(int) {}
