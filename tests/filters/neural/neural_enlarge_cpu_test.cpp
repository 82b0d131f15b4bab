#include "filters/neural/neural_enlarge_cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/ixa_image_accessor.h"
#include "filters/scaler_rect.h"
#include "filters/standalone_filter_run.h"
#include "image/ixa_image.h"
#include "neural/neural_network.h"
#include "pixel_filter_runs.h"
#include "support/condition_wait.h"
#include "support/logged_errors.h"
#include "support/test_support.h"

namespace {

using testsupport::JudgeWithConvert;
using testsupport::MakePicture;
using testsupport::SampleAt;

constexpr int kGray16 = 11, kGrayAlpha16 = 13, kArgb16 = 27, kRgb16 = 24, kRgb16BlueFirst = 25, kCmyk16 = 28;

// A weight blob of the network's own format: every weight and bias from the functions, no momentum.
std::vector<uint8_t> MakeNetworkBlob(const std::vector<int32_t>& sizes,
                                     const std::function<double(int layer, int neuron, int input)>& weight,
                                     const std::function<double(int layer, int neuron)>& bias)
{
    std::vector<uint8_t> payload;
    auto put = [&payload](const void* p, size_t n) {
        payload.insert(payload.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const uint32_t version = 1, count = uint32_t(sizes.size());
    put(&version, 4);
    put(&count, 4);
    put(sizes.data(), sizes.size() * 4);
    const double zero = 0;
    put(&zero, 8);  // learning rate
    put(&zero, 8);  // momentum
    for (int section = 0; section < 2; ++section)
        for (size_t layer = 1; layer < sizes.size(); ++layer)
            for (int j = 0; j < sizes[layer]; ++j) {
                for (int k = 0; k < sizes[layer - 1]; ++k) {
                    const double w = section == 0 ? weight(int(layer), j, k) : 0.0;
                    put(&w, 8);
                }
                const double b = section == 0 ? bias(int(layer), j) : 0.0;
                put(&b, 8);
            }
    std::vector<uint8_t> blob(4);
    const uint32_t length = uint32_t(payload.size());
    std::memcpy(blob.data(), &length, 4);
    blob.insert(blob.end(), payload.begin(), payload.end());
    return blob;
}

// The shape of the built-in network with every weight and bias 0: it answers 0.5, "no change".
std::vector<uint8_t> ZeroNetwork()
{
    return MakeNetworkBlob({49, 24, 24, 24, 24, 24, 1}, [](int, int, int) { return 0.0; }, [](int, int) { return 0.0; });
}

// Answers from the window's first value only, so each mirrored quadrant sees a different corner and
// the four values of a block differ wherever the corners do.
std::vector<uint8_t> CornerNetwork()
{
    return MakeNetworkBlob({49, 1}, [](int, int, int k) { return k == 0 ? 3.0 : 0.0; }, [](int, int) { return -1.5; });
}

std::vector<uint8_t> ConstantNetwork(double bias)
{
    return MakeNetworkBlob({49, 1}, [](int, int, int) { return 0.0; }, [bias](int, int) { return bias; });
}

std::unique_ptr<NeuralNetwork> LoadNetwork(const std::vector<uint8_t>& blob)
{
    return std::unique_ptr<NeuralNetwork>(LoadNeuralNetwork(blob.data(), nullptr));
}

class NeuralEnlargeCpuTest : public ::testing::Test {
protected:
    void UseNetwork(std::vector<uint8_t> blob)
    {
        m_blob = std::move(blob);
        NeuralEnlargeCpu::SetNetworkBlob(m_blob.data());
    }
    void TearDown() override
    {
        NeuralEnlargeCpu::SetNetworkBlob(nullptr);
        NeuralEnlargeCpu::SetColourRowsInFours(true);
    }

private:
    std::vector<uint8_t> m_blob;
};

struct Enlarged {
    std::unique_ptr<IxaImage> image;
    bool cancelled = false;
};

// The whole source enlarged to dw x dh through the threaded manager, in the source's format.
Enlarged Enlarge(IxaImage& source, int dw, int dh, int threads)
{
    IxaImageAccessor input(&source);
    Enlarged result;
    result.image = std::make_unique<IxaImage>(dw, dh, source.GetFormat());
    for (int y = 0; y < dh; ++y)
        std::memset(result.image->GetRow(y), 0xA5, size_t(result.image->GetStride()));
    IxaImageAccessor output(result.image.get());
    StandaloneFilterManager manager(kNeuralEnlargeCpuDescription, &CreateNeuralEnlargeCpu, {&input});
    SetScalerRect(manager.GetParams(), 0, 0, dw, dh, 0, 0, source.GetWidth(), source.GetHeight());
    manager.SetThreadCount(threads);
    testsupport::RunBounded("the enlargement", [&] { manager.Run(0, &output, IxaRect(0, 0, dw, dh)); });
    result.cancelled = manager.IsCancelled();
    return result;
}

class EnlargerHost : public GfxFilterHost {
public:
    explicit EnlargerHost(ImageAccessor* input) : GfxFilterHost(kNeuralEnlargeCpuDescription), m_input(input) {}
    ImageAccessor* GetInputAccessor(int inputIndex, int) override { return inputIndex == 0 ? m_input : nullptr; }

private:
    ImageAccessor* m_input;
};

uint32_t Smooth(int x, int y, int)
{
    return uint32_t(20000 + 9000 * std::sin(x * 0.7) + 7000 * std::cos(y * 0.9));
}

TEST_F(NeuralEnlargeCpuTest, ModeFollowsTheRoundedFactorOfEachAxis)
{
    const struct {
        double fx, fy;
        int mode, passes;
    } cases[] = {
        {1.0, 1.0, 0, 0}, {1.4, 1.0, 0, 0}, {2.0, 2.0, 1, 1}, {2.0, 1.0, 2, 1}, {1.0, 2.0, 3, 1},
        {4.0, 4.0, 4, 2}, {4.0, 2.0, 5, 2}, {2.0, 4.0, 6, 2}, {4.0, 1.0, 7, 2}, {1.0, 4.0, 8, 2},
        {3.4, 3.4, 1, 1},  // rounds to 3: one doubling, the rest by the cubic
        {3.5, 3.5, 4, 2},  // rounds to 4: two doublings, the cubic takes it back down
        {1.5, 0.5, 2, 1},  // a reduction on one axis never doubles it
    };
    auto picture = MakePicture(10, 10, kGray16, Smooth);
    for (const auto& c : cases) {
        IxaImageAccessor input(picture.get());
        EnlargerHost host(&input);
        const int dw = int(std::lround(10 * c.fx)), dh = int(std::lround(10 * c.fy));
        SetScalerRect(host.GetParams(), 0, 0, dw, dh, 0, 0, 10, 10);
        std::unique_ptr<GfxFilter> filter(CreateNeuralEnlargeCpu(&host, -1));
        BeginRun(filter.get(), IxaRect(0, 0, dw, dh), dw, dh, PixelFormat(kGray16));
        auto* enlarger = static_cast<NeuralEnlargeCpu*>(filter.get());
        EXPECT_TRUE(enlarger->IsPrepared()) << c.fx << " x " << c.fy;
        EXPECT_EQ(enlarger->GetMode(), c.mode) << c.fx << " x " << c.fy;
        EXPECT_EQ(enlarger->GetPasses(), c.passes) << c.fx << " x " << c.fy;
        FinishRun(filter.get());
    }
}

TEST_F(NeuralEnlargeCpuTest, NoChangeNetworkEnlargesLikePixelReplication)
{
    ASSERT_TOOLS("convert");
    UseNetwork(ZeroNetwork());
    auto grey = MakePicture(19, 13, kGray16, testsupport::TexturedSample16);
    // The judge reads colour: the same grey in all three channels.
    auto judgeInput = MakePicture(19, 13, kRgb16, [&](int x, int y, int) { return SampleAt(*grey, x, y, 0); });
    for (int factor : {2, 4}) {
        pam::Image judged;
        ASSERT_TRUE(JudgeWithConvert(*judgeInput, {"-sample", std::to_string(factor * 100) + "%"}, judged));
        ASSERT_EQ(judged.width, 19 * factor);
        ASSERT_EQ(judged.height, 13 * factor);
        const Enlarged ours = Enlarge(*grey, 19 * factor, 13 * factor, 3);
        ASSERT_FALSE(ours.cancelled);
        int mismatches = 0;
        for (int y = 0; y < judged.height; ++y)
            for (int x = 0; x < judged.width; ++x)
                if (SampleAt(*ours.image, x, y, 0) != judged.Sample(x, y, 0) && ++mismatches < 5)
                    ADD_FAILURE() << factor << "x at " << x << "," << y << ": " << SampleAt(*ours.image, x, y, 0)
                                  << " vs " << judged.Sample(x, y, 0);
        EXPECT_EQ(mismatches, 0) << factor << "x";
    }
}

// Between the doublings the cubic Lagrange resample takes the doubled plane to the size asked for: with
// the no-change network a factor of 3.4 is pixel replication by 2 then the cubic, 3.5 replication by 4
// then the cubic down, and 1.3 the cubic alone.
TEST_F(NeuralEnlargeCpuTest, OddFactorsDoubleThenResampleByTheCubic)
{
    ASSERT_TOOLS("convert");
    UseNetwork(ZeroNetwork());
    // 20 x 16 keeps both axes of the 3.5 case at the same ratio to the doubled size (7 / 8).
    auto grey = MakePicture(20, 16, kGray16, Smooth);
    auto judgeInput = MakePicture(20, 16, kRgb16, [&](int x, int y, int) { return SampleAt(*grey, x, y, 0); });
    const struct {
        double factor;
        const char* replication;
        // Reducing, the judge widens its kernel by the reduction; this takes it back to plain
        // interpolation, which is what the enlarger does.
        const char* blur;
    } cases[] = {{1.3, "100%", "1"}, {3.4, "200%", "1"}, {3.5, "400%", "0.875"}};
    for (const auto& c : cases) {
        const int dw = int(std::lround(20 * c.factor)), dh = int(std::lround(16 * c.factor));
        pam::Image judged;
        ASSERT_TRUE(JudgeWithConvert(*judgeInput,
                                     {"-sample", c.replication, "-filter", "Lagrange", "-define", "filter:support=2",
                                      "-define", std::string("filter:blur=") + c.blur, "-resize",
                                      std::to_string(dw) + "x" + std::to_string(dh) + "!"},
                                     judged));
        ASSERT_EQ(judged.width, dw);
        const Enlarged ours = Enlarge(*grey, dw, dh, 3);
        ASSERT_FALSE(ours.cancelled);
        // The judge narrows its kernel at the picture's edges where we repeat the edge pixels: only
        // pixels whose taps all lie inside are compared.
        const int margin = int(std::ceil(3 * c.factor));
        int worst = 0;
        for (int y = margin; y < dh - margin; ++y)
            for (int x = margin; x < dw - margin; ++x)
                worst = std::max(worst, std::abs(int(SampleAt(*ours.image, x, y, 0)) - int(judged.Sample(x, y, 0))));
        EXPECT_LE(worst, 2) << c.factor;
    }
}

// Below a rounded factor of 2 nothing is doubled: a same-size mapping lands on the source pixels, so
// even a network that would change every block leaves the picture as it was.
TEST_F(NeuralEnlargeCpuTest, SameSizeMappingSkipsTheNetwork)
{
    UseNetwork(CornerNetwork());
    for (int format : {kGray16, kGrayAlpha16}) {
        auto picture = MakePicture(17, 11, format, testsupport::TexturedSample16);
        const Enlarged ours = Enlarge(*picture, 17, 11, 1);
        ASSERT_FALSE(ours.cancelled);
        EXPECT_TRUE(testsupport::ImageBytes(*ours.image) == testsupport::ImageBytes(*picture)) << format;
    }
}

// A pass that doubles only the columns keeps one value per source row: the mean of the vertical pair
// the block would have given, i.e. the mean of two rows of the same enlargement doubled both ways.
TEST_F(NeuralEnlargeCpuTest, ColumnsOnlyPassAveragesTheVerticalPair)
{
    UseNetwork(CornerNetwork());
    auto picture = MakePicture(12, 9, kGray16, testsupport::TexturedSample16);
    const Enlarged both = Enlarge(*picture, 24, 18, 1);
    const Enlarged columns = Enlarge(*picture, 24, 9, 1);
    const Enlarged rows = Enlarge(*picture, 12, 18, 1);
    ASSERT_FALSE(both.cancelled || columns.cancelled || rows.cancelled);
    int differingPairs = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 24; ++x) {
            const int top = int(SampleAt(*both.image, x, 2 * y, 0)), bottom = int(SampleAt(*both.image, x, 2 * y + 1, 0));
            differingPairs += std::abs(top - bottom) > 100;
            EXPECT_NEAR(int(SampleAt(*columns.image, x, y, 0)), (top + bottom) / 2.0, 1.0) << x << "," << y;
        }
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 12; ++x) {
            const int left = int(SampleAt(*both.image, 2 * x, y, 0)), right = int(SampleAt(*both.image, 2 * x + 1, y, 0));
            EXPECT_NEAR(int(SampleAt(*rows.image, x, y, 0)), (left + right) / 2.0, 1.0) << x << "," << y;
        }
    EXPECT_GT(differingPairs, 20) << "the network should make the pairs differ";
}

TEST_F(NeuralEnlargeCpuTest, BlockPredictionNormalisesTheWindow)
{
    const std::vector<uint8_t> constantBlob = ConstantNetwork(0.4054651081);  // answers about 0.6
    auto constant = LoadNetwork(constantBlob);
    const double zeroInput[49] = {};
    const double o = constant->Forward(zeroInput)[0];
    ASSERT_NEAR(o, 0.6, 1e-3);
    auto corner = LoadNetwork(CornerNetwork());
    const double kInvPi = 0.3183098861837907;

    struct Case {
        const char* what;
        double lo, range;
        bool firstPass;
    } cases[] = {
        {"wide range, second pass: the change is 2o - 1 of the range", 0.2, 0.5, false},
        {"wide range, first pass: o + t - 1 of the range", 0.2, 0.5, true},
        {"small range: stretched to a span of 1/pi, then shrunk back", 0.3, 0.01, false},
        {"small range near white: the span is kept inside 0 .. 1", 0.995, 0.004, true},
    };
    for (const Case& c : cases) {
        double window[49];
        for (int i = 0; i < 49; ++i)
            window[i] = c.lo + c.range * ((i * 37) % 49) / 48.0;
        const double span = c.range < kInvPi ? kInvPi : c.range;
        // First pass o + t - 1, second 2o - 1: the same change from a network that ignores its input.
        const double change = (2 * o - 1) * c.range / span;
        double block[4];
        NeuralEnlargeCpu::PredictBlock(*constant, window, c.firstPass, block);
        // The network sees single-precision windows and answers in single precision.
        for (double v : block)
            EXPECT_NEAR(v, std::min(window[24] + change, 1.0), 1e-6) << c.what;
    }

    // Flat windows never reach the network: all four values are the centre's.
    double flat[49];
    for (int i = 0; i < 49; ++i)
        flat[i] = 0.7 + (i % 2) * 1.5e-5;
    double block[4];
    NeuralEnlargeCpu::PredictBlock(*corner, flat, true, block);
    for (double v : block)
        EXPECT_EQ(v, flat[24]);
    // Just above the flat limit the network does answer.
    flat[0] = 0.7 + 3e-5;
    NeuralEnlargeCpu::PredictBlock(*corner, flat, true, block);
    EXPECT_NE(block[0], flat[24]);
}

TEST_F(NeuralEnlargeCpuTest, ChannelLayouts)
{
    UseNetwork(ZeroNetwork());
    const struct {
        const char* what;
        int format;
        std::function<uint32_t(int, int, int)> sample;
        // Colour goes to luminance and colour differences and back through rounded constants.
        int colourTolerance;
    } cases[] = {
        {"grey: luminance only", kGray16, testsupport::TexturedSample16, 0},
        {"grey with alpha: alpha is the one extra channel",
         kGrayAlpha16, [](int x, int y, int c) { return c == 0 ? testsupport::TexturedSample16(x, y, 0) : 40000u; }, 0},
        {"RGB with alpha, grey pixels: chroma stays neutral",
         kArgb16, [](int x, int y, int c) { return c == 3 ? 12345u : testsupport::TexturedSample16(x, y, 0); }, 2},
        {"RGB with alpha, one colour: chroma and alpha survive",
         kArgb16, [](int, int, int c) { return uint32_t(c == 0 ? 9000 : c == 1 ? 30000 : c == 2 ? 52000 : 65535); }, 2},
        {"CMYK, one colour: inks inverted in and out, black as the extra channel",
         kCmyk16, [](int, int, int c) { return uint32_t(c == 0 ? 9000 : c == 1 ? 30000 : c == 2 ? 52000 : 20000); }, 2},
    };
    ASSERT_EQ(PixelFormat(kCmyk16).GetColourModel(), ColourModelCmyk);
    for (const auto& c : cases) {
        auto picture = MakePicture(11, 9, c.format, c.sample);
        const int channels = testsupport::ChannelsOf(*picture);
        const Enlarged ours = Enlarge(*picture, 22, 18, 2);
        ASSERT_FALSE(ours.cancelled) << c.what;
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 22; ++x)
                for (int ch = 0; ch < channels; ++ch) {
                    // The no-change network replicates the luminance; a flat extra channel stays flat.
                    const bool colour = ch < (channels >= 3 ? 3 : 1);
                    const int expected = int(SampleAt(*picture, x / 2, y / 2, ch));
                    const int got = int(SampleAt(*ours.image, x, y, ch));
                    EXPECT_NEAR(got, expected, colour ? c.colourTolerance : 0)
                        << c.what << " at " << x << "," << y << " channel " << ch;
                }
    }
}

