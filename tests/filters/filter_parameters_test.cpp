/*
 * Pins down how filter parameters are parsed from definition text, stored, read back and written
 * as text. The first tests cover the number and text helpers; the rest build parameter sets from
 * "type name; key=value;" items and address them by index, usually found by name. Values are
 * stored as given, while clamping, wrapping and scaling happen on reading. Tests that parse or
 * print numbers mostly repeat their checks under several locales, because the results must not
 * depend on the current decimal sign.
 */
#include "filters/filter_parameters.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "filters/filter_value_text.h"
#include "filters/locale_passes.h"

namespace {

TEST(FilterValueText, NumbersFollowTheirOwnRules)
{
    struct Case {
        const char* text;
        int32_t expected;
    };
    // Both "0x" and "#" start a hex number, also after a minus, so "-#10" is -16. Reading stops at
    // the first character that does not fit: "2,5" gives 2 and "1-2" gives 1. Too large a number
    // keeps its low 32 bits, so 99999999999 becomes 1215752191.
    const Case cases[] = {
        {"0x1098", 4248}, {"0X1f", 31},  {"#ff", 255},   {"#FFFFFF", 0xFFFFFF}, {"-12", -12},
        {"12px", 12},     {"yes", 1},    {"TRUE", 1},    {"No", 0},             {"false", 0},
        {"", 0},          {"abc", 0},    {"1-2", 1},     {"2,5", 2},            {"-#10", -16},
        {"99999999999", int32_t(uint32_t(99999999999ULL & 0xFFFFFFFFu))},
    };
    RunInEachLocale([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(ParseFilterNumber(c.text), c.expected);
        }
    });
}

TEST(FilterValueText, DecimalsAcceptPointOrComma)
{
    struct Case {
        const char* text;
        double expected;
    };
    // A minus may also follow the number, as in "1.5-", but a doubled one reads as 0. A second
    // point ends the number, and exponents are not understood, so "1e5" is 1.
    const Case cases[] = {
        {"2,5", 2.5},   {"2.5", 2.5},     {" \t0.1", 0.1}, {"-1.25", -1.25}, {"1.5-", -1.5}, {"+3", 3.0},
        {"1.2.3", 1.2}, {"1 2", 1.0},     {"--1", 0.0},   {"", 0.0},        {"x1", 0.0},    {"1234.5", 1234.5},
        {"1e5", 1.0},
    };
    RunInEachLocale([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(ParseFilterDecimal(c.text), c.expected);
        }
    });
}

TEST(FilterValueText, PairsAndEscapes)
{
    // A single number fills both coordinates; with a "|" the sides are read separately.
    const IxaPoint both = ParseFilterPair("0x4000");
    EXPECT_EQ(both.x, 0x4000);
    EXPECT_EQ(both.y, 0x4000);
    const IxaPoint two = ParseFilterPair("10|-3");
    EXPECT_EQ(two.x, 10);
    EXPECT_EQ(two.y, -3);
    // The C++ literals double the backslashes: the actual result is a\=b\;c. A line break turns
    // into a backslash and the letter n, so the escaped text stays on one line.
    EXPECT_EQ(EscapeFilterText("a=b;c"), "a\\=b\\;c");
    EXPECT_EQ(EscapeFilterText("x|y\\z\nw"), "x\\|y\\\\z\\nw");
}

TEST(FilterParams, DefinitionsGiveTypesNamesAndAttributes)
{
    // Items are trimmed, names keep inner blanks, type words and keys fold, and stray items vanish.
    const FilterParams params(
        "  DOUBLE  Film Grain ; DEF=  3;max=; MAX = 100;bogus; widget Thing; min=1;;gui_label Note; def=Caption");
    // The four are "Film Grain", "= 100", "Thing" and "Note". The item "bogus" has neither a blank
    // nor a "=", so it neither defines a parameter nor sets an attribute.
    ASSERT_EQ(params.GetCount(), 4);
    EXPECT_EQ(params.GetType(0), FilterParams::TypeDouble);
    EXPECT_EQ(params.GetName(0), "Film Grain");
    EXPECT_EQ(params.GetAttribute(0, "def", "none"), "3");
    EXPECT_EQ(params.GetAttribute(0, "DEF", "none"), "3");
    EXPECT_EQ(params.GetAttribute(0, "max", "none"), "");
    // An attribute that is present but empty reads as an empty text, yet as a number it yields the
    // caller's fallback.
    EXPECT_EQ(params.GetAttributeDouble(0, "max", 1.0), 1.0);
    // "MAX = 100" has a blank before its "=", so it defines a parameter of the unknown type "max".
    EXPECT_EQ(params.GetType(1), FilterParams::TypeUnknown);
    EXPECT_EQ(params.GetName(1), "= 100");
    EXPECT_EQ(params.GetType(2), FilterParams::TypeUnknown);
    EXPECT_EQ(params.FindParam("THING"), 2);
    EXPECT_EQ(params.GetType(3), FilterParams::TypeGuiLabel);
    // An attribute belongs to the latest parameter before it, even one of unknown type.
    EXPECT_EQ(params.GetAttributeInt(2, "min", 0), 1);
}

