// qmUnitCtrl: a choice control offering the units of one unit group (pixels, print lengths,
// resolutions, or pixels and print lengths together), with at most one percent item.
// Main thread only, like every window. The parent window owns the control (the toolkit deletes it).
// Selecting an item sends the toolkit's ordinary choice event; SetUnit never sends one.
// Units the control cannot show are answered with a sensible item, never an error (see SetUnit).
#pragma once

#include "foundation/size_units.h"

#include <wx/choice.h>

class qmUnitCtrl : public wxChoice {
public:
    // Lists the group's units in unit order; a percent item only when withPercent (in the combined
    // pixel-and-length group it stands for percent of the print size). Starts on inch in the
    // combined group, on the group's default unit otherwise.
    qmUnitCtrl(wxWindow* parent, UnitGroup group, bool withPercent);

    // UnitNone clears the selection. A unit outside the group selects the group's default unit; a unit
    // of the group without an item (a percent unit of a control built without percent, or percent of
    // the pixel size in the combined group) selects the unit the control started on.
    void SetUnit(SizeUnit unit);
    SizeUnit GetUnit() const;  // UnitNone when nothing is selected

    UnitGroup GetGroup() const { return m_group; }

private:
    static constexpr int kUnitSlots = 11;

    SizeUnit GetStartUnit() const;
    int GetItemOfUnit(SizeUnit unit) const;  // -1 when the unit has no item

    UnitGroup m_group;
    int32_t m_unitOfItem[kUnitSlots];
    int32_t m_itemOfUnit[kUnitSlots];
};
