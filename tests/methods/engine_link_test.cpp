// The engine-based resize methods and their link to the filter engine: the registry's numbering and
// its rebuild, the preview cache around an engine run (fully cached, partly cached, empty, aborted),
// the 16-bit view over narrower and wider accessors, the settings of Veltra XL and Veltra Max as engine
// parameters and presets, the grain of Veltra XL with and without unsharp masking, and progress read
// while a run goes on many threads, the host's image decoding, the "Downsize" presets on a reduction,
// and Veltra Max's choice of the neural node with and without OpenCL devices.
#include "methods/engine_filter_manager.h"
#include "methods/gfx_filter_registry.h"
#include "methods/mph_view_accessor.h"
#include "methods/veltra_max_method.h"
#include "methods/veltra_xl_method.h"

#include "filters/down_sampler.h"
#include "filters/filter_description.h"
#include "filters/filter_parameters.h"
#include "filters/neural/veltra_max_graph.h"
#include "filters/scaler_rect.h"
#include "filters/standalone_filter_run.h"
#include "filters/veltra_xl_scaler.h"
#include "image/codec_registry.h"
#include "image/line_conversion.h"
#include "neural/builtin_network.h"
#include "neural/device_registry.h"
#include "neural/opencl_manager.h"
#include "image/ixa_image.h"
#include "methods/method_job.h"
#include "methods/method_list.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/preview_cache.h"
#include "support/clamping_accessor.h"
#include "support/condition_wait.h"
#include "support/pam_image.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::ClampingImageAccessor;

// Layout ids for PixelFormat: three bytes per pixel, six bytes, and eight bytes with a fourth
// 16-bit sample after the three colours.
constexpr int kRgb8 = 20, kRgb16 = 25, kRgb64 = 26;

// A job that holds its own registry handle, as the resize job does, and counts what it is asked.
class EngineJob : public mnMethodJob {
public:
    // Counts the question, runs the hook, then answers. With abortAtPoll = 30 the first 29 polls
    // answer false, and the 30th and every later one answer true, so a run told to stop is not
    // told to go on again. The count is atomic because engine threads may ask at the same time.
    bool TestAbort() override
    {
        ++polls;
        if (onPoll)
            onPoll();
        return abortAtPoll > 0 && polls >= abortAtPoll;
    }
    bool UsePreviewCache() override { return true; }
    const mnPreviewKeySource* GetDocument() const override { return nullptr; }
    // The count shows whether a run went as far as asking for the engine's filters; a render
    // served from the cache must leave it at 0.
    GfxFilterRegistryHandle* GetGfxFilterRegistry() override
    {
        ++registryAsks;
        return &registry;
    }

    // Keeps the filter registry built for as long as the job lives; with no handle at all the
    // registry is empty.
    GfxFilterRegistryHandle registry;
    std::atomic<int64_t> polls{0};
    int64_t abortAtPoll = 0;  // 0: never
    int registryAsks = 0;
    // Called inside TestAbort, so it sees the state in the middle of a run.
    std::function<void()> onPoll;
};

// A smooth picture with some structure, 16-bit RGB.
std::unique_ptr<IxaImage> Picture(int width, int height)
{
    // The channels differ in kind: red is a ramp across, green a checkerboard of 4 x 4 squares,
    // blue a ramp down. Swapped channels or a flipped axis therefore change the picture.
    auto image = std::make_unique<IxaImage>(width, height, PixelFormat(kRgb16));
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image->GetRow(y));
        for (int x = 0; x < width; ++x) {
            // Stays below 58000, since x is below width, and so fits 16 bits. At width 24 and x =
            // 12 it is 8000 + 600000 / 24 = 33000.
            row[3 * x + 0] = uint16_t(8000 + (x * 50000) / width);
            row[3 * x + 1] = uint16_t(((x / 4 + y / 4) % 2) ? 52000 : 12000);
            row[3 * x + 2] = uint16_t(9000 + (y * 40000) / height);
        }
    }
    return image;
}

// Sets every byte of the pixels, not every sample: 128 in a 16-bit format gives samples of 0x8080.
// Padding after the row's pixels is left alone.
void Fill(IxaImage& image, uint8_t value)
{
    const size_t rowBytes = size_t(image.GetWidth()) * size_t(image.GetFormat().GetBytesPerPixel());
    for (int y = 0; y < image.GetHeight(); ++y)
        std::memset(image.GetRow(y), value, rowBytes);
}

// Joins the rows without their padding, so two images of one size and format compare equal
// whatever their strides or padding bytes.
std::vector<uint8_t> Bytes(IxaImage& image)
{
    const size_t rowBytes = size_t(image.GetWidth()) * size_t(image.GetFormat().GetBytesPerPixel());
    std::vector<uint8_t> bytes;
    for (int y = 0; y < image.GetHeight(); ++y)
        bytes.insert(bytes.end(), image.GetRow(y), image.GetRow(y) + rowBytes);
    return bytes;
}

