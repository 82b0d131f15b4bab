// Output megapixels per second of the Veltra XL scaler enlarging a 250 x 188 16-bit RGB picture four
// times (edges, gradients and fine texture, so every refinement step runs): on the calling thread
// straight through the run steps, and through the threaded manager at 1, 2, 4 and 8 workers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "filters/scaler_rect.h"
#include "filters/veltra_xl_scaler.h"
#include "image/ixa_image.h"
#include "scaler_bench_runs.h"

namespace {

constexpr int kSourceWidth = 250, kSourceHeight = 188, kScale = 4;
constexpr int kWidth = kSourceWidth * kScale, kHeight = kSourceHeight * kScale;
constexpr int kRgb16 = 25;

std::unique_ptr<IxaImage> MakeSource()
{
    auto image = std::make_unique<IxaImage>(kSourceWidth, kSourceHeight, PixelFormat(kRgb16));
    uint32_t seed = 7;
    for (int y = 0; y < kSourceHeight; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image->GetRow(y));
        for (int x = 0; x < kSourceWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                seed = seed * 1664525u + 1013904223u;
                const int block = ((x / 17 + y / 13) % 3) * 16000;
                const int ramp = (x * 60 + y * 40) % 12000;
                row[x * 3 + c] = uint16_t(6000 + block + ramp + c * 2000 + int(seed >> 22));
            }
    }
    return image;
}

void SetUp(FilterParams& params)
{
    SetScalerRect(params, 0, 0, kWidth, kHeight, 0, 0, kSourceWidth, kSourceHeight);
    params.SetDouble(params.FindParam("sharpness"), 0.75);
    params.SetDouble(params.FindParam("edgeBoost"), 0.5);
    params.SetDouble(params.FindParam("detailBoost"), 0.5);
}

void Report(benchmark::State& state)
{
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_VeltraXLDirect(benchmark::State& state)
{
    std::unique_ptr<IxaImage> source = MakeSource();
    benchruns::RunStraight(state, kVeltraXLDescription, &CreateVeltraXLScaler, *source, kWidth, kHeight, SetUp);
    Report(state);
}

void BM_VeltraXLThreads(benchmark::State& state)
{
    std::unique_ptr<IxaImage> source = MakeSource();
    benchruns::RunThreaded(state, kVeltraXLDescription, &CreateVeltraXLScaler, *source, kWidth, kHeight, SetUp);
    Report(state);
}

BENCHMARK(BM_VeltraXLDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VeltraXLThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
