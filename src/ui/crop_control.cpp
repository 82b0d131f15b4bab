/*
 * Keeps three images of the control's size: the picture over the checkerboard, a dimmed copy, and
 * the canvas that is shown. A paint goes through PaintOn to ComposeCanvas, which calls Render when
 * the size or the provider changed, tells the selection where the picture now lies, and lets
 * Compose build the canvas from pieces of the other two plus frame and handles. The mouse handlers
 * pass positions to the selection, which does the geometry, and ask for a repaint. The provider
 * has to be set before the selection, because SetSelection derives the fixed proportion from the
 * image size.
 */
#include "ui/crop_control.h"

#include <algorithm>
#include <cmath>

#include <wx/dcclient.h>

#include "foundation/size_units.h"
#include "image/ixa_image.h"
#include "navigator/checkerboard.h"
#include "navigator/ixa_image_navigator.h"
#include "navigator/navigator_drawing.h"
#include "ui/crop_image_provider.h"
#include "ui/selection_rect.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;

// The picture and its dimmed copy share this format because the byte-wise mix in RenderImages
// needs both laid out alike.
PixelFormat CanvasFormat()
{
    return PixelFormat(IxaImageNavigator::kDisplayFormatId);
}

int RoundHalfUp(double value)
{
    // Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2, where std::round would
    // give -3.
    return int(std::floor(value + 0.5));
}

}  // namespace

CropControl::CropControl(wxWindow* parent)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN, "panel"),
      m_selection(new SelectionRect),
      m_canvas(new IxaImage(CanvasFormat()))
{
    // The whole picture is drawn on every paint; the toolkit must not clear it first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CropControl::OnPaint, this);
    Bind(wxEVT_SIZE, &CropControl::OnSize, this);
    Bind(wxEVT_ERASE_BACKGROUND, &CropControl::OnEraseBackground, this);
    Bind(wxEVT_LEFT_DOWN, &CropControl::OnLeftDown, this);
    Bind(wxEVT_MOTION, &CropControl::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &CropControl::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &CropControl::OnCaptureLost, this);
}

CropControl::~CropControl()
{
    // The toolkit does not allow a window to be destroyed while it holds the mouse.
    if (HasCapture())
        ReleaseMouse();
    delete m_selection;
    delete m_image;
    delete m_dimmed;
    delete m_canvas;
}

void CropControl::SetImageProvider(CropImageProvider* provider)
{
    m_provider = provider;
    m_imageWidth = m_imageHeight = 0;
    if (m_provider)
        m_provider->GetSize(m_imageWidth, m_imageHeight);
    // A new picture: render again on the next paint.
    delete m_image;
    m_image = nullptr;
}

void CropControl::SetSelection(const IxaRectD& rect)
{
    m_selection->SetRect(rect);
    const double rectRatio =
        (std::fabs(rect.width) <= 1e-9 || std::fabs(rect.height) <= 1e-9) ? -1.0 : rect.width / rect.height;
    const double imageRatio =
        (m_imageWidth == 0 || m_imageHeight == 0) ? -1.0 : double(m_imageWidth) / m_imageHeight;
    // Turns a ratio of fractions into one of image pixels: half the width and the full height of a
    // 400 x 200 image give 0.5 * 2 = 1, a square.
    m_aspect = rectRatio * imageRatio;
    // The selection learns its proportion now, so Maximize works before the first paint too.
    m_selection->SetLayout(m_imageRect, m_imageWidth, m_imageHeight, m_aspect);
}

IxaRectD CropControl::GetSelection() const
{
    return m_selection->GetRect();
}

void CropControl::Maximize()
{
    const IxaRectD& rect = m_selection->GetRect();
    m_selection->Maximize(rect.x + rect.width / 2, rect.y + rect.height / 2);
    Refresh(false);
}

const IxaImage* CropControl::ComposeCanvas(int width, int height)
{
    if (!m_provider || width <= 0 || height <= 0)
        return nullptr;
    if (!m_canvas->Create(width, height, CanvasFormat()))
        return nullptr;
    if (!m_image || m_image->GetWidth() != width || m_image->GetHeight() != height) {
        Render(width, height);
        m_selection->SetLayout(m_imageRect, m_imageWidth, m_imageHeight, m_aspect);
    }
    // m_image is created only in Render, together with m_dimmed, so neither pointer is null here.
    // The pixel test covers a render whose allocation failed.
    if (!m_image->HasPixels() || !m_dimmed->HasPixels())
        return nullptr;
    Compose();
    return m_canvas;
}

