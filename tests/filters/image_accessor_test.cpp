/*
 * Exercises the base accessor's edge mapping, line caches and row-buffer writes over a synthetic
 * image that stores nothing and computes each pixel from its own coordinates. A test therefore
 * recognises which image pixel landed in which place, while the log of ReadRows calls shows how
 * much work the accessor did to deliver it. Most tests set the edge modes or format, ask for a
 * line or block, compare the pixels and then empty the log, so that the next count starts from
 * zero. The last two tests run threads against one accessor: one over a real image with a cache
 * per filter key, the other on the working format alone.
 */
#include "filters/image_accessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "filters/ixa_image_accessor.h"
#include "image/ixa_image.h"

namespace {

// Filters are only keys to the accessor; distinct addresses are all the tests need.
char s_filterKeys[512];
// The pointer serves as an address to compare and must not be called through, since no filter
// object stands behind it. The index must stay below 512; the thread test goes highest, with 8 *
// 40 - 1 = 319.
GfxFilter* Key(int i)
{
    return reinterpret_cast<GfxFilter*>(&s_filterKeys[i]);
}

// Pixel (x, y) of the synthetic image: both coordinates readable from any pixel that was delivered.
uint32_t PatternValue(int x, int y)
{
    // The row sits in the upper 16 bits and the column in the lower, so (3, 2) gives 0x00020003.
    // Nothing is masked, so this is unambiguous only while both coordinates lie in 0 .. 65535.
    return uint32_t(y) << 16 | uint32_t(x);
}

// The arguments of one recorded call; reads and writes share this type.
struct ReadCall {
    int x, y, count;
};

// An accessor over a synthetic image that records every ReadRows and WriteRows and checks that its
// callers keep the reading contract (row and segment inside the image).
class PatternAccessor : public ImageAccessor {
public:
    PatternAccessor(int width, int height) : m_width(width), m_height(height) {}

    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }

    void ReadRows(int x, int y, int count, void* destination, GfxFilter*) override
    {
        {
            // The lock covers only the read log. WriteRows appends to its own logs without it, so
            // writes must come from one thread at a time.
            std::lock_guard<std::mutex> hold(m_callsLock);
            m_reads.push_back({x, y, count});
        }
        // The sum is formed in 64 bits, because x + count near INT_MAX would overflow an int and
        // could pass as inside. A breach is only counted here, and a test sees it when it compares
        // the counter with 0.
        if (y < 0 || y >= m_height || x < 0 || count < 0 || int64_t(x) + count > m_width)
            ++m_contractBreaches;
        const size_t b = size_t(GetPixelFormat().GetBytesPerPixel());
        auto* out = static_cast<uint8_t*>(destination);
        for (int i = 0; i < count; ++i) {
            // The value is held in 64 bits so that an 8-byte pixel is filled completely, its upper
            // four bytes being zero, while a 4-byte pixel takes just the low half. The minimum
            // keeps the copy from reading beyond v if a format has wider pixels.
            const uint64_t v = PatternValue(x + i, y);
            std::memcpy(out + size_t(i) * b, &v, std::min<size_t>(b, sizeof v));
        }
    }

    void WriteRows(int x, int y, int count, const void* source, GfxFilter*) override
    {
        const size_t bytes = size_t(count) * size_t(GetPixelFormat().GetBytesPerPixel());
        const auto* in = static_cast<const uint8_t*>(source);
        m_writes.push_back({x, y, count});
        // The bytes are copied because the row buffer they come from is filled again by the next
        // write. Entry n of m_written belongs to entry n of m_writes.
        m_written.emplace_back(in, in + bytes);
    }

    // Swapping hands out the log and empties it under one lock, so each call returns just the
    // reads since the previous one. Tests also call it for the emptying alone, before the step
    // they want to count.
    std::vector<ReadCall> TakeReads()
    {
        std::lock_guard<std::mutex> hold(m_callsLock);
        std::vector<ReadCall> taken;
        taken.swap(m_reads);
        return taken;
    }

    int m_width, m_height;
    std::mutex m_callsLock;
    std::vector<ReadCall> m_reads;
    // Atomic because ReadRows raises it outside the lock.
    std::atomic<int> m_contractBreaches{0};
    std::vector<ReadCall> m_writes;
    std::vector<std::vector<uint8_t>> m_written;
};

