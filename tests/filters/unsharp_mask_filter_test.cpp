/*
 * Checks the unsharp mask filter sample by sample against a plain reference. RecipeKernel derives
 * the integer weights from the settings and RecipeSample applies them in 64-bit sums, so a fast
 * path that wraps or rounds differently shows up as a mismatch. Settings go into an ImageRunHost
 * before a filter is created on it; RunFilterOnRect then yields the finished pixels. Tests that
 * look at the kernel drive a filter by hand and read it between BeginRun and FinishRun. The
 * remaining cases cover the copy path, the source rectangle and runs that must end cancelled.
 */
#include "filters/unsharp_mask_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "image_filter_run.h"

namespace {

using namespace testsupport;

// The tests fill this by position, so the field order matters: {2, 1, 0} is radius 2, intensity 1,
// no blur.
struct UsmSettings {
    double radius, intensity, blur;
};

// The kernel as its recipe states it: Gaussian lobes normalised to -4096 x intensity and 4096, each
// weight rounded, the centre taking the rest.
std::vector<int64_t> RecipeKernel(const UsmSettings& s, int& r)
{
    // The sharpening lobe needs both radius and intensity to reach 0.01; either one below it
    // leaves only the blur, if there is one.
    const bool sharpen = !(s.radius < 0.01 || s.intensity < 0.01);
    const bool blur = !(s.blur < 0.001);
    // The larger of the two radii sizes the window, even when its lobe is switched off. Radius 2.5
    // with blur 4 gives r = 4 and a 9 x 9 kernel; blur 0.7 alone gives r = 1.
    r = int(std::max(std::ceil(s.radius), std::ceil(s.blur)));
    const int n = 2 * r + 1;
    // The falloff puts the Gaussian at exp(-3), about 0.05, at a distance of one radius. Radius 2
    // gives ks = 0.75.
    const double ks = sharpen ? 3 / (s.radius * s.radius) : 0;
    const double kb = blur ? 1 / (s.blur + 0.01) : 0;
    auto gauss = [](double k, int dx, int dy) { return std::exp(-k * dx * dx) * std::exp(-k * dy * dy); };
    // The sums take in the centre as well, although its own weight is later replaced by the
    // remainder; leaving it out here would scale all the other weights differently.
    double ss = 0, sb = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            ss += sharpen ? gauss(ks, dx, dy) : 0;
            sb += blur ? gauss(kb, dx, dy) : 0;
        }
    // A lobe that is off has a sum of 0 and keeps a factor of 0 instead of dividing by it. At
    // radius 2 and intensity 1 the sum is about 4.179, so the factor is about -980.
    const double fs = std::fabs(ss) > 1e-7 ? -4096 * s.intensity / ss : ss;
    const double fb = std::fabs(sb) > 1e-7 ? 4096 / sb : sb;
    std::vector<int64_t> k(size_t(n * n));
    // Starting at 4096 and subtracting each rounded weight makes the whole kernel add up to
    // exactly 4096, whatever the rounding did. Flat areas depend on this: v * 4096 >> 12 is v
    // again.
    int64_t rest = 4096;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            const double w = (sharpen ? gauss(ks, dx, dy) * fs : 0) + (blur ? gauss(kb, dx, dy) * fb : 0);
            // Rounds to nearest for negative weights too: two columns from the centre at the
            // defaults, -48.8 becomes floor(-48.3) = -49.
            k[size_t((dy + r) * n + dx + r)] = int64_t(std::floor(w + 0.5));
            rest -= k[size_t((dy + r) * n + dx + r)];
        }
    k[size_t(r * n + r)] = rest;
    return k;
}

