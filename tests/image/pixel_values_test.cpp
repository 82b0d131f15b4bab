/*
 * Tests the conversion of single pixels between packed layouts, through 32-bit and 64-bit ARGB,
 * along with HSV conversion and blending. Hand-worked tables come first; exhaustive or seeded
 * random round trips then check that a layout gets back what it stored, and the 32-bit and 64-bit
 * readers are compared with each other. The HSV functions are measured against a floating-point
 * reference defined here and against ImageMagick. Layouts are given by numeric id or by a Little
 * CMS type word, and many appear in both spellings.
 */
#include "image/pixel_values.h"

#include "support/test_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// The wide format most conversions pass through: four 16-bit channels, alpha on top, then red,
// green and blue, in the order MakeArgb64 takes them. An 8-bit channel widens as x * 257, so 0x80
// becomes 0x8080.
const PixelFormat kArgb64(27);
const PixelFormat kArgb32(22);

// Builds a format from a Little CMS TYPE_ word, so that layouts described this way can be held
// against the numeric ids.
PixelFormat Word(uint32_t word) { return PixelFormat::FromLcmsType(word); }

std::string Name(const PixelFormat& f) { return f.GetName(true).c_str(); }

TEST(PixelValues, DocumentedExamples) {
    EXPECT_EQ(PixelToArgb32(1, PixelFormat(7)), 0xFFFFFFFFu);
    // Two out of a maximum of 3 scales to 2 * 255 / 3 = 170, or 0xAA.
    EXPECT_EQ(PixelToArgb32(2, PixelFormat(8)), 0xFFAAAAAAu);
    EXPECT_EQ(PixelToArgb32(0x7C00, PixelFormat(16)), 0xFFFF0000u);
    // Bit 15 is the alpha bit of this layout; it is clear in 0x7FFF, so the white pixel reads as
    // fully transparent.
    EXPECT_EQ(PixelToArgb32(0x7FFF, PixelFormat(17)) >> 24, 0u);
    EXPECT_EQ(PixelFromArgb32(0xFFFFFFFF, PixelFormat(11)), 65535u);
    // Pure red gives 21 * 255 >> 6 = 83, truncated from 83.67.
    EXPECT_EQ(PixelFromArgb32(0xFFFF0000, PixelFormat(10)), 83u);
    EXPECT_EQ(ConvertPixel64(0x07E0, PixelFormat(18), kArgb64), MakeArgb64(0xFFFF, 0, 0xFFFF, 0));
    EXPECT_EQ(ConvertPixel64(0x80FF0000, kArgb32, kArgb64), MakeArgb64(0x8080, 0xFFFF, 0, 0));
    // CMYK is ink: none is white, all is black.
    for (const PixelFormat& cmyk : {PixelFormat(23), CmykFormat8, Word(TYPE_KYMC_8)}) {
        SCOPED_TRACE(Name(cmyk));
        EXPECT_EQ(PixelToArgb32(0, cmyk), 0xFFFFFFFFu);
        // Full ink in all four channels asks for 255 - 255 - 255, which has to stop at 0 instead
        // of wrapping.
        EXPECT_EQ(PixelToArgb32(0xFFFFFFFF, cmyk), 0xFF000000u);
        EXPECT_EQ(ConvertPixel64(0, cmyk, kArgb64), 0xFFFFFFFFFFFFFFFFull);
        EXPECT_EQ(ConvertPixel64(0xFFFFFFFF, cmyk, kArgb64), 0xFFFF000000000000ull);
    }
    for (const PixelFormat& cmyk : {PixelFormat(28), CmykFormat16, Word(TYPE_KYMC_16)}) {
        SCOPED_TRACE(Name(cmyk));
        EXPECT_EQ(ConvertPixel64(0, cmyk, kArgb64), 0xFFFFFFFFFFFFFFFFull);
        EXPECT_EQ(ConvertPixel64(~0ull, cmyk, kArgb64), 0xFFFF000000000000ull);
    }
}

// Shared by the decoding and encoding tables, with the last two fields swapping roles. When
// decoding, value is the packed pixel and argb the expected colour; when encoding, value is the
// ARGB input and argb the expected packed pixel.
struct DecodeCase {
    const char* what;
    PixelFormat format;
    uint32_t value;
    uint32_t argb;
};