// Fits 4-byte pixels only. The copy avoids reading a uint32_t through a byte pointer that need not
// be aligned for it.
uint32_t PixelAt(const uint8_t* line, int i)
{
    uint32_t v;
    std::memcpy(&v, line + 4 * size_t(i), 4);
    return v;
}

TEST(ImageAccessorTest, MapsIndexesByEdgeMode)
{
    // Mirroring has a period of 2 * (size - 1), which is 8 for size 5: index 5 gives 8 - 5 = 3 and
    // index 8 gives 0. For size INT_MAX that period no longer fits an int, and for size 1 it is 0,
    // so both need a case. Size 0 has no valid index at all, yet must return 0 and not divide by
    // it.
    const struct {
        const char* what;
        int index, size, mode, expected;
    } cases[] = {
        {"mirror reflects left without repeating the edge", -1, 5, ImageAccessor::EdgeMirror, 1},
        {"mirror two to the left", -2, 5, ImageAccessor::EdgeMirror, 2},
        {"mirror just right of the edge", 5, 5, ImageAccessor::EdgeMirror, 3},
        {"mirror a whole period on", 8, 5, ImageAccessor::EdgeMirror, 0},
        {"mirror keeps inside indexes", 4, 5, ImageAccessor::EdgeMirror, 4},
        {"mirror on a width of 1", 7, 1, ImageAccessor::EdgeMirror, 0},
        {"mirror on a width of 1, left", -3, 1, ImageAccessor::EdgeMirror, 0},
        {"mirror near the 32-bit limit", -1, INT_MAX, ImageAccessor::EdgeMirror, 1},
        {"clamp any negative index", -7, 5, ImageAccessor::EdgeClamp, 0},
        {"clamp past the end", 9, 5, ImageAccessor::EdgeClamp, 4},
        {"clamp keeps inside indexes", 2, 5, ImageAccessor::EdgeClamp, 2},
        {"wrap -1 to the last", -1, 5, ImageAccessor::EdgeWrap, 4},
        {"wrap the size to 0", 5, 5, ImageAccessor::EdgeWrap, 0},
        {"wrap further left", -6, 5, ImageAccessor::EdgeWrap, 4},
        {"wrap the largest index", INT_MAX, 3, ImageAccessor::EdgeWrap, 1},
        {"unknown mode", 3, 5, 3, 0},
        {"size 0, mirror", -1, 0, ImageAccessor::EdgeMirror, 0},
        {"size 0, clamp", 4, 0, ImageAccessor::EdgeClamp, 0},
        {"size 0, wrap", 4, 0, ImageAccessor::EdgeWrap, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageAccessor::MapEdgeIndex(c.index, c.size, c.mode), c.expected) << c.what;
}

TEST(ImageAccessorTest, StartsWithClampEdgesAndThirtyTwoBitArgb)
{
    PatternAccessor accessor(4, 4);
    EXPECT_TRUE(accessor.GetPixelFormat().HasId(22));
    EXPECT_EQ(accessor.GetColumnEdgeMode(), ImageAccessor::EdgeClamp);
    EXPECT_EQ(accessor.GetRowEdgeMode(), ImageAccessor::EdgeClamp);
    EXPECT_EQ(accessor.GetUserCount(), 0);
    EXPECT_EQ(accessor.GetLineCacheCount(), 0u);
    // The synthetic accessor does not override this method, so the base class answers, and it
    // gives 0 even for the working format itself.
    EXPECT_EQ(accessor.GetFormatQuality(PixelFormat(22)), 0);
}

TEST(ImageAccessorTest, ReadsSegmentsAtAnyPositionByTheEdgeRules)
{
    // Image 5 x 4. Middle: how many pixels one ReadRows call delivers at once; singles: pixels read
    // one by one because their mapped column lies outside the middle.
    const struct {
        // Modes are 0 for mirror, 1 for clamp and 2 for wrap; columns and row name the image
        // pixels expected in the line. Take the mirror case from x 3, width 4: columns 3 to 6 map
        // to 3, 4, 3, 2. One read fetches 3 and 4, the second 3 is copied from it, and 2 was not
        // fetched, so it costs one single read.
        const char* what;
        int x, y, width, columnMode, rowMode;
        std::vector<int> columns;
        int row;
        int middle;  // 0 when no middle read
        int singles;
    } cases[] = {
        {"inside", 1, 2, 3, 1, 1, {1, 2, 3}, 2, 3, 0},
        {"left overhang, clamp: edge copied from the middle", -2, 0, 4, 1, 1, {0, 0, 0, 1}, 0, 2, 0},
        {"wholly left, clamp", -6, 1, 3, 1, 1, {0, 0, 0}, 1, 0, 3},
        {"ending at column 0 counts as wholly left", -2, 1, 2, 1, 1, {0, 0}, 1, 0, 2},
        {"wholly right, mirror", 5, 1, 2, 0, 1, {3, 2}, 1, 0, 2},
        {"both sides, wrap", -1, 3, 7, 2, 1, {4, 0, 1, 2, 3, 4, 0}, 3, 5, 0},
        {"mirror past the middle reads singly", 3, 0, 4, 0, 1, {3, 4, 3, 2}, 0, 2, 1},
        {"row -1, clamp", 0, -1, 2, 1, 1, {0, 1}, 0, 2, 0},
        {"row -1, mirror", 0, -1, 2, 1, 0, {0, 1}, 1, 2, 0},
        {"row past the end, wrap", 0, 4, 2, 1, 2, {0, 1}, 0, 2, 0},
        {"row past the end, mirror", 0, 5, 2, 1, 0, {0, 1}, 1, 2, 0},
        {"row far below, clamp", 0, 1000, 1, 1, 1, {0}, 3, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PatternAccessor accessor(5, 4);
        accessor.SetEdgeModes(c.columnMode, c.rowMode);
        // The filler 0xEEEEEEEE is no coordinate pair of a 5 x 4 image, so a pixel left unwritten
        // fails the comparison.
        std::vector<uint8_t> line(size_t(c.width) * 4, 0xEE);
        accessor.ReadLineWithEdges(c.x, c.y, c.width, line.data(), Key(0));
        for (int i = 0; i < c.width; ++i)
            EXPECT_EQ(PixelAt(line.data(), i), PatternValue(c.columns[size_t(i)], c.row)) << "pixel " << i;
        // The middle comes first, in one call; every other call is a single pixel.
        const auto reads = accessor.TakeReads();
        ASSERT_EQ(reads.size(), size_t((c.middle > 0 ? 1 : 0) + c.singles));
        for (size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].y, c.row);
            EXPECT_EQ(reads[i].count, i == 0 && c.middle > 0 ? c.middle : 1);
        }
        EXPECT_EQ(accessor.m_contractBreaches.load(), 0);
    }
}

