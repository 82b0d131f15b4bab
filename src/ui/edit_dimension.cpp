/*
 * Keeps a numeric field's decimals and permitted range in step with its unit, its pixel limit and
 * the image it refers to.
 */
#include "ui/edit_dimension.h"

qmEditDimension::qmEditDimension(wxWindow* parent, UnitGroup group, int limit, bool horizontal)
    : qmEditRange(parent, wxID_ANY, 0, 2, 4, 0.0, 0.0, 100.0, 1.0, wxString()),
      m_unit(GetDefaultUnit(group)),
      m_group(group),
      m_limit(limit),
      m_horizontal(horizontal)
{
    UpdateDigits();
    SetRange(1.0, double(m_limit));
}

SizeDimension qmEditDimension::GetDimension() const
{
    return GetDimensionOfUnit(m_unit, m_horizontal);
}

void qmEditDimension::UpdateDigits()
{
    // Tested before the percentage, so an editor made for resolutions gets four decimals in
    // whatever unit it shows.
    if (GetUnitGroup(m_unit) == GroupLength || m_group == GroupResolution)
        SetDigits(0, 0, 4);
    else if (IsPercentUnit(m_unit))
        SetDigits(0, 1, 2);
    else
        SetDigits(0, 0, 0);
}

void qmEditDimension::SetUnit(SizeUnit unit, double referencePixels, double resolution)
{
    m_unit = unit;
    UpdateDigits();
    // Percentages leave before the switch, because their upper bound depends on the reference size
    // and not on the unit's group.
    if (IsPercentUnit(unit)) {
        SetRange(0.0, ToPercent(referencePixels, double(m_limit)));
        return;
    }
    switch (GetUnitGroup(unit)) {
    case GroupResolution: {
        // A zero reference answers 0 like the other conversions, never an infinite range.
        const double largest = referencePixels != 0.0 ? resolution * 1000000.0 / referencePixels : 0.0;
        // At 300 pixels per inch and 3000 reference pixels the bound is 300 * 1000000 / 3000 =
        // 100000 pixels per inch, converted to the unit.
        SetRange(1.0, ConvertResolution(UnitPixelsPerInch, unit, largest));
        break;
    }
    case GroupLength:
        SetRange(0.0, PixelsToLength(unit, double(m_limit), resolution));
        break;
    case GroupPixel:
        SetRange(1.0, double(m_limit));
        break;
    default:
        break;
    }
}
