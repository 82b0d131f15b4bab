// The nine kernel resize methods: their names, kernels, settings and presets, their place in the
// registration list, the resampler checked sample for sample against a plain per-pixel transcription
// of its fixed-point rules (colours weighed by unassociated alpha included), the invariants (an unscaled
// copy, a flat image, full alpha), abort polling, the shared source window, the unsharp-mask post pass,
// the preview cache, and ImageMagick 6 as an outside judge.
#include "methods/kernel_resamplers.h"

#include "image/ixa_image.h"
#include "method_test_samples.h"
#include "methods/method_job.h"
#include "methods/method_list.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/preview_cache.h"
#include "methods/unsharp_mask_pass.h"
#include "support/clamping_accessor.h"
#include "support/imagemagick_kernels.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using methodtest::FromImage;
using methodtest::Samples;
using methodtest::ToImage;

using testsupport::ClampingImageAccessor;

// ---- Methods by id ----

struct MethodInfo {
    const char* id;
    std::function<FilterGeneralInterpolation*()> make;
};

const MethodInfo kMethods[] = {
    {"lanczos", [] { return new FilterLanczos; }},     {"bicubic", [] { return new FilterBicubic; }},
    {"bspline", [] { return new FilterBSpline; }},     {"catmullrom", [] { return new FilterCatmullRom; }},
    {"mitchell", [] { return new FilterMitchell; }},   {"bell", [] { return new FilterBell; }},
    {"hermite", [] { return new FilterHermite; }},     {"bilinear", [] { return new FilterBilinear; }},
    {"nn", [] { return new FilterNearest; }},
};

std::unique_ptr<FilterGeneralInterpolation> Make(const std::string& id)
{
    for (const MethodInfo& info : kMethods) {
        if (id == info.id)
            return std::unique_ptr<FilterGeneralInterpolation>(info.make());
    }
    ADD_FAILURE() << "no method " << id;
    return nullptr;
}

std::string CodeText(uint32_t code)
{
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// ---- Images as plain sample arrays ----

// 16-bit formats whose pixels are their channels, nothing else.
constexpr int kGray16 = 11, kGrayAlpha16 = 13, kRgb16 = 25, kArgb16 = 27;
// Five 16-bit channels, more than the resampler's specialised loops take.
const int kFiveChannels16 = int(TYPE_CMYK5_16);
// Alpha, red, green, blue: the alpha sample first.
const int kAlphaFirst16 = int(TYPE_ARGB_16);

int ChannelsOf(int format)
{
    return PixelFormat(format).GetChannelCount();
}

// Deterministic noise, the same on every host.
uint32_t Hash(uint32_t a)
{
    a ^= a >> 16;
    a *= 0x7feb352du;
    a ^= a >> 15;
    a *= 0x846ca68bu;
    a ^= a >> 16;
    return a;
}

Samples Noise(int w, int h, int channels, uint32_t seed)
{
    Samples s(w, h, channels);
    for (size_t i = 0; i < s.data.size(); ++i)
        s.data[i] = uint16_t(Hash(uint32_t(i) * 2654435761u + seed));
    return s;
}

// Smooth detail well inside the sample range, so that no kernel's overshoot reaches 0 or 65535.
Samples Smooth(int w, int h, int channels, uint32_t seed)
{
    Samples s(w, h, channels);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const double v = 32000 + 9000 * std::sin(0.23 * x + 0.7 * c + 0.01 * seed) * std::cos(0.17 * y) +
                                 5000 * std::sin(0.05 * (x + 2 * y) + c) +
                                 int(Hash(uint32_t((y * w + x) * channels + c) + seed) % 3001) - 1500;
                s.At(x, y, c) = uint16_t(std::lround(v));
            }
    return s;
}

// Alpha in vertical bands wider than any kernel, so that pixels meet taps all transparent, all opaque and
// mixed: 0, then noise, then full, 8 columns each. The colours stay noise throughout.
void SetAlphaBands(Samples& s, int alpha)
{
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const int band = x % 24 / 8;
            if (band != 1)
                s.At(x, y, alpha) = band == 0 ? 0 : 65535;
        }
}

Samples Flat(int w, int h, int channels, uint16_t value)
{
    Samples s(w, h, channels);
    std::fill(s.data.begin(), s.data.end(), value);
    return s;
}

// ---- Running a method ----

class TestJob : public mnMethodJob {
public:
    // Answers true from the given look on (1 = the first); 0 never.
    explicit TestJob(int abortAtPoll = 0) : m_abortAtPoll(abortAtPoll) {}
    bool TestAbort() override
    {
        ++polls;
        if (onPoll)
            onPoll();
        return m_abortAtPoll > 0 && polls >= m_abortAtPoll;
    }
    bool UsePreviewCache() override { return false; }
    const mnPreviewKeySource* GetDocument() const override { return nullptr; }
    bool HasUnassociatedAlpha() const override { return unassociatedAlpha; }

    int polls = 0;
    std::function<void()> onPoll;
    bool unassociatedAlpha = true;

private:
    int m_abortAtPoll;
};

struct RunResult {
    Samples out;
    std::vector<int> writtenRows;
    int64_t sourceReads = 0;
};

struct RunOptions {
    TestJob* job = nullptr;
    bool usePreviewCache = false;
    uint32_t previewKey = 0;
    const Samples* initial = nullptr;  // destination contents before the run (zeros otherwise)
};

RunResult RunMethod(Filter& method, const Samples& source, int format, const IxaRectF& sourceRect, int destWidth,
              int destHeight, const RunOptions& options = RunOptions())
{
    std::unique_ptr<IxaImage> sourceImage = ToImage(source, PixelFormat(format));
    std::unique_ptr<IxaImage> destImage =
        ToImage(options.initial ? *options.initial : Samples(destWidth, destHeight, source.channels), PixelFormat(format));
    ClampingImageAccessor reader(sourceImage.get());
    ClampingImageAccessor writer(destImage.get());
    TestJob idle;
    method.Process(reader, sourceRect, writer, IxaRect(0, 0, destWidth, destHeight), options.job ? *options.job : idle,
                   options.usePreviewCache, options.previewKey);
    return {FromImage(*destImage, source.channels), writer.GetWrittenRows(), reader.GetReadCallCount()};
}

Samples Resize(Filter& method, const Samples& source, int format, int destWidth, int destHeight)
{
    return RunMethod(method, source, format, IxaRectF(0, 0, float(source.width), float(source.height)), destWidth,
               destHeight)
        .out;
}

