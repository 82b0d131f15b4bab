// Drawing on rasters at the same scale: blending a colour into a pixel under a combine mode, filled and
// outlined rectangles and lines, and rectangle copies between any two formats (IxaImage::BlitRect, the
// members are declared in image/ixa_image.h). This header holds the flags word those operations and the
// scaled copies share, and the fill runs.
// No locks: different destinations, or disjoint rectangles of one, may be drawn from different threads
// while sources are only read. Nothing reports an error: drawing is clipped to the destination, source
// rectangles to the source, and a blended fill whose scratch block cannot be allocated draws nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/ixa_image.h"

// The drawing flags word.
enum RasterFlags : uint32_t {
    kRasterModeMask = 0x0000F,        // combine mode, RasterCombineMode
    kRasterBlendAlpha = 0x00010,      // weigh by the alpha of the colour or of the source pixels
    kRasterKernelMask = 0x000E0,      // resampling kernel of the scaled copies
    kRasterKernelLinear = 0x00020,
    kRasterKernelLagrange = 0x00040,  // cubic Lagrange
    kRasterKernelBSpline = 0x00060,   // cubic B-spline (0x60 and above)
    kRasterWrap = 0x00100,            // wrap coordinates outside an image instead of clamping / dropping
    kRasterFillRect = 0x00200,        // DrawRect fills instead of outlining
    kRasterOpacityMask = 0x1FF000,    // opacity o (0-256): the weight the old destination pixel keeps
    kRasterOpacityShift = 12,
    kRasterOpacityNone = 0x100000,    // o = 256: blits draw nothing
};

// Combine modes (flags & kRasterModeMask). R, G, B per channel; "alpha 0" modes clear the alpha.
enum RasterCombineMode : uint32_t {
    kCombineReplace = 0,       // the colour, all four channels
    kCombineAdd = 1,           // min(255, old + new), alpha 0
    kCombineSubtract = 2,      // max(0, old - new), alpha 0
    kCombineAverage = 3,       // (old + new) / 2, alpha 0
    kCombineAddWrap = 4,       // (old + new) mod 256, alpha 0
    kCombineSubtractWrap = 5,  // (old - new) mod 256, alpha 0
    kCombineOr = 6,            // all 32 bits
    kCombineAnd = 7,
    kCombineXor = 8,
    kCombineMultiply = 9,      // (old x new) >> 8, alpha 0
    kCombineMin = 10,          // per byte, alpha included
    kCombineMax = 11,
    // 12-15 give 0
};

inline uint32_t RasterOpacity(uint32_t flags)
{
    return (flags & kRasterOpacityMask) >> kRasterOpacityShift;
}

// The combined value of a mode for an old and a new 32-bit ARGB colour, before any weighting.
uint32_t CombineArgb(uint32_t oldArgb, uint32_t newArgb, uint32_t mode);

// count copies of the low 2, 3, 4, 6 or 8 bytes of value (little-endian) from dest on. dest needs no
// alignment.
void FillPixels16(void* dest, uint64_t value, size_t count);
void FillPixels24(void* dest, uint64_t value, size_t count);
void FillPixels32(void* dest, uint64_t value, size_t count);
void FillPixels48(void* dest, uint64_t value, size_t count);
void FillPixels64(void* dest, uint64_t value, size_t count);
