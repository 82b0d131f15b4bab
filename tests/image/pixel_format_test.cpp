/*
 * Pins down the behaviour of PixelFormat, which names a pixel layout either by an own id from 0 to
 * 28 or by a Little CMS format word. Two tables hold the expected properties of both kinds and are
 * walked row by row; further tests cover comparison, depth changes, conversion quality, memory
 * order and image size. For the sample positions of words, Little CMS itself is the reference: a
 * pixel with distinct samples goes through a transform, and the output shows where each sample
 * came from. The tests share only constants and helpers, so they can run in any order.
 */
#include "image/pixel_format.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "image/pixel_values.h"

namespace {

// The own layouts as the rest of the program relies on them, written out independently of the
// library's table.
struct OwnRow {
    int id;
    int bits;
    // For the 565 layout this is 5, although one of its three samples has 6 bits.
    int bitsPerChannel;
    // Counts alpha but not padding: ids 21 and 22 both have 32 bits per pixel, yet 21 has three
    // channels and 22 has four.
    int channels;
    int colourChannels;
    bool alpha;
    // Number of the colour model: 1 paletted, 2 gray, 3 gray with alpha, 4 RGB, 5 for ids 19 and
    // 24 alone, 6 RGB with alpha, 7 CMYK, and 0 for the ids that describe no layout.
    int model;
    const char* longName;
    const char* shortName;
};

// Ids 0, 1 and 6 describe no layout, so their sizes are 0 and their names empty. Short names leave
// out the sample order: 19 and 20 are both RGB/8 there, and only the long names tell them apart.
const OwnRow kOwnRows[] = {
    {0, 0, 0, 0, 0, false, 0, "", ""},
    {1, 0, 0, 0, 0, false, 0, "", ""},
    {2, 1, 1, 1, 1, false, 1, "2 colors paletted", "2 colors"},
    {3, 2, 2, 1, 1, false, 1, "4 colors paletted", "4 colors"},
    {4, 4, 4, 1, 1, false, 1, "16 colors paletted", "16 colors"},
    {5, 8, 8, 1, 1, false, 1, "256 colors paletted", "256 colors"},
    {6, 0, 0, 0, 0, false, 0, "", ""},
    {7, 1, 1, 1, 1, false, 2, "1 bit grayscale", "Gray/1"},
    {8, 2, 2, 1, 1, false, 2, "2 bit grayscale", "Gray/2"},
    {9, 4, 4, 1, 1, false, 2, "4 bit grayscale", "Gray/4"},
    {10, 8, 8, 1, 1, false, 2, "Gray/8", "Gray/8"},
    {11, 16, 16, 1, 1, false, 2, "16 bit grayscale", "Gray/16"},
    {12, 16, 8, 2, 1, true, 3, "8 bit alpha-grayscale", "GrayA/8"},
    {13, 32, 16, 2, 1, true, 3, "16 bit alpha-grayscale", "GrayA/16"},
    {14, 16, 4, 3, 3, false, 4, "12 bit RGB (444)", "RGB/4"},
    {15, 16, 4, 4, 3, true, 6, "16 bit ARGB (4444)", "16 bit ARGB (4444)"},
    {16, 16, 5, 3, 3, false, 4, "15 bit RGB (555)", "RGB/5"},
    {17, 16, 5, 4, 3, true, 6, "16 bit ARGB (1555)", "16 bit ARGB (1555)"},
    {18, 16, 5, 3, 3, false, 4, "16 bit RGB (565)", "RGB/5"},
    // Own ids that carry a colour-engine word are named from the word in both forms.
    {19, 24, 8, 3, 3, false, 5, "RGB/8", "RGB/8"},
    {20, 24, 8, 3, 3, false, 4, "BGR/8", "RGB/8"},
    {21, 32, 8, 3, 3, false, 4, "32 bit RGB", "RGB/8"},
    {22, 32, 8, 4, 3, true, 6, "BGRA/8", "RGBA/8"},
    {23, 32, 8, 4, 4, false, 7, "32 bit CMYK", "CMYK/8"},
    {24, 48, 16, 3, 3, false, 5, "RGB/16", "RGB/16"},
    {25, 48, 16, 3, 3, false, 4, "BGR/16", "RGB/16"},
    {26, 64, 16, 3, 3, false, 4, "64 bit RGB", "RGB/16"},
    {27, 64, 16, 4, 3, true, 6, "64 bit ARGB", "RGBA/16"},
    {28, 64, 16, 4, 4, false, 7, "64 bit CMYK", "CMYK/16"},
};

// Gives the colour-engine word an own id must carry, or 0 for the ids that have none. Just six of
// the 29 ids have a word; 27, for example, has none although Little CMS can describe a 16-bit BGRA
// layout. The values come from the library's macros, so a wrong constant in the program shows up
// as a mismatch.
uint32_t ExpectedWord(int id) {
    switch (id) {
        case 10: return TYPE_GRAY_8;
        case 19: return TYPE_RGB_8;
        case 20: return TYPE_BGR_8;
        case 22: return TYPE_BGRA_8;
        case 24: return TYPE_RGB_16;
        case 25: return TYPE_BGR_16;
        default: return 0;
    }
}

TEST(PixelFormat, EveryOwnIdFollowsTheFormatTable) {
    // Adding an own id means adding a row; the build stops here if the count no longer matches.
    static_assert(sizeof(kOwnRows) / sizeof(kOwnRows[0]) == 29, "one row per own id");
    for (const OwnRow& row : kOwnRows) {
        SCOPED_TRACE(row.id);
        const PixelFormat f(row.id);
        EXPECT_EQ(f.GetId(), uint32_t(row.id));
        EXPECT_EQ(f.GetBitsPerPixel(), row.bits);
        // Rounds up to whole bytes: 1 bit gives (1 + 7) / 8 = 1 byte, while the empty formats stay
        // at 0.
        EXPECT_EQ(f.GetBytesPerPixel(), (row.bits + 7) / 8);
        EXPECT_EQ(f.GetBitsPerChannel(), row.bitsPerChannel);
        EXPECT_EQ(f.GetChannelCount(), row.channels);
        EXPECT_EQ(f.GetColourChannelCount(), row.colourChannels);
        EXPECT_EQ(f.HasAlpha(), row.alpha);
        EXPECT_EQ(f.IsPaletted(), row.id >= 2 && row.id <= 5);
        EXPECT_EQ(int(f.GetColourModel(false)), row.model);
        // For own ids the argument makes no difference, since alpha is already part of the model
        // number. For words it does, as the other table shows.
        EXPECT_EQ(int(f.GetColourModel(true)), row.model);
        EXPECT_EQ(f.IsValid(), row.id != 0 && row.id != 1 && row.id != 6);
        EXPECT_EQ(f.GetCode(), row.id);
        EXPECT_TRUE(f.HasId(row.id));
        // The neighbouring id must be refused, which would catch a comparison that accepts
        // everything.
        EXPECT_TRUE(f.IsNotId(row.id + 1));
        EXPECT_STREQ(f.GetName(true).c_str(), row.longName);
        EXPECT_STREQ(f.GetName(false).c_str(), row.shortName);
        // The table's own long names stay available for every id, also those named from their word.
        EXPECT_STREQ(PixelFormatTable[row.id].longName, row.id == 10   ? "8 bit grayscale"
                                                        : row.id == 19 ? "24 bit BGR"
                                                        : row.id == 20 ? "24 bit RGB"
                                                        : row.id == 22 ? "32 bit ARGB"
                                                        : row.id == 24 ? "48 bit BGR"
                                                        : row.id == 25 ? "48 bit RGB"
                                                                       : row.longName);
    }
}

TEST(PixelFormat, OwnIdsCarryTheColourEngineWordsOfLittleCms) {
    for (int id = 0; id < 29; id++) {
        SCOPED_TRACE(id);
        const PixelFormat f(id);
        // An id without a word reports 0, so 0 can never count as a real word. The two predicates
        // below must split the ids the same way, and no own id may count as custom even when it
        // has a word.
        EXPECT_EQ(f.GetLcmsType(), ExpectedWord(id));
        EXPECT_EQ(f.HasLcmsType(), ExpectedWord(id) != 0);
        EXPECT_EQ(f.IsTableOnly(), ExpectedWord(id) == 0);
        EXPECT_FALSE(f.IsCustom());
        if (f.HasLcmsType()) {
            // The word and the table describe the same layout.
            const uint32_t w = f.GetLcmsType();
            // The word stores bytes per sample where the table stores bits: 1 byte matches 8 bits,
            // 2 bytes match 16.
            EXPECT_EQ(8 * int(T_BYTES(w)), PixelFormatTable[id].bitsPerChannel);
            // Little CMS counts alpha as an extra sample outside its channel count, while the
            // table includes it. For id 22 the sum is 3 + 1 = 4.
            EXPECT_EQ(int(T_CHANNELS(w) + T_EXTRA(w)), PixelFormatTable[id].channels);
            EXPECT_EQ(int(T_CHANNELS(w)), PixelFormatTable[id].colourChannels);
            EXPECT_EQ(int(T_EXTRA(w)), PixelFormatTable[id].alphaChannels);
        }
    }
    // The values everyone else reads from files and records.
    EXPECT_EQ(PixelFormat(10).GetLcmsType(), 0x30009u);
    // Built up from RGB 0x40000, swap-first 0x4000, swap 0x400, one extra sample 0x80, three
    // channels 0x18 and one byte per sample 0x1. The word of id 25 has neither the extra sample
    // nor swap-first, and has 2 in the byte field.
    EXPECT_EQ(PixelFormat(22).GetLcmsType(), 0x44499u);
    EXPECT_EQ(PixelFormat(25).GetLcmsType(), 0x4041Au);
}

TEST(PixelFormat, CodesOutsideTheOwnIdsAndTheEmptyFormat) {
    const PixelFormat empty;
    EXPECT_TRUE(empty.IsTableOnly());
    EXPECT_EQ(empty.GetId(), 0u);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.GetBitsPerPixel(), 0);
    EXPECT_STREQ(empty.GetName().c_str(), "");

