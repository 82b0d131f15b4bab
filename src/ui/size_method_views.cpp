/*
 * Passes document updates on to the size pane and links the method pane to the preferences dialog.
 * The size pane is held by a weak reference that turns null once the window is destroyed, so its
 * users test it first.
 */
#include "ui/size_method_views.h"

#include "documents/filter_doc_selection.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "foundation/widgets/unit_ctrl.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "ui/preferences_dialog.h"

mnDestSizeView::mnDestSizeView(wxWindow* parent, bool exportSession)
    : m_panel(new mnDestSizePanel(parent, this, exportSession))
{
}

mnDestSizeView::~mnDestSizeView()
{
    // The document lets go of its views before the window deletes them.
    SetDocument(nullptr);
    ClearControls();
}

void mnDestSizeView::SetSizeUnit(int32_t unit)
{
    // Stored before the pane is tested, so the remembered unit survives a pane that is already
    // gone.
    m_sizeUnit = unit;
    if (m_panel)
        m_panel->GetSizeUnitCtrl()->SetUnit(SizeUnit(unit));
}

void mnDestSizeView::SetResolutionUnit(int32_t unit)
{
    m_resolutionUnit = unit;
    // The resolution choice is tested on its own, since a pane may come without it.
    if (m_panel && m_panel->GetResolutionUnitCtrl())
        m_panel->GetResolutionUnitCtrl()->SetUnit(SizeUnit(unit));
}

void mnDestSizeView::OnUpdate(wxView*, wxObject* hint)
{
    if (!m_panel)
        return;
    m_panel->UpdateLabel();
    // A null hint or one of another class gives null here, and the update then runs with DimNone
    // and true.
    const auto* sizeHint = dynamic_cast<const mnUpdateViewHint*>(hint);
    if (sizeHint)
        UpdateControls(SizeDimension(sizeHint->GetValue()), sizeHint->GetFlag());
    else
        UpdateControls(DimNone, true);
    UpdateAdjustButton();
}

wxDocument* mnDestSizeView::GetSizeDocument()
{
    return GetDocument();
}

void mnDestSizeView::SetAspectChoice(AspectMode mode)
{
    if (m_panel)
        m_panel->SetAspectSelection(mode);
}

SizeValueModifier* mnDestSizeView::GetValueModifier(SizeDimension dimension)
{
    return m_panel ? m_panel->GetModifier(dimension) : nullptr;
}

qmUnitCtrl* mnDestSizeView::GetUnitCtrl(SizeDimension dimension)
{
    return m_panel ? m_panel->GetUnitControl(dimension) : nullptr;
}

void mnDestSizeView::UpdateAdjustButton()
{
    if (!m_panel)
        return;
    // Another kind of document, or none, also gives null, which hides the button.
    auto* selection = dynamic_cast<mnFilterDocSelection*>(GetDocument());
    FilterDoc* only = selection ? selection->GetOnlyDoc() : nullptr;
    m_panel->ShowAdjustButton(only && only->GetSizeMode() == AspectCrop);
}

UnitGroup mnDestSizeView::GetEntryGroup() const
{
    return m_panel ? m_panel->GetGroup() : GetUnitChoiceGroup();
}

mnMethodView::mnMethodView(wxWindow* parent) : mnMethodViewBase(parent)
{
    // Both callbacks capture this, so the destructor has to take them back before the view goes.
    SetPreferencesMethodSource([this] { return int64_t(GetCurrentMethodIndex()); });
    SetPreferencesAppliedHandler([this] { RefreshPresetChoices(); });
}

mnMethodView::~mnMethodView()
{
    SetPreferencesMethodSource(nullptr);
    SetPreferencesAppliedHandler(nullptr);
    SetDocument(nullptr);
}