// Each test gets the shipped methods registered afresh and the engine's thread count put back
// afterwards, also after a failed ASSERT, so a test may set the count without changing how the
// next one runs.
class EngineLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterShippedMethods(nullptr);
        m_threads = GetEngineThreadCount();
    }
    void TearDown() override
    {
        UnregisterAllMethods();
        SetEngineThreadCount(m_threads);
    }

    static int64_t IndexOf(const char* id)
    {
        for (uint64_t i = 0; i < GetMethodCount(); ++i)
            if (GetMethod(i)->GetId() == id)
                return int64_t(i);
        // ASSERT macros need a function that returns void, so the failure is recorded this way and
        // the caller goes on with -1.
        ADD_FAILURE() << id << " is not registered";
        return -1;
    }
    // A working copy with the default preset, then the options of `settings`.
    static std::unique_ptr<Filter> Make(const char* id, const char* settings = nullptr)
    {
        std::unique_ptr<Filter> method(CreateMethod(IndexOf(id)));
        EXPECT_NE(method, nullptr);
        // EXPECT does not leave the function, so a null method has to be kept away from the call
        // below.
        if (method && settings) {
            EXPECT_TRUE(method->SetSettingsFromText(settings)) << settings;
        }
        return method;
    }

    // Runs `method` over the whole of `source` into a new image of the destination size and format.
    static std::unique_ptr<IxaImage> Run(Filter& method, IxaImage& source, int dw, int dh, PixelFormat destFormat,
                                         EngineJob& job, bool useCache = false, uint32_t key = 0)
    {
        auto dest = std::make_unique<IxaImage>(dw, dh, destFormat);
        // A row that the method does not write stays zero, so the byte comparisons and the
        // blank-row check can find it.
        Fill(*dest, 0);
        ClampingImageAccessor reader(&source);
        ClampingImageAccessor writer(dest.get(), destFormat);
        // Both rectangles cover their whole image. The key names the render in the preview cache:
        // a later run with the same key may take rows from there instead of computing them.
        method.Process(reader, IxaRectF(0, 0, float(source.GetWidth()), float(source.GetHeight())), writer,
                       IxaRect(0, 0, dw, dh), job, useCache, key);
        return dest;
    }

    int32_t m_threads = -1;
};

// ---- The registry ----

TEST(GfxFilterRegistryTest, NumbersTheEightFiltersAndBuildsThemAgainAfterTheLastHandle)
{
    // The number is what a caller passes to create a filter and runs from 0 to 7; the id is a
    // separate value kept in the description. The table ties the two together, so a renumbering
    // that forgets one side fails.
    const struct {
        int number;
        int id;
        const char* name;
    } filters[] = {
        {kGfxFilterNearestNeighbour, 0xD008, "Nearest neighbour scaling"},
        {kGfxFilterVeltraXL, 0xA005, "Veltra XL scaling"},
        {kGfxFilterAdaptiveScaling, 0xA007, "Adaptive Scaling"},
        {kGfxFilterDownSampler, 0xA001, "DownSampler"},
        {kGfxFilterVeltraMax, 0xA002, "Veltra Max"},
        {kGfxFilterFilmGrain, 0xA003, "Film Grain"},
        {kGfxFilterPassThrough, 0xA004, ""},
        {kGfxFilterReduceJpegArtifacts, 0xA00A, "Reduce Jpeg Artifacts"},
    };
    // The counts below depend on this: a handle still alive elsewhere in the process would keep
    // the registry from ever emptying.
    ASSERT_EQ(GetGfxFilterCount(), 0) << "no job holds the registry";
    // The second round starts from a registry that was filled and emptied once, which shows that
    // the end of the last handle does not prevent a new build.
    for (const char* round : {"first build", "second build"}) {
        SCOPED_TRACE(round);
        // Held by pointer so that the test decides when each handle goes. Two handles share one
        // registry, hence a count of 8 and not 16.
        auto first = std::make_unique<GfxFilterRegistryHandle>();
        auto second = std::make_unique<GfxFilterRegistryHandle>();
        ASSERT_EQ(GetGfxFilterCount(), 8);
        FilterHost host(nullptr, nullptr);
        for (const auto& f : filters) {
            const GfxFilterDescription* description = GetGfxFilterDescription(f.number);
            ASSERT_NE(description, nullptr) << f.number;
            EXPECT_EQ(description->GetId(), f.id) << f.number;
            EXPECT_STREQ(description->GetName().c_str(), f.name) << f.number;
            GfxFilter* filter = CreateGfxFilter(&host, f.number, -1);
            ASSERT_NE(filter, nullptr) << f.number;
            EXPECT_EQ(filter->GetHost(), &host);
            DestroyGfxFilter(filter);
        }
        // The first number past the end and the one below zero give null instead of a filter.
        EXPECT_EQ(CreateGfxFilter(&host, 8, -1), nullptr);
        EXPECT_EQ(CreateGfxFilter(&host, -1, -1), nullptr);
        EXPECT_EQ(GetGfxFilterDescription(8), nullptr);

        SetGfxFilterDescription(&host, kGfxFilterVeltraXL);
        ASSERT_NE(host.GetDescription(), nullptr);
        EXPECT_EQ(host.GetDescription()->GetId(), 0xA005);
        EXPECT_GE(host.GetParams().FindParam("sharpness"), 0);
        // The host still holds Veltra XL's parameters at this point, so a count of 0 shows that
        // they were removed.
        SetGfxFilterDescription(&host, 8);
        EXPECT_EQ(host.GetParams().GetCount(), 0) << "an unknown number gives an empty description";

        // With one handle gone the count must stay at 8; it drops to 0 when the other goes,
        // whichever was made first.
        first.reset();
        EXPECT_EQ(GetGfxFilterCount(), 8) << "one handle still holds it";
        second.reset();
        EXPECT_EQ(GetGfxFilterCount(), 0);
        EXPECT_EQ(GetGfxFilterDescription(0), nullptr);
    }
}

// ---- The preview cache around an engine run ----

TEST_F(EngineLinkTest, AFullyCachedRenderRunsNoEngine)
{
    std::unique_ptr<IxaImage> source = Picture(24, 16);
    // These settings leave out the unsharp post pass, which holds rows back from the cache, and
    // the added grain.
    std::unique_ptr<Filter> method = Make("veltraxl", "-nousm -de 0");
    EngineJob computing;
    std::unique_ptr<IxaImage> computed = Run(*method, *source, 48, 32, PixelFormat(kRgb16), computing, true, 77);
    EXPECT_EQ(computing.registryAsks, 1);
    ASSERT_EQ(GetPreviewCache()->GetEntryCount(), 1u);

    // A fresh job, so its counters show the second run alone. The key is again 77, and every row
    // has to be found under it.
    EngineJob cached;
    std::unique_ptr<IxaImage> fromCache = Run(*method, *source, 48, 32, PixelFormat(kRgb16), cached, true, 77);
    EXPECT_EQ(cached.registryAsks, 0) << "no manager was made";
    EXPECT_EQ(cached.polls.load(), 0);
    // The second destination started as zeros, so equal bytes mean that the cache filled all of
    // it.
    EXPECT_EQ(Bytes(*fromCache), Bytes(*computed));
}

