// PreviewCache: the results of recent preview renders, kept as rectangles of destination pixels under
// their 32-bit preview key, most recently used first and at most kMaxEntries of them, so that an area
// shown before comes back at once and an interrupted render continues from its first missing row.
// Threads: no lock. The registry creates and deletes the one cache on the main thread while no render
// runs; in between only the preview's render thread uses it, one Process call at a time.
// Ownership: the cache owns its entries and each entry its pixels; accessors are borrowed per call.
// Failure: a missing key, an entry whose pixels could not be allocated, or one that does not fit the
// destination reads as 0 rows, so the method simply computes everything. Nothing is stored on disk.
#pragma once

#include "foundation/ptr_list.h"

#include <cstdint>

class ImageAccessor;
struct IxaPoint;
struct IxaRect;

class PreviewCache {
public:
    // Enough for the panes of a comparison view and a few areas scrolled past.
    static constexpr uint64_t kMaxEntries = 11;

    // One cached rectangle of destination pixels, in the destination accessor's pixel format.
    class CacheImage {
    public:
        // Reads rect (which must lie inside the accessor) row by row. When the buffer cannot be had,
        // or rect lies outside the accessor, the entry holds 0 rows.
        CacheImage(ImageAccessor& accessor, const IxaRect& rect, uint32_t key);
        ~CacheImage();
        CacheImage(const CacheImage&) = delete;
        CacheImage& operator=(const CacheImage&) = delete;

        // Writes the held rows with their top-left corner at point; returns the rows written, 0 when
        // there are none or they would not fit the accessor in its current pixel format.
        int32_t WriteTo(ImageAccessor& accessor, const IxaPoint& point) const;

        int32_t m_width = 0;
        int32_t m_rows = 0;
        int32_t m_rowBytes = 0;
        uint32_t m_key = 0;
        uint8_t* m_pixels = nullptr;
    };

    PreviewCache();
    virtual ~PreviewCache();
    PreviewCache(const PreviewCache&) = delete;
    PreviewCache& operator=(const PreviewCache&) = delete;

    // Writes the entry of key (if any) into dest at point, makes it the most recent, and returns the
    // number of leading rows written.
    int32_t Get(ImageAccessor& dest, const IxaPoint& point, uint32_t key);
    // Keeps rect of dest under key, replacing an entry of the same key and pushing out the least
    // recently used one when the cache is full. A rectangle without rows is not stored.
    void Store(ImageAccessor& dest, const IxaRect& rect, uint32_t key);

    // For tests and diagnostics.
    uint64_t GetEntryCount() const { return m_entries.Count(); }
    // Null for an index out of range; 0 is the most recently used.
    const CacheImage* GetEntry(uint64_t index) const { return m_entries.Get(index); }

private:
    DynList<CacheImage> m_entries;
};
