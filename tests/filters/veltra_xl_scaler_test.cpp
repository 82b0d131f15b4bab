#include "filters/veltra_xl_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filters/filter_description.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/ixa_image_accessor.h"
#include "filters/scaler_rect.h"
#include "filters/standalone_filter_run.h"
#include "image/ixa_image.h"
#include "support/condition_wait.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

constexpr int kGray16 = 11;
constexpr int kRgb16 = 25;  // 16-bit samples in the order blue, green, red

// A 16-bit picture in memory, samples interleaved in the format's order.
struct Picture {
    int width = 0;
    int height = 0;
    int formatId = kGray16;
    std::vector<uint16_t> samples;

    int Channels() const { return PixelFormat(formatId).GetBytesPerPixel() / 2; }
    uint16_t At(int x, int y, int c = 0) const { return samples[(size_t(y) * width + x) * Channels() + c]; }
};

template <typename F>
Picture MakePicture(int width, int height, int formatId, F sample)
{
    Picture p{width, height, formatId, {}};
    const int channels = p.Channels();
    p.samples.resize(size_t(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                p.samples[(size_t(y) * width + x) * channels + c] = uint16_t(sample(x, y, c));
    return p;
}

// Pixels as an image of the program; the picture must outlive it.
std::unique_ptr<IxaImage> ToImage(const Picture& p)
{
    auto image = std::make_unique<IxaImage>(p.width, p.height, PixelFormat(p.formatId));
    const size_t rowSamples = size_t(p.width) * p.Channels();
    for (int y = 0; y < p.height; ++y)
        std::copy_n(p.samples.data() + y * rowSamples, rowSamples, reinterpret_cast<uint16_t*>(image->GetRow(y)));
    return image;
}

Picture FromImage(const IxaImage& image, int formatId)
{
    Picture p{image.GetWidth(), image.GetHeight(), formatId, {}};
    const size_t rowSamples = size_t(p.width) * p.Channels();
    for (int y = 0; y < p.height; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(image.GetRow(y));
        p.samples.insert(p.samples.end(), row, row + rowSamples);
    }
    return p;
}

// The source accessor, remembering the widest column any row read reached.
class SourceAccessor : public IxaImageAccessor {
public:
    explicit SourceAccessor(IxaImage* image) : IxaImageAccessor(image) {}
    void ReadRows(int x, int y, int count, void* destination, GfxFilter* filter) override
    {
        lastColumnRead = std::max(lastColumnRead, x + count - 1);
        IxaImageAccessor::ReadRows(x, y, count, destination, filter);
    }
    int lastColumnRead = -1;
};

// An output that never has a buffer to give.
class NoBufferAccessor : public IxaImageAccessor {
public:
    using IxaImageAccessor::IxaImageAccessor;
    void* BeginWrite(int, int, int, GfxFilter*) override { return nullptr; }
};

class ScalerHost : public GfxFilterHost {
public:
    explicit ScalerHost(ImageAccessor* input) : GfxFilterHost(kVeltraXLDescription), m_input(input) {}
    ImageAccessor* GetInputAccessor(int inputIndex, int) override { return inputIndex == 0 ? m_input : nullptr; }

private:
    ImageAccessor* m_input;
};

struct Settings {
    double sharpness = 0;
    double edgeBoost = 0;
    double detailBoost = 0;
    bool skinFilter = true;
};

void SetSettings(FilterParams& params, const Settings& s)
{
    params.SetDouble(params.FindParam("sharpness"), s.sharpness);
    params.SetDouble(params.FindParam("edgeBoost"), s.edgeBoost);
    params.SetDouble(params.FindParam("detailBoost"), s.detailBoost);
    params.SetInt(params.FindParam("skinFilter"), s.skinFilter ? 1 : 0);
}

// Scales the whole source to width x height, computing the destination as the given pieces (the whole
// rectangle when none), each by a filter of its own on this thread, as the workers of a run do.
Picture Scale(const Picture& source, int width, int height, const Settings& settings,
              std::vector<IxaRect> pieces = {})
{
    std::unique_ptr<IxaImage> in = ToImage(source);
    SourceAccessor input(in.get());
    ScalerHost host(&input);
    SetScalerRect(host.GetParams(), 0, 0, width, height, 0, 0, source.width, source.height);
    SetSettings(host.GetParams(), settings);
    IxaImage out(width, height, PixelFormat(source.formatId));
    IxaImageAccessor output(&out);
    if (pieces.empty())
        pieces.push_back(IxaRect(0, 0, width, height));
    for (const IxaRect& piece : pieces) {
        std::unique_ptr<GfxFilter> filter(CreateVeltraXLScaler(&host, -1));
        BeginRun(filter.get(), piece, width, height, PixelFormat(source.formatId));
        RunLines(filter.get(), &output);
        FinishRun(filter.get());
    }
    EXPECT_FALSE(host.IsCancelled());
    return FromImage(out, source.formatId);
}

// Strong contrast everywhere, so every refinement step runs: hard-edged blocks, a diagonal edge and
// a fine pattern.
int Busy(int x, int y, int c)
{
    if ((x / 5 + y / 3) % 2 == 0)
        return 3000 + 900 * c;
    if (x > 2 * y)
        return 61000 - 500 * c;
    return ((x * 7 + y * 13) % 11) * 5000;
}

TEST(VeltraXLScaler, LanczosTableHoldsTheKnownEntries)
{
    ScalerHost host(nullptr);
    std::unique_ptr<GfxFilter> filter(CreateVeltraXLScaler(&host, -1));
    const int32_t* table = MphView2::GetLanczosTable();
    ASSERT_NE(table, nullptr);
    const struct {
        int index;
        int32_t value;
    } cases[] = {{0, 128}, {128, 78}, {256, 0}, {384, -17}, {338, -19}, {640, 3}, {767, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(table[c.index], c.value) << "entry " << c.index;
    EXPECT_EQ(*std::min_element(table, table + MphView2::kLanczosEntries), -19);
}

TEST(VeltraXLScaler, DescriptionNamesTheFilterAndItsDefaults)
{
    ScalerHost host(nullptr);
    ASSERT_NE(host.GetDescription(), nullptr);
    EXPECT_EQ(host.GetDescription()->GetId(), 0xA005);
    EXPECT_EQ(host.GetDescription()->GetName(), "Veltra XL scaling");
    const FilterParams& params = host.GetParams();
    EXPECT_EQ(params.GetInt(params.FindParam("skinFilter"), 0), 1);
    EXPECT_EQ(params.GetDouble(params.FindParam("sharpness"), 0), 0.0);
    FilterParams& writable = host.GetParams();
    writable.SetDouble(writable.FindParam("sharpness"), 7);
    EXPECT_EQ(params.GetDouble(params.FindParam("sharpness"), 0), 1.5);
    for (const char* name : {"sourceX", "sourceWidth", "destY", "destHeight", "edgeBoost", "detailBoost"})
        EXPECT_GE(params.FindParam(name), 0) << name;
}

TEST(VeltraXLScaler, FlatSourceStaysFlat)
{
    const struct {
        const char* what;
        int formatId;
        int value;
        int srcW, srcH, dstW, dstH;
        Settings settings;
    } cases[] = {
        {"gray 4x, everything on", kGray16, 40000, 9, 7, 36, 28, {1.5, 1, 1, true}},
        {"gray 3:1, smooth", kGray16, 65535, 30, 12, 10, 4, {0, 0, 0, false}},
        {"rgb odd scale", kRgb16, 1234, 7, 5, 23, 17, {0.7, 0.5, 0.5, true}},
        {"gray 1:1, black", kGray16, 0, 12, 6, 12, 6, {1.0, 1, 1, true}},
    };
    for (const auto& c : cases) {
        const Picture source = MakePicture(c.srcW, c.srcH, c.formatId, [&](int, int, int) { return c.value; });
        const Picture result = Scale(source, c.dstW, c.dstH, c.settings);
        for (uint16_t v : result.samples)
            ASSERT_EQ(v, c.value) << c.what;
    }
}

// ImageMagick's cubics of the same kernels, at 4x: boosts off, a smooth ramp with low bumps whose
// local ranges stay below the flat threshold, so every pixel keeps the base cubic.
TEST(VeltraXLScaler, BaseKernelsMatchImageMagick)
{
    ASSERT_TOOLS("convert");
    const int w = 40, h = 32, scale = 4;
    auto level = [](int x, int y) { return 80 + (x + y) / 2 + (x % 6 == 3 && y % 6 == 3 ? 4 : 0); };

    testsupport::TempDir dir;
    pam::Image gray;
    gray.width = w;
    gray.height = h;
    gray.depth = 1;
    gray.maxval = 255;
    gray.tupleType = "GRAYSCALE";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            gray.samples.push_back(uint8_t(level(x, y)));
    testsupport::WriteFileBytes(dir.File("ramp.pgm"), pam::FormatPnm(gray));
    const Picture source = MakePicture(w, h, kGray16, [&](int x, int y, int) { return level(x, y) * 257; });

    const struct {
        double sharpness;
        const char* filter;
        const char* other;  // the other kernel, which must not match
    } cases[] = {{1.5, "Catrom", "Spline"}, {0, "Spline", "Catrom"}};
    auto magick = [&](const char* filter) {
        const std::string out = dir.File(std::string(filter) + ".pgm");
        const auto run = testsupport::RunTool(
            {"convert", dir.File("ramp.pgm"), "-filter", filter, "-resize", "400%", "-depth", "16", out});
        EXPECT_EQ(run.exitCode, 0);
        pam::Image image;
        std::string error;
        EXPECT_TRUE(pam::Read(out, image, error)) << error;
        return image;
    };
    for (const auto& c : cases) {
        const Picture ours = Scale(source, w * scale, h * scale, {c.sharpness, 0, 0, true});
        const pam::Image same = magick(c.filter), other = magick(c.other);
        ASSERT_EQ(same.width, w * scale);
        ASSERT_EQ(same.height, h * scale);
        int worst = 0, worstOther = 0;
        // ImageMagick cuts the kernel at the borders where we repeat the edge pixel.
        for (int y = 4 * scale; y < (h - 4) * scale; ++y)
            for (int x = 4 * scale; x < (w - 4) * scale; ++x) {
                worst = std::max(worst, std::abs(int(ours.At(x, y)) - int(same.Sample(x, y, 0))));
                worstOther = std::max(worstOther, std::abs(int(ours.At(x, y)) - int(other.Sample(x, y, 0))));
            }
        EXPECT_LE(worst, 257) << c.filter;
        EXPECT_GT(worstOther, 257) << "the comparison with " << c.filter << " tells the kernels apart";
    }
}

TEST(VeltraXLScaler, BoostsFadeBelowEnlargement)
{
    EXPECT_DOUBLE_EQ(MphView2::BoostFactor(2.0), 1.0);
    EXPECT_DOUBLE_EQ(MphView2::BoostFactor(1.01), 1.0);
    const struct {
        const char* what;
        int srcW, dstW;
        double factor;
    } cases[] = {{"1:1", 100, 100, 0.857}, {"0.9", 100, 90, 0.15}, {"2x", 50, 100, 1.0}};
    const Picture source = MakePicture(100, 100, kGray16, [](int, int, int) { return 0; });
    std::unique_ptr<IxaImage> in = ToImage(source);
    IxaImageAccessor input(in.get());
    for (const auto& c : cases) {
        ScalerHost host(&input);
        SetScalerRect(host.GetParams(), 0, 0, c.dstW, c.dstW, 0, 0, c.srcW, c.srcW);
        SetSettings(host.GetParams(), {0, 1.0, 0.5, true});
        std::unique_ptr<GfxFilter> filter(CreateVeltraXLScaler(&host, -1));
        BeginRun(filter.get(), IxaRect(0, 0, c.dstW, c.dstW), c.dstW, c.dstW, PixelFormat(kGray16));
        const auto* scaler = static_cast<MphView2*>(filter.get());
        ASSERT_TRUE(scaler->IsPrepared());
        EXPECT_NEAR(scaler->GetEdgeBoost(), c.factor, 0.0005) << c.what;
        EXPECT_NEAR(scaler->GetDetailBoost(), c.factor * 0.5, 0.0005) << c.what;
        FinishRun(filter.get());
    }
}

TEST(VeltraXLScaler, SkinFactorTriplesTheFlatThresholdInSkinTones)
{
    const struct {
        const char* what;
        int red, green, blue;
        double factor;
    } cases[] = {
        {"skin: red 0.42, blue 0.26 of the sum", 42000, 32000, 26000, 3.0},
        {"gray", 30000, 30000, 30000, 1.0},
        {"skin share, too dark", 4200, 3200, 2600, 1.0},
        {"skin share, just bright enough", 14032, 10691, 8687, 3.0},
        {"skin share, one level too dark", 14032, 10691, 8686, 1.0},
        {"too blue", 30000, 30000, 40000, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(MphView2::SkinFactor(c.red, c.green, c.blue), c.factor, 0.001) << c.what;
}

// A step in a skin tone whose local range lies between one and three flat thresholds: with the skin
// filter every pixel keeps the plain cubic (judged by ImageMagick), without it the step is refined.
TEST(VeltraXLScaler, SkinTonesKeepTheBaseCubic)
{
    ASSERT_TOOLS("convert");
    const int w = 24, h = 20;
    const double share[3] = {0.26, 0.32, 0.42};  // blue, green, red, as the format stores them
    auto sum = [](int x, int y) { return x + y / 2 >= 12 ? 102000.0 : 90000.0; };
    const Picture source =
        MakePicture(w, h, kRgb16, [&](int x, int y, int c) { return int(sum(x, y) * share[c] + 0.5); });

    testsupport::TempDir dir;
    pam::Image rgb;
    rgb.width = w;
    rgb.height = h;
    rgb.depth = 3;
    rgb.maxval = 65535;
    rgb.tupleType = "RGB";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 2; c >= 0; --c) {
                rgb.samples.push_back(uint8_t(source.At(x, y, c) >> 8));
                rgb.samples.push_back(uint8_t(source.At(x, y, c) & 255));
            }
    testsupport::WriteFileBytes(dir.File("skin.ppm"), pam::FormatPnm(rgb));
    ASSERT_EQ(testsupport::RunTool({"convert", dir.File("skin.ppm"), "-filter", "Catrom", "-resize", "400%",
                                    "-depth", "16", dir.File("out.ppm")})
                  .exitCode,
              0);
    pam::Image magick;
    std::string error;
    ASSERT_TRUE(pam::Read(dir.File("out.ppm"), magick, error)) << error;

    const Picture skin = Scale(source, w * 4, h * 4, {1.5, 0, 0, true});
    const Picture plain = Scale(source, w * 4, h * 4, {1.5, 0, 0, false});
    int worst = 0, changed = 0;
    for (int y = 16; y < (h - 4) * 4; ++y)
        for (int x = 16; x < (w - 4) * 4; ++x)
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(int(skin.At(x, y, c)) - int(magick.Sample(x, y, 2 - c))));
                changed += skin.At(x, y, c) != plain.At(x, y, c);
            }
    EXPECT_LE(worst, 257);
    EXPECT_GT(changed, 0) << "without the skin filter the step is refined";
}

TEST(VeltraXLScaler, RangePullNeverPushesOutward)
{
    // Hard-edged 2-pixel blocks of full contrast: every gradient difference is the whole range, in
    // both directions, at a nearest pixel on a block corner.
    const double checkerStrength = 65535 * std::sqrt(2.0);
    const struct {
        double G, weight;
    } cases[] = {{0, 0}, {8224, 0.4}, {16448, 0.8}, {32640, 0.6}, {81216, 0}, {checkerStrength, 0}, {1e9, 0}};
    for (const auto& c : cases)
        EXPECT_NEAR(MphView2::RangePullWeight(c.G), c.weight, 1e-9) << "G " << c.G;

    // The whole filter on that checker, at scales that sample block corners, stays in range and clean.
    const Picture checker = MakePicture(16, 16, kGray16, [](int x, int y, int) {
        return ((x / 2 + y / 2) % 2) ? 65535 : 0;
    });
    for (int size : {16, 48, 64}) {
        const Picture result = Scale(checker, size, size, {0.5, 1, 1, true});
        EXPECT_EQ(result.samples.size(), size_t(size) * size);
    }
}

// Full-contrast edges square their gradient sums past 32 bits (65535 squared alone is). Inverting
// the source inverts the result, up to the rounding steps that do not mirror (a floor in the detail
// boost's quotient, which its full strength multiplies by 5, and a few single levels), so no sum or
// square has wrapped on one side only.
TEST(VeltraXLScaler, FullContrastEdgesMirrorUnderInversion)
{
    const struct {
        const char* what;
        int (*pattern)(int x, int y);
    } cases[] = {
        {"vertical edge", [](int x, int) { return x < 9 ? 0 : 65535; }},
        {"diagonal edge", [](int x, int y) { return x + y < 17 ? 0 : 65535; }},
        {"2-pixel checker", [](int x, int y) { return (x / 2 + y / 2) % 2 ? 65535 : 0; }},
    };
    for (const auto& c : cases) {
        const Picture source = MakePicture(18, 18, kGray16, [&](int x, int y, int) { return c.pattern(x, y); });
        const Picture inverse =
            MakePicture(18, 18, kGray16, [&](int x, int y, int) { return 65535 - c.pattern(x, y); });
        for (const Settings& settings : {Settings{1.5, 1, 1, true}, Settings{0.2, 0.3, 0, false}}) {
            const Picture a = Scale(source, 72, 72, settings), b = Scale(inverse, 72, 72, settings);
            int worst = 0;
            for (size_t i = 0; i < a.samples.size(); ++i)
                worst = std::max(worst, std::abs(int(a.samples[i]) + int(b.samples[i]) - 65535));
            EXPECT_LE(worst, 8) << c.what << " at sharpness " << settings.sharpness;
        }
    }
}

// A whole last position (every 1:1 run, 3:1 reductions) puts the far Lanczos column three columns
// past it; the rows fetched must reach it.
TEST(VeltraXLScaler, FetchReachesTheFarLanczosColumn)
{
    const Picture source = MakePicture(60, 30, kGray16, Busy);
    const struct {
        const char* what;
        double sourceX, sourceWidth;
        int destWidth;
        int lastPosition;
    } cases[] = {{"1:1", 10, 20, 20, 29}, {"3:1", 10, 30, 10, 38}};
    for (const auto& c : cases) {
        std::unique_ptr<IxaImage> in = ToImage(source);
        SourceAccessor input(in.get());
        ScalerHost host(&input);
        SetScalerRect(host.GetParams(), 0, 0, c.destWidth, 10, c.sourceX, 5, c.sourceWidth, 10);
        SetSettings(host.GetParams(), {1.0, 1, 1, false});
        IxaImage out(c.destWidth, 10, PixelFormat(kGray16));
        IxaImageAccessor output(&out);
        std::unique_ptr<GfxFilter> filter(CreateVeltraXLScaler(&host, -1));
        BeginRun(filter.get(), IxaRect(0, 0, c.destWidth, 10), c.destWidth, 10, PixelFormat(kGray16));
        RunLines(filter.get(), &output);
        FinishRun(filter.get());
        EXPECT_FALSE(host.IsCancelled()) << c.what;
        EXPECT_EQ(input.lastColumnRead, c.lastPosition + 3) << c.what;
    }
    // The same runs over whole images, where the far column lies past the image's edge.
    for (int reduction : {1, 3}) {
        const Picture result = Scale(source, 60 / reduction, 30 / reduction, {1.5, 1, 1, true});
        EXPECT_EQ(result.samples.size(), size_t(60 / reduction) * (30 / reduction));
    }
}

// 1282 columns to 4000 (and 5 rows to 16): no power of two, so positions taken from each piece's own
// origin would drift apart. One rectangle, eight column strips and eight row bands agree to the byte.
TEST(VeltraXLScaler, PositionsDoNotDependOnHowTheDestinationIsCut)
{
    const int srcW = 1282, srcH = 5, dstW = 4000, dstH = 16;
    const Picture source = MakePicture(srcW, srcH, kGray16, Busy);
    const Settings settings{0.8, 0.6, 0.6, true};
    const Picture whole = Scale(source, dstW, dstH, settings);
    std::vector<IxaRect> strips, bands;
    for (int i = 0; i < 8; ++i) {
        strips.push_back(IxaRect(i * 500, 0, 500, dstH));
        bands.push_back(IxaRect(0, i * 2, dstW, 2));
    }
    EXPECT_TRUE(whole.samples == Scale(source, dstW, dstH, settings, strips).samples) << "column strips";
    EXPECT_TRUE(whole.samples == Scale(source, dstW, dstH, settings, bands).samples) << "row bands";
}

TEST(VeltraXLScaler, RepeatedRunsGiveTheSameBytes)
{
    const Picture source = MakePicture(31, 17, kRgb16, Busy);
    const Settings settings{1.2, 1, 1, true};
    const Picture first = Scale(source, 97, 53, settings);

    // One instance run twice, with its tables rebuilt by the second Prepare.
    std::unique_ptr<IxaImage> in = ToImage(source);
    IxaImageAccessor input(in.get());
    ScalerHost host(&input);
    SetScalerRect(host.GetParams(), 0, 0, 97, 53, 0, 0, 31, 17);
    SetSettings(host.GetParams(), settings);
    std::unique_ptr<GfxFilter> filter(CreateVeltraXLScaler(&host, -1));
    for (int run = 0; run < 2; ++run) {
        IxaImage out(97, 53, PixelFormat(kRgb16));
        IxaImageAccessor output(&out);
        BeginRun(filter.get(), IxaRect(0, 0, 97, 53), 97, 53, PixelFormat(kRgb16));
        RunLines(filter.get(), &output);
        FinishRun(filter.get());
        EXPECT_TRUE(FromImage(out, kRgb16).samples == first.samples) << "run " << run;
    }
}

// The threaded manager cuts the destination into partitions of its own choosing; at 1, 3 and 8
// workers the bytes are those of one rectangle computed directly.
TEST(VeltraXLScaler, ThreadCountDoesNotChangeTheBytes)
{
    const struct {
        const char* what;
        int formatId;
        int srcW, srcH, dstW, dstH;
    } cases[] = {{"4x", kRgb16, 31, 19, 124, 76}, {"1282 to 4000", kGray16, 1282, 5, 4000, 16}};
    const Settings settings{0.9, 0.7, 0.8, true};
    for (const auto& c : cases) {
        const Picture source = MakePicture(c.srcW, c.srcH, c.formatId, Busy);
        const Picture direct = Scale(source, c.dstW, c.dstH, settings);
        std::unique_ptr<IxaImage> in = ToImage(source);
        IxaImageAccessor input(in.get());
        for (int threads : {1, 3, 8}) {
            StandaloneFilterManager manager(kVeltraXLDescription, &CreateVeltraXLScaler, {&input});
            SetScalerRect(manager.GetParams(), 0, 0, c.dstW, c.dstH, 0, 0, c.srcW, c.srcH);
            SetSettings(manager.GetParams(), settings);
            manager.SetThreadCount(threads);
            IxaImage out(c.dstW, c.dstH, PixelFormat(c.formatId));
            IxaImageAccessor output(&out);
            testsupport::RunBounded("the scaler run",
                                    [&] { manager.Run(0, &output, IxaRect(0, 0, c.dstW, c.dstH)); });
            EXPECT_FALSE(manager.IsCancelled()) << c.what;
            EXPECT_TRUE(FromImage(out, c.formatId).samples == direct.samples)
                << c.what << " at " << threads << " threads";
        }
    }
}

// Instances made and run on several threads at once share the Lanczos table; none rewrites it while
// another reads it, and all compute the same bytes. Run alone, the threads' Inits are the process's
// first, so they race to fill the table.
TEST(VeltraXLScaler, ConcurrentInstancesAgree)
{
    const Picture source = MakePicture(23, 11, kGray16, Busy);
    const Settings settings{1.0, 1, 1, true};
    std::vector<Picture> results(4);
    std::vector<std::thread> threads;
    for (Picture& result : results)
        threads.emplace_back([&] { result = Scale(source, 70, 33, settings); });
    for (std::thread& t : threads)
        t.join();
    const Picture expected = Scale(source, 70, 33, settings);
    for (const Picture& result : results)
        EXPECT_TRUE(result.samples == expected.samples);
}

// Rows that cannot be computed stop the run instead of touching memory that is not there.
TEST(VeltraXLScaler, RowsThatCannotBeHadCancelTheRun)
{
    const Picture source = MakePicture(8, 8, kGray16, Busy);
    std::unique_ptr<IxaImage> in = ToImage(source);
    IxaImage out(16, 16, PixelFormat(kGray16));
    const struct {
        const char* what;
        double sourceWidth;
        bool noBuffer;
        IxaRect segment;  // a row segment asked for directly; width 0 runs the row loop
    } cases[] = {
        {"no output buffer", 8, true, IxaRect(0, 0, 0, 0)},
        {"source narrower than 1e-12", 1e-13, false, IxaRect(0, 0, 0, 0)},
        {"segment outside the prepared rectangle", 8, false, IxaRect(4, 3, 16, 1)},
    };
    for (const auto& c : cases) {
        IxaImageAccessor input(in.get());
        ScalerHost host(&input);
        SetScalerRect(host.GetParams(), 0, 0, 16, 16, 0, 0, c.sourceWidth, 8);
        std::unique_ptr<IxaImageAccessor> output =
            c.noBuffer ? std::make_unique<NoBufferAccessor>(&out) : std::make_unique<IxaImageAccessor>(&out);
        std::unique_ptr<GfxFilter> filter(CreateVeltraXLScaler(&host, -1));
        BeginRun(filter.get(), IxaRect(0, 0, 16, 16), 16, 16, PixelFormat(kGray16));
        if (c.segment.width > 0)
            filter->ProcessLines(c.segment.x, c.segment.y, c.segment.width, output.get());
        else
            RunLines(filter.get(), output.get());
        FinishRun(filter.get());
        EXPECT_TRUE(host.IsCancelled()) << c.what;
    }
}

// Every kind of neighbourhood the refinements tell apart: smooth ramps (the flat path), skin tones
// (raised thresholds), hard round edges at every angle (interpolation along edges) and noise (detail
// boost and range limit).
int Mixed(int x, int y, int c)
{
    switch ((x / 16 + y / 16) % 4) {
    case 0:
        return 12000 + x * 300 + y * 200 + c * 1500;
    case 1: {
        static const int skin[3] = {26000, 32000, 42000};  // blue, green, red
        return skin[c] + ((x * y) % 7) * 700;
    }
    case 2: {
        const int dx = x % 16 - 7, dy = y % 16 - 8;
        return dx * dx + dy * dy < 30 ? 60000 - c * 3000 : 4000 + c * 1000;
    }
    default: {
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(c) * 83492791u;
        h = h * 2654435761u;
        return int(h >> 16);
    }
    }
}

uint64_t HashSamples(const std::vector<uint16_t>& samples)
{
    uint64_t h = 14695981039346656037ull;
    for (uint16_t v : samples)
        for (int shift : {0, 8}) {
            h ^= (v >> shift) & 0xFF;
            h *= 1099511628211ull;
        }
    return h;
}

// Pins the exact bytes of fixed runs, so that a faster row loop that changes a single sample shows
// here. The hashes were taken from the straightforward loop.
TEST(VeltraXLScaler, FixedRunsKeepTheirBytes)
{
    const struct {
        const char* what;
        int formatId;
        int dstW, dstH;
        Settings settings;
        uint64_t hash;
    } cases[] = {
        {"rgb 4x, general settings", kRgb16, 256, 192, {1.423, 0.4, 0.3, true}, 0xa49eb79eb661c634ull},
        {"rgb 4x, soft and fully boosted", kRgb16, 256, 192, {0.2, 1, 1, true}, 0xa4b98834b0dc71fdull},
        {"rgb 4x, all off", kRgb16, 256, 192, {0, 0, 0, false}, 0xcc25593296df7818ull},
        {"rgb 2.67x, sharp, no detail", kRgb16, 171, 121, {1.5, 1, 0, false}, 0x941a6c7822f7b04dull},
        {"gray 4x, general settings", kGray16, 256, 192, {1.423, 0.4, 0.3, true}, 0xfbda64ab50fc8a08ull},
        {"rgb 0.8x, boosts faded", kRgb16, 51, 38, {1.0, 1, 1, true}, 0x17eebf7a4a156888ull},
    };
    for (const auto& c : cases) {
        const Picture source = MakePicture(64, 48, c.formatId, Mixed);
        const uint64_t hash = HashSamples(Scale(source, c.dstW, c.dstH, c.settings).samples);
        EXPECT_EQ(hash, c.hash) << c.what << ": 0x" << std::hex << hash;
    }
}

// Empty segments at either end of the run's columns are no error and touch nothing.
TEST(VeltraXLScaler, EmptySegmentsAreNoError)
{
    const Picture source = MakePicture(8, 8, kGray16, Busy);
    std::unique_ptr<IxaImage> in = ToImage(source);
    IxaImageAccessor input(in.get());
    IxaImage out(16, 16, PixelFormat(kGray16));
    IxaImageAccessor output(&out);
    ScalerHost host(&input);
    SetScalerRect(host.GetParams(), 0, 0, 16, 16, 0, 0, 8, 8);
    std::unique_ptr<GfxFilter> filter(CreateVeltraXLScaler(&host, -1));
    BeginRun(filter.get(), IxaRect(0, 0, 16, 16), 16, 16, PixelFormat(kGray16));
    for (int x : {0, 16})
        filter->ProcessLines(x, 3, 0, &output);
    FinishRun(filter.get());
    EXPECT_FALSE(host.IsCancelled());
}

TEST(VeltraXLScaler, SourceRectCoversEveryTapWithMargin)
{
    ScalerHost host(nullptr);
    SetScalerRect(host.GetParams(), 0, 0, 400, 400, 0, 0, 100, 100);
    std::unique_ptr<GfxFilter> filter(CreateVeltraXLScaler(&host, -1));
    IxaRect rect(8, 8, 16, 16);  // source (2, 2, 4, 4)
    filter->GetSourceRect(rect, 0);
    EXPECT_EQ(rect, IxaRect(-2, -2, 13, 13));
}

}  // namespace