TEST_F(EngineLinkTest, ARunFromThirtyCachedRowsOfAHundredContinuesAndStoresAllRows)
{
    SetEngineThreadCount(2);
    std::unique_ptr<IxaImage> source = Picture(40, 50);
    std::unique_ptr<Filter> method = Make("veltraxl", "-nousm -de 0");
    // This run does not use the cache, so the expected picture is computed in full and leaves no
    // entry behind.
    EngineJob whole;
    std::unique_ptr<IxaImage> expected = Run(*method, *source, 80, 100, PixelFormat(kRgb16), whole);

    // Only the top 30 rows of the result are in the cache.
    PreviewCache* cache = GetPreviewCache();
    ClampingImageAccessor expectedRows(expected.get());
    // The rectangle starts at row 0 because a render continues from the first missing row below
    // the cached ones. It covers 30 of the 100 rows at the full width of 80.
    cache->Store(expectedRows, IxaRect(0, 0, 80, 30), 5);

    EngineJob job;
    std::vector<float> seen;
    // Samples the progress each time the engine asks about an abort, which is while the run is
    // going on.
    job.onPoll = [&] { seen.push_back(method->GetProgress()); };
    std::unique_ptr<IxaImage> out = Run(*method, *source, 80, 100, PixelFormat(kRgb16), job, true, 5);
    // No poll at all would mean that no engine ran, and front() below needs an element.
    ASSERT_FALSE(seen.empty());
    EXPECT_FLOAT_EQ(seen.front(), 0.3f) << "the cached rows count from the start";
    for (float p : seen) {
        EXPECT_GE(p, 0.3f);
        EXPECT_LE(p, 1.0f);
    }
    EXPECT_EQ(method->GetProgress(), 0.0f) << "no run goes on";
    EXPECT_EQ(method->GetPassProgress(), 0.0f);
    EXPECT_EQ(Bytes(*out), Bytes(*expected)) << "the engine computed exactly the 70 missing rows";
    // The finished render must take the place of the partial entry under key 5; a count of 2 would
    // mean that both were kept.
    ASSERT_EQ(cache->GetEntryCount(), 1u);
    EXPECT_EQ(cache->GetEntry(0)->m_rows, 100);
}

TEST_F(EngineLinkTest, AnEmptyRectangleComputesAndStoresNothing)
{
    std::unique_ptr<IxaImage> source = Picture(8, 8);
    auto dest = std::make_unique<IxaImage>(16, 16, PixelFormat(kRgb16));
    ClampingImageAccessor reader(source.get());
    ClampingImageAccessor writer(dest.get());
    for (const char* id : {"veltraxl", "veltramax"}) {
        std::unique_ptr<Filter> method = Make(id);
        EngineJob job;
        // The rectangle is 16 wide and 0 high, with the cache on: the method has to return before
        // it asks the job for anything and before it stores an entry without rows.
        method->Process(reader, IxaRectF(0, 0, 8, 8), writer, IxaRect(0, 0, 16, 0), job, true, 9);
        EXPECT_EQ(job.registryAsks, 0) << id;
        EXPECT_EQ(job.polls.load(), 0) << id;
    }
    // Both methods were given this writer, so one check covers them.
    EXPECT_TRUE(writer.GetWrittenRows().empty());
    EXPECT_EQ(GetPreviewCache()->GetEntryCount(), 0u);
}

// An abort stops the engine; the rows finished from the top stay in the cache, and the next render of
// the same key continues from the first missing row to the same result. Rows that went through the
// unsharp post pass are not all written yet when the run stops, so such a run caches nothing.
TEST_F(EngineLinkTest, AnAbortedRunCachesItsFinishedRowsUnlessAPostPassHeldThemBack)
{
    SetEngineThreadCount(1);  // the abort test is then asked once per row
    std::unique_ptr<IxaImage> source = Picture(30, 50);
    const struct {
        const char* settings;
        bool cached;
    } cases[] = {{"-nousm -de 0", true}, {"-in 1 -ra 2 -de 0", false}};
    // Each case uses a key of its own, 41 and then 42, so the second cannot be served rows that
    // the first one stored.
    uint32_t key = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        ++key;
        std::unique_ptr<Filter> method = Make("veltraxl", c.settings);
        EngineJob whole;
        std::unique_ptr<IxaImage> expected = Run(*method, *source, 60, 100, PixelFormat(kRgb16), whole);

        PreviewCache* cache = GetPreviewCache();
        // Counted before the aborted run, so the checks speak of what that run adds, whatever the
        // cache held.
        const uint64_t entries = cache->GetEntryCount();
        EngineJob stopped;
        // Stopping at the 30th poll of a 100-row run leaves some rows done and others not. The
        // checks ask for more than 0 and fewer than 100 rows, not for an exact number, so they do
        // not depend on which row a poll belongs to.
        stopped.abortAtPoll = 30;
        Run(*method, *source, 60, 100, PixelFormat(kRgb16), stopped, true, key);
        if (!c.cached) {
            EXPECT_EQ(cache->GetEntryCount(), entries);
            continue;
        }
        ASSERT_EQ(cache->GetEntryCount(), entries + 1);
        // The key check makes sure that entry 0 belongs to this run and not to an earlier one.
        const PreviewCache::CacheImage* entry = cache->GetEntry(0);
        EXPECT_EQ(entry->m_key, key);
        EXPECT_GT(entry->m_rows, 0);
        EXPECT_LT(entry->m_rows, 100);

        EngineJob again;
        // Same method, source and key, with a job that does not abort. A wrong or unfinished row
        // in the partial entry would be copied into this picture and make the bytes differ from
        // the uninterrupted run.
        std::unique_ptr<IxaImage> continued = Run(*method, *source, 60, 100, PixelFormat(kRgb16), again, true, key);
        EXPECT_EQ(Bytes(*continued), Bytes(*expected));
        EXPECT_EQ(cache->GetEntry(0)->m_rows, 100);
    }
}

