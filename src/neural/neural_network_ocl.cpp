/*
 * Evaluates a neural network on an OpenCL device, many input vectors at a time, with the weights
 * held there between batches. Create shapes the base network, compiles the kernels, allocates the
 * buffers and uploads the weights, and AfterLoad uploads them again once a load has changed them.
 * RunBatch sends the host batch buffer to the device, lets two device buffers alternate as input
 * and output from layer to layer, packs the last layer's outputs and reads them back over the
 * inputs. m_ready gates all of this: a failed step clears it, and the cause is appended to
 * m_errorText.
 */
#include "neural/neural_network_ocl.h"

#include "neural/opencl_context.h"
#include "neural/opencl_errors.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

using CL = ThreadSafeOpenCLHandle;

// Single-precision logistic by exp, not the processor's table: on a device the exponential is cheap
// and a table would cost a memory read per neuron.
const char kProgramSource[] = R"CL(
inline float Logistic(float sum)
{
    return 1.0f / (1.0f + exp(-sum));
}

// One work item per (vector, neuron); each work group holds whole vectors, stride neurons apiece.
__kernel void CalcLayer(__global const float* weights, __global const float* biases, __local float* scratch,
                        __global const float* previous, __global float* current, uint stride, int layer,
                        uint previousSize)
{
    const size_t tid = get_global_id(0);
    const size_t lid = get_local_id(0);
    const uint neuron = (uint)(tid % stride);
    __local const float* inputs = scratch + (lid / stride) * stride;
    scratch[lid] = previous[tid];
    barrier(CLK_LOCAL_MEM_FENCE);

    const size_t block = (size_t)(layer - 1) * stride;
    __global const float* w = weights + block * stride + neuron;
    float sum = biases[block + neuron];
    for (uint i = 0; i < previousSize; i++)
        sum += w[(size_t)i * stride] * inputs[i];
    current[tid] = Logistic(sum);
}

// A run of layers as large as the layer before it, ping-ponging between the buffers so the vectors
// never leave the device between layers; size is the layers' size rounded up to 16.
__kernel void CalcMultiLayerWithSize(__global const float* weights, __global const float* biases,
                                     __local float* scratch, __global float* buffer1, __global float* buffer2,
                                     uint stride, int startLayer, int layerCount, uint size)
{
    const size_t tid = get_global_id(0);
    const size_t lid = get_local_id(0);
    const uint neuron = (uint)(tid % size);
    const size_t at = (tid / size) * stride + neuron;
    __local const float* inputs = scratch + (lid / size) * size;
    for (int l = 0; l < layerCount; l++) {
        __global const float* input = (l & 1) ? buffer2 : buffer1;
        __global float* output = (l & 1) ? buffer1 : buffer2;
        scratch[lid] = input[at];
        barrier(CLK_LOCAL_MEM_FENCE);

        const size_t block = (size_t)(startLayer + l - 1) * stride;
        __global const float* w = weights + block * stride + neuron;
        float sum = biases[block + neuron];
        for (uint i = 0; i < size; i++)
            sum += w[(size_t)i * stride] * inputs[i];
        output[at] = Logistic(sum);
        // Nobody may overwrite the scratch while a neighbour still sums over it.
        barrier(CLK_LOCAL_MEM_FENCE);
    }
}

// Packs the output vectors together, so only they travel back to the host.
__kernel void CompactVectors(__global const float* input, __global float* output, uint size, uint stride)
{
    const size_t v = get_global_id(0);
    for (uint i = 0; i < size; i++)
        output[v * size + i] = input[v * stride + i];
}
)CL";

// Layer sizes are padded to multiples of this, so a layer of 50 neurons takes up 64 places in a
// vector.
constexpr uint32_t kNeuronAlignment = 16;
// The work-group size aimed at while a padded vector is no longer than this, so that several short
// vectors share one group; longer vectors get a group of their own length.
constexpr uint32_t kSmallLayerWorkGroup = 128;
// The compaction's local size is tried in steps of a typical SIMD width first.
constexpr int64_t kCompactionStep = 32;

