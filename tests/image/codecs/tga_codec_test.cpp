/*
 * Tests the Targa codec in both directions, with netpbm and ImageMagick as independent writers and
 * readers. Decoding tests either take files made by those tools or build them byte by byte from a
 * TgaHeader passed through MakeHeader, then compare the decoded image with the source picture or
 * with hand-worked samples. Encoding tests check the exact header and file size before reading the
 * file back with other decoders and with the codec itself. A table of damaged files fixes the
 * error message for each fault and whether probing already turns it down. The fixture gives each
 * test its own codec, error recorder and temporary directory.
 */
#include "image/codecs/tga_codec.h"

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

// The 18-byte Targa header, field by field.
struct TgaHeader {
    // The defaults describe a complete 1x1 uncompressed 24-bit image, stored bottom-up. Three
    // bytes of pixel data therefore finish the file, and a test sets only the fields it is about.
    int idLength = 0;
    int colourMapType = 0;
    int imageType = 2;
    int mapFirst = 0;
    int mapLength = 0;
    int mapEntryBits = 0;
    int width = 1;
    int height = 1;
    int bitsPerPixel = 24;
    int descriptor = 0;
};

// Two-byte fields are written low byte first: a width of 300 becomes 0x2C, 0x01. The four zeros in
// the middle are the image's x and y origin. Values above 65535 do not fit these fields.
std::string MakeHeader(const TgaHeader& h)
{
    return Bytes({h.idLength, h.colourMapType, h.imageType, h.mapFirst & 0xFF, h.mapFirst >> 8, h.mapLength & 0xFF,
                  h.mapLength >> 8, h.mapEntryBits, 0, 0, 0, 0, h.width & 0xFF, h.width >> 8, h.height & 0xFF,
                  h.height >> 8, h.bitsPerPixel, h.descriptor});
}

// A picture of `colours` distinct colours in short runs (both kinds of run-length packet appear), or
// of gray levels when depth is 1.
pam::Image Picture(int width, int height, int colours, int depth = 3)
{
    pam::Image image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.tupleType = depth == 1 ? "GRAYSCALE" : "RGB";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Row 0 consists of runs of three, because (x * y) % 5 is 0 there. In row 1 that term
            // changes with each pixel and breaks the runs: k goes 7, 8, 9, 11, 12, 8.
            const int k = (x / 3 + y * 7 + (x * y) % 5) % colours;
            // The odd factor keeps the samples of up to 256 values of k distinct after the cast to
            // 8 bits. Calls that pass 300 colours never reach the modulus at the sizes used here;
            // for 300x5, k is at most 99 + 28 + 4 = 131.
            image.samples.push_back(uint8_t(k * 37 + 11));
            if (depth == 3) {
                image.samples.push_back(uint8_t(k * 91 + 3));
                image.samples.push_back(uint8_t(k * 53 + 200));
            }
        }
    }
    return image;
}

// Adds an alpha that varies along both axes and wraps at 256. Pixel (0, 0) gets alpha 0 while
// keeping its colour, so a reader that blanks transparent pixels or multiplies by alpha would be
// noticed.
pam::Image WithAlpha(const pam::Image& rgb)
{
    pam::Image image = rgb;
    image.depth = 4;
    image.tupleType = "RGB_ALPHA";
    image.samples.clear();
    for (int y = 0; y < rgb.height; ++y) {
        for (int x = 0; x < rgb.width; ++x) {
            for (int c = 0; c < 3; ++c)
                image.samples.push_back(uint8_t(rgb.Sample(x, y, c)));
            image.samples.push_back(uint8_t(x * 29 + y * 61));
        }
    }
    return image;
}

class TgaCodecTest : public ::testing::Test {
protected:
    TgaCodec codec;
    // Collects the errors that the codec reports, so tests can assert both exact messages and
    // silence.
    HookRecorder hooks;
    testsupport::TempDir dir;
};

// ---- Decoding files of independent writers -----------------------------------------------------------

