// MultiThreadGfxFilterManager: runs one filter over a destination rectangle of an output accessor on
// several worker threads ("GfxFilterThread"), each with its own filter instance, taking partitions of
// the rectangle one after another; the output receives every row once, in increasing order (through
// MultiHelperCollectingAccessor). Small or unsuitable runs go on the calling thread with one instance
// (thread index -1) straight into the output. The owner supplies the host (a MultiThreadGfxFilterHost
// for threaded runs), the filters, their descriptions, the abort check and the progress sink.
// Threads: Run, the setters and CheckAbort on the owner's thread; IsCancelled, Cancel,
// ReportWorkerProgress, EndThreadRun and NextJob from any thread of the run. ReportProgress is called
// on the thread that called Run.
// Ownership: a run owns its collector, partitioner, progress tracker, threads and filter instances and
// deletes them all before Run returns; the output accessor is borrowed.
// Failure: an abort (CheckAbort), a filter giving up (the host's CancelRun), or a worker the system
// would not start cancels the run: Run returns once every started worker has stopped, having delivered
// a prefix of the rows; IsCancelled then answers true. An empty rectangle returns at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "filters/partitioners.h"
#include "foundation/geometry.h"
#include "foundation/thread_lock.h"
#include "foundation/threads.h"

class GfxFilter;
class GfxFilterDescription;
class GfxFilterHost;
class ImageAccessor;
class MultiHelperCollectingAccessor;
class MultiThreadGfxFilterManager;

// One partition handed to a thread.
struct GfxFilterJob {
    int index;
    IxaRect rect;
};

// The run's progress from the partitions' own reports, or from the rows delivered in order.
class MultiThreadProgressTracker {
public:
    MultiThreadProgressTracker(int partitionCount, MultiThreadGfxFilterManager* manager,
                               MultiHelperCollectingAccessor* collector, const IxaRect& rect);
    void Report(int progressId, int line, const IxaRect& partitionRect, double fraction);
    void EndPartition(int progressId);
    // Hands the combined progress to the manager's ReportProgress.
    void Update();

private:
    struct Partition {
        double fraction = 0;
        int row = 0;
        uint8_t active = 0;
        IxaThreadLock lock;
    };

    MultiHelperCollectingAccessor* m_collector;
    MultiThreadGfxFilterManager* m_manager;
    int m_partitionCount;
    IxaRect m_rect;
    bool m_fromDeliveredRows;
    int m_lastRows = 0;
    std::unique_ptr<Partition[]> m_partitions;
};

class GfxFilterThread : public IxaThread {
public:
    GfxFilterThread(int index, GfxFilter* filter, GfxFilterHost* host, MultiHelperCollectingAccessor* collector,
                    MultiThreadGfxFilterManager* manager);
    ~GfxFilterThread() override;

    // Milliseconds spent in partitions and pixels computed, so far.
    void GetTotals(int& milliseconds, int& pixels);

protected:
    void Run() override;

private:
    GfxFilter* m_filter;
    GfxFilterHost* m_host;
    MultiThreadGfxFilterManager* m_manager;
    MultiHelperCollectingAccessor* m_collector;
    int m_index;
    int m_milliseconds = 0;
    int m_pixels = 0;
    IxaThreadLock m_totalsLock;
};

class MultiThreadGfxFilterManager {
public:
    static constexpr int kDefaultMemoryBudget = 0x2000000;
    static constexpr int kDefaultPriorityLimit = 5;
    // The calling thread looks at the workers this often, unless the last one ends sooner.
    static constexpr int kPollMs = 100;

    MultiThreadGfxFilterManager();
    virtual ~MultiThreadGfxFilterManager();
    MultiThreadGfxFilterManager(const MultiThreadGfxFilterManager&) = delete;
    MultiThreadGfxFilterManager& operator=(const MultiThreadGfxFilterManager&) = delete;

