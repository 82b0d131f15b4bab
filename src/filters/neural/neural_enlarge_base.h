// NeuralEnlargeBase: what the two Adaptive Scaling enlargers share. A small network doubles the
// luminance once or twice (chosen per axis from the rounded scale factor), predicting each 2 x 2 block
// from a normalised 7 x 7 neighbourhood; a 4-point cubic Lagrange resample then brings that luminance,
// with the chroma and any other channels interpolated from the source, to the exact destination size.
// The base owns the geometry, the line caches, the colour handling, the column table and the
// interpolation. A doubling pass works row pair by row pair: every window of the pair is normalised
// into one float array, the whole array is handed to EvaluateWindows - the one place a derived
// enlarger decides how the network is run - and the outputs are turned back into luminance.
// Threads: one thread per instance; the instances of a run share nothing here (a derived enlarger
// may share its evaluator, and guards it itself).
// Ownership: the host and its input are borrowed; cached lines persist from one row to the next of a
// run; the window, record and output arrays are kept until the destructor.
// Failure: a degenerate mapping (no destination pixels, no source area, positions beyond the 32-bit
// range) or an input without 16-bit samples leaves the filter unprepared; rows asked of it then cancel
// the run, as do a source row, an output buffer or a window array that cannot be had. Weights that do
// not load cancel the run in Prepare, with an error logged (wxLogError). An evaluation
// that answers false (cancelled) ends the row unwritten. Nothing is dereferenced after a failure.
// Determinism: every value of every plane depends only on its position in the whole mapping, so the
// output is the same whatever rectangles the destination is cut into and whatever the thread count.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filters/gfx_filter.h"
#include "filters/neural/custom_scan_line_cache.h"
#include "image/pixel_format.h"

class NeuralNetwork;
struct ScalerMapping;

class NeuralEnlargeBase : public GfxFilter {
public:
    static constexpr int kWindowSize = 49;
    // Below this range the processor copies a window's centre: the network could only add noise.
    static constexpr double kFlatRange = 2e-5;

    ~NeuralEnlargeBase() override;

    void Init() override;
    void Prepare() override;
    void Finish() override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
    void GetSourceRect(IxaRect& rect, int inputIndex) override;

    // After Prepare: 0 .. 8 from the rounded factors, and the passes (0, 1 or 2) it runs.
    int GetMode() const { return m_mode; }
    int GetPasses() const { return m_passes; }
    bool IsPrepared() const { return m_prepared; }

    // The weight blob (at its length field) that the processor network of the next Prepare of any
    // instance loads instead of the built-in network; null returns to the built-in one. The blob is
    // borrowed and must outlive the runs. Set it while no run is preparing: for tests, and for
    // weights supplied from elsewhere.
    static void SetNetworkBlob(const uint8_t* blob);
    // A processor network of the current blob, owned by the caller; null when the blob is not a
    // whole network of 49 inputs and one output.
    static NeuralNetwork* LoadProcessorNetwork();
    // The blob LoadProcessorNetwork loads now: the one set, else the built-in network's.
    static const uint8_t* NetworkBlobInUse();

    // The mode of a pair of per-axis doubling levels (0, 1 or 2 each).
    static int ModeOfLevels(int levelsX, int levelsY);
    // The doubling levels of a rounded enlargement factor.
    static int LevelsOfFactor(double destSize, double sourceSize);
    // The 4-point cubic Lagrange kernel.
    static double LagrangeKernel(double t);

