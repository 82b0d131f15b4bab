/*
 * Builds a fully connected network, evaluates one sample at a time in double precision, trains it
 * by back-propagation with momentum and moves it to and from a binary blob. Create sizes the
 * per-layer arrays the other methods index, so it has to run first. Forward fills activation layer
 * 0 and Propagate carries the values up to the last layer; TrainSample begins with that same pass
 * and reads the activations it leaves behind. WriteSection and ReadSection walk the neurons in one
 * order, which keeps Serialise and LoadNeuralNetwork in step. Changing weights clears
 * m_batchWeightsReady, which marks the float copy for batches as stale.
 */
#include "neural/neural_network.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_streams.h"
#include "foundation/random.h"
#include "neural/sigmoid_table.h"

namespace {

// Must differ from kVersionWithExtraWord: Serialise writes no extra word, and a reader that
// skipped one would take every weight four bytes too late.
constexpr uint32_t kWrittenVersion = 1;
// Version 2 blobs carry one more 32-bit value after the momentum, which nothing uses.
constexpr uint32_t kVersionWithExtraWord = 2;

}  // namespace

void NeuralNetwork::Create(int32_t layerCount, const int32_t* sizes, uint32_t seed, double learningRate,
                           double momentum)
{
    // Propagate fetches this table through GetSigmoidTable, so it has to be set up before the
    // first Forward.
    InitSigmoidTable(kSigmoidSteps, kSigmoidRange);
    m_layerCount = layerCount;
    m_learningRate = learningRate;
    m_momentum = momentum;
    m_batchWeightsReady = false;
    // A count of zero or less leaves every array empty; Forward needs at least one layer, since it
    // indexes layer 0.
    const size_t count = layerCount > 0 ? size_t(layerCount) : 0;
    m_layerSizes.assign(sizes, sizes + count);

    m_activations.assign(count, {});
    m_errors.assign(count, {});
    m_weights.assign(count, {});
    m_biases.assign(count, {});
    m_weightChanges.assign(count, {});
    m_biasChanges.assign(count, {});
    for (size_t i = 0; i < count; i++) {
        const size_t size = size_t(m_layerSizes[i]);
        m_activations[i].assign(size, 0.0);
        if (i == 0)
            continue;
        // Sizes {3, 2} give layer 1 six weights and two biases. Layer 0 keeps empty entries in
        // these arrays, so that an index is the layer number everywhere.
        const size_t weightCount = size * size_t(m_layerSizes[i - 1]);
        m_errors[i].assign(size, 0.0);
        m_weights[i].assign(weightCount, 0.0);
        m_biases[i].assign(size, 0.0);
        m_weightChanges[i].assign(weightCount, 0.0);
        m_biasChanges[i].assign(size, 0.0);
    }

    // Trained networks were started from these draws: their order (each neuron's weights, then its
    // bias) is part of the format's meaning.
    IxaRandom random(seed);
    // For sizes {2, 2, 1} the nine draws go weight, weight, bias for each of the three neurons in
    // turn.
    for (size_t i = 1; i < count; i++) {
        const size_t inputs = size_t(m_layerSizes[i - 1]);
        double* weight = m_weights[i].data();
        for (size_t j = 0; j < m_biases[i].size(); j++) {
            for (size_t k = 0; k < inputs; k++)
                *weight++ = random.NextDouble(-1.0, 1.0);
            m_biases[i][j] = random.NextDouble(-1.0, 1.0);
        }
    }
}

const double* NeuralNetwork::Forward(const double* input)
{
    std::memcpy(m_activations[0].data(), input, m_activations[0].size() * sizeof(double));
    return Propagate();
}

const double* NeuralNetwork::Forward(const float* input)
{
    double* first = m_activations[0].data();
    const size_t n = m_activations[0].size();
    // Widening a float to double is exact, so this overload gives the same result as the double
    // one for equal values.
    for (size_t k = 0; k < n; k++)
        first[k] = input[k];
    return Propagate();
}

