#include "ui/size_method_views.h"

#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "ui/preferences_dialog.h"

namespace {

wxPanel* MakeEmptyPanel(wxWindow* parent)
{
    return new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
}

}  // namespace

mnDestSizeView::mnDestSizeView(wxWindow* parent, bool withFileDetails) : m_panel(MakeEmptyPanel(parent)) {}

mnDestSizeView::~mnDestSizeView()
{
    // The document lets go of its views before the window deletes them.
    SetDocument(nullptr);
}

mnMethodView::mnMethodView(wxWindow* parent) : mnMethodViewBase(parent)
{
    SetPreferencesMethodSource([this] { return int64_t(GetCurrentMethodIndex()); });
    SetPreferencesAppliedHandler([this] { RefreshPresetChoices(); });
}

mnMethodView::~mnMethodView()
{
    SetPreferencesMethodSource(nullptr);
    SetPreferencesAppliedHandler(nullptr);
    SetDocument(nullptr);
}
