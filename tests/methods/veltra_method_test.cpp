// The Veltra method: its names, settings and presets, the engine parameters its settings give, the
// source pixels a part of the source reads, where its rows land, its progress, the preview-cache rule
// for interrupted renders, a source with more channels than the engine's pixel holds, runs started
// while another is in progress, and its enlargements of a photograph beside ImageMagick's Lanczos.
#include "methods/veltra_method.h"

#include "image/codecs/tif_codec.h"
#include "image/ixa_image.h"
#include "method_test_samples.h"
#include "methods/method_job.h"
#include "methods/method_list.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/preview_cache.h"
#include "methods/veltra_engine.h"
#include "support/clamping_accessor.h"
#include "support/condition_wait.h"
#include "support/pam_image.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef MAGNORA_SAMPLES_DIR
#error "MAGNORA_SAMPLES_DIR names the folder of the sample pictures"
#endif

namespace {

using methodtest::FromImage;
using methodtest::Samples;
using methodtest::ToImage;

using testsupport::ClampingImageAccessor;

constexpr int kGray16 = 11, kRgb16 = 25, kArgb16 = 27;

// ---- Pictures ----

Samples Busy(int w, int h, int channels)
{
    Samples s(w, h, channels);
    uint32_t state = 777;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                state = state * 1103515245u + 12345u;
                const bool inside = (x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (w * h) / 9;
                const int v = (inside ? 50000 - 5000 * c : 9000 + (x * 30000) / w) + int((state >> 16) % 4001) - 2000;
                s.At(x, y, c) = uint16_t(std::clamp(v, 0, 65535));
            }
    return s;
}

// ---- Running the method ----

class TestJob : public mnMethodJob {
public:
    bool TestAbort() override
    {
        ++polls;
        if (onPoll)
            onPoll();
        return abortAtPoll > 0 && polls >= abortAtPoll;
    }
    bool UsePreviewCache() override { return false; }
    const mnPreviewKeySource* GetDocument() const override { return nullptr; }

    int64_t polls = 0;
    int64_t abortAtPoll = 0;  // 0: never
    std::function<void()> onPoll;
};

struct RunResult {
    Samples out;
    std::vector<int> writtenRows;
};

struct RunOptions {
    TestJob* job = nullptr;
    bool usePreviewCache = false;
    uint32_t previewKey = 0;
    IxaRect destRect{0, 0, 0, 0};  // the whole destination when empty
    int destWidth = 0, destHeight = 0;
};

RunResult RunMethod(Filter& method, const Samples& source, PixelFormat format, int destWidth, int destHeight,
                    RunOptions options = RunOptions())
{
    std::unique_ptr<IxaImage> sourceImage = ToImage(source, format);
    const int imageWidth = options.destWidth > 0 ? options.destWidth : destWidth;
    const int imageHeight = options.destHeight > 0 ? options.destHeight : destHeight;
    std::unique_ptr<IxaImage> destImage = ToImage(Samples(imageWidth, imageHeight, source.channels), format);
    ClampingImageAccessor reader(sourceImage.get());
    ClampingImageAccessor writer(destImage.get());
    TestJob idle;
    const IxaRect rect =
        options.destRect.width > 0 ? options.destRect : IxaRect(0, 0, destWidth, destHeight);
    method.Process(reader, IxaRectF(0, 0, float(source.width), float(source.height)), writer, rect,
                   options.job ? *options.job : idle, options.usePreviewCache, options.previewKey);
    return {FromImage(*destImage, source.channels), writer.GetWrittenRows()};
}

class VeltraMethodTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterShippedMethods(nullptr); }
    void TearDown() override { UnregisterAllMethods(); }

    static int64_t VeltraIndex()
    {
        for (uint64_t i = 0; i < GetMethodCount(); ++i) {
            if (GetMethod(i)->GetId() == "veltra")
                return int64_t(i);
        }
        ADD_FAILURE() << "the Veltra method is not registered";
        return -1;
    }
    // A working copy with the default preset ("Generic"), then the options of `settings`.
    static std::unique_ptr<Filter> Make(const char* settings = nullptr)
    {
        std::unique_ptr<Filter> method(CreateMethod(VeltraIndex()));
        EXPECT_NE(method, nullptr);
        if (method && settings) {
            EXPECT_TRUE(method->SetSettingsFromText(settings)) << settings;
        }
        return method;
    }
};

