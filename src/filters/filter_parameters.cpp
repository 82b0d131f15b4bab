/*
 * Parses a filter's definition text into typed, named parameters and keeps their current values in
 * one packed byte block. SetDefinitions splits the text into types, names and attributes, then
 * writes the text itself and the defaults, in parameter order, into m_values. No offsets are
 * stored: FindValue walks the sizes of the preceding values for each access, so what AppendDefault
 * writes must match what ValueSizeAt counts. Numbers are stored as given, and limited or scaled
 * when read. The text getters build on those same reads.
 */
#include "filters/filter_parameters.h"

#include <cmath>
#include <cstring>

#include "filters/filter_value_text.h"
#include "foundation/hash.h"
#include "foundation/random.h"
#include "foundation/thread_lock.h"

namespace {

struct TypeWord {
    const char* word;
    FilterParams::Type type;
};

// Matched against the lower-cased first word of an item. A word missing here still makes a
// parameter, of TypeUnknown, which takes no bytes in the block but keeps the indices of the later
// ones in step.
const TypeWord kTypeWords[] = {
    {"int", FilterParams::TypeInt},
    {"pct", FilterParams::TypePct},
    {"bool", FilterParams::TypeBool},
    {"seed", FilterParams::TypeSeed},
    {"angle", FilterParams::TypeAngle},
    {"opt", FilterParams::TypeOpt},
    {"color", FilterParams::TypeColor},
    {"double", FilterParams::TypeDouble},
    {"pos", FilterParams::TypePos},
    {"font", FilterParams::TypeFont},
    {"text", FilterParams::TypeText},
    {"aspectratio", FilterParams::TypeAspectRatio},
    {"histogram", FilterParams::TypeHistogram},
    {"gui_label", FilterParams::TypeGuiLabel},
};

// Half of 65536, since positions are stored as fractions of 65536: for a width of 640, GetPos
// returns 640 * 32768 >> 16 = 320.
constexpr int kCentre = 0x8000;
constexpr int32_t kFontPresent = 1;
// GetHistogram skips the first word and returns the other three.
const int32_t kHistogramDefault[4] = {1, 0, 128, 255};

// The types held as one 32-bit word. TypeDouble must stay out: SetInt passes it to SetDouble, and
// SetDouble passes the types listed here to SetInt, so the two would call each other without end.
bool IsIntType(int type)
{
    return type == FilterParams::TypeInt || type == FilterParams::TypePct || type == FilterParams::TypeBool ||
           type == FilterParams::TypeSeed || type == FilterParams::TypeAngle || type == FilterParams::TypeOpt ||
           type == FilterParams::TypeColor;
}

// Truncation towards zero that stays defined for values outside the int range and for NaN.
int TruncateToInt(double value)
{
    if (std::isnan(value))
        return 0;
    // Both limits are exact as doubles, so the tests ahead of the cast are exact too: 3e9 gives
    // 2147483647, and -3e9 gives the lowest int.
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return int(value);
}

int32_t NextSeed()
{
    // Hosts are built on several threads, and all of them draw from this one generator.
    static IxaThreadLock s_seedLock("FilterParams::s_seedLock");
    static IxaRandom s_seedRandom;
    IxaThreadLockHold hold(s_seedLock);
    return int32_t(s_seedRandom.Next());
}

// "1.5|L" gives 1.5 and landscape, and "|P" gives 1.0 and portrait. Without a bar, or with another
// letter such as the "A" that AspectRatioText writes, the mode is free.
void ParseAspectRatio(const string& text, double& ratio, int& mode)
{
    const int64_t bar = text.FindChar('|');
    const string ratioText = bar < 0 ? text : text.Left(bar);
    ratio = ratioText.IsEmpty() ? 1.0 : ParseFilterDecimal(ratioText);
    mode = FilterParams::AspectFree;
    if (bar >= 0) {
        const char letter = text[bar + 1];
        if (letter == 'l' || letter == 'L')
            mode = FilterParams::AspectLandscape;
        else if (letter == 'p' || letter == 'P')
            mode = FilterParams::AspectPortrait;
    }
}

string AspectRatioText(double ratio, int mode)
{
    string text = string::FromDouble(".0.7", ratio);
    text += mode == FilterParams::AspectPortrait ? "|P" : mode == FilterParams::AspectLandscape ? "|L" : "|A";
    return text;
}

}  // namespace

