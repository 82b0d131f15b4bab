// The classic Veltra engine on plain 8-bit pictures in memory: its phase counts and band sizes, the
// stair patterns, invariants (a flat picture stays flat), the cubic Lagrange path of horizontal
// reductions against an independent computation, stopping in the middle of a row and resuming there,
// the anti-aliasing that touches stair-steps and not straight edges, and the noise lattice at
// positions whose hash passes 32 bits.
#include "methods/veltra_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// ---- Pictures and a parameter object over them ----

struct Picture {
    // Samples are interleaved and rows follow each other without padding. In a picture 10 wide
    // with 3 channels, channel 2 of pixel (4, 1) is at (1 x 10 + 4) x 3 + 2 = 44.
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> samples;

    Picture() = default;
    Picture(int w, int h, int c, uint8_t value = 0)
        : width(w), height(h), channels(c), samples(size_t(w) * h * c, value)
    {}
    // There is no range check here; code that may step outside the picture goes through Clamped.
    uint8_t& At(int x, int y, int k) { return samples[(size_t(y) * width + x) * channels + k]; }
    uint8_t At(int x, int y, int k) const { return samples[(size_t(y) * width + x) * channels + k]; }
    // The nearest edge pixel outside, as the method's source accessor answers.
    uint8_t Clamped(int64_t x, int64_t y, int k) const
    {
        // With a width of 8, column -3 reads column 0 and column 11 reads column 7. The limits are
        // applied in 64 bits before the cast, so a far position cannot wrap round into the
        // picture.
        return At(int(std::clamp<int64_t>(x, 0, width - 1)), int(std::clamp<int64_t>(y, 0, height - 1)), k);
    }
};

// The two waves add up to at most 90 around 128, so values stay within 38 to 218 and the cast to a
// byte cannot wrap. The channel number shifts the phase of the first wave, which makes the
// channels differ.
Picture Smooth(int w, int h, int channels)
{
    Picture p(w, h, channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < channels; ++k)
                p.At(x, y, k) = uint8_t(std::lround(128 + 60 * std::sin(0.21 * x + k) * std::cos(0.17 * y) +
                                                    30 * std::sin(0.05 * (x + 2 * y))));
    return p;
}

// Textured and edged: a disc on a noisy ramp.
Picture Busy(int w, int h, int channels)
{
    Picture p(w, h, channels);
    // A fixed start value gives the same noise on every call and every platform; rand() would make
    // the picture depend on what ran before.
    uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < channels; ++k) {
                // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies
                // on.
                state = state * 1103515245u + 12345u;
                // The disc's squared radius is a tenth of the picture's area: for 30 x 24 it is
                // 72, a radius of about 8.5 pixels.
                const bool inside = (x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (w * h) / 10;
                const int base = inside ? 200 - 20 * k : 40 + (x * 100) / w;
                // The higher bits of the state give noise from -10 to 10. Outside the disc the
                // ramp runs from 40 to just under 140, inside it the channels step down from 200
                // by 20.
                p.At(x, y, k) = uint8_t(std::clamp(base + int((state >> 16) % 21) - 10, 0, 255));
            }
    return p;
}

// Stands in for the real source and destination. The picture passed in is kept by reference and
// must outlive this object, and so must the output picture if one is given.
class PictureParams : public VeltraParams {
public:
    PictureParams(const Picture& source, int destWidth, int destHeight, Picture* out = nullptr)
        : m_source(source), m_out(out)
    {
        channels = source.channels;
        sourceX = 0;
        sourceY = 0;
        sourceWidth = float(source.width);
        sourceHeight = float(source.height);
        // The parameter hides the member of the same name, so this-> is needed to reach the
        // member.
        this->destWidth = destWidth;
        this->destHeight = destHeight;
        // Without an output picture the object writes into its own, and m_out then points into the
        // object itself, so the object has to stay where it is. A caller that passes a picture can
        // let several runs write to the same one.
        if (!m_out) {
            m_own = Picture(destWidth, destHeight, source.channels);
            m_out = &m_own;
        }
    }

