#include "ui/size_method_views.h"

#include "methods/method_registry.h"
#include "methods/resize_method.h"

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

mnMethodView::mnMethodView(wxWindow* parent) : m_panel(MakeEmptyPanel(parent)) {}

mnMethodView::~mnMethodView()
{
    SetDocument(nullptr);
}

Filter* mnMethodView::CreateFilter() const
{
    const int64_t index = GetDefaultMethodIndex();
    if (index < 0 || uint64_t(index) >= GetMethodCount())
        return nullptr;
    return GetMethod(uint64_t(index))->CloneWithSettings();
}
