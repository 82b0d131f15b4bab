// Source megapixels per second of the down-sampler reducing a 2000 x 1500 16-bit RGB picture to
// 554 x 416 (a step of about 3.6, so every box has partial edges): on the calling thread straight
// through the run steps, and through the threaded manager at 1, 2, 4 and 8 workers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "filters/down_sampler.h"
#include "filters/scaler_rect.h"
#include "image/ixa_image.h"
#include "scaler_bench_runs.h"

namespace {

constexpr int kSourceWidth = 2000, kSourceHeight = 1500;
constexpr int kWidth = 554, kHeight = 416;
constexpr int kRgb16 = 25;

std::unique_ptr<IxaImage> MakeSource()
{
    auto image = std::make_unique<IxaImage>(kSourceWidth, kSourceHeight, PixelFormat(kRgb16));
    uint32_t seed = 7;
    for (int y = 0; y < kSourceHeight; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image->GetRow(y));
        for (int x = 0; x < kSourceWidth * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = uint16_t(seed >> 16);
        }
    }
    return image;
}

void SetWholeRect(FilterParams& params)
{
    SetScalerRect(params, 0, 0, kWidth, kHeight, 0, 0, kSourceWidth, kSourceHeight);
}

void Report(benchmark::State& state)
{
    state.counters["source Mpixel/s"] = benchmark::Counter(
        double(kSourceWidth) * kSourceHeight * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DownSamplerDirect(benchmark::State& state)
{
    std::unique_ptr<IxaImage> source = MakeSource();
    benchruns::RunStraight(state, kDownSamplerDescription, &CreateDownSampler, *source, kWidth, kHeight, SetWholeRect);
    Report(state);
}

void BM_DownSamplerThreads(benchmark::State& state)
{
    std::unique_ptr<IxaImage> source = MakeSource();
    benchruns::RunThreaded(state, kDownSamplerDescription, &CreateDownSampler, *source, kWidth, kHeight, SetWholeRect);
    Report(state);
}

BENCHMARK(BM_DownSamplerDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownSamplerThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
