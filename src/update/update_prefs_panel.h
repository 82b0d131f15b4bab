// The "Check for Updates" page: the start-up reminder switch with its interval in days, and on the
// preferences page a "Check Now" button; embedded in the start-up question without the button.
// Main thread only; a window owned by its parent. The page reads the interval (update_reminders.h)
// when built and writes it only in SaveSettings.
#pragma once

#include "ui/prefs_panel.h"

class wxCheckBox;
class wxSpinCtrl;
class wxStaticText;

class qmUpdatePrefsPanel : public qmPrefsPanel {
public:
    // The page for the preferences dialog, with "Check Now".
    static qmUpdatePrefsPanel* Create(wxWindow* parent);

    qmUpdatePrefsPanel(wxWindow* parent, bool withCheckNow);

    void CreateControls() override;
    // The interval when the box is checked, else 0, clamped to 0..99: stored and kept.
    void SaveSettings() override;

    wxCheckBox* GetReminderCheckBox() const { return m_reminder; }
    wxSpinCtrl* GetIntervalControl() const { return m_interval; }
    wxStaticText* GetTextAfter() const { return m_textAfter; }

private:
    void OnReminderToggled(wxCommandEvent& event);
    void OnCheckNow(wxCommandEvent& event);

    bool m_withCheckNow;
    wxCheckBox* m_reminder = nullptr;
    wxStaticText* m_textAfter = nullptr;
    wxSpinCtrl* m_interval = nullptr;
};

// The label before and the text after the interval, from a text holding "%d" (blanks trimmed at both
// ends); without "%d" the whole text is the label.
void SplitReminderText(const wxString& text, wxString& label, wxString& after);
