/*
 * Shrinks an image by giving each output pixel the area-weighted mean of the source box it covers.
 * Prepare reduces the mapping to a step and an offset per axis and sets m_prepared only when all
 * its checks pass; otherwise ProcessLines cancels. For one output row, ProcessLines adds up the
 * source rows under it, one at a time, into sums per pixel, and divides at the end. Column edges
 * are kept between rows of the same x and width, and Finish frees the buffers.
 */
#include "filters/down_sampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"
#include "filters/scaler_rect.h"
#include "foundation/memory.h"

const char kDownSamplerDescription[] =
    "\x01id\x02" "0xA001"
    "\x01name\x02" "DownSampler"
    "\x01params\x02"
    "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "
    "double sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; "
    "int destWidth; min=0; max=-1; int destHeight; min=0; max=-1;";

GfxFilter* CreateDownSampler(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<DownSamplerFilter>(host, threadIndex);
}

namespace {

// Box positions are kept in 64 bits of 1/16384 pixel. A mapping far past the 32-bit coordinate range
// is refused outright; rows that only touch its end are refused by the reading accessor.
constexpr double kPositionLimit = 4294967296.0;
// Below this step a box can be so thin in both directions that every weight rounds to zero and the
// pixel would have no mean; such enlargements are not this filter's work.
constexpr double kSmallestStep = 1.0 / 16;

// Integer division cuts toward zero, which would put position -1 in pixel 0; the correction gives
// -1. The divisor must be positive.
int64_t FloorDiv(int64_t value, int64_t divisor)
{
    const int64_t q = value / divisor;
    return (value % divisor != 0 && value < 0) ? q - 1 : q;
}

// Rounds up by negating twice: 16385 over 16384 becomes -FloorDiv(-16385, 16384) = 2.
int64_t CeilDiv(int64_t value, int64_t divisor)
{
    return -FloorDiv(-value, divisor);
}

int ClampToInt(double value)
{
    // Only NaN differs from itself. It is caught here because neither the clamp nor the cast gives
    // it a defined result.
    if (!(value == value))
        return 0;
    return int(std::clamp(value, -2147483648.0, 2147483647.0));
}

uint16_t Load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

DownSamplerFilter::~DownSamplerFilter()
{
    Release();
}

void DownSamplerFilter::Init()
{
    Release();
}

void DownSamplerFilter::Release()
{
    MemFree(m_accumulators);
    m_accumulators = nullptr;
    m_accumulatorCapacity = 0;
    MemFree(m_columnEdges);
    m_columnEdges = nullptr;
    m_columnCapacity = 0;
    // No accepted width is -1, so the next ProcessLines computes the edges anew.
    m_edgesWidth = -1;
}

// Buffers only grow, and their old contents are lost. Each capacity is set to 0 before the
// allocation, so after a failure it never claims memory that is gone; new edge memory also voids
// the kept edges.
bool DownSamplerFilter::Reserve(size_t sums, size_t columns)
{
    if (sums > m_accumulatorCapacity) {
        MemFree(m_accumulators);
        m_accumulatorCapacity = 0;
        m_accumulators = static_cast<uint64_t*>(MemAlloc(sums * sizeof(uint64_t)));
        if (!m_accumulators)
            return false;
        m_accumulatorCapacity = sums;
    }
    if (columns > m_columnCapacity) {
        MemFree(m_columnEdges);
        m_columnCapacity = 0;
        m_edgesWidth = -1;
        m_columnEdges = static_cast<int64_t*>(MemAlloc(columns * sizeof(int64_t)));
        if (!m_columnEdges)
            return false;
        m_columnCapacity = columns;
    }
    return true;
}

void DownSamplerFilter::Prepare()
{
    m_prepared = false;
    m_edgesWidth = -1;
    GfxFilterHost* host = GetHost();
    m_input = host->GetInput(0, GetThreadIndex());
    if (!m_input)
        return;
    m_workingFormat = m_input->GetPixelFormat().WithBitsPerChannel(16);
    m_bytesPerPixel = m_workingFormat.GetBytesPerPixel();
    m_channels = m_workingFormat.GetChannelCount();
    // The pixel must have room for its 16-bit channels, or the clearing of the remaining bytes in
    // ProcessLines would get a negative size.
    if (!m_workingFormat.IsValid() || m_workingFormat.GetBitsPerChannel() != 16 || m_channels < 1 ||
        m_bytesPerPixel < 2 * m_channels)
        return;
    m_input->SetPixelFormat(m_workingFormat);

    const FilterParams& params = host->GetParams();
    const ScalerMapping m = ReadScalerMapping(params);
    const double sourceX = m.sourceX, sourceY = m.sourceY, sourceWidth = m.sourceWidth, sourceHeight = m.sourceHeight;
    const int destX = m.destX, destY = m.destY, destWidth = m.destWidth, destHeight = m.destHeight;
    if (destWidth < 1 || destHeight < 1 || !std::isfinite(sourceX) || !std::isfinite(sourceY) ||
        !std::isfinite(sourceWidth) || !std::isfinite(sourceHeight))
        return;
    // Source position = column * step + offset. With sourceX 100, sourceWidth 400, destX 10 and
    // destWidth 200, the step is 2 and the offset 80, so column 10 starts at 100 and column 209
    // ends at 500.
    m_stepX = sourceWidth / destWidth;
    m_stepY = sourceHeight / destHeight;
    m_offsetX = sourceX - destX * m_stepX;
    m_offsetY = sourceY - destY * m_stepY;
    // This also turns away zero and negative steps, so edges never run backwards.
    if (!(m_stepX >= kSmallestStep) || !(m_stepY >= kSmallestStep))
        return;

    // The box edges are linear in the column and row, so the run's corners bound all of them.
    const IxaRect& rect = GetDestRect();
    if (rect.width < 0 || rect.height < 0)
        return;
    // The sums are made in double because x + width + 1 could overflow an int.
    const double corners[] = {
        double(rect.x) * m_stepX + m_offsetX, (double(rect.x) + rect.width + 1) * m_stepX + m_offsetX,
        double(rect.y) * m_stepY + m_offsetY, (double(rect.y) + rect.height + 1) * m_stepY + m_offsetY};
    for (double p : corners)
        if (!(std::fabs(p) < kPositionLimit))
            return;
    m_prepared = true;
}

void DownSamplerFilter::Finish()
{
    Release();
    m_prepared = false;
    m_input = nullptr;
}

// Takes the absolute column, so a row split into segments gets the same edges as a whole one. The
// right edge of a column is the left edge of the next, which leaves neither gap nor overlap.
int64_t DownSamplerFilter::ColumnEdge(int64_t column) const
{
    return int64_t(std::floor((double(column) * m_stepX + m_offsetX) * double(kOne)));
}

int64_t DownSamplerFilter::RowEdge(int64_t row) const
{
    return int64_t(std::floor((double(row) * m_stepY + m_offsetY) * double(kOne)));
}

// Rounds outward to whole pixels: a source from 1.5 to 4.5 becomes x = 1, width = 4. A result that
// isn't finite becomes an empty rectangle.
void DownSamplerFilter::GetSourceRect(IxaRect& rect, int)
{
    const IxaRectD s = GetScalerSourceRect(this, rect);
    const double left = std::floor(s.x), top = std::floor(s.y);
    const double right = std::ceil(s.x + s.width), bottom = std::ceil(s.y + s.height);
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom)) {
        rect = IxaRect(0, 0, 0, 0);
        return;
    }
    const int x = ClampToInt(left), y = ClampToInt(top);
    rect = IxaRect(x, y, ClampToInt(std::max(0.0, right - x)), ClampToInt(std::max(0.0, bottom - y)));
}

