// The sliding row window: which rows a move fills, that the rows staying in the window keep their
// buffers, and when the block is laid out again.
#include "methods/scan_line_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Each row buffer holds its row index; fills are recorded in order.
class CountingWindow : public ScanLineCache {
public:
    // It grows across GetRows calls, so a test clears it before the call whose fills it wants to
    // look at alone.
    std::vector<int32_t> filled;

protected:
    // Only the first four bytes of a row are written, so every layout a test reads back needs rows
    // of at least 4 bytes; the smallest one here has 8.
    void FillLine(int32_t row, uint8_t* buffer) override
    {
        filled.push_back(row);
        std::memcpy(buffer, &row, sizeof(row));
    }
};

int32_t RowIn(uint8_t* const* rows, int k)
{
    int32_t row;
    std::memcpy(&row, rows[k], sizeof(row));
    return row;
}

TEST(ScanLineCacheTest, FillsOnlyTheRowsThatEnterTheWindow)
{
    // One window goes through all the steps, so each expected list depends on the step before.
    // After the first step it holds rows 5 to 8; moving to 7 keeps 7 and 8 and fills 9 and 10.
    // Inserting or reordering steps changes the lists that follow.
    CountingWindow window;
    const struct {
        const char* what;
        int32_t first, rowBytes, count;
        std::vector<int32_t> filled;
    } steps[] = {
        {"an empty window fills every row", 5, 8, 4, {5, 6, 7, 8}},
        {"the same rows fill nothing", 5, 8, 4, {}},
        {"down by 2 fills the 2 new rows", 7, 8, 4, {9, 10}},
        {"up by 3 fills the 3 new rows", 4, 8, 4, {4, 5, 6}},
        {"up by the whole count refills all", 0, 8, 4, {0, 1, 2, 3}},
        {"a jump refills all", 100, 8, 4, {100, 101, 102, 103}},
        {"down by 3", 103, 8, 4, {104, 105, 106}},
        {"another row count refills all", 103, 8, 3, {103, 104, 105}},
        {"another row size refills all", 103, 12, 3, {103, 104, 105}},
        {"the empty window's marker is a row like any", ScanLineCache::kEmptyWindow, 12, 3,
         {ScanLineCache::kEmptyWindow, ScanLineCache::kEmptyWindow + 1, ScanLineCache::kEmptyWindow + 2}},
        {"negative rows", -2, 12, 3, {-2, -1, 0}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        window.filled.clear();
        uint8_t* const* rows = window.GetRows(step.first, step.rowBytes, step.count);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(window.filled, step.filled);
        // Reads through every pointer, including those of rows that were not refilled, so a kept
        // row that ends up at the wrong index is caught even when the fill list is right.
        for (int k = 0; k < step.count; ++k)
            EXPECT_EQ(RowIn(rows, k), step.first + k) << "pointer " << k;
        EXPECT_EQ(window.GetFirstRow(), step.first);
    }
}

TEST(ScanLineCacheTest, RowsThatStayKeepTheirBuffers)
{
    CountingWindow window;
    uint8_t* const* rows = window.GetRows(10, 16, 5);
    ASSERT_NE(rows, nullptr);
    // Copies the pointers themselves, because the next GetRows may rearrange the array they are
    // read from.
    const std::vector<uint8_t*> before(rows, rows + 5);
    rows = window.GetRows(12, 16, 5);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(rows[k], before[size_t(k) + 2]) << "row " << 12 + k << " was not copied";
    // Rows 10 and 11 left the window, and their buffers are reused in the same order for the
    // entering rows 15 and 16.
    EXPECT_EQ(rows[3], before[0]);
    EXPECT_EQ(rows[4], before[1]);
}

TEST(ScanLineCacheTest, InvalidateKeepsTheBlockAndRefills)
{
    CountingWindow window;
    ASSERT_NE(window.GetRows(0, 100, 6), nullptr);
    const uint64_t capacity = window.GetCapacity();
    // Each row takes 16 bytes more than asked for: 116 x 6 = 696.
    EXPECT_EQ(capacity, (100u + 16u) * 6u);
    window.Invalidate();
    EXPECT_EQ(window.GetFirstRow(), ScanLineCache::kEmptyWindow);
    window.filled.clear();
    ASSERT_NE(window.GetRows(0, 100, 6), nullptr);
    EXPECT_EQ(window.filled.size(), 6u);
    // This needs (50 + 16) x 2 = 132 bytes, well within the 696 already held.
    ASSERT_NE(window.GetRows(0, 50, 2), nullptr) << "a smaller layout fits the block";
    EXPECT_EQ(window.GetCapacity(), capacity);
    ASSERT_NE(window.GetRows(0, 200, 6), nullptr) << "a larger one gets a new block";
    EXPECT_EQ(window.GetCapacity(), (200u + 16u) * 6u);
}

TEST(ScanLineCacheTest, RefusesImpossibleLayouts)
{
    CountingWindow window;
    EXPECT_EQ(window.GetRows(0, 0, 4), nullptr);
    EXPECT_EQ(window.GetRows(0, 8, 0), nullptr);
    EXPECT_EQ(window.GetRows(0, -8, 4), nullptr);
    // The last row would be 2147483646 + 3, which is 2 past the largest int32_t.
    EXPECT_EQ(window.GetRows(INT32_MAX - 1, 8, 4), nullptr) << "rows past the index range";
    EXPECT_EQ(window.GetRows(0, INT32_MAX, 4), nullptr) << "a block beyond any sensible size";
    EXPECT_TRUE(window.filled.empty());
}

}  // namespace
