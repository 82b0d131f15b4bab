// Output size settings: storing requests, the option text both ways (in any locale), the output
// geometry over a source description, whole output pixels, the description texts, and sources that
// give no geometry at all (a file that failed to open).
#include "documents/output_size_settings.h"

#include "image/image_info.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <wx/cmdline.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

// One size request as a table row. The fields stand in the argument order of SetValue, so a row
// such as {DimPixelWidth, UnitPixels, 800} reads like the call it turns into.
struct Value {
    SizeDimension dimension;
    SizeUnit unit;
    double value;
};

// Goes through the public setters, so a row holding -1 or no unit is treated as it would be in
// real use. An empty list gives settings with nothing but the mode set.
mnSizeSettings Make(std::initializer_list<Value> values, AspectMode mode)
{
    mnSizeSettings settings;
    for (const Value& v : values)
        settings.SetValue(v.dimension, v.unit, v.value);
    settings.SetSizeMode(mode);
    return settings;
}

// The one resolution is used for both axes, so no case here covers a source with differing
// resolutions. The pixel format stays default-constructed because the expectations depend on size
// and resolution alone. Zeros are allowed and describe a source without geometry.
qm::BasicImageInfo Source(int width, int height, double resolution)
{
    qm::BasicImageInfo info;
    info.Set(width, height, PixelFormat(), resolution, resolution);
    return info;
}

// Restores the process-wide limit whatever a test set.
class ScopedMaxOutputSize {
public:
    // The old limit is read in the initialiser list, before the body overwrites it. Setting the
    // new limit first would make the destructor restore the wrong number.
    explicit ScopedMaxOutputSize(uint32_t pixels) : m_previous(static_cast<uint32_t>(GetMaxOutputSize()))
    {
        SetMaxOutputSize(pixels);
    }
    ~ScopedMaxOutputSize() { SetMaxOutputSize(m_previous); }

private:
    uint32_t m_previous;
};

// ---- Storing requests ----------------------------------------------------------------------------------

TEST(SizeSettingsTest, ValuesUnitsAndClearing)
{
    mnSizeSettings settings;
    // A fresh object has to report both "not set" and "no unit" for each dimension, since value
    // and unit are stored and queried separately.
    for (int d = 0; d < mnSizeSettings::kDimensionCount; ++d) {
        EXPECT_FALSE(settings.IsSet(static_cast<SizeDimension>(d)));
        EXPECT_EQ(settings.GetUnit(static_cast<SizeDimension>(d)), UnitNone);
    }
    EXPECT_EQ(settings.GetSizeMode(), AspectInitial);

    settings.SetPixelWidth(UnitPixels, 1600);
    settings.SetPixelWidth(UnitNone, 1200);  // keeps the unit already there
    EXPECT_EQ(settings.GetValue(DimPixelWidth), 1200);
    EXPECT_EQ(settings.GetPixelWidthUnit(), UnitPixels);
    settings.SetPixelWidthUnit(UnitNone);  // a unit setter stores "none" too
    EXPECT_EQ(settings.GetPixelWidthUnit(), UnitNone);
    EXPECT_FALSE(settings.HasPixelWidthUnit());

    // Values that are no size read as unset; a 0 is a value.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -1.0}) {
        // The unit is valid in each round, so only the number can be the reason for the dimension
        // reading as unset.
        settings.SetPrintWidth(UnitInch, bad);
        EXPECT_FALSE(settings.IsSet(DimPrintWidth)) << bad;
    }
    // The last bad value left the dimension unset, so a true IsSet can only come from the 0
    // itself. This call also leaves an inch unit behind for the Clear check below.
    settings.SetPrintWidth(UnitInch, 0);
    EXPECT_TRUE(settings.IsSet(DimPrintWidth));

    settings.SetSizeMode(AspectCrop);
    // At this point the pixel width holds 1200 and the print width holds 0 inch. The unit check
    // has to use the print width, because the pixel width's unit was already removed above.
    settings.Clear();
    EXPECT_EQ(settings.GetSizeMode(), AspectCrop) << "Clear leaves the mode";
    EXPECT_FALSE(settings.IsSet(DimPixelWidth));
    EXPECT_EQ(settings.GetPrintWidthUnit(), UnitNone);

    // Dimensions outside the six are ignored, not written past the arrays.
    settings.SetValue(DimNone, UnitPixels, 5);
    // The negative index needs its own case: a check against the upper bound alone would let it
    // reach memory in front of the arrays.
    settings.SetValue(static_cast<SizeDimension>(-3), UnitPixels, 5);
    EXPECT_FALSE(settings.IsSet(DimNone));
    EXPECT_EQ(settings.GetUnit(static_cast<SizeDimension>(-3)), UnitNone);
}

TEST(SizeSettingsTest, CopyToReplacesEverything)
{
    // Source and target hold mostly different dimensions, so a copy that only transferred set
    // values would leave the target's pixel height and print width behind.
    mnSizeSettings from = Make({{DimPixelWidth, UnitPixels, 800}, {DimResolutionX, UnitPixelsPerInch, 300}},
                               AspectWidthDrives);
    from.SetValue(DimPrintHeight, UnitNone, 4);  // a set value without a unit
    mnSizeSettings to = Make({{DimPixelHeight, UnitPixels, 600}, {DimPrintWidth, UnitMillimetre, 20}}, AspectStretch);
    // Gives the target a unit that the source lacks. Copying through SetValue with UnitNone would
    // keep this centimetre, because UnitNone there means "leave the unit alone"; the copy has to
    // clear it explicitly.
    to.SetPrintHeightUnit(UnitCentimetre);

    from.CopyTo(&to);
    EXPECT_EQ(to.GetValue(DimPixelWidth), 800);
    EXPECT_EQ(to.GetUnit(DimPixelWidth), UnitPixels);
    EXPECT_FALSE(to.IsSet(DimPixelHeight));
    EXPECT_EQ(to.GetUnit(DimPixelHeight), UnitNone);
    EXPECT_FALSE(to.IsSet(DimPrintWidth));
    EXPECT_EQ(to.GetValue(DimPrintHeight), 4);
    EXPECT_EQ(to.GetUnit(DimPrintHeight), UnitNone) << "no unit arrives as no unit";
    EXPECT_EQ(to.GetValue(DimResolutionX), 300);
    EXPECT_EQ(to.GetSizeMode(), AspectWidthDrives);
    // A null target must simply be ignored. There is nothing to compare, so the check is that the
    // call returns.
    from.CopyTo(nullptr);
}

