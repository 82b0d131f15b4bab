#include "methods/unsharp_mask_pass.h"

#include "filters/image_accessor.h"
#include "foundation/memory.h"
#include "foundation/threads.h"
#include "methods/artificial_detail.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The sharpened value may fall to 80 % of the local minimum and rise to 80 % of the local maximum plus
// 20 % of full scale, no further: strong edges get a visible but bounded halo.
constexpr int32_t kLimitShare = 3276;                // trunc(0.8 x 4096)
constexpr int32_t kFullScaleShare = 4096 - kLimitShare;  // 820
// The limit range is taken over at most this many rows and columns either side of the centre.
constexpr int kLimitReach = 2;

// Samples of a row sharpened together.
constexpr int64_t kSharpenStretch = 1024;
// Rows per worker in a batch: enough that a batch outlasts the hand-over, few enough that the window
// stays a few megabytes.
constexpr int kRowsPerWorker = 8;
constexpr int kMaxBatchRows = 64;
// Runs shorter than this many batches sharpen on the caller's thread: starting workers would cost
// more than they save.
constexpr int kMinBatchesForWorkers = 4;

constexpr uint64_t RoundUp16(uint64_t n)
{
    return (n + 15) & ~uint64_t(15);
}

// What the row loop needs; the same for every row of a run.
struct SharpenLayout {
    int n;
    int samplesPerPixel;
    int64_t count;
    int32_t maxSample;
    int kernelBits;
    const int32_t* kernel;
};

template <typename Sample>
__attribute__((always_inline)) inline void SharpenSamples(const SharpenLayout& layout, const uint8_t* const* rows,
                                                          int32_t* acc, int32_t* low, int32_t* high,
                                                          uint8_t* target)
{
    const int n = layout.n;
    const int e = n / 2;
    const int samplesPerPixel = layout.samplesPerPixel;
    const int32_t maxSample = layout.maxSample;
    const int limitFirst = std::max(0, e - kLimitReach);
    const int limitLast = std::min(n - 1, e + kLimitReach);
    const int32_t fullScale = kFullScaleShare * maxSample;
    const int bits = layout.kernelBits;

    // A stretch of the row at a time, so that its sums stay in the first-level cache through all the
    // taps; each sample's sums are the same whatever the stretch.
    for (int64_t first = 0; first < layout.count; first += kSharpenStretch) {
        const int64_t count = std::min(kSharpenStretch, layout.count - first);
        std::fill(acc, acc + count, 0);
        std::fill(low, low + count, maxSample);
        std::fill(high, high + count, 0);
        for (int a = 0; a < n; a++) {
            const Sample* row = reinterpret_cast<const Sample*>(rows[a]) + first;
            for (int b = 0; b < n; b++) {
                const int32_t w = layout.kernel[a * n + b];
                if (w == 0)
                    continue;
                const Sample* src = row + int64_t(b) * samplesPerPixel;
                for (int64_t k = 0; k < count; k++)
                    acc[k] += w * int32_t(src[k]);
            }
            if (a < limitFirst || a > limitLast)
                continue;
            for (int b = limitFirst; b <= limitLast; b++) {
                const Sample* src = row + int64_t(b) * samplesPerPixel;
                for (int64_t k = 0; k < count; k++) {
                    const int32_t s = src[k];
                    low[k] = std::min(low[k], s);
                    high[k] = std::max(high[k], s);
                }
            }
        }

        Sample* out = reinterpret_cast<Sample*>(target) + first;
        for (int64_t k = 0; k < count; k++) {
            int32_t v = acc[k] >> bits;
            const int32_t lowest = (low[k] * kLimitShare) >> bits;
            const int32_t highest = (high[k] * kLimitShare + fullScale) >> bits;
            v = std::max(v, lowest);
            v = std::min(v, highest);
            out[k] = Sample(v);
        }
    }
}

