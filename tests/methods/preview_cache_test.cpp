// The preview cache and its key: hits and misses, the most-recently-used order and its limit of 11,
// entries that hold no rows, the cache's life between the first registration and the unregistration,
// a render that continues from its first missing row through Filter::Run, use from render threads,
// and which inputs of a render change its key (in the C locale too, for non-ASCII paths).
#include "methods/preview_cache.h"

#include "support/clamping_accessor.h"
#include "fake_methods.h"
#include "filters/ixa_image_accessor.h"
#include "foundation/geometry.h"
#include "image/ixa_image.h"
#include "methods/method_job.h"
#include "methods/method_registry.h"
#include "methods/preview_cache_key.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <wx/strconv.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace fakes;

const PixelFormat kRgb32 = FormatForBitsPerPixel(32, false);

// Every byte depends on its position and the seed, so a row copied to the wrong place shows.
uint8_t PatternByte(int x, int y, int byte, int seed)
{
    return uint8_t(x * 7 + y * 13 + byte * 29 + seed * 101 + 1);
}

void FillPattern(IxaImage& image, int seed)
{
    const int b = image.GetFormat().GetBytesPerPixel();
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            for (int i = 0; i < b; ++i)
                image.GetRow(y)[x * b + i] = PatternByte(x, y, i, seed);
}

// The bytes of a rectangle of an image, row after row.
std::string RectBytes(const IxaImage& image, const IxaRect& rect)
{
    const int b = image.GetFormat().GetBytesPerPixel();
    std::string bytes;
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        bytes.append(reinterpret_cast<const char*>(image.GetRow(y)) + rect.x * b, size_t(rect.width) * b);
    return bytes;
}

std::vector<uint32_t> Keys(const PreviewCache& cache)
{
    std::vector<uint32_t> keys;
    for (uint64_t i = 0; i < cache.GetEntryCount(); ++i)
        keys.push_back(cache.GetEntry(i)->m_key);
    return keys;
}

// An image with a pattern behind an accessor in the image's own format.
struct PatternImage {
    explicit PatternImage(int seed, int width = 16, int height = 12, PixelFormat format = kRgb32)
        : image(width, height, format), accessor(&image)
    {
        FillPattern(image, seed);
    }
    IxaImage image;
    IxaImageAccessor accessor;
};

// Stores key k over a 4 x 2 rectangle of a pattern image; only the keys matter to these tests.
void StoreKey(PreviewCache& cache, uint32_t key)
{
    PatternImage source(static_cast<int>(key));
    cache.Store(source.accessor, IxaRect(1, 1, 4, 2), key);
}

TEST(PreviewCacheTest, GetWritesTheStoredBytesBackAtThePoint)
{
    PreviewCache cache;
    PatternImage rendered(1);
    const IxaRect rect(3, 2, 7, 5);
    cache.Store(rendered.accessor, rect, 0xABCD);
    // The render changes afterwards: the cache holds its own copy.
    FillPattern(rendered.image, 9);

    const struct {
        const char* what;
        IxaPoint point;
    } cases[] = {
        {"where it was rendered", IxaPoint(3, 2)},
        {"elsewhere", IxaPoint(8, 6)},
    };
    const PatternImage untouched(5), original(1);
    for (const auto& c : cases) {
        PatternImage dest(5);
        EXPECT_EQ(cache.Get(dest.accessor, c.point, 0xABCD), 5) << c.what;
        const IxaRect target(c.point.x, c.point.y, rect.width, rect.height);
        EXPECT_EQ(RectBytes(dest.image, target), RectBytes(original.image, rect)) << c.what;
        // Everything outside the rectangle is untouched.
        int changedOutside = 0;
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 16; ++x) {
                const bool inside = x >= target.x && x < target.x + target.width && y >= target.y &&
                                    y < target.y + target.height;
                changedOutside += !inside && dest.image.GetPixelRaw(x, y) != untouched.image.GetPixelRaw(x, y);
            }
        }
        EXPECT_EQ(changedOutside, 0) << c.what;
    }
}