    // 29 would be a custom format without a word, negative codes name nothing.
    for (int code : {29, -1, -30, INT32_MIN}) {
        SCOPED_TRACE(code);
        const PixelFormat f(code);
        EXPECT_TRUE(f.IsTableOnly());
        EXPECT_EQ(f.GetId(), 0u);
        EXPECT_FALSE(f.IsValid());
        EXPECT_TRUE(f.IsSameAs(empty));
    }

    // One object is moved from an own id to a word and back, because SetCode has to replace the
    // whole state. If the custom mark or the old CMYK word survived the second call, the last two
    // checks would fail.
    PixelFormat f(21);
    f.SetCode(0x60021);
    EXPECT_TRUE(f.IsCustom());
    f.SetCode(20);
    EXPECT_TRUE(f.HasId(20));
    EXPECT_EQ(f.GetLcmsType(), uint32_t(TYPE_BGR_8));
}

// Expected properties of a format that is known by its Little CMS word alone. Unlike an own id,
// such a format takes everything from the bits of the word.
struct WordRow {
    const char* what;
    uint32_t word;
    // The channel count includes the extra samples and drives the size: CMYK with two extras has 4
    // + 2 = 6 channels of 8 bits, which makes 48 bits or 6 bytes.
    int bits, bytes, bitsPerChannel, channels, colourChannels;
    bool alpha;
    // The first value ignores alpha and the second takes it into account. RGB goes from 4 to 6 and
    // gray from 2 to 3, while CMYK and Lab keep 7 and 8 because they have no separate model with
    // alpha.
    int model, modelWithAlpha;
    bool valid;
    const char* shortName;
    const char* longName;
};

