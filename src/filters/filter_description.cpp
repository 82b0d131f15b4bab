/*
 * Turns the tagged text of a filter header into lists, flags, an input mask and an array of pixel
 * formats. The constructor drives it all in one pass: it cuts the text into items, and an item
 * with a key and a value changes the fields through one helper while a lone word goes to another.
 * Items take effect in header order, so one that refers to an input by name or number finds only
 * inputs that earlier items added. Defaults are filled in after the last item, and the format
 * array is built last because it combines the finished colour-model and depth lists.
 */
#include "filters/filter_description.h"

#include <lcms2.h>

#include "filters/filter_value_text.h"

namespace {

// An item opens with 0x01; 0x02 parts its key from its value.
constexpr const char* kItemStart = "\x01";
constexpr const char* kValueStart = "\x02";

// Serves both the %TEXTURES choices and the resource images of useres_textures, so an edit here
// changes the two together. A name must not contain a bar, since JoinNames uses it as the
// separator.
const char* const kTextureNames[] = {
    "Canvas 1", "Canvas 2", "Canvas 3", "Cracks", "Crosshatch",
    "Sandstone 1", "Sandstone 2", "Stitching 1", "Stitching 2",
};

const char* const kBlendModeNames[] = {
    "Normal", "Darken", "Lighten", "Add", "Subtract", "Multiply", "Screen", "Exclusion", "Difference",
    "Negative", "Color Dodge", "Color Burn", "Overlay", "Soft Light", "Medium Light", "Hard Light", "Gamma",
};

struct FlagWord {
    const char* word;
    uint8_t bit;
};

// Words are compared after the constructor has lower-cased them, so an entry with a capital letter
// would not be matched.
const FlagWord kFlagWords[] = {
    {"animated", GfxFilterDescription::FlagAnimated},
    {"masking", GfxFilterDescription::FlagMasking},
    {"colors_only", GfxFilterDescription::FlagColorsOnly},
    {"nothreading", GfxFilterDescription::FlagNoThreading},
    {"noblockpartition", GfxFilterDescription::FlagNoBlockPartition},
    {"overpartition", GfxFilterDescription::FlagOverPartition},
    {"custompartition", GfxFilterDescription::FlagCustomPartition},
    {"guidependsonparams", GfxFilterDescription::FlagGuiDependsOnParams},
};

struct ModelFormats {
    const char* model;
    PixelFormat depth8;
    PixelFormat depth16;
};

PixelFormat FormatFor(const string& model, const string& depth)
{
    // Built on the first call, so it is ready even when a description is constructed during static
    // initialisation. The RGB and BGR names select layouts of the opposite name, and ARGB selects
    // BGRA.
    static const ModelFormats kModels[] = {
        {"GRAY", PixelFormat(PixelLayoutGray8), PixelFormat(PixelLayoutGray16)},
        {"AGRAY", PixelFormat(PixelLayoutGrayAlpha8), PixelFormat(PixelLayoutGrayAlpha16)},
        {"RGB", PixelFormat(PixelLayoutBGR8), PixelFormat(PixelLayoutBGR16)},
        {"BGR", PixelFormat(PixelLayoutRGB8), PixelFormat(PixelLayoutRGB16)},
        {"ARGB", PixelFormat(PixelLayoutBGRA8), PixelFormat(PixelLayoutBGRA16)},
        {"CMYK", PixelFormat(PixelLayoutCMYK8), PixelFormat(PixelLayoutCMYK16)},
        {"LAB", PixelFormat::FromLcmsType(TYPE_Lab_8), PixelFormat::FromLcmsType(TYPE_Lab_16)},
    };
    for (const ModelFormats& row : kModels) {
        if (model != row.model)
            continue;
        if (depth == "8")
            return row.depth8;
        if (depth == "16")
            return row.depth16;
        // A known model with an unknown depth ends here and gets the empty format, as an unknown
        // model does.
        break;
    }
    return PixelFormat();
}

string JoinNames(const char* const* names, size_t count, const char* prefix)
{
    string joined;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            joined.AppendChar('|');
        joined += prefix;
        joined += names[i];
    }
    return joined;
}

// A bar-separated list of a header, without blanks around its names and without empty names.
void AddListItems(Strings& list, const char* text)
{
    // Splitting into a local list keeps the trimming away from entries already in the target, so a
    // repeated key extends its list.
    Strings pieces;
    pieces.Split(text, "|");
    pieces.TrimAll();
    pieces.RemoveEmpty();
    list.AddAll(pieces);
}

// Inputs made by input_num and the lookups in FindNumberedInput both get their spelling here; the
// two must agree or numbered references find nothing.
string NumberedName(const char* prefix, int64_t n)
{
    return string::Format("%0s%1l", prefix, n);
}

}  // namespace

