/*
 * Two row filters on sample brightness: one writes the mean of the colour channels to its output,
 * the other lightens or darkens a background by the first channel of an overlay. Both ProcessLines
 * methods fetch their input rows, check that the pixel formats hold the samples they will touch,
 * open the output row, run a template for 8-bit or 16-bit samples and end the write. Every early
 * return comes before the output is opened, so a begun write is always ended.
 */
#include "filters/brightness_filters.h"

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_samples.h"
#include "filters/image_accessor.h"

// The literals are split because a hex escape takes in every hex digit that follows: "\x02" joined
// directly to "8|16" would be read as the single character 0x28.
const char kExtractBrightnessDescription[] =
    "\x01" "id" "\x02" "0x1099"
    "\x01" "name" "\x02" "Separate Brightness"
    "\x01" "bitsperchannel" "\x02" "8|16";

// The input names stand in the order of the input indexes ProcessLines reads: 0 is the background,
// 1 the overlay.
const char kBrightnessOverlayDescription[] =
    "\x01" "id" "\x02" "0x109A"
    "\x01" "name" "\x02" "Brightness Overlay"
    "\x01" "input_names" "\x02" "Background|Overlay"
    "\x01" "bitsperchannel" "\x02" "8|16";

namespace {

// Row y of segment (x, width) of a filter's input, or null after cancelling the run.
const uint8_t* InputRow(GfxFilter* filter, int inputIndex, int x, int y, int width, PixelFormat& format)
{
    ImageAccessor* input = filter->GetHost()->GetInput(inputIndex, filter->GetThreadIndex());
    uint8_t** lines = filter->GetLinesOrCancel(input, IxaRect(x, y, width, 1));
    if (!lines)
        return nullptr;
    // Set only on success, so callers must test the returned row before they use the format.
    format = input->GetPixelFormat();
    return lines[0];
}

template <typename Sample>
void ExtractBrightness(const Sample* from, int inStep, int colourChannels, Sample* out, int outStep, int outChannels,
                       int width)
{
    for (int i = 0; i < width; ++i) {
        // 32 bits are enough: three 16-bit channels sum to at most 196605, and the doubling below
        // still fits. Samples 10, 20 and 32 give (124 + 3) / 6 = 21.
        uint32_t sum = 0;
        for (int c = 0; c < colourChannels; ++c)
            sum += from[size_t(i) * inStep + c];
        // The mean rounded half up, in integers: floor(sum / n + 0.5).
        const auto mean = Sample((2 * sum + uint32_t(colourChannels)) / (2 * uint32_t(colourChannels)));
        // Every output channel gets the mean, including any beyond the colour ones.
        for (int c = 0; c < outChannels; ++c)
            out[size_t(i) * outStep + c] = mean;
    }
}

template <typename Sample>
void OverlayRow(const Sample* background, int backgroundStep, const Sample* overlay, int overlayStep, Sample* out,
                int outStep, int colourChannels, int channels, int width)
{
    // ~ works on a promoted int, so the cast back to Sample is what yields 255 or 65535; half is
    // then 128 or 32768.
    constexpr uint64_t maximum = Sample(~Sample(0));
    constexpr uint64_t half = (maximum + 1) / 2;
    for (int i = 0; i < width; ++i) {
        // 2 v w reaches 33 bits at 16 bits per sample.
        const uint64_t v = overlay[size_t(i) * overlayStep];
        const Sample* w = background + size_t(i) * backgroundStep;
        Sample* to = out + size_t(i) * outStep;
        for (int c = 0; c < colourChannels; ++c) {
            const uint64_t s = w[c];
            // Dark background samples are multiplied, bright ones are screened. At 8 bits, overlay
            // 200 turns background 100 into 40000 / 255 = 156, and background 200 into 255 - 6050
            // / 255 = 232. Splitting at half keeps both branches within the sample range, so the
            // unsigned subtraction can't wrap; an overlay of 128 leaves 100 as it is.
            to[c] = Sample(s >= half ? maximum - 2 * (maximum - v) * (maximum - s) / maximum : 2 * v * s / maximum);
        }
        // Channels past the colour ones, such as alpha, come from the background unchanged.
        for (int c = colourChannels; c < channels; ++c)
            to[c] = w[c];
    }
}

}  // namespace

