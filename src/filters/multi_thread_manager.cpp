/*
 * Cuts a filter run into partitions that workers fetch one at a time, while the calling thread
 * polls for aborts, progress and the workers' end. Run chooses between one filter writing straight
 * to the output and a collector with a partitioner, which RunThreaded drives. RunThreaded builds
 * flags, tracker, reader tables, filters and threads before the first start, and takes them down
 * once polling ends. Workers and poller share the cancel flag, a started and a finished flag per
 * worker, and a condition variable that cuts the poller's wait short.
 */
#include "filters/multi_thread_manager.h"

#include <algorithm>
#include <chrono>

#include "filters/filter_description.h"
#include "filters/filter_host.h"
#include "filters/gfx_filter.h"
#include "filters/image_accessor.h"
#include "filters/multi_helper_accessors.h"
#include "filters/multi_thread_host.h"
#include "foundation/stopwatch.h"

namespace {

constexpr int kStripMinWidth = 50;
constexpr int kStripMinArea = 2500;
// The smallest ring that blocks are used with, and also the floor for full and tapered block
// heights.
constexpr int kMinBlockHeight = 32;
// Tapered blocks end at an eighth of the block height: shorter ones would recompute more of their
// sources' margins than the idle time they save.
constexpr int kTaperDivisor = 8;
constexpr int kDefaultThreadPriority = 3;
constexpr int kThreadStopWaitMs = 10;

}  // namespace

MultiThreadProgressTracker::MultiThreadProgressTracker(int partitionCount, MultiThreadGfxFilterManager* manager,
                                                       MultiHelperCollectingAccessor* collector,
                                                       const IxaRect& rect)
    : m_collector(collector),
      m_manager(manager),
      m_partitionCount(partitionCount),
      m_rect(rect),
      m_fromDeliveredRows(manager->GetProgressFromDeliveredRows()),
      m_partitions(new Partition[size_t(std::max(partitionCount, 1))])
{
}

void MultiThreadProgressTracker::Report(int progressId, int line, const IxaRect& partitionRect, double fraction)
{
    if (progressId < 0 || progressId >= m_partitionCount)
        return;
    Partition& p = m_partitions[size_t(progressId)];
    IxaThreadLockHold hold(p.lock);
    p.fraction = std::max(p.fraction, fraction);
    p.active = 1;
    p.row = std::max(p.row, line + partitionRect.y);
}

void MultiThreadProgressTracker::EndPartition(int progressId)
{
    if (progressId < 0 || progressId >= m_partitionCount)
        return;
    Partition& p = m_partitions[size_t(progressId)];
    IxaThreadLockHold hold(p.lock);
    // The fraction stays and still counts in the average; only the row stops holding back the
    // lowest active one.
    p.active = 0;
}

void MultiThreadProgressTracker::Update()
{
    if (m_fromDeliveredRows) {
        const int rows = m_collector->GetDeliveredRows().delivered;
        const int total = m_rect.height > 0 ? m_rect.height : 1;
        m_manager->ReportProgress(rows, double(rows) / total);
        return;
    }
    // Partitions weigh the same whatever their size: fractions 1, 1, 0.5 and 0 give 0.625. The row
    // figure is the lowest active row, measured from the rectangle's top: active rows 40 and 90 in
    // a rectangle at y 10 give 30. With none active, the previous figure stands.
    double sum = 0;
    bool anyActive = false;
    int lowest = 0;
    for (int i = 0; i < m_partitionCount; ++i) {
        Partition& p = m_partitions[size_t(i)];
        IxaThreadLockHold hold(p.lock);
        sum += p.fraction;
        if (p.active && (!anyActive || p.row < lowest)) {
            lowest = p.row;
            anyActive = true;
        }
    }
    if (anyActive)
        m_lastRows = std::max(lowest - m_rect.y, 0);
    m_manager->ReportProgress(m_lastRows, m_partitionCount > 0 ? sum / m_partitionCount : 0.0);
}

GfxFilterThread::GfxFilterThread(int index, GfxFilter* filter, GfxFilterHost* host,
                                 MultiHelperCollectingAccessor* collector, MultiThreadGfxFilterManager* manager)
    : IxaThread("GfxFilterThread"),
      m_filter(filter),
      m_host(host),
      m_manager(manager),
      m_collector(collector),
      m_index(index)
{
}

GfxFilterThread::~GfxFilterThread()
{
    // Run uses this object's members, which are gone by the time the base waits.
    RequestStop(true);
}

