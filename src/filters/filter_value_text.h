// The number, decimal, pair and escape rules shared by filter description headers and parameter
// definitions. Built-in headers are written once and read on every host, so these rules never depend
// on the C library's locale: "2,5" and "2.5" read alike under any LC_NUMERIC.
// Pure functions: any thread may call them; they own nothing and never fail. A text that holds no
// number reads as 0; values beyond 32 bits wrap, as the descriptions never write such numbers.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "foundation/text.h"

// "yes"/"true" 1, "no"/"false" 0 (any case); else an optional leading "-", decimal digits, with "#"
// or "0x" switching to hexadecimal. The first other character ends the number ("12px" gives 12).
int32_t ParseFilterNumber(const char* text);
// Leading blanks and tabs skipped; one sign and one decimal separator ("." or ",") in any order
// among the digits; anything else ends the number.
double ParseFilterDecimal(const char* text);
// "x|y" read with ParseFilterNumber; a text without a bar gives the one number for both.
IxaPoint ParseFilterPair(const char* text);
// Makes a value safe inside "name=value" lines and bar-separated lists: a line feed becomes "\n",
// and "=", ";", "|" and the backslash get a backslash in front.
string EscapeFilterText(const char* text);
