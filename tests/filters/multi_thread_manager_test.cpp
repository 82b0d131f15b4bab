/*
 * Runs a pattern filter through the standalone manager and checks that threading changes neither
 * the delivered pixels nor their order. A test fills a RunSetup, RunPattern turns it into one
 * bounded run, and the RunResult carries back the rows, the progress reports and the cancel state.
 * What the filter itself saw, such as its rectangles, thread indexes and priorities, is recorded
 * in the global PatternSettings. That state is shared by all the tests, so it is Reset before a
 * run, and the delays, holds and other switches for the run are set at or after that Reset.
 */
#include "filters/multi_thread_manager.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "filters/partitioners.h"
#include "filters/standalone_filter_run.h"
#include "filters/threaded_test_filters.h"
#include "foundation/threads.h"
#include "support/condition_wait.h"

namespace {

using testsupport::FilterHeader;
using testsupport::kPixelBytes;
using testsupport::PatternFilter;
using testsupport::PatternInput;
using testsupport::PatternSettings;
using testsupport::RecordingOutput;

constexpr int kWidth = 800;
constexpr int kHeight = 160;

// A nullptr value makes an entry a flag. The partition tests below tie the flags to their effect:
// overpartition gives blocks, nothreading keeps the run on the caller, and custompartition looks
// for a partitioner registered under the id.
const std::string kPlainHeader = FilterHeader({{"id", "0x7100"}, {"name", "Pattern"}});
const std::string kOverHeader = FilterHeader({{"id", "0x7101"}, {"overpartition", nullptr}});
const std::string kNoThreadingHeader = FilterHeader({{"id", "0x7102"}, {"nothreading", nullptr}});
const std::string kCustomHeader = FilterHeader({{"id", "0x7103"}, {"custompartition", nullptr}});

// Worker threads of the engine alive in this process, told by their system name (sanitizer
// runtimes start threads of their own, so all threads cannot be counted).
int LiveWorkerCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            // Skips the "." and ".." entries; the others are thread ids.
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            // Linux keeps at most 15 characters of a thread name, and GfxFilterThread has exactly
            // 15, so the whole name can be compared. A thread that ends before its comm file is
            // read leaves the name empty and is not counted.
            count += name == "GfxFilterThread";
        }
        closedir(dir);
    }
    return count;
}

struct RunResult {
    std::vector<testsupport::DeliveredRow> rows;
    bool cancelled = false;
    std::vector<std::pair<int, double>> progress;
};

// The defaults describe a plain four-thread run over the whole image, so a test sets just what it
// varies. An empty abort function means that no abort check is installed.
struct RunSetup {
    std::string header = kPlainHeader;
    int threads = 4;
    IxaRect rect{0, 0, kWidth, kHeight};
    int outputWidth = kWidth;
    int outputHeight = kHeight;
    int ringRows = 0;  // 0: the default budget
    int ringRowsPerThread = 0;
    bool progressFromRows = false;
    bool tapered = false;
    std::function<bool(const RecordingOutput&)> abort;
};

// Runs the pattern filter as set up, bounded, and checks that the run left no thread and no filter.
RunResult RunPattern(const RunSetup& setup)
{
    // Input and output have the full image size, not that of the rectangle, so a rectangle off the
    // origin keeps its image coordinates. Both are declared before the manager and therefore
    // outlive it.
    PatternInput input(setup.outputWidth, setup.outputHeight);
    RecordingOutput output(setup.outputWidth, setup.outputHeight);
    StandaloneFilterManager manager(setup.header.c_str(), &PatternFilter::Make, {&input});
    manager.SetThreadCount(setup.threads);
    // The budget is given in bytes, so the wanted ring rows are multiplied by the bytes of one
    // rectangle row: 4 rows at width 800 make 3200 pixels times kPixelBytes. With 0 the manager
    // keeps its default.
    if (setup.ringRows > 0)
        manager.SetMemoryBudget(setup.ringRows * setup.rect.width * kPixelBytes);
    manager.SetRingRowsPerThread(setup.ringRowsPerThread);
    manager.SetTaperedBlocks(setup.tapered);
    manager.SetProgressFromDeliveredRows(setup.progressFromRows);
    RunResult result;
    manager.SetProgressSink([&](int rows, double fraction) { result.progress.push_back({rows, fraction}); });
    // The check gets the live output, so it can decide by the number of rows delivered so far.
    if (setup.abort)
        manager.SetAbortCheck([&] { return setup.abort(output); });
    // Checked before the run too, so that a worker left over from an earlier run is not blamed on
    // this one.
    EXPECT_EQ(LiveWorkerCount(), 0);
    testsupport::RunBounded("the filter run", [&] { manager.Run(0, &output, setup.rect); });
    EXPECT_EQ(LiveWorkerCount(), 0);
    EXPECT_EQ(PatternSettings().instances.load(), 0);
    // The setting must survive the run even when fewer threads were used, as with nothreading or a
    // narrow rectangle.
    EXPECT_EQ(manager.GetThreadCount(), setup.threads);
    EXPECT_EQ(input.Overlaps(), 0);
    result.rows = output.Rows();
    result.cancelled = manager.IsCancelled();
    return result;
}

