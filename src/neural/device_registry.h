// The OpenCL device registry: one benchmark record per device the OpenCL manager lists, the devices
// whose record says "use it", and one ready NeuralNetworkOCL per such device that is switched on. One
// registry per process (Create, Get, Destroy); nobody keeps a pointer to it across a Create.
// Main thread only, but for RunBenchmarks (below): it reads the settings store and has no lock. The
// registry owns its records, its supported entries, its networks and their contexts; the manager and
// the weights are borrowed and must outlive it. While a network job service built on GetNetworks()
// lives, BuildNetworks must not run.
// Failure: a device whose network cannot be set up gets none; why is logged (wxLogMessage) and kept
// with GetBuildFailures(). Without a manager, or with OpenCL off or unavailable, everything is empty.
#pragma once

#include "foundation/ptr_list.h"
#include "neural/benchmark_config.h"
#include "neural/neural_network_ocl.h"

#include <wx/string.h>

#include <cstdint>
#include <utility>
#include <vector>

class BenchmarkLog;
class OpenCLContext;
class OpenCLManager;
struct OpenCLDeviceInfo;

// A device the network may run on: its record (owned by the registry's records) and the manager's
// device (owned by the manager).
struct SupportedDeviceInfo {
    OCLBenchmarkConfig* config;
    const OpenCLDeviceInfo* device;
};

class OCLDeviceRegistry : public DynList<NeuralNetworkOCL> {
public:
    // builtinNetwork: the compiled-in network data, whose weight blob starts 16 bytes in.
    OCLDeviceRegistry(OpenCLManager* manager, const void* builtinNetwork);
    ~OCLDeviceRegistry() override;

    // The process's registry: Create replaces it (the old one is gone before the new one is made).
    static void Create(OpenCLManager* manager, const void* builtinNetwork);
    static void Destroy();
    static OCLDeviceRegistry* Get();

    // Records for the manager's devices, read from the settings, and the supported list.
    void ReadDevices();
    // Some device has no measurement yet: the GPU speed optimisation should be offered.
    bool NeedsBenchmark() const;
    // Makes the networks follow the supported devices that are switched on; networks already made for
    // the same devices are kept.
    void BuildNetworks();
    // Every record back to "not measured", stored; the supported list and networks stay as they are.
    void ClearBenchmarks();
    // Measures every device of the manager, stores every record, then BuildNetworks; the supported
    // list stays as last read, so new results take effect when the registry is next created. May run
    // on a worker thread (benchmark_runner.h): the settings are touched on the main thread, which must
    // keep serving posted calls meanwhile, and nothing else may use the registry during the run.
    void RunBenchmarks(BenchmarkLog& log);
    void SetOpenCLEnabled(bool on);
    // Every device not measured yet is used as if a benchmark had chosen it with these batch sizes, in
    // this registry only (nothing is stored), and the networks follow: for programs that run the
    // network without offering the GPU speed optimisation, such as the filter runner.
    void UseUnmeasuredDevices(int32_t optimalParallelism, int32_t minimalParallelism);

    DynList<NeuralNetworkOCL>& GetNetworks() { return *this; }
    DynList<OCLBenchmarkConfig>& GetRecords() { return m_records; }
    OpenCLManager* GetManager() const { return m_manager; }
    DynList<SupportedDeviceInfo>& GetSupportedDevices() { return m_supported; }
    // Why devices of the last BuildNetworks got no network: the device's key name and the reason.
    const std::vector<std::pair<wxString, wxString>>& GetBuildFailures() const { return m_buildFailures; }

private:
    // Networks first, each before its context.
    void DeleteNetworks();
    void DeleteDevices();

    DynList<OCLBenchmarkConfig> m_records;
    const void* m_weights;
    OpenCLManager* m_manager;
    DynList<SupportedDeviceInfo> m_supported;
    // The context of each network, at the network's index.
    std::vector<OpenCLContext*> m_contexts;
    // The (platform, device) pairs the networks were last built for, failed ones included, so a device
    // that cannot be set up is not tried again and again while nothing changes.
    std::vector<std::pair<uint32_t, uint32_t>> m_builtFor;
    std::vector<std::pair<wxString, wxString>> m_buildFailures;
};
