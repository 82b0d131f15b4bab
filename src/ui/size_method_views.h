// The main window's views of the new size and of the resize method, as far as the window needs them
// before their panels exist: each holds an empty panel in its place in the settings column, takes the
// remembered units, and the method view answers which method a newly opened document gets (the
// registered default, since no panel lets the user choose yet).
// Main thread only. The panels are children of the given parent and go with it; the views are owned
// by the main window.
#pragma once

#include "foundation/size_units.h"

#include <wx/docview.h>
#include <wx/panel.h>

class Filter;

class mnDestSizeView : public wxView {
public:
    mnDestSizeView(wxWindow* parent, bool withFileDetails);
    ~mnDestSizeView() override;

    wxPanel* GetPanel() const { return m_panel; }
    void SetSizeUnit(int32_t unit) { m_sizeUnit = unit; }
    void SetResolutionUnit(int32_t unit) { m_resolutionUnit = unit; }
    int32_t GetSizeUnit() const { return m_sizeUnit; }
    int32_t GetResolutionUnit() const { return m_resolutionUnit; }

    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override {}

private:
    wxWeakRef<wxPanel> m_panel;
    int32_t m_sizeUnit = -1;        // -1: not given
    int32_t m_resolutionUnit = -1;
};

class mnMethodView : public wxView {
public:
    explicit mnMethodView(wxWindow* parent);
    ~mnMethodView() override;

    wxPanel* GetPanel() const { return m_panel; }
    // A new method object the caller owns: the one the panel shows (the registered default method);
    // null when no method is registered.
    Filter* CreateFilter() const;

    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override {}

private:
    wxWeakRef<wxPanel> m_panel;
};
