/*
 * Checks the number formatter and the number parser. One shared table of values runs first in the
 * starting locale and then under a German locale, whose decimal separator is a comma. The table
 * stores its expected texts with a point, so the locale-aware function is compared with a
 * converted copy and the C variant with the text as it stands. Where the German locale is not
 * generated, the parts that need it are skipped.
 */
#include "foundation/number_format.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using testsupport::ScopedLocale;

struct FormatCase {
    const char* what;
    // A minimum above the maximum and negative counts are legal input: minimum 3 with maximum 1
    // turns 1.25 into "1.3", and negative counts act as zero.
    int minIntegerDigits, minDecimals, maxDecimals;
    double value;
    const char* expected;  // with "." as separator
};

// The double nearest to 2.675 lies slightly below it, so rounding the binary value would give
// 2.67; the expected 2.68 asks for rounding by the decimal digits.
const FormatCase kFormatCases[] = {
    {"rounds to two decimals", 1, 0, 2, 3.14159, "3.14"},
    {"drops trailing zeros", 1, 0, 2, 2.5, "2.5"},
    {"keeps the minimum decimals", 1, 2, 4, 2, "2.00"},
    {"pads integer digits", 3, 0, 0, 7, "007"},
    {"negative rounding to zero keeps its sign", 1, 0, 2, -0.001, "-0"},
    {"noise around zero is zero", 1, 0, 2, -1e-13, "0"},
    {"no integer minimum", 0, 0, 2, 0.5, "0.5"},
    {"whole number loses the separator", 1, 0, 3, 12.0, "12"},
    {"more digits than the minimum stay", 2, 0, 1, 12345.67, "12345.7"},
    {"negative with padding", 3, 1, 2, -4.5, "-004.5"},
    {"half-way value as typed", 1, 0, 2, 2.675, "2.68"},
    {"no decimals rounds", 1, 0, 0, 2.5, "3"},
    {"minimum above maximum", 1, 3, 1, 1.25, "1.3"},
    {"negative counts read as zero", -2, -1, -3, 42.4, "42"},
    {"large value", 1, 0, 2, 1e20, "100000000000000000000"},
};

wxString WithComma(const char* text)
{
    // Replacing every point is enough because the expected texts have no grouping separators:
    // "12345.7" becomes "12345,7".
    wxString s = wxString::FromUTF8(text);
    s.Replace(".", ",");
    return s;
}

TEST(NumberFormat, FormatNumberC)
{
    for (const FormatCase& c : kFormatCases)
        EXPECT_EQ(FormatNumberC(c.minIntegerDigits, c.minDecimals, c.maxDecimals, c.value),
                  wxString::FromUTF8(c.expected))
            << c.what;
}

TEST(NumberFormat, FormatNumberInTheCLocale)
{
    for (const FormatCase& c : kFormatCases)
        EXPECT_EQ(FormatNumber(c.minIntegerDigits, c.minDecimals, c.maxDecimals, c.value),
                  wxString::FromUTF8(c.expected))
            << c.what;
}

TEST(NumberFormat, FormatNumberFollowsACommaLocaleAndFormatNumberCDoesNot)
{
    ScopedLocale german("de_DE.UTF-8");
    if (!german.ok())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not generated";
    for (const FormatCase& c : kFormatCases) {
        EXPECT_EQ(FormatNumber(c.minIntegerDigits, c.minDecimals, c.maxDecimals, c.value), WithComma(c.expected))
            << c.what;
        // Checked while the German locale is still set, so a C variant that read the global locale
        // would show a comma here.
        EXPECT_EQ(FormatNumberC(c.minIntegerDigits, c.minDecimals, c.maxDecimals, c.value),
                  wxString::FromUTF8(c.expected))
            << c.what;
    }
}

TEST(NumberFormat, OddValuesDoNotBreakIt)
{
    // The largest double has 309 integer digits, and the minus sign below makes 310, so no digit
    // may be cut off.
    const double huge = std::numeric_limits<double>::max();
    EXPECT_EQ(FormatNumberC(1, 0, 2, huge).length(), 309u);
    EXPECT_EQ(FormatNumber(1, 0, 2, -huge).length(), 310u);
    EXPECT_EQ(FormatNumberC(1, 0, 400, 1e-13), wxString::FromUTF8("0"));
    EXPECT_FALSE(FormatNumberC(1, 0, 2, std::nan("")).empty());
    EXPECT_FALSE(FormatNumber(1, 0, 2, std::numeric_limits<double>::infinity()).empty());
}

TEST(NumberFormat, ParseDouble)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    } const cases[] = {
        {"2.5", true, 2.5}, {"-300", true, -300}, {"1e3", true, 1000}, {"abc", false, 0},
        {"", false, 0},     {"2.5cm", false, 0},
    };
    for (const Case& c : cases) {
        // The start value of -99 shows that a failed parse leaves the output untouched. "2.5cm"
        // must fail although it begins with a number.
        double value = -99;
        EXPECT_EQ(ParseDouble(wxString::FromUTF8(c.text), &value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -99) << c.text;
    }
    double value = 0;
    EXPECT_FALSE(ParseDouble(wxString::FromUTF8("2,5"), &value));  // no comma in the C locale

    ScopedLocale german("de_DE.UTF-8");
    if (!german.ok())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not generated";
    // The point works in every locale, the locale's own separator as the fallback.
    EXPECT_TRUE(ParseDouble(wxString::FromUTF8("2.5"), &value));
    EXPECT_EQ(value, 2.5);
    EXPECT_TRUE(ParseDouble(wxString::FromUTF8("2,25"), &value));
    EXPECT_EQ(value, 2.25);
}

}  // namespace