// Short names give the colour family, an A for extra samples and the depth; long names also keep
// the sample order, as in KYMC/16 against CMYK/16. Little CMS encodes doubles with 0 in the byte
// field, so that row has size 0 and is not valid although its channels are known.
const WordRow kWordRows[] = {
    {"CMYK 8", TYPE_CMYK_8, 32, 4, 8, 4, 4, false, 7, 7, true, "CMYK/8", "CMYK/8"},
    {"CMYK 16", TYPE_CMYK_16, 64, 8, 16, 4, 4, false, 7, 7, true, "CMYK/16", "CMYK/16"},
    {"BGRA word", TYPE_BGRA_8, 32, 4, 8, 4, 3, true, 4, 6, true, "RGBA/8", "BGRA/8"},
    {"ARGB word", TYPE_ARGB_8, 32, 4, 8, 4, 3, true, 4, 6, true, "RGBA/8", "ARGB/8"},
    {"ABGR word", TYPE_ABGR_8, 32, 4, 8, 4, 3, true, 4, 6, true, "RGBA/8", "ABGR/8"},
    {"RGBA 16", TYPE_RGBA_16, 64, 8, 16, 4, 3, true, 4, 6, true, "RGBA/16", "RGBA/16"},
    {"BGR never reports BGR", TYPE_BGR_8, 24, 3, 8, 3, 3, false, 4, 4, true, "RGB/8", "BGR/8"},
    {"KYMC 16", TYPE_KYMC_16, 64, 8, 16, 4, 4, false, 7, 7, true, "CMYK/16", "KYMC/16"},
    {"CMY", TYPE_CMY_8, 24, 3, 8, 3, 3, false, 7, 7, true, "CMY/8", "CMY/8"},
    {"CMYK with two extras", TYPE_CMYK_8 | EXTRA_SH(2), 48, 6, 8, 6, 4, true, 7, 7, true, "CMYKA/8", "CMYK2/8"},
    {"Lab with alpha", COLORSPACE_SH(PT_Lab) | CHANNELS_SH(3) | EXTRA_SH(1) | BYTES_SH(2), 64, 8, 16, 4, 3,
     true, 8, 8, true, "LabA/16", "LabA/16"},
    {"gray with alpha", TYPE_GRAYA_8, 16, 2, 8, 2, 1, true, 2, 3, true, "GrayA/8", "GrayA/8"},
    {"min-is-white gray", TYPE_GRAY_8_REV, 8, 1, 8, 1, 1, false, 2, 2, true, "Gray/8", "Gray/8"},
    {"swapped-endian RGB", TYPE_RGB_16_SE, 48, 6, 16, 3, 3, false, 4, 4, true, "RGB/16", "RGB/16/SE"},
    {"YCbCr reads as RGB", TYPE_YCbCr_8, 24, 3, 8, 3, 3, false, 0, 0, true, "RGB/8", "RGB/8"},
    {"YUV", TYPE_YUV_8, 24, 3, 8, 3, 3, false, 0, 0, true, "YUV/8", "YUV/8"},
    {"XYZ", TYPE_XYZ_16, 48, 6, 16, 3, 3, false, 0, 0, true, "XYZ/16", "XYZ/16"},
    {"HSV has no name", TYPE_HSV_8, 24, 3, 8, 3, 3, false, 0, 0, true, "Unknown/8", "Unknown/8"},
    {"32-bit gray", COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(4), 32, 4, 32, 1, 1, false, 2, 2, true,
     "Gray/32", "Gray/32"},
    {"doubles are not valid", TYPE_RGB_DBL, 0, 0, 0, 3, 3, false, 4, 4, false, "RGB/0", "RGB/0"},
};

