#include "methods/unsharp_mask_pass.h"

#include "filters/image_accessor.h"
#include "foundation/memory.h"
#include "methods/artificial_detail.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The sharpened value may fall to 80 % of the local minimum and rise to 80 % of the local maximum plus
// 20 % of full scale, no further: strong edges get a visible but bounded halo.
constexpr int32_t kLimitShare = 3276;                // trunc(0.8 x 4096)
constexpr int32_t kFullScaleShare = 4096 - kLimitShare;  // 820
// The limit range is taken over at most this many rows and columns either side of the centre.
constexpr int kLimitReach = 2;

constexpr uint64_t RoundUp16(uint64_t n)
{
    return (n + 15) & ~uint64_t(15);
}

}  // namespace

UnsharpRowFilter::UnsharpRowFilter(ImageAccessor& destination) : m_destination(&destination)
{
    m_writeBuffer.Init();
    EnsureNoiseTable();
}

UnsharpRowFilter::~UnsharpRowFilter()
{
    FreeWindow();
    m_writeBuffer.Free();
}

void UnsharpRowFilter::FreeWindow()
{
    MemFree(m_rowWindow);
    m_rowWindow = nullptr;
    MemFree(m_kernel);
    m_kernel = nullptr;
    m_accumulator = m_low = m_high = nullptr;
}

void UnsharpRowFilter::Begin(const IxaRect& destRect, const PixelFormat& format)
{
    m_bytesPerPixel = format.GetBytesPerPixel();
    m_channels = format.GetChannelCount();
    m_bitsPerChannel = format.GetBitsPerChannel();
    const int bytesPerSample = m_bitsPerChannel == 8 ? 1 : m_bitsPerChannel == 16 ? 2 : 0;
    // Packed and sub-byte layouts have no samples to sharpen or grain to add: their rows pass as they are.
    const bool sampleLayout = bytesPerSample != 0 && m_bytesPerPixel > 0 && m_bytesPerPixel % bytesPerSample == 0;

    // Written so that NaN counts as no grain.
    const double strength = m_noiseStrength > 0.0 ? std::min(m_noiseStrength, 1.0) : 0.0;
    m_noiseAmplitude = sampleLayout ? int(std::trunc(double(1 << m_bitsPerChannel) * strength)) : 0;

    m_destHeight = destRect.height;
    m_destWidth = destRect.width;
    m_destX = destRect.x;
    m_destY = destRect.y;
    m_lastRow = kNoRow;
    m_firstRow = kNoRow;
    m_enabled = false;

    if (!sampleLayout || m_destWidth <= 0)
        return;
    const double radius = std::min(m_radius, kMaxRadius);
    const double amount = std::min(m_amount, kMaxAmount);
    if (!(radius >= 0.01) || !(amount >= 0.01))
        return;
    const int e = int(std::trunc(0.99 + radius));
    if (m_destHeight <= e)
        return;

    const int n = 2 * e + 1;
    const uint64_t samplesPerRow = uint64_t(m_destWidth) * uint64_t(m_bytesPerPixel / bytesPerSample);
    const uint64_t kernelBytes = RoundUp16(uint64_t(n) * n * sizeof(int32_t));
    const uint64_t scratchBytes = RoundUp16(samplesPerRow * sizeof(int32_t));
    const uint64_t rowBytes = RoundUp16((uint64_t(m_destWidth) + 2 * uint64_t(e)) * uint64_t(m_bytesPerPixel));
    const uint64_t pointerBytes = RoundUp16(uint64_t(n + 1) * sizeof(uint8_t*));
    const uint64_t windowBytes = pointerBytes + uint64_t(n + 1) * rowBytes;
    if (kernelBytes + 3 * scratchBytes > SIZE_MAX / 2 || windowBytes > SIZE_MAX / 2)
        return;
    uint8_t* numbers = static_cast<uint8_t*>(MemAlloc(size_t(kernelBytes + 3 * scratchBytes)));
    uint8_t* window = static_cast<uint8_t*>(MemAlloc(size_t(windowBytes)));
    if (!numbers || !window) {
        MemFree(numbers);
        MemFree(window);
        return;
    }
    m_kernel = reinterpret_cast<int32_t*>(numbers);
    m_accumulator = reinterpret_cast<int32_t*>(numbers + kernelBytes);
    m_low = reinterpret_cast<int32_t*>(numbers + kernelBytes + scratchBytes);
    m_high = reinterpret_cast<int32_t*>(numbers + kernelBytes + 2 * scratchBytes);
    m_rowWindow = reinterpret_cast<uint8_t**>(window);
    for (int k = 0; k <= n; k++)
        m_rowWindow[k] = window + pointerBytes + uint64_t(k) * rowBytes;
    m_windowRowBytes = int64_t(rowBytes);

    // (1 + A) x identity - A x normalised Gaussian, in units of 1/4096.
    const double d = 3.0 / (radius * radius);
    std::vector<double> g(size_t(n), 0.0);
    for (int a = 0; a < n; a++)
        g[size_t(a)] = std::exp(-d * double(a - e) * double(a - e));
    double sum = 0.0;
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++)
            sum += g[size_t(a)] * g[size_t(b)];
    const double scale = double(1 << m_kernelBits);
    int32_t outer = 0;
    for (int a = 0; a < n; a++) {
        for (int b = 0; b < n; b++) {
            const int32_t w = (a == e && b == e) ? 0 : int32_t(std::trunc(scale * (-amount * g[size_t(a)] * g[size_t(b)] / sum)));
            m_kernel[a * n + b] = w;
            outer += w;
        }
    }
    // The centre takes whatever makes the weights sum to exactly 1: truncating the outer weights
    // toward zero would otherwise leave the sum above 1 and brighten flat areas.
    m_kernel[e * n + e] = (int32_t(1) << m_kernelBits) - outer;

    m_amount = 1.0 + amount;
    m_margin = e;
    m_windowSize = n;
    m_enabled = true;
}

