// The main window's views of the new size and of the resize method: the size view owns the "New size"
// pane in its place in the settings column and takes the remembered units; the method view is the
// method pane itself.
// Main thread only. The panels are children of the given parent and go with it; the views are owned
// by the main window.
#pragma once

#include "foundation/size_units.h"
#include "ui/method_panel.h"
#include "ui/new_size_panel.h"

#include <wx/docview.h>
#include <wx/panel.h>

class Filter;

class mnDestSizeView : public mnDestSizeViewBase {
public:
    // exportSession: the coupling offers "Crop" (the automation session resizes in place and has none).
    mnDestSizeView(wxWindow* parent, bool exportSession);
    ~mnDestSizeView() override;

    mnDestSizePanel* GetPanel() const { return m_panel; }
    // The remembered units: selected in the pane's choices, and kept as given (-1 until given).
    void SetSizeUnit(int32_t unit);
    void SetResolutionUnit(int32_t unit);
    int32_t GetSizeUnit() const { return m_sizeUnit; }
    int32_t GetResolutionUnit() const { return m_resolutionUnit; }

    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override;

    wxDocument* GetSizeDocument() override;
    void SetAspectChoice(AspectMode mode) override;
    SizeValueModifier* GetValueModifier(SizeDimension dimension) override;
    qmUnitCtrl* GetUnitCtrl(SizeDimension dimension) override;
    void UpdateAdjustButton() override;
    UnitGroup GetEntryGroup() const override;

private:
    wxWeakRef<mnDestSizePanel> m_panel;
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
