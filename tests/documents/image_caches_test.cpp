/*
 * Runs the image caches and the line cache against tiny files whose decoder copies rows from
 * images held in memory. A test puts an image in g_sources, writes a file holding its index and
 * prepares a cache for a FakeImage with that path; the decoder looks the index up again and hands
 * out the rows. Pixels are then compared with the source, while the decode, reset and request
 * records tell whether work was repeated. The opened-image list, the sources and the test limits
 * outlive a single test, so the fixture clears them around each one.
 */
#include "documents/image_caches.h"

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "foundation/byte_streams.h"
#include "image/codec.h"
#include "image/codec_registry.h"
#include "image/ixa_image.h"
#include "image/pixel_row.h"
#include "support/test_support.h"

namespace {

// ---- A codec that decodes in-memory images ---------------------------------------------------------
// A tiny file names one of the images below; the decoder hands out its rows. It stands where a real
// format would, so the caches run their whole road (file, probing, decoder, rows) without a disk image.

const char kMagic[8] = {'M', 'G', 'C', 'A', 'C', 'H', 'E', '1'};
// Owns the images until TearDown deletes them. A file stores a position in this vector, so the
// order of AddSource calls decides which image a file names.
std::vector<IxaImage*> g_sources;
// Goes up once per started decode, which lets a test tell a cache hit (no change) from a second
// decode.
int g_decodeCount = 0;

// Reads a 16-byte file: the 8 magic bytes, then the source index and the failing row, 4 bytes each
// in the machine's own byte order, just as WriteSourceFile lays them out.
class MemorySourceDecoder : public FormatDecoder {
public:
    bool Open(int flags) override
    {
        char magic[8] = {};
        uint32_t index = 0;
        // A short read counts as a mismatch, so a missing header and foreign content are both
        // turned down before the index is read.
        if (m_file->Read(magic, 8) != 8 || std::memcmp(magic, kMagic, 8) != 0)
            return false;
        // The index is checked against the vector before it is used below; a file naming an image
        // that is not registered is refused rather than read out of bounds.
        if (m_file->Read(&index, 4) != 4 || m_file->Read(&m_failAtRow, 4) != 4 || index >= g_sources.size())
            return false;
        m_source = g_sources[index];
        // A probe only asks whether the file is recognised, so size and format are announced for
        // real opens alone.
        if (flags != kOpenProbe)
            SetImageInfo(m_source->GetWidth(), m_source->GetHeight(), m_source->GetFormat());
        return true;
    }
    bool BeginDecoding() override
    {
        ++g_decodeCount;
        return true;
    }
    bool ReadRows(int index, PixelRow& row) override
    {
        // Rows count from 0, so the default of -1 never matches and the decode runs to the end.
        // With 4, rows 0 to 3 succeed and row 4 reports the error, leaving the caller with a
        // partly filled image.
        if (index == m_failAtRow)
            return ReportError(-2, "damaged row");
        // The byte count comes from the destination row, so the copy relies on that row having the
        // source's width and format, as announced in Open.
        std::memcpy(row.GetData(), m_source->GetRow(index), row.GetByteCount());
        return true;
    }

private:
    const IxaImage* m_source = nullptr;
    int32_t m_failAtRow = -1;
};

class MemorySourceCodec : public FormatCodec {
public:
    string GetName() const override { return "Cache test source"; }
    string GetExtension() const override { return "mgcache"; }
    // Each call gives a fresh decoder, so the source and failing row read from one file never
    // carry over to another.
    FormatDecoder* CreateDecoder() const override { return new MemorySourceDecoder(); }
};

// A plain function, because RegisterCodec takes a factory rather than a codec object.
FormatCodec* MakeMemorySourceCodec()
{
    return new MemorySourceCodec();
}

// Rows whose every byte depends on position, so a row or column out of place shows.
IxaImage* MakeSource(int width, int height, PixelFormat format)
{
    IxaImage* image = IxaImage::New(width, height, format);
    // Bits are rounded up to whole bytes: 1000 pixels of 24 bits give (24000 + 7) / 8 = 3000. The
    // width is widened before multiplying so that the product is formed in 64 bits.
    const int64_t rowBytes = (int64_t(width) * format.GetBitsPerPixel() + 7) / 8;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image->GetRow(y);
        // Values wrap at 256, and i * 7 and y * 13 alone would repeat every 256 bytes or rows. The
        // shifted terms break that: in row 0, byte 0 is 0 while byte 256 is 1792 + 1, stored as 1;
        // byte 0 of row 256 is 3328 + 3, stored as 3.
        for (int64_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<uint8_t>(i * 7 + y * 13 + (i >> 8) + (y >> 8) * 3);
    }
    return image;
}

// A file naming source `index`; the decoder fails at `failAtRow` (-1: never).
std::string WriteSourceFile(const testsupport::TempDir& dir, const std::string& name, uint32_t index,
                            int32_t failAtRow = -1)
{
    // The length is passed because the magic array has no terminating zero.
    std::string bytes(kMagic, 8);
    bytes.append(reinterpret_cast<const char*>(&index), 4);
    bytes.append(reinterpret_cast<const char*>(&failAtRow), 4);
    const std::string path = dir.File(name);
    testsupport::WriteFileBytes(path, bytes);
    return path;
}

// The source image as the caches see it: untransformed lines copied from the image cache.
class FakeImage : public ImageCacheClient {
public:
    FakeImage(const std::string& path, PixelFormat lineFormat, uint32_t width)
        : m_path(wxString::FromUTF8(path.c_str())), m_lineFormat(lineFormat), m_width(width)
    {
    }
    wxString GetCachePath() const override { return m_path; }
    wxString GetCacheInputFormat() const override { return m_inputFormat; }
    PixelFormat GetCacheLineFormat() const override { return m_lineFormat; }
    // Called from a cache's Prepare; the counter shows how often the lines were thrown away. Setup
    // gets the current m_lineFormat, so a test may change that field between two calls.
    void ResetLineCache() override
    {
        ++m_resets;
        GetLineCache().Setup(m_width, m_lineFormat, 0);
    }
    // Every request is recorded first, exactly as the line cache rewrote it, so tests can see
    // which pixels were considered missing. The pixels then come from m_cache if one is set,
    // otherwise from a computed pattern.
    void ProduceLine(uint32_t x, uint32_t line, uint32_t count, uint8_t* destination) override
    {
        m_produced.push_back({x, line, count});
        const int bpp = m_lineFormat.GetBitsPerPixel();
        if (m_cache) {
            const uint8_t* source = m_cache->GetPixelAddress(int(x), int(line), count);
            // A failed ASSERT returns from this function, so the copy below never reads from a
            // null address.
            ASSERT_NE(source, nullptr);
            // Exact for formats with whole bytes per pixel: 50 pixels of 48 bits are 300 bytes.
            std::memcpy(destination, source, size_t(count) * bpp / 8);
        } else {
            // 32-bit lines that name their own line and column.
            auto* out = reinterpret_cast<uint32_t*>(destination);
            for (uint32_t i = 0; i < count; ++i)
                out[i] = (line << 16) | (x + i);
        }
    }

