// Output megapixels per second of the nine kernel methods enlarging a 1000 x 750 image of 16-bit
// samples 2 and 4 times, single-threaded, between in-memory accessors that cost next to nothing, so
// the figures are the resampler's own. The layouts: RGB; RGBA whose alpha is everywhere full (the
// plain path of images with alpha); RGBA whose alpha varies everywhere (every pixel weighs its colours
// by alpha, the worst case); RGBA with one soft-edged disc on transparency (a typical cut-out).
#include "filters/image_accessor.h"
#include "foundation/geometry.h"
#include "methods/kernel_resamplers.h"
#include "methods/method_job.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kRgb16 = 25, kArgb16 = 27;
constexpr int kSourceWidth = 1000, kSourceHeight = 750;

enum Layout : int { kRgb = 0, kRgbaOpaque = 1, kRgbaVarying = 2, kRgbaDisc = 3 };

// Interleaved 16-bit samples in memory; reads outside answer the nearest edge row or column, as the
// job's source accessor does, and writes land in the buffer.
class MemoryAccessor : public ImageAccessor {
public:
    MemoryAccessor(int width, int height, int channels)
        : m_width(width), m_height(height), m_channels(channels), m_samples(size_t(width) * height * m_channels)
    {
        SetPixelFormat(PixelFormat(channels == 4 ? kArgb16 : kRgb16));
    }
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    void ReadRows(int x, int y, int count, void* destination, GfxFilter*) override
    {
        const uint16_t* row = Row(std::clamp(y, 0, m_height - 1));
        auto* out = static_cast<uint16_t*>(destination);
        for (int i = 0; i < count;) {
            const int column = x + i;
            if (column >= 0 && column < m_width) {
                const int run = std::min(count - i, m_width - column);
                std::memcpy(out + size_t(i) * m_channels, row + size_t(column) * m_channels,
                            size_t(run) * m_channels * 2);
                i += run;
            } else {
                std::memcpy(out + size_t(i) * m_channels, row + size_t(std::clamp(column, 0, m_width - 1)) * m_channels,
                            m_channels * 2);
                ++i;
            }
        }
    }
    void WriteRows(int x, int y, int count, const void* source, GfxFilter*) override
    {
        std::memcpy(Row(y) + size_t(x) * m_channels, source, size_t(count) * m_channels * 2);
    }
    uint16_t* Row(int y) { return m_samples.data() + size_t(y) * m_width * m_channels; }

private:
    int m_width, m_height;
    int m_channels;
    std::vector<uint16_t> m_samples;
};

class NeverAbort : public mnMethodJob {
public:
    bool TestAbort() override { return false; }
    bool UsePreviewCache() override { return false; }
    const mnPreviewKeySource* GetDocument() const override { return nullptr; }
};

// Random colours; the alpha as the layout says.
void FillSource(MemoryAccessor& source, Layout layout)
{
    const int channels = layout == kRgb ? 3 : 4;
    uint32_t seed = 12345;
    for (int y = 0; y < kSourceHeight; ++y) {
        uint16_t* row = source.Row(y);
        for (int x = 0; x < kSourceWidth; ++x) {
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1664525u + 1013904223u;
                row[x * channels + c] = uint16_t(seed >> 16);
            }
            if (layout == kRgbaOpaque) {
                row[x * 4 + 3] = 65535;
            } else if (layout == kRgbaDisc) {
                const double dx = x - kSourceWidth / 2.0, dy = y - kSourceHeight / 2.0;
                const double edge = 300.0 - std::sqrt(dx * dx + dy * dy);
                row[x * 4 + 3] = uint16_t(65535.0 * std::clamp(edge / 4.0 + 0.5, 0.0, 1.0));
            }
        }
    }
}

template <typename Method>
void Enlarge(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const Layout layout = Layout(state.range(1));
    const int channels = layout == kRgb ? 3 : 4;
    MemoryAccessor source(kSourceWidth, kSourceHeight, channels);
    FillSource(source, layout);
    const int destWidth = kSourceWidth * scale, destHeight = kSourceHeight * scale;
    MemoryAccessor dest(destWidth, destHeight, channels);
    Method method;
    NeverAbort job;
    const IxaRectF sourceRect(0, 0, kSourceWidth, kSourceHeight);
    const IxaRect destRect(0, 0, destWidth, destHeight);
    for (auto _ : state) {
        method.Process(source, sourceRect, dest, destRect, job, false, 0);
        benchmark::DoNotOptimize(dest.Row(destHeight - 1)[0]);
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(destWidth) * destHeight / 1e6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

// Scale x layout.
void Arguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"scale", "layout"});
    for (const int layout : {kRgb, kRgbaOpaque, kRgbaVarying, kRgbaDisc})
        for (const int scale : {2, 4})
            b->Args({scale, layout});
}

BENCHMARK_TEMPLATE(Enlarge, FilterNearest)->Apply(Arguments)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterBilinear)->Apply(Arguments)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterHermite)->Apply(Arguments)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterBell)->Apply(Arguments)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterMitchell)->Apply(Arguments)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterCatmullRom)->Apply(Arguments)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterBSpline)->Apply(Arguments)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterBicubic)->Apply(Arguments)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterLanczos)->Apply(Arguments)->Unit(benchmark::kMillisecond);

}  // namespace
