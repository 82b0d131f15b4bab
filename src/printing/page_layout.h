// PageLayout: how an image larger than one sheet's printable area is spread over a grid of pages,
// where it starts on the first page (a fixed offset or centred), how far neighbouring pages repeat
// each other, and for every page the part of the image it shows and where that part lies on the paper.
// A plain value built once from its inputs; any thread may read it, nothing is shared. All values are
// printer pixels. Inputs that could never end the count (an overlap not smaller than the printable
// extent, an empty printable extent) give a layout that still ends: such an overlap counts as 0, such
// an extent gives one page. A grid beyond kMaxPages is refused: IsOk() is false and it has no pages.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/plain_array.h"

class qmPrinter;

// (left margin, top margin, page width - left - right, page height - top - bottom) with the printer's
// page size and the user's margins.
IxaRect GetPrintableRect(qmPrinter* printer);

class PageLayout {
public:
    // Far more than any paper and image the product prints; only hostile values come near it.
    static constexpr int64_t kMaxPages = 1 << 16;

    // tolerance: how far an image may overrun the last page before it needs another one (callers
    // pass 1/20 inch); negative offsets centre the image on that axis.
    PageLayout(IxaPoint pageSize, IxaRect printable, IxaPoint imageSize, IxaPoint offset, IxaPoint overlap,
               IxaPoint tolerance);
    ~PageLayout();
    PageLayout(const PageLayout&) = delete;
    PageLayout& operator=(const PageLayout&) = delete;

    bool IsOk() const { return m_columns > 0 && m_rows > 0; }
    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    int GetPageCount() const { return m_columns * m_rows; }
    IxaPoint GetPageSize() const { return m_pageSize; }
    IxaRect GetPrintableRect() const { return m_printable; }
    // The offsets once settled: a centred axis holds the computed offset.
    IxaPoint GetOffset() const { return m_offset; }

    // Half-open image ranges of a page column or row.
    int GetColumnStart(int column) const { return int(m_columnStart.items[column]); }
    int GetColumnEnd(int column) const { return int(m_columnEnd.items[column]); }
    int GetRowStart(int row) const { return int(m_rowStart.items[row]); }
    int GetRowEnd(int row) const { return int(m_rowEnd.items[row]); }
    // Paper coordinates of the page's part of the image; image coordinates of that part.
    const IxaRect& GetTargetRect(int column, int row) const { return m_target.items[column + row * m_columns]; }
    const IxaRect& GetSourceRect(int column, int row) const { return m_source.items[column + row * m_columns]; }

private:
    bool Allocate();

    int m_columns = 0;
    int m_rows = 0;
    IxaPoint m_pageSize;
    IxaRect m_printable;
    IxaPoint m_offset;
    UInt32Array m_rowStart;
    UInt32Array m_rowEnd;
    UInt32Array m_columnStart;
    UInt32Array m_columnEnd;
    RectArray m_target;
    RectArray m_source;
};
