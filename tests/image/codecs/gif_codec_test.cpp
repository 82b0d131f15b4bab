// The GIF reader against netpbm and ImageMagick, and the hostile files the toolkit's decoder must
// never see.

#include "image/codecs/gif_codec.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "../fake_codec.h"
#include "codec_pixels.h"
#include "foundation/byte_streams.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/codec_registry.h"
#include "image/codecs/gif_file_check.h"
#include "image/codecs/ixa_file_input_stream.h"
#include "support/pam_image.h"
#include "support/scripted_file.h"
#include "support/test_support.h"

namespace {

using codecpixels::AsRgb;
using codecpixels::DecodeBytes;
using codecpixels::SamePixels;
using codecpixels::ToolImage;
using fake::HookRecorder;
using fake::MemoryInput;
using testsupport::ScriptedFile;

// ---- GIF files byte by byte ------------------------------------------------------------------------

std::string Word(int value)
{
    return std::string(1, char(value & 0xFF)) + char((value >> 8) & 0xFF);
}

// Signature, logical screen and a global colour table of 2^tableBits entries (none for 0): entry i is
// (i * 40, 255 - i * 40, i * 7).
std::string GifStart(const char* version, int width, int height, int tableBits)
{
    std::string bytes = std::string("GIF") + version + Word(width) + Word(height);
    // The top bit says that a table follows and the low three bits hold its size as an exponent
    // less one. tableBits 2 gives 0x81, which a reader takes as 2^(1+1) = 4 entries, the number
    // the loop below writes. The two zero bytes after it are the background index and the pixel
    // aspect ratio.
    bytes += char(tableBits ? 0x80 | (tableBits - 1) : 0);
    bytes += '\0';
    bytes += '\0';
    for (int i = 0; i < (tableBits ? 1 << tableBits : 0); ++i) {
        bytes += char(i * 40);
        bytes += char(255 - i * 40);
        bytes += char(i * 7);
    }
    return bytes;
}

// Places the frame at (0, 0). With flags 0 it uses the global colour table and plain row order;
// 0x87 announces a local table of 256 entries, whose 768 bytes the caller has to append itself.
std::string Descriptor(int width, int height, int flags = 0)
{
    return "," + Word(0) + Word(0) + Word(width) + Word(height) + char(flags);
}

std::string TransparencyBlock(int index)
{
    // The length 6 is spelled out because the literal holds zero bytes, where a plain conversion
    // to std::string would stop. The 01 is the flag that makes the index count as transparent, and
    // the closing zero ends the block.
    return std::string("!\xF9\x04\x01\x00\x00", 6) + char(index) + '\0';
}

// LZW codes packed from the lowest bit up, cut into sub-blocks and ended by an empty one.
class LzwBits {
public:
    // New bits go above those still waiting, and whole bytes leave from the bottom, so fewer than
    // 8 bits remain between calls. Codes 4, 0 and 7 of 3 bits add up to 0x1C4: the third call
    // emits C4 and keeps a single 1 bit. The caller picks the width, which has to follow the
    // growth of the reader's code table.
    void Put(int code, int width)
    {
        m_bits |= uint64_t(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes += char(m_bits & 0xFF);
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    // The last partial byte is padded with zero bits in a copy, so the object itself stays
    // unchanged. A sub-block carries at most 255 bytes because its length is one byte: 256 bytes
    // become a block of 255 and one of 1. With terminated false the closing empty block is left
    // out, which imitates a file cut between two sub-blocks.
    std::string Blocks(bool terminated = true) const
    {
        std::string data = m_bytes;
        if (m_count > 0)
            data += char(m_bits & 0xFF);
        std::string out;
        for (size_t at = 0; at < data.size(); at += 255) {
            const std::string piece = data.substr(at, 255);
            out += char(piece.size());
            out += piece;
        }
        if (terminated)
            out += '\0';
        return out;
    }

private:
    std::string m_bytes;
    uint64_t m_bits = 0;
    int m_count = 0;
};

// Image data of code size 2 that clears before every literal, so each pixel is one 3-bit code.
std::string ClearedLiterals(const std::vector<int>& pixels, bool withEnd = true)
{
    // Code size 2 makes 4 the clear code, 5 the end code and 6 the first free entry. The code
    // after a clear adds no entry, so the table never grows and the width stays at 3 bits. {1}
    // gives the codes 4, 1, 5, packed as 4C 01.
    LzwBits bits;
    for (int pixel : pixels) {
        bits.Put(4, 3);
        bits.Put(pixel, 3);
    }
    if (withEnd)
        bits.Put(5, 3);
    return std::string(1, '\2') + bits.Blocks();
}

// A small valid GIF: 3 x 2 pixels of the global colours 0..3, optionally with a transparent index.
std::string SmallGif(const char* version, int transparent = -1)
{
    // The result is 44 bytes without transparency: 13 of header, 12 of table, 10 of descriptor, 8
    // of image data and the trailer. The transparency block adds 8 more and has to stand before
    // the descriptor, since it applies to the frame that follows it.
    std::string bytes = GifStart(version, 3, 2, 2);
    if (transparent >= 0)
        bytes += TransparencyBlock(transparent);
    return bytes + Descriptor(3, 2) + ClearedLiterals({0, 1, 2, 3, 2, 1}) + ";";
}

// ---- Files on disk and tools -------------------------------------------------------------------------

pam::Image Pattern(int width, int height, int colours)
{
    pam::Image image;
    image.width = width;
    image.height = height;
    image.depth = 3;
    image.maxval = 255;
    image.tupleType = "RGB";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // c stays below colours, and 37 is odd, so different c below 256 give different red
            // bytes. With at most 256 colours the picture therefore fits a GIF palette without
            // loss and can be compared exactly. No pixel is black either: red is 0 just for c = 0,
            // and green is 255 there.
            const int c = (x * 7 + y * 13 + (x * y) % 5) % colours;
            image.samples.push_back(uint8_t(c * 37));
            image.samples.push_back(uint8_t(255 - c * 11));
            image.samples.push_back(uint8_t((c * c) & 0xFF));
        }
    }
    return image;
}

class GifCodecTest : public ::testing::Test {
protected:
    // Returns the path even when writing fails. The failure is recorded with EXPECT, since the
    // fatal ASSERT macros of GoogleTest cannot be used in a function that returns a value.
    std::string Write(const std::string& name, const pam::Image& image)
    {
        std::string error;
        const std::string path = dir.File(name);
        EXPECT_TRUE(pam::Write(path, image, error)) << error;
        return path;
    }
    // Runs a tool writing a file on its standard output and returns the bytes.
    std::string Run(const std::vector<std::string>& argv)
    {
        const testsupport::ToolResult result = testsupport::RunTool(argv);
        EXPECT_EQ(result.exitCode, 0) << argv[0];
        return result.out;
    }

