#include "filters/vibrance_filter.h"

#include <cmath>
#include <cstring>

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"
#include "filters/vibrance_table.h"
#include "image/pixel_values.h"

const char kVibranceDescription[] =
    "\x01" "id\x02" "0x101d"
    "\x01" "name\x02" "Vibrance"
    "\x01" "params\x02" "pct Intensity; def=30;";

GfxFilter* CreateVibrance(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<FilterVibrance>(host, threadIndex);
}

namespace {

// Interpolation weights are in 1/16384.
constexpr int kWeightOne = 16384;

// Reference and strength of row `row` at hue column `column` blended towards the next column.
VibranceEntry AcrossHue(int row, int column, int next, int weight)
{
    const VibranceEntry& a = kVibranceTable[row][column];
    const VibranceEntry& b = kVibranceTable[row][next];
    return {int32_t((int64_t(a.reference) * (kWeightOne - weight) + int64_t(b.reference) * weight) >> 14),
            int32_t((int64_t(a.strength) * (kWeightOne - weight) + int64_t(b.strength) * weight) >> 14)};
}

}  // namespace

void FilterVibrance::ApplyToPixel(uint16_t* samples, bool inks, double intensity)
{
    uint32_t first = samples[0], second = samples[1], third = samples[2];
    if (inks) {
        first = 65535 - first;
        second = 65535 - second;
        third = 65535 - third;
    }
    const uint64_t hsv = RgbToHsv16(MakeArgb64(0, third, second, first));
    const uint32_t hue = Argb64Red(hsv), saturation = Argb64Green(hsv), value = Argb64Blue(hsv);
    // Black, gray and fully saturated colours have no saturation to raise.
    if (value == 0 || saturation == 0 || saturation == 65535)
        return;

    const uint32_t huePos = hue * 24;
    const int column = int(huePos >> 16);
    const int nextColumn = (column + 1) % kVibranceColumns;
    const int hueWeight = int((huePos & 0xFFFF) >> 2);
    const uint32_t valuePos = value * 23;
    const int row = int(valuePos / 65535);
    // Exactly the floor of the fraction times 16384: the remainder over 65535 is never within
    // rounding distance of a whole step.
    const int valueWeight = int(uint64_t(valuePos % 65535) * kWeightOne / 65535);

    VibranceEntry entry = AcrossHue(row, column, nextColumn, hueWeight);
    if (valueWeight != 0) {
        const VibranceEntry brighter = AcrossHue(row + 1, column, nextColumn, hueWeight);
        entry.reference = int32_t(
            (int64_t(entry.reference) * (kWeightOne - valueWeight) + int64_t(brighter.reference) * valueWeight) >> 14);
        entry.strength = int32_t(
            (int64_t(entry.strength) * (kWeightOne - valueWeight) + int64_t(brighter.strength) * valueWeight) >> 14);
    }

    // The curve passes 0.5 where the saturation equals the reference, so w - w^2 peaks there.
    const double exponent = std::log(0.5) / std::log(entry.reference / 65536.0);
    const double w = std::pow(saturation / 65535.0, exponent);
    const double boost = std::floor((w - w * w) * entry.strength * intensity * 4);
    if (!(boost >= 1))
        return;
    const uint32_t raised = saturation + uint32_t(boost) > 65535 ? 65535 : saturation + uint32_t(boost);
    const uint64_t rgb = HsvToRgb16(MakeArgb64(0, hue, raised, value));
    first = Argb64Blue(rgb);
    second = Argb64Green(rgb);
    third = Argb64Red(rgb);
    if (inks) {
        first = 65535 - first;
        second = 65535 - second;
        third = 65535 - third;
    }
    samples[0] = uint16_t(first);
    samples[1] = uint16_t(second);
    samples[2] = uint16_t(third);
}

void FilterVibrance::Prepare()
{
    const FilterParams& params = m_host->GetParams();
    m_intensity = params.GetInt(params.FindParam("Intensity"), 0) / 100.0;

    m_mode = RowMode::Cancel;
    ImageAccessor* input = m_host->GetInput(0, m_threadIndex);
    if (!input)
        return;
    const PixelFormat format = input->GetPixelFormat();
    m_bytesPerPixel = format.GetBytesPerPixel();
    // Rows are handed on in the input's own bytes, so the output must have pixels of the same size.
    if (m_bytesPerPixel <= 0 || m_outputFormat.GetBytesPerPixel() != m_bytesPerPixel)
        return;
    const ColourModel model = format.GetColourModel(false);
    const bool sixteenBit = format.GetBitsPerChannel() == 16 && m_bytesPerPixel >= 6;
    // The hue depends on which sample is red: the layout says, not the model (16-bit R, G, B and
    // B, G, R can answer either model). Inks are taken in their stored order.
    const bool rgb = model == ColourModelRgb || model == ColourModelBgr || model == ColourModelRgbAlpha;
    bool ordered = true;
    for (int c = 0; c < 3; ++c) {
        m_sampleIndex[c] = rgb ? format.GetColourSampleIndex(2 - c) : c;
        ordered = ordered && m_sampleIndex[c] >= 0 && m_sampleIndex[c] < m_bytesPerPixel / 2;
    }
    // Our own alpha layouts answer with their alpha model even when asked without it.
    if (sixteenBit && rgb && ordered)
        m_mode = RowMode::Rgb16;
    else if (sixteenBit && model == ColourModelCmyk)
        m_mode = RowMode::Cmyk16;
    else
        m_mode = RowMode::Copy;
}

void FilterVibrance::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    if (width <= 0)
        return;
    ImageAccessor* input = m_host->GetInput(0, m_threadIndex);
    if (m_mode == RowMode::Cancel || !input || !output) {
        CancelRun();
        return;
    }
    uint8_t** lines = input->GetLines(IxaRect(x, y, width, 1), this);
    if (!lines || !lines[0]) {
        CancelRun();
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(output->BeginWrite(x, y, width, this));
    if (!out) {
        CancelRun();
        return;
    }
    const uint8_t* in = lines[0];
    const size_t bpp = size_t(m_bytesPerPixel);
    // Every layout, 8-bit colour included, starts as the input's bytes: no stale output survives.
    std::memcpy(out, in, size_t(width) * bpp);
    if (m_mode != RowMode::Copy && m_intensity > 0) {
        const bool inks = m_mode == RowMode::Cmyk16;
        for (int i = 0; i < width; ++i) {
            uint16_t* pixel = reinterpret_cast<uint16_t*>(out + size_t(i) * bpp);
            uint16_t colour[3];
            for (int c = 0; c < 3; ++c)
                colour[c] = pixel[m_sampleIndex[c]];
            ApplyToPixel(colour, inks, m_intensity);
            for (int c = 0; c < 3; ++c)
                pixel[m_sampleIndex[c]] = colour[c];
        }
    }
    output->EndWrite(this);
}