TEST(PixelFormat, CustomFormatsAreDescribedByTheirWord) {
    for (const WordRow& row : kWordRows) {
        SCOPED_TRACE(row.what);
        const PixelFormat f = PixelFormat::FromLcmsType(row.word);
        EXPECT_TRUE(f.IsCustom());
        EXPECT_TRUE(f.HasLcmsType());
        // The word must come back bit for bit, including flags that do not affect the size, such
        // as the swapped byte order.
        EXPECT_EQ(f.GetLcmsType(), row.word);
        EXPECT_EQ(f.GetBitsPerPixel(), row.bits);
        EXPECT_EQ(f.GetBytesPerPixel(), row.bytes);
        EXPECT_EQ(f.GetBitsPerChannel(), row.bitsPerChannel);
        EXPECT_EQ(f.GetChannelCount(), row.channels);
        EXPECT_EQ(f.GetColourChannelCount(), row.colourChannels);
        EXPECT_EQ(f.HasAlpha(), row.alpha);
        EXPECT_FALSE(f.IsPaletted());
        EXPECT_EQ(int(f.GetColourModel(false)), row.model);
        EXPECT_EQ(int(f.GetColourModel(true)), row.modelWithAlpha);
        EXPECT_EQ(f.IsValid(), row.valid);
        EXPECT_STREQ(f.GetName(false).c_str(), row.shortName);
        EXPECT_STREQ(f.GetName(true).c_str(), row.longName);
        // A custom format never answers to an own id, and its code brings it back.
        for (int id = 0; id < 30; id++) {
            EXPECT_FALSE(f.HasId(id));
        }
        EXPECT_EQ(uint32_t(f.GetCode()), row.word);
        // The code of a custom format is the word itself, so a stored code is enough to rebuild
        // the format. This works because the words lie above the range of own ids.
        const PixelFormat back(f.GetCode());
        EXPECT_TRUE(back.IsCustom());
        EXPECT_EQ(back.GetLcmsType(), row.word);
    }
}

TEST(PixelFormat, AWordIsTheSameAsTheOwnIdCarryingItButNeverBecomesIt) {
    const PixelFormat own(22);
    const PixelFormat custom = PixelFormat::FromLcmsType(0x44499);
    // Sameness compares the words when both sides have one, so it holds across the two kinds.
    // HasId looks at the id alone and therefore tells them apart.
    EXPECT_TRUE(own.IsSameAs(custom));
    EXPECT_TRUE(custom.IsSameAs(own));
    EXPECT_FALSE(own.IsDifferent(custom));
    EXPECT_TRUE(own.HasId(22));
    EXPECT_FALSE(custom.HasId(22));
    EXPECT_EQ(own.GetCode(), 22);
    EXPECT_EQ(custom.GetCode(), 0x44499);
    // The constructor from a code never maps a word back to the own id either.
    EXPECT_TRUE(PixelFormat(0x44499).IsCustom());

    const PixelFormat cmyk(0x60021);
    EXPECT_TRUE(cmyk.IsCustom());
    EXPECT_EQ(cmyk.GetLcmsType(), 0x60021u);
    EXPECT_TRUE(cmyk.IsSameAs(CmykFormat8));
    // A bytewise comparison is stricter than IsSameAs: the custom mark and the id field have to
    // agree too, not just the word.
    EXPECT_EQ(std::memcmp(&cmyk, &CmykFormat8, sizeof cmyk), 0);
    EXPECT_EQ(int(cmyk.GetColourModel()), 7);
    EXPECT_STREQ(cmyk.GetName().c_str(), "CMYK/8");
    EXPECT_EQ(CmykFormat8.GetLcmsType(), uint32_t(TYPE_CMYK_8));
    EXPECT_EQ(CmykFormat16.GetLcmsType(), uint32_t(TYPE_CMYK_16));
    EXPECT_TRUE(CmykFormat16.IsCustom());

    // Table-only formats compare by id; a table-only format and a word never match.
    EXPECT_TRUE(PixelFormat(21).IsSameAs(PixelFormat(21)));
    EXPECT_FALSE(PixelFormat(21).IsSameAs(PixelFormat(26)));
    // Id 23 and this constant both mean 32-bit CMYK, but 23 carries no word, so there is nothing
    // to compare and the answer is no in both directions.
    EXPECT_FALSE(PixelFormat(23).IsSameAs(CmykFormat8));
    EXPECT_FALSE(CmykFormat8.IsSameAs(PixelFormat(23)));
    EXPECT_FALSE(PixelFormat(20).IsSameAs(PixelFormat(19)));
}

