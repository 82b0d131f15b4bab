// The command-line tool: blobs it makes and rewrites, its evaluation, and its answers to damaged
// blobs and bad arguments.
#include "neural/builtin_network.h"
#include "neural/neural_network.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The accessor hands out a bare pointer, so the size is kept here and must follow the built-in
// network's shape. The header takes 4 + 8 + 7 * 4 + 16 = 56 bytes. The 3625 weights and biases and
// their equally many changes are doubles, 2 * 3625 * 8 = 58000 bytes, which gives 58056.
constexpr size_t kBuiltinBlobSize = 58056;

std::string ToolPath()
{
#ifdef MAGNORA_NETWORK_TOOL
    return MAGNORA_NETWORK_TOOL;
#else
    // The empty path is the signal on which SetUp skips each test of the fixture.
    return std::string();
#endif
}

// Standard error joins standard output, so the tests can read the messages.
testsupport::ToolResult RunNetworkTool(const std::vector<std::string>& args)
{
    // The shell takes the tool's path as $0 and the arguments as "$@", so quoting keeps names with
    // spaces and empty arguments whole. Because exec replaces the shell, the exit code seen by the
    // tests is the tool's own.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunTool(argv);
}

std::string BuiltinBlob()
{
    // The length is passed explicitly because the blob holds zero bytes, which would end a string
    // built from the pointer alone.
    return std::string(reinterpret_cast<const char*>(GetBuiltinNetworkBlob()), kBuiltinBlobSize);
}

std::string U32(uint32_t value)
{
    // Copies the value in the machine's byte order, so the blobs built from it suit the tool on
    // the same machine.
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

class NetworkTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test's body from running, so no test starts a tool with
        // an empty path.
        if (ToolPath().empty())
            GTEST_SKIP() << "magnora-network is not part of this build";
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_dir.File(name)); }

    testsupport::TempDir m_dir;
};

TEST_F(NetworkTool, CreateAndRoundtripWriteTheLibrarysBlobs)
{
    // The library's own draw for the seed; decimal and hexadecimal seeds are the same seed.
    NeuralNetwork drawn;
    const int32_t shape[] = {49, 24, 24, 24, 24, 24, 1};
    // The command line below gives neither of the last two values. Since whole files are compared,
    // the tool has to use the same 0.3 and 0.1 wherever the blob records them.
    drawn.Create(7, shape, NeuralNetwork::kLoadSeed, 0.3, 0.1);
    // Serialise with null only returns the size; the second call fills the buffer, which must
    // already be that long.
    std::string expected(drawn.Serialise(nullptr), '\0');
    drawn.Serialise(reinterpret_cast<uint8_t*>(expected.data()));
    for (const char* seed : {"0x12345678", "305419896"}) {
        SCOPED_TRACE(seed);
        // Both seeds write to the same name, so the second run also shows that create replaces an
        // existing file.
        const std::string out = m_dir.File("created.bin");
        const auto result = RunNetworkTool({"create", out, seed, "49", "24", "24", "24", "24", "24", "1"});
        ASSERT_EQ(result.exitCode, 0) << result.out;
        EXPECT_EQ(testsupport::ReadFileBytes(out), expected);
    }
    // A successful run may not leave its partly written file beside the finished one.
    EXPECT_FALSE(Exists("created.bin.part"));

    const std::string in = m_dir.File("builtin.bin");
    testsupport::WriteFileBytes(in, BuiltinBlob());
    const auto result = RunNetworkTool({"roundtrip", in, m_dir.File("again.bin")});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("again.bin")), BuiltinBlob());
}

