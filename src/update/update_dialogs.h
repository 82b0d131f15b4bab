// The two dialogs of the update check: the start-up question with the reminder setting embedded, and
// the report of a found update whose server details can be shown and hidden.
// Main thread only; both are modal, made on the stack and ended with wxID_YES (5103) or wxID_NO (5104).
#pragma once

#include <wx/dialog.h>

class qmUpdatePrefsPanel;
class wxButton;
class wxTextCtrl;

class qmAskUpdateDialog : public wxDialog {
public:
    explicit qmAskUpdateDialog(wxWindow* parent);

    qmUpdatePrefsPanel* GetPrefsPanel() const { return m_panel; }

private:
    // Every button, Escape and the close box included, stores the embedded page first.
    void OnButton(wxCommandEvent& event);

    qmUpdatePrefsPanel* m_panel = nullptr;
};

class qmUpdateDialog : public wxDialog {
public:
    // The details' "<br>" become line breaks.
    qmUpdateDialog(const wxString& message, const wxString& details);

    wxButton* GetDetailsButton() const { return m_detailsButton; }
    wxTextCtrl* GetDetailsText() const { return m_details; }
    void ToggleDetails();

private:
    void OnButton(wxCommandEvent& event);

    wxButton* m_detailsButton = nullptr;
    wxTextCtrl* m_details = nullptr;
};
