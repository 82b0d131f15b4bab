// FilterSketchEdge3 ("Skedge"): darkens each pixel by a power of its local gradient, which draws soft
// dark lines along edges. Colour channels are scaled towards black; alpha and padding keep the centre
// pixel's bytes. Works on 8- and 16-bit samples of whole-byte layouts.
// Threads: one instance per thread, as every engine filter; the per-run constants are the instance's.
// Ownership: the factory's caller owns the filter; the host is borrowed.
// Failure: an input layout the filter cannot read, an output of another pixel size, or a row or
// buffer that cannot be had stops the whole run through CancelRun; nothing is written for that row.
// Results depend only on the input and the parameters, never on the thread count or partitioning.
#pragma once

#include <cstdint>

#include "filters/gfx_filter.h"

extern const char kSketchEdgeDescription[];
GfxFilter* CreateSketchEdge(GfxFilterHost* host, int threadIndex);

class FilterSketchEdge3 : public GfxFilter {
public:
    void Prepare() override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
    // One pixel of margin on every side: the gradient looks at the four neighbours.
    void GetSourceRect(IxaRect& rect, int inputIndex) override;

private:
    template <typename Sample>
    void SketchRow(uint8_t* const* lines, int width, uint8_t* out) const;

    // Fixed for one run, from the input's layout and the parameters.
    bool m_runnable = false;
    int m_colourChannels = 0;
    int m_bytesPerPixel = 0;
    int m_bitsPerChannel = 0;
    int m_opacity = 0;            // 0 ... 16384
    double m_edgeScale = 0;       // 640 / base^exponent
    double m_gradientScale = 0;   // (256 / (colour channels x 2^bits))^2
    double m_halfExponent = 0;
};