TEST(PreviewCacheTest, MissesWriteNothing)
{
    PreviewCache cache;
    PatternImage rendered(1);
    IxaImage destImage(16, 12, kRgb32);
    FillPattern(destImage, 2);
    testsupport::ClampingImageAccessor dest(&destImage, kRgb32);

    EXPECT_EQ(cache.Get(dest, IxaPoint(0, 0), 7), 0) << "empty cache";
    cache.Store(rendered.accessor, IxaRect(0, 0, 4, 4), 7);
    EXPECT_EQ(cache.Get(dest, IxaPoint(0, 0), 8), 0) << "other key";
    EXPECT_TRUE(dest.GetWrittenRows().empty());
    EXPECT_EQ(Keys(cache), std::vector<uint32_t>{7});
}

TEST(PreviewCacheTest, StoringAKeyAgainReplacesItsEntry)
{
    PreviewCache cache;
    PatternImage first(1), second(2);
    StoreKey(cache, 1);
    cache.Store(first.accessor, IxaRect(0, 0, 6, 3), 5);
    StoreKey(cache, 2);
    cache.Store(second.accessor, IxaRect(2, 2, 4, 6), 5);
    EXPECT_EQ(Keys(cache), (std::vector<uint32_t>{5, 2, 1}));

    PatternImage dest(3);
    EXPECT_EQ(cache.Get(dest.accessor, IxaPoint(2, 2), 5), 6);
    EXPECT_EQ(RectBytes(dest.image, IxaRect(2, 2, 4, 6)), RectBytes(second.image, IxaRect(2, 2, 4, 6)));
}

TEST(PreviewCacheTest, KeepsTheElevenMostRecentlyUsed)
{
    PreviewCache cache;
    for (uint32_t key = 1; key <= 12; ++key)
        StoreKey(cache, key);
    EXPECT_EQ(cache.GetEntryCount(), PreviewCache::kMaxEntries);
    EXPECT_EQ(Keys(cache), (std::vector<uint32_t>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}));

    // A hit makes key 2 the most recent, so 10 further stores push out 3 ... 12 but not 2.
    PatternImage dest(0);
    EXPECT_EQ(cache.Get(dest.accessor, IxaPoint(0, 0), 2), 2);
    EXPECT_EQ(cache.GetEntry(0)->m_key, 2u);
    for (uint32_t key = 100; key < 110; ++key)
        StoreKey(cache, key);
    EXPECT_EQ(Keys(cache), (std::vector<uint32_t>{109, 108, 107, 106, 105, 104, 103, 102, 101, 100, 2}));
    StoreKey(cache, 110);
    EXPECT_EQ(cache.GetEntry(10)->m_key, 100u) << "the least recently used one went";
}

// A stand-in for a destination of impossible size: it holds no pixels and drops every write.
class HugeAccessor : public ImageAccessor {
public:
    HugeAccessor() { SetPixelFormat(kRgb32); }
    int GetWidth() const override { return INT32_MAX; }
    int GetHeight() const override { return INT32_MAX; }
    void ReadRows(int, int, int, void*, GfxFilter*) override {}
    void WriteRows(int, int, int, const void*, GfxFilter*) override { ++writes; }
    int writes = 0;
};

TEST(PreviewCacheTest, RectanglesWithoutRowsAreNotStored)
{
    const IxaRect cases[] = {IxaRect(0, 0, 4, 0), IxaRect(0, 0, 4, -3), IxaRect(0, 0, -4, 3)};
    for (const IxaRect& rect : cases) {
        PreviewCache cache;
        PatternImage rendered(1);
        StoreKey(cache, 9);
        cache.Store(rendered.accessor, rect, 9);
        EXPECT_EQ(Keys(cache), std::vector<uint32_t>{9}) << rect.width << " x " << rect.height;
        EXPECT_EQ(cache.GetEntry(0)->m_rows, 2) << "the earlier entry of the key stays";
    }
}