template <typename Sample>
void SharpenSamplesBaseline(const SharpenLayout& layout, const uint8_t* const* rows, int32_t* acc, int32_t* low,
                            int32_t* high, uint8_t* target)
{
    SharpenSamples<Sample>(layout, rows, acc, low, high, target);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop for processors with 8-lane integer vectors and a 32-bit vector multiply, chosen at run
// time: the baseline instruction set has neither, so its loop stays mostly scalar. Integer sums in
// another order are the same sums, so both give the same bytes.
template <typename Sample>
__attribute__((target("avx2"))) void SharpenSamplesAvx2(const SharpenLayout& layout, const uint8_t* const* rows,
                                                        int32_t* acc, int32_t* low, int32_t* high, uint8_t* target)
{
    SharpenSamples<Sample>(layout, rows, acc, low, high, target);
}

bool HaveAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#else
template <typename Sample>
void SharpenSamplesAvx2(const SharpenLayout& layout, const uint8_t* const* rows, int32_t* acc, int32_t* low,
                        int32_t* high, uint8_t* target)
{
    SharpenSamples<Sample>(layout, rows, acc, low, high, target);
}

bool HaveAvx2()
{
    return false;
}
#endif

// A worker of a threaded run: waits for a batch, sharpens the rows it claims, reports them done.
class SharpenThread : public IxaThread {
public:
    explicit SharpenThread(UnsharpRowFilter::Workers& workers) : IxaThread("unsharprows"), m_workers(workers) {}
    ~SharpenThread() override { RequestStop(true); }

protected:
    void Run() override;

private:
    UnsharpRowFilter::Workers& m_workers;
};

}  // namespace

// The workers of a threaded run and the batch they share. Each worker claims the batch's rows one at a
// time, under the lock together with the batch they belong to, and counts them done; the last one done
// wakes the caller. Rows write only their own output rows and read the window, which the caller leaves
// alone where a batch in flight reads it.
class UnsharpRowFilter::Workers {
public:
    Workers(const UnsharpRowFilter& filter, int64_t scratchSamples) : m_filter(filter), m_scratchSamples(scratchSamples)
    {
    }
    ~Workers() { Stop(); }

    // False when no worker could be started (the run then sharpens on the caller's thread).
    bool Start(int count)
    {
        for (int i = 0; i < count; i++) {
            std::unique_ptr<SharpenThread> thread(new (std::nothrow) SharpenThread(*this));
            if (!thread || thread->Start() != kIxaThreadNoError)
                break;
            m_threads.push_back(std::move(thread));
        }
        return !m_threads.empty();
    }
    int Count() const { return int(m_threads.size()); }

    void Begin(int first, int count, uint8_t* output, int64_t outputRowBytes)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_first = first;
        m_count = count;
        m_output = output;
        m_outputRowBytes = outputRowBytes;
        m_nextRow = 0;
        m_done = 0;
        m_wake.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        m_finished.wait(hold, [this] { return m_done == m_count; });
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_stopping = true;
            m_wake.notify_all();
        }
        m_threads.clear();
    }

    // The body of each worker.
    void Serve()
    {
        std::vector<int32_t> scratch;
        if (m_scratchSamples > 0 && uint64_t(m_scratchSamples) <= SIZE_MAX / sizeof(int32_t))
            scratch.resize(size_t(m_scratchSamples));
        std::unique_lock<std::mutex> hold(m_mutex);
        for (;;) {
            m_wake.wait(hold, [this] { return m_stopping || m_nextRow < m_count; });
            if (m_stopping)
                return;
            const int k = m_nextRow++;
            const int index = m_first + k;
            uint8_t* target = m_output + k * m_outputRowBytes;
            hold.unlock();
            // A worker without scratch leaves its rows as they are rather than fail the run.
            if (!scratch.empty())
                m_filter.SharpenRow(index, scratch.data(), target);
            hold.lock();
            if (++m_done == m_count)
                m_finished.notify_all();
        }
    }

private:
    const UnsharpRowFilter& m_filter;
    const int64_t m_scratchSamples;
    std::vector<std::unique_ptr<SharpenThread>> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    bool m_stopping = false;
    int m_first = 0;
    int m_count = 0;
    int m_nextRow = 0;
    int m_done = 0;
    uint8_t* m_output = nullptr;
    int64_t m_outputRowBytes = 0;
};

void SharpenThread::Run()
{
    m_workers.Serve();
}

UnsharpRowFilter::UnsharpRowFilter(ImageAccessor& destination) : m_destination(&destination)
{
    m_writeBuffer.Init();
    EnsureNoiseTable();
}

UnsharpRowFilter::~UnsharpRowFilter()
{
    FreeWindow();
    m_writeBuffer.Free();
}