    GifCodec codec;
    testsupport::TempDir dir;
};

// Opens the bytes with flags 1 and returns the codec's messages.
std::vector<std::string> OpenErrors(const std::string& bytes, bool* opened = nullptr)
{
    // The recorder has to exist before the decoder opens, so that messages from the open are
    // caught. The list is read after DeleteDecoder, so a message raised while closing would show
    // up as well.
    HookRecorder hooks;
    GifCodec codec;
    MemoryInput input(bytes);
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    decoder->ResetImageInfo();
    const bool ok = decoder->Open(FormatDecoder::kOpenInfo);
    if (opened)
        *opened = ok;
    DeleteDecoder(&decoder);
    return HookRecorder::Errors();
}

// ---- Pixels against independent decoders -------------------------------------------------------------

TEST_F(GifCodecTest, DecodesNetpbmFilesAsTheirSourceAndGiftopnm)
{
    ASSERT_TOOLS("pamtogif", "giftopnm");
    // Height 1 has rows in the first interlace pass alone, height 3 adds row 2 from the third
    // pass, and height 5 gives a row to each of the four. The 300 x 200 picture has 60000 pixels
    // in 256 colours, against an LZW table that ends at 4096 entries.
    const struct {
        const char* what;
        int width, height, colours;
        std::vector<std::string> options;
    } cases[] = {
        {"one pixel", 1, 1, 1, {}},
        {"odd size", 37, 23, 200, {}},
        // Each interlace pass starts beyond some of these heights.
        {"interlaced, 1 row", 9, 1, 7, {"-interlace"}},
        {"interlaced, 3 rows", 9, 3, 7, {"-interlace"}},
        {"interlaced, 5 rows", 9, 5, 7, {"-interlace"}},
        {"interlaced, 19 rows", 11, 19, 60, {"-interlace"}},
        // Many colours fill the code table, so the encoder's clear codes are exercised.
        {"full code tables", 300, 200, 256, {}},
        {"uncompressed codes", 40, 30, 256, {"-nolzw"}},
    };
    for (const auto& c : cases) {
        const pam::Image source = Pattern(c.width, c.height, c.colours);
        std::vector<std::string> argv = {"pamtogif"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(Write("source.ppm", source));
        const std::string gif = Run(argv);
        // The decoded rows are held against two witnesses: the picture the file was made from, and
        // what giftopnm reads out of the same bytes. The first catches an error the two decoders
        // might share, the second a loss in the encoder.
        const codecpixels::Decoded decoded = DecodeBytes(codec, gif);
        ASSERT_TRUE(decoded.started && decoded.allRows) << c.what;
        EXPECT_TRUE(decoded.info.GetPixelFormat().HasId(20)) << c.what;
        // GIF stores no resolution in dots per inch, so 96 is a value the codec supplies itself.
        EXPECT_DOUBLE_EQ(decoded.info.GetXResolutionDpi(), 96.0) << c.what;
        EXPECT_TRUE(SamePixels(source, decoded.image)) << c.what;

        testsupport::WriteFileBytes(dir.File("out.gif"), gif);
        pam::Image reference;
        std::string error;
        ASSERT_TRUE(ToolImage({"giftopnm", dir.File("out.gif")}, reference, error)) << error;
        EXPECT_TRUE(SamePixels(AsRgb(reference), decoded.image)) << c.what;
    }
}

TEST_F(GifCodecTest, ATransparentColourGivesArgbWithAlphaZeroOnlyThere)
{
    ASSERT_TOOLS("pamtogif");
    const pam::Image source = Pattern(13, 9, 5);
    // The key is the colour Pattern gives for c = 1: 37 is 0x25, 255 - 11 is 0xF4, and 1 * 1 is
    // 0x01. It occurs for instance at x = 3, y = 0, where 21 % 5 = 1. A change to Pattern's
    // formulas has to be carried over here and to isKey below.
    const std::string gif = Run({"pamtogif", "-transparent=rgb:25/f4/01", Write("source.ppm", source)});
    const codecpixels::Decoded decoded = DecodeBytes(codec, gif, true);
    ASSERT_TRUE(decoded.started && decoded.allRows);
    EXPECT_TRUE(decoded.info.GetPixelFormat().HasId(22));
    int transparent = 0;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const bool isKey = source.Sample(x, y, 0) == 0x25 && source.Sample(x, y, 1) == 0xF4 &&
                               source.Sample(x, y, 2) == 0x01;
            transparent += isKey;
            EXPECT_EQ(decoded.image.Sample(x, y, 3), isKey ? 0u : 255u) << x << "," << y;
            // The colour is compared for the transparent pixels too: alpha drops to 0, but red,
            // green and blue keep the table's values.
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(decoded.image.Sample(x, y, c), source.Sample(x, y, c)) << x << "," << y;
        }
    }
    // Without this the test would also pass for a picture that lacks the key colour, with no
    // transparent pixel checked.
    EXPECT_GT(transparent, 0);
}

