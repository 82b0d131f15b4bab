#include "filters/multi_helper_accessors.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "filters/filter_host.h"
#include "filters/multi_thread_manager.h"
#include "foundation/memory.h"
#include "foundation/threads.h"

// Lock order: the flush lock, then the target's format lock (inside SetPixelFormat), then the line pool
// lock; a writer's record lock, then the line pool lock; a line's span lock, then the span node pool's
// lock. The ring turns under the line pool lock, where writers bind their rows to lines, so a flush
// never waits for writers and writers wait for a flush only while the ring turns by one row. A writer
// holds no lock while it computes, waits for room, makes a line or flushes.

namespace {

std::atomic<int> s_failLines{0};

// Each collector's number, so a thread's remembered record can never belong to a collector that has
// gone and whose address a new one took.
std::atomic<uint64_t> s_collectorSerial{0};

// The record this thread last wrote through: a writer stays on one thread for a whole partition, and
// searching the shared records for every segment made all writers read lines the others change.
struct RememberedRecord {
    uint64_t collector = 0;
    GfxFilter* writer = nullptr;
    ScanLinePieceInfo* record = nullptr;
};
thread_local RememberedRecord t_remembered;

}  // namespace

MultiHelperAccessor::MultiHelperAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager,
                                         IxaThreadLock* lock)
    : m_target(target), m_manager(manager)
{
    if (lock) {
        IxaThreadLockHold hold(*lock);
        SetPixelFormat(target->GetPixelFormat());
    } else {
        SetPixelFormat(target->GetPixelFormat());
    }
}

int MultiHelperAccessor::GetWidth() const
{
    return m_target->GetWidth();
}

int MultiHelperAccessor::GetHeight() const
{
    return m_target->GetHeight();
}

int MultiHelperAccessor::GetFormatQuality(const PixelFormat& format) const
{
    return m_target->GetFormatQuality(format);
}

MultiHelperReadAccessor::MultiHelperReadAccessor(ImageAccessor* target, MultiThreadGfxFilterManager* manager)
    : MultiHelperAccessor(target, manager, &GetReadLock())
{
}

IxaThreadLock& MultiHelperReadAccessor::GetReadLock()
{
    static IxaThreadLock s_lock{"MultiHelperReadAccessor::s_lock"};
    return s_lock;
}

void MultiHelperReadAccessor::ReadRows(int x, int y, int count, void* destination, GfxFilter* filter)
{
    IxaThreadLockHold hold(GetReadLock());
    m_target->SetPixelFormat(GetPixelFormat());
    m_target->ReadRows(x, y, count, destination, filter);
}

void MultiHelperReadAccessor::WriteRows(int, int, int, const void*, GfxFilter*) {}

MultiHelperScanLine::MultiHelperScanLine(int rectX, int bytesPerPixel, int width)
    : SpanList(width), m_rectX(rectX), m_bytesPerPixel(bytesPerPixel), m_width(width)
{
}

MultiHelperScanLine::~MultiHelperScanLine()
{
    MemFree(m_buffer);
}

MultiHelperScanLine* MultiHelperScanLine::New(int rectX, int bytesPerPixel, int width)
{
    auto* line = new (std::nothrow) MultiHelperScanLine(rectX, bytesPerPixel, width);
    if (!line)
        return nullptr;
    line->m_buffer = static_cast<uint8_t*>(MemAlloc(std::max<size_t>(size_t(width) * size_t(bytesPerPixel), 1)));
    if (!line->m_buffer) {
        delete line;
        return nullptr;
    }
    return line;
}

MultiHelperCollectingAccessor::MultiHelperCollectingAccessor(ImageAccessor* target,
                                                             MultiThreadGfxFilterManager* manager,
                                                             const IxaRect& rect, int ringRows, int threadCount)
    : MultiHelperAccessor(target, manager, nullptr),
      m_serial(s_collectorSerial.fetch_add(1) + 1),
      m_finisher(dynamic_cast<RowSegmentFinisher*>(target)),
      m_firstRingRow(rect.y),
      m_ringRows(std::max(ringRows, 1)),
      m_ring(size_t(std::max(ringRows, 1)), nullptr),
      m_rect(rect),
      m_bytesPerPixel(GetPixelFormat().GetBytesPerPixel())
{
    for (int i = 0; i < std::max(threadCount, 1); ++i)
        m_records.push_back(std::make_unique<ScanLinePieceInfo>());
}