TEST(SizeSettingsTest, FirstUnitOfSetValues)
{
    // The rows fix the search order: pixel sides come before print sides, and horizontal before
    // vertical resolution. In "skips a set value without unit" the first two values are set but
    // carry UnitNone, so the millimetre of the third is the answer. In the next row the -1 makes
    // the pixel width count as unset, and its pixel unit is passed over for the centimetre.
    const struct {
        const char* name;
        std::vector<Value> values;
        SizeUnit sizeUnit;
        SizeUnit resolutionUnit;
    } cases[] = {
        {"nothing", {}, UnitNone, UnitNone},
        {"pixel width", {{DimPixelWidth, UnitPixelPercent, 50}, {DimPrintHeight, UnitInch, 2}}, UnitPixelPercent,
         UnitNone},
        {"skips a set value without unit",
         {{DimPixelWidth, UnitNone, 50}, {DimPixelHeight, UnitNone, 5}, {DimPrintWidth, UnitMillimetre, 2}},
         UnitMillimetre, UnitNone},
        {"unset values do not count", {{DimPixelWidth, UnitPixels, -1}, {DimPrintHeight, UnitCentimetre, 3}},
         UnitCentimetre, UnitNone},
        {"resolutions", {{DimResolutionX, UnitNone, 300}, {DimResolutionY, UnitPixelsPerCm, 30}}, UnitNone,
         UnitPixelsPerCm},
    };
    for (const auto& c : cases) {
        // Each row needs a new object. Reusing one would let units of an earlier row survive,
        // since setting a value with UnitNone keeps the unit already there.
        mnSizeSettings settings;
        for (const Value& v : c.values)
            settings.SetValue(v.dimension, v.unit, v.value);
        EXPECT_EQ(settings.GetSizeUnit(), c.sizeUnit) << c.name;
        EXPECT_EQ(settings.GetResolutionUnit(), c.resolutionUnit) << c.name;
    }
}

// A request document keeps both units of a pair together; the combined setters must reach it.
class PairedUnits : public mnSizeSettings {
public:
    // Names of the overrides in the order they ran, nested calls included.
    std::vector<std::string> calls;
    // Logs first and then calls the height unit setter, which is virtual and logs as well. One
    // print width request therefore leaves two entries, "printw" and "printhunit".
    void SetPrintWidth(SizeUnit unit, double value) override
    {
        calls.push_back("printw");
        // The qualified name calls the base version directly. An unqualified call would come back
        // to this override and recurse without end.
        mnSizeSettings::SetPrintWidth(unit, value);
        SetPrintHeightUnit(unit);
    }
    void SetPixelWidth(SizeUnit unit, double value) override
    {
        calls.push_back("w");
        mnSizeSettings::SetPixelWidth(unit, value);
    }
    // Only the height unit is overridden for pixels, not the width unit, so SetPixelUnits shows up
    // in the log as a single "hunit".
    void SetPixelHeightUnit(SizeUnit unit) override
    {
        calls.push_back("hunit");
        mnSizeSettings::SetPixelHeightUnit(unit);
    }
    void SetPrintHeightUnit(SizeUnit unit) override
    {
        calls.push_back("printhunit");
        mnSizeSettings::SetPrintHeightUnit(unit);
    }
};

TEST(SizeSettingsTest, CombinedSettersGoThroughOverrides)
{
    PairedUnits settings;
    // Inch and print percent are print lengths and go to SetPrintWidth, two entries each. Pixel
    // percent and "none" go to SetPixelWidth, one entry each. The two unit setters add "hunit" and
    // "printhunit", which makes eight entries in all. A combined setter that wrote the fields
    // directly would leave gaps in this list.
    settings.SetWidth(UnitInch, 8.5);
    settings.SetWidth(UnitPrintPercent, 50);
    settings.SetWidth(UnitPixelPercent, 50);
    settings.SetWidth(UnitNone, 700);  // anything not a print length is a pixel side
    settings.SetPixelUnits(UnitPixels);
    settings.SetPrintUnits(UnitMillimetre);
    EXPECT_EQ(settings.calls, (std::vector<std::string>{"printw", "printhunit", "printw", "printhunit", "w", "w",
                                                        "hunit", "printhunit"}));
    EXPECT_EQ(settings.GetPrintHeightUnit(), UnitMillimetre);
    EXPECT_EQ(settings.GetValue(DimPixelWidth), 700);
    // The 700 was stored with UnitNone and so kept the pixel percent of the call before it;
    // SetPixelUnits then changed that to pixels.
    EXPECT_EQ(settings.GetPixelWidthUnit(), UnitPixels);

    // The same split for heights on the plain class: 72 points land in the print height and 10
    // pixels in the pixel height, so the second call does not replace the first.
    mnSizeSettings plain;
    plain.SetHeight(UnitPoint, 72);
    plain.SetHeight(UnitPixels, 10);
    EXPECT_EQ(plain.GetValue(DimPrintHeight), 72);
    EXPECT_EQ(plain.GetValue(DimPixelHeight), 10);
}

// ---- Option text -------------------------------------------------------------------------------------------

