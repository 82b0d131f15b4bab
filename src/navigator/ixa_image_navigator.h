// IxaImageNavigator: the navigator's pixels and its render status. It holds the image source, the
// overview and the navigation-box overlay, the quick preview (the source simply scaled to the visible
// area), one output buffer and one display image per pane, and starts and stops the render thread that
// renders one pane per pass (RenderPane). Finished rows of the running pass are scaled by the zoom into
// the pane's display image while the render goes on (ShowRenderedLines).
// Threads: the main thread runs everything except RenderPane, which runs on the render thread; the
// render thread writes only the current pane buffer, its origin, the last rendered rectangle, the status
// (under m_renderStatusLock) and the just-finished flag (under its lock, taken inside the status lock).
// The main thread changes sizes, layout and source only after StopRender has ended the thread.
// Ownership: the navigator owns its source clone and every image; a subclass that runs threads must call
// AbortRender in its own destructor, since the thread operations are its own.
// Failure: nothing is drawn for an invalid source or while the navigator is not ready; a render thread
// that cannot be started leaves the status idle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/thread_lock.h"
#include "image/ixa_image.h"
#include "image/pixel_format.h"
#include "navigator/image_navigator_base.h"

class qmNavSourceImage;

enum NavRenderStatus : int32_t {
    kNavRenderIdle = 0,
    kNavRenderRunning = 1,
    kNavRenderDone = 2,
};

class IxaImageNavigator : public ImageNavigatorBase {
public:
    // The display format of the overview, box, quick and display images: bytes R, G, B.
    static constexpr int kDisplayFormatId = PixelLayoutRGB8;
    // A pane buffer is re-made when it is more than this many times the visible area on either axis.
    static constexpr int kBufferOversize = 8;
    // The height ShowRenderedLines takes as "the whole pane".
    static constexpr int32_t kWholePane = -99;
    // The largest pane grid side; a layout asks for a handful.
    static constexpr int32_t kMaxGridSide = 64;
    static constexpr int kStopPollMs = 50;

    IxaImageNavigator();
    ~IxaImageNavigator() override;

    // ---- Overrides of the core ----
    void OnLinesRendered(int32_t lines) override;
    void RenderOverview(IxaRect overviewRect) override;
    void DrawNavigationBox(IxaRect box) override;
    void RenderQuickPreview(IxaRectF sourceRect, IxaRect paneRect, bool draw) override;
    void StartRender() override;
    void StopRender() override;

    // ---- Own virtual operations ----
    virtual void RebuildPreviewWindows() {}
    virtual void ClearSource();
    virtual void ShowOverview(IxaImage* image) {}
    // pane -1: every pane.
    virtual void RefreshPanes(int64_t pane, bool useQuick) {}
    virtual void Sleep(int ms) = 0;
    // A started thread whose body runs RenderPane once, or null when none could be started.
    virtual void* CreateRenderThread() = 0;
    virtual bool IsThreadRunning(void* thread) = 0;
    // Asks the render thread itself to stop once its pass has begun, so that a call the pass waits in
    // (one waiting for the main thread, which is waiting in StopRender) gives up instead of waiting for
    // ever. StopRender asks at every poll: a pass not yet begun must still run, to report its status.
    virtual void RequestRenderThreadStop(void* thread) {}
    virtual void RenderPreviewFromImage(IxaImage* image, IxaImage& paneBuffer, IxaPoint origin);
    virtual void BeginSourceAccess() {}
    virtual void EndSourceAccess() {}
    // The real resize of the visible output area into the pane buffer; nothing here.
    virtual void RenderPreview(qmNavSourceImage* source, IxaImage& paneBuffer, IxaPoint origin) {}

    // ---- Layout, buffers and source ----
    // Each side is limited to 1 .. kMaxGridSide.
    void SetPaneLayout(int32_t columns, int32_t rows, int32_t viewsPerWindow);
    void EnsurePaneBuffers(PixelFormat format);
    void EnsurePreviewBuffers();
    PixelFormat GetPaneFormat() const;
    // width or height -1: the source's own. The navigator keeps a clone of the source.
    void SetSource(const qmNavSourceImage* source, int32_t outputWidth, int32_t outputHeight, bool resetView,
                   bool redraw);
    // The image is borrowed and must outlive its use as the source.
    void SetSourceImage(IxaImage* image, bool resetView);
    bool IsRendering();
    int32_t GetRenderStatus();
    // The pane the running (or last) render pass renders: the pane index when the render started. The
    // main thread rewinds the pane index before it stops a render, so the pass never reads that one.
    uint64_t GetRenderPaneIndex() const { return m_renderPaneIndex; }
    // Whether the last render pass ran to its end without seeing a stop; read after the thread ended.
    bool LastPassCompleted();

    // ---- The render pass (render thread) and its drawing ----
    void RenderPane(bool force);
    void ShowRenderedLines(const IxaRect& rect);
    void DrawSourceScaled(qmNavSourceImage* source, const IxaRectF& sourceRect, IxaImage* dest, const IxaRect& destRect,
                          int32_t alphaFlag);
    void DrawWhole(qmNavSourceImage* source, IxaImage* dest, int32_t x, int32_t y, uint32_t flags);

    // ---- State for the views and the preview resizer ----
    qmNavSourceImage* GetSource() const { return m_source.get(); }
    bool IsAborting() const { return m_abortCount.load() != 0; }
    int32_t GetAbortCount() const { return m_abortCount.load(); }
    const IxaRect& GetRenderedLines() const { return m_renderedLines; }
    IxaImage& GetOverviewImage() { return m_overviewImage; }
    IxaImage& GetBoxImage() { return m_boxImage; }
    IxaImage& GetQuickImage() { return m_quickImage; }
    IxaImage* GetPaneImage(uint64_t pane);
    IxaImage* GetPaneBuffer(uint64_t pane);
    const IxaImage& GetPaneScratch() const { return m_paneScratch; }
    IxaPoint GetPaneOrigin() const { return m_paneOrigin; }
    IxaRectF GetLastRenderedRect() const { return m_lastRenderedRect; }
    void SetCheckerboard(bool on) { m_bCheckerboard = on ? 1 : 0; }
    int64_t GetPreviousPaneCount() const { return m_previousPaneCount; }

protected:
    std::unique_ptr<qmNavSourceImage> m_source;
    IxaRect m_renderedLines{0, 0, 0, -1};
    IxaImage m_overviewImage{PixelFormat(kDisplayFormatId)};
    IxaImage m_boxImage{PixelFormat(kDisplayFormatId)};
    std::vector<std::unique_ptr<IxaImage>> m_paneBuffers;
    IxaImage m_paneScratch;
    IxaPoint m_paneOrigin;
    int32_t m_bCheckerboard = 1;
    int32_t m_renderStatus = kNavRenderIdle;
    IxaThreadLock m_renderStatusLock{"IxaImageNavigator::m_renderStatusLock"};
    IxaImage m_quickImage{PixelFormat(kDisplayFormatId)};
    std::vector<std::unique_ptr<IxaImage>> m_paneImages;
    IxaRectF m_lastRenderedRect{0, 0, 0, 0};
    std::atomic<int32_t> m_abortCount{0};
    bool m_bLastPassCompleted = false;  // under m_renderStatusLock
    uint64_t m_renderPaneIndex = 0;     // set before the render thread starts
};