TEST_F(NetworkTool, EvalGivesForwardsResultsBitForBit)
{
    const std::string blob = m_dir.File("builtin.bin");
    testsupport::WriteFileBytes(blob, BuiltinBlob());
    std::unique_ptr<NeuralNetwork> network(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
    const size_t inputs = network->GetInputCount();
    std::vector<double> in(3 * inputs);
    // Quarter steps from -2.0 to 2.0 are exact in binary. The period of 17 does not divide 49, so
    // the three vectors differ and swapped results would show.
    for (size_t n = 0; n < in.size(); n++)
        in[n] = double(n % 17) / 4.0 - 2.0;
    testsupport::WriteFileBytes(m_dir.File("in.f64"),
                                std::string(reinterpret_cast<const char*>(in.data()), in.size() * sizeof(double)));

    const auto result = RunNetworkTool({"eval", blob, m_dir.File("in.f64"), m_dir.File("out.f64")});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    const std::string out = testsupport::ReadFileBytes(m_dir.File("out.f64"));
    ASSERT_EQ(out.size(), 3 * sizeof(double));
    for (size_t v = 0; v < 3; v++) {
        double value;
        // The bytes are copied into a double because a string's buffer promises neither the type
        // nor the alignment for reading one in place.
        std::memcpy(&value, out.data() + v * sizeof(double), sizeof value);
        EXPECT_EQ(value, network->Forward(&in[v * inputs])[0]) << "vector " << v;
    }
}

// A device network in batches (a full one of 4096 and a partial one), and the job service with one and
// four clients over every device, give Forward's results within the precision of single-precision
// floats, in input order.
TEST_F(NetworkTool, EvalOnOpenCLAndThroughTheServiceMatchesEval)
{
    testsupport::ScopedConfigHome config;
    // Set before the tool first runs, so that kernels compiled by PoCL are cached in the test's
    // own directory instead of the user's.
    testsupport::ScopedEnv cache("POCL_CACHE_DIR", m_dir.File("pocl-cache"));
    const std::string blob = m_dir.File("builtin.bin");
    testsupport::WriteFileBytes(blob, BuiltinBlob());
    // 5000 vectors make one full batch of 4096 and a rest of 904.
    constexpr size_t kVectors = 5000;
    constexpr size_t kInputs = 49;
    std::vector<double> in(kVectors * kInputs);
    // Values run from -1.0 to 0.998. As 7919 and 49 share no factor with 1000, vectors repeat only
    // after 1000 places. Results shifted by a whole batch of 4096 would land 96 places off in that
    // cycle and so come from other inputs.
    for (size_t n = 0; n < in.size(); n++)
        in[n] = double((n * 7919) % 1000) / 500.0 - 1.0;
    testsupport::WriteFileBytes(m_dir.File("in.f64"),
                                std::string(reinterpret_cast<const char*>(in.data()), in.size() * sizeof(double)));
    const auto processor = RunNetworkTool({"eval", blob, m_dir.File("in.f64"), m_dir.File("processor.f64")});
    ASSERT_EQ(processor.exitCode, 0) << processor.out;
    const std::string processorOut = testsupport::ReadFileBytes(m_dir.File("processor.f64"));
    ASSERT_EQ(processorOut.size(), kVectors * sizeof(double));

    // The last variant has several clients and a small queue setting, so jobs can finish out of
    // turn while the output must still keep the order of the input.
    const std::vector<std::vector<std::string>> variants = {
        {"--opencl"},
        {"--service", "1"},
        {"--service", "4", "--parallelism", "1024", "256", "--capacity", "512"},
    };
    for (const std::vector<std::string>& variant : variants) {
        SCOPED_TRACE(variant[0] + (variant.size() > 1 ? " " + variant[1] : ""));
        std::vector<std::string> args = {"eval", blob, m_dir.File("in.f64"), m_dir.File("device.f64")};
        args.insert(args.end(), variant.begin(), variant.end());
        const auto device = RunNetworkTool(args);
        // Both the failing exit code and this message are needed to skip, so other device failures
        // still reach the assertion below. The skip leaves the whole test, including the variants
        // not yet tried.
        if (device.exitCode != 0 && device.out.find("no OpenCL device") != std::string::npos)
            GTEST_SKIP() << "no OpenCL device on this machine";
        ASSERT_EQ(device.exitCode, 0) << device.out;
        const std::string deviceOut = testsupport::ReadFileBytes(m_dir.File("device.f64"));
        ASSERT_EQ(deviceOut.size(), processorOut.size());
        for (size_t v = 0; v < kVectors; v++) {
            double fromDevice, fromProcessor;
            std::memcpy(&fromDevice, deviceOut.data() + v * sizeof(double), sizeof(double));
            std::memcpy(&fromProcessor, processorOut.data() + v * sizeof(double), sizeof(double));
            ASSERT_NEAR(fromDevice, fromProcessor, 1e-5) << "vector " << v;
        }
    }
}

TEST_F(NetworkTool, DamagedBlobsFailWithAMessageAndNoOutput)
{
    const std::string good = BuiltinBlob();
    // Each call patches a fresh copy of the good blob. The offsets are 0 for the length, 4 for the
    // version, 8 for the layer count, 12 for the first layer's size and 16 for the second's.
    auto withU32 = [&](size_t offset, uint32_t value) { return std::string(good).replace(offset, 4, U32(value)); };
    // One layer of 5: length field, version, count, size, rate, momentum and no weights.
    const std::string oneLayer = U32(28) + U32(1) + U32(1) + U32(5) + std::string(16, '\0');
    // Most cases change a single field and leave the length alone, so each reaches the check it is
    // named for. With 25 in place of 24, for example, the second and third layers need 50 + 24 =
    // 74 more values, or 1184 more bytes with their changes. The case of 7 layers has only 20
    // bytes after its count, where the sizes alone need 28.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"truncated", good.substr(0, 1000), "length field says 58052 bytes"},
        {"empty", "", "too short"},
        {"length field too large", withU32(0, 0xFFFFFFF0u), "length field says"},
        {"unknown version", withU32(4, 3), "unknown version 3"},
        {"no layers", withU32(8, 0), "layer count 0"},
        {"too many layers", withU32(8, 1000000), "layer count 1000000"},
        {"layer sizes beyond the file", oneLayer.substr(0, 4) + U32(1) + U32(7) + oneLayer.substr(12),
         "too short for its 7 layer sizes"},
        {"empty layer", withU32(16, 0), "layer size 0"},
        {"huge layer", withU32(16, 0x7FFFFFFFu), "layer size 2147483647"},
        {"sizes that need another length", withU32(16, 25), "its layer sizes need"},
        {"version 2 without its extra value", withU32(4, 2), "its layer sizes need"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = m_dir.File("damaged.bin");
        testsupport::WriteFileBytes(in, c.bytes);
        const auto result = RunNetworkTool({"roundtrip", in, m_dir.File("out.bin")});
        // Exit code 1 stands for files that cannot be used; wrong arguments give 2, as UsageErrors
        // expects.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        EXPECT_FALSE(Exists("out.bin"));
        EXPECT_FALSE(Exists("out.bin.part"));
    }
    // The smallest blob there is passes, so the checks above fail for their own reasons.
    testsupport::WriteFileBytes(m_dir.File("small.bin"), oneLayer);
    // No earlier case left out.bin behind, so the file read next can only come from this run.
    EXPECT_EQ(RunNetworkTool({"roundtrip", m_dir.File("small.bin"), m_dir.File("out.bin")}).exitCode, 0);
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("out.bin")), oneLayer);
}