// The multiple of step nearest to value from above (towards plus infinity for negative values).
int64_t RoundUpToStep(int64_t value, int64_t step)
{
    // Integer division cuts towards zero, which already rounds a negative value up, so only a
    // positive remainder needs another step: 5 in steps of 4 gives 8, while -5 gives -4.
    int64_t steps = value / step;
    if (value % step > 0)
        steps++;
    return steps * step;
}

// The largest divisor of count that is at most limit, and at least 1.
int64_t LowerToDivisor(int64_t limit, int64_t count)
{
    // A limit of 0 or less becomes 1, which avoids a division by zero and guarantees that the loop
    // ends, since 1 divides every count. With limit 8 and count 12 it tries 8 and 7 and stops at
    // 6.
    int64_t divisor = std::max<int64_t>(limit, 1);
    while (count % divisor != 0)
        divisor--;
    return divisor;
}

// SetBatchCapacity's rule: count in whole steps, lowered to at most optimal, then raised to at least
// minimal. Computed without loops, so no argument costs time.
int64_t CapacityFor(int64_t count, int64_t step, int64_t optimal, int64_t minimal)
{
    // With step 32 and optimal 100, a count of 100 rounds up to 128, is 28 too high and drops by
    // one step to 96. A minimal of 97 would then lift it back to 128: the minimum is applied last
    // and wins over the optimum.
    int64_t r = RoundUpToStep(count, step);
    if (r > optimal)
        r -= RoundUpToStep(r - optimal, step);
    if (r < minimal)
        r += RoundUpToStep(minimal - r, step);
    return r;
}

// The limit texts in their printf spelling with the value in place of "%d", which a 32-bit
// conversion would cut short for memory sizes.
std::string WithNumber(const char* format, uint64_t value)
{
    // The format must contain "%d": without it find returns npos and replace throws.
    std::string text = format;
    return text.replace(text.find("%d"), 2, std::to_string(value));
}

}  // namespace

// Only settles the batch size; device resources are acquired in Create. The context and device
// pointers are kept but never released here, so they must outlive their use by this object.
NeuralNetworkOCL::NeuralNetworkOCL(int32_t optimalParallelism, int32_t minimalParallelism, uint32_t step,
                                   OpenCLContext* context, const OpenCLDeviceInfo* device)
    : m_context(context),
      m_minimalParallelism(minimalParallelism),
      m_optimalParallelism(optimalParallelism),
      // A step of 0 would leave every batch size undefined; 1 is the finest granularity there is.
      m_step(std::max<uint32_t>(step, 1)),
      m_device(device)
{
    // A capacity of whole steps is one that SetBatchCount can fill exactly: otherwise a caller that
    // gathered a full capacity of vectors would get a count below it and outputs never computed.
    const int64_t capacity = CapacityFor(optimalParallelism, m_step, optimalParallelism, minimalParallelism);
    // The count starts at the full capacity, so a batch run before any SetBatchCount covers every
    // vector the buffers hold. With optimal 100, minimal 10 and step 32, both are 96.
    m_batchCapacity = uint32_t(capacity);
    m_batchCount = int32_t(capacity);
}

NeuralNetworkOCL::~NeuralNetworkOCL()
{
    ReleaseBatchBuffers();
    ReleaseWeightBuffers();
    ReleaseProgram();
}