TEST(ImageAccessorTest, EmptyImagesAndEmptySegmentsReadNothing)
{
    const struct {
        const char* what;
        int imageWidth, imageHeight, width;
        uint8_t expectedByte;
    } cases[] = {
        {"image of width 0 gives zero pixels", 0, 4, 3, 0},
        {"image of height 0 gives zero pixels", 5, 0, 3, 0},
        {"segment of width 0 writes nothing", 5, 4, 0, 0xEE},
        {"negative segment writes nothing", 5, 4, -2, 0xEE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each mode is tried because each maps indexes in its own way, and none may divide by a
        // size of 0 or ask ReadRows for a pixel that does not exist.
        for (int mode : {0, 1, 2}) {
            PatternAccessor accessor(c.imageWidth, c.imageHeight);
            accessor.SetEdgeModes(mode, mode);
            std::vector<uint8_t> line(12, 0xEE);
            accessor.ReadLineWithEdges(-1, -1, c.width, line.data(), Key(0));
            EXPECT_EQ(line[0], c.expectedByte);
            // The line has room for exactly three 4-byte pixels, so with width 3 the last byte
            // must be zeroed too, and with width 0 or less it must keep its filler.
            EXPECT_EQ(line[11], c.width == 3 ? 0 : 0xEE);
            EXPECT_TRUE(accessor.TakeReads().empty());
        }
    }
}

// The rows a line block must hold, by the clamp rules of a W x H pattern.
void ExpectBlock(uint8_t** lines, const IxaRect& r, int W, int H)
{
    // Mode 1 is clamp, which an accessor starts with, so this helper suits only accessors whose
    // edge modes were left alone. A failed ASSERT returns from the helper, not from the test that
    // called it.
    for (int i = 0; i < r.height; ++i)
        for (int j = 0; j < r.width; ++j)
            ASSERT_EQ(PixelAt(lines[i], j), PatternValue(ImageAccessor::MapEdgeIndex(r.x + j, W, 1),
                                                         ImageAccessor::MapEdgeIndex(r.y + i, H, 1)))
                << "line " << i << " pixel " << j;
}

TEST(ImageAccessorTest, LineCacheReadsOnlyTheRowsItDoesNotHold)
{
    // The order of the steps matters, since each count depends on the rows the step before left
    // behind. Going from y 1 to y 3 at height 3, the cache holds rows 1 to 3 and needs 3 to 5, so
    // it keeps row 3 and reads two. Rows count by their place in the block, not by the image row
    // they map to: the block from y -3 makes four reads although all four rows clamp to row 0.
    // After a narrower block, the former width has to be read again.
    const struct {
        const char* what;
        IxaRect rect;
        int rowsRead;
    } steps[] = {
        {"first block reads every row", {0, 0, 6, 3}, 3},
        {"the same block reads nothing", {0, 0, 6, 3}, 0},
        {"one row down reads one", {0, 1, 6, 3}, 1},
        {"two rows down reads two", {0, 3, 6, 3}, 2},
        {"two rows up reads two", {0, 1, 6, 3}, 2},
        {"a jump by the height reads all", {0, 4, 6, 3}, 3},
        {"a jump far away reads all", {0, 15, 6, 3}, 3},
        {"another x reads all", {1, 15, 5, 3}, 3},
        {"a narrower block keeps the rows", {1, 15, 4, 3}, 0},
        {"growing the width again reads all", {1, 15, 5, 3}, 3},
        {"another height reads all", {1, 15, 5, 4}, 4},
        {"rows above the image, then sliding in", {1, -3, 5, 4}, 4},
        {"sliding down past the top edge", {1, -1, 5, 4}, 2},
        {"a block taller than the image", {1, -1, 5, 30}, 30},
    };
    PatternAccessor accessor(6, 20);
    accessor.AddUser(IxaRect(0, 0, 6, 20), Key(1));
    // Kept for comparing addresses only; it is not read through, as a later step may have replaced
    // the array.
    uint8_t** previous = nullptr;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        uint8_t** lines = accessor.GetLines(s.rect, Key(1));
        ASSERT_NE(lines, nullptr);
        ExpectBlock(lines, s.rect, 6, 20);
        // Inside columns only: every row read is one ReadRows call.
        EXPECT_EQ(int(accessor.TakeReads().size()), s.rowsRead);
        if (s.rowsRead == 0) {
            EXPECT_EQ(lines, previous) << "a block served from the cache is the same array";
        }
        previous = lines;
    }
    EXPECT_EQ(accessor.m_contractBreaches.load(), 0);
    accessor.ReleaseFilter(Key(1));
}