// Rows rect.y, rect.y + 1, ... each once and whole: the first `count` of them.
void ExpectOrderedPrefix(const RunResult& result, const IxaRect& rect)
{
    // Comparing row i with rect.y + i rules out gaps, repeats and swaps in one pass. An empty
    // result passes, so callers that need a certain number of rows check the size themselves.
    for (size_t i = 0; i < result.rows.size(); ++i) {
        EXPECT_EQ(result.rows[i].y, rect.y + int(i));
        EXPECT_EQ(result.rows[i].x, rect.x);
        EXPECT_EQ(result.rows[i].count, rect.width);
    }
}

TEST(MultiThreadGfxFilterManager, OrderedOutputEqualsAOneThreadRun)
{
    PatternSettings().Reset();
    RunSetup one;
    one.threads = 1;
    const RunResult reference = RunPattern(one);
    ASSERT_EQ(int(reference.rows.size()), kHeight);

    // The last two fields have defaults, so the cases that leave them out run without a per-thread
    // ring bound and without tapering.
    struct Case {
        const char* what;
        int threads;
        bool blocks;
        int ringRows;
        int delayUs;
        int ringRowsPerThread = 0;
        bool tapered = false;
    };
    // The labels count partitions as columns times block rows: 160 rows in blocks of 32 make 5
    // block rows, so 2 columns give 10 partitions and 16 columns give 80. The small rings and the
    // delays make writers finish out of order and wait for space, which is where ordering would
    // break.
    const Case cases[] = {
        {"2 threads, strips", 2, false, 0, 0},
        {"8 threads, blocks, the ring bounded to 8 rows a thread, random delays", 8, true, 0, 100, 8},
        {"3 threads, strips, writers wait for a 4-row ring, random delays", 3, false, 4, 200},
        {"8 threads, strips, a 2-row ring, random delays", 8, false, 2, 200},
        {"16 threads, strips", 16, false, 0, 0},
        {"16 threads, strips, a 1-row ring", 16, false, 1, 50},
        {"2 threads, blocks of 32 rows, 10 partitions", 2, true, 64, 0},
        {"3 threads, 6 columns of blocks (ring under two block rows), random delays", 3, true, 40, 200},
        {"8 threads, 16 columns of blocks, 80 partitions, random delays", 8, true, 40, 100},
        {"16 threads, blocks, 80 partitions", 16, true, 64, 0},
        {"1 thread, blocks: on the calling thread", 1, true, 64, 0},
        {"8 threads, blocks of 64 rows tapered to 48, random delays", 8, true, 0, 100, 16, true},
        {"4 threads, blocks of 64 rows tapered to 48", 4, true, 128, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatternSettings().Reset(c.delayUs);
        RunSetup setup;
        setup.threads = c.threads;
        setup.header = c.blocks ? kOverHeader : kPlainHeader;
        setup.ringRows = c.ringRows;
        setup.ringRowsPerThread = c.ringRowsPerThread;
        setup.tapered = c.tapered;
        const RunResult result = RunPattern(setup);
        EXPECT_FALSE(result.cancelled);
        // Has to stop the test on a mismatch, because the loop below indexes both vectors with the
        // same i.
        ASSERT_EQ(result.rows.size(), reference.rows.size());
        ExpectOrderedPrefix(result, setup.rect);
        for (size_t i = 0; i < result.rows.size(); ++i)
            ASSERT_EQ(result.rows[i].bytes, reference.rows[i].bytes) << "row " << i;
        // Two checks together prove exact coverage: no segment was processed twice, and the
        // segment lengths add up to 800 * 160 = 128000 pixels, so none was left out.
        int64_t pixels = 0;
        for (const auto& segment : PatternSettings().segments) {
            EXPECT_EQ(segment.second, 1);
            pixels += std::get<2>(segment.first);
        }
        EXPECT_EQ(pixels, int64_t(kWidth) * kHeight);
    }
}

TEST(MultiThreadGfxFilterManager, ARectangleOffTheOriginIsDeliveredAtItsPlace)
{
    PatternSettings().Reset();
    RunSetup setup;
    // Leaves a margin of 16 columns and 8 rows on every side: 16 + 768 = 784 of 800, and 8 + 144 =
    // 152 of 160. The one-thread run over the same rectangle serves as the reference.
    setup.rect = {16, 8, 768, 144};
    setup.threads = 1;
    const RunResult one = RunPattern(setup);
    setup.threads = 4;
    const RunResult four = RunPattern(setup);
    ASSERT_EQ(four.rows.size(), 144u);
    ExpectOrderedPrefix(four, setup.rect);
    for (size_t i = 0; i < four.rows.size(); ++i)
        ASSERT_EQ(four.rows[i].bytes, one.rows[i].bytes) << "row " << i;
}

// A rectangle that can be sorted, compared and printed in failure messages. The order is by y
// first, then x, which is the order in which the expected block lists are built, one block row
// after another.
struct R {
    int x, y, w, h;
    bool operator<(const R& o) const { return std::tie(y, x, w, h) < std::tie(o.y, o.x, o.w, o.h); }
    bool operator==(const R& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::ostream& operator<<(std::ostream& out, const R& r)
{
    return out << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}";
}

// Workers record their rectangles in whatever order they reach them, so the list is sorted before
// it is compared.
std::vector<R> RunRects()
{
    std::vector<R> rects;
    for (const IxaRect& r : PatternSettings().runRects)
        rects.push_back({r.x, r.y, r.width, r.height});
    std::sort(rects.begin(), rects.end());
    return rects;
}

// A thread that ran several partitions is recorded several times; the set keeps one of each. The
// index -1 stands for the calling thread.
std::set<int> ThreadIndexes()
{
    const auto& indexes = PatternSettings().threadIndexes;
    return std::set<int>(indexes.begin(), indexes.end());
}

// Strips of a width x height rectangle, n of them.
std::vector<R> Strips(int n, int width, int height)
{
    // Both edges use the same rounded-down formula, so a strip ends exactly where the next begins
    // and the widths always add up. Three strips of 800 start at 0, 266 and 533 and are 266, 267
    // and 267 wide.
    std::vector<R> strips;
    for (int i = 0; i < n; ++i)
        strips.push_back({i * width / n, 0, (i + 1) * width / n - i * width / n, height});
    return strips;
}

// Splits into two strips whatever thread count is passed to Make. The statistics are static
// because the manager obtains the object through Make and the test never holds it; they outlive
// the run and must be cleared before the next one.
class TwoStripPartitioner : public PartitionerHorizontalSplit {
public:
    TwoStripPartitioner() : PartitionerHorizontalSplit(2, 1, 1) {}
    void AddStats(int threadIndex, int, int pixels) override
    {
        s_statThreads.insert(threadIndex);
        s_statPixels += pixels;
    }
    static Partitioner* Make(int, MultiThreadGfxFilterManager*, int, int) { return new TwoStripPartitioner; }
    static std::set<int> s_statThreads;
    static int64_t s_statPixels;
};
std::set<int> TwoStripPartitioner::s_statThreads;
int64_t TwoStripPartitioner::s_statPixels = 0;

TEST(MultiThreadGfxFilterManager, PartitionsFollowTheRectangleTheRingAndTheFlags)
{
    struct Case {
        const char* what;
        std::string header;
        int threads;
        int width, height;
        int ringRows;  // 0: the default budget
        std::vector<R> partitions;
        std::set<int> threadIndexes;
        int ringRowsPerThread = 0;
        bool tapered = false;
    };
    // 32 MiB divided by 10000 * 4 bytes is 838 whole rows, and a block takes half of that, 419.
    // The 900 rows therefore split into 419, 419 and a rest of 62, in four columns of 2500.
    const std::vector<R> blocks838 = [] {
        std::vector<R> rects;
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 4; ++c)
                rects.push_back({c * 2500, row * 419, 2500, std::min(900, (row + 1) * 419) - row * 419});
        return rects;
    }();
    // 4 threads at 32 rows each bound the ring to 128 rows, so blocks are 64 high and the 160 rows
    // split into 64, 64 and 32.
    const std::vector<R> blocks64 = [] {
        std::vector<R> rects;
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 4; ++c)
                rects.push_back({c * 2500, row * 64, 2500, std::min(160, (row + 1) * 64) - row * 64});
        return rects;
    }();
    const std::vector<R> tapered64 = [] {
        std::vector<R> rects;
        // Tapering shares out the last 96 rows evenly: block rows of 64, 48 and 48 instead of 64,
        // 64 and 32.
        const int tops[] = {0, 64, 112, 160};
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 4; ++c)
                rects.push_back({c * 2500, tops[row], 2500, tops[row + 1] - tops[row]});
        return rects;
    }();
    // The expected thread indexes shrink with the partitions: a rectangle that yields two strips
    // uses threads 0 and 1 even though four were asked for.
    const Case cases[] = {
        {"120 x 100 at 4 threads: two strips, two threads", kPlainHeader, 4, 120, 100, 0, Strips(2, 120, 100), {0, 1}},
        {"1000 x 2 at 4 threads: one strip, one thread", kPlainHeader, 4, 1000, 2, 0, Strips(1, 1000, 2), {0}},
        {"10000 pixels of 32 bits in 32 MiB: 838 ring rows, blocks of 419, one column per thread", kOverHeader, 4,
         10000, 900, 0, blocks838, {0, 1, 2, 3}},
        {"under 32 ring rows the blocks give way to strips", kOverHeader, 4, 800, 160, 31, Strips(4, 800, 160),
         {0, 1, 2, 3}},
        {"a custom partition nobody registered: strips", kCustomHeader, 4, 800, 160, 0, Strips(4, 800, 160),
         {0, 1, 2, 3}},
        {"nothreading at 8 threads: one run on the calling thread", kNoThreadingHeader, 8, 800, 160, 0,
         {{0, 0, 800, 160}}, {-1}},
        {"the same 838-row budget bounded to 32 rows a thread: 128 ring rows, blocks of 64", kOverHeader, 4,
         10000, 160, 0, blocks64, {0, 1, 2, 3}, 32},
        {"the same blocks of 64 tapered: the last 96 rows in two of 48", kOverHeader, 4, 10000, 160, 0, tapered64,
         {0, 1, 2, 3}, 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatternSettings().Reset();
        PatternSettings().writeNothing = true;
        RunSetup setup;
        setup.header = c.header;
        setup.threads = c.threads;
        setup.rect = {0, 0, c.width, c.height};
        setup.outputWidth = c.width;
        setup.outputHeight = c.height;
        setup.ringRows = c.ringRows;
        setup.ringRowsPerThread = c.ringRowsPerThread;
        setup.tapered = c.tapered;
        // The returned rows are ignored here; the layout is read from what the filter recorded in
        // PatternSettings.
        RunPattern(setup);
        EXPECT_EQ(RunRects(), c.partitions);
        EXPECT_EQ(ThreadIndexes(), c.threadIndexes);
    }
}

