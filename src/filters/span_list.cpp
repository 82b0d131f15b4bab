/*
 * Tracks coverage by inserting, widening and merging nodes of a sorted linked list, which lets
 * IsComplete judge a line from its first node alone. Nodes circulate between the lists and one
 * static free list by relinking; a new one is allocated only when the free list is empty, and
 * FreeNodePool is where they are deleted.
 */
#include "filters/span_list.h"

#include <algorithm>
#include <new>

namespace {

IxaThreadLock s_freeListLock{"SpanListElement::m_freeListLock"};
SpanListElement* s_freeNodes = nullptr;
int s_freeNodeCount = 0;

}  // namespace

SpanList::SpanList(int length) : m_length(length) {}

SpanList::~SpanList()
{
    Clear();
}

SpanListElement* SpanList::NewNode(int start, int end)
{
    SpanListElement* node = nullptr;
    {
        IxaThreadLockHold hold(s_freeListLock);
        if (s_freeNodes) {
            node = s_freeNodes;
            s_freeNodes = node->next;
            --s_freeNodeCount;
        }
    }
    // Allocation happens after the pool lock is released, so other lists need not wait for it.
    if (!node)
        node = new (std::nothrow) SpanListElement;
    if (node) {
        node->next = nullptr;
        node->start = start;
        node->end = end;
    }
    return node;
}

void SpanList::FreeNode(SpanListElement* node)
{
    // The node must already be unlinked from its list, because its next pointer is overwritten
    // here.
    IxaThreadLockHold hold(s_freeListLock);
    node->next = s_freeNodes;
    s_freeNodes = node;
    ++s_freeNodeCount;
}

// Touching counts as overlapping. With [0, 10) and [20, 30) recorded, adding start 10 and count 10
// widens the first node to [0, 20), which then reaches 20 and swallows the second, leaving [0,
// 30).
void SpanList::AddSpan(int start, int count)
{
    if (count <= 0)
        return;
    const int end = start + count;
    IxaThreadLockHold hold(m_lock);
    // Find the first node that ends at or after start: every node before it lies wholly to the left.
    SpanListElement** link = &m_first;
    while (*link && (*link)->end < start)
        link = &(*link)->next;
    SpanListElement* node = *link;
    if (!node || end < node->start) {
        SpanListElement* fresh = NewNode(start, end);
        if (!fresh)
            return;
        fresh->next = node;
        *link = fresh;
        return;
    }
    // The new span touches or overlaps node: widen node, then swallow the nodes it now reaches.
    node->start = std::min(node->start, start);
    node->end = std::max(node->end, end);
    while (node->next && node->next->start <= node->end) {
        SpanListElement* swallowed = node->next;
        node->end = std::max(node->end, swallowed->end);
        node->next = swallowed->next;
        FreeNode(swallowed);
    }
}

bool SpanList::IsComplete() const
{
    IxaThreadLockHold hold(m_lock);
    // The end must match exactly, so a span running past the length does not count as complete,
    // and neither does an empty list of length 0.
    return m_first && !m_first->next && m_first->start == 0 && m_first->end == m_length;
}

void SpanList::Clear()
{
    IxaThreadLockHold hold(m_lock);
    while (m_first) {
        SpanListElement* node = m_first;
        m_first = node->next;
        FreeNode(node);
    }
}

void SpanList::SetLength(int length)
{
    IxaThreadLockHold hold(m_lock);
    m_length = length;
}

// Returns the full number of spans even when it exceeds maxPairs, so a result above maxPairs tells
// the caller the copy was cut short.
int SpanList::CopySpans(int* pairs, int maxPairs) const
{
    IxaThreadLockHold hold(m_lock);
    int n = 0;
    for (const SpanListElement* node = m_first; node; node = node->next, ++n) {
        if (n < maxPairs) {
            pairs[2 * n] = node->start;
            pairs[2 * n + 1] = node->end;
        }
    }
    return n;
}

void SpanList::FreeNodePool()
{
    IxaThreadLockHold hold(s_freeListLock);
    while (s_freeNodes) {
        SpanListElement* node = s_freeNodes;
        s_freeNodes = node->next;
        delete node;
    }
    s_freeNodeCount = 0;
}

int SpanList::GetPooledNodeCount()
{
    IxaThreadLockHold hold(s_freeListLock);
    return s_freeNodeCount;
}
