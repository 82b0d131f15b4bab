// Number texts of the size and resolution fields: FormatNumber for display (the C library's current
// locale decides the decimal separator), FormatNumberC for texts that are stored or compared ("."
// in every locale), ParseDouble for what the user typed. Any thread may call them; FormatNumber
// reads the process locale, so it follows whatever locale is current at the call.
// Formatting never fails: NaN and infinities come out as the C library spells them.
#pragma once

#include <wx/string.h>

// Fixed-point text of `value` with at most maxDecimals decimals, trailing zeros dropped down to
// minDecimals, at least minIntegerDigits integer digits (zero-padded) and a "-" for negative values,
// even when every printed digit is zero. Negative digit counts read as 0.
wxString FormatNumber(int minIntegerDigits, int minDecimals, int maxDecimals, double value);
wxString FormatNumberC(int minIntegerDigits, int minDecimals, int maxDecimals, double value);

// "." as decimal point first, then the current locale's separator; false (value untouched) when
// neither reads the whole text as a number.
bool ParseDouble(const wxString& text, double* value);
