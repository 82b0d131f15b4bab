/*
 * Draws into small in-memory images and compares the pixels with hand-worked values or with a
 * slower reference. The single-pixel blend comes first because a later blit test uses
 * SetPixelBlended as its yardstick. Outlines are checked by counting touches, fills and blits
 * against per-pixel copies or the same operation on another route. The flags word ties the calls
 * together: the low four bits pick the combine mode, 0x10 weights by alpha, 0x100 wraps
 * coordinates, 0x200 fills a rectangle, and the bits from 12 up say how much of the old pixel
 * stays, out of 256.
 */
#include "image/raster_drawing.h"

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "image/pixel_values.h"
#include "raster_test_images.h"

namespace {

using rastertest::DifferingColours;

// Raw access before and after the blend keeps format conversion out of the result, so the returned
// word is exactly what the blend stored. In this layout it reads as 0xAARRGGBB, which is how the
// expected values below are written.
uint32_t BlendOnePixel(uint32_t old, uint32_t colour, uint32_t flags)
{
    IxaImage image(1, 1, PixelFormat(PixelLayoutBGRA8));
    image.SetPixelRaw(0, 0, old);
    image.SetPixelBlended(0, 0, colour, flags);
    return image.GetPixelRaw(0, 0);
}

TEST(RasterDrawing, CombineModes)
{
    // The channels are picked so that modes differ visibly. Red 0xC0 + 0x60 passes 255, giving
    // 0xFF in mode 1 but 0x20 in mode 4; green 0x40 - 0x80 goes below zero, giving 0 in mode 2 but
    // 0xC0 in mode 5.
    const uint32_t old = 0x80C04020, colour = 0x40608090;
    const uint32_t expected[16] = {
        0x40608090,  // 0 the colour
        0x00FFC0B0,  // 1 saturating add, alpha 0
        0x00600000,  // 2 subtract floored at 0
        0x00906058,  // 3 average
        0x0020C0B0,  // 4 add modulo 256
        0x0060C090,  // 5 subtract modulo 256
        0xC0E0C0B0,  // 6 or
        0x00400000,  // 7 and
        0xC0A0C0B0,  // 8 xor
        0x00482012,  // 9 multiply
        0x40604020,  // 10 minimum per byte, alpha included
        0x80C08090,  // 11 maximum per byte
        0, 0, 0, 0,  // 12-15
    };
    for (uint32_t mode = 0; mode < 16; ++mode)
        EXPECT_EQ(BlendOnePixel(old, colour, mode), expected[mode]) << "mode " << mode;
}

TEST(RasterDrawing, BlendWeights)
{
    // With 0x10 the new pixel weighs alpha + 1 and the old one 255 - alpha, so the two add up to
    // 256. For alpha 0x40 red becomes (192 * 191 + 96 * 65) >> 8 = 167 = 0xA7. The alpha byte is
    // mixed with the same weights, here to 0x6F.
    const struct {
        const char* what;
        // Opacity counts the old pixel's share: 64 gives red (192 * 64 + 96 * 192) >> 8 = 0x78.
        // Together with 0x10 it scales the alpha first: 255 at opacity 128 becomes 127, hence
        // equal weights of 128, while the alpha byte itself is still mixed from the full 0xFF.
        uint32_t old, colour, flags, expected;
    } cases[] = {
        {"add of light gray saturates, alpha 0", 0x80808080, 0x00C0C0C0, 1, 0x00FFFFFF},
        {"alpha 0 with alpha weighting draws nothing", 0x80808080, 0x00C0C0C0, 0x11, 0x80808080},
        {"alpha 0x40 weighs 65 : 191", 0x80C04020, 0x40608090, 0x10, 0x6FA7503C},
        {"opacity 64 keeps a quarter of the old pixel", 0x80C04020, 0x40608090, 64u << 12, 0x50787074},
        {"opacity 256 draws nothing", 0x80C04020, 0x40608090, 0x100000, 0x80C04020},
        {"opacity scales the colour's alpha", 0x80C04020, 0xFF608090, 0x10 | (128u << 12), 0xBF906058},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BlendOnePixel(c.old, c.colour, c.flags), c.expected) << c.what;

    // Outside the image: dropped, or wrapped with 0x100.
    IxaImage image(4, 1, PixelFormat(PixelLayoutBGRA8));
    image.Fill(0);
    image.SetPixelBlended(-1, 0, 0xFFFFFFFF, 1);
    EXPECT_EQ(image.GetPixelRaw(3, 0), 0u);
    // Wrapping takes x = -1 to column 3 in this image of width 4. Mode 1 clears alpha, so white
    // added to 0 reads 0x00FFFFFF and not 0xFFFFFFFF.
    image.SetPixelBlended(-1, 0, 0xFFFFFFFF, 0x101);
    EXPECT_EQ(image.GetPixelRaw(3, 0), 0x00FFFFFFu);
}

TEST(RasterDrawing, Blend64KeepsSixteenBitPrecision)
{
    // The old and new weights add up to 0x10000, so a shift by 16 normalises the sum. Going
    // through 8 bits on the way would lose the low bytes that the four checks compare.
    IxaImage image(1, 1, PixelFormat(PixelLayoutBGRA16));
    image.SetPixel64(0, 0, 0xFFFF000010002000ull);
    // Alpha 0x8000: new weight 0x8001, old weight 0x7FFF.
    image.SetPixelBlended64(0, 0, 0x8000FFFF30004000ull, 0x10);
    const uint64_t v = image.GetPixel64(0, 0);
    EXPECT_EQ(Argb64Red(v), (0x7FFFull * 0 + 0x8001ull * 0xFFFF) >> 16);
    EXPECT_EQ(Argb64Green(v), (0x7FFFull * 0x1000 + 0x8001ull * 0x3000) >> 16);
    EXPECT_EQ(Argb64Blue(v), (0x7FFFull * 0x2000 + 0x8001ull * 0x4000) >> 16);
    EXPECT_EQ(Argb64Alpha(v), (0x7FFFull * 0xFFFF + 0x8001ull * 0x8000) >> 16);

    // 8-bit images take the 32-bit route.
    IxaImage narrow(1, 1, PixelFormat(PixelLayoutBGRA8));
    narrow.SetPixelRaw(0, 0, 0x80808080);
    narrow.SetPixelBlended64(0, 0, 0x0000C0C0C0C0C0C0ull, 1);
    EXPECT_EQ(narrow.GetPixelRaw(0, 0), 0x00FFFFFFu);
}

// Counts how often DrawRect touches each pixel: every draw adds 1 to blue (mode 4, modulo add).
std::vector<int> DrawCounts(int w, int h, int x, int y, int rw, int rh, uint32_t flags)
{
    // Mode 4 is used because it neither saturates nor overwrites: a pixel touched twice reads 2,
    // where a plain store would hide the second touch.
    IxaImage image(w, h, PixelFormat(PixelLayoutBGRA8));
    image.Fill(0);
    image.DrawRect(x, y, rw, rh, 0x00000001, flags | 4);
    std::vector<int> counts;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px)
            counts.push_back(int(image.GetPixelRaw(px, py) & 0xFF));
    return counts;
}

