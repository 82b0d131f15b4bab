#include "filters/unsharp_mask_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"
#include "filters/rect_shift.h"
#include "foundation/memory.h"

const char kUnsharpMaskFilterDescription[] =
    "\x01id\x02" "0xA009"
    "\x01name\x02" "Unsharp Masking"
    "\x01params\x02"
    "int Xoffset; min=0; max=-1; def=0;int Yoffset; min=0; max=-1; def=0;double blur; max=10; def=0;"
    "double radius; max=50; def=2;double intensity; max=10; def=1;";

GfxFilter* CreateUnsharpMaskFilter(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<UnsharpMaskFilter>(host, threadIndex);
}

namespace {

// Clamp factors in units of 1/4096: 0.8 of the local minimum, and the local maximum plus a fifth of
// the headroom above it (3276 + 820 = 4096 keeps that bound at or below the top sample).
constexpr int64_t kLowFactor = 3276;
constexpr int64_t kHeadroomFactor = 820;
// The neighbourhood whose range bounds the result reaches this far from the centre.
constexpr uint32_t kRangeReach = 2;
// Samples sharpened together by the 32-bit path: its sums and extremes stay in the first-level cache.
constexpr size_t kSampleChunk = 512;

// The 32-bit path over `count` samples that follow each other without padding, so a pixel's
// neighbour kx columns on is kx x channels samples on: every weight is one multiply-add across the
// chunk, which the compiler turns into whole vectors. The caller checked that no sum of weighted
// samples can leave 32 bits, so the sums, extremes and bounds are those of the 64-bit path, bit for bit.
template <typename Sample>
__attribute__((always_inline)) inline void SharpenSamples(const uint8_t* const* rows, const int32_t* kernel, int n,
                                                          int reachLow, int reachHigh, int channels,
                                                          int32_t top, size_t count, uint8_t* target)
{
    int32_t sums[kSampleChunk];
    int32_t lows[kSampleChunk];
    int32_t highs[kSampleChunk];
    for (size_t first = 0; first < count; first += kSampleChunk) {
        const size_t length = std::min(kSampleChunk, count - first);
        for (size_t i = 0; i < length; ++i) {
            sums[i] = 0;
            lows[i] = top;
            highs[i] = 0;
        }
        for (int ky = 0; ky < n; ++ky) {
            const Sample* row = reinterpret_cast<const Sample*>(rows[ky]) + first;
            const bool rangeRow = ky >= reachLow && ky <= reachHigh;
            for (int kx = 0; kx < n; ++kx) {
                const Sample* from = row + size_t(kx) * size_t(channels);
                const int32_t weight = kernel[ky * n + kx];
                for (size_t i = 0; i < length; ++i)
                    sums[i] += weight * int32_t(from[i]);
                if (rangeRow && kx >= reachLow && kx <= reachHigh)
                    for (size_t i = 0; i < length; ++i) {
                        lows[i] = std::min(lows[i], int32_t(from[i]));
                        highs[i] = std::max(highs[i], int32_t(from[i]));
                    }
            }
        }
        constexpr int kBits = UnsharpMaskFilter::kKernelBits;
        Sample* out = reinterpret_cast<Sample*>(target) + first;
        for (size_t i = 0; i < length; ++i) {
            const int32_t s = sums[i] >> kBits;
            const int32_t lowest = (lows[i] * int32_t(kLowFactor)) >> kBits;
            const int32_t highest = (highs[i] * int32_t(kLowFactor) + top * int32_t(kHeadroomFactor)) >> kBits;
            out[i] = Sample(s < lowest ? lowest : std::min(s, highest));
        }
    }
}

template <typename Sample>
void SharpenSamplesPortable(const uint8_t* const* rows, const int32_t* kernel, int n, int reachLow, int reachHigh,
                            int channels, int32_t top, size_t count, uint8_t* target)
{
    SharpenSamples<Sample>(rows, kernel, n, reachLow, reachHigh, channels, top, count, target);
}

#if defined(__x86_64__) || defined(__i386__)
#define MAGNORA_USM_AVX2 1
// The same loops with the wider vectors, for processors that have them; integers, so the bits agree.
template <typename Sample>
__attribute__((target("avx2"))) void SharpenSamplesAvx2(const uint8_t* const* rows, const int32_t* kernel, int n,
                                                        int reachLow, int reachHigh, int channels, int32_t top,
                                                        size_t count, uint8_t* target)
{
    SharpenSamples<Sample>(rows, kernel, n, reachLow, reachHigh, channels, top, count, target);
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

UnsharpMaskFilter::~UnsharpMaskFilter()
{
    FreeKernel();
}

void UnsharpMaskFilter::Init()
{
    m_kernel = nullptr;
}

UnsharpMaskFilter::Settings UnsharpMaskFilter::ReadSettings() const
{
    const FilterParams& params = m_host->GetParams();
    Settings settings;
    settings.blur = params.GetDouble(params.FindParam("Blur"), 0.0);
    settings.radius = params.GetDouble(params.FindParam("Radius"), 0.0);
    settings.intensity = params.GetDouble(params.FindParam("Intensity"), 0.0);
    settings.xOffset = params.GetInt(params.FindParam("Xoffset"), 0);
    settings.yOffset = params.GetInt(params.FindParam("Yoffset"), 0);
    return settings;
}

uint32_t UnsharpMaskFilter::GetMargin(const Settings& settings)
{
    // The parameters clamp radius to 0 .. 50 and blur to 0 .. 10, so the margin is small.
    return uint32_t(std::max(std::ceil(settings.radius), std::ceil(settings.blur)));
}

void UnsharpMaskFilter::GetSourceRect(IxaRect& rect, int)
{
    // The begin step asks before Prepare, so the parameters are read here.
    const Settings settings = ReadSettings();
    const int32_t margin = int32_t(GetMargin(settings));
    rect.Inflate(margin, margin, margin, margin);
    ShiftRect(rect, settings.xOffset, settings.yOffset);
}

void UnsharpMaskFilter::Prepare()
{
    const PixelFormat format = m_host->GetInput(0, m_threadIndex)->GetPixelFormat();
    m_bytesPerPixel = format.GetBytesPerPixel();
    m_channels = format.GetChannelCount();
    m_bitsPerChannel = format.GetBitsPerChannel();
    const Settings settings = ReadSettings();
    m_xOffset = settings.xOffset;
    m_yOffset = settings.yOffset;
    // A kernel of an earlier run must not outlive the settings it was made for.
    FreeKernel();

    m_noSharpening = settings.radius < 0.01 || settings.intensity < 0.01;
    m_noBlur = settings.blur < 0.001;
    m_passThrough = m_noSharpening && m_noBlur;
    if (m_passThrough)
        return;
    const bool samplesFit = (m_bitsPerChannel == 8 || m_bitsPerChannel == 16) &&
                            m_channels * (m_bitsPerChannel / 8) <= m_bytesPerPixel;
    if (!samplesFit || !BuildKernel(settings))
        CancelRun();
}

bool UnsharpMaskFilter::BuildKernel(const Settings& settings)
{
    m_radius = GetMargin(settings);
    m_size = 2 * m_radius + 1;
    m_kernel = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * m_size * m_size));
    if (!m_kernel)
        return false;