TEST(SizeOptionTextTest, OptionNames)
{
    // Indexed by the numeric value of SizeDimension. Both resolutions share "-res", so the option
    // name alone does not tell the horizontal from the vertical one. A number outside the real
    // dimensions, here 6 and -1, falls back to "-w".
    const char* expected[] = {"-w", "-h", "-printw", "-printh", "-res", "-res", "-w"};
    for (int d = 0; d <= 6; ++d)
        EXPECT_EQ(mnSizeSettings::GetOptionName(static_cast<SizeDimension>(d)), expected[d]) << d;
    EXPECT_EQ(mnSizeSettings::GetOptionName(static_cast<SizeDimension>(-1)), "-w");
}

TEST(SizeOptionTextTest, WrittenTextInEveryLocale)
{
    // Each option ends in a space, the last one too, and unset dimensions leave no trace. The
    // order in the text is width, height, print width, print height, resolutions. Numbers lose
    // digits beyond the fourth decimal, so 118.11023622 becomes 118.1102, while trailing zeros are
    // not padded: 8.5 stays 8.5.
    const struct {
        std::vector<Value> values;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{{DimPixelWidth, UnitPixels, 1600}, {DimPixelHeight, UnitPixelPercent, 50},
          {DimResolutionX, UnitPixelsPerInch, 300}},
         "-w 1600pixels -h 50% -res 300dpi "},
        {{{DimPrintWidth, UnitInch, 8.5}, {DimPrintHeight, UnitMillimetre, 210.25}}, "-printw 8.5inch -printh 210.25mm "},
        {{{DimPrintWidth, UnitCentimetre, 2.54}, {DimPrintHeight, UnitPica, 6}}, "-printw 2.54cm -printh 6pica "},
        {{{DimPrintWidth, UnitPoint, 72}, {DimPrintHeight, UnitPrintPercent, 12.5}}, "-printw 72point -printh 12.5% "},
        {{{DimResolutionX, UnitPixelsPerInch, 300}, {DimResolutionY, UnitPixelsPerCm, 118.11023622}},
         "-res 300dpi -res 118.1102dpcm "},
        {{{DimResolutionX, UnitResolutionPercent, 50}}, "-res 50% "},
        {{{DimPixelWidth, UnitPixels, 1600.6}}, "-w 1601pixels "},     // whole pixels
        {{{DimPixelWidth, UnitPixelPercent, 33.333333}}, "-w 33.3333% "}, // four decimals at most
        {{{DimPixelWidth, UnitNone, 640}}, "-w 640 "},                 // no unit word
        {{{DimPixelWidth, UnitPixels, 0}}, "-w 0pixels "},
    };
    // German writes a decimal comma. The same expected strings are used for both locales, so 8.5
    // has to keep its point or the text would change meaning on another machine.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        testsupport::ScopedLocale scoped(locale);
        if (!scoped.ok()) {
            // A missing locale counts as a failure and is not skipped quietly, since the decimal
            // comma would otherwise go untested unnoticed. The loop still goes on to the remaining
            // locales.
            ADD_FAILURE() << "locale " << locale << " missing";
            continue;
        }
        for (const auto& c : cases) {
            mnSizeSettings settings;
            for (const Value& v : c.values)
                settings.SetValue(v.dimension, v.unit, v.value);
            EXPECT_EQ(settings.ToCommandLine(), c.text) << locale;
        }
    }
}

// GetValue answers -1 for an unset dimension, so presence and absence are checked with the same
// two comparisons.
struct Expected {
    SizeDimension dimension;
    double value;  // -1: unset
    SizeUnit unit;
};

