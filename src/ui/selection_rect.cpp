/*
 * Converts pointer positions in control pixels into a rectangle stored as fractions of the image,
 * and back again for hit testing. SetLayout has to run first, because hit tests, drags and
 * Maximize rely on the image place and aspect it stores. BeginDrag picks a handle and records an
 * anchor. Each Drag then works from that anchor and not from the previous step, so rounding does
 * not add up, until EndDrag drops the handle.
 */
#include "ui/selection_rect.h"

#include <algorithm>
#include <cmath>

namespace {

// The upper limit is applied last, so it wins should low ever exceed high.
double Clamp(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}

// One side of a resized selection from its two edge positions: the distance between them, unless
// that only differs from the size the proportion asks for by rounding, so the proportion stays exact.
void NormaliseSide(double a, double b, double computed, double& start, double& size)
{
    // Edges at -0.1 and 0.5 give start 0 and size 0.6: the side slides inwards and does not lose
    // the 0.1 that stuck out.
    start = std::max(std::min(a, b), 0.0);
    size = std::fabs(b - a);
    if (std::fabs(size - computed) <= 1e-6)
        size = computed;
    // Shifted back in, never shrunk by the edge.
    if (start + size > 1.0)
        start = 1.0 - size;
}

}  // namespace

void SelectionRect::SetLayout(const IxaRect& imageRect, int imageWidth, int imageHeight, double pixelAspect)
{
    m_imageRect = imageRect;
    m_imageWidth = imageWidth;
    m_imageHeight = imageHeight;
    // An empty image gives -1, which turns a positive pixelAspect into a negative m_aspect;
    // DragResize then refuses to work and no division by zero happens.
    const double imageRatio = (imageWidth == 0 || imageHeight == 0) ? -1.0 : double(imageWidth) / imageHeight;
    // A square (1.0) on a 400 x 200 image gives 1 / 2 = 0.5: at full height it takes half the
    // width.
    m_aspect = pixelAspect / imageRatio;
}

IxaRectD SelectionRect::GetPixelRect(const IxaRect& imageRect) const
{
    const double W = imageRect.width, H = imageRect.height;
    IxaRectD pixels;
    // The size is limited before the position, whose upper limit depends on it.
    pixels.width = Clamp(m_rect.width * W, 0.0, W);
    pixels.height = Clamp(m_rect.height * H, 0.0, H);
    pixels.x = imageRect.x + Clamp(m_rect.x * W, 0.0, W - pixels.width);
    pixels.y = imageRect.y + Clamp(m_rect.y * H, 0.0, H - pixels.height);
    return pixels;
}

IxaPointD SelectionRect::GetHandlePoint(const IxaRectD& rect, int handle)
{
    // Works in whatever unit the rectangle has: HitTest passes control pixels, BeginDrag passes
    // fractions. The top left corner is the default.
    IxaPointD point(rect.x, rect.y);
    switch (handle) {
    case HandleTop: point.x += rect.width / 2; break;
    case HandleTopRight: point.x += rect.width; break;
    case HandleLeft: point.y += rect.height / 2; break;
    case HandleRight: point.x += rect.width; point.y += rect.height / 2; break;
    case HandleBottomLeft: point.y += rect.height; break;
    case HandleBottom: point.x += rect.width / 2; point.y += rect.height; break;
    case HandleBottomRight: point.x += rect.width; point.y += rect.height; break;
    default: break;
    }
    return point;
}

int SelectionRect::HitTest(int x, int y) const
{
    const IxaRectD pixels = GetPixelRect(m_imageRect);
    int nearest = HandleNone;
    double nearestDistance = 0.0;
    for (int handle = HandleTopLeft; handle <= HandleBottomRight; ++handle) {
        const IxaPointD point = GetHandlePoint(pixels, handle);
        const double dx = x - point.x, dy = y - point.y;
        const double distance = dx * dx + dy * dy;
        // Strictly nearer only: a tie keeps the lower-numbered handle.
        if (nearest == HandleNone || distance < nearestDistance) {
            nearest = handle;
            nearestDistance = distance;
        }
    }
    // Handles come before the move area, so a press just inside a corner resizes. Straight along
    // an axis, 7 pixels away still grabs (49) and 8 does not (64).
    if (nearestDistance < kGrabDistanceSquared)
        return nearest;
    const double right = pixels.x + pixels.width, bottom = pixels.y + pixels.height;
    if (x >= pixels.x && x <= right && y >= pixels.y && y <= bottom)
        return HandleMove;
    return HandleNone;
}

int SelectionRect::GetCursorKind(int x, int y) const
{
    // In the order of the Handle values from 1 on: HandleTopRight (3) reads entry 2, the NESW
    // cursor.
    static const int kKinds[] = {CursorSizeNWSE, CursorSizeNS, CursorSizeNESW, CursorSizeWE, CursorSizeWE,
                                 CursorSizeNESW, CursorSizeNS, CursorSizeNWSE, CursorMove};
    // During a drag the held handle decides, so the cursor stays the same when the pointer runs
    // ahead of the rectangle.
    const int handle = m_handle != HandleNone ? m_handle : HitTest(x, y);
    if (handle < HandleTopLeft || handle > HandleMove)
        return CursorArrow;
    return kKinds[handle - 1];
}