// One output sample as the recipe states it, in exact integers; edges repeat the border pixel.
uint16_t RecipeSample(const IxaImage& in, const std::vector<int64_t>& k, int r, int x, int y, int c)
{
    const int n = 2 * r + 1;
    const int64_t top = 65535;
    // The limits start reversed so that the first sample visited inside the inner window sets
    // both.
    int64_t sum = 0, low = top, high = 0;
    for (int ky = 0; ky < n; ++ky)
        for (int kx = 0; kx < n; ++kx) {
            const int sx = std::clamp(x + kx - r, 0, in.GetWidth() - 1);
            const int sy = std::clamp(y + ky - r, 0, in.GetHeight() - 1);
            const int64_t v = Sample16(in, sx, sy, c);
            sum += v * k[size_t(ky * n + kx)];
            // The band comes from at most the inner 5 x 5 samples, however large the kernel is;
            // with r = 1 the loop only offers 3 x 3.
            if (std::abs(ky - r) <= 2 && std::abs(kx - r) <= 2) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    // The shift rounds down, for negative sums as well, so the filter has to round the same way to
    // match.
    const int64_t s = sum >> 12;
    // 3276 / 4096 is just under 0.8, so a result may fall to about 80% of the local minimum.
    const int64_t lowest = (low * 3276) >> 12;
    // The upper limit moves a fifth of the way from the local maximum to the top. Since 3276 + 820
    // = 4096, a maximum of 65535 gives exactly 65535, and the result fits 16 bits. A maximum of 0
    // still allows 13119. As low never exceeds high here, the two limits cannot cross.
    return uint16_t(s < lowest ? lowest : std::min(s, (high * 3276 + top * 820) >> 12));
}

// Changes the given host in place and returns that same host. The offsets are not touched, so
// tests that need them set them separately.
ImageRunHost& Configure(ImageRunHost& host, const UsmSettings& s)
{
    host.Set("Radius", s.radius);
    host.Set("Intensity", s.intensity);
    host.Set("Blur", s.blur);
    return host;
}

TEST(UnsharpMaskFilter, DefaultKernel)
{
    // Follows from radius 2 and intensity 1: direct neighbours are -980 * exp(-0.75) = -463 and
    // diagonal ones -219. The centre is 4096 + 4 * 463 + 4 * 219 + 4 * 49 + 8 * 23 + 4 * 2 = 7212.
    const int32_t expected[25] = {-2,  -23,  -49,  -23, -2,  -23, -219, -463, -219, -23, -49, -463, 7212,
                                  -463, -49, -23, -219, -463, -219, -23, -2,   -23,  -49, -23, -2};
    auto image = MakeNoise16(8, 8, kFormatBgr16, 1);
    // No settings are written to this host, so the kernel below also pins the defaults in the
    // filter's description.
    ImageRunHost host(kUnsharpMaskFilterDescription, image.get());
    std::unique_ptr<GfxFilter> filter(CreateUnsharpMaskFilter(&host, -1));
    auto* usm = static_cast<UnsharpMaskFilter*>(filter.get());
    BeginRun(usm, IxaRect(0, 0, 8, 8), 8, 8, PixelFormat(kFormatBgr16));
    ASSERT_EQ(usm->GetKernelSize(), 5);
    ASSERT_NE(usm->GetKernel(), nullptr);
    EXPECT_EQ(std::vector<int32_t>(usm->GetKernel(), usm->GetKernel() + 25), std::vector<int32_t>(expected, expected + 25));
    FinishRun(usm);
    // The kernel lasts only as long as the run, which is why its weights are copied out before
    // FinishRun.
    EXPECT_EQ(usm->GetKernel(), nullptr);
}

// The layouts and kernels of both ways of summing: 32-bit vectors for pixels without padding and
// kernels whose sums stay in 32 bits (rows wider than the chunk it takes at once included), 64 bits
// for the rest.
TEST(UnsharpMaskFilter, OutputFollowsTheRecipe)
{
    // Intensity 10 at radius 2 gives a centre weight of about 35255; times 65535 that is about
    // 2.31e9, past the signed 32-bit limit of 2147483647.
    const struct {
        const char* name;
        UsmSettings settings;
        IxaRect rect;
        int format;
        int width, height;
    } cases[] = {
        {"defaults", {2, 1, 0}, {0, 0, 36, 28}, kFormatBgra16, 36, 28},
        {"wider, stronger, with blur, inner rectangle", {3.5, 2.5, 1.5}, {4, 3, 25, 17}, kFormatBgra16, 36, 28},
        {"blur alone", {0, 0, 0.7}, {0, 0, 36, 28}, kFormatBgra16, 36, 28},
        {"three channels, rows of several chunks", {2, 0.55, 0}, {0, 0, 411, 6}, kFormatBgr16, 411, 6},
        {"blur alone, three channels, inner rectangle", {0, 0, 0.44}, {3, 1, 397, 4}, kFormatBgr16, 411, 6},
        {"sums past 32 bits", {2, 10, 0}, {0, 0, 300, 5}, kFormatBgr16, 300, 5},
        {"padding after the samples", {2, 1, 0}, {0, 0, 36, 8}, kFormatBgrx16, 36, 8},
    };
    for (const auto& c : cases) {
        auto image = MakeNoise16(c.width, c.height, c.format, 11);
        const int channels = image->GetFormat().GetChannelCount();
        ImageRunHost host(kUnsharpMaskFilterDescription, image.get());
        Configure(host, c.settings);
        int r = 0;
        const std::vector<int64_t> kernel = RecipeKernel(c.settings, r);
        // The output is indexed from the rectangle's own corner, while the recipe works in image
        // coordinates. For the rectangle at (4, 3), output pixel (0, 0) is compared with image
        // pixel (4, 3).
        const RectRun run = RunFilterOnRect(CreateUnsharpMaskFilter, host, c.rect);
        ASSERT_FALSE(run.cancelled) << c.name;
        for (int y = 0; y < c.rect.height; ++y)
            for (int x = 0; x < c.rect.width; ++x)
                for (int ch = 0; ch < channels; ++ch)
                    ASSERT_EQ(Sample16(*run.output, x, y, ch),
                              RecipeSample(*image, kernel, r, c.rect.x + x, c.rect.y + y, ch))
                        << c.name << " at " << x << "," << y << " channel " << ch;
    }
}

TEST(UnsharpMaskFilter, FlatAreasStayFlatAndResultsStayInTheLocalBand)
{
    const UsmSettings settings[] = {{2, 1, 0}, {5, 10, 0}, {1.2, 4, 3}, {50, 10, 10}};
    // Each channel has a level of its own (20000, 29000, 38000), so mixing up channels would show
    // even in a flat image.
    auto flat = MakeImage16(12, 12, kFormatBgr16, [](int, int, int c) { return uint16_t(20000 + 9000 * c); });
    auto noisy = MakeNoise16(24, 20, kFormatBgr16, 5);
    for (const UsmSettings& s : settings) {
        ImageRunHost flatHost(kUnsharpMaskFilterDescription, flat.get());
        Configure(flatHost, s);
        const RectRun flatRun = RunFilterOnRect(CreateUnsharpMaskFilter, flatHost, IxaRect(0, 0, 12, 12));
        EXPECT_TRUE(SameBytes(*flatRun.output, *flat)) << "radius " << s.radius;

        if (s.radius > 10)
            continue;  // the band needs no 101 x 101 kernel to be shown
        ImageRunHost host(kUnsharpMaskFilterDescription, noisy.get());
        Configure(host, s);
        const RectRun run = RunFilterOnRect(CreateUnsharpMaskFilter, host, IxaRect(0, 0, 24, 20));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    int low = 65535, high = 0;
                    // Always scanning 5 x 5 fits the filter's band here, since the settings that
                    // get this far all have a kernel radius of at least 2.
                    for (int dy = -2; dy <= 2; ++dy)
                        for (int dx = -2; dx <= 2; ++dx) {
                            const int v = Sample16(*noisy, std::clamp(x + dx, 0, 23), std::clamp(y + dy, 0, 19), ch);
                            low = std::min(low, v);
                            high = std::max(high, v);
                        }
                    const int out = Sample16(*run.output, x, y, ch);
                    // Plain int is wide enough for both limits: the largest value before the shift
                    // is 65535 * 4096 = 268431360.
                    EXPECT_GE(out, (low * 3276) >> 12) << x << "," << y;
                    EXPECT_LE(out, (high * 3276 + 65535 * 820) >> 12) << x << "," << y;
                }
    }
}