    // What a pass keeps of one window position: the normalised centre less one (c), the window's
    // minimum (lo) and range (r), and where the normalisation put it (base, span). A position whose
    // window was too flat to evaluate has span 0 and its centre in lo.
    struct PositionRecord {
        double c, lo, r, base, span;
    };
    // Normalises the 7 x 7 window whose rows start at rows[0..6] + column into the float windows the
    // network sees: the window, mirrored left to right, top to bottom and both ways, each followed by
    // its transpose in a first pass. Windows of a range below flatBelow are not written (answers 0);
    // ranges up to 1e-5 give constant windows. Answers the windows written.
    static int PrepareWindows(const double* const* rows, size_t column, double flatBelow, bool firstPass,
                              float* windows, PositionRecord& record);
    // The first step of PrepareWindows: the window itself, normalised, into window (49 floats); answers
    // 1, or 0 with nothing written when it is too flat.
    static int NormaliseWindow(const double* const* rows, size_t column, double flatBelow, float* window,
                               PositionRecord& record);
    // NormaliseWindow's work from the window's values as floats (row r from values + r * stride), its
    // extremes and its centre.
    static int NormaliseValues(const float* values, size_t stride, double lo, double hi, double centre,
                               double flatBelow, float* window, PositionRecord& record);
    // The order of a pass's window `variant` (0 .. WindowsPerPosition - 1, in PrepareWindows' order):
    // value i of the variant is value order[i] of the normalised window.
    static const int32_t* VariantOrder(int variant, bool firstPass);
    // The second step: every variant of a normalised window, one after the other.
    static void MirrorWindows(const float* window, bool firstPass, float* windows);
    // The 2 x 2 block (top-left, top-right, bottom-left, bottom-right) of a position from the
    // outputs of its windows.
    static void BlockFromOutputs(const PositionRecord& record, const float* outputs, bool firstPass, double block[4]);
    // One block through the phases above with the network on the processor, for a window of values in
    // 0 .. 1 row by row; firstPass selects the transposed second opinion. The network has 49 inputs.
    static void PredictBlock(NeuralNetwork& network, const double* window, bool firstPass, double block[4]);
    // Windows per position of a pass.
    static int WindowsPerPosition(bool firstPass) { return firstPass ? 8 : 4; }
    // Whether three-channel colour rows may be written four pixels at a time where the processor
    // can (the default); off, every pixel is written alone. For comparing the two.
    static void SetColourRowsInFours(bool allowed);

protected:
    // flatBelow: windows whose range lies below it copy their centre without evaluation (0: every
    // window is evaluated).
    explicit NeuralEnlargeBase(double flatBelow);

    // Called first in Prepare, with the mapping the parameters give: sets up the evaluation. False
    // when it cannot evaluate (its network did not load): the run is cancelled with a logged error.
    virtual bool PrepareEvaluation(const ScalerMapping& mapping) = 0;
    // Called first in Finish: the evaluation's per-run resources go back.
    virtual void FinishEvaluation() = 0;
    // Evaluates `count` windows of 49 floats each into one output float each; false when the run was
    // cancelled meanwhile (the outputs are then not to be used).
    virtual bool EvaluateWindows(const float* windows, size_t count, float* outputs) = 0;
    // Evaluates the variants of `count` normalised windows: WindowsPerPosition outputs per window, in
    // PrepareWindows' order. This one writes the variants out for EvaluateWindows; an enlarger whose
    // network can take a window's values in any order overrides it and makes no copies.
    virtual bool EvaluatePositionWindows(const float* windows, size_t count, bool firstPass, float* outputs);

    // Evaluates windows with a processor network, in vectorised batches: each output agrees with the
    // network's Forward within 1e-5 and does not depend on the batch it was evaluated in.
    static void EvaluateOnProcessor(NeuralNetwork& network, const float* windows, size_t count, float* outputs);

private:
    static std::atomic<const uint8_t*> s_networkBlob;
    static std::atomic<bool> s_colourRowsInFours;

    struct PassAxes {
        int a = 1;  // 2 when the pass doubles columns
        int b = 1;  // 2 when the pass doubles rows
    };
    struct ColumnEntry {
        int32_t lumaColumn;  // absolute first luminance column of the four taps
        // The float weights, held as doubles so that a pixel converts none of them.
        double lumaWeights[4];
        int32_t sourceColumn;  // absolute first source column of the four taps
        int32_t sourceWeights[4];
    };
    // Elements that grow to the next power of two from 64 and are kept until the destructor.
    template <class T>
    struct GrowingArray {
        std::unique_ptr<T[]> data;
        size_t capacity = 0;
        bool Reserve(size_t count);
    };

