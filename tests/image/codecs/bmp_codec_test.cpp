/*
 * Tests the BMP codec by building files field by field and decoding them, and by encoding pictures
 * and checking the written bytes at their fixed offsets. MakeBmp and MakeOs2Bmp turn a description
 * into a file through Put16 and Put32, and DecodeBytes returns the decoded rows for comparison.
 * Where the netpbm or ImageMagick programs are present, the same file also goes through them, so
 * the expectations do not rest on this codec alone. The fixture holds the codec, a message
 * recorder and a temporary directory, which the cases within a test share.
 */
#include "image/codecs/bmp_codec.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../fake_codec.h"
#include "codec_pixels.h"
#include "image/codec_registry.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

using codecpixels::AsRgb;
using codecpixels::Bytes;
using codecpixels::DecodeBytes;
using codecpixels::ExpectDamagedFileFails;
using codecpixels::SamePixels;
using codecpixels::ToolImageOrFail;
using fake::HookRecorder;

// Appends the low 16 bits, lowest byte first, as BMP files store numbers; higher bits are dropped.
// 0x1234 becomes the bytes 34 12.
void Put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}

// Writes the low half before the high half, which keeps the whole number lowest byte first: 2835,
// or 0x0B13, becomes 13 0B 00 00.
void Put32(std::string& s, uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// The inverse of Put32. Going through uint8_t keeps a byte of 0x80 or more from being
// sign-extended into the higher bits. The string must hold at least at + 4 bytes, so callers check
// its size first where that is not given.
uint32_t Get32(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

uint32_t Get16(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8;
}

// A Windows bitmap built field by field, so tests can state exactly what a file holds.
struct BmpSpec {
    // This is just the number written into the file. It adds no bytes itself, so a 56-byte header
    // also needs four masks: 40 + 4 * 4 = 56.
    uint32_t headerSize = 40;
    int32_t width = 1;
    // A negative height marks a file whose rows are stored from the top down.
    int32_t height = 1;
    uint16_t planes = 1;
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    // 2835 pixels per metre is 72 dots per inch: 72 / 0.0254 = 2834.6, rounded.
    int32_t xPixelsPerMetre = 2835;
    int32_t yPixelsPerMetre = 2835;
    // Zero stands for the full table of the bit depth, such as 256 entries at 8 bits.
    uint32_t coloursUsed = 0;
    std::vector<uint32_t> masks;  // written right after the 40 core bytes (inside a 56-byte header)
    std::string palette;          // 4 bytes an entry
    std::string pixels;
    int64_t dataOffsetChange = 0;  // added to the true offset of the pixels
};

std::string MakeBmp(const BmpSpec& spec)
{
    std::string info;
    Put32(info, spec.headerSize);
    // The casts keep the bit pattern of negative sizes, so a height of -2 is stored as 0xFFFFFFFE.
    Put32(info, uint32_t(spec.width));
    Put32(info, uint32_t(spec.height));
    Put16(info, spec.planes);
    Put16(info, spec.bitsPerPixel);
    Put32(info, spec.compression);
    Put32(info, uint32_t(spec.pixels.size()));
    Put32(info, uint32_t(spec.xPixelsPerMetre));
    Put32(info, uint32_t(spec.yPixelsPerMetre));
    Put32(info, spec.coloursUsed);
    Put32(info, 0);
    for (uint32_t mask : spec.masks)
        Put32(info, mask);
    info += spec.palette;
    // Computed once the masks and the palette are in info, because both lie between the header and
    // the pixels. Without them it is 14 + 40 = 54; with four masks it is 70.
    const uint32_t offset = uint32_t(14 + info.size() + spec.dataOffsetChange);
    std::string file = "BM";
    // The stated file length stays true even when dataOffsetChange makes the pixel offset wrong,
    // so a test damages one field at a time.
    Put32(file, uint32_t(14 + info.size() + spec.pixels.size()));
    Put32(file, 0);
    Put32(file, offset);
    return file + info + spec.pixels;
}

// An OS/2 bitmap: 12-byte header, 3-byte palette entries just before the pixels.
std::string MakeOs2Bmp(uint16_t width, uint16_t height, uint16_t bitsPerPixel, const std::string& palette,
                       const std::string& pixels, int64_t dataOffsetChange = 0)
{
    std::string file = "BM";
    // 26 is the 14-byte file header plus the 12-byte information header.
    Put32(file, uint32_t(26 + palette.size() + pixels.size()));
    Put32(file, 0);
    Put32(file, uint32_t(26 + palette.size() + dataOffsetChange));
    Put32(file, 12);
    // Width and height have 16 bits in this header, so neither can be negative and such a file is
    // stored from the bottom up.
    Put16(file, width);
    Put16(file, height);
    Put16(file, 1);
    Put16(file, bitsPerPixel);
    return file + palette + pixels;
}

// A test picture of `colours` distinct colours (none of them black or white) laid out in short runs,
// so paletted writers have a table to build and run-length writers both runs and literal stretches.
pam::Image Picture(int width, int height, int colours)
{
    pam::Image image;
    image.width = width;
    image.height = height;
    image.depth = 3;
    image.tupleType = "RGB";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For 40 colours, x = 5 and y = 1 give 1 + 5 + 2 = 8, and colour 8 is (51, 219, 112)
            // after wrapping at 256. Dividing x by 4 makes the runs, and the product term breaks
            // some of them up.
            const int k = (x / 4 + y * 5 + (x * y) % 3) % colours;
            image.samples.push_back(uint8_t(k * 37 + 11));
            image.samples.push_back(uint8_t(k * 91 + 3));
            image.samples.push_back(uint8_t(k * 53 + 200));
        }
    }
    return image;
}

