/*
 * Writers fill segments of rows in any order, and these tests check that the collector passes
 * whole rows on from top to bottom, each once. A writer calls BeginWrite for a buffer, fills it
 * and calls EndWrite with the same key; the last missing segment releases its row and any complete
 * rows waiting below it. The ring limits how far ahead of the delivered rows a writer may get, so
 * some tests use threads that have to block until a row goes or the run is cancelled. The final
 * test reads one shared input through two readers on two threads.
 */
#include "filters/multi_helper_accessors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "filters/standalone_filter_run.h"
#include "filters/threaded_test_filters.h"
#include "support/condition_wait.h"

namespace {

using testsupport::kPixelBytes;
using testsupport::RecordingOutput;

// A writer key: the collector tells writers apart by address only.
class KeyFilter : public GfxFilter {
public:
    void ProcessLines(int, int, int, ImageAccessor*) override {}
};

// A collector over a recording output, with a manager that answers its cancel questions.
class CollectorFixture : public ::testing::Test {
protected:
    // The rectangle is left, top, width and height: {4, 2, 8, 6} covers columns 4 to 11 and rows 2
    // to 7. The output is made first because the collector is given a pointer to it.
    void Make(const IxaRect& rect, int ringRows, int outputWidth = 64, int outputHeight = 64)
    {
        m_output = std::make_unique<RecordingOutput>(outputWidth, outputHeight);
        m_collector = std::make_unique<MultiHelperCollectingAccessor>(m_output.get(), &m_manager, rect, ringRows, 4);
    }
    // Writes pixels x ... x + width - 1 of row y, each byte the row number.
    bool Write(GfxFilter* writer, int x, int y, int width)
    {
        // A null buffer means the segment was refused or no line could be had; nothing was begun,
        // so EndWrite is not called. The call may also block while the row lies below the ring.
        void* to = m_collector->BeginWrite(x, y, width, writer);
        if (!to)
            return false;
        std::memset(to, y, size_t(width) * kPixelBytes);
        m_collector->EndWrite(writer);
        return true;
    }
    // Lists the rows in the order they reached the output, so comparing with {0, 1, 2} checks
    // order, completeness and the absence of repeats together.
    std::vector<int> DeliveredYs() const
    {
        std::vector<int> ys;
        for (const auto& row : m_output->Rows())
            ys.push_back(row.y);
        return ys;
    }

    // The literal is in two pieces because a hex escape takes as many hex digits as follow it, so
    // the 1 would become part of the escape. Members are destroyed in reverse order, so the
    // collector goes before the output and the manager it was given.
    StandaloneFilterManager m_manager{"\x01id\x02" "1", nullptr, {}};
    std::unique_ptr<RecordingOutput> m_output;
    std::unique_ptr<MultiHelperCollectingAccessor> m_collector;
    KeyFilter m_a, m_b;
};

TEST_F(CollectorFixture, HalvesOfARowGoOnceByTheThreadThatCompletesIt)
{
    Make({0, 0, 8, 4}, 4);
    std::thread left([&] { EXPECT_TRUE(Write(&m_a, 0, 0, 4)); });
    left.join();
    // Half a row is not passed on, although its writer has finished and its thread has ended.
    EXPECT_EQ(m_output->RowCount(), 0);
    std::thread::id rightId;
    std::thread right([&] {
        rightId = std::this_thread::get_id();
        EXPECT_TRUE(Write(&m_b, 4, 0, 4));
    });
    right.join();
    const auto rows = m_output->Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].y, 0);
    // Counted in pixels: the two halves of 4 arrive as one delivery of 8.
    EXPECT_EQ(rows[0].count, 8);
    EXPECT_EQ(rows[0].thread, rightId);
    EXPECT_EQ(rows[0].bytes, std::vector<uint8_t>(8 * kPixelBytes, 0));
    EXPECT_EQ(m_collector->GetDeliveredRows().delivered, 1);
}

