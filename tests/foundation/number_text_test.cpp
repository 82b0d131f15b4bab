/*
 * Exercises the helpers that turn numbers into text: hexadecimal digits, doubles shaped by a small
 * pattern, and a positional formatter whose placeholders pick an argument by index and a
 * conversion by letter. The pattern table runs in the starting locale and again under a comma
 * locale with the same expected texts. A placeholder can carry such a pattern after a colon, as in
 * "%0:.0.2f", which ties the formatter to the double conversion. The formatter tests build their
 * results while the table is initialised and compare them in one shared loop.
 */
#include "foundation/text.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(NumberTextHex, WritesDigitsWithoutLeadingZeros)
{
    struct Case {
        uint64_t value;
        bool upper;
        const char* expected;
    };
    // Zero still writes one digit, and the two largest rows show that the top bit and all sixteen
    // digits survive.
    const Case cases[] = {
        {0, true, "0"},
        {255, true, "FF"},
        {255, false, "ff"},
        {0x1234ABCD, true, "1234ABCD"},
        {0x10, false, "10"},
        {UINT64_MAX, true, "FFFFFFFFFFFFFFFF"},
        {0x8000000000000000ull, false, "8000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(string::Hex(c.value, c.upper), c.expected) << c.expected;
}

struct FromDoubleCase {
    const char* what;
    // Up to three numbers separated by points: minimum integer digits, minimum decimals, maximum
    // decimals. "2.2.3" turns 1.5 into "01.50". When just one of the two decimal counts is given,
    // it is the maximum: ".2" and "..2" both turn 2.555 into "2.56".
    const char* pattern;
    double value;
    const char* expected;
};

// One leading plus marks positive values, two mark zero as well. The plus depends on the rounded
// result: "+1.0" turns 0.4 into "0" without a sign. A tiny value such as -1e-12 counts as plain
// zero, while -0.000001 keeps its minus and becomes "-0". Without decimals the result is held
// inside the signed 64-bit range, so 1e30 gives 9223372036854775807.
const FromDoubleCase kFromDoubleCases[] = {
    {"filter parameter", ".0.7", 0.1, "0.1"},
    {"filter parameter, whole", ".0.7", 2.0, "2"},
    {"filter parameter, seven decimals", ".0.7", 1.0 / 3.0, "0.3333333"},
    {"filter parameter, negative", ".0.7", -2.5, "-2.5"},
    {"D m M", "2.1.3", 1.5, "01.5"},
    {"D m M keeps the minimum decimals", "2.2.3", 1.5, "01.50"},
    {"D m M rounds at the maximum", "1.1.3", 3.14159, "3.142"},
    {"D 0 drops the lone zero", "0.2", 0.25, ".25"},
    {"D 0 keeps non-zero integer digits", "0.2", 12.25, "12.25"},
    {"D 0 writes zero as 0", "0.2", 0.0, "0"},
    {"D 0 writes a negative zero as -0", "0.2", -0.001, "-0"},
    {"null pattern: five decimals at most", nullptr, 3.14159265, "3.14159"},
    {"empty pattern", "", 2.5, "2.5"},
    {"D only", "3", 2.5, "002.5"},
    {"lone m is the maximum", ".2", 2.555, "2.56"},
    {"lone M is the maximum", "..2", 2.555, "2.56"},
    {"rounds the way the decimal reads", ".0.2", 1.005, "1.01"},
    {"plus before positive", "+", 1.5, "+1.5"},
    {"plus not before zero", "+", 0.0, "0"},
    {"double plus before zero", "++", 0.0, "+0"},
    {"plus never before negative", "++", -1.0, "-1"},
    {"tiny negative with two decimals", "1.2", -0.000001, "-0"},
    {"tiny value is zero", "++1.2", -1e-12, "+0"},
    {"no decimals rounds half away from zero", "3.0.0", 6.5, "007"},
    {"no decimals, negative", "3.0.0", -6.5, "-007"},
    {"no decimals, D m only", "1.0", 2.4, "2"},
    {"no decimals, plus", "+1.0", 0.4, "0"},
    {"no decimals, double plus", "++1.0", 0.4, "+0"},
    {"no decimals beyond 32 bits", "1.0", 5e9, "5000000000"},
    {"no decimals clamps", "1.0", 1e30, "9223372036854775807"},
    {"two digits in a row: the later stands", "12.0.0", 7.0, "07"},
    {"a third point ends the pattern", "1.0.2.9", 1.23456, "1.23"},
    {"other characters are ignored", "x1y.z2", 1.256, "1.26"},
    {"large value", ".0.2", 1e20, "100000000000000000000"},
    {"not a number", ".0.2", std::nan(""), "nan"},
    {"infinity", "+", std::numeric_limits<double>::infinity(), "+inf"},
    {"negative infinity", "", -std::numeric_limits<double>::infinity(), "-inf"},
};

TEST(NumberTextFromDouble, ShapesByPattern)
{
    for (const FromDoubleCase& c : kFromDoubleCases)
        EXPECT_EQ(string::FromDouble(c.pattern, c.value), c.expected) << c.what;
}

TEST(NumberTextFromDouble, IgnoresACommaLocale)
{
    // The guard stays alive to the end of the test, so the table and the Format call below both
    // run under the comma locale.
    testsupport::ScopedLocale german("de_DE.UTF-8");
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    for (const FromDoubleCase& c : kFromDoubleCases)
        EXPECT_EQ(string::FromDouble(c.pattern, c.value), c.expected) << c.what;
    // The f conversion inside Format must ignore the locale just as a direct call does.
    EXPECT_EQ(string::Format("%0:.0.3f", 0.125), "0.125");
}

// ---- Positional formatter -------------------------------------------------------------------------

struct FormatCase {
    const char* what;
    // Holds the finished text, so the call being tested runs while the table is filled, before any
    // comparison.
    string result;
    // Borrowed, not copied: one table points into a local string, which has to live until the
    // comparison is over.
    const char* expected;
};

// The length is passed along because an array handed over as a pointer no longer knows its size.
void ExpectAll(const FormatCase* cases, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        EXPECT_STREQ(cases[i].result.c_str(), cases[i].expected) << cases[i].what;
}

TEST(FormatPositional, NamesArgumentsByIndex)
{
    // The index picks the argument, so "%1s-%0i" with 7 and "x" gives "x-7", and an index may be
    // used twice or left out, which means 0. Blanks and a plus before the index are skipped. For h
    // the options give a minimum width: "%0:4h" writes 255 as "00FF". An int of -1 is widened with
    // its sign to 64 bits first, hence sixteen F digits.
    const FormatCase cases[] = {
        {"order swapped", string::Format("%1s-%0i", 7, "x"), "x-7"},
        {"hex padded", string::Format("%0:4h", 255), "00FF"},
        {"hex of -1 is sign-extended", string::Format("%0h", -1), "FFFFFFFFFFFFFFFF"},
        {"one index twice", string::Format("%0i %0s", 5), "5 5"},
        {"percent", string::Format("100%%"), "100%"},
        {"unused arguments", string::Format("%2i", 1, 2, 3), "3"},
        {"no index means 0", string::Format("[%s]", "a"), "[a]"},
        {"upper-case letters", string::Format("%0I/%1S", 4, "t"), "4/t"},
        {"blanks and sign before the index", string::Format("% +1s", "a", "b"), "b"},
        {"filter text", string::Format("%0s (*.%1s)|*.%1s", "JPEG", "jpg"), "JPEG (*.jpg)|*.jpg"},
        {"no format", string::Format(nullptr, 1), ""},
        {"plain text", string::Format("plain"), "plain"},
    };
    ExpectAll(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(FormatPositional, FirstPlaceholderOfAnIndexConvertsIt)
{
    // Argument 1 is converted by "%1i", the first placeholder with index 1 that a scan meets once
    // argument 0 is done, and "%1h" shows that same text.
    EXPECT_EQ(string::Format("%1h %0i %1i", 5, 255), "255 5 255");
    // The same rule within a single index: "%0i" comes first and fixes the text "255", so the
    // later "%0:4h" adds neither hex digits nor padding.
    EXPECT_EQ(string::Format("%0i %0:4h", 255), "255 255");
}

TEST(FormatPositional, ConvertsEachArgumentByItsLetter)
{
    int marker = 0;
    const void* pointer = &marker;
    // The address differs between runs, so its expected digits are computed here. This string must
    // outlive the table, which keeps a pointer to its characters.
    const string pointerHex = string::Hex(reinterpret_cast<uintptr_t>(pointer), true);
    const string text("obj");
    // The letter chooses the conversion, but the argument's type still matters. Under p the type's
    // size sets the digits: -1 gives "FFFF" as a short and "FFFFFFFF" as an int, while h widens to
    // 64 bits by the type's signedness. A text under a numeric letter is not parsed: "12" under i
    // gives "0". Doubles under i lose their fraction, so -2.9 gives "-2", and 1e300 is clamped to
    // the largest signed 64-bit value.
    const FormatCase cases[] = {
        {"c", string::Format("%0c%1c", 65, 'b'), "Ab"},
        {"c of 0 appends nothing", string::Format("<%0c>", 0), "<>"},
        {"c of a text reads 0", string::Format("<%0c>", "A"), "<>"},
        {"f of a double", string::Format("%0:.0.2f", 2.345), "2.35"},
        {"f of an int", string::Format("%0:.0.2f", 2), "2"},
        {"f of a text reads 0", string::Format("%0f", "1.5"), "0"},
        {"f default pattern", string::Format("%0f", 1.0 / 3.0), "0.33333"},
        {"i of int", string::Format("%0i", -42), "-42"},
        {"i of a 64-bit value keeps it whole", string::Format("%0i", int64_t(5000000000)), "5000000000"},
        {"i of a double rounds toward zero", string::Format("%0i|%1i", 2.9, -2.9), "2|-2"},
        {"i of a huge double clamps", string::Format("%0i", 1e300), "9223372036854775807"},
        {"i of a text reads 0", string::Format("%0i", "12"), "0"},
        {"l of the smallest 64-bit value", string::Format("%0l", INT64_MIN), "-9223372036854775808"},
        {"l of the largest unsigned", string::Format("%0l", UINT64_MAX), "18446744073709551615"},
        {"h of unsigned int has no sign", string::Format("%0h", 0xFFFFFFFFu), "FFFFFFFF"},
        {"h width beyond the digits only", string::Format("%0:2h", 0x12345), "12345"},
        {"h width read as a number", string::Format("%0:+6.2h", 10), "00000A"},
        {"p of int -1 is not sign-extended", string::Format("%0p", -1), "FFFFFFFF"},
        {"p of a 64-bit -1", string::Format("%0p", int64_t(-1)), "FFFFFFFFFFFFFFFF"},
        {"p of short -1", string::Format("%0p", short(-1)), "FFFF"},
        {"p of a pointer", string::Format("%0p", pointer), pointerHex.c_str()},
        {"s of a text", string::Format("%0s", "abc"), "abc"},
        {"s of a string", string::Format("%0s", text), "obj"},
        {"s of null", string::Format("<%0s>", static_cast<const char*>(nullptr)), "<>"},
        {"s of nullptr", string::Format("<%0s>", nullptr), "<>"},
        {"s of an int", string::Format("%0s", 12), "12"},
        {"s of a double", string::Format("%0:.0.1s", 1.25), "1.3"},
        {"s of a bool", string::Format("%0s", true), "1"},
    };
    ExpectAll(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(FormatPositional, MalformedOrMissingPlaceholdersStaySafe)
{
    // Three outcomes are kept apart. A well-formed placeholder without an argument vanishes, so
    // "a%3sb" gives "ab". Something that is no placeholder is copied, so "%0q" stays. A text that
    // ends inside a placeholder loses the unfinished part, so "abc%0:12" gives "abc". Options may
    // have 15 characters; with 16 the placeholder is copied as plain text. The capped width is
    // checked by its length of 256, which spares the table a text of that size.
    const FormatCase cases[] = {
        {"index without argument", string::Format("a%3sb", 1), "ab"},
        {"no arguments at all", string::Format("<%0s|%1i>"), "<|>"},
        {"huge index", string::Format("<%99999999999999999999s>", "x"), "<>"},
        {"unknown letter copied", string::Format("50% off %0s", "now"), "50% off now"},
        {"unknown letter after index", string::Format("%0q", 1), "%0q"},
        {"negative index copied", string::Format("%-1s", "x"), "%-1s"},
        {"options of 15 characters", string::Format("%0:000000000000004h", 1), "0001"},
        {"options of 16 characters copied", string::Format("%0:0000000000000004h", 1), "%0:0000000000000004h"},
        {"huge width is capped", string::Format("%0:999999999999999h", 1).Length() == 256 ? string("ok") : string("no"), "ok"},
        {"cut off at the percent", string::Format("abc%"), "abc"},
        {"cut off after the index", string::Format("abc%1", 1, 2), "abc"},
        {"cut off in the options", string::Format("abc%0:12", 1), "abc"},
        {"cut off after long options", string::Format("abc%0:0000000000000000", 1), "abc"},
        {"percent pairs", string::Format("%%%%s%%"), "%%s%"},
        {"lone percent before percent pair", string::Format("%x%%", 1), "%x%"},
    };
    ExpectAll(cases, sizeof(cases) / sizeof(cases[0]));
}

}  // namespace