// ---- The 16-bit view ----

TEST(MphViewImageAccessorTest, AnEightBitDestinationIsSeenAtSixteenBitsAndWrittenBackAtEight)
{
    IxaImage image(5, 2, PixelFormat(kRgb8));
    Fill(image, 0);
    ClampingImageAccessor dest(&image, PixelFormat(kRgb8));
    MphViewImageAccessor view(&dest);
    EXPECT_TRUE(view.GetPixelFormat().IsSameAs(PixelFormat(kRgb16)));
    EXPECT_EQ(view.GetWidth(), 5);
    EXPECT_EQ(view.GetHeight(), 2);

    std::vector<uint16_t> row(15);
    // Each sample is a byte v repeated in both halves, v * 257, so dropping to 8 bits and widening
    // again loses nothing. The largest v is 17 * 14 + 3 = 241, giving 61937, within 16 bits.
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = uint16_t((17 * i + 3) * 257);
    // Column 0, row 1, five pixels. Writing to the second row finds a view that ignores y.
    view.WriteRows(0, 1, 5, row.data(), nullptr);
    for (size_t i = 0; i < row.size(); ++i)
        EXPECT_EQ(image.GetRow(1)[i], uint8_t(17 * i + 3)) << "sample " << i;
    // A cleared buffer, so the match below cannot come from the values written before.
    std::vector<uint16_t> back(15, 0);
    view.ReadRows(0, 1, 5, back.data(), nullptr);
    EXPECT_EQ(back, row);
}

// The wrapped format takes eight bytes for three 16-bit samples: reading a row through the view must
// not overrun a buffer sized for the view's six.
TEST(MphViewImageAccessorTest, ASixtyFourBitRgbAccessorReadsThroughTheViewWithinItsBuffer)
{
    constexpr int kWidth = 300;  // 1800 bytes at six per pixel, 2400 at eight: past a 2048-byte block
    IxaImage image(kWidth, 1, PixelFormat(kRgb64));
    auto* samples = reinterpret_cast<uint16_t*>(image.GetRow(0));
    // All four samples of a pixel differ, so stepping by three samples instead of four gives wrong
    // values. The largest is 299 * 200 + 21 = 59821.
    for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 4; ++c)
            samples[4 * x + c] = uint16_t(x * 200 + c * 7);
    ClampingImageAccessor wide(&image, PixelFormat(kRgb64));
    MphViewImageAccessor view(&wide);
    const int bytesPerPixel = view.GetPixelFormat().GetBytesPerPixel();
    // Sized for the view's own pixels, 300 * 6 = 1800 bytes. Copying the wrapped row into it
    // unconverted would take 2400.
    std::vector<uint8_t> out(size_t(kWidth) * size_t(bytesPerPixel), 0);
    view.ReadRows(0, 0, kWidth, out.data(), nullptr);
    const PixelFormat working = view.GetPixelFormat();
    ASSERT_EQ(working.GetBitsPerChannel(), 16);
    const int step = bytesPerPixel / 2;
    // Pixels 0, 37, 74 and so on to 296. The last two, 259 and 296, lie past byte 2048 of the
    // wrapped row, where its pixel 256 begins.
    for (int x = 0; x < kWidth; x += 37) {
        uint16_t v[3];
        std::memcpy(v, out.data() + size_t(x) * size_t(bytesPerPixel), sizeof v);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(v[c], samples[4 * x + c]) << "pixel " << x << " channel " << c << " of " << step;
    }
    // And back the other way, through the same buffer.
    view.WriteRows(0, 0, kWidth, out.data(), nullptr);
    // The image held this value before, so the check shows that writing the row back did not spoil
    // its last pixel: 59800 + 14 = 59814.
    EXPECT_EQ(samples[4 * 299 + 2], uint16_t(299 * 200 + 14));
}

// ---- Settings as engine parameters ----

TEST_F(EngineLinkTest, VeltraXLSharpnessBecomesTheScalersSharpness)
{
    // The setting is not passed on in proportion: 25 gives 0.75, which is already half of the 1.5
    // that 100 gives.
    const struct {
        const char* settings;
        double sharpness;
    } cases[] = {{"-sh 100", 1.5}, {"-sh 0", 0.0}, {"-sh 25", 0.75}};
    // Scale 0 reads the raw values.
    GfxFilterRegistryHandle registry;
    for (const auto& c : cases) {
        std::unique_ptr<Filter> method = Make("veltraxl", c.settings);
        auto* xl = dynamic_cast<FilterVeltraXLMT*>(method.get());
        ASSERT_NE(xl, nullptr);
        FilterHost host(nullptr, nullptr);
        // Has to come first: the description brings the parameters that SetEngineParameters fills
        // in and that are looked up by name below.
        SetGfxFilterDescription(&host, kGfxFilterVeltraXL);
        // The eight numbers all differ, so sourceX and destHeight cannot pass with the value of
        // another coordinate.
        xl->SetEngineParameters(host.GetParams(), IxaRectF(1.5f, 2, 30, 20), IxaRect(4, 6, 90, 60));
        FilterParams& params = host.GetParams();
        EXPECT_NEAR(params.GetDouble(params.FindParam("sharpness"), 0), c.sharpness, 1e-6) << c.settings;
        EXPECT_EQ(params.GetDouble(params.FindParam("sourceX"), 0), 1.5);
        EXPECT_EQ(params.GetInt(params.FindParam("destHeight"), 0), 60);
        EXPECT_EQ(params.GetInt(params.FindParam("skinFilter"), 0), 1);
    }
}