void UnsharpRowFilter::FreeWindow()
{
    // The workers go first: they read the window and the kernel until they stop.
    m_workers.reset();
    MemFree(m_window);
    m_window = nullptr;
    MemFree(m_output);
    m_output = nullptr;
    MemFree(m_kernel);
    m_kernel = nullptr;
    m_scratch = nullptr;
    m_batchCount = 0;
}

int UnsharpRowFilter::GetWorkerCount() const
{
    return m_workers ? m_workers->Count() : 0;
}

void UnsharpRowFilter::Begin(const IxaRect& destRect, const PixelFormat& format)
{
    m_bytesPerPixel = format.GetBytesPerPixel();
    m_channels = format.GetChannelCount();
    m_bitsPerChannel = format.GetBitsPerChannel();
    const int bytesPerSample = m_bitsPerChannel == 8 ? 1 : m_bitsPerChannel == 16 ? 2 : 0;
    // Packed and sub-byte layouts have no samples to sharpen or grain to add: their rows pass as they are.
    const bool sampleLayout = bytesPerSample != 0 && m_bytesPerPixel > 0 && m_bytesPerPixel % bytesPerSample == 0;

    // Written so that NaN counts as no grain.
    const double strength = m_noiseStrength > 0.0 ? std::min(m_noiseStrength, 1.0) : 0.0;
    m_noiseAmplitude = sampleLayout ? int(std::trunc(double(1 << m_bitsPerChannel) * strength)) : 0;

    m_destHeight = destRect.height;
    m_destWidth = destRect.width;
    m_destX = destRect.x;
    m_destY = destRect.y;
    m_lastRow = kNoRow;
    m_firstRow = kNoRow;
    m_nextOutput = 0;
    m_batchCount = 0;
    m_enabled = false;

    if (!sampleLayout || m_destWidth <= 0)
        return;
    const double radius = std::min(m_radius, kMaxRadius);
    const double amount = std::min(m_amount, kMaxAmount);
    if (!(radius >= 0.01) || !(amount >= 0.01))
        return;
    const int e = int(std::trunc(0.99 + radius));
    if (m_destHeight <= e)
        return;

    const int n = 2 * e + 1;
    int workers = m_threadCount < 0 ? IxaThread::GetCPUCount() : m_threadCount;
    m_batchRows = workers > 1 ? std::min(kMaxBatchRows, workers * kRowsPerWorker) : 1;
    if (workers <= 1 || m_destHeight < kMinBatchesForWorkers * m_batchRows) {
        workers = 0;
        m_batchRows = 1;
    }
    // The caller may store rows up to two batches and the margins below the first row of the batch in
    // flight; one slot more keeps the window of a row-at-a-time run at 2e + 1 rows plus none.
    m_slots = workers > 0 ? 2 * m_batchRows + 2 * e + 1 : n;

    // The scratch holds the sums of one stretch of a row.
    m_scratchStride = std::min(int64_t(m_destWidth) * int64_t(m_bytesPerPixel / bytesPerSample), kSharpenStretch);
    const uint64_t kernelBytes = RoundUp16(uint64_t(n) * n * sizeof(int32_t));
    const uint64_t scratchBytes = RoundUp16(uint64_t(m_scratchStride) * sizeof(int32_t));
    const uint64_t rowBytes = RoundUp16((uint64_t(m_destWidth) + 2 * uint64_t(e)) * uint64_t(m_bytesPerPixel));
    const uint64_t windowBytes = uint64_t(m_slots) * rowBytes;
    const uint64_t outputRowBytes = RoundUp16(uint64_t(m_destWidth) * uint64_t(m_bytesPerPixel));
    const uint64_t outputBytes = uint64_t(m_batchRows) * outputRowBytes;
    if (kernelBytes + 3 * scratchBytes > SIZE_MAX / 2 || windowBytes > SIZE_MAX / 2 || outputBytes > SIZE_MAX / 2)
        return;
    uint8_t* numbers = static_cast<uint8_t*>(MemAlloc(size_t(kernelBytes + 3 * scratchBytes)));
    uint8_t* window = static_cast<uint8_t*>(MemAlloc(size_t(windowBytes)));
    uint8_t* output = static_cast<uint8_t*>(MemAlloc(size_t(outputBytes)));
    if (!numbers || !window || !output) {
        MemFree(numbers);
        MemFree(window);
        MemFree(output);
        return;
    }
    m_kernel = reinterpret_cast<int32_t*>(numbers);
    m_scratch = reinterpret_cast<int32_t*>(numbers + kernelBytes);
    m_window = window;
    m_windowRowBytes = int64_t(rowBytes);
    m_output = output;
    m_outputRowBytes = int64_t(outputRowBytes);

    // (1 + A) x identity - A x normalised Gaussian, in units of 1/4096.
    const double d = 3.0 / (radius * radius);
    std::vector<double> g(size_t(n), 0.0);
    for (int a = 0; a < n; a++)
        g[size_t(a)] = std::exp(-d * double(a - e) * double(a - e));
    double sum = 0.0;
    for (int a = 0; a < n; a++)
        for (int b = 0; b < n; b++)
            sum += g[size_t(a)] * g[size_t(b)];
    const double scale = double(1 << m_kernelBits);
    int32_t outer = 0;
    for (int a = 0; a < n; a++) {
        for (int b = 0; b < n; b++) {
            const int32_t w = (a == e && b == e) ? 0 : int32_t(std::trunc(scale * (-amount * g[size_t(a)] * g[size_t(b)] / sum)));
            m_kernel[a * n + b] = w;
            outer += w;
        }
    }
    // The centre takes whatever makes the weights sum to exactly 1: truncating the outer weights
    // toward zero would otherwise leave the sum above 1 and brighten flat areas.
    m_kernel[e * n + e] = (int32_t(1) << m_kernelBits) - outer;

    m_amount = 1.0 + amount;
    m_margin = e;
    m_windowSize = n;
    m_enabled = true;

    if (workers > 0) {
        m_workers.reset(new (std::nothrow) Workers(*this, 3 * m_scratchStride));
        if (!m_workers || !m_workers->Start(workers)) {
            // Without workers the rows go one at a time through the window's first 2e + 1 slots.
            m_workers.reset();
            m_batchRows = 1;
            m_slots = n;
        }
    }
}