TEST(SizeOptionTextTest, ReadingOptions)
{
    const struct {
        const char* name;
        // Values held before the text is read. They take part in choosing the mode: a held print
        // width plus "-h 600" gives both directions and therefore AspectStretch.
        std::vector<Value> before;
        const char* text;
        // With 1 a size of zero is accepted; with 0 it is refused like text that is no number. The
        // two "-w 0" rows differ only in this.
        int flags;
        // 0 for success, otherwise the constant naming the option that failed. Only the parser
        // route compares it.
        int code;
        // The mode follows from the sides present after reading: width alone drives, height alone
        // drives, both mean stretch. A resolution without a side counts as width driving. A bad
        // size stops before this step and leaves AspectInitial, whereas a bad resolution is met
        // after it, so "-w 5 -res nan" fails and still has AspectWidthDrives.
        AspectMode mode;
        // Only the dimensions listed are checked. An empty list leaves the mode, and on the parser
        // route the code, as the whole check.
        std::vector<Expected> after;
    } cases[] = {
        {"width alone", {}, "-w 800", 0, 0, AspectWidthDrives, {{DimPixelWidth, 800, UnitPixels}}},
        {"height alone", {}, "-h 50%", 0, 0, AspectHeightDrives, {{DimPixelHeight, 50, UnitPixelPercent}}},
        {"both sides", {}, "-w 800 -h 600", 0, 0, AspectStretch,
         {{DimPixelWidth, 800, UnitPixels}, {DimPixelHeight, 600, UnitPixels}}},
        {"a length under w is a print width", {}, "-w 8.5inch", 0, 0, AspectWidthDrives,
         {{DimPrintWidth, 8.5, UnitInch}, {DimPixelWidth, -1, UnitNone}}},
        {"print percent", {}, "-printw 50%", 0, 0, AspectWidthDrives, {{DimPrintWidth, 50, UnitPrintPercent}}},
        {"print pixels become inch", {}, "-printh 3", 0, 0, AspectHeightDrives, {{DimPrintHeight, 3, UnitInch}}},
        {"long names", {}, "--width=1000 --printheight=20mm", 0, 0, AspectStretch,
         {{DimPixelWidth, 1000, UnitPixels}, {DimPrintHeight, 20, UnitMillimetre}}},
        {"resolution percent, horizontal only", {}, "-res 50%", 0, 0, AspectWidthDrives,
         {{DimResolutionX, 50, UnitResolutionPercent}, {DimResolutionY, -1, UnitNone}}},
        {"resolution per cm", {}, "-res 40dpcm", 0, 0, AspectWidthDrives, {{DimResolutionX, 40, UnitPixelsPerCm}}},
        {"nothing: mode from what is held", {{DimPixelHeight, UnitPixels, 10}}, "", 0, 0, AspectHeightDrives,
         {{DimPixelHeight, 10, UnitPixels}}},
        {"height beside a held print width", {{DimPrintWidth, UnitInch, 4}}, "-h 600", 0, 0, AspectStretch,
         {{DimPrintWidth, 4, UnitInch}, {DimPixelHeight, 600, UnitPixels}}},
        {"zero refused", {}, "-w 0", 0, kSizeOptionWidthFailed, AspectInitial, {{DimPixelWidth, -1, UnitNone}}},
        {"zero allowed by flag", {}, "-w 0", 1, 0, AspectWidthDrives, {{DimPixelWidth, 0, UnitPixels}}},
        {"bad height keeps the width", {}, "-w 800 -h abc", 0, kSizeOptionHeightFailed, AspectInitial,
         {{DimPixelWidth, 800, UnitPixels}, {DimPixelHeight, -1, UnitNone}}},
        {"bad print width", {}, "-printw x", 0, kSizeOptionPrintWidthFailed, AspectInitial, {}},
        {"bad print height", {}, "-printh -", 0, kSizeOptionPrintHeightFailed, AspectInitial, {}},
        {"bad resolution after the mode", {}, "-w 5 -res nan", 0, kSizeOptionResolutionFailed, AspectWidthDrives,
         {{DimPixelWidth, 5, UnitPixels}, {DimResolutionX, -1, UnitNone}}},
        {"an overflowing number is no value", {}, "-w 1e999", 0, kSizeOptionWidthFailed, AspectInitial,
         {{DimPixelWidth, -1, UnitNone}}},
        {"a resolution unit is no width", {}, "-w 2dpi", 0, kSizeOptionWidthFailed, AspectInitial,
         {{DimPixelWidth, -1, UnitNone}}},
        {"a resolution unit is no height", {}, "-h 20dpcm", 0, kSizeOptionHeightFailed, AspectInitial, {}},
        {"a resolution unit is no print width", {}, "-printw 2dpi", 0, kSizeOptionPrintWidthFailed, AspectInitial,
         {{DimPrintWidth, -1, UnitNone}}},
        {"a resolution unit is no print height", {}, "-printh 3dotsperinch", 0, kSizeOptionPrintHeightFailed,
         AspectInitial, {}},
    };
    for (const auto& c : cases) {
        // Runs each row through both entry points, which must leave the same state behind,
        // including what was stored before a failure.
        for (bool throughString : {false, true}) {
            mnSizeSettings settings;
            for (const Value& v : c.before)
                settings.SetValue(v.dimension, v.unit, v.value);
            if (throughString) {
                settings.FromString(c.text, c.flags);
            } else {
                wxCmdLineParser parser(wxString(c.text));
                // The options have to be declared before Parse, which would otherwise reject them
                // as unknown.
                mnSizeSettings::AddSizeOptions(parser);
                // Passing false keeps wxWidgets from showing its usage message, and 0 means the
                // syntax was accepted. Texts such as "-h abc" pass here too, because the bad
                // number is only found later by FromCmdLine. A failed ASSERT leaves the whole
                // test, not just this row.
                ASSERT_EQ(parser.Parse(false), 0) << c.name;
                EXPECT_EQ(settings.FromCmdLine(parser, c.flags), c.code) << c.name;
            }
            EXPECT_EQ(settings.GetSizeMode(), c.mode) << c.name;
            for (const Expected& e : c.after) {
                EXPECT_EQ(settings.GetValue(e.dimension), e.value) << c.name << " dim " << e.dimension;
                EXPECT_EQ(settings.GetUnit(e.dimension), e.unit) << c.name << " dim " << e.dimension;
            }
        }
    }
}

TEST(SizeOptionTextTest, TextTheParserRefusesChangesNothing)
{
    // An unknown option, a missing value, a stray word, and a good option followed by an
    // incomplete one. In the last, the valid "-w 5" must not be stored either: a syntax error
    // rejects the whole text, unlike a bad number, which keeps the values read before it.
    for (const char* text : {"-q 5", "-w", "stray", "-w 5 -w"}) {
        // The lone height would yield AspectHeightDrives if the mode were worked out again, so an
        // unchanged AspectCrop shows that reading stopped before that step.
        mnSizeSettings settings = Make({{DimPixelHeight, UnitPixels, 7}}, AspectCrop);
        settings.FromString(text, 0);
        EXPECT_EQ(settings.GetSizeMode(), AspectCrop) << text;
        EXPECT_FALSE(settings.IsSet(DimPixelWidth)) << text;
        EXPECT_EQ(settings.GetValue(DimPixelHeight), 7) << text;
    }
}

TEST(SizeOptionTextTest, WrittenTextReadsBack)
{
    testsupport::ScopedLocale scoped("de_DE.UTF-8");
    // The values have few enough decimals to survive the four that are written, which allows an
    // exact comparison afterwards. The fractions matter under the German locale, where reading and
    // writing must agree on the point.
    const mnSizeSettings original = Make({{DimPixelWidth, UnitPixelPercent, 12.5}, {DimPrintHeight, UnitCentimetre, 2.75},
                                          {DimResolutionX, UnitPixelsPerCm, 118.5}},
                                         AspectStretch);
    mnSizeSettings copy;
    copy.FromString(original.ToCommandLine(), 0);
    EXPECT_EQ(copy.ToCommandLine(), original.ToCommandLine());
    EXPECT_EQ(copy.GetValue(DimPrintHeight), 2.75);
    // The text does not carry the mode. It comes back as stretch only because both a width and a
    // height were written; an original with another mode would not return unchanged.
    EXPECT_EQ(copy.GetSizeMode(), AspectStretch);
}