TEST(FilterParams, AttributeBeforeAnyParameterIsDropped)
{
    const FilterParams params("def=7; int Count; max=10;");
    ASSERT_EQ(params.GetCount(), 1);
    // The 7 has no parameter to attach to and is not saved up for Count, which starts at 0.
    EXPECT_EQ(params.GetInt(0, 0), 0);
    EXPECT_EQ(params.GetAttribute(0, "def", "absent"), "absent");
}

TEST(FilterParams, ReadsClampScaleAndWrap)
{
    struct Case {
        const char* what;
        const char* definition;
        double stored;
        int intScale;
        int expectedInt;
        double doubleScale;
        double expectedDouble;
    };
    // A scale of 0 asks for the plain value; otherwise the range is mapped onto 0..scale, so 5 in
    // 0..10 at scale 100 reads 50. A maximum below the minimum, such as min=0 with max=-1, means
    // no bounds, and the scale is then ignored. The full-range int spans 4294967294, more than a
    // signed 32-bit integer holds.
    const Case cases[] = {
        {"pct above 100 clamps", "pct P;", 150, 0, 100, 0, 100},
        {"pct scales onto 255", "pct P;", 150, 255, 255, 255, 255},
        {"pct below 0 clamps", "pct P;", -5, 0, 0, 0, 0},
        {"negative angle wraps", "angle A;", -90, 0, 270, 0, 270},
        {"angle past a turn wraps", "angle A;", 725, 0, 5, 0, 5},
        {"int scales its range", "int I; min=0; max=10;", 5, 100, 50, 100, 50},
        {"int clamps into its range", "int I; min=2; max=10;", 50, 0, 10, 0, 10},
        {"int default range 0..100", "int I;", 150, 0, 100, 0, 100},
        {"unbounded int keeps its value", "int destX; min=0; max=-1;", 123456, 7, 123456, 7, 123456},
        {"full-range int maps in 64 bits", "int X; min=-2147483647; max=2147483647;", 2147483647, 1000, 1000,
         0, 2147483647.0},
        {"unbounded double keeps its value", "double sourceWidth; min=0; max=-1;", 1234.5, 0, 1234, 0, 1234.5},
        {"double default range 0..1", "double D;", 3.0, 0, 1, 0, 1.0},
        {"double scales its range", "double D; min=0; max=50;", 25, 100, 50, 10, 5},
        {"bool is 0 or 1", "bool B;", -7, 0, 1, 0, 1},
        {"seed is unscaled", "seed S;", -7, 99, -7, 99, -7},
        {"opt clamps into min..max", "opt O; items=a|b; max=1;", 4, 0, 1, 0, 1},
        {"colour is unscaled", "color C;", 0xFF00FF, 2, 0xFF00FF, 2, 0xFF00FF},
        {"text reads as zero", "text T; def=12;", 5, 0, 0, 0, 0},
    };
    RunInEachLocale([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            FilterParams params(c.definition);
            // The out-of-range number goes in unchanged, so the two reads below are what clamp or
            // wrap it.
            params.SetDouble(0, c.stored);
            EXPECT_EQ(params.GetInt(0, c.intScale), c.expectedInt);
            EXPECT_DOUBLE_EQ(params.GetDouble(0, c.doubleScale), c.expectedDouble);
        }
    });
}