// The layout names promise a memory order (first byte first); the table's long names for 19 and 20 say
// the opposite, which is what the names are there to correct.
TEST(PixelFormat, LayoutNamesSayTheMemoryOrder) {
    const struct {
        const char* what;
        PixelLayoutId layout;
        int id;
        const char* longName;
        // Layouts with a spare sample list only their colour bytes, so the content of the spare
        // one is left open.
        std::vector<uint8_t> bytes;  // red 0x11, green 0x22, blue 0x33, alpha 0x44 as stored
    } cases[] = {
        {"bytes R, G, B", PixelLayoutRGB8, 19, "24 bit BGR", {0x11, 0x22, 0x33}},
        {"bytes B, G, R", PixelLayoutBGR8, 20, "24 bit RGB", {0x33, 0x22, 0x11}},
        {"bytes B, G, R, spare", PixelLayoutBGRX8, 21, "32 bit RGB", {0x33, 0x22, 0x11}},
        {"bytes B, G, R, A", PixelLayoutBGRA8, 22, "32 bit ARGB", {0x33, 0x22, 0x11, 0x44}},
        {"16-bit R, G, B", PixelLayoutRGB16, 24, "48 bit BGR", {0x11, 0x11, 0x22, 0x22, 0x33, 0x33}},
        {"16-bit B, G, R", PixelLayoutBGR16, 25, "48 bit RGB", {0x33, 0x33, 0x22, 0x22, 0x11, 0x11}},
        {"16-bit B, G, R, spare", PixelLayoutBGRX16, 26, "64 bit RGB", {0x33, 0x33, 0x22, 0x22, 0x11, 0x11}},
        {"16-bit B, G, R, A", PixelLayoutBGRA16, 27, "64 bit ARGB",
         {0x33, 0x33, 0x22, 0x22, 0x11, 0x11, 0x44, 0x44}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PixelFormat format(c.layout);
        EXPECT_TRUE(format.HasId(c.id));
        EXPECT_STREQ(PixelFormatTable[c.id].longName, c.longName);
        // Both bytes of each 16-bit sample are equal. Reducing 0x1111 to 8 bits thus gives 0x11,
        // and the byte order inside a sample cannot influence the result.
        const uint64_t argb = MakeArgb64(0x4444, 0x1111, 0x2222, 0x3333);
        const uint64_t value = ConvertPixel64(argb, PixelFormat(PixelLayoutBGRA16), format);
        // For id 20 the converted value is 0x112233, which a little-endian machine stores as 0x33,
        // 0x22, 0x11: blue comes first, as the layout name says.
        uint8_t stored[8] = {};
        std::memcpy(stored, &value, sizeof stored);  // pixels are little-endian integers of their width
        EXPECT_EQ(std::vector<uint8_t>(stored, stored + c.bytes.size()), c.bytes);
    }
}

TEST(PixelFormat, FormatForBitsPerPixel) {
    // The alpha request is dropped where no such layout is offered, as at 8 and 24 bits. 16 bits
    // without alpha gives 555 and not 565. Sizes that match no layout, including zero and negative
    // ones, give id 0.
    const struct {
        int bits;
        bool alpha;
        int id;
    } cases[] = {{1, false, 7},  {2, false, 8},   {4, false, 9},  {8, false, 10}, {8, true, 10},
                 {16, false, 16}, {16, true, 17},  {24, false, 20}, {24, true, 20}, {32, false, 21},
                 {32, true, 22}, {48, false, 25},  {64, false, 26}, {64, true, 27}, {12, false, 0},
                 {0, false, 0},  {-8, false, 0},   {128, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const PixelFormat f = FormatForBitsPerPixel(c.bits, c.alpha);
        EXPECT_TRUE(f.HasId(c.id));
        // Id 0 has a size of 0 and cannot match a rejected request such as 12 or -8.
        if (c.id != 0) {
            EXPECT_EQ(f.GetBitsPerPixel(), c.bits);
        }
    }
    EXPECT_FALSE(FormatForBitsPerPixel(12, false).IsValid());
}

TEST(PixelFormat, WithBitsPerChannel) {
    // Ids without a word move to another own id. Packed and padded RGB lose their special layout:
    // 14 and 21 both become 25 at 16 bits, 18 and 26 both become 20 at 8. Paletted and empty
    // formats have no counterpart and give id 0.
    const struct {
        int from, bits, to;
    } own[] = {
        {7, 16, 11}, {9, 8, 10},   {11, 8, 10},  {12, 16, 13}, {13, 8, 12},  {15, 16, 27}, {17, 8, 22},
        {27, 8, 22}, {23, 16, 28}, {28, 8, 23},  {14, 16, 25}, {18, 8, 20},  {21, 16, 25}, {26, 8, 20},
        {26, 16, 25}, {5, 16, 0},  {2, 8, 0},    {0, 16, 0},   {1, 8, 0},
    };
    for (const auto& c : own) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.bits << " bits");
        const PixelFormat f = PixelFormat(c.from).WithBitsPerChannel(c.bits);
        EXPECT_FALSE(f.IsCustom());
        EXPECT_TRUE(f.HasId(c.to));
        // A result such as 10 or 22 must also pick up the word belonging to that id, even if the
        // starting id had none.
        EXPECT_EQ(f.GetLcmsType(), ExpectedWord(c.to));
    }
    // Formats carrying a word keep their layout and change the sample size only.
    const struct {
        PixelFormat from;
        int bits;
        uint32_t word;
    } words[] = {
        {PixelFormat(22), 16, TYPE_BGRA_16}, {PixelFormat(22), 8, TYPE_BGRA_8},
        {PixelFormat(19), 16, TYPE_RGB_16},  {PixelFormat(24), 8, TYPE_RGB_8},
        {PixelFormat(10), 16, TYPE_GRAY_16}, {CmykFormat8, 16, TYPE_CMYK_16},
        {CmykFormat16, 8, TYPE_CMYK_8},      {PixelFormat::FromLcmsType(TYPE_KYMC_8), 16, TYPE_KYMC_16},
    };
    for (const auto& c : words) {
        SCOPED_TRACE(c.from.GetName(true).c_str());
        const PixelFormat f = c.from.WithBitsPerChannel(c.bits);
        // The result is custom even if the depth stays the same: id 22 asked for 8 bits gives the
        // word of BGRA and no longer answers to 22.
        EXPECT_TRUE(f.IsCustom());
        EXPECT_EQ(f.GetLcmsType(), c.word);
    }
    // Only the byte field in the lowest bits changes, from 1 to 2, so 0x44499 becomes 0x4449A. Id
    // 27 has the same samples but is not what comes back.
    EXPECT_EQ(PixelFormat(22).WithBitsPerChannel(16).GetLcmsType(), 0x4449Au);
    EXPECT_FALSE(PixelFormat(22).WithBitsPerChannel(16).HasId(27));
    // A depth that is neither 8 nor 16 bits leaves a word that is not valid rather than a wrong one.
    EXPECT_FALSE(PixelFormat(22).WithBitsPerChannel(-5).IsValid());
    EXPECT_FALSE(PixelFormat(22).WithBitsPerChannel(1000).IsValid());
}