void CropControl::Render(int width, int height)
{
    if (!m_image)
        m_image = new IxaImage(CanvasFormat());
    if (!m_dimmed)
        m_dimmed = new IxaImage(CanvasFormat());
    RenderImages(*m_provider, m_imageWidth, m_imageHeight, *m_image, *m_dimmed, width, height, m_imageRect);
}

PixelFormat CropControl::GetCanvasFormat()
{
    return CanvasFormat();
}

bool CropControl::RenderImages(CropImageProvider& provider, int imageWidth, int imageHeight, IxaImage& image,
                               IxaImage& dimmed, int width, int height, IxaRect& imageRect)
{
    if (!image.Create(width, height, CanvasFormat()) || !dimmed.Create(width, height, CanvasFormat()))
        return false;
    FillCheckerboard(image);
    // Has to come before provider.Draw, while image is still bare checkerboard.
    image.BlitTo(dimmed, 0, 0);

    int32_t shownWidth = imageWidth, shownHeight = imageHeight;
    FitAspect(shownWidth, shownHeight, width, height, true);
    // Small images are enlarged by a whole factor, so their pixels stay square blocks.
    if (shownWidth < width && shownHeight < height) {
        // The largest factor that leaves a margin on both axes wins: 100 x 80 in 300 x 220 fails
        // at 4 (400) and at 3 (300 is not below 300), and becomes 200 x 160 at 2. The 64-bit
        // product cannot overflow.
        for (int factor = 4; factor >= 2; --factor) {
            if (int64_t(shownWidth) * factor < width && int64_t(shownHeight) * factor < height) {
                shownWidth *= factor;
                shownHeight *= factor;
                break;
            }
        }
    }
    imageRect = IxaRect((width - shownWidth) / 2, (height - shownHeight) / 2, shownWidth, shownHeight);
    if (shownWidth <= 0 || shownHeight <= 0)
        return true;
    provider.Draw(&image, imageRect.x, imageRect.y, shownWidth, shownHeight);

    // The dimmed copy still holds the bare checkerboard: mix the picture into it byte by byte.
    const IxaRect rect = IxaRect::Intersect(imageRect, IxaRect(0, 0, width, height));
    const int bytes = CanvasFormat().GetBytesPerPixel();
    const int rowBytes = rect.width * bytes;
    for (int y = rect.y; y < rect.y + rect.height; ++y) {
        const uint8_t* a = image.GetRow(y) + rect.x * bytes;
        uint8_t* b = dimmed.GetRow(y) + rect.x * bytes;
        // The sum is an int, so it cannot wrap: 200 and 101 give 301 >> 1 = 150.
        for (int i = 0; i < rowBytes; ++i)
            b[i] = uint8_t((a[i] + b[i]) >> 1);
    }
    return true;
}

void CropControl::Compose()
{
    const int width = m_canvas->GetWidth(), height = m_canvas->GetHeight();
    const IxaRectD pixels = m_selection->GetPixelRect(m_imageRect);
    const int x0 = std::clamp(RoundHalfUp(pixels.x), 0, width);
    const int y0 = std::clamp(RoundHalfUp(pixels.y), 0, height);
    // Clamped from x0 and y0 upwards, so no piece below gets a negative width or height.
    const int x1 = std::clamp(RoundHalfUp(pixels.x + pixels.width), x0, width);
    const int y1 = std::clamp(RoundHalfUp(pixels.y + pixels.height), y0, height);

    // Four dimmed bands and the bright middle cover each canvas pixel exactly once, so old content
    // needs no clearing. On a 100 x 80 canvas with the selection from (20, 10) to (60, 50) they
    // are 100 x 10, 20 x 40, 40 x 40 and 100 x 30, and the middle is 40 x 40.
    m_dimmed->BlitRect(IxaRect(0, 0, width, y0), *m_canvas, 0, 0);
    m_dimmed->BlitRect(IxaRect(0, y0, x0, y1 - y0), *m_canvas, 0, y0);
    m_dimmed->BlitRect(IxaRect(x1, y0, width - x1, y1 - y0), *m_canvas, x1, y0);
    m_dimmed->BlitRect(IxaRect(0, y1, width, height - y1), *m_canvas, 0, y1);
    m_image->BlitRect(IxaRect(x0, y0, x1 - x0, y1 - y0), *m_canvas, x0, y0);

    // Edge midpoints come from the unrounded rectangle, as the mouse finds them.
    DrawFrame(x0, y0, x1, y1);
    const int midX = RoundHalfUp(pixels.x + pixels.width / 2);
    const int midY = RoundHalfUp(pixels.y + pixels.height / 2);
    const IxaPoint handles[] = {{x0, y0}, {midX, y0}, {x1, y0}, {x0, midY},
                                {x1, midY}, {x0, y1}, {midX, y1}, {x1, y1}};
    // Centred on the point: the black square spans p - 4 to p + 4, the white one p - 3 to p + 3.
    // They come after the frame so that they lie on top of it.
    for (const IxaPoint& p : handles) {
        m_canvas->DrawRect(p.x - kHandleOuter / 2, p.y - kHandleOuter / 2, kHandleOuter, kHandleOuter, kBlack);
        m_canvas->DrawRect(p.x - kHandleInner / 2, p.y - kHandleInner / 2, kHandleInner, kHandleInner, kWhite);
    }
}

