// Output megapixels per second of the classic Veltra engine enlarging a 1000 x 750 RGB picture 2 and
// 4 times on one thread: plain, with artificial detail (as the "Generic" preset's 2), and with
// anti-aliasing (as "Text"). Rows come from and go to memory, so the figures are the engine's own.
#include "methods/veltra_engine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kSourceWidth = 1000, kSourceHeight = 750;

// A photograph-like picture: smooth areas, edges and some noise.
std::vector<uint32_t> MakePicture()
{
    std::vector<uint32_t> picture(size_t(kSourceWidth) * kSourceHeight);
    uint32_t seed = 12345;
    for (int y = 0; y < kSourceHeight; ++y)
        for (int x = 0; x < kSourceWidth; ++x) {
            // One step per pixel from a fixed seed, with unsigned wrap-around, so every call
            // returns the same picture.
            seed = seed * 1664525u + 1013904223u;
            uint32_t pixel = 0;
            for (int k = 0; k < 3; ++k) {
                // The sine's phase shifts with the channel, tiles of 50 x 40 pixels alternate by
                // plus or minus 30 to make the edges, and the noise is -4 to 4. The extremes are
                // 128 - 70 - 30 - 4 = 24 and 232, so the clamp only guards later changes to these
                // numbers.
                const double v = 128 + 70 * std::sin(0.031 * x + k) * std::cos(0.047 * y) +
                                 ((x / 50 + y / 40) % 2 ? 30 : -30) + double((seed >> (8 + 4 * k)) % 9) - 4;
                pixel |= uint32_t(std::clamp(v, 0.0, 255.0)) << (8 * k);
            }
            picture[size_t(y) * kSourceWidth + x] = pixel;
        }
    return picture;
}

// Gives the engine its settings and its row input and output. SetSourceWindow must come before
// ReadSourceRow, whose row and pixels count from the window's corner; until then the width is 0
// and nothing is copied.
class MemoryParams : public VeltraParams {
public:
    // Keeps a reference to the source, which must outlive this object.
    MemoryParams(const std::vector<uint32_t>& source, int destWidth, int destHeight) : m_source(source)
    {
        channels = 3;
        sourceWidth = kSourceWidth;
        sourceHeight = kSourceHeight;
        this->destWidth = destWidth;
        this->destHeight = destHeight;
        sensitivity = 0.2304f;    // Sensitivity 40
        laplacianWeight = 0.375f;  // Strength 50
        gradientWeight = 0.4937f;
    }
    // The height is ignored because ReadSourceRow limits each row to the picture itself.
    void SetSourceWindow(int x, int y, int width, int) override
    {
        m_x = x;
        m_y = y;
        m_width = width;
    }
    bool ReadSourceRow(int row, uint32_t* pixels) override
    {
        const uint32_t* line = &m_source[size_t(std::clamp(m_y + row, 0, kSourceHeight - 1)) * kSourceWidth];
        for (int i = 0; i < m_width; ++i)
            pixels[i] = line[std::clamp(m_x + i, 0, kSourceWidth - 1)];
        return true;
    }
    bool WriteDestRow(int, const uint32_t* pixels) override
    {
        benchmark::DoNotOptimize(pixels[0]);
        return true;
    }

private:
    const std::vector<uint32_t>& m_source;
    int m_x = 0, m_y = 0, m_width = 0;
};

void Enlarge(benchmark::State& state)
{
    const int scale = int(state.range(0));
    const int kind = int(state.range(1));  // 0 plain, 1 detail, 2 anti-aliasing
    const int destWidth = kSourceWidth * scale, destHeight = kSourceHeight * scale;
    const std::vector<uint32_t> source = MakePicture();
    // Built once before the loop and shared by all iterations, so the cost of making the tables
    // stays out of the figures.
    std::unique_ptr<VeltraTables> tables = CreateVeltraTables();
    for (auto _ : state) {
        // Fresh parameters for each run, so nothing a previous run left in them carries over.
        MemoryParams params(source, destWidth, destHeight);
        params.artificialDetail = kind == 1 ? 2 : 0;
        params.antiAliasing = kind == 2;
        RunVeltraEngine(params, VeltraEngine::kEdgeAdaptive, *tables);
        benchmark::DoNotOptimize(params.startRow);
    }
    // This counter kind multiplies by the iteration count itself, so the value is one picture's
    // output: 3 megapixels at scale 2, 12 at scale 4.
    state.counters["Mpx/s"] = benchmark::Counter(double(destWidth) * destHeight / 1e6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(Enlarge)->ArgNames({"scale", "kind"})->ArgsProduct({{2, 4}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
