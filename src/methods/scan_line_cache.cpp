/*
 * Keeps a sliding window of rows in one block. GetRows checks the request, grows the block when
 * needed, then returns the window unchanged, rotates its row pointers and fills the rows that came
 * in, or fills everything through FillLine. Later calls rearrange the same pointer array, so a
 * result holds only until the next GetRows.
 */
#include "methods/scan_line_cache.h"

#include "foundation/memory.h"

#include <cstdint>

namespace {

// A window larger than this is a caller's mistake, not a request worth trying.
constexpr uint64_t kMaxBlockBytes = uint64_t(1) << 31;

}  // namespace

ScanLineCache::~ScanLineCache()
{
    MemFree(m_block);
}

void ScanLineCache::Invalidate()
{
    m_first = kEmptyWindow;
    m_count = 0;
    m_filled = false;
}

void ScanLineCache::LayOutRows()
{
    uint8_t** pointers = Pointers();
    // Row buffers follow both pointer arrays: 4 rows with 8-byte pointers put them 64 bytes in.
    uint8_t* row = m_block + 2 * sizeof(uint8_t*) * size_t(m_count);
    for (int32_t k = 0; k < m_count; ++k, row += m_rowBytes)
        pointers[k] = row;
}

uint8_t* const* ScanLineCache::GetRows(int32_t first, int32_t rowBytes, int32_t count)
{
    if (rowBytes <= 0 || count <= 0 || int64_t(first) + count - 1 > INT32_MAX)
        return nullptr;
    // Two pointers per row (its own and a spare) take the 16 bytes.
    const uint64_t needed = (uint64_t(rowBytes) + 16) * uint64_t(count);
    if (needed > kMaxBlockBytes)
        return nullptr;
    if (!m_block || m_capacity < needed) {
        // Emptied before the free, so a failed allocation leaves no window over a released block.
        Invalidate();
        MemFree(m_block);
        m_block = static_cast<uint8_t*>(MemAlloc(size_t(needed)));
        m_capacity = m_block ? needed : 0;
        if (!m_block)
            return nullptr;
    } else if (rowBytes != m_rowBytes || count != m_count) {
        Invalidate();
    }
    if (m_filled && m_first == first)
        return Pointers();

    // Saved before the fields change; those must be set before FillLine, which may read
    // GetRowBytes.
    const int64_t oldFirst = m_first;
    const int64_t oldEnd = oldFirst + m_count;
    const bool hadRows = m_filled;
    m_first = first;
    m_rowBytes = rowBytes;
    m_count = count;
    m_filled = true;

    uint8_t** pointers = Pointers();
    uint8_t** spare = pointers + count;
    const int64_t newFirst = first;
    if (hadRows && oldFirst <= newFirst && newFirst < oldEnd) {
        // Rows 10..13 moved to start at 12 give d = 2: buffers of 12 and 13 move to the front,
        // while those of 10 and 11 go last and receive 14 and 15.
        const int32_t d = int32_t(newFirst - oldFirst);
        MemCopy(spare, pointers, sizeof(uint8_t*) * size_t(count));
        for (int32_t k = 0; k < count - d; ++k)
            pointers[k] = spare[k + d];
        for (int32_t k = 0; k < d; ++k)
            pointers[count - d + k] = spare[k];
        for (int32_t k = count - d; k < count; ++k)
            FillLine(first + k, pointers[k]);
    } else if (hadRows && oldFirst <= newFirst + count && newFirst + count < oldEnd) {
        // Rows 10..13 moved back to 8 give d = 2: buffers of 12 and 13 come first and receive 8
        // and 9.
        const int32_t d = int32_t(oldFirst - newFirst);
        MemCopy(spare, pointers, sizeof(uint8_t*) * size_t(count));
        for (int32_t k = d; k < count; ++k)
            pointers[k] = spare[k - d];
        for (int32_t k = 0; k < d; ++k)
            pointers[k] = spare[count - d + k];
        for (int32_t k = 0; k < d; ++k)
            FillLine(first + k, pointers[k]);
    } else {
        LayOutRows();
        for (int32_t k = 0; k < count; ++k)
            FillLine(first + k, pointers[k]);
    }
    return pointers;
}
