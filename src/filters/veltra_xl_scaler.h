// MphView2: the Veltra XL scaler. It resamples the source rectangle of its rectangle parameters to the
// destination size in 16-bit working precision: a sharpness-controlled cubic everywhere, refined where
// the neighbourhood has contrast (Lanczos-3, interpolation along edges, an edge S-curve, a detail boost
// and a soft limit to the local value range), with thresholds that rise in skin-coloured areas.
// Threads: one thread per instance; instances share only the Lanczos table, filled once per process.
// Ownership: the host and its input are borrowed; the per-column tables and the per-row column sums live
// from Prepare to Finish.
// Failure: a degenerate mapping (no destination pixels, a source size below 1e-12, an input format
// without 16-bit samples) leaves the filter unprepared, and rows asked of it then cancel the run, as do
// a row that cannot be read or an output buffer that cannot be had. Nothing is dereferenced after that.
// Determinism: every sample position comes from the whole mapping in double precision, so the output
// is the same whatever rectangles the destination is cut into and whatever the thread count.
#pragma once

#include <cstdint>

#include "filters/gfx_filter.h"
#include "image/pixel_format.h"

extern const char kVeltraXLDescription[];
GfxFilter* CreateVeltraXLScaler(GfxFilterHost* host, int threadIndex);

class MphView2 : public GfxFilter {
public:
    static constexpr int kLanczosEntries = 768;
    static constexpr int kMaxColourChannels = 16;

    MphView2() = default;
    ~MphView2() override;

    void Init() override;
    void Prepare() override;
    void Finish() override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
    void GetSourceRect(IxaRect& rect, int inputIndex) override;

    // The process-wide Lanczos-3 table in units of 1/128, 256 entries per unit of distance; filled by
    // the first Init and never written again.
    static const int32_t* GetLanczosTable();
    // How much of the edge and detail boosts survives at an enlargement: all from 1.01 up, then less
    // down to a floor of 0.15, since boosting a copy or a reduction only sharpens noise.
    static double BoostFactor(double enlargement);
    // The factor (1 to 3) by which the flat threshold grows at a pixel of these base values; skin tones
    // tolerate less refinement before they look harsh.
    static double SkinFactor(int red, int green, int blue);

    // How strongly a value outside the local range is pulled back to it (0 to 1) at gradient strength
    // G: more the steeper the neighbourhood, less again at the very steepest.
    static double RangePullWeight(double G);

    // The run's settings after Prepare, with the boosts scaled for the enlargement.
    bool IsPrepared() const { return m_prepared; }
    float GetSharpness() const { return m_sharpness; }
    float GetEdgeBoost() const { return m_edgeBoost; }
    float GetDetailBoost() const { return m_detailBoost; }

private:
    // The taps and fixed-point weights of one source position, the same for columns and rows except
    // for the Lanczos weights (the far tap's weight is computed per axis).
    struct Taps {
        int first;         // floor(s): the cubic taps are first - 1 ... first + 2
        int nearest;       // floor(s + 0.5): the quadratic and Lanczos taps centre here
        int32_t sharp[4];
        int32_t smooth[4];
        int32_t quadratic[3];
        int farSide;       // -3 or 3: where the sixth Lanczos tap lies, relative to nearest
        int32_t lanczos[6];  // for nearest - 2 ... nearest + 2, then the far tap
    };
    enum class Axis { Columns, Rows };
    void LayOutTaps(double s, Axis axis, Taps& taps) const;

    // Everything Prepare derives for columns, one entry per destination column of the run.
    // Everything in it depends on the column alone, so the row loop only reads it.
    struct ColumnTaps {
        double fx;          // position minus the nearest column: the bilinear and edge offsets
        int32_t sharp[4];
        int32_t smooth[4];
        int32_t quadratic[3];
        int32_t lanczos[6];  // for nearest - 2 ... nearest + 2, then the far column
        int32_t sharpColumn;  // fetched column of the first cubic tap
        int32_t nearColumn;   // fetched column of nearest - 2
        int32_t farColumn;    // fetched column of the far Lanczos tap
    };

    double ColumnPosition(int column) const;
    double RowPosition(int row) const;
    double SharpCubic(double t) const;
    void ReleaseTables();

    ImageAccessor* m_input = nullptr;
    PixelFormat m_workingFormat;
    int m_samplesPerPixel = 0;
    int m_colourChannels = 0;
    bool m_rgbType = false;
    int m_redIndex = 2;
    int m_greenIndex = 1;
    int m_blueIndex = 0;

    float m_sharpness = 0;
    float m_edgeBoost = 0;
    float m_detailBoost = 0;
    bool m_skinFilter = false;

    // The whole mapping: destination (destX, destY, destWidth, destHeight) shows source
    // (sourceX, sourceY, sourceWidth, sourceHeight).
    double m_sourceX = 0, m_sourceY = 0, m_sourceWidth = 0, m_sourceHeight = 0;
    int m_destX = 0, m_destY = 0, m_destWidth = 0, m_destHeight = 0;

    int m_firstColumn = 0;
    int m_lastColumn = 0;
    int m_fetchLeft = 0;    // first column of the fetched rows
    int m_fetchWidth = 0;   // columns of the fetched rows

    // Sharp-cubic polynomial coefficients, inner span (t < 1) and outer span (1 <= t < 2).
    double m_inner[3] = {0, 0, 0};
    double m_outer[4] = {0, 0, 0, 0};

    ColumnTaps* m_columns = nullptr;

    // Per fetched column and channel, rebuilt by every row: the window's rows summed with that row's
    // weights first, so each destination pixel only weighs a few columns of these, and the pixels that
    // share source columns (all of them, when enlarging) share the work. The sums are exact integers,
    // so the order of summing changes no value.
    enum ColumnSum {
        kSharpSum, kSmoothSum, kLanczosSum, kAbsXSum, kAbsYSum, kSignedXSum, kSignedYSum,
        kLowCentre, kHighCentre, kLowBeside, kHighBeside,  // 3 x 3 extremes around this row, and the next
        kPairRange,   // the extremes' widest range over this column and the next
        kPairWidest,  // per column: the widest pair range of its colour channels
        kColumnSumCount
    };
    int32_t* m_sums[kColumnSumCount] = {};
    int32_t* m_sumBuffer = nullptr;
    bool m_prepared = false;
};