TEST(MultiThreadGfxFilterManager, ARegisteredCustomPartitionerIsUsedAndGetsTheStatistics)
{
    TwoStripPartitioner::s_statThreads.clear();
    TwoStripPartitioner::s_statPixels = 0;
    RegisterCustomPartitioner(0x7103, &TwoStripPartitioner::Make);
    PatternSettings().Reset();
    RunSetup setup;
    setup.header = kCustomHeader;
    setup.threads = 4;
    const RunResult result = RunPattern(setup);
    // The registration is outside the manager and would outlast this test. The partition table
    // above uses the same id for its case with nothing registered, so it has to be removed.
    UnregisterCustomPartitioner(0x7103);
    EXPECT_EQ(RunRects(), Strips(2, kWidth, kHeight));
    EXPECT_EQ(ThreadIndexes(), std::set<int>({0, 1}));
    EXPECT_EQ(TwoStripPartitioner::s_statThreads, std::set<int>({0, 1}));
    // The pixel counts handed to AddStats must add up to the whole rectangle, 128000.
    EXPECT_EQ(TwoStripPartitioner::s_statPixels, int64_t(kWidth) * kHeight);
    EXPECT_EQ(int(result.rows.size()), kHeight);
}

TEST(MultiThreadGfxFilterManager, NoThreadingRunsOnTheCallingThread)
{
    PatternSettings().Reset();
    PatternInput input(kWidth, kHeight);
    RecordingOutput output(kWidth, kHeight);
    StandaloneFilterManager manager(kNoThreadingHeader.c_str(), &PatternFilter::Make, {&input});
    manager.SetThreadCount(8);
    // Run is called directly rather than through RunPattern, so the thread that calls it is
    // certainly the one whose id is compared below.
    manager.Run(0, &output, {0, 0, kWidth, kHeight});
    EXPECT_EQ(PatternSettings().processingThreads, std::vector<std::thread::id>({std::this_thread::get_id()}));
    EXPECT_EQ(PatternSettings().threadIndexes, std::vector<int>({-1}));
    EXPECT_EQ(output.RowCount(), kHeight);
    EXPECT_EQ(manager.GetThreadCount(), 8);
}