    const double ks = m_noSharpening ? 0.0 : 3.0 / (settings.radius * settings.radius);
    const double kb = m_noBlur ? 0.0 : 1.0 / (settings.blur + 0.01);
    const int r = int(m_radius);
    const int n = int(m_size);
    double sumSharp = 0.0;
    double sumBlur = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double dy = i - r;
            const double dx = j - r;
            if (!m_noSharpening)
                sumSharp += std::exp(-ks * dx * dx) * std::exp(-ks * dy * dy);
            if (!m_noBlur)
                sumBlur += std::exp(-kb * dx * dx) * std::exp(-kb * dy * dy);
        }
    }
    const double fs = std::fabs(sumSharp) > 1e-7 ? -4096.0 * settings.intensity / sumSharp : sumSharp;
    const double fb = std::fabs(sumBlur) > 1e-7 ? 4096.0 / sumBlur : sumBlur;

    // The centre takes what the others leave, so the weights sum to exactly 4096 and flat areas
    // stay flat whatever the rounding did.
    int32_t rest = 4096;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == r && j == r)
                continue;
            const double dy = i - r;
            const double dx = j - r;
            double w = 0.0;
            if (!m_noSharpening)
                w += std::exp(-ks * dx * dx) * std::exp(-ks * dy * dy) * fs;
            if (!m_noBlur)
                w += std::exp(-kb * dx * dx) * std::exp(-kb * dy * dy) * fb;
            const int32_t weight = int32_t(std::floor(w + 0.5));
            m_kernel[i * n + j] = weight;
            rest -= weight;
        }
    }
    m_kernel[r * n + r] = rest;
    // Every partial sum of weighted samples lies within the weights' magnitudes times the top sample.
    int64_t magnitude = 0;
    for (int i = 0; i < n * n; ++i)
        magnitude += std::abs(int64_t(m_kernel[i]));
    const int64_t top = (int64_t(1) << m_bitsPerChannel) - 1;
    m_sumsFit32 = magnitude <= std::numeric_limits<int32_t>::max() / top;
    return true;
}

