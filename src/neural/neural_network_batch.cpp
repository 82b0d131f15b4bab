// NeuralNetwork's batch evaluation: the float copy of the weights, the choice of instruction set, and
// the block loop (batch_kernel.h) compiled once for any processor, once for AVX2 with FMA and once for
// AVX-512 with FMA.
#include "neural/neural_network.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MAGNORA_BATCH_AVX2 1
#endif

namespace {

// What the block loop needs of the network; the scratch blocks are aligned for whole-vector access.
struct BatchPlan {
    int32_t layerCount;
    const int32_t* sizes;
    const float* weights;
    const size_t* offsets;
    // The inputs turned over, then two blocks the layers take turns in.
    float* scratch[3];
};

// Networks evaluated on one turned-over block at a time; more are taken in groups of this many.
constexpr size_t kMaxSharedPlans = 8;

// Vectors per block of the widest kernel; the scratch is sized for it.
constexpr size_t kMaxBlock = 32;
constexpr size_t kScratchAlignment = 64;

namespace portable_kernel {
struct Lanes {
    static constexpr int kWidth = 4;
    typedef float V __attribute__((vector_size(16), may_alias));
    typedef uint32_t U __attribute__((vector_size(16)));
    static V Splat(float x) { return V{x, x, x, x}; }
    static V MulAdd(V a, V b, V c) { return a * b + c; }
    // The smaller, or b when either is NaN.
    static V MinOrSecond(V a, V b) { return a < b ? a : b; }
    // 2^(j / 8), j the lowest three bits of each lane. Lane by lane: a shuffle by a variable mask
    // has no instruction here and came out twice as slow.
    static V TwoToEighths(U bits)
    {
        static const float kTable[8] = {1.0f,         1.090507746f, 1.189207077f, 1.296839595f,
                                        1.414213538f, 1.542210817f, 1.681792855f, 1.834008098f};
        return V{kTable[bits[0] & 7u], kTable[bits[1] & 7u], kTable[bits[2] & 7u], kTable[bits[3] & 7u]};
    }
    // Value i of row r (rows stride floats apart) to value r of row i (rows targetStride apart).
    static void Transpose8(const float* source, size_t stride, float* target, size_t targetStride)
    {
        for (size_t r = 0; r < 8; r++)
            for (size_t i = 0; i < 8; i++)
                target[i * targetStride + r] = source[r * stride + i];
    }
};
#include "neural/batch_kernel.h"
static_assert(kBlock <= kMaxBlock, "the scratch holds a block");
}  // namespace portable_kernel

#ifdef MAGNORA_BATCH_AVX2
// Everything in here may use AVX2 and FMA; it only runs once the processor said it has them. Clang
// ignores GCC's target pragma and takes the same request as an attribute of every function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace avx2_kernel {
struct Lanes {
    static constexpr int kWidth = 8;
    typedef float V __attribute__((vector_size(32), may_alias));
    typedef uint32_t U __attribute__((vector_size(32)));
    static V Splat(float x) { return _mm256_set1_ps(x); }
    static V MulAdd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
    static V MinOrSecond(V a, V b) { return _mm256_min_ps(a, b); }
    static V TwoToEighths(U bits)
    {
        const __m256 table = _mm256_setr_ps(1.0f, 1.090507746f, 1.189207077f, 1.296839595f, 1.414213538f,
                                            1.542210817f, 1.681792855f, 1.834008098f);
        // Only the lowest three bits of each index count.
        return _mm256_permutevar8x32_ps(table, __m256i(bits));
    }
    static void Transpose8(const float* source, size_t stride, float* target, size_t targetStride)
    {
        __m256 row[8], pair[8], quad[8];
        for (size_t r = 0; r < 8; r++)
            row[r] = _mm256_loadu_ps(source + r * stride);
        for (int r = 0; r < 8; r += 2) {
            pair[r] = _mm256_unpacklo_ps(row[r], row[r + 1]);
            pair[r + 1] = _mm256_unpackhi_ps(row[r], row[r + 1]);
        }
        for (int r = 0; r < 8; r += 4) {
            quad[r] = _mm256_shuffle_ps(pair[r], pair[r + 2], 0x44);
            quad[r + 1] = _mm256_shuffle_ps(pair[r], pair[r + 2], 0xee);
            quad[r + 2] = _mm256_shuffle_ps(pair[r + 1], pair[r + 3], 0x44);
            quad[r + 3] = _mm256_shuffle_ps(pair[r + 1], pair[r + 3], 0xee);
        }
        for (int i = 0; i < 4; i++) {
            _mm256_storeu_ps(target + size_t(i) * targetStride, _mm256_permute2f128_ps(quad[i], quad[i + 4], 0x20));
            _mm256_storeu_ps(target + size_t(i + 4) * targetStride, _mm256_permute2f128_ps(quad[i], quad[i + 4], 0x31));
        }
    }
};
#include "neural/batch_kernel.h"
static_assert(kBlock <= kMaxBlock, "the scratch holds a block");
}  // namespace avx2_kernel
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#ifdef MAGNORA_BATCH_AVX2
// The same steps on sixteen lanes: every lane meets the operations of the AVX2 kernel in the same
// order (fused multiply-adds where it fuses them, the same table, an exact division), so a vector's
// result has the AVX2 kernel's bits; only the blocks are twice as wide.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx2,fma")
// GCC 12's AVX-512 headers fill their unused merge operands with a self-initialised value, which its
// own uninitialised-use check then reports at every call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace avx512_kernel {
struct Lanes {
    static constexpr int kWidth = 16;
    typedef float V __attribute__((vector_size(64), may_alias));
    typedef uint32_t U __attribute__((vector_size(64)));
    static V Splat(float x) { return _mm512_set1_ps(x); }
    static V MulAdd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
    static V MinOrSecond(V a, V b) { return _mm512_min_ps(a, b); }
    static V TwoToEighths(U bits)
    {
        // The permutation reads four bits of each index: the table twice over leaves only three counting.
        const __m512 table = _mm512_setr_ps(1.0f, 1.090507746f, 1.189207077f, 1.296839595f, 1.414213538f,
                                            1.542210817f, 1.681792855f, 1.834008098f, 1.0f, 1.090507746f,
                                            1.189207077f, 1.296839595f, 1.414213538f, 1.542210817f,
                                            1.681792855f, 1.834008098f);
        return _mm512_permutexvar_ps(__m512i(bits), table);
    }
    static void Transpose8(const float* source, size_t stride, float* target, size_t targetStride)
    {
        avx2_kernel::Lanes::Transpose8(source, stride, target, targetStride);
    }
};
#include "neural/batch_kernel.h"
static_assert(kBlock <= kMaxBlock, "the scratch holds a block");
}  // namespace avx512_kernel
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif
#endif

