/*
 * Lets the user draw, resize and move a crop rectangle over the preview, and paints it with
 * marching dashes and handles. The rectangle is kept in source image pixels and converted to
 * window pixels for hit tests and painting. A press picks the mode from the hit test, drags
 * compute a new rectangle from the state saved at the press, and the release returns to idle. New
 * rectangles go through SetRectSourceCoords, which clips them to the image; RefreshSelectionRect
 * then repaints and tells the navigator. The dash timer runs only while idle, so each change of
 * mode stops it first.
 */
#include "navigator/selection_rect_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <wx/log.h>

#include "appframe/translation.h"
#include "foundation/size_units.h"
#include "image/ixa_image.h"
#include "navigator/navigator_drawing.h"

namespace {

// The handles' directions, by number.
const int kHandleDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
// Together with kHandleDx this numbers the handles row by row: 0 to 2 along the top, 3 left, 4
// right, 5 to 7 along the bottom. CursorFor and SetAnchor depend on this order.
const int kHandleDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

// The toolkit's own containment, as unsigned: x - left below the width.
bool Holds(const IxaRect& r, int x, int y)
{
    // A point left of or above the rectangle gives a negative difference, which wraps to a huge
    // unsigned value, so one comparison covers both edges. The right and bottom edges are
    // exclusive.
    return uint32_t(x - r.x) < uint32_t(r.width) && uint32_t(y - r.y) < uint32_t(r.height);
}

IxaRect Grown(const IxaRect& r, int by)
{
    return IxaRect(r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by);
}

int Sign(int v)
{
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// An absolute rectangle of whole pixels.
CropRect PixelRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    CropRect r;
    r.SetAbsolute(IxaRectF(float(x), float(y), float(width), float(height)));
    return r;
}

}  // namespace

qmSelectionRectView::qmSelectionRectView(wxImageNavigator::PreviewWindow* window, wxImageNavigator* navigator)
    : m_window(window), m_navigator(navigator)
{
    // Every timer StartAnts creates has this object as its owner, so this one binding serves them
    // all.
    Bind(wxEVT_TIMER, &qmSelectionRectView::OnTimer, this);
}

qmSelectionRectView::~qmSelectionRectView()
{
    // The timer is owned here and posts to this object, so it has to end first.
    StopAnts();
}

void qmSelectionRectView::GetImageSize(int32_t& width, int32_t& height) const
{
    uint32_t w = 0, h = 0;
    m_navigator->GetImageSize(w, h);
    width = int32_t(w);
    height = int32_t(h);
}

bool qmSelectionRectView::HasSelection() const
{
    // Clipping can leave a rectangle that is set but has no area; that does not count as a
    // selection.
    return m_rect.isSet && m_rect.rect.width > 0 && m_rect.rect.height > 0;
}

IxaPoint qmSelectionRectView::PointToSource(const wxPoint& pos) const
{
    // The position is clamped to the client area, so a drag that leaves the window continues at
    // its border pixel. The inner max keeps the upper bound at 0 when the client area is empty.
    const wxSize client = m_window->GetClientSize();
    const int x = std::min(std::max(pos.x, 0), std::max(client.x - 1, 0));
    const int y = std::min(std::max(pos.y, 0), std::max(client.y - 1, 0));
    return IxaPoint(m_navigator->ConvertPointF(IxaPointF(float(x), float(y)), NavCoordPreview, NavCoordSource));
}

IxaRect qmSelectionRectView::SelectionInWindow() const
{
    const IxaRectF r = m_navigator->ConvertRectF(m_rect.rect, NavCoordSource, NavCoordPreview);
    return IxaRect(int32_t(r.x), int32_t(r.y), int32_t(r.width), int32_t(r.height));
}

