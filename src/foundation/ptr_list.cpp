#include "foundation/ptr_list.h"

#include "foundation/memory.h"

#include <algorithm>
#include <cstddef>
#include <functional>

namespace {

constexpr uint64_t kGrowStep = 256;

struct SlotRef {
    void* item;
    uint64_t index;
};

}  // namespace

PtrList::~PtrList()
{
    MemFree(m_items);
}

bool PtrList::Set(uint64_t index, void* item)
{
    if (index >= m_count)
        return false;
    m_items[index] = item;
    return true;
}

bool PtrList::Reserve(uint64_t n)
{
    if (m_capacity >= n)
        return true;
    if (n > UINT64_MAX - (kGrowStep - 1))
        return false;
    const uint64_t capacity = (n + kGrowStep - 1) / kGrowStep * kGrowStep;
    if (capacity > SIZE_MAX / sizeof(void*))
        return false;
    void** items = static_cast<void**>(MemAlloc(size_t(capacity) * sizeof(void*)));
    if (!items)
        return false;
    MemCopy(items, m_items, size_t(m_count) * sizeof(void*));
    MemFree(m_items);
    m_items = items;
    m_capacity = capacity;
    return true;
}

bool PtrList::Add(void* item)
{
    if (m_count == m_capacity && !Reserve(m_count + 1))
        return false;
    m_items[m_count++] = item;
    return true;
}

bool PtrList::Insert(uint64_t index, void* item)
{
    if (index > m_count)
        return false;
    if (m_count == m_capacity && !Reserve(m_count + 1))
        return false;
    MemMove(m_items + index + 1, m_items + index, size_t(m_count - index) * sizeof(void*));
    m_items[index] = item;
    m_count++;
    return true;
}

int64_t PtrList::Find(const void* item, uint64_t start) const
{
    for (uint64_t i = start; i < m_count; i++) {
        if (m_items[i] == item)
            return int64_t(i);
    }
    return -1;
}

uint64_t PtrList::RemoveAt(uint64_t index)
{
    if (index >= m_count)
        return m_count;
    MemMove(m_items + index, m_items + index + 1, size_t(m_count - index - 1) * sizeof(void*));
    return --m_count;
}

void PtrList::RemoveLast(uint64_t n)
{
    m_count -= std::min(n, m_count);
}

void PtrList::Remove(const void* item)
{
    uint64_t kept = 0;
    for (uint64_t i = 0; i < m_count; i++) {
        if (m_items[i] != item)
            m_items[kept++] = m_items[i];
    }
    m_count = kept;
}

void PtrList::DeleteAt(uint64_t index)
{
    if (index >= m_count)
        return;
    // The slot goes first: an item whose destructor looks itself up in this list must not find
    // itself, nor shift the slot we are about to remove.
    void* item = m_items[index];
    RemoveAt(index);
    DeleteItem(item);
}

void PtrList::DeleteLast(uint64_t n)
{
    for (uint64_t k = std::min(n, m_count); k > 0 && m_count > 0; k--)
        DeleteAt(m_count - 1);
}

void PtrList::DeleteAll()
{
    if (m_count == 0)
        return;
    // Detach the array so that the list is empty (and consistent) while destructors run, then mark
    // every repeated pointer so that each distinct item is deleted once, in order of first appearance.
    // Sorting keeps this at n log n; searching the rest of the list for every item would be quadratic.
    void** items = m_items;
    const uint64_t count = m_count;
    const uint64_t capacity = m_capacity;
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;

    static char s_repeatMark;
    void* const repeat = &s_repeatMark;  // an address no caller can have put in a list
    SlotRef* refs = count <= SIZE_MAX / sizeof(SlotRef)
                        ? static_cast<SlotRef*>(MemAlloc(size_t(count) * sizeof(SlotRef)))
                        : nullptr;
    if (refs) {
        for (uint64_t i = 0; i < count; i++)
            refs[i] = SlotRef{items[i], i};
        std::sort(refs, refs + count, [](const SlotRef& a, const SlotRef& b) {
            return std::less<void*>()(a.item, b.item) || (a.item == b.item && a.index < b.index);
        });
        for (uint64_t i = 1; i < count; i++) {
            if (refs[i].item == refs[i - 1].item)
                items[refs[i].index] = repeat;
        }
        MemFree(refs);
    } else {
        // No memory for the index: fall back to looking back over the earlier slots.
        for (uint64_t i = 1; i < count; i++) {
            for (uint64_t j = 0; j < i; j++) {
                if (items[j] == items[i]) {
                    items[i] = repeat;
                    break;
                }
            }
        }
    }
    for (uint64_t i = 0; i < count; i++) {
        if (items[i] != repeat)
            DeleteItem(items[i]);
    }
    // Keep the array for reuse unless a destructor gave the list a new one meanwhile.
    if (!m_items) {
        m_items = items;
        m_capacity = capacity;
    } else {
        MemFree(items);
    }
}

void PtrList::Move(uint64_t from, uint64_t to)
{
    if (from >= m_count)
        return;
    const uint64_t target = std::min(to, m_count - 1);
    void* item = m_items[from];
    if (target > from)
        MemMove(m_items + from, m_items + from + 1, size_t(target - from) * sizeof(void*));
    else if (target < from)
        MemMove(m_items + target + 1, m_items + target, size_t(from - target) * sizeof(void*));
    m_items[target] = item;
}

void PtrList::DeleteItem(void*) {}
