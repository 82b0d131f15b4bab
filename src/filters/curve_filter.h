// Tav_CurveFilter: maps every sample (alpha included) through a lookup table made from a curve of
// points in 0 ... 1, evenly spaced over the input range. A derived filter fills the points
// (BuildCurve); the table (2^b entries for an input of b bits per channel, one byte each up to 8 bits,
// two above) is made in Prepare and kept between runs: the curve is built again only when the
// parameter values change, the table again when they or the input depth change.
// Threads: one thread per instance. Ownership: the filter owns its points and table.
// Failure: an invalid curve leaves a zeroed table; an input of other than 8 or 16 bits per channel, a
// table that cannot be had, a missing row or buffer cancel the run (CancelRun).
#pragma once

#include <cstdint>
#include <vector>

#include "filters/gfx_filter.h"
#include "image/byte_buffer.h"

class Tav_CurveFilter : public GfxFilter {
public:
    Tav_CurveFilter();
    ~Tav_CurveFilter() override;

    void Init() override;
    void Prepare() override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
    // Fills the curve points; false when they are not usable.
    virtual bool BuildCurve() = 0;

    const std::vector<double>& GetPoints() const { return m_points; }
    // The table as last made: its depth (0 before the first), its entries (one or two bytes each).
    int GetTableBits() const { return m_tableBits; }
    const ByteBuffer& GetTable() const { return m_table; }
    // Entry i of a table of more than 8 bits, or of one of at most 8 bits.
    uint32_t GetTableEntry(uint32_t i) const;
    bool IsCurveValid() const { return m_curveValid; }

protected:
    std::vector<double> m_points;
    bool m_interpolate = false;

private:
    // False when the table's memory cannot be had.
    bool FillTable(int bits);

    ByteBuffer m_table;
    int m_tableBits = 0;
    uint32_t m_paramsHash = 0;
    bool m_curveBuilt = false;
    bool m_curveValid = false;
};
