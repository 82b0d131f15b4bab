// The device network on PoCL's processor device: batches against the processor network's Forward for
// every way the layers are launched, the batch-size rules, the refusals of devices with too-small
// limits (through a context that answers chosen limits), and failed runs.
#include "neural/neural_network_ocl.h"

#include "neural/builtin_network.h"
#include "neural/opencl_context.h"
#include "neural/opencl_manager.h"
#include "opencl_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// The buffers exchanged with the device hold floats while Forward returns doubles, so the outputs
// agree only up to rounding; this is an absolute bound on that difference.
constexpr double kTolerance = 1e-5;
constexpr uint32_t kStep = 256;
const std::vector<int32_t> kBuiltinShape = {49, 24, 24, 24, 24, 24, 1};

// A real context on the device whose limit queries answer the values a test sets instead.
class LimitedContext : public OpenCLContext {
public:
    // An empty value passes the query on to the real device, so a test overrides just the limit it
    // is about.
    std::optional<uint64_t> maxWorkItemSize, kernelWorkGroupSize, globalMemSize, localMemSize;

    uint64_t GetMaxWorkItemSize(uint32_t dimension) override
    {
        // Once set, the value is the answer for every dimension alike.
        return maxWorkItemSize ? *maxWorkItemSize : OpenCLContext::GetMaxWorkItemSize(dimension);
    }
    uint64_t GetKernelWorkGroupSize(cl_kernel kernel) override
    {
        return kernelWorkGroupSize ? *kernelWorkGroupSize : OpenCLContext::GetKernelWorkGroupSize(kernel);
    }
    uint64_t GetGlobalMemSize() override { return globalMemSize ? *globalMemSize : OpenCLContext::GetGlobalMemSize(); }
    uint64_t GetLocalMemSize() override { return localMemSize ? *localMemSize : OpenCLContext::GetLocalMemSize(); }
};

// A network that a test can take its program away from, as a lost device would.
class BreakableNetwork : public NeuralNetworkOCL {
public:
    using NeuralNetworkOCL::NeuralNetworkOCL;
    using NeuralNetworkOCL::ReleaseProgram;
};

// Members are destroyed in reverse order of declaration, so the context goes before the manager
// that made it. A network built as a local of a test body is gone before either of them.
class NeuralNetworkOCLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_manager = std::make_unique<OpenCLManager>(true);
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can
        // use m_context without checking it.
        if (m_manager->GetDevices().Count() == 0)
            GTEST_SKIP() << "no OpenCL device on this machine";
        m_device = m_manager->GetDevices()[0];
        m_context.reset(m_manager->NewContext(*m_device));
        ASSERT_TRUE(m_context && m_context->IsReady());
    }

    // The readiness check here is an EXPECT because ASSERT needs a function returning void. A
    // network that is not ready is therefore still returned, and callers that need a ready one
    // check again.
    std::unique_ptr<NeuralNetworkOCL> MakeNetwork(const std::vector<int32_t>& shape, int32_t optimal = 1024,
                                                  int32_t minimal = 256, uint32_t step = kStep)
    {
        auto network = std::make_unique<NeuralNetworkOCL>(optimal, minimal, step, m_context.get(), m_device);
        network->Create(int32_t(shape.size()), shape.data(), 7, 0.3, 0.1);
        EXPECT_TRUE(network->IsReady()) << network->GetErrorText().c_str();
        return network;
    }

    // Fills `vectors` random inputs, runs a batch covering them, and compares every output with Forward.
    void ExpectBatchMatchesForward(NeuralNetworkOCL& network, int32_t vectors)
    {
        // The count is set before the inputs are written and may be rounded up: 300 vectors at a
        // step of 256 give a batch of 512. Rows past `vectors` keep whatever the buffer held and
        // are not compared.
        network.SetBatchCount(vectors);
        ASSERT_GE(network.GetBatchCount(), vectors);
        const uint32_t inputs = network.GetInputCount();
        const uint32_t outputs = network.GetOutputCount();
        const uint32_t stride = network.GetInputStride();
        // The seed depends only on the two sizes, so a failure repeats with the same inputs: 256
        // vectors of 49 inputs give 256 * 31 + 49 = 7985.
        std::mt19937 random(uint32_t(vectors) * 31 + inputs);
        std::uniform_real_distribution<float> value(-1.0f, 1.0f);
        // The inputs are kept in a copy of their own because the network may use one buffer for
        // inputs and outputs; after the run Forward could no longer read them from there.
        std::vector<float> in(size_t(vectors) * inputs);
        for (float& v : in)
            v = value(random);
        // Input rows lie a stride apart, not an input count apart. With 49 inputs and a stride of
        // 64, vector 2 starts at float 128 and the last 15 floats of each row are left unset.
        for (int32_t v = 0; v < vectors; v++)
            std::copy_n(&in[size_t(v) * inputs], inputs, network.GetInputBuffer() + size_t(v) * stride);

        // A failed ASSERT leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_TRUE(network.RunBatch()) << network.GetErrorText().c_str();
        // Unlike the inputs, the outputs are packed without padding: with 3 outputs, output 1 of
        // vector 2 is at index 2 * 3 + 1 = 7.
        std::vector<float> out(network.GetOutputBuffer(), network.GetOutputBuffer() + size_t(vectors) * outputs);
        for (int32_t v = 0; v < vectors; v++) {
            const double* expected = network.Forward(&in[size_t(v) * inputs]);
            for (uint32_t j = 0; j < outputs; j++)
                ASSERT_NEAR(out[size_t(v) * outputs + j], expected[j], kTolerance) << "vector " << v << " output " << j;
        }
    }

    // Declared first, so it is in place before SetUp creates the manager and is destroyed after
    // everything else in the fixture.
    testsupport::ScopedConfigHome m_config;
    std::unique_ptr<OpenCLManager> m_manager;
    const OpenCLDeviceInfo* m_device = nullptr;
    std::unique_ptr<OpenCLContext> m_context;
};

