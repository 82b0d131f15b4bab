#include "navigator/preview_resizer.h"

#include <algorithm>
#include <cmath>

#include "documents/resize_document.h"
#include "image/ixa_image.h"
#include "image/pixel_row.h"
#include "navigator/ixa_image_navigator.h"
#include "navigator/preview_progress.h"

namespace {

// Written only on the main thread while no pane renders; read by the one running pass.
FilterDoc* s_previewDoc = nullptr;

}  // namespace

FilterDoc* GetPreviewDoc()
{
    return s_previewDoc;
}

void DeletePreviewDoc()
{
    delete s_previewDoc;
    s_previewDoc = nullptr;
}

PreviewResizer::PreviewResizer(IxaImageNavigator* navigator, PreviewProgress* mainFrame)
    : ResizeBase(false, true), m_navigator(navigator), m_mainFrame(mainFrame)
{
}

PreviewResizer* NewPreviewResizer(IxaImageNavigator* navigator, PreviewProgress* mainFrame)
{
    auto* resizer = new PreviewResizer(navigator, mainFrame);
    resizer->Reset();
    return resizer;
}

PixelRow* PreviewResizer::GetWriter(int row)
{
    // The in-memory encoder stores nothing: each row goes straight into the pane buffer, whose stride
    // may be wider than the rendered area.
    PixelRow* writer = ResizeBase::GetWriter(row);
    IxaImage* target = GetInMemoryTarget();
    if (!writer || !target || row < 0 || row >= target->GetHeight())
        return nullptr;
    writer->SetData(target->GetRow(row));
    if (row > m_rowsDone.load(std::memory_order_relaxed))
        m_rowsDone.store(row, std::memory_order_release);
    return writer;
}

bool PreviewResizer::TestDestroy()
{
    return m_navigator && m_navigator->IsAborting();
}

PixelFormat PreviewResizer::GetTargetPixelFormat()
{
    return m_navigator ? m_navigator->GetPaneFormat() : PixelFormat(IxaImageNavigator::kDisplayFormatId);
}

void PreviewResizer::OnReset()
{
    if (m_mainFrame && m_navigator && m_navigator->GetPaneIndex() == 0)
        m_mainFrame->BeginPreviewProgress();
}

bool PreviewResizer::NeedsUpdate(float delta) const
{
    if (m_lastOverall == 0.0f)
        return true;
    return delta > kRowsPerRedraw / float(m_paneRows ? m_paneRows : 1);
}

bool PreviewResizer::OnProgress(float overall, float rows)
{
    if (!m_navigator || m_navigator->IsAborting())
        return true;
    const float panes = float(m_navigator->GetPaneCount());
    const float total = overall / panes + float(m_navigator->GetPaneIndex()) / panes;
    if (!NeedsUpdate(total - m_lastOverall)) {
        ++m_skipCount;
        if (m_skipCount < 2)
            return false;
    }
    // Shown at least on every second tick, so the gauge never stalls on a slow method.
    m_skipCount = 0;
    if (NeedsUpdate(rows - m_lastRows)) {
        const int32_t reported = int32_t(float(m_paneRows) * rows);
        m_navigator->OnLinesRendered(std::min(reported, m_rowsDone.load(std::memory_order_acquire)));
        m_lastRows = rows;
    }
    if (m_mainFrame)
        m_mainFrame->SetPreviewProgress(total);
    m_lastOverall = total;
    return false;
}

void PreviewResizer::OnStop()
{
    const bool lastPane = !m_navigator || m_navigator->GetPaneIndex() + 1 == m_navigator->GetPaneCount();
    // A job can finish its rows after a change asked the pass to stop (the method had no test left to
    // make): the pass still counts as stopped, and with the panes rewound to 0 the gauge would otherwise
    // stay where that pane left it.
    const bool completed = GetResult() && (!m_navigator || m_navigator->LastPassCompleted());
    if ((!completed || lastPane) && m_mainFrame)
        m_mainFrame->EndPreviewProgress();
    m_mainFrame = nullptr;
}

void PreparePreviewDoc(const FilterDoc* selected, const Filter* paneMethod)
{
    DeletePreviewDoc();
    if (!selected)
        return;
    s_previewDoc = new FilterDoc(*selected);
    if (paneMethod)
        s_previewDoc->SetMethod(paneMethod);
}

bool RunPreviewResize(PreviewResizer& resizer, const IxaImageNavigator& navigator, IxaImage& paneBuffer,
                      IxaPoint origin)
{
    if (!s_previewDoc)
        return false;
    const int w = paneBuffer.GetWidth(), h = paneBuffer.GetHeight();
    const IxaRectF output(float(origin.x), float(origin.y), float(w), float(h));
    const IxaRectF source = navigator.ConvertRectF(output, NavCoordOutput, NavCoordSource);
    resizer.SetPaneRows(uint32_t(h));
    resizer.SetInMemoryTarget(&paneBuffer);
    resizer.SetSourceRect(source);
    resizer.SetDestRect(IxaRect(0, 0, w, h));
    resizer.Start(s_previewDoc, nullptr);
    return resizer.GetResult();
}