TEST_F(GifCodecTest, AnAnimationDeliversItsFirstFrameAtTheFramesOwnSize)
{
    ASSERT_TOOLS("convert");
    // The first frame is 21 x 13 at (5, 4) of a 40 x 30 screen; the second covers the whole screen.
    const std::string gif = Run({"convert", "-size", "21x13", "-page", "40x30+5+4", "plasma:fractal", "-seed", "3",
                                 "-size", "40x30", "-page", "40x30+0+0", "gradient:red-blue", "-colors", "64",
                                 "gif:-"});
    testsupport::WriteFileBytes(dir.File("anim.gif"), gif);
    pam::Image reference;
    std::string error;
    ASSERT_TRUE(ToolImage({"convert", dir.File("anim.gif") + "[0]", "-depth", "8", "ppm:-"}, reference, error))
        << error;
    // Makes sure the reference is the bare 21-pixel frame and not one placed on the 40 x 30
    // screen; otherwise the comparison below would ask for the wrong picture.
    ASSERT_EQ(reference.width, 21);
    const codecpixels::Decoded decoded = DecodeBytes(codec, gif);
    ASSERT_TRUE(decoded.started && decoded.allRows);
    EXPECT_EQ(decoded.info.GetWidth(), 21);
    EXPECT_EQ(decoded.info.GetHeight(), 13);
    EXPECT_TRUE(SamePixels(reference, decoded.image));
}

