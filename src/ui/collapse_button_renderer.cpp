/*
 * Keeps the collapsible panes' header buttons on the generic renderer and delegates all other
 * drawing to the default one.
 */
#include "ui/collapse_button_renderer.h"

#include <wx/renderer.h>

namespace {

class CollapseButtonRenderer : public wxDelegateRendererNative {
public:
    CollapseButtonRenderer() : wxDelegateRendererNative(wxRendererNative::GetDefault()) {}

    void DrawCollapseButton(wxWindow* win, wxDC& dc, const wxRect& rect, int flags) override
    {
        // Looked up at every call, so no reference is kept.
        wxRendererNative::GetGeneric().DrawCollapseButton(win, dc, rect, flags);
    }
    wxSize GetCollapseButtonSize(wxWindow* win, wxDC& dc) override
    {
        return wxRendererNative::GetGeneric().GetCollapseButtonSize(win, dc);
    }
};

}  // namespace

void InstallCollapseButtonRenderer()
{
    if (dynamic_cast<CollapseButtonRenderer*>(&wxRendererNative::Get()))
        return;
    // Set hands back the renderer it replaces, which the caller then owns.
    delete wxRendererNative::Set(new CollapseButtonRenderer);
}
