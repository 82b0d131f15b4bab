// The accessors between a multi-threaded filter run and the one-caller accessors behind it:
// - MultiHelperReadAccessor: one per worker thread and input, with its own line caches; every read of
//   every reader in the process goes through one lock ("MultiHelperReadAccessor::s_lock"), and the
//   shared target converts into the asking reader's working format.
// - MultiHelperCollectingAccessor: takes row segments from all workers in any order, in a ring of line
//   buffers, and hands each row to its target once it is complete and every row above it has gone:
//   exactly once, in increasing order, from whichever worker completed the first incomplete row, or
//   from the worker already delivering when it did (a writer never waits for another's delivery).
//   A writer far ahead waits (yielding) until the ring has room; after a cancel its row is dropped.
//   A target that is a RowSegmentFinisher has each segment finished by its writer before it counts
//   as written, and receives the complete rows through WriteFinishedRow.
//   A ring line exists only while its row is in flight: taken at the row's first write, pooled again
//   after delivery, so the ring's rows bound the memory without occupying it up front.
// Threads: any worker may read and write; locks and their order are in the implementation.
// Ownership: targets and the manager are borrowed and outlive the accessors.
// Failure: BeginWrite answers null for a segment outside the run's rectangle, a row already delivered
// or a buffer that cannot be had (filters then cancel the run); WriteRows cancels the run itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "filters/image_accessor.h"
#include "filters/row_segment_finisher.h"
#include "filters/span_list.h"
#include "foundation/thread_lock.h"

class MultiThreadGfxFilterManager;

class MultiHelperAccessor : public ImageAccessor {
public:
    // The working format is the target's, read under lock when one is given.
    MultiHelperAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager, IxaThreadLock* lock);

    int GetWidth() const override;
    int GetHeight() const override;
    int GetFormatQuality(const PixelFormat& format) const override;
    ImageAccessor* GetTarget() const { return m_target; }

protected:
    ImageAccessor* m_target;
    MultiThreadGfxFilterManager* m_manager;
};

class MultiHelperReadAccessor : public MultiHelperAccessor {
public:
    MultiHelperReadAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager);

    void ReadRows(int x, int y, int count, void* destination, GfxFilter* filter) override;
    void WriteRows(int x, int y, int count, const void* source, GfxFilter* filter) override;

    // The process-wide lock every reader's reads go through.
    static IxaThreadLock& GetReadLock();
};

// One line of the collector's ring while a row is in flight: which pixels are written (the span list)
// and the pixel buffer they are written to. The collector pools its lines and deletes them at its end.
class MultiHelperScanLine : public SpanList {
public:
    MultiHelperScanLine(int rectX, int bytesPerPixel, int width);
    ~MultiHelperScanLine() override;
    // A line with its pixel buffer; null when the memory cannot be had.
    static MultiHelperScanLine* New(int rectX, int bytesPerPixel, int width);

    int m_rectX;
    int m_bytesPerPixel;
    int m_width;
    uint8_t* m_buffer = nullptr;
};

// The state of one writer's current write.
struct ScanLinePieceInfo {
    std::atomic<GfxFilter*> writer{nullptr};
    int x = 0;
    int y = 0;
    int width = 0;
    bool pending = false;
    // Dropped rows (a cancel while waiting, or an empty segment) land in the record's own buffer, so
    // writers on several threads never share one.
    bool dump = false;
    uint8_t* dumpBuffer = nullptr;
    size_t dumpCapacity = 0;
    MultiHelperScanLine* line = nullptr;
    IxaThreadLock lock{"scanlinepieceinfolock (prevent flushing)"};
};

class MultiHelperCollectingAccessor : public MultiHelperAccessor {
public:
    struct DeliveredRows {
        int delivered;  // rows gone to the target, counted from top
        int top;
        int bottom;     // exclusive
    };

    // Collects rect of target through a ring of ringRows lines (at least 1), for up to threadCount
    // writers at a time.
    MultiHelperCollectingAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager, const IxaRect& rect,
                                  int ringRows, int threadCount);
    ~MultiHelperCollectingAccessor() override;

    void* BeginWrite(int x, int y, int width, GfxFilter* writer) override;
    void EndWrite(GfxFilter* writer) override;
    void WriteRows(int x, int y, int count, const void* source, GfxFilter* writer) override;
    // Write-only.
    void ReadRows(int x, int y, int count, void* destination, GfxFilter* filter) override;

    DeliveredRows GetDeliveredRows() const;
    int GetRingRows() const { return m_ringRows; }
    // Ring lines made so far (reuse from the pool not counted): the memory of a run, in rows.
    int GetLinesMade() const { return m_linesMade.load(); }

    // Tests only: the next `count` ring lines the collectors need cannot be had.
    static void FailNextLinesForTesting(int count);

private:
    // The writer's record (claimed when it has none and claim is set); null when none is free.
    ScanLinePieceInfo* FindRecord(GfxFilter* writer, bool claim);
    ScanLinePieceInfo* SearchRecord(GfxFilter* writer, bool claim);
    // The slot of ring line i, i rows below the first ring row. Call under the line pool lock, under
    // which the ring turns.
    MultiHelperScanLine*& RingSlot(int i) { return m_ring[size_t((m_ringHead + i) % m_ringRows)]; }
    // Delivers the complete rows at the front, here or on the writer already delivering.
    void Flush();
    void DeliverCompleteRows();
    // A new line, made with no lock held (its memory is fresh, and first touches are slow); null when
    // none can be made.
    MultiHelperScanLine* MakeLine();
    void* DumpBuffer(ScanLinePieceInfo* record, int width);

    const uint64_t m_serial;
    // The target's per-segment work, done by each writer on its own segment; null when the target
    // has none.
    RowSegmentFinisher* m_finisher;
    std::atomic<int> m_firstRingRow;
    IxaThreadLock m_flushLock{"MultiHelperCollectingAccessor::m_flushLock"};
    std::atomic<bool> m_flushWanted{false};
    std::atomic<bool> m_delivering{false};
    IxaThreadLock m_claimLock;
    int m_ringRows;
    // The ring turns by moving its head, under the flush lock and the line pool lock. A slot is empty
    // until the first write of its row and empty again after the row's delivery.
    std::vector<MultiHelperScanLine*> m_ring;
    int m_ringHead = 0;
    IxaRect m_rect;
    int m_bytesPerPixel;
    size_t m_rowBytes;
    std::vector<std::unique_ptr<ScanLinePieceInfo>> m_records;
    std::atomic<int> m_rememberedRecord{0};
    IxaThreadLock m_linePoolLock{"MultiHelperCollectingAccessor::m_linePoolLock"};
    std::vector<MultiHelperScanLine*> m_freeLines;
    std::atomic<int> m_linesMade{0};
};