TEST_F(GifCodecTest, AFileCutInItsImageDataOpensAndUnreachedPixelsAreZero)
{
    ASSERT_TOOLS("pamtogif");
    const pam::Image source = Pattern(64, 48, 256);
    for (const bool interlaced : {false, true}) {
        std::vector<std::string> argv = {"pamtogif", Write("source.ppm", source)};
        if (interlaced)
            argv.insert(argv.begin() + 1, "-interlace");
        const std::string gif = Run(argv);
        // Half of the bytes still holds the header and the whole colour table, so the cut lands in
        // the LZW data and the rows before it can be decoded.
        const std::string cut = gif.substr(0, gif.size() / 2);
        HookRecorder hooks;
        const codecpixels::Decoded decoded = DecodeBytes(codec, cut);
        ASSERT_TRUE(decoded.started && decoded.allRows) << interlaced;
        EXPECT_TRUE(HookRecorder::Errors().empty());
        int completeRows = 0, zeroRows = 0;
        for (int y = 0; y < source.height; ++y) {
            const size_t at = source.RowBytes() * size_t(y);
            // A row counts as complete when it equals the source and as zero when nothing reached
            // it. No source pixel is black, so a row cannot count as both.
            const bool same = std::equal(source.samples.begin() + at, source.samples.begin() + at + source.RowBytes(),
                                         decoded.image.samples.begin() + at);
            bool zero = true;
            for (size_t i = 0; i < source.RowBytes(); ++i)
                zero = zero && decoded.image.samples[at + i] == 0;
            completeRows += same;
            zeroRows += zero;
            // Plain order fills rows from the top, so the first five have to be there. In an
            // interlaced file rows 1 to 4 belong to later passes, hence the separate check of rows
            // 0, 8, 16 and so on below.
            if (!interlaced && y < 5) {
                EXPECT_TRUE(same) << "row " << y;
            }
        }
        // Half the data fills some rows and leaves others untouched, as black rather than heap contents.
        EXPECT_GT(completeRows, 5) << interlaced;
        EXPECT_GT(zeroRows, 5) << interlaced;
        // Data stops at one point, so at most one row may be partly filled. Of 48 rows at least 47
        // are therefore either whole or untouched, in both row orders.
        EXPECT_GE(completeRows + zeroRows, source.height - 1) << interlaced;
        if (interlaced) {
            // The first pass (every eighth row) arrives first.
            for (int y = 0; y < source.height; y += 8) {
                const size_t at = source.RowBytes() * size_t(y);
                EXPECT_TRUE(std::equal(source.samples.begin() + at, source.samples.begin() + at + source.RowBytes(),
                                       decoded.image.samples.begin() + at))
                    << "row " << y;
            }
        }
    }
}

// Where a cut file is an error the same cut file is refused with that message, and the whole one opens.
TEST_F(GifCodecTest, AFileCutInItsImageDataFailsWhereACutIsAnError)
{
    ASSERT_TOOLS("pamtogif");
    // Sets the global switch for this test and turns it off in the destructor, so it is also reset
    // when an ASSERT leaves the test early. Left on, it would change how later tests treat cut
    // files.
    struct CutIsError {
        CutIsError() { CodecCutDataIsError = true; }
        ~CutIsError() { CodecCutDataIsError = false; }
    } strict;
    const std::string gif = Run({"pamtogif", Write("source.ppm", Pattern(64, 48, 256))});
    HookRecorder hooks;
    // The whole file goes first: it shows that strict mode alone refuses nothing, and as it leaves
    // no message, the single one counted at the end comes from the cut file.
    const codecpixels::Decoded whole = DecodeBytes(codec, gif);
    EXPECT_TRUE(whole.started && whole.allRows);
    EXPECT_TRUE(HookRecorder::Errors().empty());
    const codecpixels::Decoded cut = DecodeBytes(codec, gif.substr(0, gif.size() / 2));
    EXPECT_FALSE(cut.started);
    ASSERT_EQ(HookRecorder::Errors().size(), 1u);
    EXPECT_EQ(HookRecorder::Errors().front(), kImageDataEndsEarly);
}

// The toolkit's decoder gives up (and leaks the frame) when the code table fills and no clear code
// follows, which the GIF format allows; such files are refused with a message before it sees them.
TEST_F(GifCodecTest, FilesWithoutClearCodesAreRefusedWithAMessage)
{
    ASSERT_TOOLS("pamtogif");
    // With 256 colours the codes below 256 are literals, 256 clears and 257 ends, so entries start
    // at 258. After 3838 additions the table is full at 4096, and with -noclear no clear code
    // empties it.
    const std::string gif = Run({"pamtogif", "-noclear", Write("source.ppm", Pattern(300, 200, 256))});
    EXPECT_EQ(OpenErrors(gif),
              std::vector<std::string>{"GIF image data goes on after a full LZW code table without a clear code"});
}

