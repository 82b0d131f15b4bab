// Pixel layouts: `PixelFormat` names how one pixel is laid out in memory, either as one of the
// program's own numbered layouts (ids 0-28, described by a static table) or as a custom layout
// described only by a Little CMS pixel-type word (id 29).
// A PixelFormat is a 12-byte plain value passed by copy; every operation is pure and any thread may
// call it. Nothing here allocates except GetName (which returns a new text) and nothing fails:
// unknown or damaged formats report zero sizes, model 0 and IsValid() false.
// Pixels narrower than a byte are packed from the lowest bits up; wider pixels are little-endian
// integers of their width (see the layout comments on the ids below).
#pragma once

#include <cstdint>

#include "foundation/text.h"

// The colour model of a layout (32-bit values; stored and compared as numbers).
enum ColourModel : int32_t {
    ColourModelUnknown = 0,     // no format, or a colour space without a model
    ColourModelPaletted = 1,
    ColourModelGray = 2,
    ColourModelGrayAlpha = 3,
    ColourModelRgb = 4,         // own ids: blue in the lowest bits / first byte
    ColourModelBgr = 5,         // own ids 19 and 24: red in the lowest bits / first byte
    ColourModelRgbAlpha = 6,
    ColourModelCmyk = 7,        // also CMY
    ColourModelLab = 8,
};

// One row of the table of own layouts. Unassigned ids (0, 1, 6) hold zeros and no names.
struct PixelFormatTableRow {
    int bitsPerPixel;
    int bitsPerChannel;
    int channels;         // alpha included
    int colourChannels;
    int alphaChannels;
    ColourModel model;
    const char* longName;   // "" where the id has none
    const char* shortName;  // null where the row has no short name of its own
};

// Own layouts (little-endian bit positions of the pixel value):
//  0 none            2-5 palette index of 1/2/4/8 bits   7-11 gray of 1/2/4/8/16 bits
// 12 gray 0-7, alpha 8-15          13 gray 0-15, alpha 16-31
// 14 B 0-3 G 4-7 R 8-11            15 as 14 + alpha 12-15
// 16 B 0-4 G 5-9 R 10-14           17 as 16 + alpha bit 15        18 B 0-4 G 5-10 R 11-15
// 19 "24 bit BGR": bytes R, G, B   20 "24 bit RGB": bytes B, G, R (the names are historical)
// 21 as 20 + unused byte           22 as 20 + alpha byte (value 0xAARRGGBB)
// 23 bytes C, M, Y, K              24 16-bit R, G, B              25 16-bit B, G, R
// 26 as 25 + unused 16 bits        27 as 25 + alpha 48-63         28 16-bit C, M, Y, K
extern const PixelFormatTableRow PixelFormatTable[29];

// The own ids by name, for code that asks for or tests a particular layout. A name lists the
// fields in memory order: first byte first, or lowest bits first within a packed 16-bit pixel.
// Mind 19 and 20: the table's historical long names say "24 bit BGR" for bytes R, G, B and
// "24 bit RGB" for bytes B, G, R; these names say what is really stored.
enum PixelLayoutId : int {
    PixelLayoutNone = 0,
    PixelLayoutIndex1 = 2,
    PixelLayoutIndex2 = 3,
    PixelLayoutIndex4 = 4,
    PixelLayoutIndex8 = 5,
    PixelLayoutGray1 = 7,
    PixelLayoutGray2 = 8,
    PixelLayoutGray4 = 9,
    PixelLayoutGray8 = 10,
    PixelLayoutGray16 = 11,
    PixelLayoutGrayAlpha8 = 12,   // bytes gray, alpha
    PixelLayoutGrayAlpha16 = 13,  // 16-bit gray, 16-bit alpha
    PixelLayoutBGR444 = 14,
    PixelLayoutBGRA4444 = 15,
    PixelLayoutBGR555 = 16,
    PixelLayoutBGRA5551 = 17,
    PixelLayoutBGR565 = 18,
    PixelLayoutRGB8 = 19,         // "24 bit BGR"
    PixelLayoutBGR8 = 20,         // "24 bit RGB"
    PixelLayoutBGRX8 = 21,        // "32 bit RGB": the fourth byte is unused
    PixelLayoutBGRA8 = 22,        // "32 bit ARGB": the word 0xAARRGGBB
    PixelLayoutCMYK8 = 23,
    PixelLayoutRGB16 = 24,        // "48 bit BGR"
    PixelLayoutBGR16 = 25,        // "48 bit RGB"
    PixelLayoutBGRX16 = 26,
    PixelLayoutBGRA16 = 27,
    PixelLayoutCMYK16 = 28,
};