TEST_F(CollectorFixture, ARowCompletedEarlyWaitsForTheRowsAbove)
{
    Make({0, 0, 8, 10}, 10);
    for (int y = 0; y < 4; ++y)
        ASSERT_TRUE(Write(&m_a, 0, y, 8));
    // Row 5 is complete now but row 4 is not, so row 5 has to stay in the ring.
    ASSERT_TRUE(Write(&m_a, 0, 5, 8));
    EXPECT_EQ(DeliveredYs(), std::vector<int>({0, 1, 2, 3}));
    // Completing row 4 releases two rows, 4 and then 5, although this writer never touched row 5.
    ASSERT_TRUE(Write(&m_b, 0, 4, 8));
    EXPECT_EQ(DeliveredYs(), std::vector<int>({0, 1, 2, 3, 4, 5}));
    const auto rows = m_output->Rows();
    EXPECT_EQ(rows[5].bytes, std::vector<uint8_t>(8 * kPixelBytes, 5));
    const auto delivered = m_collector->GetDeliveredRows();
    // The delivered count moves with the rows, while top and bottom give the run's own range, with
    // bottom one past its last row.
    EXPECT_EQ(delivered.delivered, 6);
    EXPECT_EQ(delivered.top, 0);
    EXPECT_EQ(delivered.bottom, 10);
}

TEST_F(CollectorFixture, AWriterBelowTheRingWaitsForRoom)
{
    Make({0, 0, 8, 10}, 2);
    std::atomic<bool> done{false};
    // A ring of 2 has room for rows 0 and 1, so this write of row 2 blocks inside BeginWrite. The
    // flag is set after Write returns and so tells whether the thread is still waiting.
    std::thread below([&] {
        EXPECT_TRUE(Write(&m_b, 0, 2, 8));
        done.store(true);
    });
    EXPECT_TRUE(testsupport::StaysFalse([&] { return done.load(); }));
    ASSERT_TRUE(Write(&m_a, 0, 0, 8));  // row 0 goes: row 2 now fits
    EXPECT_TRUE(testsupport::WaitUntil([&] { return done.load(); }));
    below.join();
    // Row 2 is already complete, so finishing row 1 sends both.
    ASSERT_TRUE(Write(&m_a, 0, 1, 8));
    EXPECT_EQ(DeliveredYs(), std::vector<int>({0, 1, 2}));
}

TEST_F(CollectorFixture, AfterACancelAWaitingWriterIsDroppedAndNothingIsDelivered)
{
    Make({0, 0, 8, 10}, 2);
    std::atomic<bool> done{false};
    // With a ring of 2, row 5 would fit after four rows had gone, and nobody writes those. Just
    // the cancel can end the wait. Write still has to return true: the writer gets a buffer as
    // usual and its pixels are dropped.
    std::thread below([&] {
        EXPECT_TRUE(Write(&m_b, 0, 5, 8));
        done.store(true);
    });
    EXPECT_TRUE(testsupport::StaysFalse([&] { return done.load(); }));
    m_manager.Cancel();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return done.load(); }));
    below.join();
    EXPECT_EQ(m_output->RowCount(), 0);
    EXPECT_EQ(m_collector->GetDeliveredRows().delivered, 0);
}

TEST_F(CollectorFixture, DroppedWritesOfSeveralThreadsDoNotShareABuffer)
{
    Make({0, 0, 8, 100}, 1);
    // Cancelling first keeps the two calls below from blocking, since rows 50 and 60 lie far
    // beyond a ring of one row.
    m_manager.Cancel();
    void* a = m_collector->BeginWrite(0, 50, 8, &m_a);
    void* b = m_collector->BeginWrite(0, 60, 8, &m_b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Both segments are open at the same time, as they would be on two threads, so one common
    // scratch buffer would have two writers in the same memory.
    EXPECT_NE(a, b);
    m_collector->EndWrite(&m_a);
    m_collector->EndWrite(&m_b);
    EXPECT_EQ(m_output->RowCount(), 0);
}

TEST_F(CollectorFixture, WritesOutsideTheRunOrOfDeliveredRowsAreRefused)
{
    Make({4, 2, 8, 6}, 6);
    // Row 2 is the top row of the rectangle and is written over its full width, so it is delivered
    // at once, which sets up the last case in the table.
    ASSERT_TRUE(Write(&m_a, 4, 2, 8));
    struct Case {
        const char* what;
        int x, y, width;
    };
    // The right edge is at 4 + 8 = 12, so 5 pixels from column 8 reach 13 and are one too many.
    // Each case is answered with null straight away and does not wait for room.
    const Case cases[] = {
        {"left of the rectangle", 3, 3, 4},     {"past its right edge", 8, 3, 5}, {"above it", 4, 1, 8},
        {"below it", 4, 8, 8},                  {"negative width", 4, 3, -1},
        {"a row already delivered", 4, 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_collector->BeginWrite(c.x, c.y, c.width, &m_b), nullptr);
    }
    // An empty segment is accepted and records nothing.
    EXPECT_NE(m_collector->BeginWrite(6, 3, 0, &m_b), nullptr);
    // Even an empty segment was begun and has to be ended with the same key.
    m_collector->EndWrite(&m_b);
    EXPECT_EQ(DeliveredYs(), std::vector<int>({2}));
}

TEST_F(CollectorFixture, ColumnsCountFromTheRectanglesLeftEdge)
{
    // The run covers columns 10 to 29 of a 40-pixel output. The row is complete after 20 pixels,
    // not 40, and is delivered with its x in output coordinates.
    Make({10, 0, 20, 2}, 2, 40, 2);
    ASSERT_TRUE(Write(&m_a, 20, 0, 10));
    ASSERT_TRUE(Write(&m_b, 10, 0, 10));
    const auto rows = m_output->Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].x, 10);
    EXPECT_EQ(rows[0].count, 20);
}