// The resampler's rules written out pixel by pixel, with nothing precomputed: positions in 1/4096,
// weights recomputed for every pixel, integer weights truncated toward zero, one sum per channel, an
// arithmetic shift by 13 and the clamp. With `alpha` (the alpha sample of unassociated alpha, -1 for
// none) a pixel whose taps are not all opaque and that takes more than one source pixel weighs its
// colours by alpha: sum(w a c) / sum(w a) rounded to the nearest, 0 where the divisor is 0, clamped.
// The optimised engine must agree with it sample for sample.
Samples Reference(const FilterGeneralInterpolation& method, const Samples& source, const IxaRectF& rect,
                  int destWidth, int destHeight, int alpha = -1)
{
    const int n = method.KernelTaps(), half = (n - 1) / 2;
    const int32_t stepX = int32_t(double(rect.width) * 4096 / destWidth);
    const int32_t stepY = int32_t(double(rect.height) * 4096 / destHeight);
    const int32_t originX = int32_t(std::floor(rect.x * 4096)), originY = int32_t(std::floor(rect.y * 4096));
    Samples out(destWidth, destHeight, source.channels);
    for (int j = 0; j < destHeight; ++j) {
        const int32_t cy = originY + (stepY - 4096) / 2 + j * stepY;
        const double fy = (cy & 0xFFF) / 4096.0;
        double wy[6];
        for (int k = 0; k < n; ++k)
            wy[k] = method.KernelWeight((k - half) - fy);
        FilterGeneralInterpolation::NormalizeWeights(wy, n);
        for (int i = 0; i < destWidth; ++i) {
            const int32_t cx = originX + (stepX - 4096) / 2 + i * stepX;
            const double fx = (cx & 0xFFF) / 4096.0;
            double wx[6];
            for (int l = 0; l < n; ++l)
                wx[l] = method.KernelWeight((l - half) - fx);
            FilterGeneralInterpolation::NormalizeWeights(wx, n);
            auto weight = [&](int k, int l) { return int64_t(int32_t(wx[l] * (wy[k] * 8192))); };
            auto tap = [&](int k, int l, int c) {
                return int64_t(source.Clamped((cx >> 12) - half + l, (cy >> 12) - half + k, c));
            };
            bool weighed = false;
            if (alpha >= 0) {
                int taken = 0;
                bool opaque = true;
                for (int k = 0; k < n; ++k)
                    for (int l = 0; l < n; ++l) {
                        taken += weight(k, l) != 0;
                        opaque = opaque && tap(k, l, alpha) == 65535;
                    }
                weighed = taken > 1 && !opaque;
            }
            int64_t alphaSum = 0;
            if (weighed) {
                for (int k = 0; k < n; ++k)
                    for (int l = 0; l < n; ++l)
                        alphaSum += weight(k, l) * tap(k, l, alpha);
            }
            for (int c = 0; c < source.channels; ++c) {
                int64_t acc = 0;
                for (int k = 0; k < n; ++k)
                    for (int l = 0; l < n; ++l)
                        acc += weight(k, l) * tap(k, l, c) * (weighed && c != alpha ? tap(k, l, alpha) : 1);
                int64_t value = acc >> 13;
                if (weighed && c != alpha) {
                    // Rounded by the remainder, halves up; a negative quotient is clamped anyway.
                    const int64_t num = alphaSum < 0 ? -acc : acc, den = alphaSum < 0 ? -alphaSum : alphaSum;
                    value = den == 0 || num < 0 ? 0 : num / den + (2 * (num % den) >= den ? 1 : 0);
                }
                out.At(i, j, c) = uint16_t(std::clamp<int64_t>(value, 0, 65535));
            }
        }
    }
    return out;
}

// Where two results differ first, for messages.
std::string FirstDifference(const Samples& a, const Samples& b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels)
        return "sizes differ";
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < a.channels; ++c)
                if (a.At(x, y, c) != b.At(x, y, c))
                    return "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) +
                           ": " + std::to_string(a.At(x, y, c)) + " vs " + std::to_string(b.At(x, y, c));
    return "none";
}

// ---- Names, kernels, settings ----