TEST(MultiThreadGfxFilterManager, WorkersRunAtTheCallersPriorityCappedByTheLimit)
{
    struct Case {
        const char* what;
        int limit;
        int expected;
    };
    // The expected value is the smaller of the caller's priority, taken as 3, and the limit: 5
    // leaves 3, while 1 gives 1.
    const Case cases[] = {
        {"a caller that is no engine thread counts as normal", 5, 3},
        {"the limit caps it", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatternSettings().Reset();
        PatternInput input(kWidth, kHeight);
        RecordingOutput output(kWidth, kHeight);
        StandaloneFilterManager manager(kPlainHeader.c_str(), &PatternFilter::Make, {&input});
        manager.SetThreadCount(4);
        manager.SetPriorityLimit(c.limit);
        testsupport::RunBounded("the filter run", [&] { manager.Run(0, &output, {0, 0, kWidth, kHeight}); });
        // Without a recorded priority the loop below would pass without checking anything.
        ASSERT_FALSE(PatternSettings().priorities.empty());
        for (int priority : PatternSettings().priorities)
            EXPECT_EQ(priority, c.expected);
    }
}

TEST(MultiThreadGfxFilterManager, AnEmptyRectangleReturnsAtOnce)
{
    // Zero width, zero height and a negative width all count as empty: no row is delivered, no
    // partition is processed and no progress is reported.
    const IxaRect rects[] = {{0, 0, 0, 10}, {0, 0, 10, 0}, {0, 0, -5, 10}};
    for (const IxaRect& rect : rects) {
        PatternSettings().Reset();
        RunSetup setup;
        setup.rect = rect;
        const RunResult result = RunPattern(setup);
        EXPECT_TRUE(result.rows.empty());
        EXPECT_TRUE(PatternSettings().threadIndexes.empty());
        EXPECT_TRUE(result.progress.empty());
    }
}

TEST(MultiThreadGfxFilterManager, ProgressFromDeliveredRowsNeverFallsAndEndsAtTheHeight)
{
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        PatternSettings().Reset(300);
        RunSetup setup;
        setup.threads = threads;
        setup.ringRows = 8;
        setup.progressFromRows = true;
        const RunResult result = RunPattern(setup);
        ASSERT_FALSE(result.progress.empty());
        // Compares neighbouring reports, so both the row count and the fraction may repeat but not
        // drop. The last report has to be complete in both, 160 rows and 1.0.
        for (size_t i = 1; i < result.progress.size(); ++i) {
            EXPECT_GE(result.progress[i].first, result.progress[i - 1].first);
            EXPECT_GE(result.progress[i].second, result.progress[i - 1].second);
        }
        EXPECT_EQ(result.progress.back().first, kHeight);
        EXPECT_DOUBLE_EQ(result.progress.back().second, 1.0);
    }
}