// Can be called repeatedly. If the device set-up fails, the base network still exists with its
// weights, but RunBatch refuses to work.
void NeuralNetworkOCL::Create(int32_t layerCount, const int32_t* sizes, uint32_t seed, double learningRate,
                              double momentum)
{
    // The base class goes first because the later steps read the layer sizes and weights it sets
    // up.
    NeuralNetwork::Create(layerCount, sizes, seed, learningRate, momentum);
    int32_t largest = 0;
    for (int32_t i = 0; i < layerCount; i++)
        largest = std::max(largest, sizes[i]);
    // One stride serves all layers, the input layer included, so each vector and weight block has
    // the same spacing on the device. Sizes 20, 50 and 10 give a stride of 64.
    m_layerStride = uint32_t(RoundUpToStep(largest, kNeuronAlignment));

    // A second load shapes the network again: nothing of the first shape's set-up may stay behind.
    m_ready = false;
    // Releasing comes before the set-up below, which overwrites the handles and would otherwise
    // leak the old objects.
    ReleaseBatchBuffers();
    ReleaseWeightBuffers();
    ReleaseProgram();
    if (m_context && m_context->IsReady()) {
        // These handles are borrowed from the context; none of the release methods gives them
        // back.
        m_clContext = m_context->GetContext();
        m_queue = m_context->GetQueue();
        m_deviceId = m_context->GetDeviceID(uint32_t(m_context->GetPlatformIndex()),
                                            uint32_t(m_context->GetDeviceIndex()));
        // The order matters: BuildProgram fixes the work-group size and rejects a stride the
        // kernels cannot take before any buffer is allocated for it.
        if (BuildProgram() && AllocateBatchBuffers()) {
            m_ready = AllocateWeightBuffers();
            if (m_ready) {
                // The weights Create drew are the network's weights until a load replaces them; a
                // device buffer never written holds anything at all.
                UploadWeights();
                if (m_ready)
                    return;
            }
        }
    }
    // Every failure above ends up here, and so does a missing or unready context. What was
    // allocated by then stays until the next Create or the destructor releases it.
    m_ready = false;
    if (m_context) {
        m_errorText += " ";
        m_errorText += m_context->GetErrorText().c_str();
    }
}

// The device keeps its own copy of the weights, so without this upload batches would go on using
// the ones from before the load. When not ready there may be no buffers to write to.
void NeuralNetworkOCL::AfterLoad()
{
    if (m_ready)
        UploadWeights();
}

// Appends rather than replaces, so an early cause stays readable in front of the errors that
// follow from it.
void NeuralNetworkOCL::RecordError(int32_t code)
{
    m_errorText += " ";
    m_errorText += OpenCLErrorName(code);
}

bool NeuralNetworkOCL::BuildProgram()
{
    cl_int code = CL_SUCCESS;
    const char* source = kProgramSource;
    // The array's size includes the terminating zero, which is not part of the source.
    const size_t length = sizeof(kProgramSource) - 1;
    m_program = CL::clCreateProgramWithSource(m_clContext, 1, &source, &length, &code);
    if (code != CL_SUCCESS) {
        m_program = nullptr;
        RecordError(code);
        return false;
    }
    code = CL::clBuildProgram(m_program, 0, nullptr, nullptr, nullptr, nullptr);
    if (code != CL_SUCCESS) {
        cl_int status = 1;
        if (CL::clGetProgramBuildInfo(m_program, m_deviceId, CL_PROGRAM_BUILD_STATUS, sizeof(status), &status,
                                      nullptr) == CL_SUCCESS) {
            // The build status codes run from 0 for success down to -3 for in progress, so the
            // negated status is the index: -2 picks the error text. The range check keeps an
            // unknown status from reading outside the table.
            static const char* const kStatusTexts[] = {
                " buildstatus:CL_BUILD_SUCCESS ", " buildstatus:CL_BUILD_NONE ", " buildstatus:CL_BUILD_ERROR ",
                " buildstatus:CL_BUILD_IN_PROGRESS "};
            if (status <= 0 && status >= -3)
                m_errorText += kStatusTexts[-status];
        }
        m_errorText += "Error compiling OpenCL program.";
        RecordError(code);
        return false;
    }
    struct {
        const char* name;
        cl_kernel* kernel;
    } const kernels[] = {{"CalcLayer", &m_calcLayer},
                         {"CalcMultiLayerWithSize", &m_calcMultiLayer},
                         {"CompactVectors", &m_compactVectors}};
    // Stops at the first kernel that cannot be created; its handle is set to null so that
    // ReleaseProgram skips it.
    for (const auto& k : kernels) {
        *k.kernel = CL::clCreateKernel(m_program, k.name, &code);
        if (code != CL_SUCCESS) {
            *k.kernel = nullptr;
            RecordError(code);
            return false;
        }
    }

    // A stride of 64 asks for 128 work items, room for two vectors; a stride of 208 asks for 208.
    // The smallest limit among the three kernels then caps this, as one size is used for them all.
    uint64_t workGroup = m_layerStride <= kSmallLayerWorkGroup ? kSmallLayerWorkGroup : m_layerStride;
    for (const auto& k : kernels)
        workGroup = std::min(workGroup, m_context->GetKernelWorkGroupSize(*k.kernel));
    m_workGroupSize = uint32_t(workGroup);
    // The layer kernels share a whole input vector through local memory, so a group must hold at
    // least one. EnqueueBatch relies on this too: its division of the group size by the stride
    // must not give 0.
    if (workGroup >= m_layerStride)
        return true;
    m_errorText += WithNumber("MaxLocalWorkGroupSize too small for one of the kernels. (%d)", workGroup).c_str();
    return false;
}