class PixelFormat {
public:
    static constexpr uint32_t kCustomId = 29;  // layout described by the type word alone

    // The empty format (id 0, no layout).
    constexpr PixelFormat() : m_tableOnly(1), m_lcmsType(0), m_id(0) {}
    // Codes 0-28 are own ids; codes of 30 and above are Little CMS type words (custom formats, never
    // mapped back to an own id). Negative codes and 29 (which names no layout) give the empty format.
    explicit PixelFormat(int code) { SetCode(code); }
    static constexpr PixelFormat FromLcmsType(uint32_t word) { return PixelFormat(0, word, kCustomId); }
    void SetCode(int code);

    // The raw fields: flag 1 means the table row alone describes the layout, flag 0 the type word.
    bool IsTableOnly() const { return m_tableOnly != 0; }
    bool HasLcmsType() const { return m_tableOnly == 0; }
    uint32_t GetLcmsType() const { return m_lcmsType; }  // 0 for table-only formats
    uint32_t GetId() const { return m_id; }              // 0-28, or 29 for a custom format
    bool IsCustom() const { return m_id == kCustomId; }

    int GetBitsPerPixel() const;
    int GetBytesPerPixel() const;
    int GetBitsPerChannel() const;
    int GetChannelCount() const;        // alpha included
    int GetColourChannelCount() const;  // alpha excluded
    bool HasAlpha() const;
    // Where the alpha sample sits among a pixel's samples (0 first); -1 for layouts without alpha and
    // for those whose samples are not whole bytes each (packed or planar).
    int GetAlphaSampleIndex() const;
    // Where colour channel `channel` of the layout's colour space (red, green, blue; cyan, magenta,
    // yellow, black; L, a, b; gray) sits among a pixel's samples (0 first), whatever the colour model
    // says: a word's own sample order decides, so 16-bit R, G, B made from id 19 answers 0 for red.
    // -1 for channels the layout lacks and for layouts whose samples are not whole bytes each.
    int GetColourSampleIndex(int channel) const;
    bool IsPaletted() const;
    // Custom formats answer by their colour space; withAlpha picks the alpha model of a word with
    // extra channels. Own ids (also those carrying a word) answer from their table row.
    ColourModel GetColourModel(bool withAlpha = false) const;
    bool IsValid() const;
    // The id, or the type word of a custom format: PixelFormat(GetCode()) gives this format back.
    int GetCode() const;
    bool HasId(int id) const;  // a custom format matches no id
    bool IsNotId(int id) const { return !HasId(id); }
    // Short form: "RGB/8", "Gray/16", "GrayA/8"...; long form: "24 bit RGB", "BGRA/8"...
    string GetName(bool longForm = false) const;
    // How well pixels of `other` fit into this format: 3 exactly, 2 same size with red and blue
    // swapped, 1 representable, 0 lossy.
    int GetConversionQuality(const PixelFormat& other) const;
    // The format of the same layout family with 8 or 16 bits per channel; id 0 where there is none.
    PixelFormat WithBitsPerChannel(int bits) const;

    bool IsSameAs(const PixelFormat& other) const;
    bool IsDifferent(const PixelFormat& other) const { return !IsSameAs(other); }
    // True when rows of the two formats may be copied byte for byte, alpha aside: 22 and 21, 27 and
    // 26, 15 and 14, 17 and 16, and equal type words. Layouts that merely share a size never match.
    bool EqualsIgnoringAlpha(const PixelFormat& other) const;

private:
    constexpr PixelFormat(int32_t tableOnly, uint32_t word, uint32_t id)
        : m_tableOnly(tableOnly), m_lcmsType(word), m_id(id) {}

    int32_t m_tableOnly;
    uint32_t m_lcmsType;
    uint32_t m_id;
};

static_assert(sizeof(PixelFormat) == 12, "PixelFormat is exchanged as a 12-byte record");

// The own format for a depth: 1/2/4/8 bits gray, 16 bits 555 (1555 with alpha), 24 bits id 20,
// 32 bits id 21 (22 with alpha), 48 bits id 25, 64 bits id 26 (27 with alpha); else the empty format.
PixelFormat FormatForBitsPerPixel(int bits, bool alpha);

// Custom CMYK formats of the codecs (TYPE_CMYK_8 and TYPE_CMYK_16), constant-initialised so they
// are usable from any other static initialiser.
extern const PixelFormat CmykFormat8;
extern const PixelFormat CmykFormat16;

// Bytes of an uncompressed image: width x height x bits per pixel / 8, rounded to the nearest byte.
// Computed in double precision so the product cannot overflow before it is rounded.
int64_t GetImageByteSize(int64_t width, int64_t height, const PixelFormat& format);
