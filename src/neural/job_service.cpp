#include "neural/job_service.h"

void ServiceJob::Release()
{
    service->ReturnJob(this);
}

Service::Service(uint32_t slotCount)
    : m_slotStates(new int32_t[slotCount]()),
      m_slotLocks(new IxaThreadLock[slotCount]),
      m_pools(new DynList<ServiceJob>*[slotCount]()),
      m_slotCount(slotCount)
{
}

Service::~Service()
{
    for (uint32_t i = 0; i < m_slotCount; i++) {
        if (m_pools[i]) {
            m_pools[i]->DeleteAll();
            delete m_pools[i];
        }
    }
}

int32_t Service::AcquireSlot()
{
    for (uint32_t i = 0; i < m_slotCount; i++) {
        IxaThreadLockHold hold(m_slotLocks[i]);
        if (m_slotStates[i] == kSlotFree) {
            m_slotStates[i] = kSlotAcquired;
            if (!m_pools[i])
                m_pools[i] = new DynList<ServiceJob>;
            return int32_t(i);
        }
    }
    return -1;
}

void Service::ReleaseSlot(int32_t slot)
{
    IxaThreadLockHold hold(m_slotLocks[slot]);
    // A client that leaves without finishing its piece of work submits nothing more either: counted
    // as running for ever, it would keep every other client's last partial batch waiting.
    if (m_slotStates[slot] == kSlotRunning)
        StopRunning();
    m_slotStates[slot] = kSlotFree;
}

void Service::SubmitJob(ServiceJob* job)
{
    IxaThreadLockHold hold(m_slotLocks[job->slot]);
    if (m_slotStates[job->slot] != kSlotRunning) {
        m_slotStates[job->slot] = kSlotRunning;
        m_runningCount.fetch_add(1);
    }
    Enqueue(job);
}

void Service::FinishSlot(int32_t slot)
{
    IxaThreadLockHold hold(m_slotLocks[slot]);
    // Only a running slot is counted: a second finish, or one with nothing submitted, would take
    // another slot's place in the count and let its partial batches run while it still submits.
    if (m_slotStates[slot] != kSlotRunning)
        return;
    m_slotStates[slot] = kSlotFinishing;
    StopRunning();
}

void Service::StopRunning()
{
    if (m_runningCount.fetch_sub(1) - 1 <= 0)
        Flush();
}
