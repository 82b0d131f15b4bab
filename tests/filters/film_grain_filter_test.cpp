/*
 * Checks the film grain filter sample by sample against a second computation of the same grain.
 * GrainRecipe rebuilds the noise table from an amplitude and applies it to single samples, and the
 * tests compare that with what the filter holds or writes. A host supplies the source image and
 * the settings; RunFilterOnRect then performs a complete run, while tests that look inside a run
 * or bring their own output call BeginRun, RunLines and FinishRun in that order. The remaining
 * tests cover the source rectangle and the runs that end in cancellation.
 */
#include "filters/film_grain_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "image_filter_run.h"

namespace {

using namespace testsupport;

// The grain as its recipe states it, built here from the generator alone.
struct GrainRecipe {
    int32_t amplitude;
    // Entries lie between -amplitude and amplitude. The length of 16384 is also the modulus in
    // Apply, so the two must change together.
    std::vector<int32_t> table;

    // The table depends on the amplitude alone, so equal settings give equal grain in every run
    // and instance.
    explicit GrainRecipe(int32_t a) : amplitude(a), table(16384, 0)
    {
        // Amplitude 0 keeps the zero-filled table, which makes Apply return its input.
        if (a == 0)
            return;
        // The subtraction is unsigned and wraps by design: amplitude 1705 gives the seed
        // 3221324151. Entries are then drawn from index 0 upward, and another drawing order would
        // give another table.
        IxaRandom random(uint32_t(a) - 1073644850u);
        for (int32_t& entry : table)
            entry = random.NextIntBetween(-a, a);
    }
    // Computes one output sample from the source value and the destination position. Each row
    // seeds its own generator with y to find a starting place in the table, and x walks on from
    // there, wrapping at the end, so no pixel depends on one computed before it.
    uint16_t Apply(uint16_t v, int x, int y) const
    {
        IxaRandom row{uint32_t(y)};
        const uint32_t start = row.NextInt(16384);
        const int32_t g = table[(start + uint32_t(x)) % 16384];
        // The factor rises from 16384/32768 on black to 32767/32768 on white. With g = -100 and v
        // = 40000 it is 26384/32768, so the product -2638400 shifted by 15 gives -81 (the shift
        // rounds down) and the result is 39919. The largest product, 9000 * 32767, still fits in
        // 32 bits.
        const int32_t out = v + ((g * (16384 + (v >> 2))) >> 15);
        // Clamping has to come before the cast, which would otherwise wrap a bright sample round
        // to a dark one.
        return uint16_t(out < 0 ? 0 : out > 65535 ? 65535 : out);
    }
};

// Also pins the table's lifetime: it exists from BeginRun to FinishRun and at no other time. No
// lines are run, so a tiny image is enough.
TEST(FilmGrainFilter, AmplitudeFollowsTheGrainSetting)
{
    const struct {
        const char* name;
        double grain;
        // The curve is not linear: a quarter of the range gives 1705, where a straight line to
        // 9000 would give 2250.
        int32_t amplitude;
    } cases[] = {
        {"0: no grain", 0, 0},
        {"default 25", 25, 1705},
        {"100: the largest", 100, 9000},
        {"above the range is clamped", 250, 9000},
    };
    auto image = MakeNoise16(4, 4, kFormatBgr16, 1);
    for (const auto& c : cases) {
        ImageRunHost host(kFilmGrainFilterDescription, image.get());
        ASSERT_TRUE(host.Set("film grain", c.grain)) << "names are found with A-Z folded";
        std::unique_ptr<GfxFilter> filter(CreateFilmGrainFilter(&host, -1));
        // The factory returns the base type, and the amplitude and table getters are reached
        // through the concrete class.
        auto* grain = static_cast<FilmGrainFilter*>(filter.get());
        EXPECT_EQ(grain->GetNoiseTable(), nullptr) << c.name;
        BeginRun(grain, IxaRect(0, 0, 4, 4), 4, 4, PixelFormat(kFormatBgr16));
        EXPECT_EQ(grain->GetGrainAmplitude(), c.amplitude) << c.name;
        // A table is expected even for amplitude 0. The check must stop the test, since std::equal
        // below reads 16384 entries through this pointer.
        ASSERT_NE(grain->GetNoiseTable(), nullptr) << c.name;
        const GrainRecipe recipe(c.amplitude);
        EXPECT_TRUE(std::equal(recipe.table.begin(), recipe.table.end(), grain->GetNoiseTable())) << c.name;
        FinishRun(grain);
        EXPECT_EQ(grain->GetNoiseTable(), nullptr) << c.name << ": the run's end frees the table";
    }
}

TEST(FilmGrainFilter, OutputFollowsTheRecipeOnColourChannelsOnly)
{
    const struct {
        const char* name;
        double grain;
        // The offsets move the place the source is read from, not the grain.
        int xOffset, yOffset;
        IxaRect rect;
    } cases[] = {
        {"grain 0 returns the input", 0, 0, 0, {0, 0, 40, 30}},
        {"default grain", 25, 0, 0, {0, 0, 40, 30}},
        {"strongest grain, clamped at both ends", 100, 0, 0, {0, 0, 40, 30}},
        {"inner rectangle with offsets", 60, 3, -2, {5, 4, 20, 12}},
    };
    // Extreme samples sit beside middle ones so the clamps are reached.
    // Alpha and padding (the fourth sample of each) both pass through.
    for (int format : {kFormatBgra16, kFormatBgrx16}) {
        auto image = MakeImage16(40, 30, format, [](int x, int y, int c) {
            // Every sample has its own seed, because y * 31 + c reaches at most 902 and stays
            // below the 977 step of x. About a quarter of the samples are 0 and a quarter 65535.
            IxaRandom r(uint32_t(x * 977 + y * 31 + c));
            const uint32_t pick = r.NextInt(4);
            return uint16_t(pick == 0 ? 0 : pick == 1 ? 65535 : r.NextInt(65536));
        });
        for (const auto& c : cases) {
            ImageRunHost host(kFilmGrainFilterDescription, image.get());
            host.Set("Film Grain", c.grain);
            host.Set("Xoffset", c.xOffset);
            host.Set("Yoffset", c.yOffset);
            const RectRun run = RunFilterOnRect(CreateFilmGrainFilter, host, c.rect);
            ASSERT_FALSE(run.cancelled) << c.name << ", format " << format;
            // The setting is a percentage while GetAmplitude takes a fraction, so 25 is passed as
            // 0.25. The amplitude comes from the filter's own function here; the test above holds
            // that to fixed numbers.
            const GrainRecipe recipe(FilmGrainFilter::GetAmplitude(c.grain / 100));
            int changed = 0;
            for (int y = 0; y < c.rect.height; ++y) {
                for (int x = 0; x < c.rect.width; ++x) {
                    const int dx = c.rect.x + x;
                    const int dy = c.rect.y + y;
                    // Source positions outside the image would take the nearest edge sample. The
                    // offset case stays inside: columns 5 to 24 read 8 to 27, and rows 4 to 15
                    // read 2 to 13.
                    const int sx = std::clamp(dx + c.xOffset, 0, 39);
                    const int sy = std::clamp(dy + c.yOffset, 0, 29);
                    for (int ch = 0; ch < 4; ++ch) {
                        const uint16_t in = Sample16(*image, sx, sy, ch);
                        // The sample is read at the shifted position but the grain is looked up at
                        // the destination position; using sx and sy for both would fail the offset
                        // case.
                        const uint16_t expected = ch < 3 ? recipe.Apply(in, dx, dy) : in;
                        ASSERT_EQ(Sample16(*run.output, x, y, ch), expected)
                            << c.name << ", format " << format << " at " << dx << "," << dy << " channel " << ch;
                        changed += expected != in;
                    }
                }
            }
            // Keeps the comparison from passing on a table of zeros: any grain above 0 must alter
            // at least one sample, and grain 0 must alter none.
            EXPECT_EQ(changed > 0, c.grain > 0) << c.name;
        }
    }
}

TEST(FilmGrainFilter, GrainIsMonochromeAndGrowsWithBrightness)
{
    // Equal colour samples stay equal: the three channels of a pixel get the same grain.
    auto grey = MakeImage16(64, 8, kFormatBgr16, [](int x, int, int) { return uint16_t(x * 1000); });
    ImageRunHost host(kFilmGrainFilterDescription, grey.get());
    // The strongest setting gives the widest swings. The ramp tops out at 63 * 1000 = 63000, so
    // bright columns can also reach the upper clamp, where the channels must still agree.
    host.Set("Film Grain", 100);
    const RectRun run = RunFilterOnRect(CreateFilmGrainFilter, host, IxaRect(0, 0, 64, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 64; ++x) {
            EXPECT_EQ(Sample16(*run.output, x, y, 0), Sample16(*run.output, x, y, 1));
            EXPECT_EQ(Sample16(*run.output, x, y, 0), Sample16(*run.output, x, y, 2));
            // Half the grain on black and almost all of it on white: never beyond the amplitude.
            EXPECT_LE(std::abs(int(Sample16(*run.output, x, y, 0)) - x * 1000), 9000);
        }
}

// This is what lets a picture be split into blocks in any way: a pixel's grain comes from its own
// x and y, never from where its block begins.
TEST(FilmGrainFilter, GrainDependsOnlyOnTheDestinationPixel)
{
    auto image = MakeNoise16(50, 20, kFormatBgr16, 7);
    ImageRunHost host(kFilmGrainFilterDescription, image.get());
    const RectRun whole = RunFilterOnRect(CreateFilmGrainFilter, host, IxaRect(0, 0, 50, 20));
    // The same pixels computed as pieces of other partitions.
    const IxaRect pieces[] = {{0, 0, 17, 20}, {17, 0, 33, 20}, {10, 7, 25, 6}, {49, 19, 1, 1}};
    // The pieces overlap and differ in size, down to the single pixel in the bottom right corner.
    // Piece pixel (x, y) is compared with whole pixel (piece.x + x, piece.y + y).
    for (const IxaRect& piece : pieces) {
        const RectRun part = RunFilterOnRect(CreateFilmGrainFilter, host, piece);
        for (int y = 0; y < piece.height; ++y)
            for (int x = 0; x < piece.width; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_EQ(Sample16(*part.output, x, y, ch),
                              Sample16(*whole.output, piece.x + x, piece.y + y, ch));
    }
    // Neighbouring rows start at unrelated places of the table.
    IxaRandom row0{0u}, row1{1u};
    EXPECT_NE(row0.NextInt(16384), row1.NextInt(16384));
}

TEST(FilmGrainFilter, SourceRectangleMovesByTheOffsets)
{
    auto image = MakeNoise16(4, 4, kFormatBgr16, 1);
    // Only the origin moves; width and height stay. In the last row 10 + INT_MAX is too large and
    // stops at INT_MAX, while 20 + INT_MIN still fits and is kept exactly.
    const struct {
        int dx, dy;
        IxaRect expected;
    } cases[] = {
        {0, 0, {10, 20, 30, 40}},
        {5, -7, {15, 13, 30, 40}},
        {INT_MAX, INT_MIN, {INT_MAX, INT_MIN + 20, 30, 40}},  // saturates, never wraps
    };
    for (const auto& c : cases) {
        ImageRunHost host(kFilmGrainFilterDescription, image.get());
        host.GetParams().SetInt(host.GetParams().FindParam("Xoffset"), c.dx);
        host.GetParams().SetInt(host.GetParams().FindParam("Yoffset"), c.dy);
        std::unique_ptr<GfxFilter> filter(CreateFilmGrainFilter(&host, -1));
        IxaRect rect(10, 20, 30, 40);
        // The rectangle is changed in place, and the call works without a run having been begun.
        filter->GetSourceRect(rect, 0);
        EXPECT_EQ(rect, c.expected) << c.dx << "," << c.dy;
    }
}

// A run that cannot be done is reported through the host's cancelled state, so that state is what
// each block checks.
TEST(FilmGrainFilter, RunsItCannotServeAreCancelled)
{
    auto image16 = MakeNoise16(8, 8, kFormatBgr16, 3);
    IxaImage image8(8, 8, PixelFormat(kFormatBgra8));
    std::memset(image8.GetPixels(), 0x80, size_t(image8.GetByteSize()));

    {  // 8-bit samples would be read as 16-bit ones past the row's end.
        ImageRunHost host(kFilmGrainFilterDescription, &image8);
        EXPECT_TRUE(RunFilterOnRect(CreateFilmGrainFilter, host, IxaRect(0, 0, 8, 8)).cancelled);
    }
    {  // A source row beyond the coordinate range: no row pointers.
        ImageRunHost host(kFilmGrainFilterDescription, image16.get());
        host.GetParams().SetInt(host.GetParams().FindParam("Xoffset"), INT_MAX);
        EXPECT_TRUE(RunFilterOnRect(CreateFilmGrainFilter, host, IxaRect(0, 0, 8, 8)).cancelled);
    }
    {  // No output buffer.
        ImageRunHost host(kFilmGrainFilterDescription, image16.get());
        IxaImage target(8, 8, PixelFormat(kFormatBgr16));
        // RunFilterOnRect provides its own output, so the steps are called by hand here to pass in
        // an accessor that refuses.
        RefusingImageAccessor output(&target);
        output.refuse = true;
        std::unique_ptr<GfxFilter> filter(CreateFilmGrainFilter(&host, -1));
        BeginRun(filter.get(), IxaRect(0, 0, 8, 8), 8, 8, PixelFormat(kFormatBgr16));
        RunLines(filter.get(), &output);
        FinishRun(filter.get());
        EXPECT_TRUE(host.IsCancelled());
    }
}

}  // namespace