bool NeuralNetworkOCL::AllocateBatchBuffers()
{
    // Room for whole padded vectors. The packed outputs fit as well, because no layer is wider
    // than the stride.
    const size_t floats = size_t(m_layerStride) * m_batchCapacity;
    cl_int code = CL_SUCCESS;
    for (cl_mem* buffer : {&m_vectorsA, &m_vectorsB}) {
        *buffer = CL::clCreateBuffer(m_clContext, CL_MEM_READ_WRITE, floats * sizeof(float), nullptr, &code);
        if (code != CL_SUCCESS) {
            *buffer = nullptr;
            RecordError(code);
            return false;
        }
    }
    // The host side of the batch: inputs lie one stride apart before a run, outputs packed one
    // output count apart after it. The parentheses zero the array, and nothrow turns a failed
    // allocation into a recorded error.
    m_batchBuffer.reset(new (std::nothrow) float[floats]());
    if (!m_batchBuffer) {
        RecordError(CL_OUT_OF_HOST_MEMORY);
        return false;
    }
    return true;
}

bool NeuralNetworkOCL::AllocateWeightBuffers()
{
    const uint64_t stride = m_layerStride;
    const uint64_t layers = uint64_t(GetLayerCount());
    // The input layer has no weights of its own, hence one block fewer than there are layers.
    // Three layers with a stride of 64 need 128 biases and 8192 weights.
    const size_t biasCount = size_t(stride * (layers - 1));
    const size_t weightCount = size_t(stride * stride * (layers - 1));
    m_hostBiases.assign(biasCount, 0.0f);
    m_hostWeights.assign(weightCount, 0.0f);

    // The three checks below report a device limit by name and value before the buffers are
    // requested. This one asks that a group can span one padded vector.
    const uint64_t workItems = m_context->GetMaxWorkItemSize(0);
    if (workItems < stride) {
        m_errorText += WithNumber("MaxLocalWorkGroupSize too small (%d)", workItems).c_str();
        return false;
    }
    // Each group copies its input vectors to local memory, so at least one vector must fit there.
    const uint64_t localMemory = m_context->GetLocalMemSize();
    if (localMemory < sizeof(float) * stride) {
        m_errorText += WithNumber("LocalMemSize too small (%d)", localMemory).c_str();
        return false;
    }
    const uint64_t globalMemory = m_context->GetGlobalMemSize();
    // Counts a block for the input layer as well, so it asks for somewhat more than the two
    // buffers take: 49920 bytes against 33280 for three layers with a stride of 64.
    if (globalMemory < layers * stride * (stride + 1) * sizeof(float)) {
        m_errorText += WithNumber("GlobalMemSize too small (%d)", globalMemory).c_str();
        return false;
    }
    cl_int code = CL_SUCCESS;
    m_deviceBiases = CL::clCreateBuffer(m_clContext, CL_MEM_READ_ONLY, biasCount * sizeof(float), nullptr, &code);
    if (code == CL_SUCCESS)
        m_deviceWeights = CL::clCreateBuffer(m_clContext, CL_MEM_READ_ONLY, weightCount * sizeof(float), nullptr,
                                             &code);
    if (code != CL_SUCCESS) {
        RecordError(code);
        return false;
    }
    return true;
}

