// PageCursor: the pages of a layout under the current pixel of a top-down, left-to-right walk over
// the image, kept as half-open ranges of page columns and rows so each pixel visits only the pages
// that hold it (two or more in an overlap). Borrows the layout; one thread.
#pragma once

#include "foundation/geometry.h"

class PageLayout;

class PageCursor {
public:
    PageCursor(const PageLayout* layout, const IxaRect& area);

    // The ranges for the current pixel, searching from the given column and row.
    void Update(int fromColumn, int fromRow);
    // The next pixel: right, or the first of the next row.
    void Advance();

    int GetFirstColumn() const { return m_firstColumn; }
    int GetEndColumn() const { return m_endColumn; }
    int GetFirstRow() const { return m_firstRow; }
    int GetEndRow() const { return m_endRow; }
    int GetX() const { return m_x; }
    int GetY() const { return m_y; }

private:
    const PageLayout* m_layout;
    IxaRect m_area;
    int m_firstColumn = 0;
    int m_endColumn = 0;
    int m_firstRow = 0;
    int m_endRow = 0;
    int m_x;
    int m_y;
};
