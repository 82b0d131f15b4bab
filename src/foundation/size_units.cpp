/*
 * Sorts size units into pixel, length and resolution groups, links them to width and height
 * dimensions, and converts values between them. The classification rests on range tests and
 * low-bit arithmetic, so the numeric order of the unit, group and dimension enums is part of the
 * logic. Length conversions go through inches: one function divides into inches and a factor
 * multiplies out again. The one piece of mutable state is the atomic unit choice group, which is
 * checked when read, not when stored.
 */
#include "foundation/size_units.h"

#include "foundation/translation_hook.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace {

struct UnitNames {
    const char* longName;
    const char* shortName;
};

// Indexed directly by the unit's value, so the rows must follow the enum order. Percent appears
// three times because the pixel, print and resolution percentages are separate units.
const UnitNames kUnitNames[] = {
    {"percent", "%"},        {"pixels", "pixels"},   {"percent", "%"},        {"inch", "inch"},
    {"mm", "mm"},            {"cm", "cm"},           {"pica", "pica"},        {"point", "point"},
    {"pixels/inch", "dpi"},  {"pixels/cm", "dpcm"},  {"percent", "%"},
};

// Held as the raw value: settings may hand over anything, and the reader decides what it means.
std::atomic<int32_t> s_unitChoiceGroup{GroupNone};

// Length units per inch; 1 for everything that is not a print length, so pixel and resolution
// arguments pass through PixelsToLength as inches.
double UnitsPerInch(SizeUnit unit)
{
    switch (unit) {
    case UnitMillimetre: return 25.4;
    case UnitCentimetre: return 2.54;
    case UnitPica: return 6.0;
    case UnitPoint: return 72.0;
    default: return 1.0;
    }
}

// Rounds halves upward (2.5 gives 3, -2.5 gives -2) and clamps to the int32 range, since
// converting an out-of-range double is undefined.
int32_t RoundToInt32(double value)
{
    const double rounded = std::floor(value + 0.5);
    // Written as a negated comparison so that NaN also lands here and becomes 0.
    if (!(rounded > double(std::numeric_limits<int32_t>::min())))
        return std::isnan(rounded) ? 0 : std::numeric_limits<int32_t>::min();
    if (rounded >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(rounded);
}

}  // namespace

UnitGroup GetUnitGroup(SizeUnit unit)
{
    if (unit >= UnitPixelPercent && unit <= UnitPixels)
        return GroupPixel;
    if (unit >= UnitPrintPercent && unit <= UnitPoint)
        return GroupLength;
    if (unit >= UnitPixelsPerInch && unit <= UnitResolutionPercent)
        return GroupResolution;
    return GroupNone;
}

bool IsUnitInGroup(SizeUnit unit, UnitGroup group)
{
    // GetUnitGroup never returns the combined group, so it needs its own range, which spans both
    // percent units and everything between pixels and points.
    if (group == GroupPixelAndLength)
        return unit >= UnitPixelPercent && unit <= UnitPoint;
    return GetUnitGroup(unit) == group;
}

SizeUnit GetDefaultUnit(UnitGroup group)
{
    switch (group) {
    case GroupLength: return UnitInch;
    case GroupResolution: return UnitPixelsPerInch;
    case GroupPixelAndLength: return UnitPrintPercent;
    default: return UnitPixels;
    }
}

bool IsValidUnitGroup(UnitGroup group)
{
    return group >= GroupPixel && group < GroupNone;
}

SizeUnit GetDefaultPixelUnit()
{
    return UnitPixels;
}

SizeUnit GetDefaultLengthUnit()
{
    return UnitInch;
}

SizeUnit GetDefaultResolutionUnit()
{
    return UnitPixelsPerInch;
}

bool IsValidUnit(SizeUnit unit)
{
    // Negative values are as invalid as large ones: units index the tables of the unit control.
    return unit >= UnitPixelPercent && unit <= UnitResolutionPercent;
}

bool IsPercentUnit(SizeUnit unit)
{
    return unit == UnitPixelPercent || unit == UnitPrintPercent || unit == UnitResolutionPercent;
}

// True for anything but the three percent units, including values that are no unit at all.
bool IsAbsoluteUnit(SizeUnit unit)
{
    return !IsPercentUnit(unit);
}

bool IsResolutionUnit(SizeUnit unit)
{
    return unit >= UnitPixelsPerInch && unit <= UnitResolutionPercent;
}

SizeDimension GetDimensionOfUnit(SizeUnit unit, bool horizontal)
{
    // Relies on each height or Y dimension directly following its width or X dimension.
    const int32_t offset = horizontal ? 0 : 1;
    switch (GetUnitGroup(unit)) {
    case GroupPixel: return SizeDimension(DimPixelWidth + offset);
    case GroupLength: return SizeDimension(DimPrintWidth + offset);
    case GroupResolution: return SizeDimension(DimResolutionX + offset);
    default: return DimNone;
    }
}

// Anything that is neither print nor resolution, DimNone included, counts as pixel.
UnitGroup GetDimensionUnitGroup(SizeDimension dimension)
{
    switch (dimension) {
    case DimPrintWidth:
    case DimPrintHeight: return GroupLength;
    case DimResolutionX:
    case DimResolutionY: return GroupResolution;
    default: return GroupPixel;
    }
}