bool ProcessorHas(NeuralNetwork::BatchKernel kernel)
{
    using Kernel = NeuralNetwork::BatchKernel;
    if (kernel == Kernel::Portable)
        return true;
#ifdef MAGNORA_BATCH_AVX2
    __builtin_cpu_init();
    const bool avx2Fma = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (kernel == Kernel::Avx2Fma)
        return avx2Fma;
    if (kernel == Kernel::Avx512Fma)
        return avx2Fma && __builtin_cpu_supports("avx512f");
#endif
    return false;
}

NeuralNetwork::BatchKernel ChooseBatchKernel()
{
    using Kernel = NeuralNetwork::BatchKernel;
    for (Kernel kernel : {Kernel::Avx512Fma, Kernel::Avx2Fma})
        if (ProcessorHas(kernel))
            return kernel;
    return Kernel::Portable;
}

}  // namespace

NeuralNetwork::BatchKernel NeuralNetwork::GetBatchKernel()
{
    // Once per process, so that every thread's results carry the same bits.
    static const BatchKernel kernel = ChooseBatchKernel();
    return kernel;
}

bool NeuralNetwork::IsBatchKernelSupported(BatchKernel kernel)
{
    static const bool supported[] = {ProcessorHas(BatchKernel::Portable), ProcessorHas(BatchKernel::Avx2Fma),
                                     ProcessorHas(BatchKernel::Avx512Fma)};
    const size_t index = size_t(kernel);
    return index < sizeof supported / sizeof supported[0] && supported[index];
}