// ---- Names, settings and presets ----

TEST_F(VeltraMethodTest, NamesItselfAndOffersItsSettingsAndPresets)
{
    Filter* method = GetMethod(uint64_t(VeltraIndex()));
    ASSERT_NE(method, nullptr);
    EXPECT_NE(dynamic_cast<FilterVeltra*>(method), nullptr);
    EXPECT_EQ(method->GetCode(), 0x766C7472u);
    EXPECT_EQ(method->GetId(), "veltra");
    EXPECT_EQ(method->GetDisplayName(), "Veltra");
    EXPECT_EQ(method->GetPassProgress(), 0.0f) << "no run goes on";
    EXPECT_EQ(method->GetProgress(), 0.0f);
    std::unique_ptr<Filter> clone(method->Clone());
    EXPECT_NE(dynamic_cast<FilterVeltra*>(clone.get()), nullptr);
    EXPECT_EQ(clone->GetSettingCount(), 0u);

    const struct {
        const char* label;
        int kind;
        float min, max;
        const wchar_t* shortName;
        const wchar_t* longName;
    } descriptors[] = {
        {"Unsharp masking", kSettingSwitch, -1, 1, L"nousm", L"disable-unsharpmasking"},
        {"Intensity", kSettingNumber, 0, 5, L"in", L"intensity"},
        {"Radius", kSettingNumber, 0, 10, L"ra", L"radius"},
        {"Fine-tuning", kSettingGroup, -1, 1, L"", L""},
        {"Artificial Detail", kSettingNumber, 0, 100, L"de", L"detail"},
        {"Strength", kSettingNumber, 0, 100, L"st", L"strength"},
        {"Sensitivity", kSettingNumber, 0, 100, L"se", L"sensitivity"},
        {"Use anti-aliasing", kSettingBoolean, 0, 1, L"aa", L"anti-aliasing"},
    };
    ASSERT_EQ(method->GetSettingCount(), std::size(descriptors));
    for (size_t i = 0; i < std::size(descriptors); ++i) {
        const FilterSettingInfo* info = method->GetSettingInfo(int64_t(i));
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->label, descriptors[i].label);
        EXPECT_EQ(info->kind, descriptors[i].kind) << info->label;
        EXPECT_EQ(info->min, descriptors[i].min) << info->label;
        EXPECT_EQ(info->max, descriptors[i].max) << info->label;
        EXPECT_STREQ(info->shortName, descriptors[i].shortName);
        EXPECT_STREQ(info->longName, descriptors[i].longName);
    }

    const struct {
        const char* name;
        float values[8];
    } presets[] = {
        {"Generic", {1, 1.0f, 2.5f, 1, 5, 50, 40, 0}},
        {"Photo - Regular", {1, 2.0f, 2.0f, 1, 10, 50, 40, 0}},
        {"Photo - Detailed", {1, 2.5f, 3.0f, 1, 5, 65, 60, 0}},
        {"Photo - Soft", {1, 1.0f, 2.0f, 1, 5, 30, 35, 0}},
        {"Photo - Portrait", {1, 2.25f, 2.75f, 1, 15, 75, 65, 0}},
        {"Photo - Grained", {1, 1.5f, 1.75f, 1, 30, 40, 25, 0}},
        {"Graphics - Regular", {1, 1.0f, 2.5f, 1, 10, 75, 70, 0}},
        {"Graphics - Strong Edges", {1, 2.25f, 2.75f, 1, 10, 90, 85, 0}},
        {"Text", {1, 3.0f, 3.5f, 1, 0, 100, 100, 1}},
    };
    const std::vector<mnMethodPreset*> builtIn = method->GetBuiltInPresets();
    ASSERT_EQ(builtIn.size(), std::size(presets));
    for (size_t p = 0; p < std::size(presets); ++p) {
        SCOPED_TRACE(presets[p].name);
        EXPECT_EQ(builtIn[p]->GetName(), presets[p].name);
        for (int64_t i = 0; i < 8; ++i) {
            EXPECT_EQ(builtIn[p]->GetSettingState(i), 1);
            EXPECT_EQ(builtIn[p]->GetSettingValue(i), presets[p].values[i]) << "setting " << i;
        }
    }
    const std::vector<mnMethodPreset*> all = method->GetAllPresets();
    ASSERT_EQ(all.size(), std::size(presets) + 1);
    EXPECT_EQ(all.back()->GetName(), kCustomMadePresetName);
    EXPECT_EQ(method->GetDefaultPreset()->GetName(), "Generic");
}

