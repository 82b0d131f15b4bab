// Units of output sizes and resolutions: the unit, group and size-field enumerations, the conversions
// between lengths, resolutions and pixels, aspect fitting and the names shown for each unit.
// Everything here is a pure function of its arguments except the process-wide unit choice group,
// which the application sets once at start-up on the main thread. Values outside an enumeration's
// range are answered, never trusted: they read as "no unit/group/dimension" or as the default.
// Conversions work in double precision; a zero divisor gives 0 rather than an infinity.
#pragma once

#include <cstdint>

class wxString;  // GetUnitName's callers include <wx/string.h>; the rest of this header needs no toolkit

// Stored as a signed 32-bit value (settings, documents).
enum SizeUnit : int32_t {
    UnitPixelPercent = 0,       // percent of the pixel size
    UnitPixels = 1,
    UnitPrintPercent = 2,       // percent of the print size
    UnitInch = 3,
    UnitMillimetre = 4,
    UnitCentimetre = 5,
    UnitPica = 6,
    UnitPoint = 7,
    UnitPixelsPerInch = 8,
    UnitPixelsPerCm = 9,
    UnitResolutionPercent = 10, // percent of the resolution
    UnitNone = 11,
};

enum UnitGroup : int32_t {
    GroupPixel = 0,          // units 0-1
    GroupLength = 1,         // units 2-7
    GroupResolution = 2,     // units 8-10
    GroupPixelAndLength = 3, // units 0-7
    GroupNone = 4,
};

// Even values are widths; each dimension's partner is the value xor 1.
enum SizeDimension : int32_t {
    DimPixelWidth = 0,
    DimPixelHeight = 1,
    DimPrintWidth = 2,
    DimPrintHeight = 3,
    DimResolutionX = 4,
    DimResolutionY = 5,
    DimNone = 6,
};

UnitGroup GetUnitGroup(SizeUnit unit);
bool IsUnitInGroup(SizeUnit unit, UnitGroup group);
SizeUnit GetDefaultUnit(UnitGroup group);  // a group outside 0-3 gives pixels
bool IsValidUnitGroup(UnitGroup group);    // 0-3
SizeUnit GetDefaultPixelUnit();
SizeUnit GetDefaultLengthUnit();
SizeUnit GetDefaultResolutionUnit();
bool IsValidUnit(SizeUnit unit);           // 0-10
bool IsPercentUnit(SizeUnit unit);
bool IsAbsoluteUnit(SizeUnit unit);
bool IsResolutionUnit(SizeUnit unit);

SizeDimension GetDimensionOfUnit(SizeUnit unit, bool horizontal);
UnitGroup GetDimensionUnitGroup(SizeDimension dimension);
bool IsWidthDimension(SizeDimension dimension);
SizeDimension GetPartnerDimension(SizeDimension dimension);   // DimNone and unknown values stay as they are
SizeDimension GetPixelPrintDimension(SizeDimension dimension);

// The group that size entry offers, process-wide; reads as GroupPixelAndLength until a valid group is set.
UnitGroup GetUnitChoiceGroup();
void SetUnitChoiceGroup(UnitGroup group);

// Long names pass through the translation hook; short names are never translated. Unknown units: "".
wxString GetUnitName(SizeUnit unit, bool shortName);

// Inches of a length in a print unit (inch, mm, cm, pica, point); any other unit gives 0.
double LengthToInches(SizeUnit unit, double value);
// A pixel count printed at `resolution` pixels per inch, in a print unit (inch for non-length units).
double PixelsToLength(SizeUnit unit, double pixels, double resolution);
double ConvertLength(SizeUnit fromUnit, SizeUnit toUnit, double value);
// Between pixels per inch and per centimetre; a from-unit that is no resolution unit counts as per inch.
double ConvertResolution(SizeUnit fromUnit, SizeUnit toUnit, double value);
double ToPercent(double whole, double part);
double FromPercent(double whole, double percent);

// Scales width x height to fill maxWidth x maxHeight without changing its proportions. With shrinkOnly
// a size that already fits stays. A size with a zero or negative side has no proportions to keep and
// stays unchanged. The integer form rounds to the nearest pixel and clamps to the 32-bit range.
void FitAspect(int32_t& width, int32_t& height, int32_t maxWidth, int32_t maxHeight, bool shrinkOnly);
void FitAspectD(double& width, double& height, double maxWidth, double maxHeight, bool shrinkOnly);
