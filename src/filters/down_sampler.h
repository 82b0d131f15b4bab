// DownSamplerFilter: the box-averaging reducer. Every destination pixel is the weighted mean of the
// source pixels its box covers, with weights in units of 1/16384 of a source pixel; the box comes from
// the eight rectangle parameters (sourceX ... destHeight) of the host.
// Threads: one thread per instance; instances share nothing and take no lock.
// Ownership: the host and its input are borrowed; the accumulators (and the column boxes) are the
// filter's, kept from one row to the next and freed in Finish and the destructor.
// Failure: a degenerate mapping (no destination pixels, a source size that is not finite, a step below
// 1/16 source pixel, positions far past the 32-bit pixel range, an input without 16-bit samples) leaves
// the filter unprepared; rows asked of it then cancel the run, as do a source row or an output buffer
// that cannot be had. Steps between 1/16 and 1 enlarge with the same boxes, a few levels coarser,
// since the weights of a box smaller than a pixel lose their low bits.
// Determinism: every box edge is computed from its own destination column or row, so the output is the
// same however the destination is cut into partitions and segments and at any thread count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filters/gfx_filter.h"
#include "image/pixel_format.h"

class ImageAccessor;

extern const char kDownSamplerDescription[];
GfxFilter* CreateDownSampler(GfxFilterHost* host, int threadIndex);

class DownSamplerFilter : public GfxFilter {
public:
    // One source pixel in the fixed-point unit of box positions and weights.
    static constexpr int64_t kOne = 16384;

    DownSamplerFilter() = default;
    ~DownSamplerFilter() override;

    void Init() override;
    void Prepare() override;
    void Finish() override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
    // The source rectangle of the destination rectangle, enclosed in whole pixels.
    void GetSourceRect(IxaRect& rect, int inputIndex) override;

    double GetStepX() const { return m_stepX; }
    double GetStepY() const { return m_stepY; }

private:
    // Where a destination column's (row's) box starts, in 1/16384 source pixels; it ends where the next
    // column's starts.
    int64_t ColumnEdge(int64_t column) const;
    int64_t RowEdge(int64_t row) const;
    // Room for `sums` accumulators and `columns` column boxes; false when the heap refuses.
    bool Reserve(size_t sums, size_t columns);
    void Release();

    double m_stepX = 0;
    double m_stepY = 0;
    double m_offsetX = 0;
    double m_offsetY = 0;
    bool m_prepared = false;
    ImageAccessor* m_input = nullptr;
    PixelFormat m_workingFormat;
    int m_channels = 0;
    int m_bytesPerPixel = 0;

    // (channels + 1) per destination pixel of a segment: the channel sums, then the weight sum.
    uint64_t* m_accumulators = nullptr;
    size_t m_accumulatorCapacity = 0;
    // Box edges of the segment's columns (width + 1 of them), rebuilt when the segment changes.
    int64_t* m_columnEdges = nullptr;
    size_t m_columnCapacity = 0;
    int m_edgesX = 0;
    int m_edgesWidth = -1;
};
