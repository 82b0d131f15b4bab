/*
 * Checks how texts such as "8.5 inch", "50%" or "a4" turn into a number and a unit. Two tests
 * exercise unit words and unit groups alone through ParseUnitName; the rest send whole texts
 * through ParseSizeText, ParseSizeValue and ParseResolutionValue. The cases sit in tables, and the
 * outputs are preset to values that no successful case expects, so a result that was not written
 * shows up as a mismatch. The named sizes live outside the fixture, which therefore clears and
 * registers them before a test and clears them again afterwards.
 */
#include "documents/size_value_text.h"

#include "documents/named_sizes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Preset before a call to show whether the unit was written: a successful parse has to replace it,
// and a refused text has to leave it in place.
constexpr SizeUnit kUntouched = static_cast<SizeUnit>(77);

// The return value is true even for "furlong", so the unit is the part that tells words apart.
// Shared beginnings go to one fixed unit: "p" and "pi" read as pixels, "pic" as pica and "po" as
// point, while "d" is per inch and "dpc" per centimetre.
TEST(ParseUnitName, WordsAndAbbreviations)
{
    struct Case {
        const char* word;
        SizeUnit unit;
    };
    const Case cases[] = {
        {"", UnitPixels},       {"p", UnitPixels},          {"pi", UnitPixels},       {"pixel", UnitPixels},
        {"pixels", UnitPixels},  // plurals read as their singular
        {"inches", UnitInch},   {"in", UnitInch},           {"inch", UnitInch},       {"pic", UnitPica},
        {"po", UnitPoint},      {"c", UnitCentimetre},      {"m", UnitMillimetre},    {"mil", UnitMillimetre},
        {"d", UnitPixelsPerInch}, {"dpi", UnitPixelsPerInch}, {"dpc", UnitPixelsPerCm}, {"dotspercm", UnitPixelsPerCm},
        {"%", UnitPixelPercent}, {"perc", UnitPixelPercent}, {"pr", UnitPrintPercent}, {"print%", UnitPrintPercent},
        {"print-p", UnitPrintPercent}, {"INCH", UnitPixels},  // the table is lowercase and compared exactly
        {"cms", UnitCentimetre}, {"millimetres", UnitMillimetre}, {"centimetre", UnitCentimetre},
        {"points", UnitPoint},  {"furlong", UnitPixels},  // an unknown word: pixels (ParseSizeValue refuses it)
    };
    for (const Case& c : cases) {
        SizeUnit unit = kUntouched;
        EXPECT_TRUE(ParseUnitName(c.word, &unit, GroupPixel));
        EXPECT_EQ(unit, c.unit) << c.word;
    }
}

// The group settles what the word leaves open: "%" becomes a pixel, print or resolution
// percentage, and an empty word becomes pixels, inches or pixels per inch. In the resolution group
// a length word such as "mm" also ends as pixels per inch. GroupNone and a value outside the enum
// behave like the pixel group for "%".
TEST(ParseUnitName, GroupRule)
{
    struct Case {
        const char* word;
        UnitGroup group;
        SizeUnit unit;
    };
    const Case cases[] = {
        {"%", GroupPixel, UnitPixelPercent},
        {"%", GroupLength, UnitPrintPercent},
        {"%", GroupResolution, UnitResolutionPercent},
        {"%", GroupPixelAndLength, UnitPrintPercent},
        {"pr%", GroupResolution, UnitResolutionPercent},
        {"", GroupLength, UnitInch},
        {"", GroupResolution, UnitPixelsPerInch},
        {"", GroupPixelAndLength, UnitPixels},
        {"mm", GroupLength, UnitMillimetre},
        {"mm", GroupResolution, UnitPixelsPerInch},
        {"dpcm", GroupResolution, UnitPixelsPerCm},
        {"dpcm", GroupLength, UnitPixelsPerCm},   // resolution units pass the length group unchanged
        {"%", GroupNone, UnitPixelPercent},
        {"%", static_cast<UnitGroup>(-3), UnitPixelPercent},
    };
    for (const Case& c : cases) {
        SizeUnit unit = kUntouched;
        EXPECT_TRUE(ParseUnitName(c.word, &unit, c.group));
        EXPECT_EQ(unit, c.unit) << c.word << " in group " << c.group;
    }
}

class SizeValueTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing first keeps sizes registered earlier in the process out of the lookup.
        // Registering a null table of length 0 adds no sizes of the caller's own, yet names such
        // as "a4" and "full hd" must be known afterwards.
        ClearNamedSizes();
        RegisterNamedSizes(nullptr, 0);
    }
    void TearDown() override { ClearNamedSizes(); }
};

// One text that has to be accepted. The group supplies the unit of a bare number or percent sign,
// and the flags permit named sizes or zero. For a named size the expected value is its width
// alone, 210 for a4.
struct ValueCase {
    const char* what;
    const char* text;
    UnitGroup group;
    int flags;
    double value;
    SizeUnit unit;
};