    wxString m_path;
    wxString m_inputFormat;
    PixelFormat m_lineFormat;
    uint32_t m_width;
    // Not owned. Null selects the computed pattern in ProduceLine, so line cache tests need
    // neither file nor decoder.
    ImageCache* m_cache = nullptr;
    int m_resets = 0;
    std::vector<LineRequest> m_produced;
};

// Takes over as the wxLog target for its own lifetime and gathers all text in one string. Scopes
// must nest, since the destructor puts back the target that was active at construction.
class CapturedLog : public wxLog {
public:
    // SetActiveTarget returns the target it replaces, which is what the destructor needs later.
    CapturedLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~CapturedLog() override { wxLog::SetActiveTarget(m_previous); }
    wxString m_text;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { m_text += text + "\n"; }

private:
    wxLog* m_previous;
};

// Shares one codec registration among all tests of the suite and gives each test its own temporary
// directory and an empty list of opened images.
class ImageCachesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RegisterCodec(MakeMemorySourceCodec);
    }
    static void TearDownTestSuite()
    {
        // Counts down so that deleting an entry does not shift the ones still to be visited. The
        // test comes before the decrement, so the unsigned index runs from Count() - 1 to 0 and an
        // empty registry is left at once.
        for (uint64_t i = CodecRegistry.Count(); i-- > 0;)
            if (dynamic_cast<MemorySourceCodec*>(CodecRegistry.Get(i)))
                CodecRegistry.DeleteAt(i);
    }
    void SetUp() override
    {
        // The list is global; an image left in it by another test would turn an expected decode
        // into a hit.
        GetCachedImageList().Clear();
        GetCachedImageList().SetMaxBytes(CachedImageList::kDefaultMaxBytes);
        g_decodeCount = 0;
    }
    void TearDown() override
    {
        GetCachedImageList().Clear();
        // The vector holds raw pointers, so the images are deleted one by one before clear() drops
        // the addresses.
        for (IxaImage* image : g_sources)
            delete image;
        g_sources.clear();
        // These overrides are not tied to the fixture object. A limit of 1000 bytes left behind
        // would send small images of later tests to the striped cache.
        SetWholeImageByteLimitForTesting(0);
        LineImage::FailStripAllocationForTesting(0);
    }
    // Returns the index to write into the source file. Tests call it inside the WriteSourceFile
    // arguments, so the image is registered before the file that names it exists.
    uint32_t AddSource(int width, int height, PixelFormat format)
    {
        g_sources.push_back(MakeSource(width, height, format));
        return uint32_t(g_sources.size() - 1);
    }
    testsupport::TempDir m_dir;
};