// ---- Output geometry --------------------------------------------------------------------------------------

TEST(OutputGeometryTest, Cases)
{
    // The clamping rows below count on exactly this limit, so it is set here and not taken from
    // whatever the process holds.
    ScopedMaxOutputSize limit(30000);
    struct Case {
        const char* name;
        int width, height;
        double resolution;
        std::vector<Value> values;
        AspectMode mode;
        // The unit in which each result is requested, independent of the units stored in the
        // settings.
        SizeUnit units[5];  // pixel width, pixel height, print width, print height, resolution
        // In the same order as units. Quotients are written out, as in 4000.0 / 300, where the
        // decimal form would not be exact.
        double expected[5];
    };
    const SizeUnit px = UnitPixels, in = UnitInch, ppi = UnitPixelsPerInch;
    // All but two rows start from 4000 x 3000. A print width of 10 inch at 300 per inch is 3000
    // pixels, a factor of 0.75, so the height becomes 2250 pixels or 7.5 inch. Pixel and print
    // width together override the source's resolution: 1000 / 5 = 200 per inch, and 750 / 200 =
    // 3.75 inch. A resolution of 50% alone keeps the print size and halves the pixels to 2000 x
    // 1500.
    const Case cases[] = {
        {"nothing set: the source at its resolution", 4000, 3000, 300, {}, AspectInitial, {px, px, in, in, ppi},
         {4000, 3000, 4000.0 / 300, 10, 300}},
        {"print width drives, resolution kept", 4000, 3000, 300, {{DimPrintWidth, UnitInch, 10}}, AspectWidthDrives,
         {px, px, in, in, ppi}, {3000, 2250, 10, 7.5, 300}},
        {"print width in mm asked in mm comes back as stored", 4000, 3000, 300, {{DimPrintWidth, UnitMillimetre, 254}},
         AspectWidthDrives, {px, px, UnitMillimetre, UnitCentimetre, ppi}, {3000, 2250, 254, 19.05, 300}},
        {"pixel width with a resolution", 4000, 3000, 72,
         {{DimPixelWidth, UnitPixels, 1000}, {DimResolutionX, UnitPixelsPerInch, 300}}, AspectWidthDrives,
         {px, px, in, in, ppi}, {1000, 750, 1000.0 / 300, 2.5, 300}},
        {"pixel percent, height follows", 4000, 3000, 300, {{DimPixelWidth, UnitPixelPercent, 50}}, AspectWidthDrives,
         {UnitPixelPercent, px, UnitPrintPercent, UnitPrintPercent, UnitResolutionPercent}, {50, 1500, 50, 50, 100}},
        {"no coupling: the height stays the source's", 4000, 3000, 300, {{DimPixelWidth, UnitPixels, 1000}},
         AspectInitial, {px, UnitPixelPercent, in, in, ppi}, {1000, 100, 1000.0 / 300, 10, 300}},
        {"height drives width", 4000, 3000, 300, {{DimPixelHeight, UnitPixels, 600}}, AspectHeightDrives,
         {px, px, in, in, ppi}, {800, 600, 800.0 / 300, 2, 300}},
        {"stretch", 4000, 3000, 300, {{DimPixelWidth, UnitPixels, 1000}, {DimPixelHeight, UnitPixels, 500}},
         AspectStretch, {px, px, in, in, ppi}, {1000, 500, 1000.0 / 300, 500.0 / 300, 300}},
        {"pixel and print width give the resolution", 4000, 3000, 300,
         {{DimPixelWidth, UnitPixels, 1000}, {DimPrintWidth, UnitInch, 5}}, AspectWidthDrives, {px, px, in, in, ppi},
         {1000, 750, 5, 3.75, 200}},
        {"print percent", 4000, 3000, 300, {{DimPrintWidth, UnitPrintPercent, 50}}, AspectWidthDrives,
         {px, px, in, UnitPrintPercent, ppi}, {2000, 1500, 4000.0 / 600, 50, 300}},
        {"resolution percent rescales pixels", 4000, 3000, 300, {{DimResolutionX, UnitResolutionPercent, 50}},
         AspectInitial, {px, px, in, in, UnitPixelsPerCm}, {2000, 1500, 4000.0 / 300, 10, 150 / 2.54}},
        {"resolution per cm", 4000, 3000, 254, {{DimResolutionX, UnitPixelsPerCm, 50}}, AspectInitial,
         {px, px, UnitCentimetre, in, UnitPixelsPerCm}, {2000, 1500, 4000 * 2.54 / 254, 3000.0 / 254, 50}},
        {"vertical resolution takes no part", 4000, 3000, 300, {{DimResolutionY, UnitPixelsPerInch, 600}},
         AspectInitial, {px, px, in, in, ppi}, {4000, 3000, 4000.0 / 300, 10, 300}},
        {"computed side clamped to the limit", 4000, 3000, 300, {{DimPixelWidth, UnitPixelPercent, 1000}},
         AspectWidthDrives, {px, px, in, in, ppi}, {30000, 30000, 100, 100, 300}},
        {"stored side returned unchanged, unclamped", 4000, 3000, 300, {{DimPixelWidth, UnitPixels, 2000000}},
         AspectWidthDrives, {px, px, in, in, ppi}, {2000000, 30000, 100, 100, 300}},
        {"tiny sides clamped to 1", 4000, 3000, 300, {{DimPixelWidth, UnitPixelPercent, 0.001}}, AspectWidthDrives,
         {px, px, in, in, ppi}, {1, 1, 1.0 / 300, 1.0 / 300, 300}},
        {"units outside the side's group give 0", 4000, 3000, 300, {{DimPixelWidth, UnitPixels, 1000}},
         AspectWidthDrives, {in, UnitPixelsPerInch, px, UnitResolutionPercent, ppi}, {0, 0, 0, 0, 300}},
        {"no unit asked means pixels, inch, per inch", 4000, 3000, 300, {{DimPrintWidth, UnitInch, 10}},
         AspectWidthDrives, {UnitNone, UnitNone, UnitNone, UnitNone, UnitNone}, {3000, 2250, 10, 7.5, 300}},
        {"a source without resolution is taken at the default", 960, 480, 0, {}, AspectInitial,
         {px, px, in, in, ppi}, {960, 480, 10, 5, 96}},
        {"a print width of 0 gives no infinite resolution", 4000, 3000, 300,
         {{DimPixelWidth, UnitPixels, 1000}, {DimPrintWidth, UnitInch, 0}}, AspectWidthDrives, {px, px, in, in, ppi},
         {1000, 1, 0, 1.0 / 300, 300}},
        {"a stored resolution of 0 counts as the source's", 4000, 3000, 300, {{DimResolutionX, UnitPixelsPerInch, 0}},
         AspectInitial, {px, px, in, in, ppi}, {4000, 3000, 4000.0 / 300, 10, 300}},
    };
    for (const Case& c : cases) {
        // Built in a lambda called on the spot, so that the settings can be const while
        // GetOutputSize works on them.
        const mnSizeSettings settings = [&] {
            mnSizeSettings s;
            for (const Value& v : c.values)
                s.SetValue(v.dimension, v.unit, v.value);
            s.SetSizeMode(c.mode);
            return s;
        }();
        // No row expects a negative result, so a -7 left over reveals a place that was never
        // written.
        double out[5] = {-7, -7, -7, -7, -7};
        // The limit applies to computed sides. 1000% of 4000 would be 40000 and comes back as
        // 30000, and the height of 30000 then no longer keeps the proportions. A stored 2000000
        // pixels asked for in pixels returns as it is, yet the print width beside it is 30000 /
        // 300 = 100 inch, worked out from the clamped side.
        EXPECT_TRUE(mnSizeSettings::GetOutputSize(settings, Source(c.width, c.height, c.resolution), &out[0],
                                                  c.units[0], &out[1], c.units[1], &out[2], c.units[2], &out[3],
                                                  c.units[3], &out[4], c.units[4]));
        // The tolerance grows with the expected value but never drops below 1e-9: for 30000 it is
        // 3e-5, for 1 / 300 it stays 1e-9. A purely relative one would be zero wherever 0 is
        // expected.
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-9 * std::max(1.0, std::fabs(c.expected[i])))
                << c.name << ", place " << i;
    }
}