const double* NeuralNetwork::Propagate()
{
    const SigmoidTable table = GetSigmoidTable();
    for (int32_t i = 1; i < m_layerCount; i++) {
        const size_t inputs = size_t(m_layerSizes[i - 1]);
        const size_t neurons = size_t(m_layerSizes[i]);
        const double* previous = m_activations[i - 1].data();
        const double* weights = m_weights[i].data();
        const double* biases = m_biases[i].data();
        double* current = m_activations[i].data();
        // Four neurons at once: each sum still runs over k in order, so the result is that of one
        // neuron at a time, but four independent additions keep the processor busy where a single
        // sum would wait on each addition before the next.
        size_t j = 0;
        // With 10 neurons this loop takes 0 to 3 and 4 to 7, and the loop below takes 8 and 9.
        for (; j + 4 <= neurons; j += 4) {
            const double* w0 = weights + j * inputs;
            const double* w1 = w0 + inputs;
            const double* w2 = w1 + inputs;
            const double* w3 = w2 + inputs;
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            for (size_t k = 0; k < inputs; k++) {
                const double a = previous[k];
                s0 += a * w0[k];
                s1 += a * w1[k];
                s2 += a * w2[k];
                s3 += a * w3[k];
            }
            current[j] = LookupSigmoid(table, biases[j] + s0);
            current[j + 1] = LookupSigmoid(table, biases[j + 1] + s1);
            current[j + 2] = LookupSigmoid(table, biases[j + 2] + s2);
            current[j + 3] = LookupSigmoid(table, biases[j + 3] + s3);
        }
        // Adds in the same order as the groups of four, bias last, so a neuron's value does not
        // depend on which loop computes it.
        for (; j < neurons; j++) {
            const double* w = weights + j * inputs;
            double s = 0.0;
            for (size_t k = 0; k < inputs; k++)
                s += previous[k] * w[k];
            current[j] = LookupSigmoid(table, biases[j] + s);
        }
    }
    return m_activations[m_layerCount - 1].data();
}

void NeuralNetwork::TrainSample(const double* input, const double* target)
{
    const double* output = Forward(input);
    const int32_t last = m_layerCount - 1;
    // The error times the sigmoid's slope, which is output x (1 - output). For target 1 and output
    // 0.5 this is 0.5 x 0.5 x 0.5 = 0.125; a positive value means the output should rise, so the
    // changes below are added.
    for (int32_t j = 0; j < m_layerSizes[last]; j++)
        m_errors[last][j] = (target[j] - output[j]) * (1.0 - output[j]) * output[j];

    // Back-propagation reads the weights before this step moves any of them.
    for (int32_t i = last - 1; i >= 1; i--) {
        const size_t neurons = size_t(m_layerSizes[i]);
        const size_t next = size_t(m_layerSizes[i + 1]);
        for (size_t j = 0; j < neurons; j++) {
            double sum = 0.0;
            // Weights are stored by receiving neuron, so the ones leaving neuron j lie `neurons`
            // apart: with 3 neurons here, the weight from j = 1 to k = 2 is at 2 x 3 + 1 = 7.
            for (size_t k = 0; k < next; k++)
                sum += m_errors[i + 1][k] * m_weights[i + 1][k * neurons + j];
            const double a = m_activations[i][j];
            m_errors[i][j] = (1.0 - a) * a * sum;
        }
    }

    // The whole momentum pass comes before the gradient pass, which overwrites the changes it reads.
    for (int32_t i = 1; i <= last; i++) {
        std::vector<double>& weights = m_weights[i];
        const std::vector<double>& weightChanges = m_weightChanges[i];
        for (size_t n = 0; n < weights.size(); n++)
            weights[n] += m_momentum * weightChanges[n];
        for (size_t j = 0; j < m_biases[i].size(); j++)
            m_biases[i][j] += m_momentum * m_biasChanges[i][j];
    }
    for (int32_t i = 1; i <= last; i++) {
        const size_t inputs = size_t(m_layerSizes[i - 1]);
        const double* previous = m_activations[i - 1].data();
        for (size_t j = 0; j < m_biases[i].size(); j++) {
            const double h = m_learningRate * m_errors[i][j];
            double* weights = &m_weights[i][j * inputs];
            double* weightChanges = &m_weightChanges[i][j * inputs];
            for (size_t k = 0; k < inputs; k++) {
                // Only the gradient part is stored, without the momentum part added above, so
                // momentum reaches back exactly one step and does not accumulate.
                weightChanges[k] = h * previous[k];
                weights[k] += weightChanges[k];
            }
            // A bias acts like a weight whose input is always 1, so its change is h itself.
            m_biasChanges[i][j] = h;
            m_biases[i][j] += h;
        }
    }
    m_batchWeightsReady = false;
    AfterLoad();
}