void UnsharpRowFilter::AdvanceWindow(const void* incoming, int width)
{
    const int n = m_windowSize;
    const int e = m_margin;
    uint8_t* recycled = m_rowWindow[0];
    std::copy(m_rowWindow + 1, m_rowWindow + n, m_rowWindow);
    m_rowWindow[n - 1] = recycled;

    // The row widened by e pixels either side, repeating its end pixels, so every column reads a full
    // neighbourhood without tests in the inner loop.
    const int64_t bpp = m_bytesPerPixel;
    const uint8_t* source = static_cast<const uint8_t*>(incoming);
    uint8_t* target = recycled;
    for (int k = 0; k < e; k++)
        MemCopy(target + k * bpp, source, size_t(bpp));
    MemCopy(target + e * bpp, source, size_t(width * bpp));
    const uint8_t* last = source + (width - 1) * bpp;
    for (int k = 0; k < e; k++)
        MemCopy(target + (int64_t(e) + width + k) * bpp, last, size_t(bpp));
}

template <typename Sample>
void UnsharpRowFilter::SharpenRow(int width)
{
    const int n = m_windowSize;
    const int e = m_margin;
    const int samplesPerPixel = m_bytesPerPixel / int(sizeof(Sample));
    const int64_t count = int64_t(width) * samplesPerPixel;
    const int32_t maxSample = (int32_t(1) << m_bitsPerChannel) - 1;
    int32_t* acc = m_accumulator;
    int32_t* low = m_low;
    int32_t* high = m_high;

    std::fill(acc, acc + count, 0);
    std::fill(low, low + count, maxSample);
    std::fill(high, high + count, 0);
    const int limitFirst = std::max(0, e - kLimitReach);
    const int limitLast = std::min(n - 1, e + kLimitReach);

    for (int a = 0; a < n; a++) {
        const Sample* row = reinterpret_cast<const Sample*>(m_rowWindow[a]);
        for (int b = 0; b < n; b++) {
            const int32_t w = m_kernel[a * n + b];
            if (w == 0)
                continue;
            const Sample* src = row + int64_t(b) * samplesPerPixel;
            for (int64_t k = 0; k < count; k++)
                acc[k] += w * int32_t(src[k]);
        }
        if (a < limitFirst || a > limitLast)
            continue;
        for (int b = limitFirst; b <= limitLast; b++) {
            const Sample* src = row + int64_t(b) * samplesPerPixel;
            for (int64_t k = 0; k < count; k++) {
                const int32_t s = src[k];
                low[k] = std::min(low[k], s);
                high[k] = std::max(high[k], s);
            }
        }
    }

    Sample* out = reinterpret_cast<Sample*>(m_rowWindow[n]);
    const int32_t fullScale = kFullScaleShare * maxSample;
    for (int64_t k = 0; k < count; k++) {
        int32_t v = acc[k] >> m_kernelBits;
        const int32_t lowest = (low[k] * kLimitShare) >> m_kernelBits;
        const int32_t highest = (high[k] * kLimitShare + fullScale) >> m_kernelBits;
        v = std::max(v, lowest);
        v = std::min(v, highest);
        out[k] = Sample(v);
    }
}