TEST_F(EngineLinkTest, VeltraMaxPassesUnsharpMaskingOnlyWhenOnAndAlwaysAsksForDevices)
{
    // Generic has -in 1 and -ra 2.5 in its settings but also -nousm, so the engine gets 0 for
    // both. Extra Detailed has the masking on with 2.5 and 3, which arrive as 2.5 * 0.75 = 1.875
    // and 3 * 0.75 = 2.25. Film grain and vibrance arrive unchanged.
    const struct {
        const char* preset;
        double intensity, radius, filmGrain, vibrance;
    } cases[] = {
        {"Generic", 0, 0, 20, 0},
        {"Photo - Extra Detailed", 1.875, 2.25, 25, 0},
        {"Photo - Vivid", 0, 0, 20, 25},
    };
    // Without a live handle there are no descriptions to set, and this test has no job that would
    // hold one.
    GfxFilterRegistryHandle registry;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        Filter* prototype = GetMethod(uint64_t(IndexOf("veltramax")));
        const mnMethodPreset* preset = prototype->FindPreset(c.preset, false);
        ASSERT_NE(preset, nullptr);
        // Make reads the text within this statement, while the temporaries behind utf8_str() still
        // exist; a pointer kept for later would dangle.
        std::unique_ptr<Filter> method = Make("veltramax", preset->GetSettingsText(false).utf8_str());
        auto* max = dynamic_cast<FilterVeltraMax*>(method.get());
        ASSERT_NE(max, nullptr);
        FilterHost host(nullptr, nullptr);
        SetGfxFilterDescription(&host, kGfxFilterVeltraMax);
        max->SetEngineParameters(host.GetParams(), IxaRectF(0, 0, 10, 10), IxaRect(0, 0, 20, 20));
        FilterParams& params = host.GetParams();
        EXPECT_NEAR(params.GetDouble(params.FindParam("Intensity"), 0), c.intensity, 1e-6);
        EXPECT_NEAR(params.GetDouble(params.FindParam("Radius"), 0), c.radius, 1e-6);
        EXPECT_NEAR(params.GetDouble(params.FindParam("Film Grain"), 0), c.filmGrain, 1e-6);
        EXPECT_EQ(params.GetInt(params.FindParam("Vibrance"), 0), int(c.vibrance));
        // The requested type does not depend on the preset. Whether a device takes part is settled
        // when the pipeline connects its nodes.
        EXPECT_EQ(params.GetInt(params.FindParam("Type"), 0), FilterVeltraMax::kTypeProcessorAndDevices);
    }
}

// Every built-in preset's short settings text, which also fixes every value of the preset tables, and
// the text read back into a method gives the same text, switch and values.
TEST_F(EngineLinkTest, EveryPresetsSettingsTextRoundTrips)
{
    // The intensity and radius are written out even with -nousm, so the values behind a
    // switched-off masking survive the round trip too.
    const struct {
        const char* id;
        const char* preset;
        const char* text;
    } cases[] = {
        {"veltramax", "Generic", "-nousm -in 1 -ra 2.5 -sh 85 -fg 20 -ar 6 -cr 40 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Photo - Regular", "-nousm -in 1 -ra 2.5 -sh 80 -fg 20 -ar 16 -cr 80 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Photo - Soft", "-nousm -in 1 -ra 2.5 -sh 45 -fg 20 -ar 18 -cr 80 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Photo - Detailed", "-nousm -in 1 -ra 2.5 -sh 95 -fg 22 -ar 0 -cr 40 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Photo - Extra Detailed", "-in 2.5 -ra 3 -sh 100 -fg 25 -ar 0 -cr 40 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Photo - Vivid", "-nousm -in 1 -ra 2.5 -sh 85 -fg 20 -ar 6 -cr 40 -vi 25 -bs 0 -fo 0"},
        {"veltramax", "Photo - Extra Vivid", "-nousm -in 1 -ra 2.5 -sh 85 -fg 20 -ar 6 -cr 40 -vi 50 -bs 0 -fo 0"},
        {"veltramax", "Reduce JPEG Artifacts - Light",
         "-nousm -in 1 -ra 2.5 -sh 60 -fg 20 -ar 25 -cr 50 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Reduce JPEG Artifacts - Heavy",
         "-nousm -in 1 -ra 2.5 -sh 70 -fg 20 -ar 40 -cr 60 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Reduce JPEG Artifacts - Extreme",
         "-nousm -in 1 -ra 2.5 -sh 60 -fg 25 -ar 80 -cr 80 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Graphics - Soft", "-nousm -in 1 -ra 2.5 -sh 75 -fg 10 -ar 0 -cr 15 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Graphics - Detailed", "-in 1 -ra 1.5 -sh 100 -fg 15 -ar 0 -cr 0 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Graphics - Extra Detailed", "-in 1.5 -ra 2.5 -sh 100 -fg 25 -ar 0 -cr 0 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Granular", "-nousm -in 1 -ra 2.5 -sh 70 -fg 35 -ar 16 -cr 50 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "Brighten Shadows", "-nousm -in 1 -ra 2.5 -sh 90 -fg 15 -ar 5 -cr 35 -vi 10 -bs 50 -fo 0"},
        {"veltramax", "Fix Overexposure", "-nousm -in 1 -ra 2.5 -sh 90 -fg 15 -ar 5 -cr 35 -vi 10 -bs 0 -fo 50"},
        {"veltramax", "Downsize", "-nousm -in 1 -ra 2.5 -sh 100 -fg 0 -ar 0 -cr 0 -vi 0 -bs 0 -fo 0"},
        {"veltraxl", "Generic", "-nousm -in 1 -ra 2.5 -sh 90 -de 20 -eb 40 -db 30"},
        {"veltraxl", "Photo - Soft", "-in 1 -ra 2.5 -sh 75 -de 20 -eb 10 -db 10"},
        {"veltraxl", "Photo - Detailed", "-in 1 -ra 2.5 -sh 95 -de 20 -eb 35 -db 45"},
        {"veltraxl", "Graphics", "-nousm -in 1 -ra 2.5 -sh 100 -de 0 -eb 80 -db 10"},
        {"veltraxl", "Reduce noise/artifacts", "-nousm -in 1 -ra 2.5 -sh 0 -de 15 -eb 0 -db 60"},
        {"veltraxl", "Text", "-nousm -in 1 -ra 2.5 -sh 100 -de 0 -eb 100 -db 0"},
        {"veltraxl", "Downsize", "-nousm -in 1 -ra 2.5 -sh 10 -de 0 -eb 0 -db 0"},
    };
    size_t counted[2] = {0, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.preset);
        Filter* prototype = GetMethod(uint64_t(IndexOf(c.id)));
        const mnMethodPreset* preset = prototype->FindPreset(c.preset, false);
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(preset->GetFlags(), kPresetListed | kPresetTranslated);
        EXPECT_EQ(preset->GetSettingsText(false), c.text);
        // Make begins with the default preset, so a value missing from the text would keep the
        // default's and differ from the preset in the loop below.
        std::unique_ptr<Filter> method = Make(c.id, c.text);
        EXPECT_EQ(method->GetSettingsText(false), c.text);
        ASSERT_EQ(method->GetSettingCount(), preset->GetSettingCount());
        // The switch's text says only on or off.
        EXPECT_EQ(method->GetSwitchByName("nousm"), preset->GetSwitchByName("nousm"));
        // Begins at 1 because setting 0 is the unsharp switch, compared by name just above. States
        // and values are compared besides the text, since a short text could round a difference
        // away.
        for (int64_t i = 1; i < int64_t(preset->GetSettingCount()); ++i) {
            EXPECT_EQ(method->GetSettingState(i), preset->GetSettingState(i)) << "setting " << i;
            EXPECT_EQ(method->GetSettingValue(i), preset->GetSettingValue(i)) << "setting " << i;
        }
        ++counted[std::string(c.id) == "veltramax" ? 0 : 1];
    }
    // The 17 rows for Veltra Max and 7 for Veltra XL must match the number of built-in presets, so
    // a preset added without a row in the table fails here.
    EXPECT_EQ(counted[0], GetMethod(uint64_t(IndexOf("veltramax")))->GetBuiltInPresets().size());
    EXPECT_EQ(counted[1], GetMethod(uint64_t(IndexOf("veltraxl")))->GetBuiltInPresets().size());
}

