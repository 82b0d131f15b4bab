/*
 * Keeps a process-wide list of labelled sizes and answers look-ups by index or by loosely typed
 * label. RegisterNamedSizes turns table rows into heap entries, translating labels on the way, so
 * the language has to be chosen before it runs. The order of registration is kept and matters
 * twice: openers, members and closers form groups by position, and the first of several equal
 * labels wins a look-up. FindNamedSize compares reduced labels, while Dimension::GetLabel writes
 * the menu text with fractions from FormatInchFraction.
 */
#include "documents/named_sizes.h"

#include "appframe/translation.h"
#include "foundation/number_format.h"
#include "foundation/ptr_list.h"

#include <cmath>
#include <algorithm>
#include <cwctype>
#include <vector>

namespace {

// The declared bound ties the table to kBuiltInNamedSizeCount: surplus rows do not compile, but a
// missing row would silently leave a zeroed entry at the end, so change both together. A label may
// occur in more than one group, as "B4" does among the sheets and the envelopes.
const NamedSizeRecord kBuiltInSizes[kBuiltInNamedSizeCount] = {
    {"Original Size", true, 100, 100, 0},
    {"+Sheets", true, 0, 0, 4},
    {"US Letter", true, 8.5, 11, 3},
    {"Legal", true, 8.5, 14, 3},
    {"Tabloid", true, 11, 17, 3},
    {"Super B", true, 13, 19, 3},
    {"Ledger", true, 17, 11, 3},
    {"Statement", true, 5.5, 8.5, 3},
    {"Executive", true, 7.25, 10.5, 3},
    {"Folio", true, 8.5, 13, 3},
    {nullptr, false, 0, 0, 11},
    {"ANSI A", false, 8.5, 11, 3},
    {"ANSI B", false, 11, 17, 3},
    {"ANSI C", false, 17, 22, 3},
    {"ANSI D", false, 22, 34, 3},
    {"ANSI E", false, 34, 44, 3},
    {nullptr, false, 0, 0, 11},
    {"ARCH A", false, 9, 12, 3},
    {"ARCH B", false, 12, 18, 3},
    {"ARCH C", false, 18, 24, 3},
    {"ARCH D", false, 24, 36, 3},
    {"ARCH E", false, 36, 48, 3},
    {"ARCH E1", false, 30, 42, 3},
    {nullptr, false, 0, 0, 11},
    {"A0", false, 841, 1189, 4},
    {"A1", false, 594, 841, 4},
    {"A2", false, 420, 594, 4},
    {"A3", false, 297, 420, 4},
    {"A3 Extension", true, 483, 329, 4},
    {"A4", false, 210, 297, 4},
    {"A5", false, 148, 210, 4},
    {"B1", false, 707, 1000, 4},
    {"B3", false, 353, 500, 4},
    {"B4", false, 250, 353, 4},
    {"B5", false, 176, 250, 4},
    {"-", false, 0, 0, 11},
    {"+Envelopes", true, 0, 0, 4},
    {"#9", false, 3.875, 8.875, 3},
    {"#10", false, 4.125, 9.5, 3},
    {"#11", false, 4.5, 10.375, 3},
    {"#12", false, 4.75, 11, 3},
    {"#14", false, 5, 11.5, 3},
    {"DL ", false, 110, 220, 4},
    {"C5", false, 162, 229, 4},
    {"C3", false, 324, 458, 4},
    {"C4", false, 229, 324, 4},
    {"C6", false, 114, 162, 4},
    {"C65", false, 114, 229, 4},
    {"B4", false, 250, 353, 4},
    {"B5", false, 176, 250, 4},
    {"B6", false, 176, 125, 4},
    {"Italy Envelope", true, 110, 230, 4},
    {"Monarch Envelope", true, 3.875, 7.5, 3},
    {"6 3/4 Envelope", true, 3.625, 6.5, 3},
    {"US Std Fanfold", true, 14.875, 11, 3},
    {"German Std Fanfold", true, 8.5, 12, 3},
    {"German Legal Fanfold", true, 8.5, 13, 3},
    {"-", false, 0, 0, 11},
    {"+Photos", true, 0, 0, 4},
    {"Digital Photo (3:4)", true, 11, 15, 5},
    {"Digital Photo (3:4)", true, 13, 17, 5},
    {"Digital Photo (3:4)", true, 15, 20, 5},
    {"Digital Photo (3:4)", true, 20, 27, 5},
    {nullptr, false, 0, 0, 11},
    {"Analog Photo", true, 10, 15, 5},
    {"Analog Photo", true, 13, 19, 5},
    {"Analog Photo", true, 20, 30, 5},
    {"Poster Photo", true, 30, 45, 5},
    {"Poster Photo", true, 40, 60, 5},
    {"Poster Photo", true, 50, 70, 5},
    {"Panorama Photo", true, 25, 75, 5},
    {"-", false, 0, 0, 11},
    {"+High-Definition (16:9)", true, 0, 0, 1},
    {"8K UHDTV", false, 7680, 4320, 1},
    {"4K UHDTV", false, 3840, 2160, 1},
    {"WQHD", false, 2560, 1440, 1},
    {"Full HD", false, 1920, 1080, 1},
    {"HDV Anamorphic", true, 1440, 1080, 1},
    {"HDTV", false, 1280, 720, 1},
    {"qHD", false, 960, 540, 1},
    {"nHD", false, 640, 360, 1},
    {"-", false, 0, 0, 11},
    {"+HXGA", false, 0, 0, 1},
    {"WHUXGA (16:10)", false, 7680, 4800, 1},
    {"HUXGA (4:3)", false, 6400, 4800, 1},
    {"WHSXGA (25:16)", false, 6400, 4096, 1},
    {"HSXGA (5:4)", false, 5120, 4096, 1},
    {"WHXGA (16:10)", false, 5120, 3200, 1},
    {"HXGA (4:3)", false, 4096, 3072, 1},
    {"-", false, 0, 0, 11},
    {"+QXGA", false, 0, 0, 1},
    {"WQUXGA (16:10)", false, 3840, 2400, 1},
    {"QUXGA (4:3)", false, 3200, 2400, 1},
    {"WQSXGA (25:16)", false, 3200, 2048, 1},
    {"QSXGA (5:4)", false, 2560, 2048, 1},
    {"WQXGA (16:10)", false, 2560, 1600, 1},
    {"QXGA (4:3)", false, 2048, 1536, 1},
    {"QWXGA (16:9)", false, 2048, 1152, 1},
    {"-", false, 0, 0, 11},
    {"+XGA", false, 0, 0, 1},
    {"WUXGA (16:10)", false, 1920, 1200, 1},
    {"UXGA (4:3)", false, 1600, 1200, 1},
    {"WSXGA+ (16:10)", false, 1680, 1050, 1},
    {"SXGA+ (4:3)", false, 1400, 1050, 1},
    {"SXGA (5:4)", false, 1280, 1024, 1},
    {"WXGA+ (16:10)", false, 1440, 900, 1},
    {"XGA+ (4:3)", false, 1152, 864, 1},
    {"WXGA (~16:9)", false, 1366, 768, 1},
    {"WXGA (~16:9)", false, 1360, 768, 1},
    {"WXGA (16:10)", false, 1280, 800, 1},
    {"WXGA (5:3)", false, 1280, 768, 1},
    {"WXGA (16:9)", false, 1280, 720, 1},
    {"XGA (4:3)", false, 1024, 768, 1},
    {"-", false, 0, 0, 11},
    {"+VGA", false, 0, 0, 1},
    {"WSVGA (17:10)", false, 1024, 600, 1},
    {"WSVGA (16:9)", false, 1024, 576, 1},
    {"DVGA (3:2)", false, 960, 640, 1},
    {"SVGA (4:3)", false, 800, 600, 1},
    {"FWVGA (16:9)", false, 854, 480, 1},
    {"WVGA (5:3)", false, 800, 480, 1},
    {"VGA (4:3)", false, 640, 480, 1},
    {"HVGA (3:2)", false, 480, 320, 1},
    {"WQVGA (5:3)", false, 400, 240, 1},
    {"QVGA (4:3)", false, 320, 240, 1},
    {"HQVGA (3:2)", false, 240, 160, 1},
    {"QQVGA (4:3)", false, 160, 120, 1},
    {"-", false, 0, 0, 11},
    {"+Desktop", true, 0, 0, 1},
    {"QSXGA (5:4)", false, 2560, 2048, 1},
    {"WQXGA (16:10)", false, 2560, 1600, 1},
    {"WQHD", false, 2560, 1440, 1},
    {"QXGA", false, 2048, 1536, 1},
    {"QWXGA (16:9)", false, 2048, 1152, 1},
    {"WUXGA (16:10)", false, 1920, 1200, 1},
    {"Full HD (16:9)", false, 1920, 1080, 1},
    {"WSXGA+ (16:10)", false, 1680, 1050, 1},
    {"UXGA (4:3)", false, 1600, 1200, 1},
    {"HD+", false, 1600, 900, 1},
    {"WXGA+ (16:10)", false, 1440, 900, 1},
    {"SXGA+ (4:3)", false, 1400, 1050, 1},
    {"HD", false, 1366, 768, 1},
    {"SXGA (5:4)", false, 1280, 1024, 1},
    {"UVGA (4:3)", false, 1280, 960, 1},
    {"WXGA (16:10)", false, 1280, 800, 1},
    {"WXGA (5:3)", false, 1280, 768, 1},
    {"WXGA (16:9)", false, 1280, 720, 1},
    {"XGA+ (4:3)", false, 1152, 864, 1},
    {"XGA (4:3)", false, 1024, 768, 1},
    {"WSVGA (17:10)", false, 1024, 600, 1},
    {"SVGA (4:3)", false, 800, 600, 1},
    {"VGA (4:3)", false, 640, 480, 1},
    {"-", false, 0, 0, 11},
    {"+NTSC/PAL", true, 0, 0, 1},
    {"NTSC", true, 352, 240, 1},
    {"PAL", true, 352, 288, 1},
    {"NTSC DV", true, 720, 480, 1},
    {"NTSC D1", true, 720, 486, 1},
    {"NTSC D1 Square Pix", true, 720, 540, 1},
    {"PAL D1/DV", true, 720, 576, 1},
    {"PAL D1/DV Square Pix", true, 768, 576, 1},
    {"-", false, 0, 0, 11},
};

// Entries left at exit go with the list; the application normally empties it at shut-down.
class NamedSizeList : public DynList<Dimension> {
public:
    ~NamedSizeList() override { DeleteAll(); }
};

NamedSizeList& SizeList()
{
    // Built on the first call, so the list is ready for whichever function asks first, whatever
    // the order of static initialisation.
    static NamedSizeList list;
    return list;
}

// Letters and digits only, lower-cased, so "A-4", "a 4" and "A4" meet. Letters beyond ASCII count as
// the C library's current locale classes them; the typed text and the labels are reduced alike.
wxString ReduceLabel(const wxString& text)
{
    wxString reduced;
    reduced.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        const wint_t code = static_cast<wint_t>(c.GetValue());
        // ASCII is classed by hand, so the usual labels reduce alike in any locale: "US Letter"
        // becomes "usletter", "#10" becomes "10" and "WXGA+ (16:10)" becomes "wxga1610".
        if (c.IsAscii()) {
            const char ascii = static_cast<char>(code);
            if ((ascii >= '0' && ascii <= '9') || (ascii >= 'a' && ascii <= 'z'))
                reduced += ascii;
            else if (ascii >= 'A' && ascii <= 'Z')
                reduced += static_cast<char>(ascii - 'A' + 'a');
        } else if (std::iswalnum(code)) {
            reduced += wxUniChar(static_cast<wxUint32>(std::towlower(code)));
        }
    }
    return reduced;
}

}  // namespace

