#include "image/pixel_format.h"

#include <lcms2.h>

// Indexed by own id (PixelLayoutId). The long names of 19 and 20 are historical and say the opposite of
// what is stored: "24 bit BGR" holds bytes R, G, B (PixelLayoutRGB8) and "24 bit RGB" bytes B, G, R
// (PixelLayoutBGR8); 24 and 25 likewise. They are shown to users and kept as they are.
const PixelFormatTableRow PixelFormatTable[29] = {
    {0, 0, 0, 0, 0, ColourModelUnknown, "", nullptr},
    {0, 0, 0, 0, 0, ColourModelUnknown, "", nullptr},
    {1, 1, 1, 1, 0, ColourModelPaletted, "2 colors paletted", "2 colors"},
    {2, 2, 1, 1, 0, ColourModelPaletted, "4 colors paletted", "4 colors"},
    {4, 4, 1, 1, 0, ColourModelPaletted, "16 colors paletted", "16 colors"},
    {8, 8, 1, 1, 0, ColourModelPaletted, "256 colors paletted", "256 colors"},
    {0, 0, 0, 0, 0, ColourModelUnknown, "", nullptr},
    {1, 1, 1, 1, 0, ColourModelGray, "1 bit grayscale", "Gray/1"},
    {2, 2, 1, 1, 0, ColourModelGray, "2 bit grayscale", "Gray/2"},
    {4, 4, 1, 1, 0, ColourModelGray, "4 bit grayscale", "Gray/4"},
    {8, 8, 1, 1, 0, ColourModelGray, "8 bit grayscale", "Gray/8"},
    {16, 16, 1, 1, 0, ColourModelGray, "16 bit grayscale", "Gray/16"},
    {16, 8, 2, 1, 1, ColourModelGrayAlpha, "8 bit alpha-grayscale", "GrayA/8"},
    {32, 16, 2, 1, 1, ColourModelGrayAlpha, "16 bit alpha-grayscale", "GrayA/16"},
    {16, 4, 3, 3, 0, ColourModelRgb, "12 bit RGB (444)", nullptr},
    {16, 4, 4, 3, 1, ColourModelRgbAlpha, "16 bit ARGB (4444)", nullptr},
    {16, 5, 3, 3, 0, ColourModelRgb, "15 bit RGB (555)", nullptr},
    {16, 5, 4, 3, 1, ColourModelRgbAlpha, "16 bit ARGB (1555)", nullptr},
    {16, 5, 3, 3, 0, ColourModelRgb, "16 bit RGB (565)", nullptr},
    {24, 8, 3, 3, 0, ColourModelBgr, "24 bit BGR", "RGB/8"},
    {24, 8, 3, 3, 0, ColourModelRgb, "24 bit RGB", "RGB/8"},
    {32, 8, 3, 3, 0, ColourModelRgb, "32 bit RGB", "RGB/8"},
    {32, 8, 4, 3, 1, ColourModelRgbAlpha, "32 bit ARGB", "RGBA/8"},
    {32, 8, 4, 4, 0, ColourModelCmyk, "32 bit CMYK", "CMYK/8"},
    {48, 16, 3, 3, 0, ColourModelBgr, "48 bit BGR", "RGB/16"},
    {48, 16, 3, 3, 0, ColourModelRgb, "48 bit RGB", "RGB/16"},
    {64, 16, 3, 3, 0, ColourModelRgb, "64 bit RGB", "RGB/16"},
    {64, 16, 4, 3, 1, ColourModelRgbAlpha, "64 bit ARGB", "RGBA/16"},
    {64, 16, 4, 4, 0, ColourModelCmyk, "64 bit CMYK", "CMYK/16"},
};

const PixelFormat CmykFormat8 = PixelFormat::FromLcmsType(TYPE_CMYK_8);
const PixelFormat CmykFormat16 = PixelFormat::FromLcmsType(TYPE_CMYK_16);

namespace {

// The colour-engine word each own id is equivalent to; 0 where the id has none. Lines in these
// layouts can be handed to the engine as they are.
const uint32_t kLcmsTypeOfId[30] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    TYPE_GRAY_8,  // PixelLayoutGray8
    0, 0, 0, 0, 0, 0, 0, 0,
    TYPE_RGB_8,   // PixelLayoutRGB8
    TYPE_BGR_8,   // PixelLayoutBGR8
    0,
    TYPE_BGRA_8,  // PixelLayoutBGRA8
    0,
    TYPE_RGB_16,  // PixelLayoutRGB16
    TYPE_BGR_16,  // PixelLayoutBGR16
    0, 0, 0, 0,
};