void qmSelectionRectView::SetRectSourceCoords(const CropRect& r)
{
    // The old timer goes before the rectangle changes; a fresh one starts below only when idle, so
    // drags run without it.
    m_bAnimate = false;
    StopAnts();
    m_rect = r;
    if (r.isSet) {
        int32_t width = 0, height = 0;
        GetImageSize(width, height);
        // Origin and size are rounded separately: x 10.4 with width 5.6 becomes 10 to 16. Clipping
        // then works on edges, so a rectangle wholly outside the image ends with size 0, not a
        // negative one.
        const int32_t x0 = int32_t(r.rect.x + 0.5f), y0 = int32_t(r.rect.y + 0.5f);
        const int32_t x1 = x0 + int32_t(r.rect.width + 0.5f), y1 = y0 + int32_t(r.rect.height + 0.5f);
        const int32_t left = std::max(x0, 0), top = std::max(y0, 0);
        const int32_t right = std::min(x1, width), bottom = std::min(y1, height);
        m_rect.rect = IxaRectF(float(left), float(top), float(std::max(right - left, 0)),
                               float(std::max(bottom - top, 0)));
        m_bAnimate = true;
        if (m_mode == kIdle && !m_antsTimer)
            StartAnts();
    } else {
        m_window->Refresh(false);
        // The status text is cleared only if this view wrote it, so other messages survive.
        if (m_bStatusShown) {
            wxLogStatus("%s", wxString());
            m_bStatusShown = false;
        }
    }
}

void qmSelectionRectView::RefreshSelectionRect()
{
    wxLogStatus(GetTranslation("X:%d, Y:%d  (%dx%d)"), int(m_rect.rect.x), int(m_rect.rect.y), int(m_rect.rect.width),
                int(m_rect.rect.height));
    m_bStatusShown = true;
    m_window->Refresh(false);
    m_navigator->OnSelectionChanged();
}

IxaRect qmSelectionRectView::HandleSize(int dx, int dy, const IxaRect& r, bool forDrawing)
{
    // Grab areas are larger than the drawn squares, 14 against 7 pixels, and an edge's grab area
    // stretches along the edge between the corners.
    const int c = forDrawing ? 7 : 14;
    const int w = r.width, h = r.height;
    if (dx != 0 && dy != 0)
        return IxaRect(0, 0, c, c);
    if (dy == 0) {
        if (!forDrawing)
            return IxaRect(0, 0, w < c ? c - w : 14, std::max(h - c, 0));
        // Middle handles are left out when they would crowd the corners: a side of 20 gives 20 - 7
        // = 13, below 14, so size 0, while 21 still gets one. Draw skips the empty ones.
        return IxaRect(0, 0, 7, h - 7 < 14 ? 0 : 7);
    }
    if (!forDrawing)
        return IxaRect(0, 0, std::max(w - c, 0), 14);
    return IxaRect(0, 0, w - 7 < 14 ? 0 : 7, 7);
}

IxaRect qmSelectionRectView::HandleRect(int dx, int dy, const IxaRect& r, const IxaRect& size)
{
    // Centres the handle on the first, middle or last pixel of the side. For a width of 100 the
    // offsets are 0, 49 and 99; for the first, -1 / 2 truncates to 0.
    const int cx = r.x + ((dx + 1) * r.width - 1) / 2;
    const int cy = r.y + ((dy + 1) * r.height - 1) / 2;
    return IxaRect(cx - size.width / 2, cy - size.height / 2, size.width, size.height);
}

wxStockCursor qmSelectionRectView::CursorFor(int hit)
{
    switch (hit) {
    case 0:
    case 7:
        return wxCURSOR_SIZENWSE;
    case 1:
    case 6:
        return wxCURSOR_SIZENS;
    case 2:
    case 5:
        return wxCURSOR_SIZENESW;
    case 3:
    case 4:
        return wxCURSOR_SIZEWE;
    case kInside:
        return wxCURSOR_SIZING;
    default:
        return wxCURSOR_ARROW;
    }
}