TEST_F(NeuralNetworkOCLTest, BuiltinNetworkMatchesForward)
{
    NeuralNetworkOCL network(4096, 256, kStep, m_context.get(), m_device);
    // The loader fills the network it is given and returns that same pointer, which is how success
    // is recognised here.
    ASSERT_EQ(LoadNeuralNetwork(GetBuiltinNetworkBlob(), &network), &network);
    ASSERT_TRUE(network.IsReady()) << network.GetErrorText().c_str();
    EXPECT_EQ(network.GetBatchCapacity(), 4096u);
    EXPECT_EQ(network.GetMaxParallelism(), 4096u);
    EXPECT_EQ(network.GetMinParallelism(), 256u);
    EXPECT_EQ(network.GetInputStride(), 64u);
    EXPECT_EQ(network.GetInputBuffer(), network.GetOutputBuffer());
    // One batch of 256, the output of vector v at position v; then a batch not a whole number of steps.
    ExpectBatchMatchesForward(network, 256);
    // 1000 rounds up to 1024, four steps of 256; only the first 1000 outputs are compared.
    ExpectBatchMatchesForward(network, 1000);
}

TEST_F(NeuralNetworkOCLTest, EveryLaunchPathMatchesForward)
{
    // A shape lists the layer sizes from the inputs to the outputs. A run counts the passes
    // between equal sizes, not the sizes themselves: the four 30s in {10, 30, 30, 30, 30, 5} make
    // a run of three.
    struct Case {
        const char* what;
        std::vector<int32_t> shape;
    } const cases[] = {
        {"unequal layers only", {20, 37, 9, 3}},
        {"two equal layers: one run of one, the result in the second buffer", {24, 24}},
        {"a run of one between other layers", {10, 24, 24, 5}},
        {"a run of three equal layers", {10, 30, 30, 30, 30, 5}},
        {"a run of four equal layers from the input", {16, 16, 16, 16, 16, 2}},
        {"sizes off multiples of 16", {5, 17, 17, 33, 1}},
        {"layers above 64", {100, 70, 70, 3}},
        {"a stride above the 128-wide work group", {150, 40, 150, 150, 2}},
    };
    for (const Case& c : cases) {
        // The assertions inside the helper name only a vector and an output, so the trace adds
        // which shape failed.
        SCOPED_TRACE(c.what);
        std::unique_ptr<NeuralNetworkOCL> network = MakeNetwork(c.shape);
        ASSERT_TRUE(network->IsReady());
        ExpectBatchMatchesForward(*network, 300);
    }
}

