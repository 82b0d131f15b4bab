// FilterParams: the typed parameters of one filter instance, defined by a description's parameter
// text, with all current values in one byte block so the whole state can be copied, compared or
// hashed as one piece. Values are found by walking the block, so filters read them once per run.
// One owner (a filter host); readers on several threads are fine while nothing writes. Locks nothing
// except the process-wide seed generator that "seed" defaults draw from.
// Nothing fails: an index outside the parameters (FindParam's -1 included) or a parameter of another
// type reads as the neutral value (0, 0.0, empty text) and setters ignore it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/ptr_list.h"
#include "foundation/text.h"
#include "foundation/text_list.h"
#include "image/byte_buffer.h"

// A "font" parameter's value.
struct FontInfo {
    string faceName = "Arial";
    int size = 25;
    int colour = 0xFFFFFF;
    int extra1 = 0;
    int extra2 = 0;
};

class FilterParams {
public:
    // The numbers are the parameter types of the definition text's type words.
    enum Type : int {
        TypeUnknown = -1,
        TypeInt = 0,
        TypePct = 1,
        TypeBool = 2,
        TypeSeed = 3,
        TypeAngle = 4,
        TypeOpt = 5,
        TypeColor = 6,
        TypeDouble = 7,
        TypePos = 8,
        TypeFont = 9,
        TypeText = 10,
        TypeAspectRatio = 11,
        TypeHistogram = 12,
        TypeGuiLabel = 13,
    };
    enum AspectMode : int { AspectFree = 0, AspectPortrait = 1, AspectLandscape = 2 };

    FilterParams();
    explicit FilterParams(const char* definitionText);
    virtual ~FilterParams();
    FilterParams(const FilterParams&) = delete;
    FilterParams& operator=(const FilterParams&) = delete;

    // Drops every parameter and value, parses the definitions and stores every default.
    void SetDefinitions(const char* definitionText);

    int GetCount() const { return int(m_types.size()); }
    int GetType(int index) const;
    string GetName(int index) const;
    // First parameter of that name, A-Z folded; -1 when none.
    int FindParam(const char* name) const;

    int GetInt(int index, int scale) const;
    double GetDouble(int index, double scale) const;
    void SetInt(int index, int value);
    void SetDouble(int index, double value);
    // By FindParam's name; nothing when there is no such parameter.
    void SetInt(const char* name, int value) { SetInt(FindParam(name), value); }
    void SetDouble(const char* name, double value) { SetDouble(FindParam(name), value); }
    IxaPoint GetPos(int index, int width, int height) const;
    // False, and the record untouched, when the index holds no font.
    bool GetFont(int index, FontInfo& font) const;
    string GetText(int index) const;
    void GetAspectRatio(int index, double& ratio, int& mode) const;
    // False, and the values untouched, when the index holds no histogram.
    bool GetHistogram(int index, int values[3]) const;

    string GetValueText(int index) const;
    // "name=value" lines joined by line feeds; with a bar-separated name list only those names.
    string GetValuesText(const char* nameList = nullptr) const;
    uint32_t GetValuesHash() const;

    // The first attribute of the parameter whose key matches (A-Z folded), else the default.
    string GetAttribute(int index, const char* key, const char* defaultValue) const;
    // These parse the attribute; an empty text counts as absent.
    int GetAttributeInt(int index, const char* key, int defaultValue) const;
    double GetAttributeDouble(int index, const char* key, double defaultValue) const;
    IxaPoint GetAttributePair(int index, const char* key, int defaultX, int defaultY) const;

private:
    bool IsIndex(int index) const { return index >= 0 && index < GetCount(); }
    // Byte offset of the parameter's value in the block, or -1 when the block does not hold it.
    int64_t FindValue(int index) const;
    int64_t ValueSizeAt(int type, int64_t offset) const;
    bool ReadBytes(int index, int64_t offsetInValue, void* bytes, int64_t count) const;
    void WriteBytes(int index, const void* bytes, int64_t count);
    int32_t ReadInt32(int index, int64_t offsetInValue) const;
    void AppendBytes(const void* bytes, uint64_t count);
    void AppendInt32(int32_t value);
    void AppendDefault(int index);
    // The attribute's [min, max], with `upper` < `lower` meaning unbounded.
    void GetIntRange(int index, int64_t& lower, int64_t& upper) const;
    void GetDoubleRange(int index, double& lower, double& upper) const;

    ByteBuffer m_values;
    string m_definitions;
    std::vector<int> m_types;
    Strings m_names;
    // Every parameter's attributes in two flat lists, the parameter's own from the end of the one
    // before up to its entry in m_attributeEnds: a list per parameter made a graph of many sub-filters
    // allocate and first touch megabytes before its first row.
    Strings m_attributeKeys;
    Strings m_attributeValues;
    std::vector<int64_t> m_attributeEnds;
};