TEST_F(TgaCodecTest, DecodesNetpbmFilesAsTgatoppmDoes)
{
    ASSERT_TOOLS("pamtotga", "tgatoppm");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // Widths of 140 and more exceed the 128 pixels that one run-length packet can hold, so a
        // row needs several packets; 300 also needs the high byte of the width field.
        pam::Image picture;
        // Types 1, 2 and 3 are colour-mapped, true colour and gray; adding 8 gives the run-length
        // form.
        int imageType;
        // Colour-mapped files expect the same format as true colour, 20, because the decoder
        // resolves the map and delivers plain colours.
        int formatId;
    } cases[] = {
        {"colour-mapped, run-length", {}, Picture(150, 7, 40), 9, 20},
        {"colour-mapped, uncompressed", {"-norle"}, Picture(13, 7, 40), 1, 20},
        {"colour-mapped with an image name", {"-cmap", "-name=picture"}, Picture(13, 7, 40), 9, 20},
        {"true colour, run-length", {"-rgb"}, Picture(300, 5, 300), 10, 20},
        {"true colour, uncompressed", {"-rgb", "-norle"}, Picture(13, 7, 300), 2, 20},
        {"gray, run-length", {"-mono"}, Picture(140, 6, 30, 1), 11, 10},
        {"gray, uncompressed", {"-mono", "-norle"}, Picture(13, 6, 30, 1), 3, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read from standard input, so the writer names the image only when told to.
        std::vector<std::string> argv = {"pamtotga"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const testsupport::ToolResult made = testsupport::RunTool(argv, pam::FormatPnm(c.picture));
        ASSERT_EQ(made.exitCode, 0);
        ASSERT_GE(made.out.size(), 18u);
        // Makes sure the writer chose the layout this case is named for; otherwise the decode
        // could pass without touching the intended path.
        ASSERT_EQ(int(uint8_t(made.out[2])), c.imageType);
        const std::string file = dir.File("made.tga");
        testsupport::WriteFileBytes(file, made.out);

        const codecpixels::Decoded ours = DecodeBytes(codec, made.out);
        ASSERT_TRUE(ours.started && ours.allRows) << (hooks.Errors().empty() ? "" : hooks.Errors()[0]);
        EXPECT_EQ(ours.info.GetPixelFormat().GetId(), uint32_t(c.formatId));
        // The header has no field for resolution, so 96 is the decoder's default.
        EXPECT_DOUBLE_EQ(ours.info.GetXResolutionDpi(), 96.0);
        // Compared twice: with tgatoppm's reading of the same bytes, and below with the source
        // picture, which would also expose a mistake shared by both decoders.
        EXPECT_TRUE(SamePixels(AsRgb(ToolImageOrFail({"tgatoppm", file})), ours.image));
        EXPECT_TRUE(SamePixels(AsRgb(c.picture), ours.image));
    }
    EXPECT_TRUE(hooks.Errors().empty());
}

TEST_F(TgaCodecTest, DecodesNetpbmAlphaAsTgatoppmReadsIt)
{
    ASSERT_TOOLS("pamtotga", "tgatoppm");
    const pam::Image picture = WithAlpha(Picture(9, 4, 300));
    const testsupport::ToolResult made = testsupport::RunTool({"pamtotga"}, pam::Format(picture));
    ASSERT_EQ(made.exitCode, 0);
    // Byte 16 is the pixel depth; 32 confirms that the writer stored an alpha channel.
    ASSERT_EQ(int(uint8_t(made.out[16])), 32);
    const std::string file = dir.File("alpha.tga");
    testsupport::WriteFileBytes(file, made.out);

    // The last argument asks for the alpha to be kept as a fourth channel, which the comparisons
    // below rely on.
    const codecpixels::Decoded ours = DecodeBytes(codec, made.out, true);
    ASSERT_TRUE(ours.started && ours.allRows);
    EXPECT_EQ(ours.info.GetPixelFormat().GetId(), 22u);
    EXPECT_TRUE(SamePixels(picture, ours.image));
    // The tool delivers alpha as a separate one-channel image, so its channel 0 is compared with
    // channel 3 of the decoded picture.
    const pam::Image alpha = ToolImageOrFail({"tgatoppm", "-alphaout=-", file});
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            EXPECT_EQ(alpha.Sample(x, y, 0), ours.image.Sample(x, y, 3)) << x << ", " << y;
}

TEST_F(TgaCodecTest, DecodesImageMagickFilesOfBothOriginsAndCompressions)
{
    ASSERT_TOOLS("convert", "tgatoppm");
    // ImageMagick stores rows in the order it holds them and writes the origin from its orientation
    // setting: flipping first makes a true bottom-up file, which netpbm confirms below.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int imageType;
        int descriptor;
    } cases[] = {
        {"bottom-up", {"-flip", "-orient", "BottomLeft"}, 2, 0x00},
        {"bottom-up, run-length", {"-flip", "-orient", "BottomLeft", "-compress", "RLE"}, 10, 0x00},
        {"top-down", {"-orient", "TopLeft"}, 2, 0x20},
        {"top-down, run-length", {"-orient", "TopLeft", "-compress", "RLE"}, 10, 0x20},
    };
    const pam::Image picture = Picture(140, 6, 300);
    const std::string input = dir.File("in.ppm");
    testsupport::WriteFileBytes(input, pam::FormatPnm(picture));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File("made.tga");
        std::vector<std::string> argv = {"convert", input};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(file);
        ASSERT_EQ(testsupport::RunTool(argv).exitCode, 0);
        const std::string bytes = testsupport::ReadFileBytes(file);
        ASSERT_GE(bytes.size(), 18u);
        ASSERT_EQ(int(uint8_t(bytes[2])), c.imageType);
        // Bits 0x20 and 0x10 of the descriptor give the origin: top-down and right to left. The
        // mask ignores the alpha bit count in the low four bits.
        ASSERT_EQ(uint8_t(bytes[17]) & 0x30, c.descriptor);

        const codecpixels::Decoded ours = DecodeBytes(codec, bytes);
        ASSERT_TRUE(ours.started && ours.allRows);
        EXPECT_TRUE(SamePixels(picture, ours.image));
        EXPECT_TRUE(SamePixels(AsRgb(ToolImageOrFail({"tgatoppm", file})), ours.image));
    }
}