    virtual GfxFilterHost* GetHost() = 0;
    // threadIndex is -1 for a run on the calling thread.
    virtual GfxFilter* CreateFilter(GfxFilterHost* host, int filterNumber, int threadIndex) = 0;
    virtual const GfxFilterDescription* GetDescription(int filterNumber) = 0;
    virtual void DestroyFilter(int filterNumber, GfxFilter* filter) = 0;
    virtual bool CheckAbort() = 0;
    // Rows finished from the top of the run's rectangle, and a fraction from 0 to 1.
    virtual void ReportProgress(int finishedRows, double fraction) = 0;
    virtual void Run(int filterNumber, ImageAccessor* output, const IxaRect& rect);

    // n < 0: the number of processors.
    void SetThreadCount(int n);
    int GetThreadCount() const { return m_threadCount.load(); }
    void SetMemoryBudget(int bytes) { m_memoryBudget = bytes; }
    int GetMemoryBudget() const { return m_memoryBudget; }
    void SetPriorityLimit(int limit) { m_priorityLimit = limit; }
    int GetPriorityLimit() const { return m_priorityLimit; }
    void SetProgressFromDeliveredRows(bool on) { m_progressFromDeliveredRows = on ? 1 : 0; }
    bool GetProgressFromDeliveredRows() const { return m_progressFromDeliveredRows != 0; }
    // Bounds the ring by rows per thread as well as by the budget; 0 (the default) leaves the budget
    // alone. Rows in flight hold memory, and a budget large enough for a whole output lets a run buffer
    // most of it when the partitions drift apart.
    void SetRingRowsPerThread(int rows) { m_ringRowsPerThread = std::max(rows, 0); }
    int GetRingRowsPerThread() const { return m_ringRowsPerThread; }
    // Over-partitioned runs cut their last rows of blocks shorter and shorter (off by default), so that
    // no worker idles through the slowest full-height block at the end.
    void SetTaperedBlocks(bool on) { m_taperedBlocks = on ? 1 : 0; }
    bool GetTaperedBlocks() const { return m_taperedBlocks != 0; }
    // The ring rows of a run over rect of output with the given thread count.
    int RingRowsFor(const ImageAccessor& output, const IxaRect& rect, int threads) const;

    // In a run on the calling thread it first asks CheckAbort and latches a true answer.
    bool IsCancelled();
    // Stops the run: workers stop before their next partition and filters before their next row.
    void Cancel();
    void ReportWorkerProgress(int progressId, int line, double fraction);
    void EndThreadRun(int progressId);
    // The next partition, or false when none is left.
    bool NextJob(int threadIndex, GfxFilterJob& job);

    // A worker's loop begins and ends.
    void MarkThreadStarted(int threadIndex);
    void MarkThreadFinished(int threadIndex);

private:
    void RunOnCallingThread(int filterNumber, ImageAccessor* output, const IxaRect& rect);
    void RunThreaded(int filterNumber, MultiHelperCollectingAccessor* collector, const IxaRect& rect);
    Partitioner* ChoosePartitioner(const GfxFilterDescription* description, int threads, int ringRows);
    // Done polling: every worker finished, or the run is cancelled and every started worker finished.
    bool WorkersDone() const;

    uint8_t m_progressFromDeliveredRows = 0;
    uint8_t m_taperedBlocks = 0;
    IxaThreadLock m_jobLock{"MultiThreadGfxFilterManager::jobLock"};
    std::unique_ptr<Partitioner> m_partitioner;
    std::unique_ptr<MultiThreadProgressTracker> m_tracker;
    std::atomic<int> m_threadCount;
    int m_memoryBudget = kDefaultMemoryBudget;
    int m_ringRowsPerThread = 0;
    std::atomic<int> m_cancelled{0};
    std::unique_ptr<std::atomic<int>[]> m_finishedFlags;
    std::unique_ptr<std::atomic<int>[]> m_startedFlags;
    int m_flagCount = 0;
    int m_priorityLimit = kDefaultPriorityLimit;
    // Set only during a run on the calling thread.
    std::atomic<bool> m_singleThreadedRun{false};
    // Lets the last finishing worker, or a cancel, end the poller's wait early.
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
};
