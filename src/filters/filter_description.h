// GfxFilterDescription: the parsed form of a filter's compiled-in description header (identity, name,
// parameter definitions, inputs and outputs, threading hints, accepted pixel formats).
// Parsed once in the constructor and read-only afterwards, so any thread may read a description.
// The description owns its lists and its pixel-format array; a new header makes a new description.
// Parsing never fails: unknown keys and flag words are ignored, a missing number reads as 0, a name
// that is not among the inputs sets nothing. Colour-model or depth names outside the known table
// give the empty pixel format at their place, so positions stay model x depth.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text.h"
#include "foundation/text_list.h"
#include "image/pixel_format.h"

class GfxFilterDescription {
public:
    // Bits of GetFlags().
    enum Flag : uint8_t {
        FlagAnimated = 1,
        FlagMasking = 2,
        FlagColorsOnly = 4,
        FlagNoThreading = 8,
        FlagNoBlockPartition = 16,
        FlagOverPartition = 32,
        FlagCustomPartition = 64,
        FlagGuiDependsOnParams = 128,
    };
    // input_num is a count of inputs to name; a unique-input mask has room for 32 of them, and no
    // header needs more than a few, so larger counts are cut here.
    static constexpr int kMaxInputCount = 32;

    explicit GfxFilterDescription(const char* header);
    GfxFilterDescription(const GfxFilterDescription&) = delete;
    GfxFilterDescription& operator=(const GfxFilterDescription&) = delete;

    int GetId() const { return m_id; }
    const string& GetName() const { return m_name; }
    // A registry may show a filter under another name than its header's.
    void SetName(const string& name) { m_name = name; }
    // With the texture and blend-mode lists already substituted.
    const string& GetParamDefinitions() const { return m_paramDefinitions; }
    const Strings& GetInputNames() const { return m_inputNames; }
    const Strings& GetOutputNames() const { return m_outputNames; }
    const Strings& GetResourceImageNames() const { return m_resourceImageNames; }
    const Strings& GetBitsPerChannel() const { return m_bitsPerChannel; }
    const Strings& GetColourModels() const { return m_colourModels; }
    int GetPrecopyInput() const { return m_precopyInput; }
    int GetUniqueInputMask() const { return m_uniqueInputMask; }
    uint8_t GetFlags() const { return m_flags; }
    // Models x depths entries, model c and depth d at c * depths + d, then one end entry of id 29.
    const std::vector<PixelFormat>& GetPixelFormats() const { return m_pixelFormats; }

private:
    void ParseItem(const string& key, const string& value);
    void ParseFlagWord(const string& word);
    // Index of the input named "Input " followed by n + 1, or -1.
    int FindNumberedInput(int32_t n) const;
    void SetUniqueInput(int inputIndex);
    void BuildPixelFormats();

    int m_id = 0;
    string m_name;
    string m_paramDefinitions;
    Strings m_inputNames;
    Strings m_outputNames;
    Strings m_resourceImageNames;
    Strings m_bitsPerChannel;
    Strings m_colourModels;
    int m_precopyInput = -1;
    int m_uniqueInputMask = 0;
    uint8_t m_flags = 0;
    bool m_inputsGiven = false;
    std::vector<PixelFormat> m_pixelFormats;
};
