// The box-averaging reducer: whole-factor reductions judged by ImageMagick's -scale, the exact mean of
// a block at whole positions, sums that survive a destination pixel of 300 x 300 source pixels, boxes
// that follow their own column (the same bytes at any thread count and however rows are cut into
// segments), every sample layout, the enclosing source rectangle, and runs that must cancel cleanly.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter_tool.h"
#include "filters/down_sampler.h"
#include "filters/scaler_rect.h"
#include "image_filter_run.h"
#include "pixel_filter_runs.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

using testsupport::ImageRunHost;

constexpr int kGray16 = 11;       // one 16-bit grey sample
constexpr int kGrayAlpha16 = 13;  // 16-bit grey, then 16-bit alpha

// A source rectangle in fractional pixels mapped onto a whole-pixel destination rectangle; the
// step is sourceWidth / destWidth across and sourceHeight / destHeight down.
struct Mapping {
    double sourceX, sourceY, sourceWidth, sourceHeight;
    int destX, destY, destWidth, destHeight;
};

Mapping WholeSource(const IxaImage& source, int destWidth, int destHeight)
{
    return {0, 0, double(source.GetWidth()), double(source.GetHeight()), 0, 0, destWidth, destHeight};
}

void Apply(FilterParams& params, const Mapping& m)
{
    // SetScalerRect takes the destination before the source, the reverse of the field order in
    // Mapping.
    SetScalerRect(params, m.destX, m.destY, m.destWidth, m.destHeight, m.sourceX, m.sourceY, m.sourceWidth,
                  m.sourceHeight);
}

std::unique_ptr<IxaImage> BlankLike(const IxaImage& source, int width, int height)
{
    auto image = std::make_unique<IxaImage>(width, height, source.GetFormat());
    // Bytes the filter never writes show up as this pattern.
    std::memset(image->GetPixels(), 0xA5, size_t(image->GetByteSize()));
    return image;
}

// The whole destination on the calling thread, one run over column strips that start at `cuts`
// (one strip when empty), each row of a strip further cut into the given segment widths.
struct ReduceRun {
    std::unique_ptr<IxaImage> image;
    bool cancelled = false;
};

ReduceRun Reduce(IxaImage& source, const Mapping& m, const std::vector<int>& strips = {},
                 const std::vector<int>& segmentCuts = {}, bool refuseWrites = false, int runHeight = -1)
{
    ImageRunHost host(kDownSamplerDescription, &source);
    Apply(host.GetParams(), m);
    ReduceRun run;
    // A separate height lets a test ask for rows although the mapping's own destination height is
    // 0. The image is at least 1 x 1, so such a mapping still has a buffer to inspect.
    if (runHeight < 0)
        runHeight = m.destHeight;
    run.image = BlankLike(source, std::max(m.destWidth, 1), std::max(runHeight, 1));
    testsupport::RefusingImageAccessor output(run.image.get());
    output.refuse = refuseWrites;
    // With 0 and the full width added, neighbouring edges enclose a strip: cuts 1, 37, 139, 275 in
    // a width of 277 give strips of 1, 36, 102, 136 and 2 columns.
    std::vector<int> edges = {0};
    edges.insert(edges.end(), strips.begin(), strips.end());
    edges.push_back(m.destWidth);
    std::unique_ptr<GfxFilter> filter(CreateDownSampler(&host, -1));
    for (size_t s = 0; s + 1 < edges.size(); ++s) {
        const IxaRect strip(edges[s], 0, edges[s + 1] - edges[s], runHeight);
        // One filter serves all the strips, with a begin and a finish for each, so state wrongly
        // kept from one strip can show in the next.
        BeginRun(filter.get(), strip, m.destWidth, runHeight, source.GetFormat());
        if (segmentCuts.empty()) {
            RunLines(filter.get(), &output);
        } else {
            // Segments of a row asked for in reverse, as a consumer reading from the right would.
            std::vector<int> cuts = {strip.x};
            // Only cuts strictly inside the strip count, which keeps empty segments out. The strip
            // 139 ... 276 with cuts 1, 77, 141, 233 is read as 233 ... 276, then 141 ... 232, then
            // 139 ... 140.
            for (int c : segmentCuts)
                if (c > strip.x && c < strip.x + strip.width)
                    cuts.push_back(c);
            cuts.push_back(strip.x + strip.width);
            for (int y = 0; y < strip.height && !host.IsCancelled(); ++y)
                for (size_t i = cuts.size() - 1; i > 0; --i)
                    filter->ProcessLines(cuts[i - 1], y, cuts[i] - cuts[i - 1], &output);
        }
        FinishRun(filter.get());
    }
    run.cancelled = host.IsCancelled();
    return run;
}