TEST(UnsharpMaskFilter, TinyRadiusOrIntensityCopiesBytes)
{
    // Each entry turns both lobes off: the first by its radius, the second by an intensity below
    // 0.01 and a blur below 0.001, the last by zeros throughout.
    const UsmSettings settings[] = {{0.005, 1, 0}, {2, 0.005, 0.0005}, {0, 0, 0}};
    // An unused channel and a shift by the offsets must come through byte for byte as well.
    auto image = MakeNoise16(20, 10, kFormatBgrx16, 9);
    for (const UsmSettings& s : settings) {
        ImageRunHost host(kUnsharpMaskFilterDescription, image.get());
        Configure(host, s);
        host.Set("Xoffset", 2);
        host.Set("Yoffset", 1);
        // RunFilterOnRect creates and finishes a filter of its own, so a second instance is needed
        // to look at the state during a run.
        std::unique_ptr<GfxFilter> probe(CreateUnsharpMaskFilter(&host, -1));
        const RectRun run = RunFilterOnRect(CreateUnsharpMaskFilter, host, IxaRect(0, 0, 18, 9));
        ASSERT_FALSE(run.cancelled);
        // With the offsets, output (0, 0) comes from source (2, 1). A pixel takes 8 bytes, and 18
        // + 2 columns and 9 + 1 rows use up the 20 x 10 image exactly, so no border pixel is
        // repeated.
        for (int y = 0; y < 9; ++y)
            EXPECT_EQ(std::memcmp(run.output->GetRow(y), image->GetRow(y + 1) + 2 * 8, 18 * 8), 0)
                << "radius " << s.radius << " row " << y;
        BeginRun(probe.get(), IxaRect(0, 0, 18, 9), 18, 9, PixelFormat(kFormatBgrx16));
        EXPECT_TRUE(static_cast<UnsharpMaskFilter*>(probe.get())->IsPassThrough());
        EXPECT_EQ(static_cast<UnsharpMaskFilter*>(probe.get())->GetKernel(), nullptr) << "no kernel is built";
        FinishRun(probe.get());
    }
}