TEST(OutputGeometryTest, NullPlacesAreSkippedAndLimitIsProcessWide)
{
    const mnSizeSettings settings = Make({{DimPixelWidth, UnitPixelPercent, 1000}}, AspectWidthDrives);
    double height = 0;
    {
        // The inner block ends the override before the last check, which then sees the restored
        // limit.
        ScopedMaxOutputSize limit(1000000);
        EXPECT_EQ(GetMaxOutputSize(), 1000000);
        // Four of the five places are null, so the height has to be worked out even though the
        // width it follows from is not requested: ten times 3000 is 30000.
        EXPECT_TRUE(mnSizeSettings::GetOutputSize(settings, Source(4000, 3000, 300), nullptr, UnitPixels, &height,
                                                  UnitPixels, nullptr, UnitInch, nullptr, UnitInch, nullptr,
                                                  UnitPixelsPerInch));
        EXPECT_EQ(height, 30000);
    }
    // Expects the limit the process starts with, so it relies on other tests putting back whatever
    // they change.
    EXPECT_EQ(GetMaxOutputSize(), 30000);
}

TEST(OutputGeometryTest, SourceWithoutPixelsHasNoOutput)
{
    // What a source that failed to open describes: no pixels, no resolution. Every mode and unit must
    // come out as 0 without a division of zeros reaching an integer conversion.
    const std::vector<mnSizeSettings> all = {
        Make({}, AspectInitial),
        Make({{DimPixelWidth, UnitPixelPercent, 50}}, AspectWidthDrives),
        Make({{DimPixelHeight, UnitPixels, 500}}, AspectHeightDrives),
        Make({{DimPrintWidth, UnitPrintPercent, 50}, {DimPrintHeight, UnitInch, 2}}, AspectFitInside),
        Make({{DimResolutionX, UnitResolutionPercent, 50}}, AspectCrop),
    };
    // One missing side is enough for a source to have no output. The last two keep a valid
    // resolution, so the result cannot hinge on the resolution being absent.
    const qm::BasicImageInfo sources[] = {Source(0, 0, 0), Source(0, 300, 72), Source(300, 0, 72)};
    for (const qm::BasicImageInfo& source : sources) {
        for (const mnSizeSettings& settings : all) {
            double out[5] = {-7, -7, -7, -7, -7};
            // Percent units are requested on purpose: they divide by the source's own size or
            // resolution, which is where zero would meet zero. The settings with a fixed height of
            // 500 pixels have to give 0 as well.
            EXPECT_FALSE(mnSizeSettings::GetOutputSize(settings, source, &out[0], UnitPixelPercent, &out[1], UnitPixels,
                                                       &out[2], UnitPrintPercent, &out[3], UnitInch, &out[4],
                                                       UnitResolutionPercent));
            for (double v : out)
                EXPECT_EQ(v, 0);
            // Starting from 9 shows that the outputs are written on failure too; a caller that
            // ignores the result gets 0 x 0 and not stale numbers.
            uint32_t width = 9, height = 9;
            EXPECT_FALSE(mnSizeSettings::GetWholeOutputPixels(settings, source, width, height));
            EXPECT_EQ(width, 0u);
            EXPECT_EQ(height, 0u);
            mnSizeSettings::GetSizeText(settings, source);  // must not trip the sanitizers
        }
    }
}

