/*
 * Checks the JPEG artifact filter against a separate calculation of each output sample.
 * RecipeSample smooths a 3 x 3 neighbourhood, passes colour channels through RecipeRefine with
 * their 5 x 5 window, and mixes the result with the input by a weight out of 128. The tests run
 * the filter over synthetic 16-bit pictures and mostly demand exact equality, so the float steps
 * here must keep their order and precision. ImageMagick gives a second opinion on the smoothing
 * alone, and the last tests cover the output format and runs that must end cancelled.
 */
#include "filters/reduce_jpeg_artifacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "image_filter_run.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

using namespace testsupport;

// ---- The recipe, written out again on its own, in the same single-precision steps. ----

float Spline(float t)
{
    // A quadratic B-spline weight that reaches 1.5 pixels each way. At whole distances it gives
    // 0.75 for 0 and 0.125 for 1, so the three weights add up to 1.
    t = std::fabs(t);
    return t < 0.5f ? 0.75f - t * t : t < 1.5f ? (1.5f - t) * (1.5f - t) / 2.0f : 0.0f;
}

// Reads the window at a fractional position as a weighted sum of the 3 x 3 samples around the
// nearest one. For col 2.3 the columns 1, 2 and 3 weigh 0.02, 0.66 and 0.32. Positions asked for
// by RecipeRefine lie at most sqrt(2) from the centre, so 3.41 rounds to 3 and column 4 is the
// last one read.
float SplineAt(const int32_t w[5][5], float col, float row)
{
    const int ix = int(std::round(col)), iy = int(std::round(row));
    float s = 0;
    for (int r = iy - 1; r <= iy + 1; ++r) {
        float inner = 0;
        for (int c = ix - 1; c <= ix + 1; ++c)
            inner += Spline(col - float(c)) * float(w[std::clamp(r, 0, 4)][std::clamp(c, 0, 4)]);
        s += Spline(row - float(r)) * inner;
    }
    return s;
}

// d(k, 0..2): central, left and right difference of line k = 1..3.
template <typename D>
int64_t Weighted(D d, bool absolute)
{
    // With absolute set, each difference loses its sign before the sum, so opposite slopes add up;
    // without it they cancel. RecipeRefine uses both sums to tell a clear edge from texture.
    auto a = [&](int k, int i) { return absolute ? std::abs(d(k, i)) : int64_t(d(k, i)); };
    auto line = [&](int k) { return 96 * a(k, 0) + 16 * (a(k, 1) + a(k, 2)); };
    // Weights add up to 128 along a line and 128 across the lines, 16384 in all. A difference of
    // 4000 everywhere therefore comes back as 4000 after the caller's scaling by 1/16384.
    return 96 * line(2) + 16 * (line(1) + line(3));
}