void ExpectParsed(const ValueCase& c)
{
    // The cases all fail on the same few lines below, so the trace is what identifies the text at
    // fault.
    SCOPED_TRACE(std::string(c.what) + ": \"" + c.text + "\"");
    double value = -1;
    SizeUnit unit = kUntouched;
    // Success is 0 here. A failed ASSERT leaves just this helper, so the caller's loop still goes
    // on to its next case.
    ASSERT_EQ(ParseSizeValue(wxString::FromUTF8(c.text), &value, &unit, c.group, c.flags), 0);
    EXPECT_DOUBLE_EQ(value, c.value);
    EXPECT_EQ(unit, c.unit);
}

// ParseUnitName compares exactly and reads "INCH" as pixels, but here "8.5 INCH" must give inches:
// the text has to be lowercased before its word is looked up.
TEST_F(SizeValueTextTest, ValuesWithUnitsNamesAndPercentages)
{
    const ValueCase cases[] = {
        {"a paper name", "a4", GroupPixel, kSizeTextAllowNamedSize, 210, UnitMillimetre},
        {"any spelling of it", "A-4", GroupPixel, kSizeTextAllowNamedSize, 210, UnitMillimetre},
        {"the sheet before the envelope", "B5", GroupPixel, kSizeTextAllowNamedSize, 176, UnitMillimetre},
        {"a prefix of one label", "Full", GroupPixel, kSizeTextAllowNamedSize, 1920, UnitPixels},
        {"an inch size", "US Letter", GroupPixel, kSizeTextAllowNamedSize, 8.5, UnitInch},
        {"a cm size", "Panorama", GroupPixel, kSizeTextAllowNamedSize, 25, UnitCentimetre},
        {"a percent size", "original", GroupPixel, kSizeTextAllowNamedSize, 100, UnitPixelPercent},
        {"an abbreviated unit", "8.5in", GroupPixel, 0, 8.5, UnitInch},
        {"a unit word", "8.5 inch", GroupPixel, 0, 8.5, UnitInch},
        {"upper case", "8.5 INCH", GroupPixel, 0, 8.5, UnitInch},
        {"a plural", "8.5 inches", GroupPixel, 0, 8.5, UnitInch},
        {"a plural, lengths", "8.5 inches", GroupLength, 0, 8.5, UnitInch},
        {"a plural, pixels", "640 pixels", GroupPixel, 0, 640, UnitPixels},
        {"British spelling", "20 millimetres", GroupLength, 0, 20, UnitMillimetre},
        {"percent", "50%", GroupPixel, 0, 50, UnitPixelPercent},
        {"percent, lengths", "50%", GroupLength, 0, 50, UnitPrintPercent},
        {"percent, resolutions", "50%", GroupResolution, 0, 50, UnitResolutionPercent},
        {"percent with blanks", "  50 % ", GroupPixel, 0, 50, UnitPixelPercent},
        {"print percent", "50 pr%", GroupPixelAndLength, 0, 50, UnitPrintPercent},
        {"a bare number, resolutions", "300", GroupResolution, 0, 300, UnitPixelsPerInch},
        {"a bare number, lengths", "300", GroupLength, 0, 300, UnitInch},
        {"a bare number, pixels", "1024", GroupPixel, 0, 1024, UnitPixels},
        {"dots per cm", "118 dpcm", GroupResolution, 0, 118, UnitPixelsPerCm},
        {"dpi", "72dpi", GroupResolution, 0, 72, UnitPixelsPerInch},
        {"millimetres", "297 mm", GroupPixelAndLength, 0, 297, UnitMillimetre},
        {"centimetres", "21cm", GroupLength, 0, 21, UnitCentimetre},
        {"points spelled out", "144 point", GroupLength, 0, 144, UnitPoint},
        {"zero with its flag", "0", GroupPixel, kSizeTextAllowZero, 0, UnitPixels},
        {"a fraction", ".5 inch", GroupPixel, 0, 0.5, UnitInch},
        {"an exponent", "1e3", GroupPixel, 0, 1000, UnitPixels},
    };
    for (const ValueCase& c : cases)
        ExpectParsed(c);
}

// ParseResolutionValue takes no group and answers as ParseSizeValue does for the resolution group.
// Unsuitable units are replaced without converting the number, so "72 mm" gives 72 pixels per
// inch.
TEST_F(SizeValueTextTest, ResolutionValues)
{
    struct Case {
        const char* text;
        double value;
        SizeUnit unit;
    };
    const Case cases[] = {
        {"300", 300, UnitPixelsPerInch},      {"300 dpi", 300, UnitPixelsPerInch}, {"120 dpcm", 120, UnitPixelsPerCm},
        {"50%", 50, UnitResolutionPercent},   {"72 mm", 72, UnitPixelsPerInch},    {"96 pixel", 96, UnitPixelsPerInch},
    };
    for (const Case& c : cases) {
        double value = 0;
        SizeUnit unit = kUntouched;
        ASSERT_EQ(ParseResolutionValue(c.text, &value, &unit, 0), 0) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(unit, c.unit) << c.text;
    }
}

