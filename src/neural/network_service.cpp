#include "neural/network_service.h"

#include "foundation/threads.h"
#include "neural/neural_network.h"

#include <algorithm>
#include <cstring>

// One per device network: gathers a batch, runs it, hands its jobs back to their slots.
class NeuralNetworkOCLServiceWorkerThread : public IxaThread {
public:
    NeuralNetworkOCLServiceWorkerThread(NeuralNetworkOCLService& service, NeuralNetworkBase* network)
        : IxaThread("nnserviceworkerthread"), m_service(service), m_network(network)
    {
        m_batchRing.Init(network->GetBatchCapacity(), nullptr);
    }
    // Run uses the members below, so the thread must end before they go.
    ~NeuralNetworkOCLServiceWorkerThread() override { RequestStop(true); }

protected:
    void Run() override
    {
        // The ring was sized from the network's capacity when this worker was made; aiming at the ring
        // rather than asking the network again keeps a capacity changed behind the service's back
        // from asking for more than the ring can take.
        while (Gather(m_batchRing.GetCapacity())) {
            RunJobs();
            Complete();
        }
    }

private:
    bool StopAsked() { return TestDestroy() || m_service.m_stop.load(); }

    // Waits for a full batch, or for what there is once a flush is asked; false when stopped first.
    bool Gather(uint32_t target);
    void RunJobs();
    void Complete();

    JobRing m_batchRing;
    NeuralNetworkOCLService& m_service;
    NeuralNetworkBase* m_network;
};

bool NeuralNetworkOCLServiceWorkerThread::Gather(uint32_t target)
{
    IxaThreadLockHold hold(m_service.m_gatherLock);
    // A client publishes a job in its ring before it counts it, so the count may dip below zero for
    // a moment after a worker took a job it has not counted yet: the sums are signed.
    int64_t gathered = m_batchRing.GetCount();
    for (;;) {
        for (;;) {
            const bool flush = m_service.m_flush.load();
            const int64_t pending = m_service.m_pendingCount.load();
            if ((flush && gathered + pending > 0) || gathered + pending >= target)
                break;
            if (StopAsked())
                return false;
            IxaThread::Yield();
        }
        const uint32_t slotCount = m_service.GetSlotCount();
        while (gathered < target && m_service.m_pendingCount.load() > 0) {
            JobRing& ring = m_service.m_pendingRings[m_service.m_nextSlot];
            if (ring.GetCount() > 0) {
                const uint32_t moved = m_batchRing.MoveFrom(ring, true);
                m_service.m_pendingCount.fetch_sub(int32_t(moved));
                gathered += moved;
            }
            m_service.m_nextSlot = (m_service.m_nextSlot + 1) % slotCount;
        }
        if (gathered == target || (m_service.m_flush.load() && gathered > 0))
            return true;
    }
}

void NeuralNetworkOCLServiceWorkerThread::RunJobs()
{
    const uint32_t count = m_batchRing.GetCount();
    const uint32_t inputCount = m_network->GetInputCount();
    const uint32_t outputCount = m_network->GetOutputCount();
    auto job = [this](uint32_t position) { return static_cast<NeuralNetworkOCLServiceJob*>(m_batchRing.Peek(position)); };

    // Jobs the device did not evaluate - a failed run, a batch the device rounded below the jobs
    // gathered, a device whose set-up failed and has no buffer - are evaluated here on the processor,
    // so no job goes back with whatever its output held before.
    uint32_t evaluated = 0;
    float* input = m_network->GetInputBuffer();
    if (input) {
        const uint32_t stride = m_network->GetInputStride();
        for (uint32_t v = 0; v < count; v++)
            std::memcpy(input + size_t(v) * stride, job(v)->input, inputCount * sizeof(float));
        m_network->SetBatchCount(int32_t(count));
        if (m_network->RunBatch())
            evaluated = std::min(count, uint32_t(std::max(m_network->GetBatchCount(), 0)));
        const float* output = m_network->GetOutputBuffer();
        for (uint32_t v = 0; v < evaluated; v++)
            std::memcpy(job(v)->output, output + size_t(v) * outputCount, outputCount * sizeof(float));
    }
    for (uint32_t v = evaluated; v < count; v++) {
        const double* result = m_network->Forward(job(v)->input);
        for (uint32_t k = 0; k < outputCount; k++)
            job(v)->output[k] = float(result[k]);
    }
}

void NeuralNetworkOCLServiceWorkerThread::Complete()
{
    IxaThreadLockHold hold(m_service.m_completionLock);
    while (m_batchRing.GetCount() > 0) {
        ServiceJob* next = m_batchRing.Peek(0);
        // A full done ring waits for its client to drain it: a job is never dropped. Only a stop
        // leaves jobs uncompleted, as it does for jobs gathered and not yet run.
        while (!m_service.m_doneRings[next->slot].Push(next)) {
            if (StopAsked())
                return;
            IxaThread::Yield();
        }
        m_batchRing.Pop();
    }
}

NeuralNetworkOCLService::NeuralNetworkOCLService(uint32_t slotCount, const std::vector<NeuralNetworkBase*>& networks)
    : Service(slotCount), m_networks(networks)
{
    InitRings();
    StartWorkers();
}

NeuralNetworkOCLService::~NeuralNetworkOCLService()
{
    m_stop.store(true);
    for (auto& worker : m_workers)
        worker->Stop();
    m_workers.clear();
}

