/*
 * Convolves image rows with a kernel in one direction, and chains a horizontal and a vertical pass
 * into a two-dimensional filter. The graph computes the kernel, each pass copies it when asked for
 * its source rectangle, and the row loop reads only that copy, so both steps must precede the
 * first row. Each row fetches its source window, builds weighted sums and truncates them to the
 * output's sample size.
 */
#include "filters/separable_convolution.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_samples.h"
#include "filters/image_accessor.h"
#include "foundation/memory.h"

const char kSubConv1DDescription[] =
    "\x01" "id" "\x02" "0x9300"
    "\x01" "name" "\x02" "Convolution SubFilter"
    "\x01" "colormodels" "\x02" "GRAY|AGRAY|RGB|BGR|ARGB|CMYK"
    "\x01" "bitsperchannel" "\x02" "8|16";

KernelWeights::~KernelWeights()
{
    MemFree(m_weights);
}

// Existing weights survive growth, but added entries are not filled here; the caller must write
// them. Shrinking keeps the buffer for later use.
bool KernelWeights::Resize(int taps)
{
    if (taps < 0) {
        m_taps = 0;
        return false;
    }
    if (taps > m_capacity) {
        int64_t capacity = 64;
        while (capacity < taps)
            capacity *= 2;
        auto* weights = static_cast<double*>(MemAlloc(size_t(capacity) * sizeof(double)));
        if (!weights) {
            // The old buffer stays owned and its capacity valid; only the tap count drops, which
            // the filters treat as an empty kernel.
            m_taps = 0;
            return false;
        }
        if (m_taps > 0)
            std::memcpy(weights, m_weights, size_t(m_taps) * sizeof(double));
        MemFree(m_weights);
        m_weights = weights;
        m_capacity = int(capacity);
    }
    m_taps = taps;
    return true;
}

namespace {

// A rectangle whose edges all lie in the 32-bit range, or false.
bool MakeRect(int64_t x, int64_t y, int64_t width, int64_t height, IxaRect& rect)
{
    // The sums are formed in 64 bits, so an edge past the 32-bit range is detected instead of
    // wrapping. On failure rect is left untouched.
    if (x < INT32_MIN || y < INT32_MIN || width < 0 || height < 0 || x + width > INT32_MAX || y + height > INT32_MAX)
        return false;
    rect = IxaRect(int32_t(x), int32_t(y), int32_t(width), int32_t(height));
    return true;
}

}  // namespace

void Tav_Convolution1D::GetSourceRect(IxaRect& rect, int)
{
    // ProcessLines relies on this load, as it does not load a kernel itself. An empty kernel
    // leaves the rectangle unchanged.
    LoadKernel();
    const int taps = m_kernel.GetTapCount();
    if (taps <= 0)
        return;
    // An even kernel reaches one pixel further left or up: 5 taps add 2 and 2, 4 taps add 2 and 1.
    // ProcessLines must split the taps the same way.
    const int half = taps / 2;
    if (m_direction == Horizontal)
        rect.Inflate(half, 0, taps - 1 - half, 0);
    else
        rect.Inflate(0, half, 0, taps - 1 - half);
}

void Tav_Convolution1D::Prepare()
{
    ImageAccessor* input = GetHost()->GetInput(0, GetThreadIndex());
    const int channels = input ? input->GetPixelFormat().GetChannelCount() : 0;
    if (m_destRect.width > 0 && channels > 0)
        m_sums.resize(size_t(m_destRect.width) * size_t(channels));
}

template <typename Sample>
void Tav_Convolution1D::ConvolveRow(uint8_t** lines, int width, int channels, int inStep, int outStep,
                                    double maximum, void* to)
{
    const double* weights = m_kernel.GetData();
    const int taps = m_kernel.GetTapCount();
    // Just under one level added: a flat area of any value stays that value after truncation.
    const double scale = (maximum + 0.99) / maximum;
    // Steps in samples; every format here has whole samples per pixel.
    const size_t inSamples = size_t(inStep) / sizeof(Sample);
    const size_t outSamples = size_t(outStep) / sizeof(Sample);
    const size_t count = size_t(width) * size_t(channels);
    // Only a consumer reading wider than the run's rectangle gets here with a longer row.
    if (m_sums.size() < count)
        m_sums.resize(count);
    double* sums = m_sums.data();
    // The buffer still holds the previous row's sums.
    std::fill(sums, sums + count, 0.0);
    // Every sum still adds its taps in kernel order, so the result is that of one sum per sample.
    for (int k = 0; k < taps; ++k) {
        const double weight = weights[k];
        // The fetched horizontal row begins half a kernel left of x, so tap k starts k pixels into
        // it; a vertical pass takes row k of the window instead. Weights are applied in order, not
        // mirrored.
        const Sample* from = m_direction == Horizontal
                                 ? reinterpret_cast<const Sample*>(lines[0]) + size_t(k) * inSamples
                                 : reinterpret_cast<const Sample*>(lines[k]);
        if (inSamples == size_t(channels)) {
            for (size_t j = 0; j < count; ++j)
                sums[j] += weight * from[j];
        } else {
            for (int i = 0; i < width; ++i)
                for (int c = 0; c < channels; ++c)
                    sums[size_t(i) * channels + c] += weight * from[size_t(i) * inSamples + c];
        }
    }
    auto* out = static_cast<Sample*>(to);
    for (int i = 0; i < width; ++i)
        for (int c = 0; c < channels; ++c) {
            // At 8 bits the scale is 255.99 / 255. Weights summing to 1 may give 199.9999 for a
            // flat 200; scaled to 200.78, it truncates to 200. Clamping comes before the
            // conversion because negative weights can push a sum outside the range.
            const double v = sums[size_t(i) * channels + c] * scale;
            out[size_t(i) * outSamples + c] = Sample(v <= 0 ? 0 : v >= maximum ? maximum : int(v));
        }
}

