// The "New size" pane: width, height and resolution editors with their unit choices, the coupling of
// width and height, a menu of named sizes and the "Adjust..." button that opens the crop dialog.
// mnDestSizeViewBase is the view half: it turns every edit into a change of all selected resize
// documents (the view's document is an mnFilterDocSelection) and fills the controls back from them;
// the documents hold every size, the view and the panel keep none of their own.
// Main thread only. The panel is a child window of the parent it is made in and goes with it; the
// value adapters belong to the panel; the view only borrows the registered editors and unit choices.
// Nothing fails loudly: without a document, or without selected documents, edits do nothing.
#pragma once

#include "documents/output_size_settings.h"
#include "foundation/size_units.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/docview.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <unordered_map>
#include <vector>

class Dimension;
class FilterDoc;
class mnCollapsiblePane;
class qmEditDimension;
class qmUnitCtrl;
class wxWindow;

// One numeric field of the pane, as the view reads and writes it.
class SizeValueModifier {
public:
    virtual ~SizeValueModifier() = default;
    virtual SizeDimension GetDimension() = 0;
    virtual double GetValue() = 0;
    virtual SizeUnit GetUnit() = 0;
    virtual wxString GetText() = 0;
    virtual wxWindow* GetWindow() = 0;
    // Shows a number without a change event.
    virtual void SetValue(double value) = 0;
    // The empty text blanks the field.
    virtual void SetText(const wxString& text) = 0;
    virtual void SetUnit(SizeUnit unit, double referenceSize, double referenceResolution) = 0;
};

class EditSizeValueModifier : public SizeValueModifier {
public:
    // The editor is a child of `parent`; the adapter does not delete it.
    EditSizeValueModifier(wxWindow* parent, UnitGroup group, int maximum, bool width);

    SizeDimension GetDimension() override;
    double GetValue() override;
    SizeUnit GetUnit() override;
    wxString GetText() override;
    wxWindow* GetWindow() override;
    void SetValue(double value) override;
    void SetText(const wxString& text) override;
    void SetUnit(SizeUnit unit, double referenceSize, double referenceResolution) override;

    qmEditDimension* GetEditor() const { return m_editor; }

private:
    qmEditDimension* m_editor;
};

class mnDestSizeViewBase : public wxView {
public:
    mnDestSizeViewBase() = default;
    ~mnDestSizeViewBase() override = default;

    virtual wxDocument* GetSizeDocument() = 0;
    virtual void SetAspectChoice(AspectMode mode) = 0;
    virtual SizeValueModifier* GetValueModifier(SizeDimension dimension) = 0;
    virtual qmUnitCtrl* GetUnitCtrl(SizeDimension dimension) = 0;
    virtual void UpdateAdjustButton() = 0;

    // Registers a field (a qmEditRange or a wxChoice) or a unit choice and listens to its changes.
    void AddValueModifier(SizeValueModifier* modifier);
    void AddUnitCtrl(qmUnitCtrl* control);
    void ClearControls();
    const std::vector<SizeValueModifier*>& GetModifiers() const { return m_modifiers; }

    void ApplyValue(SizeDimension dimension, SizeUnit unit, double value);
    void ApplyUnit(SizeUnit unit);
    // Applies what the request holds (values or units) to every selected document.
    void ApplySizeEdit(FilterDoc& request, SizeDimension dimension, bool valueEdit);
    void SetAspectMode(AspectMode mode);
    // Refills the fields from the selected documents; the field being typed in keeps its text.
    void UpdateControls(SizeDimension edited, bool valueEdit);

    // The selected documents whose source has pixels (a source that failed to open has no size to edit).
    std::vector<FilterDoc*> GetSizeDocs();
    // The unit group the pane offers for sizes.
    virtual UnitGroup GetEntryGroup() const { return GetUnitChoiceGroup(); }

protected:
    void OnValueChanged(wxCommandEvent& event);
    void OnUnitChanged(wxCommandEvent& event);
    // Marks the selection modified and updates all its views with an output-size hint.
    void NotifyViews(SizeDimension dimension, bool valueEdit);

    std::vector<SizeValueModifier*> m_modifiers;  // not owned
    std::vector<qmUnitCtrl*> m_unitCtrls;         // not owned
};

class mnDestSizePanel : public wxPanel {
public:
    mnDestSizePanel(wxWindow* parent, mnDestSizeViewBase* view, bool exportSession);
    ~mnDestSizePanel() override;

    // The editor (wantModifier) or the unit choice of a dimension; null where the pane has none.
    wxObject* GetControl(SizeDimension dimension, bool wantModifier);
    SizeValueModifier* GetModifier(SizeDimension dimension);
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
