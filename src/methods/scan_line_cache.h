// ScanLineCache: a window of consecutive rows of some row index space, each row a buffer of equal size,
// that slides over the rows: moving the window by d rows fills only the d rows that came in and reuses
// the buffers of the rows that left, without copying the rows that stay.
// Threads: one object serves one thread at a time; it takes no lock. Ownership: the object owns its
// one block (row pointers, spare pointers, row buffers); subclasses say where rows come from.
// Failure: GetRows answers null when its block cannot be allocated or the requested layout does not
// fit in memory sizes (the window is then empty and the next call tries again).
#pragma once

#include <cstdint>

class ScanLineCache {
public:
    // The first-row index of an empty window; no row ever asked for has it.
    static constexpr int32_t kEmptyWindow = 0x12345678;

    ScanLineCache() = default;
    virtual ~ScanLineCache();
    ScanLineCache(const ScanLineCache&) = delete;
    ScanLineCache& operator=(const ScanLineCache&) = delete;

    // Afterwards rows first .. first + count - 1 are in the window and pointer k of the result
    // addresses row first + k (each rowBytes long). Null on allocation failure or a bad layout.
    uint8_t* const* GetRows(int32_t first, int32_t rowBytes, int32_t count);
    // Empties the window and keeps the block.
    void Invalidate();

    int32_t GetFirstRow() const { return m_first; }
    int32_t GetRowCount() const { return m_count; }
    int32_t GetRowBytes() const { return m_rowBytes; }
    uint64_t GetCapacity() const { return m_capacity; }

protected:
    // Fills one row buffer of GetRowBytes() bytes with row `row`.
    virtual void FillLine(int32_t row, uint8_t* buffer) = 0;

private:
    uint8_t** Pointers() const { return reinterpret_cast<uint8_t**>(m_block); }
    void LayOutRows();

    uint8_t* m_block = nullptr;
    uint64_t m_capacity = 0;
    int32_t m_first = kEmptyWindow;
    int32_t m_rowBytes = 0;
    int32_t m_count = 0;
    // The marker alone cannot tell an empty window from one that really starts at the marker's
    // index, which a hostile source rectangle could ask for.
    bool m_filled = false;
};