// Every refused text gives the failure value and leaves the unit alone; none crashes or hangs.
TEST_F(SizeValueTextTest, RefusedTexts)
{
    struct Case {
        const char* what;
        // A std::string, because some texts are built at run time, such as 400 nines or 100000
        // number signs.
        std::string text;
        int flags;
    };
    const Case cases[] = {
        {"empty", "", 3},
        {"blanks only", "   \t ", 3},
        {"zero without its flag", "0", 0},
        {"zero with the name flag only", "0", kSizeTextAllowNamedSize},
        {"zero with a unit", "0px", 3},
        {"zero with a unit and blank", "0 px", kSizeTextAllowZero},
        {"negative", "-3", 3},
        {"negative percent", "-50%", 3},
        {"a name without digits", "Digital Photo", kSizeTextAllowNamedSize},
        {"a group heading", "Sheets", kSizeTextAllowNamedSize},
        {"a separator-like text", "---", kSizeTextAllowNamedSize},
        {"percent only", "%%%", 3},
        {"words only", "inch", 3},
        {"a name without its flag", "A4", 0},  // "a" is no unit
        {"an unknown unit word", "144 pt", 3},  // would have meant 144 inch
        {"an unknown unit word spelled out", "3 furlong", 3},
        {"a unit and a stray word", "8 x 11 inch", 3},
        {"two numbers", "8.5 x 11.5", 3},
        {"digits around a dash", "1-2", kSizeTextAllowZero},  // with names allowed it is envelope #12
        {"infinity", "inf", 3},
        {"infinity spelled out", "Infinity", 3},
        {"not a number", "nan", 3},
        {"beyond double", "1e400", 3},
        {"far beyond double", "1e99999999999", 3},
        {"underflow", "1e-400", 3},
        {"four hundred digits", std::string(400, '9'), 3},
        {"four hundred digits and a unit", std::string(400, '9') + " mm", 3},
        {"long garbage", std::string(100000, '#'), 3},
        {"symbols", "!@#$^&*()", 3},
        {"control characters", std::string("\x01\x02\x7f", 3), 3},
        {"not ASCII", "\xC3\xA4\xC3\xB6\xE2\x80\x93\xF0\x9F\x98\x80", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The number is not checked after a refusal; the promise tested here covers the return
        // value and the unit.
        double value = 12;
        SizeUnit unit = kUntouched;
        EXPECT_EQ(ParseSizeValue(wxString::FromUTF8(c.text), &value, &unit, GroupPixel, c.flags), kSizeValueFailed);
        EXPECT_EQ(unit, kUntouched);
        // The same unit variable goes through both entry points, so the second check also relies
        // on the first call having left it alone.
        EXPECT_EQ(ParseResolutionValue(wxString::FromUTF8(c.text), &value, &unit, c.flags), kSizeValueFailed);
        EXPECT_EQ(unit, kUntouched);
    }
}

// ParseSizeText is the step before the unit lookup and accepts more than ParseSizeValue. "A4"
// without the name flag gives 4 and the word "a", which ParseSizeValue then refuses because "a" is
// no unit. A named size comes back in the same form as typed text: "a4" gives 210 and "mm".
TEST_F(SizeValueTextTest, SizeTextSplitsNumberAndWord)
{
    struct Case {
        const char* text;
        int flags;
        bool ok;
        double value;
        const char* word;
    };
    const Case cases[] = {
        {"", 0, false, 0, ""},  // an empty text sets the value to 0
        {"50%", 0, true, 50, "%"},
        {"8.5 inch", 0, true, 8.5, "inch"},
        {"a4", 2, true, 210, "mm"},
        {"full hd", 2, true, 1920, "pixels"},
        {"original", 2, true, 100, "%"},
        {"A4", 0, true, 4, "a"},
        {"12 Dots Per Inch", 0, true, 12, "dots per inch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double value = -1;
        wxString word;
        EXPECT_EQ(ParseSizeText(c.text, &value, &word, c.flags), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(word.ToStdString(), c.word);
    }
    // Null outputs are allowed.
    EXPECT_TRUE(ParseSizeText("5 cm", nullptr, nullptr, 0));
    // Success is 0 for this function but true for ParseSizeText, so the two results cannot be
    // tested alike.
    EXPECT_EQ(ParseSizeValue("5 cm", nullptr, nullptr, GroupLength, 0), 0);
}

// Stored texts use "." and read the same under a locale with a decimal comma.
TEST_F(SizeValueTextTest, PointDecimalsIgnoreTheLocale)
{
    // A number reader that follows this locale, as strtod does, would stop at the point and read
    // "8.5" as 8.
    testsupport::ScopedLocale german("de_DE.UTF-8");
    // Without the locale the cases would run under point decimals and pass without showing
    // anything, so the test is reported as skipped.
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not generated";
    const ValueCase cases[] = {
        {"plain", "8.5", GroupLength, 0, 8.5, UnitInch},
        {"with a unit", "8.5in", GroupPixel, 0, 8.5, UnitInch},
        {"percent", "12.25%", GroupPixel, 0, 12.25, UnitPixelPercent},
        {"a name", "a5", GroupPixel, kSizeTextAllowNamedSize, 148, UnitMillimetre},
    };
    for (const ValueCase& c : cases)
        ExpectParsed(c);
}

}  // namespace