TEST_F(CollectorFixture, RingMemoryFollowsTheRowsInFlight)
{
    Make({0, 0, 8, 100}, 100);
    for (int y = 0; y < 50; ++y)
        ASSERT_TRUE(Write(&m_a, 0, y, 8));
    EXPECT_EQ(m_collector->GetLinesMade(), 1);  // each row went before the next came
    // Rows 51 and 52 have to wait for row 50, so three lines are in use at once: the one made
    // earlier and two new ones. The ring would allow 100 rows, yet lines are made as they are
    // needed.
    ASSERT_TRUE(Write(&m_a, 0, 51, 8));
    ASSERT_TRUE(Write(&m_a, 0, 52, 8));
    ASSERT_TRUE(Write(&m_a, 0, 50, 8));
    EXPECT_EQ(m_collector->GetLinesMade(), 3);
    EXPECT_EQ(m_collector->GetDeliveredRows().delivered, 53);
}

TEST_F(CollectorFixture, ALineThatCannotBeHadAnswersNull)
{
    Make({0, 0, 8, 4}, 4);
    // The setting is static and so not tied to this collector; the one failure asked for is used
    // up by the next call, and the same writer can then try the same row again.
    MultiHelperCollectingAccessor::FailNextLinesForTesting(1);
    EXPECT_EQ(m_collector->BeginWrite(0, 0, 8, &m_a), nullptr);
    EXPECT_TRUE(Write(&m_a, 0, 0, 8));
    EXPECT_EQ(DeliveredYs(), std::vector<int>({0}));
}

// A target with per-segment work: every segment is finished (each byte + 1) by its writer, on the
// writer's thread, before the row can go; whole rows then arrive through WriteFinishedRow only.
class FinishingOutput : public RecordingOutput, public RowSegmentFinisher {
public:
    using RecordingOutput::RecordingOutput;
    // Plain writes are counted and not recorded, so a row sent this way would be missing from Rows
    // as well as showing in the count.
    void WriteRows(int, int, int, const void*, GfxFilter*) override { ++m_plainWrites; }
    void FinishSegment(int x, int y, int count, void* pixels) override
    {
        auto* bytes = static_cast<uint8_t*>(pixels);
        for (size_t i = 0; i < size_t(count) * kPixelBytes; ++i)
            ++bytes[i];
        // The bytes above belong to this writer's segment alone and need no lock; the list is
        // shared by the writer threads and does.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_segments.push_back({x, y, count, {}, std::this_thread::get_id()});
    }
    void WriteFinishedRow(int x, int y, int count, const void* pixels, GfxFilter* filter) override
    {
        // The base class is named because this class's own WriteRows just counts.
        RecordingOutput::WriteRows(x, y, count, pixels, filter);
    }
    std::vector<testsupport::DeliveredRow> Segments()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_segments;
    }
    std::atomic<int> m_plainWrites{0};

private:
    std::mutex m_mutex;
    std::vector<testsupport::DeliveredRow> m_segments;
};