TEST(PixelValues, PixelToArgb32ReadsEveryLayout) {
    // Short fields scale to the full 8-bit range: the nibble 0xC becomes 0xCC, and the 6-bit green
    // 1 in 0x0020 becomes 4. Unused bits are ignored, so id 14 reads 0xFC84 as 0xC84. The CMYK
    // value 0x10302010 holds C 0x10, M 0x20, Y 0x30 and K 0x10 from the low byte up, and red is
    // 255 - 0x10 - 0x10 = 0xDF. The last five formats cannot be read this way and give 0, which is
    // also fully transparent.
    const DecodeCase cases[] = {
        {"1-bit palette index shows as gray", PixelFormat(2), 1, 0xFFFFFFFF},
        {"2-bit gray", PixelFormat(8), 1, 0xFF555555},
        {"4-bit gray", PixelFormat(9), 0xA, 0xFFAAAAAA},
        {"4-bit palette", PixelFormat(4), 0xF, 0xFFFFFFFF},
        {"8-bit gray", PixelFormat(10), 0x7B, 0xFF7B7B7B},
        {"8-bit gray word", Word(TYPE_GRAY_8), 0x7B, 0xFF7B7B7B},
        {"16-bit gray takes the high byte", PixelFormat(11), 0x12FF, 0xFF121212},
        {"16-bit gray word", Word(TYPE_GRAY_16), 0x12FF, 0xFF121212},
        {"gray with alpha", PixelFormat(12), 0x8040, 0x80404040},
        {"gray with alpha word", Word(TYPE_GRAYA_8), 0x8040, 0x80404040},
        {"16-bit gray with alpha", PixelFormat(13), 0x81FF40FF, 0x81404040},
        {"444", PixelFormat(14), 0xFC84, 0xFFCC8844},
        {"4444", PixelFormat(15), 0x7C84, 0x77CC8844},
        {"555", PixelFormat(16), 0x7C1F, 0xFFFF00FF},
        {"1555 with alpha", PixelFormat(17), 0x83E0, 0xFF00FF00},
        {"565", PixelFormat(18), 0x07E0, 0xFF00FF00},
        {"565 low green", PixelFormat(18), 0x0020, 0xFF000400},
        {"24 bit BGR stores red first", PixelFormat(19), 0x332211, 0xFF112233},
        {"RGB word", Word(TYPE_RGB_8), 0x332211, 0xFF112233},
        {"24 bit RGB stores blue first", PixelFormat(20), 0xEE332211, 0xFF332211},
        {"BGR word", Word(TYPE_BGR_8), 0x332211, 0xFF332211},
        {"32 bit RGB ignores the spare byte", PixelFormat(21), 0x00332211, 0xFF332211},
        {"32 bit ARGB", PixelFormat(22), 0x44332211, 0x44332211},
        {"BGRA word", Word(TYPE_BGRA_8), 0x44332211, 0x44332211},
        {"RGBA word", Word(TYPE_RGBA_8), 0x44332211, 0x44112233},
        {"ARGB word", Word(TYPE_ARGB_8), 0x44332211, 0x11223344},
        {"CMYK", PixelFormat(23), 0x10302010, 0xFFDFCFBF},
        {"CMYK word", CmykFormat8, 0x10302010, 0xFFDFCFBF},
        {"KYMC word", Word(TYPE_KYMC_8), 0x10203010, 0xFFDFCFBF},
        {"CMYK floors at black", PixelFormat(23), 0x80FF0000, 0xFF7F7F00},
        {"no format", PixelFormat(), 0x12345678, 0},
        {"unassigned id", PixelFormat(6), 0x12345678, 0},
        {"48-bit layout", PixelFormat(25), 0x12345678, 0},
        {"Lab word", Word(TYPE_Lab_8), 0x12345678, 0},
        {"min-is-white gray word", Word(TYPE_GRAY_8_REV), 0x12, 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PixelToArgb32(c.value, c.format), c.argb);
    }
}

TEST(PixelValues, PixelFromArgb32WritesEveryLayout) {
    // A = 0x80, R = 0xC0, G = 0x60, B = 0x30; gray8 = (21 R + 27 G + 16 B) >> 6 = 115.
    const uint32_t argb = 0x80C06030;
    // The gray sum 7392 shifts down to 115, and shallower grays keep its top bits: 115 >> 6 = 1,
    // 115 >> 4 = 7. Id 11 uses weights adding to 257, so white reaches 65535 and this colour
    // 26880, while 16-bit gray with alpha gives 7392 * 257 >> 6 = 0x73F3. For CMYK, black is 255 -
    // 0xC0 = 0x3F and an ink is the distance from the brightest channel: magenta is 0xC0 - 0x60 =
    // 0x60. Ids 20 and 21 leave the alpha byte above the colour.
    const DecodeCase cases[] = {
        {"1-bit gray", PixelFormat(7), argb, 0},
        {"1-bit palette", PixelFormat(2), 0xFFFFFFFF, 1},
        {"2-bit gray", PixelFormat(8), argb, 1},
        {"4-bit gray", PixelFormat(9), argb, 7},
        {"8-bit palette", PixelFormat(5), argb, 115},
        {"8-bit gray", PixelFormat(10), argb, 115},
        {"8-bit gray word", Word(TYPE_GRAY_8), argb, 115},
        {"16-bit gray", PixelFormat(11), argb, 65 * 0xC0 + 108 * 0x60 + 84 * 0x30},
        {"16-bit gray word", Word(TYPE_GRAY_16), argb, 65 * 0xC0 + 108 * 0x60 + 84 * 0x30},
        {"gray with alpha", PixelFormat(12), argb, 0x8073},
        {"gray with alpha word", Word(TYPE_GRAYA_8), argb, 0x8073},
        {"16-bit gray with alpha", PixelFormat(13), argb, 0x808073F3},
        {"16-bit gray with alpha word", Word(TYPE_GRAYA_16), argb, 0x808073F3},
        {"444", PixelFormat(14), argb, 0x0C63},
        {"4444", PixelFormat(15), argb, 0x8C63},
        {"555", PixelFormat(16), argb, 0x6186},
        {"1555", PixelFormat(17), argb, 0xE186},
        {"565", PixelFormat(18), argb, 0xC306},
        {"24 bit BGR", PixelFormat(19), argb, 0x3060C0},
        {"RGB word", Word(TYPE_RGB_8), argb, 0x3060C0},
        {"24 bit RGB", PixelFormat(20), argb, argb},
        {"BGR word", Word(TYPE_BGR_8), argb, argb},
        {"32 bit RGB", PixelFormat(21), argb, argb},
        {"32 bit ARGB", PixelFormat(22), argb, argb},
        {"BGRA word", Word(TYPE_BGRA_8), argb, argb},
        {"RGBA word", Word(TYPE_RGBA_8), argb, 0x803060C0},
        {"ARGB word", Word(TYPE_ARGB_8), argb, 0x3060C080},
        {"CMYK", PixelFormat(23), argb, 0x3F906000},
        {"CMYK word", CmykFormat8, argb, 0x3F906000},
        {"KYMC word", Word(TYPE_KYMC_8), argb, 0x0060903F},
        {"no format", PixelFormat(), argb, 0},
        {"48-bit layouts are out of reach", PixelFormat(24), argb, 0},
        {"64-bit words are out of reach", Word(TYPE_RGBA_16), argb, 0},
        {"Lab word", Word(TYPE_Lab_8), argb, 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PixelFromArgb32(c.value, c.format), c.argb);
    }
}