FilterParams::FilterParams()
{
    m_values.Init();
}

FilterParams::FilterParams(const char* definitionText)
{
    m_values.Init();
    SetDefinitions(definitionText);
}

FilterParams::~FilterParams()
{
    m_values.Free();
}

void FilterParams::SetDefinitions(const char* definitionText)
{
    m_definitions = definitionText;
    m_types.clear();
    m_names.Clear();
    m_attributeKeys.Clear();
    m_attributeValues.Clear();
    m_attributeEnds.clear();

    Strings items;
    items.Split(m_definitions, ";");
    for (int64_t i = 0; i < items.Count(); ++i) {
        const string item = items[i].Trim();
        int64_t end = 0;
        // Whichever comes first decides the kind of item: a space ends a type word and leaves the
        // name, an '=' ends an attribute key. A later space, as in "def=My text", therefore stays
        // in the value. An item with neither is dropped.
        while (item[end] != 0 && item[end] != ' ' && item[end] != '=')
            ++end;
        if (item[end] == ' ') {
            const string word = item.Left(end).Lower();
            Type type = TypeUnknown;
            for (const TypeWord& row : kTypeWords) {
                if (word == row.word)
                    type = row.type;
            }
            m_types.push_back(type);
            m_names.Add(item.DropLeft(end + 1).TrimLeft());
            // Attributes of all parameters lie in one flat list, and this entry is one past the
            // parameter's last. "int Radius;min=1;max=9;pct Mix" ends with 2 and 2, so Radius owns
            // attributes 0 and 1 and Mix owns none.
            m_attributeEnds.push_back(m_attributeKeys.Count());
        } else if (item[end] == '=' && !m_types.empty()) {
            // An attribute before the first parameter has no owner and is dropped.
            m_attributeKeys.Add(item.Left(end).Lower());
            m_attributeValues.Add(item.DropLeft(end + 1).TrimLeft());
            m_attributeEnds.back() = m_attributeKeys.Count();
        }
    }

    // The definition text and its zero byte lead the block, and FindValue skips that much.
    // Defaults wait until the whole text is parsed, because a parameter's attributes come after
    // it.
    m_values.SetSize(0);
    AppendBytes(m_definitions.c_str(), uint64_t(m_definitions.Length()) + 1);
    for (int i = 0; i < GetCount(); ++i)
        AppendDefault(i);
}

// Appends the bytes that ValueSizeAt will later count for the same type. A new type with a value
// needs a case in both, or the offsets of the parameters behind it go wrong.
void FilterParams::AppendDefault(int index)
{
    switch (m_types[size_t(index)]) {
    case TypeInt:
    case TypePct:
    case TypeBool:
    case TypeAngle:
    case TypeOpt:
    case TypeColor:
        AppendInt32(GetAttributeInt(index, "def", 0));
        break;
    case TypeSeed:
        // The "def" attribute is not consulted here. A new seed is drawn on each SetDefinitions,
        // so two sets built from the same text will usually differ in values and hash.
        AppendInt32(NextSeed());
        break;
    case TypeDouble: {
        const double value = GetAttributeDouble(index, "def", 0.0);
        AppendBytes(&value, sizeof(value));
        break;
    }
    case TypePos: {
        const IxaPoint pos = GetAttributePair(index, "def", kCentre, kCentre);
        AppendInt32(pos.x);
        AppendInt32(pos.y);
        break;
    }
    case TypeFont: {
        // Stored as a presence word, the zero-terminated face name and four 32-bit words; GetFont
        // reads them back in this order. The colour is the one field an attribute can set.
        const FontInfo font;
        AppendInt32(kFontPresent);
        AppendBytes(font.faceName.c_str(), uint64_t(font.faceName.Length()) + 1);
        AppendInt32(font.size);
        AppendInt32(GetAttributeInt(index, "color", 0xFFFFFF));
        AppendInt32(font.extra1);
        AppendInt32(font.extra2);
        break;
    }
    case TypeText: {
        const string text = GetAttribute(index, "def", "Text");
        AppendBytes(text.c_str(), uint64_t(text.Length()) + 1);
        break;
    }
    case TypeAspectRatio: {
        double ratio = 1.0;
        int mode = AspectFree;
        ParseAspectRatio(GetAttribute(index, "def", "1.0|A"), ratio, mode);
        AppendBytes(&ratio, sizeof(ratio));
        AppendInt32(mode);
        break;
    }
    case TypeHistogram:
        AppendBytes(kHistogramDefault, sizeof(kHistogramDefault));
        break;
    default:
        break;
    }
}

