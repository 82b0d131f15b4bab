/*
 * Widens the window by one pixel with the flag raised, then lowers the flag before restoring the
 * size, between Freeze and Thaw.
 */
#include "navigator/relayout.h"

#include <wx/window.h>

namespace {

bool s_relayout = false;

}  // namespace

bool IsRelayoutInProgress()
{
    return s_relayout;
}

void ForceRelayout(wxWindow* window)
{
    if (!window)
        return;
    s_relayout = true;
    const wxSize size = window->GetSize();
    window->Freeze();
    window->SetSize(size.x + 1, size.y);
    s_relayout = false;
    window->SetSize(size.x, size.y);
    window->Thaw();
}
