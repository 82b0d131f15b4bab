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

class FilterGeneralInterpolation : public Filter {
public:
    static constexpr int kMaxTaps = 6;
    static constexpr int kMaxChannels = 32;
    // Destination pixels computed between two looks at the job's abort test (the pixel after them is
    // computed right after the look).
    static constexpr uint32_t kAbortPollInterval = 64000;

    class SourceCache;

    FilterGeneralInterpolation();
    ~FilterGeneralInterpolation() override;

    // The nine share their descriptors and their two presets.
    void RegisterBuiltInPresets() override;
    float GetPassProgress() override;
    void Process(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest, const IxaRect& destRect,
                 mnMethodJob& job, bool usePreviewCache, uint32_t previewKey) override;

    // x is the signed distance from the sample position to the tap, in source pixels.
    virtual double KernelWeight(double x) const = 0;
    // Taps per axis, 1 .. kMaxTaps.
    virtual int KernelTaps() const = 0;

    // Scales the weights to sum 1, unless their sum is below 0.0001.
    static void NormalizeWeights(double* weights, int n);

    // Progress counters of the current (or last) run, for tests and the progress display.
    uint64_t GetDoneCount();
    uint64_t GetTotalCount();

private:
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

class FilterNearest : public FilterGeneralInterpolation {
public:
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    double KernelWeight(double x) const override;
    int KernelTaps() const override { return 2; }
};

class FilterBilinear : public FilterGeneralInterpolation {
public:
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    double KernelWeight(double x) const override;
    int KernelTaps() const override { return 2; }
};

class FilterHermite : public FilterGeneralInterpolation {
public:
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    double KernelWeight(double x) const override;
    int KernelTaps() const override { return 2; }
};

// The quadratic B-spline.
class FilterBell : public FilterGeneralInterpolation {
public:
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    double KernelWeight(double x) const override;
    int KernelTaps() const override { return 4; }
};

// The cubic with B = C = 1/3.
class FilterMitchell : public FilterGeneralInterpolation {
public:
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    double KernelWeight(double x) const override;
    int KernelTaps() const override { return 4; }
};

class FilterCatmullRom : public FilterGeneralInterpolation {
public:
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    double KernelWeight(double x) const override;
    int KernelTaps() const override { return 4; }
};

// The cubic B-spline.
class FilterBSpline : public FilterGeneralInterpolation {
public:
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    double KernelWeight(double x) const override;
    int KernelTaps() const override { return 4; }
};

// The four-point cubic Lagrange kernel.
class FilterBicubic : public FilterGeneralInterpolation {
public:
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    double KernelWeight(double x) const override;
    int KernelTaps() const override { return 4; }
};

// Three lobes.
class FilterLanczos : public FilterGeneralInterpolation {
public:
    uint32_t GetCode() const override;
    Filter* NewInstance() const override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;
    double KernelWeight(double x) const override;
    int KernelTaps() const override { return 6; }
};
