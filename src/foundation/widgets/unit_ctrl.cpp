#include "foundation/widgets/unit_ctrl.h"

#include <wx/string.h>

qmUnitCtrl::qmUnitCtrl(wxWindow* parent, UnitGroup group, bool withPercent)
    : wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0, wxDefaultValidator,
               wxString::FromUTF8("choice")),
      m_group(group)
{
    for (int i = 0; i < kUnitSlots; ++i) {
        m_unitOfItem[i] = UnitNone;
        m_itemOfUnit[i] = -1;
    }
    for (int32_t value = UnitPixelPercent; value <= UnitResolutionPercent; ++value) {
        SizeUnit unit = SizeUnit(value);
        if (!IsUnitInGroup(unit, group))
            continue;
        if (IsPercentUnit(unit)) {
            // One percent item at most: percent of the pixel size and of the print size mean the
            // same to the user once both sit in one list, and the print size's is the one kept.
            if (!withPercent)
                continue;
            withPercent = false;
            if (group == GroupPixelAndLength)
                unit = UnitPrintPercent;
        }
        const int item = Append(GetUnitName(unit, false));
        if (item < 0 || item >= kUnitSlots)
            continue;
        m_unitOfItem[item] = unit;
        m_itemOfUnit[unit] = item;
    }
    SetUnit(GetStartUnit());
}

SizeUnit qmUnitCtrl::GetStartUnit() const
{
    return m_group == GroupPixelAndLength ? UnitInch : GetDefaultUnit(m_group);
}

int qmUnitCtrl::GetItemOfUnit(SizeUnit unit) const
{
    if (!IsValidUnit(unit))
        return -1;
    return m_itemOfUnit[unit];
}

void qmUnitCtrl::SetUnit(SizeUnit unit)
{
    int item = wxNOT_FOUND;
    if (unit != UnitNone) {
        if (!IsUnitInGroup(unit, m_group))
            unit = GetDefaultUnit(m_group);
        item = GetItemOfUnit(unit);
        if (item < 0)
            item = GetItemOfUnit(GetStartUnit());
        if (item < 0)
            item = wxNOT_FOUND;  // a control without items (no valid group) can only show nothing
    }
    if (GetSelection() != item)
        SetSelection(item);
}

SizeUnit qmUnitCtrl::GetUnit() const
{
    const int item = GetSelection();
    if (item < 0 || item >= kUnitSlots)
        return UnitNone;
    return SizeUnit(m_unitOfItem[item]);
}