// Converts the weights to float and turns them over: neighbouring work items are neighbouring
// neurons, so the weights of one input lie side by side. With a stride of 16, the weight of layer
// 2 from input 5 to neuron 3 lands at 256 + 5 * 16 + 3 = 339.
void NeuralNetworkOCL::UploadWeights()
{
    // The places beyond a layer's real size must be zero. CalcMultiLayerWithSize sums over the
    // padded size, and a padding neuron, which comes out as 0.5, must add nothing to the next
    // layer.
    std::fill(m_hostBiases.begin(), m_hostBiases.end(), 0.0f);
    std::fill(m_hostWeights.begin(), m_hostWeights.end(), 0.0f);
    const size_t stride = m_layerStride;
    for (int32_t layer = 1; layer < GetLayerCount(); layer++) {
        const size_t inputs = size_t(GetLayerSize(layer - 1));
        float* biases = &m_hostBiases[(layer - 1) * stride];
        float* weights = &m_hostWeights[(layer - 1) * stride * stride];
        for (int32_t j = 0; j < GetLayerSize(layer); j++) {
            biases[j] = float(GetBias(layer, j));
            const double* from = GetWeights(layer, j);
            for (size_t k = 0; k < inputs; k++)
                weights[k * stride + size_t(j)] = float(from[k]);
        }
    }
    // Both writes block until the data is copied, so the host arrays may be changed as soon as
    // this returns.
    cl_int code = CL::clEnqueueWriteBuffer(m_queue, m_deviceWeights, CL_TRUE, 0,
                                           m_hostWeights.size() * sizeof(float), m_hostWeights.data(), 0, nullptr,
                                           nullptr);
    if (code == CL_SUCCESS)
        code = CL::clEnqueueWriteBuffer(m_queue, m_deviceBiases, CL_TRUE, 0, m_hostBiases.size() * sizeof(float),
                                        m_hostBiases.data(), 0, nullptr, nullptr);
    if (code != CL_SUCCESS) {
        // The device may now hold a mix of old and new weights, so batches are refused. Create
        // checks this flag after its upload.
        m_ready = false;
        RecordError(code);
    }
}

// Reallocates the batch buffers, so the batch's contents are lost and pointers into the old host
// buffer become invalid.
void NeuralNetworkOCL::SetBatchCapacity(int32_t count)
{
    if (!m_ready)
        return;
    const int64_t r = CapacityFor(count, m_step, m_optimalParallelism, m_minimalParallelism);
    // An unchanged capacity keeps the buffers, and also leaves the current batch count as it is.
    if (r == int64_t(m_batchCapacity))
        return;
    ReleaseBatchBuffers();
    m_batchCapacity = uint32_t(r);
    m_batchCount = int32_t(r);
    // If the new buffers cannot be allocated, the network stays unusable until Create succeeds
    // again.
    m_ready = AllocateBatchBuffers();
}

// Unlike the capacity rule, the upper bound comes last here, because the count must never exceed
// the allocated buffers. With step 32 and capacity 96, a count of 70 becomes 96, and 200 becomes
// 224 and then 96. The vectors added by rounding up are evaluated too.
void NeuralNetworkOCL::SetBatchCount(int32_t count)
{
    if (!m_ready)
        return;
    const int64_t step = m_step;
    int64_t r = RoundUpToStep(count, step);
    if (r < m_minimalParallelism)
        r += RoundUpToStep(m_minimalParallelism - r, step);
    if (r > int64_t(m_batchCapacity))
        r -= RoundUpToStep(r - int64_t(m_batchCapacity), step);
    m_batchCount = int32_t(r);
}

// Setting each handle to null makes a repeated release harmless, which Create and the destructor
// depend on.
void NeuralNetworkOCL::ReleaseBatchBuffers()
{
    m_batchBuffer.reset();
    for (cl_mem* buffer : {&m_vectorsA, &m_vectorsB}) {
        if (*buffer)
            CL::clReleaseMemObject(*buffer);
        *buffer = nullptr;
    }
}

void NeuralNetworkOCL::ReleaseWeightBuffers()
{
    for (cl_mem* buffer : {&m_deviceWeights, &m_deviceBiases}) {
        if (*buffer)
            CL::clReleaseMemObject(*buffer);
        *buffer = nullptr;
    }
    // Assigning an empty vector gives the memory back, where clear would keep the capacity.
    m_hostBiases = std::vector<float>();
    m_hostWeights = std::vector<float>();
}

