// Output megapixels per second of the nine kernel methods enlarging a 1000 x 750 image of 16-bit RGB
// samples 2 and 4 times, single-threaded, between in-memory accessors that cost next to nothing, so
// the figures are the resampler's own.
#include "filters/image_accessor.h"
#include "foundation/geometry.h"
#include "methods/kernel_resamplers.h"
#include "methods/method_job.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kRgb16 = 25;
constexpr int kChannels = 3;
constexpr int kSourceWidth = 1000, kSourceHeight = 750;

// Interleaved 16-bit samples in memory; reads outside answer the nearest edge row or column, as the
// job's source accessor does, and writes land in the buffer.
class MemoryAccessor : public ImageAccessor {
public:
    MemoryAccessor(int width, int height)
        : m_width(width), m_height(height), m_samples(size_t(width) * height * kChannels)
    {
        SetPixelFormat(PixelFormat(kRgb16));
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
                std::memcpy(out + size_t(i) * kChannels, row + size_t(column) * kChannels, size_t(run) * kChannels * 2);
                i += run;
            } else {
                std::memcpy(out + size_t(i) * kChannels, row + size_t(std::clamp(column, 0, m_width - 1)) * kChannels,
                            kChannels * 2);
                ++i;
            }
        }
    }
    void WriteRows(int x, int y, int count, const void* source, GfxFilter*) override
    {
        std::memcpy(Row(y) + size_t(x) * kChannels, source, size_t(count) * kChannels * 2);
    }
    uint16_t* Row(int y) { return m_samples.data() + size_t(y) * m_width * kChannels; }

private:
    int m_width, m_height;
    std::vector<uint16_t> m_samples;
};

class NeverAbort : public mnMethodJob {
public:
    bool TestAbort() override { return false; }
    bool UsePreviewCache() override { return false; }
    const mnPreviewKeySource* GetDocument() const override { return nullptr; }
};

template <typename Method>
void Enlarge(benchmark::State& state)
{
    const int scale = int(state.range(0));
    MemoryAccessor source(kSourceWidth, kSourceHeight);
    uint32_t seed = 12345;
    for (int y = 0; y < kSourceHeight; ++y) {
        uint16_t* row = source.Row(y);
        for (int i = 0; i < kSourceWidth * kChannels; ++i) {
            seed = seed * 1664525u + 1013904223u;
            row[i] = uint16_t(seed >> 16);
        }
    }
    const int destWidth = kSourceWidth * scale, destHeight = kSourceHeight * scale;
    MemoryAccessor dest(destWidth, destHeight);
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

BENCHMARK_TEMPLATE(Enlarge, FilterNearest)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterBilinear)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterHermite)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterBell)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterMitchell)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterCatmullRom)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterBSpline)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterBicubic)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Enlarge, FilterLanczos)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
