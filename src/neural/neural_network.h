// The fully connected feed-forward network with a logistic activation after the input layer: the
// interface NeuralNetworkBase, the processor network NeuralNetwork and LoadNeuralNetwork, its blob reader.
// One thread per network at a time (Forward, ForwardBatch and TrainSample write its activations and
// scratch); each user keeps its own. The network owns its arrays; Forward's result is its own until
// the next Forward or TrainSample. Create comes first, once per object.
// The blob is trusted: LoadNeuralNetwork checks no version, count or length, so whoever takes blobs
// from outside checks them first (IsNeuralNetworkBlobWhole). Nothing reports failures; allocation
// failure is not caught.
// Deterministic: the same weights and input give the same output bits on every thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class IxaFile;

class NeuralNetworkBase {
public:
    virtual ~NeuralNetworkBase() = default;

    // One back-propagation step towards target (GetOutputCount() values) for input (GetInputCount()).
    virtual void TrainSample(const double* input, const double* target) = 0;
    // The output layer's activations for one input vector.
    virtual const double* Forward(const double* input) = 0;
    virtual const double* Forward(const float* input) = 0;

    // Batches: devices evaluate many input vectors per run; the processor network only one.
    virtual uint32_t GetBatchCapacity() = 0;
    virtual uint32_t GetMaxParallelism() = 0;
    virtual uint32_t GetMinParallelism() = 0;
    virtual float* GetInputBuffer() = 0;
    // Floats between the starts of consecutive input vectors in the input buffer.
    virtual uint32_t GetInputStride() = 0;
    virtual float* GetOutputBuffer() = 0;
    virtual bool RunBatch() = 0;

    // Shapes the network (sizes[0] inputs, sizes[layerCount - 1] outputs) with weights drawn from seed.
    virtual void Create(int32_t layerCount, const int32_t* sizes, uint32_t seed, double learningRate,
                        double momentum) = 0;
    // Writes the weight blob (its length field first) to destination unless it is null; returns the
    // blob's size in bytes, length field included.
    virtual uint32_t Serialise(uint8_t* destination) = 0;
    // Called once the weights changed (loaded or trained), so copies elsewhere can follow.
    virtual void AfterLoad() = 0;

    virtual uint32_t GetInputCount() = 0;
    virtual uint32_t GetOutputCount() = 0;
    virtual void SetBatchCapacity(int32_t count) = 0;
    virtual void SetBatchCount(int32_t count) = 0;
    // The vectors the next RunBatch evaluates. A device may round the count SetBatchCount asked for
    // to its own granularity, even below it, so whoever fills a batch checks what was really run.
    virtual int32_t GetBatchCount() = 0;
};

class NeuralNetwork : public NeuralNetworkBase {
public:
    // The seed LoadNeuralNetwork shapes networks with before their weights are read over the draws.
    static constexpr uint32_t kLoadSeed = 0x12345678u;
    // The sigmoid table every network uses.
    static constexpr int32_t kSigmoidSteps = 50000;
    static constexpr double kSigmoidRange = 40.0;

    NeuralNetwork() = default;
    NeuralNetwork(const NeuralNetwork&) = delete;
    NeuralNetwork& operator=(const NeuralNetwork&) = delete;

    void TrainSample(const double* input, const double* target) override;
    const double* Forward(const double* input) override;
    const double* Forward(const float* input) override;

    // Evaluates count input vectors in single precision: vector v's GetInputCount() values start at
    // inputs + v * inputStride, its GetOutputCount() results go to outputs + v * GetOutputCount().
    // Agrees with Forward within about 1e-5. A vector's result bits depend only on the weights and its
    // own values, never on its place in the batch, the batch's size or the thread, so an image comes out
    // the same however its rows are shared out. The first call after the weights change arranges a
    // float copy of them; later calls allocate nothing.
    void ForwardBatch(const float* inputs, size_t inputStride, size_t count, float* outputs);

    // The instruction sets batches run on. The process picks the widest the processor has on first use
    // and keeps it. The portable kernel's results differ from the other two in the last bits; the
    // AVX-512 kernel gives the AVX2 kernel's bits, on vectors twice as wide.
    enum class BatchKernel { Portable, Avx2Fma, Avx512Fma };
    static BatchKernel GetBatchKernel();
    // Whether this processor can run the kernel.
    static bool IsBatchKernelSupported(BatchKernel kernel);
    // ForwardBatch on a named kernel, for tests and benchmarks of the one this processor does not
    // pick; false, with nothing written, when the processor lacks it.
    bool ForwardBatchOn(BatchKernel kernel, const float* inputs, size_t inputStride, size_t count,
                        float* outputs);
    // ForwardBatch of several networks of one shape over the same inputs, which are then arranged for
    // the kernel once for all of them: vector v's results of networks[n] go to
    // outputs + (v * networkCount + n) * GetOutputCount(), with the bits ForwardBatch gives. The
    // scratch of networks[0] is used, so none of the networks may be in use elsewhere meanwhile. False,
    // with nothing written, when a network is missing or the shapes differ (or the kernel is missing).
    static bool ForwardBatchShared(NeuralNetwork* const* networks, size_t networkCount, const float* inputs,
                                   size_t inputStride, size_t count, float* outputs);
    static bool ForwardBatchShared(BatchKernel kernel, NeuralNetwork* const* networks, size_t networkCount,
                                   const float* inputs, size_t inputStride, size_t count, float* outputs);