void NeuralNetworkOCLService::InitRings()
{
    uint64_t parallelism = 0;
    uint64_t capacity = 0;
    for (NeuralNetworkBase* network : m_networks) {
        parallelism += network->GetMaxParallelism();
        capacity += network->GetBatchCapacity();
    }
    // Clients are refused at the ring capacity less two jobs per slot. That limit must not fall below
    // the batches the workers wait for: with every client refused and none finished, only full
    // batches run, and a batch that cannot fill would hold every client for ever. Batch capacities
    // can exceed the parallelism (a minimal above the optimal, a small optimal raised to one step),
    // and many slots eat into the limit, so the limit is kept at two batches of every worker above
    // the slots' margin: while the devices run one batch each, the next one can fill, instead of
    // waiting for the clients to fetch the results of the one running.
    const uint64_t slotMargin = 2 * uint64_t(GetSlotCount());
    m_ringCapacity = uint32_t(std::max(2 * parallelism, 2 * capacity) + slotMargin);
    if (!m_pendingRings) {
        m_pendingRings.reset(new JobRing[GetSlotCount()]);
        m_doneRings.reset(new JobRing[GetSlotCount()]);
    }
    for (uint32_t i = 0; i < GetSlotCount(); i++) {
        m_pendingRings[i].Init(m_ringCapacity, nullptr);
        m_doneRings[i].Init(m_ringCapacity, nullptr);
    }
}

void NeuralNetworkOCLService::SetBatchCapacity(int32_t count)
{
    StopWorkers();
    for (NeuralNetworkBase* network : m_networks)
        network->SetBatchCapacity(count);
    InitRings();
    StartWorkers();
}

void NeuralNetworkOCLService::StartWorkers()
{
    for (NeuralNetworkBase* network : m_networks) {
        m_workers.push_back(std::make_unique<NeuralNetworkOCLServiceWorkerThread>(*this, network));
        m_workers.back()->Start(4);
    }
}

void NeuralNetworkOCLService::StopWorkers()
{
    // Ask all first, so the workers wind down together rather than one after another.
    for (auto& worker : m_workers)
        worker->RequestStop();
    m_workers.clear();
}

ServiceJob* NeuralNetworkOCLService::GetJob(int32_t slot)
{
    m_flush.store(false);
    if (uint32_t(m_outstandingCount.load()) >= GetOutstandingLimit())
        return nullptr;
    m_outstandingCount.fetch_add(1);
    DynList<ServiceJob>& pool = GetPool(slot);
    ServiceJob* job = pool.IsEmpty() ? nullptr : pool.Get(pool.Count() - 1);
    if (job)
        pool.RemoveLast(1);
    else
        job = CreateJob();
    job->slot = slot;
    job->service = this;
    job->OnAcquire();
    return job;
}

void NeuralNetworkOCLService::ReturnJob(ServiceJob* job)
{
    job->Reset();
    GetPool(job->slot).Add(job);
    m_outstandingCount.fetch_sub(1);
}

void NeuralNetworkOCLService::Enqueue(ServiceJob* job)
{
    while (!m_pendingRings[job->slot].Push(job))
        IxaThread::Yield();
    m_pendingCount.fetch_add(1);
}

ServiceJob* NeuralNetworkOCLService::FetchDone(int32_t slot)
{
    return m_doneRings[slot].Pop();
}

void NeuralNetworkOCLService::Flush()
{
    m_flush.store(true);
}

ServiceJob* NeuralNetworkOCLService::CreateJob()
{
    return new NeuralNetworkOCLServiceJob;
}

bool EvaluateOnSlot(NeuralNetworkOCLService& service, int32_t slot, const float* inputs, size_t inputStride,
                    float* outputs, size_t outputStride, uint64_t count, const std::function<bool()>& stop)
{
    // No worker would ever take a job: the caller would wait for ever.
    if (count > 0 && service.GetNetworkCount() == 0)
        return false;
    uint64_t submitted = 0;
    uint64_t fetched = 0;
    bool stopped = false;
    while (fetched < submitted || (!stopped && submitted < count)) {
        bool progress = false;
        if (!stopped && stop && stop()) {
            stopped = true;
            // Nothing more comes from this slot: the workers must not wait for a fuller batch to run
            // what it already sent.
            if (submitted > 0 && submitted < count)
                service.FinishSlot(slot);
        }
        while (!stopped && submitted < count) {
            auto* job = static_cast<NeuralNetworkOCLServiceJob*>(service.GetJob(slot));
            if (!job)
                break;
            job->input = inputs + submitted * inputStride;
            job->output = outputs + submitted * outputStride;
            service.SubmitJob(job);
            progress = true;
            if (++submitted == count)
                service.FinishSlot(slot);
        }
        while (ServiceJob* job = service.FetchDone(slot)) {
            job->Release();
            fetched++;
            progress = true;
        }
        if (!progress)
            IxaThread::Yield();
    }
    return !stopped;
}

bool EvaluateWithService(NeuralNetworkOCLService& service, const float* inputs, size_t inputStride, float* outputs,
                         size_t outputStride, uint64_t count)
{
    if (count == 0)
        return true;
    if (service.GetNetworkCount() == 0)
        return false;
    const int32_t slot = service.AcquireSlot();
    if (slot < 0)
        return false;
    EvaluateOnSlot(service, slot, inputs, inputStride, outputs, outputStride, count);
    service.ReleaseSlot(slot);
    return true;
}