TEST(PixelFormat, ConversionQuality) {
    // Called on the target with the source as argument. 0 means that depth, channels or colour are
    // lost, 1 that the target holds the source but differs from it, 2 that red and blue trade
    // places at equal size, and 3 the best match. A 3 does not promise equal bytes: 21 from 20
    // scores 3 with 32 against 24 bits per pixel.
    const struct {
        PixelFormat into, from;
        int quality;
    } cases[] = {
        {PixelFormat(20), PixelFormat(25), 0},  // fewer bits
        {PixelFormat(25), PixelFormat(20), 1},
        {PixelFormat(20), PixelFormat(19), 2},  // red and blue swapped, same size
        {PixelFormat(20), PixelFormat(20), 3},
        {PixelFormat(20), PixelFormat(10), 1},
        {PixelFormat(20), PixelFormat(23), 0},  // fewer channels
        {PixelFormat(22), PixelFormat(20), 1},  // into alpha
        {PixelFormat(22), PixelFormat(5), 1},
        {PixelFormat(22), PixelFormat(22), 3},
        {PixelFormat(27), PixelFormat(22), 1},
        {PixelFormat(27), PixelFormat(23), 0},  // CMYK into ARGB loses colour
        {PixelFormat(12), PixelFormat(10), 1},
        {PixelFormat(12), PixelFormat(20), 0},
        {PixelFormat(13), PixelFormat(12), 1},
        {PixelFormat(5), PixelFormat(10), 1},
        {PixelFormat(10), PixelFormat(5), 0},
        {PixelFormat(28), PixelFormat(23), 1},
        {PixelFormat(23), CmykFormat8, 3},  // same model and size, other layout family
        {CmykFormat8, CmykFormat8, 3},
        {CmykFormat16, CmykFormat8, 1},
        {PixelFormat::FromLcmsType(TYPE_RGB_8), PixelFormat(19), 3},  // the same word
        {PixelFormat(19), PixelFormat::FromLcmsType(TYPE_RGB_8), 3},
        {PixelFormat(19), PixelFormat(20), 2},  // RGB into BGR
        {PixelFormat(21), PixelFormat(20), 3},  // both RGB, three channels of 8 bits
        {PixelFormat(), PixelFormat(), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.GetName(true).c_str() << " into " << c.into.GetName(true).c_str());
        // The direction matters: 20 into 25 gives 1, because 8 bits fit into 16, while 25 into 20
        // gives 0.
        EXPECT_EQ(c.into.GetConversionQuality(c.from), c.quality);
    }
}

TEST(PixelFormat, EqualsIgnoringAlphaOnlyPairsByteCompatibleLayouts) {
    // Two words with the same size and channels but a different sample order. Only the second one
    // is the word of id 22, so the first serves as the near miss below.
    const PixelFormat rgba8 = PixelFormat::FromLcmsType(TYPE_RGBA_8);
    const PixelFormat bgra8 = PixelFormat::FromLcmsType(TYPE_BGRA_8);
    const struct {
        const char* what;
        PixelFormat a, b;
        bool equal;
    } cases[] = {
        {"ARGB and RGB with a spare byte", PixelFormat(22), PixelFormat(21), true},
        {"RGB with a spare byte and ARGB", PixelFormat(21), PixelFormat(22), true},
        {"64-bit ARGB and RGB", PixelFormat(27), PixelFormat(26), true},
        {"4444 and 444", PixelFormat(15), PixelFormat(14), true},
        {"1555 and 555", PixelFormat(17), PixelFormat(16), true},
        {"same id", PixelFormat(20), PixelFormat(20), true},
        {"same gray with alpha", PixelFormat(12), PixelFormat(12), true},
        {"same word", CmykFormat8, CmykFormat8, true},
        {"custom word and the id carrying it", bgra8, PixelFormat(22), true},
        {"the id carrying a word and that word", PixelFormat(22), bgra8, true},
        {"the id carrying a word and another word", PixelFormat(22), rgba8, false},
        {"8-bit gray with alpha is not 16-bit gray", PixelFormat(12), PixelFormat(11), false},
        {"16-bit gray is not 8-bit gray with alpha", PixelFormat(11), PixelFormat(12), false},
        {"16-bit gray with alpha is not 8-bit gray with alpha", PixelFormat(13), PixelFormat(12), false},
        {"64-bit CMYK is not a custom format with alpha", PixelFormat(28), rgba8, false},
        {"64-bit CMYK is not a custom format", PixelFormat(28), CmykFormat16, false},
        {"an own id is not a word without alpha", PixelFormat(23), CmykFormat8, false},
        {"a word without a layout is no table format", PixelFormat::FromLcmsType(0), PixelFormat(21), false},
        {"BGR and RGB", PixelFormat(20), PixelFormat(19), false},
        {"24 and 32 bits", PixelFormat(20), PixelFormat(21), false},
        {"565 and 555", PixelFormat(18), PixelFormat(16), false},
        {"different words", rgba8, bgra8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a.EqualsIgnoringAlpha(c.b), c.equal);
    }
    // Every pair found equal has the same pixel size, so rows can be copied byte for byte.
    for (int a = 0; a < 29; a++) {
        for (int b = 0; b < 29; b++) {
            if (PixelFormat(a).EqualsIgnoringAlpha(PixelFormat(b))) {
                EXPECT_EQ(PixelFormat(a).GetBitsPerPixel(), PixelFormat(b).GetBitsPerPixel()) << a << " " << b;
                EXPECT_EQ(PixelFormat(a).GetColourChannelCount(), PixelFormat(b).GetColourChannelCount());
            }
        }
        // No own id carries either of these two words, so no id may pair with them, not even those
        // of the same pixel size.
        EXPECT_FALSE(PixelFormat(a).EqualsIgnoringAlpha(rgba8)) << a;
        EXPECT_FALSE(PixelFormat(a).EqualsIgnoringAlpha(CmykFormat16)) << a;
    }
}