TEST_F(NetworkTool, FailuresOutsideTheBlob)
{
    const std::string blob = m_dir.File("builtin.bin");
    testsupport::WriteFileBytes(blob, BuiltinBlob());
    // One whole vector of 392 bytes and 3 bytes over.
    testsupport::WriteFileBytes(m_dir.File("odd.f64"), std::string(49 * 8 + 3, '\0'));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"missing blob", {"roundtrip", m_dir.File("none.bin"), m_dir.File("out.bin")}, "cannot open"},
        {"missing input", {"eval", blob, m_dir.File("none.f64"), m_dir.File("out.bin")}, "cannot open"},
        {"input not whole vectors", {"eval", blob, m_dir.File("odd.f64"), m_dir.File("out.bin")},
         "not a whole number of 49-value input vectors"},
        {"output folder missing", {"roundtrip", blob, m_dir.File("no/out.bin")}, "cannot create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = RunNetworkTool(c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        // All cases but the last name out.bin as their output, so one check serves them; the last
        // one names a folder that is never made.
        EXPECT_FALSE(Exists("out.bin"));
        EXPECT_FALSE(Exists("out.bin.part"));
    }
}

TEST_F(NetworkTool, UsageErrors)
{
    // The same path also serves as the input files of eval and roundtrip. It never exists, so exit
    // code 2 instead of 1 shows that arguments are judged before a file is opened.
    const std::string out = m_dir.File("out.bin");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {"no command", {}, "usage:"},
        {"unknown command", {"train"}, "usage:"},
        {"devices with an unknown switch", {"devices", "--gpu"}, "usage:"},
        {"service without clients", {"eval", out, out, out, "--service"}, "usage:"},
        {"service with no clients", {"eval", out, out, out, "--service", "0"}, "usage:"},
        {"service with half a parallelism", {"eval", out, out, out, "--service", "2", "--parallelism", "64"},
         "usage:"},
        {"service with an unknown option", {"eval", out, out, out, "--service", "2", "--fast"}, "usage:"},
        {"benchmark with no budget", {"benchmark", "--budget", "0"}, "usage:"},
        {"benchmark with a budget that is no number", {"benchmark", "--budget", "1s"}, "usage:"},
        {"create without sizes", {"create", out, "1"}, "usage:"},
        {"roundtrip without output", {"roundtrip", out}, "usage:"},
        {"eval with one file too many", {"eval", out, out, out, out}, "usage:"},
        {"eval with an unknown switch", {"eval", out, out, out, "--gpu"}, "usage:"},
        {"seed not a number", {"create", out, "seven", "3", "1"}, "bad seed 'seven'"},
        {"seed beyond 32 bits", {"create", out, "4294967296", "3", "1"}, "bad seed"},
        {"negative size", {"create", out, "1", "3", "-1"}, "bad layer size '-1'"},
        {"size with a unit", {"create", out, "1", "3px"}, "bad layer size '3px'"},
        {"empty layer", {"create", out, "1", "3", "0"}, "layer size 0"},
        {"network too large", {"create", out, "1", "65536", "65536"}, "more than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = RunNetworkTool(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
        EXPECT_FALSE(Exists("out.bin"));
    }
}

