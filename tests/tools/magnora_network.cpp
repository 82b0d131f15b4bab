// magnora-network: the processor network, the device network and their weight blobs on the command
// line, so tests (and people) can make, rewrite and evaluate blobs beside independent tools.
//   magnora-network create OUT SEED SIZE...   a network of these layer sizes (input first) with weights
//                                             drawn from SEED (decimal or 0x hex), learning rate 0.3,
//                                             momentum 0.1, written as a blob
//   magnora-network roundtrip IN OUT          reads a blob and writes it again (as version 1)
//   magnora-network eval BLOB IN OUT          IN holds input vectors, OUT receives output vectors, both
//                                             as raw little-endian doubles one vector after the other
//   magnora-network eval BLOB IN OUT --opencl the same, in batches on the first OpenCL device (processor
//                                             devices included) through one device network
//   magnora-network eval BLOB IN OUT --service CLIENTS [--parallelism OPTIMAL MINIMAL] [--capacity N]
//                                             the same through the network job service: every OpenCL
//                                             device (processor devices included) recorded as measured
//                                             with these batch sizes (default 4096 256) and a speed
//                                             ratio of 2, a device registry over them, the service's
//                                             batch capacity N (default 4096), CLIENTS client threads
//                                             each taking a share of the vectors; outputs in input
//                                             order. The records go to a temporary settings folder,
//                                             never the user's.
//   magnora-network benchmark [--budget MS]   the device benchmark over every OpenCL device (processor
//                                             devices included), each timing MS milliseconds (default
//                                             1000); its log, then "record: " and each device's record.
//                                             The records go to a temporary settings folder.
//   magnora-network devices [--cpu]           the OpenCL devices as the product lists them (with --cpu
//                                             the processor's too): "status: " and the stored
//                                             "OpenCL/Status", then "device: " and each key name
// Exit status 0 on success, 1 when a file cannot be read or written or a blob is damaged, 2 for a usage
// error; every failure prints a message on standard error. Blob files are checked before the network
// reads them, since the reader trusts its blob. Outputs go through a temporary file beside the target.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "appframe/settings_store.h"
#include "neural/neural_network.h"
#include "neural/neural_network_ocl.h"
#include "neural/benchmark_config.h"
#include "neural/benchmark_log.h"
#include "neural/benchmark_runner.h"
#include "neural/builtin_network.h"
#include "neural/device_registry.h"
#include "neural/network_service.h"
#include "neural/opencl_context.h"
#include "neural/opencl_manager.h"
#include "foundation/threads.h"

#include <filesystem>
#include <thread>

#include <wx/init.h>

namespace {

const char kUsage[] =
    "usage: magnora-network create OUT SEED SIZE...\n"
    "       magnora-network roundtrip IN OUT\n"
    "       magnora-network eval BLOB IN OUT [--opencl]\n"
    "       magnora-network eval BLOB IN OUT --service CLIENTS [--parallelism OPTIMAL MINIMAL] [--capacity N]\n"
    "       magnora-network benchmark [--budget MS]\n"
    "       magnora-network devices [--cpu]\n";

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

constexpr double kLearningRate = 0.3;
constexpr double kMomentum = 0.1;
// Far beyond any network the program uses, and small enough that nothing here allocates without bound.
constexpr uint32_t kMaxLayers = 64;
constexpr uint32_t kMaxLayerSize = 65536;
constexpr uint64_t kMaxBlobBytes = uint64_t(256) << 20;
// The device network's batch sizes, as the product sets up a device it has not measured.
constexpr int32_t kOptimalParallelism = 4096;
constexpr int32_t kMinimalParallelism = 256;
constexpr uint32_t kBatchStep = 256;

int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "magnora-network: %s\n", message.c_str());
    return code;
}