TEST_F(NeuralEnlargeCpuTest, SameBytesAtEveryThreadCountAndRun)
{
    UseNetwork(CornerNetwork());
    auto picture = MakePicture(23, 17, kArgb16, testsupport::TexturedSample16);
    const struct {
        int dw, dh;
    } sizes[] = {{92, 68}, {61, 29}, {46, 68}, {83, 61}};
    for (const auto& size : sizes) {
        const Enlarged reference = Enlarge(*picture, size.dw, size.dh, 1);
        ASSERT_FALSE(reference.cancelled);
        for (int threads : {1, 3, 8}) {
            const Enlarged again = Enlarge(*picture, size.dw, size.dh, threads);
            ASSERT_FALSE(again.cancelled);
            EXPECT_TRUE(testsupport::ImageBytes(*again.image) == testsupport::ImageBytes(*reference.image))
                << size.dw << "x" << size.dh << " at " << threads << " threads";
        }
    }
}

// Colour rows written four pixels at a time carry the bits of rows written pixel by pixel: with the
// trained network, at factors whose luminance columns run side by side (2x, 4x) and at ones where
// they do not, widths that leave a tail of one to three pixels, both channel orders, and colours so
// strong that the conversion back clamps at both ends.
TEST_F(NeuralEnlargeCpuTest, ColourRowsInFoursGiveThePixelByPixelBytes)
{
    auto vivid = [](int x, int y, int c) {
        const double v = 32768 + 52000 * std::sin(x * 0.9 + c * 2.1) * std::cos(y * 0.7 - c);
        return uint32_t(std::clamp(v, 0.0, 65535.0));
    };
    const struct {
        int format, dw, dh;
    } cases[] = {{kRgb16, 76, 60}, {kRgb16, 75, 57}, {kRgb16BlueFirst, 65, 51}, {kRgb16, 41, 31}, {kRgb16BlueFirst, 47, 42}};
    for (const auto& c : cases) {
        auto picture = MakePicture(19, 15, c.format, vivid);
        NeuralEnlargeCpu::SetColourRowsInFours(false);
        const Enlarged alone = Enlarge(*picture, c.dw, c.dh, 3);
        NeuralEnlargeCpu::SetColourRowsInFours(true);
        const Enlarged fours = Enlarge(*picture, c.dw, c.dh, 3);
        ASSERT_FALSE(alone.cancelled || fours.cancelled);
        const std::vector<uint8_t> bytes = testsupport::ImageBytes(*fours.image);
        EXPECT_TRUE(bytes == testsupport::ImageBytes(*alone.image)) << c.format << " at " << c.dw << "x" << c.dh;
        int clampedLow = 0, clampedHigh = 0;
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    clampedLow += SampleAt(*fours.image, x, y, ch) == 0;
                    clampedHigh += SampleAt(*fours.image, x, y, ch) == 65535;
                }
        EXPECT_GT(clampedLow, 0) << c.dw << "x" << c.dh;
        EXPECT_GT(clampedHigh, 0) << c.dw << "x" << c.dh;
    }
}