TEST(RasterDrawing, OutlinesDrawEachPixelOnce)
{
    // A perimeter holds 2 * (w + h) - 4 pixels, 14 for 5 x 4, but that formula fails when a side
    // is 1 and opposite edges coincide. In the clipped case columns 0 to 2 stay visible: three
    // pixels on top, three at the bottom and one on the right edge make 7.
    const struct {
        const char* what;
        int x, y, w, h;
        int drawn;
    } cases[] = {
        {"1 x 1 is one pixel", 2, 2, 1, 1, 1},
        {"2 x 2 is four pixels", 2, 2, 2, 2, 4},
        {"5 x 4 is its perimeter", 1, 1, 5, 4, 14},
        {"a column", 3, 0, 1, 5, 5},
        {"a row", 0, 3, 5, 1, 5},
        {"width 0 draws nothing", 2, 2, 0, 3, 0},
        {"negative height draws nothing", 2, 2, 3, -3, 0},
        {"clipped on the left", -2, 1, 5, 3, 7},
    };
    for (const auto& c : cases) {
        const std::vector<int> counts = DrawCounts(8, 6, c.x, c.y, c.w, c.h, 0);
        int drawn = 0;
        for (int v : counts) {
            // Both checks are needed: the sum alone would accept one pixel drawn twice in place of
            // one left out.
            EXPECT_LE(v, 1) << c.what << ": a pixel drawn twice";
            drawn += v;
        }
        EXPECT_EQ(drawn, c.drawn) << c.what;
    }
}

