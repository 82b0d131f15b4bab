/*
 * Keeps the geometry of a zoomable preview consistent and decides when its panes are rendered. The
 * setters stop a running render before they store a value; UpdateLayout then fits the overview,
 * clamps the centre, has the box and quick preview drawn through virtual calls and marks a render
 * as pending. Conversions between coordinate spaces pass through fractions of the image.
 * PollRender has to be called repeatedly: it starts a pending render once the delay is over and
 * moves on to the next pane when the finished flag is set.
 */
#include "navigator/image_navigator_base.h"

#include <algorithm>
#include <cmath>

IxaRect RoundNavRect(const IxaRectF& r)
{
    auto round = [](float v) { return int32_t(v + 0.5f); };
    return IxaRect(round(r.x), round(r.y), round(r.width), round(r.height));
}

namespace {

// The "keep this axis" value; compared after truncation, without converting huge values to int.
bool IsKeepAxis(double v)
{
    // The whole range from -1 down to just above -2 means keep, while -0.5 truncates to zero and
    // is clamped like an ordinary position.
    return std::trunc(v) == -1.0;
}

}  // namespace

ImageNavigatorBase::ImageNavigatorBase() = default;

ImageNavigatorBase::~ImageNavigatorBase() = default;

bool ImageNavigatorBase::IsReady() const
{
    return m_imageSize[0] && m_imageSize[1] && m_outputSize[0] && m_outputSize[1] && m_previewSize[0] &&
           m_previewSize[1];
}

void ImageNavigatorBase::RewindAndStop()
{
    m_paneIndex = 0;
    StopRender();
}

void ImageNavigatorBase::SetOverviewSize(uint32_t width, uint32_t height)
{
    RewindAndStop();
    m_overviewSize[0] = width;
    m_overviewSize[1] = height;
    UpdateLayout(false);
}

void ImageNavigatorBase::SetPreviewSize(uint32_t width, uint32_t height)
{
    if (m_previewSize[0] == width && m_previewSize[1] == height)
        return;
    RewindAndStop();
    m_previewSize[0] = width;
    m_previewSize[1] = height;
    if (width && height)
        UpdateLayout(true);
}

void ImageNavigatorBase::SetOutputSize(uint32_t width, uint32_t height)
{
    RewindAndStop();
    const bool changed = m_outputSize[0] != width || m_outputSize[1] != height;
    m_outputSize[0] = width;
    m_outputSize[1] = height;
    UpdateLayout(changed);
}

void ImageNavigatorBase::SetZoom(double zoom)
{
    RewindAndStop();
    // A NaN request keeps the smallest zoom rather than poisoning every conversion.
    m_zoom = std::isnan(zoom) ? kMinZoom : std::min(std::max(zoom, kMinZoom), kMaxZoom);
    UpdateLayout(true);
}

// Limits a centre so that the pane stays inside the zoomed output. With a pane of 400, an output
// of 1000 and zoom 2 the zoomed side is 2000, so the centre stays between 0.1 and 0.9.
void ImageNavigatorBase::ClampCentre(double* x, double* y) const
{
    double* axes[2] = {x, y};
    for (int axis = 0; axis < 2; ++axis) {
        double& v = *axes[axis];
        if (IsKeepAxis(v))
            continue;
        const uint32_t pane = m_previewSize[axis];
        const double zoomed = double(m_outputSize[axis]) * m_zoom;
        const uint32_t half = pane >> 1;
        // An output that fits into the pane is centred. This also catches a zero output size,
        // which would divide by zero below.
        if (double(pane) >= zoomed) {
            v = 0.5;
            continue;
        }
        v = std::max(v, double(half) / zoomed);
        v = std::min(v, 1.0 - double(pane - half) / zoomed);
    }
}

void ImageNavigatorBase::SetCentre(double x, double y)
{
    ClampCentre(&x, &y);
    // Compared after clamping, so pushing against an edge already reached leaves a running render
    // alone.
    const bool keepX = IsKeepAxis(x) || x == m_centre[0];
    const bool keepY = IsKeepAxis(y) || y == m_centre[1];
    if (keepX && keepY)
        return;
    RewindAndStop();
    if (!IsKeepAxis(x))
        m_centre[0] = x;
    if (!IsKeepAxis(y))
        m_centre[1] = y;
    UpdateLayout(true);
}

void ImageNavigatorBase::GetPreviewSize(uint32_t& width, uint32_t& height) const
{
    width = m_previewSize[0];
    height = m_previewSize[1];
}

