/*
 * Paints a two-grey checkerboard into 3- or 4-byte images, over a rectangle, the whole image or
 * what surrounds a rectangle. The cell size is one process-wide power of two, set from a display
 * scale, and the other fills all go through FillCheckerboardRect.
 */
#include "navigator/checkerboard.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "image/ixa_image.h"

namespace {

std::atomic<int> s_checkerShift{3};

}  // namespace

void SetCheckerboardScale(double scaleFactor)
{
    double rounded = std::trunc(scaleFactor + 0.5);
    // A factor of 0 (or a NaN from a window not yet shown) would take the logarithm of a negative number.
    if (!(rounded >= 1.0))
        rounded = 1.0;
    if (rounded > 1024.0)
        rounded = 1024.0;
    // Rounds eight pixels times the scale up to a power of two: scale 1 gives shift 3 (8 pixels),
    // 2 gives 4, and 3 gives 5 (32, not 24).
    s_checkerShift = int(std::trunc(std::log2(rounded * 8 - 1))) + 1;
}

int GetCheckerboardShift()
{
    return s_checkerShift;
}

void FillCheckerboardRect(IxaImage& image, const IxaRect& rect)
{
    if (!image.HasPixels())
        return;
    IxaRect r = IxaRect::Intersect(rect, IxaRect(0, 0, image.GetWidth(), image.GetHeight()));
    if (r.height <= 0 || r.width <= 0)
        return;
    const int bytes = image.GetFormat().GetBytesPerPixel();
    if (bytes != 3 && bytes != 4)
        return;
    // Read once, so a scale change during the fill cannot mix cell sizes.
    const int shift = s_checkerShift;
    const int cell = 1 << shift;
    const int64_t imageHeight = image.GetHeight();
    for (int y = r.y; y < r.y + r.height; ++y) {
        uint8_t* row = image.GetRow(y) + int64_t(r.x) * bytes;
        // Four-byte images darken downwards, by 24 halfway and at most 47. Using the image's
        // height, not the rectangle's, lets partial fills match.
        const int darkening = bytes == 4 ? int(48 * int64_t(y) / imageHeight) : 0;
        const uint8_t greys[2] = {uint8_t(kCheckerGreyDark - darkening), uint8_t(kCheckerGreyLight - darkening)};
        for (int x = r.x; x < r.x + r.width; ++x, row += bytes) {
            // Image coordinates pick the grey, so neighbouring fills join without a seam.
            const uint8_t g = greys[((x & cell) ^ (y & cell)) >> shift];
            row[0] = row[1] = row[2] = g;
            if (bytes == 4)
                row[3] = 0;
        }
    }
}

void FillCheckerboard(IxaImage& image)
{
    FillCheckerboardRect(image, IxaRect(0, 0, image.GetWidth(), image.GetHeight()));
}

void FillCheckerboardOutside(IxaImage& image, const IxaRect& rect)
{
    const int w = image.GetWidth(), h = image.GetHeight();
    // 64-bit sums keep a far-off rectangle from overflowing.
    const int64_t right = int64_t(rect.x) + rect.width, bottom = int64_t(rect.y) + rect.height;
    FillCheckerboardRect(image, IxaRect(0, 0, w, rect.y));
    FillCheckerboardRect(image, IxaRect(0, rect.y, rect.x, rect.height));
    FillCheckerboardRect(image, IxaRect(int32_t(std::min<int64_t>(right, w)), rect.y,
                                        int32_t(std::max<int64_t>(0, w - right)), rect.height));
    FillCheckerboardRect(image, IxaRect(0, int32_t(std::min<int64_t>(bottom, h)), w,
                                        int32_t(std::max<int64_t>(0, h - bottom))));
}
