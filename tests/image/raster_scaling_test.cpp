/*
 * Checks resampling from the inside out: kernel weights first, then single samples and area
 * averages, then whole scaled blits, and last Rescale and Convert, which replace an image's own
 * pixels. Enlargements are compared with one sample per destination pixel, reductions with block
 * means, AverageArea or the pamscale tool. Two fixed-point scales run through the tests: sample
 * positions are 16.16, areas are in 1/1024 pixel. The bits 0xE0 of the flags select the kernel,
 * with 0 for point sampling, 0x20 linear, 0x40 Lagrange and 0x60 B-spline; the others keep their
 * drawing meaning.
 */
#include "image/raster_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include <gtest/gtest.h>

#include "image/pixel_values.h"
#include "image/raster_drawing.h"
#include "raster_test_images.h"
#include "support/test_support.h"

namespace {

using rastertest::DifferingColours;

TEST(RasterScaling, KernelWeights)
{
    // Distances are 16.16 and a weight of 16384 stands for 1. Half a pixel away, linear gives 8192
    // and Lagrange 9/16, which is 9216; at 1.5 pixels Lagrange is -1/16, or -1024. The B-spline's
    // 2/3 and 1/6 are cut to 10922 and 2730. The point kernel includes +0x8000 but not -0x8000, so
    // a position halfway between two pixels counts for just one of them.
    const struct {
        int32_t distance;
        uint32_t flags;
        int32_t weight;
    } cases[] = {
        {0, 0x00, 16384},       {0x8000, 0x00, 16384},   {-0x7FFF, 0x00, 16384}, {-0x8000, 0x00, 0},
        {0x8000, 0x20, 8192},   {-0x4000, 0x30, 12288},  {0x10000, 0x20, 0},     {0, 0x40, 16384},
        {0x10000, 0x40, 0},     {0x8000, 0x40, 9216},    {0x18000, 0x40, -1024}, {0x20000, 0x40, 0},
        {0, 0x60, 10922},       {0x10000, 0x60, 2730},   {-0x10000, 0xE0, 2730}, {0x20000, 0x60, 0},
        {0x10000, 0x5F, 0},  // mode and alpha bits do not move the kernel: 0x5F is still Lagrange
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResampleKernelWeight(c.distance, c.flags), c.weight)
            << "distance " << c.distance << " flags " << c.flags;
}

void Randomize(IxaImage& image, uint32_t seed)
{
    std::mt19937 random(seed);
    rastertest::FillRandom(image, random);
}

// The reference for EnlargeBlit: one sample per destination pixel, taken and stored one by one
// with SetPixelBlended(64).
void PerPixelEnlarge(const IxaImage& source, const IxaRectF& f, IxaImage& dest, int dx, int dy, int dw, int dh,
                     uint32_t flags)
{
    // The step is cut to a whole 1/65536: 9 source pixels over 37 destination pixels give 589824 /
    // 37 = 15941. Pixel k samples x0 + k * sx, the start of its span and not its centre. The
    // scaler has to use the same rounding and the same origin, or point samples near a pixel
    // boundary would differ.
    const int64_t sx = int64_t(std::trunc(double(f.width) * 65536 + 0.5)) / dw;
    const int64_t sy = int64_t(std::trunc(double(f.height) * 65536 + 0.5)) / dh;
    const int64_t x0 = int64_t(std::trunc(double(f.x) * 65536 + 0.5));
    const int64_t y0 = int64_t(std::trunc(double(f.y) * 65536 + 0.5));
    const bool kernel = (flags & 0xE0) != 0;
    const bool wide = source.GetFormat().GetBitsPerPixel() > 32;
    for (int i = 0; i < dh; ++i)
        for (int k = 0; k < dw; ++k) {
            const int tx = dx + k, ty = dy + i;
            // Skipping a pixel outside the destination leaves k and i counting from the unclipped
            // corner, so clipping never shifts the sampling positions of the pixels that remain.
            if (tx < 0 || ty < 0 || tx >= dest.GetWidth() || ty >= dest.GetHeight())
                continue;
            const int64_t x16 = x0 + k * sx, y16 = y0 + i * sy;
            if (!wide) {
                const uint32_t c = kernel ? source.GetPixelBicubic(x16, y16, flags)
                                          : source.GetPixel(int(x16 >> 16), int(y16 >> 16));
                dest.SetPixelBlended(tx, ty, c, flags);
            } else {
                // Both calls return the sample in the source's own format, so it is converted to
                // 64-bit ARGB before the blend, which expects that layout.
                const uint64_t raw = kernel ? source.GetPixelBicubic64(x16, y16, flags)
                                            : source.GetPixelRaw64(int(x16 >> 16), int(y16 >> 16));
                dest.SetPixelBlended64(tx, ty, ConvertPixel64(raw, source.GetFormat(), PixelFormat(27)), flags);
            }
        }
}

TEST(RasterScaling, EnlargementsEqualPerPixelSampling)
{
    // Several targets start at negative offsets or are larger than the 36 x 28 destination, so
    // clipping is exercised along with each kernel. The fractional rectangles give a start between
    // two source pixels.
    const struct {
        const char* what;
        int sourceId, destId;
        IxaRectF f;
        int dx, dy, dw, dh;
        uint32_t flags;
    } cases[] = {
        {"point sampled copy", 22, 22, {1, 2, 9, 5}, -3, 1, 37, 23, 0},
        {"point sampled copy into the alpha sibling", 22, 21, {0, 0, 13, 9}, 0, 0, 40, 30, 0},
        {"point sampled 24-bit", 20, 20, {0.5f, 0.25f, 12, 8}, 2, -2, 31, 29, 0},
        {"point sampled 48-bit", 25, 25, {0, 0, 13, 9}, 0, 0, 27, 19, 0},
        {"point sampled blend into 24-bit", 22, 20, {0, 0, 13, 9}, 0, 0, 40, 30, 0x10 | (40u << 12)},
        {"point sampled to 24-bit BGR", 22, 19, {0, 0, 13, 9}, 0, 0, 40, 30, 0},
        {"point sampled conversion", 20, 10, {0, 0, 13, 9}, 0, 0, 40, 30, 0},
        {"point sampled packed", 9, 9, {0, 0, 13, 9}, 1, 0, 40, 30, 0},
        {"linear", 22, 22, {1.5f, 0.25f, 10.3f, 8.1f}, 0, 0, 40, 30, 0x20},
        {"cubic Lagrange", 20, 22, {0, 0, 13, 9}, -5, 0, 40, 30, 0x40},
        {"B-spline wrapped", 22, 22, {0, 0, 13, 9}, 0, 0, 40, 30, 0x160},
        {"Lagrange with alpha", 22, 20, {0, 0, 13, 9}, 0, 3, 40, 30, 0x50},
        {"16-bit linear", 27, 27, {0, 0, 13, 9}, 0, 0, 40, 30, 0x20},
        {"16-bit B-spline into 8-bit", 25, 22, {2, 1, 9, 7}, 0, 0, 40, 30, 0x60},
        {"16-bit Lagrange with alpha", 27, 27, {0, 0, 13, 9}, 0, 0, 40, 30, 0x50},
    };
    for (const auto& c : cases) {
        IxaImage source(13, 9, PixelFormat(c.sourceId));
    Randomize(source, 11);
        IxaImage dest(36, 28, PixelFormat(c.destId));
    Randomize(dest, 12);
        IxaImage expected;
        // Both images start from the same noise, since blending depends on what is already there
        // and clipped areas have to stay as they were.
        rastertest::CopyImage(dest, expected);
        source.EnlargeBlit(c.f, dest, c.dx, c.dy, c.dw, c.dh, c.flags);
        PerPixelEnlarge(source, c.f, expected, c.dx, c.dy, c.dw, c.dh, c.flags);
        const std::string diff = DifferingColours(dest, expected, !source.GetFormat().HasAlpha());
        EXPECT_TRUE(diff.empty()) << c.what << "\n" << diff;
    }
}

TEST(RasterScaling, BicubicSamples)
{
    IxaImage ramp(2, 1, PixelFormat(10));
    ramp.SetPixelRaw(0, 0, 0);
    ramp.SetPixelRaw(1, 0, 200);
    // Linear weights of one half each give 100 = 0x64. At 0x10000 the position is exactly pixel 1,
    // whose weight is 1, so the missing neighbour to its right has no influence.
    EXPECT_EQ(ramp.GetPixelBicubic(0x8000, 0, 0x20), 0xFF646464u) << "halfway between 0 and 200";
    EXPECT_EQ(ramp.GetPixelBicubic(0x10000, 0, 0x20), 0xFFC8C8C8u);
    EXPECT_EQ(ramp.GetPixelBicubic64(0x8000, 0, 0x20), 100u) << "in the image's own format";

    IxaImage wide(2, 1, PixelFormat(25));
    wide.SetPixelRaw64(0, 0, 0);
    wide.SetPixelRaw64(1, 0, 0x200030004000ull);
    // The result is halved within each 16-bit field: 0x2000, 0x3000 and 0x4000 become 0x1000,
    // 0x1800 and 0x2000, with no bits carried from one field to the next.
    EXPECT_EQ(wide.GetPixelBicubic64(0x8000, 0, 0x20), 0x100018002000ull);
}

// The four taps' weights at -1, 0, 1, 2 for a position f (0 <= f < 1) past tap 0, written from the
// kernels' definitions rather than from the scaler's piecewise forms: the Lagrange basis polynomials of
// the nodes -1, 0, 1, 2, and the segments of the uniform cubic B-spline.
void CubicWeights(bool bSpline, double f, double w[4])
{
    if (bSpline) {
        const double g = 1 - f;
        w[0] = g * g * g / 6;
        w[1] = (3 * f * f * f - 6 * f * f + 4) / 6;
        w[2] = (-3 * f * f * f + 3 * f * f + 3 * f + 1) / 6;
        w[3] = f * f * f / 6;
    } else {
        w[0] = -f * (f - 1) * (f - 2) / 6;
        w[1] = (f + 1) * (f - 1) * (f - 2) / 2;
        w[2] = -(f + 1) * f * (f - 2) / 2;
        w[3] = (f + 1) * f * (f - 1) / 6;
    }
}

// Cubic samples of 8-bit and 16-bit ARGB noise beside the same sums in double precision, at positions
// at several phases inside and at the borders (where taps repeat the edge pixel), one sample at a time
// and through a 4x enlargement. The scaler's integer weights (1/16384, cut toward zero) and its final
// shift may move a sample by at most the bound worked out here for each one: per tap the cut of both
// weights times the sample, and one level for the shift.
TEST(RasterScaling, CubicSamplesFollowTheKernelFormulas)
{
    constexpr double e = 1.0 / 16384;
    std::mt19937 random(29);
    IxaImage narrow(9, 7, PixelFormat(22)), wide(9, 7, PixelFormat(27));
    rastertest::FillRandom(narrow, random);
    rastertest::FillRandom(wide, random);

    // Channel c (blue, green, red, alpha) of source pixel (x, y), clamped to the image.
    auto sample = [](const IxaImage& image, int x, int y, int c) {
        // Clamping repeats the edge pixel for taps that fall outside, the border rule that the
        // scaler's results are held to here.
        x = std::clamp(x, 0, image.GetWidth() - 1);
        y = std::clamp(y, 0, image.GetHeight() - 1);
        if (image.GetFormat().GetBitsPerPixel() > 32)
            return double((image.GetPixelRaw64(x, y) >> (16 * c)) & 0xFFFF);
        return double((image.GetPixelRaw(x, y) >> (8 * c)) & 0xFF);
    };
    // Checks one result against the formula at the 16.16 position (x16, y16).
    auto check = [&](const IxaImage& image, bool bSpline, int64_t x16, int64_t y16, uint64_t result) {
        const bool isWide = image.GetFormat().GetBitsPerPixel() > 32;
        const int bits = isWide ? 16 : 8;
        const double top = isWide ? 65535 : 255;
        double wx[4], wy[4];
        CubicWeights(bSpline, double(x16 & 0xFFFF) / 65536, wx);
        CubicWeights(bSpline, double(y16 & 0xFFFF) / 65536, wy);
        // The first of the four taps lies one pixel before the pixel that holds the position, so
        // the taps cover x0 to x0 + 3 with weights in that order.
        const int x0 = int(x16 >> 16) - 1, y0 = int(y16 >> 16) - 1;
        for (int c = 0; c < 4; ++c) {
            double exact = 0, bound = 1;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    const double p = sample(image, x0 + j, y0 + i, c);
                    exact += wy[i] * wx[j] * p;
                    // The 8-bit sums also shift each weight product down by 10 bits.
                    bound += p * ((std::fabs(wy[i]) + std::fabs(wx[j]) + e) * e + (isWide ? 0 : 1.0 / (1 << 18)));
                }
            const double got = double((result >> (bits * c)) & uint64_t(top));
            // Lagrange has negative outer weights, so a sum over noise can fall below 0 or above
            // the top value. The result has to be limited to the channel's range, not wrapped.
            const double want = std::clamp(exact, 0.0, top);
            EXPECT_NEAR(got, want, bound) << (bSpline ? "B-spline" : "Lagrange") << " at " << x16 / 65536.0 << ", "
                                          << y16 / 65536.0 << " channel " << c;
        }
    };