// ---- Merging requests into a slot ----------------------------------------------------------------

TEST(LineCacheInfoTest, MergeCasesRewriteTheRequestToWhatIsMissing)
{
    // One row gives the slot's state before the merge, the request, and then what Merge must
    // return, how it must rewrite the request and what span the slot must record.
    struct Case {
        const char* what;
        int32_t heldLine;  // -1 empty
        uint32_t heldFirst, heldCount;
        LineRequest request;
        bool produce;
        LineRequest rewritten;
        bool refillAll;
        uint32_t recordFirst, recordCount;
    };
    // A slot records one unbroken span. With 10 to 19 held, a request for 0 to 4 is widened to 0
    // to 9, so the record becomes 0 to 19 without a hole. A request for 15 to 24 shrinks to 20 to
    // 24 and extends the record to 10 to 24. A request starting at 20 or later replaces the span,
    // even when it touches it.
    const Case cases[] = {
        {"empty slot takes the request", -1, 0, 0, {10, 5, 10}, true, {10, 5, 10}, false, 10, 10},
        {"another line is replaced", 4, 0, 50, {10, 5, 10}, true, {10, 5, 10}, false, 10, 10},
        {"held span covers the request", 5, 10, 10, {12, 5, 5}, false, {12, 5, 5}, false, 10, 10},
        {"exactly the held span", 5, 10, 10, {10, 5, 10}, false, {10, 5, 10}, false, 10, 10},
        {"request around the held span", 5, 10, 10, {0, 5, 30}, true, {0, 5, 10}, true, 0, 20},
        {"request before, with a gap", 5, 10, 10, {0, 5, 5}, true, {0, 5, 10}, false, 0, 20},
        {"request just before", 5, 10, 10, {5, 5, 5}, true, {5, 5, 5}, false, 5, 15},
        {"request after the held span", 5, 10, 10, {30, 5, 10}, true, {30, 5, 10}, false, 30, 10},
        {"request just after", 5, 10, 10, {20, 5, 3}, true, {20, 5, 3}, false, 20, 3},
        {"starts before, ends inside", 5, 10, 10, {5, 5, 10}, true, {5, 5, 5}, false, 5, 15},
        {"starts inside, ends after", 5, 10, 10, {15, 5, 10}, true, {20, 5, 5}, false, 10, 15},
        {"zero count produces nothing", 5, 10, 10, {40, 5, 0}, false, {40, 5, 0}, false, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineCacheInfo slot;
        slot.m_lineIndex = c.heldLine;
        slot.m_first = c.heldFirst;
        slot.m_count = c.heldCount;
        // Merge rewrites its argument, so it gets a copy and the table keeps the original for the
        // line check below.
        LineRequest request = c.request;
        bool refillAll = false;
        EXPECT_EQ(slot.Merge(request, refillAll), c.produce);
        EXPECT_EQ(request.x, c.rewritten.x);
        EXPECT_EQ(request.count, c.rewritten.count);
        EXPECT_EQ(refillAll, c.refillAll);
        EXPECT_EQ(slot.m_first, c.recordFirst);
        EXPECT_EQ(slot.m_count, c.recordCount);
        // Only a merge that calls for work must leave the requested line in the slot. The signed
        // index is cast because -1 marks an empty slot while request lines are unsigned.
        if (c.produce) {
            EXPECT_EQ(uint32_t(slot.m_lineIndex), c.request.line);
        }
    }
}

// ---- Line cache ---------------------------------------------------------------------------------------

TEST_F(ImageCachesTest, LineCacheProducesOnlyWhatIsMissing)
{
    // No m_cache is set, so ProduceLine writes the line and column pattern that the lambda below
    // checks.
    FakeImage image("unused", PixelFormat(21), 100);
    LineCache& cache = GetLineCache();
    ASSERT_TRUE(cache.Setup(100, PixelFormat(21), 0));
    EXPECT_EQ(cache.GetCount(), LineCache::kMaxSlots);  // 400-byte lines: the budget holds more than 4096

    // Asks for one span, checks every returned pixel and gives back the requests that reached
    // ProduceLine. An empty result means the line cache already held the span.
    auto get = [&](uint32_t x, uint32_t line, uint32_t count) {
        image.m_produced.clear();
        const uint8_t* p = cache.GetLine(image, {x, line, count});
        EXPECT_NE(p, nullptr);
        // The address belongs to pixel x, not to the line start, hence x + i. EXPECT_NE does not
        // stop the lambda, so p is tested again here.
        for (uint32_t i = 0; p && i < count; ++i) {
            EXPECT_EQ(reinterpret_cast<const uint32_t*>(p)[i], (line << 16) | (x + i));
        }
        // The lambda returns a copy, so the next call's clear() leaves an earlier result intact.
        return image.m_produced;
    };
    get(10, 3, 10);
    auto produced = get(0, 3, 30);  // around: the gap before, then all of it again
    ASSERT_EQ(produced.size(), 2u);
    EXPECT_EQ(produced[0].x, 0u);
    EXPECT_EQ(produced[0].count, 10u);
    EXPECT_EQ(produced[1].x, 0u);
    EXPECT_EQ(produced[1].count, 30u);
    const LineCacheInfo* slot = cache.GetSlotInfo(3);
    EXPECT_EQ(slot->m_first, 0u);
    // Although 0 to 29 was refilled, the record is only the gap plus the old span, 0 to 19. Asking
    // for 20 to 29 later would therefore produce it again.
    EXPECT_EQ(slot->m_count, 20u);
    EXPECT_TRUE(get(5, 3, 10).empty());  // held now

    get(10, 4, 10);
    produced = get(30, 4, 10);
    ASSERT_EQ(produced.size(), 1u);
    EXPECT_EQ(produced[0].x, 30u);
    // The new span does not touch 10 to 19, so the older pixels are forgotten instead of recording
    // a span with a hole.
    EXPECT_EQ(cache.GetSlotInfo(4)->m_first, 30u);
    EXPECT_EQ(cache.GetSlotInfo(4)->m_count, 10u);

    // Lines l and l + slots share a slot: asking for one after the other produces l again.
    get(0, 7, 10);
    get(0, 7 + LineCache::kMaxSlots, 10);
    EXPECT_EQ(get(0, 7, 10).size(), 1u);
}

TEST_F(ImageCachesTest, LineCacheRefusesHostileRequests)
{
    FakeImage image("unused", PixelFormat(21), 50);
    LineCache& cache = GetLineCache();
    ASSERT_TRUE(cache.Setup(50, PixelFormat(21), 0));

    EXPECT_EQ(cache.GetLine(image, {50, 0, 1}), nullptr);           // starts at the line end
    // In 32 bits x + count wraps to 0 here, so a check of the sum alone would let this through;
    // the start must be compared with the width by itself.
    EXPECT_EQ(cache.GetLine(image, {0xFFFFFFFF, 0, 1}), nullptr);
    EXPECT_EQ(cache.GetLine(image, {0, 0x80000000u, 1}), nullptr);  // no such line index
    image.m_produced.clear();
    EXPECT_NE(cache.GetLine(image, {10, 1, 0}), nullptr);            // zero count: an address, no work
    EXPECT_TRUE(image.m_produced.empty());
    // 40 + 0xFFFFFFFF wraps to 39, so the count has to be cut by the room left, 50 - 40 = 10,
    // without forming that sum.
    EXPECT_NE(cache.GetLine(image, {40, 2, 0xFFFFFFFF}), nullptr);  // shortened to the line end
    ASSERT_EQ(image.m_produced.size(), 1u);
    EXPECT_EQ(image.m_produced[0].count, 10u);

    // An empty format leaves no width; nothing is handed out until a real set-up.
    cache.Setup(50, PixelFormat(), 0);
    EXPECT_EQ(cache.GetLine(image, {0, 0, 1}), nullptr);
    cache.Setup(0, PixelFormat(21), 0);
    EXPECT_EQ(cache.GetLine(image, {0, 0, 1}), nullptr);
}

TEST_F(ImageCachesTest, LineWiderThanTheBudgetStillGetsOneSlot)
{
    FakeImage image("unused", PixelFormat(21), 1000);
    LineCache& cache = GetLineCache();
    // A line takes 4000 bytes and the budget is 100, which would divide to no slots at all; one is
    // kept so that lines can still be served.
    ASSERT_TRUE(cache.Setup(1000, PixelFormat(21), 100));
    EXPECT_EQ(cache.GetCount(), 1u);
    EXPECT_NE(cache.GetLine(image, {0, 9, 1000}), nullptr);
    // The line cache outlives the test and SetUp does not touch its budget, so the tiny one is
    // replaced before other tests run.
    ASSERT_TRUE(cache.Setup(1000, PixelFormat(21), LineCache::kDefaultByteBudget));
    EXPECT_EQ(cache.GetByteBudget(), LineCache::kDefaultByteBudget);
}

// ---- Striped images -------------------------------------------------------------------------------

TEST_F(ImageCachesTest, LineImageStripsAndAddresses)
{
    // 24-bit RGB, 1000 wide: 3000-byte rows, (3000 + 0x40000) / 3000 = 88 rows per strip.
    const struct {
        // The strip count is height / 88 + 1 in whole numbers: 87 rows give 1, but 88 already give
        // 2 and 176 give 3, so an exact multiple gets one strip more than its rows need.
        int height;
        uint64_t strips;
    } cases[] = {{1, 1}, {87, 1}, {88, 2}, {176, 3}, {177, 3}};
    for (const auto& c : cases) {
        std::unique_ptr<LineImage> image(LineImage::New(1000, c.height, PixelFormat(20)));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetRowBytes(), 3000u);
        EXPECT_EQ(image->GetLinesPerStrip(), 88u);
        EXPECT_EQ(image->GetStripCount(), c.strips) << c.height;
        // Pixel 5 lies 5 * 3 = 15 bytes into its row, checked on the last row to reach the last
        // used strip.
        EXPECT_EQ(image->GetPixelAddress(5, c.height - 1) - image->GetRowAddress(c.height - 1), 15);
        EXPECT_EQ(image->GetPixelAddress(0, c.height), nullptr);
        EXPECT_EQ(image->GetPixelAddress(1000, 0), nullptr);
        EXPECT_EQ(image->GetPixelAddress(-1, 0), nullptr);
    }
    std::unique_ptr<LineImage> two(LineImage::New(1000, 100, PixelFormat(20)));
    // Row 88 opens the second strip and row 89 follows it by 3000 bytes; pixel 2 adds 6. Both
    // addresses are taken from one strip, as separate strips have no fixed distance.
    EXPECT_EQ(two->GetPixelAddress(2, 89) - two->GetRowAddress(88), 3000 + 6);
}