TEST(MultiThreadGfxFilterManager, ProgressFromPartitionsEndsComplete)
{
    PatternSettings().Reset(100);
    RunSetup setup;
    setup.threads = 4;
    const RunResult result = RunPattern(setup);
    ASSERT_FALSE(result.progress.empty());
    // Looser than the test by delivered rows: the reports have to stay in range and the last
    // fraction has to be 1.0, but a falling value between two reports is not checked.
    for (const auto& p : result.progress) {
        EXPECT_GE(p.first, 0);
        EXPECT_LE(p.first, kHeight);
        EXPECT_GE(p.second, 0.0);
        EXPECT_LE(p.second, 1.0);
    }
    EXPECT_DOUBLE_EQ(result.progress.back().second, 1.0);
}

TEST(MultiThreadGfxFilterManager, AnAbortAfterSomeRowsDeliversAPrefixAndStops)
{
    for (int threads : {1, 4, 16}) {
        SCOPED_TRACE(threads);
        PatternSettings().Reset();
        // Rows from 40 on wait for the cancel, so the run can only end through the abort.
        PatternSettings().holdFromRow = 40;
        RunSetup setup;
        setup.threads = threads;
        setup.abort = [](const RecordingOutput& output) { return output.RowCount() >= 20; };
        const RunResult result = RunPattern(setup);
        EXPECT_TRUE(result.cancelled);
        // The abort asks for at least 20 rows, which sets the lower bound. Rows 0 to 39 are not
        // held, so up to 40 can arrive before the cancel takes effect.
        EXPECT_GE(result.rows.size(), 20u);
        EXPECT_LE(result.rows.size(), 40u);
        ExpectOrderedPrefix(result, setup.rect);
    }
}