MultiHelperCollectingAccessor::~MultiHelperCollectingAccessor()
{
    for (MultiHelperScanLine* line : m_ring)
        delete line;
    for (MultiHelperScanLine* line : m_freeLines)
        delete line;
    for (auto& record : m_records)
        MemFree(record->dumpBuffer);
}

void MultiHelperCollectingAccessor::FailNextLinesForTesting(int count)
{
    s_failLines.store(count);
}

MultiHelperScanLine* MultiHelperCollectingAccessor::MakeLine()
{
    int fail = s_failLines.load();
    while (fail > 0 && !s_failLines.compare_exchange_weak(fail, fail - 1)) {
    }
    if (fail > 0)
        return nullptr;
    MultiHelperScanLine* line = MultiHelperScanLine::New(m_rect.x, m_bytesPerPixel, std::max(m_rect.width, 0));
    if (line)
        m_linesMade.fetch_add(1);
    return line;
}

ScanLinePieceInfo* MultiHelperCollectingAccessor::FindRecord(GfxFilter* writer, bool claim)
{
    if (t_remembered.collector == m_serial && t_remembered.writer == writer &&
        t_remembered.record->writer.load() == writer)
        return t_remembered.record;
    ScanLinePieceInfo* record = SearchRecord(writer, claim);
    if (record)
        t_remembered = {m_serial, writer, record};
    return record;
}

ScanLinePieceInfo* MultiHelperCollectingAccessor::SearchRecord(GfxFilter* writer, bool claim)
{
    const int count = int(m_records.size());
    const int from = std::min(std::max(m_rememberedRecord.load(), 0), count - 1);
    for (int n = 0; n < count; ++n) {
        const int i = (from + n) % count;
        if (m_records[size_t(i)]->writer.load() == writer) {
            m_rememberedRecord.store(i);
            return m_records[size_t(i)].get();
        }
    }
    if (!claim)
        return nullptr;
    IxaThreadLockHold hold(m_claimLock);
    for (int i = 0; i < count; ++i) {
        GfxFilter* none = nullptr;
        if (m_records[size_t(i)]->writer.compare_exchange_strong(none, writer)) {
            m_rememberedRecord.store(i);
            return m_records[size_t(i)].get();
        }
    }
    return nullptr;
}

void* MultiHelperCollectingAccessor::DumpBuffer(ScanLinePieceInfo* record, int width)
{
    const size_t need = std::max<size_t>(size_t(width) * size_t(m_bytesPerPixel), 1);
    if (record->dumpCapacity < need) {
        MemFree(record->dumpBuffer);
        record->dumpBuffer = static_cast<uint8_t*>(MemAlloc(need));
        record->dumpCapacity = record->dumpBuffer ? need : 0;
    }
    record->dump = true;
    record->pending = record->dumpBuffer != nullptr;
    return record->dumpBuffer;
}

void* MultiHelperCollectingAccessor::BeginWrite(int x, int y, int width, GfxFilter* writer)
{
    if (width < 0 || x < m_rect.x || int64_t(x) + width > int64_t(m_rect.x) + m_rect.width || y < m_rect.y ||
        int64_t(y) >= int64_t(m_rect.y) + m_rect.height)
        return nullptr;
    bool dump = width == 0;
    // A writer far below the first undelivered row waits for room; yielding rather than sleeping keeps
    // the ring moving as soon as the rows above have gone.
    while (!dump && int64_t(y) >= int64_t(m_firstRingRow.load()) + m_ringRows) {
        if (m_manager->GetHost()->IsCancelled())
            dump = true;
        else
            IxaThread::Yield();
    }
    ScanLinePieceInfo* record = FindRecord(writer, true);
    if (!record)
        return nullptr;
    record->pending = false;
    record->x = x;
    record->y = y;
    record->width = width;
    record->line = nullptr;
    if (dump)
        return DumpBuffer(record, width);
    record->dump = false;

    // A row's line comes from the pool when one is free. Otherwise one is made with no lock held, and
    // the binding is tried again: other writers and the flush must not wait for an allocation.
    MultiHelperScanLine* spare = nullptr;
    for (;;) {
        MultiHelperScanLine* line = nullptr;
        {
            IxaThreadLockHold hold(record->lock);
            {
                IxaThreadLockHold poolHold(m_linePoolLock);
                // The ring turns under this lock: the first row and the slots agree here.
                const int first = m_firstRingRow.load();
                if (y < first) {
                    // Already delivered: each row is written once.
                    if (spare)
                        m_freeLines.push_back(spare);
                    return nullptr;
                }
                // Two writers of one row bind its slot under their own record locks: the pool lock decides.
                MultiHelperScanLine*& slot = RingSlot(y - first);
                if (!slot && spare) {
                    slot = spare;
                    spare = nullptr;
                } else if (!slot && !m_freeLines.empty()) {
                    slot = m_freeLines.back();
                    m_freeLines.pop_back();
                }
                line = slot;
                if (line && spare) {
                    m_freeLines.push_back(spare);
                    spare = nullptr;
                }
            }
            if (line) {
                record->line = line;
                record->pending = true;
                return line->m_buffer + size_t(x - m_rect.x) * size_t(m_bytesPerPixel);
            }
        }
        spare = MakeLine();
        if (!spare)
            return nullptr;
    }
}