TEST(PixelValues, ConvertPixel64WritesEveryLayout) {
    // A = 0x8081, R = 0xC0C1, G = 0x6061, B = 0x3031.
    const uint64_t argb = MakeArgb64(0x8081, 0xC0C1, 0x6061, 0x3031);
    // The sum is 1899808 and could reach 64 * 65535 at white, well inside 32 bits. Shifted by 6 it
    // gives 29684 (0x73F4), whose high byte is the 115 expected for 8-bit gray.
    const uint32_t lum = 21 * 0xC0C1 + 27 * 0x6061 + 16 * 0x3031;  // 64 x the 16-bit gray
    const struct {
        const char* what;
        PixelFormat format;
        // The expected pixel, right-aligned in 64 bits. In the 16-bit CMYK rows black is 0xFFFF -
        // 0xC0C1 = 0x3F3E, yellow 0xC0C1 - 0x3031 = 0x9090, magenta 0x6060 and cyan 0; the KYMC
        // word holds the same four in reverse.
        uint64_t value;
    } cases[] = {
        {"1-bit gray", PixelFormat(7), 0},
        {"2-bit gray", PixelFormat(8), 1},
        {"4-bit gray", PixelFormat(9), 7},
        {"8-bit gray", PixelFormat(10), 115},
        {"16-bit gray", PixelFormat(11), lum >> 6},
        {"16-bit gray word", Word(TYPE_GRAY_16), lum >> 6},
        {"gray with alpha", PixelFormat(12), 0x8073},
        {"gray with alpha word", Word(TYPE_GRAYA_8), 0x8073},
        {"16-bit gray with alpha", PixelFormat(13), (uint64_t(0x8081) << 16) | (lum >> 6)},
        {"16-bit gray with alpha word", Word(TYPE_GRAYA_16), (uint64_t(0x8081) << 16) | (lum >> 6)},
        {"4444", PixelFormat(15), 0x8C63},
        {"1555", PixelFormat(17), 0xE186},
        {"565", PixelFormat(18), 0xC306},
        {"24 bit BGR", PixelFormat(19), 0x3060C0},
        {"RGB word", Word(TYPE_RGB_8), 0x3060C0},
        {"32 bit ARGB", PixelFormat(22), 0x80C06030},
        {"BGRA word", Word(TYPE_BGRA_8), 0x80C06030},
        {"RGBA word", Word(TYPE_RGBA_8), 0x803060C0},
        {"ARGB word", Word(TYPE_ARGB_8), 0x3060C080},
        {"CMYK", PixelFormat(23), 0x3F906000},
        {"CMYK word", CmykFormat8, 0x3F906000},
        {"KYMC word", Word(TYPE_KYMC_8), 0x0060903F},
        {"48 bit BGR", PixelFormat(24), 0x30316061C0C1ull},
        {"RGB 16 word", Word(TYPE_RGB_16), 0x30316061C0C1ull},
        {"48 bit RGB", PixelFormat(25), 0xC0C160613031ull},
        {"BGR 16 word", Word(TYPE_BGR_16), 0xC0C160613031ull},
        {"64 bit RGB", PixelFormat(26), 0xC0C160613031ull},
        {"64 bit ARGB", PixelFormat(27), argb},
        {"BGRA 16 word", Word(TYPE_BGRA_16), argb},
        {"RGBA 16 word", Word(TYPE_RGBA_16), 0x808130316061C0C1ull},
        {"ARGB 16 word", Word(TYPE_ARGB_16), 0x30316061C0C18081ull},
        {"64 bit CMYK", PixelFormat(28), 0x3F3E909060600000ull},
        {"CMYK 16 word", CmykFormat16, 0x3F3E909060600000ull},
        {"KYMC 16 word", Word(TYPE_KYMC_16), 0x0000606090903F3Eull},
        {"no format", PixelFormat(), 0},
        {"Lab word", Word(TYPE_Lab_16), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConvertPixel64(argb, kArgb64, c.format), c.value);
    }
    // Unknown sources read as opaque black; a same-format conversion passes anything through.
    EXPECT_EQ(ConvertPixel64(0x123456, Word(TYPE_Lab_8), kArgb64), 0xFFFF000000000000ull);
    EXPECT_EQ(ConvertPixel64(0x123456, PixelFormat(), kArgb64), 0xFFFF000000000000ull);
    EXPECT_EQ(ConvertPixel64(0xDEADBEEFull, Word(TYPE_Lab_8), Word(TYPE_Lab_8)), 0xDEADBEEFull);
    // Id 22 and the BGRA word stand for one layout, so the pixel keeps its alpha of 0.
    EXPECT_EQ(ConvertPixel64(0x1234, PixelFormat(22), Word(TYPE_BGRA_8)), 0x1234u);
}

