// Output megapixels per second of the film grain, unsharp masking and JPEG-artifact reduction filters
// over a 1000 x 750 picture of 16-bit RGB noise, on 1 and 4 threads of the standalone manager, between
// in-memory images, so the figures are the filters' own plus the engine's row traffic.
#include "filters/film_grain_filter.h"
#include "filters/filter_parameters.h"
#include "filters/ixa_image_accessor.h"
#include "filters/reduce_jpeg_artifacts.h"
#include "filters/standalone_filter_run.h"
#include "filters/unsharp_mask_filter.h"
#include "foundation/random.h"
#include "image/ixa_image.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int kRgb16 = 25;
constexpr int kWidth = 1000, kHeight = 750;

struct BenchFilter {
    const char* description;
    GfxFilterFactory factory;
    const char* parameter;  // null: the defaults
    double value;
};

const BenchFilter kFilters[] = {
    {kFilmGrainFilterDescription, CreateFilmGrainFilter, nullptr, 0},
    {kUnsharpMaskFilterDescription, CreateUnsharpMaskFilter, nullptr, 0},
    {kUnsharpMaskFilterDescription, CreateUnsharpMaskFilter, "Radius", 6},
    {kReduceJpegArtifactsDescription, CreateReduceJpegArtifacts, nullptr, 0},
};

void RunFilter(benchmark::State& state)
{
    const BenchFilter& filter = kFilters[state.range(0)];
    IxaImage source(kWidth, kHeight, PixelFormat(kRgb16));
    IxaRandom random(5);
    for (int y = 0; y < kHeight; ++y)
        for (int i = 0; i < kWidth * 6; ++i)
            source.GetRow(y)[i] = uint8_t(random.NextInt(256));
    IxaImage target(kWidth, kHeight, PixelFormat(kRgb16));
    for (auto _ : state) {
        IxaImageAccessor input(&source);
        IxaImageAccessor output(&target);
        StandaloneFilterManager manager(filter.description, filter.factory, {&input});
        if (filter.parameter)
            manager.GetParams().SetDouble(manager.GetParams().FindParam(filter.parameter), filter.value);
        manager.SetThreadCount(int(state.range(1)));
        manager.Run(0, &output, IxaRect(0, 0, kWidth, kHeight));
        benchmark::DoNotOptimize(target.GetPixels());
    }
    state.counters["Mpx/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// Filter 0 grain, 1 unsharp masking (defaults), 2 unsharp masking at radius 6, 3 artifact reduction.
BENCHMARK(RunFilter)->ArgsProduct({{0, 1, 2, 3}, {1, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