TEST(UnsharpMaskFilter, StrongIntensityKeepsABrightPixelBright)
{
    // At intensity 10 the centre weight passes 32768 (from 9.2 at radius 2, 7.04 at radius 50):
    // times 65535 that leaves 32 bits, which once turned the brightest pixel black.
    const UsmSettings settings[] = {{2, 10, 0}, {50, 10, 0}, {2, 9.3, 0}};
    auto image = MakeImage16(11, 11, kFormatBgr16, [](int x, int y, int) {
        return uint16_t(x == 5 && y == 5 ? 65535 : 0);
    });
    for (const UsmSettings& s : settings) {
        ImageRunHost host(kUnsharpMaskFilterDescription, image.get());
        Configure(host, s);
        std::unique_ptr<GfxFilter> probe(CreateUnsharpMaskFilter(&host, -1));
        // One pixel is enough, because only the kernel is examined and its weights follow from the
        // settings, not from the rectangle.
        BeginRun(probe.get(), IxaRect(5, 5, 1, 1), 11, 11, PixelFormat(kFormatBgr16));
        const auto* usm = static_cast<UnsharpMaskFilter*>(probe.get());
        const int r = usm->GetKernelRadius();
        EXPECT_GT(usm->GetKernel()[r * usm->GetKernelSize() + r], 32768) << "the case reaches the overflow";
        FinishRun(probe.get());

        const RectRun run = RunFilterOnRect(CreateUnsharpMaskFilter, host, IxaRect(0, 0, 11, 11));
        // The centre product alone far exceeds the range, about 564000 after the shift at radius
        // 2, and the local maximum of 65535 puts the upper limit at 65535.
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_EQ(Sample16(*run.output, 5, 5, ch), 65535) << "radius " << s.radius << " intensity " << s.intensity;
        // At radius 50 the bright pixel reaches this corner with a negative weight; the sum goes
        // below zero and must stop at the lower limit, 0, rather than wrap.
        EXPECT_EQ(Sample16(*run.output, 0, 0, 0), 0);
    }
}