TEST(OutputGeometryTest, WholeOutputPixels)
{
    // Far above the ordinary sides below, so clamping does not blur the rounding under test. The
    // huge stored sides pass it anyway and end at the largest uint32_t, 4294967295.
    ScopedMaxOutputSize limit(1000000);
    const struct {
        const char* name;
        int width, height;
        std::vector<Value> values;
        AspectMode mode;
        // Fractions round up, 100.2 to 101, except for a tiny excess: 100.0000004 stays 100. A
        // positive side never falls to 0 through that tolerance, so 1e-9 gives 1, while a stored 0
        // remains 0. Fitting inside uses the smaller factor: 4000 x 2000 in a box of 1000 x 100
        // allows 0.25 and 0.05, and 0.05 gives 200 x 100.
        uint32_t expectedWidth, expectedHeight;
    } cases[] = {
        {"fit inside reduces", 4000, 2000, {{DimPixelWidth, UnitPixels, 1000}, {DimPixelHeight, UnitPixels, 1000}},
         AspectFitInside, 1000, 500},
        {"fit inside enlarges", 500, 250, {{DimPixelWidth, UnitPixels, 1000}, {DimPixelHeight, UnitPixels, 1000}},
         AspectFitInside, 1000, 500},
        {"fit inside a tall box", 4000, 2000, {{DimPixelWidth, UnitPixels, 1000}, {DimPixelHeight, UnitPixels, 100}},
         AspectFitInside, 200, 100},
        {"stretch ignores the proportions", 4000, 2000,
         {{DimPixelWidth, UnitPixels, 1000}, {DimPixelHeight, UnitPixels, 1000}}, AspectStretch, 1000, 1000},
        {"a hair above a whole pixel is that pixel", 4000, 2000,
         {{DimPixelWidth, UnitPixels, 100.0000004}, {DimPixelHeight, UnitPixels, 100.2}}, AspectStretch, 100, 101},
        {"huge stored sides stop at the 32-bit range", 4000, 2000,
         {{DimPixelWidth, UnitPixels, 1e300}, {DimPixelHeight, UnitPixels, 5e9}}, AspectStretch, 4294967295u,
         4294967295u},
        {"a stored 0 stays 0", 4000, 2000, {{DimPixelWidth, UnitPixels, 0}, {DimPixelHeight, UnitPixels, 10}},
         AspectStretch, 0, 10},
        {"a positive side within the tolerance is one pixel", 4000, 2000,
         {{DimPixelWidth, UnitPixels, 1e-9}, {DimPixelHeight, UnitPixels, 0.000001}}, AspectStretch, 1, 1},
        {"the smallest positive double is one pixel", 4000, 2000,
         {{DimPixelWidth, UnitPixels, 4.9406564584124654e-324}, {DimPixelHeight, UnitPixels, 0.5}}, AspectStretch,
         1, 1},
        {"a box smaller than a pixel still fits one", 4000, 2000,
         {{DimPixelWidth, UnitPixels, 1e-9}, {DimPixelHeight, UnitPixels, 1e-9}}, AspectFitInside, 1, 1},
    };
    for (const auto& c : cases) {
        mnSizeSettings settings;
        for (const Value& v : c.values)
            settings.SetValue(v.dimension, v.unit, v.value);
        settings.SetSizeMode(c.mode);
        uint32_t width = 0, height = 0;
        // The result is true even in the row whose width is 0. A zero requested by the settings is
        // an answer, unlike a source without pixels.
        EXPECT_TRUE(mnSizeSettings::GetWholeOutputPixels(settings, Source(c.width, c.height, 300), width, height));
        EXPECT_EQ(width, c.expectedWidth) << c.name;
        EXPECT_EQ(height, c.expectedHeight) << c.name;
    }
}