void MultiHelperCollectingAccessor::EndWrite(GfxFilter* writer)
{
    ScanLinePieceInfo* record = FindRecord(writer, false);
    if (!record || !record->pending)
        return;
    record->pending = false;
    if (record->dump)
        return;
    // The segment's pixels are this writer's alone until its span is added, so its share of the
    // target's per-pixel work runs here, beside the other writers'.
    if (m_finisher && record->width > 0)
        m_finisher->FinishSegment(record->x, record->y, record->width,
                                  record->line->m_buffer + size_t(record->x - m_rect.x) * size_t(m_bytesPerPixel));
    bool atFront = false;
    {
        IxaThreadLockHold hold(record->lock);
        record->line->AddSpan(record->x - m_rect.x, record->width);
        // Whether this is ring line 0 follows from the row, not from the ring, which a flush turns.
        atFront = record->y == m_firstRingRow.load();
        record->line = nullptr;
    }
    if (atFront)
        Flush();
}

void MultiHelperCollectingAccessor::Flush()
{
    // One writer delivers at a time and the others go back to computing: a writer that finds another
    // delivering leaves its request, which the deliverer sees before it stops. Waiting for the flush
    // lock instead made every writer that completed a front row sit idle while the target encoded.
    m_flushWanted.store(true);
    while (m_flushWanted.load()) {
        bool idle = false;
        if (!m_delivering.compare_exchange_strong(idle, true))
            return;
        m_flushWanted.store(false);
        DeliverCompleteRows();
        m_delivering.store(false);
    }
}

void MultiHelperCollectingAccessor::DeliverCompleteRows()
{
    IxaThreadLockHold flushHold(m_flushLock);
    const int bottom = m_rect.y + m_rect.height;
    for (;;) {
        const int first = m_firstRingRow.load();
        if (first >= bottom)
            return;
        MultiHelperScanLine* line = nullptr;
        {
            IxaThreadLockHold poolHold(m_linePoolLock);
            line = RingSlot(0);
        }
        if (!line || !line->IsComplete())
            return;
        m_target->SetPixelFormat(GetPixelFormat());
        if (m_finisher)
            m_finisher->WriteFinishedRow(m_rect.x, first, m_rect.width, line->m_buffer, nullptr);
        else
            m_target->WriteRows(m_rect.x, first, m_rect.width, line->m_buffer, nullptr);
        // Writers bind their rows to slots under the pool lock, so the ring turns under it too; taking
        // every writer's lock here instead made each delivered row wait on every writer.
        IxaThreadLockHold poolHold(m_linePoolLock);
        RingSlot(0) = nullptr;
        line->Clear();
        m_freeLines.push_back(line);
        m_ringHead = (m_ringHead + 1) % m_ringRows;
        m_firstRingRow.fetch_add(1);
    }
}

void MultiHelperCollectingAccessor::WriteRows(int x, int y, int count, const void* source, GfxFilter* writer)
{
    void* to = BeginWrite(x, y, count, writer);
    if (!to) {
        // A row that cannot be stored leaves the output incomplete: the owner must hear of it.
        m_manager->Cancel();
        return;
    }
    if (source)
        std::memcpy(to, source, size_t(count) * size_t(m_bytesPerPixel));
    EndWrite(writer);
}

void MultiHelperCollectingAccessor::ReadRows(int, int, int, void*, GfxFilter*) {}

MultiHelperCollectingAccessor::DeliveredRows MultiHelperCollectingAccessor::GetDeliveredRows() const
{
    return {m_firstRingRow.load() - m_rect.y, m_rect.y, m_rect.y + m_rect.height};
}