void FilterParams::AppendBytes(const void* bytes, uint64_t count)
{
    // The old size is where the new bytes go, so it is taken before the block grows. If it cannot
    // grow, nothing is copied.
    const uint64_t old = m_values.size;
    if (m_values.SetSize(old + count))
        std::memcpy(m_values.data + old, bytes, count);
}

void FilterParams::AppendInt32(int32_t value)
{
    AppendBytes(&value, sizeof(value));
}

// Returns 0 for types without a value, and -1 when a text or font has no terminator inside the
// block. Fixed sizes are returned without checking the end of the block; FindValue does that for
// the value requested.
int64_t FilterParams::ValueSizeAt(int type, int64_t offset) const
{
    const int64_t available = int64_t(m_values.size) - offset;
    switch (type) {
    case TypeInt:
    case TypePct:
    case TypeBool:
    case TypeSeed:
    case TypeAngle:
    case TypeOpt:
    case TypeColor:
        return 4;
    case TypeDouble:
    case TypePos:
        return 8;
    case TypeAspectRatio:
        return 12;
    case TypeHistogram:
        return 16;
    case TypeText: {
        const void* end = available > 0 ? std::memchr(m_values.data + offset, 0, size_t(available)) : nullptr;
        return end ? static_cast<const uint8_t*>(end) - (m_values.data + offset) + 1 : -1;
    }
    case TypeFont: {
        int32_t present = 0;
        if (available < 4)
            return -1;
        // Texts of any length may come before this value, so it can lie at an unaligned offset and
        // has to be copied out.
        std::memcpy(&present, m_values.data + offset, 4);
        if (present != kFontPresent)
            return 4;
        const void* end = std::memchr(m_values.data + offset + 4, 0, size_t(available - 4));
        // For a face name of five letters the terminator lies 9 bytes into the value, behind the
        // presence word, which gives 9 + 1 + 16 = 26 bytes.
        return end ? static_cast<const uint8_t*>(end) - (m_values.data + offset) + 1 + 16 : -1;
    }
    default:
        return 0;
    }
}

int64_t FilterParams::FindValue(int index) const
{
    if (!IsIndex(index))
        return -1;
    // With a definition text of 20 characters the first value starts at 21. If an int and a double
    // come before the requested one, it starts at 21 + 4 + 8 = 33.
    int64_t offset = m_definitions.Length() + 1;
    for (int i = 0; i < index; ++i) {
        const int64_t size = ValueSizeAt(m_types[size_t(i)], offset);
        if (size < 0)
            return -1;
        offset += size;
    }
    const int64_t size = ValueSizeAt(m_types[size_t(index)], offset);
    return size >= 0 && offset + size <= int64_t(m_values.size) ? offset : -1;
}

bool FilterParams::ReadBytes(int index, int64_t offsetInValue, void* bytes, int64_t count) const
{
    const int64_t offset = FindValue(index);
    // The limit is the end of the block, not of the value, so callers must keep offset and count
    // within their type's layout.
    if (offset < 0 || offset + offsetInValue + count > int64_t(m_values.size))
        return false;
    std::memcpy(bytes, m_values.data + offset + offsetInValue, size_t(count));
    return true;
}

// Overwrites in place and cannot change a value's length, so it suits only fixed-size types. An
// invalid index is ignored.
void FilterParams::WriteBytes(int index, const void* bytes, int64_t count)
{
    const int64_t offset = FindValue(index);
    if (offset >= 0 && offset + count <= int64_t(m_values.size))
        std::memcpy(m_values.data + offset, bytes, size_t(count));
}