    for (const bool bSpline : {false, true}) {
        const uint32_t flags = bSpline ? 0x60 : 0x40;
        for (const double fy : {0.0, 0.3, 0.5}) {
            for (const double fx : {0.0, 0.125, 0.25, 0.5, 0.6875, 0.9}) {
                // With a width of 9, column 0 lacks a tap on the left, columns 7 and 8 lack some
                // on the right, and column 3 has them all. The rows used with them stay inside the
                // image; the top and bottom borders are reached by the enlargement below.
                for (const int x : {0, 3, 7, 8}) {
                    // The fraction is cut to 1/65536 here, and the check derives its weights from
                    // the resulting position, so the cut adds no error of its own.
                    const int64_t x16 = (int64_t(x) << 16) + int64_t(fx * 65536);
                    const int64_t y16 = (int64_t(x % 5 + 1) << 16) + int64_t(fy * 65536);
                    check(narrow, bSpline, x16, y16, narrow.GetPixelBicubic(x16, y16, flags));
                    check(wide, bSpline, x16, y16, wide.GetPixelBicubic64(x16, y16, flags));
                }
            }
        }
        // Four destination pixels per source pixel: destination k samples source position k / 4.
        for (const IxaImage* source : {&narrow, &wide}) {
            // Nine columns over 36 give a step of exactly 16384, so destination column x sits at x
            // << 14 and no rounding of the step blurs the comparison.
            IxaImage dest(36, 28, source->GetFormat());
            source->EnlargeBlit(IxaRectF(0, 0, 9, 7), dest, 0, 0, 36, 28, flags);
            for (int y = 0; y < 28; ++y)
                for (int x = 0; x < 36; ++x)
                    check(*source, bSpline, int64_t(x) << 14, int64_t(y) << 14,
                          source == &wide ? dest.GetPixelRaw64(x, y) : dest.GetPixelRaw(x, y));
        }
    }
}