TEST(PixelFormat, IsAPlainTwelveByteValue) {
    static_assert(std::is_trivially_copyable<PixelFormat>::value, "copied as bytes in records");
    static_assert(std::is_standard_layout<PixelFormat>::value, "fields in their documented order");
    const PixelFormat f(22);
    // The three fields are read at offsets 0, 4 and 8. Reordering or widening them would break
    // records that hold the format as raw bytes. The first one is 0 here because 22 is an own id.
    int32_t flag;
    uint32_t word, id;
    // Copying the bytes out reads the fields without needing access to them.
    std::memcpy(&flag, reinterpret_cast<const char*>(&f), 4);
    std::memcpy(&word, reinterpret_cast<const char*>(&f) + 4, 4);
    std::memcpy(&id, reinterpret_cast<const char*>(&f) + 8, 4);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(word, 0x44499u);
    EXPECT_EQ(id, 22u);
}

}  // namespace

// The bits of the whole image are summed before rounding, and rows get no padding: 3 x 2 pixels of
// 24 bits are 144 bits or 18 bytes. Half a byte rounds up, so 4 bits give 1 byte and 12 bits give
// 2, while 3 bits give 0. The last case yields 8000000000000 bytes, which needs 64-bit arithmetic
// throughout.
TEST(ImageByteSize, RoundsBitsToTheNearestByteWithoutOverflow)
{
    struct Case {
        const char* what;
        int64_t width, height;
        int id;
        int64_t bytes;
    } const cases[] = {
        {"24-bit RGB", 3, 2, 20, 18},
        {"three 1-bit pixels round down", 3, 1, 7, 0},
        {"1-bit gray, four pixels", 4, 1, 7, 1},
        {"4-bit gray, three pixels rounds 1.5 up", 3, 1, 9, 2},
        {"empty format", 100, 100, 0, 0},
        {"64-bit ARGB beyond 32 bits", 1000000, 1000000, 26, 8000000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GetImageByteSize(c.width, c.height, PixelFormat(c.id)), c.bytes);
    }
}

// Where red, green and blue sit: own ids from their layouts (the historical models of ids 19 and 24
// say nothing of it once widened to a word); for colour-engine words, Little CMS itself says, turning
// a pixel whose samples are all different into R, G, B.
TEST(PixelFormat, ColourSampleIndex) {
    const struct {
        const char* what;
        PixelFormat format;
        // Position of each colour counted in whole samples, not bytes. -1 means there is no such
        // position: bits packed into a shared word, palette indices, planes stored apart, or a
        // colour the format lacks.
        int red, green, blue;
    } layouts[] = {
        {"id 19, bytes R, G, B", PixelFormat(PixelLayoutRGB8), 0, 1, 2},
        {"id 19 widened to 16 bits", PixelFormat(PixelLayoutRGB8).WithBitsPerChannel(16), 0, 1, 2},
        {"id 24 widened to 16 bits", PixelFormat(PixelLayoutRGB16).WithBitsPerChannel(16), 0, 1, 2},
        {"id 20 widened to 16 bits", PixelFormat(PixelLayoutBGR8).WithBitsPerChannel(16), 2, 1, 0},
        {"id 21", PixelFormat(PixelLayoutBGRX8), 2, 1, 0},
        {"id 22", PixelFormat(PixelLayoutBGRA8), 2, 1, 0},
        {"id 25", PixelFormat(PixelLayoutBGR16), 2, 1, 0},
        {"id 27", PixelFormat(PixelLayoutBGRA16), 2, 1, 0},
        {"id 28, cyan, magenta, yellow", PixelFormat(PixelLayoutCMYK16), 0, 1, 2},
        {"id 18, packed", PixelFormat(PixelLayoutBGR565), -1, -1, -1},
        {"id 5, palette", PixelFormat(PixelLayoutIndex8), -1, -1, -1},
        {"id 11, one channel", PixelFormat(PixelLayoutGray16), 0, -1, -1},
        {"planar", PixelFormat::FromLcmsType(TYPE_RGB_16_PLANAR), -1, -1, -1},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.what);
        EXPECT_EQ(l.format.GetColourSampleIndex(0), l.red);
        EXPECT_EQ(l.format.GetColourSampleIndex(1), l.green);
        EXPECT_EQ(l.format.GetColourSampleIndex(2), l.blue);
    }
    // The index follows the colours of the model, so 3 is valid for CMYK but out of range for RGB.
    // Negative indices also give -1.
    EXPECT_EQ(PixelFormat(PixelLayoutCMYK8).GetColourSampleIndex(3), 3) << "black";
    EXPECT_EQ(PixelFormat(PixelLayoutBGR16).GetColourSampleIndex(3), -1) << "no fourth colour";
    EXPECT_EQ(PixelFormat(PixelLayoutBGR16).GetColourSampleIndex(-1), -1);

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    for (const uint32_t word : {TYPE_RGB_16, TYPE_BGR_16, TYPE_RGBA_16, TYPE_ARGB_16, TYPE_ABGR_16, TYPE_BGRA_16}) {
        SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << word);
        const PixelFormat f = PixelFormat::FromLcmsType(word);
        uint16_t pixel[4];
        // Samples are numbered 1000, 2000 and so on in memory order, so a value in the output
        // names the position it was read from.
        for (int i = 0; i < f.GetChannelCount(); ++i)
            pixel[i] = uint16_t(1000 * (i + 1));
        // The null-transform flag makes Little CMS unpack and repack the samples without colour
        // conversion. Without it the values could change and no longer identify their positions.
        cmsHTRANSFORM t = cmsCreateTransform(srgb, word, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, cmsFLAGS_NULLTRANSFORM);
        ASSERT_NE(t, nullptr);
        uint16_t out[3] = {0, 0, 0};
        cmsDoTransform(t, pixel, out, 1);
        cmsDeleteTransform(t);
        for (int c = 0; c < 3; ++c) {
            // A value that is not a multiple of 1000 was altered on the way, and the division
            // below would then give a meaningless position.
            ASSERT_EQ(out[c] % 1000, 0) << c;
            // With BGR input the red output is 3000, and 3000 / 1000 - 1 = 2, so red is the third
            // sample.
            EXPECT_EQ(f.GetColourSampleIndex(c), out[c] / 1000 - 1) << c;
        }
    }
    cmsCloseProfile(srgb);
}