bool NeuralNetwork::PermuteInputs(const int32_t* order)
{
    if (m_layerCount < 2 || !order)
        return false;
    const size_t inputs = size_t(m_layerSizes[0]);
    // As many entries as inputs, all in range and none twice, must form a permutation. The check
    // ends before any weight moves, so a refusal leaves the network as it was.
    std::vector<bool> seen(inputs, false);
    for (size_t k = 0; k < inputs; k++) {
        if (order[k] < 0 || size_t(order[k]) >= inputs || seen[size_t(order[k])])
            return false;
        seen[size_t(order[k])] = true;
    }
    // Input y[k] = x[order[k]] met weight k; x[order[k]] now meets it directly.
    std::vector<double> row(inputs);
    // With order {2, 0, 1} the weights a, b, c become b, c, a. The row is copied first because
    // writing in place would overwrite weights not yet moved. The last changes move along, so the
    // next momentum step still finds each one beside its weight.
    for (Layers* layers : {&m_weights, &m_weightChanges}) {
        std::vector<double>& weights = (*layers)[1];
        for (size_t j = 0; j < size_t(m_layerSizes[1]); j++) {
            double* neuron = &weights[j * inputs];
            std::copy(neuron, neuron + inputs, row.begin());
            for (size_t k = 0; k < inputs; k++)
                neuron[order[k]] = row[k];
        }
    }
    m_batchWeightsReady = false;
    AfterLoad();
    return true;
}

// Neuron by neuron: its weights as one block, then its bias.
void NeuralNetwork::WriteSection(IxaFile* file, const Layers& weights, const Layers& biases) const
{
    for (int32_t i = 1; i < m_layerCount; i++) {
        const size_t inputs = size_t(m_layerSizes[i - 1]);
        for (size_t j = 0; j < biases[i].size(); j++) {
            file->Write(&weights[i][j * inputs], uint32_t(inputs * sizeof(double)));
            file->WriteDouble(biases[i][j]);
        }
    }
}

// Takes its shape from the arrays, so Create must have run with the blob's sizes; the stream is
// left at the start of whatever follows the section.
void NeuralNetwork::ReadSection(IxaFile* file, Layers& weights, Layers& biases)
{
    for (int32_t i = 1; i < m_layerCount; i++) {
        const size_t inputs = size_t(m_layerSizes[i - 1]);
        for (size_t j = 0; j < biases[i].size(); j++) {
            file->Read(&weights[i][j * inputs], uint32_t(inputs * sizeof(double)));
            biases[i][j] = file->ReadDouble();
        }
    }
    m_batchWeightsReady = false;
}

// Calling with null gives the size to allocate for a second call. Sizes {2, 1} make a payload of
// 32 bytes of header and two sections of 3 doubles, 80 in all, and the result is 84 with the
// length field.
uint32_t NeuralNetwork::Serialise(uint8_t* destination)
{
    MemFile* file = MemFile::New();
    file->WriteU32(kWrittenVersion);
    file->WriteU32(uint32_t(m_layerCount));
    file->Write(m_layerSizes.data(), uint32_t(m_layerSizes.size() * sizeof(int32_t)));
    file->WriteDouble(m_learningRate);
    file->WriteDouble(m_momentum);
    WriteSection(file, m_weights, m_biases);
    WriteSection(file, m_weightChanges, m_biasChanges);
    const uint32_t length = uint32_t(file->Length());
    if (destination) {
        std::memcpy(destination, &length, sizeof length);
        std::memcpy(destination + sizeof length, file->GetData(), length);
    }
    file->Close();
    return length + uint32_t(sizeof length);
}