// The whole destination through the multi-threaded manager.
std::unique_ptr<IxaImage> ReduceThreaded(IxaImage& source, const Mapping& m, int threads)
{
    IxaImageAccessor input(&source);
    auto out = BlankLike(source, m.destWidth, m.destHeight);
    IxaImageAccessor output(out.get());
    StandaloneFilterManager manager(kDownSamplerDescription, CreateDownSampler, {&input});
    Apply(manager.GetParams(), m);
    manager.SetThreadCount(threads);
    testsupport::RunBounded("the reduction", [&] { manager.Run(0, &output, IxaRect(0, 0, m.destWidth, m.destHeight)); });
    // A fatal assertion cannot be used here, because it returns without a value and this function
    // returns the image.
    EXPECT_FALSE(manager.IsCancelled());
    return out;
}

TEST(DownSampler, WholeFactorReductionsMatchImageMagicksScale)
{
    ASSERT_TOOLS("convert");
    // The source is exactly k times the output in both directions, so box edges fall between
    // pixels and no pixel is shared by two boxes. That leaves rounding as the expected difference.
    for (int k : {2, 3, 4, 7}) {
        SCOPED_TRACE("factor " + std::to_string(k));
        const int w = 13, h = 9;
        auto picture = testsupport::MakePicture(w * k, h * k, testsupport::kRgb16Id, testsupport::TexturedSample16);
        pam::Image judged;
        // The exclamation mark makes ImageMagick take the size as given instead of fitting it to
        // the aspect ratio.
        ASSERT_TRUE(testsupport::JudgeWithConvert(
            *picture, {"-scale", std::to_string(w) + "x" + std::to_string(h) + "!"}, judged));
        ASSERT_EQ(judged.width, w);
        ASSERT_EQ(judged.height, h);
        ASSERT_EQ(judged.maxval, 65535);
        const ReduceRun run = Reduce(*picture, WholeSource(*picture, w, h));
        ASSERT_FALSE(run.cancelled);
        int worst = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(testsupport::SampleAt(*run.image, x, y, c)) -
                                                     int(judged.Sample(x, y, c))));
        // The filter truncates, so it may end one level below a result that was rounded.
        EXPECT_LE(worst, 1);
    }
}

TEST(DownSampler, ProgramReducesByHalfLikeImageMagick)
{
    const std::string tool = testsupport::FilterToolPath();
    if (tool.empty())
        GTEST_SKIP() << "magnora-filter was not built with these tests";
    ASSERT_TOOLS("convert");
    testsupport::TempDir dir;
    auto picture = testsupport::MakePicture(40, 30, testsupport::kRgb16Id, testsupport::TexturedSample16);
    std::string error;
    ASSERT_TRUE(pam::Write(dir.File("in.pam"), testsupport::ToPam(*picture), error)) << error;
    const std::string in = dir.File("in.png"), out = dir.File("out.png"), reference = dir.File("reference.png");
    // PNG48 forces three 16-bit channels, so the writer cannot choose a smaller form. Both
    // reductions start from this same file, and both results go back to PAM the same way before
    // they are compared.
    ASSERT_EQ(testsupport::RunTool({"convert", dir.File("in.pam"), "-depth", "16", "PNG48:" + in}).exitCode, 0);
    ASSERT_EQ(testsupport::RunTool({tool, "-i", in, "-o", out, "-f", "0xA001", "-w", "50%", "-t", "3"}).exitCode, 0);
    ASSERT_EQ(testsupport::RunTool({"convert", in, "-scale", "50%", reference}).exitCode, 0);
    pam::Image ours, theirs;
    ASSERT_EQ(testsupport::RunTool({"convert", out, "-depth", "16", dir.File("ours.pam")}).exitCode, 0);
    ASSERT_EQ(testsupport::RunTool({"convert", reference, "-depth", "16", dir.File("theirs.pam")}).exitCode, 0);
    ASSERT_TRUE(pam::Read(dir.File("ours.pam"), ours, error)) << error;
    ASSERT_TRUE(pam::Read(dir.File("theirs.pam"), theirs, error)) << error;
    ASSERT_EQ(ours.width, 20);
    ASSERT_EQ(ours.height, 15);
    ASSERT_EQ(theirs.width, 20);
    int worst = 0;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(ours.Sample(x, y, c)) - int(theirs.Sample(x, y, c))));
    EXPECT_LE(worst, 1);
}

