// Evaluations per second of the built-in network shape (49-24-24-24-24-24-1) on one thread: the
// network's Forward beside a plain evaluation of the same weights with std::exp, in the same run,
// so the ratio shows what the table and the loop layout win over the obvious code. Then ForwardBatch
// on each kernel the processor has, in batches of one block, of 1000 windows (whose inputs stay in the
// second-level cache) and of the 8000 windows a row pair of a 1000-pixel-wide image asks for, on 1 and
// 8 threads with a network each: "windows/s" counts all threads, "per thread" one. Last, eight
// networks sharing each batch, as the processor enlarger runs them.
#include "neural/builtin_network.h"
#include "neural/neural_network.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kInputVectors = 64;

// Inputs like an image's: values in [0, 1) that change from vector to vector.
std::vector<double> MakeInputs(size_t inputs)
{
    std::vector<double> values(kInputVectors * inputs);
    uint32_t seed = 12345;
    for (double& value : values) {
        seed = seed * 1664525u + 1013904223u;
        value = double(seed >> 8) / double(1u << 24);
    }
    return values;
}

// The obvious evaluation: one neuron after the other, the exact logistic.
class PlainNetwork {
public:
    explicit PlainNetwork(const NeuralNetwork& network)
    {
        for (int32_t i = 0; i < network.GetLayerCount(); i++)
            m_sizes.push_back(size_t(network.GetLayerSize(i)));
        m_weights.resize(m_sizes.size());
        m_biases.resize(m_sizes.size());
        m_activations.resize(m_sizes.size());
        for (size_t i = 0; i < m_sizes.size(); i++) {
            m_activations[i].resize(m_sizes[i]);
            if (i == 0)
                continue;
            for (size_t j = 0; j < m_sizes[i]; j++) {
                const double* w = network.GetWeights(int32_t(i), int32_t(j));
                m_weights[i].insert(m_weights[i].end(), w, w + m_sizes[i - 1]);
                m_biases[i].push_back(network.GetBias(int32_t(i), int32_t(j)));
            }
        }
    }

    const double* Forward(const double* input)
    {
        std::copy(input, input + m_sizes[0], m_activations[0].begin());
        for (size_t i = 1; i < m_sizes.size(); i++) {
            const size_t inputs = m_sizes[i - 1];
            for (size_t j = 0; j < m_sizes[i]; j++) {
                double sum = 0.0;
                for (size_t k = 0; k < inputs; k++)
                    sum += m_activations[i - 1][k] * m_weights[i][j * inputs + k];
                m_activations[i][j] = 1.0 / (1.0 + std::exp(-(m_biases[i][j] + sum)));
            }
        }
        return m_activations.back().data();
    }

private:
    std::vector<size_t> m_sizes;
    std::vector<std::vector<double>> m_weights;
    std::vector<std::vector<double>> m_biases;
    std::vector<std::vector<double>> m_activations;
};

template <class Network>
void Evaluate(benchmark::State& state, Network& network, size_t inputs)
{
    const std::vector<double> values = MakeInputs(inputs);
    int v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(network.Forward(&values[size_t(v) * inputs]));
        v = (v + 1) % kInputVectors;
    }
    state.counters["evaluations/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Forward(benchmark::State& state)
{
    std::unique_ptr<NeuralNetwork> network(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
    Evaluate(state, *network, network->GetInputCount());
}

void BM_PlainForwardWithExp(benchmark::State& state)
{
    std::unique_ptr<NeuralNetwork> network(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
    PlainNetwork plain(*network);
    Evaluate(state, plain, network->GetInputCount());
}

void BM_ForwardEachThread(benchmark::State& state)
{
    std::unique_ptr<NeuralNetwork> network(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
    Evaluate(state, *network, network->GetInputCount());
    state.counters["per thread"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kAvgThreadsRate);
}

// Arguments: the kernel (0 portable, 1 AVX2 with FMA, 2 AVX-512 with FMA) and the windows per call.
void BM_ForwardBatch(benchmark::State& state)
{
    const auto kernel = NeuralNetwork::BatchKernel(state.range(0));
    if (!NeuralNetwork::IsBatchKernelSupported(kernel)) {
        state.SkipWithError("the processor lacks this kernel");
        return;
    }
    const size_t windows = size_t(state.range(1));
    std::unique_ptr<NeuralNetwork> network(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
    const size_t inputs = network->GetInputCount();
    const std::vector<double> values = MakeInputs(inputs);
    std::vector<float> batch(windows * inputs);
    for (size_t n = 0; n < batch.size(); n++)
        batch[n] = float(values[n % values.size()]);
    std::vector<float> outputs(windows * network->GetOutputCount());
    for (auto _ : state) {
        network->ForwardBatchOn(kernel, batch.data(), inputs, windows, outputs.data());
        benchmark::DoNotOptimize(outputs.data());
        benchmark::ClobberMemory();
    }
    const double evaluated = double(state.iterations()) * double(windows);
    state.counters["windows/s"] = benchmark::Counter(evaluated, benchmark::Counter::kIsRate);
    state.counters["per thread"] = benchmark::Counter(evaluated, benchmark::Counter::kAvgThreadsRate);
}

// The processor enlarger's first pass: eight networks (one per mirror and transpose, their first
// layers rearranged) over the 1000 normalised windows of a row pair, sharing each turned-over block.
// "windows/s" counts evaluations, eight per window.
void BM_ForwardBatchShared(benchmark::State& state)
{
    constexpr size_t kNetworks = 8;
    constexpr size_t kWindows = 1000;
    std::vector<std::unique_ptr<NeuralNetwork>> owned;
    std::vector<NeuralNetwork*> networks;
    for (size_t n = 0; n < kNetworks; n++) {
        owned.emplace_back(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
        std::vector<int32_t> order(owned.back()->GetInputCount());
        for (size_t k = 0; k < order.size(); k++)
            order[k] = int32_t((k + 7 * n) % order.size());
        owned.back()->PermuteInputs(order.data());
        networks.push_back(owned.back().get());
    }
    const size_t inputs = networks[0]->GetInputCount();
    const std::vector<double> values = MakeInputs(inputs);
    std::vector<float> batch(kWindows * inputs);
    for (size_t n = 0; n < batch.size(); n++)
        batch[n] = float(values[n % values.size()]);
    std::vector<float> outputs(kWindows * kNetworks);
    for (auto _ : state) {
        NeuralNetwork::ForwardBatchShared(networks.data(), kNetworks, batch.data(), inputs, kWindows, outputs.data());
        benchmark::DoNotOptimize(outputs.data());
        benchmark::ClobberMemory();
    }
    const double evaluated = double(state.iterations()) * double(kWindows * kNetworks);
    state.counters["windows/s"] = benchmark::Counter(evaluated, benchmark::Counter::kIsRate);
    state.counters["per thread"] = benchmark::Counter(evaluated, benchmark::Counter::kAvgThreadsRate);
}

}  // namespace

BENCHMARK(BM_Forward);
BENCHMARK(BM_PlainForwardWithExp);
BENCHMARK(BM_ForwardEachThread)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ForwardBatch)
    ->ArgNames({"kernel", "windows"})
    ->ArgsProduct({{0, 1, 2}, {16, 1000, 8000}})
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(BM_ForwardBatchShared)->Threads(1)->Threads(8)->UseRealTime();