TEST(KernelResamplersTest, NameThemselvesAndTheirKernels)
{
    const struct {
        const char* id;
        const char* displayName;
        const char* code;
        int taps;
    } cases[] = {
        {"nn", "Nearest Neighbour", "nn  ", 2}, {"bilinear", "Bilinear", "bili", 2},
        {"hermite", "Hermite", "hrmt", 2},      {"bell", "Bell", "bell", 4},
        {"mitchell", "Mitchell", "mtch", 4},    {"catmullrom", "Catmull-Rom", "ctmr", 4},
        {"bspline", "B-Spline", "bspl", 4},     {"bicubic", "Bicubic", "bicu", 4},
        {"lanczos", "Lanczos", "lanc", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto method = Make(c.id);
        EXPECT_EQ(method->GetId(), c.id);
        EXPECT_EQ(method->GetDisplayName(), c.displayName);
        EXPECT_EQ(CodeText(method->GetCode()), c.code);
        EXPECT_EQ(method->KernelTaps(), c.taps);
        std::unique_ptr<Filter> instance(method->NewInstance());
        EXPECT_EQ(instance->GetId(), c.id) << "a new object of the same class";
        EXPECT_FLOAT_EQ(method->GetPassProgress(), 0.0f) << "nothing done of 1 before any run";
    }
    EXPECT_EQ(Make("nn")->GetCode(), 0x6E6E2020u);
}

TEST(KernelResamplersTest, KernelsWeighAsTheirFormulas)
{
    const struct {
        const char* id;
        double x;
        double weight;
    } cases[] = {
        {"nn", -0.5, 1},          {"nn", 0.4999, 1},        {"nn", 0.5, 0},         {"nn", -0.5001, 0},
        {"bilinear", 0.25, 0.75}, {"bilinear", -0.75, 0.25}, {"bilinear", 1, 0},
        {"hermite", 0.5, 0.5},    {"hermite", 0.25, 0.84375}, {"hermite", 1, 0},
        {"bell", 0, 0.75},        {"bell", 0.5, 0.5},       {"bell", 1, 0.125},     {"bell", 1.5, 0},
        {"mitchell", 0, 8.0 / 9}, {"mitchell", 1, 1.0 / 18}, {"mitchell", -1.5, -0.0347222222222222},
        {"mitchell", 2, 0},
        {"catmullrom", 0, 1},     {"catmullrom", 0.5, 0.5625}, {"catmullrom", 1, 0}, {"catmullrom", 1.5, -0.0625},
        {"catmullrom", 2, 0},
        {"bspline", 0, 2.0 / 3},  {"bspline", 1, 1.0 / 6},  {"bspline", -1.5, 1.0 / 48}, {"bspline", 2, 0},
        {"bicubic", 0, 1},        {"bicubic", 0.5, 0.5625}, {"bicubic", 1, 0},      {"bicubic", 1.5, -0.0625},
        {"bicubic", 2, 0},
        {"lanczos", 0, 1},        {"lanczos", 0.5, 0.6079271018540267}, {"lanczos", -1.5, -0.13509491152311703},
        {"lanczos", 3, 0},        {"lanczos", 3.001, 0},
    };
    for (const auto& c : cases) {
        auto method = Make(c.id);
        EXPECT_NEAR(method->KernelWeight(c.x), c.weight, 1e-12) << c.id << " at " << c.x;
    }
    // The Lagrange kernel, not Catmull-Rom's, and exactly 0 at the integers, where copies must be exact.
    EXPECT_NE(Make("bicubic")->KernelWeight(0.25), Make("catmullrom")->KernelWeight(0.25));
    for (const char* id : {"bicubic", "catmullrom", "lanczos"})
        for (double x : {-2.0, -1.0, 1.0, 2.0})
            EXPECT_LT(std::fabs(Make(id)->KernelWeight(x)), 1e-16) << id << " at " << x;
}

TEST(KernelResamplersTest, NormalizingLeavesTinySumsAlone)
{
    const struct {
        const char* what;
        std::vector<double> in;
        std::vector<double> out;
    } cases[] = {
        {"scaled to sum 1", {1, 3}, {0.25, 0.75}},
        {"negative lobes count", {-0.5, 2, -0.5}, {-0.5, 2, -0.5}},
        {"a sum below 0.0001 stays", {0.00004, 0.00005}, {0.00004, 0.00005}},
        {"a negative sum stays", {-1, 0.5}, {-1, 0.5}},
    };
    for (const auto& c : cases) {
        std::vector<double> w = c.in;
        FilterGeneralInterpolation::NormalizeWeights(w.data(), int(w.size()));
        for (size_t i = 0; i < w.size(); ++i)
            EXPECT_DOUBLE_EQ(w[i], c.out[i]) << c.what << " weight " << i;
    }
}

// ---- The registration list, settings and presets ----

class KernelRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterShippedMethods(nullptr); }
    void TearDown() override { UnregisterAllMethods(); }

    // The registered kernel methods' indexes, in registry order.
    static std::vector<uint64_t> KernelIndexes()
    {
        std::vector<uint64_t> indexes;
        for (uint64_t i = 0; i < GetMethodCount(); ++i) {
            if (dynamic_cast<FilterGeneralInterpolation*>(GetMethod(i)))
                indexes.push_back(i);
        }
        return indexes;
    }
    static int64_t IndexOf(const char* id)
    {
        for (uint64_t i = 0; i < GetMethodCount(); ++i) {
            if (GetMethod(i)->GetId() == id)
                return int64_t(i);
        }
        ADD_FAILURE() << id << " is not registered";
        return -1;
    }
};

TEST_F(KernelRegistryTest, RegisterInTheirPlacesAfterTheVeltraMethods)
{
    size_t count = 0;
    const ShippedMethod* list = GetShippedMethods(count);
    const char* const ids[] = {"veltramax", "veltraxl", "veltra", "lanczos", "bicubic", "bspline",
                               "catmullrom", "mitchell", "bell", "hermite", "bilinear", "nn"};
    ASSERT_EQ(count, std::size(ids));
    uint64_t registered = 0;
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_STREQ(list[i].id, ids[i]);
        if (!list[i].create)
            continue;
        // Methods not built yet are passed over; everything after them keeps the list's order.
        Filter* method = GetMethod(registered);
        ASSERT_NE(method, nullptr);
        EXPECT_EQ(method->GetId(), ids[i]);
        EXPECT_EQ(method->GetCode(), list[i].code);
        EXPECT_EQ(method->GetMethodIndex(), registered);
        ++registered;
    }
    EXPECT_EQ(GetMethodCount(), registered);
    EXPECT_EQ(KernelIndexes().size(), 9u) << "the nine kernel methods are built";
}

