// Size values typed or stored as text: a number with a unit word ("8.5in", "50%", "300 dpi"), a bare
// number or, where allowed, the label of a named size ("a4"). Any thread may parse plain numbers;
// a text that may name a size reads the named-size list, so that use belongs to the main thread.
// Numbers read with "." as the decimal point in every locale (the current locale's separator is only
// tried second). Failure is the return value (false, or kSizeValueFailed); outputs a failed parse
// does not reach stay untouched. No value is ever negative, infinite or NaN.
#pragma once

#include "foundation/size_units.h"

#include <wx/string.h>

// Parser flags.
constexpr int kSizeTextAllowZero = 1;       // a plain number 0 is a value
constexpr int kSizeTextAllowNamedSize = 2;  // a named size's label stands for its width

// What ParseSizeValue and ParseResolutionValue return for a text they cannot read.
constexpr int kSizeValueFailed = -65535;

// Maps a unit word to a unit: the first table word that begins with `word` (so "in" is inch, "dpi"
// pixels per inch, "" pixels; a plural reads as its singular); an unknown word is pixels. Then the group decides: print lengths
// turn percent into print percent and pixels into inch, resolutions turn percent into resolution
// percent and anything else into pixels per inch, pixel-and-length turns percent into print percent.
// Always true.
bool ParseUnitName(const wxString& word, SizeUnit* unit, UnitGroup group);

// Splits a value text into its number and unit word (`unitWord` in/out; callers pass it empty).
// False for an empty text (which also sets the value to 0), a negative number, a zero (a plain 0 is
// let through by kSizeTextAllowZero), a number beyond the range of double, and anything whose digits
// do not read as a positive finite number. A named group heading ("Sheets") is no size.
bool ParseSizeText(const wxString& text, double* value, wxString* unitWord, int flags);

// 0 with value and unit set, or kSizeValueFailed with value and unit untouched. A unit word that is
// no known unit fails rather than meaning pixels.
int ParseSizeValue(const wxString& text, double* value, SizeUnit* unit, UnitGroup group, int flags);
// ParseSizeValue for resolutions: the unit is always 8, 9 or 10.
int ParseResolutionValue(const wxString& text, double* value, SizeUnit* unit, int flags);