TEST(UnsharpMaskFilter, EightBitSamplesUseTheirOwnTop)
{
    IxaImage image(16, 12, PixelFormat(kFormatBgra8));
    IxaRandom random(4);
    for (int y = 0; y < 12; ++y)
        for (int i = 0; i < 16 * 4; ++i)
            image.GetRow(y)[i] = uint8_t(random.NextInt(256));
    ImageRunHost host(kUnsharpMaskFilterDescription, &image);
    Configure(host, {2.5, 3, 0});
    const RectRun run = RunFilterOnRect(CreateUnsharpMaskFilter, host, IxaRect(0, 0, 16, 12));
    ASSERT_FALSE(run.cancelled);
    int r = 0;
    const std::vector<int64_t> k = RecipeKernel({2.5, 3, 0}, r);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            for (int ch = 0; ch < 4; ++ch) {
                // The range is 255 here, in the starting minimum and in the upper limit below,
                // while the kernel is the same one that 16-bit samples use. All four channels are
                // sharpened alike, the fourth included.
                int64_t sum = 0, low = 255, high = 0;
                for (int ky = -r; ky <= r; ++ky)
                    for (int kx = -r; kx <= r; ++kx) {
                        const int64_t v = image.GetRow(std::clamp(y + ky, 0, 11))[std::clamp(x + kx, 0, 15) * 4 + ch];
                        sum += v * k[size_t((ky + r) * (2 * r + 1) + kx + r)];
                        if (std::abs(kx) <= 2 && std::abs(ky) <= 2)
                            low = std::min(low, v), high = std::max(high, v);
                    }
                const int64_t s = sum >> 12, lowest = (low * 3276) >> 12;
                const int64_t expected = s < lowest ? lowest : std::min(s, (high * 3276 + 255 * 820) >> 12);
                ASSERT_EQ(run.output->GetRow(y)[x * 4 + ch], expected) << x << "," << y << " channel " << ch;
            }
}

TEST(UnsharpMaskFilter, SourceRectangleGrowsByTheKernelThenMoves)
{
    auto image = MakeNoise16(4, 4, kFormatBgr16, 1);
    // Growing by r moves the corner by -r and adds 2r to each size: (10, 20, 30, 40) with r = 2
    // becomes (8, 18, 34, 44). The offsets then shift only the corner. Nothing is clipped to the 4
    // x 4 image.
    const struct {
        const char* name;
        UsmSettings settings;
        int dx, dy;
        IxaRect expected;
    } cases[] = {
        {"defaults: radius 2", {2, 1, 0}, 0, 0, {8, 18, 34, 44}},
        {"radius 2.5 and blur 4 grow by 4", {2.5, 1, 4}, 0, 0, {6, 16, 38, 48}},
        {"grown, then moved", {2.5, 1, 4}, -3, 5, {3, 21, 38, 48}},
    };
    for (const auto& c : cases) {
        ImageRunHost host(kUnsharpMaskFilterDescription, image.get());
        Configure(host, c.settings);
        host.Set("Xoffset", c.dx);
        host.Set("Yoffset", c.dy);
        std::unique_ptr<GfxFilter> filter(CreateUnsharpMaskFilter(&host, -1));
        IxaRect rect(10, 20, 30, 40);
        // Asked without BeginRun, so the answer has to come from the parameters and not from
        // anything a run prepares.
        filter->GetSourceRect(rect, 0);
        EXPECT_EQ(rect, c.expected) << c.name;
    }
}

TEST(UnsharpMaskFilter, RunsItCannotServeAreCancelled)
{
    auto image16 = MakeNoise16(8, 8, kFormatBgr16, 3);
    {  // A source rectangle past the coordinate range: no row pointers.
        ImageRunHost host(kUnsharpMaskFilterDescription, image16.get());
        host.GetParams().SetInt(host.GetParams().FindParam("Xoffset"), INT_MAX);
        EXPECT_TRUE(RunFilterOnRect(CreateUnsharpMaskFilter, host, IxaRect(0, 0, 8, 8)).cancelled);
    }
    {  // No output buffer.
        ImageRunHost host(kUnsharpMaskFilterDescription, image16.get());
        IxaImage target(8, 8, PixelFormat(kFormatBgr16));
        RefusingImageAccessor output(&target);
        output.refuse = true;
        // Driven by hand so that the refusing accessor can serve as the output; the outcome is
        // read from the host, which outlives the run.
        std::unique_ptr<GfxFilter> filter(CreateUnsharpMaskFilter(&host, -1));
        BeginRun(filter.get(), IxaRect(0, 0, 8, 8), 8, 8, PixelFormat(kFormatBgr16));
        RunLines(filter.get(), &output);
        FinishRun(filter.get());
        EXPECT_TRUE(host.IsCancelled());
    }
    {  // Samples narrower than a byte cannot be sharpened.
        IxaImage gray4(8, 8, PixelFormat(9));
        ImageRunHost host(kUnsharpMaskFilterDescription, &gray4);
        EXPECT_TRUE(RunFilterOnRect(CreateUnsharpMaskFilter, host, IxaRect(0, 0, 8, 8), PixelFormat(kFormatBgr16)).cancelled);
    }
}

}  // namespace