// One instance run again and again over pieces of the destination, as a worker takes partitions:
// every pixel comes out as in one whole run, whatever piece it fell in and whatever the instance
// computed and kept before.
TEST_F(NeuralEnlargeCpuTest, PiecesOfTheDestinationGiveTheWholeRunsBytes)
{
    UseNetwork(CornerNetwork());
    auto picture = MakePicture(15, 12, kArgb16, testsupport::TexturedSample16);
    const int dw = 55, dh = 41;  // 3.67 x 3.42: mode 5, two doublings across, one down
    const Enlarged whole = Enlarge(*picture, dw, dh, 1);
    ASSERT_FALSE(whole.cancelled);
    const std::vector<IxaRect> pieces = {IxaRect(0, 0, dw, 7),   IxaRect(0, 30, 17, 11), IxaRect(17, 30, 38, 11),
                                         IxaRect(0, 7, 26, 23),  IxaRect(26, 7, 29, 23), IxaRect(5, 9, 3, 2)};
    IxaImageAccessor input(picture.get());
    EnlargerHost host(&input);
    SetScalerRect(host.GetParams(), 0, 0, dw, dh, 0, 0, 15, 12);
    IxaImage out(dw, dh, picture->GetFormat());
    std::memset(out.GetPixels(), 0xA5, size_t(out.GetByteSize()));
    IxaImageAccessor output(&out);
    std::unique_ptr<GfxFilter> filter(CreateNeuralEnlargeCpu(&host, -1));
    for (const IxaRect& piece : pieces) {
        BeginRun(filter.get(), piece, dw, dh, picture->GetFormat());
        RunLines(filter.get(), &output);
        FinishRun(filter.get());
    }
    EXPECT_FALSE(host.IsCancelled());
    EXPECT_TRUE(testsupport::ImageBytes(out) == testsupport::ImageBytes(*whole.image));
}