void UnsharpRowFilter::StoreRow(int r, int width, const void* incoming)
{
    // The row widened by e pixels either side, repeating its end pixels, so every column reads a full
    // neighbourhood without tests in the inner loop. A row narrower than the run's first repeats its
    // last pixel up to that width.
    const int e = m_margin;
    const int have = std::min(width, m_rowWidth);
    const int64_t bpp = m_bytesPerPixel;
    const uint8_t* source = static_cast<const uint8_t*>(incoming);
    uint8_t* target = m_window + int64_t(r % m_slots) * m_windowRowBytes;
    for (int k = 0; k < e; k++)
        MemCopy(target + k * bpp, source, size_t(bpp));
    MemCopy(target + e * bpp, source, size_t(have * bpp));
    const uint8_t* last = source + (have - 1) * bpp;
    for (int k = have; k < m_rowWidth + e; k++)
        MemCopy(target + (int64_t(e) + k) * bpp, last, size_t(bpp));
}

void UnsharpRowFilter::SharpenRow(int index, int32_t* scratch, uint8_t* target) const
{
    const int n = m_windowSize;
    const int e = m_margin;
    // Rows above the run's first and below the rectangle's last repeat those rows. A row whose
    // neighbourhood has arrived reaches below the last row handed over only when that is the
    // rectangle's last, so the workers need not read the caller's moving count.
    const uint8_t* rows[2 * (int(kMaxRadius) + 1) + 1];
    for (int a = 0; a < n; a++) {
        const int r = std::clamp(index - e + a, m_firstRow, m_destHeight - 1);
        rows[a] = m_window + int64_t(r % m_slots) * m_windowRowBytes;
    }
    const int bytesPerSample = m_bitsPerChannel == 8 ? 1 : 2;
    const int width = m_rowWidth;
    const SharpenLayout layout{n,
                               m_bytesPerPixel / bytesPerSample,
                               int64_t(width) * (m_bytesPerPixel / bytesPerSample),
                               (int32_t(1) << m_bitsPerChannel) - 1,
                               m_kernelBits,
                               m_kernel};
    int32_t* acc = scratch;
    int32_t* low = scratch + m_scratchStride;
    int32_t* high = scratch + 2 * m_scratchStride;
    const bool avx2 = HaveAvx2();
    if (m_bitsPerChannel == 8)
        (avx2 ? SharpenSamplesAvx2<uint8_t> : SharpenSamplesBaseline<uint8_t>)(layout, rows, acc, low, high, target);
    else
        (avx2 ? SharpenSamplesAvx2<uint16_t> : SharpenSamplesBaseline<uint16_t>)(layout, rows, acc, low, high, target);
}