// Every value of a layout of `bits` bits survives the trip out and back.
void ExpectRoundTrip(const PixelFormat& f, uint32_t bits, uint32_t ignoredMask = 0) {
    SCOPED_TRACE(Name(f));
    // The shift needs bits below 32; the callers go up to 16.
    const uint32_t count = 1u << bits;
    int failures = 0;
    // Stopping after five failures keeps a broken layout from printing thousands of lines.
    for (uint32_t v = 0; v < count && failures < 5; v++) {
        const uint32_t want = v & ~ignoredMask;
        const uint64_t wide = ConvertPixel64(v, f, kArgb64);
        // The value travels once through 16-bit channels and once through 8-bit channels. The
        // second route is lossless only for fields of at most 8 bits, which is why 16-bit gray has
        // a test of its own.
        const uint32_t back64 = uint32_t(ConvertPixel64(wide, kArgb64, f));
        const uint32_t back32 = PixelFromArgb32(PixelToArgb32(v, f), f);
        if (back64 != want || back32 != want) {
            ADD_FAILURE() << "value " << v << " came back as " << back64 << " / " << back32;
            failures++;
        }
    }
}

TEST(PixelValues, SmallLayoutsRoundTripExhaustively) {
    ExpectRoundTrip(PixelFormat(7), 1);
    ExpectRoundTrip(PixelFormat(8), 2);
    ExpectRoundTrip(PixelFormat(9), 4);
    ExpectRoundTrip(PixelFormat(10), 8);
    ExpectRoundTrip(Word(TYPE_GRAY_8), 8);
    ExpectRoundTrip(PixelFormat(12), 16);
    ExpectRoundTrip(Word(TYPE_GRAYA_8), 16);
    // The bit count leaves out bits that the layout does not store, 4 of them here and 1 for id
    // 16, because they would come back as 0.
    ExpectRoundTrip(PixelFormat(14), 12);
    ExpectRoundTrip(PixelFormat(15), 16);
    ExpectRoundTrip(PixelFormat(16), 15);
    ExpectRoundTrip(PixelFormat(17), 16);
    ExpectRoundTrip(PixelFormat(18), 16);
    // Palette indices are written as gray, which keeps the index.
    ExpectRoundTrip(PixelFormat(2), 1);
    ExpectRoundTrip(PixelFormat(3), 2);
    ExpectRoundTrip(PixelFormat(4), 4);
    ExpectRoundTrip(PixelFormat(5), 8);
}

// A gray g widens to three equal channels and returns as (21 + 27 + 16) * g >> 6, which is exactly
// g. The 32-bit functions are not used here, as their 8-bit channels would lose the low byte.
TEST(PixelValues, SixteenBitGrayRoundTripsExhaustively) {
    const PixelFormat layouts[] = {PixelFormat(11), Word(TYPE_GRAY_16), PixelFormat(13), Word(TYPE_GRAYA_16)};
    for (const PixelFormat& f : layouts) {
        SCOPED_TRACE(Name(f));
        for (uint32_t alpha : {0u, 1u, 0x8000u, 0xFFFFu}) {
            // A layout without alpha has just 16 bits, so the other alpha values would set bits
            // above the pixel.
            if (!f.HasAlpha() && alpha != 0) continue;
            int failures = 0;
            for (uint32_t g = 0; g < 65536 && failures < 5; g++) {
                const uint64_t v = g | (uint64_t(alpha) << 16);
                for (const PixelFormat& via : {kArgb64, PixelFormat(24), PixelFormat(25)}) {
                    const uint64_t wide = ConvertPixel64(v, f, via);
                    // Through a layout without alpha the pixel comes back opaque.
                    const uint64_t want = !f.HasAlpha() ? g : via.HasAlpha() ? v : g | 0xFFFF0000u;
                    if (ConvertPixel64(wide, via, f) != want) {
                        ADD_FAILURE() << "gray " << g << " alpha " << alpha << " via " << Name(via);
                        failures++;
                    }
                }
            }
        }
    }
}

