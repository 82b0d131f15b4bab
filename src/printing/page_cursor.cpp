/*
 * Walks an area pixel by pixel, left to right and then down, and keeps the half-open ranges of
 * layout columns and rows that reach the current point. Update finds the ranges by scanning;
 * Advance moves the column range along within a line and calls Update on a new one.
 */
#include "printing/page_cursor.h"

#include "printing/page_layout.h"

PageCursor::PageCursor(const PageLayout* layout, const IxaRect& area)
    : m_layout(layout), m_area(area), m_x(area.x), m_y(area.y)
{
}

// With columns 0-10 and 10-20 and m_x at 10, the range is 1 to 2. If no column holds m_x, both
// ends equal the column count, an empty range.
void PageCursor::Update(int fromColumn, int fromRow)
{
    const int columns = m_layout->GetColumns();
    const int rows = m_layout->GetRows();
    int c = fromColumn;
    while (c < columns && !(m_layout->GetColumnStart(c) <= m_x && m_x < m_layout->GetColumnEnd(c)))
        ++c;
    m_firstColumn = c;
    int e = c < columns ? c + 1 : columns;
    while (e < columns && m_layout->GetColumnStart(e) <= m_x)
        ++e;
    m_endColumn = e;

    int r = fromRow;
    while (r < rows && !(m_layout->GetRowStart(r) <= m_y && m_y < m_layout->GetRowEnd(r)))
        ++r;
    m_firstRow = r;
    e = r < rows ? r + 1 : rows;
    while (e < rows && m_layout->GetRowStart(e) <= m_y)
        ++e;
    m_endRow = e;
}

void PageCursor::Advance()
{
    ++m_x;
    if (m_x >= m_area.x + m_area.width) {
        m_x = m_area.x;
        ++m_y;
        // m_x jumped back, so columns are scanned from 0; m_y only grows, so rows resume at the
        // current first one.
        Update(0, m_firstRow);
        return;
    }
    const int columns = m_layout->GetColumns();
    while (m_firstColumn < columns && m_x >= m_layout->GetColumnEnd(m_firstColumn))
        ++m_firstColumn;
    while (m_endColumn < columns && m_x >= m_layout->GetColumnStart(m_endColumn))
        ++m_endColumn;
}