void DownSamplerFilter::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    if (!m_prepared || !output || width < 0) {
        CancelRun();
        return;
    }
    if (width == 0)
        return;
    // A graph may ask for rows beside the run's rectangle; the segment's own ends bound its boxes.
    const double ends[] = {double(x) * m_stepX + m_offsetX, (double(x) + width) * m_stepX + m_offsetX,
                           double(y) * m_stepY + m_offsetY, (double(y) + 1) * m_stepY + m_offsetY};
    for (double p : ends)
        if (!(std::fabs(p) < kPositionLimit)) {
            CancelRun();
            return;
        }
    // The output must have the working format before BeginWrite, since the pixels are written with
    // that format's size.
    output->SetPixelFormat(m_workingFormat);

    const int n = m_channels;
    // Each pixel has one sum per channel plus one for the weights, so three channels take 4 words.
    // The edges need width + 1 entries, as every box shares its right edge with the next.
    const size_t stride = size_t(n) + 1;
    if (!Reserve(size_t(width) * stride, size_t(width) + 1)) {
        CancelRun();
        return;
    }
    // Step and offset are fixed for the run and Prepare voids the edges, so x and width alone tell
    // whether they still hold.
    if (m_edgesX != x || m_edgesWidth != width) {
        for (int i = 0; i <= width; ++i)
            m_columnEdges[i] = ColumnEdge(int64_t(x) + i);
        // A box is never empty, however close two edges come.
        for (int i = 1; i <= width; ++i)
            m_columnEdges[i] = std::max(m_columnEdges[i], m_columnEdges[i - 1] + 1);
        m_edgesX = x;
        m_edgesWidth = width;
    }
    std::fill(m_accumulators, m_accumulators + size_t(width) * stride, uint64_t(0));

    const int64_t* edges = m_columnEdges;
    const int64_t firstColumn = FloorDiv(edges[0], kOne);
    const int64_t spanWidth = CeilDiv(edges[width], kOne) - firstColumn;
    const int64_t top = RowEdge(y);
    const int64_t bottom = std::max(RowEdge(int64_t(y) + 1), top + 1);
    // The last row is inclusive. A box from 1.5 to 3.5 has top 24576 and bottom 57344, giving rows
    // 1 to 3 with weights 8192, 16384 and 8192.
    const int64_t firstRow = FloorDiv(top, kOne);
    const int64_t lastRow = CeilDiv(bottom, kOne) - 1;
    constexpr int64_t kIntMin = std::numeric_limits<int>::min(), kIntMax = std::numeric_limits<int>::max();
    // The values are 64-bit up to here; this check lets the casts to int for the rectangle below
    // keep them intact.
    if (spanWidth < 1 || spanWidth > kIntMax || firstColumn < kIntMin || firstColumn > kIntMax ||
        firstRow < kIntMin || lastRow > kIntMax) {
        CancelRun();
        return;
    }

    for (int64_t row = firstRow; row <= lastRow; ++row) {
        const int64_t rowWeight = std::min(bottom, (row + 1) * kOne) - std::max(top, row * kOne);
        if (rowWeight <= 0)
            continue;
        uint8_t** lines = m_input->GetLines(IxaRect(int(firstColumn), int(row), int(spanWidth), 1), this);
        if (!lines || !lines[0]) {
            CancelRun();
            return;
        }
        const uint8_t* source = lines[0];
        uint64_t* sums = m_accumulators;
        for (int i = 0; i < width; ++i, sums += stride) {
            const int64_t g = edges[i], l = edges[i + 1];
            const int64_t last = CeilDiv(l, kOne);
            for (int64_t column = FloorDiv(g, kOne); column < last; ++column) {
                const int64_t cover = std::min(l, (column + 1) * kOne) - std::max(g, column * kOne);
                // A wholly covered pixel weighs 16384 and one covered by half in both directions
                // 8192 * 8192 >> 14 = 4096. Slivers can round to 0 and are skipped. The same shift
                // after multiplying by the sample keeps each addition at 65535 or less.
                const uint64_t w = uint64_t(cover * rowWeight) >> 14;
                if (w == 0)
                    continue;
                const uint8_t* pixel = source + size_t(column - firstColumn) * size_t(m_bytesPerPixel);
                for (int c = 0; c < n; ++c)
                    sums[c] += (w * Load16(pixel + 2 * c)) >> 14;
                sums[n] += w;
            }
        }
        // Checked once per source row, before BeginWrite, so a cancelled run leaves no write open.
        if (GetHost()->IsCancelled())
            return;
    }

    auto* target = static_cast<uint8_t*>(output->BeginWrite(x, y, width, this));
    if (!target) {
        CancelRun();
        return;
    }
    const uint64_t* sums = m_accumulators;
    for (int i = 0; i < width; ++i, sums += stride) {
        uint8_t* pixel = target + size_t(i) * size_t(m_bytesPerPixel);
        // The factor a hair above one lets a flat area keep its exact value after the truncation.
        const double factor = sums[n] != 0 ? 16384.24 / double(sums[n]) : 0.0;
        for (int c = 0; c < n; ++c) {
            const double mean = std::floor(double(sums[c]) * factor);
            // The limit keeps the value within 16 bits before the cast.
            const auto value = uint16_t(std::min(mean, 65535.0));
            std::memcpy(pixel + 2 * c, &value, 2);
        }
        // Bytes after the channels get a fixed value instead of whatever the buffer held.
        std::memset(pixel + 2 * n, 0, size_t(m_bytesPerPixel - 2 * n));
    }
    output->EndWrite(this);
}
