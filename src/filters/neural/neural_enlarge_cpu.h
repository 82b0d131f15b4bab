// NeuralEnlargeCpu: the processor enlarger ("Adaptive Scaling", 0xA007). A small network doubles the
// luminance once or twice (chosen per axis from the rounded scale factor), predicting each 2 x 2 block
// from a normalised 7 x 7 neighbourhood; a 4-point cubic Lagrange resample then brings that luminance,
// with the chroma and any other channels interpolated from the source, to the exact destination size.
// Threads: one thread per instance; each instance owns its network, caches and column table, and the
// instances of a run share nothing.
// Ownership: the host and its input are borrowed; the network is loaded by every Prepare and kept
// until the next one or the destructor; cached lines persist from one row to the next of a run.
// Failure: a degenerate mapping (no destination pixels, no source area, positions beyond the 32-bit
// range) or an input without 16-bit samples leaves the filter unprepared; rows asked of it then cancel
// the run, as do a source row or an output buffer that cannot be had. Nothing is dereferenced after.
// Determinism: every value of every plane depends only on its position in the whole mapping, so the
// output is the same whatever rectangles the destination is cut into and whatever the thread count.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "filters/gfx_filter.h"
#include "filters/neural/custom_scan_line_cache.h"
#include "image/pixel_format.h"

class NeuralNetwork;

extern const char kNeuralEnlargeCpuDescription[];
GfxFilter* CreateNeuralEnlargeCpu(GfxFilterHost* host, int threadIndex);

class NeuralEnlargeCpu : public GfxFilter {
public:
    static constexpr int kWindowSize = 49;

    NeuralEnlargeCpu();
    ~NeuralEnlargeCpu() override;

    void Init() override;
    void Prepare() override;
    void Finish() override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
    void GetSourceRect(IxaRect& rect, int inputIndex) override;

    // After Prepare: 0 .. 8 from the rounded factors, and the passes (0, 1 or 2) it runs.
    int GetMode() const { return m_mode; }
    int GetPasses() const { return m_passes; }
    bool IsPrepared() const { return m_prepared; }

    // The weight blob (at its length field) that the next Prepare of any instance loads instead of the
    // built-in network; null returns to the built-in one. The blob is borrowed and must outlive the
    // runs. Set it while no run is preparing: for tests, and for weights supplied from elsewhere.
    static void SetNetworkBlob(const uint8_t* blob);

    // The mode of a pair of per-axis doubling levels (0, 1 or 2 each).
    static int ModeOfLevels(int levelsX, int levelsY);
    // The doubling levels of a rounded enlargement factor.
    static int LevelsOfFactor(double destSize, double sourceSize);
    // The 2 x 2 block (top-left, top-right, bottom-left, bottom-right) predicted from a 7 x 7 window
    // of values in 0 .. 1, row by row; firstPass selects the transposed second opinion. The network
    // must have 49 inputs.
    static void PredictBlock(NeuralNetwork& network, const double* window, bool firstPass, double block[4]);
    // The 4-point cubic Lagrange kernel.
    static double LagrangeKernel(double t);

protected:
    // One network evaluation of one window: the only place the network is asked, so a batching
    // variant replaces it.
    static double EvaluateWindow(NeuralNetwork& network, const double* window);

private:
    static std::atomic<const uint8_t*> s_networkBlob;

    struct PassAxes {
        int a = 1;  // 2 when the pass doubles columns
        int b = 1;  // 2 when the pass doubles rows
    };
    struct ColumnEntry {
        int32_t lumaColumn;  // absolute first luminance column of the four taps
        float lumaWeights[4];
        int32_t sourceColumn;  // absolute first source column of the four taps
        int32_t sourceWeights[4];
    };

    void ConvertSourceRow(const uint16_t* in, int width, double* luma, uint16_t* extra) const;
    // Fills the fill jobs of `target` from the plane of `read` whose row pointers start at readOrigin.
    bool RunPass(int pass, CustomScanLineCache& target, uint8_t** readRows, const IxaRect& readRect);
    void BuildColumnTable(int x, int width);
    void WritePixel(double luma, const int32_t* extras, uint16_t* out) const;

    std::unique_ptr<CustomScanLineCache> m_sourceLuma;
    std::unique_ptr<CustomScanLineCache> m_intermediate;
    std::unique_ptr<CustomScanLineCache> m_lastLevel;
    std::unique_ptr<CustomScanLineCache> m_extra;
    std::unique_ptr<NeuralNetwork> m_network;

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
    int m_tableX = 0, m_tableWidth = 0;
    std::vector<int32_t> m_extraSums;  // per extra channel, one pixel's accumulators
};
