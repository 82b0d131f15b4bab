/*
 * Holds the images behind the preview panes and carries out the drawing and thread control that
 * the base class schedules. RenderPane draws the visible part of the source into a pane buffer,
 * runs RenderPreview on it and reports through the status and the finished flag; ShowRenderedLines
 * then draws from that buffer into the pane's display image. Until then a pane shows the quick
 * preview, which is just the scaled source. The status is shared under its lock, and a raised
 * abort count marks a pass as stopped. StopRender has to come before sources, buffers or the
 * layout are replaced.
 */
#include "navigator/ixa_image_navigator.h"

#include <algorithm>
#include <cmath>

#include "documents/render_stop_flag.h"
#include "image/raster_drawing.h"
#include "navigator/checkerboard.h"
#include "navigator/nav_source_image.h"

namespace {

// An absolute tolerance: neighbouring floats above 16 are already farther apart than this, so
// larger coordinates must match exactly.
constexpr float kGridTolerance = 0.000001f;

bool NearlyEqual(float a, float b)
{
    return std::fabs(a - b) < kGridTolerance;
}

int32_t RoundHalfUp(float v)
{
    return int32_t(v + 0.5f);
}

constexpr uint32_t kArgbBlack = 0xFF000000u;
constexpr uint32_t kArgbWhite = 0xFFFFFFFFu;
constexpr int kNavBoxMinSide = 5;

}  // namespace

IxaImageNavigator::IxaImageNavigator()
{
    // Virtual calls made from here reach this class's own versions, not those of a derived class,
    // which is not constructed yet.
    SetPaneLayout(1, 1, 1);
}

IxaImageNavigator::~IxaImageNavigator() = default;

IxaImage* IxaImageNavigator::GetPaneImage(uint64_t pane)
{
    return pane < m_paneImages.size() ? m_paneImages[pane].get() : nullptr;
}

IxaImage* IxaImageNavigator::GetPaneBuffer(uint64_t pane)
{
    return pane < m_paneBuffers.size() ? m_paneBuffers[pane].get() : nullptr;
}

// ---- Layout and buffers ----

void IxaImageNavigator::SetPaneLayout(int32_t columns, int32_t rows, int32_t viewsPerWindow)
{
    m_paneIndex = 0;
    StopRender();
    m_previousPaneCount = int64_t(GetPaneCount());
    auto side = [](int32_t v) { return std::min(std::max(v, int32_t(1)), kMaxGridSide); };
    m_columns = side(columns);
    m_rows = side(rows);
    m_viewsPerWindow = side(viewsPerWindow);
    m_paneImages.clear();
    for (uint64_t i = 0; i < GetPaneCount(); ++i)
        m_paneImages.push_back(std::make_unique<IxaImage>(PixelFormat(kDisplayFormatId)));
    // The format is passed by value, so it outlives the old buffers that the call may clear.
    EnsurePaneBuffers(m_paneBuffers.empty() ? PixelFormat(kDisplayFormatId) : m_paneBuffers[0]->GetFormat());
    RebuildPreviewWindows();
}

void IxaImageNavigator::EnsurePaneBuffers(PixelFormat format)
{
    const PixelFormat current = m_paneBuffers.empty() ? PixelFormat() : m_paneBuffers[0]->GetFormat();
    // Opaque sources render fine into 24-bit buffers: those stay rather than being thrown away.
    const bool keepFormat = current.IsSameAs(format) || (!format.HasAlpha() && current.HasId(kDisplayFormatId));
    if (m_paneBuffers.size() == GetPaneCount() && keepFormat)
        return;
    m_paneBuffers.clear();
    for (uint64_t i = 0; i < GetPaneCount(); ++i)
        m_paneBuffers.push_back(std::make_unique<IxaImage>(format));
}

void IxaImageNavigator::EnsurePreviewBuffers()
{
    const int w = int(m_previewSize[0]), h = int(m_previewSize[1]);
    const IxaImage& first = m_paneImages.empty() ? m_quickImage : *m_paneImages[0];
    if (first.GetWidth() == w && first.GetHeight() == h && m_quickImage.GetWidth() == w &&
        m_quickImage.GetHeight() == h)
        return;
    m_quickImage.Create(w, h, PixelFormat(kDisplayFormatId));
    for (auto& image : m_paneImages)
        image->Create(w, h, PixelFormat(kDisplayFormatId));
    // An empty rectangle differs from the view of a ready navigator, so the next RenderPane draws
    // the source afresh.
    m_lastRenderedRect = IxaRectF(0, 0, 0, 0);
}