// Pixel x of a wide ramp: its position in the red, green and blue bytes.
uint32_t RampColour(int x)
{
    return 0xFF000000u | uint32_t(x);
}

TEST(RasterScaling, SixteenDotSixteenPositionsAre64Bit)
{
    // 40000 pixels: 40000 x 65536 does not fit 31 bits.
    IxaImage source(40000, 1, PixelFormat(22));
    for (int x = 0; x < 40000; ++x)
        source.SetPixelRaw(x, 0, RampColour(x));

    for (uint32_t flags : {0u, 0x20u}) {
        IxaImage reduced;
        rastertest::CopyImage(source, reduced);
        // The step is exactly 400 pixels, so both point sampling and the linear kernel must return
        // source pixel k * 400 unmixed. From column 82 on, at source position 32800, a signed
        // 32-bit 16.16 position would have overflowed.
        ASSERT_TRUE(reduced.Rescale(100, 1, flags));
        ASSERT_EQ(reduced.GetWidth(), 100);
        for (int k = 0; k < 100; ++k)
            ASSERT_EQ(reduced.GetPixelRaw(k, 0), RampColour(k * 400)) << "column " << k << " flags " << flags;
    }
    EXPECT_EQ(source.GetPixelBicubic(int64_t(39999) << 16, 0, 0), RampColour(39999));
    EXPECT_EQ(source.GetPixelBicubic(int64_t(35000) << 16, 0, 0x20), RampColour(35000));

    // A 16-bit source through the field-wise kernel.
    IxaImage wide(40000, 1, PixelFormat(27));
    for (int x = 0; x < 40000; ++x)
        wide.SetPixelRaw64(x, 0, 0xFFFF000000000000ull | uint64_t(x));
    IxaImage out(100, 1, PixelFormat(27));
    // The position is stored in the lowest 16-bit field. The checked columns include 88 and 99, at
    // source pixels 35200 and 39600, beyond the signed 32-bit range of 16.16.
    wide.EnlargeBlit(IxaRectF(0, 0, 40000, 1), out, 0, 0, 100, 1, 0x20);
    for (int k = 0; k < 100; k += 11)
        EXPECT_EQ(out.GetPixelRaw64(k, 0), 0xFFFF000000000000ull | uint64_t(k * 400)) << "column " << k;
}