// Texts of the colour spaces 3-10 for names of word-described formats; YCbCr reads as RGB.
const char* const kColourSpaceNames[8] = {"Gray", "RGB", "CMY", "CMYK", "RGB", "YUV", "XYZ", "Lab"};

const PixelFormatTableRow& RowOf(uint32_t id) {
    // Ids come only from SetCode (0-28) or FromLcmsType (29, never table-only), so this always holds;
    // the guard keeps a damaged value from reading past the table.
    return PixelFormatTable[id < 29 ? id : 0];
}

int WordChannels(uint32_t word) { return int(T_CHANNELS(word)) + int(T_EXTRA(word)); }

}  // namespace

void PixelFormat::SetCode(int code) {
    if (code >= 0 && code < 29) {
        m_id = uint32_t(code);
        m_lcmsType = kLcmsTypeOfId[code];
        m_tableOnly = m_lcmsType == 0 ? 1 : 0;
    } else if (code >= 30) {
        m_tableOnly = 0;
        m_lcmsType = uint32_t(code);
        m_id = kCustomId;
    } else {
        // 29 as a code would be a custom format without a word, and negative codes name nothing.
        *this = PixelFormat();
    }
}

int PixelFormat::GetBitsPerPixel() const {
    if (m_tableOnly) return RowOf(m_id).bitsPerPixel;
    return 8 * int(T_BYTES(m_lcmsType)) * WordChannels(m_lcmsType);
}

int PixelFormat::GetBytesPerPixel() const {
    if (m_tableOnly) return (RowOf(m_id).bitsPerPixel + 7) / 8;
    return (int(T_BYTES(m_lcmsType)) * WordChannels(m_lcmsType)) & 0xFF;
}

int PixelFormat::GetBitsPerChannel() const {
    if (m_tableOnly) return RowOf(m_id).bitsPerChannel;
    return 8 * int(T_BYTES(m_lcmsType));
}

int PixelFormat::GetChannelCount() const {
    if (m_tableOnly) return RowOf(m_id).channels;
    return WordChannels(m_lcmsType);
}

int PixelFormat::GetColourChannelCount() const {
    if (m_tableOnly) return RowOf(m_id).colourChannels;
    return int(T_CHANNELS(m_lcmsType));
}

bool PixelFormat::HasAlpha() const {
    if (m_tableOnly) {
        switch (m_id) {
            case PixelLayoutGrayAlpha8:
            case PixelLayoutGrayAlpha16:
            case PixelLayoutBGRA4444:
            case PixelLayoutBGRA5551:
            case PixelLayoutBGRA8:
            case PixelLayoutBGRA16: return true;
            default: return false;
        }
    }
    return T_EXTRA(m_lcmsType) != 0;
}

int PixelFormat::GetAlphaSampleIndex() const {
    if (!IsCustom()) {
        switch (m_id) {
            case PixelLayoutGrayAlpha8: case PixelLayoutGrayAlpha16: return 1;
            case PixelLayoutBGRA8: case PixelLayoutBGRA16: return 3;
            default: return -1;  // packed layouts and those without alpha
        }
    }
    const uint32_t w = m_lcmsType;
    const int extra = int(T_EXTRA(w));
    if (extra == 0 || T_PLANAR(w))
        return -1;
    // Colours first, then the extras, the first of which is the alpha; "swap first" moves the last
    // sample to the front and "do swap" reverses the order, as the colour engine reads them.
    const int count = int(T_CHANNELS(w)) + extra;
    int at = int(T_CHANNELS(w));
    if (count > 1 && T_SWAPFIRST(w))
        at = (at + 1) % count;
    if (T_DOSWAP(w))
        at = count - 1 - at;
    return at;
}

