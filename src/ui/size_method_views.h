// The main window's views of the new size and of the resize method, as far as the window needs them
// before the size panel exists: the size view holds an empty panel in its place in the settings column
// and takes the remembered units; the method view is the method pane itself.
// Main thread only. The panels are children of the given parent and go with it; the views are owned
// by the main window.
#pragma once

#include "foundation/size_units.h"
#include "ui/method_panel.h"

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

// The method pane's view as the main window holds it; the preferences dialog asks it which method is
// shown and has it refresh its preset choices after presets were switched off or on.
class mnMethodView : public mnMethodViewBase {
public:
    explicit mnMethodView(wxWindow* parent);
    ~mnMethodView() override;
};
