/*
 * Turns the manager's device list into ready networks in two stages: ReadDevices makes a record
 * per device and picks out the usable ones, then BuildNetworks gives those that are switched on a
 * context and a loaded network each. The second stage works from the lists the first one left, so
 * ReadDevices has to come before it. m_builtFor remembers which devices the last build went
 * through, which lets repeated calls return early.
 */
#include "neural/device_registry.h"

#include "neural/opencl_context.h"
#include "neural/opencl_manager.h"

#include <wx/log.h>

namespace {

// Create assigns this only after the constructor has returned, so Get answers null while a new
// registry is being set up.
OCLDeviceRegistry* s_current = nullptr;

// What the supported list asks for now: the switched-on devices, in order.
std::vector<std::pair<uint32_t, uint32_t>> SwitchedOnDevices(DynList<SupportedDeviceInfo>& supported,
                                                             const OpenCLManager& manager)
{
    std::vector<std::pair<uint32_t, uint32_t>> devices;
    for (uint64_t i = 0; i < supported.Count(); i++) {
        const OpenCLDeviceInfo* device = supported[i]->device;
        if (manager.IsDeviceEnabled(*device))
            devices.emplace_back(device->platformIndex, device->deviceIndex);
    }
    return devices;
}

}  // namespace

// Null network data stays null here instead of becoming null plus 16, because BuildNetworks and
// RunBenchmarks test m_weights to tell whether there are weights.
OCLDeviceRegistry::OCLDeviceRegistry(OpenCLManager* manager, const void* builtinNetwork)
    : m_weights(builtinNetwork ? static_cast<const unsigned char*>(builtinNetwork) + 16 : nullptr),
      m_manager(manager)
{
    ReadDevices();
    if (!NeedsBenchmark())
        BuildNetworks();
}

OCLDeviceRegistry::~OCLDeviceRegistry()
{
    m_supported.DeleteAll();
    m_records.DeleteAll();
    DeleteNetworks();
}

void OCLDeviceRegistry::Create(OpenCLManager* manager, const void* builtinNetwork)
{
    Destroy();
    s_current = new OCLDeviceRegistry(manager, builtinNetwork);
}

void OCLDeviceRegistry::Destroy()
{
    // Get answers null while the old registry is taken apart.
    OCLDeviceRegistry* old = s_current;
    s_current = nullptr;
    delete old;
}

OCLDeviceRegistry* OCLDeviceRegistry::Get()
{
    return s_current;
}

void OCLDeviceRegistry::DeleteNetworks()
{
    DeleteAll();
    for (OpenCLContext* context : m_contexts)
        delete context;
    m_contexts.clear();
    m_builtFor.clear();
}

void OCLDeviceRegistry::DeleteDevices()
{
    // Supported entries point at the records, so they go before what they refer to.
    m_supported.DeleteAll();
    m_records.DeleteAll();
}

void OCLDeviceRegistry::ReadDevices()
{
    DeleteDevices();
    if (!m_manager || !m_manager->GetHandle())
        return;
    const DynList<OpenCLDeviceInfo>& devices = m_manager->GetDevices();
    for (uint64_t i = 0; i < devices.Count(); i++) {
        auto* record = new OCLBenchmarkConfig(devices[i]->keyName.c_str());
        m_records.Add(record);
        if (record->HasResult() && record->GetSupported() == OCLBenchmarkConfig::kUseDevice)
            m_supported.Add(new SupportedDeviceInfo{record, devices[i]});
    }
}

bool OCLDeviceRegistry::NeedsBenchmark() const
{
    for (uint64_t i = 0; i < m_records.Count(); i++) {
        if (!m_records[i]->HasResult())
            return true;
    }
    return false;
}