TEST_F(EngineLinkTest, VeltraMaxIsTheFirstAndDefaultMethod)
{
    ASSERT_GE(GetMethodCount(), 2u);
    EXPECT_EQ(GetMethod(0)->GetId(), "veltramax");
    EXPECT_EQ(GetMethod(0)->GetCode(), 0x76746D78u);
    EXPECT_EQ(GetMethod(0)->GetDisplayName(), "Veltra Max");
    EXPECT_EQ(GetMethod(1)->GetId(), "veltraxl");
    EXPECT_EQ(GetMethod(1)->GetCode(), 0x7674786Cu);
    EXPECT_EQ(GetMethod(1)->GetDisplayName(), "Veltra XL");
    // The default is a position in the list, so it stays right only while the order checked above
    // holds.
    EXPECT_EQ(GetDefaultMethodIndex(), 0);
    EXPECT_EQ(GetMethod(0)->GetDefaultPreset()->GetName(), "Generic");
}

// ---- Artificial detail ----

// On an 8-bit destination the grain of Veltra XL is the same whether the unsharp post pass adds it
// (unsharp masking on at Intensity 0, which sharpens nothing) or the 16-bit view does.
TEST_F(EngineLinkTest, VeltraXLGrainIsAsStrongWithAndWithoutUnsharpMasking)
{
    // A flat grey gives the scaler nothing but 128 to produce, so a departure from 128 in the
    // output is grain.
    auto source = std::make_unique<IxaImage>(16, 12, PixelFormat(kRgb8));
    Fill(*source, 128);
    const char* base = "-in 0 -ra 2.5 -sh 0 -de 20 -eb 0 -db 0";
    std::unique_ptr<Filter> withPass = Make("veltraxl", base);
    std::unique_ptr<Filter> withView = Make("veltraxl", (std::string("-nousm ") + base).c_str());
    EngineJob a, b;
    std::unique_ptr<IxaImage> passOut = Run(*withPass, *source, 40, 30, PixelFormat(kRgb8), a);
    std::unique_ptr<IxaImage> viewOut = Run(*withView, *source, 40, 30, PixelFormat(kRgb8), b);
    const std::vector<uint8_t> p = Bytes(*passOut), v = Bytes(*viewOut);
    ASSERT_EQ(p.size(), v.size());
    int largest = 0, grained = 0;
    // p comes from the post pass and v from the view. Their difference is bounded, and samples
    // that moved by 2 levels or more are counted as well, because two outputs without grain would
    // also agree.
    for (size_t i = 0; i < p.size(); ++i) {
        largest = std::max(largest, std::abs(int(p[i]) - int(v[i])));
        if (std::abs(int(v[i]) - 128) >= 2)
            ++grained;
    }
    EXPECT_LE(largest, 2);
    // The output has 40 * 30 * 3 = 3600 samples, so more than 900 of them have to show grain.
    EXPECT_GT(grained, int(v.size()) / 4) << "the view adds visible grain";
}

// ---- Progress during a run on many threads ----