TEST(MultiThreadGfxFilterManager, CancelledRunsReturnWithoutTheirThreads)
{
    // In these cases failStarts is the number of coming thread starts that are made to fail, and a
    // giveUpRow of -1 means that the filter does not give up.
    struct Case {
        const char* what;
        int threads;
        int failStarts;
        int giveUpRow;
        bool abortAtOnce;
    };
    const Case cases[] = {
        {"an abort before the workers began", 16, 0, -1, true},
        {"a worker the system would not start", 4, 1, -1, false},
        {"every worker refused", 4, 4, -1, false},
        {"a filter that got a null row, threaded", 4, 0, 30, false},
        {"a filter that got a null row, on the calling thread", 1, 0, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatternSettings().Reset(0, c.giveUpRow);
        RunSetup setup;
        setup.threads = c.threads;
        if (c.abortAtOnce) {
            setup.abort = [](const RecordingOutput&) { return true; };
            // On a loaded machine the workers could otherwise finish every row before the first poll.
            PatternSettings().holdFromRow = 0;
        }
        IxaThreadFailNextStartsForTesting(c.failStarts);
        const RunResult result = RunPattern(setup);
        // Sets the count back to zero so that a failure not used up by this run cannot hit the
        // next case.
        IxaThreadFailNextStartsForTesting(0);
        EXPECT_TRUE(result.cancelled);
        // The number of rows depends on timing, so the test asks for fewer than the full height
        // and for an unbroken run from the first row.
        EXPECT_LT(result.rows.size(), size_t(kHeight));
        ExpectOrderedPrefix(result, setup.rect);
    }
}

TEST(MultiThreadGfxFilterManager, ANewRunIsNotCancelledByTheLastOne)
{
    // The filter gives up at row 10, which cancels the first run. RunPattern builds a new manager
    // for the second, so what could carry over is state kept outside the manager.
    PatternSettings().Reset(0, 10);
    RunSetup setup;
    setup.threads = 1;
    EXPECT_TRUE(RunPattern(setup).cancelled);
    PatternSettings().Reset();
    const RunResult again = RunPattern(setup);
    EXPECT_FALSE(again.cancelled);
    EXPECT_EQ(int(again.rows.size()), kHeight);
}

}  // namespace