int32_t FilterParams::ReadInt32(int index, int64_t offsetInValue) const
{
    // Stays 0 when the read fails, because ReadBytes then leaves it untouched.
    int32_t value = 0;
    ReadBytes(index, offsetInValue, &value, sizeof(value));
    return value;
}

int FilterParams::GetType(int index) const
{
    return IsIndex(index) ? m_types[size_t(index)] : TypeUnknown;
}

string FilterParams::GetName(int index) const
{
    return IsIndex(index) ? m_names[index] : string();
}

// Case is ignored, and of two parameters with the same name the first is found.
int FilterParams::FindParam(const char* name) const
{
    for (int i = 0; i < GetCount(); ++i) {
        if (m_names[i].IsSameAsNoCase(name))
            return i;
    }
    return -1;
}

// Results are 64-bit so that upper - lower cannot overflow, even when the attributes span the
// whole int range.
void FilterParams::GetIntRange(int index, int64_t& lower, int64_t& upper) const
{
    lower = GetAttributeInt(index, "min", 0);
    upper = GetAttributeInt(index, "max", 100);
}

void FilterParams::GetDoubleRange(int index, double& lower, double& upper) const
{
    lower = GetAttributeDouble(index, "min", 0.0);
    upper = GetAttributeDouble(index, "max", 1.0);
}

// Scale 0 asks for the plain value. Otherwise TypeInt maps its range to 0..scale, cutting
// fractions: with min 10, max 20 and value 15, scale 255 gives 5 * 255 / 10 = 127. Options,
// booleans, angles, seeds and colours ignore the scale.
int FilterParams::GetInt(int index, int scale) const
{
    switch (GetType(index)) {
    case TypeDouble:
        return TruncateToInt(GetDouble(index, scale));
    case TypeInt:
    case TypeOpt: {
        int64_t value = ReadInt32(index, 0);
        int64_t lower = 0;
        int64_t upper = 0;
        GetIntRange(index, lower, upper);
        // A maximum below the minimum switches off both limiting and scaling; equal ones still
        // limit, but would divide by zero if scaled.
        if (upper >= lower)
            value = value < lower ? lower : value > upper ? upper : value;
        // Offsets span the whole int range, so the mapping needs 64 bits.
        if (GetType(index) == TypeInt && scale != 0 && upper > lower)
            value = (value - lower) * scale / (upper - lower);
        return int(value);
    }
    case TypePct: {
        int64_t value = ReadInt32(index, 0);
        value = value < 0 ? 0 : value > 100 ? 100 : value;
        return int(scale != 0 ? value * scale / 100 : value);
    }
    case TypeBool:
        return ReadInt32(index, 0) != 0 ? 1 : 0;
    case TypeAngle: {
        // The remainder keeps the sign of the dividend, so -90 stays -90 here and becomes 270
        // below, while 360 becomes 0.
        const int64_t degrees = int64_t(ReadInt32(index, 0)) % 360;
        return int(degrees < 0 ? degrees + 360 : degrees);
    }
    case TypeSeed:
    case TypeColor:
        return ReadInt32(index, 0);
    default:
        return 0;
    }
}

// Integer types are read through GetInt with scale 0, so limits and angle wrapping apply before
// any scaling. An angle of 90 with scale 1.0 gives 90 / 360 = 0.25.
double FilterParams::GetDouble(int index, double scale) const
{
    const int type = GetType(index);
    double value = 0.0;
    double lower = 0.0;
    double upper = 0.0;
    switch (type) {
    case TypeBool:
    case TypeSeed:
    case TypeOpt:
    case TypeColor:
        return GetInt(index, 0);
    case TypeInt: {
        int64_t intLower = 0;
        int64_t intUpper = 0;
        GetIntRange(index, intLower, intUpper);
        lower = double(intLower);
        upper = double(intUpper);
        value = GetInt(index, 0);
        break;
    }
    case TypePct:
        lower = 0.0;
        upper = 100.0;
        value = GetInt(index, 0);
        break;
    case TypeAngle:
        lower = 0.0;
        upper = 360.0;
        value = GetInt(index, 0);
        break;
    case TypeDouble:
        GetDoubleRange(index, lower, upper);
        ReadBytes(index, 0, &value, sizeof(value));
        break;
    default:
        return 0.0;
    }
    if (upper >= lower)
        value = value < lower ? lower : value > upper ? upper : value;
    // A scale this close to zero means the plain value, as 0 does in GetInt. An empty range is
    // left unscaled to avoid dividing by zero.
    if (upper > lower && std::fabs(scale) > 1e-8)
        value = (value - lower) * scale / (upper - lower);
    return value;
}

