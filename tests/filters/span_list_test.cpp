/*
 * Checks how a span list turns added (start, count) pieces into sorted, merged runs, when it
 * counts as complete, and how its nodes return to a pool. The table cases build a fresh list each
 * and read it back through one helper, while the pool case depends on the exact order of its
 * calls.
 */
#include "filters/span_list.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Spans = std::vector<std::pair<int, int>>;

Spans SpansOf(const SpanList& list)
{
    // The capacity passed below counts pairs, so 32 needs 64 ints; the loop stops at 32 even if
    // the returned count is larger.
    int pairs[64];
    const int n = list.CopySpans(pairs, 32);
    Spans spans;
    for (int i = 0; i < n && i < 32; ++i)
        spans.push_back({pairs[2 * i], pairs[2 * i + 1]});
    return spans;
}

TEST(SpanList, SpansMergeIntoSortedDisjointRuns)
{
    // Additions carry a count but results carry an exclusive end: adding {20, 5} reads back as
    // {20, 25}.
    struct Case {
        const char* what;
        int length;
        Spans adds;  // (start, count)
        Spans spans;
        bool complete;
    };
    const Case cases[] = {
        {"empty line is not complete", 30, {}, {}, false},
        {"a gap filled last joins all three", 30, {{0, 10}, {20, 10}, {10, 10}}, {{0, 30}}, true},
        {"out of order, apart", 30, {{20, 5}, {0, 5}}, {{0, 5}, {20, 25}}, false},
        {"meeting a start grows it leftwards", 30, {{10, 20}, {0, 10}}, {{0, 30}}, true},
        {"meeting an end grows it rightwards", 30, {{0, 10}, {10, 20}}, {{0, 30}}, true},
        {"appended past the last", 30, {{0, 5}, {10, 5}, {20, 5}}, {{0, 5}, {10, 15}, {20, 25}}, false},
        {"overlapping writes are one span", 30, {{0, 20}, {10, 20}}, {{0, 30}}, true},
        {"a span covering several swallows them", 30, {{2, 2}, {6, 2}, {10, 2}, {0, 30}}, {{0, 30}}, true},
        {"empty counts record nothing", 30, {{0, 0}, {5, -3}}, {}, false},
        {"one span short of the length", 30, {{0, 29}}, {{0, 29}}, false},
        {"a span past the length is not complete", 30, {{0, 31}}, {{0, 31}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpanList list(c.length);
        for (const auto& add : c.adds)
            list.AddSpan(add.first, add.second);
        EXPECT_EQ(SpansOf(list), c.spans);
        EXPECT_EQ(list.IsComplete(), c.complete);
    }
}

TEST(SpanList, ClearedNodesAreReusedFromThePool)
{
    // The pool is shared by all lists, so it is emptied first to make the counts below start from
    // zero.
    SpanList::FreeNodePool();
    SpanList list(100);
    // Gaps of 5 keep the ten spans from merging, so each holds its own node.
    for (int i = 0; i < 10; ++i)
        list.AddSpan(i * 10, 5);
    EXPECT_EQ(SpanList::GetPooledNodeCount(), 0);
    list.Clear();
    EXPECT_EQ(SpanList::GetPooledNodeCount(), 10);
    EXPECT_FALSE(list.IsComplete());
    // One span takes one pooled node, leaving 9 of 10.
    list.AddSpan(0, 100);
    EXPECT_TRUE(list.IsComplete());
    EXPECT_EQ(SpanList::GetPooledNodeCount(), 9);
    SpanList::FreeNodePool();
    EXPECT_EQ(SpanList::GetPooledNodeCount(), 0);
}

}  // namespace
