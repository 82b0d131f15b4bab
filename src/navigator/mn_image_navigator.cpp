#include "navigator/mn_image_navigator.h"

#include "appframe/input_blockers.h"
#include "appframe/translation.h"
#include "documents/filter_doc_selection.h"
#include "documents/resize_document.h"
#include "documents/source_image.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "navigator/nav_source_image.h"
#include "navigator/preview_progress.h"
#include "navigator/preview_resizer.h"

namespace {

// What a cleared navigator shows: an image that was never opened.
mnImage& EmptySourceImage()
{
    static mnImage empty;
    return empty;
}

}  // namespace

mnImageNavigator::mnImageNavigator(wxWindow* parent, int overviewWidth, int overviewHeight,
                                   wxWindow* navigationParent)
    : wxImageNavigator(parent, overviewWidth, overviewHeight, navigationParent,
                       kWithNavigationWindow | kWithZoomControls, GetTranslation("Preview zooming:"))
{
}

mnImageNavigator::~mnImageNavigator()
{
    AbortRender();
    for (Filter*& method : m_paneMethods)
        DeleteMethod(method);
    DeletePreviewDoc();
}

mnImageNavigator* mnImageNavigator::Create(wxWindow* parent, int overviewWidth, int overviewHeight,
                                           wxWindow* navigationParent)
{
    auto* navigator = new mnImageNavigator(parent, overviewWidth, overviewHeight, navigationParent);
    navigator->m_bForceUnderlay = false;
    if (navigator->m_navigationWindow)
        navigator->m_navigationWindow->SetToolTip(
            GetTranslation("Use the navigation box to preview different parts of the image"));
    if (navigator->m_zoomChoice)
        navigator->m_zoomChoice->SetToolTip(GetTranslation("Sets preview zooming level"));
    return navigator;
}

FilterDoc* mnImageNavigator::GetSelectedDoc()
{
    auto* selection = dynamic_cast<mnFilterDocSelection*>(GetDocument());
    return selection ? selection->GetOnlyDoc() : nullptr;
}

void mnImageNavigator::SetPaneMethod(uint64_t pane, const Filter* method)
{
    if (pane >= uint64_t(kMaxPaneMethods))
        return;
    Filter* copy = method ? method->CloneWithSettings() : nullptr;
    DeleteMethod(m_paneMethods[pane]);
    m_paneMethods[pane] = copy;
}

const Filter* mnImageNavigator::GetPaneMethod(uint64_t pane) const
{
    return pane < uint64_t(kMaxPaneMethods) ? m_paneMethods[pane] : nullptr;
}

void mnImageNavigator::ClearSource()
{
    const mnNavSourceImage empty(&EmptySourceImage());
    SetSource(&empty, 0, 0, true, true);
}

void mnImageNavigator::StopRender()
{
    // Clicks handled during the wait would change the geometry or start another stop.
    EventBlocker blocker(true);
    wxImageNavigator::StopRender();
}

void mnImageNavigator::OnRenderThreadStart()
{
    m_previewResizer = NewPreviewResizer(this, GetPreviewProgressTarget());
}

void mnImageNavigator::OnRenderThreadEnd()
{
    if (m_previewResizer)
        m_previewResizer->Delete();
    m_previewResizer = nullptr;
}

void mnImageNavigator::OnRenderThreadStartFailed()
{
    // The run never happened: the resizer ends the gauge as after a failed pane.
    if (m_previewResizer)
        m_previewResizer->Abort();
    OnRenderThreadEnd();
}

void mnImageNavigator::RenderPreview(qmNavSourceImage*, IxaImage& paneBuffer, IxaPoint origin)
{
    FilterDoc* document = GetSelectedDoc();
    if (!document || !m_previewResizer)
        return;
    RunPreviewResize(*m_previewResizer, *this, *document, GetPaneMethod(GetRenderPaneIndex()), paneBuffer, origin);
}
