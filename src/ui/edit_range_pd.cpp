/*
 * Keeps a size in whole pixels while the base editor holds the same size in the chosen unit,
 * UpdateUnits converting pixels for display and OnValueChanged converting edits back.
 */
#include "ui/edit_range_pd.h"

#include <cmath>
#include <limits>

#include <wx/string.h>

qmEditRangePD::qmEditRangePD(wxWindow* parent, wxWindowID id)
    : qmEditRange(parent, id, 0, 2, 4, 0.0, 0.0, 100.0, 1.0, GetUnitName(UnitPixels, false))
{
    UpdateUnits();
}

int qmEditRangePD::LengthToPixels(SizeUnit unit, double value, double resolution)
{
    const double pixels = unit == UnitPixels ? value : LengthToInches(unit, value) * resolution;
    // 0.41 inch at 300 pixels per inch computes as 122.99999999999999: a whole pixel on paper.
    const double whole = pixels >= 0 ? std::floor(pixels + kPixelTolerance) : std::ceil(pixels - kPixelTolerance);
    // A negated test, so that NaN, which compares false with everything, also ends here and never
    // reaches the int cast.
    if (!(whole > double(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    if (!(whole < double(std::numeric_limits<int>::max())))
        return std::numeric_limits<int>::max();
    return int(whole);
}

void qmEditRangePD::UpdateUnits()
{
    // These are this class's own pixel ints, not the base's double of the same name; starting from
    // them keeps repeated unit changes from piling up rounding.
    double value = m_value, minimum = m_minimum, maximum = m_maximum;
    if (m_unit == UnitPixels) {
        SetDigits(0, 0, 0);
        SetStep(1.0);
    } else {
        value = PixelsToLength(m_unit, value, m_resolution);
        minimum = PixelsToLength(m_unit, minimum, m_resolution);
        maximum = PixelsToLength(m_unit, maximum, m_resolution);
        SetDigits(0, 1, 2);
        SetStep(0.1);
    }
    if (GetSpin())
        SetRange(minimum, maximum);
    // Comes after SetRange because it clamps; without notify OnValueChanged is not called, so the
    // pixel value stays as it was.
    SetValue(false, value);
    Refresh();
}

void qmEditRangePD::SetUnit(SizeUnit unit)
{
    if (unit == m_unit)
        return;
    m_unit = unit;
    SetUnitLabel(GetUnitName(unit, false));
    UpdateUnits();
}

bool qmEditRangePD::OnValueChanged()
{
    m_value = LengthToPixels(m_unit, GetValue(), m_resolution);
    // Not handled here: the owner still gets the change event.
    return false;
}