TEST_F(KernelRegistryTest, OfferTwoPresetsAndTheirSettings)
{
    for (uint64_t index : KernelIndexes()) {
        Filter& method = *GetMethod(index);
        SCOPED_TRACE(method.GetId().utf8_string());
        ASSERT_EQ(method.GetSettingInfoCount(), 3u);
        const struct {
            const char* label;
            int32_t kind;
            float min, max;
            const wchar_t* shortName;
            const wchar_t* longName;
        } infos[] = {
            {"Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
            {"Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
            {"Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
        };
        for (int i = 0; i < 3; ++i) {
            const FilterSettingInfo* info = method.GetSettingInfo(i);
            EXPECT_EQ(info->visible, 1);
            EXPECT_STREQ(info->label, infos[i].label);
            EXPECT_EQ(info->kind, infos[i].kind);
            EXPECT_EQ(info->min, infos[i].min);
            EXPECT_EQ(info->max, infos[i].max);
            EXPECT_STREQ(info->shortName, infos[i].shortName);
            EXPECT_STREQ(info->longName, infos[i].longName);
        }
        EXPECT_EQ(method.GetSettingGroupSize(0), 2u);

        const std::vector<mnMethodPreset*> presets = method.GetAllPresets();
        ASSERT_EQ(presets.size(), 3u);
        const struct {
            const char* name;
            int32_t flags;
            const char* text;
            int32_t state;
        } expected[] = {
            {"With Unsharp masking", kPresetListed | kPresetTranslated, "-in 1 -ra 2.5", 1},
            {"Without Unsharp masking", kPresetListed | kPresetTranslated, "-nousm -in 1 -ra 2.5", 0},
            {"Custom-made", kPresetUserMade | kPresetListed | kPresetTranslated, "-in 1 -ra 2.5", 1},
        };
        for (size_t p = 0; p < presets.size(); ++p) {
            EXPECT_EQ(presets[p]->GetName(), expected[p].name);
            EXPECT_EQ(presets[p]->GetFlags(), expected[p].flags);
            EXPECT_EQ(presets[p]->GetSettingsText(false), expected[p].text);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(presets[p]->GetSettingState(i), expected[p].state) << expected[p].name << " " << i;
            EXPECT_EQ(presets[p]->GetSettingValue(0), 1.0f) << "the switch's value is 1 in both";
        }
        EXPECT_EQ(presets[1]->GetSettingsText(true), "--disable-unsharpmasking --intensity=1 --radius=2.5");

        // New working copies start from the first preset: unsharp masking on.
        std::unique_ptr<Filter> copy(CreateMethod(int64_t(index)));
        EXPECT_TRUE(copy->GetSwitchByName("nousm"));
        EXPECT_EQ(copy->GetCommandLineText(), "-m " + method.GetId() + " -s \"-in 1 -ra 2.5\"");
    }
}

// Every built-in preset of every registered method, in both text forms: parsing its own text into a
// fresh copy of the method gives back the same text, so stored presets and replayed settings survive.
TEST_F(KernelRegistryTest, EveryBuiltInPresetTextParsesBackToItself)
{
    ASSERT_GT(GetMethodCount(), 0u);
    for (uint64_t index = 0; index < GetMethodCount(); ++index) {
        const Filter& method = *GetMethod(index);
        const std::vector<mnMethodPreset*> presets = method.GetBuiltInPresets();
        EXPECT_FALSE(presets.empty()) << method.GetId();
        for (const mnMethodPreset* preset : presets) {
            for (const bool longForm : {false, true}) {
                const wxString text = preset->GetSettingsText(longForm);
                SCOPED_TRACE(method.GetId() + " / " + preset->GetName() + ": " + text);
                std::unique_ptr<Filter> copy(CreateMethod(int64_t(index)));
                ASSERT_TRUE(copy);
                ASSERT_TRUE(copy->SetSettingsFromText(text));
                EXPECT_EQ(copy->GetSettingsText(longForm), text);
                EXPECT_EQ(copy->GetSettingsText(!longForm), preset->GetSettingsText(!longForm));
            }
        }
    }
}

// ---- The resampler against its rules ----

TEST(KernelResamplersTest, FollowTheFixedPointRulesAtAnyGeometry)
{
    const struct {
        const char* what;
        int format;
        int width, height;
        IxaRectF rect;
        int destWidth, destHeight;
        int alpha;  // the alpha sample, -1 for none
    } geometries[] = {
        {"2x, RGB", kRgb16, 13, 9, {0, 0, 13, 9}, 26, 18, -1},
        {"4x, gray", kGray16, 7, 6, {0, 0, 7, 6}, 28, 24, -1},
        {"3.7x by 2.1x, gray and alpha", kGrayAlpha16, 9, 8, {0, 0, 9, 8}, 33, 17, 1},
        {"reduced to 0.37, ARGB", kArgb16, 41, 30, {0, 0, 41, 30}, 15, 11, 3},
        {"4x, ARGB", kArgb16, 24, 6, {0, 0, 24, 6}, 96, 24, 3},
        {"2x, alpha first in a colour-engine layout", kAlphaFirst16, 24, 7, {0, 0, 24, 7}, 48, 14, 0},
        {"reduced, a fractional rectangle inside", kRgb16, 40, 31, {3.3f, 5.71f, 29.2f, 17.05f}, 11, 7, -1},
        {"enlarged, a fractional rectangle hanging out", kRgb16, 12, 10, {-2.6f, 7.25f, 13.5f, 6.3f}, 31, 19, -1},
        {"unscaled at half a pixel", kGray16, 11, 8, {0.5f, 0.5f, 11, 8}, 11, 8, -1},
        {"unscaled at half a pixel, ARGB", kArgb16, 24, 8, {0.5f, 0.5f, 24, 8}, 24, 8, 3},
        {"five channels", kFiveChannels16, 8, 7, {0, 0, 8, 7}, 19, 12, -1},
        {"one pixel", kRgb16, 1, 1, {0, 0, 1, 1}, 5, 3, -1},
        {"to one pixel", kRgb16, 9, 9, {0, 0, 9, 9}, 1, 1, -1},
    };
    for (const auto& g : geometries) {
        Samples source = Noise(g.width, g.height, ChannelsOf(g.format), uint32_t(g.width * 31 + g.height));
        if (g.alpha >= 0)
            SetAlphaBands(source, g.alpha);
        for (const MethodInfo& info : kMethods) {
            SCOPED_TRACE(std::string(g.what) + ", " + info.id);
            std::unique_ptr<FilterGeneralInterpolation> method(info.make());
            const RunResult result = RunMethod(*method, source, g.format, g.rect, g.destWidth, g.destHeight);
            const Samples expected = Reference(*method, source, g.rect, g.destWidth, g.destHeight, g.alpha);
            EXPECT_EQ(result.out.data, expected.data) << "first difference " << FirstDifference(result.out, expected);
            std::vector<int> rows(size_t(g.destHeight));
            for (int y = 0; y < g.destHeight; ++y)
                rows[size_t(y)] = y;
            EXPECT_EQ(result.writtenRows, rows) << "every row once, in order";
            EXPECT_EQ(method->GetDoneCount(), uint64_t(g.destWidth) * g.destHeight);
            EXPECT_FLOAT_EQ(method->GetPassProgress(), 1.0f);
        }
    }
}

// Colours weighed by an alpha of every level, as a photograph with a soft alpha channel has it: each
// pixel's quotient is the reference's, where the alpha sum is large, tiny (alphas of 0 to 2 under bright
// colours give quotients far beyond the sample range), or negative under a kernel's negative lobes.
TEST(KernelResamplersTest, ColoursWeighedByAlphaOfEveryLevelAreExact)
{
    const struct {
        const char* what;
        int format;
        int alpha;
        bool faint;  // alphas of 0, 1, 2 and full only
        int destWidth, destHeight;
    } cases[] = {
        {"4x, ARGB", kArgb16, 3, false, 76, 64},
        {"3.3x by 2.7x, gray and alpha", kGrayAlpha16, 1, false, 63, 43},
        {"reduced, ARGB", kArgb16, 3, false, 11, 9},
        {"4x, ARGB, faint alpha", kArgb16, 3, true, 76, 64},
        {"2.5x, gray and alpha, faint alpha", kGrayAlpha16, 1, true, 48, 40},
    };
    for (const auto& c : cases) {
        Samples source = Noise(19, 16, ChannelsOf(c.format), uint32_t(c.destWidth * 7 + c.alpha));
        if (c.faint) {
            for (int y = 0; y < source.height; ++y)
                for (int x = 0; x < source.width; ++x) {
                    const uint16_t level = uint16_t(Hash(uint32_t(y * 977 + x)) % 4);
                    source.At(x, y, c.alpha) = level == 3 ? 65535 : level;
                }
        }
        for (const MethodInfo& info : kMethods) {
            SCOPED_TRACE(std::string(c.what) + ", " + info.id);
            std::unique_ptr<FilterGeneralInterpolation> method(info.make());
            const IxaRectF all(0, 0, 19, 16);
            const Samples result = Resize(*method, source, c.format, c.destWidth, c.destHeight);
            const Samples expected = Reference(*method, source, all, c.destWidth, c.destHeight, c.alpha);
            EXPECT_EQ(result.data, expected.data) << "first difference " << FirstDifference(result, expected);
        }
    }
}

TEST(KernelResamplersTest, UnscaledCopiesAreExactForInterpolatingKernels)
{
    const Samples source = Noise(23, 17, 3, 7);
    const struct {
        const char* id;
        bool exact;
    } cases[] = {
        {"nn", true},       {"bilinear", true}, {"hermite", true},  {"catmullrom", true}, {"bicubic", true},
        {"lanczos", true},  {"bell", false},    {"mitchell", false}, {"bspline", false},
    };
    for (const auto& c : cases) {
        auto method = Make(c.id);
        const Samples out = Resize(*method, source, kRgb16, 23, 17);
        if (c.exact)
            EXPECT_EQ(out.data, source.data) << c.id << ": first difference " << FirstDifference(out, source);
        else
            EXPECT_NE(out.data, source.data) << c.id << " softens";
    }
}

// A flat area stays flat up to the truncation: with every integer weight cut toward zero, level v comes
// out as v x (sum of the weights) / 8192, truncated, which depends only on where the sample centre falls
// between source pixels. So the result is exactly v where the weights are exact binary fractions, and
// elsewhere a pattern that repeats with the centres' fractions, at most v / 8192 per tap (plus one level
// for the final shift) below v, and above v only for kernels with negative lobes.
TEST(KernelResamplersTest, FlatImagesStayFlatWithinTheTruncation)
{
    const struct {
        const char* id;
        bool exactWhenDoubled;  // all weights at fractions 1/4 and 3/4 are exact binary fractions
        bool negativeLobes;
    } cases[] = {
        {"nn", true, false},         {"bilinear", true, false}, {"hermite", true, false},
        {"bell", true, false},       {"mitchell", false, true}, {"catmullrom", false, true},
        {"bspline", false, false},   {"bicubic", false, true},  {"lanczos", false, true},
    };
    for (const uint16_t level : {uint16_t(0), uint16_t(1), uint16_t(30000), uint16_t(65535)}) {
        const Samples source = Flat(10, 8, 3, level);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.id) + " at level " + std::to_string(level));
            auto method = Make(c.id);
            const int taps = method->KernelTaps();
            const int below = level * taps * taps / 8192 + 1;
            const int above = c.negativeLobes ? level * taps * taps / 8192 : 0;

            const Samples doubled = Resize(*method, source, kRgb16, 20, 16);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 20; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        ASSERT_EQ(doubled.At(x, y, ch), doubled.At(x % 2, y % 2, 0))
                            << "a 2 x 2 pattern at " << x << ", " << y;
                        if (c.exactWhenDoubled) {
                            ASSERT_EQ(doubled.At(x, y, ch), level) << x << ", " << y;
                        }
                    }
            for (const auto& size : {std::pair<int, int>{20, 16}, {17, 18}, {6, 5}, {40, 32}}) {
                const Samples out = Resize(*method, source, kRgb16, size.first, size.second);
                const auto [lo, hi] = std::minmax_element(out.data.begin(), out.data.end());
                EXPECT_GE(int(*lo), int(level) - below) << size.first << " x " << size.second;
                EXPECT_LE(int(*hi), std::min(65535, int(level) + above)) << size.first << " x " << size.second;
                if (std::string(c.id) == "nn") {
                    EXPECT_EQ(*lo, *hi);
                }
            }
        }
    }
}

