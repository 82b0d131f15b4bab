// FilterGfxFilter: the base of the resize methods whose rows the filter engine computes. Process takes
// what the preview cache holds, makes an engine manager on the job's filter registry with the engine
// thread count, has the subclass's RunGfx run its filter for the rows still missing, and keeps in the
// cache the rows complete from the top. Progress is the manager's while it exists.
// Threads: Process on one thread at a time per object; GetPassProgress and GetProgress from any thread
// meanwhile (the manager pointer sits behind "fgf:m"). The manager lives only during Process.
// Ownership: accessors and the job are borrowed for one run; the manager is the object's during it.
// Failure: nothing is reported. A job without a registry handle computes nothing; an abort stops the
// engine and leaves the finished rows written (and cached, unless a post pass still held some back).
#pragma once

#include "foundation/thread_lock.h"
#include "methods/resize_method.h"

#include <cstdint>

class GfxFilterRegistryHandle;
struct IxaRect;
struct IxaRectF;
class mnFilterManager;

class FilterGfxFilter : public Filter {
public:
    // Engine output rows the manager may buffer before the ordered writer drains them.
    static constexpr int kMemoryBudget = 0x10000000;
    // ... and no more rows than this per engine thread. The budget alone spans a whole large output,
    // so partitions drifting apart buffered most of it; this many rows a thread still lets the workers
    // run ahead of the slowest by a block, and keeps the memory of a run near that of its source.
    static constexpr int kRingRowsPerThread = 32;

    FilterGfxFilter();
    ~FilterGfxFilter() override;

    // The manager's fraction; 0 while no run goes on.
    float GetPassProgress() override;
    // (rows from the cache + rows the engine finished) / rows of the rectangle; 0 while no run goes on.
    float GetProgress() override;
    void Process(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest, const IxaRect& destRect,
                 mnMethodJob& job, bool usePreviewCache, uint32_t previewKey) override;

    // The ring rows a thread the method's engine runs may buffer; kRingRowsPerThread unless the
    // method's filter needs more slack between its partitions.
    virtual int GetRingRowsPerThread() const { return kRingRowsPerThread; }

    // Runs the method's engine filter for rows firstRow .. endRow - 1 of destRect (relative to its top)
    // on GetManager().
    virtual void RunGfx(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest,
                        const IxaRect& destRect, int firstRow, int endRow) = 0;

protected:
    // The manager of the running Process; null outside it.
    mnFilterManager* GetManager() const { return m_manager; }
    // Set by RunGfx when its rows pass a post pass that writes them later than the engine finishes
    // them: an aborted run then leaves its last finished rows unwritten, so nothing is cached.
    void SetRowsDelayed(bool delayed) { m_rowsDelayed = delayed; }

private:
    mnFilterManager* m_manager = nullptr;
    GfxFilterRegistryHandle* m_registry = nullptr;
    int32_t m_totalRows = 0;
    int32_t m_cachedRows = 0;
    bool m_rowsDelayed = false;
    IxaThreadLock m_managerLock{"fgf:m"};
};
