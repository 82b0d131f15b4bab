// PreviewResizer: the resize job of one preview pane. It runs inline on the navigator's render thread,
// writes the visible part of the output straight into the pane buffer (an in-memory target), stops when
// the navigator raises its abort count, and reports progress from the main thread's job timer: the gauge
// over all panes, and the rows finished so far (about every 24 rows) to the navigator, which shows them.
// PreparePreviewDoc replaces the process-wide working copy of the document (the preview document) with
// a copy of the selected one and gives it the pane's method; RunPreviewResize runs one pane from it.
// Threads: made and deleted on the main thread (its timer lives there); the copy is taken on the main
// thread before the pane's render thread starts, since the main thread changes and frees documents
// while a pass runs; the run goes on the render thread; OnProgress comes on the main thread under the
// job's lock.
// Ownership: owners end it with Delete. The navigator and the progress target are borrowed; the preview
// document belongs to this module until DeletePreviewDoc.
// Failure: an aborted or failed run reports itself through the job's result; the gauge ends then.
#pragma once

#include <atomic>
#include <cstdint>

#include "documents/resize_job.h"
#include "foundation/geometry.h"

class Filter;
class FilterDoc;
class IxaImage;
class IxaImageNavigator;
class PreviewProgress;
class PixelRow;

class PreviewResizer : public ResizeBase {
public:
    // Rows between partial redraws of the pane.
    static constexpr float kRowsPerRedraw = 24.0f;

    PreviewResizer(IxaImageNavigator* navigator, PreviewProgress* mainFrame);

    PixelRow* GetWriter(int row) override;
    bool TestDestroy() override;
    void DoProcessCleanUp() override {}
    bool UsePreviewCache() override { return true; }
    PixelFormat GetTargetPixelFormat() override;
    void OnReset() override;
    bool OnProgress(float overall, float rows) override;
    void OnStop() override;
    void OnFinished() override {}
    bool PrepareTarget() override { return true; }
    // Whether a fraction moved far enough to be shown again: every change before the first report,
    // afterwards more than 24 rows' worth of the pane (a pane without rows counts as one row high).
    bool NeedsUpdate(float delta) const;

    void SetPaneRows(uint32_t rows) { m_paneRows = rows; }
    uint32_t GetPaneRows() const { return m_paneRows; }
    float GetLastOverall() const { return m_lastOverall; }
    PreviewProgress* GetMainFrame() const { return m_mainFrame; }

protected:
    ~PreviewResizer() override = default;

private:
    IxaImageNavigator* m_navigator;  // not owned
    PreviewProgress* m_mainFrame;     // not owned; cleared once the end was reported
    uint32_t m_paneRows = 0;
    float m_lastOverall = 0.0f;
    float m_lastRows = 0.0f;
    uint64_t m_skipCount = 0;
    // Rows of the target the job has finished: a row is done once the next one is asked for. The
    // method's progress may run ahead of its writes (a sharpening pass trails the resampling), and the
    // main thread must never show a row the render thread is still writing.
    std::atomic<int32_t> m_rowsDone{0};
};

// Constructs the job (not threaded, with its progress timer) and resets it, which starts the gauge for
// the first pane. Main thread.
PreviewResizer* NewPreviewResizer(IxaImageNavigator* navigator, PreviewProgress* mainFrame);

// The working copy of the next pane: the selected document with the pane's own method (null: the
// document's); no selected document leaves none. Main thread, while no pane renders.
void PreparePreviewDoc(const FilterDoc* selected, const Filter* paneMethod);

// One pane's real resize from the working copy: the visible output area at origin, as large as the
// pane buffer. Render thread; true when the job's run succeeded, false without a working copy.
bool RunPreviewResize(PreviewResizer& resizer, const IxaImageNavigator& navigator, IxaImage& paneBuffer,
                      IxaPoint origin);

// The working copy the last pane rendered from; null before the first render.
FilterDoc* GetPreviewDoc();
void DeletePreviewDoc();