GfxFilter* CreateExtractBrightness(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<Tav_ExtractBrightnessFilter>(host, threadIndex);
}

GfxFilter* CreateBrightnessOverlay(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<Tav_BrightnessOverlayFilter>(host, threadIndex);
}

void Tav_ExtractBrightnessFilter::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    PixelFormat inFormat;
    const uint8_t* from = InputRow(this, 0, x, y, width, inFormat);
    if (!from)
        return;
    const PixelFormat outFormat = output->GetPixelFormat();
    const int sampleBytes = SampleBytesForDepth(inFormat.GetBitsPerChannel());
    const int colourChannels = inFormat.GetColourChannelCount();
    const int outChannels = outFormat.GetChannelCount();
    // Both formats are tested against the input's sample size, because the template reads and
    // writes one sample type.
    if (!ContinueOrCancel(PixelHoldsSamples(inFormat, colourChannels, sampleBytes) &&
                          PixelHoldsSamples(outFormat, outChannels, sampleBytes)))
        return;
    void* to = BeginWriteOrCancel(output, x, y, width);
    if (!to)
        return;
    // Steps count samples, not bytes: a 4-byte pixel of 8-bit samples has step 4 even when only
    // three are colour, so the spare byte is stepped over.
    const int inStep = inFormat.GetBytesPerPixel() / sampleBytes;
    const int outStep = outFormat.GetBytesPerPixel() / sampleBytes;
    if (sampleBytes == 1)
        ExtractBrightness(from, inStep, colourChannels, static_cast<uint8_t*>(to), outStep, outChannels, width);
    else
        ExtractBrightness(reinterpret_cast<const uint16_t*>(from), inStep, colourChannels, static_cast<uint16_t*>(to),
                          outStep, outChannels, width);
    output->EndWrite(this);
}

void Tav_BrightnessOverlayFilter::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    PixelFormat backgroundFormat, overlayFormat;
    const uint8_t* background = InputRow(this, 0, x, y, width, backgroundFormat);
    if (!background)
        return;
    const uint8_t* overlay = InputRow(this, 1, x, y, width, overlayFormat);
    if (!overlay)
        return;
    const PixelFormat outFormat = output->GetPixelFormat();
    const int sampleBytes = SampleBytesForDepth(outFormat.GetBitsPerChannel());
    const int colourChannels = outFormat.GetColourChannelCount();
    const int channels = outFormat.GetChannelCount();
    // The background must hold all of the output's channels since the extra ones are copied from
    // it, while the overlay needs just one sample. The sample size comes from the output here, and
    // both inputs have to match it.
    if (!ContinueOrCancel(PixelHoldsSamples(outFormat, channels, sampleBytes) &&
                          PixelHoldsSamples(backgroundFormat, channels, sampleBytes) &&
                          PixelHoldsSamples(overlayFormat, 1, sampleBytes) && colourChannels <= channels))
        return;
    void* to = BeginWriteOrCancel(output, x, y, width);
    if (!to)
        return;
    const int backgroundStep = backgroundFormat.GetBytesPerPixel() / sampleBytes;
    const int overlayStep = overlayFormat.GetBytesPerPixel() / sampleBytes;
    const int outStep = outFormat.GetBytesPerPixel() / sampleBytes;
    if (sampleBytes == 1)
        OverlayRow(background, backgroundStep, overlay, overlayStep, static_cast<uint8_t*>(to), outStep,
                   colourChannels, channels, width);
    else
        OverlayRow(reinterpret_cast<const uint16_t*>(background), backgroundStep,
                   reinterpret_cast<const uint16_t*>(overlay), overlayStep, static_cast<uint16_t*>(to), outStep,
                   colourChannels, channels, width);
    output->EndWrite(this);
}