TEST(VeltraSettingsTest, SettingsGiveTheEngineParametersOfTheWorkedValues)
{
    const struct {
        const char* what;
        float value;
        float expected;
        float (*map)(float);
        float tolerance;
    } cases[] = {
        {"Strength 50: Laplacian", 50, 0.375f, FilterVeltra::LaplacianWeightFor, 1e-6f},
        {"Strength 50: gradient", 50, 0.49369f, FilterVeltra::GradientWeightFor, 1e-4f},
        {"Strength 100: Laplacian", 100, 1.0f, FilterVeltra::LaplacianWeightFor, 1e-6f},
        {"Strength 100: gradient", 100, 1.0f, FilterVeltra::GradientWeightFor, 1e-6f},
        {"Strength 0: Laplacian", 0, 0.0f, FilterVeltra::LaplacianWeightFor, 0},
        {"Sensitivity 40", 40, 0.2304f, FilterVeltra::SensitivityFor, 1e-6f},
        {"Sensitivity 100", 100, 0.0f, FilterVeltra::SensitivityFor, 0},
        {"Sensitivity 0", 0, 1.0f, FilterVeltra::SensitivityFor, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.map(c.value), c.expected, c.tolerance) << c.what;

    const struct {
        float detail;
        int strength;
    } details[] = {{30, 12}, {5, 2}, {0, 0}, {100, 40}, {2, 0}};
    for (const auto& d : details)
        EXPECT_EQ(FilterVeltra::ArtificialDetailFor(d.detail), d.strength) << d.detail;
}

// ---- Rows, progress and the preview cache ----

TEST_F(VeltraMethodTest, RowsLandAtTheirDestinationRows)
{
    const Samples source = Busy(12, 10, 3);
    for (const char* settings : {"-nousm -de 0", "-in 1 -ra 2.5 -de 0"}) {
        SCOPED_TRACE(settings);
        std::unique_ptr<Filter> method = Make(settings);
        RunOptions options;
        options.destRect = IxaRect(4, 7, 24, 20);
        options.destWidth = 40;
        options.destHeight = 40;
        const RunResult placed = RunMethod(*method, source, PixelFormat(kRgb16), 24, 20, options);
        const RunResult plain = RunMethod(*method, source, PixelFormat(kRgb16), 24, 20);
        std::vector<int> expected(20);
        for (int r = 0; r < 20; ++r)
            expected[size_t(r)] = 7 + r;
        EXPECT_EQ(placed.writtenRows, expected);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(placed.out.At(4 + x, 7 + y, c), plain.out.At(x, y, c)) << x << "," << y;
    }
}

// Destination centres map onto the source rectangle as (d + 0.5) x scale - 0.5 from its corner, and the
// columns and rows above and beside it are read from the image itself: the enlargement of a part is
// the same part of the whole image's enlargement, except near its bottom, where rows beyond the
// rectangle repeat its last row.
TEST_F(VeltraMethodTest, APartOfTheSourceGivesThatPartOfTheWhole)
{
    const Samples source = Busy(48, 40, 3);
    std::unique_ptr<Filter> method = Make("-nousm -de 0");
    const RunResult whole = RunMethod(*method, source, PixelFormat(kRgb16), 96, 80);

    std::unique_ptr<IxaImage> sourceImage = ToImage(source, PixelFormat(kRgb16));
    std::unique_ptr<IxaImage> destImage = ToImage(Samples(40, 30, 3), PixelFormat(kRgb16));
    ClampingImageAccessor reader(sourceImage.get()), writer(destImage.get());
    TestJob job;
    method->Process(reader, IxaRectF(10, 8, 20, 15), writer, IxaRect(0, 0, 40, 30), job, false, 0);
    const Samples part = FromImage(*destImage, 3);
    // Rows from 24 on are read as row 23, the one the rectangle's end falls on; the kernels and the
    // local extremes carry that into the last few rows.
    int differing = 0, differingAtTheBottom = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c)
                (y < 26 ? differing : differingAtTheBottom) += part.At(x, y, c) != whole.out.At(20 + x, 16 + y, c);
    EXPECT_EQ(differing, 0);
    EXPECT_GT(differingAtTheBottom, 0);
}

