// A bitmap toggle button that, unless allowed, cannot be released by clicking it again: a row of them
// behaves like radio buttons, each pressed by its owner's choice. A swallowed click sends nothing.
#pragma once

#include <wx/bitmap.h>
#include <wx/tglbtn.h>

class qmToggleButton : public wxBitmapToggleButton {
public:
    qmToggleButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap);

    virtual void FinishSetup() {}
    void SetAllowRelease(bool allow) { m_allowRelease = allow; }
    bool GetAllowRelease() const { return m_allowRelease; }

private:
    void OnMouseDown(wxMouseEvent& event);
    void OnToggle(wxCommandEvent& event);

    bool m_allowRelease = false;
};
