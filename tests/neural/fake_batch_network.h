// FakeBatchNetwork: a device network for tests that evaluates its batch buffer on the processor.
// It keeps a device network's batch rules (capacity and count rounded to whole steps within the
// optimal and minimal parallelism, the inputs at the stride and the outputs compacted in the same
// buffer) and can fail every Nth RunBatch, leaving -1 where the outputs belong.
// One thread at a time, like a device network; the run counters may be read from any thread.
#pragma once

#include "neural/neural_network.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

class FakeBatchNetwork : public NeuralNetwork {
public:
    static constexpr float kFailedOutput = -1.0f;

    FakeBatchNetwork(int32_t optimal, int32_t minimal, int32_t step, int32_t failEvery = 0)
        : m_optimal(optimal), m_minimal(minimal), m_step(step), m_failEvery(failEvery),
          m_capacity(uint32_t(optimal)), m_count(optimal)
    {
    }

    void Create(int32_t layerCount, const int32_t* sizes, uint32_t seed, double learningRate,
                double momentum) override
    {
        NeuralNetwork::Create(layerCount, sizes, seed, learningRate, momentum);
        m_stride = (*std::max_element(sizes, sizes + layerCount) + 15) / 16 * 16;
        m_buffer.assign(size_t(m_capacity) * m_stride, 0.0f);
    }

    uint32_t GetBatchCapacity() override { return m_capacity; }
    uint32_t GetMaxParallelism() override { return uint32_t(m_optimal); }
    uint32_t GetMinParallelism() override { return uint32_t(m_minimal); }
    float* GetInputBuffer() override { return m_buffer.data(); }
    float* GetOutputBuffer() override { return m_buffer.data(); }
    uint32_t GetInputStride() override { return m_stride; }
    int32_t GetBatchCount() override { return m_count; }

    void SetBatchCapacity(int32_t n) override
    {
        int32_t r = RoundUpToStep(n);
        while (r > m_optimal)
            r -= m_step;
        while (r < m_minimal)
            r += m_step;
        if (uint32_t(r) == m_capacity)
            return;
        m_capacity = uint32_t(r);
        m_count = r;
        m_buffer.assign(size_t(m_capacity) * m_stride, 0.0f);
    }

    void SetBatchCount(int32_t n) override
    {
        m_requested = n;
        int32_t r = RoundUpToStep(n);
        while (r < m_minimal)
            r += m_step;
        while (r > int32_t(m_capacity))
            r -= m_step;
        m_count = r;
    }

    bool RunBatch() override
    {
        const int32_t batch = ++m_batches;
        // Items past the ones asked for are ignored by contract; skipping them keeps tests fast.
        const size_t items = size_t(std::max(std::min(m_requested, m_count), 0));
        const size_t outputCount = GetOutputCount();
        if (m_failEvery > 0 && batch % m_failEvery == 0) {
            std::fill(m_buffer.begin(), m_buffer.begin() + items * outputCount, kFailedOutput);
            m_failures++;
            return false;
        }
        // Outputs land at or before their own input, never on an input still to be read.
        for (size_t v = 0; v < items; v++) {
            const double* result = Forward(&m_buffer[v * m_stride]);
            for (size_t k = 0; k < outputCount; k++)
                m_buffer[v * outputCount + k] = float(result[k]);
        }
        return true;
    }

    int32_t GetBatchesRun() const { return m_batches.load(); }
    int32_t GetFailures() const { return m_failures.load(); }

private:
    int32_t RoundUpToStep(int32_t n) const { return (n + m_step - 1) / m_step * m_step; }

    int32_t m_optimal;
    int32_t m_minimal;
    int32_t m_step;
    int32_t m_failEvery;
    uint32_t m_capacity;
    int32_t m_count;
    int32_t m_requested = 0;
    uint32_t m_stride = 0;
    std::vector<float> m_buffer;
    std::atomic<int32_t> m_batches{0};
    std::atomic<int32_t> m_failures{0};
};
