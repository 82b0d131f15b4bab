// FilterVibrance ("Vibrance"): raises the saturation of moderately saturated colours by an amount that
// depends on hue and brightness through the vibrance table (vibrance_table.h). 16-bit RGB (with or
// without alpha, in either sample order) and CMYK rows are processed; every other layout, 8-bit RGB
// and CMYK included, is handed on unchanged. Samples besides the three colours (alpha, black,
// padding) are always copied.
// Threads: one instance per thread, as every engine filter. Ownership: the factory's caller owns the
// filter; the host is borrowed.
// Failure: an output of another pixel size than the input, or a row or buffer that cannot be had,
// stops the whole run through CancelRun; nothing is written for that row.
// Results depend only on the input and the intensity, never on the thread count or partitioning.
#pragma once

#include <cstdint>

#include "filters/gfx_filter.h"

extern const char kVibranceDescription[];
GfxFilter* CreateVibrance(GfxFilterHost* host, int threadIndex);

class FilterVibrance : public GfxFilter {
public:
    void Prepare() override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;

private:
    // One 16-bit pixel's first three samples, in place, at the given intensity (0 ... 1). Samples
    // are in the order of the 64-bit interchange form: the first lands in its lowest 16 bits.
    static void ApplyToPixel(uint16_t* samples, bool inks, double intensity);

    enum class RowMode { Cancel, Copy, Rgb16, Cmyk16 };

    RowMode m_mode = RowMode::Cancel;
    // Where the input keeps blue, green and red (the first three samples for inks), in ApplyToPixel's order.
    int m_sampleIndex[3] = {0, 1, 2};
    int m_bytesPerPixel = 0;
    double m_intensity = 0;
};