void GfxFilterThread::GetTotals(int& milliseconds, int& pixels)
{
    IxaThreadLockHold hold(m_totalsLock);
    milliseconds = m_milliseconds;
    pixels = m_pixels;
}

void GfxFilterThread::Run()
{
    IxaStopWatch watch;
    m_manager->MarkThreadStarted(m_index);
    GfxFilterJob job{};
    while (!m_host->IsCancelled() && m_manager->NextJob(m_index, job)) {
        // Reports reach the tracker under this id, so it is the partition's index, not the
        // worker's, and is set before the filter runs.
        m_filter->SetProgressId(job.index);
        watch.Start();
        BeginRun(m_filter, job.rect, m_collector->GetWidth(), m_collector->GetHeight(),
                 m_collector->GetPixelFormat());
        RunLines(m_filter, m_collector);
        FinishRun(m_filter);
        IxaThreadLockHold hold(m_totalsLock);
        m_milliseconds += int(watch.Time());
        m_pixels += job.rect.width * job.rect.height;
    }
    // Reached when the partitions run out and after a cancel alike; without it WorkersDone would
    // never accept a worker that has started.
    m_manager->MarkThreadFinished(m_index);
}

MultiThreadGfxFilterManager::MultiThreadGfxFilterManager() : m_threadCount(IxaThread::GetCPUCount()) {}

MultiThreadGfxFilterManager::~MultiThreadGfxFilterManager() = default;

void MultiThreadGfxFilterManager::SetThreadCount(int n)
{
    // 0 is kept as given; Run treats it like 1 and stays on the calling thread.
    m_threadCount.store(n < 0 ? std::max(IxaThread::GetCPUCount(), 1) : n);
}

bool MultiThreadGfxFilterManager::IsCancelled()
{
    // Only a run on the calling thread may ask CheckAbort here: in a threaded run the caller may
    // be a worker, and the poll loop asks instead.
    if (m_singleThreadedRun.load() && m_cancelled.load() == 0 && CheckAbort())
        m_cancelled.store(1);
    return m_cancelled.load() != 0;
}

void MultiThreadGfxFilterManager::Cancel()
{
    // Set before the mutex is taken, so the poller either sees it in its wait predicate or is
    // already asleep when notified; no wake-up is lost. The mutex is not recursive, so the caller
    // must not hold it.
    m_cancelled.store(1);
    // The poller asks the workers to stop; waking it does so at once.
    std::lock_guard<std::mutex> hold(m_wakeMutex);
    m_wake.notify_all();
}

void MultiThreadGfxFilterManager::ReportWorkerProgress(int progressId, int line, double fraction)
{
    if (m_singleThreadedRun.load()) {
        ReportProgress(line, fraction);
        return;
    }
    if (m_tracker && m_partitioner)
        m_tracker->Report(progressId, line, m_partitioner->RectOf(progressId), fraction);
}

void MultiThreadGfxFilterManager::EndThreadRun(int progressId)
{
    if (!m_singleThreadedRun.load() && m_tracker)
        m_tracker->EndPartition(progressId);
}

bool MultiThreadGfxFilterManager::NextJob(int threadIndex, GfxFilterJob& job)
{
    // The partitioner has one current partition for all threads. Advancing it and reading index
    // and rectangle under one lock keeps another worker's Next from coming between.
    IxaThreadLockHold hold(m_jobLock);
    if (!m_partitioner || !m_partitioner->Next(threadIndex))
        return false;
    job.index = m_partitioner->CurrentIndex();
    job.rect = m_partitioner->CurrentRect();
    return true;
}

void MultiThreadGfxFilterManager::MarkThreadStarted(int threadIndex)
{
    if (threadIndex >= 0 && threadIndex < m_flagCount)
        m_startedFlags[size_t(threadIndex)].fetch_add(1);
}

void MultiThreadGfxFilterManager::MarkThreadFinished(int threadIndex)
{
    if (threadIndex >= 0 && threadIndex < m_flagCount)
        m_finishedFlags[size_t(threadIndex)].fetch_add(1);
    std::lock_guard<std::mutex> hold(m_wakeMutex);
    m_wake.notify_all();
}