TEST_F(VeltraMethodTest, AntiAliasingStartsThePassProgressAt8Percent)
{
    const Samples source = Busy(16, 12, 3);
    const struct {
        const char* settings;
        float first;
    } cases[] = {
        {"-nousm -de 0 -aa 1", 0.08f},
        {"-nousm -de 0 -aa 0", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        std::unique_ptr<Filter> method = Make(c.settings);
        TestJob job;
        std::vector<float> pass, rows;
        job.onPoll = [&] {
            pass.push_back(method->GetPassProgress());
            rows.push_back(method->GetProgress());
        };
        RunOptions options;
        options.job = &job;
        RunMethod(*method, source, PixelFormat(kRgb16), 32, 24, options);
        ASSERT_FALSE(pass.empty());
        EXPECT_FLOAT_EQ(pass.front(), c.first);
        EXPECT_TRUE(std::is_sorted(pass.begin(), pass.end()));
        EXPECT_LE(pass.back(), 1.0f);
        EXPECT_FLOAT_EQ(rows.back(), 23.0f / 24.0f) << "the last row handed over, of 24";
        EXPECT_EQ(method->GetPassProgress(), 0.0f) << "the run is over";
        EXPECT_EQ(method->GetProgress(), 0.0f);
    }
}

// Stops a run at its first look after the method reports the given row handed over.
class StopAfterRowJob : public TestJob {
public:
    StopAfterRowJob(Filter& method, int row, int height) : m_method(method), m_row(row), m_height(height) {}
    bool TestAbort() override
    {
        ++polls;
        if (m_handed)
            return true;
        m_handed = std::lround(m_method.GetProgress() * float(m_height)) >= m_row;
        return false;
    }

private:
    Filter& m_method;
    int m_row;
    int m_height;
    bool m_handed = false;
};

// The post pass writes the last rows of a run only when its last row arrives, so only a run without it
// may leave an interrupted render in the cache.
TEST_F(VeltraMethodTest, InterruptedRendersAreCachedOnlyWithoutUnsharpMasking)
{
    PreviewCache* cache = GetPreviewCache();
    ASSERT_NE(cache, nullptr);
    const Samples source = Busy(20, 16, 3);
    const int dw = 40, dh = 32;
    const struct {
        const char* settings;
        bool abort;
        int storedRows;  // -1: nothing stored
    } cases[] = {
        {"-nousm -de 0", true, 10},
        {"-in 1 -ra 2.5 -de 0", true, -1},
        {"-in 1 -ra 2.5 -de 0", false, dh},
        {"-nousm -de 0", false, dh},
    };
    uint32_t key = 0xBEEF00;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + (c.abort ? ", aborted" : ", complete"));
        ++key;
        const uint64_t entriesBefore = cache->GetEntryCount();
        std::unique_ptr<Filter> method = Make(c.settings);
        TestJob plain;
        StopAfterRowJob stop(*method, 9, dh);
        RunOptions options;
        options.job = c.abort ? &stop : &plain;
        options.usePreviewCache = true;
        options.previewKey = key;
        const RunResult result = RunMethod(*method, source, PixelFormat(kRgb16), dw, dh, options);
        if (c.storedRows < 0) {
            EXPECT_EQ(cache->GetEntryCount(), entriesBefore);
            continue;
        }
        ASSERT_EQ(cache->GetEntryCount(), entriesBefore + 1);
        const PreviewCache::CacheImage* entry = cache->GetEntry(0);
        EXPECT_EQ(entry->m_key, key);
        EXPECT_EQ(entry->m_rows, c.storedRows);
        EXPECT_EQ(entry->m_width, dw);
        EXPECT_EQ(result.writtenRows.size(), size_t(c.storedRows));

        // A second render of the same key takes the cached rows and computes only the rest.
        if (c.abort) {
            TestJob resume;
            options.job = &resume;
            const RunResult rest = RunMethod(*method, source, PixelFormat(kRgb16), dw, dh, options);
            TestJob whole;
            RunOptions fresh;
            fresh.job = &whole;
            const RunResult reference = RunMethod(*method, source, PixelFormat(kRgb16), dw, dh, fresh);
            EXPECT_EQ(rest.out.data, reference.out.data);
            EXPECT_EQ(cache->GetEntry(0)->m_rows, dh);
        }
    }
}