TEST(RasterDrawing, FilledRectanglesClip)
{
    IxaImage small(4, 4, PixelFormat(PixelLayoutBGR8));
    small.Fill(0);
    small.DrawRect(-5, -5, 10, 10, 0xFF123456, 0x200);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(small.GetPixel(x, y), 0xFF123456u);

    IxaImage bits(8, 4, PixelFormat(PixelLayoutGray1));
    std::memset(bits.GetPixels(), 0, size_t(bits.GetByteSize()));
    // The rectangle covers columns 2 to 4 and rows 1 to 2, so it starts and ends inside a byte,
    // and the other bits of that byte must keep their zeros.
    bits.DrawRect(2, 1, 3, 2, 0xFFFFFFFF, 0x200);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(bits.GetPixelRaw(x, y), (x >= 2 && x < 5 && y >= 1 && y < 3) ? 1u : 0u) << x << "," << y;

    IxaImage lines(6, 6, PixelFormat(PixelLayoutGray8));
    lines.Fill(0);
    // Line ends may come in either order and both are drawn: columns 4 down to 1 are four pixels,
    // rows 5 up to 3 are three. The lines share no pixel, so the counts simply add up.
    lines.DrawHLine(4, 1, 2, 0xFFFFFFFF);
    lines.DrawVLine(0, 5, 3, 0xFFFFFFFF);
    int lit = 0;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            lit += lines.GetPixelRaw(x, y) ? 1 : 0;
    EXPECT_EQ(lit, 4 + 3);
    EXPECT_EQ(lines.GetPixelRaw(1, 2), 255u);
    EXPECT_EQ(lines.GetPixelRaw(0, 5), 255u);
}

TEST(RasterDrawing, PlainFillsOfEveryDepth)
{
    const uint32_t colour = 0xFF8040C0;
    for (int id : {7, 8, 9, 10, 11, 16, 18, 19, 20, 21, 22, 23, 25, 26, 27, 28}) {
        IxaImage image(13, 3, PixelFormat(id));
        std::memset(image.GetPixels(), 0, size_t(image.GetByteSize()));
        // One pixel stays free at each end of the row, which makes packed layouts start in the
        // middle of a byte and reveals a fill that runs too far. The expected value is what
        // SetPixel stores for the same colour in the same format.
        image.DrawRect(1, 1, 11, 1, colour, 0x200);
        IxaImage one(1, 1, PixelFormat(id));
        one.SetPixel(0, 0, colour);
        for (int x = 0; x < 13; ++x) {
            EXPECT_EQ(image.GetPixelRaw64(x, 1), (x >= 1 && x < 12) ? one.GetPixelRaw64(0, 0) : 0u)
                << "id " << id << " x " << x;
            EXPECT_EQ(image.GetPixelRaw64(x, 0), 0u) << "id " << id;
        }
    }

    // The first and last bytes are guards around three pixels of four bytes. Values are stored low
    // byte first, so 0x44 opens the first pixel and 0x11 closes the third.
    uint8_t bytes[1 + 4 * 3 + 1] = {};
    FillPixels32(bytes + 1, 0x11223344, 3);  // not 4-byte aligned
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0x44);
    EXPECT_EQ(bytes[12], 0x11);
    EXPECT_EQ(bytes[13], 0);
    uint8_t wide[13] = {};
    FillPixels48(wide, 0xAABBCCDDEEFF, 2);
    EXPECT_EQ(wide[6], 0xFF);
    EXPECT_EQ(wide[11], 0xAA);
    EXPECT_EQ(wide[12], 0);
}