// Written to a temporary file beside the target, which replaces the target only once all went well.
class OutputFile {
public:
    explicit OutputFile(const std::string& path) : m_path(path), m_temporary(path + ".part")
    {
        m_file = std::fopen(m_temporary.c_str(), "wb");
        if (!m_file)
            m_error = "cannot create " + m_temporary + ": " + std::strerror(errno);
    }
    ~OutputFile()
    {
        if (m_file) {
            std::fclose(m_file);
            std::remove(m_temporary.c_str());
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ok() const { return m_file != nullptr && m_error.empty(); }
    const std::string& error() const { return m_error; }
    void Write(const void* data, size_t size)
    {
        if (ok() && std::fwrite(data, 1, size, m_file) != size)
            m_error = "cannot write " + m_temporary + ": " + std::strerror(errno);
    }
    bool Commit()
    {
        if (!ok())
            return false;
        std::FILE* file = m_file;
        m_file = nullptr;
        if (std::fclose(file) != 0 || std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
            m_error = "cannot write " + m_path + ": " + std::strerror(errno);
            std::remove(m_temporary.c_str());
            return false;
        }
        return true;
    }

private:
    std::string m_path;
    std::string m_temporary;
    std::FILE* m_file = nullptr;
    std::string m_error;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// The length of an open file, or -1.
int64_t FileLength(std::FILE* file)
{
    if (std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long length = std::ftell(file);
    if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return -1;
    return length;
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The blob's size as its header describes it, or 0 when the header is impossible.
uint64_t ExpectedBlobSize(uint32_t version, const std::vector<uint32_t>& sizes)
{
    uint64_t length = 8 + 4 * uint64_t(sizes.size()) + 16 + (version == 2 ? 4 : 0);
    for (size_t i = 1; i < sizes.size(); i++)
        length += 2 * 8 * uint64_t(sizes[i]) * (uint64_t(sizes[i - 1]) + 1);
    return length + 4;
}

// Empty when the layer sizes make a network this program handles, else what is wrong.
std::string CheckShape(const std::vector<uint32_t>& sizes, uint32_t version)
{
    if (sizes.empty() || sizes.size() > kMaxLayers)
        return "layer count " + std::to_string(sizes.size()) + " is not between 1 and " + std::to_string(kMaxLayers);
    for (uint32_t size : sizes) {
        if (size == 0 || size > kMaxLayerSize)
            return "layer size " + std::to_string(size) + " is not between 1 and " + std::to_string(kMaxLayerSize);
    }
    if (ExpectedBlobSize(version, sizes) > kMaxBlobBytes)
        return "the network would take more than " + std::to_string(kMaxBlobBytes) + " bytes";
    return std::string();
}

// A file opened for reading with its length, or null with the reason.
InputFile OpenWithLength(const std::string& path, int64_t& length, std::string& error)
{
    InputFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    length = FileLength(file.get());
    if (length < 0) {
        error = "cannot read " + path;
        return nullptr;
    }
    return file;
}

// Reads a blob file and checks everything the network's reader takes on trust.
bool ReadBlob(const std::string& path, std::vector<uint8_t>& blob, std::string& error)
{
    int64_t length = 0;
    InputFile file = OpenWithLength(path, length, error);
    if (!file)
        return false;
    if (uint64_t(length) > kMaxBlobBytes) {
        error = path + ": " + std::to_string(length) + " bytes is too long for a weight blob";
        return false;
    }
    blob.resize(size_t(length));
    if (std::fread(blob.data(), 1, blob.size(), file.get()) != blob.size()) {
        error = "cannot read " + path;
        return false;
    }
    constexpr size_t kFixedHeader = 12;  // length field, version, layer count
    if (blob.size() < kFixedHeader) {
        error = path + ": too short for a weight blob (" + std::to_string(blob.size()) + " bytes)";
        return false;
    }
    const uint32_t payload = U32At(blob, 0);
    if (uint64_t(payload) + 4 != blob.size()) {
        error = path + ": the length field says " + std::to_string(payload) + " bytes follow it, the file holds " +
                std::to_string(blob.size() - 4);
        return false;
    }
    const uint32_t version = U32At(blob, 4);
    if (version != 1 && version != 2) {
        error = path + ": unknown version " + std::to_string(version);
        return false;
    }
    const uint32_t count = U32At(blob, 8);
    if (count == 0 || count > kMaxLayers) {
        error = path + ": layer count " + std::to_string(count) + " is not between 1 and " + std::to_string(kMaxLayers);
        return false;
    }
    if (blob.size() < kFixedHeader + 4 * size_t(count)) {
        error = path + ": too short for its " + std::to_string(count) + " layer sizes";
        return false;
    }
    std::vector<uint32_t> sizes(count);
    for (uint32_t i = 0; i < count; i++)
        sizes[i] = U32At(blob, kFixedHeader + 4 * i);
    const std::string shapeError = CheckShape(sizes, version);
    if (!shapeError.empty()) {
        error = path + ": " + shapeError;
        return false;
    }
    const uint64_t expected = ExpectedBlobSize(version, sizes);
    if (expected != blob.size()) {
        error = path + ": its layer sizes need " + std::to_string(expected) + " bytes, the file holds " +
                std::to_string(blob.size());
        return false;
    }
    return true;
}

std::unique_ptr<NeuralNetwork> LoadBlobFile(const std::string& path, std::string& error)
{
    std::vector<uint8_t> blob;
    if (!ReadBlob(path, blob, error))
        return nullptr;
    return std::unique_ptr<NeuralNetwork>(LoadNeuralNetwork(blob.data(), nullptr));
}

int WriteBlob(NeuralNetwork& network, const std::string& path)
{
    std::vector<uint8_t> blob(network.Serialise(nullptr));
    network.Serialise(blob.data());
    OutputFile out(path);
    out.Write(blob.data(), blob.size());
    if (!out.Commit())
        return Fail(kExitFailed, out.error());
    return kExitOk;
}

// A whole argument as an unsigned number, decimal or with 0x in hexadecimal; never the locale's digits.
bool ParseU32(const std::string& text, uint32_t& value)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    const auto result = std::from_chars(first, last, value, hex ? 16 : 10);
    return result.ec == std::errc() && result.ptr == last && first != last;
}

int Create(const std::string& outPath, const std::string& seedText, const std::vector<std::string>& sizeTexts)
{
    uint32_t seed = 0;
    if (!ParseU32(seedText, seed))
        return Fail(kExitUsage, "bad seed '" + seedText + "'");
    std::vector<uint32_t> sizes(sizeTexts.size());
    for (size_t i = 0; i < sizes.size(); i++) {
        if (!ParseU32(sizeTexts[i], sizes[i]))
            return Fail(kExitUsage, "bad layer size '" + sizeTexts[i] + "'");
    }
    const std::string shapeError = CheckShape(sizes, 1);
    if (!shapeError.empty())
        return Fail(kExitUsage, shapeError);
    const std::vector<int32_t> layerSizes(sizes.begin(), sizes.end());
    NeuralNetwork network;
    network.Create(int32_t(layerSizes.size()), layerSizes.data(), seed, kLearningRate, kMomentum);
    return WriteBlob(network, outPath);
}

int Roundtrip(const std::string& inPath, const std::string& outPath)
{
    std::string error;
    std::unique_ptr<NeuralNetwork> network = LoadBlobFile(inPath, error);
    if (!network)
        return Fail(kExitFailed, error);
    return WriteBlob(*network, outPath);
}

// The input file opened and checked against the network's input count; its vector count on success.
InputFile OpenInputVectors(const std::string& inPath, size_t inputCount, uint64_t& vectors, std::string& error)
{
    int64_t length = 0;
    InputFile in = OpenWithLength(inPath, length, error);
    if (!in)
        return nullptr;
    const uint64_t vectorBytes = inputCount * sizeof(double);
    if (uint64_t(length) % vectorBytes != 0) {
        error = inPath + ": " + std::to_string(length) + " bytes is not a whole number of " +
                std::to_string(inputCount) + "-value input vectors";
        return nullptr;
    }
    vectors = uint64_t(length) / vectorBytes;
    return in;
}

int Eval(const std::string& blobPath, const std::string& inPath, const std::string& outPath)
{
    std::string error;
    std::unique_ptr<NeuralNetwork> network = LoadBlobFile(blobPath, error);
    if (!network)
        return Fail(kExitFailed, error);
    const size_t inputCount = network->GetInputCount();
    const size_t outputCount = network->GetOutputCount();
    uint64_t vectors = 0;
    InputFile in = OpenInputVectors(inPath, inputCount, vectors, error);
    if (!in)
        return Fail(kExitFailed, error);

    // One vector at a time, so inputs of any length need two vectors of memory.
    std::vector<double> input(inputCount);
    OutputFile out(outPath);
    for (uint64_t v = vectors; v > 0 && out.ok(); v--) {
        if (std::fread(input.data(), sizeof(double), inputCount, in.get()) != inputCount)
            return Fail(kExitFailed, "cannot read " + inPath);
        out.Write(network->Forward(input.data()), outputCount * sizeof(double));
    }
    if (!out.Commit())
        return Fail(kExitFailed, out.error());
    return kExitOk;
}

// Eval through one device network, a batch (at most its capacity of vectors) at a time.
int EvalOpenCL(const std::string& blobPath, const std::string& inPath, const std::string& outPath)
{
    std::vector<uint8_t> blob;
    std::string error;
    if (!ReadBlob(blobPath, blob, error))
        return Fail(kExitFailed, error);
    // The manager reads and writes settings, which need the toolkit's base library.
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return Fail(kExitFailed, "cannot start the toolkit's base library");
    OpenCLManager manager(true);
    if (manager.GetDevices().Count() == 0)
        return Fail(kExitFailed, "no OpenCL device");
    const OpenCLDeviceInfo* device = manager.GetDevices()[0];
    std::unique_ptr<OpenCLContext> context(manager.NewContext(*device));
    if (!context || !context->IsReady())
        return Fail(kExitFailed, std::string("no OpenCL context: ") + (context ? context->GetErrorText().c_str() : ""));
    NeuralNetworkOCL network(kOptimalParallelism, kMinimalParallelism, kBatchStep, context.get(), device);
    LoadNeuralNetwork(blob.data(), &network);
    if (!network.IsReady())
        return Fail(kExitFailed, std::string("the device network is not ready:") + network.GetErrorText().c_str());

    const size_t inputCount = network.GetInputCount();
    const size_t outputCount = network.GetOutputCount();
    uint64_t vectors = 0;
    InputFile in = OpenInputVectors(inPath, inputCount, vectors, error);
    if (!in)
        return Fail(kExitFailed, error);
    const uint64_t capacity = network.GetBatchCapacity();
    std::vector<double> inputs(capacity * inputCount);
    std::vector<double> outputs(capacity * outputCount);
    OutputFile out(outPath);
    for (uint64_t done = 0; done < vectors && out.ok();) {
        const uint64_t batch = std::min(capacity, vectors - done);
        if (std::fread(inputs.data(), sizeof(double), batch * inputCount, in.get()) != batch * inputCount)
            return Fail(kExitFailed, "cannot read " + inPath);
        network.SetBatchCount(int32_t(batch));
        float* buffer = network.GetInputBuffer();
        for (uint64_t v = 0; v < batch; v++) {
            for (size_t k = 0; k < inputCount; k++)
                buffer[v * network.GetInputStride() + k] = float(inputs[v * inputCount + k]);
        }
        if (!network.RunBatch())
            return Fail(kExitFailed, std::string("the batch failed:") + network.GetErrorText().c_str());
        const float* results = network.GetOutputBuffer();
        for (size_t n = 0; n < batch * outputCount; n++)
            outputs[n] = results[n];
        out.Write(outputs.data(), batch * outputCount * sizeof(double));
        done += batch;
    }
    if (!out.Commit())
        return Fail(kExitFailed, out.error());
    return kExitOk;
}

int Devices(bool listCpuDevices)
{
    // The settings store needs the toolkit's base library.
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return Fail(kExitFailed, "cannot start the toolkit's base library");
    OpenCLManager manager(listCpuDevices);
    wxString status;
    ReadAppString("OpenCL/Status", status, wxEmptyString);
    std::printf("status: %s\n", status.utf8_str().data());
    const DynList<OpenCLDeviceInfo>& devices = manager.GetDevices();
    for (uint64_t i = 0; i < devices.Count(); i++)
        std::printf("device: %s\n", devices[i]->keyName.c_str());
    return kExitOk;
}

// A settings folder of the run's own, so records made up for the run never reach the product's.
class TemporarySettingsFolder {
public:
    TemporarySettingsFolder()
    {
        char pattern[] = "/tmp/magnora-network-XXXXXX";
        if (mkdtemp(pattern)) {
            m_path = pattern;
            setenv("XDG_CONFIG_HOME", m_path.c_str(), 1);
        }
    }
    ~TemporarySettingsFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    bool ok() const { return !m_path.empty(); }

private:
    std::string m_path;
};

// What the service and benchmark commands stand on: a settings folder of their own, the toolkit's
// base library (the settings store needs it) and a manager that lists processor devices too.
class PrivateOpenCL {
public:
    PrivateOpenCL()
    {
        if (!m_settings.ok())
            m_error = std::string("cannot make a temporary settings folder: ") + std::strerror(errno);
        else if (!m_toolkit.IsOk())
            m_error = "cannot start the toolkit's base library";
        else if ((m_manager = std::make_unique<OpenCLManager>(true))->GetDevices().Count() == 0)
            m_error = "no OpenCL device";
    }
    // Empty when the manager lists at least one device.
    const std::string& error() const { return m_error; }
    OpenCLManager& manager() { return *m_manager; }

private:
    TemporarySettingsFolder m_settings;
    wxInitializer m_toolkit;
    std::unique_ptr<OpenCLManager> m_manager;
    std::string m_error;
};

struct ServiceOptions {
    uint32_t clients = 1;
    int32_t optimal = kOptimalParallelism;
    int32_t minimal = kMinimalParallelism;
    int32_t capacity = 4096;
};

int EvalService(const std::string& blobPath, const std::string& inPath, const std::string& outPath,
                const ServiceOptions& options)
{
    std::vector<uint8_t> blob;
    std::string error;
    if (!ReadBlob(blobPath, blob, error))
        return Fail(kExitFailed, error);
    PrivateOpenCL openCL;
    if (!openCL.error().empty())
        return Fail(kExitFailed, openCL.error());
    OpenCLManager& manager = openCL.manager();
    for (uint64_t d = 0; d < manager.GetDevices().Count(); d++) {
        OCLBenchmarkConfig record(manager.GetDevices()[d]->keyName.c_str());
        record.SetSupported(OCLBenchmarkConfig::kUseDevice);
        record.SetOptimalParallelism(options.optimal);
        record.SetMinimalParallelism(options.minimal);
        record.SetSpeedRatio(2.0);
        record.Write();
    }
    // The registry takes the network behind a record of 16 bytes that it steps over.
    std::vector<uint8_t> data(16, 0);
    data.insert(data.end(), blob.begin(), blob.end());
    OCLDeviceRegistry registry(&manager, data.data());
    if (registry.GetNetworks().Count() == 0)
        return Fail(kExitFailed, "no OpenCL device network could be set up");
    std::vector<NeuralNetworkBase*> networks;
    for (uint64_t n = 0; n < registry.GetNetworks().Count(); n++)
        networks.push_back(registry.GetNetworks()[n]);

    const size_t inputCount = networks[0]->GetInputCount();
    const size_t outputCount = networks[0]->GetOutputCount();
    uint64_t vectors = 0;
    InputFile in = OpenInputVectors(inPath, inputCount, vectors, error);
    if (!in)
        return Fail(kExitFailed, error);
    std::vector<double> values(vectors * inputCount);
    if (std::fread(values.data(), sizeof(double), values.size(), in.get()) != values.size())
        return Fail(kExitFailed, "cannot read " + inPath);
    const std::vector<float> inputs(values.begin(), values.end());
    std::vector<float> outputs(vectors * outputCount);

    std::atomic<bool> failed{false};
    {
        NeuralNetworkOCLService service(options.clients, networks);
        service.SetBatchCapacity(options.capacity);
        std::vector<std::thread> clients;
        const uint64_t share = (vectors + options.clients - 1) / options.clients;
        for (uint32_t c = 0; c < options.clients; c++) {
            const uint64_t first = std::min<uint64_t>(vectors, c * share);
            const uint64_t count = std::min<uint64_t>(share, vectors - first);
            clients.emplace_back([&, first, count] {
                if (!EvaluateWithService(service, inputs.data() + first * inputCount, inputCount,
                                         outputs.data() + first * outputCount, outputCount, count))
                    failed = true;
            });
        }
        for (std::thread& client : clients)
            client.join();
    }
    if (failed)
        return Fail(kExitFailed, "a client found no free slot");
    const std::vector<double> results(outputs.begin(), outputs.end());
    OutputFile out(outPath);
    out.Write(results.data(), results.size() * sizeof(double));
    if (!out.Commit())
        return Fail(kExitFailed, out.error());
    return kExitOk;
}

// The benchmark's log on standard output, one line per heading or line as the run goes.
class PrintingLog : public BenchmarkLog {
public:
    void AddHeading(const wxString& text) override { std::printf("# %s\n", text.utf8_str().data()); }
    void AddLine(const wxString& text) override { std::printf("  %s\n", text.utf8_str().data()); }
    void Finish() override {}
    void UpdateProgress() override {}
};

int Benchmark(uint32_t budgetMs)
{
    PrivateOpenCL openCL;
    if (!openCL.error().empty())
        return Fail(kExitFailed, openCL.error());
    OpenCLManager& manager = openCL.manager();
    OCLDeviceRegistry registry(&manager, GetBuiltinNetworkData());
    SetBenchmarkBudgetForTesting(budgetMs);
    // A run takes seconds per device: each line shows as it comes, also through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    PrintingLog log;
    registry.RunBenchmarks(log);
    const DynList<OCLBenchmarkConfig>& records = registry.GetRecords();
    for (uint64_t r = 0; r < records.Count(); r++) {
        const OCLBenchmarkConfig& record = *records[r];
        std::printf("record: %s supported=%d optimal=%d minimal=%d ratio=%g status=%s\n",
                    record.GetName().utf8_str().data(), record.GetSupported(), record.GetOptimalParallelism(),
                    record.GetMinimalParallelism(), record.GetSpeedRatio(), record.GetStatus().utf8_str().data());
    }
    return kExitOk;
}

// "--service CLIENTS [--parallelism OPTIMAL MINIMAL] [--capacity N]": false on anything else.
bool ParseServiceOptions(const std::vector<std::string>& args, ServiceOptions& options)
{
    auto number = [](const std::string& text, int64_t low, int64_t high, int64_t& value) {
        const char* end = text.data() + text.size();
        const auto parsed = std::from_chars(text.data(), end, value);
        return !text.empty() && parsed.ec == std::errc() && parsed.ptr == end && value >= low && value <= high;
    };
    if (args.size() < 2 || args[0] != "--service")
        return false;
    int64_t value = 0;
    if (!number(args[1], 1, 256, value))
        return false;
    options.clients = uint32_t(value);
    for (size_t i = 2; i < args.size();) {
        int64_t a = 0;
        int64_t b = 0;
        if (args[i] == "--parallelism" && i + 2 < args.size() && number(args[i + 1], 1, 1 << 20, a) &&
            number(args[i + 2], 1, 1 << 20, b)) {
            options.optimal = int32_t(a);
            options.minimal = int32_t(b);
            i += 3;
        } else if (args[i] == "--capacity" && i + 1 < args.size() && number(args[i + 1], 1, 1 << 20, a)) {
            options.capacity = int32_t(a);
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

int Usage()
{
    std::fprintf(stderr, "%s", kUsage);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    const std::string& command = args[0];
    if (command == "create" && args.size() >= 4)
        return Create(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    if (command == "roundtrip" && args.size() == 3)
        return Roundtrip(args[1], args[2]);
    if (command == "eval" && args.size() == 4)
        return Eval(args[1], args[2], args[3]);
    if (command == "eval" && args.size() == 5 && args[4] == "--opencl")
        return EvalOpenCL(args[1], args[2], args[3]);
    ServiceOptions options;
    if (command == "eval" && args.size() >= 6 &&
        ParseServiceOptions(std::vector<std::string>(args.begin() + 4, args.end()), options))
        return EvalService(args[1], args[2], args[3], options);
    if (command == "benchmark" && args.size() == 1)
        return Benchmark(kBenchmarkBudgetMs);
    if (command == "benchmark" && args.size() == 3 && args[1] == "--budget") {
        int64_t budget = 0;
        const char* end = args[2].data() + args[2].size();
        const auto parsed = std::from_chars(args[2].data(), end, budget);
        if (parsed.ec == std::errc() && parsed.ptr == end && budget >= 1 && budget <= 600000)
            return Benchmark(uint32_t(budget));
    }
    if (command == "devices" && args.size() == 1)
        return Devices(false);
    if (command == "devices" && args.size() == 2 && args[1] == "--cpu")
        return Devices(true);
    return Usage();
}
