// Megapixels per second of the sketch-edges and vibrance filters over a 1000 x 750 image of 16-bit
// RGB noise, single-threaded, from and into in-memory images, so the figures are the filters' own.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "filters/filter_host.h"
#include "filters/gfx_filter.h"
#include "filters/ixa_image_accessor.h"
#include "filters/sketch_edge_filter.h"
#include "filters/vibrance_filter.h"
#include "image/ixa_image.h"

namespace {

constexpr int kWidth = 1000, kHeight = 750;

// Serves the source picture as input 0 and answers nullptr for any other index. The host gets the
// picture by pointer, so RunFilter declares the picture first and it outlives the host.
class ImageHost : public GfxFilterHost {
public:
    ImageHost(const char* header, IxaImage* input) : GfxFilterHost(header), m_input(input) {}
    ImageAccessor* GetInputAccessor(int inputIndex, int) override { return inputIndex == 0 ? &m_input : nullptr; }

private:
    IxaImageAccessor m_input;
};

void RunFilter(benchmark::State& state, const char* header, GfxFilterFactory factory, int format)
{
    IxaImage input(kWidth, kHeight, PixelFormat(format));
    uint32_t seed = 1;
    for (int y = 0; y < kHeight; ++y) {
        uint16_t* row = reinterpret_cast<uint16_t*>(input.GetRow(y));
        // Half the bytes per pixel is the number of 16-bit samples per pixel, so a fourth channel
        // is filled with noise too: 6 bytes give 3000 samples a row, 8 bytes give 4000.
        for (int i = 0; i < kWidth * input.GetFormat().GetBytesPerPixel() / 2; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The shift keeps the top 14 bits, 0 to 16383, so samples run from 20000 to 36383 and
            // fit 16 bits. The low bits of such a generator repeat after short cycles.
            row[i] = uint16_t(20000 + (seed >> 18));  // moderate colours: most pixels are raised
        }
    }
    IxaImage output(kWidth, kHeight, PixelFormat(format));
    IxaImageAccessor outputAccessor(&output);
    ImageHost host(header, &input);
    // Declared after the host whose address it receives, so it is destroyed first. One filter
    // serves all iterations and its creation is not timed.
    std::unique_ptr<GfxFilter> filter(factory(&host, -1));
    for (auto _ : state) {
        BeginRun(filter.get(), IxaRect(0, 0, kWidth, kHeight), kWidth, kHeight, PixelFormat(format));
        RunLines(filter.get(), &outputAccessor);
        FinishRun(filter.get());
        benchmark::DoNotOptimize(output.GetRow(0)[0]);
    }
    // An iteration is 0.75 megapixels; kIsRate only divides by the measured time, so the iteration
    // count is multiplied in here.
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kWidth) * kHeight * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SketchEdgeRgb16(benchmark::State& state)
{
    RunFilter(state, kSketchEdgeDescription, CreateSketchEdge, 25);
}
void BM_VibranceRgb16(benchmark::State& state)
{
    RunFilter(state, kVibranceDescription, CreateVibrance, 25);
}
void BM_VibranceArgb16(benchmark::State& state)
{
    RunFilter(state, kVibranceDescription, CreateVibrance, 27);
}

BENCHMARK(BM_SketchEdgeRgb16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibranceRgb16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibranceArgb16)->Unit(benchmark::kMillisecond);

}  // namespace
