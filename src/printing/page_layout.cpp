/*
 * Works out how an image is spread over a grid of sheets, handling the two axes separately and
 * then combining them. For each axis the constructor counts the pages and settles the start
 * offset, then turns every page index into a half-open image range. A last pass crosses column and
 * row ranges into one source and one target rectangle per page, stored row by row. Coordinates are
 * computed in 64 bits and clamped when stored, so extreme ones saturate instead of wrapping.
 */
#include "printing/page_layout.h"

#include <algorithm>

#include "foundation/memory.h"
#include "printing/printer.h"

namespace {

struct AxisCount {
    int64_t pages = 1;
    int64_t offset = 0;
};

// Pages along one axis and the settled offset. The count runs in closed form: the plain loop takes one
// step per page, which a printable extent of a few pixels turns into billions of steps.
AxisCount CountAxis(int64_t image, int64_t offset, int64_t overlap, int64_t tolerance, int64_t printable)
{
    AxisCount axis;
    axis.offset = offset;
    // Each further page advances by printable - overlap: an overlap that leaves no advance would add
    // pages for ever, so it counts as none.
    if (overlap >= printable)
        overlap = 0;
    // A positive offset takes room on the first sheet, so it counts as length to cover; a negative
    // one asks for centring and adds nothing.
    const int64_t need = image + std::max<int64_t>(offset, 0);
    if (printable > 0 && need > printable + tolerance) {
        const int64_t step = printable - overlap;
        // Example: image 1000, offset -1, overlap 50, tolerance 10, printable 300. The step is 250
        // and 750 remain, more than 310, so more = (440 + 249) / 250 = 2. That makes 4 pages with
        // 250 left for the last, and the offset becomes (300 - 250) / 2 = 25.
        int64_t remaining = need - step;
        int64_t pages = 2;
        if (remaining > printable + tolerance) {
            const int64_t more = (remaining - (printable + tolerance) + step - 1) / step;
            pages += more;
            remaining -= more * step;
        }
        axis.pages = pages;
        if (offset < 0)
            axis.offset = (printable - remaining) / 2;
    } else if (offset < 0) {
        // Within the tolerance the image may exceed the page, which makes this negative: 308 on
        // 300 gives -4, and SpanOf then shows pixels 4 to 304.
        axis.offset = (printable - image) / 2;
    }
    return axis;
}

int32_t Clamp32(int64_t v)
{
    return int32_t(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX));
}

struct PageSpan {
    int64_t source;
    int64_t size;
};

// Which image range page i of an axis shows.
PageSpan SpanOf(int64_t i, int64_t image, int64_t offset, int64_t overlap, int64_t printable)
{
    // The same rule as in CountAxis; otherwise the ranges would not match the counted pages.
    if (overlap >= printable)
        overlap = 0;
    const int64_t d = (printable - overlap) * i - offset;
    const int64_t source = std::max<int64_t>(d, 0);
    // A negative d is the blank gap before the image, taken off the page's room: with offset 25
    // and printable 300, page 0 shows 275 pixels.
    const int64_t room = printable + std::min<int64_t>(d, 0);
    const int64_t size = source + room <= image ? room : image - source;
    return {source, size};
}

}  // namespace

IxaRect GetPrintableRect(qmPrinter* printer)
{
    if (!printer)
        return IxaRect(0, 0, 0, 0);
    const IxaPoint page = printer->GetPageSize();
    const IxaPoint topLeft = printer->GetMarginTopLeft(true);
    const IxaPoint bottomRight = printer->GetMarginBottomRight(true);
    return IxaRect(topLeft.x, topLeft.y, Clamp32(int64_t(page.x) - topLeft.x - bottomRight.x),
                   Clamp32(int64_t(page.y) - topLeft.y - bottomRight.y));
}

PageLayout::PageLayout(IxaPoint pageSize, IxaRect printable, IxaPoint imageSize, IxaPoint offset, IxaPoint overlap,
                       IxaPoint tolerance)
    : m_pageSize(pageSize), m_printable(printable)
{
    const AxisCount across = CountAxis(imageSize.x, offset.x, overlap.x, tolerance.x, printable.width);
    const AxisCount down = CountAxis(imageSize.y, offset.y, overlap.y, tolerance.y, printable.height);
    m_offset = IxaPoint(Clamp32(across.offset), Clamp32(down.offset));
    // Refused before anything is reserved; both counts stay 0, while the settled offset is already
    // stored.
    if (across.pages * down.pages > kMaxPages)
        return;
    m_columns = int(across.pages);
    m_rows = int(down.pages);
    if (!Allocate()) {
        // Arrays reserved before the failure stay with the object until the destructor frees them.
        m_columns = m_rows = 0;
        return;
    }
    for (int i = 0; i < m_columns; ++i) {
        const PageSpan span = SpanOf(i, imageSize.x, m_offset.x, overlap.x, printable.width);
        m_columnStart.items[i] = uint32_t(Clamp32(span.source));
        m_columnEnd.items[i] = uint32_t(Clamp32(span.source + span.size));
    }
    for (int j = 0; j < m_rows; ++j) {
        const PageSpan span = SpanOf(j, imageSize.y, m_offset.y, overlap.y, printable.height);
        m_rowStart.items[j] = uint32_t(Clamp32(span.source));
        m_rowEnd.items[j] = uint32_t(Clamp32(span.source + span.size));
    }
    for (int j = 0; j < m_rows; ++j) {
        for (int i = 0; i < m_columns; ++i) {
            const int x = GetColumnStart(i), y = GetRowStart(j);
            const int width = GetColumnEnd(i) - x, height = GetRowEnd(j) - y;
            m_source.items[i + j * m_columns] = IxaRect(x, y, width, height);
            // The offset shifts just the first column and row; later pages begin at the printable
            // edge.
            m_target.items[i + j * m_columns] =
                IxaRect(Clamp32(int64_t(printable.x) + (i == 0 ? m_offset.x : 0)),
                        Clamp32(int64_t(printable.y) + (j == 0 ? m_offset.y : 0)), width, height);
        }
    }
}

bool PageLayout::Allocate()
{
    const uint64_t pages = uint64_t(m_columns) * uint64_t(m_rows);
    if (!ReserveUInt32Array(m_columnStart, uint64_t(m_columns)) || !ReserveUInt32Array(m_columnEnd, uint64_t(m_columns)) ||
        !ReserveUInt32Array(m_rowStart, uint64_t(m_rows)) || !ReserveUInt32Array(m_rowEnd, uint64_t(m_rows)) ||
        !m_target.Reserve(pages) || !m_source.Reserve(pages))
        return false;
    m_columnStart.count = m_columnEnd.count = uint64_t(m_columns);
    m_rowStart.count = m_rowEnd.count = uint64_t(m_rows);
    m_target.count = m_source.count = pages;
    return true;
}

PageLayout::~PageLayout()
{
    MemFree(m_rowStart.items);
    MemFree(m_rowEnd.items);
    MemFree(m_columnStart.items);
    MemFree(m_columnEnd.items);
    MemFree(m_target.items);
    MemFree(m_source.items);
}