TEST(GifCodec, RowsFollowTheGlobalTableAndEntriesBeyondItAreBlack)
{
    for (const char* version : {"87a", "89a"}) {
        MemoryInput input(SmallGif(version));
        GifCodec codec;
        FormatDecoder* decoder = codec.OpenDecoder(input.get());
        ASSERT_TRUE(decoder->StartDecoding()) << version;
        PixelRow row(3, PixelFormat(20));
        ASSERT_TRUE(decoder->ReadLine(row));
        // Format 20 stores blue first, so entry 1, written as red 40, green 215, blue 7, appears
        // here as 7, 215, 40.
        const uint8_t expected[9] = {0, 255, 0, 7, 215, 40, 14, 175, 80};  // B, G, R of entries 0, 1, 2
        EXPECT_EQ(std::memcmp(row.GetData(), expected, 9), 0) << version;
        DeleteDecoder(&decoder);
    }
    // Entries 4..7 are never filled: a table of 4 entries with code size 3 reaching index 5.
    std::string bytes = GifStart("89a", 2, 1, 2) + Descriptor(2, 1);
    // Code size 3 moves the clear code to 8 and the end code to 9, and codes start at 4 bits. The
    // pixels are 5, which has no colour in the table, and 1, which shows that the row goes on
    // correctly after it.
    LzwBits bits;
    bits.Put(8, 4);
    bits.Put(5, 4);
    bits.Put(8, 4);
    bits.Put(1, 4);
    bits.Put(9, 4);
    bytes += std::string(1, '\3') + bits.Blocks() + ";";
    MemoryInput input(bytes);
    GifCodec codec;
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    ASSERT_TRUE(decoder->StartDecoding());
    PixelRow row(2, PixelFormat(20));
    ASSERT_TRUE(decoder->ReadLine(row));
    const uint8_t expected[6] = {0, 0, 0, 7, 215, 40};
    EXPECT_EQ(std::memcmp(row.GetData(), expected, 6), 0);
    DeleteDecoder(&decoder);
}

TEST(GifCodec, ATransparentIndexGivesArgbAndOtherFormatsAreRefusedQuietly)
{
    HookRecorder hooks;
    MemoryInput input(SmallGif("89a", 2));
    GifCodec codec;
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    ASSERT_TRUE(decoder->StartDecoding());
    EXPECT_TRUE(decoder->GetImageInfo()->GetPixelFormat().HasId(22));
    PixelRow argb(3, PixelFormat(22));
    // Pixels take 4 bytes in the order blue, green, red, alpha, so pixel 2 starts at byte 8 and
    // its alpha is byte 11. SmallGif's first row has the indexes 0, 1, 2, which puts the
    // transparent one last.
    ASSERT_TRUE(decoder->ReadRows(0, argb));
    EXPECT_EQ(argb.GetData()[3], 255);
    EXPECT_EQ(argb.GetData()[11], 0);  // index 2 is transparent
    EXPECT_EQ(argb.GetData()[8], 14);  // its colour stays
    PixelRow gray(3, PixelFormat(10));
    // A row in a format the decoder cannot fill makes ReadRows return false without a message. Row
    // 0 has already been read as ARGB here, so the refusal comes from the format and not from the
    // row number.
    EXPECT_FALSE(decoder->ReadRows(0, gray));
    PixelRow rgb16(3, PixelFormat(25));
    EXPECT_FALSE(decoder->ReadRows(1, rgb16));
    EXPECT_TRUE(HookRecorder::Errors().empty());
    DeleteDecoder(&decoder);
}

// ---- Damaged and hostile files -----------------------------------------------------------------------

// The table fills when every code adds an entry and no clear code follows.
std::string FullTableWithoutClear()
{
    LzwBits bits;
    bits.Put(4, 3);
    // Mirrors the reader's bookkeeping: next is the entry it will fill. The first code after a
    // clear adds nothing, hence the Put before the loop. Two more codes fill 6 and 7, next becomes
    // 8, which 3 bits cannot hold, and the width goes to 4. It stops at 12 bits, the GIF limit.
    int width = 3, next = 6;
    bits.Put(0, width);
    // The bound is inclusive on purpose. The codes written while next is 6 to 4095 fill the table,
    // and the one at 4096 is the code too many. In all 4092 codes of one pixel are written, so the
    // frame using this data needs more pixels than that; 100 x 100 has 10000.
    while (next <= 4096) {
        bits.Put(0, width);
        ++next;
        if (next > (1 << width) - 1 && width < 12)
            ++width;
    }
    bits.Put(5, width);
    return std::string(1, '\2') + bits.Blocks();
}