// Refines one colour sample. w is indexed row first with the sample at w[2][2], and B is its
// smoothed value. Flat or weakly sloped windows return B; stronger ones move back towards the
// original sample and, on clear edges, towards a value filtered along the edge. clampPull false
// leaves the range pull free to go negative, which StrongEdgesAreNotPushedOutOfRange uses for
// comparison.
int32_t RecipeRefine(const int32_t w[5][5], int32_t B, bool clampPull)
{
    const int32_t c0 = w[2][2];
    int32_t mn = 65535, mx = 0;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            mn = std::min(mn, w[i][j]), mx = std::max(mx, w[i][j]);
    // The range comes from the inner 3 x 3 samples, not the whole window, and a range of exactly
    // 3084 still counts as flat.
    if (mx - mn <= 3084)
        return B;
    // Each difference spans two pixels; the three are centred on the middle, the left (or upper)
    // and the right (or lower) position.
    auto dx = [&](int k, int i) { return i == 0 ? w[k][3] - w[k][1] : i == 1 ? w[k][2] - w[k][0] : w[k][4] - w[k][2]; };
    auto dy = [&](int k, int i) { return i == 0 ? w[3][k] - w[1][k] : i == 1 ? w[2][k] - w[0][k] : w[4][k] - w[2][k]; };
    const float Gx = float(Weighted(dx, true)) * (1.0f / 16384), Gy = float(Weighted(dy, true)) * (1.0f / 16384);
    const float M = std::sqrt(Gx * Gx + Gy * Gy);
    // The signed vertical sum is negated because rows grow downwards. The sign test that picks the
    // edge direction below relies on this.
    const float gx = float(Weighted(dx, false)) * (1.0f / 16384), gy = -(float(Weighted(dy, false)) * (1.0f / 16384));
    float result = float(B);
    if (M > 3084) {
        float F = M, e = 0, H = 0;
        if (M > 6168) {
            const float ax = std::fabs(gx), ay = std::fabs(gy);
            // The sum of both parts is never less than the vector's length, so a sum of 6168 or
            // less already rules out a clear edge and the square root is skipped. In that case e
            // stays 0 and F is not used again.
            F = ax + ay;
            if (F > 6168)
                F = std::sqrt(ax * ax + ay * ay);
            if (F > 6168) {
                // (u, v) is a unit step along the edge, at right angles to the gradient. With gx =
                // 6000 and gy = -8000, F is 10000 and the step is 0.8 columns and -0.6 rows. The
                // two tests against 1e-7 handle exactly vertical and horizontal edges.
                float u = 1, v = 0;
                if (ay < 1e-7f)
                    u = 0, v = gx > 0 ? 1.0f : -1.0f;
                else if (!(ax < 1e-7f))
                    u = ay / F, v = ((gx < 0) != (gy < 0)) ? -(ax / F) : ax / F;
                // S(a, b) samples a steps along the edge and b steps across it, counted from the
                // centre.
                auto S = [&](int a, int b) {
                    return SplineAt(w, 2 + u * float(a) - v * float(b), 2 + v * float(a) + u * float(b));
                };
                // Z measures how much the picture bends along the edge, from 0 for a straight run
                // to at most 1.
                const float Z = std::min(std::fabs(2 * S(0, 0) - S(-1, 0) - S(1, 0)) / 98688.0f, 1.0f);
                e = std::min(F / 37008.0f + Z, 1.0f);
                // Fades the edge step in, so nothing jumps at the threshold: the factor is 0 at F
                // = 6168, 0.5 at 8326.8 and 1 at 10485.6.
                if (F < 10485.6f)
                    e *= (F - 6168) / 4317.6f;
                // T weighs the line through the centre and (1 - T) / 2 each line beside it, so all
                // weights add up to 1 and flat colour is kept. With e = 0.5 and Z = 0, T is 1.3
                // and each side line gets -0.15, which sharpens across the edge and can leave the
                // local range.
                const float T = e + 0.8f + Z, wc = Z + 1.0f / 3.0f, ws = (1 - wc) / 2;
                H = T * (ws * (S(-1, 0) + S(1, 0)) + wc * S(0, 0)) +
                    ((1 - T) / 2) * (ws * (S(-1, -1) + S(1, -1) + S(-1, 1) + S(1, 1)) + wc * (S(0, -1) + S(0, 1)));
            }
        }
        float base = float(c0);
        if (M < 16448) {
            // Moves from the smoothed value at M = 3084 to the original sample at 16448; at M =
            // 9766 each counts half.
            const float t = (M - 3084) / 13364.0f;
            base = t * float(c0) + (1 - t) * float(B);
        }
        result = base;
        if (e > 0) {
            // F / M is near 1 on a clean edge and small where slopes cancel. At a ratio of 0.5 the
            // edge value keeps a quarter of its weight.
            const float g = std::min(e * ((F / M) * (F / M)), 1.0f);
            result = g >= 1 ? H : g * H + (1 - g) * base;
        }
        if (result > float(mx) || result < float(mn)) {
            // The pull towards the crossed limit rises to 0.8 at M = 16448, then falls by 0.2 for
            // every 16192 and reaches 0 at 81216. Beyond that a negative pull would push the
            // result further out, hence the lower clamp.
            float pull = M < 16448 ? 0.8f * M / 16448.0f : 0.8f - 0.2f * (M - 16448) / 16192.0f;
            pull = std::min(pull, 1.0f);
            if (clampPull)
                pull = std::max(pull, 0.0f);
            result = (1 - pull) * result + pull * float(result > float(mx) ? mx : mn);
        }
    }
    const float r = std::floor(result + 0.5f);
    int64_t o = r < 0 ? 0 : r > 65535 ? 65535 : int64_t(r);
    // What still lies outside the local range is cut to about a tenth: 1000 beyond the limit
    // becomes (1000 x 6425) >> 16 = 98.
    if (o < mn)
        o = mn - (((mn - o) * 6425) >> 16);
    if (o > mx)
        o = mx + (((o - mx) * 6425) >> 16);
    return int32_t(std::clamp<int64_t>(o, 0, 65535));
}

