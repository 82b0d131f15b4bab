// qmEditRangePD: the numeric editor of a size the program keeps in whole pixels while the user edits
// it in pixels or a print length (inch, mm, cm, pica, point) at a fixed resolution. The owner writes
// the pixel bounds, the pixel value and the unit into the public fields, sets the unit label and calls
// UpdateUnits; a typed or stepped value is converted back to whole pixels (truncated, with a tolerance
// far below a pixel so values that are whole on paper keep their pixel) before the editor's change
// event reaches the owner. Main thread only.
#pragma once

#include "foundation/size_units.h"
#include "ui/edit_range.h"

class qmEditRangePD : public qmEditRange {
public:
    // How far below a whole pixel a converted length may fall through rounding and still count as it.
    static constexpr double kPixelTolerance = 1e-6;

    qmEditRangePD(wxWindow* parent, wxWindowID id);

    // Shows the pixel value and bounds in the current unit, without a change event.
    void UpdateUnits();
    // A different unit is stored, named on the unit label (long form) and shown at once.
    void SetUnit(SizeUnit unit);
    // Whole pixels of a length in `unit` (pixels taken as they are) at `resolution` pixels per inch.
    static int LengthToPixels(SizeUnit unit, double value, double resolution);

    double m_resolution = 300.0;
    SizeUnit m_unit = UnitPixels;
    int m_minimum = 0;
    int m_maximum = 0;
    int m_value = 0;

protected:
    bool OnValueChanged() override;
};