PixelFormat IxaImageNavigator::GetPaneFormat() const
{
    const PixelFormat first = m_paneBuffers.empty() ? PixelFormat(kDisplayFormatId) : m_paneBuffers[0]->GetFormat();
    const PixelFormat drawn = m_source ? m_source->GetDrawFormat(first) : first;
    return drawn.HasAlpha() ? PixelFormat(PixelLayoutBGRA8) : drawn;
}

// ---- Sources ----

void IxaImageNavigator::SetSource(const qmNavSourceImage* source, int32_t outputWidth, int32_t outputHeight,
                                  bool resetView, bool redraw)
{
    RewindAndStop();
    // Null only stops the render and keeps the current source; ClearSource therefore passes an
    // empty object instead.
    if (!source)
        return;
    const int32_t w = outputWidth == -1 ? source->GetWidth() : outputWidth;
    const int32_t h = outputHeight == -1 ? source->GetHeight() : outputHeight;
    m_outputSize[0] = uint32_t(std::max(w, 0));
    m_outputSize[1] = uint32_t(std::max(h, 0));
    m_bLayoutDirty = true;
    m_source.reset(source->Clone());
    BeginSourceAccess();
    m_lastRenderedRect.width = m_lastRenderedRect.height = 0;
    if (m_source->IsValid()) {
        if (!m_source->Prepare()) {
            // Access is ended here because SetSourceImage opens its own; both ways out after
            // BeginSourceAccess close it once.
            EndSourceAccess();
            SetSourceImage(nullptr, true);
            return;
        }
        m_imageSize[0] = uint32_t(std::max(m_source->GetWidth(), 0));
        m_imageSize[1] = uint32_t(std::max(m_source->GetHeight(), 0));
    } else {
        // An invalid source takes the output size as its own. From ClearSource that is 0 x 0,
        // which leaves the navigator not ready.
        m_imageSize[0] = m_outputSize[0];
        m_imageSize[1] = m_outputSize[1];
    }
    if (resetView) {
        RewindAndStop();
        m_zoom = 1.0;
        SetCentre(0.5, 0.5);
    }
    // Needed even after SetCentre, which returns without a layout when the centre is already 0.5.
    UpdateLayout(redraw);
    EndSourceAccess();
}

void IxaImageNavigator::SetSourceImage(IxaImage* image, bool resetView)
{
    RewindAndStop();
    m_source.reset(image ? new qmNavSourceImage(image) : nullptr);
    BeginSourceAccess();
    m_bLayoutDirty = true;
    m_lastRenderedRect.width = m_lastRenderedRect.height = 0;
    // Null gives a 0 x 0 image, so the navigator is not ready and the layout shows empty
    // rectangles. The output size is left as it was.
    m_imageSize[0] = image ? uint32_t(std::max(image->GetWidth(), 0)) : 0;
    m_imageSize[1] = image ? uint32_t(std::max(image->GetHeight(), 0)) : 0;
    UpdateLayout(false);
    if (resetView) {
        m_zoom = 1.0;
        SetCentre(0.5, 0.5);
    }
    EndSourceAccess();
}

void IxaImageNavigator::ClearSource()
{
    const qmNavSourceImage empty;
    SetSource(&empty, 0, 0, true, true);
}

void IxaImageNavigator::RenderPreviewFromImage(IxaImage* image, IxaImage& paneBuffer, IxaPoint origin)
{
    qmNavSourceImage source(image);
    RenderPreview(&source, paneBuffer, origin);
}

// ---- Render start and stop ----

int32_t IxaImageNavigator::GetRenderStatus()
{
    IxaThreadLockHold hold(m_renderStatusLock, __LINE__, __FILE__);
    return m_renderStatus;
}