int qmSelectionRectView::HitTest(const wxPoint& pos) const
{
    if (!HasSelection())
        return kNoHit;
    const IxaRect r = SelectionInWindow();
    // Points beyond the outer band miss and points within the inner band are a move, so only the
    // border strip between them is tested against handles. A strip point on no handle is also a
    // miss, and a press there starts a new selection.
    if (!Holds(Grown(r, kBand), pos.x, pos.y))
        return kNoHit;
    if (Holds(Grown(r, -kBand), pos.x, pos.y))
        return kInside;
    // The first match wins, so where grab areas overlap the lower number is taken.
    for (int h = 0; h < 8; ++h) {
        const IxaRect size = HandleSize(kHandleDx[h], kHandleDy[h], r, false);
        if (Holds(Grown(HandleRect(kHandleDx[h], kHandleDy[h], r, size), 1), pos.x, pos.y))
            return h;
    }
    return kNoHit;
}

void qmSelectionRectView::SetMode(int mode)
{
    m_mode = mode;
    // StartAnts overwrites the timer pointer, so the old timer must be deleted before it.
    StopAnts();
    if (mode == kIdle)
        StartAnts();
    if (mode == kMoving) {
        // The rectangle and view centre at the start of the move are kept, because OnMouse derives
        // each position from them and not from the previous event.
        m_moveRect = m_rect;
        m_moveCentre = m_navigator->GetCentre(NavCoordSource);
    }
}

void qmSelectionRectView::SetAnchor(int handle)
{
    if (handle == kInside)
        return;
    // The top and bottom handles fix the horizontal extent, the left and right ones the vertical;
    // corners leave both free.
    m_bFreeX = handle != 1 && handle != 6;
    m_bFreeY = handle != 3 && handle != 4;
    const int32_t x = int32_t(m_rect.rect.x), y = int32_t(m_rect.rect.y);
    const int32_t w = int32_t(m_rect.rect.width), h = int32_t(m_rect.rect.height);
    // The anchor is the pixel opposite the handle and stays put during the drag. With x 10 and
    // width 20, a left handle anchors at 29, the last pixel inside. On a fixed axis it is the
    // middle, around which ApplyAspect grows the rectangle.
    if (handle == 0 || handle == 3 || handle == 5)
        m_anchor.x = x + w - 1;
    else if (handle == 1 || handle == 6)
        m_anchor.x = x + int32_t(w * 0.5);
    else
        m_anchor.x = x;
    if (handle == 0 || handle == 1 || handle == 2)
        m_anchor.y = y + h - 1;
    else if (handle == 3 || handle == 4)
        m_anchor.y = y + int32_t(h * 0.5);
    else
        m_anchor.y = y;
}