TEST(RasterScaling, AreaAverageOfACheckerboard)
{
    IxaImage board(2, 2, PixelFormat(22));
    board.SetPixelRaw(0, 0, 0xFF000000);
    board.SetPixelRaw(1, 0, 0xFFFFFFFF);
    board.SetPixelRaw(0, 1, 0xFFFFFFFF);
    board.SetPixelRaw(1, 1, 0xFF000000);
    // Two white and two black pixels average 127.5, cut to 0x7F. The area starting at 768 takes a
    // quarter of the black pixel and three quarters of the white one, 191.25 cut to 0xBF. An area
    // of zero width has nothing to divide by and yields 0.
    EXPECT_EQ(board.AverageArea(0, 0, 2048, 2048), 0xFF7F7F7Fu);
    EXPECT_EQ(board.AverageArea(0, 0, 1024, 1024), 0xFF000000u);
    EXPECT_EQ(board.AverageArea(512, 0, 1024, 1024), 0xFF7F7F7Fu) << "half of each of two pixels";
    EXPECT_EQ(board.AverageArea(768, 0, 1024, 512), 0xFFBFBFBFu) << "three quarters white";
    EXPECT_EQ(board.AverageArea(0, 0, 0, 1024), 0u);

    IxaImage wide(2, 2, PixelFormat(27));
    wide.SetPixelRaw64(0, 0, 0xFFFF000000000000ull);
    wide.SetPixelRaw64(1, 0, 0xFFFFFFFFFFFFFFFFull);
    wide.SetPixelRaw64(0, 1, 0xFFFFFFFFFFFFFFFFull);
    wide.SetPixelRaw64(1, 1, 0xFFFF000000000000ull);
    EXPECT_EQ(wide.AverageArea64(0, 0, 2048, 2048), 0xFFFF7FFF7FFF7FFFull);
}