bool IxaImageNavigator::LastPassCompleted()
{
    IxaThreadLockHold hold(m_renderStatusLock, __LINE__, __FILE__);
    return m_bLastPassCompleted;
}

bool IxaImageNavigator::IsRendering()
{
    return GetRenderStatus() == kNavRenderRunning;
}

void IxaImageNavigator::StartRender()
{
    if (!IsReady())
        return;
    // The old thread must be gone before the abort count is cleared, or it would miss the request
    // to stop.
    StopRender();
    m_abortCount = 0;
    {
        IxaThreadLockHold hold(m_renderStatusLock, __LINE__, __FILE__);
        // Set before the thread exists; setting it afterwards could overwrite the result of a pass
        // that finishes at once.
        m_renderStatus = kNavRenderRunning;
        m_bLastPassCompleted = false;
    }
    // The pass works from its own copy, because RewindAndStop resets m_paneIndex while the thread
    // may still be running.
    m_renderPaneIndex = m_paneIndex;
    m_renderThread = CreateRenderThread();
    // A thread the system refused never turns the status back by itself: a later stop would wait for
    // ever on a render that is not running.
    if (!m_renderThread) {
        IxaThreadLockHold hold(m_renderStatusLock, __LINE__, __FILE__);
        m_renderStatus = kNavRenderIdle;
    }
}

void IxaImageNavigator::StopRender()
{
    m_renderedLines.height = -1;
    // Drops a waiting render even when no thread exists; UpdateLayout and PollRender set the mark
    // again after their stop if they want one.
    m_bRenderPending = false;
    void* thread = m_renderThread;
    // An event handled while a stop waits may ask for another stop: the first one finishes the job.
    if (!thread || GetRenderStopFlag())
        return;
    SetRenderStopFlag(true);
    ++m_abortCount;
    // RenderPane ends with idle after an abort and with done after a full pass; done is turned
    // into idle here, so the loop ends either way. The lock is released before sleeping so that
    // the pass can write its status.
    for (;;) {
        ++m_abortCount;
        int32_t status;
        {
            IxaThreadLockHold hold(m_renderStatusLock, __LINE__, __FILE__);
            if (m_renderStatus == kNavRenderDone)
                m_renderStatus = kNavRenderIdle;
            status = m_renderStatus;
        }
        if (status == kNavRenderIdle)
            break;
        RequestRenderThreadStop(thread);
        Sleep(kStopPollMs);
    }
    // RenderPane writes the status before the thread itself has ended, so an idle status alone is
    // not enough to delete the thread.
    while (IsThreadRunning(thread))
        Sleep(kStopPollMs);
    m_renderThread = nullptr;
    DeleteRenderThread(thread);
    SetRenderStopFlag(false);
}

// ---- The render pass ----

