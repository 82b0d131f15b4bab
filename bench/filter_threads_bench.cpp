// Threaded filter runs: a 3 x 3 box blur of an 8-bit ARGB image through the engine's manager, on 1 to 8
// threads, in strips and in blocks, with the default ring and with a ring of a few rows. Rows per
// second show how the ordered output and the serialised reads scale.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "filters/gfx_filter.h"
#include "filters/image_accessor.h"
#include "filters/standalone_filter_run.h"
#include "image/pixel_format.h"

namespace {

// Times a blur whose input is computed on demand and whose output is thrown away, so no picture is
// stored here. The manager creates filters through BoxBlur::Make; each ProcessLines call pulls
// three input rows through the host and hands one blurred row to the output. The benchmark's
// arguments choose the thread count, the header text and the memory budget.
constexpr int kArgb32 = 22;
constexpr int kWidth = 2000;
constexpr int kHeight = 1500;

class GradientInput : public ImageAccessor {
public:
    GradientInput() { SetPixelFormat(PixelFormat(kArgb32)); }
    int GetWidth() const override { return kWidth; }
    int GetHeight() const override { return kHeight; }
    void ReadRows(int x, int y, int count, void* destination, GfxFilter*) override
    {
        uint8_t* to = static_cast<uint8_t*>(destination);
        // Each byte depends only on its position, so a span reads the same wherever it starts: x =
        // 2, y = 5, i = 1 gives 9 ^ 5 = 12.
        for (int i = 0; i < count * 4; ++i)
            to[i] = uint8_t((x * 4 + i) ^ y);
    }
    void WriteRows(int, int, int, const void*, GfxFilter*) override {}
};

class DiscardingOutput : public ImageAccessor {
public:
    DiscardingOutput() { SetPixelFormat(PixelFormat(kArgb32)); }
    int GetWidth() const override { return kWidth; }
    int GetHeight() const override { return kHeight; }
    void ReadRows(int, int, int, void*, GfxFilter*) override {}
    void WriteRows(int, int y, int count, const void* source, GfxFilter*) override
    {
        // Reads the span's last byte, so count must be at least 1.
        benchmark::DoNotOptimize(static_cast<const uint8_t*>(source)[count * 4 - 1] + y);
    }
};

class BoxBlur : public GfxFilter {
public:
    static GfxFilter* Make(GfxFilterHost* host, int threadIndex)
    {
        auto* filter = new BoxBlur;
        filter->SetHost(host);
        filter->SetThreadIndex(threadIndex);
        filter->Init();
        return filter;
    }
    // The one-pixel margin must match the rectangle that ProcessLines requests.
    void GetSourceRect(IxaRect& rect, int) override { rect.Inflate(1, 1, 1, 1); }
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override
    {
        uint8_t** lines = GetHost()->GetInput(0, GetThreadIndex())->GetLines({x - 1, y - 1, width + 2, 3}, this);
        uint8_t* to = lines ? static_cast<uint8_t*>(output->BeginWrite(x, y, width, this)) : nullptr;
        // Covers both a failed read and a refused write; EndWrite is skipped because no write was
        // begun.
        if (!to) {
            CancelRun();
            return;
        }
        // Rows start at x - 1, so offsets i, i + 4 and i + 8 are the same channel of the left,
        // centre and right pixels.
        for (int i = 0; i < width * 4; ++i) {
            int sum = 0;
            for (int r = 0; r < 3; ++r)
                sum += lines[r][i] + lines[r][i + 4] + lines[r][i + 8];
            // The sum is at most 9 * 255 = 2295, so the quotient fits a byte; fractions are
            // dropped.
            to[i] = uint8_t(sum / 9);
        }
        output->EndWrite(this);
    }
};

// Arguments: threads, blocks (0 strips, 1 blocks), ring rows (0: the default budget).
void BM_ThreadedBoxBlur(benchmark::State& state)
{
    const int threads = int(state.range(0));
    // The literal is split before "1" because the hex escape would otherwise absorb that digit.
    const char* header = state.range(1) ? "\x01id\x02" "1\x01overpartition" : "\x01id\x02" "1";
    GradientInput input;
    DiscardingOutput output;
    StandaloneFilterManager manager(header, &BoxBlur::Make, {&input});
    manager.SetThreadCount(threads);
    // The budget is in bytes: 4 rows make 4 * 2000 * 4 = 32000.
    if (state.range(2) > 0)
        manager.SetMemoryBudget(int(state.range(2)) * kWidth * 4);
    for (auto _ : state)
        manager.Run(0, &output, {0, 0, kWidth, kHeight});
    state.counters["rows/s"] = benchmark::Counter(double(kHeight) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
// Wall time is used because the main thread's processor time would miss the workers.
BENCHMARK(BM_ThreadedBoxBlur)
    ->ArgNames({"threads", "blocks", "ring"})
    ->ArgsProduct({{1, 2, 4, 8}, {0, 1}, {0}})
    ->Args({4, 0, 4})
    ->Args({8, 0, 4})
    ->Args({4, 1, 64})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