// A k x k block at whole positions gives its mean, truncated after the factor 16384.24 / weight sum.
TEST(DownSampler, WholeBlockIsItsMeanTruncatedAfterTheFactor)
{
    // The factor lifts a mean by about 1.0000146. A sum of 1 over four pixels gives 0.25, so 0; 9
    // + 3 x 10 = 39 gives 9.75, so 9; the ramp gives 4001.06, so 4001. For 7 x 7 the mean 65534.98
    // becomes 65535.94 and truncates to 65535, where the plain mean would give 65534. White
    // becomes 65535.96 and still fits in 16 bits.
    const struct {
        const char* what;
        int k;
        std::function<uint32_t(int, int)> sample;
    } cases[] = {
        {"a quarter of a level truncates to nothing", 2, [](int x, int y) { return x + y == 2 ? 1u : 0u; }},
        {"three quarters below a level stays below", 2, [](int x, int y) { return x + y == 0 ? 9u : 10u; }},
        {"a ramp's exact mean", 3, [](int x, int y) { return uint32_t(1000 * (3 * y + x) + 1); }},
        {"the factor lifts a mean a fiftieth below white", 7,
         [](int x, int y) { return x == 3 && y == 4 ? 65534u : 65535u; }},
        {"white stays white", 4, [](int, int) { return 65535u; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto picture = testsupport::MakePicture(c.k, c.k, kGray16, [&](int x, int y, int) { return c.sample(x, y); });
        uint64_t sum = 0;
        for (int y = 0; y < c.k; ++y)
            for (int x = 0; x < c.k; ++x)
                sum += c.sample(x, y);
        // Each whole pixel weighs 16384, so the block's weight sum is k x k x 16384.
        const auto expected = uint32_t(std::floor(double(sum) * (16384.24 / (double(c.k) * c.k * 16384))));
        const ReduceRun run = Reduce(*picture, WholeSource(*picture, 1, 1));
        ASSERT_FALSE(run.cancelled);
        EXPECT_EQ(testsupport::SampleAt(*run.image, 0, 0, 0), expected);
    }
}

// 300 x 300 source pixels in one destination pixel carry channel sums past 32 bits.
TEST(DownSampler, SumsOfAHugeBoxDoNotOverflow)
{
    // White sums to 90000 x 65535 = 5898150000, above 4294967295 even before weights are applied.
    // The half-white box has the mean 32767.5, which the factor lifts to 32767.98, and truncation
    // gives 32767.
    const struct {
        const char* what;
        std::function<uint32_t(int, int, int)> sample;
        uint32_t expected;
    } cases[] = {
        {"white", [](int, int, int) { return 65535u; }, 65535},
        {"left half white", [](int x, int, int) { return x < 150 ? 65535u : 0u; }, 32767},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto picture = testsupport::MakePicture(300, 300, kGray16, c.sample);
        const ReduceRun run = Reduce(*picture, WholeSource(*picture, 1, 1));
        ASSERT_FALSE(run.cancelled);
        EXPECT_EQ(testsupport::SampleAt(*run.image, 0, 0, 0), c.expected);
    }
}

// A step that is no whole number of 1/16384: every box starts where its own column puts it, so a
// row cut anywhere, any thread count and any partition give the same bytes, and each pixel is the
// area-weighted mean of its box to within the weights' truncation.
class DownSamplerFractionalStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        // 1000 / 277 is about 3.61 and 60 / 17 about 3.53, so boxes begin inside pixels. The
        // reference m_whole comes from a single strip; if that run was cancelled, the fatal
        // assertion in SetUp keeps the test bodies from running.
        m_picture = testsupport::MakeNoise16(1000, 60, testsupport::kFormatBgr16, 77);
        m_map = WholeSource(*m_picture, 277, 17);
        m_whole = Reduce(*m_picture, m_map);
        ASSERT_FALSE(m_whole.cancelled);
    }
    std::unique_ptr<IxaImage> m_picture;
    Mapping m_map{};
    ReduceRun m_whole;
};