NeuralNetwork* LoadNeuralNetwork(const void* blob, NeuralNetwork* target)
{
    // The blob may lie at any byte address (embedded data has no alignment), so nothing is read
    // through a typed pointer.
    const uint8_t* bytes = static_cast<const uint8_t*>(blob);
    uint32_t length = 0;
    std::memcpy(&length, bytes, sizeof length);
    // Only read from: the stream never writes into the blob.
    MemFile* file = MemFile::New(const_cast<uint8_t*>(bytes + sizeof length), length);
    const uint32_t version = file->ReadU32();
    const int32_t layerCount = int32_t(file->ReadU32());
    std::vector<int32_t> sizes(size_t(layerCount > 0 ? layerCount : 0));
    for (int32_t& size : sizes)
        size = int32_t(file->ReadU32());
    const double learningRate = file->ReadDouble();
    const double momentum = file->ReadDouble();
    // The word has to be consumed here, or the first weight would be read from four bytes too
    // early.
    if (version == kVersionWithExtraWord)
        file->ReadU32();

    if (!target)
        target = new NeuralNetwork;
    // Through the virtual table, so a derived network shapes its own copies too.
    target->Create(layerCount, sizes.data(), NeuralNetwork::kLoadSeed, learningRate, momentum);
    // The sections follow in the order Serialise writes them, weights before changes. AfterLoad
    // comes after both, so a derived network copies the loaded values and not the random draws.
    target->ReadSection(file, target->m_weights, target->m_biases);
    target->ReadSection(file, target->m_weightChanges, target->m_biasChanges);
    file->Close();
    target->AfterLoad();
    return target;
}

bool IsNeuralNetworkBlobWhole(const void* blob, uint32_t inputs, uint32_t outputs)
{
    // These limits also keep the sums below far inside 64 bits: at most 63 x 65536 x 65537 values
    // per section, about 2.7e11.
    constexpr uint32_t kMaxLayers = 64;
    constexpr uint32_t kMaxNeurons = 65536;
    if (!blob)
        return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(blob);
    uint32_t length = 0;
    // No buffer size is passed in, so the caller must ensure that these four bytes and the payload
    // they count are readable.
    std::memcpy(&length, bytes, sizeof length);
    const uint8_t* payload = bytes + sizeof length;
    uint64_t at = 0;
    // Reads the next 32-bit value of the payload; false past its end.
    auto next = [&](uint32_t& value) {
        // The position is 64 bits wide, so the sum cannot wrap; at position 8 of a 10-byte payload
        // it is 12 and the read is refused.
        if (at + sizeof value > length)
            return false;
        std::memcpy(&value, payload + at, sizeof value);
        at += sizeof value;
        return true;
    };
    uint32_t version = 0, layers = 0;
    if (!next(version) || !next(layers) || layers < 2 || layers > kMaxLayers)
        return false;
    uint32_t previous = 0;
    uint64_t values = 0;  // weights and biases of one section
    for (uint32_t i = 0; i < layers; i++) {
        uint32_t size = 0;
        if (!next(size) || size < 1 || size > kMaxNeurons)
            return false;
        if (i == 0 && size != inputs)
            return false;
        if (i == layers - 1 && size != outputs)
            return false;
        // The 1 counts the bias: a layer of 1 neuron after 2 inputs holds 1 x (2 + 1) = 3 values.
        if (i > 0)
            values += uint64_t(size) * (uint64_t(previous) + 1);
        previous = size;
    }
    // The learning rate and the momentum, the extra word of version 2, and two sections of doubles.
    const uint64_t rest = 2 * sizeof(double) + (version == kVersionWithExtraWord ? 4 : 0) + 2 * values * sizeof(double);
    // For sizes {2, 1} in version 1, 16 bytes are read so far and 16 + 48 remain, so a length of
    // 80 is just enough. Surplus bytes are accepted.
    return at + rest <= length;
}
