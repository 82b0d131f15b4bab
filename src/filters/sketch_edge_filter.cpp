/*
 * Turns each output pixel into its input pixel, darkened by how sharply the four neighbours
 * differ. Prepare must run first on the instance: it derives the constants and decides whether the
 * layout is readable. ProcessLines then fetches a three-row window for each segment, picks the
 * sample type and lets SketchRow do the arithmetic. Weights and opacity are fixed-point fractions
 * of 16384, which is why products are shifted right by 14.
 */
#include "filters/sketch_edge_filter.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"

const char kSketchEdgeDescription[] =
    "\x01" "id\x02" "0x101f"
    "\x01" "name\x02" "Skedge"
    "\x01" "params\x02"
    "double Opacity; max=100; def=50;"
    "int Multiply; min=1; max=2000; def=200;"
    "int Exponent; min=4; max=32; def=12;";

GfxFilter* CreateSketchEdge(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<FilterSketchEdge3>(host, threadIndex);
}

namespace {

// The darkening weight saturates here: a fully weighted pixel at full opacity becomes black.
constexpr int kFullWeight = 16384;

}  // namespace

void FilterSketchEdge3::GetSourceRect(IxaRect& rect, int)
{
    // Must stay equal to the margin ProcessLines asks GetLines for: one column on each side and
    // one row above and below.
    rect.Inflate(1, 1, 1, 1);
}

void FilterSketchEdge3::Prepare()
{
    const FilterParams& params = m_host->GetParams();
    m_opacity = params.GetInt(params.FindParam("Opacity"), kFullWeight);
    // Multiply and Exponent are stored in tenths, so the defaults 200 and 12 mean a base of 20 and
    // an exponent of 1.2.
    const double base = params.GetInt(params.FindParam("Multiply"), 0) / 10.0;
    const double exponent = params.GetInt(params.FindParam("Exponent"), 0) / 10.0;
    m_edgeScale = 640.0 / std::pow(base, exponent);
    // SketchRow raises the squared gradient, so half the exponent gives the intended power without
    // a square root.
    m_halfExponent = exponent / 2;

    // Cleared before the input is looked up, so a missing input cannot leave the answer of an
    // earlier run standing.
    m_runnable = false;
    ImageAccessor* input = m_host->GetInput(0, m_threadIndex);
    if (!input)
        return;
    const PixelFormat format = input->GetPixelFormat();
    m_colourChannels = format.GetColourChannelCount();
    m_bytesPerPixel = format.GetBytesPerPixel();
    m_bitsPerChannel = format.GetBitsPerChannel();
    const int sampleBytes = m_bitsPerChannel / 8;
    // Rows are read as whole 8- or 16-bit samples; packed and paletted layouts have no such samples,
    // and the output row must hold the same pixels byte for byte.
    m_runnable = (m_bitsPerChannel == 8 || m_bitsPerChannel == 16) && !format.IsPaletted() &&
                 m_colourChannels > 0 && m_colourChannels * sampleBytes <= m_bytesPerPixel &&
                 m_outputFormat.GetBytesPerPixel() == m_bytesPerPixel;
    // Brings the channel sum to an average on a 0 to 256 scale whatever the depth: with three
    // 8-bit channels the factor is 1/3, so a difference of 30 in each channel sums to 90 and
    // counts as 30.
    const double perLevel = 256.0 / (double(m_colourChannels) * std::ldexp(1.0, m_bitsPerChannel));
    m_gradientScale = perLevel * perLevel;
}

template <typename Sample>
void FilterSketchEdge3::SketchRow(uint8_t* const* lines, int width, uint8_t* out) const
{
    const int bpp = m_bytesPerPixel;
    const int colours = m_colourChannels;
    // The window starts one pixel left of the segment, so all three row pointers skip that pixel;
    // the left neighbour of pixel 0 is then still inside the row.
    const uint8_t* up = lines[0] + bpp;
    const uint8_t* centre = lines[1] + bpp;
    const uint8_t* down = lines[2] + bpp;
    for (int i = 0; i < width; ++i) {
        const size_t at = size_t(i) * size_t(bpp);
        const Sample* above = reinterpret_cast<const Sample*>(up + at);
        const Sample* below = reinterpret_cast<const Sample*>(down + at);
        const Sample* left = reinterpret_cast<const Sample*>(centre + at - bpp);
        const Sample* right = reinterpret_cast<const Sample*>(centre + at + bpp);
        const Sample* middle = reinterpret_cast<const Sample*>(centre + at);
        int64_t dv = 0, dh = 0;
        for (int c = 0; c < colours; ++c) {
            // Differences keep their sign while they are summed, so opposite changes in two
            // channels cancel: +40 and -40 count as no edge.
            dv += int64_t(above[c]) - int64_t(below[c]);
            dh += int64_t(right[c]) - int64_t(left[c]);
        }
        // Three 16-bit differences square past 32 bits; 64 bits hold any channel count we read.
        const uint64_t gradient = uint64_t(dv * dv) + uint64_t(dh * dh);
        int darken = 0;
        if (gradient != 0) {
            // Amounts to 640 * (average difference / base) ^ exponent. At the defaults a
            // difference of 30 gives 640 * 1.5^1.2, or 1041; an opacity of 8192 halves that to
            // 520, and a sample of 200 becomes 193.
            const double edge =
                std::floor(m_edgeScale * std::pow(double(gradient) * m_gradientScale, m_halfExponent) + 0.5);
            // Infinity and NaN fail this test as well and take the full weight, so neither reaches
            // the conversion to int.
            const int weight = edge >= 0 && edge < kFullWeight ? int(edge) : kFullWeight;
            darken = (weight * m_opacity) >> 14;
        }
        std::memcpy(out + at, middle, size_t(bpp));
        if (darken != 0) {
            Sample* result = reinterpret_cast<Sample*>(out + at);
            // The largest product, 65535 * 16384, still fits in 32 unsigned bits.
            const uint32_t keep = uint32_t(kFullWeight - darken);
            for (int c = 0; c < colours; ++c)
                result[c] = Sample((uint32_t(middle[c]) * keep) >> 14);
        }
    }
}

void FilterSketchEdge3::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    if (width <= 0)
        return;
    ImageAccessor* input = m_host->GetInput(0, m_threadIndex);
    // The three-row window reaches one pixel past the segment on every side.
    const bool windowFits = x > INT_MIN && y > INT_MIN && width <= INT_MAX - 2;
    if (!m_runnable || !input || !output || !windowFits) {
        CancelRun();
        return;
    }
    uint8_t** lines = input->GetLines(IxaRect(x - 1, y - 1, width + 2, 3), this);
    if (!lines || !lines[0] || !lines[1] || !lines[2]) {
        CancelRun();
        return;
    }
    // Opened only after the source rows are in hand, so a failed read leaves no write waiting for
    // its EndWrite.
    uint8_t* out = static_cast<uint8_t*>(output->BeginWrite(x, y, width, this));
    if (!out) {
        CancelRun();
        return;
    }
    if (m_bitsPerChannel == 16)
        SketchRow<uint16_t>(lines, width, out);
    else
        SketchRow<uint8_t>(lines, width, out);
    output->EndWrite(this);
}