void UnsharpRowFilter::SharpenAndWrite(int last)
{
    const int width = m_rowWidth;
    for (; m_nextOutput <= last; m_nextOutput++) {
        SharpenRow(m_nextOutput, m_scratch, m_output);
        WriteRow(int(int64_t(m_destY) + m_nextOutput), width, m_output);
    }
}

void UnsharpRowFilter::CollectBatch()
{
    if (m_batchCount == 0)
        return;
    m_workers->Wait();
    const int width = m_rowWidth;
    for (int k = 0; k < m_batchCount; k++)
        WriteRow(int(int64_t(m_destY) + m_batchFirst + k), width, m_output + k * m_outputRowBytes);
    m_batchCount = 0;
}

void UnsharpRowFilter::StartBatch(int last)
{
    const int count = std::min(last - m_nextOutput + 1, m_batchRows);
    if (count <= 0)
        return;
    m_batchFirst = m_nextOutput;
    m_batchCount = count;
    m_nextOutput += count;
    m_workers->Begin(m_batchFirst, count, m_output, m_outputRowBytes);
}

void UnsharpRowFilter::PutRow(int y, int width, const void* samples)
{
    if (!samples || width <= 0)
        return;
    if (!m_enabled) {
        WriteRow(y, width, samples);
        return;
    }
    // A row outside the rectangle has no place in the window, and rows come in increasing order.
    const int64_t rowIndex = int64_t(y) - m_destY;
    if (rowIndex < 0 || rowIndex >= m_destHeight || (m_lastRow != kNoRow && rowIndex <= m_lastRow))
        return;
    const int r = int(rowIndex);
    const int e = m_margin;
    if (m_lastRow == kNoRow) {
        // The window was sized for the rectangle's width; the run's rows are all as wide as its first.
        m_rowWidth = std::min(width, m_destWidth);
        m_firstRow = r;
        m_nextOutput = r;
    } else if (r > m_lastRow + 1) {
        // Rows the caller skipped repeat this one; the batch in flight may read their slots.
        if (m_workers)
            CollectBatch();
        for (int t = std::max(m_lastRow + 1, r - m_slots); t < r; t++)
            StoreRow(t, width, samples);
    }
    StoreRow(r, width, samples);
    m_lastRow = r;

    // Output rows whose whole neighbourhood has arrived; the last row completes every one.
    const int ready = r == m_destHeight - 1 ? r : r - e;
    if (!m_workers) {
        SharpenAndWrite(ready);
        return;
    }
    // A batch goes out once a whole one is ready, or with the rest after the last row; the one in
    // flight is written first, so the window slots it reads are not reused before it is done.
    while (ready - m_nextOutput + 1 >= m_batchRows || (r == m_destHeight - 1 && ready >= m_nextOutput)) {
        CollectBatch();
        StartBatch(ready);
    }
    if (r == m_destHeight - 1)
        CollectBatch();
}

void UnsharpRowFilter::WriteRow(int y, int width, const void* samples)
{
    if (width <= 0 || !samples)
        return;
    const void* out = samples;
    if (m_noiseAmplitude != 0 && m_writeBuffer.SetSize(uint64_t(width) * uint64_t(m_bytesPerPixel))) {
        // The grain follows the absolute position, so separately written tiles join without seams.
        const int64_t offset = int64_t(y) * 139 + m_destX;
        GrainNoise::AddNoise(width, m_bitsPerChannel, m_channels, m_bytesPerPixel, samples, m_writeBuffer.data,
                             m_noiseAmplitude, offset);
        out = m_writeBuffer.data;
    }
    // Accessors use the writer's address only as a key, so the post pass stands for itself.
    m_destination->WriteRows(m_destX, y, width, out, reinterpret_cast<GfxFilter*>(this));
}

void UnsharpRowFilter::Finish()
{
    // A run that stopped early still writes the rows whose neighbourhood it handed over.
    if (m_enabled && m_lastRow != kNoRow) {
        const int ready = m_lastRow == m_destHeight - 1 ? m_lastRow : m_lastRow - m_margin;
        if (m_workers) {
            CollectBatch();
            while (ready >= m_nextOutput) {
                StartBatch(ready);
                CollectBatch();
            }
        } else {
            SharpenAndWrite(ready);
        }
    }
    FreeWindow();
    m_enabled = false;
}
