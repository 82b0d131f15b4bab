// The view half of the "New size" pane: the numeric fields as the view reads and writes them
// (SizeValueModifier) and mnDestSizeViewBase, which turns every edit into a change of all selected
// resize documents (the view's document is an mnFilterDocSelection) and fills the fields back from
// them. The documents hold every size; the view keeps none of its own.
// Main thread only. The view borrows the registered fields and unit choices (their panel owns them).
// Nothing fails loudly: without a document, or without selected documents, edits do nothing.
#pragma once

#include "documents/output_size_settings.h"
#include "foundation/size_units.h"

#include <wx/docview.h>
#include <wx/string.h>

#include <vector>

class FilterDoc;
class mnSizeSettings;
class qmEditDimension;
class qmUnitCtrl;
class wxWindow;

// Coupled modes: "Constrain proportions" as the pane requests it and the two forms a document stores.
bool IsCoupledAspectMode(AspectMode mode);
// Value -1 and unit none: the dimension follows from the others.
void UnsetSizeDimension(mnSizeSettings& settings, SizeDimension dimension);

// Sizes change only while the preview rests: a render must not read a document half edited. Holds
// the preview off (and stops a running render) for its lifetime, through the main window's services.
class SizeEditPreviewPause {
public:
    SizeEditPreviewPause();
    ~SizeEditPreviewPause();
    SizeEditPreviewPause(const SizeEditPreviewPause&) = delete;
    SizeEditPreviewPause& operator=(const SizeEditPreviewPause&) = delete;
};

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