TEST(KernelResamplersTest, NearestNeighbourTakesTheLowerPixelAtHalfway)
{
    FilterNearest method;
    const Samples source = Noise(9, 4, 1, 3);
    // Doubling: centres fall at fractions 0.75 and 0.25, so pixels 2m and 2m + 1 both take pixel m.
    const Samples doubled = Resize(method, source, kGray16, 18, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 18; ++x)
            ASSERT_EQ(doubled.At(x, y, 0), source.At(x / 2, y / 2, 0)) << x << ", " << y;
    // Half a pixel along: every centre lies exactly halfway and takes the pixel to its left (above).
    const Samples shifted = RunMethod(method, source, kGray16, IxaRectF(0.5f, 0.5f, 9, 4), 9, 4).out;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(shifted.At(x, y, 0), source.At(x, y, 0)) << x << ", " << y;
}

TEST(KernelResamplersTest, OvershootAtAHardEdgeIsClamped)
{
    Samples source(12, 6, 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 6; x < 12; ++x)
            source.At(x, y, 0) = 65535;
    for (const char* id : {"lanczos", "catmullrom", "mitchell", "bicubic"}) {
        auto method = Make(id);
        const Samples out = Resize(*method, source, kGray16, 48, 6);
        const IxaRectF all(0, 0, 12, 6);
        EXPECT_EQ(out.data, Reference(*method, source, all, 48, 6).data) << id;
        // Just past the edge the kernel rings above the bright side and below the dark side.
        int clampedHigh = 0, clampedLow = 0;
        for (int x = 0; x < 48; ++x) {
            clampedHigh += x >= 24 && x < 30 && out.At(x, 3, 0) == 65535;
            clampedLow += x >= 18 && x < 24 && out.At(x, 3, 0) == 0;
        }
        EXPECT_GT(clampedHigh, 0) << id;
        EXPECT_GT(clampedLow, 0) << id;
    }
}

// Colours are weighed by alpha; the alpha itself is not, for every kernel: it comes out as a gray
// image of the same samples does.
TEST(KernelResamplersTest, AlphaIsResampledLikeAnyChannel)
{
    Samples source = Noise(8, 8, 4, 11);
    Samples alphaOnly(8, 8, 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            alphaOnly.At(x, y, 0) = source.At(x, y, 3);
    for (const MethodInfo& info : kMethods) {
        std::unique_ptr<FilterGeneralInterpolation> method(info.make());
        const Samples rgba = Resize(*method, source, kArgb16, 19, 13);
        const Samples alpha = Resize(*method, alphaOnly, kGray16, 19, 13);
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 19; ++x)
                ASSERT_EQ(rgba.At(x, y, 3), alpha.At(x, y, 0)) << info.id << " at " << x << ", " << y;
    }
}

