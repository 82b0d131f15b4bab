/*
 * Samples a costly function at the nodes of a regular grid and later blends the nodes around a
 * point. BuildGrid calls the virtual Evaluate once per node and stores the outputs side by side;
 * Interpolate only reads that array. The CMYK class supplies an Evaluate that asks the host's
 * colour service, so its SetConversion has to come before BuildGrid.
 */
#include "bridge/multi_linear_interpolation.h"

#include "foundation/memory.h"

#include <cmath>

// In a destructor the virtual call resolves to this class's ReleaseGrid, so a derived class with
// its own allocator has to call FreeGrid in its own destructor.
MultiLinearInterpolation::~MultiLinearInterpolation()
{
    FreeGrid();
}

double* MultiLinearInterpolation::AllocateGrid(size_t count)
{
    return static_cast<double*>(MemAlloc(count * sizeof(double)));
}

void MultiLinearInterpolation::ReleaseGrid(double* grid)
{
    MemFree(grid);
}

void MultiLinearInterpolation::FreeGrid()
{
    if (m_grid)
        ReleaseGrid(m_grid);
    m_grid = nullptr;
    m_valueCount = 0;
}

bool MultiLinearInterpolation::BuildGrid(uint32_t inputs, uint32_t outputs, uint32_t points, double minimum,
                                         double maximum)
{
    FreeGrid();
    const double range = maximum - minimum;
    if (inputs < 1 || inputs > kMaxInputs || outputs < 1 || points < 2 || !std::isfinite(range) || range <= 0)
        return false;
    uint64_t nodes = 1;
    for (uint32_t k = 0; k < inputs; ++k) {
        nodes *= points;
        // Checked after each axis, so the product stays within 64 bits. CMYK with 12 points gives
        // 12^4 * 3 = 62208 values.
        if (nodes * outputs > kMaxGridValues)
            return false;
    }
    // Stored before the allocation, so that after refused memory Interpolate still knows how many
    // outputs to fill.
    m_minimum = minimum;
    m_range = range;
    m_step = range / double(points - 1);
    m_inputs = inputs;
    m_outputs = outputs;
    m_points = points;
    double* grid = AllocateGrid(size_t(nodes * outputs));
    if (!grid)
        return false;
    double in[kMaxInputs];
    for (uint64_t j = 0; j < nodes; ++j) {
        // The node number is read as digits in base points: with 12 points node 14 is index 2 on
        // input 0 and index 1 on input 1.
        uint64_t rest = j;
        for (uint32_t k = 0; k < inputs; ++k) {
            in[k] = minimum + m_step * double(rest % points);
            rest /= points;
        }
        Evaluate(in, grid + j * outputs);
    }
    m_grid = grid;
    m_valueCount = nodes * outputs;
    return true;
}

void MultiLinearInterpolation::Interpolate(const double* in, double* out) const
{
    if (!m_grid) {
        for (uint32_t o = 0; o < m_outputs; ++o)
            out[o] = m_minimum;
        return;
    }
    double fraction[kMaxInputs];
    uint64_t stride[kMaxInputs];
    uint64_t base = 0;
    uint64_t axisStride = m_outputs;
    for (uint32_t k = 0; k < m_inputs; ++k) {
        const double f = in[k] - m_minimum;
        uint64_t index;
        double part;
        if (!(f > 0)) {  // also NaN
            index = 0;
            part = 0;
        } else if (f >= m_range) {
            index = m_points - 1;
            part = 0;
        } else {
            // With 12 points over 0..255 the step is 23.18, so an input of 100 lies at 4.31: node
            // 4, fraction 0.31.
            const double position = f / m_step;
            const double whole = std::floor(position);
            index = uint64_t(whole);
            part = position - whole;
            // Rounding in the division can reach the last node, which has no upper neighbour.
            if (index >= m_points - 1) {
                index = m_points - 1;
                part = 0;
            }
        }
        fraction[k] = part;
        stride[k] = axisStride;
        base += index * axisStride;
        axisStride *= m_points;
    }
    for (uint32_t o = 0; o < m_outputs; ++o)
        out[o] = 0;
    const uint32_t corners = 1u << m_inputs;
    for (uint32_t c = 0; c < corners; ++c) {
        double weight = 1;
        uint64_t offset = 0;
        for (uint32_t k = 0; k < m_inputs; ++k) {
            // Bit k of the corner number picks the upper node on axis k; four inputs make 16
            // corners whose weights add up to 1.
            if (c & (1u << k)) {
                weight *= fraction[k];
                offset += stride[k];
            } else {
                weight *= 1 - fraction[k];
            }
        }
        // Corners beyond the last node have weight 0 and are skipped here before their address is
        // formed.
        if (weight < 1e-8 || base + offset + m_outputs > m_valueCount)
            continue;
        const double* node = m_grid + base + offset;
        for (uint32_t o = 0; o < m_outputs; ++o)
            out[o] += weight * node[o];
    }
}

namespace qmPluginFrame {

void CmykProfileInterpolation::SetConversion(const HostColorServicesInfo& info, int inputBits, int outputBits)
{
    m_info = info;
    m_inputBits = inputBits;
    m_outputBits = outputBits;
}

void CmykProfileInterpolation::Evaluate(const double* cmyk, double* rgb)
{
    HostColorServicesInfo info = m_info;
    for (int k = 0; k < 4; ++k) {
        // Nodes fall between whole values; truncating them would bias every node towards less ink.
        const int value = int(cmyk[k] + 0.5);
        // 32768 becomes 255 and 16384 becomes 127.
        info.components[k] = int16_t(m_inputBits == 16 ? (value * 255) >> 15 : value);
    }
    if (m_services)
        m_services(&info);
    for (int k = 0; k < 3; ++k) {
        const int value = info.components[k];
        // The way back to the host's range: 255 * 32897 >> 8 is 32768.
        rgb[k] = m_outputBits == 16 ? double((value * 32897) >> 8) : double(value);
    }
}

}  // namespace qmPluginFrame