// A picture with a different colour at almost every pixel, for the true-colour depths.
pam::Image Gradient(int width, int height)
{
    pam::Image image;
    image.width = width;
    image.height = height;
    image.depth = 3;
    image.tupleType = "RGB";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // For example, x = 2 and y = 1 give red 41, green 30 and blue 33. The three channels
            // follow different rules, so swapped channels, rows or columns change the picture.
            image.samples.push_back(uint8_t(x * 19 + y * 3));
            image.samples.push_back(uint8_t(y * 23 + 7));
            image.samples.push_back(uint8_t((x ^ y) * 11));
        }
    }
    return image;
}

class BmpCodecTest : public ::testing::Test {
protected:
    BmpCodec codec;
    HookRecorder hooks;
    testsupport::TempDir dir;
};

// ---- Decoding files of independent writers -----------------------------------------------------------

TEST_F(BmpCodecTest, DecodesNetpbmFilesAsBmptopnmDoes)
{
    ASSERT_TOOLS("ppmtobmp", "bmptopnm");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        pam::Image picture;
        // The pixel format the decoder must report: 2, 4, 5 and 20 for 1, 4, 8 and 24 bits, the
        // same for Windows and OS/2 files.
        int formatId;
    } cases[] = {
        {"Windows 1 bit", {"-bpp", "1"}, Picture(13, 7, 2), 2},
        {"Windows 4 bit", {"-bpp", "4"}, Picture(13, 7, 16), 4},
        {"Windows 8 bit", {"-bpp", "8"}, Picture(21, 9, 200), 5},
        {"Windows 24 bit", {"-bpp", "24"}, Gradient(13, 7), 20},
        {"OS/2 1 bit", {"-os2", "-bpp", "1"}, Picture(9, 5, 2), 2},
        {"OS/2 4 bit", {"-os2", "-bpp", "4"}, Picture(11, 5, 16), 4},
        {"OS/2 8 bit", {"-os2", "-bpp", "8"}, Picture(11, 5, 40), 5},
        {"OS/2 24 bit", {"-os2", "-bpp", "24"}, Gradient(10, 3), 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.File("in.ppm");
        testsupport::WriteFileBytes(input, pam::FormatPnm(c.picture));
        std::vector<std::string> argv = {"ppmtobmp"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(input);
        // ppmtobmp writes the file to its standard output, so the captured output is the bitmap.
        // It is decoded from memory and also saved for bmptopnm.
        const testsupport::ToolResult made = testsupport::RunTool(argv);
        ASSERT_EQ(made.exitCode, 0);
        const std::string file = dir.File("made.bmp");
        testsupport::WriteFileBytes(file, made.out);

        const codecpixels::Decoded ours = DecodeBytes(codec, made.out);
        ASSERT_TRUE(ours.started && ours.allRows) << (hooks.Errors().empty() ? "" : hooks.Errors()[0]);
        EXPECT_EQ(ours.info.GetPixelFormat().GetId(), uint32_t(c.formatId));
        // Checked against both the other decoder and the source picture. Agreement with bmptopnm
        // alone would not notice colours lost when the file was made.
        EXPECT_TRUE(SamePixels(AsRgb(ToolImageOrFail({"bmptopnm", file})), ours.image));
        EXPECT_TRUE(SamePixels(c.picture, ours.image));
    }
    // The recorder is shared by the loop, so this covers the eight files at once.
    EXPECT_TRUE(hooks.Errors().empty());
}

// A width of 37 is not a multiple of 4, so each row is padded to 40 and its runs can go up to
// three pixels past the image.
TEST_F(BmpCodecTest, DecodesImageMagickRunLengthFilesWhoseRunsCoverThePadding)
{
    ASSERT_TOOLS("convert");
    // ImageMagick's run-length writer also encodes the padding pixels of each row; those runs reach
    // past the width and must be dropped, not carried into the next row.
    const pam::Image picture = Picture(37, 9, 40);
    const std::string input = dir.File("in.ppm");
    testsupport::WriteFileBytes(input, pam::FormatPnm(picture));
    const std::string file = dir.File("rle.bmp");
    ASSERT_EQ(testsupport::RunTool({"convert", input, "-type", "Palette", "-compress", "RLE", "BMP3:" + file}).exitCode, 0);
    const std::string bytes = testsupport::ReadFileBytes(file);
    // These assertions make sure that ImageMagick wrote the kind of file the test is about: a
    // 40-byte header with compression 1. The length comes first because Get32 does not check it.
    ASSERT_GE(bytes.size(), 54u);
    ASSERT_EQ(Get32(bytes, 14), 40u);
    ASSERT_EQ(Get32(bytes, 30), 1u) << "not an 8-bit run-length file";

    const codecpixels::Decoded ours = DecodeBytes(codec, bytes);
    ASSERT_TRUE(ours.started && ours.allRows);
    EXPECT_EQ(ours.info.GetPixelFormat().GetId(), 5u);
    EXPECT_TRUE(SamePixels(picture, ours.image));
    EXPECT_TRUE(SamePixels(AsRgb(ToolImageOrFail({"convert", file, "-depth", "8", "pam:-"})), ours.image));

    // ImageMagick's own default writes the 124-byte header, a variant this decoder does not read.
    const std::string modern = dir.File("modern.bmp");
    ASSERT_EQ(testsupport::RunTool({"convert", input, modern}).exitCode, 0);
    ASSERT_EQ(Get32(testsupport::ReadFileBytes(modern), 14), 124u);
    EXPECT_FALSE(DecodeBytes(codec, testsupport::ReadFileBytes(modern)).started);
    // Exactly one message in the list also shows that the run-length file decoded earlier caused
    // none.
    EXPECT_EQ(hooks.Errors(), std::vector<std::string>{"Unknown image type"});
}

// ---- Channel masks -------------------------------------------------------------------------------------

std::string Pixels16(std::initializer_list<uint32_t> values)
{
    // Pads with zero bytes to a multiple of four, as BMP rows require: five values take 10 bytes
    // and become 12.
    std::string s;
    for (uint32_t v : values)
        Put16(s, v);
    while (s.size() % 4)
        s += '\0';
    return s;
}

TEST_F(BmpCodecTest, SixteenBitFilesFollowTheirMasksAndStayOpaqueWithoutAlphaMask)
{
    // Red, green, blue, gray, and blue with the top bit set: the top bit is not alpha unless a mask says so.
    const std::string pixels555 = Pixels16({0x7C00, 0x03E0, 0x001F, 0x4210, 0x801F});
    struct Case {
        const char* name;
        uint32_t headerSize;
        uint32_t compression;
        std::vector<uint32_t> masks;
        std::string pixels;
        int formatId;
        // Fields are widened to 8 bits: a 5-bit 16 becomes 132, a 6-bit 32 becomes 130, and 4-bit
        // values are multiplied by 17, so 8 gives 136 and an alpha of 7 gives 119. Without an
        // alpha mask the expected alpha is 255, whatever the unused bits hold.
        std::vector<int> rgba;  // expected samples of the five pixels
    } cases[] = {
        {"no masks: 5-5-5, top bit unused", 40, 0, {}, pixels555, 16,
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 132, 132, 132, 255, 0, 0, 255, 255}},
        {"5-5-5 bit fields without alpha mask", 40, 3, {0x7C00, 0x3E0, 0x1F}, pixels555, 16,
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 132, 132, 132, 255, 0, 0, 255, 255}},
        {"5-6-5 bit fields", 40, 3, {0xF800, 0x7E0, 0x1F}, Pixels16({0xF800, 0x07E0, 0x001F, 0x8410, 0xFFFF}), 18,
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 132, 130, 132, 255, 255, 255, 255, 255}},
        {"1-5-5-5 with alpha mask", 56, 3, {0x7C00, 0x3E0, 0x1F, 0x8000}, pixels555, 17,
         {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 132, 132, 132, 0, 0, 0, 255, 255}},
        {"4-4-4-4 with alpha mask: alpha is opacity", 56, 3, {0xF00, 0xF0, 0xF, 0xF000},
         Pixels16({0xFF00, 0xF0F0, 0x700F, 0x0888, 0xF123}), 15,
         {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 119, 136, 136, 136, 0, 17, 34, 51, 255}},
        {"4-4-4 without alpha mask", 56, 3, {0xF00, 0xF0, 0xF, 0}, Pixels16({0xFF00, 0xF0F0, 0x700F, 0x0888, 0xF123}),
         14, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 136, 136, 136, 255, 17, 34, 51, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        spec.headerSize = c.headerSize;
        spec.width = 5;
        spec.bitsPerPixel = 16;
        spec.compression = c.compression;
        spec.masks = c.masks;
        spec.pixels = c.pixels;
        const std::string bytes = MakeBmp(spec);
        // The last argument asks for alpha to be kept, so each pixel gives four samples, as in the
        // rgba column.
        const codecpixels::Decoded ours = DecodeBytes(codec, bytes, true);
        ASSERT_TRUE(ours.started && ours.allRows);
        EXPECT_EQ(ours.info.GetPixelFormat().GetId(), uint32_t(c.formatId));
        std::vector<int> samples(ours.image.samples.begin(), ours.image.samples.end());
        EXPECT_EQ(samples, c.rgba);

        // Without ImageMagick the case has still been checked against its fixed samples; just the
        // second opinion is left out.
        if (!testsupport::RequireTools({"convert"}))
            continue;
        // ImageMagick widens 4-bit samples by 16 rather than 17; comparing the fields it read keeps the
        // check independent of that.
        const std::string file = dir.File("sixteen.bmp");
        testsupport::WriteFileBytes(file, bytes);
        const pam::Image theirs = AsRgb(ToolImageOrFail({"convert", file, "-depth", "8", "pam:-"}), true);
        for (size_t i = 0; i < theirs.samples.size() && i < 20; ++i) {
            // c.rgba has four samples a pixel, while ImageMagick may return three. With three,
            // sample 4 is the green of pixel 1 and maps to 1 * 4 + 1 = 5.
            const int mine = c.rgba[theirs.depth == 4 ? i : i / 3 * 4 + i % 3];
            // Both divisions recover the 4-bit field: for 8, ImageMagick's 128 / 16 and our 136 /
            // 17 are both 8.
            if (c.formatId == 15 || c.formatId == 14)
                EXPECT_EQ(theirs.samples[i] / 16, mine / 17) << "sample " << i;
            else if (c.formatId == 17 && i % 4 == 3)
                EXPECT_EQ(theirs.samples[i] != 0, mine != 0) << "alpha of pixel " << i / 4;  // 1 bit: 128 there
            else
                EXPECT_EQ(theirs.samples[i], mine) << "sample " << i;
        }
    }
}