TEST(GifCodec, HostileFilesFailWithAClearMessageBeforeTheToolkitSeesThem)
{
    const std::string start = GifStart("89a", 4, 4, 2);
    const std::string start87 = GifStart("87a", 4, 4, 2);
    // After the clear and the literal 0, the next code may name at most entry 6, the one just
    // being made. 7 lies one beyond it.
    LzwBits badCode;
    badCode.Put(4, 3);
    badCode.Put(0, 3);
    badCode.Put(7, 3);  // the next free entry is 6
    // Entry 6 is built from the previous code, and right after a clear there is none, so a code
    // that would be legal one step later is damage here.
    LzwBits firstCodeIsFree;
    firstCodeIsFree.Put(4, 3);
    firstCodeIsFree.Put(6, 3);
    // One pixel and a proper end code: valid LZW data that becomes absurd through the frame size
    // alone, as 65535 x 65535 is over four thousand million pixels.
    LzwBits tiny;
    tiny.Put(4, 3);
    tiny.Put(1, 3);
    tiny.Put(5, 3);
    LzwBits unfinished;  // one pixel of sixteen, no end code
    unfinished.Put(4, 3);
    unfinished.Put(1, 3);
    // Strings with zero bytes are built with an explicit length, so the zeros reach the file.
    // Later-frame cases put a good first frame in front, which shows that checking goes on past
    // the frame that would be delivered. The 100 x 100 case has a screen of its own, as 4 x 4
    // pixels would be full long before the code table.
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"first frame of width 0 (GIF87a)", start87 + Descriptor(0, 4) + ClearedLiterals({1}) + ";",
         "GIF frame has no pixels (width or height 0)"},
        {"first frame of height 0 (GIF89a)", start + Descriptor(4, 0) + ClearedLiterals({1}) + ";",
         "GIF frame has no pixels (width or height 0)"},
        {"code size 12", start + Descriptor(4, 4) + std::string("\x0c\x02\x00\x10\x00;", 6),
         "GIF image data has an invalid LZW code size (allowed: 1 to 11)"},
        {"code size 0", start + Descriptor(4, 4) + std::string("\0\x01\x00\x00;", 5),
         "GIF image data has an invalid LZW code size (allowed: 1 to 11)"},
        {"code size 255", start87 + Descriptor(4, 4) + std::string("\xff\x01\x00\x00;", 5),
         "GIF image data has an invalid LZW code size (allowed: 1 to 11)"},
        {"cut before the code size", start + Descriptor(4, 4), "File truncated"},
        {"cut inside the local colour table", start + Descriptor(4, 4, 0x87) + std::string(100, '\1'),
         "File truncated"},
        // The toolkit's decoder would clear four gigabytes from its sub-block buffer here.
        {"cut between two sub-blocks of the image data", start + Descriptor(4, 4) + "\2" + unfinished.Blocks(false),
         "File truncated"},
        {"cut between two sub-blocks of a later frame",
         start + Descriptor(4, 4) + ClearedLiterals({1}) + Descriptor(4, 4) + "\2" + unfinished.Blocks(false),
         "File truncated"},
        {"a code beyond the table", start + Descriptor(4, 4) + "\2" + badCode.Blocks() + ";",
         "GIF image data is damaged (LZW code outside the code table)"},
        {"a first code naming the free entry", start + Descriptor(4, 4) + "\2" + firstCodeIsFree.Blocks() + ";",
         "GIF image data is damaged (LZW code outside the code table)"},
        {"a full code table without a clear code", GifStart("89a", 100, 100, 2) + Descriptor(100, 100) +
                                                       FullTableWithoutClear() + ";",
         "GIF image data goes on after a full LZW code table without a clear code"},
        {"a 65535 x 65535 frame of three codes", start + Descriptor(65535, 65535) + "\2" + tiny.Blocks() + ";",
         "GIF frame is far larger than its image data can fill"},
        {"a later frame beyond the screen", start + Descriptor(4, 4) + ClearedLiterals({1}) + Descriptor(5, 4) +
                                                ClearedLiterals({1}) + ";",
         "GIF frame is larger than its logical screen"},
        {"a later frame of width 0", start + Descriptor(4, 4) + ClearedLiterals({1}) + Descriptor(0, 4) +
                                         ClearedLiterals({1}) + ";",
         "GIF frame has no pixels (width or height 0)"},
        {"the signature and junk", "GIF" + std::string(40, 'x'), "Unknown error"},
        {"cut inside the logical screen", "GIF89a\x04", "Unknown error"},
        {"no frame at all", start + ";", "Unknown error"},
        {"cut inside a graphic control block", start + "!\xF9\x04", "Unknown error"},
    };
    for (const auto& c : cases) {
        // Starts as true, so the check below proves that Open reported failure. Comparing whole
        // lists demands exactly one message: silence fails as much as a second one.
        bool opened = true;
        EXPECT_EQ(OpenErrors(c.bytes, &opened), std::vector<std::string>{c.message}) << c.what;
        EXPECT_FALSE(opened) << c.what;
    }
}

