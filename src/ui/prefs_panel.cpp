/*
 * Builds a page in two steps: the derived class fills m_content, then CreatePage makes it the
 * panel's sizer.
 */
#include "ui/prefs_panel.h"

#include <wx/sizer.h>

qmPrefsPanel::qmPrefsPanel(wxWindow* parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, "panel")
{
}

// Called from the derived constructor's body, because in the base constructor CreateControls is
// still pure virtual.
void qmPrefsPanel::CreatePage()
{
    CreateControls();
    auto* top = new wxBoxSizer(wxVERTICAL);
    if (m_content)
        top->Add(m_content, 1, wxEXPAND);
    SetSizerAndFit(top);
}

void qmPrefsPanel::AddPageMargin()
{
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(m_content, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    m_content = outer;
}