    // Rearranges the first layer's weights (and their last changes) so that Forward(x) gives what it
    // gave before for the input y with y[k] = x[order[k]]: one network then evaluates a fixed mirror or
    // transpose of each window without the rearranged copy being made. order holds GetInputCount()
    // entries; false, with nothing changed, unless it is a permutation of 0 .. GetInputCount() - 1 and
    // the network has a layer after the input.
    bool PermuteInputs(const int32_t* order);

    uint32_t GetBatchCapacity() override { return 1; }
    uint32_t GetMaxParallelism() override { return 1; }
    uint32_t GetMinParallelism() override { return 1; }
    float* GetInputBuffer() override { return nullptr; }
    uint32_t GetInputStride() override { return 0; }
    float* GetOutputBuffer() override { return nullptr; }
    bool RunBatch() override { return false; }
    void Create(int32_t layerCount, const int32_t* sizes, uint32_t seed, double learningRate,
                double momentum) override;
    uint32_t Serialise(uint8_t* destination) override;
    void AfterLoad() override { m_batchWeightsReady = false; }
    uint32_t GetInputCount() override { return uint32_t(m_layerSizes[0]); }
    uint32_t GetOutputCount() override { return uint32_t(m_layerSizes[m_layerCount - 1]); }
    void SetBatchCapacity(int32_t count) override {}
    void SetBatchCount(int32_t count) override {}
    int32_t GetBatchCount() override { return 1; }

    // Read access for derived networks that copy the weights elsewhere, and for tests. Layers count
    // from 0 (the input); weights and biases exist for layers 1 .. count - 1.
    int32_t GetLayerCount() const { return m_layerCount; }
    int32_t GetLayerSize(int32_t layer) const { return m_layerSizes[layer]; }
    double GetLearningRate() const { return m_learningRate; }
    double GetMomentum() const { return m_momentum; }
    // The GetLayerSize(layer - 1) weights into neuron j of the layer, from neuron 0 of the layer before on.
    const double* GetWeights(int32_t layer, int32_t j) const
    {
        return &m_weights[layer][size_t(j) * m_layerSizes[layer - 1]];
    }
    double GetBias(int32_t layer, int32_t j) const { return m_biases[layer][j]; }
    const double* GetWeightChanges(int32_t layer, int32_t j) const
    {
        return &m_weightChanges[layer][size_t(j) * m_layerSizes[layer - 1]];
    }
    double GetBiasChange(int32_t layer, int32_t j) const { return m_biasChanges[layer][j]; }

private:
    friend NeuralNetwork* LoadNeuralNetwork(const void* blob, NeuralNetwork* target);

    using Layers = std::vector<std::vector<double>>;

    // Runs the layers after the input over activation layer 0, which the caller filled.
    const double* Propagate();
    // One section of the blob: the weights or the changes, each neuron's followed by its bias.
    void WriteSection(IxaFile* file, const Layers& weights, const Layers& biases) const;
    void ReadSection(IxaFile* file, Layers& weights, Layers& biases);
    // Fills the float copy batches run on; derived networks' AfterLoad need not call ours, so every
    // change of the weights here clears m_batchWeightsReady itself.
    void ArrangeBatchWeights();

    int32_t m_layerCount = 0;
    std::vector<int32_t> m_layerSizes;
    // Per layer i, size(i) values; layer 0 has activations only.
    Layers m_activations;
    Layers m_errors;
    // Per layer i >= 1, one block of size(i) x size(i - 1): neuron j's weights from the layer before
    // at j x size(i - 1), so evaluation walks memory straight through.
    Layers m_weights;
    Layers m_biases;
    // The changes the last training step applied, in the shapes above; the next step's momentum.
    Layers m_weightChanges;
    Layers m_biasChanges;
    double m_learningRate = 0.0;
    double m_momentum = 0.0;

    // Per layer i >= 1 from m_batchOffsets[i]: its weights with the inputs outermost (the weight from
    // input k to neuron j at k x size(i) + j), so a group of neurons reads one row per input; then its
    // biases.
    std::vector<float> m_batchWeights;
    std::vector<size_t> m_batchOffsets;
    // Three blocks (the inputs, then two of activations), one input lane after the other per neuron;
    // aligned by hand.
    std::vector<float> m_batchScratch;
    bool m_batchWeightsReady = false;
};

// Reads the blob whose length field is at `blob` into target, or into a new NeuralNetwork when target
// is null; returns the network filled, which the caller owns when it was made here. Version 2 blobs
// read like version 1 with one ignored value after the momentum; any other version reads as 1.
NeuralNetwork* LoadNeuralNetwork(const void* blob, NeuralNetwork* target);

// The check for blobs from outside, before LoadNeuralNetwork: true when the blob at its length field
// describes a network of `inputs` inputs, `outputs` outputs and at most 64 layers of at most 65536
// neurons, and its length holds every value that network reads. False for null.
bool IsNeuralNetworkBlobWhole(const void* blob, uint32_t inputs, uint32_t outputs);