// ---- Sources the engine cannot take, and overlapping runs ----

class CapturedLog : public wxLog {
public:
    CapturedLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~CapturedLog() override { wxLog::SetActiveTarget(m_previous); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;
    wxString m_text;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { m_text += text + "\n"; }

private:
    wxLog* m_previous;
};

// The engine's pixel holds four channels: CMYK with alpha (five, as the TIFF codec reads it) writes no
// row, so the job that runs it fails on its missing rows, and the reason is logged.
TEST_F(VeltraMethodTest, FiveChannelSourcesWriteNoRowAndSayWhy)
{
    const struct {
        const char* what;
        PixelFormat format;
        bool refused;
    } cases[] = {
        {"CMYK with alpha", CmykAlphaFormat16, true},
        {"CMYK", CmykFormat16, false},
        {"RGB with alpha", PixelFormat(kArgb16), false},
        {"grey", PixelFormat(kGray16), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int channels = c.format.GetChannelCount();
        ASSERT_EQ(c.format.GetBytesPerPixel(), 2 * channels);
        const Samples source = Busy(12, 9, channels);
        std::unique_ptr<Filter> method = Make("-de 0");
        CapturedLog log;
        const RunResult result = RunMethod(*method, source, c.format, 30, 20);
        if (c.refused) {
            EXPECT_TRUE(result.writtenRows.empty());
            EXPECT_NE(log.m_text.find("5 channels"), wxString::npos) << log.m_text;
        } else {
            EXPECT_EQ(result.writtenRows.size(), 20u);
            EXPECT_TRUE(log.m_text.empty()) << log.m_text;
        }
    }
}

// A preview render that starts while a save runs: each run owns its gradient table, so neither frees
// or redraws the other's, and both give what they give alone.
TEST_F(VeltraMethodTest, ARunStartedDuringAnotherRunLeavesBothIntact)
{
    const Samples outerSource = Busy(40, 30, 3), innerSource = Busy(17, 13, 4);
    std::unique_ptr<Filter> outer = Make("-de 50");  // detail reads the gradient table at every pixel
    std::unique_ptr<Filter> inner = Make("-de 0 -aa 1");

    std::srand(4711);
    const RunResult outerAlone = RunMethod(*outer, outerSource, PixelFormat(kRgb16), 100, 75);
    const RunResult innerAlone = RunMethod(*inner, innerSource, PixelFormat(kArgb16), 41, 30);

    std::srand(4711);
    RunResult innerDuring;
    int innerRuns = 0;
    TestJob job;
    job.onPoll = [&] {
        if (job.polls == 5000) {
            ++innerRuns;
            innerDuring = RunMethod(*inner, innerSource, PixelFormat(kArgb16), 41, 30);
        }
    };
    RunOptions options;
    options.job = &job;
    const RunResult outerDuring = RunMethod(*outer, outerSource, PixelFormat(kRgb16), 100, 75, options);
    ASSERT_EQ(innerRuns, 1);
    EXPECT_EQ(outerDuring.out.data, outerAlone.out.data);
    EXPECT_EQ(innerDuring.out.data, innerAlone.out.data);
    EXPECT_EQ(outerDuring.writtenRows.size(), 75u);
}

// The same on two threads, as a save and a preview render run: the second run goes from start to end
// while the first waits in its abort test, and the second thread reads the first run's progress.
TEST_F(VeltraMethodTest, RunsOnTwoThreadsAtOnceKeepTheirOwnTables)
{
    const Samples firstSource = Busy(40, 30, 3), secondSource = Busy(23, 19, 1);
    std::unique_ptr<Filter> first = Make("-de 50");
    std::unique_ptr<Filter> second = Make("-de 0 -aa 1");

    std::srand(815);
    const RunResult firstAlone = RunMethod(*first, firstSource, PixelFormat(kRgb16), 100, 75);
    const RunResult secondAlone = RunMethod(*second, secondSource, PixelFormat(kGray16), 50, 40);

    std::srand(815);
    std::atomic<bool> started{false}, secondDone{false};
    float progressSeen = -1.0f, rowProgressSeen = -1.0f;
    RunResult secondDuring;
    std::thread other([&] {
        if (!testsupport::WaitUntil([&] { return started.load(); }))
            return;
        progressSeen = first->GetPassProgress();
        rowProgressSeen = first->GetProgress();
        secondDuring = RunMethod(*second, secondSource, PixelFormat(kGray16), 50, 40);
        secondDone = true;
    });
    TestJob job;
    job.onPoll = [&] {
        if (job.polls == 4000) {
            started = true;
            EXPECT_TRUE(testsupport::WaitUntil([&] { return secondDone.load(); }));
        }
    };
    RunOptions options;
    options.job = &job;
    const RunResult firstDuring = RunMethod(*first, firstSource, PixelFormat(kRgb16), 100, 75, options);
    started = true;  // lets the other thread end should the first run never have reached the look
    other.join();

    ASSERT_TRUE(secondDone.load());
    EXPECT_EQ(firstDuring.out.data, firstAlone.out.data);
    EXPECT_EQ(secondDuring.out.data, secondAlone.out.data);
    EXPECT_GT(progressSeen, 0.0f);
    EXPECT_LT(progressSeen, 1.0f);
    EXPECT_GT(rowProgressSeen, 0.0f);
    EXPECT_LT(rowProgressSeen, 1.0f);
}

// ---- Beside ImageMagick ----

struct Rgb8 {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> samples;  // three per pixel
    int At(int x, int y, int c) const { return samples[(size_t(y) * width + x) * 3 + c]; }
};

Rgb8 ReadRgb8(const std::vector<std::string>& convertArguments)
{
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), convertArguments.begin(), convertArguments.end());
    argv.insert(argv.end(), {"-depth", "8", "-type", "TrueColor", "pam:-"});
    const testsupport::ToolResult tool = testsupport::RunTool(argv);
    EXPECT_EQ(tool.exitCode, 0);
    pam::Image image;
    std::string error;
    EXPECT_TRUE(pam::Parse(tool.out, image, error)) << error;
    EXPECT_EQ(image.depth, 3);
    return {image.width, image.height, image.samples};
}

