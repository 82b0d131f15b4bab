// Network evaluations ("windows": one input vector of the built-in network each) per second on this
// machine's OpenCL devices, processor devices included: through the job service with four client
// threads and batch capacity 4096, by one device network's RunBatch alone, and by the processor
// network's Forward on one thread, in one run, so the three can be compared directly.
// The benchmark records made up for the devices go to a temporary settings folder.
#include "neural/benchmark_config.h"
#include "neural/builtin_network.h"
#include "neural/device_registry.h"
#include "neural/network_service.h"
#include "neural/neural_network.h"
#include "neural/opencl_manager.h"

#include <benchmark/benchmark.h>
#include <wx/init.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kCapacity = 4096;
constexpr int kClients = 4;
constexpr uint64_t kWindowsPerRun = 4 * kCapacity * kClients;

// Everything the three benchmarks share, made once: the toolkit's base, the settings folder, the
// manager listing processor devices, records saying "use it", the registry and its networks.
class Devices {
public:
    Devices()
    {
        char pattern[] = "/tmp/magnora-bench-XXXXXX";
        if (mkdtemp(pattern)) {
            m_folder = pattern;
            setenv("XDG_CONFIG_HOME", pattern, 1);
        }
        m_toolkit = std::make_unique<wxInitializer>();
        m_manager = std::make_unique<OpenCLManager>(true);
        for (uint64_t d = 0; d < m_manager->GetDevices().Count(); d++) {
            OCLBenchmarkConfig record(m_manager->GetDevices()[d]->keyName.c_str());
            record.SetSupported(OCLBenchmarkConfig::kUseDevice);
            record.SetOptimalParallelism(kCapacity);
            record.SetMinimalParallelism(256);
            record.SetSpeedRatio(2.0);
            record.Write();
        }
        m_registry = std::make_unique<OCLDeviceRegistry>(m_manager.get(), GetBuiltinNetworkData());
        uint32_t seed = 12345;
        m_inputs.resize(kWindowsPerRun * 49);
        for (float& value : m_inputs) {
            seed = seed * 1664525u + 1013904223u;
            value = float(seed >> 8) / float(1u << 24);
        }
        m_outputs.resize(kWindowsPerRun);
    }
    ~Devices()
    {
        m_registry.reset();
        m_manager.reset();
        m_toolkit.reset();
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }

    std::vector<NeuralNetworkBase*> Networks() const
    {
        std::vector<NeuralNetworkBase*> networks;
        for (uint64_t n = 0; n < m_registry->GetNetworks().Count(); n++)
            networks.push_back(m_registry->GetNetworks()[n]);
        return networks;
    }
    const float* Inputs() const { return m_inputs.data(); }
    float* Outputs() { return m_outputs.data(); }

private:
    std::string m_folder;
    std::unique_ptr<wxInitializer> m_toolkit;
    std::unique_ptr<OpenCLManager> m_manager;
    std::unique_ptr<OCLDeviceRegistry> m_registry;
    std::vector<float> m_inputs;
    std::vector<float> m_outputs;
};

Devices& Shared()
{
    static Devices devices;
    return devices;
}

void BM_Service(benchmark::State& state)
{
    Devices& devices = Shared();
    const std::vector<NeuralNetworkBase*> networks = devices.Networks();
    if (networks.empty()) {
        state.SkipWithError("no OpenCL device network");
        return;
    }
    NeuralNetworkOCLService service(kClients, networks);
    service.SetBatchCapacity(kCapacity);
    const uint64_t share = kWindowsPerRun / kClients;
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; c++) {
            clients.emplace_back([&, c] {
                EvaluateWithService(service, devices.Inputs() + c * share * 49, 49, devices.Outputs() + c * share, 1,
                                    share);
            });
        }
        for (std::thread& client : clients)
            client.join();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kWindowsPerRun));
    state.counters["devices"] = double(networks.size());
}

void BM_RunBatchAlone(benchmark::State& state)
{
    Devices& devices = Shared();
    const std::vector<NeuralNetworkBase*> networks = devices.Networks();
    if (networks.empty()) {
        state.SkipWithError("no OpenCL device network");
        return;
    }
    NeuralNetworkBase& network = *networks[0];
    network.SetBatchCapacity(kCapacity);
    network.SetBatchCount(kCapacity);
    const uint32_t stride = network.GetInputStride();
    uint64_t offset = 0;
    for (auto _ : state) {
        // The copy into the batch buffer belongs to a batch's cost, as the service pays it too.
        float* buffer = network.GetInputBuffer();
        const float* inputs = devices.Inputs() + (offset % 4) * kCapacity * 49;
        for (int v = 0; v < kCapacity; v++) {
            for (int k = 0; k < 49; k++)
                buffer[size_t(v) * stride + k] = inputs[size_t(v) * 49 + k];
        }
        if (!network.RunBatch()) {
            state.SkipWithError("the batch failed");
            return;
        }
        offset++;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCapacity);
}

void BM_ProcessorForward(benchmark::State& state)
{
    std::unique_ptr<NeuralNetwork> network(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
    Devices& devices = Shared();
    uint64_t v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(network->Forward(devices.Inputs() + (v % kWindowsPerRun) * 49));
        v++;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK(BM_Service)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunBatchAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessorForward);
