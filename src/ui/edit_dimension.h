// A numeric editor for one output-size value (a width, a height or a resolution) in a size unit: its
// digits and range follow the unit. The owner converts and sets the value after a unit change; the
// editor never converts it itself. Main thread only.
#pragma once

#include "foundation/size_units.h"
#include "ui/edit_range.h"

class qmEditDimension : public qmEditRange {
public:
    // limit: the largest value in pixels (for the resolution group, the largest resolution).
    // Starts in the group's default unit with the range 1 to limit.
    qmEditDimension(wxWindow* parent, UnitGroup group, int limit, bool horizontal);

    // The range for `unit` of an image `referencePixels` wide (or high) at `resolution` pixels per
    // inch; the value is neither clamped again nor shown until the owner sets the converted value.
    void SetUnit(SizeUnit unit, double referencePixels, double resolution);
    SizeUnit GetUnit() const { return m_unit; }
    UnitGroup GetGroup() const { return m_group; }
    int GetLimit() const { return m_limit; }
    bool IsHorizontal() const { return m_horizontal; }
    SizeDimension GetDimension() const;

    // Lengths and resolutions up to 4 decimals, percentages 1 to 2, pixels none.
    void UpdateDigits();

private:
    SizeUnit m_unit;
    UnitGroup m_group;
    int m_limit;
    bool m_horizontal;
};
