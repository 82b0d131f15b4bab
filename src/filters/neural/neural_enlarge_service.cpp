#include "filters/neural/neural_enlarge_service.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/scaler_rect.h"
#include "foundation/thread_lock.h"
#include "neural/device_registry.h"
#include "neural/network_service.h"
#include "neural/neural_network.h"

const char kNeuralEnlargeServiceDescription[] =
    "\x01id\x02" "0xA010\x01name\x02" "Adaptive Scaling\x01params\x02"
    "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "
    "double sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; "
    "int destWidth; min=0; max=-1; int destHeight; min=0; max=-1;";

GfxFilter* CreateNeuralEnlargeService(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<NeuralEnlargeService>(host, threadIndex);
}

namespace {

IxaThreadLock s_serviceLock("NeuralEnlargeService::s_serviceLock");
// Both under s_serviceLock.
NeuralNetworkOCLService* s_service = nullptr;
int s_userCount = 0;

// Four windows' worth of a source row per batch; bounded so that a huge or missing source width asks
// for neither nothing nor more than a device could hold.
int32_t BatchCapacityOfWidth(double sourceWidth)
{
    constexpr double kLargest = double(1 << 24);
    const double windows = 4 * std::trunc(std::isfinite(sourceWidth) ? sourceWidth : 0.0);
    return int32_t(std::clamp(windows, 1.0, kLargest));
}

}  // namespace

NeuralEnlargeService::NeuralEnlargeService() : NeuralEnlargeBase(0.0) {}

NeuralEnlargeService::~NeuralEnlargeService()
{
    // An instance deleted while prepared must still give its share back, or the service outlives its
    // last user.
    LeaveService();
}

const NeuralNetworkOCLService* NeuralEnlargeService::GetSharedService()
{
    IxaThreadLockHold hold(s_serviceLock);
    return s_service;
}

int NeuralEnlargeService::GetUserCount()
{
    IxaThreadLockHold hold(s_serviceLock);
    return s_userCount;
}

bool NeuralEnlargeService::PrepareEvaluation(const ScalerMapping& mapping)
{
    // A Prepare without a Finish in between still counts this instance once.
    LeaveService();
    NeuralNetworkOCLService* service = nullptr;
    {
        IxaThreadLockHold hold(s_serviceLock);
        if (!s_service) {
            std::vector<NeuralNetworkBase*> networks;
            if (OCLDeviceRegistry* registry = OCLDeviceRegistry::Get()) {
                DynList<NeuralNetworkOCL>& list = registry->GetNetworks();
                for (uint64_t i = 0; i < list.Count(); i++)
                    networks.push_back(list[i]);
            }
            s_service = new NeuralNetworkOCLService(uint32_t(std::max(GetHost()->GetThreadCount(), 1)), networks);
        }
        if (s_userCount == 0)
            s_service->SetBatchCapacity(BatchCapacityOfWidth(mapping.sourceWidth));
        s_userCount++;
        m_counted = true;
        service = s_service;
    }
    // Without a device network the service would never hand a job back.
    if (service->GetNetworkCount() > 0)
        m_slot = service->AcquireSlot();
    if (m_slot >= 0) {
        m_service = service;
        m_network.reset();
    } else if (!m_network) {
        m_network.reset(LoadProcessorNetwork());
    }
    return m_service || m_network;
}

void NeuralEnlargeService::FinishEvaluation()
{
    LeaveService();
}

void NeuralEnlargeService::LeaveService()
{
    if (!m_counted)
        return;
    IxaThreadLockHold hold(s_serviceLock);
    if (m_slot >= 0)
        s_service->ReleaseSlot(m_slot);
    m_slot = -1;
    m_service = nullptr;
    m_counted = false;
    if (--s_userCount == 0) {
        delete s_service;
        s_service = nullptr;
    }
}

bool NeuralEnlargeService::EvaluateWindows(const float* windows, size_t count, float* outputs)
{
    if (!m_service) {
        EvaluateOnProcessor(*m_network, windows, count, outputs);
        return true;
    }
    GfxFilterHost* host = GetHost();
    return EvaluateOnSlot(*m_service, m_slot, windows, kWindowSize, outputs, 1, count,
                          [host] { return host->IsCancelled(); });
}
