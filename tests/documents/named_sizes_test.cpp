/*
 * Tests the shared list of named sizes: its built-in table, tables added by a caller, lookup by
 * loosely typed text, and labels with fractions. Entries are identified by their index, so a row
 * inserted in the built-in table shifts the numbers expected in several tests. A label starting
 * with + opens a group, one starting with - closes it, and an empty label is a separator. Because
 * the list outlives a test, the fixture empties and refills it before each one and clears it
 * afterwards.
 */
#include "documents/named_sizes.h"

#include "appframe/language.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <tuple>

namespace {

// The value SetLanguage takes for the language in which "Cancel" reads "Abbrechen".
constexpr int kGerman = 7;

class NamedSizesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registering appends to what is there, so without clearing first the built-in table would
        // follow leftovers and its indexes would be off.
        ClearNamedSizes();
        RegisterNamedSizes(nullptr, 0);
    }
    void TearDown() override { ClearNamedSizes(); }

    // Only for indexes inside the list: outside it GetNamedSize returns null, which is
    // dereferenced here.
    static std::string Name(int64_t index) { return GetNamedSize(index)->GetName().ToStdString(); }
};

TEST_F(NamedSizesTest, BuiltInTableHoldsEveryRowInOrder)
{
    // Valid indexes therefore run from 0 to 161, and 162 is the first one answered with null.
    ASSERT_EQ(GetNamedSizeCount(), 162);
    EXPECT_EQ(GetNamedSize(162), nullptr);
    EXPECT_EQ(GetNamedSize(-1), nullptr);

    struct Row {
        int index;
        const char* label;
        double width;
        double height;
        SizeUnit unit;
    };
    const Row rows[] = {
        {0, "Original Size", 100, 100, UnitPixelPercent},
        {1, "+Sheets", 0, 0, UnitMillimetre},
        {2, "US Letter", 8.5, 11, UnitInch},
        {8, "Executive", 7.25, 10.5, UnitInch},
        {10, "", 0, 0, UnitNone},
        {22, "ARCH E1", 30, 42, UnitInch},
        {29, "A4", 210, 297, UnitMillimetre},
        {34, "B5", 176, 250, UnitMillimetre},
        {35, "-", 0, 0, UnitNone},
        {42, "DL ", 110, 220, UnitMillimetre},  // the trailing blank belongs to the label
        {50, "B6", 176, 125, UnitMillimetre},
        {53, "6 3/4 Envelope", 3.625, 6.5, UnitInch},
        {59, "Digital Photo (3:4)", 11, 15, UnitCentimetre},
        {70, "Panorama Photo", 25, 75, UnitCentimetre},
        {72, "+High-Definition (16:9)", 0, 0, UnitPixels},
        {76, "Full HD", 1920, 1080, UnitPixels},
        {107, "WXGA (~16:9)", 1366, 768, UnitPixels},
        {135, "Full HD (16:9)", 1920, 1080, UnitPixels},
        {153, "+NTSC/PAL", 0, 0, UnitPixels},
        {160, "PAL D1/DV Square Pix", 768, 576, UnitPixels},
        {161, "-", 0, 0, UnitNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.index);
        const Dimension* entry = GetNamedSize(row.index);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetName().ToStdString(), row.label);
        // Exact comparison works because sizes like 7.25 and 3.625 have an exact binary form.
        EXPECT_EQ(entry->GetWidth(), row.width);
        EXPECT_EQ(entry->GetHeight(), row.height);
        EXPECT_EQ(entry->GetUnit(), row.unit);
    }
}