TEST(RasterScaling, LargeReductionsKeepWhiteWhite)
{
    // 400 x 400 = 160000 source pixels per destination pixel: 32-bit sums overflow ten times over.
    IxaImage white(4000, 4000, PixelFormat(20));
    ASSERT_TRUE(white.HasPixels());
    // White leaves no room for error: a lost carry, or weights that do not add up to the divisor,
    // would show as a value below 255.
    white.Fill(0xFFFFFFFF);
    IxaImage small(10, 10, PixelFormat(20));
    small.Fill(0);
    white.StretchBlitTo(small, 0, 0, 10, 10, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(small.GetPixel(x, y), 0xFFFFFFFFu) << x << "," << y;
    // The area alone is 409600 x 409600 units, about 1.7e11, which exceeds 32 bits even before a
    // sample is multiplied in.
    EXPECT_EQ(white.AverageArea(1000 * 1024, 0, 400 * 1024, 400 * 1024), 0xFFFFFFFFu);

    IxaImage white16(2000, 2000, PixelFormat(27));
    ASSERT_TRUE(white16.HasPixels());
    white16.Fill(0xFFFFFFFF);
    // 2000 / 3 is not a whole number, so the averages include partly covered pixels at the edges,
    // and those fractions must still add up to full white.
    IxaImage small16(3, 3, PixelFormat(27));
    white16.StretchBlitTo(small16, 0, 0, 3, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            ASSERT_EQ(small16.GetPixelRaw64(x, y), ~0ull) << x << "," << y;
}

TEST(RasterScaling, ScaledBlitChoosesItsPath)
{
    IxaImage source(100, 100, PixelFormat(22));
    Randomize(source, 3);

    // Same size with mode 1 adds the source once.
    IxaImage once(100, 100, PixelFormat(22));
    once.Fill(0x00010203);
    IxaImage flat(100, 100, PixelFormat(22));
    flat.Fill(0x00102030);
    flat.StretchBlitTo(once, 0, 0, 100, 100, 1);
    // A second pass over the pixel would give 0x00214263, so the exact sum shows that a blending
    // blit of equal size draws once.
    EXPECT_EQ(once.GetPixelRaw(50, 50), 0x00112233u);

    // Halving averages 2 x 2 blocks, each channel rounded down.
    IxaImage half(50, 50, PixelFormat(22));
    source.StretchBlitTo(half, 0, 0, 50, 50, 0);
    for (int y = 0; y < 50; y += 7)
        for (int x = 0; x < 50; x += 3) {
            uint32_t expected = 0;
            // Channels are summed one by one, alpha included, and the division drops the
            // remainder; the blit has to round the same way for an exact match.
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 0;
                for (int i = 0; i < 4; ++i)
                    sum += (source.GetPixelRaw(2 * x + (i & 1), 2 * y + (i >> 1)) >> shift) & 0xFF;
                expected |= (sum / 4) << shift;
            }
            ASSERT_EQ(half.GetPixelRaw(x, y), expected) << x << "," << y;
        }

    // 30 x 30 is an area average: each pixel is AverageArea of its 1/1024-pixel area.
    IxaImage third(30, 30, PixelFormat(22));
    source.StretchBlitTo(third, 0, 0, 30, 30, 0);
    const double k = 100.0 / 30;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            // Each width is the difference of two cut edges, not a cut width, so neighbours meet
            // without gap or overlap: column 0 covers 0 to 3413 and column 1 goes from 3413 to
            // 6826.
            const int64_t ax = int64_t(x * 1024 * k), bx = int64_t((x + 1) * 1024 * k);
            const int64_t ay = int64_t(y * 1024 * k), by = int64_t((y + 1) * 1024 * k);
            ASSERT_EQ(third.GetPixelRaw(x, y), source.AverageArea(ax, ay, bx - ax, by - ay)) << x << "," << y;
        }

    // Three times larger is an enlargement.
    IxaImage big(300, 300, PixelFormat(22)), bigExpected(300, 300, PixelFormat(22));
    source.StretchBlitTo(big, 0, 0, 300, 300, 0);
    source.EnlargeTo(bigExpected, 0, 0, 300, 300, 0);
    EXPECT_TRUE(rastertest::SameRawPixels(big, bigExpected));
}

