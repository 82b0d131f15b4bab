/*
 * Turns the current printer's settings into a page layout and draws that layout, scaled to the
 * window, as a sheet grid. Changes to the image or the layout only set m_dirty and ask for a
 * repaint; the drawing itself waits until GetBackBuffer is next called, so several changes in a
 * row cost one redraw. The layout is a snapshot, so UpdateLayout has to be called after a printer
 * setting changes.
 */
#include "printing/print_preview.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>

#include "navigator/navigator_drawing.h"
#include "printing/page_layout.h"
#include "printing/printer.h"

PageViewCanvas::PageViewCanvas(wxWindow* parent, wxWindowID id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, 0, "panel")
{
    // With this style the toolkit leaves the background to the paint handler, which covers the
    // whole window from the buffer and so avoids flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &PageViewCanvas::OnPaint, this);
    Bind(wxEVT_SIZE, &PageViewCanvas::OnSize, this);
    Bind(wxEVT_ERASE_BACKGROUND, &PageViewCanvas::OnEraseBackground, this);
    // The shared handler is empty and does not skip, so mouse events end here.
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,
                             wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MOTION, wxEVT_MOUSEWHEEL})
        Bind(wxEventTypeTag<wxMouseEvent>(type), &PageViewCanvas::OnMouse, this);
}

PageViewCanvas::~PageViewCanvas()
{
    delete m_previewBitmap;
    delete m_layout;
}

void PageViewCanvas::SetImage(int width, int height, const IxaImage* image)
{
    // A null image keeps the earlier bitmap, so the size can change without supplying the picture
    // again.
    if (image) {
        delete m_previewBitmap;
        m_previewBitmap = IxaImageToBitmap(*image);
    }
    m_fitMode = width == 0;
    if (width != 0)
        m_imageSize = IxaPoint(width, height);
    UpdateLayout();
}

void PageViewCanvas::UpdateLayout()
{
    m_dirty = true;
    if (qmwxPrinter* printer = GetCurrentPrinter()) {
        const IxaRect printable = GetPrintableRect(printer);
        // Fit mode takes the smaller ratio to keep the proportions: a 200 x 100 bitmap on a 4000 x
        // 6000 printable area gives min(20, 60) = 20, so the image becomes 4000 x 2000.
        if (m_fitMode && m_previewBitmap && m_previewBitmap->GetWidth() > 0 && m_previewBitmap->GetHeight() > 0) {
            const double scale = std::min(double(printable.width) / m_previewBitmap->GetWidth(),
                                          double(printable.height) / m_previewBitmap->GetHeight());
            m_imageSize = IxaPoint(int(m_previewBitmap->GetWidth() * scale), int(m_previewBitmap->GetHeight() * scale));
        }
        delete m_layout;
        m_layout = new PageLayout(printer->GetPageSize(), printable, m_imageSize, printer->GetOffset(),
                                  printer->GetOverlap(), printer->GetResolution() / 20);
    }
    Refresh();
}

const wxBitmap& PageViewCanvas::GetBackBuffer()
{
    if (m_dirty)
        DrawBuffer();
    return m_backBuffer;
}