TEST(GifCodec, ExtensionsAreWalkedAsTheDecoderWalksThem)
{
    // A comment of bytes no locale can convert, an application block, and a frame the decoder reaches
    // only by following the blocks.
    const std::string comment("!\xFE\x05\xff\xfe\x80\x81\x82\x02\xc3\x28\x00", 12);
    const std::string app = std::string("!\xFF\x0bNETSCAPE2.0\x03\x01\x00\x00", 18) + '\0';
    const std::string bytes = GifStart("89a", 3, 2, 2) + comment + app + Descriptor(3, 2) +
                              ClearedLiterals({3, 2, 1, 0, 1, 2}) + ";";
    MemoryInput input(bytes);
    GifCodec codec;
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    ASSERT_TRUE(decoder->StartDecoding());
    PixelRow row(3, PixelFormat(20));
    ASSERT_TRUE(decoder->ReadLine(row));
    EXPECT_EQ(row.GetData()[2], 120);  // red of entry 3
    DeleteDecoder(&decoder);
}

TEST(GifCodec, ProbesBySignatureKeepingThePositionAndHasNoEncoder)
{
    HookRecorder hooks;
    GifCodec codec;
    EXPECT_EQ(codec.CreateEncoder(), nullptr);
    EXPECT_FALSE(codec.CanWrite());
    EXPECT_EQ(codec.GetName(), string("GIF - Graphics Interchange Format"));
    EXPECT_EQ(codec.GetExtension(), string("gif"));
    // Three letters are enough for a match, so xxGIF passes without a version, while xxGI is too
    // short. The two leading bytes show that Probe reads from the current position and not from
    // the start of the file, and that it returns there on success and on failure.
    const struct {
        std::string bytes;
        bool recognised;
    } cases[] = {{"xxGIF89a", true}, {"xxGIF", true}, {"xxGI", false}, {"xxPNG.....", false}};
    for (const auto& c : cases) {
        MemoryInput input(c.bytes);
        FormatDecoder* decoder = codec.OpenDecoder(input.get());
        input.get()->Seek(2, IxaFile::kSeekStart);
        EXPECT_EQ(decoder->Probe(), c.recognised) << c.bytes;
        EXPECT_EQ(input.get()->Tell(), 2) << c.bytes;
        delete decoder;
    }
    EXPECT_TRUE(HookRecorder::Errors().empty());
}

TEST(GifCodec, IsRegisteredLastAmongTheFileFormats)
{
    fake::ScopedRegistry registry;
    RegisterImageCodecs();
    // Being last says something only if at least one other codec is registered before it.
    ASSERT_GE(CodecRegistry.Count(), 2u);
    EXPECT_EQ(CodecRegistry[CodecRegistry.Count() - 1]->GetName(), string("GIF - Graphics Interchange Format"));
    EXPECT_NE(FindCodecByExtension("GIF"), nullptr);
    // The format can be found for reading, whatever the case of the extension, but not for
    // writing: there is no encoder and the save filter does not list it.
    EXPECT_EQ(CreateEncoderByExtension("gif"), nullptr);
    EXPECT_EQ(GetSaveFileFilter().Find("gif"), -1);
    MemoryInput input(SmallGif("87a"));
    EXPECT_EQ(FindCodecForFile(input.get()), FindCodecByExtension("gif"));
}

// ---- The stream adapter -------------------------------------------------------------------------------