// Equal channels pass through the weighted sum unchanged, so a shallower depth merely cuts low
// bits, without rounding: 49000 gives 1, 2, 11 and 191 at 1, 2, 4 and 8 bits.
TEST(PixelValues, GrayWritesTheTopBitsOfGray) {
    // A gray colour lands in every gray depth as its own top bits.
    const struct {
        int id;
        int bits;
    } depths[] = {{7, 1}, {8, 2}, {9, 4}, {10, 8}, {11, 16}, {2, 1}, {3, 2}, {4, 4}, {5, 8}};
    for (const auto& d : depths) {
        SCOPED_TRACE(d.id);
        for (uint32_t g = 0; g < 65536; g += 7) {
            const uint64_t gray = MakeArgb64(0xFFFF, g, g, g);
            ASSERT_EQ(ConvertPixel64(gray, kArgb64, PixelFormat(d.id)), g >> (16 - d.bits)) << g;
        }
        // Steps of 7 end at 65534, so full white is checked on its own.
        EXPECT_EQ(ConvertPixel64(~0ull, kArgb64, PixelFormat(d.id)), (1u << d.bits) - 1);
    }
}

// The mask can be narrower than the pixel: ids 21 and 26 occupy 32 and 64 bits but store 24 and 48
// bits of colour.
struct WideLayout {
    PixelFormat format;
    uint64_t mask;  // the bits the layout stores
};

TEST(PixelValues, ByteLayoutsRoundTrip) {
    const WideLayout layouts[] = {
        {PixelFormat(19), 0xFFFFFF},        {Word(TYPE_RGB_8), 0xFFFFFF},     {PixelFormat(20), 0xFFFFFF},
        {Word(TYPE_BGR_8), 0xFFFFFF},       {PixelFormat(21), 0xFFFFFF},      {PixelFormat(22), 0xFFFFFFFF},
        {Word(TYPE_BGRA_8), 0xFFFFFFFF},    {Word(TYPE_RGBA_8), 0xFFFFFFFF},  {Word(TYPE_ARGB_8), 0xFFFFFFFF},
        {PixelFormat(24), 0xFFFFFFFFFFFF},  {Word(TYPE_RGB_16), 0xFFFFFFFFFFFF},
        {PixelFormat(25), 0xFFFFFFFFFFFF},  {Word(TYPE_BGR_16), 0xFFFFFFFFFFFF},
        {PixelFormat(26), 0xFFFFFFFFFFFF},  {PixelFormat(27), ~0ull},         {Word(TYPE_BGRA_16), ~0ull},
        {Word(TYPE_RGBA_16), ~0ull},        {Word(TYPE_ARGB_16), ~0ull},
    };
    // A fixed seed makes a failure repeatable.
    std::mt19937_64 random(20240611);
    for (const WideLayout& l : layouts) {
        SCOPED_TRACE(Name(l.format));
        // PixelToArgb32 takes a 32-bit pixel, so the 48-bit and 64-bit layouts go through the
        // 64-bit route alone.
        const bool narrow = l.format.GetBitsPerPixel() <= 32;
        for (int i = 0; i < 20000; i++) {
            // Bits outside the mask must start clear, or the masked result could not equal v.
            const uint64_t v = random() & l.mask;
            // 16-bit ARGB holds every layout; 8-bit layouts also go through 32-bit ARGB.
            ASSERT_EQ(ConvertPixel64(ConvertPixel64(v, l.format, kArgb64), kArgb64, l.format) & l.mask, v);
            if (narrow) {
                // The result is masked because writing id 20 or 21 leaves the opaque alpha byte
                // above the colour.
                ASSERT_EQ(PixelFromArgb32(PixelToArgb32(uint32_t(v), l.format), l.format) & l.mask, v);
            }
        }
    }
}

// For 0xC06030 the inks are K = 0x3F, C = 0, M = 0x60 and Y = 0x90, and green reads back as 255 -
// 0x3F - 0x60 = 0x60. Black plus any ink equals 255 minus that channel, so no sum passes 255,
// nothing is clipped and the trip is exact.
TEST(PixelValues, CmykRoundTripsColours) {
    // Ink separation keeps every colour: the brightest channel sets black, the others their inks.
    const PixelFormat narrow[] = {PixelFormat(23), CmykFormat8, Word(TYPE_KYMC_8)};
    for (const PixelFormat& f : narrow) {
        SCOPED_TRACE(Name(f));
        // About 5.6 million colours; the odd step lets the low byte run through all 256 values.
        for (uint32_t rgb = 0; rgb < (1u << 24); rgb += 3) {
            // CMYK has no alpha and reads back opaque, so only opaque colours can return
            // unchanged.
            const uint32_t argb = 0xFF000000u | rgb;
            ASSERT_EQ(PixelToArgb32(PixelFromArgb32(argb, f), f), argb);
        }
        // The 64-bit route gets a sparser sample, widened from 8-bit colours because 8-bit inks
        // cannot hold arbitrary 16-bit channels.
        for (uint32_t rgb = 0; rgb < (1u << 24); rgb += 4099) {
            const uint64_t wide = ConvertPixel64(0xFF000000u | rgb, kArgb32, kArgb64);
            ASSERT_EQ(ConvertPixel64(ConvertPixel64(wide, kArgb64, f), f, kArgb64), wide);
        }
    }
    const PixelFormat wide[] = {PixelFormat(28), CmykFormat16, Word(TYPE_KYMC_16)};
    std::mt19937_64 random(99);
    for (const PixelFormat& f : wide) {
        SCOPED_TRACE(Name(f));
        for (int i = 0; i < 100000; i++) {
            // The top 16 bits are set to make the colour opaque; the 16-bit inks can hold whatever
            // random red, green and blue remain.
            const uint64_t argb = random() | 0xFFFF000000000000ull;
            ASSERT_EQ(ConvertPixel64(ConvertPixel64(argb, kArgb64, f), f, kArgb64), argb);
        }
    }
}