// The value is not limited here: 500 written to an int with max=100 is stored as 500 and read back
// as 100.
void FilterParams::SetInt(int index, int value)
{
    const int type = GetType(index);
    if (type == TypeDouble) {
        SetDouble(index, value);
    } else if (IsIntType(type)) {
        const int32_t stored = value;
        WriteBytes(index, &stored, sizeof(stored));
    }
}

void FilterParams::SetDouble(int index, double value)
{
    const int type = GetType(index);
    // Fractions are cut towards zero, so 2.9 is stored as 2 and -2.9 as -2. Types that are neither
    // integers nor doubles are left unchanged.
    if (IsIntType(type))
        SetInt(index, TruncateToInt(value));
    else if (type == TypeDouble)
        WriteBytes(index, &value, sizeof(value));
}

IxaPoint FilterParams::GetPos(int index, int width, int height) const
{
    if (!IsIndex(index))
        return IxaPoint();
    // A parameter of another type answers with its "def" pair, or the centre, without applying
    // width and height.
    if (GetType(index) != TypePos)
        return GetAttributePair(index, "def", kCentre, kCentre);
    IxaPoint pos(ReadInt32(index, 0), ReadInt32(index, 4));
    // 64-bit products: a 32-bit one overflows from 65536 pixels on, where the middle would turn negative.
    if (width != 0)
        pos.x = int32_t((int64_t(width) * pos.x) >> 16);
    if (height != 0)
        pos.y = int32_t((int64_t(height) * pos.y) >> 16);
    return pos;
}

// The caller's font is written only after all parts have been read. On false it keeps its
// contents, which is how GetValueText comes to print a default FontInfo.
bool FilterParams::GetFont(int index, FontInfo& font) const
{
    if (GetType(index) != TypeFont || ReadInt32(index, 0) != kFontPresent)
        return false;
    const int64_t offset = FindValue(index);
    if (offset < 0)
        return false;
    // FindValue succeeds for a present font only if the terminator lies inside the block, so the
    // name can be read as a C string.
    const char* face = reinterpret_cast<const char*>(m_values.data + offset + 4);
    const int64_t faceBytes = StrLength(face) + 1;
    int32_t numbers[4] = {};
    if (!ReadBytes(index, 4 + faceBytes, numbers, sizeof(numbers)))
        return false;
    font.faceName = face;
    font.size = numbers[0];
    font.colour = numbers[1];
    font.extra1 = numbers[2];
    font.extra2 = numbers[3];
    return true;
}

string FilterParams::GetText(int index) const
{
    if (!IsIndex(index))
        return string();
    if (GetType(index) != TypeText)
        return GetAttribute(index, "def", "Text");
    const int64_t offset = FindValue(index);
    return offset < 0 ? string() : string(reinterpret_cast<const char*>(m_values.data + offset));
}

void FilterParams::GetAspectRatio(int index, double& ratio, int& mode) const
{
    // Set first, so a parameter of another type still yields 1.0 and a free mode. The mode is
    // stored behind the 8 bytes of the ratio.
    ratio = 1.0;
    mode = AspectFree;
    if (GetType(index) != TypeAspectRatio)
        return;
    ReadBytes(index, 0, &ratio, sizeof(ratio));
    mode = ReadInt32(index, 8);
}

bool FilterParams::GetHistogram(int index, int values[3]) const
{
    int32_t stored[4] = {};
    if (GetType(index) != TypeHistogram || !ReadBytes(index, 0, stored, sizeof(stored)))
        return false;
    for (int i = 0; i < 3; ++i)
        values[i] = stored[i + 1];
    return true;
}