    // The window holds until the next call, and ReadSourceRow counts its rows and columns from
    // there. It may reach beyond the picture, where Clamped repeats the edge pixels.
    void SetSourceWindow(int x, int y, int width, int height) override
    {
        windowX = x;
        windowY = y;
        windowWidth = width;
        windowHeight = height;
    }
    // Channel k goes into bits 8k to 8k + 7, so grey fills the lowest byte and the unused bytes
    // stay 0. A fifth channel would need a shift by 32, which is undefined for a 32-bit value;
    // hence the limit of four.
    bool ReadSourceRow(int row, uint32_t* pixels) override
    {
        for (int x = 0; x < windowWidth; ++x) {
            uint32_t pixel = 0;
            for (int k = 0; k < channels; ++k)
                pixel |= uint32_t(m_source.Clamped(windowX + x, windowY + row, k)) << (8 * k);
            pixels[x] = pixel;
        }
        return true;
    }
    bool WriteDestRow(int row, const uint32_t* pixels) override
    {
        // Noted before anything else, so the list gives the order of all calls, including one that
        // a derived class then refuses.
        rows.push_back(row);
        for (int x = 0; x < destWidth; ++x)
            for (int k = 0; k < channels; ++k)
                m_out->At(x, row, k) = uint8_t(pixels[x] >> (8 * k));
        return true;
    }
    // Answers true from call number abortAtPoll onward and stays true, so asking again cannot undo
    // a stop. The count is never reset, which is why each run gets an object of its own.
    bool IsAborted() override
    {
        ++polls;
        if (onPoll)
            onPoll();
        return abortAtPoll > 0 && polls >= abortAtPoll;
    }

    const Picture& Out() const { return *m_out; }

    int windowX = 0, windowY = 0, windowWidth = 0, windowHeight = 0;
    int64_t polls = 0;
    int64_t abortAtPoll = 0;  // 0: never
    std::function<void()> onPoll;
    std::vector<int> rows;

private:
    const Picture& m_source;
    Picture* m_out;
    Picture m_own;
};

// Uses EXPECT_NE because gtest's fatal ASSERT macros return without a value and do not compile in
// a function that returns one. Each call draws a gradient table of its own from rand().
std::unique_ptr<VeltraTables> Tables()
{
    std::unique_ptr<VeltraTables> tables = CreateVeltraTables();
    EXPECT_NE(tables, nullptr);
    return tables;
}

// ---- Sizes ----

TEST(VeltraEngineTest, PhaseCountsFollowTheEnlargement)
{
    const struct {
        const char* what;
        float sw, sh;
        int dw, dh;
        int phases;
    } cases[] = {
        {"no enlargement", 100, 80, 100, 80, 128},
        {"2x", 100, 80, 200, 160, 256},
        {"4x", 100, 80, 400, 320, 512},
        {"height only x4 keeps the plain count", 100, 80, 100, 320, 128},
        {"height only x5", 100, 80, 100, 400, 512},
        {"a reduction", 100, 80, 50, 40, 128},
        {"1000x stays at the ceiling", 10, 10, 10000, 10000, 16384},
        {"a one-pixel source to a large output", 1, 1, 70000, 70000, 16384},
    };
    // PhaseBitsFor answers the exponent, so the shift turns 7 into 128 phases, 8 into 256 and 14
    // into the ceiling of 16384.
    for (const auto& c : cases)
        EXPECT_EQ(1 << VeltraEngine::PhaseBitsFor(c.sw, c.sh, c.dw, c.dh), c.phases) << c.what;
}

TEST(VeltraEngineTest, BandsHoldAQuarterMegabyteWithinTheirRowLimits)
{
    const struct {
        const char* what;
        float sw, sh;
        int width, height;
    } cases[] = {
        {"small: the source plus margins", 100, 100, 168, 168},
        {"short: at least 76 rows, in eights", 100, 10, 168, 80},
        {"wide: 256 KiB would give too few rows", 2000, 2000, 2064, 80},
        {"256 KiB per plane", 500, 1000, 568, 120},
        {"tall and narrow: at most 240 rows", 10, 5000, 80, 240},
        {"fractions are cut", 100.9f, 10.9f, 168, 80},
    };
    for (const auto& c : cases) {
        // The widths fit a total margin of 68 columns and a multiple of 8: 100 gives 168, 10 gives
        // 80 and 2000 gives 2064. Fractions go first, so 100.9 counts as 100.
        EXPECT_EQ(VeltraEngine::BandWidthFor(c.sw), c.width) << c.what;
        EXPECT_EQ(VeltraEngine::BandHeightFor(c.sw, c.sh), c.height) << c.what;
    }
}