TEST(CollectorWithAFinishingTarget, WritersFinishTheirOwnSegmentsAndRowsGoFinishedInOrder)
{
    FinishingOutput output(8, 6);
    StandaloneFilterManager manager("\x01id\x02" "1", nullptr, {});
    // The ring holds all six rows, which this test needs: the right half starts at row 5, and in a
    // smaller ring that thread would wait for upper rows whose right halves it has yet to write.
    MultiHelperCollectingAccessor collector(&output, &manager, {0, 0, 8, 6}, 6, 2);
    KeyFilter a, b;
    // Each thread writes its half of every row, the right half bottom-up, so rows complete out of
    // order and some are delivered by the thread that did not complete them.
    auto writeHalf = [&](GfxFilter* writer, int x, bool upwards) {
        for (int i = 0; i < 6; ++i) {
            const int y = upwards ? 5 - i : i;
            void* to = collector.BeginWrite(x, y, 4, writer);
            ASSERT_NE(to, nullptr);
            // Each row gets its own value, from 0 to 50, which still fits a byte after the
            // finisher adds 1.
            std::memset(to, 10 * y, 4 * kPixelBytes);
            collector.EndWrite(writer);
        }
    };
    std::thread::id leftId, rightId;
    std::thread left([&] {
        leftId = std::this_thread::get_id();
        writeHalf(&a, 0, false);
    });
    std::thread right([&] {
        rightId = std::this_thread::get_id();
        writeHalf(&b, 4, true);
    });
    left.join();
    right.join();

    EXPECT_EQ(output.m_plainWrites.load(), 0);
    const auto segments = output.Segments();
    // Six rows of two halves make 12 segments, so each half was finished once.
    ASSERT_EQ(segments.size(), 12u);
    for (const auto& segment : segments)
        EXPECT_EQ(segment.thread, segment.x == 0 ? leftId : rightId) << "row " << segment.y;
    const auto rows = output.Rows();
    ASSERT_EQ(rows.size(), 6u);
    // Row 3, for example, has to hold 31 in each byte: 30 as written plus 1. A segment delivered
    // unfinished would show 30, and one finished twice 32.
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(rows[size_t(y)].y, y);
        EXPECT_EQ(rows[size_t(y)].bytes, std::vector<uint8_t>(8 * kPixelBytes, uint8_t(10 * y + 1)));
    }
}

TEST(MultiHelperReadAccessor, ThreadsKeepTheirOwnCachesAndNeverReadAtOnce)
{
    testsupport::PatternInput input(64, 64);
    StandaloneFilterManager manager("\x01id\x02" "1", nullptr, {});
    // Each thread has a reader of its own, but both readers draw on the same input, so it is up to
    // them to take turns there.
    MultiHelperReadAccessor first(&input, &manager), second(&input, &manager);
    EXPECT_EQ(first.GetWidth(), 64);
    EXPECT_TRUE(first.GetPixelFormat().IsSameAs(input.GetPixelFormat()));
    KeyFilter a, b;
    auto readAll = [&](MultiHelperReadAccessor& reader, GfxFilter* key) {
        for (int y = 0; y < 64; ++y) {
            // A window of three rows around y slides down one row at a time, so lines[1] is row y.
            // At y = 0 it begins at row -1 and at y = 63 it ends at row 64, both outside the
            // picture, and these rows must be answered too.
            uint8_t** lines = reader.GetLines({0, y - 1, 64, 3}, key);
            ASSERT_NE(lines, nullptr);
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(lines[1][x * kPixelBytes + 2], testsupport::PatternByte(x, y, 2));
        }
    };
    std::thread one([&] { readAll(first, &a); });
    std::thread two([&] { readAll(second, &b); });
    one.join();
    two.join();
    // The input counts reads that ran at the same time, and both threads have ended by now, so the
    // count is final.
    EXPECT_EQ(input.Overlaps(), 0);
    EXPECT_EQ(first.GetLineCacheCount(), 1u);
    EXPECT_EQ(second.GetLineCacheCount(), 1u);
    // The cached lines are kept in the readers, one cache for the one key each has seen, and none
    // in the shared input.
    EXPECT_EQ(input.GetLineCacheCount(), 0u);
    // Each reader read every row itself (sliding windows reread nothing): 2 x (64 + 2 edge rows).
    EXPECT_EQ(input.Reads(), 2 * 66);
}

}  // namespace
