/*
 * Turns a document notification into what the original-image pane shows. OnUpdate filters by hint,
 * finds the one document behind the attached one and passes its details to SetImageInfo, which
 * displays them through the base class, resizes the windows around the panel and then records them
 * in m_shown.
 */
#include "ui/main_frame_views.h"

#include "documents/filter_doc_selection.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "navigator/relayout.h"
#include "ui/collapsible_pane.h"
#include "ui/main_frame.h"
#include "ui/main_window_services.h"

mnFrameView::~mnFrameView()
{
    SetDocument(nullptr);
}

void mnFrameView::OnUpdate(wxView* sender, wxObject* hint)
{
    (void)GetDocument();
}

mnOriginalView::~mnOriginalView()
{
    SetDocument(nullptr);
}

void mnOriginalView::OnUpdate(wxView* sender, wxObject* hint)
{
    // Every hint of this program is an mnUpdateViewHint; only a changed source concerns this pane.
    const auto* viewHint = wxDynamicCast(hint, mnUpdateViewHint);
    if (hint && (!viewHint || !viewHint->HasKind(kHintSourceChanged)))
        return;
    auto* selection = wxDynamicCast(GetDocument(), mnFilterDocSelection);
    FilterDoc* document = selection ? selection->GetOnlyDoc() : nullptr;
    if (!document) {
        // The null image clears the pane, and m_shown then holds a default description with
        // hasImage false.
        SetImageInfo(nullptr, 0, true, UnitNone, UnitNone);
        return;
    }
    mnImage& source = document->GetSourceImage();
    qm::BasicImageInfo image = source.GetImageInfo(false);
    // Replaces the pixel format in this local description with that of the source file.
    image.SetPixelFormat(document->GetSourceFileFormat());
    SetImageInfo(&image, source.GetFileSize(), GetMainWindowServices().AreSourceDetailsShown(), document->GetSizeUnit(),
                 document->GetResolutionUnit());
}

void mnOriginalView::SetImageInfo(const qm::BasicImageInfo* image, int64_t fileSize, bool showSize, SizeUnit sizeUnit,
                                  SizeUnit resolutionUnit)
{
    qmOriginalView::SetImageInfo(image, fileSize, showSize, sizeUnit, resolutionUnit);
    // The texts changed their lengths: the pane and the column around it take their new sizes.
    if (wxWindow* panel = GetPanel()) {
        // Drops the cached size first, so that the layout steps below measure the new texts.
        panel->InvalidateBestSize();
        for (wxWindow* window = panel->GetParent(); window; window = window->GetParent()) {
            // Passing the pane's current state keeps it open or closed as it was. Walking outwards
            // handles it before the main panel's relayout.
            if (auto* pane = dynamic_cast<mnCollapsiblePane*>(window))
                pane->Collapse(pane->IsCollapsed());
            if (auto* mainPanel = dynamic_cast<MainPanel*>(window)) {
                ForceRelayout(mainPanel);
                break;
            }
        }
    }
    m_shown.hasImage = image != nullptr;
    m_shown.image = image ? *image : qm::BasicImageInfo();
    m_shown.fileSize = fileSize;
    m_shown.showSize = showSize;
    m_shown.sizeUnit = sizeUnit;
    m_shown.resolutionUnit = resolutionUnit;
    // Counts clearing calls and repeated identical descriptions too.
    ++m_shown.updates;
}