void ImageNavigatorBase::GetImageSize(uint32_t& width, uint32_t& height) const
{
    width = m_imageSize[0];
    height = m_imageSize[1];
}

void ImageNavigatorBase::GetOutputSize(uint32_t& width, uint32_t& height) const
{
    width = m_outputSize[0];
    height = m_outputSize[1];
}

IxaPointF ImageNavigatorBase::GetCentre(NavCoord kind) const
{
    return IxaPointF(ConvertPoint(IxaPointD(m_centre[0], m_centre[1]), NavCoordRelative, kind));
}

double ImageNavigatorBase::ToRelative(double v, int axis, NavCoord from) const
{
    const int32_t rectOrigin = axis ? m_overviewRect.y : m_overviewRect.x;
    const int32_t rectSize = axis ? m_overviewRect.height : m_overviewRect.width;
    switch (from) {
    case NavCoordSource:
        return v / double(m_imageSize[axis]);
    case NavCoordOutput:
        return v / double(m_outputSize[axis]);
    case NavCoordOverview:
        return (v - rectOrigin) / double(rectSize);
    case NavCoordPreview:
        // The pane's middle shows the centre. With a pane of 400, output 1000, zoom 2 and centre
        // 0.5, pixel 300 becomes (300 - 200) / 2000 + 0.5 = 0.55.
        return (v - double(m_previewSize[axis] >> 1)) / (double(m_outputSize[axis]) * m_zoom) + m_centre[axis];
    case NavCoordRelative:
    default:
        return v;
    }
}

double ImageNavigatorBase::FromRelative(double v, int axis, NavCoord to) const
{
    const int32_t rectOrigin = axis ? m_overviewRect.y : m_overviewRect.x;
    const int32_t rectSize = axis ? m_overviewRect.height : m_overviewRect.width;
    switch (to) {
    case NavCoordSource:
        return v * double(m_imageSize[axis]);
    case NavCoordOutput:
        return v * double(m_outputSize[axis]);
    case NavCoordOverview:
        return v * double(rectSize) + rectOrigin;
    case NavCoordPreview:
        return double(m_previewSize[axis] >> 1) + double(m_outputSize[axis]) * ((v - m_centre[axis]) * m_zoom);
    case NavCoordRelative:
    default:
        return v;
    }
}

IxaPointD ImageNavigatorBase::ConvertPoint(const IxaPointD& p, NavCoord from, NavCoord to) const
{
    // Tested before the shortcut for equal spaces, so even those give (-1, -1) when not ready; it
    // also keeps zero image and output sizes out of the divisions.
    if (!IsReady())
        return IxaPointD(-1, -1);
    if (from == to)
        return p;
    return IxaPointD(FromRelative(ToRelative(p.x, 0, from), 0, to), FromRelative(ToRelative(p.y, 1, from), 1, to));
}

IxaPointF ImageNavigatorBase::ConvertPointF(const IxaPointF& p, NavCoord from, NavCoord to) const
{
    return IxaPointF(ConvertPoint(IxaPointD(p.x, p.y), from, to));
}

IxaRectD ImageNavigatorBase::ConvertRect(const IxaRectD& r, NavCoord from, NavCoord to) const
{
    // The size is the difference of two converted corners, because the offsets of the overview and
    // preview spaces apply to points, not lengths.
    const IxaPointD a = ConvertPoint(IxaPointD(r.x, r.y), from, to);
    const IxaPointD b = ConvertPoint(IxaPointD(r.x + r.width, r.y + r.height), from, to);
    return IxaRectD(a.x, a.y, b.x - a.x, b.y - a.y);
}

IxaRectF ImageNavigatorBase::ConvertRectF(const IxaRectF& r, NavCoord from, NavCoord to) const
{
    return IxaRectF(ConvertRect(IxaRectD(r.x, r.y, r.width, r.height), from, to));
}

IxaRectF ImageNavigatorBase::GetViewRect(NavCoord kind) const
{
    if (!IsReady())
        return IxaRectF(0, 0, 0, 0);
    // The pane is mapped to image fractions and cut to 0..1. A pane of 400 over an output of 200
    // at zoom 1 and centre 0.5 covers -0.5 to 1.5; the cut leaves 0 to 1, which is 100 to 300 in
    // pane pixels.
    IxaRectD r = ConvertRect(IxaRectD(0, 0, m_previewSize[0], m_previewSize[1]), NavCoordPreview, NavCoordRelative);
    // Only the start moves in: the width keeps its value so that the end check below trims it.
    if (r.x < 0)
        r.x = 0;
    if (r.y < 0)
        r.y = 0;
    if (r.x + r.width > 1)
        r.width = 1 - r.x;
    if (r.y + r.height > 1)
        r.height = 1 - r.y;
    return IxaRectF(ConvertRect(r, NavCoordRelative, kind));
}