TEST_F(ImageCachesTest, LineImageAllocationFailuresAreClean)
{
    const struct {
        const char* what;
        int width, height, formatId;
        // Counted from 1, with 0 for no forced failure. A 1000 x 1000 image has 12 strips, so
        // failing the fifth leaves four already allocated when New must give up.
        uint64_t failStrip;
    } cases[] = {
        {"zero width", 0, 10, 20, 0},
        {"zero height", 10, 0, 20, 0},
        {"negative size", -5, 10, 20, 0},
        {"empty format", 10, 10, 0, 0},
        {"more than the machine holds", 1000000, 1000000, 28, 0},
        {"first strip fails", 1000, 1000, 20, 1},
        {"a later strip fails", 1000, 1000, 20, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every row, so a failure asked for by one case does not reach the next.
        LineImage::FailStripAllocationForTesting(c.failStrip);
        EXPECT_EQ(LineImage::New(c.width, c.height, PixelFormat(c.formatId)), nullptr);
    }
}

TEST_F(ImageCachesTest, CacheChoiceFollowsTheDecodedSize)
{
    qm::BasicImageInfo info;
    // 0x800000 pixels of 4 bytes reach the limit exactly, and that already counts as large. The
    // next case is one pixel, or 4 bytes, smaller and stays whole.
    info.SetSizeAndFormat(0x800000, 1, PixelFormat(21));  // exactly 0x2000000 bytes
    EXPECT_EQ(&ChooseImageCache(info), &GetLineImageCache());
    info.SetSizeAndFormat(0x800000 - 1, 1, PixelFormat(21));
    EXPECT_EQ(&ChooseImageCache(info), &GetIxaImageCache());
    // 6000 * 3000 * 6 bytes are 108,000,000, well past the limit of 33,554,432.
    info.SetSizeAndFormat(6000, 3000, PixelFormat(25));
    EXPECT_EQ(&ChooseImageCache(info), &GetLineImageCache());
}

// ---- Image caches end to end -------------------------------------------------------------------------

// A 16-bit 6000 x 3000 source is past the whole-image limit, goes striped and comes back exactly.
TEST_F(ImageCachesTest, LargeSourceTakesTheStripedPathAndKeepsEveryPixel)
{
    const PixelFormat format(25);
    const uint32_t index = AddSource(6000, 3000, format);
    const std::string path = WriteSourceFile(m_dir, "large.mgc", index);
    const IxaImage& source = *g_sources[index];

    qm::BasicImageInfo info;
    info.SetSizeAndFormat(6000, 3000, format);
    ImageCache& cache = ChooseImageCache(info);
    ASSERT_EQ(&cache, &GetLineImageCache());

    FakeImage image(path, format, 6000);
    // Set before any line is asked for, so ProduceLine copies decoded pixels instead of its
    // pattern.
    image.m_cache = &cache;
    ASSERT_TRUE(cache.Prepare(image, true));
    EXPECT_EQ(cache.GetWidth(), 6000);
    EXPECT_EQ(cache.GetHeight(), 3000);
    EXPECT_TRUE(cache.GetPixelFormat().IsSameAs(format));
    for (int y = 0; y < 3000; ++y) {
        const uint8_t* row = cache.GetPixelAddress(0, y, 6000);
        ASSERT_NE(row, nullptr);
        // A row is 6000 pixels of 6 bytes, 36000 in all. ASSERT stops at the first wrong row
        // instead of reporting thousands.
        ASSERT_EQ(std::memcmp(row, source.GetRow(y), 36000), 0) << "row " << y;
    }
    // Through the line cache too, at the first, a middle and the last line, in pieces.
    for (uint32_t line : {0u, 1499u, 2999u}) {
        const uint8_t* a = GetLineCache().GetLine(image, {100, line, 50});
        // The first request left only 100 to 149 in the slot, so this one surrounds the held span
        // and takes the refill path; the whole line must still match the source.
        const uint8_t* b = GetLineCache().GetLine(image, {0, line, 6000});
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::memcmp(b, source.GetRow(int(line)), 36000), 0);
    }
    // Reads outside the decoded image give no address.
    EXPECT_EQ(cache.GetPixelAddress(0, 3000, 1), nullptr);
    EXPECT_EQ(cache.GetPixelAddress(0, -1, 1), nullptr);
    // The start is inside, but 5999 + 2 passes the width of 6000; the whole span must fit, not
    // just its first pixel.
    EXPECT_EQ(cache.GetPixelAddress(5999, 0, 2), nullptr);
    EXPECT_EQ(cache.GetPixelAddress(-1, 0, 1), nullptr);
    EXPECT_NE(cache.GetPixelAddress(5999, 2999, 1), nullptr);
}