// The kernels are released before the program they were created from.
void NeuralNetworkOCL::ReleaseProgram()
{
    for (cl_kernel* kernel : {&m_calcLayer, &m_calcMultiLayer, &m_compactVectors}) {
        if (*kernel)
            CL::clReleaseKernel(*kernel);
        *kernel = nullptr;
    }
    if (m_program)
        CL::clReleaseProgram(m_program);
    m_program = nullptr;
}

// A null value with a size reserves that many bytes of local memory for the kernel's scratch
// argument.
bool NeuralNetworkOCL::SetArgument(cl_kernel kernel, uint32_t index, size_t size, const void* value)
{
    const cl_int code = CL::clSetKernelArg(kernel, index, size, value);
    if (code != CL_SUCCESS)
        RecordError(code);
    return code == CL_SUCCESS;
}

// Only queues the work and does not wait for it. The callers choose a local size that divides the
// global size, as a uniform work-group split demands.
bool NeuralNetworkOCL::Enqueue(cl_kernel kernel, size_t globalSize, size_t localSize)
{
    const cl_int code =
        CL::clEnqueueNDRangeKernel(m_queue, kernel, 1, nullptr, &globalSize, &localSize, 0, nullptr, nullptr);
    if (code != CL_SUCCESS)
        RecordError(code);
    return code == CL_SUCCESS;
}

// False has two forms: a refused run leaves the batch buffer untouched, inputs included, while a
// failed one fills the output area with NaN.
bool NeuralNetworkOCL::RunBatch()
{
    // A network that is not ready may hold weights that never reached its device, or no buffers.
    if (!m_ready || m_batchCount <= 0)
        return false;
    if (EnqueueBatch())
        return true;
    // Whatever a failed step left where the outputs go must not pass for this batch's results.
    std::fill_n(m_batchBuffer.get(), size_t(GetOutputCount()) * size_t(m_batchCount),
                std::numeric_limits<float>::quiet_NaN());
    return false;
}