TEST(VeltraEngineTest, EdgeWeightsAndRadialWeightsComeFromTheParameters)
{
    const Picture source(8, 8, 1);
    auto tables = Tables();
    const struct {
        float sensitivity;
        float gradient, laplacian;
        int64_t g, l;
        int64_t radial11, radial20;  // at distance sqrt 2 and 2
    } cases[] = {
        // s = round(16384 x 0.2304) = 3775.
        {0.2304f, 0.494f, 0.375f, 8094, 6144, 16384 - 5338, 16384 - 7550},
        // Sensitivity 100 leaves the radial weights at 16384: the plain 5 x 5 extremes.
        {0.0f, 1.0f, 1.0f, 16384, 16384, 16384, 16384},
        // Strong sensitivity drops the far neighbours.
        {5.0f, 0.7f, 0.4f, 11469, 6554, 0, 0},
    };
    for (const auto& c : cases) {
        PictureParams params(source, 16, 16);
        // All parameters are set before the engine is built, because its weights are read below
        // without any run.
        params.sensitivity = c.sensitivity;
        params.gradientWeight = c.gradient;
        params.laplacianWeight = c.laplacian;
        VeltraEngine engine(params, *tables);
        // Weights are fixed-point numbers with 16384 for 1.0: 0.494 x 16384 = 8093.7 becomes 8094.
        EXPECT_EQ(engine.GetGradientWeight(), c.g);
        EXPECT_EQ(engine.GetLaplacianWeight(), c.l);
        EXPECT_EQ(engine.GetRadialWeight(0, 0), 16384);
        // A radial weight is 16384 less the scaled sensitivity times the distance, and never below
        // 0. For 0.2304 that is 3775 x 1.4142 = 5338 taken off at (1, 1) and 3775 x 2 = 7550 at
        // (2, 0); for 5.0 the amount taken off passes 16384, so the weight is 0.
        EXPECT_EQ(engine.GetRadialWeight(1, 1), c.radial11);
        EXPECT_EQ(engine.GetRadialWeight(-1, -1), c.radial11);
        EXPECT_EQ(engine.GetRadialWeight(2, 0), c.radial20);
        EXPECT_EQ(engine.GetRadialWeight(0, -2), c.radial20);
    }
}

TEST(VeltraEngineTest, StairPatternsComeInSixFamiliesOfFourOrientations)
{
    const StairPatternSet& set = GetStairPatternSet();
    EXPECT_EQ(&set, &GetStairPatternSet()) << "built once";
    const size_t counts[] = {8, 16, 16, 24, 24, 32};
    for (int i = 0; i < StairPatternSet::kFamilies; ++i) {
        SCOPED_TRACE(i);
        const StairPatternFamily& family = set.families[i];
        // The response grows with the length of the pattern, from 5 x 255 = 1275 in family 0 to 15
        // x 255 = 3825 in family 5.
        EXPECT_EQ(family.exactResponse, (2 * i + 5) * 255);
        // Both sizes are asserted, since the loop below uses one index for the two lists.
        ASSERT_EQ(family.detection.size(), counts[i]);
        ASSERT_EQ(family.blend.size(), counts[i]);
        int lying = 0;
        for (size_t q = 0; q < family.detection.size(); ++q) {
            const StairPattern& d = family.detection[q];
            const StairPattern& b = family.blend[q];
            lying += d.width > d.height;
            // The long side runs from 3 in family 0 to 8 in family 5, while the short side stays
            // 3.
            EXPECT_EQ(std::max(d.width, d.height), i + 3);
            EXPECT_EQ(std::min(d.width, d.height), 3);
            EXPECT_EQ(std::accumulate(d.weights.begin(), d.weights.end(), 0), 0) << "flat footprints give 0";
            // 512 stands for a whole: a flat area of value v sums to 512 x v, which is v again
            // after the division, so blending keeps the brightness.
            EXPECT_EQ(std::accumulate(b.weights.begin(), b.weights.end(), 0), 512);
            EXPECT_EQ(b.anchorX, 1);
            EXPECT_EQ(b.anchorY, 1);
            EXPECT_TRUE(d.anchorX >= 0 && d.anchorX < d.width && d.anchorY >= 0 && d.anchorY < d.height);
        }
        // Family 0's 3 x 3 patterns are square; in the others half lie and half stand.
        EXPECT_EQ(size_t(lying), i == 0 ? 0 : counts[i] / 2);
    }
}

