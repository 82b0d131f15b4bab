// A function sampled once on a regular grid and interpolated multilinearly between the nodes, so that
// an expensive conversion (the host converts one colour per call) is paid per node rather than per
// pixel. CmykProfileInterpolation samples the host's CMYK to RGB conversion.
// One thread per object; Interpolate is const and may run on several threads once the grid is built.
// The object owns its grid. BuildGrid answers false when the grid cannot be had (sizes out of range,
// memory refused); the object then has no grid and Interpolate writes the minimum to every output,
// which is why callers must check BuildGrid rather than trust what Interpolate gives.
#pragma once

#include "platform/host_colour_services.h"

#include <cstddef>
#include <cstdint>

class MultiLinearInterpolation {
public:
    static constexpr uint32_t kMaxInputs = 8;
    // The largest grid, in values: 64 Mi doubles (512 MiB) is far beyond any use and still allocatable.
    static constexpr uint64_t kMaxGridValues = uint64_t(1) << 26;

    MultiLinearInterpolation() = default;
    virtual ~MultiLinearInterpolation();
    MultiLinearInterpolation(const MultiLinearInterpolation&) = delete;
    MultiLinearInterpolation& operator=(const MultiLinearInterpolation&) = delete;

    // Samples Evaluate at every node of a grid of `points` nodes per axis from `minimum` to `maximum`
    // on each of `inputs` axes, input 0 varying fastest, `outputs` values per node. Any earlier grid
    // goes first. False, without a grid, for inputs outside 1..kMaxInputs, fewer than 2 points, no
    // outputs, a range that is not positive and finite, a grid above kMaxGridValues, or refused memory.
    bool BuildGrid(uint32_t inputs, uint32_t outputs, uint32_t points, double minimum, double maximum);
    bool HasGrid() const { return m_grid != nullptr; }
    void FreeGrid();

    // Interpolates the outputs at `in` (inputs values, clamped to the grid's range). Without a grid
    // every output is the minimum.
    void Interpolate(const double* in, double* out) const;

    uint32_t GetInputCount() const { return m_inputs; }
    uint32_t GetOutputCount() const { return m_outputs; }

protected:
    // The outputs of one node.
    virtual void Evaluate(const double* in, double* out) = 0;
    // Where the grid's values come from; tests replace it to see a refused allocation.
    virtual double* AllocateGrid(size_t count);
    virtual void ReleaseGrid(double* grid);

private:
    double m_minimum = 0;
    double m_range = 0;
    double m_step = 0;
    uint32_t m_inputs = 0;
    uint32_t m_outputs = 0;
    uint32_t m_points = 0;
    uint64_t m_valueCount = 0;
    double* m_grid = nullptr;
};

namespace qmPluginFrame {

// The host's CMYK to RGB conversion as a grid function: four CMYK inputs (0..255 for 8-bit data,
// 0..32768 for the host's 16-bit data) to three RGB outputs in the same scale as the output depth.
class CmykProfileInterpolation : public MultiLinearInterpolation {
public:
    explicit CmykProfileInterpolation(HostColorServicesProc services) : m_services(services) {}

    // The conversion the nodes are sampled with; set before BuildGrid.
    void SetConversion(const HostColorServicesInfo& info, int inputBits, int outputBits);

protected:
    void Evaluate(const double* cmyk, double* rgb) override;

private:
    HostColorServicesProc m_services;
    HostColorServicesInfo m_info{};
    int m_inputBits = 8;
    int m_outputBits = 8;
};

}  // namespace qmPluginFrame