// An instance keeps its networks from one run to the next, but loads them again when other weights
// were set in between.
TEST_F(NeuralEnlargeCpuTest, AnInstanceLoadsWeightsSetBetweenItsRuns)
{
    auto picture = MakePicture(15, 12, kArgb16, testsupport::TexturedSample16);
    const int dw = 30, dh = 24;
    UseNetwork(CornerNetwork());
    const Enlarged corner = Enlarge(*picture, dw, dh, 1);
    UseNetwork(ConstantNetwork(1.0));
    const Enlarged constant = Enlarge(*picture, dw, dh, 1);
    ASSERT_FALSE(corner.cancelled);
    ASSERT_FALSE(constant.cancelled);
    ASSERT_FALSE(testsupport::ImageBytes(*corner.image) == testsupport::ImageBytes(*constant.image));

    IxaImageAccessor input(picture.get());
    EnlargerHost host(&input);
    SetScalerRect(host.GetParams(), 0, 0, dw, dh, 0, 0, 15, 12);
    std::unique_ptr<GfxFilter> filter(CreateNeuralEnlargeCpu(&host, -1));
    const struct {
        const char* what;
        std::function<std::vector<uint8_t>()> network;
        const Enlarged& expected;
    } runs[] = {
        {"corner", CornerNetwork, corner},
        {"corner again, same weights", nullptr, corner},
        {"constant", [] { return ConstantNetwork(1.0); }, constant},
        {"corner after constant", CornerNetwork, corner},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        if (run.network)
            UseNetwork(run.network());
        IxaImage out(dw, dh, picture->GetFormat());
        std::memset(out.GetPixels(), 0xA5, size_t(out.GetByteSize()));
        IxaImageAccessor output(&out);
        BeginRun(filter.get(), IxaRect(0, 0, dw, dh), dw, dh, picture->GetFormat());
        RunLines(filter.get(), &output);
        FinishRun(filter.get());
        EXPECT_FALSE(host.IsCancelled());
        EXPECT_TRUE(testsupport::ImageBytes(out) == testsupport::ImageBytes(*run.expected.image));
    }
}

