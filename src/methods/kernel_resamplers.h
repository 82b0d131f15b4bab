// The nine kernel resize methods (Nearest Neighbour, Bilinear, Hermite, Bell, Mitchell, Catmull-Rom,
// B-Spline, Bicubic, Lanczos) and the separable fixed-point resampler they share. Each method supplies
// its kernel; the resampler maps destination pixel centres onto the source as
// (destination + 0.5) x scale - 0.5 in 1/4096 pixel, weighs n x n source samples with integer weights
// of 1/8192 and truncates. Where the source has unassociated alpha (the job says so) and a pixel mixes
// source pixels that are not all opaque, its colours are weighed by their alpha as well and the sum is
// divided by the weighted alpha, rounded (0 where that is 0); the alpha itself, opaque areas and
// pixels taken from a single source pixel follow the plain rule. Results are the same on every run and
// host for the same input.
// Threads: Process runs on one thread at a time per object; GetPassProgress may be read from any
// thread meanwhile (lock "fgi::p"). Objects may be made and deleted on any thread. The unsharp-mask
// post pass of a large output sharpens rows on as many threads as the engine's thread count says while
// the run computes the next rows, all of them ended before Process returns; the bytes are the same.
// Ownership: accessors and the job are borrowed for one run. Failure: none is reported; a run stops
// early, writing nothing more, on abort, on a source rectangle that cannot be mapped (not finite, or
// beyond 32-bit positions) and when its buffers cannot be allocated. Limits: at most 6 taps per axis and
// 32 channels per pixel; samples are unsigned 16-bit, interleaved, rows read through the source
// accessor including rows and columns outside the image, which the accessor must answer.
#pragma once

#include "foundation/thread_lock.h"
#include "methods/resize_method.h"
#include "methods/scan_line_cache.h"

#include <cstdint>

// What tells the nine kernel methods apart, one row each: the method's code, id and name, and its
// kernel (x is the signed distance from the sample position to the tap, in source pixels).
struct InterpolationKernel {
    uint32_t code;
    const char* id;
    const char* displayName;
    bool translatedName;  // the name is shown through the translations
    int taps;             // per axis, 1 .. FilterGeneralInterpolation::kMaxTaps
    double (*weight)(double x);
};

class FilterGeneralInterpolation : public Filter {
public:
    static constexpr int kMaxTaps = 6;
    static constexpr int kMaxChannels = 32;
    // Destination pixels computed between two looks at the job's abort test (the pixel after them is
    // computed right after the look).
    static constexpr uint32_t kAbortPollInterval = 64000;

    class SourceCache;

    explicit FilterGeneralInterpolation(const InterpolationKernel& kernel);
    ~FilterGeneralInterpolation() override;

    // The nine share their descriptors and their two presets.
    void RegisterBuiltInPresets() override;
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    float GetPassProgress() override;
    void Process(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest, const IxaRect& destRect,
                 mnMethodJob& job, bool usePreviewCache, uint32_t previewKey) override;

    // x is the signed distance from the sample position to the tap, in source pixels.
    double KernelWeight(double x) const { return m_kernel->weight(x); }
    // Taps per axis, 1 .. kMaxTaps.
    int KernelTaps() const { return m_kernel->taps; }

    // Scales the weights to sum 1, unless their sum is below 0.0001.
    static void NormalizeWeights(double* weights, int n);

    // Progress counters of the current (or last) run, for tests and the progress display.
    uint64_t GetDoneCount();
    uint64_t GetTotalCount();

private:
    const InterpolationKernel* m_kernel;
    uint64_t m_done = 0;
    uint64_t m_total = 1;
    IxaThreadLock m_progressLock{"fgi::p"};
};

// The process-wide window of source rows that the kernel methods read through: one row per kernel
// tap, each holding the columns the run's taps touch. It exists while any kernel-method object
// exists; a run that finds it busy (runs overlapping on two threads) reads through a window of its own.
class FilterGeneralInterpolation::SourceCache : public ScanLineCache {
public:
    // Aims the window at a source accessor's columns first .. first + columns - 1 and empties it.
    void Target(ImageAccessor* accessor, int32_t firstColumn, int32_t columns, int32_t rowBytes);
    int32_t GetFirstColumn() const { return m_firstColumn; }
    int32_t GetColumnCount() const { return m_columns; }

    // The shared window, counted by the objects that hold it.
    static void AddReference();
    static void Release();
    // The shared window when no other run holds it; null otherwise (and when there is none).
    static SourceCache* Claim();
    static void Unclaim(SourceCache* cache);
    // Diagnostics for tests: the references held on the shared window (0 when there is none).
    static int32_t GetReferenceCount();

protected:
    void FillLine(int32_t row, uint8_t* buffer) override;

private:
    ImageAccessor* m_accessor = nullptr;
    int32_t m_firstColumn = 0;
    int32_t m_columns = 0;
    int32_t m_rowBytes = 0;
};

// The nine kernels (kernel_resamplers.cpp), and a method class for each by its name.
extern const InterpolationKernel kNearestKernel;
extern const InterpolationKernel kBilinearKernel;
extern const InterpolationKernel kHermiteKernel;
extern const InterpolationKernel kBellKernel;        // the quadratic B-spline
extern const InterpolationKernel kMitchellKernel;    // the cubic with B = C = 1/3
extern const InterpolationKernel kCatmullRomKernel;
extern const InterpolationKernel kBSplineKernel;     // the cubic B-spline
extern const InterpolationKernel kBicubicKernel;     // the four-point cubic Lagrange kernel
extern const InterpolationKernel kLanczosKernel;     // three lobes

template <const InterpolationKernel& Kernel>
class FilterKernelMethod : public FilterGeneralInterpolation {
public:
    FilterKernelMethod() : FilterGeneralInterpolation(Kernel) {}
};

using FilterNearest = FilterKernelMethod<kNearestKernel>;
using FilterBilinear = FilterKernelMethod<kBilinearKernel>;
using FilterHermite = FilterKernelMethod<kHermiteKernel>;
using FilterBell = FilterKernelMethod<kBellKernel>;
using FilterMitchell = FilterKernelMethod<kMitchellKernel>;
using FilterCatmullRom = FilterKernelMethod<kCatmullRomKernel>;
using FilterBSpline = FilterKernelMethod<kBSplineKernel>;
using FilterBicubic = FilterKernelMethod<kBicubicKernel>;
using FilterLanczos = FilterKernelMethod<kLanczosKernel>;