void Tav_Convolution1D::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    ImageAccessor* input = GetHost()->GetInput(0, GetThreadIndex());
    const int taps = m_kernel.GetTapCount();
    if (!input || taps <= 0) {
        CancelRun();
        return;
    }
    const PixelFormat inFormat = input->GetPixelFormat();
    const PixelFormat outFormat = output->GetPixelFormat();
    const bool eightBit = outFormat.GetBitsPerChannel() == 8;
    const int sampleBytes = eightBit ? 1 : 2;
    const int channels = inFormat.GetChannelCount();
    // Both formats must hold the input's channel count at the output's sample size, since
    // ConvolveRow reads and writes a single sample type.
    if (!ContinueOrCancel(PixelHoldsSamples(inFormat, channels, sampleBytes) &&
                          PixelHoldsSamples(outFormat, channels, sampleBytes)))
        return;
    const int half = taps / 2;
    IxaRect window;
    // For 5 taps, x 10 and width 100, the horizontal window starts at 8 and is 104 wide; the
    // vertical one is 5 rows from y - 2.
    const bool inRange = m_direction == Horizontal
                             ? MakeRect(int64_t(x) - half, y, int64_t(width) + taps - 1, 1, window)
                             : MakeRect(x, int64_t(y) - half, width, taps, window);
    uint8_t** lines = GetLinesOrCancel(inRange ? input : nullptr, window);
    if (!lines)
        return;
    void* to = BeginWriteOrCancel(output, x, y, width);
    if (!to)
        return;
    const int inStep = inFormat.GetBytesPerPixel();
    const int outStep = outFormat.GetBytesPerPixel();
    if (eightBit)
        ConvolveRow<uint8_t>(lines, width, channels, inStep, outStep, 255.0, to);
    else
        ConvolveRow<uint16_t>(lines, width, channels, inStep, outStep, 65535.0, to);
    output->EndWrite(this);
}

void Tav_SubConv1D::LoadKernel()
{
    const int taps = m_parent ? m_parent->GetKernel().GetTapCount() : 0;
    // The zero test also keeps memcpy away from the null pointer of a kernel that was never
    // filled.
    if (!m_kernel.Resize(taps) || taps == 0)
        return;
    std::memcpy(m_kernel.GetData(), m_parent->GetKernel().GetData(), size_t(taps) * sizeof(double));
}

GfxFilter* CreateSubConv1D(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<Tav_SubConv1D>(host, threadIndex);
}

void Tav_SeparableConvolution2D::Init()
{
    m_horizontal = static_cast<Tav_SubConv1D*>(AddSubFilter(kSubConv1DDescription, &CreateSubConv1D, 1));
    m_vertical = static_cast<Tav_SubConv1D*>(AddSubFilter(kSubConv1DDescription, &CreateSubConv1D, 1));
    // Without both directions no edge is made and the graph's wiring check refuses every run.
    if (!m_horizontal || !m_vertical)
        return;
    m_horizontal->SetDirection(Tav_Convolution1D::Horizontal);
    m_horizontal->SetParent(this);
    m_vertical->SetDirection(Tav_Convolution1D::Vertical);
    m_vertical->SetParent(this);
    ConnectInput(0, m_horizontal, 0);
    Connect(m_horizontal, m_vertical, 0);
    Connect(m_vertical, this, 0);
}

void Tav_SeparableConvolution2D::BuildConnections()
{
    // Must run before the passes are asked for their source rectangles, or they would copy the
    // previous run's weights.
    ComputeKernel();
}