class NoBufferAccessor : public IxaImageAccessor {
public:
    using IxaImageAccessor::IxaImageAccessor;
    void* BeginWrite(int, int, int, GfxFilter*) override { return nullptr; }
};

TEST_F(NeuralEnlargeCpuTest, MissingRowsOrBuffersCancelTheRun)
{
    UseNetwork(ZeroNetwork());
    auto picture = MakePicture(8, 8, kGray16, Smooth);
    const struct {
        const char* what;
        bool noBuffer;
        double sourceWidth;
        IxaRect segment;  // a row segment asked for directly; width 0 runs the row loop
    } cases[] = {
        {"no output buffer", true, 8, IxaRect()},
        {"no source area", false, 0, IxaRect()},
        {"rows wider than a line may be", false, 4e7, IxaRect()},
        {"a segment outside the prepared rectangle", false, 8, IxaRect(4, 3, 16, 1)},
        {"a row below the prepared rectangle", false, 8, IxaRect(0, 16, 16, 1)},
    };
    for (const auto& c : cases) {
        IxaImageAccessor input(picture.get());
        EnlargerHost host(&input);
        SetScalerRect(host.GetParams(), 0, 0, 16, 16, 0, 0, c.sourceWidth, 8);
        IxaImage out(16, 16, PixelFormat(kGray16));
        std::memset(out.GetPixels(), 0xA5, size_t(out.GetByteSize()));
        std::unique_ptr<IxaImageAccessor> output =
            c.noBuffer ? std::make_unique<NoBufferAccessor>(&out) : std::make_unique<IxaImageAccessor>(&out);
        std::unique_ptr<GfxFilter> filter(CreateNeuralEnlargeCpu(&host, -1));
        BeginRun(filter.get(), IxaRect(0, 0, 16, 16), 16, 16, PixelFormat(kGray16));
        if (c.segment.width > 0)
            filter->ProcessLines(c.segment.x, c.segment.y, c.segment.width, output.get());
        else
            RunLines(filter.get(), output.get());
        FinishRun(filter.get());
        EXPECT_TRUE(host.IsCancelled()) << c.what;
        EXPECT_EQ(SampleAt(out, 0, 0, 0), 0xA5A5u) << c.what << ": nothing is written";
    }
}