void IxaImageNavigator::RenderPane(bool force)
{
    EnsurePreviewBuffers();
    const IxaRectF v = GetViewRect(NavCoordOutput);
    if (v != m_lastRenderedRect)
        force = true;
    m_lastRenderedRect = v;

    // The enclosing whole pixels of the visible area, within the output.
    int64_t x = int64_t(std::floor(v.x)), y = int64_t(std::floor(v.y));
    // Rounded outwards to include partly visible pixels: a start of 10.3 and a width of 5.4 end at
    // 15.7, giving pixels 10 to 15 and w = 6. The sum is made in double to avoid float rounding.
    int64_t right = int64_t(std::ceil(double(v.x) + v.width)), bottom = int64_t(std::ceil(double(v.y) + v.height));
    x = std::max<int64_t>(x, 0);
    y = std::max<int64_t>(y, 0);
    right = std::min<int64_t>(right, m_outputSize[0]);
    bottom = std::min<int64_t>(bottom, m_outputSize[1]);
    const int32_t w = int32_t(std::max<int64_t>(right - x, 0)), h = int32_t(std::max<int64_t>(bottom - y, 0));

    IxaImage* buffer = GetPaneBuffer(m_renderPaneIndex);
    bool rendered = false;
    if (buffer && w > 0 && h > 0) {
        // The buffer is reused while it is large enough and not more than kBufferOversize times
        // too large, so small view changes need no new allocation; the pass uses its top left w x
        // h part.
        if (buffer->GetWidth() < w || buffer->GetHeight() < h || int64_t(buffer->GetWidth()) > int64_t(kBufferOversize) * w ||
            int64_t(buffer->GetHeight()) > int64_t(kBufferOversize) * h) {
            buffer->SetSize(w, h);
            force = true;
        }
        const bool changed = m_paneScratch.GetWidth() != w || m_paneScratch.GetHeight() != h;
        m_paneScratch.AttachRect(*buffer, 0, 0, w, h);
        // The output pixel at the scratch view's (0, 0); ShowRenderedLines uses it to go between
        // output and buffer coordinates.
        m_paneOrigin = IxaPoint(int32_t(x), int32_t(y));
        BeginSourceAccess();
        if (buffer->HasPixels()) {
            if (changed || force) {
                const IxaRectF s = ConvertRectF(IxaRectF(float(x), float(y), float(w), float(h)), NavCoordOutput,
                                                NavCoordSource);
                DrawSourceScaled(m_source.get(), s, &m_paneScratch, IxaRect(0, 0, w, h), 0);
            }
            RenderPreview(m_source.get(), m_paneScratch, m_paneOrigin);
            rendered = true;
        }
        EndSourceAccess();
    }
    // Status, completion flag and finished flag change under one hold, so StopRender cannot see
    // done before the finished flag is set.
    IxaThreadLockHold hold(m_renderStatusLock, __LINE__, __FILE__);
    const bool aborted = m_abortCount.load() != 0;
    // A pane whose buffer could not be made counts as stopped: the poll must not advance past it.
    m_renderStatus = aborted || !rendered ? kNavRenderIdle : kNavRenderDone;
    m_bLastPassCompleted = !aborted && rendered;
    if (!aborted && rendered)
        SetJustFinished();
}

void IxaImageNavigator::OnLinesRendered(int32_t lines)
{
    ShowRenderedLines(IxaRect(0, 0, m_paneScratch.GetWidth(), lines));
}

void IxaImageNavigator::ShowRenderedLines(const IxaRect& rect)
{
    m_renderedLines = rect;
    if (m_abortCount.load() != 0 || rect.width <= 0 || !(rect.height > 0 || rect.height == kWholePane))
        return;
    IxaImage* display = GetPaneImage(m_paneIndex);
    if (!display)
        return;
    IxaRectF v = GetViewRect(NavCoordOutput);
    if (rect.height != kWholePane)
        v.IntersectWith(IxaRectF(float(rect.x + m_paneOrigin.x), float(rect.y + m_paneOrigin.y), float(rect.width),
                                 float(rect.height)));
    // The pane rectangle is taken while v is still in output pixels; after that v moves into
    // buffer coordinates. With the buffer starting at output row 50, reported rows 0 to 39 are
    // output rows 50 to 89.
    const IxaRect p = RoundNavRect(ConvertRectF(v, NavCoordOutput, NavCoordPreview));
    v.x -= float(m_paneOrigin.x);
    v.y -= float(m_paneOrigin.y);
    if (m_bCheckerboard && GetPaneFormat().HasAlpha())
        FillCheckerboardRect(*display, p);
    // Scaling samples neighbours: a partial draw reads from a view that ends with the reported rows,
    // never from the rows below, which the render thread may be writing.
    IxaImage reported;
    if (rect.height == kWholePane)
        reported.AttachImage(m_paneScratch);
    else
        reported.AttachRect(m_paneScratch, 0, 0, m_paneScratch.GetWidth(),
                            std::min(m_paneScratch.GetHeight(), rect.y + rect.height));
    qmNavSourceImage scratch(&reported);
    DrawSourceScaled(&scratch, v, display, p, m_bCheckerboard);
    RefreshPanes(int64_t(m_paneIndex), false);
    Sleep(0);
}