TEST(PreviewCacheTest, EntriesWithoutPixelsReadAsMisses)
{
    PreviewCache cache;
    HugeAccessor huge;
    PatternImage small(1);
    // No machine grants a buffer of 2^31 x 2^30 pixels, and a rectangle reaching past the accessor
    // has no rows to read: both are kept as entries of 0 rows, and a Get computes everything.
    cache.Store(huge, IxaRect(0, 0, INT32_MAX - 1, 1 << 30), 1);
    cache.Store(small.accessor, IxaRect(10, 10, 8, 8), 2);
    EXPECT_EQ(Keys(cache), (std::vector<uint32_t>{2, 1}));
    for (uint32_t key : {1u, 2u}) {
        EXPECT_EQ(cache.GetEntry(key == 2 ? 0 : 1)->m_rows, 0) << key;
        EXPECT_EQ(cache.Get(huge, IxaPoint(0, 0), key), 0) << key;
    }
    EXPECT_EQ(huge.writes, 0);
}

TEST(PreviewCacheTest, AnEntryThatNoLongerFitsTheDestinationIsAMiss)
{
    PreviewCache cache;
    PatternImage rendered(1);
    cache.Store(rendered.accessor, IxaRect(0, 0, 8, 6), 3);

    const struct {
        const char* what;
        int width, height;
        PixelFormat format;
        IxaPoint point;
    } cases[] = {
        {"wider pixels", 16, 12, FormatForBitsPerPixel(64, false), IxaPoint(0, 0)},
        {"narrower pixels", 16, 12, FormatForBitsPerPixel(24, false), IxaPoint(0, 0)},
        {"too small", 7, 12, kRgb32, IxaPoint(0, 0)},
        {"past the bottom", 16, 12, kRgb32, IxaPoint(0, 7)},
        {"left of the image", 16, 12, kRgb32, IxaPoint(-1, 0)},
    };
    for (const auto& c : cases) {
        IxaImage image(c.width, c.height, c.format);
        testsupport::ClampingImageAccessor dest(&image, c.format);
        EXPECT_EQ(cache.Get(dest, c.point, 3), 0) << c.what;
        EXPECT_TRUE(dest.GetWrittenRows().empty()) << c.what;
    }
    PatternImage dest(4);
    EXPECT_EQ(cache.Get(dest.accessor, IxaPoint(8, 6), 3), 6) << "the entry itself is still good";
}

TEST(PreviewCacheTest, LivesFromTheFirstRegistrationToTheUnregistration)
{
    ASSERT_EQ(GetMethodCount(), 0u);
    EXPECT_EQ(GetPreviewCache(), nullptr);
    RegisterMethod(NewDetailMethod(), nullptr);
    PreviewCache* cache = GetPreviewCache();
    ASSERT_NE(cache, nullptr);
    StoreKey(*cache, 1);
    RegisterMethod(NewKernelMethod(), nullptr);
    RegisterMethod(GetMethod(0), nullptr);
    EXPECT_EQ(GetPreviewCache(), cache) << "later registrations keep the one cache";
    EXPECT_EQ(cache->GetEntryCount(), 1u);

    UnregisterAllMethods();
    EXPECT_EQ(GetPreviewCache(), nullptr);
    // A new start begins with an empty cache; nothing of the old one survives.
    RegisterMethod(NewKernelMethod(), nullptr);
    ASSERT_NE(GetPreviewCache(), nullptr);
    EXPECT_EQ(GetPreviewCache()->GetEntryCount(), 0u);
    UnregisterAllMethods();
    EXPECT_EQ(GetPreviewCache(), nullptr);
}

// ---- A render through Filter::Run ----

// A resize method that takes part in the preview cache as every method does: it asks the cache for
// the leading rows, computes the rest one row at a time (polling the abort test per row), and stores
// the rows complete from the top.
class RowPatternMethod : public Filter {
public:
    void RegisterBuiltInPresets() override {}
    uint32_t GetCode() const override { return Code("rwpt"); }
    float GetPassProgress() override { return 0; }
    Filter* NewInstance() const override { return new RowPatternMethod; }
    wxString GetDisplayName() const override { return "Row Pattern"; }
    wxString GetId() const override { return "rowpattern"; }

