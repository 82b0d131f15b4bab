/*
 * Checks how rectangles are cut into strips and blocks, and how a custom partitioner is looked up
 * by filter id. The geometry tests go through Walk, which sets the rectangle, starts the cursor
 * and collects what it visits, and compare the result with rectangles worked out by hand. The
 * lookup test registers factories that stay known between calls, so it takes them out again at the
 * end. Static counters in FixedPartitioner tell whether the objects made were also deleted.
 */
#include "filters/partitioners.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives vectors of rectangles an equality to compare with; the stream operator below lets gtest
// print them readably on a mismatch.
struct R {
    int x, y, w, h;
    bool operator==(const R& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::ostream& operator<<(std::ostream& out, const R& r)
{
    return out << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}";
}

// Every partition the cursor visits, checked against RectOf of the same index.
std::vector<R> Walk(Partitioner& p, const IxaRect& rect, int& count)
{
    p.SetRect(rect);
    count = p.Start();
    std::vector<R> rects;
    int expectedIndex = 0;
    while (p.Next(0)) {
        // The index must run 0, 1, 2 without gaps, and it is the first Next, not Start, that
        // reaches partition 0.
        EXPECT_EQ(p.CurrentIndex(), expectedIndex++);
        const IxaRect c = p.CurrentRect(), o = p.RectOf(p.CurrentIndex());
        EXPECT_TRUE(c.x == o.x && c.y == o.y && c.width == o.width && c.height == o.height);
        rects.push_back({c.x, c.y, c.width, c.height});
    }
    EXPECT_FALSE(p.Next(0));  // stays past the end
    return rects;
}

TEST(PartitionerHorizontalSplit, StripsAreWideAndLargeEnough)
{
    struct Case {
        const char* what;
        int threads;
        IxaRect rect;
        std::vector<R> strips;
    };
    const Case cases[] = {
        {"120 x 100 at 4 threads: 30 and 40 wide are too narrow, two strips", 4, {0, 0, 120, 100},
         {{0, 0, 60, 100}, {60, 0, 60, 100}}},
        {"1000 x 2: 500-pixel strips are too small, one strip", 4, {0, 0, 1000, 2}, {{0, 0, 1000, 2}}},
        {"uneven widths by integer division, offset rectangle", 3, {10, 5, 200, 40},
         {{10, 5, 66, 40}, {76, 5, 67, 40}, {143, 5, 67, 40}}},
        {"one thread", 1, {0, 0, 500, 500}, {{0, 0, 500, 500}}},
        {"narrower than one strip still gives one", 8, {0, 0, 10, 10}, {{0, 0, 10, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Strips should be at least 50 wide and 2500 in area. For 120 x 100, four strips give 30
        // and three give 40, so two of 60 remain. For 200 wide at three threads the edges are 200
        // * i / 3, that is 0, 66, 133 and 200, hence widths 66, 67 and 67.
        PartitionerHorizontalSplit split(c.threads, 50, 2500);
        int count = 0;
        EXPECT_EQ(Walk(split, c.rect, count), c.strips);
        EXPECT_EQ(count, int(c.strips.size()));
        EXPECT_TRUE(split.IsValid());
    }
}

TEST(PartitionerBlocks, BlockRowsGoRowMajorFromTheTop)
{
    // Column edges are 100 * i / 3, that is 0, 33, 66 and 100, so the last column gets the odd
    // pixel.
    PartitionerBlocks blocks(32, 3);
    int count = 0;
    const std::vector<R> rects = Walk(blocks, {0, 10, 100, 70}, count);
    // 70 rows: two block rows of 32 and a last one of 6; columns 33, 33 and 34 wide.
    const std::vector<R> expected = {{0, 10, 33, 32}, {33, 10, 33, 32}, {66, 10, 34, 32},
                                     {0, 42, 33, 32}, {33, 42, 33, 32}, {66, 42, 34, 32},
                                     {0, 74, 33, 6},  {33, 74, 33, 6},  {66, 74, 34, 6}};
    EXPECT_EQ(count, 9);
    EXPECT_EQ(rects, expected);
}

// Tapered blocks: full rows while more than two are left, then each row half of what is left, no
// shorter than the shortest height (unless fewer rows are left) and never above the block height.
TEST(PartitionerBlocks, TheLastRowsTaperDownToTheShortestHeight)
{
    struct Case {
        const char* what;
        int blockHeight, shortest, height;
        std::vector<int> rowHeights;
    };
    // For 4560 rows, seven blocks of 512 leave 976, which gives rows of 488, 244 and 122; the
    // other 122 stay whole, as half of them would be 61, under 64. Odd remainders round up: 19
    // rows left give 10, then 9.
    const Case cases[] = {
        {"4x Veltra Max output: 4560 rows in blocks of 512", 512, 64, 4560,
         {512, 512, 512, 512, 512, 512, 512, 488, 244, 122, 122}},
        {"a whole number of blocks still tapers", 128, 32, 512, {128, 128, 128, 64, 64}},
        {"under two blocks: the taper starts at once, capped at the block height", 32, 8, 70, {32, 19, 10, 9}},
        {"fewer rows than the shortest height: one row", 64, 32, 20, {20}},
        {"no shortest height: uniform rows as before", 32, 0, 70, {32, 32, 6}},
        {"a shortest height of the block height or more: uniform rows", 32, 32, 70, {32, 32, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PartitionerBlocks blocks(c.blockHeight, 2, c.shortest);
        int count = 0;
        const std::vector<R> rects = Walk(blocks, {5, 10, 100, c.height}, count);
        // Two columns per row. A wrong count has to stop the test here, since the loop below
        // indexes rects by it.
        ASSERT_EQ(count, 2 * int(c.rowHeights.size()));
        ASSERT_EQ(rects.size(), size_t(count));
        int top = 10;
        for (size_t row = 0; row < c.rowHeights.size(); ++row) {
            const R left = {5, top, 50, c.rowHeights[row]}, right = {55, top, 50, c.rowHeights[row]};
            EXPECT_EQ(rects[2 * row], left) << "row " << row;
            EXPECT_EQ(rects[2 * row + 1], right) << "row " << row;
            top += c.rowHeights[row];
        }
        EXPECT_EQ(top, 10 + c.height);
    }
}

class FixedPartitioner : public PartitionerHorizontalSplit {
public:
    explicit FixedPartitioner(bool valid) : PartitionerHorizontalSplit(2, 1, 1), m_valid(valid) { ++s_made; }
    ~FixedPartitioner() override { ++s_deleted; }
    bool IsValid() override { return m_valid; }
    static int s_made, s_deleted, s_lastThreads, s_lastRingRows;

private:
    bool m_valid;
};
int FixedPartitioner::s_made = 0, FixedPartitioner::s_deleted = 0, FixedPartitioner::s_lastThreads = 0,
    FixedPartitioner::s_lastRingRows = 0;

Partitioner* MakeValid(int, MultiThreadGfxFilterManager*, int threads, int ringRows)
{
    FixedPartitioner::s_lastThreads = threads;
    FixedPartitioner::s_lastRingRows = ringRows;
    return new FixedPartitioner(true);
}

// The object made here fails IsValid, so the lookup has to delete it: its caller gets null and no
// pointer to free.
Partitioner* MakeInvalid(int, MultiThreadGfxFilterManager*, int, int)
{
    return new FixedPartitioner(false);
}

TEST(CustomPartitioners, FoundByFilterIdOnlyWhenValid)
{
    // The counters are static and would keep their values if the test were repeated in one
    // process.
    FixedPartitioner::s_made = FixedPartitioner::s_deleted = 0;
    EXPECT_EQ(FindCustomPartitioner(0x7001, nullptr, 4, 100), nullptr);  // nothing registered

    RegisterCustomPartitioner(0x7001, MakeValid);
    RegisterCustomPartitioner(0x7002, MakeInvalid);
    Partitioner* found = FindCustomPartitioner(0x7001, nullptr, 4, 100);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(FixedPartitioner::s_lastThreads, 4);
    EXPECT_EQ(FixedPartitioner::s_lastRingRows, 100);
    delete found;

    // An invalid one is deleted and none is answered.
    EXPECT_EQ(FindCustomPartitioner(0x7002, nullptr, 4, 100), nullptr);
    // Two were made: the valid one, which the caller owns and deleted above, and the invalid one
    // deleted inside the lookup.
    EXPECT_EQ(FixedPartitioner::s_made, FixedPartitioner::s_deleted);
    EXPECT_EQ(FindCustomPartitioner(0x7003, nullptr, 4, 100), nullptr);

    UnregisterCustomPartitioner(0x7001);
    UnregisterCustomPartitioner(0x7002);
    EXPECT_EQ(FindCustomPartitioner(0x7001, nullptr, 4, 100), nullptr);
}

}  // namespace
