// Exposure fixing: brightens dark regions and darkens bright ones by their local brightness.
// FilterFixExposure is a graph: the input passes through a DummyFilter to a brightness extractor, a
// Gaussian blur of `Radius`, the exposure curve of `Brighten` and `Darken`, and an overlay of that
// curve's result over the input: out = overlay(input, curve(blur(mean brightness))).
// Tav_FixExposureCurve: 256 points, 0.5 + ((127 - i) / 127)^2 Brighten / 200 up to i = 127 and
// 0.5 - ((i - 128) / 127)^2 Darken / 200 above, the percentages read as fractions of one half.
// Threads: one thread per instance (each worker makes its own graph). Ownership: the graph owns its
// sub-filters. Failure: as the sub-filters'; a sub-filter that cannot be made leaves the graph
// unwired, and the graph refuses every run.
#pragma once

#include "filters/combined_filter.h"
#include "filters/curve_filter.h"

extern const char kFixExposureCurveDescription[];
GfxFilter* CreateFixExposureCurve(GfxFilterHost* host, int threadIndex);

extern const char kFixExposureDescription[];
GfxFilter* CreateFixExposure(GfxFilterHost* host, int threadIndex);

class Tav_FixExposureCurve : public Tav_CurveFilter {
public:
    static constexpr int kPointCount = 256;

    bool BuildCurve() override;
};

class FilterFixExposure : public CombinedGfxFilter {
public:
    // Adds the pass-through, the extractor, the blur, the curve and the overlay, in this order.
    void Init() override;
    // Wires the sub-filters and hands `Radius`, `Brighten` and `Darken` on to the blur and the curve.
    void BuildConnections() override;
    // Grows the rectangle by what the blur reads: the radius rounded up, and 1 below a radius of 1.
    void GetSourceRect(IxaRect& rect, int inputIndex) override;

    GfxFilter* GetPassThrough() const { return m_passThrough; }
    GfxFilter* GetExtractor() const { return m_extractor; }
    GfxFilter* GetBlur() const { return m_blur; }
    Tav_CurveFilter* GetCurve() const { return m_curve; }
    GfxFilter* GetOverlay() const { return m_overlay; }

private:
    GfxFilter* m_passThrough = nullptr;
    GfxFilter* m_extractor = nullptr;
    GfxFilter* m_blur = nullptr;
    Tav_CurveFilter* m_curve = nullptr;
    GfxFilter* m_overlay = nullptr;
};