void SelectionRect::BeginDrag(int x, int y)
{
    m_handle = HitTest(x, y);
    if (m_handle == HandleNone)
        return;
    m_dragStart = IxaPoint(x, y);
    // A move remembers the old top left corner. A resize remembers the point opposite, which stays
    // put unless the image edge forces a shift: dragging HandleLeft (4) anchors at HandleRight
    // (5), the middle of the right edge.
    m_anchor = m_handle == HandleMove ? IxaPointD(m_rect.x, m_rect.y) : GetHandlePoint(m_rect, 9 - m_handle);
}

void SelectionRect::Drag(int x, int y)
{
    if (m_handle == HandleNone)
        return;
    if (m_handle == HandleMove)
        DragMove(x, y);
    else
        DragResize(x, y);
}

void SelectionRect::DragMove(int x, int y)
{
    if (m_imageRect.width <= 0 || m_imageRect.height <= 0)
        return;
    // With a 200 pixel wide image, a press at 50 and the pointer at 90, a start of 0.1 becomes 0.1
    // + 40 / 200 = 0.3.
    const double nx = double(x - m_dragStart.x) / m_imageRect.width + m_anchor.x;
    const double ny = double(y - m_dragStart.y) / m_imageRect.height + m_anchor.y;
    m_rect.x = std::max(std::min(nx, 1.0 - m_rect.width), 0.0);
    m_rect.y = std::max(std::min(ny, 1.0 - m_rect.height), 0.0);
}

void SelectionRect::DragResize(int x, int y)
{
    if (m_imageRect.width <= 0 || m_imageRect.height <= 0 || !(m_aspect > 0))
        return;
    const double u = m_aspect;
    const double ax = m_anchor.x, ay = m_anchor.y;
    const double mx = Clamp(double(x - m_imageRect.x) / m_imageRect.width, 0.0, 1.0);
    const double my = Clamp(double(y - m_imageRect.y) / m_imageRect.height, 0.0, 1.0);
    const double o = std::fabs(mx - ax), r = std::fabs(my - ay);
    const double dx = ax < mx ? 1.0 : -1.0, dy = ay < my ? 1.0 : -1.0;

    // The two x and two y edge positions, and the size the proportion asks for.
    double x1 = ax, x2 = ax, y1 = ay, y2 = ay, width = 0, height = 0;
    switch (m_handle) {
    case HandleTopLeft:
    case HandleTopRight:
    case HandleBottomLeft:
    case HandleBottomRight:
        // The larger demand wins. With u = 0.5, o = 0.2 and r = 0.6 the width is max(0.2, 0.3) =
        // 0.3 and the height 0.6.
        width = std::max(o, r * u);
        height = width / u;
        if (width > 1.0 || height > 1.0) {
            width = u >= 1.0 ? 1.0 : u;
            height = u >= 1.0 ? 1.0 / u : 1.0;
        }
        x2 = ax + dx * width;
        y2 = ay + dy * height;
        break;
    case HandleTop:
    case HandleBottom:
        // The height leads and the width grows evenly to both sides of the anchor. With u = 2 and
        // r = 0.6 the width would be 1.2, so it stops at 1 and the height at 0.5.
        width = std::min(r * u, 1.0);
        x1 = ax - width / 2;
        x2 = ax + width / 2;
        if (r * u > 1.0) {
            height = 1.0 / u;
            y2 = ay + dy / u;
        } else {
            height = r;
            y2 = my;
        }
        break;
    case HandleLeft:
    case HandleRight:
        if (o / u <= 1.0) {
            height = o / u;
            width = o;
            x2 = mx;
        } else {
            height = 1.0;
            width = u;
            x2 = ax + dx * u;
        }
        y1 = ay - height / 2;
        y2 = ay + height / 2;
        break;
    default:
        return;
    }
    // The edges may still lie outside the image here, as the branches limit sizes only;
    // NormaliseSide moves them in.
    NormaliseSide(x1, x2, width, m_rect.x, m_rect.width);
    NormaliseSide(y1, y2, height, m_rect.y, m_rect.height);
}

void SelectionRect::Maximize(double centreX, double centreY)
{
    const double u = m_aspect;
    // A proportion of 2 gives 1 by 0.5; a centre at y = 0.1 would start at -0.15 and is moved to
    // 0.
    const double width = u > 1.0 ? 1.0 : u;
    const double height = u > 1.0 ? 1.0 / u : 1.0;
    m_rect.width = width;
    m_rect.height = height;
    m_rect.x = Clamp(centreX - width / 2, 0.0, 1.0 - width);
    m_rect.y = Clamp(centreY - height / 2, 0.0, 1.0 - height);
}