TEST(RasterScaling, BoxAverageIsClippedAndBlendsAlpha)
{
    IxaImage source(100, 100, PixelFormat(22));
    Randomize(source, 5);
    IxaImage full(50, 50, PixelFormat(22));
    source.StretchBlitTo(full, 0, 0, 50, 50, 0);

    // Reaching past the destination's edges: only the part inside is written.
    IxaImage clipped(40, 40, PixelFormat(22));
    clipped.Fill(0x12345678);
    // Column 10 shows column 0 of the full result, and row 0 shows its row 20. Rows 30 to 39 lie
    // below the 50 - 20 = 30 visible rows and keep their fill.
    source.StretchBlitTo(clipped, 10, -20, 50, 50, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const uint32_t expected = (x >= 10 && y < 30) ? full.GetPixelRaw(x - 10, y + 20) : 0x12345678u;
            ASSERT_EQ(clipped.GetPixelRaw(x, y), expected) << x << "," << y;
        }

    // With alpha weighting the block mean is drawn over the destination, its alpha kept.
    IxaImage over(50, 50, PixelFormat(22));
    over.Fill(0x20406080);
    source.StretchBlitTo(over, 0, 0, 50, 50, 0x10);
    for (int y = 0; y < 50; y += 9)
        for (int x = 0; x < 50; x += 5) {
            const uint32_t mean = full.GetPixelRaw(x, y), a = mean >> 24;
            uint32_t expected = 0x20406080;
            // The source weighs a + 1, so at alpha 0 the formula would still let 1/256 of it
            // through; the test for zero keeps the destination exact. At alpha 255 the weights are
            // 0 and 256, which is a plain copy of the colour.
            if (a > 0) {
                expected = 0x20000000;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t d = (0x20406080u >> shift) & 0xFF, s = (mean >> shift) & 0xFF;
                    expected |= ((d * (255 - a) + s * (a + 1)) >> 8) << shift;
                }
            }
            ASSERT_EQ(over.GetPixelRaw(x, y), expected) << x << "," << y;
        }
}

TEST(RasterScaling, ReductionsIntoOtherDepthsAverageColours)
{
    // An 8-bit source reduced into a 16-bit destination averages its colours, not raw 16-bit fields
    // that straddle its channels.
    IxaImage source(61, 47, PixelFormat(20));
    Randomize(source, 9);
    IxaImage narrow(17, 13, PixelFormat(22)), wide(17, 13, PixelFormat(27));
    source.StretchBlitTo(narrow, 0, 0, 17, 13, 0);
    source.StretchBlitTo(wide, 0, 0, 17, 13, 0);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 17; ++x)
            ASSERT_EQ(wide.GetPixel64(x, y), ConvertPixel64(narrow.GetPixelRaw(x, y), PixelFormat(22), PixelFormat(27)))
                << x << "," << y;

    // 16-bit channels average field by field.
    IxaImage wideSource(6, 6, PixelFormat(25));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            wideSource.SetPixelRaw64(x, y, (x + y) % 2 ? 0 : 0x200040006000ull);
    IxaImage half(3, 3, PixelFormat(25));
    wideSource.StretchBlitTo(half, 0, 0, 3, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(half.GetPixelRaw64(x, y), 0x100020003000ull) << x << "," << y;
}