// ---- Invariants ----

TEST(VeltraEngineTest, FlatPicturesStayFlat)
{
    const struct {
        const char* what;
        int channels;
        bool antiAliasing;
        int detail;
        int sw, sh, dw, dh;
    } cases[] = {
        {"grey 3x", 1, false, 0, 20, 15, 60, 45},
        {"RGB 2x with anti-aliasing", 3, true, 0, 24, 20, 48, 40},
        {"RGBA 2.5x with detail", 4, false, 12, 20, 20, 50, 50},
        {"grey and alpha, anti-aliasing and detail", 2, true, 40, 16, 16, 40, 40},
        {"reduced horizontally", 3, true, 12, 40, 20, 17, 30},
        {"reduced both ways", 4, false, 0, 40, 40, 13, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Picture source(c.sw, c.sh, c.channels);
        // The channels hold 37, 87, 137 and 187, so swapped or mixed channels show up as well as a
        // changed brightness.
        for (int k = 0; k < c.channels; ++k)
            for (int y = 0; y < c.sh; ++y)
                for (int x = 0; x < c.sw; ++x)
                    source.At(x, y, k) = uint8_t(37 + 50 * k);
        auto tables = Tables();
        PictureParams params(source, c.dw, c.dh);
        params.antiAliasing = c.antiAliasing;
        params.artificialDetail = c.detail;
        // The edge-adaptive variant is asked for every time, but the two cases that reduce the
        // width switch to cubic Lagrange, so flatness is checked on both paths.
        RunVeltraEngine(params, VeltraEngine::kEdgeAdaptive, *tables);
        // startRow is the next row to do, so after a complete run it equals the destination
        // height.
        EXPECT_EQ(params.startRow, c.dh);
        ASSERT_EQ(params.rows.size(), size_t(c.dh));
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                for (int k = 0; k < c.channels; ++k)
                    ASSERT_EQ(params.Out().At(x, y, k), 37 + 50 * k) << x << "," << y << " channel " << k;
    }
}

// The four-point cubic Lagrange value at a source position, in doubles, from the picture itself.
double Lagrange(double a)
{
    a = std::fabs(a);
    // This is (2 - a)(1 - a)(1 + a) / 2 multiplied out. It gives 1 at distance 0 and 0 at distance
    // 1, so a position exactly on a pixel returns that pixel.
    if (a < 1)
        return 0.5 * a * a * a - a * a - 0.5 * a + 1;
    // The outer part is negative: at 1.5 it gives 0.5 x -0.5 x 1.5 / 6 = -0.0625. Halfway between
    // two pixels the four weights are 0.5625 twice and -0.0625 twice, which add up to 1.
    if (a < 2)
        return (2 - a) * (1 - a) * (3 - a) / 6;
    return 0;
}

TEST(VeltraEngineTest, HorizontalReductionsUseCubicLagrange)
{
    const Picture source = Smooth(60, 40, 3);
    const struct {
        const char* what;
        int dw, dh;
        int variant;
    } cases[] = {
        {"narrower", 37, 40, VeltraEngine::kCubicLagrange},
        {"narrower and taller", 45, 70, VeltraEngine::kCubicLagrange},
        {"wider but shorter", 90, 30, VeltraEngine::kEdgeAdaptive},
        {"as wide", 60, 80, VeltraEngine::kEdgeAdaptive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto tables = Tables();
        PictureParams params(source, c.dw, c.dh);
        VeltraEngine engine(params, *tables);
        engine.Run(VeltraEngine::kEdgeAdaptive);
        // The width alone decides: 60 to 37 switches over, while 60 to 90 with fewer rows does
        // not, and an equal width does not either.
        EXPECT_EQ(engine.GetUsedVariant(), c.variant);
        if (c.variant != VeltraEngine::kCubicLagrange)
            continue;
        // Destination centres on the source: (d + 0.5) x scale - 0.5.
        int worst = 0;
        for (int y = 0; y < c.dh; ++y) {
            // With 70 rows from 40, row 0 lies at 0.5 x 40 / 70 - 0.5 = -0.21.
            const double sy = (y + 0.5) * source.height / c.dh - 0.5;
            // floor and not a plain cast: -0.21 must give -1, where a cast would give 0 and shift
            // the four rows by one.
            const int64_t iy = int64_t(std::floor(sy));
            for (int x = 0; x < c.dw; ++x) {
                const double sx = (x + 0.5) * source.width / c.dw - 0.5;
                const int64_t ix = int64_t(std::floor(sx));
                for (int k = 0; k < 3; ++k) {
                    // Sums 4 x 4 source pixels, from one before the position's whole part to two
                    // after it; Clamped supplies those outside the picture.
                    double v = 0;
                    for (int r = -1; r <= 2; ++r)
                        for (int q = -1; q <= 2; ++q)
                            v += Lagrange(sy - double(iy + r)) * Lagrange(sx - double(ix + q)) *
                                 source.Clamped(ix + q, iy + r, k);
                    // The negative weights can push the sum below 0 or above 255 next to an edge.
                    // The limits are longs because std::clamp needs one type and lround returns a
                    // long.
                    const int expected = int(std::clamp(std::lround(v), 0L, 255L));
                    // Only the largest difference is kept and checked once, so a wrong picture
                    // gives one failure and not thousands.
                    worst = std::max(worst, std::abs(expected - int(params.Out().At(x, y, k))));
                }
            }
        }
        EXPECT_LE(worst, 1) << "only the 1/128-pixel phases and the 14-bit weights differ";
    }
}

// ---- Stopping and resuming ----

TEST(VeltraEngineTest, AStopInTheMiddleOfARowResumesAtThatRow)
{
    const Picture source = Busy(30, 24, 3);
    const int dw = 75, dh = 60;
    // All runs share one set of tables, because another set would have other random gradients and
    // the pictures are compared byte for byte.
    auto tables = Tables();
    PictureParams whole(source, dw, dh);
    RunVeltraEngine(whole, VeltraEngine::kEdgeAdaptive, *tables);
    ASSERT_EQ(whole.startRow, dh);

    const struct {
        const char* what;
        int row, column;  // where IsAborted first answers true
    } cases[] = {
        {"row 0, first column", 0, 0},
        {"row 17, column 40", 17, 40},
        {"the last row's last column", dh - 1, dw - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Picture out(dw, dh, 3);
        PictureParams first(source, dw, dh, &out);
        // Without anti-aliasing the engine asks once before every destination pixel.
        first.abortAtPoll = int64_t(c.row) * dw + c.column + 1;
        // For row 17, column 40 the stop comes at question 17 x 75 + 40 + 1 = 1316, right before
        // that pixel.
        RunVeltraEngine(first, VeltraEngine::kEdgeAdaptive, *tables);
        EXPECT_EQ(first.startRow, c.row);
        // Rows 0 to c.row - 1 were handed over; the row that was cut short never reaches
        // WriteDestRow, so no half-finished row gets into the picture.
        ASSERT_EQ(first.rows.size(), size_t(c.row));
        // For row 17 this is 18 x 75 = 1350 pixels, although the run stopped at column 40 of that
        // row.
        EXPECT_EQ(first.progressDone.load(), uint64_t(c.row + 1) * dw) << "the stopped row is counted too";
        EXPECT_EQ(first.progressTotal.load(), uint64_t(dw) * dh);

        // A new object starts with no questions counted and no stop set, but writes to the same
        // picture. Only startRow is carried over from the first run.
        PictureParams second(source, dw, dh, &out);
        second.startRow = first.startRow;
        RunVeltraEngine(second, VeltraEngine::kEdgeAdaptive, *tables);
        EXPECT_EQ(second.startRow, dh);
        ASSERT_FALSE(second.rows.empty());
        // The stopped row is written first, and since nothing of it was kept, all its columns are
        // computed again.
        EXPECT_EQ(second.rows.front(), c.row);
        // The rows above come from the first run and the rest from the second, so equality shows
        // that no state is lost at the seam.
        EXPECT_EQ(out.samples, whole.Out().samples);
    }
}

TEST(VeltraEngineTest, ARefusedRowCountsAsUnfinished)
{
    class RefusingParams : public PictureParams {
    public:
        using PictureParams::PictureParams;
        bool WriteDestRow(int row, const uint32_t* pixels) override
        {
            // The base class notes the row and stores it before the answer is given, so the
            // refused row appears in the list too.
            PictureParams::WriteDestRow(row, pixels);
            return row < 4;
        }
    };
    const Picture source = Smooth(10, 10, 1);
    auto tables = Tables();
    RefusingParams params(source, 20, 20);
    RunVeltraEngine(params, VeltraEngine::kEdgeAdaptive, *tables);
    // Row 4 is refused and no row 5 follows: one refusal ends the run.
    EXPECT_EQ(params.rows, (std::vector<int>{0, 1, 2, 3, 4}));
    // startRow stays on the refused row, so another run would offer row 4 again.
    EXPECT_EQ(params.startRow, 4);
}

TEST(VeltraEngineTest, ParametersTheEngineCannotServeWriteNothing)
{
    const Picture source = Smooth(10, 10, 4);
    const struct {
        const char* what;
        int channels;
        float sw;
        int dw;
    } cases[] = {
        {"five channels overrun the pixel", 5, 10, 20},
        {"no channels", 0, 10, 20},
        {"no source columns", 4, 0, 20},
        {"no destination columns", 4, 10, 0},
        {"not a number", 4, std::nanf(""), 20},
        {"a source wider than any band", 4, 3e6f, 20},
    };
    for (const auto& c : cases) {
        auto tables = Tables();
        PictureParams params(source, 20, 20);
        // The constructor takes these values from a valid picture, so they are overwritten
        // afterwards, in most cases one at a time. NaN needs a case of its own because every
        // ordered comparison with it is false, so a test such as "width <= 0" does not catch it.
        params.channels = c.channels;
        params.sourceWidth = c.sw;
        params.destWidth = c.dw;
        RunVeltraEngine(params, VeltraEngine::kEdgeAdaptive, *tables);
        // The refusal must come before any row is handed over, and startRow stays at 0 as after a
        // run that did nothing.
        EXPECT_TRUE(params.rows.empty()) << c.what;
        EXPECT_EQ(params.startRow, 0) << c.what;
    }
}

// ---- Anti-aliasing ----

TEST(VeltraEngineTest, AntiAliasingSmoothsStairStepsButNotStraightEdges)
{
    const int n = 32;
    Picture straight(n, n, 1), stairs(n, n, 1);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The edge lies between rows 15 and 16 over the whole width, so there is no step for a
            // stair pattern to match.
            straight.At(x, y, 0) = y < n / 2 ? 30 : 220;
            // Steps four pixels long: a shallow diagonal edge as pixels draw it.
            stairs.At(x, y, 0) = y < 6 + x / 4 ? 30 : 220;
        }
    // Returns a copy of the picture, because the parameter object that owns it ends with the
    // lambda.
    auto run = [&](const Picture& source, bool antiAliasing) {
        auto tables = Tables();
        PictureParams params(source, 2 * n, 2 * n);
        params.antiAliasing = antiAliasing;
        RunVeltraEngine(params, VeltraEngine::kEdgeAdaptive, *tables);
        EXPECT_EQ(params.startRow, 2 * n);
        return params.Out();
    };
    // Byte for byte the same: along a straight edge the anti-aliasing may not change even the last
    // bit.
    EXPECT_EQ(run(straight, true).samples, run(straight, false).samples);
    EXPECT_NE(run(stairs, true).samples, run(stairs, false).samples);
}

// ---- The noise lattice ----

// One gradient table entry points along x, all others are 0: GradientNoise at the middle of a cell
// then answers 2048 exactly when its corner (0, 0) picks that entry and no other corner does.
TEST(VeltraEngineTest, NoiseLatticeHashWrapsAt32Bits)
{
    const Picture source(8, 8, 1);
    const struct {
        const char* what;
        int64_t ix, iy;
    } cases[] = {
        {"origin", 0, 0},
        {"a negative column", -1, 0},
        {"negative both", -5, -3},
        {"a row whose hash passes 2^31", 0, 200000},
        {"a hash past 2^32", 300000, 300000},
        {"far negative", -400000, -250000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The hash as a 32-bit machine computes it, read back as signed.
        const uint64_t wrapped = (uint64_t(c.iy) * 14633u + uint64_t(c.ix) * 14629u) & 0xFFFFFFFFu;
        // For row 200000 the hash is 200000 x 14633 = 2926600000, which is past 2^31 and reads as
        // -1368367296. For (300000, 300000) it is 8778600000, which wraps to 188665408 and stays
        // positive.
        const int64_t signedHash = wrapped >= 0x80000000u ? int64_t(wrapped) - (int64_t(1) << 32) : int64_t(wrapped);
        // In C++ the remainder takes the sign of the dividend, so a negative hash gives an index
        // of 0 or below; adding the table size brings it back into range.
        int64_t index = signedHash % GradientTable::kSize;
        if (index < 0)
            index += GradientTable::kSize;

        auto tables = Tables();
        // The tables are changed before the engine is built, and only in this test's own set.
        std::fill(std::begin(tables->gradients.x), std::end(tables->gradients.x), 0);
        std::fill(std::begin(tables->gradients.y), std::end(tables->gradients.y), 0);
        // 16384 is 1.0, a unit step along x.
        tables->gradients.x[index] = 16384;
        PictureParams params(source, 16, 16);
        VeltraEngine engine(params, *tables);
        const int64_t half = 8192;
        // The middle is half a cell from the corner, so the gradient gives 8192, and each of the
        // four corners counts a quarter: 2048. For column -1 the position is -16384 + 8192 =
        // -8192, which must fall into cell -1 and not be cut to cell 0.
        EXPECT_EQ(engine.GradientNoise(c.ix * 16384 + half, c.iy * 16384 + half), 2048);
        // At the corner itself the distance is 0, so its gradient contributes nothing, whichever
        // entry was picked.
        EXPECT_EQ(engine.GradientNoise(c.ix * 16384, c.iy * 16384), 0) << "lattice points are 0";
    }
}

TEST(VeltraEngineTest, DetailNeedsItsPyramidOnlyWhenAskedFor)
{
    const Picture source = Busy(20, 20, 3);
    for (const int detail : {0, 12}) {
        auto tables = Tables();
        PictureParams params(source, 40, 40);
        params.artificialDetail = detail;
        VeltraEngine engine(params, *tables);
        // The pyramid is there, or not, as soon as the engine is built; no run is needed.
        EXPECT_EQ(engine.HasDetailPyramid(), detail != 0);
    }
    // The same gradient table gives the same detail; rand() draws a new table for every run.
    std::srand(99);
    auto a = Tables();
    // Starting rand() from the same number again makes b draw the same gradients as a.
    std::srand(99);
    auto b = Tables();
    // There is no new seed before this call, so c takes the numbers that follow b's and gets a
    // different table.
    auto c = Tables();
    PictureParams first(source, 40, 40), second(source, 40, 40), third(source, 40, 40), plain(source, 40, 40);
    first.artificialDetail = second.artificialDetail = third.artificialDetail = 40;
    RunVeltraEngine(first, VeltraEngine::kEdgeAdaptive, *a);
    RunVeltraEngine(second, VeltraEngine::kEdgeAdaptive, *b);
    RunVeltraEngine(third, VeltraEngine::kEdgeAdaptive, *c);
    // Uses the same tables as the first run, so the two differ in the detail setting alone.
    RunVeltraEngine(plain, VeltraEngine::kEdgeAdaptive, *a);
    EXPECT_EQ(first.Out().samples, second.Out().samples);
    EXPECT_NE(first.Out().samples, third.Out().samples);
    EXPECT_NE(first.Out().samples, plain.Out().samples);
}

}  // namespace
