// Partitioners: how a multi-threaded run cuts its destination rectangle into pieces that worker
// threads take one after another, in index order. Vertical strips of the full height suit filters that
// read whole columns of rows; row-major blocks suit filters that favour many small pieces.
// Threads: the cursor (Start, Next, CurrentRect, CurrentIndex) belongs to whoever holds the manager's
// job lock; RectOf and the strip and block geometry depend only on the rectangle and may be asked from
// any thread during a run. The custom-partitioner registry has its own lock.
// Ownership: the manager owns the partitioner of a run; FindCustomPartitioner's result is the caller's.
#pragma once

#include <vector>

#include "foundation/geometry.h"

class MultiThreadGfxFilterManager;

class Partitioner {
public:
    Partitioner() = default;
    virtual ~Partitioner();
    Partitioner(const Partitioner&) = delete;
    Partitioner& operator=(const Partitioner&) = delete;

    // The number of partitions; the cursor goes before the first.
    virtual int Start() = 0;
    // Moves the cursor on; true while it stands on a partition.
    virtual bool Next(int threadIndex) = 0;
    virtual IxaRect CurrentRect() = 0;
    virtual int CurrentIndex() = 0;
    virtual IxaRect RectOf(int index) = 0;
    virtual bool IsValid();
    // Each thread's totals after a multi-threaded run.
    virtual void AddStats(int threadIndex, int milliseconds, int pixels);

    void SetRect(const IxaRect& rect) { m_rect = rect; }
    const IxaRect& GetRect() const { return m_rect; }

protected:
    IxaRect m_rect{0, 0, 0, 0};
};

// Vertical strips of the full height: as many as allowed, but none narrower than the smallest width
// nor smaller than the smallest area.
class PartitionerHorizontalSplit : public Partitioner {
public:
    PartitionerHorizontalSplit(int maxParts, int minWidth, int minArea);

    int Start() override;
    bool Next(int threadIndex) override;
    IxaRect CurrentRect() override;
    int CurrentIndex() override;
    IxaRect RectOf(int index) override;

private:
    int m_cursor = -1;
    int m_parts = 1;
    int m_maxParts;
    int m_minWidth;
    int m_minArea;
};

// Rows of blocks, row-major from the top, so rows complete roughly in order and the ordered output's
// ring moves on steadily. With a shortest height below the block height the last rows taper: the
// last two block heights are halved row after row down to the shortest, so the last blocks taken are
// small and the workers finish close together instead of most waiting for the slowest full block.
class PartitionerBlocks : public Partitioner {
public:
    PartitionerBlocks(int blockHeight, int columns, int shortestHeight = 0);

    int Start() override;
    bool Next(int threadIndex) override;
    IxaRect CurrentRect() override;
    int CurrentIndex() override;
    IxaRect RectOf(int index) override;

private:
    int m_blockHeight;
    int m_columns;
    int m_shortestHeight;
    int m_runColumns = 1;
    int m_runRows = 0;
    int m_cursor = -1;
    // The top of each block row from the rectangle's top, and the rectangle's height last; empty
    // while the rows are all of the block height.
    std::vector<int> m_rowTops;
};

// Makes the custom partitioner of a filter: (filter id, manager, thread count, ring rows).
using CustomPartitionerFactory = Partitioner* (*)(int filterId, MultiThreadGfxFilterManager* manager, int threads,
                                                  int ringRows);

// The first registered factory's partitioner for filterId when it answers IsValid; null otherwise
// (not registered, or not valid: that one is deleted). The caller owns the result.
Partitioner* FindCustomPartitioner(int filterId, MultiThreadGfxFilterManager* manager, int threads, int ringRows);
// Adds a factory for a filter id (later registrations of the same id come after earlier ones).
void RegisterCustomPartitioner(int filterId, CustomPartitionerFactory factory);
// Removes every factory registered for the filter id.
void UnregisterCustomPartitioner(int filterId);