int PixelFormat::GetColourSampleIndex(int channel) const {
    if (channel < 0 || channel >= GetColourChannelCount())
        return -1;
    if (m_tableOnly) {
        switch (m_id) {
            case PixelLayoutGray16:
            case PixelLayoutGrayAlpha8:
            case PixelLayoutGrayAlpha16:
            case PixelLayoutCMYK8:
            case PixelLayoutCMYK16: return channel;
            case PixelLayoutBGRX8:
            case PixelLayoutBGRX16:
            case PixelLayoutBGRA16: return 2 - channel;
            default: return -1;  // packed and paletted layouts
        }
    }
    const uint32_t w = m_lcmsType;
    if (T_PLANAR(w))
        return -1;
    // As for the alpha sample: colours first in their space's order, then the extras, with "swap
    // first" and "do swap" applied as the colour engine reads them.
    const int count = WordChannels(w);
    int at = channel;
    if (count > 1 && T_SWAPFIRST(w))
        at = (at + 1) % count;
    if (T_DOSWAP(w))
        at = count - 1 - at;
    return at;
}

bool PixelFormat::IsPaletted() const {
    return m_tableOnly && m_id >= PixelLayoutIndex1 && m_id <= PixelLayoutIndex8;
}

ColourModel PixelFormat::GetColourModel(bool withAlpha) const {
    if (!IsCustom()) return RowOf(m_id).model;
    const bool alpha = withAlpha && T_EXTRA(m_lcmsType) != 0;
    switch (T_COLORSPACE(m_lcmsType)) {
        case PT_GRAY: return alpha ? ColourModelGrayAlpha : ColourModelGray;
        case PT_RGB: return alpha ? ColourModelRgbAlpha : ColourModelRgb;
        case PT_CMY:
        case PT_CMYK: return ColourModelCmyk;
        case PT_Lab: return ColourModelLab;
        default: return ColourModelUnknown;
    }
}

bool PixelFormat::IsValid() const {
    if (m_tableOnly) {
        return (m_id >= PixelLayoutIndex1 && m_id <= PixelLayoutIndex8) ||
               (m_id >= PixelLayoutGray1 && m_id <= PixelLayoutCMYK16);
    }
    return T_BYTES(m_lcmsType) != 0;
}

int PixelFormat::GetCode() const { return IsCustom() ? int(m_lcmsType) : int(m_id); }

bool PixelFormat::HasId(int id) const { return !IsCustom() && id >= 0 && m_id == uint32_t(id); }

string PixelFormat::GetName(bool longForm) const {
    if (m_tableOnly) {
        const PixelFormatTableRow& row = RowOf(m_id);
        if (longForm) return string(row.longName);
        const char* family = nullptr;
        switch (row.model) {
            case ColourModelGray: family = "Gray"; break;
            case ColourModelRgb:
            case ColourModelBgr: family = "RGB"; break;
            case ColourModelCmyk: family = "CMYK"; break;
            case ColourModelLab: family = "Lab"; break;
            default: break;
        }
        if (!family) return string(row.shortName ? row.shortName : row.longName);
        string name(family);
        name += "/";
        name += row.bitsPerChannel;
        return name;
    }

    const uint32_t w = m_lcmsType;
    const uint32_t space = T_COLORSPACE(w);
    string name(space >= 3 && space <= 10 ? kColourSpaceNames[space - 3] : "Unknown");
    const int extra = int(T_EXTRA(w));
    if (extra > 1 && longForm) {
        name.AppendChar(char('0' + extra));
    } else if (extra > 0) {
        name.AppendChar('A');
    }
    if (longForm) {
        if (T_SWAPFIRST(w)) {
            // The extra channel stored first: "RGBA" reads "ARGB".
            string moved;
            moved.AppendChar(name.GetCharFromEnd(1));
            moved += name.DropRight(1);
            name = moved;
        }
        if (T_DOSWAP(w)) name = name.Reverse();
    }
    name += "/";
    name += 8 * int(T_BYTES(w));
    if (longForm && T_ENDIAN16(w)) name += "/SE";
    return name;
}

int PixelFormat::GetConversionQuality(const PixelFormat& other) const {
    if (other.m_tableOnly) {
        if (other.m_id == m_id) return 3;
    } else if (!m_tableOnly && other.m_lcmsType == m_lcmsType) {
        return 3;
    }
    const int cT = GetChannelCount(), cO = other.GetChannelCount();
    const int bT = GetBitsPerChannel(), bO = other.GetBitsPerChannel();
    if (cT < cO || bT < bO) return 0;

    const ColourModel mT = GetColourModel(true), mO = other.GetColourModel(true);
    int fit = 0;
    if (mT == mO) {
        fit = 3;
    } else if (mT == ColourModelPaletted || mT == ColourModelGrayAlpha) {
        fit = mO == ColourModelGray ? 1 : 0;
    } else if (mT == ColourModelRgb || mT == ColourModelBgr) {
        if (mO == ColourModelRgb || mO == ColourModelBgr) {
            fit = 2;
        } else if (mO == ColourModelPaletted || mO == ColourModelGray) {
            fit = 1;
        }
    } else if (mT == ColourModelRgbAlpha) {
        fit = (mO >= ColourModelPaletted && mO <= ColourModelBgr) ? 1 : 0;
    }
    if (fit <= 1) return fit;
    const bool sameSize = bT == bO && cT == cO;
    return sameSize ? fit : 1;
}