// Adjusts the corners, both inclusive pixels, until width / height is m_aspect. The anchor may
// move as well, so the caller passes a copy of m_anchor. An empty image or a ratio of 0 or less
// changes nothing.
void qmSelectionRectView::ApplyAspect(IxaPoint& a, IxaPoint& b)
{
    const double g = m_aspect;
    int32_t W = 0, H = 0;
    GetImageSize(W, H);
    if (W <= 0 || H <= 0 || g <= 0)
        return;
    b.x = std::min(std::max(b.x, 0), W - 1);
    b.y = std::min(std::max(b.y, 0), H - 1);
    const int32_t r = std::abs(b.x - a.x) + 1, l = std::abs(b.y - a.y) + 1;
    const int32_t m = int32_t(std::floor(l * g + 0.5)), v = int32_t(std::floor(r / g + 0.5));
    const int sx = b.x < a.x ? -1 : 1, sy = b.y < a.y ? -1 : 1;
    if (m_bFreeX && m_bFreeY) {
        // o and k are the pixels available from the anchor to the image border on the dragged
        // side, the anchor included.
        const int32_t o = (b.x < a.x ? a.x : W - 1 - a.x) + 1;
        const int32_t k = (b.y < a.y ? a.y : H - 1 - a.y) + 1;
        // The larger of the two fitting rectangles is taken, then cut to the available space. With
        // ratio 2, anchor (10, 10) and pointer (49, 19), the drag spans 40 x 10 and becomes 40 x
        // 20. In an image 25 high only 15 rows remain, giving 30 x 15.
        int32_t width = std::max(m, r);
        int32_t height = m > r ? l : v;
        if (o < width) {
            width = o;
            height = int32_t(std::floor(o / g + 0.5));
        }
        if (k < height) {
            height = k;
            width = int32_t(std::floor(k * g + 0.5));
        }
        b.x = a.x + sx * (width - 1);
        b.y = a.y + sy * (height - 1);
    } else if (m_bFreeX) {
        // The height follows the dragged width and is spread around the anchor row: row 50 with
        // height 20 covers 41 to 60. Near a border the rectangle shifts inward instead of
        // shrinking; only a height above the image's cuts the width back.
        int32_t height = v;
        if (H < height) {
            height = H;
            b.x = a.x + sx * (int32_t(std::floor(H * g + 0.5)) - 1);
        }
        const int32_t top = std::max(a.y - (height - 1) / 2, 0);
        if (top + height - 1 > H - 1) {
            a.y = H - height;
            b.y = H - 1;
        } else {
            a.y = top;
            b.y = top + height - 1;
        }
    } else if (m_bFreeY) {
        // The same with the axes swapped: anchor column 5 and width 20 would start at -4, so it
        // covers 0 to 19.
        int32_t width = m;
        if (W < width) {
            width = W;
            b.y = a.y + sy * (int32_t(std::floor(W / g + 0.5)) - 1);
        }
        const int32_t left = std::max(a.x - (width - 1) / 2, 0);
        if (left + width - 1 > W - 1) {
            a.x = W - width;
            b.x = W - 1;
        } else {
            a.x = left;
            b.x = left + width - 1;
        }
    }
}

void qmSelectionRectView::AutoScroll(const wxPoint& pos)
{
    const wxSize client = m_window->GetClientSize();
    const IxaPointF p =
        m_navigator->ConvertPointF(IxaPointF(float(pos.x), float(pos.y)), NavCoordPreview, NavCoordRelative);
    const IxaRectF r = m_navigator->ConvertRectF(IxaRectF(0, 0, float(client.x), float(client.y)), NavCoordPreview,
                                                 NavCoordRelative);
    const float right = r.x + r.width, bottom = r.y + r.height;
    const bool outsideX = p.x < r.x || p.x > right;
    const bool outsideY = p.y < r.y || p.y > bottom;
    if (!outsideX && !outsideY)
        return;
    // The centre moves by exactly the pointer's overshoot: with 0.2 to 0.6 visible, a pointer at
    // 0.65 moves a centre of 0.4 to 0.45. An axis without overshoot is passed as -1.
    const IxaPointF centre = m_navigator->GetCentre(NavCoordRelative);
    const double cx = outsideX ? double(centre.x) + (p.x < r.x ? p.x - r.x : p.x - right) : -1;
    const double cy = outsideY ? double(centre.y) + (p.y < r.y ? p.y - r.y : p.y - bottom) : -1;
    m_navigator->SetCentre(cx, cy);
}

