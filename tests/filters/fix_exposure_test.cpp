// Exposure fixing: the values it must keep, the arithmetic of the curve and the overlay on flat
// pictures, the curve table's interpolation and its rebuilding, and the source rectangle.
#include "filters/fix_exposure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "filters/brightness_filters.h"
#include "filters/filter_description.h"
#include "graph_test_filters.h"
#include "pixel_filter_runs.h"

namespace {

using namespace testsupport;

FilterSetup ExposureRun(double brighten, double darken, double radius = 21)
{
    return {kFixExposureDescription, &CreateFixExposure, [=](FilterParams& p) {
                SetParam(p, "Brighten", brighten);
                SetParam(p, "Darken", darken);
                SetParam(p, "Radius", radius);
            }};
}

// Black stays black (no background gives anything above 0) and white stays white, at both depths.
TEST(FixExposure, BlackAndWhiteStay)
{
    const struct {
        int format;
        uint32_t value;
    } cases[] = {{kRgb8, 0}, {kRgb8, 255}, {kRgb16Id, 0}, {kRgb16Id, 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + std::to_string(c.value));
        auto picture = MakePicture(30, 20, c.format, [&](int, int, int) { return c.value; });
        EXPECT_EQ(ImageBytes(*RunFilter(ExposureRun(50, 50), {picture.get()}, 1)), ImageBytes(*picture));
    }
}

// With both strengths 0 the curve is one half everywhere: values below half stay, those from half up
// to one below the maximum come out one unit higher, and the maximum stays.
TEST(FixExposure, NeutralCurveMovesTheUpperHalfOneUnit)
{
    const struct {
        int format;
        uint32_t maximum;
    } cases[] = {{kRgb8, 255}, {kRgb16Id, 65535}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // Every 8-bit value in a row; at 16 bits a spread of values with both ends and both sides of half.
        const int width = 256;
        auto value = [&](int x, int y, int ch) -> uint32_t {
            if (c.maximum == 255)
                return uint32_t((x + 85 * ch) % 256);
            const uint32_t picks[] = {0, 1, 32766, 32767, 32768, 32769, 65534, 65535};
            return (uint32_t(x) * 257u + uint32_t(y) * 3u + uint32_t(ch) * 1000u + picks[(x + ch) % 8]) % 65536u;
        };
        auto picture = MakePicture(width, 4, c.format, value);
        auto out = RunFilter(ExposureRun(0, 0, 5), {picture.get()}, 1);
        const uint32_t half = (c.maximum + 1) / 2;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const uint32_t w = SampleAt(*picture, x, y, ch);
                    const uint32_t expected = w < half || w == c.maximum ? w : w + 1;
                    ASSERT_EQ(SampleAt(*out, x, y, ch), expected) << "w " << w;
                }
    }
}

// A flat gray stays flat through the blur, so its value follows the curve and the overlay alone: at
// 8 bits 64 maps to curve entry 143 and floor(2 x 143 x 64 / 255) = 71; at 16 bits 16448 gives 18471.
TEST(FixExposure, FlatGrayFollowsCurveAndOverlay)
{
    const struct {
        int format;
        uint32_t in, out;
    } cases[] = {{kRgb8, 64, 71}, {kRgb16Id, 16448, 18471}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto picture = MakePicture(48, 40, c.format, [&](int, int, int) { return c.in; });
        auto expected = MakePicture(48, 40, c.format, [&](int, int, int) { return c.out; });
        for (int threads : {1, 3})
            EXPECT_EQ(ImageBytes(*RunFilter(ExposureRun(50, 50), {picture.get()}, threads)), ImageBytes(*expected));
    }
}

// ImageMagick rebuilds the graph from its own operations: the channel mean, its Gaussian of the same
// sigma and width with the edges repeated, the curve as a formula, and its overlay blend over the
// picture. Rounding in each tool's steps keeps the two within a few levels of 65535.
TEST(FixExposure, MatchesImageMagicksOverlayOfTheBlurredCurve)
{
    ASSERT_TOOLS("convert");
    auto picture = MakePicture(160, 50, kRgb16Id, TexturedSample16);
    const double radius = 5;
    const double sigma = radius / std::sqrt(2 * std::sqrt(M_PI));
    char geometry[64];
    std::snprintf(geometry, sizeof geometry, "5x%.17g", sigma);
    // Brighten 60 and Darken 40: fractions 0.3 and 0.2 of the curve's swing.
    const std::string curve =
        "q=u*255; q<=127 ? 0.5+pow((127-q)/127,2)*0.3 : (q>=128 ? 0.5-pow((q-128)/127,2)*0.2 : 0.5)";
    pam::Image judged;
    ASSERT_TRUE(JudgeWithConvert(*picture,
                                 {"(", "+clone", "-grayscale", "Average", "-virtual-pixel", "edge", "-gaussian-blur",
                                  geometry, "-fx", curve, ")", "-compose", "Overlay", "-composite"},
                                 judged));
    ASSERT_EQ(judged.width, 160);
    ASSERT_EQ(judged.height, 50);
    ASSERT_EQ(judged.depth, 3);
    auto out = RunFilter(ExposureRun(60, 40, radius), {picture.get()}, 3);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 160; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(int(SampleAt(*out, x, y, c)) - int(judged.Sample(x, y, c))), 3)
                    << "x " << x << " y " << y << " c " << c;
    EXPECT_NE(ImageBytes(*out), ImageBytes(*picture));
}