Dimension::Dimension(const wxString& label, double width, double height, SizeUnit unit)
    : m_label(label), m_width(width), m_height(height), m_unit(unit)
{
}

wxString Dimension::GetLabel() const
{
    // Both sides go through the fraction format whatever their unit: 8.5 by 11 named "US Letter"
    // reads "US Letter (8 1/2 x 11 ", then the unit's name and the closing bracket.
    const wxString size = FormatInchFraction(m_width) + " x " + FormatInchFraction(m_height) + " " +
                          GetUnitName(m_unit, false);
    if (m_label.empty())
        return size;
    return m_label + " (" + size + ")";
}

void RegisterNamedSizes(const NamedSizeRecord* records, int count)
{
    if (!records) {
        records = kBuiltInSizes;
        count = kBuiltInNamedSizeCount;
    }
    NamedSizeList& list = SizeList();
    for (int i = 0; i < count; ++i) {
        const NamedSizeRecord& record = records[i];
        wxString label = record.label ? wxString::FromUTF8(record.label) : wxString();
        // The test for an empty label also protects label[0] below, which needs at least one
        // character.
        if (record.translate && !label.empty()) {
            // A group marker stays in front of the translated name.
            const wxUniChar first = label[0];
            // For "+Photos" only "Photos" is looked up, and the "+" goes back in front because
            // IsGroupOpener recognises a group by it. The built-in "-" rows have translation
            // switched off, so they never ask for the translation of an empty text.
            if (first == '+' || first == '-')
                label = wxString(first) + GetTranslation(label.Mid(1));
            else
                label = GetTranslation(label);
        }
        // Units outside the enumeration would mislead every consumer; they read as "no unit".
        const SizeUnit unit = record.unit >= 0 && record.unit <= UnitNone ? static_cast<SizeUnit>(record.unit)
                                                                        : UnitNone;
        Dimension* entry = new Dimension(label, record.width, record.height, unit);
        // An entry the list did not take still belongs to this function. Registration stops there;
        // entries added before it stay in the list.
        if (!list.Add(entry)) {
            delete entry;
            return;
        }
    }
}