bool qmSelectionRectView::OnMouse(const wxMouseEvent& event)
{
    const wxPoint pos = event.GetPosition();
    // Scrolling comes before the pointer is converted, so the drag below uses the new view
    // position. Moving scrolls separately, with a lead.
    if (event.LeftIsDown() && m_mode != kMoving)
        AutoScroll(pos);
    if (event.LeftDown()) {
        if (!m_window->HasCapture())
            m_window->CaptureMouse();
        const int hit = HitTest(pos);
        m_pressPos = IxaPoint(pos.x, pos.y);
        m_lastPos = m_pressPos;
        if (hit == kNoHit) {
            const IxaPoint p = PointToSource(pos);
            // This call may start the dash timer because the mode is not yet kDrawing, hence the
            // StopAnts after the change. The anchor is then read back from the clipped rectangle.
            SetRectSourceCoords(PixelRect(p.x, p.y, 1, 1));
            m_mode = kDrawing;
            StopAnts();
            m_bFreeX = m_bFreeY = true;
            m_anchor = IxaPoint(int32_t(m_rect.rect.x), int32_t(m_rect.rect.y));
        } else if (hit == kInside) {
            SetMode(kMoving);
        } else {
            m_mode = kResizing;
            StopAnts();
            SetAnchor(hit);
        }
        m_window->Refresh(true);
        return true;
    }
    if (event.Dragging() && m_mode != kIdle) {
        if (!m_window->HasCapture())
            return true;
        int32_t W = 0, H = 0;
        GetImageSize(W, H);
        if (m_mode == kDrawing || m_mode == kResizing) {
            IxaPoint a = m_anchor, b = PointToSource(pos);
            if (m_bLockProportion)
                ApplyAspect(a, b);
            int32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
            // Both ends are inclusive: anchor 10 and pointer 14 give width 5.
            int32_t w = std::max(a.x, b.x) - x + 1, h = std::max(a.y, b.y) - y + 1;
            const int32_t x1 = std::min(x + w, W), y1 = std::min(y + h, H);
            x = std::max(x, 0);
            y = std::max(y, 0);
            w = std::max(x1 - x, 0);
            h = std::max(y1 - y, 0);
            // Without the lock, an edge handle keeps the stored extent on its fixed axis. With the
            // lock, ApplyAspect has already set that axis.
            if (!m_bLockProportion) {
                if (!m_bFreeX) {
                    x = int32_t(m_rect.rect.x);
                    w = int32_t(m_rect.rect.width);
                }
                if (!m_bFreeY) {
                    y = int32_t(m_rect.rect.y);
                    h = int32_t(m_rect.rect.height);
                }
            }
            // Pointer steps within one source pixel yield the same rectangle; returning here
            // spares a repaint and a notification.
            const IxaRectF& old = m_rect.rect;
            if (m_rect.isSet && x == int32_t(old.x + 0.5f) && y == int32_t(old.y + 0.5f) &&
                w == int32_t(old.width + 0.5f) && h == int32_t(old.height + 0.5f))
                return true;
            SetRectSourceCoords(PixelRect(x, y, w, h));
            RefreshSelectionRect();
        } else if (m_mode == kMoving) {
            // The distance is measured from the press, so rounding in earlier steps does not add
            // up.
            const int dx = pos.x - m_pressPos.x, dy = pos.y - m_pressPos.y;
            // The scroll point runs ahead of the pointer in its direction of travel, so scrolling
            // starts before the pointer reaches the border.
            const wxPoint lead(pos.x + kMoveLead * Sign(pos.x - m_lastPos.x), pos.y + kMoveLead * Sign(pos.y - m_lastPos.y));
            m_lastPos = IxaPoint(pos.x, pos.y);
            AutoScroll(lead);
            uint32_t outW = 0, outH = 0;
            m_navigator->GetOutputSize(outW, outH);
            const double zoom = m_navigator->GetZoom();
            // Read after AutoScroll, so this event's scrolling is part of the centre's shift added
            // below; that keeps the rectangle under the pointer.
            const IxaPointF centre = m_navigator->GetCentre(NavCoordSource);
            // Window pixels per source pixel: an output of 2000 from a source of 4000 at zoom 0.5
            // gives 0.25, so 10 window pixels move the rectangle by 40.
            const double scaleX = W > 0 ? double(outW) * zoom / W : 1, scaleY = H > 0 ? double(outH) * zoom / H : 1;
            const float w = m_moveRect.rect.width, h = m_moveRect.rect.height;
            double x = m_moveRect.rect.x + (centre.x - m_moveCentre.x) + (scaleX > 0 ? dx / scaleX : 0);
            double y = m_moveRect.rect.y + (centre.y - m_moveCentre.y) + (scaleY > 0 ? dy / scaleY : 0);
            // The size stays and only the position is limited; the outer max puts the rectangle at
            // 0 if it is larger than the image.
            x = std::max(std::min(x, double(W) - w), 0.0);
            y = std::max(std::min(y, double(H) - h), 0.0);
            CropRect moved;
            moved.SetAbsolute(IxaRectF(float(x), float(y), w, h));
            SetRectSourceCoords(moved);
            RefreshSelectionRect();
        }
        return true;
    }
    if (event.LeftUp()) {
        EndSelection(pos);
        return true;
    }
    if (HasSelection() && m_mode == kIdle)
        UpdateCursor(pos);
    return false;
}