void NeuralNetwork::ArrangeBatchWeights()
{
    const size_t layers = m_layerCount > 0 ? size_t(m_layerCount) : 0;
    m_batchOffsets.assign(layers, 0);
    size_t total = 0;
    size_t widest = 0;
    for (size_t i = 0; i < layers; i++) {
        const size_t neurons = size_t(m_layerSizes[i]);
        widest = std::max(widest, neurons);
        if (i == 0)
            continue;
        m_batchOffsets[i] = total;
        total += (size_t(m_layerSizes[i - 1]) + 1) * neurons;
    }
    // Same sizes after training or loading into the same shape: no new allocation.
    m_batchWeights.resize(total);
    for (size_t i = 1; i < layers; i++) {
        const size_t inputs = size_t(m_layerSizes[i - 1]);
        const size_t neurons = size_t(m_layerSizes[i]);
        float* arranged = &m_batchWeights[m_batchOffsets[i]];
        for (size_t j = 0; j < neurons; j++) {
            for (size_t k = 0; k < inputs; k++)
                arranged[k * neurons + j] = float(m_weights[i][j * inputs + k]);
            arranged[inputs * neurons + j] = float(m_biases[i][j]);
        }
    }
    m_batchScratch.resize(3 * widest * kMaxBlock + kScratchAlignment / sizeof(float));
    m_batchWeightsReady = true;
}

void NeuralNetwork::ForwardBatch(const float* inputs, size_t inputStride, size_t count, float* outputs)
{
    ForwardBatchOn(GetBatchKernel(), inputs, inputStride, count, outputs);
}

bool NeuralNetwork::ForwardBatchOn(BatchKernel kernel, const float* inputs, size_t inputStride, size_t count,
                                   float* outputs)
{
    NeuralNetwork* self = this;
    return ForwardBatchShared(kernel, &self, 1, inputs, inputStride, count, outputs);
}

bool NeuralNetwork::ForwardBatchShared(NeuralNetwork* const* networks, size_t networkCount, const float* inputs,
                                       size_t inputStride, size_t count, float* outputs)
{
    return ForwardBatchShared(GetBatchKernel(), networks, networkCount, inputs, inputStride, count, outputs);
}

bool NeuralNetwork::ForwardBatchShared(BatchKernel kernel, NeuralNetwork* const* networks, size_t networkCount,
                                       const float* inputs, size_t inputStride, size_t count, float* outputs)
{
    if (!IsBatchKernelSupported(kernel) || networkCount == 0 || !networks || !networks[0])
        return false;
    const NeuralNetwork& shape = *networks[0];
    for (size_t n = 1; n < networkCount; n++)
        if (!networks[n] || networks[n]->m_layerSizes != shape.m_layerSizes)
            return false;
    if (count == 0 || shape.m_layerCount < 1)
        return true;
    for (size_t n = 0; n < networkCount; n++)
        if (!networks[n]->m_batchWeightsReady)
            networks[n]->ArrangeBatchWeights();

    const uintptr_t address = reinterpret_cast<uintptr_t>(shape.m_batchScratch.data());
    float* first = reinterpret_cast<float*>((address + kScratchAlignment - 1) & ~uintptr_t(kScratchAlignment - 1));
    // Each block is a whole number of aligned vectors, so the next starts aligned too.
    const size_t blockFloats = size_t(*std::max_element(shape.m_layerSizes.begin(), shape.m_layerSizes.end())) * kMaxBlock;
    const size_t outputCount = size_t(shape.m_layerSizes[size_t(shape.m_layerCount) - 1]);
    const size_t outputStride = networkCount * outputCount;
    for (size_t group = 0; group < networkCount; group += kMaxSharedPlans) {
        const size_t planCount = std::min(networkCount - group, kMaxSharedPlans);
        BatchPlan plans[kMaxSharedPlans];
        for (size_t p = 0; p < planCount; p++) {
            const NeuralNetwork& network = *networks[group + p];
            plans[p] = BatchPlan{network.m_layerCount, network.m_layerSizes.data(), network.m_batchWeights.data(),
                                 network.m_batchOffsets.data(), {first, first + blockFloats, first + 2 * blockFloats}};
        }
        float* groupOutputs = outputs + group * outputCount;
#ifdef MAGNORA_BATCH_AVX2
        if (kernel == BatchKernel::Avx512Fma) {
            avx512_kernel::Evaluate(plans, planCount, inputs, inputStride, count, groupOutputs, outputStride);
            continue;
        }
        if (kernel == BatchKernel::Avx2Fma) {
            avx2_kernel::Evaluate(plans, planCount, inputs, inputStride, count, groupOutputs, outputStride);
            continue;
        }
#endif
        portable_kernel::Evaluate(plans, planCount, inputs, inputStride, count, groupOutputs, outputStride);
    }
    return true;
}