TEST_F(ImageCachesTest, OpenedImageListKeepsOnlyWhatTheBudgetAllows)
{
    // Even with no budget the newest image stays, or Prepare could not hand out pixels; each new
    // image pushes the previous one out.
    GetCachedImageList().SetMaxBytes(0);
    const std::string a = WriteSourceFile(m_dir, "a.mgc", AddSource(40, 30, PixelFormat(20)));
    const std::string b = WriteSourceFile(m_dir, "b.mgc", AddSource(20, 10, PixelFormat(21)));
    IxaImageCache& cache = GetIxaImageCache();
    FakeImage imageA(a, PixelFormat(20), 40), imageB(b, PixelFormat(21), 20);

    ASSERT_TRUE(cache.Prepare(imageA, false));
    EXPECT_EQ(g_decodeCount, 1);
    // The last row, 40 pixels of 3 bytes, shows that decoding ran to the end.
    EXPECT_EQ(std::memcmp(cache.GetPixelAddress(0, 29, 40), g_sources[0]->GetRow(29), 120), 0);
    ASSERT_TRUE(cache.Prepare(imageA, true));  // unchanged file: taken from the list
    EXPECT_EQ(g_decodeCount, 1);
    ASSERT_TRUE(cache.Prepare(imageB, false));
    EXPECT_EQ(g_decodeCount, 2);
    ASSERT_EQ(GetCachedImageList().Count(), 1u);
    EXPECT_EQ(GetCachedImageList().GetBytesInUse(), 20u * 10 * 4);
    ASSERT_TRUE(cache.Prepare(imageA, false));  // evicted: decoded again
    EXPECT_EQ(g_decodeCount, 3);
    // Pixel 3 starts at byte 9 of its row, and one pixel is 3 bytes.
    EXPECT_EQ(std::memcmp(cache.GetPixelAddress(3, 7, 1), g_sources[0]->GetRow(7) + 9, 3), 0);

    // Emptying the list must not leave the entry pointing at freed pixels.
    GetCachedImageList().Clear();
    EXPECT_EQ(cache.GetPixelAddress(0, 0, 1), nullptr);
    ASSERT_TRUE(cache.Prepare(imageA, false));
    EXPECT_EQ(g_decodeCount, 4);
    EXPECT_NE(cache.GetPixelAddress(0, 0, 1), nullptr);
}

