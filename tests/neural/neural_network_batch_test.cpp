/*
 * Checks the batched forward pass of NeuralNetwork on the kernels the processor supports. Helpers
 * make networks from a shape and a seed, from the built-in blob or by rewriting a blob's weights,
 * and make inputs from seeded draws or a computed picture. A batch reads one row of floats per
 * vector, a stride apart, and writes its outputs packed. Forward, which answers in doubles, is the
 * reference for values and is met within a tolerance; where only the grouping, thread or vector
 * width differs, the outputs are compared bit for bit.
 */
#include "neural/neural_network.h"

#include "foundation/random.h"
#include "neural/builtin_network.h"
#include "neural/sigmoid_table.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Kernel = NeuralNetwork::BatchKernel;

// The 49 inputs are one 7 x 7 window. The single output is why tests of this shape keep just one
// float per vector.
const std::vector<int32_t> kBuiltinShape = {49, 24, 24, 24, 24, 24, 1};

std::string KernelName(Kernel kernel)
{
    return kernel == Kernel::Avx512Fma ? "AVX-512 with FMA" : kernel == Kernel::Avx2Fma ? "AVX2 with FMA" : "portable";
}

// The portable kernel everywhere, the vector ones where the processor has them.
std::vector<Kernel> SupportedKernels()
{
    // Portable needs no check and comes first, so a test has at least one kernel to run on any
    // processor.
    std::vector<Kernel> kernels = {Kernel::Portable};
    for (Kernel kernel : {Kernel::Avx2Fma, Kernel::Avx512Fma})
        if (NeuralNetwork::IsBatchKernelSupported(kernel))
            kernels.push_back(kernel);
    return kernels;
}

std::unique_ptr<NeuralNetwork> MakeNetwork(const std::vector<int32_t>& shape, uint32_t seed)
{
    auto network = std::make_unique<NeuralNetwork>();
    // The same shape and seed draw the same weights, which keeps failures repeatable; the last two
    // values are the same for all networks made here.
    network->Create(int32_t(shape.size()), shape.data(), seed, 0.3, 0.1);
    return network;
}

