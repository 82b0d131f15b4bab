#include "ui/main_frame_views.h"

#include "documents/filter_doc_selection.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "ui/main_window_services.h"

mnFrameView::~mnFrameView()
{
    SetDocument(nullptr);
}

void mnFrameView::OnUpdate(wxView* sender, wxObject* hint)
{
    (void)GetDocument();
}

mnOriginalView::mnOriginalView(wxWindow* parent, bool frame)
    : m_panel(new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel"))
{
    m_panel->SetMinSize(wxSize(100, 100));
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
        SetImageInfo(nullptr, 0, true, UnitNone, UnitNone);
        return;
    }
    mnImage& source = document->GetSourceImage();
    qm::BasicImageInfo image = source.GetImageInfo(false);
    image.SetPixelFormat(document->GetSourceFileFormat());
    SetImageInfo(&image, source.GetFileSize(), GetMainWindowServices().AreSourceDetailsShown(), document->GetSizeUnit(),
                 document->GetResolutionUnit());
}

void mnOriginalView::SetImageInfo(const qm::BasicImageInfo* image, int64_t fileSize, bool showSize, int32_t sizeUnit,
                                  int32_t resolutionUnit)
{
    m_shown.hasImage = image != nullptr;
    m_shown.image = image ? *image : qm::BasicImageInfo();
    m_shown.fileSize = fileSize;
    m_shown.showSize = showSize;
    m_shown.sizeUnit = sizeUnit;
    m_shown.resolutionUnit = resolutionUnit;
    ++m_shown.updates;
}