void qmSelectionRectView::EndSelection(const wxPoint& pos)
{
    if (m_window->HasCapture())
        m_window->ReleaseMouse();
    // A press and release within the slop on both axes is a click, which drops the rectangle just
    // begun. In the other modes it keeps the selection.
    const bool click = std::abs(pos.x - m_pressPos.x) <= kClickSlop && std::abs(pos.y - m_pressPos.y) <= kClickSlop;
    if (m_mode == kDrawing && (click || m_rect.rect.width <= 0 || m_rect.rect.height <= 0)) {
        // Back to idle before the clear: a selection set later must get its ants and handles, and the
        // window must stop repainting as if a drag still ran.
        m_mode = kIdle;
        StopAnts();
        m_navigator->ClearSelection();
        return;
    }
    m_mode = kIdle;
    StopAnts();
    StartAnts();
    m_navigator->OnSelectionChanged();
    UpdateCursor(pos);
}

void qmSelectionRectView::UpdateCursor(const wxPoint& pos)
{
    // Over a divider the cursor is left as it is.
    if (m_window->GetDividerAt(pos.x) != 0)
        return;
    m_window->SetCursor(wxCursor(CursorFor(HitTest(pos))));
}

void qmSelectionRectView::StartAnts()
{
    // Zero makes the direct OnTimer call below step at once when the clock is already past
    // kAntsStepMs, without waiting for the first tick.
    m_lastTickMs = 0;
    m_antsTimer = new wxTimer(this);
    m_antsTimer->Start(kAntsTimerMs);
    wxTimerEvent first(*m_antsTimer);
    OnTimer(first);
}

void qmSelectionRectView::StopAnts()
{
    if (!m_antsTimer)
        return;
    m_antsTimer->Stop();
    delete m_antsTimer;
    m_antsTimer = nullptr;
}

void qmSelectionRectView::OnTimer(wxTimerEvent&)
{
    if (m_mode != kIdle) {
        StopAnts();
        return;
    }
    // No step is taken while a pane renders, but the timer keeps running and resumes the dashes
    // afterwards.
    if (m_navigator->IsRendering())
        return;
    const uint32_t now = m_navigator->GetTimeMs();
    // The unsigned difference stays right when the millisecond counter wraps.
    if (now - m_lastTickMs >= kAntsStepMs) {
        m_lastTickMs = now;
        m_antsPhase = (m_antsPhase + 1) % 8;
        m_window->Refresh(false);
    }
}

void qmSelectionRectView::StopAnimation()
{
    m_bAnimate = false;
    StopAnts();
}