TEST_F(DownSamplerFractionalStep, SameBytesHoweverTheRowsAreCut)
{
    // If box positions were added up from wherever a strip or segment begins, the rounding error
    // of the step would depend on the cut. Bytes are compared without tolerance, so a difference
    // of a single level fails.
    const struct {
        const char* what;
        std::vector<int> strips, segments;
    } cases[] = {
        {"partitions starting at odd columns", {1, 37, 139, 275}, {}},
        {"segments starting at odd columns", {}, {3, 5, 99, 201, 273}},
        {"both", {139}, {1, 77, 141, 233}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ReduceRun run = Reduce(*m_picture, m_map, c.strips, c.segments);
        ASSERT_FALSE(run.cancelled);
        EXPECT_TRUE(testsupport::SameBytes(*run.image, *m_whole.image));
    }
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        EXPECT_TRUE(testsupport::SameBytes(*ReduceThreaded(*m_picture, m_map, threads), *m_whole.image));
    }
}

// A graph computes a sub-filter's rows on demand, which may lie beside the rectangle it began with.
TEST_F(DownSamplerFractionalStep, RowsBesideTheBegunRectangleComeOutAlike)
{
    ImageRunHost host(kDownSamplerDescription, m_picture.get());
    Apply(host.GetParams(), m_map);
    auto out = BlankLike(*m_picture, m_map.destWidth, m_map.destHeight);
    IxaImageAccessor output(out.get());
    std::unique_ptr<GfxFilter> filter(CreateDownSampler(&host, -1));
    // The run is begun for columns 101 ... 120 of rows 5 ... 7, and then all 17 rows are asked for
    // in full width. Tables sized by the begun rectangle alone would be too small for that.
    BeginRun(filter.get(), IxaRect(101, 5, 20, 3), m_map.destWidth, m_map.destHeight, m_picture->GetFormat());
    for (int y = 0; y < m_map.destHeight; ++y)
        filter->ProcessLines(0, y, m_map.destWidth, &output);
    FinishRun(filter.get());
    EXPECT_FALSE(host.IsCancelled());
    EXPECT_TRUE(testsupport::SameBytes(*out, *m_whole.image));
}

TEST_F(DownSamplerFractionalStep, EveryPixelIsTheMeanOfItsOwnBox)
{
    const double stepX = 1000.0 / 277, stepY = 60.0 / 17;
    // Length of the part of lo ... hi that lies in the given pixel, 0 when they do not meet. For x
    // = 1 the box runs from 3.61 to 7.22: pixel 3 weighs 0.39, pixels 4 to 6 weigh 1 and pixel 7
    // weighs 0.22.
    auto cover = [](double lo, double hi, int pixel) {
        return std::max(0.0, std::min(hi, pixel + 1.0) - std::max(lo, double(pixel)));
    };
    int worst = 0;
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 277; ++x) {
            const double x0 = x * stepX, x1 = (x + 1) * stepX, y0 = y * stepY, y1 = (y + 1) * stepY;
            for (int c = 0; c < 3; ++c) {
                double sum = 0, weight = 0;
                for (int sy = int(y0); sy < int(std::ceil(y1)); ++sy)
                    for (int sx = int(x0); sx < int(std::ceil(x1)); ++sx) {
                        const double w = cover(x0, x1, sx) * cover(y0, y1, sy);
                        sum += w * testsupport::Sample16(*m_picture, sx, sy, c);
                        weight += w;
                    }
                worst = std::max(worst, int(std::lround(std::fabs(sum / weight -
                                                                  testsupport::Sample16(*m_whole.image, x, y, c)))));
            }
        }
    // Two levels allow for truncated weights and a truncated result against a reference worked out
    // in doubles.
    EXPECT_LE(worst, 2);
}