// The overlay's alpha comes from the background, untouched by the blend.
TEST(FixExposure, AlphaPassesThrough)
{
    auto picture = MakePicture(40, 12, kArgb16Id, [](int x, int y, int ch) {
        return ch == 3 ? uint32_t(x * 1500 + y) : uint32_t(x * 1000 + ch * 7000);
    });
    auto out = RunFilter(ExposureRun(80, 30, 3), {picture.get()}, 1);
    bool changed = false;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(SampleAt(*out, x, y, 3), SampleAt(*picture, x, y, 3));
            changed = changed || SampleAt(*out, x, y, 0) != SampleAt(*picture, x, y, 0);
        }
    EXPECT_TRUE(changed) << "the colours were fixed";
}

// A curve filter that counts how often its curve is built.
class CountingCurve : public Tav_FixExposureCurve {
public:
    bool BuildCurve() override
    {
        ++builds;
        return Tav_FixExposureCurve::BuildCurve();
    }
    int builds = 0;
};

// A host whose one input the test may swap between runs.
class SwappableInputHost : public RecordingFilterHost {
public:
    explicit SwappableInputHost(const char* header) : RecordingFilterHost(header) {}
    ImageAccessor* GetInputAccessor(int inputIndex, int) override { return inputIndex == 0 ? input : nullptr; }
    ImageAccessor* input = nullptr;
};

