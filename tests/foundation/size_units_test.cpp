/*
 * Checks the lookups and arithmetic behind sizes given in pixels, lengths, resolutions or
 * percentages: which group and dimension a unit belongs to, how values convert, and how a size is
 * fitted into a box. Many tables hold units and groups as plain integers and cast them, so that
 * numbers outside the enums can be passed as well. Two settings are shared by the whole process,
 * the chosen unit group and the translation hook. The tests that change them set them back before
 * they end.
 */
#include "foundation/size_units.h"
#include "foundation/translation_hook.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(SizeUnits, UnitQueries)
{
    struct Case {
        int32_t unit;
        UnitGroup group;
        // The flags are independent: unit 10 is both a percentage and a resolution unit, and
        // percentages also exist in the pixel group (0) and the length group (2).
        bool valid, percent, resolution;
        SizeDimension widthDim, heightDim;
    } const cases[] = {
        {0, GroupPixel, true, true, false, DimPixelWidth, DimPixelHeight},
        {1, GroupPixel, true, false, false, DimPixelWidth, DimPixelHeight},
        {2, GroupLength, true, true, false, DimPrintWidth, DimPrintHeight},
        {3, GroupLength, true, false, false, DimPrintWidth, DimPrintHeight},
        {4, GroupLength, true, false, false, DimPrintWidth, DimPrintHeight},
        {5, GroupLength, true, false, false, DimPrintWidth, DimPrintHeight},
        {6, GroupLength, true, false, false, DimPrintWidth, DimPrintHeight},
        {7, GroupLength, true, false, false, DimPrintWidth, DimPrintHeight},
        {8, GroupResolution, true, false, true, DimResolutionX, DimResolutionY},
        {9, GroupResolution, true, false, true, DimResolutionX, DimResolutionY},
        {10, GroupResolution, true, true, true, DimResolutionX, DimResolutionY},
        {11, GroupNone, false, false, false, DimNone, DimNone},
        // Values a damaged settings file could hold.
        {-1, GroupNone, false, false, false, DimNone, DimNone},
        {12, GroupNone, false, false, false, DimNone, DimNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        const SizeUnit unit = SizeUnit(c.unit);
        EXPECT_EQ(GetUnitGroup(unit), c.group);
        EXPECT_EQ(IsValidUnit(unit), c.valid);
        EXPECT_EQ(IsPercentUnit(unit), c.percent);
        // Absolute means no more than "not a percentage", so the invalid units -1, 11 and 12 count
        // as absolute too. Code that needs a real unit has to ask IsValidUnit as well.
        EXPECT_EQ(IsAbsoluteUnit(unit), !c.percent);
        EXPECT_EQ(IsResolutionUnit(unit), c.resolution);
        // The second argument picks the side: true asks for the width dimension, false for the
        // height.
        EXPECT_EQ(GetDimensionOfUnit(unit, true), c.widthDim);
        EXPECT_EQ(GetDimensionOfUnit(unit, false), c.heightDim);
    }
}

TEST(SizeUnits, GroupsAndDefaults)
{
    struct Membership {
        // Group 3 combines pixels and lengths, so units 0 and 7 are in it and the resolution unit
        // 8 is not. Unit 11 belongs to group 4, the "none" group, but to no combined group.
        int32_t unit, group;
        bool in;
    } const memberships[] = {
        {2, 3, true}, {8, 3, false}, {0, 3, true}, {7, 3, true}, {-1, 3, false}, {11, 3, false},
        {1, 0, true}, {2, 0, false}, {10, 2, true}, {7, 1, true}, {1, 1, false}, {11, 4, true},
    };
    for (const Membership& m : memberships)
        EXPECT_EQ(IsUnitInGroup(SizeUnit(m.unit), UnitGroup(m.group)), m.in) << m.unit << " in " << m.group;

    struct Default {
        // A group that is not valid falls back to unit 1, pixels, as 4, 7 and -1 show. The
        // combined group 3 is valid and starts with unit 2, a percentage.
        int32_t group, unit;
        bool valid;
    } const defaults[] = {
        {0, 1, true}, {1, 3, true}, {2, 8, true}, {3, 2, true}, {4, 1, false}, {7, 1, false}, {-1, 1, false},
    };
    for (const Default& d : defaults) {
        EXPECT_EQ(GetDefaultUnit(UnitGroup(d.group)), d.unit) << d.group;
        EXPECT_EQ(IsValidUnitGroup(UnitGroup(d.group)), d.valid) << d.group;
    }
    EXPECT_EQ(GetDefaultPixelUnit(), UnitPixels);
    EXPECT_EQ(GetDefaultLengthUnit(), UnitInch);
    EXPECT_EQ(GetDefaultResolutionUnit(), UnitPixelsPerInch);
}

TEST(SizeUnits, Dimensions)
{
    struct Case {
        int32_t dim;
        bool width;
        // The partner swaps width and height (0 with 1, 2 with 3, 4 with 5). The other mapping
        // swaps pixel and print size (0 with 2, 1 with 3); resolutions have no counterpart there
        // and return themselves. Unknown numbers such as 6 and -3 come back unchanged from both
        // and are put in the pixel group.
        int32_t partner, pixelPrint;
        UnitGroup group;
    } const cases[] = {
        {0, true, 1, 2, GroupPixel},       {1, false, 0, 3, GroupPixel},
        {2, true, 3, 0, GroupLength},      {3, false, 2, 1, GroupLength},
        {4, true, 5, 4, GroupResolution},  {5, false, 4, 5, GroupResolution},
        {6, true, 6, 6, GroupPixel},       {-3, false, -3, -3, GroupPixel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dim);
        const SizeDimension dim = SizeDimension(c.dim);
        EXPECT_EQ(IsWidthDimension(dim), c.width);
        EXPECT_EQ(GetPartnerDimension(dim), c.partner);
        EXPECT_EQ(GetPixelPrintDimension(dim), c.pixelPrint);
        EXPECT_EQ(GetDimensionUnitGroup(dim), c.group);
    }
}

TEST(SizeUnits, UnitChoiceGroupReadsUnsetAsCombined)
{
    // Expects that nothing in this process has set the choice yet.
    EXPECT_EQ(GetUnitChoiceGroup(), GroupPixelAndLength);
    SetUnitChoiceGroup(GroupLength);
    EXPECT_EQ(GetUnitChoiceGroup(), GroupLength);
    SetUnitChoiceGroup(UnitGroup(9));  // not a group: reads as unset
    EXPECT_EQ(GetUnitChoiceGroup(), GroupPixelAndLength);
    // Also leaves the choice unset for whatever test runs next.
    SetUnitChoiceGroup(GroupNone);
    EXPECT_EQ(GetUnitChoiceGroup(), GroupPixelAndLength);
}

const wxString& BracketTranslation(const wxString& english)
{
    // The hook returns a reference, so the text has to outlive the call. Each call overwrites the
    // result of the one before, so a caller that needs it longer must copy it.
    static wxString translated;
    translated = wxString::FromUTF8("<") + english + wxString::FromUTF8(">");
    return translated;
}

TEST(SizeUnits, UnitNamesTranslateOnlyTheLongForm)
{
    struct Case {
        int32_t unit;
        const char* longName;
        const char* shortName;
    } const cases[] = {
        {0, "percent", "%"},  {1, "pixels", "pixels"}, {2, "percent", "%"},         {3, "inch", "inch"},
        {4, "mm", "mm"},      {5, "cm", "cm"},         {6, "pica", "pica"},         {7, "point", "point"},
        {8, "pixels/inch", "dpi"}, {9, "pixels/cm", "dpcm"}, {10, "percent", "%"}, {11, "", ""},
        {-1, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetUnitName(SizeUnit(c.unit), false), wxString::FromUTF8(c.longName)) << c.unit;
        EXPECT_EQ(GetUnitName(SizeUnit(c.unit), true), wxString::FromUTF8(c.shortName)) << c.unit;
    }

    // The brackets reveal whether a name went through the hook: the long form comes back as
    // "<pixels/inch>", the short form stays "dpi".
    SetTranslationHook(&BracketTranslation);
    EXPECT_EQ(GetUnitName(UnitPixelsPerInch, false), wxString::FromUTF8("<pixels/inch>"));
    EXPECT_EQ(GetUnitName(UnitPixelsPerInch, true), wxString::FromUTF8("dpi"));
    // An empty name must bypass the hook, otherwise this would read "<>".
    EXPECT_EQ(GetUnitName(UnitNone, false), wxString());
    // The hook is global and would alter names in later tests. The check after it also shows that
    // the translated name was not kept.
    SetTranslationHook(nullptr);
    EXPECT_EQ(GetUnitName(UnitPixelsPerInch, false), wxString::FromUTF8("pixels/inch"));
}

TEST(SizeUnits, LengthConversions)
{
    struct Case {
        // One inch is 25.4 mm, 2.54 cm, 72 points or 6 pica. So 12 points are a sixth of an inch,
        // which is 1 pica. A source that is no length gives 0, while a target that is no length
        // receives inches.
        int32_t from, to;
        double value, expected;
    } const cases[] = {
        {4, 3, 25.4, 1.0},    // mm to inch
        {3, 7, 1.0, 72.0},    // inch to point
        {3, 6, 2.0, 12.0},    // inch to pica
        {5, 4, 3.0, 30.0},    // cm to mm
        {7, 6, 12.0, 1.0},    // point to pica
        {6, 5, 6.0, 2.54},    // pica to cm
        {3, 3, 8.5, 8.5},
        {3, 1, 2.0, 2.0},     // a non-length target counts as inches
        {1, 3, 100.0, 0.0},   // pixels are no length
        {2, 3, 50.0, 0.0},    // nor is a percentage
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ConvertLength(SizeUnit(c.from), SizeUnit(c.to), c.value), c.expected, 1e-12)
            << c.from << " -> " << c.to;
    EXPECT_EQ(LengthToInches(UnitPixels, 100), 0.0);

    // Every length unit survives a round trip through every other.
    for (int32_t a = UnitInch; a <= UnitPoint; ++a)
        for (int32_t b = UnitInch; b <= UnitPoint; ++b)
            EXPECT_NEAR(ConvertLength(SizeUnit(b), SizeUnit(a), ConvertLength(SizeUnit(a), SizeUnit(b), 7.25)),
                        7.25, 1e-12)
                << a << " <-> " << b;

    struct PixelCase {
        // The length is pixels divided by the resolution per inch, then converted: 150 pixels at
        // 300 are half an inch, or 3 pica. A resolution of 0 gives 0 instead of a division by
        // zero, and unit 1, being no length, yields inches.
        int32_t unit;
        double pixels, resolution, expected;
    } const pixelCases[] = {
        {3, 600, 300, 2.0}, {4, 300, 300, 25.4}, {5, 300, 300, 2.54}, {6, 150, 300, 3.0},
        {7, 300, 300, 72.0}, {1, 600, 300, 2.0}, {3, 600, 0, 0.0},
    };
    for (const PixelCase& c : pixelCases)
        EXPECT_NEAR(PixelsToLength(SizeUnit(c.unit), c.pixels, c.resolution), c.expected, 1e-12) << c.unit;
}

TEST(SizeUnits, ResolutionConversions)
{
    struct Case {
        // The factor works the other way round than for lengths, because a centimetre holds fewer
        // pixels than an inch: 254 per inch are 254 / 2.54 = 100 per centimetre.
        int32_t from, to;
        double value, expected;
    } const cases[] = {
        {8, 9, 254.0, 100.0},
        {9, 8, 100.0, 254.0},
        {8, 8, 300.0, 300.0},
        {9, 9, 118.0, 118.0},
        {3, 9, 254.0, 100.0},  // a from-unit that is no resolution counts as per inch
        {11, 8, 72.0, 72.0},
        {-1, 9, 2.54, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ConvertResolution(SizeUnit(c.from), SizeUnit(c.to), c.value), c.expected, 1e-9)
            << c.from << " -> " << c.to;
}

TEST(SizeUnits, Percentages)
{
    // The whole comes first in both functions: 50 of 200 is 25 percent, and 25 percent of 200 is
    // 50.
    EXPECT_DOUBLE_EQ(ToPercent(200, 50), 25.0);
    EXPECT_DOUBLE_EQ(FromPercent(200, 25), 50.0);
    EXPECT_DOUBLE_EQ(FromPercent(0, 25), 0.0);
    EXPECT_EQ(ToPercent(0, 50), 0.0);  // no infinity from an empty whole
}

TEST(SizeUnits, FitAspect)
{
    // With sides this large the products leave the 32-bit range: for 16 by 9 the height is
    // 2147483647 * 9 / 16 = 1207959551.4, rounded to 1207959551.
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* what;
        // The side that hits its limit first sets the scale: 400 by 300 in a 200 box allows 0.5
        // for the width and 0.67 for the height, so 0.5 wins and gives 200 by 150. A size with a
        // zero or negative side has no usable ratio and stays as it is, while a box of zero
        // shrinks a normal size to 0 by 0.
        int32_t width, height, maxWidth, maxHeight;
        // When set, a size that already fits is left alone; a larger one is still reduced.
        bool shrinkOnly;
        int32_t expectWidth, expectHeight;
    } const cases[] = {
        {"landscape into square", 400, 300, 200, 200, false, 200, 150},
        {"portrait into square", 300, 400, 200, 200, false, 150, 200},
        {"small, shrink only, stays", 100, 50, 200, 200, true, 100, 50},
        {"small grows without shrink only", 100, 50, 200, 200, false, 200, 100},
        {"large shrinks even with shrink only", 400, 300, 200, 200, true, 200, 150},
        {"height rounds to nearest", 3, 2, 100, 100, false, 100, 67},
        {"width rounds to nearest", 2, 3, 100, 100, false, 67, 100},
        {"zero width stays", 0, 300, 200, 200, false, 0, 300},
        {"zero height stays", 400, 0, 200, 200, false, 400, 0},
        {"zero size stays", 0, 0, 200, 200, false, 0, 0},
        {"negative side stays", -4, 3, 200, 200, false, -4, 3},
        {"zero box", 400, 300, 0, 0, false, 0, 0},
        {"products beyond 32 bits", 1, kMax, kMax, kMax, false, 1, kMax},
        {"huge box", 16, 9, kMax, kMax, false, kMax, 1207959551},
    };
    for (const Case& c : cases) {
        // Copies, because FitAspect overwrites both arguments with the result.
        int32_t w = c.width, h = c.height;
        FitAspect(w, h, c.maxWidth, c.maxHeight, c.shrinkOnly);
        EXPECT_EQ(w, c.expectWidth) << c.what;
        EXPECT_EQ(h, c.expectHeight) << c.what;
    }
}

TEST(SizeUnits, FitAspectD)
{
    struct Case {
        const char* what;
        // The same rules as for integers but without rounding: 3 by 2 in a box of 100 gives a
        // height of 200 / 3, where the integer version gives 67.
        double width, height, maxWidth, maxHeight;
        bool shrinkOnly;
        double expectWidth, expectHeight;
    } const cases[] = {
        {"landscape into square", 400, 300, 200, 200, false, 200, 150},
        {"portrait into square", 300, 400, 200, 200, false, 150, 200},
        {"small, shrink only, stays", 100, 50, 200, 200, true, 100, 50},
        {"small grows", 100, 50, 200, 200, false, 200, 100},
        {"no rounding", 3, 2, 100, 100, false, 100, 200.0 / 3},
        {"zero width stays", 0, 300, 200, 200, false, 0, 300},
        {"zero height stays", 400, 0, 200, 200, false, 400, 0},
    };
    for (const Case& c : cases) {
        double w = c.width, h = c.height;
        FitAspectD(w, h, c.maxWidth, c.maxHeight, c.shrinkOnly);
        // EXPECT_DOUBLE_EQ allows a difference of a few last-place units, which a value like 200 /
        // 3 needs when it is reached by another order of operations.
        EXPECT_DOUBLE_EQ(w, c.expectWidth) << c.what;
        EXPECT_DOUBLE_EQ(h, c.expectHeight) << c.what;
    }
}

}  // namespace