// Luma PSNR of b against a, with b's pixel (x + dx, y) against a's (x, y) and b's channels in `order`.
double LumaPsnr(const Rgb8& a, const Rgb8& b, int dx = 0, const int (&order)[3] = {0, 1, 2})
{
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = std::max(0, -dx); x < std::min(a.width, a.width - dx); ++x) {
            const double ya = 0.299 * a.At(x, y, 0) + 0.587 * a.At(x, y, 1) + 0.114 * a.At(x, y, 2);
            const double yb = 0.299 * b.At(x + dx, y, order[0]) + 0.587 * b.At(x + dx, y, order[1]) +
                              0.114 * b.At(x + dx, y, order[2]);
            sum += (ya - yb) * (ya - yb);
            ++count;
        }
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

// ImageMagick's Lanczos is a sharp, plain interpolation: an edge-adaptive enlargement of a photograph
// stays close to it in luma (above 32 dB at 2x and 36 dB at 4x, where "Generic" measures 34.2 and 39.3),
// while swapping red and blue or shifting by one source pixel falls well below.
TEST_F(VeltraMethodTest, EnlargesAPhotographCloseToImageMagicksLanczos)
{
    ASSERT_TOOLS("convert");
    testsupport::TempDir dir;
    const std::string crop = dir.File("crop.ppm");
    // Her face and the flag's stripes: 112 x 96 pixels, wider than tall so a transposition shows.
    ASSERT_EQ(testsupport::RunTool({"convert", std::string(MAGNORA_SAMPLES_DIR) + "/astronaut.png", "-crop",
                                    "112x96+176+40", "+repage", "-depth", "8", crop})
                  .exitCode,
              0);
    const Rgb8 source = ReadRgb8({crop});
    ASSERT_EQ(source.width, 112);
    ASSERT_EQ(source.height, 96);
    Samples wide(source.width, source.height, 3);
    for (size_t i = 0; i < wide.data.size(); ++i)
        wide.data[i] = uint16_t(source.samples[i] * 257);

    const struct {
        int scale;
        double floor;
    } cases[] = {{2, 32.0}, {4, 36.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + "x");
        const int dw = source.width * c.scale, dh = source.height * c.scale;
        std::unique_ptr<Filter> method = Make();  // "Generic": sharpening and a little detail
        std::srand(2026);
        const RunResult first = RunMethod(*method, wide, PixelFormat(kRgb16), dw, dh);
        if (c.scale == 2) {
            std::srand(2026);
            const RunResult again = RunMethod(*method, wide, PixelFormat(kRgb16), dw, dh);
            EXPECT_EQ(first.out.data, again.out.data) << "the same seed gives the same detail";
        }
        ASSERT_EQ(first.out.width, dw);
        ASSERT_EQ(first.out.height, dh);
        ASSERT_EQ(first.writtenRows.size(), size_t(dh));

        Rgb8 ours{dw, dh, std::vector<uint8_t>(first.out.data.size())};
        for (size_t i = 0; i < ours.samples.size(); ++i)
            ours.samples[i] = uint8_t(first.out.data[i] >> 8);
        const Rgb8 theirs =
            ReadRgb8({crop, "-filter", "Lanczos", "-resize", std::to_string(c.scale * 100) + "%"});
        ASSERT_EQ(theirs.width, dw);
        ASSERT_EQ(theirs.height, dh);

        const double psnr = LumaPsnr(theirs, ours);
        const double swapped = LumaPsnr(theirs, ours, 0, {2, 1, 0});
        const double shifted = LumaPsnr(theirs, ours, c.scale);  // one source pixel
        RecordProperty("psnr" + std::to_string(c.scale), std::to_string(psnr));
        std::printf("%dx: Y-PSNR %.2f dB, red and blue swapped %.2f dB, shifted one source pixel %.2f dB\n",
                    c.scale, psnr, swapped, shifted);
        EXPECT_GT(psnr, c.floor);
        EXPECT_LT(swapped, c.floor - 3);
        EXPECT_LT(shifted, c.floor - 3);
    }
}

}  // namespace
