/*
 * Cuts a run's rectangle into numbered pieces, as full-height strips or rows of blocks, and keeps
 * a registry of factories that supply another scheme for a filter id. Start fixes the layout and
 * puts the cursor before the first piece, so it must run before Next and again after the rectangle
 * changes. RectOf derives a piece from its index and that layout, and CurrentRect is RectOf at the
 * cursor. The registry has its own mutex; the cursors have no lock here.
 */
#include "filters/partitioners.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/thread_lock.h"

Partitioner::~Partitioner() = default;

bool Partitioner::IsValid()
{
    return true;
}

void Partitioner::AddStats(int, int, int) {}

PartitionerHorizontalSplit::PartitionerHorizontalSplit(int maxParts, int minWidth, int minArea)
    : m_maxParts(std::max(maxParts, 1)), m_minWidth(minWidth), m_minArea(minArea)
{
}

int PartitionerHorizontalSplit::Start()
{
    int n = m_maxParts;
    // Tries fewer strips until both minimums hold: width 100, at most 8 strips and a minimum width
    // of 30 give 3 strips if the area suffices. One strip remains even when the rectangle is too
    // small.
    while (n > 1 && (m_rect.width / n < m_minWidth || int64_t(m_rect.width / n) * m_rect.height < m_minArea))
        --n;
    m_parts = n;
    m_cursor = -1;
    return n;
}

bool PartitionerHorizontalSplit::Next(int)
{
    // The cursor stops one past the last strip, so further calls keep returning false.
    if (m_cursor < m_parts)
        ++m_cursor;
    return m_cursor < m_parts;
}

IxaRect PartitionerHorizontalSplit::CurrentRect()
{
    return RectOf(m_cursor);
}

int PartitionerHorizontalSplit::CurrentIndex()
{
    return m_cursor;
}

IxaRect PartitionerHorizontalSplit::RectOf(int index)
{
    // 64-bit products: width times part count may pass the 32-bit range for very wide images.
    const int64_t left = int64_t(index) * m_rect.width / m_parts;
    // The right edge uses the next strip's left formula, so strips meet without gap or overlap:
    // width 100 in 3 gives 33, 33 and 34.
    const int64_t right = int64_t(index + 1) * m_rect.width / m_parts;
    return IxaRect(m_rect.x + int(left), m_rect.y, int(right - left), m_rect.height);
}

PartitionerBlocks::PartitionerBlocks(int blockHeight, int columns, int shortestHeight)
    : m_blockHeight(std::max(blockHeight, 1)), m_columns(std::max(columns, 1)), m_shortestHeight(shortestHeight)
{
}

int PartitionerBlocks::Start()
{
    m_runColumns = m_columns;
    m_rowTops.clear();
    const int height = std::max(m_rect.height, 0);
    m_runRows = (height + m_blockHeight - 1) / m_blockHeight;
    // Height 200 with block height 64 and shortest 16 gives rows of 64, 64, 36, 18 and 18.
    if (m_shortestHeight > 0 && m_shortestHeight < m_blockHeight && height > 0) {
        int top = 0;
        while (height - top > 2 * m_blockHeight) {
            m_rowTops.push_back(top);
            top += m_blockHeight;
        }
        // No block grows beyond the block height: the ring is sized for it.
        for (int left = height - top; left > 0;) {
            int rows = left;
            if (left > 2 * m_shortestHeight)
                rows = std::max(left - left / 2, m_shortestHeight);
            // The cap matters when the rest is within twice the shortest height but above the
            // block height: 90 left with heights 64 and 48 gives 64, then 26.
            rows = std::min(rows, m_blockHeight);
            m_rowTops.push_back(top);
            top += rows;
            left -= rows;
        }
        m_runRows = int(m_rowTops.size());
        m_rowTops.push_back(height);
    }
    m_cursor = -1;
    return m_runColumns * m_runRows;
}

bool PartitionerBlocks::Next(int)
{
    const int count = m_runColumns * m_runRows;
    if (m_cursor < count)
        ++m_cursor;
    return m_cursor < count;
}

IxaRect PartitionerBlocks::CurrentRect()
{
    return RectOf(m_cursor);
}

int PartitionerBlocks::CurrentIndex()
{
    return m_cursor;
}

IxaRect PartitionerBlocks::RectOf(int index)
{
    const int c = index % m_runColumns;
    const int r = index / m_runColumns;
    const int64_t left = int64_t(c) * m_rect.width / m_runColumns;
    const int64_t right = int64_t(c + 1) * m_rect.width / m_runColumns;
    int64_t top = int64_t(r) * m_blockHeight;
    int64_t bottom = std::min<int64_t>(m_rect.height, int64_t(r + 1) * m_blockHeight);
    if (!m_rowTops.empty() && r >= 0 && r < m_runRows) {
        top = m_rowTops[size_t(r)];
        // The height stored after the last row top makes this index valid for the last row too.
        bottom = m_rowTops[size_t(r) + 1];
    }
    return IxaRect(m_rect.x + int(left), m_rect.y + int(top), int(right - left), int(bottom - top));
}

namespace {

struct CustomPartitionerEntry {
    int filterId;
    CustomPartitionerFactory factory;
};

// Function-local so it exists before the first registration and goes at program exit.
std::vector<CustomPartitionerEntry>& Registry()
{
    static std::vector<CustomPartitionerEntry> registry;
    return registry;
}

std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

Partitioner* FindCustomPartitioner(int filterId, MultiThreadGfxFilterManager* manager, int threads, int ringRows)
{
    CustomPartitionerFactory factory = nullptr;
    {
        std::lock_guard<std::mutex> hold(RegistryMutex());
        for (const CustomPartitionerEntry& entry : Registry())
            if (entry.filterId == filterId) {
                factory = entry.factory;
                break;
            }
    }
    // The factory is called after the lock is released, so it may use the registry itself without
    // deadlocking on the non-recursive mutex.
    if (!factory)
        return nullptr;
    Partitioner* partitioner = factory(filterId, manager, threads, ringRows);
    if (partitioner && !partitioner->IsValid()) {
        delete partitioner;
        return nullptr;
    }
    return partitioner;
}

void RegisterCustomPartitioner(int filterId, CustomPartitionerFactory factory)
{
    std::lock_guard<std::mutex> hold(RegistryMutex());
    // A repeated id is not replaced: the earliest entry keeps winning until unregistering removes
    // them all.
    Registry().push_back({filterId, factory});
}

void UnregisterCustomPartitioner(int filterId)
{
    std::lock_guard<std::mutex> hold(RegistryMutex());
    auto& registry = Registry();
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                                  [&](const CustomPartitionerEntry& e) { return e.filterId == filterId; }),
                   registry.end());
}
