// ShiftRect: moves a rectangle by an offset taken from a filter's unbounded integer parameters.
// Pure and thread-free. Coordinates saturate at the 32-bit range instead of wrapping, so an absurd
// offset gives a rectangle far outside the image (read as edge pixels or refused by GetLines), never
// undefined arithmetic.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/geometry.h"

inline int32_t SaturateToInt32(int64_t value)
{
    constexpr int64_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int64_t highest = std::numeric_limits<int32_t>::max();
    return int32_t(value < lowest ? lowest : value > highest ? highest : value);
}

inline void ShiftRect(IxaRect& rect, int32_t dx, int32_t dy)
{
    rect.x = SaturateToInt32(int64_t(rect.x) + dx);
    rect.y = SaturateToInt32(int64_t(rect.y) + dy);
}