void UnsharpRowFilter::PutRow(int y, int width, const void* samples)
{
    if (!samples || width <= 0)
        return;
    if (!m_enabled) {
        WriteRow(y, width, samples);
        return;
    }
    // A row outside the rectangle has no place in the window.
    const int64_t rowIndex = int64_t(y) - m_destY;
    if (rowIndex < 0 || rowIndex >= m_destHeight)
        return;
    const int r = int(rowIndex);

    const int n = m_windowSize;
    const int e = m_margin;
    // The window was sized for the rectangle's width.
    const int w = std::min(width, m_destWidth);
    const int previous = m_lastRow;
    m_lastRow = r;
    if (previous == kNoRow)
        m_firstRow = r;
    const int passes = r == m_destHeight - 1 ? e + 1 : 1;

    for (int i = 0; i < passes; i++) {
        if (i == 0) {
            // The run's first row also fills the e rows above it, so the top edge repeats that row.
            const int advances = previous == kNoRow ? e + 1 : 1;
            for (int k = 0; k < advances; k++)
                AdvanceWindow(samples, w);
        } else {
            // Flushing after the last row: the bottom slot keeps its buffer, repeating the last row.
            std::copy(m_rowWindow + 1, m_rowWindow + n, m_rowWindow);
        }
        // Counted from the run's first row, not the rectangle's: a run that starts further down has
        // nothing above its first row in the window.
        const int index = r - e + i;
        if (index < m_firstRow)
            continue;
        if (m_bitsPerChannel == 8)
            SharpenRow<uint8_t>(w);
        else
            SharpenRow<uint16_t>(w);
        WriteRow(int(int64_t(m_destY) + index), w, m_rowWindow[n]);
    }
}

void UnsharpRowFilter::WriteRow(int y, int width, const void* samples)
{
    if (width <= 0 || !samples)
        return;
    const void* out = samples;
    if (m_noiseAmplitude != 0 && m_writeBuffer.SetSize(uint64_t(width) * uint64_t(m_bytesPerPixel))) {
        // The grain follows the absolute position, so separately written tiles join without seams.
        const int64_t offset = int64_t(y) * 139 + m_destX;
        GrainNoise::AddNoise(width, m_bitsPerChannel, m_channels, m_bytesPerPixel, samples, m_writeBuffer.data,
                             m_noiseAmplitude, offset);
        out = m_writeBuffer.data;
    }
    // Accessors use the writer's address only as a key, so the post pass stands for itself.
    m_destination->WriteRows(m_destX, y, width, out, reinterpret_cast<GfxFilter*>(this));
}

void UnsharpRowFilter::Finish()
{
    FreeWindow();
    m_enabled = false;
}