// A red shape on transparent green: no green may reach a pixel that shows anything, and where colours
// mix they are the shape's red exactly (opaque areas lose at most the weights' truncation). Where every
// tap is transparent there is nothing to weigh and the colour is 0. Nearest neighbour copies pixels, the
// transparent green included. Premultiplied samples (associated alpha) are resampled as plain data.
TEST(KernelResamplersTest, TransparentColoursDoNotBleedIntoEdges)
{
    constexpr int kBlue = 0, kGreen = 1, kRed = 2, kAlpha = 3;
    Samples source(24, 12, 4);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x) {
            // A disc of radius 7 with a soft rim, the rest transparent green.
            const double edge = 7.0 - std::hypot(x - 11.5, y - 5.5);
            const uint16_t a = uint16_t(std::lround(65535 * std::clamp(edge + 0.5, 0.0, 1.0)));
            source.At(x, y, kAlpha) = a;
            source.At(x, y, a == 0 ? kGreen : kRed) = 65535;
        }
    for (const MethodInfo& info : kMethods) {
        std::unique_ptr<FilterGeneralInterpolation> method(info.make());
        const int taps = method->KernelTaps();
        for (const int scale : {2, 4}) {
            SCOPED_TRACE(std::string(info.id) + " at " + std::to_string(scale) + "x");
            const Samples out = Resize(*method, source, kArgb16, 24 * scale, 12 * scale);
            int shown = 0, mixed = 0;
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x) {
                    if (out.At(x, y, kAlpha) == 0)
                        continue;
                    ++shown;
                    mixed += out.At(x, y, kAlpha) < 65535;
                    ASSERT_EQ(out.At(x, y, kGreen), 0) << x << ", " << y;
                    ASSERT_EQ(out.At(x, y, kBlue), 0) << x << ", " << y;
                    ASSERT_GE(out.At(x, y, kRed), 65535 - 65535 * taps * taps / 8192 - 1) << x << ", " << y;
                }
            EXPECT_GT(shown, 0);
            EXPECT_GT(mixed, 0) << "the rim is part transparent";
            if (std::string(info.id) == "nn") {
                EXPECT_EQ(out.At(0, 0, kGreen), 65535) << "a copy keeps the hidden colour";
            } else {
                EXPECT_EQ(out.At(0, 0, kGreen), 0) << "nothing to weigh: black, as ImageMagick leaves it";
            }

            TestJob associated;
            associated.unassociatedAlpha = false;
            RunOptions options;
            options.job = &associated;
            const IxaRectF all(0, 0, 24, 12);
            const Samples plain = RunMethod(*method, source, kArgb16, all, 24 * scale, 12 * scale, options).out;
            const Samples unweighed = Reference(*method, source, all, 24 * scale, 12 * scale);
            EXPECT_EQ(plain.data, unweighed.data) << "first difference " << FirstDifference(plain, unweighed);
        }
    }
}

// With every alpha full an image with alpha comes out with the colours of the same image without
// alpha, sample for sample, and its alpha as a flat full image does: opaque pictures keep their results.
TEST(KernelResamplersTest, FullAlphaKeepsThePlainRule)
{
    const Samples rgb = Noise(21, 14, 3, 17);
    Samples rgba(21, 14, 4);
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 21; ++x) {
            for (int c = 0; c < 3; ++c)
                rgba.At(x, y, c) = rgb.At(x, y, c);
            rgba.At(x, y, 3) = 65535;
        }
    for (const MethodInfo& info : kMethods) {
        std::unique_ptr<FilterGeneralInterpolation> method(info.make());
        for (const auto& size : {std::pair<int, int>{42, 28}, {84, 56}, {8, 5}, {33, 19}}) {
            SCOPED_TRACE(std::string(info.id) + " to " + std::to_string(size.first) + " x " +
                         std::to_string(size.second));
            const Samples withAlpha = Resize(*method, rgba, kArgb16, size.first, size.second);
            const Samples without = Resize(*method, rgb, kRgb16, size.first, size.second);
            const Samples full = Resize(*method, Flat(21, 14, 1, 65535), kGray16, size.first, size.second);
            for (int y = 0; y < size.second; ++y)
                for (int x = 0; x < size.first; ++x) {
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(withAlpha.At(x, y, c), without.At(x, y, c)) << x << ", " << y << " channel " << c;
                    ASSERT_EQ(withAlpha.At(x, y, 3), full.At(x, y, 0)) << x << ", " << y;
                }
        }
    }
}

// Each source row is read once: a window of taps rows slides down, reading only the rows that come in.
TEST(KernelResamplersTest, ReadEachSourceRowOnce)
{
    const Samples source = Noise(20, 30, 3, 5);
    for (const MethodInfo& info : kMethods) {
        std::unique_ptr<FilterGeneralInterpolation> method(info.make());
        const RunResult doubled = RunMethod(*method, source, kRgb16, IxaRectF(0, 0, 20, 30), 40, 60);
        EXPECT_EQ(doubled.sourceReads, 30 + method->KernelTaps()) << info.id << ": the rows plus the taps' margin";
        const RunResult reduced = RunMethod(*method, source, kRgb16, IxaRectF(0, 0, 20, 30), 5, 3);
        EXPECT_EQ(reduced.sourceReads, 3 * method->KernelTaps()) << info.id << ": taps rows per row, no wider kernel";
    }
}

// ---- Aborting ----