TEST(PixelValues, ThirtyTwoAndSixtyFourBitReadsAgree) {
    // The 64-bit path narrowed to 8 bits per channel reads every layout the 32-bit path reads.
    std::vector<PixelFormat> layouts;
    for (int id = 0; id < 29; id++) layouts.push_back(PixelFormat(id));
    for (uint32_t w : {TYPE_GRAY_8, TYPE_GRAY_16, TYPE_GRAYA_8, TYPE_GRAYA_16, TYPE_RGB_8, TYPE_BGR_8, TYPE_RGBA_8,
                       TYPE_ARGB_8, TYPE_BGRA_8, TYPE_CMYK_8, TYPE_KYMC_8}) {
        layouts.push_back(Word(w));
    }
    std::mt19937 random(7);
    for (const PixelFormat& f : layouts) {
        // Formats that are invalid, or wider than the 32-bit reader's argument, are left out.
        if (f.GetBitsPerPixel() > 32 || !f.IsValid()) continue;
        SCOPED_TRACE(Name(f));
        for (int i = 0; i < 20000; i++) {
            // All 32 bits are random even for narrower layouts, so both readers must treat the
            // unused high bits alike, as when id 20 reads 0xEE332211 as 0xFF332211.
            const uint32_t v = random();
            ASSERT_EQ(uint32_t(ConvertPixel64(v, f, kArgb32)), PixelToArgb32(v, f)) << std::hex << v;
        }
    }
}

TEST(PixelValues, FormatsEqualIgnoringAlphaShareTheirColourBytes) {
    // Rows of such formats are copied byte for byte, so the same bytes must mean the same colour.
    std::vector<PixelFormat> layouts;
    for (int id = 0; id < 29; id++) layouts.push_back(PixelFormat(id));
    for (uint32_t w : {TYPE_GRAY_16, TYPE_GRAYA_8, TYPE_RGBA_8, TYPE_BGRA_8, TYPE_CMYK_16, TYPE_RGBA_16}) {
        layouts.push_back(Word(w));
    }
    std::mt19937_64 random(5);
    for (const PixelFormat& a : layouts) {
        // Ordered pairs are tried, a format with itself included, so the relation is exercised
        // from both sides.
        for (const PixelFormat& b : layouts) {
            if (!a.IsValid() || !a.EqualsIgnoringAlpha(b)) continue;
            SCOPED_TRACE(Name(a) + " / " + Name(b));
            const int bits = a.GetBitsPerPixel();
            // Shifting a 64-bit value by 64 is undefined, hence the separate case for 64-bit
            // layouts.
            const uint64_t mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
            for (int i = 0; i < 2000; i++) {
                const uint64_t v = random() & mask;
                // The two formats may disagree on alpha: one without it reads as opaque, while its
                // partner reads the stored value.
                const uint64_t rgb = 0xFFFFFFFFFFFFull;  // alpha set aside
                ASSERT_EQ(ConvertPixel64(v, a, kArgb64) & rgb, ConvertPixel64(v, b, kArgb64) & rgb) << std::hex << v;
            }
        }
    }
}

// ---- Hue, saturation and value ------------------------------------------------------------------

struct HsvD {
    double h, s, v;  // h in 1/65536 of a turn, s and v in 0-65535
};

// Finds the hue in sixths of a turn from the largest channel, then scales it. Pure green takes the
// second branch and gives 0 / d + 2 = 2, or 2 / 6 * 65536 = 21845.33. Gray has d = 0 and keeps hue
// 0, and black also has top = 0, so the two guards avoid dividing by zero.
HsvD ReferenceHsv(double r, double g, double b) {
    const double top = std::fmax(r, std::fmax(g, b));
    const double low = std::fmin(r, std::fmin(g, b));
    const double d = top - low;
    double h = 0;
    if (d > 0) {
        if (top == r) {
            // With blue above green the quotient is negative, and adding 6 brings it back into
            // range: magenta (65535, 0, 65535) gives -1, then 5. Equal green and blue give 6,
            // which the remainder wraps to 0.
            h = std::fmod((g - b) / d + 6.0, 6.0);
        } else if (top == g) {
            h = (b - r) / d + 2.0;
        } else {
            h = (r - g) / d + 4.0;
        }
    }
    return {h / 6.0 * 65536.0, top > 0 ? d / top * 65535.0 : 0.0, top};
}

// The hue picks one of six sectors, and f, the position inside it, moves one channel between p and
// v: q falls with f while t rises. With s = 0 all of p, q and t equal v, so the hue has no effect.
void ReferenceRgb(double h, double s, double v, double rgb[3]) {
    const double h6 = h / 65536.0 * 6.0, sat = s / 65535.0;
    const int sector = int(std::floor(h6)) % 6;
    const double f = h6 - std::floor(h6);
    const double p = v * (1 - sat), q = v * (1 - sat * f), t = v * (1 - sat * (1 - f));
    // Rows are sectors and columns are red, green and blue. In sector 1, between yellow and green,
    // red falls as q while green stays at v and blue at p.
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    for (int i = 0; i < 3; i++) rgb[i] = table[sector][i];
}

