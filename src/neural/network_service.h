// NeuralNetworkOCLService: gathers the network evaluations of many client threads into batches and
// runs them on every device network at once, one worker thread per network.
// Clients follow Service's rules (one slot per client thread). Construction, SetBatchCapacity and
// destruction belong to one controlling thread and happen while no client has jobs handed out.
// The service borrows the device networks (they must outlive it and are used only by its workers
// while it lives); it owns its workers, rings and jobs. A client owns the memory its jobs point to.
// Failure: nothing is reported. A batch the device fails, or runs only in part, is evaluated on the
// processor by the worker instead, so every job that comes back carries a computed output.
#pragma once

#include "neural/job_ring.h"
#include "neural/job_service.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class NeuralNetworkBase;
class NeuralNetworkOCLServiceWorkerThread;

// One evaluation: GetInputCount floats read from input, GetOutputCount floats written to output.
class NeuralNetworkOCLServiceJob : public ServiceJob {
public:
    void Reset() override
    {
        input = nullptr;
        output = nullptr;
    }
    void OnAcquire() override {}

    const float* input = nullptr;
    float* output = nullptr;
};

class NeuralNetworkOCLService : public Service {
public:
    // The networks are those of the device registry, in its order; the service keeps the pointers.
    NeuralNetworkOCLService(uint32_t slotCount, const std::vector<NeuralNetworkBase*>& networks);
    ~NeuralNetworkOCLService() override;

    // Stops the workers, sets every network's batch capacity and starts new workers.
    void SetBatchCapacity(int32_t count);
    void StartWorkers();
    void StopWorkers();

    ServiceJob* GetJob(int32_t slot) override;
    void Enqueue(ServiceJob* job) override;
    ServiceJob* FetchDone(int32_t slot) override;
    void ReturnJob(ServiceJob* job) override;
    void Flush() override;
    ServiceJob* CreateJob() override;

    // Jobs handed out by GetJob and not given back yet.
    int32_t GetOutstandingCount() const { return m_outstandingCount.load(); }
    // GetJob refuses once this many jobs are outstanding.
    uint32_t GetOutstandingLimit() const { return m_ringCapacity - 2 * GetSlotCount(); }
    uint32_t GetRingCapacity() const { return m_ringCapacity; }
    // The device networks it evaluates on; without any, GetJob hands out no job and EvaluateOnSlot
    // and EvaluateWithService refuse, since no job would ever complete.
    size_t GetNetworkCount() const { return m_networks.size(); }

private:
    friend class NeuralNetworkOCLServiceWorkerThread;

    // Sizes every slot's rings for the networks' current batch capacities.
    void InitRings();

    std::vector<std::unique_ptr<NeuralNetworkOCLServiceWorkerThread>> m_workers;
    std::vector<NeuralNetworkBase*> m_networks;
    std::unique_ptr<JobRing[]> m_pendingRings;
    std::unique_ptr<JobRing[]> m_doneRings;
    std::atomic<int32_t> m_pendingCount{0};
    std::atomic<int32_t> m_outstandingCount{0};
    std::atomic<bool> m_flush{false};
    uint32_t m_ringCapacity = 0;
    std::atomic<bool> m_stop{false};
    // Where the next gathering visit starts; under the gather lock.
    uint32_t m_nextSlot = 0;
    IxaThreadLock m_gatherLock{"NeuralNetworkOCLService::m_gatherLock"};
    IxaThreadLock m_completionLock{"NeuralNetworkOCLService::m_completionLock"};
};

// One piece of work on a slot the caller holds: submits `count` evaluations (input v at inputs +
// v x inputStride floats, its output at outputs + v x outputStride) while the service has room,
// fetches finished ones in between and yields when neither moves. `stop`, when given, is asked every
// turn; once it answers true no more jobs are submitted, and the call returns false as soon as every
// job it did submit is back (their outputs point into the caller's memory), the outputs incomplete.
// A service without networks refuses at once: false, nothing submitted or written.
bool EvaluateOnSlot(NeuralNetworkOCLService& service, int32_t slot, const float* inputs, size_t inputStride,
                    float* outputs, size_t outputStride, uint64_t count, const std::function<bool()>& stop = {});

// One piece of work as one client of the service: takes a slot, submits `count` evaluations (input v
// at inputs + v x inputStride floats, its output at outputs + v x outputStride) while the service has
// room, fetches finished ones in between, yields when neither moves, and gives the slot back once
// every output is in. False, with nothing evaluated, when no slot is free or the service has no
// network to evaluate on.
bool EvaluateWithService(NeuralNetworkOCLService& service, const float* inputs, size_t inputStride, float* outputs,
                         size_t outputStride, uint64_t count);
