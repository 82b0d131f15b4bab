// ImageNavigatorBase: the toolkit-free geometry and render scheduling of the live preview. It knows the
// source, output, overview and pane sizes, a zoom and a centre, converts between the five coordinate
// spaces, drives view dragging, and decides when a render starts (a poll every 300 ms starts it 750 ms
// after the last change, then renders the grid of panes one after another). It draws nothing: drawing,
// threads, the clock and sleeping are virtual operations of the classes above it.
// Threads: main thread only, except what a subclass's render pass reads while it runs (the geometry,
// which the main thread changes only after StopRender) and the just-finished flag (under its lock).
// Nothing here fails: a navigator that is not ready converts to (-1, -1) and shows empty rectangles.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/thread_lock.h"

enum NavCoord : int32_t {
    NavCoordRelative = 0,  // fractions of the image, 0..1
    NavCoordSource = 1,    // pixels of the (cropped, rotated) source
    NavCoordOutput = 2,    // pixels of the resized output
    NavCoordOverview = 3,  // pixels of the overview area
    NavCoordPreview = 4,   // pixels of one preview pane
};

// A float rectangle rounded the navigator's way: 0.5 added to every field, then truncated.
IxaRect RoundNavRect(const IxaRectF& r);

class ImageNavigatorBase {
public:
    static constexpr double kMinZoom = 0.00001;
    static constexpr double kMaxZoom = 100000.0;
    static constexpr uint32_t kDefaultRenderDelayMs = 750;

    ImageNavigatorBase();
    virtual ~ImageNavigatorBase();
    ImageNavigatorBase(const ImageNavigatorBase&) = delete;
    ImageNavigatorBase& operator=(const ImageNavigatorBase&) = delete;

    bool IsReady() const;
    void SetOverviewSize(uint32_t width, uint32_t height);
    void SetPreviewSize(uint32_t width, uint32_t height);
    void SetOutputSize(uint32_t width, uint32_t height);
    void SetZoom(double zoom);
    // -1 keeps an axis.
    void SetCentre(double x, double y);
    void ClampCentre(double* x, double* y) const;
    void GetPreviewSize(uint32_t& width, uint32_t& height) const;
    void GetImageSize(uint32_t& width, uint32_t& height) const;
    void GetOutputSize(uint32_t& width, uint32_t& height) const;
    double GetZoom() const { return m_zoom; }
    IxaPointF GetCentre(NavCoord kind) const;
    IxaPointD ConvertPoint(const IxaPointD& p, NavCoord from, NavCoord to) const;
    IxaPointF ConvertPointF(const IxaPointF& p, NavCoord from, NavCoord to) const;
    IxaRectD ConvertRect(const IxaRectD& r, NavCoord from, NavCoord to) const;
    IxaRectF ConvertRectF(const IxaRectF& r, NavCoord from, NavCoord to) const;
    IxaRectF GetViewRect(NavCoord kind) const;
    const IxaRect& GetOverviewRect() const { return m_overviewRect; }
    void UpdateLayout(bool redraw);
    void MarkRenderPending();
    void BeginDrag(int32_t x, int32_t y, bool inPreview);
    void DragTo(int32_t x, int32_t y);
    void EndDrag();
    // DragTo unless one is already running (an event handled inside it may ask again).
    void DragToGuarded(int32_t x, int32_t y);
    void PollRender();
    void RenderNow();
    void AbortRender();

    // The pane count: columns x rows x views per window, in 64 bits.
    uint64_t GetPaneCount() const;
    uint64_t GetPaneIndex() const { return m_paneIndex; }
    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }
    int32_t GetViewsPerWindow() const { return m_viewsPerWindow; }
    bool IsRenderPending() const { return m_bRenderPending; }
    bool IsRenderTimerStarted() const { return m_bTimerStarted; }
    bool IsAutoPreview() const { return m_bAutoPreview; }
    void SetAutoPreview(bool on) { m_bAutoPreview = on; }
    bool IsRenderEnabled() const { return m_bRenderEnabled; }
    bool IsDragging() const { return m_bDragging; }
    void SetDividerDrag(bool on) { m_bDividerDrag = on; }
    bool GetDividerDrag() const { return m_bDividerDrag; }
    // Read under its lock: the render thread sets it.
    bool IsJustFinished();

    // ---- Virtual operations ----
    virtual void OnLinesRendered(int32_t lines) {}
    virtual void RenderOverview(IxaRect overviewRect) {}
    virtual void DrawNavigationBox(IxaRect box) {}
    virtual void RenderQuickPreview(IxaRectF sourceRect, IxaRect paneRect, bool draw) {}
    virtual void UpdateScrollBars() {}
    virtual void StartRender() {}
    virtual void StopRender() {}
    virtual void SetRenderEnabled(bool enabled) { m_bRenderEnabled = enabled; }
    // A millisecond clock that only grows (compared in unsigned 32-bit arithmetic).
    virtual uint32_t GetTimeMs() = 0;
    virtual bool IsDividerDragging() { return false; }
    virtual void DeleteRenderThread(void* thread) {}

protected:
    // Marks the pane finished; the render thread calls it under the status lock.
    void SetJustFinished();
    // m_paneIndex = 0, then StopRender.
    void RewindAndStop();

    bool m_bAutoPreview = true;
    bool m_bRenderEnabled = true;
    int32_t m_viewsPerWindow = 1;
    bool m_bDividerDrag = false;
    void* m_renderThread = nullptr;
    bool m_bLayoutDirty = true;
    uint32_t m_imageSize[2] = {0, 0};
    uint32_t m_outputSize[2] = {0, 0};
    uint32_t m_overviewSize[2] = {0, 0};
    uint32_t m_previewSize[2] = {0, 0};
    IxaRect m_overviewRect{0, 0, -1, -1};
    uint32_t m_lastFit[4] = {0, 0, 0, 0};
    double m_centre[2] = {0.5, 0.5};
    double m_zoom = 1.0;
    bool m_bDragging = false;
    bool m_bDragMoved = false;
    bool m_bDragGrabbedBox = false;
    bool m_bDragInPreview = false;
    double m_dragCentre[2] = {0.5, 0.5};
    int32_t m_dragStart[2] = {0, 0};
    uint32_t m_lastChangeMs = 0;
    bool m_bJustFinished = false;
    IxaThreadLock m_bJustFinishedLock{"ImageNavigatorbase::m_bJustFinishedLock"};
    bool m_bRenderPending = false;
    int32_t m_columns = 1;
    int32_t m_rows = 1;
    int64_t m_previousPaneCount = 1;
    uint64_t m_paneIndex = 0;
    bool m_bDragReentry = false;
    bool m_bTimerStarted = false;
    uint32_t m_renderDelayMs = kDefaultRenderDelayMs;

private:
    double ToRelative(double v, int axis, NavCoord from) const;
    double FromRelative(double v, int axis, NavCoord to) const;
    void FitOverview();
};
