// The "New size" pane: width, height and resolution editors with their unit choices, the coupling of
// width and height, a menu of named sizes and the "Adjust..." button that opens the crop dialog. Its
// view (dest_size_view_base.h) applies the edits to the selected documents; the panel keeps no sizes.
// Main thread only. The panel is a child window of the parent it is made in and goes with it; the
// value adapters belong to the panel. Without selected documents the pane is disabled and blank, and
// its menu, choice and buttons do nothing.
#pragma once

#include "ui/dest_size_view_base.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <unordered_map>

class Dimension;
class mnCollapsiblePane;

class mnDestSizePanel : public wxPanel {
public:
    mnDestSizePanel(wxWindow* parent, mnDestSizeViewBase* view, bool exportSession);
    ~mnDestSizePanel() override;

    // The editor (wantModifier) or the unit choice of a dimension; null where the pane has none.
    wxObject* GetControl(SizeDimension dimension, bool wantModifier);
    SizeValueModifier* GetModifier(SizeDimension dimension);
    // Whether the pane's unit group shows the pixel or print dimension.
    bool HoldsSizeDimension(SizeDimension dimension) const;
    qmUnitCtrl* GetUnitControl(SizeDimension dimension);

    // The named sizes of a unit group as a menu (the caller deletes it); each item id is remembered.
    wxMenu* BuildNamedSizeMenu(UnitGroup group);
    // The named-size index an item id stands for; -1 for other ids.
    int GetNamedSizeIndex(int id) const;
    void AdjustCrop();
    void UpdateLabel();
    void SetAspectSelection(AspectMode mode);
    void ShowAdjustButton(bool show);

    void OnButton(wxCommandEvent& event);
    void OnAspectChoice(wxCommandEvent& event);
    void OnMenu(wxCommandEvent& event);
    void OnCheckBox(wxCommandEvent&) {}

    mnCollapsiblePane* GetPane() const { return m_pane; }
    wxButton* GetNamedSizeButton() const { return m_namedSizeButton; }
    wxButton* GetAdjustButton() const { return m_adjustButton; }
    wxChoice* GetAspectChoice() const { return m_aspectChoice; }
    EditSizeValueModifier* GetWidthModifier() const { return m_widthModifier; }
    EditSizeValueModifier* GetHeightModifier() const { return m_heightModifier; }
    EditSizeValueModifier* GetResolutionModifier() const { return m_resolutionModifier; }
    qmUnitCtrl* GetSizeUnitCtrl() const { return m_sizeUnitCtrl; }
    qmUnitCtrl* GetResolutionUnitCtrl() const { return m_resolutionUnitCtrl; }
    UnitGroup GetGroup() const { return m_group; }

    // Choice items and aspect modes.
    static AspectMode GetModeOfItem(int item);
    static int GetItemOfMode(AspectMode mode);

private:
    mnDestSizeViewBase* m_view;                   // not owned
    std::unordered_map<int, int> m_menuIds;       // menu item id -> named-size index
    mnCollapsiblePane* m_pane = nullptr;
    EditSizeValueModifier* m_widthModifier = nullptr;
    EditSizeValueModifier* m_heightModifier = nullptr;
    qmUnitCtrl* m_sizeUnitCtrl = nullptr;
    qmUnitCtrl* m_heightUnitCtrl = nullptr;
    wxButton* m_namedSizeButton = nullptr;
    EditSizeValueModifier* m_resolutionModifier = nullptr;
    EditSizeValueModifier* m_verticalResolutionModifier = nullptr;
    qmUnitCtrl* m_resolutionUnitCtrl = nullptr;
    qmUnitCtrl* m_verticalResolutionUnitCtrl = nullptr;
    wxChoice* m_aspectChoice = nullptr;
    wxButton* m_adjustButton = nullptr;
    UnitGroup m_group;

    wxDECLARE_EVENT_TABLE();
};

// The "..." button of a size pane; kind picks the tooltip (0 pixel, 1 print, 3 both).
wxButton* CreateNamedSizeButton(wxWindow* parent, int kind);
// A named size of a percent unit whose width equals its height ("Original Size").
bool IsPercentSquare(const Dimension& size);