// A pixel value that depends only on its position.
uint32_t Pattern(int x, int y)
{
    // The shift binds tighter than the OR, so the upper 24 bits of the product sum land in the
    // colour bytes below an opaque alpha. The arithmetic is unsigned and wraps without harm.
    return 0xFF000000u | uint32_t(x * 0x9E3779B1u + y * 0x85EBCA77u) >> 8;
}

TEST(RasterDrawing, LargeBlendedFillsGoRowByRowWithTheSameResult)
{
    for (int id : {22, 20}) {
        IxaImage big(300, 300, PixelFormat(id)), small(200, 200, PixelFormat(id));
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) {
                big.SetPixel(x, y, Pattern(x, y));
                small.SetPixel(x, y, Pattern(x, y));
            }
        // The small image has 40000 pixels and the same pattern in the shared corner, so it serves
        // as the reference for the larger fill. The last pixel is tested separately to show that
        // the final block was reached.
        big.Fill(0x80FF2000, 0x10);  // 90000 pixels: one row per block
        small.Fill(0x80FF2000, 0x10);
        for (int y = 0; y < 200; y += 7)
            for (int x = 0; x < 200; x += 3)
                ASSERT_EQ(big.GetPixel(x, y), small.GetPixel(x, y)) << "id " << id << " at " << x << "," << y;
        EXPECT_NE(big.GetPixel(299, 299), Pattern(299, 299));
    }
}

// The copy every fast path must agree with: pixel by pixel through 32-bit ARGB, or through the 64-bit
// conversion when either format is wider than 32 bits.
void PerPixelBlit(const IxaImage& source, const IxaRect& r, IxaImage& dest, int dx, int dy)
{
    const PixelFormat sf = source.GetFormat(), df = dest.GetFormat();
    // Only the destination is clipped here, so the caller must pass a rectangle that lies inside
    // the source.
    const bool narrow = sf.GetBitsPerPixel() <= 32 && df.GetBitsPerPixel() <= 32;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            const int tx = dx + x, ty = dy + y;
            if (tx < 0 || ty < 0 || tx >= dest.GetWidth() || ty >= dest.GetHeight())
                continue;
            if (narrow)
                dest.SetPixel(tx, ty, source.GetPixel(r.x + x, r.y + y));
            else
                dest.SetPixelRaw64(tx, ty, ConvertPixel64(source.GetPixelRaw64(r.x + x, r.y + y), sf, df));
        }
}

std::vector<PixelFormat> AllFormats()
{
    std::vector<PixelFormat> formats;
    for (int id = 2; id <= 28; ++id)
        if (id != 6)
            formats.push_back(PixelFormat(id));
    for (uint32_t word : {uint32_t(TYPE_RGBA_8), uint32_t(TYPE_BGRA_8), uint32_t(TYPE_BGRA_16),
                          uint32_t(TYPE_RGB_16), uint32_t(TYPE_KYMC_8), uint32_t(TYPE_CMYK_16)})
        formats.push_back(PixelFormat::FromLcmsType(word));
    return formats;
}