// Without masks the decoder has to look at the fourth bytes: a single one that is not 0 makes the
// whole file ARGB, so the second pixel with its 0 becomes transparent. With masks they decide
// instead. A 40-byte header names three channels, so the 200 in the fourth byte is ignored there.
TEST_F(BmpCodecTest, ThirtyTwoBitFilesUseTheFourthByteOnlyWhenItCarriesSomething)
{
    const std::string bgrx = Bytes({10, 20, 30, 0, 40, 50, 60, 0});
    const std::string bgra = Bytes({10, 20, 30, 200, 40, 50, 60, 0});
    struct Case {
        const char* name;
        uint32_t headerSize;
        uint32_t compression;
        std::vector<uint32_t> masks;
        std::string pixels;
        int formatId;
        // 2 for the cases decoded with an alpha channel, 255 for those without one.
        uint32_t alphaKind;
        std::vector<int> rgba;
    } cases[] = {
        {"fourth bytes all 0: RGB", 40, 0, {}, bgrx, 21, 255, {30, 20, 10, 255, 60, 50, 40, 255}},
        {"one fourth byte set: ARGB", 40, 0, {}, bgra, 22, 2, {30, 20, 10, 200, 60, 50, 40, 0}},
        {"40-byte bit fields in B, G, R order", 40, 3, {0xFF0000, 0xFF00, 0xFF}, bgra, 21, 255,
         {30, 20, 10, 255, 60, 50, 40, 255}},
        {"40-byte bit fields in X, B, G, R order", 40, 3, {0xFF000000, 0xFF0000, 0xFF00},
         Bytes({99, 10, 20, 30, 99, 40, 50, 60}), 21, 255, {30, 20, 10, 255, 60, 50, 40, 255}},
        {"56-byte bit fields with alpha in the lowest byte", 56, 3, {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
         Bytes({200, 10, 20, 30, 0, 40, 50, 60}), 22, 2, {30, 20, 10, 200, 60, 50, 40, 0}},
        {"56-byte bit fields with alpha in the highest byte", 56, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, bgra, 22,
         2, {30, 20, 10, 200, 60, 50, 40, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        spec.headerSize = c.headerSize;
        spec.width = 2;
        spec.bitsPerPixel = 32;
        spec.compression = c.compression;
        spec.masks = c.masks;
        spec.pixels = c.pixels;
        const std::string bytes = MakeBmp(spec);
        // Rows of the formats without alpha are compared as RGB: their fourth byte is not a channel.
        const bool alpha = c.formatId == 22;
        const codecpixels::Decoded ours = DecodeBytes(codec, bytes, alpha);
        ASSERT_TRUE(ours.started && ours.allRows);
        EXPECT_EQ(ours.info.GetPixelFormat().GetId(), uint32_t(c.formatId));
        EXPECT_EQ(ours.info.GetAlphaKind(), c.alphaKind);
        // Drops every fourth sample when the format has no alpha, so the 8 listed values become
        // the 6 that an RGB decode returns.
        std::vector<int> expected;
        for (size_t i = 0; i < c.rgba.size(); ++i) {
            if (alpha || i % 4 != 3)
                expected.push_back(c.rgba[i]);
        }
        EXPECT_EQ(std::vector<int>(ours.image.samples.begin(), ours.image.samples.end()), expected);

        if (!testsupport::RequireTools({"convert"}))
            continue;
        const std::string file = dir.File("thirtytwo.bmp");
        testsupport::WriteFileBytes(file, bytes);
        const pam::Image theirs = ToolImageOrFail({"convert", file, "-depth", "8", "pam:-"});
        EXPECT_TRUE(SamePixels(AsRgb(theirs, true), ours.image));
    }
}

// ---- Layout: direction, palettes, run-length codes, resolution -------------------------------------

TEST_F(BmpCodecTest, TopDownAndBottomUpFilesDeliverTheSameRows)
{
    // Two rows of two pixels, stored in both orders (rows padded to 8 bytes).
    const std::string top = Bytes({1, 2, 3, 4, 5, 6, 0, 0});
    const std::string bottom = Bytes({7, 8, 9, 10, 11, 12, 0, 0});
    BmpSpec spec;
    spec.width = 2;
    spec.height = 2;
    // With a positive height the bottom row is stored first; the negative height below reverses
    // that. The spec is reused, so the two files differ in nothing else.
    spec.pixels = bottom + top;
    const codecpixels::Decoded bottomUp = DecodeBytes(codec, MakeBmp(spec));
    spec.height = -2;
    spec.pixels = top + bottom;
    const codecpixels::Decoded topDown = DecodeBytes(codec, MakeBmp(spec));
    ASSERT_TRUE(bottomUp.allRows && topDown.allRows);
    // The sign of the height is a matter of storage. Callers get the size as a positive number.
    EXPECT_EQ(topDown.info.GetHeight(), 2);
    EXPECT_TRUE(SamePixels(bottomUp.image, topDown.image));
    // Pixel bytes are stored blue first, so 1, 2, 3 in the file comes out as red 3, green 2, blue
    // 1. Fixed values are needed as well, since two decodes with the same mistake would still
    // agree.
    EXPECT_EQ(std::vector<int>(topDown.image.samples.begin(), topDown.image.samples.end()),
              (std::vector<int>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

// Entry i is the gray (i, i, i) plus an unused zero byte. Tests append one other colour to 255
// entries when they need a full table that is not the ramp.
std::string GrayRamp(int entries)
{
    std::string palette;
    for (int i = 0; i < entries; ++i)
        palette += Bytes({i, i, i, 0});
    return palette;
}

TEST_F(BmpCodecTest, OnlyEightBitFilesWithTheGrayRampBecomeGray)
{
    // One differing entry is enough to keep an 8-bit file paletted: index 255 then shows the
    // colour stored as 1, 2, 3, whose red is 3. The 4-bit ramp covers 0 to 15, so treating it as a
    // gray scale up to white would brighten it.
    struct Case {
        const char* name;
        uint16_t bitsPerPixel;
        std::string palette;
        // The packed rows unfold from the top bits: 0x0F and 0x7A are the indices 0, 15, 7, 10,
        // and 0x50 starts with the bits 0, 1, 0, 1, which pick red 30, 60, 30, 60.
        std::string pixels;
        int formatId;
        bool hasPalette;
        std::vector<int> gray;  // red samples of the 4 pixels
    } cases[] = {
        {"8 bit identity ramp", 8, GrayRamp(256), Bytes({0, 7, 128, 255}), 10, false, {0, 7, 128, 255}},
        {"8 bit other table", 8, GrayRamp(255) + Bytes({1, 2, 3, 0}), Bytes({0, 7, 128, 255}), 5, true,
         {0, 7, 128, 3}},
        // 1- and 4-bit rows are packed from the highest bits; the 4-bit ramp of dark grays must keep its values.
        {"4 bit ramp keeps its colours", 4, GrayRamp(16), Bytes({0x0F, 0x7A, 0, 0}), 4, true, {0, 15, 7, 10}},
        {"1 bit", 1, Bytes({10, 20, 30, 0, 40, 50, 60, 0}), Bytes({0x50, 0, 0, 0}), 2, true, {30, 60, 30, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec;
        spec.width = 4;
        spec.bitsPerPixel = c.bitsPerPixel;
        spec.palette = c.palette;
        spec.pixels = c.pixels;
        const std::string bytes = MakeBmp(spec);
        const codecpixels::Decoded ours = DecodeBytes(codec, bytes);
        ASSERT_TRUE(ours.allRows);
        EXPECT_EQ(ours.info.GetPixelFormat().GetId(), uint32_t(c.formatId));
        // Gray pixels hold their brightness directly, so the table is dropped; the paletted
        // formats must keep theirs.
        EXPECT_EQ(ours.info.GetPalette() != nullptr, c.hasPalette);
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(int(ours.image.Sample(x, 0, 0)), c.gray[x]) << "pixel " << x;
        if (testsupport::RequireTools({"bmptopnm"})) {
            const std::string file = dir.File("table.bmp");
            testsupport::WriteFileBytes(file, bytes);
            EXPECT_TRUE(SamePixels(AsRgb(ToolImageOrFail({"bmptopnm", file})), ours.image));
        }
    }
}

TEST_F(BmpCodecTest, OneBitRowsArePackedFromTheLowestBitInTheLibrary)
{
    BmpSpec spec;
    spec.width = 8;
    spec.bitsPerPixel = 1;
    spec.palette = Bytes({0, 0, 0, 0, 255, 255, 255, 0});
    // 0x80 sets the leftmost pixel in the file's order. The library counts pixels from the lowest
    // bit, so the same pixel has to arrive as 0x01.
    spec.pixels = Bytes({0x80, 0, 0, 0});
    fake::MemoryInput input(MakeBmp(spec));
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    ASSERT_TRUE(decoder->StartDecoding());
    // Asks for the decoder's own 1-bit format, so the check sees the packed byte itself and not
    // pixels converted through the palette.
    PixelRow row(8, PixelFormat(2));
    ASSERT_TRUE(decoder->ReadLine(row));
    EXPECT_EQ(row.GetData()[0], 0x01);
    DeleteDecoder(&decoder);
}

TEST_F(BmpCodecTest, RunLengthCodesDropOvershootAndLeaveUnreachedRowsZero)
{
    BmpSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.bitsPerPixel = 8;
    spec.compression = 1;
    // These entries are not the gray ramp, so the image stays paletted and the rows below hold the
    // plain indices.
    for (int i = 0; i < 256; ++i)
        spec.palette += Bytes({i, 255 - i, 7, 0});
    // Codes run from the bottom row up. The move keeps the column reached by the three literals,
    // which is 3, so the single 9 lands in the last column of the row above. Of the six 5s, the
    // two beyond the width are dropped and do not start the next row.
    spec.pixels = Bytes({6, 5, 0, 0,               // bottom row: six 5s in a row four wide, end of line
                         0, 3, 1, 2, 3, 0,         // next row: three literal bytes and their pad byte
                         0, 2, 0, 1,               // move one row up, same column
                         1, 9,                     // one 9 in the last column
                         0, 1});                   // end of bitmap: the top row is never reached
    fake::MemoryInput input(MakeBmp(spec));
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    ASSERT_TRUE(decoder->StartDecoding());
    // Listed as ReadLine() delivers them, from the top, so the row written first by the codes
    // comes last here.
    const std::vector<std::vector<int>> expected = {{0, 0, 0, 0}, {0, 0, 0, 9}, {1, 2, 3, 0}, {5, 5, 5, 5}};
    PixelRow row(4, PixelFormat(5));
    for (int y = 0; y < 4; ++y) {
        ASSERT_TRUE(decoder->ReadLine(row));
        EXPECT_EQ(std::vector<int>(row.GetData(), row.GetData() + 4), expected[y]) << "row " << y;
    }
    DeleteDecoder(&decoder);
    // Neither a run that is too long nor an end before the top row counts as damage.
    EXPECT_TRUE(hooks.Errors().empty());
}

TEST_F(BmpCodecTest, ResolutionIsReadFromPixelsPerMetre)
{
    // The dpi values are whole because the result is rounded: 3780 * 0.0254 is 96.012, read as 96,
    // and 11811 * 0.0254 is 299.9994, read as 300.
    struct Case {
        int32_t x, y;
        double dpiX, dpiY;
    } cases[] = {
        {2835, 2835, 72, 72},
        {3780, 11811, 96, 300},
        {0, 3780, 96, 96},   // an unset value takes the other one
        {0, 0, 96, 96},      // nothing set: the default
        {-3780, 0, 96, 96},  // nonsense counts as unset
    };
    for (const Case& c : cases) {
        BmpSpec spec;
        spec.xPixelsPerMetre = c.x;
        spec.yPixelsPerMetre = c.y;
        // One 24-bit pixel and its pad byte, the smallest complete row.
        spec.pixels = Bytes({1, 2, 3, 0});
        fake::MemoryInput input(MakeBmp(spec));
        qm::ImageInfo info;
        ASSERT_TRUE(codecpixels::OpenInfo(codec, input.get(), info));
        EXPECT_DOUBLE_EQ(info.GetXResolutionDpi(), c.dpiX) << c.x;
        EXPECT_DOUBLE_EQ(info.GetYResolutionDpi(), c.dpiY) << c.y;
    }
}

// ---- Encoding ---------------------------------------------------------------------------------------

TEST_F(BmpCodecTest, EncoderWritesTheChosenDepthThatIndependentDecodersReadBack)
{
    // Three pixels of 24 bits are 9 bytes, so the rows need padding, and height 5 differs from the
    // width so that swapped sizes would show.
    const pam::Image picture = Gradient(3, 5);
    struct Case {
        const char* name;
        int givenFormat;
        int bitsPerPixel;
        // The stored length of a row, rounded up to a multiple of four: 3 gray bytes take 4, 9
        // bytes take 12, and three 32-bit pixels fill 12 exactly.
        uint32_t rowBytes;
        uint32_t paletteCount;
    } cases[] = {
        {"gray", 10, 8, 4, 256},
        {"24 bit RGB from red-first rows", 19, 24, 12, 0},  // 9 bytes and 3 zero bytes a row
        {"32 bit RGB", 21, 32, 12, 0},
        {"32 bit ARGB", 22, 32, 12, 0},
        {"48 bit RGB falls back to 24 bits", 25, 24, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picture in the given format, through the library's own conversion from red-first rows.
        codecpixels::Rows rows;
        rows.width = picture.width;
        rows.height = picture.height;
        rows.format = PixelFormat(c.givenFormat);
        rows.bytes.resize(rows.RowBytes() * size_t(rows.height));
        pam::Image expected = picture;
        for (int y = 0; y < picture.height; ++y) {
            // The source row works directly on the picture's memory, at the start of row y. The
            // const_cast is there because the constructor takes a writable pointer; the row is
            // then used as the source of a conversion.
            PixelRow source(picture.width, PixelFormat(19),
                            const_cast<uint8_t*>(picture.samples.data()) + size_t(y) * picture.RowBytes());
            PixelRow converted(source, PixelFormat(c.givenFormat));
            std::copy_n(converted.GetData(), rows.RowBytes(), rows.bytes.begin() + ptrdiff_t(rows.RowBytes() * y));
            // The opacity differs at each pixel: 40 * 2 + 1 = 81 at x = 1, y = 2, which is checked
            // again after decoding.
            if (c.givenFormat == 22) {
                // Make the alpha channel carry something: a different opacity on each row.
                for (int x = 0; x < picture.width; ++x)
                    rows.bytes[rows.RowBytes() * size_t(y) + size_t(x) * 4 + 3] = uint8_t(40 * y + x);
            }
        }
        // One gray byte stands for three equal samples, hence i / 3. This indexing relies on gray
        // rows in rows.bytes lying next to each other without padding.
        if (c.givenFormat == 10) {
            // Gray is what the library's conversion made of the colours.
            for (size_t i = 0; i < expected.samples.size(); ++i)
                expected.samples[i] = rows.bytes[i / 3];
        }
        const std::string file = dir.File("out.bmp");
        ASSERT_TRUE(codecpixels::EncodeRows(codec, rows, file));
        const std::string bytes = testsupport::ReadFileBytes(file);

        // A gray file has 256 entries of 4 bytes, so its pixels start at 54 + 1024 = 1078 and the
        // file is 1078 + 4 * 5 = 1098 bytes long. The size is asserted first because the field
        // reads below rely on it.
        const uint32_t offset = 54 + 4 * c.paletteCount;
        ASSERT_EQ(bytes.size(), offset + c.rowBytes * 5);
        EXPECT_EQ(bytes.substr(0, 2), "BM");
        EXPECT_EQ(Get32(bytes, 2), bytes.size());
        EXPECT_EQ(Get32(bytes, 10), offset);
        EXPECT_EQ(Get32(bytes, 14), 40u);
        EXPECT_EQ(Get32(bytes, 18), 3u);
        EXPECT_EQ(Get32(bytes, 22), 5u);
        EXPECT_EQ(Get16(bytes, 26), 1u);
        EXPECT_EQ(Get16(bytes, 28), uint32_t(c.bitsPerPixel));
        EXPECT_EQ(Get32(bytes, 30), 0u);
        EXPECT_EQ(Get32(bytes, 34), c.rowBytes * 5);
        // 3780 pixels per metre is 96 dots per inch: 96 / 0.0254 = 3779.53, rounded.
        EXPECT_EQ(Get32(bytes, 38), 3780u);
        EXPECT_EQ(Get32(bytes, 42), 3780u);
        EXPECT_EQ(Get32(bytes, 46), c.paletteCount);
        if (c.bitsPerPixel == 24) {
            // The first row's 9 colour bytes are followed by 3 that must be zero and not left over
            // from a buffer.
            EXPECT_EQ(bytes.substr(offset + 9, 3), std::string(3, '\0')) << "row padding";
        }

        if (testsupport::RequireTools({"bmptopnm"})) {
            EXPECT_TRUE(SamePixels(expected, AsRgb(ToolImageOrFail({"bmptopnm", file}))));
        }
        if (testsupport::RequireTools({"convert"})) {
            const pam::Image theirs = ToolImageOrFail({"convert", file, "-depth", "8", "pam:-"});
            if (c.givenFormat == 22) {
                // Decoded with alpha here, since the colour comparison after this block would not
                // notice a lost or wrong opacity.
                const codecpixels::Decoded ours = DecodeBytes(codec, bytes, true);
                EXPECT_EQ(theirs.depth, 4);
                EXPECT_TRUE(SamePixels(AsRgb(theirs, true), ours.image));
                EXPECT_EQ(ours.image.Sample(1, 2, 3), 81u);
            } else {
                EXPECT_TRUE(SamePixels(expected, AsRgb(theirs)));
            }
        }
        const codecpixels::Decoded ours = DecodeBytes(codec, bytes);
        EXPECT_TRUE(SamePixels(expected, ours.image));
    }
}

TEST_F(BmpCodecTest, EncoderWritesResolutionInPixelsPerMetre)
{
    // The stored number is dpi / 0.0254, rounded: 300 gives 11811.02 and so 11811. Reading rounds
    // back to whole dpi, which is why the last check can ask for the exact value.
    struct Case {
        double dpi;
        uint32_t perMetre;
    } cases[] = {{96, 3780}, {72, 2835}, {300, 11811}};
    for (const Case& c : cases) {
        codecpixels::Rows rows;
        rows.width = 1;
        rows.height = 1;
        rows.format = PixelFormat(20);
        rows.bytes = {1, 2, 3};
        const std::string file = dir.File("dpi.bmp");
        ASSERT_TRUE(codecpixels::EncodeRows(codec, rows, file, c.dpi));
        const std::string bytes = testsupport::ReadFileBytes(file);
        EXPECT_EQ(Get32(bytes, 38), c.perMetre);
        EXPECT_EQ(Get32(bytes, 42), c.perMetre);
        if (testsupport::RequireTools({"identify"})) {
            // ImageMagick shows a BMP's resolution in pixels per centimetre.
            const testsupport::ToolResult shown = testsupport::RunTool({"identify", "-format", "%x", file});
            double perCentimetre = 0;
            // from_chars reads a decimal point whatever the locale is, unlike the strtod family.
            std::from_chars(shown.out.data(), shown.out.data() + shown.out.size(), perCentimetre);
            EXPECT_NEAR(perCentimetre, c.perMetre / 100.0, 1e-6);
        }
        const codecpixels::Decoded back = DecodeBytes(codec, bytes);
        EXPECT_DOUBLE_EQ(back.info.GetXResolutionDpi(), c.dpi);
    }
}

// ---- Damaged and hostile files -------------------------------------------------------------------------

TEST_F(BmpCodecTest, DamagedFilesFailWithOneClearMessage)
{
    // A valid file from which most cases are made with one change. Its table is full and is not
    // the gray ramp, and its two pixels are padded to 4 bytes.
    BmpSpec good8;
    good8.width = 2;
    good8.bitsPerPixel = 8;
    good8.palette = GrayRamp(255) + Bytes({1, 2, 3, 0});
    good8.pixels = Bytes({0, 1, 0, 0});
    // Takes the spec by value, so the change made for one case does not carry over to the next.
    auto with = [](BmpSpec spec, auto change) {
        change(spec);
        return MakeBmp(spec);
    };
    const std::string good = MakeBmp(good8);

    // Some lengths behind the cases: the cut palette holds 10 of 256 entries. The OS/2 table of
    // 256 * 3 = 768 bytes would have to start before the file does, as the pixels begin at 26. The
    // large run-length image would need 2000000 * 2000000 bytes at once, and a 32-bit row of
    // INT32_MAX pixels about 8.6 GB.
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
        // True where the header can be read and accepted and the fault lies in the palette, the
        // pixels or the memory needed, which a probe does not look at.
        bool probeAccepts;
    } cases[] = {
        {"wrong signature", "GIF89a" + std::string(40, '\0'), "Unknown header", false},
        {"shorter than the file header", good.substr(0, 12), "File truncated", false},
        {"information header cut", good.substr(0, 30), "File truncated", false},
        {"108-byte header", with(good8, [](BmpSpec& s) { s.headerSize = 108; }), "Unknown image type", false},
        {"124-byte header", with(good8, [](BmpSpec& s) { s.headerSize = 124; }), "Unknown image type", false},
        {"4-bit run-length", with(good8, [](BmpSpec& s) { s.bitsPerPixel = 4, s.compression = 2; }),
         "Unknown image type", false},
        {"24 bits with bit fields", with(good8, [](BmpSpec& s) { s.bitsPerPixel = 24, s.compression = 3; }),
         "Unknown image type", false},
        {"2 bits per pixel", with(good8, [](BmpSpec& s) { s.bitsPerPixel = 2; }), "Unknown image type", false},
        {"two planes", with(good8, [](BmpSpec& s) { s.planes = 2; }), "Unknown image type", false},
        {"unknown 32-bit masks",
         with(good8, [](BmpSpec& s) { s.bitsPerPixel = 32, s.compression = 3, s.masks = {0xFF, 0xFF00, 0xFF0000}; }),
         "Unknown image type", false},
        {"width 0", with(good8, [](BmpSpec& s) { s.width = 0; }), "Unknown header", false},
        {"negative width", with(good8, [](BmpSpec& s) { s.width = -5; }), "Unknown header", false},
        {"height 0", with(good8, [](BmpSpec& s) { s.height = 0; }), "Unknown header", false},
        {"most negative height", with(good8, [](BmpSpec& s) { s.height = INT32_MIN; }), "Unknown header", false},
        {"masks cut off",
         MakeBmp([] {
             // Compression 3 at 16 bits calls for three masks, 12 bytes, but this spec adds none.
             // The single byte appended after the file is all there is to read, so the masks are
             // cut off.
             BmpSpec s;
             s.bitsPerPixel = 16;
             s.compression = 3;
             return s;
         }()) + "\x1F",
         "File truncated", false},
        {"palette cut off", good.substr(0, 54 + 40), "File truncated", true},
        {"four billion colours", with(good8, [](BmpSpec& s) { s.coloursUsed = 0xFFFFFFFF; }), "File truncated", true},
        {"OS/2 palette before the file start", MakeOs2Bmp(2, 1, 8, "", Bytes({0, 1, 0, 0})), "File seek failure",
         true},
        {"pixel data past the end", with(good8, [](BmpSpec& s) { s.dataOffsetChange = 1000; }), "File seek failure",
         true},
        {"run-length data cut off",
         with(good8, [](BmpSpec& s) { s.compression = 1, s.height = 3, s.pixels = Bytes({2, 1, 0, 0, 2}); }),
         "File truncated", true},
        {"run-length image larger than any memory",
         with(good8, [](BmpSpec& s) { s.compression = 1, s.width = 2000000, s.height = 2000000, s.pixels = Bytes({0, 1}); }),
         "Not enough memory for the image", true},
        {"32-bit rows wider than a row can be", with(good8, [](BmpSpec& s) { s.bitsPerPixel = 32, s.width = INT32_MAX; }),
         "Not enough memory for the image", true},
        {"24-bit rows wider than a row can be", with(good8, [](BmpSpec& s) { s.bitsPerPixel = 24, s.width = INT32_MAX; }),
         "Not enough memory for the image", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectDamagedFileFails(codec, c.bytes, c.message, c.probeAccepts);
    }
}

TEST_F(BmpCodecTest, AHugeUncompressedImageInATinyFileFailsAtItsFirstRow)
{
    // Rows are read one at a time, so the size alone is no reason to refuse: the missing rows are.
    BmpSpec spec;
    // A row takes 3,000,000 bytes and can be allocated, while the whole image would be 3 TB. The
    // file is stored bottom up, so the top row, which is read first, would lie 999,999 rows behind
    // the start of the pixels.
    spec.width = 1000000;
    spec.height = 1000000;
    spec.pixels = Bytes({1, 2, 3, 0});
    fake::MemoryInput input(MakeBmp(spec));
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    ASSERT_TRUE(decoder->StartDecoding());
    PixelRow row(1000000, PixelFormat(20));
    EXPECT_FALSE(decoder->ReadLine(row));
    // A memory stream refuses to seek past its end; a disk file seeks there and the read comes up short.
    ASSERT_EQ(hooks.Errors().size(), 1u);
    EXPECT_TRUE(hooks.Errors()[0] == "File seek failure" || hooks.Errors()[0] == "File truncated");
    DeleteDecoder(&decoder);
}

TEST_F(BmpCodecTest, EncoderRefusesImagesWhoseFileWouldPassFourGigabytes)
{
    qm::ImageInfo info;
    // 40000 * 40000 * 3 is 4,800,000,000 bytes, more than the 4,294,967,295 that the 32-bit size
    // fields of a BMP can state. The sides themselves are below 65500, so it is not the general
    // side limit that refuses the image.
    info.Set(40000, 40000, PixelFormat(20), 96, 96);
    const std::string file = dir.File("huge.bmp");
    wxIxaFile* out = new wxIxaFile(wxString::FromUTF8(file.c_str()), IxaFile::kModeCreated);
    ASSERT_TRUE(out->IsOpened());
    FormatEncoder* encoder = codec.CreateEncoder();
    EXPECT_FALSE(encoder->StartEncoding(out, info, 1.0, 1.0));
    EXPECT_EQ(hooks.Errors(), std::vector<std::string>{"Image is too large for image format"});
    // Ending after a refused start must be harmless: it writes nothing, as the empty file below
    // shows.
    encoder->EndEncoding(true);
    delete encoder;
    EXPECT_EQ(testsupport::ReadFileBytes(file), "");
}

TEST_F(BmpCodecTest, IsRegisteredBetweenTheCodecsItFollowsAndTga)
{
    // Made before RegisterImageCodecs() so that the registration takes place during its lifetime.
    fake::ScopedRegistry registry;
    RegisterImageCodecs();
    // The upper-case name also checks that BMP is found by its second extension and regardless of
    // case.
    const FormatCodec* bmp = FindCodecByExtension("DIB");
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->GetName(), "BMP - Windows Bitmap");
    EXPECT_TRUE(bmp->CanRead() && bmp->CanWrite() && !bmp->IsInternal());
    const FormatCodec* tga = FindCodecByExtension("tga");
    ASSERT_NE(tga, nullptr);
    // Both positions start at 0, so if neither codec were in the list the comparison below would
    // fail and not pass by chance.
    uint64_t bmpAt = 0, tgaAt = 0;
    for (uint64_t i = 0; i < CodecRegistry.Count(); ++i) {
        if (CodecRegistry[i] == bmp)
            bmpAt = i;
        if (CodecRegistry[i] == tga)
            tgaAt = i;
    }
    // Checks the direct neighbour, so inserting a codec between the two makes this fail.
    EXPECT_EQ(tgaAt, bmpAt + 1);

    BmpSpec spec;
    spec.pixels = Bytes({1, 2, 3, 0});
    fake::MemoryInput input(MakeBmp(spec));
    // Here the codec is found by what the file contains, without a name or extension to go by.
    EXPECT_EQ(FindCodecForFile(input.get()), bmp);
}

}  // namespace
