// NeuralEnlargeCpu: the processor enlarger ("Adaptive Scaling", 0xA007): the shared enlargement of
// NeuralEnlargeBase with every window evaluated by the instance's own network on its thread. Windows
// too flat to matter (range below 2e-5) copy their centre and are never evaluated.
// The mirrored and transposed windows of a position are never written out: one network per variant,
// its first layer's weights rearranged to match, reads the normalised window as it stands.
// Threads: one thread per instance; each instance owns its networks, and the instances of a run share
// nothing. Ownership: the networks are loaded by the first Prepare and again by one that finds
// other weights in use (SetNetworkBlob), and kept until then or the destructor. Failure: as the base;
// the evaluation itself cannot fail.
#pragma once

#include <memory>

#include "filters/neural/neural_enlarge_base.h"

class NeuralNetwork;

extern const char kNeuralEnlargeCpuDescription[];
GfxFilter* CreateNeuralEnlargeCpu(GfxFilterHost* host, int threadIndex);

class NeuralEnlargeCpu : public NeuralEnlargeBase {
public:
    NeuralEnlargeCpu();
    ~NeuralEnlargeCpu() override;

protected:
    bool PrepareEvaluation(const ScalerMapping& mapping) override;
    void FinishEvaluation() override {}
    // The one place the processor network is asked, so a batching network replaces the loop here.
    bool EvaluateWindows(const float* windows, size_t count, float* outputs) override;
    bool EvaluatePositionWindows(const float* windows, size_t count, bool firstPass, float* outputs) override;

private:
    std::unique_ptr<NeuralNetwork> m_network;
    // Per variant of a first pass (a second pass uses the even ones), the network that reads the
    // normalised window as if it were that variant.
    std::unique_ptr<NeuralNetwork> m_variants[8];
    // The blob the networks above were loaded from; null when they are to be loaded again.
    const uint8_t* m_loadedBlob = nullptr;
};