// Hue is circular, so 65535 and 1 are 2 apart, not 65534.
double HueDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::fmin(d, 65536.0 - d);
}

// HSV travels in the ARGB64 slots: hue in red, saturation in green and value in blue, with alpha
// carried over unchanged.
TEST(PixelValues, HsvDocumentedExamples) {
    EXPECT_EQ(RgbToHsv16(MakeArgb64(0x1234, 65535, 0, 0)), MakeArgb64(0x1234, 0, 65535, 65535));
    EXPECT_EQ(Argb64Red(RgbToHsv16(MakeArgb64(0, 0, 65535, 0))), 21845u);
    const uint64_t green = HsvToRgb16(MakeArgb64(0xABCD, 21845, 65535, 65535));
    EXPECT_EQ(Argb64Green(green), 65535u);
    // 21845 lies just short of an exact third of a turn, 21845.33, so f is about 0.99997 and red
    // is still 65535 * (1 - f), about 2.
    EXPECT_LE(Argb64Red(green), 2u);
    EXPECT_EQ(Argb64Blue(green), 0u);
    EXPECT_EQ(Argb64Alpha(green), 0xABCDu);
    // Gray has no hue and no saturation.
    EXPECT_EQ(RgbToHsv16(MakeArgb64(7, 1000, 1000, 1000)), MakeArgb64(7, 0, 0, 1000));
    // With saturation 0 the hue of 12345 must not matter.
    EXPECT_EQ(HsvToRgb16(MakeArgb64(7, 12345, 0, 1000)), MakeArgb64(7, 1000, 1000, 1000));
}

// Tolerances, in 16-bit units: hue within 1.5 of the exact hue (the integer form truncates twice),
// saturation within 1, value exact; back to RGB every channel within 2 of the exact colour.
TEST(PixelValues, HsvMatchesADoublePrecisionReference) {
    std::vector<uint64_t> colours;
    // 52 steps per channel give 140608 colours, and the factor 257 spreads 0-255 over the full
    // 16-bit range.
    for (uint32_t r = 0; r < 256; r += 5)
        for (uint32_t g = 0; g < 256; g += 5)
            for (uint32_t b = 0; b < 256; b += 5) colours.push_back(MakeArgb64(0xFFFF, r * 257, g * 257, b * 257));
    std::mt19937_64 random(3);
    for (int i = 0; i < 100000; i++) colours.push_back(random());
    // Adds channels at and next to both ends with the other two tied, where the choice of the
    // largest channel, tiny ranges and the hue wrap are easiest to get wrong.
    for (uint32_t x : {0u, 1u, 2u, 65534u, 65535u})
        for (uint32_t y : {0u, 1u, 32768u, 65535u}) {
            colours.push_back(MakeArgb64(0, x, y, y));
            colours.push_back(MakeArgb64(0, y, x, y));
            colours.push_back(MakeArgb64(0, y, y, x));
        }

    double worstHue = 0, worstSat = 0;
    for (uint64_t c : colours) {
        const uint64_t hsv = RgbToHsv16(c);
        ASSERT_EQ(Argb64Alpha(hsv), Argb64Alpha(c));
        const HsvD ref = ReferenceHsv(Argb64Red(c), Argb64Green(c), Argb64Blue(c));
        const double hue = HueDistance(Argb64Red(hsv), ref.h), sat = std::fabs(Argb64Green(hsv) - ref.s);
        worstHue = std::fmax(worstHue, hue);
        worstSat = std::fmax(worstSat, sat);
        ASSERT_LE(hue, 1.5) << std::hex << c;
        ASSERT_LE(sat, 1.0) << std::hex << c;
        // Value is simply the largest channel, so no rounding is involved.
        ASSERT_EQ(double(Argb64Blue(hsv)), ref.v) << std::hex << c;
    }
    // A failed ASSERT leaves the test, so the worst errors are recorded only when the tolerances
    // above have held.
    RecordProperty("worst_hue_error", std::to_string(worstHue));
    RecordProperty("worst_saturation_error", std::to_string(worstSat));

    double worstRgb = 0;
    for (int i = 0; i < 200000; i++) {
        // Any 64 random bits form a valid HSV pixel, since hue, saturation and value use their
        // full 16-bit range.
        const uint64_t hsv = random();
        const uint64_t rgb = HsvToRgb16(hsv);
        ASSERT_EQ(Argb64Alpha(rgb), Argb64Alpha(hsv));
        double ref[3];
        ReferenceRgb(Argb64Red(hsv), Argb64Green(hsv), Argb64Blue(hsv), ref);
        const uint32_t got[3] = {Argb64Red(rgb), Argb64Green(rgb), Argb64Blue(rgb)};
        for (int k = 0; k < 3; k++) {
            worstRgb = std::fmax(worstRgb, std::fabs(got[k] - ref[k]));
            ASSERT_LE(std::fabs(got[k] - ref[k]), 2.0) << std::hex << hsv << " channel " << k;
        }
    }
    RecordProperty("worst_rgb_error", std::to_string(worstRgb));
}