TEST(RasterDrawing, PlainBlitFastPathsEqualThePerPixelPath)
{
    const std::vector<PixelFormat> formats = AllFormats();
    std::vector<std::pair<PixelFormat, PixelFormat>> pairs;
    // Every same-layout and alpha-sibling pair (the byte copies), the 32-bit to 24-bit path, then
    // random pairs.
    // Several rectangles each, so packed layouts meet unaligned starts and partial last bytes.
    for (int round = 0; round < 8; ++round)
        for (const PixelFormat& f : formats)
            pairs.emplace_back(f, f);
    for (auto [a, b] : {std::pair{22, 21}, {21, 22}, {27, 26}, {26, 27}, {15, 14}, {14, 15}, {17, 16}, {16, 17},
                        {22, 19}, {21, 19}, {22, 20}, {20, 22}, {19, 22}, {10, 22}, {22, 10}, {13, 22}, {27, 19}})
        pairs.emplace_back(PixelFormat(a), PixelFormat(b));
    // A fixed seed makes the generator yield the same numbers on each run, so a failing pair can
    // be met again.
    std::mt19937 random(20240611);
    for (int i = 0; i < 300; ++i)
        pairs.emplace_back(formats[random() % formats.size()], formats[random() % formats.size()]);

    for (const auto& [sf, df] : pairs) {
        const int sw = 1 + int(random() % 23), sh = 1 + int(random() % 6);
        const int dw = 1 + int(random() % 23), dh = 1 + int(random() % 6);
        // Half of the sources are stored bottom-up through a negative stride. Its size leaves
        // eight bytes per pixel, enough for the widest format: a width of 3 gives (192 + 31) / 32
        // * 4 = 24 bytes.
        IxaImage source(sw, sh, sf, random() % 2 ? 0 : -int(((sw * 64 + 31) / 32) * 4));
        IxaImage dest(dw, dh, df);
        ASSERT_TRUE(source.HasPixels() && dest.HasPixels());
        rastertest::FillRandom(source, random);
        rastertest::FillRandom(dest, random);
        // The expected image starts as a copy of the random destination, so pixels outside the
        // target area are compared as well.
        IxaImage expected;
        rastertest::CopyImage(dest, expected);

        const int rx = int(random() % unsigned(sw)), ry = int(random() % unsigned(sh));
        const IxaRect r(rx, ry, 1 + int(random() % unsigned(sw - rx)), 1 + int(random() % unsigned(sh - ry)));
        // Offsets run from -4 to dw - 1 and from -2 to dh - 1, so blits hang over any of the four
        // edges or miss the destination altogether.
        const int dx = int(random() % unsigned(dw + 4)) - 4, dy = int(random() % unsigned(dh + 2)) - 2;

        source.BlitRect(r, dest, dx, dy, 0);
        PerPixelBlit(source, r, expected, dx, dy);
        const std::string diff = DifferingColours(dest, expected, !sf.HasAlpha());
        EXPECT_TRUE(diff.empty()) << "format " << std::hex << sf.GetCode() << " -> " << df.GetCode() << std::dec
                                  << " rect " << r.x << "," << r.y << " "
                                  << r.width << "x" << r.height << " to " << dx << "," << dy << "\n"
                                  << diff;
    }
}

TEST(RasterDrawing, BlitCopiesBytesAndHonoursOpacity256)
{
    IxaImage argb(3, 2, PixelFormat(PixelLayoutBGRA8)), rgb(3, 2, PixelFormat(PixelLayoutBGRX8));
    argb.SetPixelRaw(1, 1, 0x12345678);
    rgb.Fill(0);
    argb.BlitTo(rgb, 0, 0, 0);
    EXPECT_EQ(rgb.GetPixelRaw(1, 1), 0x12345678u) << "alpha byte included";

    IxaImage untouched(3, 2, PixelFormat(PixelLayoutBGRA8));
    untouched.Fill(0xFFABCDEF);
    argb.BlitTo(untouched, 0, 0, 0x100000);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(untouched.GetPixelRaw(x, 1), 0xFFABCDEFu);

    // Packed pixels into the middle of a byte leave the neighbours alone.
    IxaImage bitsIn(8, 1, PixelFormat(PixelLayoutGray1)), bitsOut(16, 1, PixelFormat(PixelLayoutGray1));
    std::memset(bitsIn.GetPixels(), 0xFF, 1);
    std::memset(bitsOut.GetPixels(), 0, 2);
    // Three pixels from column 5 fill bits 5 to 7 of the first byte, hence 0xE0: the leftmost
    // pixel is the lowest bit. The second byte must stay untouched.
    bitsIn.BlitRect(IxaRect(0, 0, 3, 1), bitsOut, 5, 0, 0);
    EXPECT_EQ(bitsOut.GetPixels()[0], 0xE0);
    EXPECT_EQ(bitsOut.GetPixels()[1], 0x00);
}

