/*
 * Converts points and rectangles between coordinate types and computes integer and float rectangle
 * overlaps, plus integer unions and margins. Integer rectangle arithmetic runs in 64 bits and
 * passes through one clamp before it is stored, while floating input is saturated first. The
 * static Intersect and Union copy their first argument and run the in-place method on the copy, so
 * both share one set of edge rules.
 */
#include "foundation/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int32_t ClampToInt32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A float-to-int conversion out of range is undefined; image sizes read from files can be anything.
int32_t SaturateToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    // Both limits are exact in double, so whatever passes these two tests is in range for the
    // cast.
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

}  // namespace

IxaPoint::IxaPoint(const IxaPointF& p) : x(SaturateToInt32(p.x)), y(SaturateToInt32(p.y)) {}

IxaPoint IxaPoint::operator/(int d) const
{
    if (d == 0)
        return IxaPoint(0, 0);
    // 64-bit so that the minimum divided by -1 clamps instead of overflowing.
    return IxaPoint(ClampToInt32(int64_t(x) / d), ClampToInt32(int64_t(y) / d));
}

IxaPointF::IxaPointF(const IxaPointD& p) : x(float(p.x)), y(float(p.y)) {}

// Rounds the edges outward, not the size: x 0.5 with width 1 spans 0.5 to 1.5, giving left 0,
// right 2 and width 2.
IxaRect::IxaRect(const IxaRectD& r)
{
    const int32_t left = SaturateToInt32(std::floor(r.x));
    const int32_t top = SaturateToInt32(std::floor(r.y));
    const int32_t right = SaturateToInt32(std::ceil(r.x + r.width));
    const int32_t bottom = SaturateToInt32(std::ceil(r.y + r.height));
    x = left;
    y = top;
    width = ClampToInt32(int64_t(right) - left);
    height = ClampToInt32(int64_t(bottom) - top);
}

void IxaRect::IntersectWith(const IxaRect& other)
{
    // Edges in 64 bits: x + width of two extreme 32-bit values does not fit in 32.
    const int64_t r = int64_t(x) + width, b = int64_t(y) + height;
    const int64_t oR = int64_t(other.x) + other.width, oB = int64_t(other.y) + other.height;
    // Strict comparisons keep touching edges apart: x 0, width 10 against x 10 fails because 10 <
    // 10 is false.
    if (other.y < b && other.x < r && x < oR && y < oB) {
        const int64_t nx = std::max(x, other.x), ny = std::max(y, other.y);
        x = int32_t(nx);
        y = int32_t(ny);
        width = ClampToInt32(std::min(r, oR) - nx);
        height = ClampToInt32(std::min(b, oB) - ny);
    } else {
        x = y = width = height = 0;
    }
}

IxaRect IxaRect::Intersect(const IxaRect& a, const IxaRect& b)
{
    IxaRect r = a;
    r.IntersectWith(b);
    return r;
}

void IxaRect::UnionWith(const IxaRect& other)
{
    const bool thisEmpty = width == 0 || height == 0;
    const bool otherEmpty = other.width == 0 || other.height == 0;
    // Testing the other side first leaves this rectangle unchanged when both are empty.
    if (otherEmpty)
        return;
    if (thisEmpty) {
        *this = other;
        return;
    }
    // The far edges must be taken before x and y move. {0, 0, 10, 10} with {20, 5, 10, 10} gives
    // {0, 0, 30, 15}.
    const int64_t r = std::max(int64_t(x) + width, int64_t(other.x) + other.width);
    const int64_t b = std::max(int64_t(y) + height, int64_t(other.y) + other.height);
    x = std::min(x, other.x);
    y = std::min(y, other.y);
    width = ClampToInt32(r - x);
    height = ClampToInt32(b - y);
}

IxaRect IxaRect::Union(const IxaRect& a, const IxaRect& b)
{
    IxaRect r = a;
    r.UnionWith(b);
    return r;
}

void IxaRect::Inflate(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Moving the left edge out by 1 and the right by 3 takes x 10, width 20 to x 9, width 24.
    x = ClampToInt32(int64_t(x) - left);
    y = ClampToInt32(int64_t(y) - top);
    width = ClampToInt32(int64_t(width) + left + right);
    height = ClampToInt32(int64_t(height) + top + bottom);
}

IxaRectF::IxaRectF(const IxaRectD& r) : x(float(r.x)), y(float(r.y)), width(float(r.width)), height(float(r.height))
{
}

void IxaRectF::IntersectWith(const IxaRectF& other)
{
    const float r = x + width, b = y + height;
    const float oR = other.x + other.width, oB = other.y + other.height;
    // A NaN in any field makes a comparison false, so the result is the zero rectangle.
    if (other.y < b && other.x < r && x < oR && y < oB) {
        const float nx = std::max(x, other.x), ny = std::max(y, other.y);
        x = nx;
        y = ny;
        width = std::min(r, oR) - nx;
        height = std::min(b, oB) - ny;
    } else {
        x = y = width = height = 0;
    }
}