// The devices the product would list, and with processor devices those the manager tests check
// against clinfo; each run reports what it stored as OpenCL's state.
TEST_F(NetworkTool, DevicesListsKeyNamesAfterTheStoredStatus)
{
    testsupport::ScopedConfigHome config;
    testsupport::ScopedEnv cache("POCL_CACHE_DIR", m_dir.File("pocl-cache"));
    const auto product = RunNetworkTool({"devices"});
    // Having no device is not a failure of this command: it must exit with 0 and tell the state in
    // its first line.
    ASSERT_EQ(product.exitCode, 0) << product.out;
    const auto withCpu = RunNetworkTool({"devices", "--cpu"});
    ASSERT_EQ(withCpu.exitCode, 0) << withCpu.out;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // output begins with the status line.
    if (withCpu.out.rfind("status: Available.\n", 0) != 0)
        GTEST_SKIP() << "no OpenCL device on this machine: " << withCpu.out;
    // This machine's only devices are processor devices, which the product hides.
    EXPECT_EQ(product.out, "status: Available.\n");
    // The leading line break ties the match to the start of a line below the status.
    EXPECT_NE(withCpu.out.find("\ndevice: "), std::string::npos) << withCpu.out;
    EXPECT_NE(withCpu.out.find("-0-0\n"), std::string::npos) << withCpu.out;
}

// A run over every device with a short budget: the search's log as it goes, then each device's record.
TEST_F(NetworkTool, BenchmarkPrintsTheSearchAndEachRecord)
{
    testsupport::ScopedConfigHome config;
    testsupport::ScopedEnv cache("POCL_CACHE_DIR", m_dir.File("pocl-cache"));
    const auto run = RunNetworkTool({"benchmark", "--budget", "5"});
    if (run.exitCode != 0 && run.out.find("no OpenCL device") != std::string::npos)
        GTEST_SKIP() << "no OpenCL device on this machine";
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("# Timing CPU calculations...\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  Trying 16 parallel calculations...\n"), std::string::npos) << run.out;
    // The searches below start at the first record, so text in the log before it can neither
    // satisfy nor spoil them. The last one runs to the end of the output and therefore covers
    // every record.
    const size_t record = run.out.find("record: ");
    ASSERT_NE(record, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" supported=", record), std::string::npos);
    EXPECT_EQ(run.out.find("supported=-1", record), std::string::npos) << "every device was measured";
}

}  // namespace
