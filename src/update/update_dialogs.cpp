/*
 * Builds two modal Yes/No windows that share one message row and one way of ending. Each
 * constructor lays out its controls in a vertical sizer, fits the window to it and binds one
 * handler, which the button events of the child controls reach by propagating up to the dialog.
 * The handler ends the modal loop with wxID_YES for Yes and wxID_NO otherwise. One window saves
 * its embedded settings page before ending; the other has a button that toggles a details box and
 * leaves it open.
 */
#include "update/update_dialogs.h"

#include "appframe/translation.h"
#include "update/update_prefs_panel.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/textctrl.h>

namespace {

constexpr long kUpdateDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

// Without an application object the title is empty; no null pointer is followed.
wxString AppName()
{
    return wxTheApp ? wxTheApp->GetAppName() : wxString();
}

// The question icon beside the message, as a message box shows it.
wxSizer* CreateMessageRow(wxDialog* dialog, const wxString& message, wxSizer* textSizer)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(dialog, wxID_ANY, wxArtProvider::GetIcon(wxART_QUESTION, wxART_MESSAGE_BOX)));
    row->Add(textSizer, 0, wxLEFT, 10);
    return row;
}

wxString DetailsLabel(bool shown)
{
    // Shown gives "<< Details", hidden gives "Details >>"; the arrows stay outside the translated
    // text.
    return shown ? "<< " + GetTranslation("Details") : GetTranslation("Details") + " >>";
}

}  // namespace

qmAskUpdateDialog::qmAskUpdateDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, AppName(), wxDefaultPosition, wxDefaultSize, kUpdateDialogStyle, "dialog")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    const wxString question = GetTranslation("Do you want to check if there's a newer version available?");
    top->Add(CreateMessageRow(this, question, CreateTextSizer(question)), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    top->Add(CreateButtonSizer(wxYES_NO), 0, wxALL, 5);
    // wxWidgets turns Escape and the close box into a click on this button, which is how both
    // arrive in OnButton.
    SetEscapeId(wxID_NO);
    m_panel = new qmUpdatePrefsPanel(this, false);
    top->Add(m_panel, 0, wxALL, 10);
    SetSizerAndFit(top);
    Centre();
    Bind(wxEVT_BUTTON, &qmAskUpdateDialog::OnButton, this);
}

void qmAskUpdateDialog::OnButton(wxCommandEvent& event)
{
    m_panel->SaveSettings();
    EndModal(event.GetId() == wxID_YES ? wxID_YES : wxID_NO);
}

qmUpdateDialog::qmUpdateDialog(const wxString& message, const wxString& details)
    : wxDialog(nullptr, wxID_ANY, AppName(), wxDefaultPosition, wxDefaultSize, kUpdateDialogStyle, "dialog")
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(CreateMessageRow(this, message, CreateTextSizer(message)), 0, wxLEFT | wxRIGHT | wxTOP, 10);
    top->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL, "staticLine"), 0,
             wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    // The toolkit's own Yes and No row, as the reminder has it: the platform's order and spacing.
    buttons->Add(CreateButtonSizer(wxYES_NO), 0, wxALIGN_CENTER_VERTICAL);
    buttons->AddSpacer(25);
    buttons->AddStretchSpacer();
    m_detailsButton = new wxButton(this, wxID_ANY, DetailsLabel(false), wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "button");
    buttons->Add(m_detailsButton);
    top->Add(buttons, 0, wxEXPAND | wxALL, 10);

    wxString text = details;
    text.Replace("<br>", "\n");
    m_details = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxTE_READONLY | wxTE_MULTILINE,
                               wxDefaultValidator, "text");
    // Wide enough for about 82 average characters; -1 sets no minimum height of its own.
    m_details->SetMinSize(wxSize(82 * m_details->GetCharWidth(), -1));
    top->Add(m_details, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    // Sizers skip hidden windows, so hiding the box before the fit below opens the dialog at its
    // compact size.
    m_details->Hide();

    SetEscapeId(wxID_NO);
    SetSizerAndFit(top);
    Centre();
    Bind(wxEVT_BUTTON, &qmUpdateDialog::OnButton, this);
}

void qmUpdateDialog::ToggleDetails()
{
    const bool show = !m_details->IsShown();
    m_details->Show(show);
    m_detailsButton->SetLabel(DetailsLabel(show));
    // Shrinking back needs the minimum dropped first, or Fit keeps the larger size.
    SetMinSize(wxDefaultSize);
    Fit();
}

void qmUpdateDialog::OnButton(wxCommandEvent& event)
{
    // The details button sends the same event; without this early return its id, not being
    // wxID_YES, would end the dialog as No.
    if (event.GetEventObject() == m_detailsButton) {
        ToggleDetails();
        return;
    }
    EndModal(event.GetId() == wxID_YES ? wxID_YES : wxID_NO);
}