    void Process(ImageAccessor&, const IxaRectF&, ImageAccessor& dest, const IxaRect& destRect, mnMethodJob& job,
                 bool usePreviewCache, uint32_t previewKey) override
    {
        usedCache = usePreviewCache;
        computedRows.clear();
        PreviewCache* cache = usePreviewCache ? GetPreviewCache() : nullptr;
        int32_t done = cache ? cache->Get(dest, IxaPoint(destRect.x, destRect.y), previewKey) : 0;
        cachedRows = done;
        const int b = dest.GetPixelFormat().GetBytesPerPixel();
        std::vector<uint8_t> row(size_t(destRect.width) * b);
        const int32_t fromCache = done;
        for (int32_t y = done; y < destRect.height; ++y) {
            if (job.TestAbort())
                break;
            for (int x = 0; x < destRect.width; ++x)
                for (int i = 0; i < b; ++i)
                    row[size_t(x) * b + i] = PatternByte(destRect.x + x, destRect.y + y, i, 3);
            dest.WriteRows(destRect.x, destRect.y + y, destRect.width, row.data(), nullptr);
            computedRows.push_back(y);
            done = y + 1;
        }
        if (cache && done > fromCache)
            cache->Store(dest, IxaRect(destRect.x, destRect.y, destRect.width, done), previewKey);
    }

    bool usedCache = false;
    int32_t cachedRows = -1;
    std::vector<int32_t> computedRows;
};

// What the resize document will hand to the key: its method, its source transform and its path.
class KeyedDocument : public mnPreviewKeySource {
public:
    uint32_t GetPreviewCacheKey(const IxaRectF& sourceRect, const IxaRect& destRect) const override
    {
        PreviewKeyInputs inputs;
        inputs.methodCode = method->GetCode();
        inputs.sourceRect = sourceRect;
        inputs.destRect = destRect;
        inputs.transformHash = transformHash;
        inputs.sourcePath = path;
        inputs.settingsHash = method->GetSettingsHash();
        return ComputePreviewCacheKey(inputs);
    }
    const Filter* method = nullptr;
    uint32_t transformHash = 0x1234;
    wxString path = "/photos/harbour.jpg";
};

class RenderJob : public mnMethodJob {
public:
    bool TestAbort() override { return ++polls > pollsBeforeAbort; }
    bool UsePreviewCache() override { return preview; }
    const mnPreviewKeySource* GetDocument() const override { return document; }

    bool preview = true;
    const mnPreviewKeySource* document = nullptr;
    int pollsBeforeAbort = 1 << 30;
    int polls = 0;
};

std::vector<int32_t> Range(int32_t from, int32_t to)
{
    std::vector<int32_t> rows;
    for (int32_t y = from; y < to; ++y)
        rows.push_back(y);
    return rows;
}

TEST(PreviewCacheRenderTest, AnInterruptedRenderContinuesFromItsFirstMissingRow)
{
    ScopedFakeRegistry registry;
    RowPatternMethod method;
    KeyedDocument document;
    document.method = &method;
    const IxaRectF source(0, 0, 10, 25);
    const IxaRect rect(2, 0, 12, 100);
    IxaImage complete(16, 100, kRgb32);
    {
        IxaImageAccessor out(&complete);
        RenderJob job;
        job.preview = false;
        method.Run(out, source, out, rect, job);
        ASSERT_FALSE(method.usedCache);
    }

    IxaImage image(16, 100, kRgb32);
    std::memset(image.GetPixels(), 0, size_t(image.GetByteSize()));
    IxaImageAccessor in(&image), out(&image);
    RenderJob interrupted;
    interrupted.document = &document;
    interrupted.pollsBeforeAbort = 40;
    method.Run(in, source, out, rect, interrupted);
    EXPECT_TRUE(method.usedCache);
    EXPECT_EQ(method.cachedRows, 0);
    EXPECT_EQ(method.computedRows, Range(0, 40));

    // The preview shows another area meanwhile; the next render of this one gets 40 rows back.
    std::memset(image.GetPixels(), 0, size_t(image.GetByteSize()));
    RenderJob resumed;
    resumed.document = &document;
    method.Run(in, source, out, rect, resumed);
    EXPECT_EQ(method.cachedRows, 40);
    EXPECT_EQ(method.computedRows, Range(40, 100));
    EXPECT_EQ(RectBytes(image, rect), RectBytes(complete, rect));

    // Complete now: a third render computes nothing and stores nothing again.
    std::memset(image.GetPixels(), 0, size_t(image.GetByteSize()));
    RenderJob again;
    again.document = &document;
    method.Run(in, source, out, rect, again);
    EXPECT_EQ(method.cachedRows, 100);
    EXPECT_TRUE(method.computedRows.empty());
    EXPECT_EQ(RectBytes(image, rect), RectBytes(complete, rect));
    EXPECT_EQ(GetPreviewCache()->GetEntryCount(), 1u);
}