TEST(DownSampler, EveryLayoutAveragesEachChannel)
{
    const struct {
        const char* what;
        int format;
    } cases[] = {
        {"grey", kGray16}, {"grey and alpha", kGrayAlpha16}, {"RGB", testsupport::kRgb16Id},
        {"BGR with alpha", testsupport::kFormatBgra16}, {"BGR with an unused sample", testsupport::kFormatBgrx16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Blocks of 2 x 2 whose means are whole: sample 1000 (c + 1) + 4 x + 40 y.
        auto picture = testsupport::MakeImage16(4, 2, c.format, [](int x, int y, int ch) {
            return uint16_t(1000 * (ch + 1) + 4 * x + 40 * y);
        });
        const ReduceRun run = Reduce(*picture, WholeSource(*picture, 2, 1));
        ASSERT_FALSE(run.cancelled);
        const int channels = picture->GetFormat().GetChannelCount();
        // Counts the 16-bit slots of a pixel, an unused one included, so it can exceed the number
        // of channels.
        const int sampleSlots = picture->GetFormat().GetBytesPerPixel() / 2;
        for (int x = 0; x < 2; ++x) {
            // Pixel x averages columns 2x and 2x + 1, so the column term gives 8x + 2, and rows 0
            // and 1 give 20.
            for (int ch = 0; ch < channels; ++ch)
                EXPECT_EQ(testsupport::Sample16(*run.image, x, 0, ch), 1000 * (ch + 1) + 8 * x + 2 + 20)
                    << "pixel " << x << " channel " << ch;
            // The output starts as 0xA5 bytes, so a zero here proves that the filter wrote the
            // unused sample too.
            for (int slot = channels; slot < sampleSlots; ++slot)
                EXPECT_EQ(testsupport::Sample16(*run.image, x, 0, slot), 0) << "unused sample of pixel " << x;
        }
    }
}

TEST(DownSampler, SourceRectangleEnclosesTheBoxesInWholePixels)
{
    // The start is rounded down and the end up. In the second case the step is 2.5 by 3, so
    // columns 1 and 2 cover 3.75 to 8.75, giving 3 ... 8, and row 1 covers 3.5 to 6.5, giving 3
    // ... 6. In the third the destination origin (10, 5) has to be subtracted first. Without a
    // destination width there is no step, and the answer is empty.
    const struct {
        const char* what;
        Mapping map;
        IxaRect dest, expected;
    } cases[] = {
        {"a whole step", {0, 0, 100, 100, 0, 0, 50, 50}, IxaRect(3, 0, 4, 1), IxaRect(6, 0, 8, 2)},
        {"fractional origin and step", {1.25, 0.5, 10, 9, 0, 0, 4, 3}, IxaRect(1, 1, 2, 1), IxaRect(3, 3, 6, 4)},
        {"a shifted destination", {2.5, 0, 7, 4, 10, 5, 2, 2}, IxaRect(10, 5, 1, 1), IxaRect(2, 0, 4, 2)},
        {"no destination width", {0, 0, 100, 100, 0, 0, 0, 50}, IxaRect(3, 0, 4, 1), IxaRect(0, 0, 0, 0)},
    };
    // Smaller than the sources the mappings describe: the first answer reaches column 13, so the
    // result follows the parameters and is not clipped to the input.
    IxaImage picture(8, 8, PixelFormat(kGray16));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ImageRunHost host(kDownSamplerDescription, &picture);
        Apply(host.GetParams(), c.map);
        std::unique_ptr<GfxFilter> filter(CreateDownSampler(&host, -1));
        IxaRect rect = c.dest;
        filter->GetSourceRect(rect, 0);
        EXPECT_EQ(rect, c.expected) << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
    }
}

// Runs that cannot be computed end cancelled, with nothing written and nothing dereferenced.
TEST(DownSampler, UnusableRunsCancelWithoutWriting)
{
    // A NaN fails every ordered comparison, so a plain check for a width <= 0 does not catch it.
    // 2147483600 + 100 passes the largest 32-bit integer, and converting 1e300 to an integer is
    // undefined, so both have to be refused before positions become integers.
    const struct {
        const char* what;
        Mapping map;
        bool refuseWrites;
    } cases[] = {
        {"no output buffer", {0, 0, 8, 8, 0, 0, 4, 4}, true},
        {"source rows past the coordinate range", {2147483600.0, 0, 100, 8, 0, 0, 1, 4}, false},
        {"no destination height", {0, 0, 8, 8, 0, 0, 4, 0}, false},
        {"a source size that is no number", {0, 0, std::nan(""), 8, 0, 0, 4, 4}, false},
        {"a negative source width", {0, 0, -8, 8, 0, 0, 4, 4}, false},
        {"source positions far past the coordinate range", {0, 0, 1e300, 8, 0, 0, 4, 4}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto picture = testsupport::MakeNoise16(8, 8, kGray16, 5);
        // Four rows asked for whatever the parameters say, as a caller with its own rectangle would.
        const ReduceRun run = Reduce(*picture, c.map, {}, {}, c.refuseWrites, 4);
        EXPECT_TRUE(run.cancelled);
        // The blank pattern must be intact down to the last byte; a run that cancelled only after
        // writing a first row would fail here.
        for (uint8_t byte : testsupport::PackedBytes(*run.image))
            ASSERT_EQ(byte, 0xA5);
    }
}

}  // namespace