void CropControl::DrawFrame(int x0, int y0, int x1, int y1)
{
    if (x1 <= x0 || y1 <= y0)
        return;
    m_canvas->DrawRect(x0, y0, x1 - x0, y1 - y0, kWhite);
    const int right = x1 - 1, bottom = y1 - 1;
    // Black dashes over the white outline start at offsets 2, 12, 22 and so on, and are cut at the
    // far edge: a side of 15 pixels gets 2 to 6 and 12 to 14. The loop runs until the longer side
    // is done too.
    for (int start = kDashStart;; start += kDashPeriod) {
        const bool across = x0 + start <= right, down = y0 + start <= bottom;
        if (!across && !down)
            break;
        if (across) {
            const int end = std::min(x0 + start + kDashLength - 1, right);
            m_canvas->DrawHLine(x0 + start, end, y0, kBlack);
            m_canvas->DrawHLine(x0 + start, end, bottom, kBlack);
        }
        if (down) {
            const int end = std::min(y0 + start + kDashLength - 1, bottom);
            m_canvas->DrawVLine(x0, y0 + start, end, kBlack);
            m_canvas->DrawVLine(right, y0 + start, end, kBlack);
        }
    }
}

void CropControl::PaintOn(wxDC& dc)
{
    const wxSize size = GetClientSize();
    if (const IxaImage* canvas = ComposeCanvas(size.x, size.y))
        DrawIxaImage(*canvas, dc, 0, 0);
}

void CropControl::OnPaint(wxPaintEvent&)
{
    // A paint handler has to create this even when there is nothing to draw, or the system can
    // keep asking for the paint.
    wxPaintDC dc(this);
    PaintOn(dc);
}

void CropControl::OnSize(wxSizeEvent& event)
{
    // A window off screen is painted when it shows; rendering for it now would be wasted.
    if (IsShownOnScreen()) {
        {
            wxClientDC dc(this);
            PaintOn(dc);
        }
        // Where the toolkit ignores drawing outside a paint event, the paint shows it.
        Refresh(false);
    }
    event.Skip();
}

void CropControl::OnLeftDown(wxMouseEvent& event)
{
    m_selection->BeginDrag(event.GetX(), event.GetY());
    if (!m_dragging) {
        m_dragging = true;
        // Capture keeps motion and release coming when the pointer leaves the window.
        if (!HasCapture())
            CaptureMouse();
    }
}

void CropControl::OnMotion(wxMouseEvent& event)
{
    if (m_dragging)
        m_selection->Drag(event.GetX(), event.GetY());
    // Indexed by the selection's cursor kind, so the order has to match those constants; a kind
    // out of range shows the arrow.
    static const wxStockCursor kCursors[] = {wxCURSOR_ARROW, wxCURSOR_SIZEWE, wxCURSOR_SIZENS,
                                             wxCURSOR_SIZENESW, wxCURSOR_SIZENWSE, wxCURSOR_SIZING};
    const int kind = m_selection->GetCursorKind(event.GetX(), event.GetY());
    SetCursor(wxCursor(kind >= 0 && kind <= SelectionRect::CursorMove ? kCursors[kind] : wxCURSOR_ARROW));
    if (m_dragging && m_selection->GetHandle() != SelectionRect::HandleNone)
        Refresh(false);
}

void CropControl::OnLeftUp(wxMouseEvent&)
{
    m_selection->EndDrag();
    if (m_dragging) {
        if (HasCapture())
            ReleaseMouse();
        m_dragging = false;
    }
}

// A window that captures the mouse has to handle this event, or the toolkit asserts. The capture
// is already gone here, so unlike in OnLeftUp it is not released.
void CropControl::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // Another window took the mouse: the drag ends where it is.
    m_selection->EndDrag();
    m_dragging = false;
}
