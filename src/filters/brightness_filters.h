// The two per-pixel filters of exposure fixing. Tav_ExtractBrightnessFilter writes the rounded mean of
// a pixel's colour channels into every channel of the output pixel. Tav_BrightnessOverlayFilter blends
// its second input (Overlay, its first sample per pixel) over its first (Background) with the overlay
// blend: a background sample w in the upper half becomes M - floor(2 (M - v)(M - w) / M), any other
// floor(2 v w / M); channels after the colour channels (alpha) keep the background's samples.
// Both work on 8-bit or 16-bit samples. Threads: one thread per instance. Ownership: the factory's
// caller owns the filter. Failure: a missing row or buffer, or pixels that cannot hold the samples,
// cancel the run (CancelRun).
#pragma once

#include "filters/gfx_filter.h"

extern const char kExtractBrightnessDescription[];
GfxFilter* CreateExtractBrightness(GfxFilterHost* host, int threadIndex);

extern const char kBrightnessOverlayDescription[];
GfxFilter* CreateBrightnessOverlay(GfxFilterHost* host, int threadIndex);

class Tav_ExtractBrightnessFilter : public GfxFilter {
public:
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
};

class Tav_BrightnessOverlayFilter : public GfxFilter {
public:
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
};