// After a cancel, a worker that started but has not finished is still waited for. One that could
// not be created or started has neither flag set; the cancel that RunThreaded issues for it is
// what lets the poll end.
bool MultiThreadGfxFilterManager::WorkersDone() const
{
    const bool cancelled = m_cancelled.load() != 0;
    for (int i = 0; i < m_flagCount; ++i) {
        if (m_finishedFlags[size_t(i)].load() != 0)
            continue;
        // A worker that never began is not waited for once the run is cancelled: it would stop at
        // once, and deleting it waits for that.
        if (cancelled && m_startedFlags[size_t(i)].load() == 0)
            continue;
        return false;
    }
    return true;
}

Partitioner* MultiThreadGfxFilterManager::ChoosePartitioner(const GfxFilterDescription* description, int threads,
                                                            int ringRows)
{
    // A custom flag without a custom partitioner falls through to the horizontal split, not to
    // blocks. For blocks, a ring of 200 rows gives height 100 and one column per thread; a ring of
    // 48 gives height 32, of which only one fits, so the columns are doubled. Tapering from height
    // 100 stops at 32, since 100 / 8 is below the floor.
    const uint8_t flags = description ? description->GetFlags() : 0;
    if (flags & GfxFilterDescription::FlagCustomPartition) {
        if (Partitioner* custom = FindCustomPartitioner(description->GetId(), this, threads, ringRows))
            return custom;
    } else if ((flags & GfxFilterDescription::FlagOverPartition) && ringRows >= kMinBlockHeight) {
        const int blockHeight = std::max(ringRows / 2, kMinBlockHeight);
        const int columns = ringRows / blockHeight < 2 ? 2 * threads : threads;
        const int shortest = m_taperedBlocks ? std::max(blockHeight / kTaperDivisor, kMinBlockHeight) : 0;
        return new PartitionerBlocks(blockHeight, columns, shortest);
    }
    return new PartitionerHorizontalSplit(threads, kStripMinWidth, kStripMinArea);
}

int MultiThreadGfxFilterManager::RingRowsFor(const ImageAccessor& output, const IxaRect& rect, int threads) const
{
    const PixelFormat format = output.GetPixelFormat();
    // Bits are rounded up to whole bytes, in 64 bits so wide rows cannot overflow. With 4000-byte
    // rows the default budget of 33554432 bytes holds 8388 rows; 16 rows per thread on 8 threads
    // cuts that to 128. The result is at least 1, even when one row exceeds the budget, and at
    // most the rectangle's height.
    const uint64_t rowBits = uint64_t(format.GetBitsPerPixel()) * uint64_t(std::max(rect.width, 0));
    const uint64_t rowBytes = std::max<uint64_t>((rowBits + 7) / 8, 1);
    uint64_t rows = uint64_t(uint32_t(m_memoryBudget)) / rowBytes;
    if (m_ringRowsPerThread > 0)
        rows = std::min<uint64_t>(rows, uint64_t(m_ringRowsPerThread) * uint64_t(std::max(threads, 1)));
    return int(std::min<uint64_t>(std::max<uint64_t>(rows, 1), uint64_t(std::max(rect.height, 1))));
}

void MultiThreadGfxFilterManager::Run(int filterNumber, ImageAccessor* output, const IxaRect& rect)
{
    if (!output || rect.width <= 0 || rect.height <= 0)
        return;
    // Each run answers for its own abort; a cancel of an earlier run must not stop this one.
    m_cancelled.store(0);
    const int threads = m_threadCount.load();
    const GfxFilterDescription* description = GetDescription(filterNumber);
    const uint8_t flags = description ? description->GetFlags() : 0;

    const int ringRows = RingRowsFor(*output, rect, threads);

    if ((flags & GfxFilterDescription::FlagNoThreading) || threads <= 1) {
        m_threadCount.store(0);
        m_singleThreadedRun.store(true);
        RunOnCallingThread(filterNumber, output, rect);
        m_singleThreadedRun.store(false);
    } else {
        MultiHelperCollectingAccessor collector(output, this, rect, ringRows, threads);
        m_partitioner.reset(ChoosePartitioner(description, threads, ringRows));
        RunThreaded(filterNumber, &collector, rect);
        m_partitioner.reset();
    }
    // Undoes the 0 set above as well as any lowering by RunThreaded, so the next run starts from
    // the owner's setting.
    m_threadCount.store(threads);
}

void MultiThreadGfxFilterManager::RunOnCallingThread(int filterNumber, ImageAccessor* output, const IxaRect& rect)
{
    GfxFilterHost* host = GetHost();
    GfxFilter* filter = CreateFilter(host, filterNumber, -1);
    if (!filter)
        return;
    BeginRun(filter, rect, output->GetWidth(), output->GetHeight(), output->GetPixelFormat());
    RunLines(filter, output);
    FinishRun(filter);
    DestroyFilter(filterNumber, filter);
}