void IxaImageNavigator::DrawSourceScaled(qmNavSourceImage* source, const IxaRectF& s, IxaImage* dest,
                                         const IxaRect& d, int32_t alphaFlag)
{
    if (!source || !dest)
        return;
    const uint32_t flags = alphaFlag && source->GetDrawFormat(dest->GetFormat()).HasAlpha() ? kNavDrawBlend : 0;
    const int32_t sx = RoundHalfUp(s.x), sy = RoundHalfUp(s.y);
    // Equal size and a whole-pixel start allow an unscaled draw: a source area of 300 x 200 at
    // (10, 20) into 300 x 200 uses DrawRect, while a start of 10.5 goes through DrawScaled.
    if (NearlyEqual(s.width, float(d.width)) && NearlyEqual(s.height, float(d.height)) && NearlyEqual(s.x, float(sx)) &&
        NearlyEqual(s.y, float(sy)))
        source->DrawRect(IxaRect(sx, sy, d.width, d.height), dest, d.x, d.y, flags);
    else
        source->DrawScaled(s, dest, d.x, d.y, d.width, d.height, flags);
}

void IxaImageNavigator::DrawWhole(qmNavSourceImage* source, IxaImage* dest, int32_t x, int32_t y, uint32_t flags)
{
    if (source)
        source->DrawRect(IxaRect(0, 0, source->GetWidth(), source->GetHeight()), dest, x, y, flags);
}

// ---- Overview, navigation box and quick preview ----

void IxaImageNavigator::RenderOverview(IxaRect rect)
{
    const int w = int(m_overviewSize[0]), h = int(m_overviewSize[1]);
    m_overviewImage.Create(w, h, PixelFormat(kDisplayFormatId));
    m_boxImage.Create(w, h, PixelFormat(kDisplayFormatId));
    FillCheckerboard(m_overviewImage);
    BeginSourceAccess();
    if (w > 0 && h > 0 && rect.width > 0 && rect.height > 0 && m_imageSize[0] && m_imageSize[1] && m_source &&
        m_source->IsValid()) {
        // FitOverview leaves an image that fits at its own size, so no scaling is needed then.
        if (rect.width == m_source->GetWidth() && rect.height == m_source->GetHeight())
            DrawWhole(m_source.get(), &m_overviewImage, rect.x, rect.y, kNavDrawBlend);
        else
            m_source->DrawWholeScaled(&m_overviewImage, rect.x, rect.y, rect.width, rect.height, kNavDrawBlend);
    }
    EndSourceAccess();
}

void IxaImageNavigator::DrawNavigationBox(IxaRect box)
{
    if (!m_source || !m_source->IsValid()) {
        ShowOverview(&m_overviewImage);
        return;
    }
    // The box is drawn on a copy, so moving it does not need the source to be scaled again.
    m_overviewImage.BlitTo(m_boxImage, 0, 0);
    // Keeps the box visible at high zoom, where a view can round to a side of 0.
    box.width = std::max(box.width, kNavBoxMinSide);
    box.height = std::max(box.height, kNavBoxMinSide);
    // Black lies one pixel outside white, so one of the two stands out on light and on dark
    // images.
    m_boxImage.DrawRect(box.x - 1, box.y - 1, box.width + 2, box.height + 2, kArgbBlack);
    m_boxImage.DrawRect(box.x, box.y, box.width, box.height, kArgbWhite);
    ShowOverview(&m_boxImage);
}

void IxaImageNavigator::RenderQuickPreview(IxaRectF s, IxaRect p, bool draw)
{
    EnsurePreviewBuffers();
    BeginSourceAccess();
    if (p.width > 0 && p.height > 0 && m_source && m_source->IsValid()) {
        // A source with alpha is blended and needs the pattern beneath it. An opaque one covers
        // its rectangle, so only the border is filled; with draw off the old picture inside it
        // stays.
        if (m_bCheckerboard && GetPaneFormat().HasAlpha())
            FillCheckerboard(m_quickImage);
        else
            FillCheckerboardOutside(m_quickImage, p);
        if (draw)
            DrawSourceScaled(m_source.get(), s, &m_quickImage, p, m_bCheckerboard);
    } else {
        FillCheckerboard(m_quickImage);
    }
    EndSourceAccess();
    if (m_quickImage.GetWidth() > 0 && m_quickImage.GetHeight() > 0) {
        // Every pane gets this picture and keeps it until its own render is drawn over it.
        for (auto& image : m_paneImages)
            m_quickImage.BlitTo(*image, 0, 0);
        RefreshPanes(-1, !IsDividerDragging());
    }
}