void OCLDeviceRegistry::BuildNetworks()
{
    // The comparison covers the device pairs and their order, not the batch sizes. Built for (0,0)
    // and (1,0) with the second one failed, the registry holds one network and a further call
    // still returns here; switching (1,0) off makes the lists differ, and all is rebuilt for
    // (0,0).
    if (m_manager && SwitchedOnDevices(m_supported, *m_manager) == m_builtFor &&
        (!m_builtFor.empty() || Count() == 0))
        return;

    DeleteNetworks();
    m_buildFailures.clear();
    // m_builtFor is empty by now, so a call that stops here does not keep a later one from
    // building.
    if (NeedsBenchmark() || !m_manager || !m_manager->GetHandle() || m_supported.IsEmpty())
        return;

    for (uint64_t i = 0; i < m_supported.Count(); i++) {
        const SupportedDeviceInfo& entry = *m_supported[i];
        if (!m_manager->IsDeviceEnabled(*entry.device))
            continue;
        m_builtFor.emplace_back(entry.device->platformIndex, entry.device->deviceIndex);
        OpenCLContext* context = m_manager->NewContext(*entry.device);
        auto* network = new NeuralNetworkOCL(entry.config->GetOptimalParallelism(),
                                             entry.config->GetMinimalParallelism(), 256, context, entry.device);
        // The load's answer is not used; IsReady below decides whether the network is kept.
        if (m_weights)
            LoadNeuralNetwork(m_weights, network);
        // A network that could not be set up would take one vector at a time and hand out a batch
        // buffer that may not exist: the device goes without one, and the reason is kept.
        if (!m_weights || !network->IsReady()) {
            const wxString reason = m_weights ? wxString::FromUTF8(network->GetErrorText().c_str())
                                              : wxString("no network weights");
            const wxString name = wxString::FromUTF8(entry.device->keyName.c_str());
            m_buildFailures.emplace_back(name, reason);
            wxLogMessage("The OpenCL device '%s' is not used: its network could not be set up:%s", name, reason);
            delete network;
            delete context;
            continue;
        }
        // Both lists grow together and only on success, which keeps their indexes equal. They can
        // differ from those of m_supported: if the second of three switched-on devices fails, the
        // third one's network sits at index 1.
        Add(network);
        m_contexts.push_back(context);
    }
}

void OCLDeviceRegistry::ClearBenchmarks()
{
    for (uint64_t i = 0; i < m_records.Count(); i++) {
        m_records[i]->Reset();
        m_records[i]->Write();
    }
}

void OCLDeviceRegistry::SetOpenCLEnabled(bool on)
{
    // The manager is switched first because ReadDevices and BuildNetworks ask it for its handle
    // and devices.
    if (m_manager)
        m_manager->SetEnabled(on);
    if (on) {
        ReadDevices();
        BuildNetworks();
    } else {
        DeleteDevices();
        DeleteNetworks();
    }
}

void OCLDeviceRegistry::UseUnmeasuredDevices(int32_t optimalParallelism, int32_t minimalParallelism)
{
    if (!m_manager || !m_manager->GetHandle())
        return;
    const DynList<OpenCLDeviceInfo>& devices = m_manager->GetDevices();
    // ReadDevices made one record per device, in the manager's order; the supported list keeps it.
    m_supported.DeleteAll();
    for (uint64_t i = 0; i < m_records.Count() && i < devices.Count(); i++) {
        OCLBenchmarkConfig* record = m_records[i];
        // Measured records keep their own values. The others must be filled in before
        // BuildNetworks below, which makes no new network while a record lacks a result.
        if (!record->HasResult()) {
            record->SetSupported(OCLBenchmarkConfig::kUseDevice);
            record->SetOptimalParallelism(optimalParallelism);
            record->SetMinimalParallelism(minimalParallelism);
            record->SetSpeedRatio(1.0);
        }
        if (record->HasResult() && record->GetSupported() == OCLBenchmarkConfig::kUseDevice)
            m_supported.Add(new SupportedDeviceInfo{record, devices[i]});
    }
    BuildNetworks();
}