TEST_F(NeuralNetworkOCLTest, BatchCountAndCapacityRules)
{
    enum Operation { kCount, kCapacity };
    // The two roundings go opposite ways. A requested capacity of 700 goes up to 3 * 256 = 768,
    // while an optimal parallelism of 1000 goes down to 768, since 1024 would exceed it. In the
    // capacity rows the batch count is expected to follow the new capacity.
    struct Case {
        const char* what;
        int32_t optimal, minimal;
        uint32_t step;
        Operation operation;
        int32_t argument;
        uint32_t capacity;
        int32_t count;
    } const cases[] = {
        {"a count of 1 is one step", 4096, 256, 256, kCount, 1, 4096, 256},
        {"a count rounds up to whole steps", 512, 256, 256, kCount, 300, 512, 512},
        {"a count beyond the capacity is the capacity", 4096, 256, 256, kCount, 5000, 4096, 4096},
        {"a negative count is the minimal parallelism", 4096, 512, 256, kCount, -5, 4096, 512},
        {"a capacity beyond the optimal parallelism is lowered", 4096, 256, 256, kCapacity, 5000, 4096, 4096},
        {"a capacity below the minimal parallelism is raised", 4096, 512, 256, kCapacity, 1, 512, 512},
        {"a capacity rounds up to whole steps", 4096, 256, 256, kCapacity, 700, 768, 768},
        {"an optimal parallelism off the steps starts the capacity below it", 1000, 256, 256, kCount, 1000, 768,
         768},
        {"a step of 0 counts single vectors", 4096, 1, 0, kCount, 300, 4096, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<NeuralNetworkOCL> network = MakeNetwork({3, 2}, c.optimal, c.minimal, c.step);
        ASSERT_TRUE(network->IsReady());
        if (c.operation == kCount)
            network->SetBatchCount(c.argument);
        else
            network->SetBatchCapacity(c.argument);
        EXPECT_EQ(network->GetBatchCapacity(), c.capacity);
        // Asked through the interface, as the job service asks it.
        EXPECT_EQ(static_cast<NeuralNetworkBase&>(*network).GetBatchCount(), c.count);
        EXPECT_TRUE(network->IsReady());
    }
}

// Whoever gathers up to a capacity of vectors gets a batch that covers them all, so no output of a
// gathered vector is left uncomputed.
TEST_F(NeuralNetworkOCLTest, EveryCountUpToTheCapacityIsCovered)
{
    std::unique_ptr<NeuralNetworkOCL> network = MakeNetwork({3, 2}, 1000, 256, kStep);
    ASSERT_TRUE(network->IsReady());
    // An optimal parallelism of 1000 gives a capacity of 768, itself a whole number of steps.
    // Rounding a count up can therefore never pass it: 513 becomes 768.
    const int32_t capacity = int32_t(network->GetBatchCapacity());
    for (int32_t n = 1; n <= capacity; n++) {
        network->SetBatchCount(n);
        ASSERT_GE(network->GetBatchCount(), n);
        ASSERT_LE(network->GetBatchCount(), capacity);
        ASSERT_EQ(network->GetBatchCount() % int32_t(kStep), 0);
    }
    // Beyond the arithmetic above, a completely full batch is run and every one of its outputs
    // compared.
    ExpectBatchMatchesForward(*network, capacity);
}

TEST_F(NeuralNetworkOCLTest, TooSmallDeviceLimitsLeaveTheNetworkNotReady)
{
    // The built-in shape: stride 64, seven layers.
    constexpr uint64_t kGlobalNeeded = 7 * 64 * 65 * 4;
    // The sum above is 7 layers of 64 rows of 65 four-byte floats, 116480 bytes, so one byte less
    // gives the 116479 in the expected text. Local memory needs 64 floats, 256 bytes. Each refused
    // row sets a single limit too low and leaves the others to the device.
    struct Case {
        const char* what;
        std::optional<uint64_t> maxWorkItemSize, kernelWorkGroupSize, globalMemSize, localMemSize;
        const char* text;  // null: the network is ready
    } const cases[] = {
        {"work items below the stride", 63, {}, {}, {}, "MaxLocalWorkGroupSize too small (63)"},
        {"a kernel's work group below the stride", {}, 32, {}, {},
         "MaxLocalWorkGroupSize too small for one of the kernels. (32)"},
        {"local memory below one float a neuron", {}, {}, {}, 255, "LocalMemSize too small (255)"},
        {"global memory below the weights", {}, {}, kGlobalNeeded - 1, {}, "GlobalMemSize too small (116479)"},
        {"every limit just enough", 64, 64, kGlobalNeeded, 256, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the network in each pass, so it outlives the network that holds its
        // address.
        LimitedContext context;
        ASSERT_TRUE(context.Init(int32_t(m_device->platformIndex), int32_t(m_device->deviceIndex), true));
        // The limits go in before the network is constructed and loaded, so whichever of those
        // steps asks for them sees the chosen values.
        context.maxWorkItemSize = c.maxWorkItemSize;
        context.kernelWorkGroupSize = c.kernelWorkGroupSize;
        context.globalMemSize = c.globalMemSize;
        context.localMemSize = c.localMemSize;
        NeuralNetworkOCL network(4096, 256, kStep, &context, m_device);
        ASSERT_EQ(LoadNeuralNetwork(GetBuiltinNetworkBlob(), &network), &network);
        const std::string error = network.GetErrorText().c_str();
        if (!c.text) {
            EXPECT_TRUE(network.IsReady()) << error;
            // Being ready is not enough at the exact limits: the batch must also run and give the
            // right outputs. The checks after this block are for refused networks only.
            ExpectBatchMatchesForward(network, 256);
            continue;
        }
        EXPECT_FALSE(network.IsReady());
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        // A refused network reports 1 for all three figures instead of the 4096 and 256 it was
        // constructed with.
        EXPECT_EQ(network.GetBatchCapacity(), 1u);
        EXPECT_EQ(network.GetMaxParallelism(), 1u);
        EXPECT_EQ(network.GetMinParallelism(), 1u);
        // Buffers and program may exist, weights on the device do not: nothing may run.
        network.SetBatchCount(256);
        EXPECT_FALSE(network.RunBatch());
        // The processor evaluation still works.
        const std::vector<float> input(49, 0.5f);
        EXPECT_TRUE(std::isfinite(network.Forward(input.data())[0]));
    }
}

TEST_F(NeuralNetworkOCLTest, ContextNotReadyGivesANetworkThatIsNotReady)
{
    OpenCLContext context;  // never initialised
    NeuralNetworkOCL network(4096, 256, kStep, &context, nullptr);
    // Loading succeeds even with no usable context and a null device; only IsReady tells that the
    // device cannot be used.
    ASSERT_EQ(LoadNeuralNetwork(GetBuiltinNetworkBlob(), &network), &network);
    EXPECT_FALSE(network.IsReady());
    EXPECT_EQ(network.GetBatchCapacity(), 1u);
    EXPECT_EQ(network.GetInputBuffer(), nullptr);
    // With no device behind the network, asking for a larger capacity changes nothing and it stays
    // at 1.
    network.SetBatchCapacity(512);
    EXPECT_EQ(network.GetBatchCapacity(), 1u);
    EXPECT_FALSE(network.RunBatch());
}

TEST_F(NeuralNetworkOCLTest, FailedRunReportsFalseAndLeavesNoStaleOutputs)
{
    BreakableNetwork network(1024, 256, kStep, m_context.get(), m_device);
    ASSERT_EQ(LoadNeuralNetwork(GetBuiltinNetworkBlob(), &network), &network);
    ASSERT_TRUE(network.IsReady()) << network.GetErrorText().c_str();
    // This successful run leaves valid outputs in the buffer, which a later failed run could
    // wrongly pass off as its own.
    ExpectBatchMatchesForward(network, 512);

    // The next batch's inputs are written, then the device loses the program.
    for (uint32_t n = 0; n < 512 * network.GetInputStride(); n++)
        network.GetInputBuffer()[n] = 0.25f;
    network.ReleaseProgram();
    EXPECT_FALSE(network.RunBatch());
    const std::string error = network.GetErrorText().c_str();
    EXPECT_NE(error.find("CL_INVALID_KERNEL"), std::string::npos) << error;
    // The built-in network has one output, so the first 512 floats are the outputs of the 512
    // vectors. NaN in each shows that neither earlier results nor the 0.25 inputs remain to be
    // taken for an answer.
    for (uint32_t v = 0; v < 512; v++)
        ASSERT_TRUE(std::isnan(network.GetOutputBuffer()[v])) << "vector " << v;
    // Failed runs leave the ready flag alone, and fail again.
    EXPECT_TRUE(network.IsReady());
    EXPECT_FALSE(network.RunBatch());
}

// Both comparisons draw identical inputs, because the seed depends only on the sizes. After the
// load Forward works with the new weights, so a device still holding the old ones would give
// outputs that differ.
TEST_F(NeuralNetworkOCLTest, ReloadedWeightsReachTheDevice)
{
    std::unique_ptr<NeuralNetworkOCL> network = MakeNetwork(kBuiltinShape, 1024);
    ExpectBatchMatchesForward(*network, 256);
    ASSERT_EQ(LoadNeuralNetwork(GetBuiltinNetworkBlob(), network.get()), network.get());
    ASSERT_TRUE(network->IsReady()) << network->GetErrorText().c_str();
    ExpectBatchMatchesForward(*network, 256);
}

}  // namespace