void qmSelectionRectView::Draw(IxaImage& canvas, int phase, bool opaque) const
{
    const IxaRect r = SelectionInWindow();
    const int k = std::max(1, int(std::lround(m_window->GetContentScaleFactor())));
    // These offsets adapt the line ends to the pen width. At width 1 they are e 0, f 0 and q 1:
    // the horizontal lines take the corners and the vertical ones run strictly between them, so no
    // pixel is inverted twice.
    const int e = k / 2;
    const int f = int((k - 0.5) * 0.5);
    const int q = int(std::lround(k + 0.5)) / 2;
    DashedLine line(canvas, opaque, double(k));
    line.Draw(r.x - e, r.y, r.x + r.width + f, r.y, phase);
    line.Draw(r.x + r.width - 1, r.y + q, r.x + r.width - 1, r.y + r.height - 1 - e, phase + r.width);
    line.Draw(r.x - e, r.y + r.height - 1, r.x + r.width + f, r.y + r.height - 1, phase + 1);
    line.Draw(r.x, r.y + q, r.x, r.y + r.height - 1 - e, phase + 2);
    if (!m_window->IsSelectionMode() || m_mode != kIdle)
        return;
    for (int h = 0; h < 8; ++h) {
        const IxaRect size = HandleSize(kHandleDx[h], kHandleDy[h], r, true);
        if (size.width <= 0 || size.height <= 0)
            continue;
        const IxaRect b = HandleRect(kHandleDx[h], kHandleDy[h], r, size);
        const int right = b.x + b.width, bottom = b.y + b.height;
        line.Draw(b.x, b.y, right, b.y, DashedLine::kPhaseXor);
        line.Draw(b.x, bottom - 1, right, bottom - 1, DashedLine::kPhaseXor);
        // The verticals skip the top and bottom rows, since a second exclusive-or would restore
        // the corner pixels.
        line.Draw(b.x, b.y + 1, b.x, bottom - 1, DashedLine::kPhaseXor);
        line.Draw(right - 1, b.y + 1, right - 1, bottom - 1, DashedLine::kPhaseXor);
    }
}

void qmSelectionRectView::SetProportionLock(int mode)
{
    uint32_t outW = 0, outH = 0;
    m_navigator->GetOutputSize(outW, outH);
    if (mode == 0 || outW == 0 || outH == 0) {
        m_bLockProportion = false;
        return;
    }
    m_aspect = double(outW) / double(outH);
    m_bLockProportion = true;
    if (!HasSelection())
        return;
    const double g = m_aspect;
    const double w = m_rect.rect.width, h = m_rect.rect.height;
    // The selection already has the ratio, so it is not moved or rounded.
    if (std::fabs(w / h - g) <= 0.0000001)
        return;
    int32_t W = 0, H = 0;
    GetImageSize(W, H);
    double nw = 0, nh = 0;
    // A selection that fills one image dimension but not the other keeps the full one and derives
    // the other.
    if (w >= W && h < H) {
        nw = W;
        nh = W / g;
    } else if (w < W && h >= H) {
        nw = g * H;
        nh = H;
    } else {
        // Otherwise the area is kept: 200 x 100 at ratio 0.5 gives s = 100 and so 100 x 200. The
        // shorter side is rounded and the longer derived from it.
        const double s = std::sqrt(w * h * g);
        if (g >= 1) {
            nh = std::floor(s / g + 0.5);
            nw = nh * g;
        } else {
            nw = std::floor(s + 0.5);
            nh = nw / g;
        }
    }
    FitAspectD(nw, nh, W, H, true);
    nw = std::max(std::floor(nw + 0.5), 1.0);
    nh = std::max(std::floor(nh + 0.5), 1.0);
    // The new size keeps the old centre unless that would cross the image border: 200 x 100 at
    // (50, 50) becomes 100 x 200 at (100, 0).
    const double cx = m_rect.rect.x + w / 2, cy = m_rect.rect.y + h / 2;
    const double x = std::max(std::min(cx - nw / 2, W - nw), 0.0);
    const double y = std::max(std::min(cy - nh / 2, H - nh), 0.0);
    CropRect fitted;
    fitted.SetAbsolute(IxaRectF(float(std::floor(x + 0.5)), float(std::floor(y + 0.5)), float(nw), float(nh)));
    SetRectSourceCoords(fitted);
    RefreshSelectionRect();
}