PixelFormat PixelFormat::WithBitsPerChannel(int bits) const {
    if (!m_tableOnly) {
        // Out-of-range depths give a word without a sample size, which reads as not valid.
        const uint32_t bytes = (bits >= 1 && bits <= 56) ? uint32_t(bits + 7) / 8 : 0;
        return FromLcmsType((m_lcmsType & ~uint32_t(BYTES_SH(7))) | BYTES_SH(bytes));
    }
    const bool wide = bits == 16;
    const PixelFormatTableRow& row = RowOf(m_id);
    int id = PixelLayoutNone;
    switch (row.model) {
        case ColourModelGray: id = wide ? PixelLayoutGray16 : PixelLayoutGray8; break;
        case ColourModelGrayAlpha: id = wide ? PixelLayoutGrayAlpha16 : PixelLayoutGrayAlpha8; break;
        case ColourModelRgbAlpha: id = wide ? PixelLayoutBGRA16 : PixelLayoutBGRA8; break;
        case ColourModelCmyk: id = wide ? PixelLayoutCMYK16 : PixelLayoutCMYK8; break;
        case ColourModelRgb:
        case ColourModelBgr:
            if (row.channels == 3) {
                id = wide ? PixelLayoutBGR16 : PixelLayoutBGR8;
            } else if (row.channels == 4) {
                id = wide ? PixelLayoutBGRX16 : PixelLayoutBGRX8;
            }
            break;
        default: break;
    }
    return PixelFormat(id);
}

bool PixelFormat::IsSameAs(const PixelFormat& other) const {
    if (m_tableOnly) return m_id == other.m_id;
    if (other.m_tableOnly) return false;
    return m_lcmsType == other.m_lcmsType;
}

namespace {

// The id a layout shares its bytes with once alpha is set aside. Gray with alpha keeps its own id:
// 8-bit gray with alpha has the size of 16-bit gray but not its bytes.
uint32_t IdIgnoringAlpha(uint32_t id) {
    switch (id) {
        // Each alpha layout's id follows the id of the same layout without alpha.
        case PixelLayoutBGRA4444:
        case PixelLayoutBGRA5551:
        case PixelLayoutBGRA8:
        case PixelLayoutBGRA16: return id - 1;
        default: return id;
    }
}

}  // namespace

bool PixelFormat::EqualsIgnoringAlpha(const PixelFormat& other) const {
    if (IsCustom()) return !other.m_tableOnly && m_lcmsType == other.m_lcmsType;
    // A word-described layout matches only the same word: never an own id by number alone.
    if (other.IsCustom()) return !m_tableOnly && m_lcmsType == other.m_lcmsType;
    return IdIgnoringAlpha(m_id) == IdIgnoringAlpha(other.m_id);
}

PixelFormat FormatForBitsPerPixel(int bits, bool alpha) {
    switch (bits) {
        case 1: return PixelFormat(PixelLayoutGray1);
        case 2: return PixelFormat(PixelLayoutGray2);
        case 4: return PixelFormat(PixelLayoutGray4);
        case 8: return PixelFormat(PixelLayoutGray8);
        case 16: return PixelFormat(alpha ? PixelLayoutBGRA5551 : PixelLayoutBGR555);
        case 24: return PixelFormat(PixelLayoutBGR8);
        case 32: return PixelFormat(alpha ? PixelLayoutBGRA8 : PixelLayoutBGRX8);
        case 48: return PixelFormat(PixelLayoutBGR16);
        case 64: return PixelFormat(alpha ? PixelLayoutBGRA16 : PixelLayoutBGRX16);
        default: return PixelFormat();
    }
}

int64_t GetImageByteSize(int64_t width, int64_t height, const PixelFormat& format)
{
    return int64_t(double(height) * double(width) * double(format.GetBitsPerPixel()) * 0.125 + 0.5);
}
