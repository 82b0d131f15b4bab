/*
 * Evaluates the enlarger's windows with processor networks owned by the instance.
 * PrepareEvaluation loads one plain network and eight with permuted inputs, and must succeed
 * before either evaluation method, as both use those networks unchecked. EvaluatePositionWindows
 * feeds the same normalised windows to the permuted networks, so no mirrored copies are made.
 */
#include "filters/neural/neural_enlarge_cpu.h"

#include "filters/filter_factory.h"
#include "neural/neural_network.h"

const char kNeuralEnlargeCpuDescription[] =
    "\x01id\x02" "0xA007\x01overpartition\x01name\x02" "Adaptive Scaling\x01params\x02"
    "opt Type; items=CPU Only|CPU+GPU; def=0;int OptimalParallelism; def=1024; min=0; max=1073741824;"
    "int MinimalParallelism; def=16; min=0; max=1073741824;int ChunkSize; def=512; min=0; max=1073741824;"
    "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "
    "double sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; "
    "int destWidth; min=0; max=-1; int destHeight; min=0; max=-1;";

GfxFilter* CreateNeuralEnlargeCpu(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<NeuralEnlargeCpu>(host, threadIndex);
}

NeuralEnlargeCpu::NeuralEnlargeCpu() : NeuralEnlargeBase(kFlatRange) {}
NeuralEnlargeCpu::~NeuralEnlargeCpu() = default;

bool NeuralEnlargeCpu::PrepareEvaluation(const ScalerMapping&)
{
    // A run prepares once per partition; the networks of the last Prepare serve again while the same
    // weights are asked for, instead of being loaded nine at a time for every block.
    const uint8_t* blob = NetworkBlobInUse();
    // Compares addresses, not contents: new weights written into the same buffer would not be
    // reloaded.
    if (m_network && blob == m_loadedBlob)
        return true;
    // Cleared first, so that after a partial load the next Prepare loads everything again.
    m_loadedBlob = nullptr;
    m_network.reset(LoadProcessorNetwork());
    bool loaded = m_network != nullptr;
    for (int v = 0; v < 8; ++v) {
        m_variants[v].reset(LoadProcessorNetwork());
        if (m_variants[v])
            m_variants[v]->PermuteInputs(VariantOrder(v, true));
        else
            loaded = false;
    }
    if (loaded)
        m_loadedBlob = blob;
    return loaded;
}

bool NeuralEnlargeCpu::EvaluateWindows(const float* windows, size_t count, float* outputs)
{
    EvaluateOnProcessor(*m_network, windows, count, outputs);
    return true;
}

bool NeuralEnlargeCpu::EvaluatePositionWindows(const float* windows, size_t count, bool firstPass, float* outputs)
{
    const int perPosition = WindowsPerPosition(firstPass);
    NeuralNetwork* networks[8];
    // First-pass order puts each mirrored window's transpose right after it, so the untransposed
    // ones a second pass needs sit at even indices: v = 3 takes network 6.
    for (int v = 0; v < perPosition; ++v)
        networks[v] = m_variants[firstPass ? v : 2 * v].get();
    // Writes perPosition outputs per window, so outputs must hold count * perPosition floats: 80
    // for 10 first-pass windows.
    NeuralNetwork::ForwardBatchShared(networks, size_t(perPosition), windows, kWindowSize, count, outputs);
    return true;
}
