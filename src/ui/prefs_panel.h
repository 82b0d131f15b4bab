// The page base of the preferences dialog and of the save-options dialog: a page builds its controls
// from the current settings and stores them only when the user confirms, so Cancel leaves every
// setting and the settings files as they were.
// Main thread only; a page is a child window owned by its parent.
#pragma once

#include <wx/panel.h>

class wxBoxSizer;

class qmPrefsPanel : public wxPanel {
public:
    explicit qmPrefsPanel(wxWindow* parent);

    // Stores the page's settings (OK).
    virtual void SaveSettings() = 0;
    // Builds the controls from the current settings and sets the content sizer.
    virtual void CreateControls() = 0;

    wxBoxSizer* GetContentSizer() const { return m_content; }

protected:
    // The last step of every page constructor: the controls, then the content sizer as the panel's.
    void CreatePage();
    // The 12-pixel margin on the left, right and bottom that the dialog's own pages end with.
    void AddPageMargin();

    wxBoxSizer* m_content = nullptr;
};