// Weights from elsewhere that are no whole network of 49 inputs and one output: the run stops with an
// error saying why and writes nothing, and weights that load work again afterwards.
TEST_F(NeuralEnlargeCpuTest, WeightsThatDoNotLoadCancelTheRunWithAMessage)
{
    auto picture = MakePicture(8, 8, kGray16, Smooth);
    auto cutShort = [] {
        std::vector<uint8_t> blob = ZeroNetwork();
        const uint32_t length = uint32_t(blob.size() / 2);
        std::memcpy(blob.data(), &length, 4);
        return blob;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> blob;
    } cases[] = {
        {"no layers", MakeNetworkBlob({}, nullptr, nullptr)},
        {"the input layer alone", MakeNetworkBlob({49}, nullptr, nullptr)},
        {"cut short", cutShort()},
        {"other windows", MakeNetworkBlob({25, 1}, [](int, int, int) { return 0.0; }, [](int, int) { return 0.0; })},
        {"empty", std::vector<uint8_t>(4, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseNetwork(c.blob);
        LoggedErrors errors;
        const Enlarged enlarged = Enlarge(*picture, 16, 16, 2);
        wxLog::FlushActive();
        EXPECT_TRUE(enlarged.cancelled);
        EXPECT_EQ(SampleAt(*enlarged.image, 0, 0, 0), 0xA5A5u) << "nothing is written";
        EXPECT_NE(errors.Joined().find("network weights could not be loaded"), std::string::npos) << errors.Joined();
    }
    UseNetwork(ZeroNetwork());
    EXPECT_FALSE(Enlarge(*picture, 16, 16, 2).cancelled);
}

TEST_F(NeuralEnlargeCpuTest, SourceRectangleHasTheWindowMargins)
{
    auto picture = MakePicture(10, 10, kGray16, Smooth);
    IxaImageAccessor input(picture.get());
    EnlargerHost host(&input);
    SetScalerRect(host.GetParams(), 0, 0, 40, 40, 0, 0, 10, 10);
    std::unique_ptr<GfxFilter> filter(CreateNeuralEnlargeCpu(&host, -1));
    IxaRect rect(8, 4, 8, 10);  // source 2 .. 4 by 1 .. 3.5
    filter->GetSourceRect(rect, 0);
    EXPECT_EQ(rect.x, 2 - 9);
    EXPECT_EQ(rect.y, 1 - 9);
    EXPECT_EQ(rect.width, 4 - 2 + 21);
    EXPECT_EQ(rect.height, 4 - 1 + 21);
}

}  // namespace
