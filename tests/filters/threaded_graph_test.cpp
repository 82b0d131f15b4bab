// A filter graph run by the multi-threaded manager: every worker makes its own graph instance, and
// the rows delivered must not depend on how many workers there are.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filters/standalone_filter_run.h"
#include "graph_test_filters.h"
#include "support/condition_wait.h"

namespace {

using namespace testsupport;

constexpr int kWidth = 480;  // wide enough for eight strips of the horizontal split
constexpr int kHeight = 220;

// Input, P, then B and C both reading P (from rows above and below), M adding them, and a nested
// graph with one sub-filter before the output.
std::atomic<int> s_workerGraphs{0};

GfxFilter* MakeDiamondGraph(GfxFilterHost* host, int threadIndex)
{
    if (threadIndex >= 0)
        s_workerGraphs.fetch_add(1);
    auto* graph = static_cast<TestGraph*>(TestGraph::Make(host, threadIndex));
    ArithmeticFilter* p = graph->Add("P", 1);
    ArithmeticFilter* b = graph->Add("B", 1);
    ArithmeticFilter* c = graph->Add("C", 1);
    ArithmeticFilter* m = graph->Add("M", 2);
    TestGraph* nested = graph->AddGraph("N", 1);
    ArithmeticFilter* x = nested->Add("X", 1);
    p->xGain = 5;
    p->yGain = 3;
    b->shift = -4;
    b->offset = 11;
    c->shift = 7;
    c->xGain = 2;
    m->offset = 1000;
    x->shift = 2;
    x->yGain = 17;
    graph->ConnectInput(0, p, 0);
    graph->Connect(p, b, 0);
    graph->Connect(p, c, 0);
    graph->Connect(b, m, 0);
    graph->Connect(c, m, 1);
    graph->Connect(m, nested, 0);
    graph->Connect(nested, graph, 0);
    nested->ConnectInput(0, x, 0);
    nested->Connect(x, nested, 0);
    return graph;
}

Plane DiamondDirectly(const Plane& in)
{
    ArithmeticFilter p, b, c, m, x;
    p.xGain = 5;
    p.yGain = 3;
    b.shift = -4;
    b.offset = 11;
    c.shift = 7;
    c.xGain = 2;
    m.offset = 1000;
    x.shift = 2;
    x.yGain = 17;
    const Plane pp = ApplyArithmetic(p, &in, nullptr, kWidth, kHeight);
    const Plane pb = ApplyArithmetic(b, &pp, nullptr, kWidth, kHeight);
    const Plane pc = ApplyArithmetic(c, &pp, nullptr, kWidth, kHeight);
    const Plane pm = ApplyArithmetic(m, &pb, &pc, kWidth, kHeight);
    return ApplyArithmetic(x, &pm, nullptr, kWidth, kHeight);
}

std::vector<uint8_t> RunDiamond(IxaImage& picture, int threads)
{
    IxaImageAccessor input(&picture);
    IxaImage out(kWidth, kHeight, PixelFormat(kRgb16));
    out.Fill(0);
    IxaImageAccessor output(&out);
    const std::string header = SubFilterHeader("G", 1);
    StandaloneFilterManager manager(header.c_str(), &MakeDiamondGraph, {&input});
    manager.SetThreadCount(threads);
    RunBounded("the graph run", [&] { manager.Run(0, &output, IxaRect(0, 0, kWidth, kHeight)); });
    EXPECT_FALSE(manager.IsCancelled());
    std::vector<uint8_t> bytes;
    for (int y = 0; y < kHeight; ++y)
        bytes.insert(bytes.end(), out.GetRow(y), out.GetRow(y) + size_t(kWidth) * 6);
    return bytes;
}

TEST(ThreadedGraph, RowsDoNotDependOnTheThreadCount)
{
    ASSERT_EQ(GraphTestLog(), nullptr) << "the graph filters log from one thread only";
    std::unique_ptr<IxaImage> picture = MakeTestPicture(kWidth, kHeight);
    const std::vector<uint8_t> single = RunDiamond(*picture, 1);

    // The single-threaded rows are those computed directly.
    const Plane expected = DiamondDirectly(PlaneOf(*picture));
    std::vector<uint8_t> expectedBytes(expected.samples.size() * 2);
    std::memcpy(expectedBytes.data(), expected.samples.data(), expectedBytes.size());
    ASSERT_EQ(single, expectedBytes);

    for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        s_workerGraphs.store(0);
        EXPECT_EQ(RunDiamond(*picture, threads), single);
        // Each worker ran its own graph instance.
        EXPECT_EQ(s_workerGraphs.load(), threads);
    }
}

}  // namespace
