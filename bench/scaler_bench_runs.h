// The two ways the scaler benchmarks run a filter over an in-memory picture: straight through the run
// steps on the calling thread, and through the threaded manager at state.range(0) workers. Both write
// into a 16-bit RGB output of the destination size and leave the rate counter to the caller.
// Benchmark code only.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/gfx_filter.h"
#include "filters/ixa_image_accessor.h"
#include "filters/standalone_filter_run.h"
#include "image/ixa_image.h"

namespace benchruns {

// The filter's parameters for the run (its rectangle and any settings).
using ParamSetter = std::function<void(FilterParams&)>;

class ImageHost : public GfxFilterHost {
public:
    ImageHost(const char* description, IxaImage* input) : GfxFilterHost(description), m_input(input) {}
    ImageAccessor* GetInputAccessor(int inputIndex, int) override { return inputIndex == 0 ? &m_input : nullptr; }

private:
    IxaImageAccessor m_input;
};

inline void RunStraight(benchmark::State& state, const char* description, GfxFilterFactory factory, IxaImage& source,
                        int width, int height, const ParamSetter& setParams)
{
    const PixelFormat rgb16(25);
    IxaImage output(width, height, rgb16);
    IxaImageAccessor outputAccessor(&output);
    ImageHost host(description, &source);
    setParams(host.GetParams());
    std::unique_ptr<GfxFilter> filter(factory(&host, -1));
    for (auto _ : state) {
        BeginRun(filter.get(), IxaRect(0, 0, width, height), width, height, rgb16);
        RunLines(filter.get(), &outputAccessor);
        FinishRun(filter.get());
        benchmark::DoNotOptimize(output.GetRow(0)[0]);
    }
}

inline void RunThreaded(benchmark::State& state, const char* description, GfxFilterFactory factory, IxaImage& source,
                        int width, int height, const ParamSetter& setParams)
{
    IxaImageAccessor input(&source);
    IxaImage output(width, height, PixelFormat(PixelLayoutBGR16));
    IxaImageAccessor outputAccessor(&output);
    StandaloneFilterManager manager(description, factory, {&input});
    setParams(manager.GetParams());
    manager.SetThreadCount(int(state.range(0)));
    for (auto _ : state) {
        manager.Run(0, &outputAccessor, IxaRect(0, 0, width, height));
        benchmark::DoNotOptimize(output.GetRow(0)[0]);
    }
}

}  // namespace benchruns