void ClearNamedSizes()
{
    SizeList().DeleteAll();
}

int64_t GetNamedSizeCount()
{
    return static_cast<int64_t>(SizeList().Count());
}

const Dimension* GetNamedSize(int64_t index)
{
    // Tested before the cast, which would turn -1 into the largest unsigned index. The upper end
    // is left to the list's Get.
    if (index < 0)
        return nullptr;
    return SizeList().Get(static_cast<uint64_t>(index));
}

const Dimension* FindNamedSize(const wxString& text)
{
    // The text is reduced by the same function as the labels, so both sides drop the same
    // characters.
    const wxString key = ReduceLabel(text);
    // An empty key would match the separators and group closers, which are no sizes.
    if (key.empty())
        return nullptr;

    const NamedSizeList& list = SizeList();
    const uint64_t count = list.Count();
    // Holds the reduced labels at the same indexes as the list, so the prefix search below need
    // not reduce them again.
    std::vector<wxString> reduced;
    reduced.reserve(count);
    size_t longest = 0;
    for (uint64_t i = 0; i < count; ++i) {
        reduced.push_back(ReduceLabel(list.Get(i)->GetName()));
        // The first exact match in registration order ends the search, so of the two "B4" entries
        // the one among the sheets is found.
        if (reduced.back() == key)
            return list.Get(i);
        // The longest reduced label bounds the prefix search: beyond it no label could have the
        // length being tried.
        longest = std::max(longest, reduced.back().length());
    }

    // The shortest label that begins with the key, as long as it is the only one of its length.
    for (size_t extra = 1; key.length() + extra <= longest; ++extra) {
        // Each round looks at labels exactly `extra` characters longer than the key. With the
        // built-in table in English, "tab" reaches "tabloid" at extra 4. A length shared by
        // several labels is passed over and the next one tried: "arch" meets ARCH A to ARCH E at
        // extra 1, then ARCH E1 alone at extra 2.
        const Dimension* found = nullptr;
        int matches = 0;
        // Two matches already rule this length out, so the scan need not go on.
        for (uint64_t i = 0; i < count && matches < 2; ++i) {
            const wxString& label = reduced[i];
            if (label.length() == key.length() + extra && label.StartsWith(key)) {
                found = list.Get(i);
                ++matches;
            }
        }
        if (matches == 1)
            return found;
    }
    return nullptr;
}