// Coordinates outside the picture take the nearest border sample.
int32_t At(const IxaImage& in, int x, int y, int c)
{
    return Sample16(in, std::clamp(x, 0, in.GetWidth() - 1), std::clamp(y, 0, in.GetHeight() - 1), c);
}

int32_t Smoothed(const IxaImage& in, int x, int y, int c)
{
    // The taps add up to 128, so the 3 x 3 product weights add up to 16384 and the shift by 14
    // restores the scale, rounding down.
    static const int32_t taps[3] = {21, 86, 21};
    int32_t sum = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            sum += taps[i] * taps[j] * At(in, x + j - 1, y + i - 1, c);
    return sum >> 14;
}

// The whole filter at one sample: colour channels refined, the rest smoothed only, then the mix.
int32_t RecipeSample(const IxaImage& in, int x, int y, int c, int q, bool clampPull = true)
{
    int32_t value = Smoothed(in, x, y, c);
    if (c < in.GetFormat().GetColourChannelCount()) {
        int32_t w[5][5];
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
                w[i][j] = At(in, x + j - 2, y + i - 2, c);
        value = RecipeRefine(w, value, clampPull);
    }
    // A weight of 128 is the processed value itself. Otherwise the shift rounds down, also for
    // negative differences: a difference of -1 at weight 38 gives -38 >> 7 = -1.
    if (q != 128) {
        const int32_t o = At(in, x, y, c);
        value = std::clamp(o + (((value - o) * q) >> 7), 0, 65535);
    }
    return value;
}

// ---- Pictures ----

// JPEG-like: 8 x 8 blocks of flat colour with noise, some with hard edges inside, plus alpha.
std::unique_ptr<IxaImage> BlockyPicture(int width, int height)
{
    return MakeImage16(width, height, kFormatBgra16, [](int x, int y, int c) {
        // Both generators are seeded from the position and channel, so a sample does not depend on
        // the order in which pixels are made.
        IxaRandom block(uint32_t((x / 8) * 131 + (y / 8) * 7 + c));
        IxaRandom pixel(uint32_t(x * 7919 + y * 104729 + c));
        int base = int(block.NextInt(65536));
        // The inverted part narrows down the block: columns 4 to 7 in its first row, columns 6 and
        // 7 in its last.
        if ((x / 8 + y / 8) % 3 == 0 && x % 8 > 3 + (y % 8) / 3)
            base = 65535 - base;  // a slanted edge inside the block
        return uint16_t(std::clamp(base + int(pixel.NextInt(2001)) - 1000, 0, 65535));
    });
}

std::unique_ptr<IxaImage> Checker2(uint16_t dark, uint16_t light)
{
    return MakeImage16(24, 24, kFormatBgr16, [=](int x, int y, int) {
        return ((x / 2 + y / 2) % 2) ? light : dark;
    });
}

// The output image starts at the rectangle's corner, so its coordinates are shifted to find the
// matching input sample. A failed ASSERT leaves this helper, not the test that called it.
void ExpectRecipe(const IxaImage& in, const RectRun& run, const IxaRect& rect, int q, const char* name)
{
    const int channels = in.GetFormat().GetChannelCount();
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x)
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(Sample16(*run.output, x, y, c), RecipeSample(in, rect.x + x, rect.y + y, c, q))
                    << name << " at " << rect.x + x << "," << rect.y + y << " channel " << c;
}

// ---- Tests ----

TEST(ReduceJpegArtifacts, SourceRectangleGrowsByThree)
{
    // The image is smaller than the rectangle, so the expected result also shows that the growth
    // is not clipped to the input.
    auto image = MakeNoise16(4, 4, kFormatBgr16, 1);
    ImageRunHost host(kReduceJpegArtifactsDescription, image.get());
    std::unique_ptr<GfxFilter> filter(CreateReduceJpegArtifacts(&host, -1));
    IxaRect rect(10, 20, 30, 40);
    filter->GetSourceRect(rect, 0);
    EXPECT_EQ(rect, IxaRect(7, 17, 36, 46));
}