TEST_F(ImageCachesTest, LineCacheIsResetOnlyWhenItServesAnotherImageOrFormat)
{
    // Brings the limit down so that 100 x 50 x 4 = 20000 bytes go striped and 10 x 10 x 4 = 400
    // bytes stay whole, without large images.
    SetWholeImageByteLimitForTesting(1000);
    const std::string large = WriteSourceFile(m_dir, "large.mgc", AddSource(100, 50, PixelFormat(21)));
    const std::string small = WriteSourceFile(m_dir, "small.mgc", AddSource(10, 10, PixelFormat(21)));
    FakeImage b(large, PixelFormat(21), 100), a(small, PixelFormat(21), 10);
    qm::BasicImageInfo info;
    info.SetSizeAndFormat(100, 50, PixelFormat(21));
    ImageCache& striped = ChooseImageCache(info);
    info.SetSizeAndFormat(10, 10, PixelFormat(21));
    ImageCache& whole = ChooseImageCache(info);
    ASSERT_NE(&striped, &whole);
    b.m_cache = &striped;
    a.m_cache = &whole;

    ASSERT_TRUE(striped.Prepare(b, false));
    EXPECT_EQ(b.m_resets, 1);
    ASSERT_TRUE(striped.Prepare(b, false));  // same image, same format: lines kept
    EXPECT_EQ(b.m_resets, 1);
    ASSERT_TRUE(whole.Prepare(a, false));
    const uint8_t* lineOfA = GetLineCache().GetLine(a, {0, 0, 10});
    ASSERT_NE(lineOfA, nullptr);
    ASSERT_TRUE(striped.Prepare(b, false));  // found, but the line cache served A meanwhile
    EXPECT_EQ(b.m_resets, 2);
    // One decode each for A and B: coming back to B resets the lines but uses the striped image
    // still held.
    EXPECT_EQ(g_decodeCount, 2);
    const uint8_t* lineOfB = GetLineCache().GetLine(b, {0, 0, 100});
    EXPECT_EQ(std::memcmp(lineOfB, g_sources[0]->GetRow(0), 400), 0);

    b.m_lineFormat = PixelFormat(20);  // another line format with the same path
    ASSERT_TRUE(striped.Prepare(b, false));
    EXPECT_EQ(b.m_resets, 3);
}