TEST(ImageAccessorTest, LineCacheFollowsTheWorkingFormat)
{
    PatternAccessor accessor(6, 10);
    const IxaRect rect(0, 2, 6, 3);
    ASSERT_NE(accessor.GetLines(rect, Key(0)), nullptr);
    // Drops the three reads of the first block, so the later count of 3 shows that every row was
    // read again.
    accessor.TakeReads();
    // Rows read in another layout are stale, and lines of 8-byte pixels need a new layout.
    accessor.SetPixelFormat(PixelFormat(27));
    uint8_t** lines = accessor.GetLines(rect, Key(0));
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(accessor.TakeReads().size(), 3u);
    uint64_t v;
    // The last pixel of the last line, image pixel (5, 4), starts at byte 40, beyond the 24 bytes
    // that six 4-byte pixels take. Finding it whole shows that the lines were laid out for the
    // wider format.
    std::memcpy(&v, lines[2] + 8 * 5, 8);
    EXPECT_EQ(v, PatternValue(5, 4));
}

TEST(ImageAccessorTest, GetLinesRefusesImpossibleBlocksAndServesEmptyOnes)
{
    PatternAccessor accessor(6, 10);
    // The column and row cases overflow in the sum of position and size, for example INT_MAX - 2 +
    // 5. In the last case both sums still fit an int, but at 4 bytes a pixel the block needs
    // nearly 2^64 bytes, so the size itself has to be checked. An empty block is valid and gets a
    // non-null array, which lets callers treat null as refusal alone.
    const struct {
        const char* what;
        IxaRect rect;
        bool served;
    } cases[] = {
        {"height 0: an empty array", {0, 0, 6, 0}, true},
        {"width 0: lines of no pixels", {0, 0, 0, 4}, true},
        {"negative width", {0, 0, -1, 4}, false},
        {"negative height", {0, 0, 4, -1}, false},
        {"columns past the 32-bit range", {INT_MAX - 2, 0, 5, 2}, false},
        {"rows past the 32-bit range", {0, INT_MAX - 1, 5, 3}, false},
        {"a block larger than any buffer", {0, 0, INT_MAX - 1, INT_MAX - 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(accessor.GetLines(c.rect, Key(2)) != nullptr, c.served);
    }
    // Neither the refused blocks nor the empty ones may have touched the image.
    EXPECT_TRUE(accessor.TakeReads().empty());
    // A refusal leaves the cache usable.
    uint8_t** lines = accessor.GetLines(IxaRect(0, 0, 6, 2), Key(2));
    ASSERT_NE(lines, nullptr);
    ExpectBlock(lines, IxaRect(0, 0, 6, 2), 6, 10);
}

TEST(ImageAccessorTest, EachFilterKeepsItsOwnCacheUntilItLeaves)
{
    PatternAccessor accessor(6, 10);
    const IxaRect rect(0, 0, 6, 3);
    accessor.AddUser(rect, Key(1));
    accessor.AddUser(rect, Key(2));
    EXPECT_EQ(accessor.GetUserCount(), 2);

    ASSERT_NE(accessor.GetLines(rect, Key(1)), nullptr);
    ASSERT_NE(accessor.GetLines(rect, Key(2)), nullptr);
    EXPECT_EQ(accessor.TakeReads().size(), 6u) << "each filter reads for itself";
    EXPECT_EQ(accessor.GetLineCacheCount(), 2u);
    EXPECT_NE(accessor.GetLines(rect, Key(1)), accessor.GetLines(rect, Key(2)));
    // Both lookups in the comparison above were served from the two caches, so neither filter
    // displaced the other's rows.
    EXPECT_TRUE(accessor.TakeReads().empty());

    accessor.ReleaseFilter(Key(1));
    EXPECT_EQ(accessor.GetUserCount(), 1);
    EXPECT_EQ(accessor.GetLineCacheCount(), 1u) << "only the leaving filter's cache goes";
    ASSERT_NE(accessor.GetLines(rect, Key(2)), nullptr);
    EXPECT_TRUE(accessor.TakeReads().empty());

    // A cache of a filter that never registered goes with the last user too.
    ASSERT_NE(accessor.GetLines(rect, Key(3)), nullptr);
    accessor.ReleaseFilter(Key(2));
    EXPECT_EQ(accessor.GetUserCount(), 0);
    EXPECT_EQ(accessor.GetLineCacheCount(), 0u);

    // A release nobody announced cannot make the count negative and strand later caches.
    accessor.ReleaseFilter(Key(4));
    EXPECT_EQ(accessor.GetUserCount(), 0);
    accessor.AddUser(rect, Key(5));
    ASSERT_NE(accessor.GetLines(rect, Key(5)), nullptr);
    accessor.ReleaseFilter(Key(5));
    EXPECT_EQ(accessor.GetLineCacheCount(), 0u);
}

TEST(ImageAccessorTest, WritesThroughTheRowBuffer)
{
    PatternAccessor accessor(8, 8);
    // EndWrite without BeginWrite has nothing to store.
    accessor.EndWrite(Key(0));
    EXPECT_TRUE(accessor.m_writes.empty());
    // A negative width is refused, whereas width 0 below gets a buffer and a write of no pixels.
    EXPECT_EQ(accessor.BeginWrite(0, 0, -1, Key(0)), nullptr);

    // The widths make the buffer grow to 80000 bytes and then serve a short row again. The base
    // class does not clip: the 20000 pixels reach WriteRows in full although the image is 8 wide.
    const struct {
        int x, y, width;
    } writes[] = {{2, 3, 4}, {0, 7, 8}, {0, 1, 0}, {0, 2, 20000}, {1, 0, 2}};
    for (const auto& w : writes) {
        auto* row = static_cast<uint8_t*>(accessor.BeginWrite(w.x, w.y, w.width, Key(0)));
        ASSERT_NE(row, nullptr);
        // The row number is part of each byte, so data left in the buffer by an earlier write does
        // not pass for this one.
        for (int i = 0; i < w.width * 4; ++i)
            row[i] = uint8_t(i * 7 + w.y);
        accessor.EndWrite(Key(0));
        ASSERT_FALSE(accessor.m_writes.empty());
        EXPECT_EQ(accessor.m_writes.back().x, w.x);
        EXPECT_EQ(accessor.m_writes.back().y, w.y);
        EXPECT_EQ(accessor.m_writes.back().count, w.width);
        const auto& data = accessor.m_written.back();
        ASSERT_EQ(data.size(), size_t(w.width) * 4);
        for (int i = 0; i < w.width * 4; ++i)
            ASSERT_EQ(data[size_t(i)], uint8_t(i * 7 + w.y));
    }
    // A pair writes once.
    accessor.EndWrite(Key(0));
    // Exactly five writes arrived: the EndWrite before any BeginWrite, the refused BeginWrite and
    // the surplus EndWrite added none.
    EXPECT_EQ(accessor.m_writes.size(), std::size(writes));
}

// Fills an image of 32-bit ARGB with the pattern.
void FillPattern(IxaImage& image)
{
    // The image must have 4-byte pixels. Each row is addressed through GetRow, so padding between
    // rows does no harm.
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const uint32_t v = PatternValue(x, y);
            std::memcpy(image.GetRow(y) + 4 * size_t(x), &v, 4);
        }
}

TEST(ImageAccessorTest, ThreadsReadOneAccessorThroughTheirOwnCaches)
{
    constexpr int kThreads = 8, kKeysPerThread = 40;  // 320 caches: the cache list grows while in use
    // Blocks are W + 4 = 52 wide and start at column -2, -3 or -4, so they all overhang the left
    // edge, and those from -2 and -3 the right edge too.
    constexpr int W = 48, H = 90, kBlock = 7;
    IxaImage image(W, H, PixelFormat(22));
    ASSERT_TRUE(image.HasPixels());
    FillPattern(image);
    IxaImageAccessor accessor(&image);
    // The modes are set before any thread starts and stay fixed, so the readers and their own
    // expected values agree on the mapping.
    accessor.SetEdgeModes(ImageAccessor::EdgeMirror, ImageAccessor::EdgeClamp);

    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    auto reader = [&](int t) {
        ready.fetch_add(1);
        // Holds every thread until all eight have arrived, so that their registrations and first
        // lookups overlap.
        while (ready.load() < kThreads)
            std::this_thread::yield();
        // A thread registers all its keys before it asks for lines. Its own users then keep the
        // count above 0 while it works, so a thread that finishes early cannot clear the caches by
        // releasing the last user.
        for (int k = 0; k < kKeysPerThread; ++k)
            accessor.AddUser(IxaRect(0, 0, W, H), Key(t * kKeysPerThread + k));
        // Each key's block moves down one row at a time, from above the image to past its end, so
        // after the first block six of its seven rows can come from the cache.
        for (int y = -3; y < H + 3; ++y) {
            // Here k takes 0, 7, 14, 21, 28 and 35, so six keys in each thread ask for lines and
            // the others are only registered and released.
            for (int k = 0; k < kKeysPerThread; k += 7) {
                const IxaRect rect(-2 - k % 3, y, W + 4, kBlock);
                uint8_t** lines = accessor.GetLines(rect, Key(t * kKeysPerThread + k));
                if (!lines) {
                    failures.fetch_add(1);
                    continue;
                }
                for (int i = 0; i < kBlock; ++i)
                    for (int j = 0; j < rect.width; ++j) {
                        const int sx = ImageAccessor::MapEdgeIndex(rect.x + j, W, ImageAccessor::EdgeMirror);
                        const int sy = ImageAccessor::MapEdgeIndex(y + i, H, ImageAccessor::EdgeClamp);
                        if (PixelAt(lines[i], j) != PatternValue(sx, sy))
                            failures.fetch_add(1);
                    }
            }
        }
        // Releases every key, including those that never asked for lines, because each AddUser
        // needs its own release for the count to return to 0.
        for (int k = 0; k < kKeysPerThread; ++k)
            accessor.ReleaseFilter(Key(t * kKeysPerThread + k));
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(reader, t);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(accessor.GetUserCount(), 0);
    EXPECT_EQ(accessor.GetLineCacheCount(), 0u);
}

TEST(ImageAccessorTest, ConcurrentFormatReadersSeeWholeFormats)
{
    // The working format is read by other accessors' threads while its owner changes it.
    PatternAccessor accessor(4, 4);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const PixelFormat f = accessor.GetPixelFormat();
            // The format starts as 22 and the other thread stores only 27 and 22, so any other id
            // means that a half-changed format was read.
            if (!f.HasId(22) && !f.HasId(27))
                torn.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000; ++i)
        accessor.SetPixelFormat(PixelFormat(i % 2 ? 22 : 27));
    // Must come before the join, since the reader leaves its loop only on this flag.
    stop.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
