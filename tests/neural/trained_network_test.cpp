// The built-in network evaluated by the processor network gives the trainer's outputs: windows
// written by tools/neural_training/train_network.py with the outputs of its own evaluation.
#include "neural/builtin_network.h"
#include "neural/neural_network.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kWindowSize = 49;

struct Pair {
    std::vector<double> window;
    double output = 0;
};

// Whitespace-separated numbers, read the same in every locale.
bool ParseNumbers(const std::string& line, std::vector<double>& values)
{
    values.clear();
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
            ++p;
        if (p == end)
            break;
        double value = 0;
        const std::from_chars_result result = std::from_chars(p, end, value);
        if (result.ec != std::errc())
            return false;
        values.push_back(value);
        p = result.ptr;
    }
    return true;
}

std::vector<Pair> ReadPairs(const std::string& path)
{
    std::vector<Pair> pairs;
    std::istringstream text(testsupport::ReadFileBytes(path));
    std::string line;
    std::vector<double> values;
    while (std::getline(text, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        EXPECT_TRUE(ParseNumbers(line, values)) << line;
        EXPECT_EQ(values.size(), size_t(kWindowSize + 1)) << line;
        if (values.size() != size_t(kWindowSize + 1))
            continue;
        pairs.push_back({std::vector<double>(values.begin(), values.end() - 1), values.back()});
    }
    return pairs;
}

TEST(TrainedNetwork, ProcessorNetworkGivesTheTrainersOutputs)
{
    const std::vector<Pair> pairs = ReadPairs(MAGNORA_NEURAL_TEST_DATA "/trained_pairs.txt");
    ASSERT_GE(pairs.size(), 4u);
    std::unique_ptr<NeuralNetwork> network(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
    ASSERT_EQ(network->GetInputCount(), uint32_t(kWindowSize));
    double lowest = 1, highest = 0;
    for (const Pair& pair : pairs) {
        const double output = network->Forward(pair.window.data())[0];
        EXPECT_NEAR(output, pair.output, 1e-5);
        lowest = std::min(lowest, pair.output);
        highest = std::max(highest, pair.output);
    }
    // Windows whose outputs differ, so a network that ignored its input could not pass.
    EXPECT_GT(highest - lowest, 0.01);
}

}  // namespace