// ---- Layout ----------------------------------------------------------------------------------------------

TEST_F(TgaCodecTest, EveryOriginDeliversTheSameRows)
{
    // Pixels (blue, green, red) 1..4 as seen on screen: top row 1 2, bottom row 3 4.
    const std::string p1 = Bytes({1, 1, 1}), p2 = Bytes({2, 2, 2}), p3 = Bytes({3, 3, 3}), p4 = Bytes({4, 4, 4});
    struct Case {
        const char* name;
        int descriptor;
        // The pixels in file order. For 0x10 the bottom row comes first and runs from the right:
        // 4, 3, then 2, 1. Undoing both directions gives 1, 2, 3, 4 on screen.
        std::string pixels;
    } cases[] = {
        {"bottom-up, left to right", 0x00, p3 + p4 + p1 + p2},
        {"top-down, left to right", 0x20, p1 + p2 + p3 + p4},
        {"bottom-up, right to left", 0x10, p4 + p3 + p2 + p1},
        {"top-down, right to left", 0x30, p2 + p1 + p4 + p3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TgaHeader h;
        h.width = 2;
        h.height = 2;
        h.descriptor = c.descriptor;
        const codecpixels::Decoded ours = DecodeBytes(codec, MakeHeader(h) + c.pixels);
        ASSERT_TRUE(ours.allRows);
        EXPECT_EQ(std::vector<int>(ours.image.samples.begin(), ours.image.samples.end()),
                  (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
    }
    // Gray rows are always read left to right.
    TgaHeader gray;
    gray.imageType = 3;
    gray.bitsPerPixel = 8;
    gray.width = 3;
    // The right-to-left bit is set, yet the first pixel must be 10; mirroring the row would put 30
    // there.
    gray.descriptor = 0x10;
    const codecpixels::Decoded ours = DecodeBytes(codec, MakeHeader(gray) + Bytes({10, 20, 30}));
    ASSERT_TRUE(ours.allRows);
    EXPECT_EQ(ours.image.Sample(0, 0, 0), 10u);
}

TEST_F(TgaCodecTest, PixelFormatsFollowTypeDepthAndAlphaBits)
{
    struct Case {
        const char* name;
        int imageType, bitsPerPixel, descriptor;
        // Bytes as stored, low byte first. 0x23, 0x71 is 0x7123: alpha 7, red 1, green 2, blue 3,
        // each times 17 giving 119, 17, 34, 51. 0x00, 0xFC is 0xFC00: the five red bits are full,
        // and the top bit is ignored because the descriptor declares no alpha.
        std::string pixel;
        int formatId;
        // The expected colour after conversion to 8 bits. Formats without alpha read 255 as the
        // fourth value, and 16-bit gray keeps its high byte, so 0x1234 becomes 0x12.
        std::vector<int> rgba;
    } cases[] = {
        {"32 bit", 2, 32, 0x28, Bytes({10, 20, 30, 40}), 22, {30, 20, 10, 40}},
        {"24 bit", 2, 24, 0x00, Bytes({10, 20, 30}), 20, {30, 20, 10, 255}},
        {"16 bit, 4 alpha bits", 2, 16, 0x04, Bytes({0x23, 0x71}), 15, {17, 34, 51, 119}},
        {"16 bit, 1 alpha bit", 2, 16, 0x01, Bytes({0x1F, 0x80}), 17, {0, 0, 255, 255}},
        {"16 bit, no alpha bits", 2, 16, 0x00, Bytes({0x00, 0xFC}), 16, {255, 0, 0, 255}},
        {"gray 8 bit", 3, 8, 0x00, Bytes({77}), 10, {77, 77, 77, 255}},
        {"gray 16 bit with alpha", 3, 16, 0x08, Bytes({77, 99}), 12, {77, 77, 77, 99}},
        {"gray 16 bit", 3, 16, 0x00, Bytes({0x34, 0x12}), 11, {0x12, 0x12, 0x12, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TgaHeader h;
        h.imageType = c.imageType;
        h.bitsPerPixel = c.bitsPerPixel;
        h.descriptor = c.descriptor;
        // Alpha is requested for all cases, so each result has four samples to compare.
        const codecpixels::Decoded ours = DecodeBytes(codec, MakeHeader(h) + c.pixel, true);
        ASSERT_TRUE(ours.allRows);
        EXPECT_EQ(ours.info.GetPixelFormat().GetId(), uint32_t(c.formatId));
        EXPECT_EQ(std::vector<int>(ours.image.samples.begin(), ours.image.samples.end()), c.rgba);
    }
}

TEST_F(TgaCodecTest, ColourMapsAreReadAfterTheIdentificationField)
{
    // An identification field of 10 bytes, then a map of three 24-bit entries starting at index 5 and
    // one 32-bit map for comparison; pixels index the map with their first byte.
    struct Case {
        const char* name;
        int entryBits;
        // Entries are stored blue first. The fourth byte of the 32-bit entries, 99, must not reach
        // the output, which is the same for both cases.
        std::string map;
    } cases[] = {
        {"24-bit entries", 24, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"32-bit entries", 32, Bytes({1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TgaHeader h;
        h.idLength = 10;
        h.colourMapType = 1;
        h.imageType = 1;
        // Pixel values count from this index: 5, 6 and 7 select the first, second and third stored
        // entry. Pixel 7 is thus bytes 7, 8, 9, which read as red 9, green 8, blue 7.
        h.mapFirst = 5;
        h.mapLength = 3;
        h.mapEntryBits = c.entryBits;
        h.width = 4;
        h.bitsPerPixel = 8;
        // The order is header, identification field, map, pixels. A decoder that did not skip the
        // ten filler bytes would take them for the first map entries.
        const std::string file = MakeHeader(h) + std::string(10, 'x') + c.map + Bytes({7, 5, 6, 0});
        const codecpixels::Decoded ours = DecodeBytes(codec, file);
        ASSERT_TRUE(ours.allRows);
        EXPECT_EQ(ours.info.GetPixelFormat().GetId(), 20u);
        // Entry 0 is not in the map and reads black.
        EXPECT_EQ(std::vector<int>(ours.image.samples.begin(), ours.image.samples.end()),
                  (std::vector<int>{9, 8, 7, 3, 2, 1, 6, 5, 4, 0, 0, 0}));
    }
}

TEST_F(TgaCodecTest, RunLengthPacketsEndWithTheirRow)
{
    // Two rows of two pixels, top-down; the first packet claims three repeats, one more than fits.
    TgaHeader h;
    h.imageType = 11;
    h.bitsPerPixel = 8;
    h.width = 2;
    h.height = 2;
    h.descriptor = 0x20;
    // The top bit of a packet byte marks a repeat and the low seven bits hold the count minus one:
    // 0x82 repeats three times, 0x01 announces two literal pixels.
    const std::string packets = Bytes({0x82, 50,       // a repeat of three 50s in the first row
                                       0x01, 60, 70});  // the second row starts with a fresh raw packet
    const codecpixels::Decoded ours = DecodeBytes(codec, MakeHeader(h) + packets);
    ASSERT_TRUE(ours.allRows);
    // The surplus third 50 is dropped at the end of row 0. If it were carried over, this sample
    // would be 50 and the following ones would shift.
    EXPECT_EQ(AsRgb(ours.image).Sample(0, 1, 0), 60u);
    EXPECT_EQ(ours.image.Sample(1, 1, 0), 70u);
    EXPECT_EQ(ours.image.Sample(1, 0, 0), 50u);
}

// ---- Encoding ---------------------------------------------------------------------------------------

TEST_F(TgaCodecTest, EncoderWritesTopDownFilesThatIndependentDecodersReadBack)
{
    const pam::Image colour = Picture(7, 4, 300);
    const pam::Image gray = Picture(7, 4, 30, 1);
    struct Case {
        const char* name;
        pam::Image picture;
        // Not handed to the encoder: it selects the conversion for format 21 and the alpha checks
        // for format 22. Otherwise the rows keep the format RowsFromPam gave them.
        int givenFormat;
        int imageType, bitsPerPixel, descriptor;
    } cases[] = {
        {"gray", gray, 10, 3, 8, 0x20},
        {"24 bit RGB", colour, 19, 2, 24, 0x20},
        {"32 bit RGB", colour, 21, 2, 32, 0x20},
        {"32 bit ARGB", WithAlpha(colour), 22, 2, 32, 0x28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        codecpixels::Rows rows = codecpixels::RowsFromPam(c.picture);
        if (c.givenFormat == 21) {
            // Red-first rows to the library's 32-bit layout with its unused fourth byte.
            std::vector<uint8_t> wide;
            for (size_t i = 0; i < rows.bytes.size(); i += 3)
                wide.insert(wide.end(), {rows.bytes[i + 2], rows.bytes[i + 1], rows.bytes[i], 0});
            rows.bytes = wide;
            rows.format = PixelFormat(21);
        }
        const std::string file = dir.File("out.tga");
        ASSERT_TRUE(codecpixels::EncodeRows(codec, rows, file));
        const std::string bytes = testsupport::ReadFileBytes(file);
        const int bytesPerPixel = c.bitsPerPixel / 8;
        // The pictures are 7x4 and stored uncompressed with nothing after the pixels: 46 bytes for
        // gray, 102 for 24 bit and 130 for 32 bit.
        ASSERT_EQ(bytes.size(), size_t(18 + 7 * 4 * bytesPerPixel));
        // Width 7 and height 4 appear low byte first. Descriptor 0x20 means top-down; 0x28 adds
        // the 8 alpha bits, which the 32-bit format without alpha must not claim.
        EXPECT_EQ(bytes.substr(0, 18), Bytes({0, 0, c.imageType, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 4, 0,
                                              c.bitsPerPixel, c.descriptor}));

        // A missing tool skips only its own comparison; the check through this codec's decoder
        // below still runs.
        if (testsupport::RequireTools({"tgatoppm"})) {
            EXPECT_TRUE(SamePixels(AsRgb(c.picture), AsRgb(ToolImageOrFail({"tgatoppm", file}))));
            if (c.givenFormat == 22) {
                const pam::Image alpha = ToolImageOrFail({"tgatoppm", "-alphaout=-", file});
                // One sample is enough to show that alpha was stored in the right place: at (3, 2)
                // it is 3*29 + 2*61 = 209.
                EXPECT_EQ(alpha.Sample(3, 2, 0), c.picture.Sample(3, 2, 3));
            }
        }
        if (testsupport::RequireTools({"convert"}) && c.givenFormat == 22) {
            EXPECT_TRUE(SamePixels(c.picture, AsRgb(ToolImageOrFail({"convert", file, "-depth", "8", "pam:-"}), true)));
        }
        const codecpixels::Decoded ours = DecodeBytes(codec, bytes, c.givenFormat == 22);
        EXPECT_TRUE(SamePixels(AsRgb(c.picture, true), ours.image));
    }
}

// The 16-bit header field could hold up to 65535, so the bound of 65500 is the encoder's own. The
// test pins it from both sides by varying the width.
TEST_F(TgaCodecTest, EncoderTakesSidesUpTo65500Pixels)
{
    struct Case {
        int width;
        bool accepted;
    } cases[] = {{65500, true}, {65501, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The recorder lives for the whole test, so it is emptied to let each case see only its
        // own errors.
        hooks.Errors().clear();
        codecpixels::Rows rows;
        rows.width = c.width;
        // A low height keeps the accepted file below 2 MB: 18 + 65500 * 3 * 10 = 1965018 bytes.
        rows.height = 10;
        rows.format = PixelFormat(20);
        rows.bytes.assign(rows.RowBytes() * 10, 0x5A);
        const std::string file = dir.File("wide.tga");
        EXPECT_EQ(codecpixels::EncodeRows(codec, rows, file), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(testsupport::ReadFileBytes(file).size(), 18u + 65500u * 3u * 10u);
            EXPECT_TRUE(hooks.Errors().empty());
        } else {
            EXPECT_EQ(hooks.Errors(), std::vector<std::string>{"Image is too large for image format"});
        }
    }
}

// ---- Damaged and hostile files -------------------------------------------------------------------------

TEST_F(TgaCodecTest, DamagedFilesFailWithOneClearMessage)
{
    // Applies one change to the valid default header, so each case fails for the reason in its
    // name and not because of some other field.
    auto header = [](auto change) {
        TgaHeader h;
        change(h);
        return MakeHeader(h);
    };
    // 256 entries of three bytes, the size of a full 24-bit map. Cases about bad map bounds append
    // enough of it that missing data cannot be what makes them fail.
    const std::string map24 = std::string(3 * 256, '\x40');
    struct Case {
        const char* name;
        std::string bytes;
        // The exact text expected. Missing bytes must say so, while impossible or unsupported
        // headers get one of the two "Unknown" messages.
        const char* message;
        // False where the header alone rules the file out, such as a zero side or 33 bits per
        // pixel. True where the fault needs the decoder proper: an unsupported combination of
        // fields, bad map bounds or missing data.
        bool probeAccepts;
    } cases[] = {
        {"shorter than the header", std::string(10, '\0'), "File truncated", false},
        {"width 0", header([](TgaHeader& h) { h.width = 0; }) + "abc", "Unknown header", false},
        {"height 0", header([](TgaHeader& h) { h.height = 0; }) + "abc", "Unknown header", false},
        {"5 alpha bits", header([](TgaHeader& h) { h.descriptor = 5; }) + "abc", "Unknown image type", false},
        {"interleaved rows", header([](TgaHeader& h) { h.descriptor = 0x40; }) + "abc", "Unknown image type", false},
        {"0 bits per pixel", header([](TgaHeader& h) { h.bitsPerPixel = 0; }) + "abc", "Unknown image type", false},
        {"33 bits per pixel", header([](TgaHeader& h) { h.bitsPerPixel = 33; }) + "abc", "Unknown image type", false},
        {"colour map type 2", header([](TgaHeader& h) { h.colourMapType = 2; }) + "abc", "Unknown image type", false},
        {"image type 16", header([](TgaHeader& h) { h.imageType = 16; }) + "abc", "Unknown image type", false},
        {"32-bit gray", header([](TgaHeader& h) { h.imageType = 3, h.bitsPerPixel = 32; }) + "abcd",
         "Unknown image type", true},
        {"16-bit true colour with 8 alpha bits",
         header([](TgaHeader& h) { h.bitsPerPixel = 16, h.descriptor = 8; }) + "ab", "Unknown image type", true},
        {"no image data", header([](TgaHeader& h) { h.imageType = 0; }), "Unknown image type", true},
        {"16-bit colour map entries",
         header([](TgaHeader& h) {
             // Both 16-bit entries are present as "abcd", followed by one pixel, so it is the
             // entry size that is refused.
             h.colourMapType = 1, h.imageType = 1, h.mapLength = 2, h.mapEntryBits = 16, h.bitsPerPixel = 8;
         }) + "abcd" + "\x01",
         "Unknown image type", true},
        {"colour map from entry 200 for 100 entries",
         header([](TgaHeader& h) {
             // The last index would be 299, beyond the 255 that an 8-bit pixel can address. The
             // 768 bytes of map cover the 300 that 100 entries need.
             h.colourMapType = 1, h.imageType = 1, h.mapFirst = 200, h.mapLength = 100, h.mapEntryBits = 24,
             h.bitsPerPixel = 8;
         }) + map24 + "\x01",
         "Unknown image type", true},
        {"colour map of 257 entries",
         header([](TgaHeader& h) {
             // One entry too many. 257 entries of 4 bytes need 1028, and the two copies of the map
             // supply 1536.
             h.colourMapType = 1, h.imageType = 9, h.mapLength = 257, h.mapEntryBits = 32, h.bitsPerPixel = 8;
         }) + map24 + map24 + "\x01",
         "Unknown image type", true},
        {"colour map cut off",
         header([](TgaHeader& h) {
             // The map is valid in shape but needs 768 bytes, of which only 100 follow.
             h.colourMapType = 1, h.imageType = 1, h.mapLength = 256, h.mapEntryBits = 24, h.bitsPerPixel = 8;
         }) + map24.substr(0, 100),
         "File truncated", true},
        {"identification field past the end", header([](TgaHeader& h) { h.idLength = 200; }) + "abc",
         "File seek failure", true},
        {"pixels cut off", header([](TgaHeader& h) { h.width = 4; }) + "abcdefghi", "File truncated", true},
        {"run-length pixels cut off", header([](TgaHeader& h) { h.width = 4, h.imageType = 10; }) + "\x01" "abc",
         "File truncated", true},
        {"run-length packets cut off",
         header([](TgaHeader& h) { h.width = 300, h.height = 2, h.imageType = 10; }) + "\x81" "abc" "\x81" "abc"
                                                                                      "\x81" "abc" "\x81" "abc",
         "File truncated", true},
        {"largest image, a few bytes of pixels",
         header([](TgaHeader& h) { h.width = 65535, h.height = 65535, h.bitsPerPixel = 32, h.descriptor = 8; }) +
             std::string(64, 'x'),
         "File truncated", true},
        {"largest run-length image, a few packets",
         header([](TgaHeader& h) {
             // The full picture would take about 17 GB. Each 0xFF byte announces a repeat of 128
             // pixels, so the 64 bytes hold twelve packets of five bytes, or 1536 pixels: less
             // than a single row. The result must be a truncation error.
             h.width = 65535, h.height = 65535, h.bitsPerPixel = 32, h.descriptor = 8, h.imageType = 10;
         }) + std::string(64, '\xFF'),
         "File truncated", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectDamagedFileFails(codec, c.bytes, c.message, c.probeAccepts);
    }
}

// Counterpart to the refused map from entry 200 for 100 entries: the bounds check must not reject
// a map that ends exactly at the limit.
TEST_F(TgaCodecTest, AColourMapFillingTheLastEntriesIsRead)
{
    // 56 entries from 200 end exactly at 255: the largest map that fits.
    TgaHeader h;
    h.colourMapType = 1;
    h.imageType = 1;
    h.mapFirst = 200;
    h.mapLength = 56;
    h.mapEntryBits = 24;
    h.width = 2;
    h.bitsPerPixel = 8;
    std::string map;
    for (int i = 0; i < 56; ++i)
        map += Bytes({i, 2 * i, 3 * i});
    // Pixel 255 selects the last entry, i = 55, stored as blue 55, green 110, red 165. Pixel 200
    // selects the first, i = 0, which is black.
    const codecpixels::Decoded ours = DecodeBytes(codec, MakeHeader(h) + map + Bytes({255, 200}));
    ASSERT_TRUE(ours.allRows);
    EXPECT_EQ(std::vector<int>(ours.image.samples.begin(), ours.image.samples.end()),
              (std::vector<int>{165, 110, 55, 0, 0, 0}));
    // Optional confirmation by another decoder that the file is valid and was read correctly; the
    // expected samples above hold without it.
    if (testsupport::RequireTools({"tgatoppm"})) {
        const std::string file = dir.File("map.tga");
        testsupport::WriteFileBytes(file, MakeHeader(h) + map + Bytes({255, 200}));
        EXPECT_TRUE(SamePixels(AsRgb(ToolImageOrFail({"tgatoppm", file})), ours.image));
    }
}

TEST_F(TgaCodecTest, IsFoundByItsExtensionsAndContent)
{
    fake::ScopedRegistry registry;
    RegisterImageCodecs();
    // Upper case on purpose: the lookup has to ignore case, and all extensions lead to the same
    // codec object.
    const FormatCodec* tga = FindCodecByExtension("VST");
    ASSERT_NE(tga, nullptr);
    EXPECT_EQ(tga->GetName(), "TGA - Truevision Targa");
    EXPECT_EQ(FindCodecByExtension("targa"), tga);
    EXPECT_TRUE(tga->CanRead() && tga->CanWrite() && !tga->IsInternal());
    TgaHeader h;
    // The input comes from memory without a file name, so the codec has to be recognised from the
    // header fields alone. Three bytes complete the default 1x1 image.
    fake::MemoryInput input(MakeHeader(h) + "abc");
    EXPECT_EQ(FindCodecForFile(input.get()), tga);
}

}  // namespace