void MultiThreadGfxFilterManager::RunThreaded(int filterNumber, MultiHelperCollectingAccessor* collector,
                                              const IxaRect& rect)
{
    m_partitioner->SetRect(rect);
    const int partitions = m_partitioner->Start();
    int threads = m_threadCount.load();
    // Surplus workers would find no job: 8 threads with 3 partitions become 3. This comes first
    // because the flags, reader tables and workers are all sized by it.
    if (partitions < threads) {
        threads = std::max(partitions, 0);
        m_threadCount.store(threads);
    }
    m_finishedFlags.reset(new std::atomic<int>[size_t(std::max(threads, 1))]);
    m_startedFlags.reset(new std::atomic<int>[size_t(std::max(threads, 1))]);
    // Before C++20 a plain new leaves atomics uninitialised, so each flag needs its zero.
    for (int i = 0; i < threads; ++i) {
        m_finishedFlags[size_t(i)].store(0);
        m_startedFlags[size_t(i)].store(0);
    }
    m_flagCount = threads;
    m_cancelled.store(0);
    m_tracker = std::make_unique<MultiThreadProgressTracker>(partitions, this, collector, rect);

    GfxFilterHost* host = GetHost();
    auto* threadedHost = dynamic_cast<MultiThreadGfxFilterHost*>(host);
    if (threadedHost)
        threadedHost->PrepareThreads(threads);

    // Every thread object exists before the first starts, so nothing a worker may reach changes after.
    std::vector<GfxFilter*> filters(static_cast<size_t>(threads), nullptr);
    std::vector<std::unique_ptr<GfxFilterThread>> workers(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        filters[size_t(i)] = CreateFilter(host, filterNumber, i);
        if (filters[size_t(i)])
            workers[size_t(i)] = std::make_unique<GfxFilterThread>(i, filters[size_t(i)], host, collector, this);
    }

    int priority = kDefaultThreadPriority;
    if (IxaThread* caller = IxaThread::This())
        priority = caller->GetPriority();
    priority = std::min(priority, m_priorityLimit);

    for (int i = 0; i < threads; ++i) {
        // A worker that does not exist or will not start would leave its partitions to nobody, and
        // writers of the other partitions waiting for its rows: the run cannot complete.
        if (!workers[size_t(i)] || workers[size_t(i)]->Start(priority) != kIxaThreadNoError)
            Cancel();
    }

    bool stopRequested = false;
    for (;;) {
        if (m_cancelled.load() != 0 && !stopRequested) {
            for (auto& worker : workers)
                if (worker)
                    worker->RequestStop();
            stopRequested = true;
        }
        // Asked before CheckAbort, so an abort seen only after the work is done does not turn a
        // finished run into a cancelled one.
        if (WorkersDone())
            break;
        if (m_cancelled.load() == 0 && CheckAbort()) {
            Cancel();
            continue;
        }
        m_tracker->Update();
        std::unique_lock<std::mutex> lock(m_wakeMutex);
        // A cancel ends the wait only until the stop requests are out. Without the stopRequested
        // test the predicate would stay true and the loop would spin until the last worker ended.
        m_wake.wait_for(lock, std::chrono::milliseconds(kPollMs), [&] {
            return WorkersDone() || (m_cancelled.load() != 0 && !stopRequested);
        });
    }
    // The poll ends as soon as the workers have; the rows they delivered last are still to be told.
    m_tracker->Update();

    for (int i = 0; i < threads; ++i) {
        // A finished flag is raised while the thread is still inside Run, so the worker is stopped
        // and deleted before the filter it points to is destroyed.
        if (GfxFilterThread* worker = workers[size_t(i)].get()) {
            int milliseconds = 0, pixels = 0;
            worker->GetTotals(milliseconds, pixels);
            m_partitioner->AddStats(i, milliseconds, pixels);
            worker->Stop(kThreadStopWaitMs);
            workers[size_t(i)].reset();
        }
        if (filters[size_t(i)])
            DestroyFilter(filterNumber, filters[size_t(i)]);
    }
    if (threadedHost)
        threadedHost->FreeThreads();
    m_flagCount = 0;
    m_finishedFlags.reset();
    m_startedFlags.reset();
    m_tracker.reset();
}
