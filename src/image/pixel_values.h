// Single pixel values and their conversions between `PixelFormat` layouts and the two interchange
// forms: 32-bit ARGB (0xAARRGGBB, the layout of PixelLayoutBGRA8) and 64-bit ARGB with 16-bit channels
// (alpha 48-63, red 32-47, green 16-31, blue 0-15; the layout of PixelLayoutBGRA16).
// Every function is pure (reads only its arguments and the format table), allocates nothing and may be
// called from any thread; they sit on per-pixel paths. Layouts a function cannot read give 0 (or
// opaque black in 64 bits), layouts it cannot write give 0. Value bits beyond the source format's
// width are ignored, except that ConvertPixel64 between the same formats returns the value as it is.
// Channels widen by repeating their bits (8 to 16: x 257) and narrow to their top bits;
// gray from colour is (21 R + 27 G + 16 B) / 64; CMYK is ink (0 = none).
#pragma once

#include <cstdint>

#include "image/pixel_format.h"

// Hue/saturation/value pixels use the 64-bit layout with hue (0-65535 for a full turn) in the red
// field, saturation in the green field and value in the blue field; alpha stays alpha.
uint32_t PixelToArgb32(uint32_t value, PixelFormat format);
uint32_t PixelFromArgb32(uint32_t argb, PixelFormat format);
uint64_t ConvertPixel64(uint64_t value, PixelFormat from, PixelFormat to);
uint64_t HsvToRgb16(uint64_t hsv);
uint64_t RgbToHsv16(uint64_t argb);
// Per channel (a x (256 - weight) + b x weight) >> 8; weights outside 0-256 are clamped.
uint32_t BlendArgb(uint32_t a, uint32_t b, int weight);

// Building and taking apart 64-bit ARGB values.
constexpr uint64_t MakeArgb64(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (uint64_t(a & 0xFFFF) << 48) | (uint64_t(r & 0xFFFF) << 32) | (uint64_t(g & 0xFFFF) << 16) |
           uint64_t(b & 0xFFFF);
}
constexpr uint32_t Argb64Alpha(uint64_t v) { return uint32_t(v >> 48) & 0xFFFF; }
constexpr uint32_t Argb64Red(uint64_t v) { return uint32_t(v >> 32) & 0xFFFF; }
constexpr uint32_t Argb64Green(uint64_t v) { return uint32_t(v >> 16) & 0xFFFF; }
constexpr uint32_t Argb64Blue(uint64_t v) { return uint32_t(v) & 0xFFFF; }
