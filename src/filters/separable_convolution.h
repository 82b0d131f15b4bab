// Separable convolution: a one-dimensional convolution filter (along rows or down columns) with a
// kernel of real weights, and the two-node graph that blurs horizontally, then vertically, with one
// kernel shared by both directions. A derived graph says how the kernel is computed (ComputeKernel);
// it is computed at the start of every run and copied into each direction's filter when that filter
// is asked for its source rectangle, so both directions of a run use the same weights.
// Sample arithmetic: double sums, scaled by (M + 0.99) / M and truncated into 0 ... M, at 8 bits when
// the output has 8 bits per channel and at 16 bits otherwise.
// Threads: one thread per instance (each worker makes its own graph). Ownership: the graph owns its two
// sub-filters; a direction filter borrows its parent graph. Failure: an empty kernel, a missing row or
// buffer, or rows whose pixels cannot hold the samples cancel the run (CancelRun); nothing throws.
#pragma once

#include <vector>

#include "filters/combined_filter.h"
#include "filters/gfx_filter.h"

// A growable array of kernel weights; its capacity grows in powers of two from 64 entries.
class KernelWeights {
public:
    KernelWeights() = default;
    ~KernelWeights();
    KernelWeights(const KernelWeights&) = delete;
    KernelWeights& operator=(const KernelWeights&) = delete;

    // Sets the tap count; false (and no taps) when the memory cannot be had or taps is negative.
    bool Resize(int taps);
    int GetTapCount() const { return m_taps; }
    int GetCapacity() const { return m_capacity; }
    double* GetData() { return m_weights; }
    const double* GetData() const { return m_weights; }

private:
    double* m_weights = nullptr;
    int m_capacity = 0;
    int m_taps = 0;
};

class Tav_SeparableConvolution2D;

class Tav_Convolution1D : public GfxFilter {
public:
    enum Direction : int { Horizontal = 0, Vertical = 1 };

    // Takes the current kernel, then widens the rectangle by the kernel's reach along the direction.
    void GetSourceRect(IxaRect& rect, int inputIndex) override;
    // Sizes the row of sums for the run's rows, so the row loop allocates nothing.
    void Prepare() override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
    // Fills the kernel for the coming run.
    virtual void LoadKernel() = 0;

    void SetDirection(int direction) { m_direction = direction; }
    int GetDirection() const { return m_direction; }
    void SetParent(Tav_SeparableConvolution2D* parent) { m_parent = parent; }
    const KernelWeights& GetKernel() const { return m_kernel; }

protected:
    KernelWeights m_kernel;
    int m_direction = Horizontal;
    Tav_SeparableConvolution2D* m_parent = nullptr;

private:
    template <typename Sample>
    void ConvolveRow(uint8_t** lines, int width, int channels, int inStep, int outStep, double maximum, void* to);

    // One sum per sample of a row, filled tap by tap: each tap then runs over contiguous samples.
    std::vector<double> m_sums;
};

// A direction of the separable graph: its kernel is its parent's.
class Tav_SubConv1D : public Tav_Convolution1D {
public:
    void LoadKernel() override;
};

extern const char kSubConv1DDescription[];
GfxFilter* CreateSubConv1D(GfxFilterHost* host, int threadIndex);

class Tav_SeparableConvolution2D : public CombinedGfxFilter {
public:
    // Adds the horizontal and the vertical filter and joins input, horizontal, vertical and output.
    void Init() override;
    // The edges of Init stay; only the kernel is computed anew.
    void BuildConnections() override;
    // Fills m_kernel from the parameters.
    virtual void ComputeKernel() = 0;

    const KernelWeights& GetKernel() const { return m_kernel; }
    Tav_SubConv1D* GetHorizontalFilter() const { return m_horizontal; }
    Tav_SubConv1D* GetVerticalFilter() const { return m_vertical; }

protected:
    KernelWeights m_kernel;
    Tav_SubConv1D* m_horizontal = nullptr;
    Tav_SubConv1D* m_vertical = nullptr;
};
