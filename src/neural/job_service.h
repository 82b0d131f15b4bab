// Service and ServiceJob: client slots and pools of reusable jobs, the part of a batching service that
// knows nothing of what a job computes. A subclass queues, runs and hands back the jobs.
// Each client thread acquires its own slot and alone uses that slot's jobs, pool and finished jobs;
// the slot operations lock the slot, so a slot may change hands between threads. Jobs are made by
// the subclass (CreateJob) and owned by their slot's pool, which the service deletes at its end:
// a client borrows a job from GetJob until it releases it.
// Failure: AcquireSlot answers -1 when every slot is taken, GetJob null when the service has no room
// for another job now (the client drains its finished jobs and asks again); nothing else fails.
#pragma once

#include "foundation/ptr_list.h"
#include "foundation/thread_lock.h"

#include <atomic>
#include <cstdint>
#include <memory>

class Service;

class ServiceJob {
public:
    ServiceJob() = default;
    virtual ~ServiceJob() = default;
    ServiceJob(const ServiceJob&) = delete;
    ServiceJob& operator=(const ServiceJob&) = delete;

    // Gives the job back to its slot's pool once the client has read its result.
    void Release();
    // Forgets what the client set, before the job goes back to the pool.
    virtual void Reset() = 0;
    // Called as GetJob hands the job out.
    virtual void OnAcquire() = 0;

    // Set by the service as it hands the job out.
    Service* service = nullptr;
    int32_t slot = -1;
};

class Service {
public:
    enum SlotState : int32_t {
        kSlotFree = 0,
        kSlotAcquired = 1,
        kSlotRunning = 2,    // has submitted jobs of its current piece of work
        kSlotFinishing = 3,  // has submitted every job of its current piece of work
    };

    explicit Service(uint32_t slotCount);
    virtual ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The first free slot, or -1.
    int32_t AcquireSlot();
    // Frees the slot; a slot still running counts as finished.
    void ReleaseSlot(int32_t slot);
    // Queues the job; its slot counts as running until FinishSlot or ReleaseSlot.
    void SubmitJob(ServiceJob* job);
    // The slot has submitted everything of its current piece of work; once no slot is running any
    // more, the subclass is told to run what it holds without waiting for fuller batches. Nothing
    // for a slot that is not running (nothing submitted since it last finished).
    void FinishSlot(int32_t slot);

    virtual ServiceJob* GetJob(int32_t slot) = 0;
    // Called under the job's slot lock.
    virtual void Enqueue(ServiceJob* job) = 0;
    // A finished job of the slot, or null.
    virtual ServiceJob* FetchDone(int32_t slot) = 0;
    virtual void ReturnJob(ServiceJob* job) = 0;
    virtual void Flush() = 0;
    virtual ServiceJob* CreateJob() = 0;

    uint32_t GetSlotCount() const { return m_slotCount; }

protected:
    // The slot's own client only (made by AcquireSlot before the client gets the slot).
    DynList<ServiceJob>& GetPool(int32_t slot) { return *m_pools[slot]; }

private:
    // A running slot stops running; the last one flushes. Under that slot's lock.
    void StopRunning();

    // Read and written under the slot's lock only.
    std::unique_ptr<int32_t[]> m_slotStates;
    std::unique_ptr<IxaThreadLock[]> m_slotLocks;
    std::unique_ptr<DynList<ServiceJob>*[]> m_pools;
    uint32_t m_slotCount = 0;
    // Slots that entered the running state and have not finished since.
    std::atomic<int32_t> m_runningCount{0};
};
