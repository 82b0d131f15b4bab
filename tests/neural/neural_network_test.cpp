/*
 * Tests a neural network's weight initialisation, evaluation, training and binary blob format. The
 * first group needs only the library: it replays the random draws, computes blob sizes by hand and
 * round-trips the built-in blob. The second group has a Python script write blobs, inputs,
 * expected outputs and trained states into a temporary folder once for the suite, and the tests
 * read those files back by shape name. Whole states are compared by serialising the network again,
 * since a blob holds the shape, rates, weights, biases and their last changes.
 */
#include "neural/neural_network.h"

#include "foundation/random.h"
#include "neural/builtin_network.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Layer sizes from input to output: 49 inputs, five hidden layers of 24, one output. The script's
// 'builtin' entry repeats this list, so the two have to change together.
const std::vector<int32_t> kBuiltinShape = {49, 24, 24, 24, 24, 24, 1};
// Sum for the shape above: 56 bytes of length, version, layer count, sizes and rates, then 16
// bytes for each of 1200 + 4 x 600 + 25 = 3625 weights and biases, so 56 + 58000.
constexpr uint32_t kBuiltinBlobSize = 58056;

// Serialise is called twice: with a null buffer it just returns the size, which sizes the vector,
// and then it fills that vector. The second call must report the same count, or the buffer was
// sized for something else.
std::vector<uint8_t> SerialiseToBytes(NeuralNetwork& network)
{
    std::vector<uint8_t> blob(network.Serialise(nullptr));
    EXPECT_EQ(network.Serialise(blob.data()), blob.size());
    return blob;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Copies through memcpy because the string's bytes need not be aligned for double. The division
// drops a trailing partial value, so 20 bytes would give two doubles.
std::vector<double> Doubles(const std::string& bytes)
{
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

std::unique_ptr<NeuralNetwork> MakeNetwork(const std::vector<int32_t>& shape, uint32_t seed)
{
    auto network = std::make_unique<NeuralNetwork>();
    // The last two arguments are the learning rate and the momentum. They match the values
    // expected of the built-in blob, so a network drawn here differs from the loaded one in its
    // weights and not in its header.
    network->Create(int32_t(shape.size()), shape.data(), seed, 0.3, 0.1);
    return network;
}

// The draw order is part of the contract: the same seed must give the same network, so reordering
// the loops in Create changes every weight after the first moved draw.
TEST(NeuralNetwork, CreateDrawsEachNeuronsWeightsThenItsBias)
{
    struct Case {
        const char* what;
        std::vector<int32_t> shape;
        uint32_t seed;
    } cases[] = {
        {"the built-in shape, the loaders' seed", kBuiltinShape, NeuralNetwork::kLoadSeed},
        {"uneven sizes", {3, 7, 2, 5}, 99},
        {"single neurons", {1, 1, 1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<NeuralNetwork> network = MakeNetwork(c.shape, c.seed);
        ASSERT_EQ(network->GetLayerCount(), int32_t(c.shape.size()));
        // A second generator with the same seed replays the sequence in step with the loops below.
        // For sizes 3, 7, 2, 5 the first neuron takes draws one to three as weights and the fourth
        // as its bias, and the whole network takes 28 + 16 + 15 = 59.
        IxaRandom random(c.seed);
        for (int32_t i = 1; i < int32_t(c.shape.size()); i++) {
            for (int32_t j = 0; j < c.shape[i]; j++) {
                for (int32_t k = 0; k < c.shape[i - 1]; k++) {
                    ASSERT_EQ(network->GetWeights(i, j)[k], random.NextDouble(-1.0, 1.0)) << i << " " << j << " " << k;
                    // The change arrays must start at zero without consuming a draw; otherwise the
                    // first training step would add momentum from a step that never happened.
                    ASSERT_EQ(network->GetWeightChanges(i, j)[k], 0.0);
                }
                ASSERT_EQ(network->GetBias(i, j), random.NextDouble(-1.0, 1.0)) << i << " " << j;
                ASSERT_EQ(network->GetBiasChange(i, j), 0.0);
            }
        }
        EXPECT_EQ(network->GetInputCount(), uint32_t(c.shape.front()));
        EXPECT_EQ(network->GetOutputCount(), uint32_t(c.shape.back()));
    }
}

// With a single layer there are no weights to apply, so the values must come through exactly,
// including ones far outside the 0 to 1 range of a logistic output.
TEST(NeuralNetwork, OneLayerForwardReturnsACopyOfItsInput)
{
    std::unique_ptr<NeuralNetwork> network = MakeNetwork({5}, 1);
    const double input[5] = {-3.5, 0.0, 0.25, 1e9, 42.0};
    const double* output = network->Forward(input);
    EXPECT_NE(output, input);
    EXPECT_EQ(std::vector<double>(output, output + 5), std::vector<double>(input, input + 5));
    // Exercises the float overload. 0.1f widened to double is not the double 0.1, so the expected
    // value is the widened float and the comparison can stay exact.
    const float narrow[5] = {1.5f, -2.0f, 0.1f, 0.0f, 7.0f};
    output = network->Forward(narrow);
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(output[k], double(narrow[k]));
}

TEST(NeuralNetwork, SerialisedSizeFollowsTheShape)
{
    // The factor 16 is two doubles per weight or bias: its value and its last change. For 3, 7, 2,
    // 5 the sum is 7 x 4 + 2 x 8 + 5 x 3 = 59, giving 44 + 944 = 988.
    struct Case {
        const char* what;
        std::vector<int32_t> shape;
        uint32_t size;  // by hand: 4 + 8 + 4n + 16 + 16 x the sum of s(i) x (s(i-1) + 1)
    } cases[] = {
        {"the built-in shape", kBuiltinShape, kBuiltinBlobSize},
        {"one layer", {5}, 32},
        {"uneven sizes", {3, 7, 2, 5}, 988},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<NeuralNetwork> network = MakeNetwork(c.shape, 7);
        EXPECT_EQ(network->Serialise(nullptr), c.size);
        const std::vector<uint8_t> blob = SerialiseToBytes(*network);
        uint32_t header[3];
        std::memcpy(header, blob.data(), sizeof header);
        // The leading length does not count its own four bytes, so the 988-byte blob stores 984.
        // The version and the layer count follow it.
        EXPECT_EQ(header[0], c.size - 4);
        EXPECT_EQ(header[1], 1u);
        EXPECT_EQ(header[2], uint32_t(c.shape.size()));
    }
}

TEST(NeuralNetwork, BuiltinBlobIsTrainedAndRoundTrips)
{
    EXPECT_FALSE(IsBuiltinNetworkUntrained());
    const uint8_t* blob = GetBuiltinNetworkBlob();
    // A record of kBuiltinNetworkRecordSize bytes lies directly in front of the blob, so it is
    // reached by stepping back from the blob pointer. It opens with the eight-byte tag, and its
    // last two 32-bit words are read from just before the blob.
    EXPECT_EQ(std::memcmp(blob - kBuiltinNetworkRecordSize, "NNWEIGHT", 8), 0);
    uint32_t record[2];
    std::memcpy(record, blob - 8, sizeof record);
    EXPECT_EQ(record[0], 1u);
    EXPECT_EQ(record[1], 0u);
    uint32_t length = 0;
    std::memcpy(&length, blob, sizeof length);
    // Must be fatal: the next line copies kBuiltinBlobSize bytes from a bare pointer, which is
    // right only if the stored length agrees.
    ASSERT_EQ(length + 4, kBuiltinBlobSize);
    const std::vector<uint8_t> embedded(blob, blob + kBuiltinBlobSize);

    // Without a target the loader creates the network and the caller owns it, hence the
    // unique_ptr. With a target, as in the RecordingNetwork test, it returns that same object.
    std::unique_ptr<NeuralNetwork> loaded(LoadNeuralNetwork(blob, nullptr));
    ASSERT_EQ(loaded->GetLayerCount(), int32_t(kBuiltinShape.size()));
    for (size_t i = 0; i < kBuiltinShape.size(); ++i)
        EXPECT_EQ(loaded->GetLayerSize(int32_t(i)), kBuiltinShape[i]);
    EXPECT_EQ(loaded->GetLearningRate(), 0.3);
    EXPECT_EQ(loaded->GetMomentum(), 0.1);
    EXPECT_EQ(SerialiseToBytes(*loaded), embedded);

    // Trained weights, not the draws every network starts from, and no pending momentum.
    std::unique_ptr<NeuralNetwork> drawn = MakeNetwork(kBuiltinShape, NeuralNetwork::kLoadSeed);
    // Same shape, rates and seed as the loader uses, so equal bytes here would mean the blob holds
    // nothing but the initial draws.
    EXPECT_NE(SerialiseToBytes(*drawn), embedded);
    for (int32_t layer = 1; layer < loaded->GetLayerCount(); ++layer)
        for (int32_t j = 0; j < loaded->GetLayerSize(layer); ++j) {
            EXPECT_EQ(loaded->GetBiasChange(layer, j), 0.0);
            for (int32_t k = 0; k < loaded->GetLayerSize(layer - 1); ++k)
                EXPECT_EQ(loaded->GetWeightChanges(layer, j)[k], 0.0);
        }
}

// A target of the loader is shaped through its own Create and told when its weights are in.
class RecordingNetwork : public NeuralNetwork {
public:
    // Records the call and then hands over to the base class, which has to run or the loader would
    // have no layers to fill.
    void Create(int32_t layerCount, const int32_t* sizes, uint32_t seed, double learningRate,
                double momentum) override
    {
        calls += "Create(" + std::to_string(layerCount) + ", " + std::to_string(seed) + ") ";
        NeuralNetwork::Create(layerCount, sizes, seed, learningRate, momentum);
    }
    void AfterLoad() override { calls += "AfterLoad "; }
    std::string calls;
};

TEST(NeuralNetwork, LoadFillsTheGivenTargetThroughItsOwnOperations)
{
    RecordingNetwork target;
    EXPECT_EQ(LoadNeuralNetwork(GetBuiltinNetworkBlob(), &target), &target);
    // Both calls go through the virtual functions of the target, once each and in this order. The
    // 7 is the layer count of the built-in shape and the second number is the seed the loader
    // passes.
    EXPECT_EQ(target.calls, "Create(7, 305419896) AfterLoad ");
    const std::vector<uint8_t> blob = SerialiseToBytes(target);
    EXPECT_EQ(std::memcmp(blob.data(), GetBuiltinNetworkBlob(), kBuiltinBlobSize), 0);
}

// ---- Against numpy ---------------------------------------------------------------------------------

// Writes blobs from the format's table, evaluates them with the exact logistic, and transcribes the
// training step with the interpolated table, so the comparisons judge our reader, writer, evaluation
// and training against an independent reading of the format.
const char kReference[] = R"PY(
import struct, sys
import numpy as np

out = sys.argv[1]
rng = np.random.default_rng(20261217)
STEPS, RANGE = 50000, 40.0
table = 1.0 / (1.0 + np.exp(-np.arange(STEPS + 1) * RANGE / STEPS))

def lookup(x):
    a = abs(x)
    if not a <= RANGE:
        v = 1.0
    else:
        p = STEPS * a / RANGE
        i = int(p)
        if i >= STEPS:
            v = table[STEPS]
        else:
            f = p - i
            v = (1.0 - f) * table[i] + f * table[i + 1]
    return 1.0 - v if x < 0.0 else v

def blob(version, net):
    sizes, rate, momentum, W, B, dW, dB = net
    body = struct.pack('<II', version, len(sizes)) + struct.pack('<%dI' % len(sizes), *sizes)
    body += struct.pack('<dd', rate, momentum)
    if version == 2:
        body += struct.pack('<I', 0xA5A5A5A5)
    for weights, biases in ((W, B), (dW, dB)):
        for w, b in zip(weights, biases):
            for j in range(len(b)):
                body += w[j].astype('<f8').tobytes() + struct.pack('<d', b[j])
    return struct.pack('<I', len(body)) + body

def forward_exact(net, x):
    sizes, rate, momentum, W, B, dW, dB = net
    a = x
    for w, b in zip(W, B):
        a = 1.0 / (1.0 + np.exp(-(b + w @ a)))
    return a

def train(net, x, t):
    sizes, rate, momentum, W, B, dW, dB = net
    acts = [list(x)]
    for w, b in zip(W, B):
        prev = acts[-1]
        layer = []
        for j in range(len(b)):
            s = 0.0
            for k in range(len(prev)):
                s += prev[k] * w[j][k]
            layer.append(lookup(b[j] + s))
        acts.append(layer)
    n = len(sizes)
    err = [None] * n
    o = acts[-1]
    err[n - 1] = [(t[j] - o[j]) * (1.0 - o[j]) * o[j] for j in range(len(o))]
    for i in range(n - 2, 0, -1):
        err[i] = []
        for j in range(sizes[i]):
            s = 0.0
            for k in range(sizes[i + 1]):
                s += err[i + 1][k] * W[i][k][j]
            a = acts[i][j]
            err[i].append((1.0 - a) * a * s)
    for i in range(1, n):
        W[i - 1] += momentum * dW[i - 1]
        B[i - 1] += momentum * dB[i - 1]
    for i in range(1, n):
        for j in range(sizes[i]):
            h = rate * err[i][j]
            for k in range(sizes[i - 1]):
                dW[i - 1][j][k] = h * acts[i - 1][k]
                W[i - 1][j][k] += dW[i - 1][j][k]
            dB[i - 1][j] = h
            B[i - 1][j] += h

def write(name, data):
    with open(out + '/' + name, 'wb') as f:
        f.write(data)

shapes = {'one_layer': [5], 'uneven': [3, 7, 2, 5], 'builtin': [49, 24, 24, 24, 24, 24, 1]}
for name, sizes in shapes.items():
    pairs = list(zip(sizes[:-1], sizes[1:]))
    W = [rng.uniform(-1.5, 1.5, (m, k)) for k, m in pairs]
    B = [rng.uniform(-1.0, 1.0, m) for k, m in pairs]
    dW = [rng.uniform(-0.01, 0.01, (m, k)) for k, m in pairs]
    dB = [rng.uniform(-0.01, 0.01, m) for k, m in pairs]
    net = (sizes, 0.3, 0.1, W, B, dW, dB)
    write(name + '.v1', blob(1, net))
    write(name + '.v2', blob(2, net))
    x = rng.uniform(-2.0, 2.0, (16, sizes[0]))
    write(name + '.in', x.astype('<f8').tobytes())
    write(name + '.out', np.array([forward_exact(net, v) for v in x]).astype('<f8').tobytes())
    x32 = x.astype('<f4')
    write(name + '.in32', x32.tobytes())
    write(name + '.out32', np.array([forward_exact(net, v.astype('<f8')) for v in x32]).astype('<f8').tobytes())
    if len(sizes) > 1:
        t = rng.uniform(0.0, 1.0, sizes[-1])
        write(name + '.sample', x[0].astype('<f8').tobytes() + t.astype('<f8').tobytes())
        train(net, x[0], t)
        write(name + '.step1', blob(1, net))
        train(net, x[0], t)
        write(name + '.step2', blob(1, net))
)PY";

// The Debian interpreter first: the one numpy is installed for.
std::string FindPythonWithNumpy()
{
    // A candidate counts only if it can import numpy, so an interpreter that exists without the
    // module is passed over and the next one is tried.
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        if (testsupport::RunTool({python, "-c", "import numpy"}).exitCode == 0)
            return python;
    }
    return std::string();
}

class NeuralNetworkAgainstNumpy : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the script's files are shared by the tests,
    // which only read them. If no interpreter was found, the && keeps the script from being
    // started.
    static void SetUpTestSuite()
    {
        s_dir = new testsupport::TempDir;
        const std::string python = FindPythonWithNumpy();
        s_ok = !python.empty() && testsupport::RunTool({python, "-c", kReference, s_dir->path()}).exitCode == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    // A fatal failure in SetUp keeps the test body from running, so a missing numpy shows up as a
    // failed test with this message and not as a read of absent files.
    void SetUp() override { ASSERT_TRUE(s_ok) << "python3 with numpy is needed to write the reference files"; }

    static std::string Read(const std::string& name) { return testsupport::ReadFileBytes(s_dir->File(name)); }

    static testsupport::TempDir* s_dir;
    static bool s_ok;
};

testsupport::TempDir* NeuralNetworkAgainstNumpy::s_dir = nullptr;
bool NeuralNetworkAgainstNumpy::s_ok = false;

// These are the keys of the script's shapes table and the stems of its file names.
const char* const kShapeNames[] = {"one_layer", "uneven", "builtin"};

// Runs both format versions of each shape against the same expected outputs, since the script
// writes them from one set of weights.
TEST_F(NeuralNetworkAgainstNumpy, ForwardAgreesWithTheExactLogistic)
{
    for (const char* shape : kShapeNames) {
        for (const char* version : {".v1", ".v2"}) {
            SCOPED_TRACE(std::string(shape) + version);
            const std::vector<uint8_t> blob = Bytes(Read(shape + std::string(version)));
            ASSERT_FALSE(blob.empty());
            std::unique_ptr<NeuralNetwork> network(LoadNeuralNetwork(blob.data(), nullptr));
            const size_t inputs = network->GetInputCount();
            const size_t outputs = network->GetOutputCount();

            const std::vector<double> in = Doubles(Read(shape + std::string(".in")));
            const std::vector<double> expected = Doubles(Read(shape + std::string(".out")));
            const std::string in32 = Read(shape + std::string(".in32"));
            const std::vector<double> expected32 = Doubles(Read(shape + std::string(".out32")));
            const size_t count = in.size() / inputs;
            // Sixteen vectors per shape, for example 784 doubles / 49 inputs for the built-in one.
            // The loops below index by this count, so a short file has to stop the test here.
            ASSERT_EQ(count, 16u);
            ASSERT_EQ(expected.size(), count * outputs);
            std::vector<float> narrow(in32.size() / sizeof(float));
            std::memcpy(narrow.data(), in32.data(), in32.size());
            for (size_t v = 0; v < count; v++) {
                const double* output = network->Forward(&in[v * inputs]);
                // The reference uses the exact logistic. Linear interpolation in a table of the
                // script's step, 40 / 50000 = 0.0008, is off by less than 1e-8 per lookup, so 1e-6
                // leaves room for that error to pass through several layers.
                for (size_t j = 0; j < outputs; j++)
                    EXPECT_NEAR(output[j], expected[v * outputs + j], 1e-6) << "vector " << v << " output " << j;
                // The float inputs have expected outputs of their own, computed after rounding to
                // float, so the rounding of the input is not mistaken for an evaluation error.
                output = network->Forward(&narrow[v * inputs]);
                for (size_t j = 0; j < outputs; j++)
                    EXPECT_NEAR(output[j], expected32[v * outputs + j], 1e-6) << "vector " << v << " output " << j;
            }
        }
    }
}

TEST_F(NeuralNetworkAgainstNumpy, LoadThenSerialiseWritesVersionOne)
{
    for (const char* shape : kShapeNames) {
        SCOPED_TRACE(shape);
        const std::vector<uint8_t> v1 = Bytes(Read(shape + std::string(".v1")));
        const std::vector<uint8_t> v2 = Bytes(Read(shape + std::string(".v2")));
        // Version 2 has one extra 32-bit field between the momentum and the weights. A loader that
        // failed to step over it would read each following double four bytes off.
        ASSERT_EQ(v2.size(), v1.size() + 4);
        std::unique_ptr<NeuralNetwork> fromV1(LoadNeuralNetwork(v1.data(), nullptr));
        EXPECT_EQ(SerialiseToBytes(*fromV1), v1);
        std::unique_ptr<NeuralNetwork> fromV2(LoadNeuralNetwork(v2.data(), nullptr));
        // The extra field is not kept: a network loaded from version 2 writes the same bytes as
        // one loaded from version 1, with the version and length fields changed to suit.
        EXPECT_EQ(SerialiseToBytes(*fromV2), v1);
    }
}

// Blobs as doubles from the learning rate on; the header before it must match exactly.
void ExpectBlobsClose(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected, size_t headerBytes)
{
    // The loop below indexes both vectors by the first one's length, so the sizes must agree. A
    // fatal failure here leaves this helper only; the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_EQ(std::memcmp(actual.data(), expected.data(), headerBytes), 0);
    const std::vector<double> a = Doubles(std::string(actual.begin() + long(headerBytes), actual.end()));
    const std::vector<double> e = Doubles(std::string(expected.begin() + long(headerBytes), expected.end()));
    for (size_t n = 0; n < a.size(); n++)
        ASSERT_NEAR(a[n], e[n], 1e-12) << "double " << n;
}

TEST_F(NeuralNetworkAgainstNumpy, TrainSampleFollowsTheTranscribedSteps)
{
    // The one-layer shape is left out because the script writes no sample or step files for it: it
    // has no weights to train.
    for (const char* shape : {"uneven", "builtin"}) {
        SCOPED_TRACE(shape);
        const std::vector<uint8_t> v1 = Bytes(Read(shape + std::string(".v1")));
        std::unique_ptr<NeuralNetwork> network(LoadNeuralNetwork(v1.data(), nullptr));
        const std::vector<double> sample = Doubles(Read(shape + std::string(".sample")));
        ASSERT_EQ(sample.size(), network->GetInputCount() + network->GetOutputCount());
        const double* input = sample.data();
        const double* target = sample.data() + network->GetInputCount();
        // Length, version, layer count and the sizes: 28 bytes for four layers, 40 for seven.
        // Everything after that is doubles, starting with the learning rate.
        const size_t headerBytes = 12 + 4 * size_t(network->GetLayerCount());

        network->TrainSample(input, target);
        ExpectBlobsClose(SerialiseToBytes(*network), Bytes(Read(shape + std::string(".step1"))), headerBytes);
        // Snapshot after the first step, taken through a blob because that carries the last
        // changes as well as the weights. The temporary vector lives until the load has returned.
        const std::unique_ptr<NeuralNetwork> first(LoadNeuralNetwork(SerialiseToBytes(*network).data(), nullptr));

        // The second step on the same sample moves each weight by its own gradient plus the momentum
        // times the first step's change.
        network->TrainSample(input, target);
        ExpectBlobsClose(SerialiseToBytes(*network), Bytes(Read(shape + std::string(".step2"))), headerBytes);
        const double m = network->GetMomentum();
        for (int32_t i = 1; i < network->GetLayerCount(); i++) {
            for (int32_t j = 0; j < network->GetLayerSize(i); j++) {
                for (int32_t k = 0; k < network->GetLayerSize(i - 1); k++) {
                    // The stored change leaves out the momentum part. If the first step's change
                    // was 0.02 and the second's is 0.01, the weight moves by 0.01 + 0.1 x 0.02 =
                    // 0.012 while 0.01 is stored.
                    const double moved = network->GetWeights(i, j)[k] - first->GetWeights(i, j)[k];
                    ASSERT_NEAR(moved, network->GetWeightChanges(i, j)[k] + m * first->GetWeightChanges(i, j)[k],
                                1e-15);
                }
                const double moved = network->GetBias(i, j) - first->GetBias(i, j);
                ASSERT_NEAR(moved, network->GetBiasChange(i, j) + m * first->GetBiasChange(i, j), 1e-15);
            }
        }
    }
}

}  // namespace
