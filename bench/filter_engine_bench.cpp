// The filter engine's threads at work: the nearest-neighbour scaler enlarging a 1000 x 750 image of
// 16-bit RGB samples four times, through the stand-alone manager at 1, 2, 4 and 8 threads, into an
// output that drops its rows, so the figures are the engine's and the scaler's own; and a graph of two
// pass-through nodes over the same image at 1:1, which shows what a graph's rows on demand cost. Every
// run reports output megapixels per second and, as "vs_1_thread", its throughput over the one-thread
// run's of the same case.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/combined_filter.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/image_accessor.h"
#include "filters/ixa_image_accessor.h"
#include "filters/scaler_rect.h"
#include "filters/simple_scaler.h"
#include "filters/standalone_filter_run.h"
#include "image/ixa_image.h"

namespace {

constexpr int kRgb16 = 25;
constexpr int kSourceWidth = 1000, kSourceHeight = 750, kScale = 4;

// Takes rows and keeps none of them.
class DroppingAccessor : public ImageAccessor {
public:
    DroppingAccessor(int width, int height) : m_width(width), m_height(height) { SetPixelFormat(PixelFormat(kRgb16)); }
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    void ReadRows(int, int, int count, void* destination, GfxFilter*) override
    {
        std::memset(destination, 0, size_t(count) * 6);
    }
    void WriteRows(int, int, int, const void*, GfxFilter*) override { ++m_rows; }
    int64_t GetRows() const { return m_rows; }

private:
    int m_width, m_height;
    int64_t m_rows = 0;
};

// A smooth picture, so nothing in the run depends on the sample values.
void FillSource(IxaImage& image)
{
    for (int y = 0; y < image.GetHeight(); ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.GetRow(y));
        for (int x = 0; x < image.GetWidth(); ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] = uint16_t((x * 61 + y * 97 + c * 20000) & 0xFFFF);
    }
}

// Megapixels per second of the finished runs, and the one-thread figure of the case (its first run).
void ReportThroughput(benchmark::State& state, double seconds, int64_t pixels, double& singleThread)
{
    const double mpxPerSecond = seconds > 0 ? double(state.iterations()) * double(pixels) / 1e6 / seconds : 0;
    if (state.range(0) == 1)
        singleThread = mpxPerSecond;
    state.counters["Mpx_per_s"] = mpxPerSecond;
    state.counters["vs_1_thread"] = singleThread > 0 ? mpxPerSecond / singleThread : 0;
}

void ScalerFourTimes(benchmark::State& state)
{
    const int threads = int(state.range(0));
    IxaImage source(kSourceWidth, kSourceHeight, PixelFormat(kRgb16));
    FillSource(source);
    IxaImageAccessor input(&source);
    const int width = kSourceWidth * kScale, height = kSourceHeight * kScale;
    double seconds = 0;
    for (auto _ : state) {
        DroppingAccessor sink(width, height);
        StandaloneFilterManager manager(kSimpleScalerDescription, CreateSimpleScaler, {&input});
        SetScalerRect(manager.GetParams(), 0, 0, width, height, 0, 0, kSourceWidth, kSourceHeight);
        manager.SetThreadCount(threads);
        const auto start = std::chrono::steady_clock::now();
        manager.Run(0, &sink, IxaRect(0, 0, width, height));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (sink.GetRows() < height)
            state.SkipWithError("the run did not deliver every row");
    }
    static double singleThread = 0;
    ReportThroughput(state, seconds, int64_t(width) * height, singleThread);
}
// The one-thread run comes first, so the others can be set beside it.
BENCHMARK(ScalerFourTimes)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// A node that hands its input's rows on unchanged.
class PassThroughNode : public GfxFilter {
public:
    static GfxFilter* Make(GfxFilterHost* host, int threadIndex)
    {
        auto* filter = new PassThroughNode;
        filter->SetHost(host);
        filter->SetThreadIndex(threadIndex);
        filter->Init();
        return filter;
    }
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override
    {
        ImageAccessor* input = GetHost()->GetInput(0, GetThreadIndex());
        uint8_t** lines = input ? input->GetLines(IxaRect(x, y, width, 1), this) : nullptr;
        void* buffer = lines ? output->BeginWrite(x, y, width, this) : nullptr;
        if (!buffer) {
            CancelRun();
            return;
        }
        const int bytes = std::min(input->GetPixelFormat().GetBytesPerPixel(), output->GetPixelFormat().GetBytesPerPixel());
        std::memcpy(buffer, lines[0], size_t(width) * size_t(bytes));
        output->EndWrite(this);
    }
};

const char kPassThroughDescription[] = "\x01id\x02" "0x7F01\x01name\x02Pass-through node";
const char kTwoNodeGraphDescription[] = "\x01id\x02" "0x7F02\x01name\x02Two pass-through nodes";

// Input, node A, node B, output.
GfxFilter* MakeTwoNodeGraph(GfxFilterHost* host, int threadIndex)
{
    auto* graph = new CombinedGfxFilter;
    graph->SetHost(host);
    graph->SetThreadIndex(threadIndex);
    graph->Init();
    GfxFilter* a = graph->AddSubFilter(kPassThroughDescription, PassThroughNode::Make, 1);
    GfxFilter* b = graph->AddSubFilter(kPassThroughDescription, PassThroughNode::Make, 1);
    graph->ConnectInput(0, a, 0);
    graph->Connect(a, b, 0);
    graph->Connect(b, graph, 0);
    return graph;
}

void GraphOfTwoPassThroughs(benchmark::State& state)
{
    const int threads = int(state.range(0));
    IxaImage source(kSourceWidth, kSourceHeight, PixelFormat(kRgb16));
    FillSource(source);
    IxaImageAccessor input(&source);
    double seconds = 0;
    for (auto _ : state) {
        DroppingAccessor sink(kSourceWidth, kSourceHeight);
        StandaloneFilterManager manager(kTwoNodeGraphDescription, MakeTwoNodeGraph, {&input});
        manager.SetThreadCount(threads);
        const auto start = std::chrono::steady_clock::now();
        manager.Run(0, &sink, IxaRect(0, 0, kSourceWidth, kSourceHeight));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (sink.GetRows() < kSourceHeight)
            state.SkipWithError("the run did not deliver every row");
    }
    static double singleThread = 0;
    ReportThroughput(state, seconds, int64_t(kSourceWidth) * kSourceHeight, singleThread);
}
BENCHMARK(GraphOfTwoPassThroughs)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
