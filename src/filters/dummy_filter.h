// DummyFilter: the pass-through filter. It copies its input to its output, shifted by the integer
// offsets `Xoffset` and `Yoffset` (output pixel (x, y) holds input pixel (x + Xoffset, y + Yoffset));
// graphs use it as the node that hands one input to several consumers.
// Threads: one thread per instance, as every filter. Ownership: the factory's caller owns the filter.
// Failure: a row or buffer that cannot be had, or an output whose pixels differ in size from the input's,
// cancels the run (CancelRun) and writes nothing.
#pragma once

#include "filters/gfx_filter.h"

extern const char kDummyFilterDescription[];
GfxFilter* CreateDummyFilter(GfxFilterHost* host, int threadIndex);

class DummyFilter : public GfxFilter {
public:
    void Prepare() override;
    void GetSourceRect(IxaRect& rect, int inputIndex) override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;

private:
    // Read from the parameters; GetSourceRect may run before Prepare, so it reads them itself.
    void ReadOffsets();

    int m_xOffset = 0;
    int m_yOffset = 0;
};