void PageViewCanvas::DrawBuffer()
{
    // Cleared before the early returns below, so a buffer left plain grey also counts as drawn
    // until the next change.
    m_dirty = false;
    wxMemoryDC dc(m_backBuffer);
    const int width = m_backBuffer.GetWidth(), height = m_backBuffer.GetHeight();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxLIGHT_GREY_BRUSH);
    dc.DrawRectangle(0, 0, width, height);
    if (!m_layout || !m_layout->IsOk())
        return;
    const IxaPoint page = m_layout->GetPageSize();
    const int columns = m_layout->GetColumns(), rows = m_layout->GetRows();
    if (page.x < 1 || page.y < 1)
        return;
    const IxaRect printable = m_layout->GetPrintableRect();
    const double scale = std::min(double(width - kPageGap * columns - kPageGap) / (double(columns) * page.x),
                                  double(height - kPageGap * rows - kPageGap) / (double(rows) * page.y));
    // A window too small for the gaps gives a negative scale, as the initial 1 x 1 buffer does.
    if (!(scale > 0))
        return;
    // With width 430, two columns and pages 2000 wide, a width-bound scale is (430 - 20 - 10) /
    // 4000 = 0.1. Then x0 is 5, the second page starts at 215 and ends at 415, which leaves room
    // for its shadow.
    const int x0 = (width - kPageGap * columns - int(columns * page.x * scale)) / 2;
    const int y0 = (height - kPageGap * rows - int(rows * page.y * scale)) / 2;
    const int pageWidth = int(page.x * scale), pageHeight = int(page.y * scale);
    auto pageAt = [&](int column, int row) {
        return wxPoint(x0 + kPageGap * column + int(column * page.x * scale),
                       y0 + kPageGap * row + int(row * page.y * scale));
    };
    auto eachPage = [&](auto draw) {
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns; ++column)
                draw(column, row, pageAt(column, row));
    };

    dc.SetBrush(*wxMEDIUM_GREY_BRUSH);
    eachPage([&](int, int, wxPoint at) {
        dc.DrawRectangle(at.x + kShadowOffset, at.y + kShadowOffset, pageWidth, pageHeight);
    });
    dc.SetBrush(*wxWHITE_BRUSH);
    eachPage([&](int, int, wxPoint at) { dc.DrawRectangle(at.x, at.y, pageWidth, pageHeight); });
    dc.SetPen(*wxLIGHT_GREY_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    eachPage([&](int, int, wxPoint at) {
        // Drawn one pixel outside the printable area, so a picture filling that area does not
        // cover the outline.
        dc.DrawRectangle(at.x + int(printable.x * scale) - 1, at.y + int(printable.y * scale) - 1,
                         int(printable.width * scale) + 2, int(printable.height * scale) + 2);
    });
    dc.SetPen(*wxTRANSPARENT_PEN);

    auto scaled = [scale](const IxaRect& r, wxPoint at) {
        return wxRect(at.x + int(r.x * scale), at.y + int(r.y * scale), int(r.width * scale), int(r.height * scale));
    };
    if (m_previewBitmap && m_imageSize.x > 0) {
        wxMemoryDC source(*m_previewBitmap);
        // Source rectangles are in image pixels: with a 300 pixel bitmap for a 3000 pixel image, x
        // = 1500 is read at 150. The factor from the widths also serves the heights, so both need
        // the same proportions.
        const double toBitmap = double(m_previewBitmap->GetWidth()) / m_imageSize.x;
        eachPage([&](int column, int row, wxPoint at) {
            const IxaRect& from = m_layout->GetSourceRect(column, row);
            const wxRect to = scaled(m_layout->GetTargetRect(column, row), at);
            dc.StretchBlit(to.x, to.y, to.width, to.height, &source, int(from.x * toBitmap), int(from.y * toBitmap),
                           int(from.width * toBitmap), int(from.height * toBitmap), wxCOPY);
        });
        source.SelectObject(wxNullBitmap);
    } else {
        dc.SetBrush(*wxGREEN_BRUSH);
        eachPage([&](int column, int row, wxPoint at) { dc.DrawRectangle(scaled(m_layout->GetTargetRect(column, row), at)); });
    }
    // Releases the buffer so that another device context can use it; on the early returns the
    // destructor of dc does this.
    dc.SelectObject(wxNullBitmap);
}

void PageViewCanvas::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.DrawBitmap(GetBackBuffer(), 0, 0);
}

void PageViewCanvas::OnSize(wxSizeEvent& event)
{
    const wxSize size = event.GetSize();
    // A zero-sized bitmap would be invalid, so a collapsed window keeps its old buffer.
    if (size.x > 0 && size.y > 0 && (size.x != m_backBuffer.GetWidth() || size.y != m_backBuffer.GetHeight())) {
        m_backBuffer = wxBitmap(size.x, size.y, 24);
        m_dirty = true;
        Refresh();
    }
    event.Skip();
}
