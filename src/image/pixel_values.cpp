/*
 * Translates single pixel values by switching on a small layout number that LayoutOf derives from
 * the format. ConvertPixel64 goes through a middle form: DecodeRgba16 widens the channels to 16
 * bits and EncodeRgba16 packs them for the target. PixelToArgb32 and PixelFromArgb32 have switches
 * of their own that go straight to and from 8-bit channels, so a new layout of up to 32 bits needs
 * a case in all four. The hue and blend functions work on channel numbers alone and look at no
 * format.
 */
#include "image/pixel_values.h"

#include <lcms2.h>

namespace {

// Layouts the value conversions know. Own ids keep their number; word-described layouts that store
// their bytes exactly like an own id are read as that id, and the others the decoders produce get
// numbers of their own above the own ids. 0 stands for every layout nobody can read or write.
enum : uint32_t {
    kLayoutRgba8 = 30,   // bytes R, G, B, A
    kLayoutArgb8 = 31,   // bytes A, R, G, B
    kLayoutKymc8 = 32,   // bytes K, Y, M, C
    kLayoutRgba16 = 33,  // 16-bit R, G, B, A
    kLayoutArgb16 = 34,  // 16-bit A, R, G, B
    kLayoutKymc16 = 35,  // 16-bit K, Y, M, C
};

// The whole lcms word must match, so a planar or byte-swapped variant of a listed type gives 0
// instead of being read with its channels in the wrong place.
uint32_t LayoutOfWord(uint32_t word) {
    switch (word) {
        case TYPE_GRAY_8: return PixelLayoutGray8;
        case TYPE_GRAY_16: return PixelLayoutGray16;
        case TYPE_GRAYA_8: return PixelLayoutGrayAlpha8;
        case TYPE_GRAYA_16: return PixelLayoutGrayAlpha16;
        case TYPE_RGB_8: return PixelLayoutRGB8;
        case TYPE_BGR_8: return PixelLayoutBGR8;
        case TYPE_BGRA_8: return PixelLayoutBGRA8;
        case TYPE_CMYK_8: return PixelLayoutCMYK8;
        case TYPE_RGB_16: return PixelLayoutRGB16;
        case TYPE_BGR_16: return PixelLayoutBGR16;
        case TYPE_BGRA_16: return PixelLayoutBGRA16;
        case TYPE_CMYK_16: return PixelLayoutCMYK16;
        case TYPE_RGBA_8: return kLayoutRgba8;
        case TYPE_ARGB_8: return kLayoutArgb8;
        case TYPE_KYMC_8: return kLayoutKymc8;
        case TYPE_RGBA_16: return kLayoutRgba16;
        case TYPE_ARGB_16: return kLayoutArgb16;
        case TYPE_KYMC_16: return kLayoutKymc16;
        default: return 0;
    }
}

// Own ids pass through unchanged, so the numbers of the enum above must stay clear of them or two
// layouts would share a case.
inline uint32_t LayoutOf(const PixelFormat& format) {
    return format.IsCustom() ? LayoutOfWord(format.GetLcmsType()) : format.GetId();
}

inline uint32_t Max3(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t ab = a > b ? a : b;
    return ab > c ? ab : c;
}

// Ink to light: full - ink - black, floored at 0.
inline uint32_t InkToLight(uint32_t ink, uint32_t black, uint32_t full) {
    const int32_t v = int32_t(full) - int32_t(ink) - int32_t(black);
    return v > 0 ? uint32_t(v) : 0;
}

// The weights add up to 64, so white stays white: 255 * 64 >> 6 = 255.
inline uint32_t Gray8(uint32_t r, uint32_t g, uint32_t b) { return (21 * r + 27 * g + 16 * b) >> 6; }

inline uint32_t Argb32(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

inline uint32_t Bytes4(uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) {
    return b0 | (b1 << 8) | (b2 << 16) | (b3 << 24);
}

inline uint32_t CmykToArgb32(uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
    return Argb32(255, InkToLight(c, k, 255), InkToLight(m, k, 255), InkToLight(y, k, 255));
}

// Ink of light: C, M, Y relative to the brightest channel, K the rest.
struct Ink {
    uint32_t c, m, y, k;
};
// Black takes what the brightest channel lacks, so at least one ink is 0. Light 200, 150, 100 of
// 255 gives inks 0, 50, 100 and black 55, and InkToLight turns these back into 200, 150, 100.
inline Ink LightToInk(uint32_t r, uint32_t g, uint32_t b, uint32_t full) {
    const uint32_t top = Max3(r, g, b);
    return {top - r, top - g, top - b, full - top};
}

// The Expand functions repeat the bits of c until 16 are filled, so that 0 stays 0 and the largest
// input becomes 0xFFFF. An input above its width would spill into other bits, so it has to be in
// range already.
inline uint32_t Expand1(uint32_t c) { return c * 0xFFFF; }
inline uint32_t Expand2(uint32_t c) { return c * 0x5555; }
inline uint32_t Expand4(uint32_t c) { return c * 0x1111; }
// Five bits fit three times and leave one bit, filled by the top bit of c: 16 gives 0x8421, 31
// gives 0xFFFF.
inline uint32_t Expand5(uint32_t c) { return (c << 11) | (c << 6) | (c << 1) | (c >> 4); }
inline uint32_t Expand6(uint32_t c) { return (c << 10) | (c << 4) | (c >> 2); }
inline uint32_t Expand8(uint32_t c) { return c * 257; }

struct Rgba16 {
    uint32_t r, g, b, a;
};

inline Rgba16 Gray16(uint32_t v) { return {v, v, v, 0xFFFF}; }

inline Rgba16 Cmyk16ToRgba(uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
    return {InkToLight(c, k, 0xFFFF), InkToLight(m, k, 0xFFFF), InkToLight(y, k, 0xFFFF), 0xFFFF};
}

inline Rgba16 Cmyk8ToRgba(uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
    return {Expand8(InkToLight(c, k, 255)), Expand8(InkToLight(m, k, 255)), Expand8(InkToLight(y, k, 255)),
            0xFFFF};
}

inline uint32_t Field16(uint64_t v, int shift) { return uint32_t(v >> shift) & 0xFFFF; }
inline uint32_t Byte(uint64_t v, int shift) { return uint32_t(v >> shift) & 0xFF; }

// The value is read as little-endian memory, so the first stored byte or word is the lowest. Index
// layouts come out as a gray ramp, because no palette reaches this function: index 1 of a 2-bit
// format becomes 0x5555 in all three colours. Layouts without alpha, including those with an
// unused fourth channel, are opaque.
Rgba16 DecodeRgba16(uint64_t v, uint32_t layout) {
    switch (layout) {
        case PixelLayoutIndex1: case PixelLayoutGray1: return Gray16(Expand1(uint32_t(v) & 1));
        case PixelLayoutIndex2: case PixelLayoutGray2: return Gray16(Expand2(uint32_t(v) & 3));
        case PixelLayoutIndex4: case PixelLayoutGray4: return Gray16(Expand4(uint32_t(v) & 15));
        case PixelLayoutIndex8: case PixelLayoutGray8: return Gray16(Expand8(Byte(v, 0)));
        case PixelLayoutGray16: return Gray16(Field16(v, 0));
        case PixelLayoutGrayAlpha8: {
            const uint32_t g = Expand8(Byte(v, 0));
            return {g, g, g, Expand8(Byte(v, 8))};
        }
        case PixelLayoutGrayAlpha16: {
            const uint32_t g = Field16(v, 0);
            return {g, g, g, Field16(v, 16)};
        }
        case PixelLayoutBGR444: case PixelLayoutBGRA4444: {
            const uint32_t x = uint32_t(v);
            // Both layouts share the colour fields; only number 15 takes alpha from bits 12 to 15.
            // The test uses the raw number, so it depends on the ids keeping their values.
            const uint32_t a = layout == 15 ? Expand4((x >> 12) & 15) : 0xFFFF;
            return {Expand4((x >> 8) & 15), Expand4((x >> 4) & 15), Expand4(x & 15), a};
        }
        case PixelLayoutBGR555: case PixelLayoutBGRA5551: {
            const uint32_t x = uint32_t(v);
            const uint32_t a = layout == 17 ? Expand1((x >> 15) & 1) : 0xFFFF;
            return {Expand5((x >> 10) & 31), Expand5((x >> 5) & 31), Expand5(x & 31), a};
        }
        case PixelLayoutBGR565: {
            const uint32_t x = uint32_t(v);
            return {Expand5((x >> 11) & 31), Expand6((x >> 5) & 63), Expand5(x & 31), 0xFFFF};
        }
        case PixelLayoutRGB8: return {Expand8(Byte(v, 0)), Expand8(Byte(v, 8)), Expand8(Byte(v, 16)), 0xFFFF};
        case PixelLayoutBGR8:
        case PixelLayoutBGRX8: return {Expand8(Byte(v, 16)), Expand8(Byte(v, 8)), Expand8(Byte(v, 0)), 0xFFFF};
        case PixelLayoutBGRA8:
            return {Expand8(Byte(v, 16)), Expand8(Byte(v, 8)), Expand8(Byte(v, 0)), Expand8(Byte(v, 24))};
        case PixelLayoutCMYK8: return Cmyk8ToRgba(Byte(v, 0), Byte(v, 8), Byte(v, 16), Byte(v, 24));
        case PixelLayoutRGB16: return {Field16(v, 0), Field16(v, 16), Field16(v, 32), 0xFFFF};
        case PixelLayoutBGR16: case PixelLayoutBGRX16: return {Field16(v, 32), Field16(v, 16), Field16(v, 0), 0xFFFF};
        case PixelLayoutBGRA16: return {Field16(v, 32), Field16(v, 16), Field16(v, 0), Field16(v, 48)};
        case PixelLayoutCMYK16: return Cmyk16ToRgba(Field16(v, 0), Field16(v, 16), Field16(v, 32), Field16(v, 48));
        case kLayoutRgba8:
            return {Expand8(Byte(v, 0)), Expand8(Byte(v, 8)), Expand8(Byte(v, 16)), Expand8(Byte(v, 24))};
        case kLayoutArgb8:
            return {Expand8(Byte(v, 8)), Expand8(Byte(v, 16)), Expand8(Byte(v, 24)), Expand8(Byte(v, 0))};
        case kLayoutKymc8: return Cmyk8ToRgba(Byte(v, 24), Byte(v, 16), Byte(v, 8), Byte(v, 0));
        case kLayoutRgba16: return {Field16(v, 0), Field16(v, 16), Field16(v, 32), Field16(v, 48)};
        case kLayoutArgb16: return {Field16(v, 16), Field16(v, 32), Field16(v, 48), Field16(v, 0)};
        case kLayoutKymc16: return Cmyk16ToRgba(Field16(v, 48), Field16(v, 32), Field16(v, 16), Field16(v, 0));
        default: return {0, 0, 0, 0xFFFF};
    }
}

inline uint64_t Fields16(uint64_t f0, uint64_t f1, uint64_t f2, uint64_t f3) {
    return f0 | (f1 << 16) | (f2 << 32) | (f3 << 48);
}

uint64_t EncodeRgba16(const Rgba16& p, uint32_t layout) {
    // At most 64 * 65535, just under 2^22, so each gray depth is one shift away. A mid gray of
    // 0x8000 gives 2^21: 1 in one bit, 2 in two, 8 in four, 128 in eight and 0x8000 in sixteen.
    const uint32_t lum = 21 * p.r + 27 * p.g + 16 * p.b;  // 64 x the 16-bit gray
    const uint32_t r8 = p.r >> 8, g8 = p.g >> 8, b8 = p.b >> 8, a8 = p.a >> 8;
    switch (layout) {
        case PixelLayoutIndex1: case PixelLayoutGray1: return lum >> 21;
        case PixelLayoutIndex2: case PixelLayoutGray2: return lum >> 20;
        case PixelLayoutIndex4: case PixelLayoutGray4: return lum >> 18;  // the top 4 of 16 gray bits
        case PixelLayoutIndex8: case PixelLayoutGray8: return lum >> 14;
        case PixelLayoutGray16: return lum >> 6;
        case PixelLayoutGrayAlpha8: return (lum >> 14) | (a8 << 8);
        case PixelLayoutGrayAlpha16: return (lum >> 6) | (uint64_t(p.a) << 16);
        case PixelLayoutBGR444: return (p.b >> 12) | ((p.g >> 12) << 4) | ((p.r >> 12) << 8);
        case PixelLayoutBGRA4444: return (p.b >> 12) | ((p.g >> 12) << 4) | ((p.r >> 12) << 8) | ((p.a >> 12) << 12);
        case PixelLayoutBGR555: return (p.b >> 11) | ((p.g >> 11) << 5) | ((p.r >> 11) << 10);
        case PixelLayoutBGRA5551: return (p.b >> 11) | ((p.g >> 11) << 5) | ((p.r >> 11) << 10) | ((p.a >> 15) << 15);
        case PixelLayoutBGR565: return (p.b >> 11) | ((p.g >> 10) << 5) | ((p.r >> 11) << 11);
        case PixelLayoutRGB8: return Bytes4(r8, g8, b8, 0);
        case PixelLayoutBGR8: case PixelLayoutBGRX8: case PixelLayoutBGRA8: return Bytes4(b8, g8, r8, a8);
        case PixelLayoutCMYK8: {
            const Ink ink = LightToInk(r8, g8, b8, 255);
            return Bytes4(ink.c, ink.m, ink.y, ink.k);
        }
        case PixelLayoutRGB16: return Fields16(p.r, p.g, p.b, 0);
        case PixelLayoutBGR16: case PixelLayoutBGRX16: return Fields16(p.b, p.g, p.r, 0);
        case PixelLayoutBGRA16: return Fields16(p.b, p.g, p.r, p.a);
        case PixelLayoutCMYK16: {
            const Ink ink = LightToInk(p.r, p.g, p.b, 0xFFFF);
            return Fields16(ink.c, ink.m, ink.y, ink.k);
        }
        case kLayoutRgba8: return Bytes4(r8, g8, b8, a8);
        case kLayoutArgb8: return Bytes4(a8, r8, g8, b8);
        case kLayoutKymc8: {
            const Ink ink = LightToInk(r8, g8, b8, 255);
            return Bytes4(ink.k, ink.y, ink.m, ink.c);
        }
        case kLayoutRgba16: return Fields16(p.r, p.g, p.b, p.a);
        case kLayoutArgb16: return Fields16(p.a, p.r, p.g, p.b);
        case kLayoutKymc16: {
            const Ink ink = LightToInk(p.r, p.g, p.b, 0xFFFF);
            return Fields16(ink.k, ink.y, ink.m, ink.c);
        }
        default: return 0;
    }
}

}  // namespace

uint32_t PixelToArgb32(uint32_t v, PixelFormat format) {
    const uint32_t layout = LayoutOf(format);
    switch (layout) {
        case PixelLayoutIndex1: case PixelLayoutGray1: return 0xFF000000u | ((v & 1) * 0xFFFFFFu);
        case PixelLayoutIndex2: case PixelLayoutGray2: return 0xFF000000u | ((v & 3) * 0x555555u);
        case PixelLayoutIndex4: case PixelLayoutGray4: return 0xFF000000u | ((v & 15) * 0x111111u);
        case PixelLayoutIndex8: case PixelLayoutGray8: return 0xFF000000u | ((v & 255) * 0x010101u);
        case PixelLayoutGray16: return 0xFF000000u | (((v >> 8) & 255) * 0x010101u);
        // Alpha moves from bits 8-15 to 24-31 while the gray byte is copied into all three
        // colours: 0x8040 becomes 0x80404040.
        case PixelLayoutGrayAlpha8: return ((v & 0xFF00) << 16) | ((v & 255) * 0x010101u);
        case PixelLayoutGrayAlpha16: return (v & 0xFF000000u) | (((v >> 8) & 255) * 0x010101u);
        case PixelLayoutBGR444: case PixelLayoutBGRA4444: {
            const uint32_t a = layout == 15 ? ((v >> 12) & 15) * 17 : 255;
            return Argb32(a, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
        }
        case PixelLayoutBGR555: case PixelLayoutBGRA5551: {
            const uint32_t a = layout == 17 ? ((v >> 15) & 1) * 255 : 255;
            // Times 33 writes the five bits twice and the shift keeps the top eight: 16 * 33 =
            // 528, and 528 >> 2 = 132, the same as (16 << 3) | (16 >> 2).
            return Argb32(a, (((v >> 10) & 31) * 33) >> 2, (((v >> 5) & 31) * 33) >> 2, ((v & 31) * 33) >> 2);
        }
        case PixelLayoutBGR565:
            return Argb32(255, (((v >> 11) & 31) * 33) >> 2, (((v >> 5) & 63) * 65) >> 4, ((v & 31) * 33) >> 2);
        case PixelLayoutRGB8: return Argb32(255, v & 255, (v >> 8) & 255, (v >> 16) & 255);
        case PixelLayoutBGR8: case PixelLayoutBGRX8: return 0xFF000000u | (v & 0xFFFFFFu);
        case PixelLayoutBGRA8: return v;
        case PixelLayoutCMYK8: return CmykToArgb32(v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24);
        case kLayoutRgba8: return (v & 0xFF00FF00u) | ((v & 255) << 16) | ((v >> 16) & 255);
        case kLayoutArgb8: return Argb32(v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24);
        case kLayoutKymc8: return CmykToArgb32(v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
        // Layouts with 16-bit colour channels need more than 32 bits and end here too;
        // ConvertPixel64 reads them.
        default: return 0;
    }
}

uint32_t PixelFromArgb32(uint32_t argb, PixelFormat format) {
    const uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    switch (LayoutOf(format)) {
        case PixelLayoutIndex1: case PixelLayoutGray1: return Gray8(r, g, b) >> 7;
        case PixelLayoutIndex2: case PixelLayoutGray2: return Gray8(r, g, b) >> 6;
        case PixelLayoutIndex4: case PixelLayoutGray4: return Gray8(r, g, b) >> 4;
        case PixelLayoutIndex8: case PixelLayoutGray8: return Gray8(r, g, b);
        // 16-bit gray keeps its historical weights (red 65, green 108, blue 84 of 257).
        case PixelLayoutGray16: return 65 * r + 108 * g + 84 * b;
        case PixelLayoutGrayAlpha8: return Gray8(r, g, b) | (a << 8);
        // The sum is widened before the division by 64, which keeps the fraction Gray8 would lose:
        // red 1 alone gives 21 * 257 >> 6 = 84, not 0.
        case PixelLayoutGrayAlpha16: return (((21 * r + 27 * g + 16 * b) * 257) >> 6) | ((a * 257) << 16);
        case PixelLayoutBGR444: return (b >> 4) | ((g >> 4) << 4) | ((r >> 4) << 8);
        case PixelLayoutBGRA4444: return (b >> 4) | ((g >> 4) << 4) | ((r >> 4) << 8) | ((a >> 4) << 12);
        case PixelLayoutBGR555: return (b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10);
        case PixelLayoutBGRA5551: return (b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10) | ((a >> 7) << 15);
        case PixelLayoutBGR565: return (b >> 3) | ((g >> 2) << 5) | ((r >> 3) << 11);
        case PixelLayoutRGB8: return Bytes4(r, g, b, 0);
        // The value goes through whole, so for the layouts without alpha the top byte still holds
        // it. FillPixels24 writes just the low three bytes.
        case PixelLayoutBGR8: case PixelLayoutBGRX8: case PixelLayoutBGRA8: return argb;
        case PixelLayoutCMYK8: {
            const Ink ink = LightToInk(r, g, b, 255);
            return Bytes4(ink.c, ink.m, ink.y, ink.k);
        }
        case kLayoutRgba8: return Bytes4(r, g, b, a);
        case kLayoutArgb8: return Bytes4(a, r, g, b);
        case kLayoutKymc8: {
            const Ink ink = LightToInk(r, g, b, 255);
            return Bytes4(ink.k, ink.y, ink.m, ink.c);
        }
        default: return 0;
    }
}

// The early return does more than save time: a trip through light would rewrite the inks. CMYK 50,
// 50, 50, 50 in 8 bits reads as light 155 and would come back as 0, 0, 0, 100.
uint64_t ConvertPixel64(uint64_t value, PixelFormat from, PixelFormat to) {
    if (from.IsSameAs(to)) return value;
    return EncodeRgba16(DecodeRgba16(value, LayoutOf(from)), LayoutOf(to));
}

// Splits the hue circle into six sectors. In each, one channel equals v, one sits at the floor p,
// and x runs between them; even sectors raise x, odd ones lower it. With full saturation and
// value, hue 16384 gives h6 = 98304, sector 1, f = 32768, and so red 32768, green 65535, blue 0.
uint64_t HsvToRgb16(uint64_t hsv) {
    const uint32_t h = Argb64Red(hsv), s = Argb64Green(hsv), v = Argb64Blue(hsv);
    const uint32_t h6 = h * 6;
    const uint32_t sector = h6 >> 16;
    const uint32_t f = h6 & 0xFFFF;
    const uint32_t fs = (sector & 1) ? f : 65536 - f;
    // 65536 stands for one, so the products reach at most 65536 * 65535, which still fits in 32
    // bits. A larger scale would overflow.
    const uint32_t p = ((65536 - s) * v) >> 16;
    const uint32_t x = ((65536 - ((fs * s) >> 16)) * v) >> 16;
    uint32_t r, g, b;
    switch (sector) {
        case 0: r = v; g = x; b = p; break;
        case 1: r = x; g = v; b = p; break;
        case 2: r = p; g = v; b = x; break;
        case 3: r = p; g = x; b = v; break;
        case 4: r = x; g = p; b = v; break;
        default: r = v; g = p; b = x; break;
    }
    return (hsv & 0xFFFF000000000000ull) | MakeArgb64(0, r, g, b);
}

// The inverse of HsvToRgb16, up to rounding. The order of the three channels names the sector, and
// the place of the middle one between low and top gives the fraction within it.
uint64_t RgbToHsv16(uint64_t argb) {
    const uint64_t alpha = argb & 0xFFFF000000000000ull;
    const uint32_t r = Argb64Red(argb), g = Argb64Green(argb), b = Argb64Blue(argb);
    // Grays have no hue and take 0 for hue and saturation. They must leave here, since top - low
    // is a divisor below.
    if (r == g && g == b) return alpha | r;

    uint32_t sector, top, mid, low;
    // The mix of strict and loose comparisons gives every tie a sector with top above low. Red
    // equal to green, both above blue, lands in sector 1: f starts at 65536, flips to 0, and the
    // hue is 65536 / 6 = 10922.
    if (r > g && g > b) {
        sector = 0; top = r; mid = g; low = b;
    } else if (g >= r && r > b) {
        sector = 1; top = g; mid = r; low = b;
    } else if (g > b && b >= r) {
        sector = 2; top = g; mid = b; low = r;
    } else if (b >= g && g >= r) {
        sector = 3; top = b; mid = g; low = r;
    } else if (b >= r && r > g) {
        sector = 4; top = b; mid = r; low = g;
    } else {
        sector = 5; top = r; mid = b; low = g;  // r > b >= g
    }
    uint32_t f = ((mid - low) << 16) / (top - low);
    if (sector & 1) f = 65536 - f;
    // The mask wraps a full turn to 0: pure red reaches sector 5 with f = 65536, and 6 * 65536 / 6
    // = 65536 becomes hue 0.
    const uint32_t h = (((sector << 16) + f) / 6) & 0xFFFF;
    const uint32_t s = 65535 - (low * 65535) / top;
    return alpha | MakeArgb64(0, h, s, top);
}

// keep and w add up to 256, so equal channels pass unchanged and the weights 0 and 256 return a or
// b exactly. Channels 0 and 255 at weight 128 give 255 * 128 >> 8 = 127.
uint32_t BlendArgb(uint32_t a, uint32_t b, int weight) {
    const uint32_t w = weight < 0 ? 0 : weight > 256 ? 256 : uint32_t(weight);
    const uint32_t keep = 256 - w;
    // Two channels per 32-bit lane pair: each product stays below 2^16, so lanes never carry.
    const uint32_t rb = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    // Alpha and green are shifted down first, so their products end up in the high byte of each
    // lane, which is where these channels belong; no shift back is needed.
    const uint32_t ag = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    return ag | rb;
}
