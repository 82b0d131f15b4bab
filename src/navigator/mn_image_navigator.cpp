/*
 * Ties the preview panes to the one selected document: commands go to that document, its change
 * hints come back through OnDocumentChanged, and each pane can render with a method copy of its
 * own. A render is framed by OnRenderThreadStart, which prepares the preview document and the
 * resizer, RenderPreview, which uses the resizer on the render thread, and OnRenderThreadEnd,
 * which deletes it. The resizer pointer has no lock and relies on that order. Without exactly one
 * selected document, OnDocumentChanged shows an empty source and the commands do nothing.
 */
#include "navigator/mn_image_navigator.h"

#include "appframe/input_blockers.h"
#include "appframe/translation.h"
#include "documents/filter_doc_selection.h"
#include "documents/render_stop_flag.h"
#include "documents/resize_document.h"
#include "documents/source_image.h"
#include "documents/update_view_hint.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "navigator/nav_source_image.h"
#include "navigator/preview_progress.h"
#include "navigator/preview_resizer.h"

namespace {

// What a cleared navigator shows: an image that was never opened.
mnImage& EmptySourceImage()
{
    // Static because sources wrap a bare pointer to it: the navigator's clone still points here
    // long after ClearSource has returned.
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
    // Has to come first: a pass still running uses the resizer and the preview document, and once
    // this destructor is over virtual calls no longer reach this class's thread hooks.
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
    // Cloned before the old method is deleted, so a caller may pass the pane's own current method.
    // A null method empties the slot.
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
    // The wrapper may live on the stack because SetSource keeps a clone; the image it wraps may
    // not.
    const mnNavSourceImage empty(&EmptySourceImage());
    SetSource(&empty, 0, 0, true, true);
}

void mnImageNavigator::StopRender()
{
    // Clicks handled during the wait would change the geometry or start another stop.
    EventBlocker blocker(true);
    // The base only sleeps while it polls, so what the user did meanwhile is still queued when the wait
    // ends and would act afterwards, on a view the stop was meant to freeze. It is dropped instead,
    // unhandled: dispatching it under the blocker would run the mouse and key handlers, which the
    // blocker lets through, in the middle of the stop. Only a stop that waits for a running pass drops
    // anything: ending a finished pass (every poll after a pane completes) must not lose a click.
    const bool waits = IsRendering() && !GetRenderStopFlag();
    // The value of waits had to be taken before this call: once the pass has ended, a stop that
    // waited looks the same as one that only tidied up a finished pass.
    wxImageNavigator::StopRender();
    if (waits)
        qm::DiscardPendingUserInput();
}

void mnImageNavigator::OnRenderThreadStart()
{
    // The pane index is the one fixed for this pass, not the current view, so each pane of a grid
    // renders with its own method.
    PreparePreviewDoc(GetSelectedDoc(), GetPaneMethod(GetRenderPaneIndex()));
    m_previewResizer = NewPreviewResizer(this, GetPreviewProgressTarget());
}

void mnImageNavigator::OnRenderThreadEnd()
{
    if (m_previewResizer)
        m_previewResizer->Delete();
    // Cleared so that a later call finds no resizer: RenderPreview and both end hooks test the
    // pointer before using it.
    m_previewResizer = nullptr;
}

void mnImageNavigator::OnRenderThreadStartFailed()
{
    // The run never happened: the resizer ends the gauge as after a failed pane.
    if (m_previewResizer)
        m_previewResizer->Abort();
    OnRenderThreadEnd();
}

// Reads the resizer on the render thread without a lock. That holds because the main thread sets
// it before the thread starts and deletes it after the join.
void mnImageNavigator::RenderPreview(qmNavSourceImage*, IxaImage& paneBuffer, IxaPoint origin)
{
    if (m_previewResizer)
        RunPreviewResize(*m_previewResizer, *this, paneBuffer, origin);
}

void mnImageNavigator::OnSelectionChanged()
{
    // Stored in the document before the base handler runs, so whatever that handler sets off finds
    // the new selection there. Crop also reads it from the document.
    if (FilterDoc* document = GetSelectedDoc())
        document->SetSelection(GetSelection());
    wxImageNavigator::OnSelectionChanged();
}

void mnImageNavigator::Crop(bool cropToScale)
{
    FilterDoc* document = GetSelectedDoc();
    if (!document)
        return;
    const CropRect selection = document->GetSelection();
    // Without a selection there is nothing to crop to, and no step for the history.
    if (!selection.isSet || selection.rect.width <= 0 || selection.rect.height <= 0)
        return;
    // The document takes the crop as a relative rectangle, so the selection is converted from
    // source coordinates first.
    CropRect relative;
    relative.SetRelative(ConvertRectF(selection.rect, NavCoordSource, NavCoordRelative));
    document->Crop(relative, cropToScale);
    NotifySelectionDoc();
}

void mnImageNavigator::FlipHorizontal()
{
    if (FilterDoc* document = GetSelectedDoc())
        document->FlipHorizontal(this);
}

void mnImageNavigator::FlipVertical()
{
    if (FilterDoc* document = GetSelectedDoc())
        document->FlipVertical(this);
}

void mnImageNavigator::RotateLeft()
{
    if (FilterDoc* document = GetSelectedDoc())
        document->RotateLeft(this);
}

void mnImageNavigator::RotateRight()
{
    if (FilterDoc* document = GetSelectedDoc())
        document->RotateRight(this);
}

void mnImageNavigator::ResetImage()
{
    if (FilterDoc* document = GetSelectedDoc())
        document->ResetImage();
}

void mnImageNavigator::NotifySelectionDoc()
{
    if (auto* selection = dynamic_cast<mnFilterDocSelection*>(GetDocument()))
        selection->UpdateAllViews();
}

void mnImageNavigator::OnCurrentViewChanged()
{
    auto* selection = dynamic_cast<mnFilterDocSelection*>(GetDocument());
    const uint64_t pane = GetCurrentView();
    // A pane without a method of its own leaves the document's method as it is.
    if (!selection || selection->GetCount() != 1 || pane >= uint64_t(kMaxPaneMethods) || !m_paneMethods[pane])
        return;
    FilterDoc* document = selection->GetOnlyDoc();
    Filter* copy = m_paneMethods[pane]->CloneWithSettings();
    document->SetMethod(copy);
    // The clone is only lent for the call, so SetMethod must not hold on to this pointer.
    DeleteMethod(copy);
    mnUpdateViewHint hint(kHintMethodChanged, 6, true);
    selection->UpdateAllViews(this, &hint);
}

void mnImageNavigator::RebuildPreviewWindows()
{
    const int64_t previous = GetPreviousPaneCount();
    const uint64_t count = GetPaneCount();
    const uint64_t current = GetCurrentView();
    // The current pane keeps its method; what the others get depends on the old pane count. Going
    // from 1 pane to 4 with pane 0 current, panes 1 to 3 get the last method of the registry.
    // Going from 4 to 2, pane 1 gets a copy of pane 0's. With an unchanged count above 1 nothing
    // is replaced.
    for (uint64_t i = 0; i < count && i < uint64_t(kMaxPaneMethods); ++i) {
        if (i == current)
            continue;
        Filter* method = nullptr;
        if (previous == 1) {
            const uint64_t methods = GetMethodCount();
            if (methods == 0)
                continue;
            method = CreateMethod(int64_t(methods - 1));
        } else if (int64_t(count) != previous) {
            const Filter* source = current < uint64_t(kMaxPaneMethods) ? m_paneMethods[current] : nullptr;
            if (!source)
                continue;
            method = source->CloneWithSettings();
        } else {
            continue;
        }
        // Reached only with a replacement in hand; the continue branches above keep the pane's old
        // method.
        DeleteMethod(m_paneMethods[i]);
        m_paneMethods[i] = method;
    }
    wxImageNavigator::RebuildPreviewWindows();
}

void mnImageNavigator::OnDocumentChanged(wxView*, wxObject* hintObject)
{
    const auto* hint = dynamic_cast<const mnUpdateViewHint*>(hintObject);
    // This hint only ends the running pass. The source, selection and panes stay as they are until
    // a later update.
    if (hint && hint->HasKind(kHintImageEditPending)) {
        AbortRender();
        return;
    }
    auto* selection = dynamic_cast<mnFilterDocSelection*>(GetDocument());
    const bool single = selection && selection->GetCount() == 1;
    if (m_previewPanel)
        m_previewPanel->Enable(single);
    if (!single) {
        SetSelection(CropRect());
        StopAnimation();
        ClearSource();
        return;
    }
    FilterDoc* document = selection->GetOnlyDoc();
    // The pass must be over before the source image is looked at or replaced, since the image
    // serves one reader at a time.
    AbortRender();
    mnImage& source = document->GetSourceImage();
    if (!source.IsOpen()) {
        StopAnimation();
        ClearSource();
        return;
    }
    auto* shown = dynamic_cast<mnNavSourceImage*>(GetSource());
    // Compares the wrapped images, not the wrappers: the navigator holds a clone, whose address
    // never matches.
    const bool same = shown && shown->GetSourceImage() == &source;
    uint32_t outW = 0, outH = 0;
    bool changed = false;
    // What is left to do at the end: kRender renders again or draws the quick preview, kReapply
    // puts the document's selection back, kNotify does neither. All three finish with the base
    // selection handler. For example, a method hint on the same source leaves changed false,
    // copies the method to the current pane and ends as kRender.
    enum { kRender, kReapply, kNotify } next = kNotify;
    if (same && !hint) {
        next = kRender;
    } else if (same && !hint->HasKind(kHintSourceChanged)) {
        if (hint->HasKind(kHintOutputSizeChanged)) {
            SetSelection(CropRect());
            document->GetOutputPixelSize(outW, outH);
            SetOutputSize(outW, outH);
        }
        changed = hint->HasKind(kHintOutputSizeChanged);
        // The hint decides below.
    } else {
        SetSelection(CropRect());
        // The pane buffers take the format the new source delivers when asked for RGB8, which can
        // differ from the old source's.
        EnsurePaneBuffers(source.GetDrawFormat(PixelFormat(PixelLayoutRGB8)));
        document->GetOutputPixelSize(outW, outH);
        const mnNavSourceImage fresh(&source);
        // Zoom and centre stay as they were.
        SetSource(&fresh, int32_t(outW), int32_t(outH), false, true);
        if (!hint)
            next = kReapply;
        else
            changed = true;
    }
    if (hint && next != kRender && next != kReapply) {
        if (hint->HasKind(kHintMethodChanged)) {
            const uint64_t pane = GetCurrentView();
            if (pane < uint64_t(kMaxPaneMethods)) {
                Filter* method = document->GetMethod() ? document->GetMethod()->CloneWithSettings() : nullptr;
                DeleteMethod(m_paneMethods[pane]);
                m_paneMethods[pane] = method;
            }
        }
        if (hint->HasKind(kHintTransformChanged)) {
            // A transform hint does not draw the quick preview when automatic preview is off; it
            // goes straight to the selection step.
            if (m_bAutoPreview) {
                AbortRender();
                MarkRenderPending();
            }
            next = changed ? kReapply : kNotify;
        } else {
            next = changed ? kReapply : kRender;
        }
    }
    if (next == kRender) {
        if (m_bAutoPreview) {
            MarkRenderPending();
        } else {
            // Without automatic preview no render is scheduled, so the visible source area is
            // simply scaled into the pane at once.
            RenderQuickPreview(GetViewRect(NavCoordSource), RoundNavRect(GetViewRect(NavCoordPreview)), true);
        }
        next = kNotify;
    }
    // The view's selection was emptied above along with the old size or source, so the document's
    // is set again.
    if (next == kReapply)
        SetSelection(document->GetSelection());
    // Calls the base version by name: the override here would write the view's selection back into
    // the document that has just been read.
    wxImageNavigator::OnSelectionChanged();
}