class CurveTableTest : public ::testing::Test {
protected:
    CurveTableTest()
    {
        curve.SetHost(&host);
        curve.Init();
    }
    void RunOn(IxaImage& picture)
    {
        IxaImageAccessor in(&picture);
        IxaImage out(picture.GetWidth(), picture.GetHeight(), picture.GetFormat());
        IxaImageAccessor output(&out);
        host.input = &in;
        BeginRun(&curve, IxaRect(0, 0, picture.GetWidth(), picture.GetHeight()), picture.GetWidth(),
                 picture.GetHeight(), picture.GetFormat());
        RunLines(&curve, &output);
        FinishRun(&curve);
        host.input = nullptr;
        ASSERT_FALSE(host.IsCancelled());
        // Every sample went through the table.
        for (int y = 0; y < picture.GetHeight(); ++y)
            for (int x = 0; x < picture.GetWidth(); ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(SampleAt(out, x, y, c), curve.GetTableEntry(SampleAt(picture, x, y, c)));
    }

    SwappableInputHost host{kFixExposureCurveDescription};
    CountingCurve curve;
    std::unique_ptr<IxaImage> picture8 = MakePicture(16, 3, kRgb8, [](int x, int y, int c) { return (x * 16 + y + c) % 256; });
    std::unique_ptr<IxaImage> picture16 =
        MakePicture(16, 3, kRgb16Id, [](int x, int y, int c) { return (x * 4099 + y * 3 + c) % 65536; });
};

// The curve's end points: dark input maps to 0.75 and bright to 0.25 at the default strengths, 127 and
// 128 to one half.
TEST_F(CurveTableTest, CurvePointsAtTheDefaults)
{
    RunOn(*picture8);
    const std::vector<double>& points = curve.GetPoints();
    ASSERT_EQ(points.size(), 256u);
    EXPECT_DOUBLE_EQ(points[0], 0.75);
    EXPECT_DOUBLE_EQ(points[127], 0.5);
    EXPECT_DOUBLE_EQ(points[128], 0.5);
    EXPECT_DOUBLE_EQ(points[255], 0.25);
    EXPECT_EQ(curve.GetTableBits(), 8);
    EXPECT_EQ(curve.GetTableEntry(64), 143u);
    EXPECT_EQ(curve.GetTableEntry(0), 191u);
    EXPECT_EQ(curve.GetTableEntry(255), 64u);
}

// At 16 bits the table runs through the 256 points: entry 257 k is point k, entry 65535 exactly point
// 255, and the entries between two points lie on the straight line between them.
TEST_F(CurveTableTest, SixteenBitTableInterpolatesThePoints)
{
    RunOn(*picture16);
    ASSERT_EQ(curve.GetTableBits(), 16);
    ASSERT_EQ(curve.GetTable().size, 65536u * 2);
    const std::vector<double>& points = curve.GetPoints();
    auto level = [](double v) { return uint32_t(v * 65535 + 0.5); };
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(curve.GetTableEntry(uint32_t(257 * k)), level(points[size_t(k)])) << k;
    EXPECT_EQ(curve.GetTableEntry(65535), level(points[255]));
    // Between points 10 and 11 (and between 200 and 201) every entry is on the line, none a step.
    for (int k : {10, 200}) {
        const double a = points[size_t(k)], b = points[size_t(k) + 1];
        for (uint32_t i = uint32_t(257 * k) + 1; i < uint32_t(257 * (k + 1)); ++i) {
            const double t = (i - 257.0 * k) / 257.0;
            ASSERT_NEAR(double(curve.GetTableEntry(i)), (a + t * (b - a)) * 65535, 0.5 + 1e-6) << i;
        }
        EXPECT_NE(curve.GetTableEntry(uint32_t(257 * k + 128)), level(a));
        EXPECT_NE(curve.GetTableEntry(uint32_t(257 * k + 128)), level(b));
    }
}

// The table follows the input depth without building the curve again; new parameter values build it.
TEST_F(CurveTableTest, DepthChangeRebuildsTheTableOnly)
{
    RunOn(*picture8);
    EXPECT_EQ(curve.builds, 1);
    RunOn(*picture8);
    EXPECT_EQ(curve.builds, 1) << "nothing changed";
    RunOn(*picture16);
    EXPECT_EQ(curve.builds, 1) << "only the depth changed";
    EXPECT_EQ(curve.GetTableBits(), 16);
    RunOn(*picture8);
    EXPECT_EQ(curve.GetTableBits(), 8);
    EXPECT_EQ(curve.builds, 1);
    FilterParams& params = host.GetParams();
    params.SetInt(params.FindParam("Brighten"), 10);
    RunOn(*picture8);
    EXPECT_EQ(curve.builds, 2);
    EXPECT_NEAR(curve.GetPoints()[0], 0.55, 1e-12);
}

// The graph asks its input for the radius rounded up on every side: what its blur reads, which is one
// pixel for every radius below 1 too (0 reads as the blur's smallest).
TEST(FixExposure, SourceRectangleGrowsByTheRadiusRoundedUp)
{
    const struct {
        double radius;
        int margin;
    } cases[] = {{0.5, 1}, {0, 1}, {0.1, 1}, {1, 1}, {21, 21}, {21.3, 22}, {50, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        ImageInputHost host;
        host.SetDescription(kFixExposureDescription);
        host.GetParams().SetDouble(host.GetParams().FindParam("Radius"), c.radius);
        std::unique_ptr<GfxFilter> graph(CreateFixExposure(&host, -1));
        IxaRect rect(100, 200, 30, 40);
        graph->GetSourceRect(rect, 0);
        EXPECT_EQ(rect, IxaRect(100 - c.margin, 200 - c.margin, 30 + 2 * c.margin, 40 + 2 * c.margin));
    }
}

// The graph's own values reach its blur and curve at every run, within the graph's ranges.
TEST(FixExposure, PassesItsParametersOn)
{
    ImageInputHost host;
    host.SetDescription(kFixExposureDescription);
    FilterParams& params = host.GetParams();
    params.SetDouble(params.FindParam("Radius"), 80);  // above the graph's maximum of 50
    params.SetInt(params.FindParam("Brighten"), 30);
    params.SetInt(params.FindParam("Darken"), 70);
    std::unique_ptr<FilterFixExposure> graph(static_cast<FilterFixExposure*>(CreateFixExposure(&host, -1)));
    graph->SetupRun();
    const FilterParams& blur = graph->GetBlur()->GetHost()->GetParams();
    const FilterParams& curve = graph->GetCurve()->GetHost()->GetParams();
    EXPECT_EQ(blur.GetDouble(blur.FindParam("radius"), 0), 50);
    EXPECT_EQ(curve.GetInt(curve.FindParam("brighten"), 0), 30);
    EXPECT_EQ(curve.GetInt(curve.FindParam("darken"), 0), 70);
    ASSERT_EQ(graph->GetConnectionCount(), 7u);
    graph->Finish();
    // A radius of 0 is read back by the blur as its smallest, 0.1.
    params.SetDouble(params.FindParam("Radius"), 0);
    graph->SetupRun();
    EXPECT_DOUBLE_EQ(blur.GetDouble(blur.FindParam("radius"), 0), 0.1);
    graph->Finish();
}

}  // namespace
