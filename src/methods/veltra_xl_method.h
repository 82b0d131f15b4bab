// FilterVeltraXLMT: the Veltra XL resize method. The engine's Veltra XL scaler computes the rows at 16
// bits per channel; on their way out they pass the unsharp-mask post pass (which also adds the
// artificial detail) or, with unsharp masking off, only get the grain added.
// Threads, ownership and failure as FilterGfxFilter says; the views, host, post pass and grain exist
// only during one RunGfx.
#pragma once

#include "methods/filter_gfx_filter.h"

class FilterParams;

class FilterVeltraXLMT : public FilterGfxFilter {
public:
    void RegisterBuiltInPresets() override;
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    void RunGfx(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest, const IxaRect& destRect,
                int firstRow, int endRow) override;

    // The scaler's parameters from the setting values and the two rectangles; RunGfx's, and tests'.
    void SetEngineParameters(FilterParams& params, const IxaRectF& sourceRect, const IxaRect& destRect) const;

    // Engine and post-pass values from setting values, for RunGfx and for tests.
    // 0 .. 1.5 for Sharpness 0 .. 100.
    static float EngineSharpnessFor(float sharpness);
    // Artificial Detail 0 .. 100 as a grain strength 0 .. 1, scaled for floating-point host images.
    static float DetailAmountFor(float detail);
    // The grain amplitude for rows of bitsPerChannel bits.
    static int NoiseAmplitudeFor(float amount, int bitsPerChannel);
};