wxString FormatInchFraction(double value)
{
    // Fractions of huge values are always zero, and non-finite values have none.
    if (!std::isfinite(value) || std::fabs(value) >= 9007199254740992.0)
        return FormatNumber(0, 0, 3, value);
    // A negative value keeps its fraction on the magnitude: -0.5 is "-0 1/2", never "-1 1/2".
    if (value < 0) {
        // The magnitude is positive, so the recursion goes one level deep.
        const wxString magnitude = FormatInchFraction(-value);
        // A slash shows that a fraction was found and only needs the sign in front. Otherwise the
        // signed value is formatted directly, so that -3 takes the ordinary number format.
        return magnitude.Contains("/") ? "-" + magnitude : FormatNumber(0, 0, 3, value);
    }
    // Values here are below 2 to the power 53, so the whole part fits a long long and the
    // subtraction loses nothing.
    const double whole = std::floor(value);
    const double rest = value - whole;
    // Rising denominators give the lowest terms: 0.5 meets 1/2 before 2/4 could be tried.
    for (unsigned denominator = 2; denominator <= 9; ++denominator) {
        for (unsigned numerator = 1; numerator < denominator; ++numerator) {
            // The comparison is exact, with no tolerance: 10.375 leaves 0.375, which equals 3/8
            // and gives "10 3/8", while 0.3 equals none of the quotients and falls through to the
            // decimal form.
            if (rest == static_cast<double>(numerator) / denominator)
                return wxString::Format("%lld %u/%u", static_cast<long long>(whole), numerator, denominator);
        }
    }
    // Whole numbers end here too, since the numerators start at 1 and a rest of 0 matches none.
    return FormatNumber(0, 0, 3, value);
}