// Groups nest properly, every size has a positive size in a size unit, and within one group no
// label names the same size twice (the same label may come back in another group, like B4 and B5).
TEST_F(NamedSizesTest, GroupsAreBalancedAndSizesUniqueWithinTheirGroup)
{
    int openers = 0, closers = 0, separators = 0, sizes = 0, depth = 0;
    // The unit is not part of the key, so two rows with the same label and numbers clash even if
    // their units differ.
    std::set<std::tuple<std::string, double, double>> inGroup;
    for (int64_t i = 0; i < GetNamedSizeCount(); ++i) {
        SCOPED_TRACE(i);
        const Dimension* entry = GetNamedSize(i);
        if (entry->IsGroupOpener()) {
            ++openers;
            // Compares the depth before the increment, so a group may open only while none is
            // open. The closer below likewise expects exactly 1 before its decrement.
            EXPECT_EQ(depth++, 0) << "groups do not nest in the built-in table";
            EXPECT_FALSE(entry->IsSeparator());
            EXPECT_TRUE(IsValidUnit(entry->GetUnit()));
            // Only an opener empties the set. Sizes standing between a closer and the next opener
            // are still checked against the group before them.
            inGroup.clear();
        } else if (entry->IsGroupCloser()) {
            ++closers;
            EXPECT_EQ(depth--, 1);
            EXPECT_FALSE(entry->IsSeparator());
        } else if (entry->IsSeparator()) {
            ++separators;
        } else {
            ++sizes;
            EXPECT_GT(entry->GetWidth(), 0);
            EXPECT_GT(entry->GetHeight(), 0);
            // Relies on the order of the enumeration, where the units allowed for a size come no
            // later than UnitCentimetre.
            EXPECT_LE(entry->GetUnit(), UnitCentimetre);
            // The second member is false when the same label and size are already in the set.
            EXPECT_TRUE(inGroup.emplace(Name(i), entry->GetWidth(), entry->GetHeight()).second) << Name(i);
        }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(openers, 10);
    EXPECT_EQ(closers, 10);
    EXPECT_EQ(separators, 4);
    // The 24 are the 10 openers, 10 closers and 4 separators.
    EXPECT_EQ(sizes, 162 - 24);
}

TEST_F(NamedSizesTest, RegistrationCounts)
{
    const NamedSizeRecord mine[] = {{"Square", false, 10, 10, 5}};
    struct Case {
        const char* what;
        const NamedSizeRecord* records;
        int count;
        int64_t added;
    };
    // A null table means the built-in one and its count is ignored; with a caller's table the
    // count decides, and zero or less adds nothing.
    const Case cases[] = {
        {"null takes the built-in table whatever the count", nullptr, 5, 162},
        {"a negative count with null too", nullptr, -7, 162},
        {"a caller table with count 0 adds nothing", mine, 0, 0},
        {"a negative count adds nothing", mine, -1, 0},
        {"a caller table", mine, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases pile up in one list, which grows from 162 to 487 entries, so each is judged by
        // its difference.
        const int64_t before = GetNamedSizeCount();
        RegisterNamedSizes(c.records, c.count);
        EXPECT_EQ(GetNamedSizeCount() - before, c.added);
    }
    ClearNamedSizes();
    EXPECT_EQ(GetNamedSizeCount(), 0);
}

TEST_F(NamedSizesTest, TranslatedLabelsKeepTheirGroupMarker)
{
    testsupport::ScopedConfigHome config;
    ClearNamedSizes();
    // Labels are translated when they are registered, so the language has to be set before that
    // call. It is reset before the checks, and the stored labels must stay German.
    SetLanguage(kGerman);
    // The second field says whether the label is translated. Its marker is kept out of the
    // translation and put back, so "+Cancel" becomes "+Abbrechen", while a lone "+" has nothing to
    // translate.
    const NamedSizeRecord records[] = {
        {"+Cancel", true, 0, 0, 1}, {"-Cancel", true, 0, 0, 11}, {"Cancel", true, 1, 1, 1},
        {"Cancel", false, 1, 1, 1}, {"+Cancel", false, 0, 0, 1}, {nullptr, true, 0, 0, 11},
        {"+", true, 0, 0, 1},       {"Cancel", true, 1, 1, 99},
    };
    RegisterNamedSizes(records, 8);
    SetLanguage(0);
    DeleteLocale();

    const char* expected[] = {"+Abbrechen", "-Abbrechen", "Abbrechen", "Cancel", "+Cancel", "", "+", "Abbrechen"};
    ASSERT_EQ(GetNamedSizeCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(GetNamedSize(i)->GetName().ToStdString(wxConvUTF8), expected[i]) << i;
    // A null label was stored as empty text, which makes the entry a separator.
    EXPECT_TRUE(GetNamedSize(5)->IsSeparator());
    // A unit outside the enumeration is not trusted.
    EXPECT_EQ(GetNamedSize(7)->GetUnit(), UnitNone);
}

TEST_F(NamedSizesTest, MenuTextsWriteSizesAsFractions)
{
    struct Case {
        int index;
        const char* text;
    };
    const Case cases[] = {
        {2, "US Letter (8 1/2 x 11 inch)"},
        {29, "A4 (210 x 297 mm)"},
        {0, "Original Size (100 x 100 percent)"},
        {37, "#9 (3 7/8 x 8 7/8 inch)"},
        {62, "Digital Photo (3:4) (20 x 27 cm)"},
        {76, "Full HD (1920 x 1080 pixels)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetNamedSize(c.index)->GetLabel().ToStdString(), c.text);
    // Without a name the size stands alone, with no parentheses around it.
    EXPECT_EQ(Dimension("", 5.5, 2, UnitCentimetre).GetLabel().ToStdString(), "5 1/2 x 2 cm");
}

TEST(FormatInchFraction, FractionsOfNinthsOrDecimals)
{
    struct Case {
        double value;
        const char* text;
    };
    // Simple fractions appear only on an exact match, otherwise up to three decimals. That fits
    // 0.2 giving "0 1/5" while 2.2 stays "2.2": in double arithmetic 2.2 - 2 is slightly more than
    // 0.2. The value 1e15 + 0.5 is still exact in a double and keeps its half.
    const Case cases[] = {
        {8.5, "8 1/2"},   {3.875, "3 7/8"},   {11, "11"},        {0.5, "0 1/2"},       {14.875, "14 7/8"},
        {7.25, "7 1/4"},  {2.2, "2.2"},       {0.75, "0 3/4"},   {0.2, "0 1/5"},       {1.125, "1 1/8"},
        {0, "0"},         {0.1234, "0.123"},  {1.1, "1.1"},      {-0.5, "-0 1/2"},     {-2, "-2"},
        {1e15 + 0.5, "1000000000000000 1/2"}, {-1.1, "-1.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatInchFraction(c.value).ToStdString(), c.text) << c.value;

    // Nothing to say about these but no crash and no fraction.
    for (double odd : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, -1e300})
        EXPECT_FALSE(FormatInchFraction(odd).Contains("/")) << odd;
}

TEST(FormatInchFraction, DecimalsFollowTheLocale)
{
    testsupport::ScopedLocale german("de_DE.UTF-8");
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not generated";
    // Only the decimal form contains a decimal mark, so the locale changes 2.2 but not the
    // fraction for 8.5.
    EXPECT_EQ(FormatInchFraction(2.2).ToStdString(), "2,2");
    EXPECT_EQ(FormatInchFraction(8.5).ToStdString(), "8 1/2");
}

TEST_F(NamedSizesTest, FindNamedSizeByLettersAndDigits)
{
    struct Case {
        const char* text;
        int index;  // -1: nothing
    };
    // Case, blanks and punctuation do not count, so "A-4" finds A4. A text that only begins a
    // label takes the shortest such label: "Full" gives "Full HD", not "Full HD (16:9)". If
    // several are equally short, nothing is returned instead of an arbitrary one.
    const Case cases[] = {
        {"a4", 29},
        {"A 4", 29},
        {"A-4", 29},
        {"B5", 34},             // the sheet before the envelope of the same name
        {"Full", 76},           // the shortest label beginning with it
        {"full hd", 76},
        {"FULL HD (16:9)", 135},
        {"us letter", 2},
        {"#10", 38},
        {"dl", 42},
        {"HD", 138},            // "HD+" comes first and reduces to the same letters
        {"UVGA", 143},
        {"Digital Photo", -1},  // four labels of one length begin with it
        {"ANSI", -1},           // five of one length
        {"", -1},
        {"---", -1},            // reduces to nothing; separators are no answer
        {"zzz", -1},
        {"a44", -1},
        {"sheets", 1},          // a group heading is found; the value parser refuses it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Dimension* found = FindNamedSize(wxString::FromUTF8(c.text));
        // Compares pointers, so the very entry is required and not merely one with an equal label.
        EXPECT_EQ(found, c.index < 0 ? nullptr : GetNamedSize(c.index));
    }
}

TEST_F(NamedSizesTest, FindNamedSizeOnAnEmptyListOrHostileText)
{
    // A very long text that merely contains "a" and "4" must not be taken for A4.
    EXPECT_EQ(FindNamedSize(wxString(std::string(100000, 'a') + "4")), nullptr);
    EXPECT_EQ(FindNamedSize(wxString::FromUTF8("\xC3\xA4\xE2\x80\x93\xF0\x9F\x98\x80")), nullptr);
    // The fixture filled the list, so it has to be emptied here to test a lookup with no entries.
    // TearDown then clears an already empty list.
    ClearNamedSizes();
    EXPECT_EQ(FindNamedSize("a4"), nullptr);
}

}  // namespace