TEST(RasterScaling, BottomUpRastersScaleLikeTopDownOnes)
{
    IxaImage topDown(37, 29, PixelFormat(22));
    Randomize(topDown, 21);
    IxaImage bottomUp;
    // The negative stride puts the rows in memory from last to first. The comparison goes by
    // coordinates, so both images must read the same although their bytes are ordered differently.
    rastertest::CopyImage(topDown, bottomUp, -37 * 4);
    ASSERT_EQ(bottomUp.GetStride(), -148);
    ASSERT_TRUE(rastertest::SameRawPixels(topDown, bottomUp));

    const struct {
        const char* what;
        int w, h;
        uint32_t flags;
    } cases[] = {
        {"area average", 11, 7, 0}, {"plain copy", 37, 29, 0},  {"enlargement", 80, 61, 0},
        {"kernel", 80, 61, 0x40},   {"halving", 18, 14, 0x10},
    };
    for (const auto& c : cases) {
        IxaImage a(c.w, c.h, PixelFormat(22)), b(c.w, c.h, PixelFormat(22), -c.w * 4);
        a.Fill(0x80808080);
        b.Fill(0x80808080);
        // Halving needs exactly twice the target size. 37 x 29 is not twice 18 x 14, so this case
        // takes the 36 x 28 rectangle at (1, 1), which ends at the source's edge.
        const IxaRectF f = c.w == 18 ? IxaRectF(1, 1, 36, 28) : IxaRectF(0, 0, 37, 29);
        topDown.ScaledBlit(f, a, 0, 0, c.w, c.h, c.flags);
        bottomUp.ScaledBlit(f, b, 0, 0, c.w, c.h, c.flags);
        EXPECT_TRUE(rastertest::SameRawPixels(a, b)) << c.what;
    }
}

TEST(RasterScaling, AreaAverageAgreesWithPamscale)
{
    ASSERT_TOOLS("pamscale");
    // A smooth picture with some noise, reduced by factors that are not whole numbers.
    IxaImage source(97, 61, PixelFormat(20));
    std::mt19937 random(42);
    for (int y = 0; y < 61; ++y)
        for (int x = 0; x < 97; ++x) {
            // Red and green are plain gradients. Blue is a wave between 28 and 228 whose low four
            // bits are scrambled by the generator, so neighbouring pixels differ and wrong edge
            // weights would show.
            const uint32_t r = uint32_t(x * 255 / 96), g = uint32_t(y * 255 / 60);
            const uint32_t b = uint32_t(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2)) ^ (random() & 15);
            source.SetPixel(x, y, 0xFF000000u | r << 16 | g << 8 | (b & 0xFF));
        }
    testsupport::TempDir dir;
    const std::string input = dir.File("source.ppm");
    testsupport::WriteFileBytes(input, rastertest::EncodePpm(source));

    const struct {
        int w, h;
    } sizes[] = {{23, 17}, {40, 9}, {7, 30}};
    for (const auto& s : sizes) {
        // The -linear option makes pamscale average the sample values as they are, without a gamma
        // conversion, which matches the arithmetic tested here.
        const testsupport::ToolResult result = testsupport::RunTool(
            {"pamscale", "-linear", "-xsize", std::to_string(s.w), "-ysize", std::to_string(s.h), input});
        ASSERT_EQ(result.exitCode, 0);
        rastertest::Ppm reference;
        ASSERT_TRUE(rastertest::DecodePpm(result.out, reference));
        ASSERT_EQ(reference.width, s.w);
        ASSERT_EQ(reference.height, s.h);

        IxaImage ours(s.w, s.h, PixelFormat(20));
        source.StretchBlitTo(ours, 0, 0, s.w, s.h, 0);
        int worst = 0;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                const uint32_t c = ours.GetPixel(x, y);
                const uint8_t* p = &reference.rgb[size_t(y * s.w + x) * 3];
                worst = std::max({worst, std::abs(int((c >> 16) & 0xFF) - p[0]), std::abs(int((c >> 8) & 0xFF) - p[1]),
                                  std::abs(int(c & 0xFF) - p[2])});
            }
        // One level of difference is allowed because the two programs may round an average
        // differently; anything larger would mean other weights or other edges.
        EXPECT_LE(worst, 1) << s.w << "x" << s.h;
    }
}