std::unique_ptr<NeuralNetwork> LoadBuiltin()
{
    return std::unique_ptr<NeuralNetwork>(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
}

// The network's blob with its weights and biases (not the changes) replaced through edit, which gets
// them in the blob's order: each neuron's weights, then its bias.
template <class Edit>
std::unique_ptr<NeuralNetwork> Edited(NeuralNetwork& network, Edit edit)
{
    // The first call only measures, the second fills the buffer.
    std::vector<uint8_t> blob(network.Serialise(nullptr));
    network.Serialise(blob.data());
    size_t values = 0;
    // Each neuron has one weight per neuron of the layer before and a bias. For {3, 7, 2, 5} that
    // is 7 * 4 + 2 * 8 + 5 * 3 = 59 values.
    for (int32_t i = 1; i < network.GetLayerCount(); i++)
        values += size_t(network.GetLayerSize(i)) * size_t(network.GetLayerSize(i - 1) + 1);
    // The length field, version, layer count, sizes, learning rate and momentum come first.
    const size_t offset = 4 + 8 + 4 * size_t(network.GetLayerCount()) + 16;
    std::vector<double> weights(values);
    // The offset need not be a multiple of 8: with four layers it is 44. The doubles are therefore
    // copied out and back instead of being edited in place.
    std::memcpy(weights.data(), blob.data() + offset, values * sizeof(double));
    // An edit may replace the vector but has to leave the same number of values, since the copy
    // back reads that many.
    edit(weights);
    std::memcpy(blob.data() + offset, weights.data(), values * sizeof(double));
    // The result is a new network, and the one passed in keeps its weights. The changes behind the
    // weights go over as they were.
    return std::unique_ptr<NeuralNetwork>(LoadNeuralNetwork(blob.data(), nullptr));
}

std::vector<float> RandomVectors(size_t count, size_t stride, uint32_t seed, double low, double high)
{
    // The gaps are filled too when the stride is larger than a vector; a test that wants something
    // else there overwrites them.
    IxaRandom random(seed);
    std::vector<float> values(count * stride);
    for (float& value : values)
        value = float(random.NextDouble(low, high));
    return values;
}

// 7 x 7 windows of a picture with smooth shading, texture and a hard edge, each stretched to 0 .. 1 as
// the enlarger feeds its network.
std::vector<float> PictureWindows(size_t count, uint32_t seed)
{
    // The sum is not clamped, since each window is stretched afterwards. The edge is a slanted
    // line that adds 0.25 on its right side, so some windows contain a jump and others only
    // shading and texture.
    auto picture = [](int x, int y) {
        const double shade = 0.5 + 0.3 * std::sin(0.11 * x + 0.07 * y) * std::cos(0.05 * y);
        const double texture = 0.05 * std::sin(1.7 * x) * std::sin(2.3 * y);
        const double edge = x + 0.4 * y > 60 ? 0.25 : 0.0;
        return shade + texture + edge;
    };
    IxaRandom random(seed);
    std::vector<float> windows;
    windows.reserve(count * 49);
    for (size_t v = 0; v < count; v++) {
        const int x0 = random.NextIntBetween(0, 120);
        const int y0 = random.NextIntBetween(0, 120);
        double window[49];
        double lo = 1e9, hi = -1e9;
        for (int k = 0; k < 49; k++) {
            // Windows are stored row by row: k = 10 is column 3 of row 1.
            window[k] = picture(x0 + k % 7, y0 + k / 7);
            lo = std::min(lo, window[k]);
            hi = std::max(hi, window[k]);
        }
        // The darkest value becomes 0 and the brightest 1. The division needs hi above lo, which
        // the shading and texture provide by varying within each window.
        for (double value : window)
            windows.push_back(float((value - lo) / (hi - lo)));
    }
    return windows;
}

float ForwardOne(NeuralNetwork& network, const float* input, uint32_t output)
{
    // Narrowed to float so that it can be set beside a batch's output.
    return float(network.Forward(input)[output]);
}

TEST(NeuralNetworkBatch, AgreesWithForwardOnEveryOutput)
{
    // These owners must outlive the cases, which hold plain pointers to the networks. The uneven
    // and wide shapes have layer sizes that are no multiple of 8, and more than one output, so the
    // packing of outputs is tested as well.
    std::unique_ptr<NeuralNetwork> builtin = LoadBuiltin();
    std::unique_ptr<NeuralNetwork> drawn = MakeNetwork(kBuiltinShape, 2026);
    std::unique_ptr<NeuralNetwork> uneven = MakeNetwork({3, 7, 2, 5}, 99);
    std::unique_ptr<NeuralNetwork> wide = MakeNetwork({49, 31, 13, 2}, 5);
    std::unique_ptr<NeuralNetwork> oneLayer = MakeNetwork({5}, 1);
    // Weights twice as large drive many neurons deep into the flat ends of the logistic.
    std::unique_ptr<NeuralNetwork> steep = Edited(*drawn, [](std::vector<double>& w) {
        for (double& value : w)
            value *= 2.0;
    });
    const size_t count = 3000;
    struct Case {
        const char* what;
        NeuralNetwork* network;
        std::vector<float> inputs;
    } cases[] = {
        {"built-in, picture windows", builtin.get(), PictureWindows(count, 1)},
        {"built-in, random windows", builtin.get(), RandomVectors(count, 49, 2, 0.0, 1.0)},
        {"drawn, picture windows", drawn.get(), PictureWindows(count, 3)},
        {"drawn, random windows", drawn.get(), RandomVectors(count, 49, 4, 0.0, 1.0)},
        {"steep, picture windows", steep.get(), PictureWindows(count, 5)},
        {"uneven sizes, signed inputs", uneven.get(), RandomVectors(count, 3, 6, -3.0, 3.0)},
        {"wide layers", wide.get(), RandomVectors(count, 49, 7, -1.0, 1.0)},
        {"far beyond the table's range", uneven.get(), RandomVectors(count, 3, 8, -500.0, 500.0)},
        {"one layer: a copy", oneLayer.get(), RandomVectors(count, 5, 9, -2.0, 2.0)},
    };
    for (const Case& c : cases) {
        const size_t inputs = c.network->GetInputCount();
        const size_t outputs = c.network->GetOutputCount();
        // Guards the raw pointer below: a wrong case would make the kernel read past the end of
        // its inputs. For the built-in shape it is 3000 * 49 = 147000 floats.
        ASSERT_EQ(c.inputs.size(), count * inputs) << c.what;
        for (Kernel kernel : SupportedKernels()) {
            SCOPED_TRACE(std::string(c.what) + ", " + KernelName(kernel));
            // A logistic output lies in 0 .. 1, so in networks with weights a slot left at -1 is
            // off by at least 1.
            std::vector<float> batch(count * outputs, -1.0f);
            ASSERT_TRUE(c.network->ForwardBatchOn(kernel, c.inputs.data(), inputs, count, batch.data()));
            double worst = 0.0;
            for (size_t v = 0; v < count; v++) {
                const double* expected = c.network->Forward(&c.inputs[v * inputs]);
                for (size_t j = 0; j < outputs; j++) {
                    const double error = std::fabs(batch[v * outputs + j] - expected[j]);
                    worst = std::max(worst, error);
                    // The comparison is false for NaN, so a NaN output fails here too, although it
                    // would not raise the recorded worst error.
                    ASSERT_LE(error, 1e-5) << "vector " << v << " output " << j << ": " << expected[j];
                }
            }
            char text[32];
            std::snprintf(text, sizeof text, "%.2e", worst);
            // Reached only when all vectors passed, so the recorded error shows how much of the
            // 1e-5 is used up.
            RecordProperty(std::string(c.what) + ", " + KernelName(kernel) + ", largest error", text);
        }
    }
}

// One neuron with weight 1 and bias 0 shows the logistic alone, beside the table everything else uses.
TEST(NeuralNetworkBatch, LogisticFollowsTheTable)
{
    std::unique_ptr<NeuralNetwork> shape = MakeNetwork({1, 1}, 1);
    // The shape {1, 1} has exactly two values in its blob, the weight and then the bias, so the
    // edit keeps the length that Edited needs.
    std::unique_ptr<NeuralNetwork> network = Edited(*shape, [](std::vector<double>& w) { w = {1.0, 0.0}; });
    std::vector<float> xs;
    // About 6570 points, which run past 40 on both sides into the range where the curve is flat.
    for (double x = -45.0; x <= 45.0; x += 0.0137)
        xs.push_back(float(x));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The neighbours of 40 and -40 are the first floats beyond the table's range. For NaN the
    // check below passes only if table and kernel both give a number, because a difference that is
    // NaN is never near.
    const float edges[] = {0.0f, -0.0f, 40.0f, -40.0f, std::nextafter(40.0f, 50.0f), -std::nextafter(40.0f, 50.0f),
                           1e-30f, -1e-30f, 1e30f, -1e30f, inf, -inf, nan};
    xs.insert(xs.end(), std::begin(edges), std::end(edges));
    for (Kernel kernel : SupportedKernels()) {
        SCOPED_TRACE(KernelName(kernel));
        std::vector<float> y(xs.size());
        ASSERT_TRUE(network->ForwardBatchOn(kernel, xs.data(), 1, xs.size(), y.data()));
        for (size_t n = 0; n < xs.size(); n++) {
            // The table is asked for the float's value widened to double, so both sides see the
            // same x. One neuron adds up no errors from earlier layers, which allows 1e-6 here
            // instead of 1e-5.
            const double table = LookupSigmoid(double(xs[n]));
            ASSERT_NEAR(y[n], table, 1e-6) << "x = " << xs[n];
            // Exactly where the table is exact: the middle, and the ends beyond its range.
            if (table == 0.0 || table == 0.5 || table == 1.0) {
                // 0, 0.5 and 1 are exact in float, so equality is a fair demand.
                ASSERT_EQ(y[n], table) << "x = " << xs[n];
            }
        }
    }
}

// Each vector alone is the reference; batches of every tail size, starting anywhere, must give the
// same bits and write nothing past their own outputs. The gaps between vectors hold NaN, which would
// show in any output that read them.
TEST(NeuralNetworkBatch, ResultBitsDoNotDependOnPlaceOrBatchSize)
{
    std::unique_ptr<NeuralNetwork> builtin = LoadBuiltin();
    std::unique_ptr<NeuralNetwork> uneven = MakeNetwork({3, 7, 2, 5}, 99);
    for (NeuralNetwork* network : {builtin.get(), uneven.get()}) {
        const size_t inputs = network->GetInputCount();
        const size_t outputs = network->GetOutputCount();
        // Three spare floats follow each vector: the stride is 52 for the built-in network and 6
        // for the uneven one.
        const size_t stride = inputs + 3;
        const size_t total = 60;
        std::vector<float> vectors = RandomVectors(total, stride, 11, 0.0, 1.0);
        for (size_t v = 0; v < total; v++)
            for (size_t k = inputs; k < stride; k++)
                vectors[v * stride + k] = std::numeric_limits<float>::quiet_NaN();
        for (Kernel kernel : SupportedKernels()) {
            SCOPED_TRACE(KernelName(kernel) + ", " + std::to_string(inputs) + " inputs");
            std::vector<float> alone(total * outputs);
            // One vector per call gives each its reference, written at its own place so that any
            // run of vectors can be compared as one block.
            for (size_t v = 0; v < total; v++)
                ASSERT_TRUE(network->ForwardBatchOn(kernel, &vectors[v * stride], stride, 1, &alone[v * outputs]));
            // The counts lie on and around multiples of 8 and 16, where a full block ends and a
            // partly filled one begins.
            for (size_t count : {1, 7, 8, 9, 16, 17, 33, 60}) {
                for (size_t start : {size_t(0), size_t(1), size_t(5), total - count}) {
                    // Larger batches cannot begin at every start: 60 vectors fit only from 0,
                    // while total - count is always the last place that fits.
                    if (start + count > total)
                        continue;
                    SCOPED_TRACE("batch of " + std::to_string(count) + " from " + std::to_string(start));
                    const float guard = 12345.0f;
                    // Four floats past the last output hold a known value that an overrun would
                    // replace.
                    std::vector<float> batch(count * outputs + 4, guard);
                    ASSERT_TRUE(
                        network->ForwardBatchOn(kernel, &vectors[start * stride], stride, count, batch.data()));
                    // Comparing memory also tells 0.0 from -0.0, which == would not.
                    EXPECT_EQ(std::memcmp(batch.data(), &alone[start * outputs], count * outputs * sizeof(float)), 0);
                    for (size_t n = count * outputs; n < batch.size(); n++)
                        ASSERT_EQ(batch[n], guard);
                }
            }
            // Two NaNs with the same bits would pass the memory comparison, so the references
            // themselves must be free of them.
            for (float value : alone)
                ASSERT_FALSE(std::isnan(value));
        }
    }
}

TEST(NeuralNetworkBatch, EveryThreadGetsTheSameBits)
{
    const size_t count = 500;
    const std::vector<float> windows = PictureWindows(count, 21);
    std::vector<float> expected(count);
    // The temporary network lives until the end of this statement, by which time the results are
    // in expected.
    LoadBuiltin()->ForwardBatch(windows.data(), 49, count, expected.data());

    constexpr int kThreads = 4;
    // All result vectors have their full size before a thread starts, and each thread writes only
    // to its own, so no lock is needed.
    std::vector<std::vector<float>> results(kThreads, std::vector<float>(count));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // The index is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            // A network belongs to one thread, because a batch uses scratch kept in the network.
            // The threads share only the windows, which they read.
            std::unique_ptr<NeuralNetwork> network = LoadBuiltin();
            // Each thread cuts the windows into batches of its own size.
            const size_t size = size_t(3 + 5 * t);
            // The batch sizes are 3, 8, 13 and 18. None of them divides 500, so each thread ends
            // with a shorter batch: with 18, 27 batches cover 486 windows and the last takes 14.
            for (size_t first = 0; first < count; first += size)
                network->ForwardBatch(&windows[first * 49], 49, std::min(size, count - first), &results[t][first]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(std::memcmp(results[t].data(), expected.data(), count * sizeof(float)), 0) << "thread " << t;
}

// A network whose AfterLoad, like a device network's, does not call ours.
class OwnAfterLoadNetwork : public NeuralNetwork {
public:
    // Loading into this network leaves the base class's hook uncalled, so the test below passes
    // only if a batch notices new weights without its help.
    void AfterLoad() override {}
};

TEST(NeuralNetworkBatch, NextBatchSeesChangedWeights)
{
    const std::vector<int32_t> uneven = {3, 7, 2, 5};
    std::unique_ptr<NeuralNetwork> other = MakeNetwork(kBuiltinShape, 77);
    std::vector<uint8_t> otherBlob(other->Serialise(nullptr));
    other->Serialise(otherBlob.data());
    // Holds one training sample: 49 inputs of 0.25, then the wanted output 0.9 at index 49.
    std::vector<double> sample(49 + 1, 0.25);
    sample.back() = 0.9;

    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the blob and the sample
        // come in as arguments.
        void (*change)(NeuralNetwork& network, const std::vector<uint8_t>& blob, const std::vector<double>& sample);
    } cases[] = {
        {"a training step",
         [](NeuralNetwork& n, const std::vector<uint8_t>&, const std::vector<double>& s) {
             n.TrainSample(s.data(), s.data() + 49);
         }},
        {"another blob loaded into it",
         [](NeuralNetwork& n, const std::vector<uint8_t>& b, const std::vector<double>&) {
             LoadNeuralNetwork(b.data(), &n);
         }},
        {"created again from other draws",
         [](NeuralNetwork& n, const std::vector<uint8_t>&, const std::vector<double>&) {
             n.Create(int32_t(kBuiltinShape.size()), kBuiltinShape.data(), 4, 0.3, 0.1);
         }},
        {"its inputs permuted",
         [](NeuralNetwork& n, const std::vector<uint8_t>&, const std::vector<double>&) {
             std::vector<int32_t> reversed(49);
             for (int32_t k = 0; k < 49; k++)
                 reversed[size_t(k)] = 48 - k;
             n.PermuteInputs(reversed.data());
         }},
    };
    const size_t count = 20;
    const std::vector<float> windows = PictureWindows(count, 31);
    for (const Case& c : cases) {
        for (Kernel kernel : SupportedKernels()) {
            SCOPED_TRACE(std::string(c.what) + ", " + KernelName(kernel));
            // A fresh network for each case and kernel, so that a change never builds on an
            // earlier one.
            OwnAfterLoadNetwork network;
            LoadNeuralNetwork(GetBuiltinNetworkBlob(), &network);
            std::vector<float> before(count), after(count);
            // This batch must come before the change: it makes the network arrange its weights for
            // the kernel, which gives the next batch something outdated to fall for.
            ASSERT_TRUE(network.ForwardBatchOn(kernel, windows.data(), 49, count, before.data()));
            c.change(network, otherBlob, sample);
            ASSERT_TRUE(network.ForwardBatchOn(kernel, windows.data(), 49, count, after.data()));
            // Shows that the change moved the results by itself; otherwise a batch still using old
            // weights could pass the comparison with Forward.
            EXPECT_NE(before, after);
            for (size_t v = 0; v < count; v++)
                ASSERT_NEAR(after[v], ForwardOne(network, &windows[v * 49], 0), 1e-5) << "vector " << v;
        }
    }

    // A new shape: the arranged copy and the scratch follow it.
    std::unique_ptr<NeuralNetwork> network = LoadBuiltin();
    std::vector<float> first(count);
    network->ForwardBatch(windows.data(), 49, count, first.data());
    // The same object goes from 49 inputs and one output to 3 inputs and 5 outputs, so sizes
    // remembered from the first batch would read or write at wrong places.
    network->Create(int32_t(uneven.size()), uneven.data(), 99, 0.3, 0.1);
    const std::vector<float> vectors = RandomVectors(count, 3, 41, 0.0, 1.0);
    std::vector<float> outputs(count * 5);
    network->ForwardBatch(vectors.data(), 3, count, outputs.data());
    for (size_t v = 0; v < count; v++)
        for (uint32_t j = 0; j < 5; j++)
            ASSERT_NEAR(outputs[v * 5 + j], ForwardOne(*network, &vectors[v * 3], j), 1e-5);
}

// A permuted network fed a window answers what the original answers for the window rearranged, the
// mirrors and transposes of 7 x 7 windows among the orders; anything but a permutation changes nothing.
TEST(NeuralNetworkBatch, PermutedInputsReadTheWindowRearranged)
{
    std::unique_ptr<NeuralNetwork> original = LoadBuiltin();
    std::vector<int32_t> identity(49), reversed(49), mirrored(49), transposed(49), shuffled(49);
    // An order names, for each input of the original, the place in the window it is read from. For
    // k = 9, column 2 of row 1, reversed gives 39, mirrored 7 + 6 - 2 = 11 and transposed 2 * 7 +
    // 1 = 15.
    for (int32_t k = 0; k < 49; k++) {
        identity[size_t(k)] = k;
        reversed[size_t(k)] = 48 - k;
        mirrored[size_t(k)] = k / 7 * 7 + 6 - k % 7;
        transposed[size_t(k)] = k % 7 * 7 + k / 7;
        shuffled[size_t(k)] = k;
    }
    IxaRandom random(5);
    // Swapping each place with one at or before it keeps the list a permutation. The upper bound
    // is k + 1 because it is exclusive, so a value may also stay where it is.
    for (size_t k = 48; k > 0; k--)
        std::swap(shuffled[k], shuffled[size_t(random.NextIntBetween(0, int(k) + 1))]);
    const struct {
        const char* what;
        const std::vector<int32_t>& order;
    } orders[] = {{"identity", identity}, {"reversed", reversed}, {"mirrored left to right", mirrored},
                  {"transposed", transposed}, {"shuffled", shuffled}};
    const size_t count = 300;
    const std::vector<float> windows = PictureWindows(count, 17);
    for (const auto& o : orders) {
        for (Kernel kernel : SupportedKernels()) {
            SCOPED_TRACE(std::string(o.what) + ", " + KernelName(kernel));
            std::unique_ptr<NeuralNetwork> permuted = LoadBuiltin();
            ASSERT_TRUE(permuted->PermuteInputs(o.order.data()));
            std::vector<float> batch(count);
            ASSERT_TRUE(permuted->ForwardBatchOn(kernel, windows.data(), 49, count, batch.data()));
            for (size_t v = 0; v < count; v++) {
                const float* x = &windows[v * 49];
                float rearranged[49];
                for (size_t k = 0; k < 49; k++)
                    rearranged[k] = x[o.order[k]];
                const double expected = original->Forward(rearranged)[0];
                // Not an exact match: the permuted network adds the same products in another
                // order, which can change the last bits of a double.
                ASSERT_NEAR(permuted->Forward(x)[0], expected, 1e-12) << "vector " << v;
                ASSERT_NEAR(batch[v], expected, 1e-5) << "vector " << v;
            }
        }
    }

    std::vector<int32_t> repeated = identity, beyond = identity, negative = identity;
    // One list for each way to break a permutation: 6 appears twice and 7 is missing, 49 is one
    // past the last input, and -1 lies before the first.
    repeated[7] = 6;
    beyond[48] = 49;
    negative[0] = -1;
    std::vector<uint8_t> blob(original->Serialise(nullptr));
    original->Serialise(blob.data());
    const std::vector<const int32_t*> refused = {repeated.data(), beyond.data(), negative.data(), nullptr};
    for (const int32_t* order : refused) {
        EXPECT_FALSE(original->PermuteInputs(order));
        // The whole blob is compared, so a refused order may not have moved even some of the
        // weights or their changes.
        std::vector<uint8_t> after(original->Serialise(nullptr));
        original->Serialise(after.data());
        EXPECT_EQ(after, blob);
    }
    // With a single layer there are no weights to move, so even a valid permutation is refused.
    std::unique_ptr<NeuralNetwork> inputOnly = MakeNetwork({5}, 1);
    const int32_t five[] = {4, 3, 2, 1, 0};
    EXPECT_FALSE(inputOnly->PermuteInputs(five));
}

// Ten networks (more than one group of the kernel) over one set of windows, with a last block that is
// not full: each network's results keep the bits of its own batch.
TEST(NeuralNetworkBatch, SharedInputsKeepEachNetworksBits)
{
    // The owners keep the networks alive while the call below takes a plain array of pointers.
    std::vector<std::unique_ptr<NeuralNetwork>> owned;
    std::vector<NeuralNetwork*> networks;
    for (uint32_t seed = 1; seed <= 10; seed++) {
        owned.push_back(MakeNetwork(kBuiltinShape, seed));
        networks.push_back(owned.back().get());
    }
    // 37 is 4 * 8 + 5 and also 2 * 16 + 5, so blocks of either width end partly filled.
    const size_t count = 37;
    const std::vector<float> windows = PictureWindows(count, 23);
    for (Kernel kernel : SupportedKernels()) {
        SCOPED_TRACE(KernelName(kernel));
        std::vector<float> shared(count * networks.size(), -1.0f);
        ASSERT_TRUE(NeuralNetwork::ForwardBatchShared(kernel, networks.data(), networks.size(), windows.data(), 49,
                                                      count, shared.data()));
        for (size_t n = 0; n < networks.size(); n++) {
            std::vector<float> alone(count);
            ASSERT_TRUE(networks[n]->ForwardBatchOn(kernel, windows.data(), 49, count, alone.data()));
            // The shared output is grouped by vector, with one place for each network inside it:
            // network 3 has its result for vector 2 at 2 * 10 + 3 = 23.
            for (size_t v = 0; v < count; v++)
                ASSERT_EQ(std::memcmp(&shared[v * networks.size() + n], &alone[v], sizeof(float)), 0)
                    << "network " << n << " vector " << v;
        }
    }

    std::unique_ptr<NeuralNetwork> uneven = MakeNetwork({3, 7, 2, 5}, 99);
    const struct {
        const char* what;
        std::vector<NeuralNetwork*> networks;
    } refused[] = {{"shapes differ", {networks[0], uneven.get()}}, {"a network missing", {networks[0], nullptr}},
                   {"none", {}}};
    for (const auto& r : refused) {
        // Room for two networks' outputs, the most a case names. A refusal has to come before the
        // first write, so the -1 values must all survive.
        std::vector<float> outputs(count * 2, -1.0f);
        EXPECT_FALSE(NeuralNetwork::ForwardBatchShared(r.networks.data(), r.networks.size(), windows.data(), 49,
                                                       count, outputs.data()))
            << r.what;
        EXPECT_EQ(outputs, std::vector<float>(count * 2, -1.0f)) << r.what;
    }
}

// The processor's own list of features judges the choice.
TEST(NeuralNetworkBatch, PicksTheVectorKernelWhereTheProcessorHasIt)
{
    const std::string cpuinfo = testsupport::ReadFileBytes("/proc/cpuinfo");
    if (cpuinfo.empty())
        GTEST_SKIP() << "no /proc/cpuinfo";
    const size_t flagsAt = cpuinfo.find("\nflags");
    ASSERT_NE(flagsAt, std::string::npos);
    // The part starts at the line break before "flags" and ends at the next one. The added blank
    // lets the last feature match too, since the searches want a blank on both sides so that
    // "fma4" does not count as "fma".
    const std::string flags = cpuinfo.substr(flagsAt, cpuinfo.find('\n', flagsAt + 1) - flagsAt) + " ";
    const bool avx2Fma = flags.find(" avx2 ") != std::string::npos && flags.find(" fma ") != std::string::npos;
    // The AVX-512 kernel is expected only where AVX2 and FMA are present as well, so wherever it
    // is supported the AVX2 kernel is too.
    const bool avx512Fma = avx2Fma && flags.find(" avx512f ") != std::string::npos;
    EXPECT_EQ(NeuralNetwork::GetBatchKernel(),
              avx512Fma ? Kernel::Avx512Fma : avx2Fma ? Kernel::Avx2Fma : Kernel::Portable);
    EXPECT_EQ(NeuralNetwork::IsBatchKernelSupported(Kernel::Avx2Fma), avx2Fma);
    EXPECT_EQ(NeuralNetwork::IsBatchKernelSupported(Kernel::Avx512Fma), avx512Fma);
    EXPECT_TRUE(NeuralNetwork::IsBatchKernelSupported(Kernel::Portable));
}

// The wide kernel only changes how many vectors share an instruction: every result has the AVX2
// kernel's bits, for pictures' windows, values far outside 0 .. 1 that drive the logistic into its
// flat ends, and batches that leave the last block part empty. A processor without it refuses it.
TEST(NeuralNetworkBatch, WideVectorsGiveTheAvx2KernelsBits)
{
    std::unique_ptr<NeuralNetwork> builtin = LoadBuiltin();
    std::unique_ptr<NeuralNetwork> uneven = MakeNetwork({3, 7, 2, 5}, 99);
    std::unique_ptr<NeuralNetwork> wide = MakeNetwork({49, 31, 13, 2}, 5);
    for (NeuralNetwork* network : {builtin.get(), uneven.get(), wide.get()}) {
        const size_t inputs = network->GetInputCount();
        const size_t outputs = network->GetOutputCount();
        // 1001 leaves 1 vector over in blocks of 8 and 9 in blocks of 16; 45 leaves 5 and 13.
        std::vector<std::vector<float>> sets = {RandomVectors(1001, inputs, 3, -6.0, 6.0),
                                                RandomVectors(45, inputs, 4, 0.0, 1.0)};
        // Picture windows have 49 values, so they fit the built-in and the wide network but not
        // the uneven one with 3 inputs.
        if (inputs == 49)
            sets.push_back(PictureWindows(2000, 8));
        for (const std::vector<float>& vectors : sets) {
            const size_t count = vectors.size() / inputs;
            SCOPED_TRACE(std::to_string(count) + " vectors of " + std::to_string(inputs) + " inputs");
            std::vector<float> narrow(count * outputs, -1.0f), wider(count * outputs, -1.0f);
            const bool hasAvx2 = NeuralNetwork::IsBatchKernelSupported(Kernel::Avx2Fma);
            const bool hasAvx512 = NeuralNetwork::IsBatchKernelSupported(Kernel::Avx512Fma);
            // The return value must say whether the kernel ran, so on a processor without it false
            // is the right answer and not a failure.
            ASSERT_EQ(network->ForwardBatchOn(Kernel::Avx2Fma, vectors.data(), inputs, count, narrow.data()), hasAvx2);
            ASSERT_EQ(network->ForwardBatchOn(Kernel::Avx512Fma, vectors.data(), inputs, count, wider.data()),
                      hasAvx512);
            // Where the wide kernel is missing, its refusal must also have left the buffer at -1.
            if (hasAvx512)
                EXPECT_EQ(std::memcmp(narrow.data(), wider.data(), narrow.size() * sizeof(float)), 0);
            else
                EXPECT_EQ(wider, std::vector<float>(count * outputs, -1.0f));
        }
    }
}

}  // namespace
