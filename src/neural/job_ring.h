// JobRing: a fixed-capacity ring of job pointers between one producer and one consumer at a time.
// The producer (Push, and MoveFrom into this ring) and the consumer (Pop, and MoveFrom out of it as
// the source) may be different threads without a lock: the count is atomic and published after the
// items, so a consumer that sees the count sees the items. Init, and MoveFrom's target side, belong
// to the producer; Init only while no other thread uses the ring.
// The ring owns its array, never the jobs. Failure: Push answers false when full, Pop the empty value
// when empty; nothing else can fail (allocation failure is not caught).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class ServiceJob;

class JobRing {
public:
    JobRing() = default;
    JobRing(const JobRing&) = delete;
    JobRing& operator=(const JobRing&) = delete;

    // Drops any old array and its contents, and starts empty with room for capacity jobs.
    void Init(uint32_t capacity, ServiceJob* emptyValue);
    // False when the ring is full.
    bool Push(ServiceJob* job);
    // The oldest job, or the empty value when there is none.
    ServiceJob* Pop();
    // Appends as many of source's oldest jobs as fit, in order; with remove they leave source.
    // Answers the number copied.
    uint32_t MoveFrom(JobRing& source, bool remove);

    uint32_t GetCount() const { return m_count.load(); }
    uint32_t GetCapacity() const { return m_capacity; }
    // The job `position` places after the oldest one; the caller knows the ring holds that many.
    ServiceJob* Peek(uint32_t position) const { return m_items[(m_readIndex + position) % m_capacity]; }

private:
    std::unique_ptr<ServiceJob*[]> m_items;
    uint32_t m_writeIndex = 0;
    uint32_t m_readIndex = 0;
    std::atomic<uint32_t> m_count{0};
    uint32_t m_capacity = 0;
    ServiceJob* m_emptyValue = nullptr;
};