TEST(RasterScaling, HostileRectanglesNeitherCrashNorReadOutside)
{
    IxaImage source(16, 16, PixelFormat(22));
    Randomize(source, 8);
    const float nan = std::nanf("");
    const IxaRectF rects[] = {
        {nan, 0, 16, 16},   {0, 0, nan, 16},    {0, 0, 1e30f, 16},  {-1e30f, 0, 16, 16}, {0, 0, -16, 16},
        {0, 0, 16, -16},    {-40, -40, 8, 8},   {100, 100, 8, 8},   {8, 8, 64, 64},      {0, 0, 16, 16},
    };
    // The calls only need to return, whatever the rectangle: not a number, infinite in effect,
    // negative, off the image or partly over it. The flags cover point sampling, the Lagrange
    // kernel, and wrapping combined with alpha.
    for (const IxaRectF& f : rects)
        for (uint32_t flags : {0u, 0x40u, 0x110u}) {
            IxaImage dest(9, 7, PixelFormat(20));
            dest.Fill(0);
            source.ScaledBlit(f, dest, -3, 2, 12, 5, flags);
            source.ScaledBlit(f, dest, 0, 0, 40, 40, flags);
            source.EnlargeBlit(f, dest, 1, 1, 30, 30, flags);
        }
    IxaImage dest(9, 7, PixelFormat(20));
    source.BlitRect(IxaRect(-100, 10, 300, 300), dest, -2, -2, 0);
    // Adding position and size overflows 32 bits here, so the clipping has to work in a wider
    // type.
    source.BlitRect(IxaRect(INT32_MAX - 1, INT32_MIN + 1, INT32_MAX, INT32_MAX), dest, INT32_MIN, INT32_MAX, 0);
    // This one runs from -2^30 to 2^30 - 1 and therefore covers the whole image in white.
    dest.DrawRect(INT32_MIN / 2, INT32_MIN / 2, INT32_MAX, INT32_MAX, 0xFFFFFFFF, 0x200);
    dest.DrawRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0xFF000000, 0x200);  // ends at -1
    // The span holds more pixels than a 32-bit int can count. Mode 1 adds green to white, which
    // saturates, so the pixel checked below stays white if the black rectangle drew nothing as
    // well.
    dest.DrawHLine(INT32_MIN, INT32_MAX, 3, 0xFF00FF00, 1);
    EXPECT_EQ(dest.GetPixel(4, 3), 0xFFFFFFFFu);
}

TEST(RasterScaling, ConvertKeepsTheImageWhenItCannotAllocate)
{
    IxaImage image(8, 6, PixelFormat(22));
    Randomize(image, 1);
    IxaImage before;
    rastertest::CopyImage(image, before);
    const uint8_t* pixels = image.GetPixels();

    // At four bytes per pixel this asks for 2^62 bytes, which fits a 64-bit size but cannot be
    // allocated. The third call fails for another reason: eight pixels of eight bytes need 64
    // bytes per row, not 16.
    EXPECT_FALSE(image.Rescale(1 << 30, 1 << 30));
    EXPECT_FALSE(image.Convert(400000000, 400000000, PixelFormat(10)));
    EXPECT_FALSE(image.ConvertFormat(PixelFormat(27), 16));  // a stride shorter than the row
    // The same pointer shows that the old buffer was never given up: the new pixels must exist
    // before the image lets go of its own.
    EXPECT_EQ(image.GetPixels(), pixels);
    EXPECT_TRUE(image.OwnsPixels());
    EXPECT_EQ(image.GetWidth(), 8);
    EXPECT_EQ(image.GetHeight(), 6);
    EXPECT_TRUE(image.GetFormat().HasId(22));
    EXPECT_TRUE(rastertest::SameRawPixels(image, before));
}

TEST(RasterScaling, ConvertChangesFormatAndSize)
{
    IxaImage image(5, 4, PixelFormat(20));
    Randomize(image, 2);
    IxaImage before;
    rastertest::CopyImage(image, before);
    ASSERT_TRUE(image.ConvertFormat(PixelFormat(22)));
    EXPECT_TRUE(image.GetFormat().HasId(22));
    EXPECT_EQ(image.GetStride(), 20);
    EXPECT_TRUE(DifferingColours(image, before, false).empty());

    // With no flags given, doubling is point sampled, so each source pixel turns into a 2 x 2
    // block and x / 2, y / 2 finds it again.
    ASSERT_TRUE(image.Rescale(10, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(image.GetPixel(x, y), before.GetPixel(x / 2, y / 2)) << x << "," << y;

    // Wrapped memory: the converted image owns new pixels and leaves the caller's alone.
    std::vector<uint8_t> caller(4 * 4 * 2, 0x7F);
    IxaImage wrapped(caller.data(), 4, 2, PixelFormat(22));
    ASSERT_TRUE(wrapped.ConvertFormat(PixelFormat(10)));
    EXPECT_TRUE(wrapped.OwnsPixels());
    EXPECT_EQ(caller[0], 0x7F);
    // The gray weights add up to 64, so a pixel with equal channels keeps its value: 64 * 127 >> 6
    // = 127.
    EXPECT_EQ(wrapped.GetPixelRaw(3, 1), uint32_t((64 * 0x7F) >> 6));

    // Same size and format: only taking ownership.
    IxaImage same(caller.data(), 4, 2, PixelFormat(22));
    // Even with nothing to convert, the call copies the pixels into memory of the image's own, so
    // the result no longer depends on the caller's buffer.
    ASSERT_TRUE(same.Convert(4, 2, PixelFormat(22)));
    EXPECT_TRUE(same.OwnsPixels());
    EXPECT_NE(same.GetPixels(), caller.data());
}

}  // namespace
