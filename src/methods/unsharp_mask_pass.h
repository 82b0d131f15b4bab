// UnsharpRowFilter: the streaming post pass through which resize methods write their finished rows.
// It keeps a window of 2e + 1 rows, sharpens each row with an integer unsharp-mask kernel whose result
// is held within the local range of the pixel's neighbourhood, optionally adds the artificial-detail
// grain, and writes the rows to the destination accessor, each row e rows after it arrived (the last
// row's arrival writes the rest). With sharpening off it is a plain row writer, grain aside. Given more
// than one thread, the rows are sharpened in batches on worker threads while the caller hands over
// the next ones; rows are then written later (at the latest by Finish), still in order, with the same
// bytes.
// Threads: one object belongs to the thread of one run, which alone calls it and alone writes to the
// destination; its workers only read the window and fill the batch's rows. Ownership: the destination
// accessor is borrowed and must outlive the object; the object owns its window, kernel, write buffer
// and workers.
// Failure: none is reported. Settings out of range are clamped or switch sharpening off; a window that
// cannot be allocated or a layout other than 8 or 16 bits per sample leaves rows unsharpened. Rows of a
// run that stops before its last row stay partly unwritten (the last e rows it handed over).
#pragma once

#include "foundation/geometry.h"
#include "image/byte_buffer.h"
#include "image/pixel_format.h"

#include <cstdint>
#include <memory>

class ImageAccessor;

class UnsharpRowFilter {
public:
    // Kernel weights are in units of 1/4096.
    static constexpr int kKernelBits = 12;
    // Larger radii would make the window and the per-sample work unbounded; the methods offer 10.
    static constexpr double kMaxRadius = 100.0;
    // Keeps every product and sum of the 32-bit accumulation of 16-bit samples inside 31 bits; the
    // methods offer 5.
    static constexpr double kMaxAmount = 7.0;
    // Marks "no row received yet".
    static constexpr int kNoRow = -123456;

    explicit UnsharpRowFilter(ImageAccessor& destination);
    virtual ~UnsharpRowFilter();
    UnsharpRowFilter(const UnsharpRowFilter&) = delete;
    UnsharpRowFilter& operator=(const UnsharpRowFilter&) = delete;

    // Take effect at Begin. Radius in pixels; amount the sharpening strength (0 none); noise the
    // artificial-detail strength 0 .. 1 (clamped).
    void SetRadius(double radius) { m_radius = radius; }
    void SetAmount(double amount) { m_amount = amount; }
    void SetNoise(double noise) { m_noiseStrength = noise; }
    // Threads that sharpen: 1 (the default) or less sharpens each row on the caller's thread as it
    // arrives; -1 means one per processor. Short runs and a worker the system would not start fall
    // back to the caller's thread.
    void SetThreadCount(int threads) { m_threadCount = threads; }

    // Once per object: prepares the run for the destination rectangle (absolute coordinates) and the
    // destination's pixel format (interleaved 8- or 16-bit samples). Sharpening stays off when radius
    // or amount is below 0.01 or the rectangle has no more than e = trunc(0.99 + radius) rows. The
    // stored amount becomes 1 + amount when sharpening runs.
    void Begin(const IxaRect& destRect, const PixelFormat& format);
    // Hands over the next finished row: absolute row y, width pixels of samples in the destination
    // format. Rows come in increasing order, from the first row a run computes to the rectangle's last.
    void PutRow(int y, int width, const void* samples);
    // Writes the rows whose neighbourhood has arrived (all of them once the last row did), then frees
    // the window, the kernel and the workers.
    void Finish();

    // What Begin decided, for callers and tests.
    bool IsSharpening() const { return m_enabled; }
    int GetMargin() const { return m_margin; }          // e
    int GetWindowSize() const { return m_windowSize; }  // 2e + 1
    int GetNoiseAmplitude() const { return m_noiseAmplitude; }
    double GetAmount() const { return m_amount; }
    // (2e + 1) x (2e + 1) weights, row-major, summing to 4096; null when not sharpening.
    const int32_t* GetKernel() const { return m_kernel; }
    // Worker threads of the run; 0 when rows are sharpened on the caller's thread.
    int GetWorkerCount() const;

    // Sharpens output row `index` (counted from the rectangle's top) into target, with scratch for three
    // stretches of int32 sums (3 x 1024, fewer for narrow rows); any thread, while the rows it reads stay
    // in the window.
    void SharpenRow(int index, int32_t* scratch, uint8_t* target) const;

    // The worker threads of a threaded run, defined where they are used.
    class Workers;

private:
    // Copies the incoming row, widened, into the window slot of rectangle row r.
    void StoreRow(int r, int width, const void* incoming);
    // Sharpens and writes the rows from m_nextOutput through `last` on this thread.
    void SharpenAndWrite(int last);
    // Threaded runs: writes the batch in flight once its workers are done; then hands the workers the
    // rows from m_nextOutput through `last` (at most a batch) when there are any.
    void CollectBatch();
    void StartBatch(int last);
    // Absolute row y.
    void WriteRow(int y, int width, const void* samples);
    void FreeWindow();

    double m_radius = 0.0;
    double m_amount = 0.0;
    double m_noiseStrength = 0.0;
    int m_noiseAmplitude = 0;
    ByteBuffer m_writeBuffer;
    ImageAccessor* m_destination;
    int m_destX = 0;
    int m_destY = 0;
    int m_margin = 0;
    int m_windowSize = 0;
    int m_threadCount = 1;
    // One block: the window's rows. Rectangle row r lives in slot r mod m_slots, widened by e pixels
    // either side; rows above the run's first row and below its last read those rows instead.
    uint8_t* m_window = nullptr;
    int m_slots = 0;
    // One block: m_batchRows output rows, which the caller's thread also uses for its single rows.
    uint8_t* m_output = nullptr;
    int64_t m_outputRowBytes = 0;
    int m_batchRows = 1;
    // The next output row to sharpen; the batch in flight (first row, count 0 when none).
    int m_nextOutput = 0;
    int m_batchFirst = 0;
    int m_batchCount = 0;
    std::unique_ptr<Workers> m_workers;
    bool m_enabled = false;
    int m_bytesPerPixel = 0;
    int m_channels = 0;
    int m_bitsPerChannel = 0;
    int64_t m_windowRowBytes = 0;
    int m_destHeight = 0;
    int m_destWidth = 0;
    // The width of the run's rows: its first row's, cut to the rectangle.
    int m_rowWidth = 0;
    int m_lastRow = kNoRow;
    int m_firstRow = kNoRow;
    int m_kernelBits = kKernelBits;
    // One block: the kernel, then the caller's scratch (per-sample accumulators and the local minimum
    // and maximum of one output row), so the row loops allocate nothing.
    int32_t* m_kernel = nullptr;
    int32_t* m_scratch = nullptr;
    int64_t m_scratchStride = 0;
};
