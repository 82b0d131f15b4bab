// SpanList: which pixels of one line are already written, as sorted, disjoint, non-touching spans
// [start, end). Adjacent and overlapping spans merge, so a line is complete exactly when one span
// covers 0 ... length. Nodes come from a process-wide pool, so a steady run allocates none per row.
// Threads: any thread; each list has its own lock ("spanlistlock"), taken before the pool's lock
// ("SpanListElement::m_freeListLock"). The list owns its nodes; Clear hands them back to the pool.
// Failure: a node that cannot be allocated leaves the span unrecorded (the line never completes).
#pragma once

#include "foundation/thread_lock.h"

struct SpanListElement {
    SpanListElement* next = nullptr;
    int end = 0;  // exclusive
    int start = 0;
};

class SpanList {
public:
    explicit SpanList(int length = 0);
    virtual ~SpanList();
    SpanList(const SpanList&) = delete;
    SpanList& operator=(const SpanList&) = delete;

    // Records pixels start ... start + count - 1 as written; count <= 0 records nothing.
    void AddSpan(int start, int count);
    bool IsComplete() const;
    // Forgets every span; the nodes go back to the pool.
    void Clear();
    void SetLength(int length);
    int GetLength() const { return m_length; }
    // The spans as (start, end) pairs, in order; for diagnostics and tests.
    int CopySpans(int* pairs, int maxPairs) const;

    // Deletes every pooled node; called at exit, or by tests, when no list is in use.
    static void FreeNodePool();
    static int GetPooledNodeCount();

private:
    static SpanListElement* NewNode(int start, int end);
    static void FreeNode(SpanListElement* node);

    mutable IxaThreadLock m_lock{"spanlistlock"};
    int m_length = 0;
    SpanListElement* m_first = nullptr;
};