// Where the alpha sample sits: own ids from their layouts; for colour-engine words, Little CMS itself
// says, copying the extra sample of a pixel whose samples are all different into a layout with alpha
// last.
TEST(PixelFormat, AlphaSampleIndex) {
    // The position is given only where alpha fills a whole sample. The spare sample of 26 is not
    // alpha, and 15 and 17 do have alpha but keep it in packed bits, so all three give -1.
    const struct {
        int id;
        int alpha;
    } ownIds[] = {
        {12, 1}, {13, 1}, {22, 3}, {27, 3},   // whole-byte samples with alpha
        {15, -1}, {17, -1},                   // alpha in packed bits
        {11, -1}, {20, -1}, {25, -1}, {26, -1}, {28, -1}, {0, -1},
    };
    for (const auto& c : ownIds)
        EXPECT_EQ(PixelFormat(c.id).GetAlphaSampleIndex(), c.alpha) << "id " << c.id;

    const struct {
        const char* what;
        uint32_t word;
    } words[] = {
        {"RGBA", TYPE_RGBA_16}, {"ARGB", TYPE_ARGB_16}, {"ABGR", TYPE_ABGR_16}, {"BGRA", TYPE_BGRA_16},
        {"gray and alpha", TYPE_GRAYA_16},
    };
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // A gray profile needs a tone curve; gamma 1.0 is the identity. The profile holds its own
    // copy, so the curve can be freed straight after.
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsFreeToneCurve(linear);
    for (const auto& c : words) {
        SCOPED_TRACE(c.what);
        const PixelFormat f = PixelFormat::FromLcmsType(c.word);
        const int count = f.GetChannelCount();
        uint16_t pixel[8];
        for (int i = 0; i < count; ++i)
            pixel[i] = uint16_t(1000 * (i + 1));
        // The profile has to match the colour space of the word, or the transform cannot be
        // created. The output layout follows the same choice, which puts alpha at index 1 for gray
        // and at 3 for RGBA.
        const bool isGray = T_COLORSPACE(c.word) == PT_GRAY;
        // Little CMS leaves extra samples alone unless told to copy them. The colours do go
        // through the profiles here, but only the copied alpha value is examined.
        cmsHTRANSFORM t = cmsCreateTransform(isGray ? gray : srgb, c.word, isGray ? gray : srgb,
                                             isGray ? TYPE_GRAYA_16 : TYPE_RGBA_16, INTENT_PERCEPTUAL,
                                             cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
        ASSERT_NE(t, nullptr);
        // Starting from zero makes a missing copy visible: alpha would stay 0 and give position
        // -1, which none of these words expects.
        uint16_t out[4] = {0, 0, 0, 0};
        cmsDoTransform(t, pixel, out, 1);
        cmsDeleteTransform(t);
        const int alphaOut = out[isGray ? 1 : 3];
        ASSERT_EQ(alphaOut % 1000, 0);
        // For ARGB the first sample holds 1000, which gives 1000 / 1000 - 1 = 0; for RGBA the
        // fourth holds 4000 and gives 3.
        EXPECT_EQ(f.GetAlphaSampleIndex(), alphaOut / 1000 - 1);
    }
    cmsCloseProfile(gray);
    cmsCloseProfile(srgb);
    EXPECT_EQ(PixelFormat::FromLcmsType(TYPE_RGB_16).GetAlphaSampleIndex(), -1);
    // The extra sample follows the four inks at positions 0 to 3, so the answer is 4 and not a
    // fixed 3.
    EXPECT_EQ(PixelFormat::FromLcmsType(COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | EXTRA_SH(1) | BYTES_SH(2))
                  .GetAlphaSampleIndex(),
              4);
    EXPECT_EQ(PixelFormat::FromLcmsType(TYPE_RGBA_16_PLANAR).GetAlphaSampleIndex(), -1) << "planar";
}