bool NeuralNetworkOCL::EnqueueBatch()
{
    const size_t stride = m_layerStride;
    const int64_t count = m_batchCount;
    const int64_t workGroup = m_workGroupSize;
    const int32_t layers = GetLayerCount();

    // Only the vectors in use are sent, padding included. The write blocks, so the host buffer is
    // free again afterwards.
    cl_int code = CL::clEnqueueWriteBuffer(m_queue, m_vectorsA, CL_TRUE, 0, stride * size_t(count) * sizeof(float),
                                           m_batchBuffer.get(), 0, nullptr, nullptr);
    if (code != CL_SUCCESS) {
        RecordError(code);
        return false;
    }
    // Kernel arguments keep their values between enqueues, so the weight buffers are set once per
    // batch for all layers.
    for (cl_kernel kernel : {m_calcLayer, m_calcMultiLayer}) {
        if (!SetArgument(kernel, 0, sizeof(cl_mem), &m_deviceWeights) ||
            !SetArgument(kernel, 1, sizeof(cl_mem), &m_deviceBiases))
            return false;
    }

    // From here on, current names the buffer with the latest layer's values and other the one that
    // may be overwritten.
    cl_mem current = m_vectorsA;
    cl_mem other = m_vectorsB;
    const cl_uint strideArgument = m_layerStride;
    // Sizes 20, 50, 50, 50, 10 take three enqueues: layer 1 alone, layers 2 and 3 as one run,
    // layer 4 alone.
    for (int32_t b = 1; b < layers;) {
        const int32_t previousSize = GetLayerSize(b - 1);
        if (GetLayerSize(b) != previousSize) {
            // Vectors per group, lowered until they divide the count so that groups come out even:
            // a group size of 128 and a stride of 64 allow 2, but an odd count of vectors leaves
            // 1.
            const int64_t group = LowerToDivisor(workGroup / int64_t(stride), count);
            const cl_int layer = b;
            const cl_uint previous = cl_uint(previousSize);
            if (!SetArgument(m_calcLayer, 2, stride * size_t(group) * sizeof(float), nullptr) ||
                !SetArgument(m_calcLayer, 3, sizeof(cl_mem), &current) ||
                !SetArgument(m_calcLayer, 4, sizeof(cl_mem), &other) ||
                !SetArgument(m_calcLayer, 5, sizeof(strideArgument), &strideArgument) ||
                !SetArgument(m_calcLayer, 6, sizeof(layer), &layer) ||
                !SetArgument(m_calcLayer, 7, sizeof(previous), &previous) ||
                !Enqueue(m_calcLayer, stride * size_t(count), stride * size_t(group)))
                return false;
            std::swap(current, other);
            b++;
            continue;
        }
        cl_int run = 1;
        while (b + run < layers && GetLayerSize(b + run) == previousSize)
            run++;
        // A run uses its own padded size instead of the stride, which saves work items: layers of
        // 50 in a network with a stride of 128 need 64 per vector, and a group of 128 then holds
        // two vectors.
        const size_t size = size_t(RoundUpToStep(GetLayerSize(b), kNeuronAlignment));
        const int64_t group = LowerToDivisor(workGroup / int64_t(size), count);
        const cl_int start = b;
        const cl_uint sizeArgument = cl_uint(size);
        if (!SetArgument(m_calcMultiLayer, 2, size * size_t(group) * sizeof(float), nullptr) ||
            !SetArgument(m_calcMultiLayer, 3, sizeof(cl_mem), &current) ||
            !SetArgument(m_calcMultiLayer, 4, sizeof(cl_mem), &other) ||
            !SetArgument(m_calcMultiLayer, 5, sizeof(strideArgument), &strideArgument) ||
            !SetArgument(m_calcMultiLayer, 6, sizeof(start), &start) ||
            !SetArgument(m_calcMultiLayer, 7, sizeof(run), &run) ||
            !SetArgument(m_calcMultiLayer, 8, sizeof(sizeArgument), &sizeArgument) ||
            !Enqueue(m_calcMultiLayer, size * size_t(count), size * size_t(group)))
            return false;
        // The kernel writes its first layer to the second buffer and then alternates, so an odd
        // run ends in other and an even one back in current.
        if (run % 2 == 1)
            std::swap(current, other);
        b += run;
    }

    // The compaction's local size: from the work-group size down in SIMD-wide steps while that stays
    // above the output size, then one at a time, until it divides the count.
    const int64_t outputs = GetOutputCount();
    // For 100 vectors, 10 outputs and a group size of 128, the steps 128, 96, 64 and 32 all fail
    // to divide the count. The next would be 0, so the search resumes from 32 one at a time and
    // ends at 25.
    int64_t local = workGroup;
    while (count % local != 0) {
        local -= kCompactionStep;
        if (local <= outputs) {
            // Adding the step back returns to the last size tried, so no divisor between the two
            // is passed over.
            local = LowerToDivisor(local + kCompactionStep, count);
            break;
        }
    }
    const cl_uint outputArgument = cl_uint(outputs);
    if (!SetArgument(m_compactVectors, 0, sizeof(cl_mem), &current) ||
        !SetArgument(m_compactVectors, 1, sizeof(cl_mem), &other) ||
        !SetArgument(m_compactVectors, 2, sizeof(outputArgument), &outputArgument) ||
        !SetArgument(m_compactVectors, 3, sizeof(strideArgument), &strideArgument) ||
        !Enqueue(m_compactVectors, size_t(count), size_t(local)))
        return false;

    // Waits for the queued layers and the packing, whose result is in other, before it is read.
    // The outputs replace the inputs in the host buffer, so the caller must fill in the inputs
    // again for the next batch.
    code = CL::clFinish(m_queue);
    if (code == CL_SUCCESS)
        code = CL::clEnqueueReadBuffer(m_queue, other, CL_TRUE, 0, size_t(outputs) * size_t(count) * sizeof(float),
                                       m_batchBuffer.get(), 0, nullptr, nullptr);
    if (code != CL_SUCCESS) {
        RecordError(code);
        return false;
    }
    return true;
}
