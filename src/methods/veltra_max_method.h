// FilterVeltraMax: the Veltra Max resize method, the product's default. The engine's Veltra Max pipeline
// does all the work (exposure, artifact reduction, neural enlargement, sharpening, vividness, grain);
// the method only turns its settings into the pipeline's parameters.
// Threads, ownership and failure as FilterGfxFilter says; the host exists only during one RunGfx.
#pragma once

#include "methods/filter_gfx_filter.h"

class FilterParams;

class FilterVeltraMax : public FilterGfxFilter {
public:
    // The pipeline's "Type" option that lets it use OpenCL devices beside the processor.
    static constexpr int kTypeProcessorAndDevices = 1;
    // The pipeline runs in full-height strips whose rows come out less evenly than the scaler's
    // blocks: with the default bound its writers kept waiting for each other (measured at 4x).
    static constexpr int kPipelineRingRowsPerThread = 128;

    void RegisterBuiltInPresets() override;
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    void RunGfx(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest, const IxaRect& destRect,
                int firstRow, int endRow) override;
    int GetRingRowsPerThread() const override { return kPipelineRingRowsPerThread; }

    // The pipeline's parameters from the setting values and the two rectangles; RunGfx's, and tests'.
    void SetEngineParameters(FilterParams& params, const IxaRectF& sourceRect, const IxaRect& destRect) const;
};