string FilterParams::GetValueText(int index) const
{
    switch (GetType(index)) {
    case TypeInt:
    case TypePct:
    case TypeBool:
    case TypeSeed:
    case TypeAngle:
        return string(GetInt(index, 0));
    case TypeOpt: {
        Strings items;
        items.Split(GetAttribute(index, "items", ""), "|");
        const int item = GetInt(index, 0);
        // An index past the items keeps its number, so the text still reads back to the same value.
        return item >= 0 && item < items.Count() ? EscapeFilterText(items[item]) : string(item);
    }
    case TypeColor:
        return string("#") + string::Hex(uint32_t(GetInt(index, 0)), true);
    case TypeDouble:
        return string::FromDouble(".0.7", GetDouble(index, 0));
    case TypePos: {
        // Zero sizes leave the stored fractions unscaled, so the text does not depend on an image:
        // the centre reads "32768|32768".
        const IxaPoint pos = GetPos(index, 0, 0);
        return string::Format("%0i|%1i", pos.x, pos.y);
    }
    case TypeFont: {
        FontInfo font;
        GetFont(index, font);
        return string::Format("FONTv1|%0s|%1i|#%2h|#%3h|#%4h", font.faceName, font.size, uint32_t(font.colour),
                              uint32_t(font.extra1), uint32_t(font.extra2));
    }
    case TypeText:
        return EscapeFilterText(GetText(index));
    case TypeAspectRatio: {
        double ratio = 1.0;
        int mode = AspectFree;
        GetAspectRatio(index, ratio, mode);
        return EscapeFilterText(AspectRatioText(ratio, mode));
    }
    case TypeHistogram: {
        int values[3] = {};
        GetHistogram(index, values);
        return string::Format("1|%0i|%1i|%2i", values[0], values[1], values[2]);
    }
    default:
        return string();
    }
}

// Lines follow the order of the definitions, not of nameList; a null list selects every parameter
// except GUI labels, which hold no value.
string FilterParams::GetValuesText(const char* nameList) const
{
    Strings wanted;
    if (nameList)
        wanted.Split(nameList, "|");
    string text;
    bool first = true;
    for (int i = 0; i < GetCount(); ++i) {
        if (m_types[size_t(i)] == TypeGuiLabel)
            continue;
        if (nameList && wanted.Find(m_names[i], 0, false) < 0)
            continue;
        // The break goes in front of each line but the first, so the text does not end with one.
        if (!first)
            text += "\n";
        first = false;
        text += EscapeFilterText(m_names[i]);
        text += "=";
        text += GetValueText(i);
    }
    return text;
}

uint32_t FilterParams::GetValuesHash() const
{
    // The block begins with the definition text, so equal values under different definitions are
    // hashed from different bytes.
    return HashBytes(m_values.data, m_values.size);
}

string FilterParams::GetAttribute(int index, const char* key, const char* defaultValue) const
{
    if (!IsIndex(index))
        return string(defaultValue);
    const int64_t end = m_attributeEnds[size_t(index)];
    // The previous parameter's end is this one's start. If a key is repeated within a parameter,
    // the first one counts.
    for (int64_t i = index > 0 ? m_attributeEnds[size_t(index) - 1] : 0; i < end; ++i)
        if (m_attributeKeys[i].CompareNoCase(key) == 0)
            return m_attributeValues[i];
    return string(defaultValue);
}

int FilterParams::GetAttributeInt(int index, const char* key, int defaultValue) const
{
    const string text = GetAttribute(index, key, "");
    // An attribute with an empty value, such as "min=", counts as missing and gives the default.
    return text.IsEmpty() ? defaultValue : ParseFilterNumber(text);
}

double FilterParams::GetAttributeDouble(int index, const char* key, double defaultValue) const
{
    const string text = GetAttribute(index, key, "");
    return text.IsEmpty() ? defaultValue : ParseFilterDecimal(text);
}

IxaPoint FilterParams::GetAttributePair(int index, const char* key, int defaultX, int defaultY) const
{
    const string text = GetAttribute(index, key, "");
    return text.IsEmpty() ? IxaPoint(defaultX, defaultY) : ParseFilterPair(text);
}