TEST(FilterParams, DefaultsAndValueTexts)
{
    struct Case {
        const char* what;
        const char* definition;
        const char* text;
    };
    // Definition texts are not unescaped: a\=b keeps its backslash, and the output escapes both
    // characters to a\\\=b. Colours print without leading zeros, so 0xff is "#FF". An opt prints
    // the item its number selects, or the number when there is no such item. The "|" is escaped in
    // aspect ratios but stays bare in positions, fonts and histograms.
    const Case cases[] = {
        {"pct default", "pct Brighten; def=50;", "50"},
        {"int from hex", "int N; def=0x10; max=100;", "16"},
        {"bool from word", "bool B; def=yes;", "1"},
        {"double with a decimal comma", "double D; min=0.1; max=100; def=2,5;", "2.5"},
        {"double one tenth", "double D; def=0.1;", "0.1"},
        {"double two", "double D; max=10; def=2.0;", "2"},
        {"white", "color C; def=#ffffff;", "#FFFFFF"},
        {"blue", "color C; def=0xff;", "#FF"},
        {"colour default", "color C;", "#0"},
        {"text escaped", "text T; def=a\\=b;", "a\\\\\\=b"},
        {"text default", "text T;", "Text"},
        {"opt item escaped", "opt O; items=x=1|y; def=0;", "x\\=1"},
        {"opt outside its items keeps its number", "opt O; items=x|y; def=5;", "5"},
        {"pos default middle", "pos P;", "32768|32768"},
        {"pos pair", "pos P; def=1|2;", "1|2"},
        {"font", "font F; color=#ff0000;", "FONTv1|Arial|25|#FF0000|#0|#0"},
        {"aspect default", "aspectratio R;", "1\\|A"},
        {"aspect landscape", "aspectratio R; def=1,5|landscape;", "1.5\\|L"},
        {"aspect without ratio", "aspectratio R; def=|p;", "1\\|P"},
        {"histogram", "histogram H;", "1|0|128|255"},
        {"gui label", "gui_label L; def=Caption;", ""},
        {"unknown type", "knob K; def=3;", ""},
    };
    RunInEachLocale([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const FilterParams params(c.definition);
            EXPECT_EQ(params.GetValueText(0), c.text);
        }
    });
}

TEST(FilterParams, ValuesAfterVariableSizedValuesReadBack)
{
    RunInEachLocale([] {
        // Values of varying size come before the int and the double, so a wrong offset for one of
        // them would damage the numbers read after it.
        FilterParams params(
            "text Caption; def=Hello;font Face; color=#102030;aspectratio Ratio; def=0,75|P;histogram H;"
            "pos Where; def=0x4000|0xC000;gui_label Sep; def=Label;int After; def=7; max=1000;"
            "double Last; max=-1; min=0; def=12,25;");
        ASSERT_EQ(params.GetCount(), 8);
        const int after = params.FindParam("after");
        EXPECT_EQ(params.GetInt(after, 0), 7);
        // 900 reads back whole only because the definition sets max=1000; the default int range
        // ends at 100.
        params.SetInt(after, 900);
        params.SetDouble(params.FindParam("Last"), 1234.5);
        EXPECT_EQ(params.GetInt(after, 0), 900);
        EXPECT_EQ(params.GetDouble(params.FindParam("Last"), 0), 1234.5);
        EXPECT_EQ(params.GetText(0), "Hello");

        FontInfo font;
        ASSERT_TRUE(params.GetFont(1, font));
        // The definition gives only the colour, so the face name and size are the font defaults.
        EXPECT_EQ(font.faceName, "Arial");
        EXPECT_EQ(font.size, 25);
        EXPECT_EQ(font.colour, 0x102030);

        double ratio = 0;
        // Starts at a value the call should not leave behind, so an unwritten mode would be
        // noticed.
        int mode = -1;
        params.GetAspectRatio(2, ratio, mode);
        EXPECT_EQ(ratio, 0.75);
        EXPECT_EQ(mode, FilterParams::AspectPortrait);

        int histogram[3] = {};
        ASSERT_TRUE(params.GetHistogram(3, histogram));
        EXPECT_EQ(histogram[0], 0);
        EXPECT_EQ(histogram[1], 128);
        EXPECT_EQ(histogram[2], 255);

        const IxaPoint raw = params.GetPos(4, 0, 0);
        EXPECT_EQ(raw.x, 0x4000);
        EXPECT_EQ(raw.y, 0xC000);
        // 64-bit products: a 100000-pixel width does not overflow.
        const IxaPoint scaled = params.GetPos(4, 100000, 400);
        // Positions are fractions of 65536: 0x4000 is a quarter, so 100000 gives 25000, and 0xC000
        // is three quarters, so 400 gives 300.
        EXPECT_EQ(scaled.x, 25000);
        EXPECT_EQ(scaled.y, 300);

        // Names match regardless of case but print as defined. The label has no value and is left
        // out, and no line break follows the last line.
        EXPECT_EQ(params.GetValuesText("caption|AFTER|Sep"), "Caption=Hello\nAfter=900");
    });
}

