// UnsharpRowFilter: the streaming post pass through which resize methods write their finished rows.
// It keeps a window of 2e + 1 rows, sharpens each row with an integer unsharp-mask kernel whose result
// is held within the local range of the pixel's neighbourhood, optionally adds the artificial-detail
// grain, and writes the rows to the destination accessor, each row e rows after it arrived (the last
// row's arrival writes the rest). With sharpening off it is a plain row writer, grain aside.
// Threads: one object belongs to the thread of one run. Ownership: the destination accessor is
// borrowed and must outlive the object; the object owns its window, kernel and write buffer.
// Failure: none is reported. Settings out of range are clamped or switch sharpening off; a window that
// cannot be allocated or a layout other than 8 or 16 bits per sample leaves rows unsharpened. Rows of a
// run that stops before its last row stay partly unwritten (the last e rows it handed over).
#pragma once

#include "foundation/geometry.h"
#include "image/byte_buffer.h"
#include "image/pixel_format.h"

#include <cstdint>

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

    // Once per object: prepares the run for the destination rectangle (absolute coordinates) and the
    // destination's pixel format (interleaved 8- or 16-bit samples). Sharpening stays off when radius
    // or amount is below 0.01 or the rectangle has no more than e = trunc(0.99 + radius) rows. The
    // stored amount becomes 1 + amount when sharpening runs.
    void Begin(const IxaRect& destRect, const PixelFormat& format);
    // Hands over the next finished row: absolute row y, width pixels of samples in the destination
    // format. Rows come in increasing order, from the first row a run computes to the rectangle's last.
    void PutRow(int y, int width, const void* samples);
    // Frees the window and the kernel; every row has been written once the last row arrived.
    void Finish();

    // What Begin decided, for callers and tests.
    bool IsSharpening() const { return m_enabled; }
    int GetMargin() const { return m_margin; }          // e
    int GetWindowSize() const { return m_windowSize; }  // 2e + 1
    int GetNoiseAmplitude() const { return m_noiseAmplitude; }
    double GetAmount() const { return m_amount; }
    // (2e + 1) x (2e + 1) weights, row-major, summing to 4096; null when not sharpening.
    const int32_t* GetKernel() const { return m_kernel; }

private:
    template <typename Sample>
    void SharpenRow(int width);
    void AdvanceWindow(const void* incoming, int width);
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
    // One block: 2e + 2 row pointers, then the rows. Pointers 0 .. 2e form the window from top to
    // bottom; pointer 2e + 1 is the output row.
    uint8_t** m_rowWindow = nullptr;
    bool m_enabled = false;
    int m_bytesPerPixel = 0;
    int m_channels = 0;
    int m_bitsPerChannel = 0;
    int64_t m_windowRowBytes = 0;
    int m_destHeight = 0;
    int m_destWidth = 0;
    int m_lastRow = kNoRow;
    int m_firstRow = kNoRow;
    int m_kernelBits = kKernelBits;
    // One block: the kernel, then per-sample accumulators and the local minimum and maximum of one
    // output row, so the row loops allocate nothing.
    int32_t* m_kernel = nullptr;
    int32_t* m_accumulator = nullptr;
    int32_t* m_low = nullptr;
    int32_t* m_high = nullptr;
};
