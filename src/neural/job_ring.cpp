/*
 * Passes job pointers through a circular array where the count, not the indexes, tells full from
 * empty, since both indexes are equal in either state.
 */
#include "neural/job_ring.h"

#include <algorithm>

void JobRing::Init(uint32_t capacity, ServiceJob* emptyValue)
{
    m_items.reset(capacity > 0 ? new ServiceJob*[capacity]() : nullptr);
    m_capacity = capacity;
    m_emptyValue = emptyValue;
    m_writeIndex = 0;
    m_readIndex = 0;
    m_count.store(0);
}

bool JobRing::Push(ServiceJob* job)
{
    // Also turns away a ring of capacity 0, before the modulo below could divide by zero.
    if (m_count.load() >= m_capacity)
        return false;
    m_items[m_writeIndex] = job;
    m_writeIndex = (m_writeIndex + 1) % m_capacity;
    m_count.fetch_add(1);
    return true;
}

ServiceJob* JobRing::Pop()
{
    if (m_count.load() == 0)
        return m_emptyValue;
    ServiceJob* job = m_items[m_readIndex];
    m_readIndex = (m_readIndex + 1) % m_capacity;
    m_count.fetch_sub(1);
    return job;
}

uint32_t JobRing::MoveFrom(JobRing& source, bool remove)
{
    const uint32_t n = std::min(source.m_count.load(), m_capacity - m_count.load());
    uint32_t from = source.m_readIndex;
    uint32_t to = m_writeIndex;
    // Runs between the wrap points, so each piece is one plain copy.
    for (uint32_t left = n; left > 0;) {
        // With both capacities 8, left = 5, from = 6 and to = 2, the first run is min(5, 2, 6) =
        // 2; then from is 0, to is 4 and the remaining 3 go at once.
        const uint32_t run = std::min({left, source.m_capacity - from, m_capacity - to});
        std::copy(&source.m_items[from], &source.m_items[from] + run, &m_items[to]);
        from = (from + run) % source.m_capacity;
        to = (to + run) % m_capacity;
        left -= run;
    }
    m_writeIndex = to;
    m_count.fetch_add(n);
    if (remove) {
        source.m_readIndex = from;
        // Only after the copy, because source's producer may refill the places right away.
        source.m_count.fetch_sub(n);
    }
    return n;
}
