/*
 * Lets one filter read another's output as if it were an image, producing rows on demand.
 * Consumers register their rectangles first; the registration that brings the count to m_consumers
 * starts the producer's run over their union, and the last release ends it. In between, ReadRows
 * aims the write side at the requested buffer and calls the producer, whose write lands in
 * WriteRows and is converted straight into that buffer.
 */
#include "filters/sub_filter_accessors.h"

#include <algorithm>
#include <cstring>

#include "filters/filter_host.h"
#include "filters/gfx_filter.h"
#include "image/line_conversion.h"

void ReportSubFilterRow(GfxFilter* filter, int y, const IxaRect& measure)
{
    if (measure.height <= 0)
        return;
    // Consumers may read rows outside the rectangle they registered (edge rows of a window), which
    // would otherwise report lines before the start or past the end.
    const int64_t line = std::clamp<int64_t>(int64_t(y) - measure.y, 0, measure.height);
    filter->GetHost()->ReportProgress(filter->GetProgressId(), int(line), float(double(line) / measure.height));
}

SubFilterImageAccessor::SubFilterImageAccessor(GfxFilter* producer)
    : m_writeSide(new SubFilterWriteImageAccessor(this)), m_producer(producer)
{
}

SubFilterImageAccessor::~SubFilterImageAccessor()
{
    delete m_writeSide;
}

void SubFilterImageAccessor::AddUser(const IxaRect& sourceRect, GfxFilter* consumer)
{
    // The first registration of a round restarts the union; edges left from the previous round are
    // ignored while this flag is set.
    if (m_registered == 0)
        m_requestEmpty = true;
    ++m_registered;
    // A rectangle without area asks for nothing.
    if (sourceRect.width > 0 && sourceRect.height > 0) {
        // Edges are kept in 64 bits because x + width may exceed the int range.
        const int64_t left = sourceRect.x, top = sourceRect.y;
        const int64_t right = left + sourceRect.width, bottom = top + sourceRect.height;
        if (m_requestEmpty) {
            m_requestLeft = left, m_requestTop = top, m_requestRight = right, m_requestBottom = bottom;
            m_requestEmpty = false;
        } else {
            m_requestLeft = std::min(m_requestLeft, left);
            m_requestTop = std::min(m_requestTop, top);
            m_requestRight = std::max(m_requestRight, right);
            m_requestBottom = std::max(m_requestBottom, bottom);
        }
    }
    ImageAccessor::AddUser(sourceRect, consumer);
    // Earlier consumers are only recorded. Once the producer has begun, a later registration does
    // not start it again or enlarge its rectangle.
    if (m_registered != m_consumers || m_producerBegun)
        return;
    ImageAccessor::AddUser(sourceRect, m_producer);
    m_requestedRect = IxaRect(0, 0, 0, 0);
    if (!m_requestEmpty) {
        // The union is clipped to the size given to SetSize. If nothing remains, the run still
        // begins, with an empty rectangle.
        const int64_t left = std::max<int64_t>(m_requestLeft, 0), top = std::max<int64_t>(m_requestTop, 0);
        const int64_t right = std::min<int64_t>(m_requestRight, m_width);
        const int64_t bottom = std::min<int64_t>(m_requestBottom, m_height);
        if (right > left && bottom > top)
            m_requestedRect = IxaRect(int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top));
    }
    m_producerBegun = true;
    BeginRun(m_producer, m_requestedRect, m_producerImageWidth, m_producerImageHeight, GetPixelFormat());
}

void SubFilterImageAccessor::ReleaseFilter(GfxFilter* consumer)
{
    if (m_registered > 0)
        --m_registered;
    ImageAccessor::ReleaseFilter(consumer);
    // A release before the producer has begun only lowers the count; there is no run to finish
    // yet.
    if (m_registered != 0 || !m_producerBegun)
        return;
    m_producerBegun = false;
    FinishRun(m_producer);
    ImageAccessor::ReleaseFilter(m_producer);
}

void SubFilterImageAccessor::ReadRows(int x, int y, int count, void* destination, GfxFilter*)
{
    if (count <= 0 || !destination)
        return;
    if (m_producerBegun) {
        m_writeSide->SetDestination(destination, count);
        m_producer->ProcessLines(x, y, count, m_writeSide);
        // WriteRows clears the destination when it accepts a row, so null here means the producer
        // delivered. Otherwise the pointer is withdrawn below, so that a late write cannot reach a
        // buffer the consumer has taken back.
        if (!m_writeSide->GetDestination()) {
            ReportSubFilterRow(m_producer, y, m_producer->GetDestRect());
            return;
        }
        m_writeSide->SetDestination(nullptr, 0);
    }
    // Whatever stays unwritten reads as zeros rather than as an old row of the cache.
    std::memset(destination, 0, size_t(count) * size_t(GetPixelFormat().GetBytesPerPixel()));
}

void SubFilterImageAccessor::WriteRows(int, int, int, const void*, GfxFilter*) {}

int SubFilterImageAccessor::GetFormatQuality(const PixelFormat&) const
{
    return 0;
}

void SubFilterImageAccessor::SetSize(int width, int height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
}

void SubFilterImageAccessor::SetProducerImageSize(int width, int height)
{
    // Handed over when the producer's run begins, so a change made later waits for the next run.
    m_producerImageWidth = width;
    m_producerImageHeight = height;
}

void SubFilterImageAccessor::SetFormats(const PixelFormat& format)
{
    // Giving both sides one format lets WriteRows copy bytes instead of converting.
    SetPixelFormat(format);
    m_writeSide->SetPixelFormat(format);
}

void SubFilterWriteImageAccessor::ReadRows(int, int, int, void*, GfxFilter*) {}

void SubFilterWriteImageAccessor::WriteRows(int, int, int count, const void* source, GfxFilter*)
{
    // Each destination takes one write; a second one for the same request finds null and is
    // dropped. The position is ignored, so the source must begin at the first requested pixel.
    if (!m_destination || !source || count <= 0)
        return;
    uint8_t* destination = static_cast<uint8_t*>(m_destination);
    const int n = std::min(count, m_destinationCount);
    const PixelFormat from = GetPixelFormat();
    const PixelFormat to = m_readSide->GetPixelFormat();
    const size_t bytesPerPixel = size_t(to.GetBytesPerPixel());
    bool written = true;
    if (from.IsSameAs(to) && from.GetBytesPerPixel() == to.GetBytesPerPixel())
        std::memcpy(destination, source, size_t(n) * bytesPerPixel);
    else
        written = ConvertPixelLine(from, source, destination, to, false, n, true, false);
    // With 100 pixels requested and 80 written, 80 are kept and 20 zeroed. A failed conversion
    // keeps none, yet the row still counts as delivered.
    const int kept = written ? n : 0;
    // A short write leaves the rest of the request zero, not the cache's old bytes.
    std::memset(destination + size_t(kept) * bytesPerPixel, 0, size_t(m_destinationCount - kept) * bytesPerPixel);
    m_destination = nullptr;
    m_destinationCount = 0;
}

int SubFilterWriteImageAccessor::GetFormatQuality(const PixelFormat& format) const
{
    return m_readSide->GetPixelFormat().GetConversionQuality(format);
}

void SubFilterWriteImageAccessor::SetDestination(void* destination, int count)
{
    m_destination = destination;
    m_destinationCount = destination ? count : 0;
}