TEST(RasterDrawing, ThirtyTwoBitBlends)
{
    const uint32_t s = 0x80C04020, d = 0x40608090;
    // Unlike SetPixelBlended, a mode 0 blit with 0x10 keeps the destination's alpha, 0x40 here. At
    // opacity 64 the source alpha 128 drops to 96, so red is (96 * 159 + 192 * 97) >> 8 = 132 =
    // 0x84. Mode 1 scales only the source before adding: 192 * 192 / 256 + 96 = 240 = 0xF0.
    const struct {
        const char* what;
        uint32_t source, flags, expected;
    } cases[] = {
        {"mode 0, opacity 64", s, 64u << 12, 0x70A8503C},
        {"mode 0 with alpha, opacity 64", s, 0x10 | (64u << 12), 0x40846765},
        {"mode 0 with alpha", s, 0x10, 0x40905F57},
        {"mode 0 with alpha, source alpha 0", s & 0x00FFFFFF, 0x10, d},
        {"mode 1, opacity 64", s, 1 | (64u << 12), 0x00F0B0A8},
        {"mode 1", s, 1, 0x00FFC0B0},
        {"mode 1 with alpha, opacity 64", s, 0x11 | (64u << 12), 0x00A8989C},
        {"mode 1 with alpha", s, 0x11, 0x00C0A0A0},
        {"mode 1 with alpha, source alpha 0", s & 0x00FFFFFF, 0x11, d},
    };
    for (const auto& c : cases) {
        IxaImage source(1, 1, PixelFormat(PixelLayoutBGRA8));
        source.SetPixelRaw(0, 0, c.source);
        // The same blend through the plain blit, the same-size scaled blit and a point-sampled enlargement.
        for (int route = 0; route < 3; ++route) {
            IxaImage dest(2, 2, PixelFormat(PixelLayoutBGRA8));
            dest.Fill(d);
            if (route == 0)
                source.BlitTo(dest, 1, 1, c.flags);
            else if (route == 1)
                source.StretchBlitTo(dest, 1, 1, 1, 1, c.flags);
            else
                source.EnlargeTo(dest, 1, 1, 1, 1, c.flags);
            EXPECT_EQ(dest.GetPixelRaw(1, 1), c.expected) << c.what << ", route " << route;
            EXPECT_EQ(dest.GetPixelRaw(0, 0), d) << c.what;
        }
    }

    // A source without alpha is not alpha-blended: mode 0 with 0x10 copies it.
    IxaImage rgb(1, 1, PixelFormat(PixelLayoutBGRX8)), dest(1, 1, PixelFormat(PixelLayoutBGRA8));
    // The top byte is 0, so reading it as alpha would leave the destination unchanged. The copy
    // has to happen and brings that zero byte along.
    rgb.SetPixelRaw(0, 0, 0x00C04020);
    dest.Fill(d);
    rgb.BlitTo(dest, 0, 0, 0x10);
    EXPECT_EQ(dest.GetPixelRaw(0, 0), 0x00C04020u);
}

TEST(RasterDrawing, BlendedBlitsAcrossFormatsGoPixelByPixel)
{
    // ARGB onto 24-bit RGB with alpha weighting: exactly SetPixelBlended of each source colour.
    std::mt19937 random(7);
    IxaImage source(9, 4, PixelFormat(PixelLayoutBGRA8)), dest(9, 4, PixelFormat(PixelLayoutBGR8));
    rastertest::FillRandom(source, random);
    rastertest::FillRandom(dest, random);
    IxaImage expected;
    rastertest::CopyImage(dest, expected);
    // The destination is not reset between passes: each blend works on the result of the one
    // before, in both images alike. 0x19 is multiply with alpha weighting, here at opacity 30.
    for (uint32_t flags : {0x10u, 0x3u, 0x19u | (30u << 12)}) {
        source.BlitTo(dest, 0, 0, flags);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x)
                expected.SetPixelBlended(x, y, source.GetPixel(x, y), flags);
        EXPECT_TRUE(rastertest::SameRawPixels(dest, expected)) << "flags " << flags;
    }

    // 16-bit source, 8-bit destination, alpha weighting: through the 64-bit blend.
    IxaImage wide(1, 1, PixelFormat(PixelLayoutBGRA16)), narrow(1, 1, PixelFormat(PixelLayoutBGRA8));
    wide.SetPixel64(0, 0, 0x0000FFFFFFFFFFFFull);
    narrow.SetPixelRaw(0, 0, 0xFF102030);
    wide.BlitTo(narrow, 0, 0, 0x10);
    EXPECT_EQ(narrow.GetPixelRaw(0, 0), 0xFF102030u) << "alpha 0 draws nothing";
}

}  // namespace
