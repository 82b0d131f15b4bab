#include "documents/size_value_text.h"

#include "documents/named_sizes.h"
#include "foundation/number_format.h"

#include <charconv>
#include <cmath>
#include <cwctype>
#include <string>
#include <system_error>

namespace {

struct UnitWord {
    const char* word;
    SizeUnit unit;
};

// Order matters: a typed word takes the first entry it begins, so "p" is pixels and "pr" print
// percent. The last two rows can never match (their words come earlier with unit 0); resolution
// texts reach resolution percent through the group rule.
const UnitWord kUnitWords[] = {
    {"pixel", UnitPixels},
    {"pr%", UnitPrintPercent},
    {"print%", UnitPrintPercent},
    {"pr-percentage", UnitPrintPercent},
    {"prpercentage", UnitPrintPercent},
    {"print-percentage", UnitPrintPercent},
    {"printpercentage", UnitPrintPercent},
    {"%", UnitPixelPercent},
    {"percentage", UnitPixelPercent},
    {"mm", UnitMillimetre},
    {"millimeter", UnitMillimetre},
    {"milimeter", UnitMillimetre},
    {"millimetre", UnitMillimetre},
    {"cm", UnitCentimetre},
    {"centimeter", UnitCentimetre},
    {"centimetre", UnitCentimetre},
    {"inch", UnitInch},
    {"pica", UnitPica},
    {"point", UnitPoint},
    {"dotsperinch", UnitPixelsPerInch},
    {"dpinch", UnitPixelsPerInch},
    {"dotspercentimeter", UnitPixelsPerCm},
    {"dpcm", UnitPixelsPerCm},
    {"dotspercm", UnitPixelsPerCm},
    {"%", UnitResolutionPercent},
    {"percentage", UnitResolutionPercent},
};

bool IsDigit(wxUniChar c)
{
    return c >= '0' && c <= '9';
}

bool IsPunctuation(wxUniChar c)
{
    if (c.IsAscii()) {
        const char ascii = static_cast<char>(c.GetValue());
        return ascii > ' ' && ascii < 0x7F && !(ascii >= '0' && ascii <= '9') &&
               !(ascii >= 'a' && ascii <= 'z') && !(ascii >= 'A' && ascii <= 'Z');
    }
    return std::iswpunct(static_cast<wint_t>(c.GetValue())) != 0;
}

// A text that is one number too large (or too small) for a double must not fall through to the
// digit split, which would read "1e400" as 1400.
bool IsOutOfRangeNumber(const wxString& text)
{
    const std::string ascii = text.ToStdString(wxConvUTF8);
    double ignored = 0;
    const char* begin = ascii.data();
    const char* end = begin + ascii.size();
    if (begin != end && *begin == '+')
        ++begin;
    const std::from_chars_result read = std::from_chars(begin, end, ignored);
    return read.ec == std::errc::result_out_of_range && read.ptr == end;
}

// The number ParseDouble reads, provided it is finite: "inf" and "nan" are no sizes.
bool ParseFinite(const wxString& text, double* value)
{
    double parsed = 0;
    if (!ParseDouble(text, &parsed) || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

// The table entry `word` abbreviates, or null. A plural ("inches", "pixels", "cms") is read as its
// singular: the words are longer than the entries they start and would otherwise match nothing.
const UnitWord* FindUnitWord(const wxString& word)
{
    const std::string key = word.ToStdString(wxConvUTF8);
    auto find = [](const std::string& text) -> const UnitWord* {
        for (const UnitWord& entry : kUnitWords) {
            const std::string candidate(entry.word);
            if (text.size() <= candidate.size() && candidate.compare(0, text.size(), text) == 0)
                return &entry;
        }
        return nullptr;
    };
    const UnitWord* entry = find(key);
    if (!entry && key.size() > 1 && key.back() == 's')
        entry = find(key.substr(0, key.size() - 1));
    if (!entry && key.size() > 2 && key.compare(key.size() - 2, 2, "es") == 0)
        entry = find(key.substr(0, key.size() - 2));
    return entry;
}

}  // namespace

bool ParseUnitName(const wxString& word, SizeUnit* unit, UnitGroup group)
{
    const UnitWord* entry = FindUnitWord(word);
    SizeUnit found = entry ? entry->unit : UnitPixels;

    switch (group) {
    case GroupPixel:
        break;
    case GroupLength:
        if (found == UnitPixelPercent)
            found = UnitPrintPercent;
        else if (found == UnitPixels)
            found = UnitInch;
        break;
    case GroupResolution:
        if (found == UnitPixelPercent || found == UnitPrintPercent || found == UnitResolutionPercent)
            found = UnitResolutionPercent;
        else if (found < UnitPixelsPerInch || found > UnitResolutionPercent)
            found = UnitPixelsPerInch;
        break;
    case GroupPixelAndLength:
        if (found == UnitPixelPercent)
            found = UnitPrintPercent;
        break;
    default:
        break;
    }
    if (unit)
        *unit = found;
    return true;
}

bool ParseSizeText(const wxString& text, double* value, wxString* unitWord, int flags)
{
    double ignoredValue = 0;
    wxString ignoredWord;
    if (!value)
        value = &ignoredValue;
    if (!unitWord)
        unitWord = &ignoredWord;

    if (text.empty()) {
        *value = 0;
        return false;
    }

    wxString work = text.Lower();
    if (work.Contains("%")) {
        work.Replace("%", "");
        *unitWord = "%";
    }
    work.Trim(true).Trim(false);

    double number = 0;
    if (ParseDouble(work, &number)) {
        if (!std::isfinite(number) || number < 0)
            return false;
        if (number == 0 && !(flags & kSizeTextAllowZero))
            return false;
        *value = number;
        return true;
    }
    if (IsOutOfRangeNumber(work))
        return false;

    if (flags & kSizeTextAllowNamedSize) {
        const Dimension* size = FindNamedSize(work);
        // Group headings, closers and separators name no size: their width is 0 and means nothing.
        if (size && size->GetUnit() != UnitNone && !size->IsGroupOpener()) {
            *value = size->GetWidth();
            *unitWord = GetUnitName(size->GetUnit(), true);
            return true;
        }
    }

    wxString word;
    wxString digits;
    word.reserve(work.length());
    digits.reserve(work.length());
    for (wxString::const_iterator it = work.begin(); it != work.end(); ++it) {
        const wxUniChar c = *it;
        if (IsDigit(c) || IsPunctuation(c)) {
            word += ' ';
            digits += c;
        } else {
            word += c;
        }
    }
    word.Trim(true).Trim(false);
    *unitWord = word;

    if (!ParseFinite(digits, &number) || number <= 0)
        return false;
    *value = number;
    return true;
}

int ParseSizeValue(const wxString& text, double* value, SizeUnit* unit, UnitGroup group, int flags)
{
    wxString unitWord;
    double number = 0;
    if (!ParseSizeText(text, &number, &unitWord, flags))
        return kSizeValueFailed;
    // A word we do not know would silently mean pixels (or inch): "20 millimetres" must not become 20
    // inches. Only the empty word stands for the group's own unit.
    if (!unitWord.empty() && !FindUnitWord(unitWord))
        return kSizeValueFailed;
    if (value)
        *value = number;
    ParseUnitName(unitWord, unit, group);
    return 0;
}

int ParseResolutionValue(const wxString& text, double* value, SizeUnit* unit, int flags)
{
    return ParseSizeValue(text, value, unit, GroupResolution, flags);
}