void UnsharpMaskFilter::Finish()
{
    FreeKernel();
}

void UnsharpMaskFilter::FreeKernel()
{
    MemFree(m_kernel);
    m_kernel = nullptr;
}

template <typename Sample>
void UnsharpMaskFilter::SharpenRow(const uint8_t* const* rows, int width, uint8_t* target) const
{
    const int64_t top = (int64_t(1) << m_bitsPerChannel) - 1;
    const int n = int(m_size);
    const int reachLow = int(m_radius) - int(kRangeReach);
    const int reachHigh = int(m_radius) + int(kRangeReach);
    const size_t pixelBytes = size_t(m_bytesPerPixel);
    if (m_sumsFit32 && size_t(m_channels) * sizeof(Sample) == pixelBytes) {
        const size_t count = size_t(width) * size_t(m_channels);
#ifdef MAGNORA_USM_AVX2
        if (HasAvx2()) {
            SharpenSamplesAvx2<Sample>(rows, m_kernel, n, reachLow, reachHigh, m_channels, int32_t(top), count, target);
            return;
        }
#endif
        SharpenSamplesPortable<Sample>(rows, m_kernel, n, reachLow, reachHigh, m_channels, int32_t(top), count, target);
        return;
    }
    for (int p = 0; p < width; ++p) {
        for (int c = 0; c < m_channels; ++c) {
            // A centre weight above 32768 (intensity past 9.2 at radius 2) times a 16-bit sample
            // leaves 32 bits, so the sum is 64-bit.
            int64_t sum = 0;
            int64_t low = top;
            int64_t high = 0;
            for (int ky = 0; ky < n; ++ky) {
                const uint8_t* row = rows[ky];
                const int32_t* weights = m_kernel + size_t(ky) * size_t(n);
                const bool rangeRow = ky >= reachLow && ky <= reachHigh;
                for (int kx = 0; kx < n; ++kx) {
                    Sample v;
                    std::memcpy(&v, row + size_t(p + kx) * pixelBytes + sizeof(Sample) * size_t(c), sizeof(Sample));
                    sum += int64_t(v) * weights[kx];
                    if (rangeRow && kx >= reachLow && kx <= reachHigh) {
                        low = std::min<int64_t>(low, v);
                        high = std::max<int64_t>(high, v);
                    }
                }
            }
            const int64_t s = sum >> kKernelBits;
            const int64_t lowest = (low * kLowFactor) >> kKernelBits;
            const int64_t out =
                s < lowest ? lowest : std::min(s, (high * kLowFactor + top * kHeadroomFactor) >> kKernelBits);
            const Sample stored = Sample(out);
            std::memcpy(target + size_t(p) * pixelBytes + sizeof(Sample) * size_t(c), &stored, sizeof(Sample));
        }
    }
}

void UnsharpMaskFilter::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    ImageAccessor* input = m_host->GetInput(0, m_threadIndex);
    IxaRect source(x, y, width, 1);
    if (!m_passThrough) {
        const int32_t margin = int32_t(m_radius);
        source.Inflate(margin, margin, margin, margin);
    }
    ShiftRect(source, m_xOffset, m_yOffset);
    if (!ContinueOrCancel(m_passThrough || m_kernel))
        return;
    uint8_t** rows = GetLinesOrCancel(input, source);
    if (!rows)
        return;
    uint8_t* target = static_cast<uint8_t*>(BeginWriteOrCancel(output, x, y, width));
    if (!target)
        return;
    if (m_passThrough) {
        std::memcpy(target, rows[0], size_t(width) * size_t(m_bytesPerPixel));
    } else {
        // Padding bytes after the samples (an unused channel) pass through from the centre row.
        if (m_channels * (m_bitsPerChannel / 8) < m_bytesPerPixel) {
            const uint8_t* centre = rows[m_radius] + size_t(m_radius) * size_t(m_bytesPerPixel);
            std::memcpy(target, centre, size_t(width) * size_t(m_bytesPerPixel));
        }
        if (m_bitsPerChannel == 16)
            SharpenRow<uint16_t>(rows, width, target);
        else
            SharpenRow<uint8_t>(rows, width, target);
    }
    output->EndWrite(this);
}