TEST_F(ImageCachesTest, SourcesThatCannotBeOpenedFailCleanly)
{
    SetWholeImageByteLimitForTesting(1000);
    const std::string good = WriteSourceFile(m_dir, "good.mgc", AddSource(10, 10, PixelFormat(21)));
    const std::string damaged = WriteSourceFile(m_dir, "damaged.mgc", AddSource(10, 10, PixelFormat(21)), 4);
    // 20000 bytes with a limit of 1000, failing at row 30 of 50, so the striped cache meets the
    // error after many good rows.
    const std::string bigDamaged =
        WriteSourceFile(m_dir, "bigdamaged.mgc", AddSource(100, 50, PixelFormat(21)), 30);
    testsupport::WriteFileBytes(m_dir.File("unknown.bin"), "not an image");

    const struct {
        const char* what;
        std::string path;
        bool striped;
    } cases[] = {
        {"missing file", m_dir.File("missing.mgc"), false},
        {"unrecognised content", m_dir.File("unknown.bin"), false},
        {"row fails part way, whole", damaged, false},
        {"row fails part way, striped", bigDamaged, true},
        {"missing file, striped", m_dir.File("missing.mgc"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The two caches have different types, so both branches are cast to the common base to
        // form one reference.
        ImageCache& cache = c.striped ? static_cast<ImageCache&>(GetLineImageCache())
                                      : static_cast<ImageCache&>(GetIxaImageCache());
        FakeImage ok(good, PixelFormat(21), 10), bad(c.path, PixelFormat(21), 10);
        // A good image comes first, so the checks below also show that a failed Prepare drops what
        // was held instead of leaving the old pixels reachable.
        ASSERT_TRUE(cache.Prepare(ok, true));
        // Created only now, so its text holds nothing from preparing the good image.
        CapturedLog log;
        EXPECT_FALSE(cache.Prepare(bad, false));
        EXPECT_NE(log.m_text.Find(wxString::Format("Could not open file '%s'.", bad.m_path)), wxNOT_FOUND)
            << log.m_text;
        EXPECT_TRUE(cache.GetEntry(0)->GetPath().empty());  // a later Prepare never matches it
        EXPECT_EQ(cache.GetPixelAddress(0, 0, 1), nullptr);
        EXPECT_FALSE(cache.Prepare(bad, false));            // tried again, fails again
    }
    // A failed entry has an empty path, so an image without a path must not be taken for a match
    // with it.
    FakeImage nameless("", PixelFormat(21), 10);
    EXPECT_FALSE(GetIxaImageCache().Prepare(nameless, false));
}

}  // namespace