TEST(ReduceJpegArtifacts, MixWeightFollowsTheAmount)
{
    // The weight is the fraction times 128, rounded down: 0.3 x 128 = 38.4 gives 38.
    const struct {
        double amount;
        int q;
    } cases[] = {{0, 0}, {0.3, 38}, {0.5, 64}, {1, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(ReduceJpegArtifacts::GetMixWeight(c.amount), c.q) << c.amount;
}

TEST(ReduceJpegArtifacts, OutputFollowsTheRecipe)
{
    const struct {
        const char* name;
        double amount;  // as the parameter holds it
        int q;
        IxaRect rect;
    } cases[] = {
        {"no mix at 100", 100, 128, {0, 0, 48, 40}},
        {"default 30 mixes 38/128", 30, 38, {0, 0, 48, 40}},
        {"inner rectangle at 65", 65, 83, {5, 9, 30, 20}},
    };
    auto image = BlockyPicture(48, 40);
    for (const auto& c : cases) {
        ImageRunHost host(kReduceJpegArtifactsDescription, image.get());
        host.Set("Amount", c.amount);
        const RectRun run = RunFilterOnRect(CreateReduceJpegArtifacts, host, c.rect);
        ASSERT_FALSE(run.cancelled) << c.name;
        ExpectRecipe(*image, run, c.rect, c.q, c.name);
    }
}

TEST(ReduceJpegArtifacts, AmountZeroReturnsTheInputAndTheDefaultMixes)
{
    auto image = BlockyPicture(32, 24);
    const IxaRect rect(0, 0, 32, 24);
    ImageRunHost none(kReduceJpegArtifactsDescription, image.get());
    none.Set("Amount", 0);
    EXPECT_TRUE(SameBytes(*RunFilterOnRect(CreateReduceJpegArtifacts, none, rect).output, *image));

    ImageRunHost full(kReduceJpegArtifactsDescription, image.get());
    full.Set("Amount", 100);
    const RectRun processed = RunFilterOnRect(CreateReduceJpegArtifacts, full, rect);
    ImageRunHost byDefault(kReduceJpegArtifactsDescription, image.get());
    const RectRun mixed = RunFilterOnRect(CreateReduceJpegArtifacts, byDefault, rect);
    int differing = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 4; ++c) {
                const int o = Sample16(*image, x, y, c);
                const int p = Sample16(*processed.output, x, y, c);
                // The mix is checked from two filter outputs and the input alone, so an error in
                // the recipe above cannot hide one here.
                ASSERT_EQ(Sample16(*mixed.output, x, y, c), o + (((p - o) * 38) >> 7)) << x << "," << y;
                differing += p != o;
            }
    EXPECT_GT(differing, 0) << "the picture is changed by the processing";
}

TEST(ReduceJpegArtifacts, GentleAreasGetOnlyTheSmoothing)
{
    // Every 3 x 3 range stays below 3084, so no sample takes the edge step.
    auto image = MakeImage16(30, 20, kFormatBgra16, [](int x, int y, int c) {
        IxaRandom r(uint32_t(x * 31 + y * 17 + c));
        // Within 3 x 3 samples the slopes add 2 x 300 + 2 x 200 and the noise less than 1000, so
        // the range stays below 2000.
        return uint16_t(10000 + x * 300 + y * 200 + c * 5000 + int(r.NextInt(1000)));
    });
    for (const double amount : {100.0, 30.0}) {
        ImageRunHost host(kReduceJpegArtifactsDescription, image.get());
        host.Set("Amount", amount);
        const RectRun run = RunFilterOnRect(CreateReduceJpegArtifacts, host, IxaRect(0, 0, 30, 20));
        const int q = ReduceJpegArtifacts::GetMixWeight(amount / 100);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int o = Sample16(*image, x, y, c);
                    const int b = Smoothed(*image, x, y, c);
                    ASSERT_EQ(Sample16(*run.output, x, y, c), q == 128 ? b : o + (((b - o) * q) >> 7))
                        << amount << " at " << x << "," << y;
                }
    }
}