TEST(OutputGeometryTest, ConvertPixelOrPercent)
{
    const struct {
        // Says what the value is given in, true for pixels and false for percent; the unit says
        // what is wanted back. So 800 of 4000 pixels asked as percent is 20, and 25 percent of
        // 4000 asked as pixels is 1000.
        bool pixel;
        SizeUnit unit;
        // Expected is -1 for a unit that is neither pixels nor a size percentage, and 0 where the
        // reference is 0 or not a number, so the two kinds of failure stay distinguishable.
        double value, reference, expected;
    } cases[] = {
        {true, UnitPixels, 800, 4000, 800},        {true, UnitPixelPercent, 800, 4000, 20},
        {true, UnitPrintPercent, 1000, 4000, 25},  {false, UnitPixels, 25, 4000, 1000},
        {false, UnitPixelPercent, 25, 4000, 25},   {true, UnitInch, 800, 4000, -1},
        {true, UnitPixelPercent, 800, 0, 0},       {false, UnitPixels, 50, 0, 0},
        {true, UnitPixelPercent, 800, std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertPixelOrPercent(c.pixel, c.unit, c.value, c.reference), c.expected)
            << c.pixel << " " << c.unit << " " << c.value << " " << c.reference;
}

// ---- Description texts ----------------------------------------------------------------------------------

TEST(SizeDescriptionTest, SizeTexts)
{
    // The expected texts contain decimal points, so the locale is pinned for them.
    testsupport::ScopedLocale scoped("C");
    // Nothing set reads as "100%", and a lone percentage is not repeated for the side that follows
    // it. Other units name both sides, the missing one computed: 1600 of 4000 is 0.4, hence 1200
    // pixels. Pixels are shown whole, so a height of 1000.4 gives a width of 1333.87, printed as
    // 1334. The "@" appears only between a size and a resolution; a resolution alone stands
    // without it.
    const struct {
        std::vector<Value> values;
        AspectMode mode;
        const char* text;
    } cases[] = {
        {{}, AspectInitial, "100%"},
        {{{DimResolutionX, UnitPixelsPerInch, 300}}, AspectInitial, "300 pixels/inch"},
        {{{DimPixelWidth, UnitPixels, 1600}, {DimPixelHeight, UnitPixels, 1200}, {DimResolutionX, UnitPixelsPerInch, 300}},
         AspectStretch, "1600 pixels x 1200 pixels @ 300 pixels/inch"},
        {{{DimPixelWidth, UnitPixelPercent, 50}}, AspectWidthDrives, "50%"},
        {{{DimPixelWidth, UnitPixels, 1600}}, AspectWidthDrives, "1600 pixels x 1200 pixels"},
        {{{DimPixelHeight, UnitPixels, 1000.4}}, AspectHeightDrives, "1334 pixels x 1000 pixels"},
        {{{DimPrintWidth, UnitInch, 8.5}}, AspectWidthDrives, "8.5 inch x 6.375 inch"},
        {{{DimPrintHeight, UnitPrintPercent, 25}, {DimResolutionX, UnitResolutionPercent, 50}}, AspectHeightDrives,
         "25% @ 50%"},
        {{{DimPixelWidth, UnitPixels, 800}, {DimPrintHeight, UnitMillimetre, 25.4}}, AspectStretch,
         "800 pixels x 25.4 mm"},
        {{{DimResolutionX, UnitPixelsPerCm, 118.11}}, AspectInitial, "118.11 pixels/cm"},
    };
    for (const auto& c : cases) {
        mnSizeSettings settings;
        for (const Value& v : c.values)
            settings.SetValue(v.dimension, v.unit, v.value);
        settings.SetSizeMode(c.mode);
        EXPECT_EQ(mnSizeSettings::GetSizeText(settings, Source(4000, 3000, 300)), c.text);
    }
    // The last argument of GetDimensionText picks the width when true and the height when false.
    // With nothing set the text is empty, where GetSizeText would say "100%".
    const mnSizeSettings onlyWidth = Make({{DimPixelWidth, UnitPixels, 1600}}, AspectWidthDrives);
    EXPECT_EQ(mnSizeSettings::GetDimensionText(onlyWidth, Source(4000, 3000, 300), true), "1600 pixels");
    EXPECT_EQ(mnSizeSettings::GetDimensionText(Make({}, AspectInitial), Source(4000, 3000, 300), false), "");
}

// ---- Method text ----------------------------------------------------------------------------------------

const FilterSettingInfo kTextInfos[] = {
    {1, "Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
    {1, "Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
    {1, "Fine-tuning", kSettingGroup, -1, 1, L"", L""},
    {1, "Use anti-aliasing", kSettingBoolean, 0, 1, L"aa", L"antialiasing"},
};

// A Filter that does no image work: Process is empty and the progress is constant. The flag gives
// two variants, one with settings and a preset and one with neither.
class TextMethod : public Filter {
public:
    explicit TextMethod(bool withSettings) : m_withSettings(withSettings) {}
    void RegisterBuiltInPresets() override
    {
        if (!m_withSettings)
            return;
        // The descriptions come before the preset, whose values are addressed by row of
        // kTextInfos: 1 is the intensity and 3 the anti-aliasing.
        AddSettingInfos(kTextInfos, std::size(kTextInfos));
        auto* preset = new mnMethodPreset(*this, "Photo - Soft");
        preset->SetSettingValue(1, 1.5f);
        preset->SetSettingValue(3, 1.0f);
        InsertPreset(preset, -1);
    }
    uint32_t GetCode() const override { return 0x74787474; }
    float GetPassProgress() override { return 0; }
    // Hands the flag on, so a new instance is of the same variant and reports the same name and
    // id.
    Filter* NewInstance() const override { return new TextMethod(m_withSettings); }
    void Process(ImageAccessor&, const IxaRectF&, ImageAccessor&, const IxaRect&, mnMethodJob&, bool,
                 uint32_t) override
    {}
    wxString GetDisplayName() const override { return m_withSettings ? "Text Method" : "Bare"; }
    // The ids differ by variant because the test has both registered at the same time.
    wxString GetId() const override { return m_withSettings ? "textmethod" : "bare"; }

private:
    bool m_withSettings;
};

TEST(SizeDescriptionTest, MethodTexts)
{
    testsupport::ScopedLocale scoped("C");
    auto* method = new TextMethod(true);
    auto* bare = new TextMethod(false);
    // The test never calls RegisterBuiltInPresets or picks a preset itself. The first text below
    // still names "Photo - Soft", so registration has to bring the method's presets and starting
    // values into place.
    RegisterMethod(method, nullptr);
    RegisterMethod(bare, nullptr);

    EXPECT_EQ(GetMethodText(*method), "Text Method (Photo - Soft)");
    // 2.125 is exactly representable as a float, which makes it a true tie at two decimals; the
    // text expects it rounded up to 2.13. Once the values match no preset, the settings are listed
    // by short name, without the space that precedes a preset name.
    method->SetSettingValue(1, 2.125f);  // no preset holds this any more
    EXPECT_EQ(GetMethodText(*method), "Text Method(in:2.13, aa:Yes)");
    // The switch is listed only while it is off, as "nousm:Yes", which is why it was absent from
    // the previous text. Turning a number's state off works the other way and removes "in" from
    // the list.
    method->SetSettingState(0, 0);
    method->SetSettingState(1, 0);
    // This changes the value and not the state, so the entry stays and reads "aa:No". Only
    // clearing its state, further down, takes it out of the text.
    method->SetSettingValue(3, 0.0f);
    EXPECT_EQ(GetMethodText(*method), "Text Method(nousm:Yes, aa:No)");
    method->SetSettingState(3, 0);
    EXPECT_EQ(GetMethodText(*method), "Text Method(nousm:Yes)");
    method->SetSettingState(0, 1);  // nothing left to list
    EXPECT_EQ(GetMethodText(*method), "Text Method()");
    // Without settings the one preset, "Custom-made", equals the method's (empty) values.
    EXPECT_EQ(GetMethodText(*bare), "Bare (Custom-made)");
    // The registry outlives this test, so it is emptied for the ones that follow. It comes last
    // because the texts above still need both methods.
    UnregisterAllMethods();
}

}  // namespace