void ImageNavigatorBase::FitOverview()
{
    const uint32_t iw = m_imageSize[0], ih = m_imageSize[1];
    const uint32_t aw = m_overviewSize[0], ah = m_overviewSize[1];
    // The dirty flag forces a new fit and redraw when a source of the same size brings other
    // content.
    if (!(m_bLayoutDirty || m_lastFit[0] != iw || m_lastFit[1] != ih || m_lastFit[2] != aw || m_lastFit[3] != ah))
        return;
    m_lastFit[0] = iw;
    m_lastFit[1] = ih;
    m_lastFit[2] = aw;
    m_lastFit[3] = ah;
    if (iw && ih && aw && ah) {
        uint64_t w = iw, h = ih;
        // A smaller image keeps its size. In an area of 200 x 200, 4000 x 3000 gets the height 200
        // * 3000 / 4000 = 150, which fits; 3000 x 4000 would get 266, so its height becomes 200
        // and its width 150.
        if (iw > aw || ih > ah) {
            // 64-bit products: a wide image times a tall area does not fit 32 bits.
            const uint64_t fittedHeight = uint64_t(aw) * ih / iw;
            if (fittedHeight <= ah) {
                w = aw;
                h = fittedHeight;
            } else {
                w = uint64_t(iw) * ah / ih;
                h = ah;
            }
        }
        m_overviewRect = IxaRect(int32_t((aw - w) / 2), int32_t((ah - h) / 2), int32_t(w), int32_t(h));
    } else {
        m_overviewRect = IxaRect(0, 0, 0, 0);
    }
    RenderOverview(m_overviewRect);
    m_bLayoutDirty = false;
}

void ImageNavigatorBase::UpdateLayout(bool redraw)
{
    RewindAndStop();
    // The order matters: the box needs the fitted overview rectangle, and the view rectangles need
    // the clamped centre.
    FitOverview();
    if (IsReady()) {
        ClampCentre(&m_centre[0], &m_centre[1]);
        DrawNavigationBox(RoundNavRect(GetViewRect(NavCoordOverview)));
        RenderQuickPreview(GetViewRect(NavCoordSource), RoundNavRect(GetViewRect(NavCoordPreview)), redraw);
        UpdateScrollBars();
        // The virtual calls above may have changed the sizes, hence the second test. Pending
        // without a started timer makes the next poll take the time, so a change restarts the
        // delay.
        if (IsReady()) {
            m_bRenderPending = true;
            m_bTimerStarted = false;
        }
    } else {
        DrawNavigationBox(IxaRect(0, 0, 0, 0));
        RenderQuickPreview(IxaRectF(0, 0, 0, 0), IxaRect(0, 0, 0, 0), redraw);
        UpdateScrollBars();
    }
}

void ImageNavigatorBase::MarkRenderPending()
{
    if (!IsReady())
        return;
    m_bRenderPending = true;
    m_bTimerStarted = false;
}

void ImageNavigatorBase::BeginDrag(int32_t x, int32_t y, bool inPreview)
{
    if (!IsReady())
        return;
    m_bDragging = true;
    m_bDragMoved = false;
    m_bDragGrabbedBox = true;
    m_dragStart[0] = x;
    m_dragStart[1] = y;
    m_dragCentre[0] = m_centre[0];
    m_dragCentre[1] = m_centre[1];
    m_bDragInPreview = inPreview;
    if (inPreview)
        return;
    const IxaRect box = RoundNavRect(GetViewRect(NavCoordOverview));
    if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height)
        return;
    // A press outside the box moves the box to the pointer at once, and later moves of this drag
    // keep centring it there.
    m_bDragGrabbedBox = false;
    if (!m_bDragReentry) {
        m_bDragReentry = true;
        DragTo(x, y);
        m_bDragReentry = false;
    }
}