TEST(FilterParams, OtherIndexesReadNeutral)
{
    FilterParams params("int N; def=4;text T;pos P;gui_label L; def=Caption;bool B;");
    // The -1 for an unknown name may go straight into the getters, which answer it with zero or an
    // empty text.
    EXPECT_EQ(params.FindParam("missing"), -1);
    EXPECT_EQ(params.GetDouble(-1, 0), 0.0);
    EXPECT_EQ(params.GetInt(-1, 0), 0);
    EXPECT_EQ(params.GetInt(99, 0), 0);
    EXPECT_EQ(params.GetValueText(-1), "");
    EXPECT_EQ(params.GetText(-1), "");
    // Texts and positions of other types come from their "def", unscaled.
    EXPECT_EQ(params.GetText(0), "4");
    // The bool has no "def", so its text is the default of the text type; likewise its position
    // below is the middle, 0x8000, despite the scale of 100.
    EXPECT_EQ(params.GetText(4), "Text");
    EXPECT_EQ(params.GetText(3), "Caption");
    EXPECT_EQ(params.GetPos(0, 100, 100).y, 4);
    const IxaPoint notPos = params.GetPos(4, 100, 100);
    EXPECT_EQ(notPos.x, 0x8000);
    EXPECT_EQ(notPos.y, 0x8000);

    FontInfo font;
    // Marks the structure to show that a failed read leaves the caller's values alone. The
    // histogram below is held to the same rule.
    font.size = 77;
    EXPECT_FALSE(params.GetFont(0, font));
    EXPECT_EQ(font.size, 77);
    int histogram[3] = {5, 6, 7};
    EXPECT_FALSE(params.GetHistogram(-1, histogram));
    EXPECT_EQ(histogram[2], 7);
    double ratio = 0;
    int mode = 9;
    params.GetAspectRatio(0, ratio, mode);
    // Unlike the font and the histogram, the aspect ratio has no failure result: for another type
    // it overwrites both outputs with 1.0 and 0.
    EXPECT_EQ(ratio, 1.0);
    EXPECT_EQ(mode, 0);

    // Writing a number to a bad index, a text or a label must change nothing, and the equal hash
    // shows it across all values at once.
    const uint32_t before = params.GetValuesHash();
    params.SetInt(-1, 5);
    params.SetInt(1, 5);
    params.SetDouble(3, 5);
    EXPECT_EQ(params.GetValuesHash(), before);
    EXPECT_EQ(params.GetText(1), "Text");

    const FilterParams empty;
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_EQ(empty.GetValuesText(), "");
}

TEST(FilterParams, HashFollowsTheValues)
{
    RunInEachLocale([&] {
        // No seed appears here, since two instances would draw different seeds and their hashes
        // could not be compared.
        const char* definition = "int A; def=1;double B; def=0,5;text C;";
        FilterParams first(definition);
        FilterParams second(definition);
        EXPECT_EQ(first.GetValuesHash(), second.GetValuesHash());

        first.SetInt(0, 2);
        EXPECT_NE(first.GetValuesHash(), second.GetValuesHash());
        // Restoring the old value restores the hash, so it depends on the current values and not
        // on how often they were set.
        first.SetInt(0, 1);
        EXPECT_EQ(first.GetValuesHash(), second.GetValuesHash());

        // Clamped reads do not hide a change: the stored value is hashed.
        first.SetDouble(1, 7.0);
        EXPECT_NE(first.GetValuesHash(), second.GetValuesHash());
    });
}

TEST(FilterParams, SeedsDifferBetweenInstances)
{
    // A seed without a "def" is drawn during construction, so the same definition gives two
    // different values.
    const FilterParams first("seed Seed;");
    const FilterParams second("seed Seed;");
    EXPECT_NE(first.GetInt(0, 0), second.GetInt(0, 0));
}

TEST(FilterParams, SeedsDrawnOnSeveralThreadsStayDistinct)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 25;
    // Sized before the threads start, so the storage does not move under them. Thread t writes
    // only slots 25t to 25t + 24, which needs no lock.
    std::vector<int> seeds(kThreads * kPerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t while the
        // thread runs.
        threads.emplace_back([&seeds, t] {
            for (int i = 0; i < kPerThread; ++i)
                seeds[size_t(t * kPerThread + i)] = FilterParams("seed Seed;").GetInt(0, 0);
        });
    }
    // Joining must come before the seeds are read, and before the vector goes away, since
    // destroying a thread that is still joinable ends the program.
    for (std::thread& thread : threads)
        thread.join();
    // One guarded generator never hands the same draw to two hosts.
    EXPECT_EQ(std::set<int>(seeds.begin(), seeds.end()).size(), seeds.size());
}

TEST(FilterParams, SetDefinitionsReplacesEverything)
{
    FilterParams params("int A; def=3;int B;");
    params.SetInt(0, 9);
    params.SetDefinitions("pct Only; def=40;");
    ASSERT_EQ(params.GetCount(), 1);
    EXPECT_EQ(params.FindParam("A"), -1);
    // Index 0 now belongs to the new parameter and reads its default of 40, neither the 9 stored
    // there before nor the old default 3.
    EXPECT_EQ(params.GetInt(0, 0), 40);
    EXPECT_EQ(params.GetValuesText(), "Only=40");
}

}  // namespace