TEST(PreviewCacheRenderTest, RunKeepsTheCacheOutWhenThereIsNone)
{
    ASSERT_EQ(GetPreviewCache(), nullptr) << "no method registered";
    RowPatternMethod method;
    KeyedDocument document;
    document.method = &method;
    IxaImage image(16, 8, kRgb32);
    IxaImageAccessor out(&image);
    RenderJob job;
    job.document = &document;
    method.Run(out, IxaRectF(0, 0, 4, 2), out, IxaRect(0, 0, 16, 8), job);
    EXPECT_FALSE(method.usedCache);
    EXPECT_EQ(method.computedRows, Range(0, 8));
}

TEST(PreviewCacheRenderTest, RendersOnSuccessiveRenderThreadsShareTheCache)
{
    // The preview renders on a thread of its own, one render at a time; each render may run on a new
    // thread, and what one stored the next one finds.
    ScopedFakeRegistry registry;
    KeyedDocument document;
    IxaImage image(16, 30, kRgb32);
    IxaImageAccessor out(&image);
    const IxaRect rect(0, 0, 16, 30);
    std::vector<int32_t> cached, computed;
    for (int render = 0; render < 3; ++render) {
        std::thread thread([&] {
            RowPatternMethod method;
            document.method = &method;
            RenderJob job;
            job.document = &document;
            job.pollsBeforeAbort = 10;
            method.Run(out, IxaRectF(0, 0, 8, 15), out, rect, job);
            cached.push_back(method.cachedRows);
            computed.push_back(int32_t(method.computedRows.size()));
        });
        thread.join();
    }
    EXPECT_EQ(cached, (std::vector<int32_t>{0, 10, 20}));
    EXPECT_EQ(computed, (std::vector<int32_t>{10, 10, 10}));
}

// ---- The key ----

PreviewKeyInputs BaseInputs()
{
    PreviewKeyInputs inputs;
    inputs.methodCode = Code("vtmx");
    inputs.sourceRect = IxaRectF(10.5f, 20.25f, 300, 200);
    inputs.destRect = IxaRect(0, 0, 1200, 800);
    inputs.transformHash = 0x5EED1234;
    inputs.sourcePath = "/photos/harbour-01.jpg";
    inputs.settingsHash = 0xCAFE0001;
    return inputs;
}