TEST(ReduceJpegArtifacts, SmoothingAgreesWithImageMagick)
{
    ASSERT_TOOLS("convert");
    // Gentle enough that no sample takes the edge step, so at Amount 100 the output is the smoothing.
    const int width = 30, height = 20;
    auto image = MakeImage16(width, height, kFormatBgr16, [](int x, int y, int c) {
        IxaRandom r(uint32_t(x * 131 + y * 71 + c));
        // The largest 3 x 3 range is 2 x 400 + 2 x 300 plus noise below 1500, less than 2900 and
        // so under the 3084 limit.
        return uint16_t(5000 + x * 400 + y * 300 + c * 7000 + int(r.NextInt(1500)));
    });
    pam::Image in;
    in.width = width;
    in.height = height;
    in.depth = 3;
    in.maxval = 65535;
    in.tupleType = "RGB";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 2; c >= 0; --c) {  // our samples are B, G, R; the file's R, G, B
                const uint16_t v = Sample16(*image, x, y, c);
                // PAM stores 16-bit samples with the high byte first.
                in.samples.push_back(uint8_t(v >> 8));
                in.samples.push_back(uint8_t(v & 0xFF));
            }
    TempDir dir;
    std::string error;
    ASSERT_TRUE(pam::Write(dir.File("in.pam"), in, error)) << error;
    // The kernel holds the products of the taps 21, 86, 21, such as 21 x 86 = 1806. The scale
    // setting divides by their sum, 16384, and the Edge setting repeats border pixels as At does.
    const ToolResult result = RunTool({"convert", dir.File("in.pam"), "-virtual-pixel", "Edge", "-define",
                                       "convolve:scale=!", "-morphology", "Convolve",
                                       "3x3: 441,1806,441 1806,7396,1806 441,1806,441", "-depth", "16",
                                       dir.File("out.pam")});
    ASSERT_EQ(result.exitCode, 0);
    pam::Image theirs;
    ASSERT_TRUE(pam::Read(dir.File("out.pam"), theirs, error)) << error;
    ASSERT_EQ(theirs.width, width);
    ASSERT_EQ(theirs.height, height);
    ASSERT_EQ(theirs.depth, 3);

    ImageRunHost host(kReduceJpegArtifactsDescription, image.get());
    host.Set("Amount", 100);
    const RectRun run = RunFilterOnRect(CreateReduceJpegArtifacts, host, IxaRect(0, 0, width, height));
    int exact = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // We shift the fixed-point sum down where ImageMagick rounds: ours is theirs or one below.
                const int ours = Sample16(*run.output, x, y, c);
                const int magick = int(theirs.Sample(x, y, 2 - c));
                ASSERT_GE(ours, magick - 1) << x << "," << y << " channel " << c;
                ASSERT_LE(ours, magick) << x << "," << y << " channel " << c;
                exact += ours == magick;
            }
    // Without this, an output that is one too low everywhere would pass.
    EXPECT_GT(exact, 0);
}

TEST(ReduceJpegArtifacts, RangePullNeverTurnsNegative)
{
    const struct {
        float strength;
        float pull;
    } cases[] = {
        {0, 0},
        {8224, 0.4f},
        {16448, 0.8f},
        {32640, 0.6f},
        {81216, 0.0f},                  // where the falling line crosses zero
        {65535.0f * 1.41421356f, 0.0f},  // a full-contrast edge in both directions
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ReduceJpegArtifacts::GetRangePull(c.strength), c.pull, 1e-5f) << c.strength;
}

TEST(ReduceJpegArtifacts, StrongEdgesAreNotPushedOutOfRange)
{
    // Edges stronger than 81216 made the pull into the local range negative. A checker of 2 x 2
    // blocks holds edges up to 65535 x sqrt(2) in both directions; on it the output must follow the
    // recipe and stay near the local range, though there the results beyond the range come from
    // weaker edges. Diagonal stripes 2 pixels wide put results beyond the range at such strengths,
    // where an unclamped pull lands elsewhere (at exactly 0 and 65535 the final clamp would hide it).
    auto stripes = [](int period) {
        return MakeImage16(30, 30, kFormatBgr16, [=](int x, int y, int) {
            return uint16_t(((x - y + 3 * period) % period) < 2 ? 62000 : 0);
        });
    };
    const struct {
        const char* name;
        std::unique_ptr<IxaImage> image;
        uint16_t dark, light;
        bool showsThePush;
    } cases[] = {
        {"2-pixel checker, full contrast", Checker2(0, 65535), 0, 65535, false},
        {"2-pixel checker, near full contrast", Checker2(1200, 64400), 1200, 64400, false},
        {"diagonal 2-pixel stripes, period 4", stripes(4), 0, 62000, true},
        {"diagonal 2-pixel stripes, period 5", stripes(5), 0, 62000, true},
        {"diagonal 2-pixel stripes, period 6", stripes(6), 0, 62000, true},
    };
    for (const auto& c : cases) {
        const IxaImage& image = *c.image;
        ImageRunHost host(kReduceJpegArtifactsDescription, c.image.get());
        host.Set("Amount", 100);
        const IxaRect rect(0, 0, image.GetWidth(), image.GetHeight());
        const RectRun run = RunFilterOnRect(CreateReduceJpegArtifacts, host, rect);
        ExpectRecipe(image, run, rect, 128, c.name);
        int pushed = 0;
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x) {
                const int out = Sample16(*run.output, x, y, 0);
                // Counts samples where an unclamped pull would give something else. One channel is
                // enough, because these pictures have equal channels.
                pushed += RecipeSample(image, x, y, 0, 128, false) != out;
                // Never more than a tenth of the headroom beyond the local range.
                EXPECT_GE(out, c.dark - ((c.dark * 6425) >> 16)) << c.name << " " << x << "," << y;
                // For a light value of 64400 the headroom is 1135, so the output may reach 64400 +
                // 111.
                EXPECT_LE(out, c.light + (((65535 - c.light) * 6425) >> 16)) << c.name << " " << x << "," << y;
            }
        EXPECT_EQ(pushed > 0, c.showsThePush) << c.name << " " << pushed;
    }
}