TEST_F(EngineLinkTest, ProgressReadDuringAnEightThreadRunStaysInRange)
{
    SetEngineThreadCount(8);
    // Each source is enlarged four times: to 384 x 256 for Veltra XL and to 128 x 96 for Veltra
    // Max.
    const struct {
        const char* id;
        const char* settings;
        int width, height, scale;
    } cases[] = {
        {"veltraxl", "-de 20", 96, 64, 4},
        {"veltramax", "-fg 20", 32, 24, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<IxaImage> source = Picture(c.width, c.height);
        std::unique_ptr<Filter> method = Make(c.id, c.settings);
        // Atomic because the reader thread and this one share them while the engine runs.
        std::atomic<bool> done{false};
        std::atomic<int> reads{0}, outOfRange{0};
        // Reads in a tight loop, since a value out of range may last just a moment. The thread
        // uses method and the counters by reference, so it has to be joined before they go at the
        // end of the round.
        std::thread reader([&] {
            while (!done.load()) {
                const float total = method->GetProgress();
                const float pass = method->GetPassProgress();
                if (total < 0 || total > 1 || pass < 0 || pass > 1)
                    ++outOfRange;
                ++reads;
                std::this_thread::yield();
            }
        });
        EngineJob job;
        std::unique_ptr<IxaImage> out;
        testsupport::RunBounded("an eight-thread engine run", [&] {
            out = Run(*method, *source, c.width * c.scale, c.height * c.scale, PixelFormat(kRgb16), job);
        });
        // Set before the join, which would otherwise wait for a loop that does not end.
        done.store(true);
        reader.join();
        // Without a single read the range check would prove nothing.
        EXPECT_GT(reads.load(), 0);
        EXPECT_EQ(outOfRange.load(), 0);
        EXPECT_EQ(method->GetProgress(), 0.0f);
        // Every row arrived: the last one is not the blank it started as.
        const auto* last = reinterpret_cast<const uint16_t*>(out->GetRow(out->GetHeight() - 1));
        // Looks at three samples per pixel of the bottom row. One that is not zero is enough, as
        // the destination was cleared before the run.
        EXPECT_TRUE(std::any_of(last, last + 3 * out->GetWidth(), [](uint16_t v) { return v != 0; }));
    }
}

// ---- The host's image decoding ----

// Image bytes in memory decode in the file's own layout: a PNG written by ImageMagick gives its size
// and the pixels ImageMagick reads from it. Bytes that are no image, a file cut inside its header, and
// no bytes give null.
TEST(FilterHostTest, DecodeImageReadsImageBytesInTheirOwnFormat)
{
    ASSERT_TOOLS("convert");
    testsupport::TempDir dir;
    const std::string path = dir.File("gradient.png");
    // The PNG24: prefix makes ImageMagick write 8-bit RGB without a palette or an alpha channel.
    ASSERT_EQ(testsupport::RunTool({"convert", "-size", "13x7", "gradient:red-blue", "PNG24:" + path}).exitCode, 0);
    const std::string bytes = testsupport::ReadFileBytes(path);
    // ImageMagick's own reading of the same file, as 8-bit samples, so that the decoder is not
    // compared with itself.
    const testsupport::ToolResult pamText = testsupport::RunTool({"convert", path, "-depth", "8", "pam:-"});
    ASSERT_EQ(pamText.exitCode, 0);
    pam::Image expected;
    std::string error;
    ASSERT_TRUE(pam::Parse(pamText.out, expected, error)) << error;

    // The codecs the application registers at start.
    struct Codecs {
        // Registered and unregistered by an object, so that the codecs also go when an ASSERT
        // leaves the test early.
        Codecs() { RegisterImageCodecs(); }
        ~Codecs() { UnregisterCodecs(); }
    } codecs;
    FilterHost host(nullptr, nullptr);
    // The caller owns the decoded image, hence the unique_ptr.
    std::unique_ptr<IxaImage> image(host.DecodeImage(bytes.data(), uint32_t(bytes.size())));
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->GetWidth(), 13);
    ASSERT_EQ(image->GetHeight(), 7);
    EXPECT_EQ(image->GetFormat().GetBitsPerChannel(), 8);
    std::vector<uint8_t> rgb(13 * 3);
    // The three-byte layout stores its samples blue first.
    const bool blueFirst = PixelFormat(kRgb8).GetColourModel() == ColourModelRgb;
    for (int y = 0; y < 7; ++y) {
        // Brings the decoded line, whose layout is the decoder's choice, to the known three-byte
        // layout: 39 bytes for 13 pixels.
        ConvertPixelLine(image->GetFormat(), image->GetRow(y), rgb.data(), PixelFormat(kRgb8), false, 13, true,
                         false);
        // The reference numbers its channels red, green, blue. With blue first, the red of pixel 1
        // (c = 0) is at 3 * 1 + 2 = 5 and its blue (c = 2) at 3.
        for (int x = 0; x < 13; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(int(rgb[size_t(3 * x + (blueFirst ? 2 - c : c))]), int(expected.Sample(x, y, c)))
                    << x << "," << y << "," << c;
    }

    // The signature and half of the header: nothing says how large the image is.
    const std::string truncated = bytes.substr(0, 20);
    const char garbage[] = "this is not an image, only some text";
    // Wrapped in a unique_ptr so that an image returned against expectation is freed.
    EXPECT_EQ(std::unique_ptr<IxaImage>(host.DecodeImage(garbage, uint32_t(sizeof garbage))), nullptr);
    EXPECT_EQ(std::unique_ptr<IxaImage>(host.DecodeImage(truncated.data(), uint32_t(truncated.size()))), nullptr);
    // A null pointer with a size and a valid pointer with size 0: either one alone has to give
    // null.
    EXPECT_EQ(host.DecodeImage(nullptr, 100), nullptr);
    EXPECT_EQ(host.DecodeImage(bytes.data(), 0), nullptr);
}

// ---- Reductions ----

// The "Downsize" presets reduce with the engine's reducing filter alone: Veltra XL's output is its
// scaler's own (no unsharp post pass, no grain), Veltra Max's that of its pipeline's down-sampler (no
// sharpening, crispness or film grain node).
TEST_F(EngineLinkTest, DownsizePresetsReduceWithoutPostPassOrGrain)
{
    // Neither destination size divides 41 x 29 evenly, and 27 x 13 reduces by about 1.52 across
    // and 2.23 down, so a reduction that mixed up the axes would give another picture.
    std::unique_ptr<IxaImage> source = Picture(41, 29);
    const IxaRectF sourceRect(0, 0, 41, 29);
    // Pairs each method with the one filter that has to do all its work under the Downsize preset.
    const struct {
        const char* id;
        const char* description;
        GfxFilterFactory factory;
    } cases[] = {
        {"veltraxl", kVeltraXLDescription, &CreateVeltraXLScaler},
        {"veltramax", kDownSamplerDescription, &CreateDownSampler},
    };
    const struct {
        int width, height;
    } sizes[] = {{20, 14}, {27, 13}};
    for (const auto& c : cases) {
        const mnMethodPreset* preset = GetMethod(uint64_t(IndexOf(c.id)))->FindPreset("Downsize", false);
        ASSERT_NE(preset, nullptr) << c.id;
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(c.id) + " to " + std::to_string(size.width) + "x" + std::to_string(size.height));
            const IxaRect destRect(0, 0, size.width, size.height);
            std::unique_ptr<Filter> method = Make(c.id, preset->GetSettingsText(false).utf8_str());
            EngineJob job;
            std::unique_ptr<IxaImage> ours = Run(*method, *source, size.width, size.height, PixelFormat(kRgb16), job);

            ClampingImageAccessor reader(source.get());
            // Runs that filter outside the method and its pipeline, with the source as its single
            // input.
            StandaloneFilterManager alone(c.description, c.factory, {&reader});
            // Veltra XL's scaler takes its sharpness and other settings from the method, so the
            // method fills in the parameters here as well. The down-sampler is given just the
            // rectangles, destination first and then source, and otherwise keeps the defaults of
            // its description.
            if (auto* xl = dynamic_cast<FilterVeltraXLMT*>(method.get()))
                xl->SetEngineParameters(alone.GetParams(), sourceRect, destRect);
            else
                SetScalerRect(alone.GetParams(), 0, 0, size.width, size.height, 0, 0, 41, 29);
            auto reference = std::make_unique<IxaImage>(size.width, size.height, PixelFormat(kRgb16));
            // Cleared like the destination in Run, so both pictures start from the same bytes.
            Fill(*reference, 0);
            ClampingImageAccessor writer(reference.get(), PixelFormat(kRgb16));
            // The method's run above used the engine's current thread count, so the bytes must
            // match whatever that count is.
            alone.SetThreadCount(1);
            alone.Run(0, &writer, destRect);
            // A cancelled run could leave blank rows, and the comparison would then say nothing
            // about the filter.
            ASSERT_FALSE(alone.IsCancelled());
            EXPECT_TRUE(Bytes(*ours) == Bytes(*reference));
        }
    }
}

