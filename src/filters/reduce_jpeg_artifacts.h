// ReduceJpegArtifacts: smooths the blocking and ringing of decoded JPEG images in rows of 16-bit
// samples. Every sample is first smoothed with a small 3 x 3 kernel; where its 3 x 3 neighbourhood
// holds an edge, the sample is instead drawn back towards its original value and, along strong edges,
// smoothed along the edge direction only, with any overshoot pulled back into the local range. The
// result is mixed with the unprocessed input by "Amount". Alpha, and colour channels past the 16th,
// get only the smoothing and the mix.
// Threads: one instance per worker thread; the output's working format is set (under its format lock)
// at every row, since all threads write through the same output accessor.
// Ownership: owns nothing; the host, the input and the output accessors are borrowed.
// Failure: a row or buffer that cannot be had, or an input whose samples are not 16 bits wide, stop
// the whole run through CancelRun.
#pragma once

#include <cstdint>

#include "filters/gfx_filter.h"
#include "image/pixel_format.h"

extern const char kReduceJpegArtifactsDescription[];

GfxFilter* CreateReduceJpegArtifacts(GfxFilterHost* host, int threadIndex);

class ReduceJpegArtifacts : public GfxFilter {
public:
    // Rows and columns read on each side of a destination pixel.
    static constexpr int kMargin = 3;
    static constexpr int kMaxColourChannels = 16;

    void Prepare() override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
    void GetSourceRect(IxaRect& rect, int inputIndex) override;

    // The refined value of the centre of a 5 x 5 window of one channel whose 3 x 3 smoothing is
    // `smoothed` (before the amount mix).
    static int32_t RefineSample(const int32_t window[5][5], int32_t smoothed);
    // How far a result outside the local range is drawn back into it, for an edge strength: rising
    // to 0.8 at 16448, then falling, and never outside 0 .. 1 (a strong edge is left where the
    // smoothing put it rather than pushed further out).
    static float GetRangePull(float strength);
    // The mix weight of the processed value in 1/128: 0 keeps the input, 128 the processed value.
    static int GetMixWeight(double amount);

private:
    double m_amount = 0;
    ImageAccessor* m_input = nullptr;
    PixelFormat m_workFormat;
    int m_samplesPerPixel = 0;
    int m_channels = 0;
    int m_colourChannels = 0;
    bool m_usable = false;
};