bool IsWidthDimension(SizeDimension dimension)
{
    return (dimension & 1) == 0;
}

SizeDimension GetPartnerDimension(SizeDimension dimension)
{
    // Flipping the low bit of "none" would name a dimension that does not exist.
    if (dimension < DimPixelWidth || dimension >= DimNone)
        return dimension;
    // Width and height differ only in the low bit, so applying this twice gives the original
    // dimension back.
    return SizeDimension(dimension ^ 1);
}

SizeDimension GetPixelPrintDimension(SizeDimension dimension)
{
    switch (dimension) {
    case DimPixelWidth: return DimPrintWidth;
    case DimPixelHeight: return DimPrintHeight;
    case DimPrintWidth: return DimPixelWidth;
    case DimPrintHeight: return DimPixelHeight;
    default: return dimension;
    }
}

UnitGroup GetUnitChoiceGroup()
{
    // Loaded once, so the value checked is the value returned even if another thread stores
    // meanwhile. The initial GroupNone fails the check and reads as pixel and length together.
    const UnitGroup group = UnitGroup(s_unitChoiceGroup.load());
    return IsValidUnitGroup(group) ? group : GroupPixelAndLength;
}

void SetUnitChoiceGroup(UnitGroup group)
{
    s_unitChoiceGroup.store(group);
}

// Only long names are translated; an invalid unit gives an empty string before the table is
// touched.
wxString GetUnitName(SizeUnit unit, bool shortName)
{
    if (!IsValidUnit(unit))
        return wxString();
    const UnitNames& names = kUnitNames[unit];
    if (shortName)
        return wxString::FromUTF8(names.shortName);
    return TranslateText(wxString::FromUTF8(names.longName));
}

// Gives 0 for units that are not print lengths. The divisors must match the factors in
// UnitsPerInch, or converting there and back would drift.
double LengthToInches(SizeUnit unit, double value)
{
    switch (unit) {
    case UnitInch: return value;
    case UnitMillimetre: return value / 25.4;
    case UnitCentimetre: return value / 2.54;
    case UnitPica: return value / 6.0;
    case UnitPoint: return value / 72.0;
    default: return 0.0;
    }
}

// The resolution is in pixels per inch: 300 pixels at 150 give 2 inches, or 144 points.
double PixelsToLength(SizeUnit unit, double pixels, double resolution)
{
    if (resolution == 0.0)
        return 0.0;
    return pixels / resolution * UnitsPerInch(unit);
}

// For example, 25.4 mm become 1 inch, then 72 points.
double ConvertLength(SizeUnit fromUnit, SizeUnit toUnit, double value)
{
    return LengthToInches(fromUnit, value) * UnitsPerInch(toUnit);
}

double ConvertResolution(SizeUnit fromUnit, SizeUnit toUnit, double value)
{
    // A source that is not a resolution unit is read as pixels per inch. 254 per inch become 100
    // per centimetre.
    const SizeUnit from = IsResolutionUnit(fromUnit) ? fromUnit : UnitPixelsPerInch;
    if (toUnit == from)
        return value;
    return from == UnitPixelsPerInch ? value / 2.54 : value * 2.54;
}

double ToPercent(double whole, double part)
{
    if (whole == 0.0)
        return 0.0;
    return part * 100.0 / whole;
}

double FromPercent(double whole, double percent)
{
    return whole * percent / 100.0;
}

// Tries the full width first and falls back to the full height when the result is too tall. 400 x
// 300 into 200 x 100 would need height 150, so height becomes 100 and width 133. Without
// shrinkOnly, smaller sizes are enlarged to the box.
void FitAspect(int32_t& width, int32_t& height, int32_t maxWidth, int32_t maxHeight, bool shrinkOnly)
{
    if (width <= 0 || height <= 0)
        return;
    if (shrinkOnly && width <= maxWidth && height <= maxHeight)
        return;
    // In double precision: maxWidth * height overflows 32 bits long before the quotient does.
    const double newHeight = std::floor(double(maxWidth) * height / width + 0.5);
    if (newHeight > maxHeight) {
        // The width formula needs the old height, which the next line overwrites.
        const int32_t oldHeight = height;
        height = maxHeight;
        width = RoundToInt32(double(maxHeight) * width / oldHeight);
    } else {
        width = maxWidth;
        height = RoundToInt32(newHeight);
    }
}

void FitAspectD(double& width, double& height, double maxWidth, double maxHeight, bool shrinkOnly)
{
    // Negated comparisons turn away NaN as well as zero and negative sizes.
    if (!(width > 0.0) || !(height > 0.0))
        return;
    if (shrinkOnly && width <= maxWidth && height <= maxHeight)
        return;
    const double newHeight = maxWidth * height / width;
    if (newHeight > maxHeight) {
        // Width must be computed before height is replaced, as it uses the old ratio.
        width = maxHeight * width / height;
        height = maxHeight;
    } else {
        width = maxWidth;
        height = newHeight;
    }
}