GfxFilterDescription::GfxFilterDescription(const char* header)
{
    Strings items;
    items.Split(header, kItemStart);
    for (int64_t i = 0; i < items.Count(); ++i) {
        Strings parts;
        parts.Split(items[i], kValueStart);
        parts.TrimAll();
        parts.RemoveEmpty();
        // Empty parts are gone by now, so a key with an empty value counts as a lone word, and an
        // item with more than two parts is skipped.
        if (parts.Count() == 1)
            ParseFlagWord(parts[0].Lower());
        else if (parts.Count() == 2)
            ParseItem(parts[0].Lower(), parts[1]);
    }

    // The flag, not an empty list, decides: "input_num" of 0 leaves a filter without inputs, while
    // a header with neither input key gets "Input 1".
    if (!m_inputsGiven)
        m_inputNames.Add(NumberedName("Input ", 1));
    m_outputNames.Add(NumberedName("Output ", 1));
    if (m_bitsPerChannel.Count() == 0)
        m_bitsPerChannel.Add("8");
    if (m_colourModels.Count() == 0)
        m_colourModels.Add("ARGB");
    BuildPixelFormats();
}

void GfxFilterDescription::ParseItem(const string& key, const string& value)
{
    if (key == "id") {
        m_id = ParseFilterNumber(value);
    } else if (key == "name") {
        m_name = value;
    } else if (key == "params") {
        const size_t textureCount = sizeof(kTextureNames) / sizeof(kTextureNames[0]);
        const size_t blendCount = sizeof(kBlendModeNames) / sizeof(kBlendModeNames[0]);
        m_paramDefinitions = value.Replace("%TEXTURES", JoinNames(kTextureNames, textureCount, ""))
                                 .Replace("%BLENDMODES", JoinNames(kBlendModeNames, blendCount, ""));
    } else if (key == "input_num") {
        m_inputsGiven = true;
        // A zero or negative count adds no names, as the loop below then never runs.
        int32_t n = ParseFilterNumber(value);
        if (n > kMaxInputCount)
            n = kMaxInputCount;
        for (int32_t i = 1; i <= n; ++i)
            m_inputNames.Add(NumberedName("Input ", i));
    } else if (key == "input_names") {
        m_inputsGiven = true;
        AddListItems(m_inputNames, value);
    } else if (key == "precopy_nr") {
        m_precopyInput = FindNumberedInput(ParseFilterNumber(value));
    } else if (key == "precopy_name") {
        m_precopyInput = int(m_inputNames.Find(value, 0, true));
    } else if (key == "unique_nrs") {
        Strings numbers;
        AddListItems(numbers, value);
        for (int64_t i = 0; i < numbers.Count(); ++i)
            SetUniqueInput(FindNumberedInput(ParseFilterNumber(numbers[i])));
    } else if (key == "unique_names") {
        Strings names;
        AddListItems(names, value);
        for (int64_t i = 0; i < names.Count(); ++i)
            SetUniqueInput(int(m_inputNames.Find(names[i], 0, true)));
    } else if (key == "useresimg") {
        AddListItems(m_resourceImageNames, value);
    } else if (key == "colormodels") {
        AddListItems(m_colourModels, value);
    } else if (key == "bitsperchannel") {
        AddListItems(m_bitsPerChannel, value);
    }
}

void GfxFilterDescription::ParseFlagWord(const string& word)
{
    if (word == "allunique") {
        // All 32 bits set, so later unique_nrs or unique_names items cannot narrow the mask.
        m_uniqueInputMask = -1;
        return;
    }
    if (word == "useres_textures") {
        for (const char* texture : kTextureNames)
            m_resourceImageNames.Add(string("textures\\") + texture);
        return;
    }
    for (const FlagWord& flag : kFlagWords) {
        if (word == flag.word)
            m_flags = uint8_t(m_flags | flag.bit);
    }
}

// Header numbers start at 0 but names at 1, so 0 looks for "Input 1". The sum is made in 64 bits
// so that the largest 32-bit number does not overflow. The search goes by name, so inputs named
// otherwise through input_names are not found by position.
int GfxFilterDescription::FindNumberedInput(int32_t n) const
{
    return int(m_inputNames.Find(NumberedName("Input ", int64_t(n) + 1), 0, true));
}

// Bits accumulate over calls: inputs 0 and 2 give mask 5. The shift is done unsigned so that input
// 31 can use the top bit.
void GfxFilterDescription::SetUniqueInput(int inputIndex)
{
    // The mask has one bit per input index; an index past its 32 bits has no bit to set.
    if (inputIndex >= 0 && inputIndex < 32)
        m_uniqueInputMask = int(uint32_t(m_uniqueInputMask) | (uint32_t(1) << inputIndex));
}

// Depth varies fastest: models RGB and CMYK with depths 8 and 16 give RGB 8, RGB 16, CMYK 8, CMYK
// 16, so CMYK 16 sits at 1 * 2 + 1 = 3 and the end entry at 4.
void GfxFilterDescription::BuildPixelFormats()
{
    const int64_t depths = m_bitsPerChannel.Count();
    m_pixelFormats.reserve(size_t(m_colourModels.Count() * depths + 1));
    for (int64_t c = 0; c < m_colourModels.Count(); ++c) {
        for (int64_t d = 0; d < depths; ++d)
            m_pixelFormats.push_back(FormatFor(m_colourModels[c], m_bitsPerChannel[d]));
    }
    m_pixelFormats.push_back(PixelFormat::FromLcmsType(0));
}
