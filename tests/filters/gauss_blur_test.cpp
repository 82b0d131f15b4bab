// The Gaussian blur and the pass-through filter: kernel sizes, the blur judged by ImageMagick at the
// borders and inside, at one and eight workers, and the pass-through's shift.
#include "filters/gauss_blur.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "filters/dummy_filter.h"
#include "graph_test_filters.h"
#include "pixel_filter_runs.h"

namespace {

using namespace testsupport;

std::unique_ptr<Tav_GaussBlur> MakeBlur(ImageInputHost& host, double radius)
{
    host.SetDescription(kGaussBlurDescription);
    FilterParams& params = host.GetParams();
    params.SetDouble(params.FindParam("Radius"), radius);
    auto* blur = static_cast<Tav_GaussBlur*>(CreateGaussBlur(&host, -1));
    blur->ComputeKernel();
    return std::unique_ptr<Tav_GaussBlur>(blur);
}

TEST(GaussBlur, KernelTapsFollowTheRadius)
{
    const struct {
        double radius;
        int taps;
        const char* what;
    } cases[] = {
        {2.5, 7, "half the width is the radius rounded up"},
        {0.1, 3, "the smallest radius still has a centre and two neighbours"},
        {60, 121, "the widest kernel"},
        {100, 121, "larger radii keep 121 taps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageInputHost host;
        auto blur = MakeBlur(host, c.radius);
        const KernelWeights& kernel = blur->GetKernel();
        ASSERT_EQ(kernel.GetTapCount(), c.taps);
        EXPECT_GE(kernel.GetCapacity(), 64);
        double sum = 0;
        for (int k = 0; k < c.taps; ++k) {
            sum += kernel.GetData()[k];
            EXPECT_EQ(kernel.GetData()[k], kernel.GetData()[c.taps - 1 - k]) << "symmetric at " << k;
        }
        EXPECT_NEAR(sum, 1.0, 1e-12);
    }
    // Radius 0.1: the outer weights are practically 0, so the image passes almost unchanged.
    ImageInputHost host;
    auto blur = MakeBlur(host, 0.1);
    EXPECT_LT(blur->GetKernel().GetData()[0], 1e-30);
    // A radius above 60 only flattens the bell.
    ImageInputHost host60, host100;
    auto blur60 = MakeBlur(host60, 60);
    auto blur100 = MakeBlur(host100, 100);
    EXPECT_LT(blur100->GetKernel().GetData()[60], blur60->GetKernel().GetData()[60]);
}

// Each direction takes the blur's kernel when asked for its source rectangle, and widens it by the
// kernel's reach along its own direction only.
TEST(GaussBlur, DirectionsWidenTheirOwnAxis)
{
    ImageInputHost host;
    auto blur = MakeBlur(host, 2.5);
    IxaRect horizontal(10, 20, 30, 5), vertical(10, 20, 30, 5);
    blur->GetHorizontalFilter()->GetSourceRect(horizontal, 0);
    blur->GetVerticalFilter()->GetSourceRect(vertical, 0);
    EXPECT_EQ(blur->GetHorizontalFilter()->GetKernel().GetTapCount(), 7);
    EXPECT_EQ(horizontal, IxaRect(7, 20, 36, 5));
    EXPECT_EQ(vertical, IxaRect(10, 17, 30, 11));
    IxaRect graph(10, 20, 30, 5);
    blur->GetSourceRect(graph, 0);
    EXPECT_EQ(graph, IxaRect(7, 17, 36, 11));
}

// The kernel is that Gaussian of sigma r / sqrt(2 sqrt(pi)), cut at ceil(r) on each side, so
// ImageMagick's blur of that sigma and width, with the edge pixels repeated, judges every pixel.
TEST(GaussBlur, MatchesImageMagickAtBordersAndInside)
{
    ASSERT_TOOLS("convert");
    // Wide enough for eight strips of the horizontal split, so strip edges are inside the picture.
    auto picture = MakePicture(416, 60, kRgb16Id, TexturedSample16);
    for (double radius : {2.5, 10.0}) {
        const int half = int(std::ceil(radius));
        const double sigma = radius / std::sqrt(2 * std::sqrt(M_PI));
        char geometry[64];
        std::snprintf(geometry, sizeof geometry, "%dx%.17g", half, sigma);
        pam::Image judged;
        ASSERT_TRUE(JudgeWithConvert(*picture, {"-virtual-pixel", "edge", "-gaussian-blur", geometry}, judged));
        ASSERT_EQ(judged.width, 416);
        ASSERT_EQ(judged.height, 60);
        ASSERT_EQ(judged.depth, 3);
        for (int threads : {1, 8}) {
            SCOPED_TRACE(std::string("radius ") + geometry + ", threads " + std::to_string(threads));
            const FilterSetup run{kGaussBlurDescription, &CreateGaussBlur,
                                [&](FilterParams& p) { SetParam(p, "Radius", radius); }};
            auto out = RunFilter(run, {picture.get()}, threads);
            for (int y = 0; y < 60; ++y)
                for (int x = 0; x < 416; ++x)
                    for (int c = 0; c < 3; ++c) {
                        ASSERT_LE(std::abs(int(SampleAt(*out, x, y, c)) - int(judged.Sample(x, y, c))), 2)
                            << "x " << x << " y " << y << " c " << c;
                    }
            // The fine texture is really blurred, not passed through: the judge would have seen it.
            EXPECT_NE(ImageBytes(*out), ImageBytes(*picture));
        }
    }
}

// Flat areas stay flat: the scale just under one level above 1 undoes the sum's rounding down.
TEST(GaussBlur, FlatPicturesStayFlat)
{
    const struct {
        int format;
        uint32_t value;
    } cases[] = {{kRgb8, 0}, {kRgb8, 255}, {kRgb8, 77}, {kRgb16Id, 0}, {kRgb16Id, 65535}, {kRgb16Id, 12345}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto picture = MakePicture(40, 30, c.format, [&](int, int, int) { return c.value; });
        const FilterSetup run{kGaussBlurDescription, &CreateGaussBlur,
                            [](FilterParams& p) { SetParam(p, "Radius", 7.3); }};
        EXPECT_EQ(ImageBytes(*RunFilter(run, {picture.get()}, 1)), ImageBytes(*picture));
    }
}

// Output pixel (x, y) holds input pixel (x + Xoffset, y + Yoffset), the edges repeated beyond the input.
TEST(DummyFilter, ShiftsByItsOffsets)
{
    auto picture = MakePicture(60, 20, kRgb16Id, TexturedSample16);
    const struct {
        int dx, dy;
    } cases[] = {{5, 0}, {0, 0}, {-3, 4}, {100000, -2147483647}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy));
        const FilterSetup run{kDummyFilterDescription, &CreateDummyFilter, [&](FilterParams& p) {
                                SetParam(p, "Xoffset", c.dx);
                                SetParam(p, "Yoffset", c.dy);
                            }};
        auto out = RunFilter(run, {picture.get()}, 1);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 60; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const int64_t fromX = std::clamp<int64_t>(int64_t(x) + c.dx, 0, 59);
                    const int64_t fromY = std::clamp<int64_t>(int64_t(y) + c.dy, 0, 19);
                    ASSERT_EQ(SampleAt(*out, x, y, ch), SampleAt(*picture, int(fromX), int(fromY), ch))
                        << "x " << x << " y " << y;
                }
    }
}

}  // namespace
