// CropRect: the part of a source image the user keeps, in pixels or in fractions of the image size,
// and its mapping through the eight orientations (quarter turns, mirrored or not) of the image.
// A plain value: copy it freely; one thread per object. Nothing here fails: rectangles outside the
// image are mapped as given, and coordinates beyond the 32-bit range are clamped before mapping.
// UpdateHash folds the value into a running 32-bit hash that stays the same in every build.
#pragma once

#include "foundation/geometry.h"

#include <cstdint>

class CropRect {
public:
    IxaRectF rect;        // x, y, width, height; the default rectangle (0, 0, -1, -1) until a crop is chosen
    int32_t absolute = 1; // 1: pixels; 0: fractions of the image width and height
    bool isSet = false;   // a crop has been chosen

    CropRect() = default;  // as after ResetAbsolute
    CropRect(const CropRect&) = default;
    CropRect& operator=(const CropRect&) = default;

    void ResetAbsolute();
    void ResetRelative();
    void SetAbsolute(const IxaRectF& pixels);
    void SetRelative(const IxaRectF& fractions);
    void SetRect(const IxaRectF& r);  // keeps the absolute flag

    // The rectangle as it lies in the image of width x height after `turns` clockwise quarter turns
    // (any integer; taken modulo 4) followed, when `mirror` is set, by a left-right flip. A relative
    // rectangle stays relative (fractions of the turned image), an absolute one stays in pixels.
    // A relative rectangle of an image with a zero side maps to zeros.
    CropRect Transformed(int32_t width, int32_t height, int32_t turns, bool mirror) const;

    // h := (h xor HashBytes(field)) rotated left by 11, plus 666, over each field in order; h starts
    // from *hash (0 when hash is null) and the result is stored back through it and returned.
    uint32_t UpdateHash(uint32_t* hash) const;
};
