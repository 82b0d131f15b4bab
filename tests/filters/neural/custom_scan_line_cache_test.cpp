#include "filters/neural/custom_scan_line_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<int> FillRows(const CustomScanLineCache& cache)
{
    int count = 0;
    const CustomScanLineCache::FillJob* jobs = cache.GetFillJobs(count);
    std::vector<int> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(jobs[i].y);
    return rows;
}

void Mark(uint8_t* pixel, uint16_t value)
{
    std::memcpy(pixel, &value, 2);
}

uint16_t MarkOf(const uint8_t* pixel)
{
    uint16_t value;
    std::memcpy(&value, pixel, 2);
    return value;
}

TEST(CustomScanLineCache, MissingRowsBecomeFillJobsAndHeldRowsAreKept)
{
    CustomScanLineCache cache(2, 4);
    EXPECT_EQ(FillRows(cache), std::vector<int>{});
    int count = -1;
    EXPECT_EQ(cache.GetFillJobs(count), nullptr);
    EXPECT_EQ(count, 0);

    uint8_t** rows = cache.GetLines(10, 5, 3, 8);
    EXPECT_EQ(FillRows(cache), (std::vector<int>{5, 6, 7}));
    const CustomScanLineCache::FillJob* jobs = cache.GetFillJobs(count);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(jobs[i].buffer, rows[i]);
        EXPECT_EQ(jobs[i].x, 10);
        EXPECT_EQ(jobs[i].width, 8);
        Mark(rows[i], uint16_t(100 + i));
        Mark(rows[i] + 2 * 3, uint16_t(200 + i));  // column 13
    }
    cache.ClearFillJobs();

    const struct {
        const char* what;
        int x, y, count, width;
        std::vector<int> filled;
    } cases[] = {
        {"the same rows again", 10, 5, 3, 8, {}},
        {"a segment inside the held lines", 13, 6, 2, 4, {}},
        {"one row more below", 10, 6, 3, 8, {8}},
        {"wider than the held line: filled again", 9, 6, 1, 9, {6}},
    };
    for (const auto& c : cases) {
        cache.ClearFillJobs();
        uint8_t** got = cache.GetLines(c.x, c.y, c.count, c.width);
        EXPECT_EQ(FillRows(cache), c.filled) << c.what;
        if (c.filled.empty() && c.x == 13) {
            EXPECT_EQ(MarkOf(got[0]), 201) << c.what << ": the pointer is at the asked column";
        }
        if (c.filled.empty() && c.x == 10) {
            EXPECT_EQ(MarkOf(got[1]), 101) << c.what;
        }
    }
}

TEST(CustomScanLineCache, LongestFilledLineGoesFirst)
{
    CustomScanLineCache cache(2, 3);
    cache.GetLines(0, 0, 3, 4);
    cache.ClearFillJobs();
    cache.GetLine(0, 9, 4);  // row 0 was filled first: it goes
    EXPECT_EQ(FillRows(cache), std::vector<int>{9});
    cache.ClearFillJobs();
    cache.GetLines(0, 1, 2, 4);
    EXPECT_EQ(FillRows(cache), std::vector<int>{}) << "rows 1 and 2 are still held";
    cache.GetLine(0, 0, 4);
    EXPECT_EQ(FillRows(cache), std::vector<int>{0}) << "row 0 was gone";
}

// A row found in place does not move to the front, so in a full cache it can be the longest-filled
// line when the next row of the same request needs one: that row must take another line, or the first
// row's pointer would show the second row.
TEST(CustomScanLineCache, RowsOfOneRequestNeverEvictEachOther)
{
    CustomScanLineCache cache(2, 2);
    uint8_t** rows = cache.GetLines(0, 0, 2, 4);
    Mark(rows[1], 1111);
    cache.ClearFillJobs();
    cache.GetLine(0, 5, 4);  // takes row 0's line: the lines are now row 5, then row 1
    cache.ClearFillJobs();

    rows = cache.GetLines(0, 1, 2, 4);
    EXPECT_EQ(FillRows(cache), std::vector<int>{2});
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_EQ(MarkOf(rows[0]), 1111) << "row 1 keeps its line";
}

TEST(CustomScanLineCache, ResetAndNewPixelSizeDropEverything)
{
    CustomScanLineCache cache(8, 4);
    cache.GetLines(0, 0, 2, 4);
    cache.ClearFillJobs();
    cache.SetBytesPerPixel(8);  // the same size keeps the lines
    cache.GetLines(0, 0, 2, 4);
    EXPECT_EQ(FillRows(cache), std::vector<int>{});
    cache.SetBytesPerPixel(4);
    EXPECT_EQ(FillRows(cache), std::vector<int>{});
    cache.GetLines(0, 0, 2, 4);
    EXPECT_EQ(FillRows(cache), (std::vector<int>{0, 1}));
    cache.Reset();
    EXPECT_EQ(cache.GetLineCount(), 0);
    EXPECT_EQ(FillRows(cache), std::vector<int>{});
    cache.GetLines(0, 0, 6, 4);  // grows to the rows asked for
    EXPECT_EQ(cache.GetLineCount(), 6);
    EXPECT_EQ(FillRows(cache).size(), 6u);
}

}  // namespace
