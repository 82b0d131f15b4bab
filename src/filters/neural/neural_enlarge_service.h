// NeuralEnlargeService: the enlarger of the OpenCL devices ("Adaptive Scaling", 0xA010): the shared
// enlargement of NeuralEnlargeBase with the windows of each row pair sent at once to the process-wide
// network service, which evaluates them in batches on the device networks of the OpenCL device
// registry. Every window is evaluated, the flattest ones as constant windows.
// Threads: one thread per instance. The instances of every run share one service, made by the first
// Prepare and deleted by the last Finish; it, its batch capacity and its user count change only under
// "NeuralEnlargeService::s_serviceLock". Each instance holds one client slot from Prepare to Finish.
// Ownership: the service owns its workers and jobs and borrows the registry's networks, which must
// not be rebuilt while any instance is prepared.
// Failure: an instance that gets no slot (more instances prepared than the service has slots, as
// when a run with more threads prepares while an earlier one still runs) or whose service has no
// device network evaluates with its own processor network instead. A cancel stops the submission;
// the row pair ends once the jobs already sent are back, and the row is not written. Otherwise as
// the base.
#pragma once

#include <cstdint>
#include <memory>

#include "filters/neural/neural_enlarge_base.h"

class NeuralNetwork;
class NeuralNetworkOCLService;

extern const char kNeuralEnlargeServiceDescription[];
GfxFilter* CreateNeuralEnlargeService(GfxFilterHost* host, int threadIndex);

class NeuralEnlargeService : public NeuralEnlargeBase {
public:
    NeuralEnlargeService();
    ~NeuralEnlargeService() override;

    // After Prepare: whether this instance's windows go to the devices, or to its processor network.
    bool UsesService() const { return m_service != nullptr; }
    int32_t GetClientSlot() const { return m_slot; }

    // The shared service while any instance is prepared, else null; and the prepared instances.
    // For diagnostics and tests.
    static const NeuralNetworkOCLService* GetSharedService();
    static int GetUserCount();

protected:
    bool PrepareEvaluation(const ScalerMapping& mapping) override;
    void FinishEvaluation() override;
    bool EvaluateWindows(const float* windows, size_t count, float* outputs) override;

private:
    // Gives back the slot and this instance's share of the service; nothing when it holds none.
    void LeaveService();

    bool m_counted = false;
    int32_t m_slot = -1;
    // The shared service when this instance evaluates on it (a slot and device networks), else null.
    NeuralNetworkOCLService* m_service = nullptr;
    // The fallback: loaded only when the service cannot take this instance's windows.
    std::unique_ptr<NeuralNetwork> m_network;
};