TEST(KernelResamplersTest, AbortIsPolledOncePer64001Pixels)
{
    const Samples source = Noise(500, 100, 1, 9);
    const struct {
        const char* what;
        int abortAtPoll;
        int polls;
        std::vector<int> rows;  // first and count of the rows written
        uint64_t done;
    } cases[] = {
        // 64000 pixels, then the look; row 64 is left unfinished.
        {"at the first look", 1, 1, {0, 64}, 64000},
        // 64000 + 1 + 64000 pixels.
        {"at the second look", 2, 2, {0, 128}, 128001},
        // 200 000 pixels take three looks.
        {"never", 0, 3, {0, 200}, 200000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FilterBilinear method;
        TestJob job(c.abortAtPoll);
        RunOptions options;
        options.job = &job;
        const RunResult result = RunMethod(method, source, kGray16, IxaRectF(0, 0, 500, 100), 1000, 200, options);
        EXPECT_EQ(job.polls, c.polls);
        ASSERT_EQ(result.writtenRows.size(), size_t(c.rows[1]));
        EXPECT_EQ(result.writtenRows.front(), c.rows[0]);
        EXPECT_EQ(method.GetDoneCount(), c.done);
        EXPECT_EQ(method.GetTotalCount(), 200000u);
        EXPECT_FLOAT_EQ(method.GetPassProgress(), float(c.done) / 200000.0f);
    }
}

// A run that starts while another holds the shared source window (a preview render during a save)
// reads through a window of its own; neither disturbs the other.
TEST(KernelResamplersTest, OverlappingRunsKeepTheirOwnSourceRows)
{
    const Samples first = Noise(300, 300, 1, 21), second = Noise(40, 30, 1, 22);
    FilterLanczos outer;
    FilterMitchell inner;
    Samples innerResult;
    TestJob job;
    job.onPoll = [&] {
        if (job.polls == 1)
            innerResult = Resize(inner, second, kGray16, 67, 51);
    };
    RunOptions options;
    options.job = &job;
    const IxaRectF all(0, 0, 300, 300);
    const RunResult outerResult = RunMethod(outer, first, kGray16, all, 400, 400, options);
    ASSERT_GE(job.polls, 1);
    EXPECT_EQ(outerResult.out.data, Reference(outer, first, all, 400, 400).data);
    EXPECT_EQ(innerResult.data, Reference(inner, second, IxaRectF(0, 0, 40, 30), 67, 51).data);
}

TEST(KernelResamplersTest, TheSharedSourceWindowLivesWithTheMethods)
{
    const int32_t before = FilterGeneralInterpolation::SourceCache::GetReferenceCount();
    {
        FilterBell a;
        auto b = Make("nn");
        EXPECT_EQ(FilterGeneralInterpolation::SourceCache::GetReferenceCount(), before + 2);
        std::unique_ptr<Filter> clone(a.Clone());
        EXPECT_EQ(FilterGeneralInterpolation::SourceCache::GetReferenceCount(), before + 3);
    }
    EXPECT_EQ(FilterGeneralInterpolation::SourceCache::GetReferenceCount(), before);
}

TEST(KernelResamplersTest, UnmappableRectanglesWriteNothing)
{
    const Samples source = Noise(8, 8, 1, 2);
    const struct {
        const char* what;
        IxaRectF rect;
        int destWidth, destHeight;
    } cases[] = {
        {"not a number", {std::nanf(""), 0, 8, 8}, 4, 4},
        {"infinite", {0, 0, INFINITY, 8}, 4, 4},
        {"beyond 32-bit positions", {0, 0, 3e9f, 8}, 4, 4},
        {"far outside", {-2e9f, 0, 8, 8}, 4, 4},
        {"no destination columns", {0, 0, 8, 8}, 0, 4},
        {"negative destination height", {0, 0, 8, 8}, 4, -3},
    };
    for (const auto& c : cases) {
        FilterLanczos method;
        std::unique_ptr<IxaImage> sourceImage = ToImage(source, PixelFormat(kGray16));
        IxaImage destImage(4, 4, PixelFormat(kGray16));
        ClampingImageAccessor reader(sourceImage.get()), writer(&destImage);
        TestJob job;
        method.Process(reader, c.rect, writer, IxaRect(0, 0, c.destWidth, c.destHeight), job, false, 0);
        EXPECT_TRUE(writer.GetWrittenRows().empty()) << c.what;
    }
}

// ---- Unsharp masking and the preview cache (registered methods) ----

TEST_F(KernelRegistryTest, UnsharpMaskingFollowsTheSwitch)
{
    const Samples source = Smooth(24, 20, 3, 4);
    for (uint64_t index : KernelIndexes()) {
        std::unique_ptr<Filter> with(CreateMethod(int64_t(index)));
        SCOPED_TRACE(with->GetId().utf8_string());
        auto* kernel = dynamic_cast<FilterGeneralInterpolation*>(with.get());
        ASSERT_NE(kernel, nullptr);
        std::unique_ptr<Filter> without(GetMethod(index)->Clone());
        without->ApplyDefaultPreset();
        ASSERT_TRUE(without->SetSettingsFromText("-nousm -in 1 -ra 2.5"));
        ASSERT_FALSE(without->GetSwitchByName("nousm"));

        const RunResult plain = RunMethod(*without, source, kRgb16, IxaRectF(0, 0, 24, 20), 48, 40);
        EXPECT_EQ(plain.out.data, Reference(*kernel, source, IxaRectF(0, 0, 24, 20), 48, 40).data);
        const RunResult sharpened = RunMethod(*with, source, kRgb16, IxaRectF(0, 0, 24, 20), 48, 40);
        EXPECT_NE(sharpened.out.data, plain.out.data);
        ASSERT_EQ(sharpened.writtenRows.size(), 40u) << "every row, once";

        // The post pass with 0.75 of Intensity and Radius over the plain rows gives the same image.
        std::unique_ptr<IxaImage> expectedImage = ToImage(Samples(48, 40, 3), PixelFormat(kRgb16));
        ClampingImageAccessor expectedWriter(expectedImage.get());
        UnsharpRowFilter pass(expectedWriter);
        pass.SetAmount(0.75);
        pass.SetRadius(2.5 * 0.75);
        pass.Begin(IxaRect(0, 0, 48, 40), expectedWriter.GetPixelFormat());
        for (int y = 0; y < 40; ++y)
            pass.PutRow(y, 48, plain.out.data.data() + size_t(y) * 48 * 3);
        pass.Finish();
        EXPECT_EQ(sharpened.out.data, FromImage(*expectedImage, 3).data);
    }
}

TEST_F(KernelRegistryTest, ThePreviewCacheResumesWhereARenderStopped)
{
    PreviewCache* cache = GetPreviewCache();
    ASSERT_NE(cache, nullptr);
    const Samples source = Noise(50, 40, 3, 8);
    const IxaRectF all(0, 0, 50, 40);
    const uint32_t key = 0xC0FFEEu;
    std::unique_ptr<Filter> method(CreateMethod(IndexOf("lanczos")));
    ASSERT_TRUE(method->SetSettingsFromText("-nousm"));
    const Samples complete = RunMethod(*method, source, kRgb16, all, 1000, 100).out;

    // 64 of 100 rows, then an abort: the finished rows are kept.
    TestJob stop(1);
    RunOptions options;
    options.job = &stop;
    options.usePreviewCache = true;
    options.previewKey = key;
    const RunResult partial = RunMethod(*method, source, kRgb16, all, 1000, 100, options);
    ASSERT_EQ(partial.writtenRows.size(), 64u);
    ASSERT_EQ(cache->GetEntryCount(), 1u);
    EXPECT_EQ(cache->GetEntry(0)->m_rows, 64);

    // The next render with the key writes those rows back and computes only the rest.
    TestJob go;
    options.job = &go;
    const RunResult resumed = RunMethod(*method, source, kRgb16, all, 1000, 100, options);
    EXPECT_EQ(resumed.out.data, complete.data);
    EXPECT_EQ(resumed.writtenRows.size(), 100u) << "64 from the cache, 36 computed";
    EXPECT_EQ(dynamic_cast<FilterGeneralInterpolation&>(*method).GetDoneCount(), 100000u);
    EXPECT_EQ(go.polls, 0) << "36 000 pixels need no look";
    ASSERT_EQ(cache->GetEntryCount(), 1u);
    EXPECT_EQ(cache->GetEntry(0)->m_rows, 100);

    // Complete in the cache: nothing is read or computed.
    const RunResult hit = RunMethod(*method, source, kRgb16, all, 1000, 100, options);
    EXPECT_EQ(hit.out.data, complete.data);
    EXPECT_EQ(hit.sourceReads, 0);
    EXPECT_EQ(cache->GetEntryCount(), 1u);
}

TEST_F(KernelRegistryTest, AnAbortedRenderWithUnsharpMaskingStoresNothing)
{
    PreviewCache* cache = GetPreviewCache();
    ASSERT_NE(cache, nullptr);
    const Samples source = Noise(50, 40, 3, 8);
    std::unique_ptr<Filter> method(CreateMethod(IndexOf("catmullrom")));  // unsharp masking on
    ASSERT_TRUE(method->GetSwitchByName("nousm"));
    TestJob stop(1);
    RunOptions options;
    options.job = &stop;
    options.usePreviewCache = true;
    options.previewKey = 77;
    const RunResult partial = RunMethod(*method, source, kRgb16, IxaRectF(0, 0, 50, 40), 1000, 100, options);
    EXPECT_LT(partial.writtenRows.size(), 64u) << "the post pass holds its last rows back";
    EXPECT_EQ(cache->GetEntryCount(), 0u);
    // Complete, it is kept.
    TestJob go;
    options.job = &go;
    RunMethod(*method, source, kRgb16, IxaRectF(0, 0, 50, 40), 1000, 100, options);
    ASSERT_EQ(cache->GetEntryCount(), 1u);
    EXPECT_EQ(cache->GetEntry(0)->m_rows, 100);
}

// ---- ImageMagick 6 as the judge ----

// 16-bit binary PPM: "P6", width, height, 65535, then big-endian samples.
std::string FormatPpm(const Samples& image)
{
    std::string bytes = "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n65535\n";
    for (uint16_t v : image.data) {
        bytes.push_back(char(v >> 8));
        bytes.push_back(char(v & 0xFF));
    }
    return bytes;
}

bool ParsePpm(const std::string& bytes, Samples& image)
{
    size_t at = 0;
    auto field = [&](std::string& out) {
        while (at < bytes.size() && std::isspace(uint8_t(bytes[at])))
            ++at;
        const size_t start = at;
        while (at < bytes.size() && !std::isspace(uint8_t(bytes[at])))
            ++at;
        out = bytes.substr(start, at - start);
        return !out.empty();
    };
    std::string magic, width, height, maxval;
    if (!field(magic) || magic != "P6" || !field(width) || !field(height) || !field(maxval) || maxval != "65535")
        return false;
    ++at;  // the one white-space byte before the samples
    image = Samples(std::stoi(width), std::stoi(height), 3);
    if (bytes.size() - at != image.data.size() * 2)
        return false;
    for (size_t i = 0; i < image.data.size(); ++i)
        image.data[i] = uint16_t(uint8_t(bytes[at + 2 * i]) << 8 | uint8_t(bytes[at + 2 * i + 1]));
    return true;
}

// ImageMagick maps destination centres onto the source as we do, (x + 0.5) / factor - 0.5, with the
// kernel at unit spacing when enlarging; the bounds and their reasons are in imagemagick_kernels.h.
TEST(KernelResamplersTest, AgreeWithImageMagickAwayFromTheBorders)
{
    ASSERT_TOOLS("convert");
    testsupport::TempDir dir;
    const Samples source = Smooth(64, 48, 3, 1);
    testsupport::WriteFileBytes(dir.File("in.ppm"), FormatPpm(source));

    for (const auto& c : testsupport::kMagickKernels) {
        for (const int scale : {2, 4}) {
            SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(scale) + "x");
            const std::string outPath = dir.File(std::string(c.id) + std::to_string(scale) + ".ppm");
            const testsupport::ToolResult tool =
                testsupport::RunTool({"convert", dir.File("in.ppm"), "-filter", c.filter, "-resize",
                                      std::to_string(scale * 100) + "%", "-depth", "16", outPath});
            ASSERT_EQ(tool.exitCode, 0);
            Samples theirs;
            ASSERT_TRUE(ParsePpm(testsupport::ReadFileBytes(outPath), theirs));
            ASSERT_EQ(theirs.width, 64 * scale);
            ASSERT_EQ(theirs.height, 48 * scale);

            auto method = Make(c.id);
            const Samples ours = Resize(*method, source, kRgb16, 64 * scale, 48 * scale);
            const int margin = scale * (method->KernelTaps() / 2 + 1);
            int below = 0, above = 0;
            for (int y = margin; y < ours.height - margin; ++y)
                for (int x = margin; x < ours.width - margin; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        const int d = int(ours.At(x, y, ch)) - int(theirs.At(x, y, ch));
                        below = std::max(below, -d);
                        above = std::max(above, d);
                    }
            const int maxBelow = scale == 2 ? c.below2x : c.below4x;
            const int maxAbove = scale == 2 ? c.above2x : c.above4x;
            EXPECT_LE(below, maxBelow);
            EXPECT_LE(above, maxAbove);
            std::printf("%-10s %dx: ours lies up to %d below and %d above ImageMagick's -filter %s\n", c.id, scale,
                        below, above, c.filter);
        }
    }
}

}  // namespace