void ImageNavigatorBase::DragTo(int32_t x, int32_t y)
{
    if (!m_bDragging)
        return;
    // Without an overview rectangle there is nothing to map the pointer onto.
    auto along = [](double offset, double size) { return size != 0 ? offset / size : -1.0; };
    if (!m_bDragGrabbedBox) {
        m_bDragMoved = true;
        SetCentre(along(x - m_overviewRect.x, m_overviewRect.width), along(y - m_overviewRect.y, m_overviewRect.height));
        return;
    }
    // Events at the starting point are ignored until the pointer has moved once; after that, a
    // return to the start must restore the starting centre.
    if (!m_bDragMoved && x == m_dragStart[0] && y == m_dragStart[1])
        return;
    m_bDragMoved = true;
    const double dx = x - m_dragStart[0], dy = y - m_dragStart[1];
    double sx, sy;
    if (m_bDragInPreview) {
        // The image follows the pointer: moving right shows what lies to the left.
        sx = -(double(m_outputSize[0]) * m_zoom);
        sy = -(double(m_outputSize[1]) * m_zoom);
    } else {
        sx = m_overviewRect.width;
        sy = m_overviewRect.height;
    }
    // Measured from the start of the drag, not the last event. Moving 20 pixels right on an
    // overview 200 wide adds 0.1; moving 100 right in a pane with output 1000 and zoom 2 subtracts
    // 0.05. A zero side keeps its axis.
    const double cx = sx != 0 ? m_dragCentre[0] + dx / sx : -1.0;
    const double cy = sy != 0 ? m_dragCentre[1] + dy / sy : -1.0;
    SetCentre(cx, cy);
}

void ImageNavigatorBase::DragToGuarded(int32_t x, int32_t y)
{
    if (m_bDragReentry)
        return;
    m_bDragReentry = true;
    DragTo(x, y);
    m_bDragReentry = false;
}

void ImageNavigatorBase::EndDrag()
{
    m_bDragging = false;
    m_bDividerDrag = false;
}

bool ImageNavigatorBase::IsJustFinished()
{
    IxaThreadLockHold hold(m_bJustFinishedLock, __LINE__, __FILE__);
    return m_bJustFinished;
}

void ImageNavigatorBase::SetJustFinished()
{
    IxaThreadLockHold hold(m_bJustFinishedLock, __LINE__, __FILE__);
    m_bJustFinished = true;
}

uint64_t ImageNavigatorBase::GetPaneCount() const
{
    return uint64_t(int64_t(m_columns) * int64_t(m_rows) * int64_t(m_viewsPerWindow));
}

void ImageNavigatorBase::PollRender()
{
    if (!IsReady())
        return;
    bool finished;
    {
        // Read and cleared in one hold, and released before StopRender takes the status lock:
        // RenderPane calls SetJustFinished with the status lock held, so holding both here in the
        // opposite order could deadlock.
        IxaThreadLockHold hold(m_bJustFinishedLock, __LINE__, __FILE__);
        finished = m_bJustFinished;
        m_bJustFinished = false;
    }
    if (finished) {
        // The finished pane is shown before the index moves on and before StopRender, which raises
        // the abort count in IxaImageNavigator; after that ShowRenderedLines draws nothing.
        OnLinesRendered(-99);
        StopRender();
        if (m_paneIndex + 1 == GetPaneCount()) {
            m_paneIndex = 0;
            return;
        }
        m_paneIndex += 1;
        // The delay has long passed: the next pane starts in this same poll.
        m_bRenderPending = true;
        m_bTimerStarted = true;
        m_lastChangeMs = 0;
    } else {
        // With auto preview off a change starts no render here, while the branch above still
        // carries one begun by RenderNow through the remaining panes.
        if (!m_bAutoPreview)
            return;
        if (!m_bRenderPending && !m_bTimerStarted)
            return;
    }
    if (m_bRenderPending && !m_bTimerStarted) {
        m_lastChangeMs = GetTimeMs();
        m_bTimerStarted = true;
    }
    if (!m_bRenderPending) {
        m_bTimerStarted = false;
        return;
    }
    // Unsigned subtraction survives a clock that wraps: from 0xFFFFFF00 to 0x200 gives 768, which
    // is above the default 750. With rendering disabled the pending mark stays, so a poll after
    // enabling can start it.
    if (m_bRenderEnabled && uint32_t(GetTimeMs() - m_lastChangeMs) > m_renderDelayMs) {
        m_bTimerStarted = false;
        m_bRenderPending = false;
        StopRender();
        RenderNow();
    }
}

void ImageNavigatorBase::RenderNow()
{
    m_bRenderPending = false;
    m_bTimerStarted = false;
    StartRender();
}

void ImageNavigatorBase::AbortRender()
{
    m_paneIndex = 0;
    StopRender();
}