// ---- Veltra Max and OpenCL devices ----

// Veltra Max asks its pipeline for "CPU + GPU". With the device registry listing PoCL's processor
// device (as the filter runner lists it), the method's parameters make the pipeline double through
// the network service; with no registry, through the processor enlarger. A whole run through the
// service gives the processor's picture, within a level of eight bits.
TEST_F(EngineLinkTest, VeltraMaxDoublesThroughTheServiceOnlyWhenADeviceHoldsTheNetwork)
{
    testsupport::ScopedConfigHome config;
    // Declared outside the loop so that it outlives the device registry, which is created with a
    // pointer to it.
    std::unique_ptr<OpenCLManager> opencl = std::make_unique<OpenCLManager>(true);
    if (opencl->GetDevices().Count() == 0)
        GTEST_SKIP() << "no OpenCL platform on this machine";
    std::unique_ptr<IxaImage> source = Picture(24, 20);
    std::unique_ptr<IxaImage> outputs[2];
    // The round without a registry comes first; the other creates one and destroys it at its end.
    // The flag is also the index: outputs[0] is the processor's picture and outputs[1] the
    // service's.
    for (const bool devices : {false, true}) {
        SCOPED_TRACE(devices ? "processor devices listed" : "no device registry");
        if (devices) {
            OCLDeviceRegistry::Create(opencl.get(), GetBuiltinNetworkData());
            OCLDeviceRegistry::Get()->UseUnmeasuredDevices(1024, 16);
            // With no network on a device the pipeline would use the processor enlarger, and the
            // second round would repeat the first.
            ASSERT_GT(OCLDeviceRegistry::Get()->GetNetworks().Count(), 0u);
        }
        std::unique_ptr<Filter> method = Make("veltramax");
        auto* max = dynamic_cast<FilterVeltraMax*>(method.get());
        ASSERT_NE(max, nullptr);
        EngineJob job;
        ClampingImageAccessor reader(source.get());
        FilterHost host(nullptr, &reader);
        SetGfxFilterDescription(&host, kGfxFilterVeltraMax);
        max->SetEngineParameters(host.GetParams(), IxaRectF(0, 0, 24, 20), IxaRect(0, 0, 48, 40));
        std::unique_ptr<GfxFilter> filter(CreateGfxFilter(&host, kGfxFilterVeltraMax, -1));
        auto* graph = dynamic_cast<VeltraMaxGraph*>(filter.get());
        ASSERT_NE(graph, nullptr);
        // Connecting the nodes is what picks the enlarger, so it has to happen before the chain is
        // read. The filter itself is not run here.
        graph->BuildConnections();
        const std::vector<GfxFilter*> chain = graph->GetChain();
        auto inChain = [&](GfxFilter* node) { return std::find(chain.begin(), chain.end(), node) != chain.end(); };
        // One enlarger and not the other may be in the chain: the service's with devices, the
        // processor's without.
        EXPECT_EQ(inChain(graph->GetServiceEnlarger()), devices);
        EXPECT_EQ(inChain(graph->GetProcessorEnlarger()), !devices);
        // Frees this graph before the full run and, in the second round, before the device
        // registry is destroyed; at the end of the scope it would be too late for that.
        filter.reset();

        outputs[devices] = Run(*method, *source, 48, 40, PixelFormat(kRgb16), job);
        if (devices)
            OCLDeviceRegistry::Destroy();
    }
    const std::vector<uint8_t> a = Bytes(*outputs[0]), b = Bytes(*outputs[1]);
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    // Two bytes make one 16-bit sample, low byte first. Dividing by 257 brings it to eight bits:
    // 65535 gives 255 and 33000 gives 128. One level of difference is allowed, as the two
    // enlargers compute the picture in different places.
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        const int va = a[i] | (a[i + 1] << 8), vb = b[i] | (b[i + 1] << 8);
        worst = std::max(worst, std::abs(va / 257 - vb / 257));
    }
    EXPECT_LE(worst, 1);
    // Two blank pictures would also agree within a level, so this rules them out.
    EXPECT_NE(a, std::vector<uint8_t>(a.size(), 0));
}

}  // namespace
