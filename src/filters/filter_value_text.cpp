/*
 * Turns description texts into integers, decimals and points, and escapes values for writing. The
 * pair reader cuts its text at the bar and runs the integer reader on each side, while the decimal
 * reader has its own loop without word or hexadecimal forms. A reader keeps what it has gathered
 * when it meets a character it cannot use.
 */
#include "filters/filter_value_text.h"

#include <cmath>

namespace {

int HexDigitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (!hex)
        return -1;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t ParseFilterNumber(const char* text)
{
    if (!text)
        return 0;
    if (StrCompareNoCase(text, "false") == 0 || StrCompareNoCase(text, "no") == 0)
        return 0;
    if (StrCompareNoCase(text, "true") == 0 || StrCompareNoCase(text, "yes") == 0)
        return 1;

    // Unsigned accumulation: an overlong number wraps instead of overflowing a signed int.
    uint32_t value = 0;
    bool negative = false;
    bool hex = false;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        // A minus counts only as the very first character; anywhere else it is no digit and ends
        // the number, so "5-3" gives 5.
        if (c == '-' && p == text) {
            negative = true;
            continue;
        }
        if (!hex && c == '#') {
            hex = true;
            continue;
        }
        // The zero is still counted as a decimal digit before the base changes, and the "x" is
        // skipped here: "0x1F" runs 0, 1, then 1 * 16 + 15 = 31.
        if (!hex && c == '0' && (p[1] == 'x' || p[1] == 'X')) {
            value *= 10;
            hex = true;
            ++p;
            continue;
        }
        const int digit = HexDigitValue(c, hex);
        if (digit < 0)
            break;
        value = value * (hex ? 16u : 10u) + uint32_t(digit);
    }
    // Negating while still unsigned keeps 0x80000000 from overflowing.
    return int32_t(negative ? 0u - value : value);
}

double ParseFilterDecimal(const char* text)
{
    if (!text)
        return 0.0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;

    // Digits are gathered as if there were no separator, and the decimals only counted: "2,50"
    // gives 250 with 2 decimals, then 250 / 100 = 2.5.
    double digits = 0.0;
    int decimals = 0;
    bool haveSign = false;
    bool negative = false;
    bool haveSeparator = false;
    for (; *p; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            digits = digits * 10.0 + (c - '0');
            if (haveSeparator)
                ++decimals;
        } else if ((c == '+' || c == '-') && !haveSign) {
            haveSign = true;
            negative = c == '-';
        } else if ((c == '.' || c == ',') && !haveSeparator) {
            haveSeparator = true;
        } else {
            break;
        }
    }
    // Dividing by an exact power of ten keeps "0.1" identical to the literal 0.1.
    double result = decimals > 0 ? digits / std::pow(10.0, decimals) : digits;
    return negative ? -result : result;
}

IxaPoint ParseFilterPair(const char* text)
{
    const string pair(text);
    const int64_t bar = pair.FindChar('|');
    if (bar < 0) {
        const int32_t both = ParseFilterNumber(pair);
        return IxaPoint(both, both);
    }
    // An empty side reads as 0, so "5|" gives (5, 0).
    return IxaPoint(ParseFilterNumber(pair.Left(bar)), ParseFilterNumber(pair.DropLeft(bar + 1)));
}

string EscapeFilterText(const char* text)
{
    string result;
    if (!text)
        return result;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            result += "\\n";
            continue;
        }
        // The backslash is escaped too, so that a backslash followed by "n" in the value stays
        // distinct from an escaped line feed.
        if (*p == '=' || *p == ';' || *p == '|' || *p == '\\')
            result.AppendChar('\\');
        result.AppendChar(*p);
    }
    return result;
}
