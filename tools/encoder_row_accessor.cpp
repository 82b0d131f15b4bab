/*
 * Streams rows to an encoder through one reused row buffer. WriteRows has WriteZeroRowsUpTo close
 * any gap, converts its segment into the buffer, and WriteRow hands it on and advances m_nextRow,
 * the cursor that decides which rows are still accepted. m_failed latches: once the constructor, a
 * conversion or the encoder sets it, no later row is passed on. Complete belongs after the last
 * WriteRows, since it moves the cursor to the image height.
 */
#include "encoder_row_accessor.h"

#include <algorithm>
#include <cstring>

#include "image/codec.h"
#include "image/line_conversion.h"

EncoderRowAccessor::EncoderRowAccessor(FormatEncoder* encoder, int width, int height,
                                       const PixelFormat& workingFormat)
    : m_encoder(encoder), m_width(width), m_height(height)
{
    SetPixelFormat(workingFormat);
    const qm::ImageInfo* info = encoder ? encoder->GetImageInfo() : nullptr;
    // Converting once, into the format the encoder chose, spares the encoder a second conversion.
    m_rowFormat = info ? info->GetPixelFormat() : workingFormat;
    if (!info || !m_row.Create(width, m_rowFormat, nullptr, info->GetPalette()) || !m_row.GetData())
        m_failed = true;
}

void EncoderRowAccessor::ReadRows(int, int, int count, void* destination, GfxFilter*)
{
    if (count > 0 && destination)
        std::memset(destination, 0, size_t(count) * size_t(GetPixelFormat().GetBytesPerPixel()));
}

void EncoderRowAccessor::WriteRows(int x, int y, int count, const void* source, GfxFilter*)
{
    // The gap is filled before this row's pixels go in, because zero rows use the same buffer.
    // With m_nextRow at 2, y = 5 first writes rows 2, 3 and 4.
    if (m_failed || !source || y < m_nextRow || y >= m_height || !WriteZeroRowsUpTo(y))
        return;
    uint8_t* row = m_row.GetData();
    const int64_t rowBytes = m_row.GetByteCount();
    // Clipped in 64 bits, so x + count cannot overflow. x = -2, count = 10 and width 6 give 0 to
    // 6, read from the third source pixel.
    const int64_t from = std::max<int64_t>(x, 0), to = std::min<int64_t>(int64_t(x) + count, m_width);
    const size_t outBytes = size_t(m_rowFormat.GetBytesPerPixel());
    // A segment narrower than the image leaves the rest of the row black.
    if (from > 0 || to < m_width)
        std::memset(row, 0, size_t(rowBytes));
    if (from < to) {
        const PixelFormat working = GetPixelFormat();
        const auto* in = static_cast<const uint8_t*>(source) + size_t(from - x) * size_t(working.GetBytesPerPixel());
        if (!ConvertPixelLine(working, in, row + size_t(from) * outBytes, m_rowFormat, false, int(to - from), true,
                              false)) {
            m_failed = true;
            return;
        }
    }
    WriteRow();
}

bool EncoderRowAccessor::Complete()
{
    return WriteZeroRowsUpTo(m_height);
}

bool EncoderRowAccessor::WriteZeroRowsUpTo(int y)
{
    while (!m_failed && m_nextRow < y) {
        std::memset(m_row.GetData(), 0, size_t(m_row.GetByteCount()));
        WriteRow();
    }
    return !m_failed;
}

bool EncoderRowAccessor::WriteRow()
{
    if (!m_encoder->WriteLine(m_row))
        m_failed = true;
    ++m_nextRow;
    return !m_failed;
}