    void ConvertSourceRow(const uint16_t* in, int width, double* luma, uint16_t* extra) const;
    // Fills the fill jobs of `target` from the plane of `read` whose row pointers start at readOrigin.
    bool RunPass(int pass, CustomScanLineCache& target, uint8_t** readRows, const IxaRect& readRect);
    void BuildColumnTable(int x, int width);
    // NormaliseWindow for the `count` positions from column `first` on: the windows written one after
    // the other, a record per position; answers the windows written. Needs m_rowValues and
    // m_columnExtremes reserved for count + 6 columns.
    size_t NormaliseRun(const double* const* rows, size_t first, size_t count, float* windows, PositionRecord* records);
    void WritePixel(double luma, const int32_t* extras, uint16_t* out) const;
    // What one destination row reads: the four luminance rows from column lumaX on with their weights,
    // and the four rows of extra channels from column sourceX on with theirs.
    struct RowSources {
        const double* luma[4];
        int lumaX;
        double rowWeights[4];
        const uint16_t* extra[4];
        int sourceX;
        int32_t extraRowWeights[4];
    };
    // Pixel i of the row (the column table's), one at a time: its luminance, and its extra channels
    // into acc.
    double PixelLuma(const RowSources& rows, size_t i) const;
    void PixelExtras(const RowSources& rows, size_t i, int32_t* acc) const;
    // Pixels 0 .. width - 1 of a three-channel colour row four at a time with the processor's wider
    // vectors, each value by the same operations in the same order as one at a time, so the bits are
    // the same; answers how many it wrote (the rest are left to PixelLuma and PixelExtras).
    int WriteColourRowInFours(const RowSources& rows, int width, uint16_t* out) const;

    const double m_flatBelow;
    std::unique_ptr<CustomScanLineCache> m_sourceLuma;
    std::unique_ptr<CustomScanLineCache> m_intermediate;
    std::unique_ptr<CustomScanLineCache> m_lastLevel;
    std::unique_ptr<CustomScanLineCache> m_extra;

    ImageAccessor* m_input = nullptr;
    PixelFormat m_workingFormat;
    ColourModel m_model = ColourModelUnknown;
    int m_channels = 0;        // n
    bool m_rgbType = false;
    bool m_invert = false;
    int m_redIndex = 2, m_blueIndex = 0;

    int m_mode = 0;
    int m_passes = 0;
    PassAxes m_passAxes[2];
    double m_stepX = 0, m_stepY = 0, m_offsetX = 0, m_offsetY = 0;
    double m_levelStepX = 0, m_levelStepY = 0, m_levelOffsetX = 0, m_levelOffsetY = 0;
    bool m_prepared = false;

    std::vector<ColumnEntry> m_columns;
    // For rows written four pixels at a time: the luminance weights tap by tap (four runs of the
    // table's width), and per column the extra channels' weights, each twice for the two channels.
    std::vector<double> m_lumaTapWeights;
    std::vector<int32_t> m_extraPairWeights;
    bool m_colourRowsInFours = false;
    int m_tableX = 0, m_tableWidth = 0;
    std::vector<int32_t> m_extraSums;  // per extra channel, one pixel's accumulators

    GrowingArray<PositionRecord> m_records;
    GrowingArray<float> m_windows;  // one normalised window per position
    GrowingArray<float> m_mirrored;  // their variants, for EvaluateWindows
    GrowingArray<float> m_rowValues;  // the seven rows of a run of windows as floats
    GrowingArray<double> m_columnExtremes;  // per column of the run its minimum, then per column its maximum
    GrowingArray<float> m_outputs;
};