TEST(PreviewCacheKeyTest, EveryInputChangesTheKey)
{
    const struct {
        const char* what;
        void (*change)(PreviewKeyInputs&);
    } cases[] = {
        {"another method", [](PreviewKeyInputs& k) { k.methodCode = Code("vtxl"); }},
        {"source x", [](PreviewKeyInputs& k) { k.sourceRect.x += 0.25f; }},
        {"source y", [](PreviewKeyInputs& k) { k.sourceRect.y += 1; }},
        {"source width", [](PreviewKeyInputs& k) { k.sourceRect.width -= 0.5f; }},
        {"source height", [](PreviewKeyInputs& k) { k.sourceRect.height += 1; }},
        {"destination moved right by one pixel", [](PreviewKeyInputs& k) { k.destRect.x += 1; }},
        {"destination moved down by one pixel", [](PreviewKeyInputs& k) { k.destRect.y += 1; }},
        {"destination width", [](PreviewKeyInputs& k) { k.destRect.width += 1; }},
        {"destination height", [](PreviewKeyInputs& k) { k.destRect.height -= 1; }},
        {"crop, flip or rotation", [](PreviewKeyInputs& k) { k.transformHash ^= 1; }},
        {"source file, last character", [](PreviewKeyInputs& k) { k.sourcePath = "/photos/harbour-02.jpg"; }},
        {"no source file", [](PreviewKeyInputs& k) { k.sourcePath.clear(); }},
        {"enabled setting values", [](PreviewKeyInputs& k) { k.settingsHash += 1; }},
    };
    const uint32_t base = ComputePreviewCacheKey(BaseInputs());
    EXPECT_EQ(ComputePreviewCacheKey(BaseInputs()), base) << "same inputs, same key";
    std::vector<uint32_t> keys{base};
    for (const auto& c : cases) {
        PreviewKeyInputs inputs = BaseInputs();
        c.change(inputs);
        const uint32_t key = ComputePreviewCacheKey(inputs);
        EXPECT_NE(key, base) << c.what;
        for (uint32_t other : keys)
            EXPECT_NE(key, other) << c.what << " collides with another case";
        keys.push_back(key);
    }
}

TEST(PreviewCacheKeyTest, OnlyEnabledSettingsReachTheKey)
{
    ScopedFakeRegistry registry;
    std::unique_ptr<Filter> method(CreateMethod(2));  // the switch and its two numbers
    ASSERT_NE(method, nullptr);
    PreviewKeyInputs inputs = BaseInputs();
    auto key = [&] {
        inputs.settingsHash = method->GetSettingsHash();
        return ComputePreviewCacheKey(inputs);
    };
    const uint32_t enabled = key();
    method->SetSettingValue(kIntensity, method->GetSettingValue(kIntensity) + 1);
    const uint32_t changed = key();
    EXPECT_NE(changed, enabled) << "an enabled value";

    method->SetSettingState(kIntensity, 0);
    const uint32_t disabled = key();
    method->SetSettingValue(kIntensity, method->GetSettingValue(kIntensity) + 1);
    EXPECT_EQ(key(), disabled) << "a disabled value";
}

TEST(PreviewCacheKeyTest, NonAsciiPathsStayApartInTheCLocale)
{
    // Two names that differ only in their last, non-ASCII character.
    const wxString first = wxString::FromUTF8("/home/jürgen/Urlaub/Bucht-\xC3\xA4");   // ä
    const wxString second = wxString::FromUTF8("/home/jürgen/Urlaub/Bucht-\xC3\xB6");  // ö
    ASSERT_NE(first, second);
    PreviewKeyInputs a = BaseInputs(), b = BaseInputs();
    a.sourcePath = first;
    b.sourcePath = second;

    uint32_t keyA = 0, keyB = 0, keyAgain = 0;
    {
        testsupport::ScopedLocale locale("C");
        ASSERT_TRUE(locale.ok());
        // The C library's conversion cannot spell these names here; a key built on it would give
        // every such file the same key.
        EXPECT_EQ(first.mb_str(wxConvLibc).length(), 0u);
        EXPECT_EQ(second.mb_str(wxConvLibc).length(), 0u);
        keyA = ComputePreviewCacheKey(a);
        keyB = ComputePreviewCacheKey(b);
        keyAgain = ComputePreviewCacheKey(a);
    }
    EXPECT_NE(keyA, keyB);
    EXPECT_EQ(keyA, keyAgain);

    PreviewKeyInputs none = BaseInputs();
    none.sourcePath.clear();
    EXPECT_NE(keyA, ComputePreviewCacheKey(none)) << "a non-ASCII name still enters the key";

    // The key does not depend on the locale at all.
    testsupport::ScopedLocale utf8("C.UTF-8");
    if (utf8.ok()) {
        EXPECT_EQ(ComputePreviewCacheKey(a), keyA);
        EXPECT_EQ(ComputePreviewCacheKey(b), keyB);
    }
}

}  // namespace