TEST(IxaFileInputStream, ReadsWholeOrNothingAndSeeksWithTheFilesOrigins)
{
    MemoryInput input("0123456789");
    qmInputStreamIxaFile stream(input.get());
    EXPECT_TRUE(stream.IsSeekable());
    EXPECT_EQ(stream.GetLength(), 10);
    char buffer[8] = {};
    EXPECT_EQ(stream.Read(buffer, 4).LastRead(), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // The seeks build on each other. The read above leaves the stream at 4, so 2 from the current
    // position gives 6; 3 back from the end of 10 bytes gives 7. The unknown mode 3 fails and has
    // to leave the position alone, which TellI confirms.
    const struct {
        wxFileOffset offset;
        wxSeekMode mode;
        wxFileOffset expected;
    } seeks[] = {{2, wxFromCurrent, 6}, {1, wxFromStart, 1}, {-3, wxFromEnd, 7}, {5, wxSeekMode(3), wxInvalidOffset}};
    for (const auto& s : seeks)
        EXPECT_EQ(stream.SeekI(s.offset, s.mode), s.expected) << s.offset;
    EXPECT_EQ(stream.TellI(), 7);

    // Five bytes asked, three left: nothing is delivered and the stream is at its end until sought.
    EXPECT_EQ(stream.Read(buffer, 5).LastRead(), 0u);
    EXPECT_TRUE(stream.Eof());
    EXPECT_EQ(stream.GetC(), wxEOF);
    // A successful seek ends the end-of-file state; without that, GetC would go on returning wxEOF
    // although bytes 8 and 9 are still there.
    EXPECT_EQ(stream.SeekI(8), 8);
    EXPECT_EQ(stream.GetC(), '8');
}

TEST(IxaFileInputStream, AFailingDiskGivesAReadErrorThenTheEnd)
{
    // Reads fail (short, before the end) once 3 bytes have been delivered.
    ScriptedFile* file = ScriptedFile::New("abcdefgh", IxaFile::kModeRead)->LimitReadsTo(3);
    {
        qmInputStreamIxaFile stream(file);
        char buffer[4];
        EXPECT_EQ(stream.Read(buffer, 2).LastRead(), 2u);
        // Of the budget of 3 bytes one is left, so a read of 2 falls short. It delivers nothing,
        // and since the file has not ended, the state is a read error and not the end.
        EXPECT_EQ(stream.Read(buffer, 2).LastRead(), 0u);
        EXPECT_EQ(stream.GetLastError(), wxSTREAM_READ_ERROR);
        EXPECT_TRUE(stream.HadReadError());
        // A decoder that only watches for the end stops here instead of retrying forever.
        EXPECT_EQ(stream.GetC(), wxEOF);
        EXPECT_TRUE(stream.Eof());
    }
    // The inner block destroys the stream first, so it is gone before the file it reads from is
    // closed.
    file->Close();
}

TEST(GifCodec, ADiskFailingUnderTheToolkitEndsWithAnError)
{
    const std::string bytes = SmallGif("89a");
    // The check reads the whole file once; the toolkit's own reads then fail part way.
    for (const int64_t budget : {int64_t(bytes.size()) + 10, int64_t(bytes.size()) + 25, int64_t(bytes.size()) - 4}) {
        HookRecorder hooks;
        ScriptedFile* file = ScriptedFile::New(bytes, IxaFile::kModeRead)->LimitReadsTo(budget);
        GifCodec codec;
        FormatDecoder* decoder = codec.OpenDecoder(file);
        EXPECT_FALSE(decoder->StartDecoding()) << budget;
        EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{"File read error"}) << budget;
        DeleteDecoder(&decoder);
        file->Close();
    }
}

TEST(GifFileCheck, RowsOfAnInterlacedFrameAreWrittenPassByPass)
{
    // Height 11: pass 1 rows 0, 8; pass 2 row 4; pass 3 rows 2, 6, 10; pass 4 rows 1, 3, 5, 7, 9.
    const int order[11] = {0, 6, 3, 7, 2, 8, 4, 9, 1, 10, 5};
    for (int y = 0; y < 11; ++y) {
        EXPECT_EQ(GifRowWriteOrder(y, 11, true), order[y]) << y;
        EXPECT_EQ(GifRowWriteOrder(y, 11, false), y);
    }
    EXPECT_EQ(GifRowWriteOrder(0, 1, true), 0);
    // With two rows the second and third pass are empty and must not take up a place, so row 1
    // comes directly after row 0.
    EXPECT_EQ(GifRowWriteOrder(1, 2, true), 1);
}

}  // namespace