TEST(ReduceJpegArtifacts, OutputTakesTheWorkFormat)
{
    auto image = MakeNoise16(8, 8, kFormatBgra16, 2);
    ImageRunHost host(kReduceJpegArtifactsDescription, image.get());
    IxaImage target(8, 8, PixelFormat(kFormatBgra16));
    IxaImageAccessor output(&target);
    // The accessor starts out with a different format from the run's, so the final check passes
    // only if the filter sets it.
    output.SetPixelFormat(PixelFormat(kFormatBgra8));
    std::unique_ptr<GfxFilter> filter(CreateReduceJpegArtifacts(&host, -1));
    BeginRun(filter.get(), IxaRect(0, 0, 8, 8), 8, 8, PixelFormat(kFormatBgra16));
    RunLines(filter.get(), &output);
    FinishRun(filter.get());
    EXPECT_TRUE(output.GetPixelFormat().HasId(kFormatBgra16));
}

TEST(ReduceJpegArtifacts, RunsItCannotServeAreCancelled)
{
    auto image16 = MakeNoise16(8, 8, kFormatBgr16, 3);
    {  // 8-bit samples would be read as 16-bit ones past the row's end.
        // A row here holds 32 bytes, while eight pixels of four 16-bit channels take 64.
        IxaImage image8(8, 8, PixelFormat(kFormatBgra8));
        std::memset(image8.GetPixels(), 0x80, size_t(image8.GetByteSize()));
        ImageRunHost host(kReduceJpegArtifactsDescription, &image8);
        EXPECT_TRUE(RunFilterOnRect(CreateReduceJpegArtifacts, host, IxaRect(0, 0, 8, 8)).cancelled);
    }
    {  // No output buffer.
        ImageRunHost host(kReduceJpegArtifactsDescription, image16.get());
        IxaImage target(8, 8, PixelFormat(kFormatBgr16));
        RefusingImageAccessor output(&target);
        output.refuse = true;
        std::unique_ptr<GfxFilter> filter(CreateReduceJpegArtifacts(&host, -1));
        BeginRun(filter.get(), IxaRect(0, 0, 8, 8), 8, 8, PixelFormat(kFormatBgr16));
        RunLines(filter.get(), &output);
        FinishRun(filter.get());
        EXPECT_TRUE(host.IsCancelled());
    }
    {  // A row segment past the coordinate range: no row pointers.
        ImageRunHost host(kReduceJpegArtifactsDescription, image16.get());
        IxaImage target(8, 8, PixelFormat(kFormatBgr16));
        IxaImageAccessor output(&target);
        std::unique_ptr<GfxFilter> filter(CreateReduceJpegArtifacts(&host, -1));
        BeginRun(filter.get(), IxaRect(0, 0, 8, 8), 8, 8, PixelFormat(kFormatBgr16));
        // The segment itself ends at INT_MAX; the neighbours needed to its right no longer fit in
        // an int. RunLines is bypassed so that this position can be given directly.
        filter->ProcessLines(INT_MAX - 4, 0, 4, &output);
        FinishRun(filter.get());
        EXPECT_TRUE(host.IsCancelled());
    }
}

}  // namespace