TEST(PixelValues, HsvRoundTripKeepsColours) {
    // A hue step of 1/65536 turn moves the middle channel by up to 6/65536 of the colour's range
    // (max - min), and each direction truncates once more: within 8 units of 65535 per channel.
    std::mt19937_64 random(11);
    for (int i = 0; i < 200000; i++) {
        const uint64_t c = random();
        const uint64_t back = HsvToRgb16(RgbToHsv16(c));
        ASSERT_EQ(Argb64Alpha(back), Argb64Alpha(c));
        // Blue, green and red in turn; alpha has already been compared exactly.
        for (int shift : {0, 16, 32}) {
            // Signed ints let a - b go negative instead of wrapping.
            const int a = int((c >> shift) & 0xFFFF), b = int((back >> shift) & 0xFFFF);
            ASSERT_LE(std::abs(a - b), 8) << std::hex << c << " -> " << back;
        }
    }
}

TEST(PixelValues, HsvAgreesWithImageMagick) {
    ASSERT_TOOLS("convert");
    const uint32_t colours[][3] = {{255, 128, 0}, {10, 200, 90}, {30, 60, 250}, {200, 0, 120},
                                   {250, 250, 10}, {1, 2, 3}, {128, 128, 129}, {255, 0, 1}};
    for (const auto& c : colours) {
        char colour[64];
        // The xc: prefix makes a plain canvas of one colour, which txt:- then prints as text, with
        // four hex digits per channel at 16-bit depth.
        std::snprintf(colour, sizeof colour, "xc:rgb(%u,%u,%u)", c[0], c[1], c[2]);
        SCOPED_TRACE(colour);
        const testsupport::ToolResult result =
            testsupport::RunTool({"convert", colour, "-colorspace", "HSV", "-depth", "16", "txt:-"});
        ASSERT_EQ(result.exitCode, 0);
        // "0,0: (...)  #HHHHSSSSVVVV  hsv(...)"
        const size_t hash = result.out.find(" #");  // the header line starts with '#' too
        ASSERT_NE(hash, std::string::npos) << result.out;
        const std::string hex = result.out.substr(hash + 2, 12);
        // Output of another shape fails here with its full text shown; stoul would throw or stop
        // early on a character that is not hex.
        ASSERT_EQ(hex.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos) << result.out;
        const uint32_t h = std::stoul(hex.substr(0, 4), nullptr, 16);
        const uint32_t s = std::stoul(hex.substr(4, 4), nullptr, 16);
        const uint32_t v = std::stoul(hex.substr(8, 4), nullptr, 16);
        // The factor 257 puts our input on the 16-bit scale of the tool's output, so 128 becomes
        // 32896.
        const uint64_t ours = RgbToHsv16(MakeArgb64(0xFFFF, c[0] * 257, c[1] * 257, c[2] * 257));
        // ImageMagick rounds where we truncate: hue and saturation within 2, value exact.
        EXPECT_LE(HueDistance(Argb64Red(ours), h), 2.0) << Argb64Red(ours) << " vs " << h;
        EXPECT_LE(std::abs(int(Argb64Green(ours)) - int(s)), 2) << Argb64Green(ours) << " vs " << s;
        EXPECT_EQ(Argb64Blue(ours), v);
    }
}

// The weight runs to 256, not 255, so that the shift by 8 returns b exactly at the top end.
// Truncation shows in between: 255 * 128 >> 8 = 127 (0x7F), and at weight 64 alpha falls from 255
// to 191 (0xBF) while red rises to 63 (0x3F).
TEST(PixelValues, BlendArgb) {
    const struct {
        uint32_t a, b;
        int weight;
        uint32_t result;
    } cases[] = {
        {0x11223344, 0xAABBCCDD, 0, 0x11223344},
        {0x11223344, 0xAABBCCDD, 256, 0xAABBCCDD},
        {0x00000000, 0xFFFFFFFF, 128, 0x7F7F7F7F},
        {0xFFFFFFFF, 0x00000000, 128, 0x7F7F7F7F},
        {0xFF000000, 0x00FF0000, 64, 0xBF3F0000},
        {0xFFFFFFFF, 0xFFFFFFFF, 200, 0xFFFFFFFF},
        {0x11223344, 0xAABBCCDD, -9, 0x11223344},   // clamped to 0
        {0x11223344, 0xAABBCCDD, 999, 0xAABBCCDD},  // clamped to 256
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weight);
        EXPECT_EQ(BlendArgb(c.a, c.b, c.weight), c.result);
    }
    // Every channel follows (a (256 - w) + b w) >> 8 on its own.
    std::mt19937 random(1);
    for (int i = 0; i < 100000; i++) {
        const uint32_t a = random(), b = random();
        // The remainder by 257 includes both ends, 0 and 256.
        const int w = int(random() % 257);
        uint32_t want = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t ca = (a >> shift) & 255, cb = (b >> shift) & 255;
            // The weights add to 256, so a channel's sum is at most 255 * 256 and the shifted
            // result fits in 8 bits. Working one channel at a time would expose a carry leaking
            // between channels in BlendArgb.
            want |= ((ca * (256 - w) + cb * w) >> 8) << shift;
        }
        ASSERT_EQ(BlendArgb(a, b, w), want);
    }
}

}  // namespace
