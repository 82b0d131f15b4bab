/*
 * Keeps a pressed button pressed by holding back the mouse press and by undoing any release that
 * happens anyway.
 */
#include "ui/toggle_button.h"

qmToggleButton::qmToggleButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap)
    : wxBitmapToggleButton(parent, id, wxBitmap(bitmap), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT,
                           wxDefaultValidator, "check")
{
    Bind(wxEVT_LEFT_DOWN, &qmToggleButton::OnMouseDown, this);
    // The second press of a quick pair arrives as a double click and would otherwise slip past the
    // check.
    Bind(wxEVT_LEFT_DCLICK, &qmToggleButton::OnMouseDown, this);
    Bind(wxEVT_TOGGLEBUTTON, &qmToggleButton::OnToggle, this);
    FinishSetup();
}

void qmToggleButton::OnMouseDown(wxMouseEvent& event)
{
    // Without Skip the native button never sees the press.
    if (GetValue() && !m_allowRelease)
        return;
    event.Skip();
}

void qmToggleButton::OnToggle(wxCommandEvent& event)
{
    if (GetValue() || m_allowRelease) {
        event.Skip();
        return;
    }
    // Released some other way (the keyboard): pressed again, and the owner hears nothing.
    SetValue(true);
}
