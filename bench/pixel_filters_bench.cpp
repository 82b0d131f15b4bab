// Megapixels per second of the Gaussian blur (small, medium and the widest kernel) and of exposure
// fixing over a 1000 x 750 picture of 16-bit RGB samples, on the calling thread, through the
// standalone run the filter runner uses, so the figures include the engine's row handling.
#include "filters/filter_parameters.h"
#include "filters/fix_exposure.h"
#include "filters/gauss_blur.h"
#include "filters/ixa_image_accessor.h"
#include "filters/standalone_filter_run.h"
#include "image/ixa_image.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr int kRgb16 = 24;
constexpr int kWidth = 1000, kHeight = 750;

void FillPicture(IxaImage& image)
{
    for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.GetRow(y));
        for (int i = 0; i < kWidth * 3; ++i)
            row[i] = uint16_t((uint32_t(i) * 2654435761u ^ uint32_t(y) * 40503u) >> 7);
    }
}

void RunOnce(benchmark::State& state, const char* description, GfxFilterFactory factory, double radius)
{
    IxaImage picture(kWidth, kHeight, PixelFormat(kRgb16));
    FillPicture(picture);
    IxaImage out(kWidth, kHeight, PixelFormat(kRgb16));
    IxaImageAccessor input(&picture), output(&out);
    StandaloneFilterManager manager(description, factory, {&input});
    FilterParams& params = manager.GetParams();
    params.SetDouble(params.FindParam("Radius"), radius);
    manager.SetThreadCount(1);
    for (auto _ : state) {
        manager.Run(0, &output, IxaRect(0, 0, kWidth, kHeight));
        benchmark::DoNotOptimize(out.GetRow(0));
    }
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_GaussBlur(benchmark::State& state)
{
    RunOnce(state, kGaussBlurDescription, &CreateGaussBlur, double(state.range(0)) / 10);
}
BENCHMARK(BM_GaussBlur)->Arg(25)->Arg(210)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_FixExposure(benchmark::State& state)
{
    RunOnce(state, kFixExposureDescription, &CreateFixExposure, 21);
}
BENCHMARK(BM_FixExposure)->Unit(benchmark::kMillisecond);

}  // namespace
