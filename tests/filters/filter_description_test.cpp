/*
 * Feeds header strings to GfxFilterDescription and checks the values it parses out of them. A
 * header is a run of items, each a \x01 byte and a key, with a \x02 byte before the value if there
 * is one. The parameter definitions found in a header go on to FilterParams, which splits them
 * into named parameters with values. Many of the tests run their body through RunInEachLocale,
 * since parsing must give the same result whatever the process locale is.
 */
#include "filters/filter_description.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "filters/filter_parameters.h"
#include "filters/locale_passes.h"

namespace {

using Item = std::pair<const char*, const char*>;

// Builds a header from (key, value) items; a null value makes the key a flag word.
std::string Header(std::initializer_list<Item> items)
{
    // The items {"id", "1"} and {"masking", nullptr} become \x01id\x02" followed by 1, then
    // \x01masking. An empty but non-null value would still write the \x02 byte.
    std::string header;
    for (const Item& item : items) {
        header += '\x01';
        header += item.first;
        if (item.second) {
            header += '\x02';
            header += item.second;
        }
    }
    return header;
}

// Reduces the format list to numbers that can be compared at once. A custom format without an lcms
// type is listed as 29; the Lab formats give their lcms type word.
std::vector<int> FormatCodes(const GfxFilterDescription& description)
{
    std::vector<int> codes;
    for (const PixelFormat& format : description.GetPixelFormats())
        codes.push_back(format.IsCustom() && format.GetLcmsType() == 0 ? 29 : format.GetCode());
    return codes;
}

// Copies the list into standard strings, which the test macros can compare and print.
std::vector<std::string> Names(const Strings& list)
{
    std::vector<std::string> names;
    for (int64_t i = 0; i < list.Count(); ++i)
        names.push_back(list[i].c_str());
    return names;
}

// The literals are split after some \x02 escapes because a hex escape swallows every hex digit
// that follows: unsplit, the 0 of 0x1098 or the F of Fix would become part of the escape.
const char kExposureHeader[] =
    "\x01id\x02" "0x1098\x01name\x02" "Fix Exposure\x01params\x02"
    "pct Brighten; def=50;pct Darken; def=50;double Radius; min=0; max=50; def=21;";

// Semicolons end parameters and attributes alike, so a new parameter is recognised by its type
// word. Spacing after them varies, and Film Grain names def before max, so neither may matter to
// the parser.
const char kVeltraMaxHeader[] =
    "\x01id\x02" "0xA002\x01name\x02Veltra Max\x01params\x02"
    "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "
    "double sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; int destWidth; "
    "min=0; max=-1; int destHeight; min=0; max=-1;double Reduce Artifacts; max=100; def=25;double Sharpness; "
    "max=100; def=100;double Intensity; max=5; def=0;double Radius; max=10; def=0;double Film Grain; def=0; "
    "max=100;double Crispness; max=100; def=0;pct Vibrance; def=0;pct Brighten Shadows; def=0;pct Fix "
    "Overexposure; def=0;opt Type; items=CPU Only|CPU + GPU; def=0;";

// Only an id is given, so everything else shows what a missing item means. The id is read as
// hexadecimal: 0x1098 is 4248.
TEST(FilterDescription, AbsentItemsTakeTheirDefaults)
{
    const GfxFilterDescription description(Header({{"id", "0x1098"}}).c_str());
    EXPECT_EQ(description.GetId(), 4248);
    EXPECT_EQ(description.GetName(), "");
    EXPECT_EQ(description.GetParamDefinitions(), "");
    EXPECT_EQ(Names(description.GetInputNames()), std::vector<std::string>({"Input 1"}));
    EXPECT_EQ(Names(description.GetOutputNames()), std::vector<std::string>({"Output 1"}));
    EXPECT_EQ(Names(description.GetBitsPerChannel()), std::vector<std::string>({"8"}));
    EXPECT_EQ(Names(description.GetColourModels()), std::vector<std::string>({"ARGB"}));
    EXPECT_EQ(description.GetResourceImageNames().Count(), 0);
    EXPECT_EQ(description.GetPrecopyInput(), -1);
    EXPECT_EQ(description.GetUniqueInputMask(), 0);
    EXPECT_EQ(description.GetFlags(), 0);
    // The default model ARGB at the default depth 8 gives 22, and the custom format closes the
    // list.
    EXPECT_EQ(FormatCodes(description), std::vector<int>({22, 29}));
    EXPECT_TRUE(description.GetPixelFormats().back().IsCustom());
}

// The list has models times depths entries plus the closing custom one, and the depth changes
// fastest. GRAY|ARGB with 8|16 gives 10, 11 for GRAY, then 22, 27 for ARGB, then 29.
TEST(FilterDescription, PixelFormatsAreModelsTimesDepths)
{
    RunInEachLocale([&] {
        struct Case {
            const char* what;
            const char* models;
            const char* depths;
            std::vector<int> codes;
        };
        // Names are trimmed but their case counts: in the last row gray is unknown, as are HSV and
        // depth 32. Only RGB at 8 bits gets a real code, in place 4 of 3 * 2 + 1 entries.
        const Case cases[] = {
            {"two models, two depths, model-major", "GRAY|ARGB", "8|16", {10, 11, 22, 27, 29}},
            {"every model at 8 bits", "GRAY|AGRAY|RGB|BGR|ARGB|CMYK", "8", {10, 12, 20, 19, 22, 23, 29}},
            {"every model at 16 bits", "GRAY|AGRAY|RGB|BGR|ARGB|CMYK", "16", {11, 13, 25, 24, 27, 28, 29}},
            {"Lab as type words", "LAB", "8|16", {int(TYPE_Lab_8), int(TYPE_Lab_16), 29}},
            {"blanks around names dropped", " RGB | GRAY ", " 16 ", {25, 11, 29}},
            // Unknown names hold their place with the empty format, so positions stay model x depth.
            {"unknown model and depth", "gray|HSV|RGB", "8|32", {0, 0, 0, 0, 20, 0, 29}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const GfxFilterDescription description(
                Header({{"id", "1"}, {"colormodels", c.models}, {"bitsperchannel", c.depths}}).c_str());
            EXPECT_EQ(FormatCodes(description), c.codes);
        }
    });
}

// Items take effect in header order, so those that refer to inputs must follow the ones that
// create them. A precopy of -1 means no input was chosen.
TEST(FilterDescription, InputsPrecopyAndUniqueMasks)
{
    RunInEachLocale([&] {
        struct Case {
            const char* what;
            std::string header;
            std::vector<std::string> inputs;
            int precopy;
            int uniqueMask;
        };
        // In the unique masks bit n stands for input n: 0|2|9 with four inputs sets bits 0 and 2
        // and drops the 9, while allunique sets every bit. Names match by exact case, so
        // mask|Source marks Source alone and gives 1, not 3. An explicit count of zero is kept,
        // unlike a missing count, which gives one input.
        const Case cases[] = {
            {"numbered inputs, precopy by number", Header({{"input_num", "3"}, {"precopy_nr", "1"}}),
             {"Input 1", "Input 2", "Input 3"}, 1, 0},
            {"unknown precopy name", Header({{"input_num", "3"}, {"precopy_name", "Mask"}}),
             {"Input 1", "Input 2", "Input 3"}, -1, 0},
            {"precopy number past the inputs", Header({{"input_num", "2"}, {"precopy_nr", "5"}}),
             {"Input 1", "Input 2"}, -1, 0},
            {"named inputs, precopy by name with case",
             Header({{"input_names", "Source|Mask"}, {"precopy_name", "Mask"}, {"unique_names", "mask|Source"}}),
             {"Source", "Mask"}, 1, 1},
            {"unique numbers", Header({{"input_num", "4"}, {"unique_nrs", "0|2|9"}}),
             {"Input 1", "Input 2", "Input 3", "Input 4"}, -1, 0b101},
            {"allunique", Header({{"input_num", "2"}, {"allunique", nullptr}}), {"Input 1", "Input 2"}, -1, -1},
            {"inputs named after a precopy item come too late", Header({{"precopy_nr", "0"}, {"input_num", "1"}}),
             {"Input 1"}, -1, 0},
            {"zero inputs stay zero", Header({{"input_num", "0"}}), {}, -1, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const GfxFilterDescription description(c.header.c_str());
            EXPECT_EQ(Names(description.GetInputNames()), c.inputs);
            // The outputs keep their default name whatever the input items say.
            EXPECT_EQ(Names(description.GetOutputNames()), std::vector<std::string>({"Output 1"}));
            EXPECT_EQ(description.GetPrecopyInput(), c.precopy);
            EXPECT_EQ(description.GetUniqueInputMask(), c.uniqueMask);
        }
    });
}

TEST(FilterDescription, HugeInputCountIsCut)
{
    // The number itself fits in an int, so it is the limit on the count that acts here and not a
    // failed conversion. Without it the parser would build two billion names.
    const GfxFilterDescription description(Header({{"input_num", "2000000000"}}).c_str());
    EXPECT_EQ(description.GetInputNames().Count(), GfxFilterDescription::kMaxInputCount);
}

// A flag is a key without a value. Case and surrounding blanks are ignored, and an unknown word
// sets nothing.
TEST(FilterDescription, FlagWordsSetTheirBits)
{
    RunInEachLocale([&] {
        struct Case {
            const char* word;
            int bit;
        };
        const Case cases[] = {
            {"animated", 1},        {"masking", 2},        {"colors_only", 4},      {"nothreading", 8},
            {"noblockpartition", 16}, {"overpartition", 32}, {"custompartition", 64}, {"guidependsonparams", 128},
            {" OverPartition\t", 32}, {"unknownflag", 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.word);
            const GfxFilterDescription description(Header({{c.word, nullptr}}).c_str());
            EXPECT_EQ(description.GetFlags(), c.bit);
        }
        // Flags add up across items: 8 for nothreading and 2 for masking give 10.
        const GfxFilterDescription both(Header({{"nothreading", nullptr}, {"masking", nullptr}}).c_str());
        EXPECT_EQ(both.GetFlags(), 8 | 2);
    });
}

// The raw header mixes good items with odd ones. The second name item has two \x02 bytes and is
// dropped whole, so the name stays Blur and does not become a; the items with empty or blank keys
// are passed over as well.
TEST(FilterDescription, KeysFoldAndTrimAndOddItemsAreIgnored)
{
    RunInEachLocale([&] {
        const GfxFilterDescription description(
            "\x01 ID \x02\t0x20 \x01NaMe\x02  Blur  \x01name\x02" "a\x02" "b\x01\x01\x02\x01 \x01useRes_Textures");
        EXPECT_EQ(description.GetId(), 32);
        EXPECT_EQ(description.GetName(), "Blur");
        const std::vector<std::string> textures = Names(description.GetResourceImageNames());
        // Must stop the test on a mismatch, since front and back are undefined on an empty vector.
        ASSERT_EQ(textures.size(), 9u);
        EXPECT_EQ(textures.front(), "textures\\Canvas 1");
        EXPECT_EQ(textures.back(), "textures\\Stitching 2");
    });
}

TEST(FilterDescription, ParamsSubstituteTexturesAndBlendModes)
{
    RunInEachLocale([&] {
        const GfxFilterDescription description(
            Header({{"params", "opt Texture; items=%TEXTURES;opt Blend; items=%BLENDMODES; def=12;"}}).c_str());
        FilterParams params(description.GetParamDefinitions());
        EXPECT_EQ(params.GetAttribute(0, "items", ""),
                  "Canvas 1|Canvas 2|Canvas 3|Cracks|Crosshatch|Sandstone 1|Sandstone 2|Stitching 1|Stitching 2");
        EXPECT_EQ(params.GetAttribute(1, "items", ""),
                  "Normal|Darken|Lighten|Add|Subtract|Multiply|Screen|Exclusion|Difference|Negative|Color Dodge|"
                  "Color Burn|Overlay|Soft Light|Medium Light|Hard Light|Gamma");
        // def counts the items from zero: Normal is 0, Color Burn 11 and Overlay 12.
        EXPECT_EQ(params.GetValueText(1), "Overlay");
    });
}

TEST(FilterDescription, BuiltInHeadersParseIntoTheirParameters)
{
    RunInEachLocale([] {
        const GfxFilterDescription exposure(kExposureHeader);
        EXPECT_EQ(exposure.GetId(), 0x1098);
        EXPECT_EQ(exposure.GetName(), "Fix Exposure");
        const FilterParams exposureParams(exposure.GetParamDefinitions());
        EXPECT_EQ(exposureParams.GetCount(), 3);
        // Values are listed in definition order, one Name=value per line, with no newline after
        // the last.
        EXPECT_EQ(exposureParams.GetValuesText(), "Brighten=50\nDarken=50\nRadius=21");

        const GfxFilterDescription veltraMax(kVeltraMaxHeader);
        EXPECT_EQ(veltraMax.GetId(), 0xA002);
        const FilterParams veltraParams(veltraMax.GetParamDefinitions());
        // Eight source and destination values come first, then nine adjustments, then Type.
        EXPECT_EQ(veltraParams.GetCount(), 18);
        const string text = veltraParams.GetValuesText();
        const std::string values(text.c_str());
        // Takes the text after the last newline, which is the final parameter. An opt value is
        // shown as the item's name, not as its index 0.
        EXPECT_EQ(values.substr(values.rfind('\n') + 1), "Type=CPU Only");
        // The newlines at both ends make whole lines match, so Sharpness=1000 would not pass for
        // 100.
        EXPECT_NE(values.find("\nReduce Artifacts=25\nSharpness=100\n"), std::string::npos) << values;
        EXPECT_EQ(veltraParams.GetDouble(veltraParams.FindParam("reduce artifacts"), 0), 25.0);
    });
}

}  // namespace

namespace {

// Covers a null pointer, an empty text, lone separators, a key with an empty value and an id that
// is no number. Each must end in the same state as a header without items, with id 0 and no
// parameters.
TEST(FilterDescription, HostileHeadersGiveTheDefaults)
{
    const char* headers[] = {nullptr, "", "\x01", "\x01id\x02", "\x02\x02\x01\x02", "\x01id\x02zz"};
    for (const char* header : headers) {
        // The null header needs a text of its own here, because the trace would otherwise be given
        // a null string to print.
        SCOPED_TRACE(header ? header : "(null)");
        const GfxFilterDescription description(header);
        EXPECT_EQ(description.GetId(), 0);
        EXPECT_EQ(description.GetInputNames().Count(), 1);
        EXPECT_EQ(FormatCodes(description), std::vector<int>({22, 29}));
        const FilterParams params(description.GetParamDefinitions());
        EXPECT_EQ(params.GetCount(), 0);
    }
    // FilterParams is also built straight from null, since it can be used without a description in
    // front of it.
    const FilterParams fromNull(nullptr);
    EXPECT_EQ(fromNull.GetValuesText(), "");
}

}  // namespace
