// NeuralNetworkOCL: a NeuralNetwork that also evaluates whole batches of input vectors on one OpenCL
// device, from a float copy of its weights kept on the device.
// One thread per network at a time. The context is borrowed and must outlive the network; the
// device record is borrowed too and may be null. The network owns its program, buffers and batch buffer.
// Failure: nothing throws. Set-up failures leave the network not ready (capacity and parallelism
// answer 1) with the reasons appended to GetErrorText; RunBatch answers false on any failure, and then
// the outputs of the batch read NaN, never the numbers of an earlier batch.
// Batch counts and capacities are whole numbers of steps, so SetBatchCount (n) with n up to
// GetBatchCapacity always covers n vectors.
#pragma once

#include "foundation/text.h"
#include "neural/neural_network.h"
#include "neural/opencl_loader.h"

#include <cstdint>
#include <memory>
#include <vector>

class OpenCLContext;
struct OpenCLDeviceInfo;

class NeuralNetworkOCL : public NeuralNetwork {
public:
    // The capacity starts at the optimal parallelism, made a whole number of steps once the device is set up.
    NeuralNetworkOCL(int32_t optimalParallelism, int32_t minimalParallelism, uint32_t step, OpenCLContext* context,
                     const OpenCLDeviceInfo* device);
    ~NeuralNetworkOCL() override;

    uint32_t GetBatchCapacity() override { return m_ready ? m_batchCapacity : 1; }
    uint32_t GetMaxParallelism() override { return m_ready ? uint32_t(m_optimalParallelism) : 1; }
    uint32_t GetMinParallelism() override { return m_ready ? uint32_t(m_minimalParallelism) : 1; }
    // Input vector v at v x GetInputStride; after RunBatch, output vector v at v x GetOutputCount.
    float* GetInputBuffer() override { return m_batchBuffer.get(); }
    float* GetOutputBuffer() override { return m_batchBuffer.get(); }
    uint32_t GetInputStride() override { return m_layerStride; }
    // Evaluates the first batch-count vectors of the batch buffer.
    bool RunBatch() override;
    void Create(int32_t layerCount, const int32_t* sizes, uint32_t seed, double learningRate,
                double momentum) override;
    void AfterLoad() override;
    void SetBatchCapacity(int32_t count) override;
    void SetBatchCount(int32_t count) override;

    bool IsReady() const { return m_ready; }
    // The vectors the next RunBatch evaluates: the count asked for, rounded up to whole steps.
    int32_t GetBatchCount() override { return m_batchCount; }
    uint32_t GetWorkGroupSize() const { return m_workGroupSize; }
    const OpenCLDeviceInfo* GetDevice() const { return m_device; }
    const string& GetErrorText() const { return m_errorText; }

protected:
    // Protected rather than private so that tests can take a piece away, as a lost device would.
    bool BuildProgram();
    bool AllocateBatchBuffers();
    bool AllocateWeightBuffers();
    void UploadWeights();
    void ReleaseBatchBuffers();
    void ReleaseWeightBuffers();
    void ReleaseProgram();
    // Appends " " and the code's symbolic name to the error text.
    void RecordError(int32_t code);

private:
    // The launches of one batch; false at the first failing call, with its error recorded.
    bool EnqueueBatch();
    bool SetArgument(cl_kernel kernel, uint32_t index, size_t size, const void* value);
    bool Enqueue(cl_kernel kernel, size_t globalSize, size_t localSize);

    OpenCLContext* m_context;
    bool m_ready = false;
    uint32_t m_layerStride = 0;
    uint32_t m_workGroupSize = 0;
    cl_context m_clContext = nullptr;
    cl_device_id m_deviceId = nullptr;
    cl_program m_program = nullptr;
    cl_kernel m_calcLayer = nullptr;
    cl_kernel m_calcMultiLayer = nullptr;
    cl_kernel m_compactVectors = nullptr;
    cl_command_queue m_queue = nullptr;
    cl_mem m_deviceWeights = nullptr;
    cl_mem m_deviceBiases = nullptr;
    cl_mem m_vectorsA = nullptr;
    cl_mem m_vectorsB = nullptr;
    std::vector<float> m_hostBiases;
    std::vector<float> m_hostWeights;
    // Its size follows the capacity a caller asks for, so it is allocated without throwing.
    std::unique_ptr<float[]> m_batchBuffer;
    int32_t m_minimalParallelism;
    int32_t m_optimalParallelism;
    uint32_t m_step;
    uint32_t m_batchCapacity;
    int32_t m_batchCount;
    const OpenCLDeviceInfo* m_device;
    string m_errorText;
};
