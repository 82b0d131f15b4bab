#include "foundation/crop_rect.h"

#include "foundation/hash.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// One row per orientation: where a source pixel (x, y) lands, as
// X = cx * (W' - 1) + axx * x + axy * y and Y = cy * (H' - 1) + ayx * x + ayy * y.
// Row index: 4 * mirror + (4 - clockwise turns) % 4.
struct OrientationRow {
    int cx, cy, axx, ayx, axy, ayy;
};

const OrientationRow kOrientations[8] = {
    {0, 0, 1, 0, 0, 1},    // unchanged
    {0, 1, 0, -1, 1, 0},   // three clockwise turns
    {1, 1, -1, 0, 0, -1},  // half turn
    {1, 0, 0, 1, -1, 0},   // one clockwise turn
    {1, 0, -1, 0, 0, 1},   // mirrored
    {1, 1, 0, -1, -1, 0},  // three turns, then mirrored
    {0, 1, 1, 0, 0, -1},   // half turn, then mirrored (an upside-down flip)
    {0, 0, 0, 1, 1, 0},    // one turn, then mirrored (a transpose)
};

int64_t TruncateClamped(double value)
{
    if (std::isnan(value))
        return 0;
    const double limit = double(std::numeric_limits<int32_t>::max());
    return int64_t(std::trunc(std::clamp(value, -limit, limit)));
}

uint32_t RotateLeft(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

uint32_t FoldField(uint32_t hash, const void* bytes, uint64_t length)
{
    return RotateLeft(hash ^ HashBytes(bytes, length), 11) + 666u;
}

}  // namespace

void CropRect::ResetAbsolute()
{
    rect = IxaRectF();
    absolute = 1;
    isSet = false;
}

void CropRect::ResetRelative()
{
    rect = IxaRectF();
    absolute = 0;
    isSet = false;
}

void CropRect::SetAbsolute(const IxaRectF& pixels)
{
    rect = pixels;
    absolute = 1;
    isSet = true;
}

void CropRect::SetRelative(const IxaRectF& fractions)
{
    rect = fractions;
    absolute = 0;
    isSet = true;
}

void CropRect::SetRect(const IxaRectF& r)
{
    rect = r;
    isSet = true;
}

CropRect CropRect::Transformed(int32_t width, int32_t height, int32_t turns, bool mirror) const
{
    double x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    if (!absolute) {
        x *= width;
        w *= width;
        y *= height;
        h *= height;
    }
    const int clockwise = ((turns % 4) + 4) % 4;
    const bool swapsSides = (clockwise & 1) != 0;
    const int64_t turnedWidth = swapsSides ? height : width;
    const int64_t turnedHeight = swapsSides ? width : height;
    const OrientationRow& row = kOrientations[(mirror ? 4 : 0) + (4 - clockwise) % 4];

    // The first and last pixel inside the rectangle are mapped rather than its edges, so that the
    // exclusive right edge never turns into an off-by-one on the mirrored side.
    const int64_t x0 = TruncateClamped(x), y0 = TruncateClamped(y);
    const int64_t x1 = TruncateClamped(x + w - 1), y1 = TruncateClamped(y + h - 1);
    auto mapX = [&](int64_t px, int64_t py) { return row.cx * (turnedWidth - 1) + row.axx * px + row.axy * py; };
    auto mapY = [&](int64_t px, int64_t py) { return row.cy * (turnedHeight - 1) + row.ayx * px + row.ayy * py; };
    const int64_t ax = mapX(x0, y0), ay = mapY(x0, y0);
    const int64_t bx = mapX(x1, y1), by = mapY(x1, y1);

    double nx = double(std::min(ax, bx));
    double ny = double(std::min(ay, by));
    double nw = double(std::max(ax, bx) - std::min(ax, bx) + 1);
    double nh = double(std::max(ay, by) - std::min(ay, by) + 1);
    if (!absolute) {
        // An image without pixels has no fractions; zeros beat the NaNs a division would spread.
        auto fraction = [](double v, int64_t size) { return size > 0 ? v / double(size) : 0.0; };
        nx = fraction(nx, turnedWidth);
        nw = fraction(nw, turnedWidth);
        ny = fraction(ny, turnedHeight);
        nh = fraction(nh, turnedHeight);
    }
    CropRect result;
    result.rect = IxaRectF(float(nx), float(ny), float(nw), float(nh));
    result.absolute = absolute ? 1 : 0;
    result.isSet = isSet;
    return result;
}

uint32_t CropRect::UpdateHash(uint32_t* hash) const
{
    uint32_t h = hash ? *hash : 0;
    h = FoldField(h, &rect.x, sizeof rect.x);
    h = FoldField(h, &rect.y, sizeof rect.y);
    h = FoldField(h, &rect.width, sizeof rect.width);
    h = FoldField(h, &rect.height, sizeof rect.height);
    h = FoldField(h, &absolute, sizeof absolute);
    const uint8_t setByte = isSet ? 1 : 0;
    h = FoldField(h, &setByte, 1);
    if (hash)
        *hash = h;
    return h;
}
