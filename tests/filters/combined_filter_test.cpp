/*
 * Tests a filter that is itself a graph of sub-filters, by wiring small arithmetic filters
 * together and running them over a 20 x 12 picture. A test creates the graph, connects its edges,
 * either directly or in a callback that runs when a run starts, and then begins the run, pulls
 * rows and finishes it. Output is compared with planes computed directly from the same settings,
 * and the shared log with the expected order of setup, preparation and finish. The last tests
 * drive the accessor between a producer and its consumers without a graph.
 */
#include "filters/combined_filter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "filters/sub_filter_accessors.h"
#include "filters/sub_filter_host.h"
#include "graph_test_filters.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

using namespace testsupport;

// Sets the shared log for the filters of one test and clears it afterwards.
class GraphTest : public ::testing::Test {
protected:
    void SetUp() override { GraphTestLog() = &host.log; }
    // The shared pointer outlives the fixture, so it must not keep the address of host.log once
    // host is destroyed.
    void TearDown() override { GraphTestLog() = nullptr; }

    // The run-step events only (no rows, no progress), in order.
    EventLog Steps() const
    {
        EventLog picked;
        for (const HostEvent& e : host.log) {
            const std::string& w = e.what;
            if (w == "ReportProgress" || w == "WriteRows")
                continue;
            picked.push_back(e);
        }
        return picked;
    }

    std::unique_ptr<TestGraph> MakeGraph()
    {
        return std::unique_ptr<TestGraph>(static_cast<TestGraph*>(TestGraph::Make(&host, -1)));
    }

    // Order matters: input wraps picture and host holds the address of input, so each member is
    // built after, and destroyed before, the one it refers to.
    std::unique_ptr<IxaImage> picture = MakeTestPicture(20, 12);
    IxaImageAccessor input{picture.get()};
    ImageInputHost host{{&input}};
};

// Compares the whole output image with a plane computed directly.
void ExpectImageEquals(const IxaImage& image, const Plane& expected, const IxaRect& rows)
{
    // The rectangle is in image coordinates, so a partial run is checked only where it was asked
    // to write. The assertion returns from this helper at the first wrong sample, but the calling
    // test carries on.
    for (int y = rows.y; y < rows.y + rows.height; ++y)
        for (int x = rows.x; x < rows.x + rows.width; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(Sample(image, x, y, c), expected.Clamped(x, y, c)) << "x " << x << " y " << y << " c " << c;
}

// The run asks for rows 5 ... 11 only. What A must prepare follows from B's shift and margin, not
// from the run's rectangle.
TEST_F(GraphTest, ChainBeginsAndEndsFromTheOutputBack)
{
    auto graph = MakeGraph();
    ArithmeticFilter* a = graph->Add("A", 1);
    ArithmeticFilter* b = graph->Add("B", 1);
    b->shift = 2;
    b->margin = 1;
    // This callback makes the edges anew when a run starts, which the log shows as
    // G.BuildConnections. Clearing first keeps edges of an earlier run from piling up beside the
    // new ones.
    graph->wiring = [&](TestGraph& g) {
        g.ClearConnections();
        g.ConnectInput(0, a, 0);
        g.Connect(a, b, 0);
        g.Connect(b, &g, 0);
    };
    IxaImage out(20, 12, PixelFormat(kRgb16));
    IxaImageAccessor output(&out);
    host.log.clear();
    RunGraph(graph.get(), IxaRect(0, 5, 20, 7), 20, 12, &output);

    // B needs rows 5 + 2 - 1 ... and columns -1 ... 20; A's output is 20 x 12, which clips both.
    const EventLog expected = {
        {"G.BuildConnections", {}}, {"A.SetupRun", {}},        {"B.SetupRun", {}},
        {"B.SetupRun", {}},         {"A.SetupRun", {}},        {"A.Prepare", {0, 6, 20, 6}},
        {"B.Prepare", {0, 5, 20, 7}}, {"EndRun", {0}},         {"A.Finish", {}},
        {"B.Finish", {}},
    };
    // Both sub-filters are first set up in the order they were added, then again from the output
    // back: B, then A. B's rows 6 ... 14 clip to 6 ... 11, hence A's 6 rows. A is prepared and
    // finished before B, because B acquires its input while it begins and lets go of it while it
    // ends.
    EXPECT_EQ(Steps(), expected);
    EXPECT_EQ(graph->FindOutputAccessor(a)->GetRequestedRect(), IxaRect(0, 6, 20, 6));

    const Plane in = PlaneOf(*picture);
    const Plane pa = ApplyArithmetic(*a, &in, nullptr, 20, 12);
    ExpectImageEquals(out, ApplyArithmetic(*b, &pa, nullptr, 20, 12), IxaRect(0, 5, 20, 7));
    // The graph's input was registered by A alone and released again.
    EXPECT_EQ(input.GetUserCount(), 0);
    EXPECT_EQ(input.GetLineCacheCount(), 0u);
}

TEST_F(GraphTest, RowsEqualADirectComputation)
{
    // The shift is added to the row B reads. In the band, rows 4 ... 8 with shift -3 read rows 1
    // ... 5; in the last case rows 8 ... 11 with shift 6 ask for rows 14 ... 17, and all of them
    // get row 11.
    const struct {
        const char* name;
        IxaRect rect;
        int shiftB;
    } cases[] = {
        {"whole image", {0, 0, 20, 12}, 1},
        {"a band of rows and columns", {3, 4, 9, 5}, -3},
        {"reads beyond the bottom clamp to the last row", {0, 8, 20, 4}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto graph = MakeGraph();
        ArithmeticFilter* a = graph->Add("A", 1);
        ArithmeticFilter* b = graph->Add("B", 1);
        a->offset = 100;
        a->xGain = 3;
        b->offset = 7;
        b->yGain = 11;
        b->shift = c.shiftB;
        graph->ConnectInput(0, a, 0);
        graph->Connect(a, b, 0);
        graph->Connect(b, graph.get(), 0);
        IxaImage out(20, 12, PixelFormat(kRgb16));
        out.Fill(0);
        IxaImageAccessor output(&out);
        RunGraph(graph.get(), c.rect, 20, 12, &output);

        const Plane in = PlaneOf(*picture);
        const Plane pa = ApplyArithmetic(*a, &in, nullptr, 20, 12);
        ExpectImageEquals(out, ApplyArithmetic(*b, &pa, nullptr, 20, 12), c.rect);
        EXPECT_FALSE(host.IsCancelled());
    }
}

// Two chained offsets judged by ImageMagick: each filter adds its offset and the channel's index.
TEST_F(GraphTest, ChainedOffsetsMatchImageMagick)
{
    ASSERT_TOOLS("convert");
    auto graph = MakeGraph();
    ArithmeticFilter* a = graph->Add("A", 1);
    ArithmeticFilter* b = graph->Add("B", 1);
    a->offset = 100;
    b->offset = 7;
    graph->ConnectInput(0, a, 0);
    graph->Connect(a, b, 0);
    graph->Connect(b, graph.get(), 0);
    IxaImage out(20, 12, PixelFormat(kRgb16));
    IxaImageAccessor output(&out);
    RunGraph(graph.get(), IxaRect(0, 0, 20, 12), 20, 12, &output);

    pam::Image source;
    source.width = 20;
    source.height = 12;
    source.depth = 3;
    source.maxval = 65535;
    source.tupleType = "RGB";
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c) {
                // With a maxval above 255 PAM takes two bytes per sample, high byte first,
                // whatever the machine's own byte order: 0x1234 becomes 0x12, 0x34.
                const uint16_t v = Sample(*picture, x, y, c);
                source.samples.push_back(uint8_t(v >> 8));
                source.samples.push_back(uint8_t(v & 0xFF));
            }
    TempDir dir;
    std::string error;
    ASSERT_TRUE(pam::Write(dir.File("in.pam"), source, error)) << error;
    // The offsets sum to 100 + 7 = 107 for all channels. Each of the two filters also adds the
    // channel index, so green gets 2 x 1 = 2 more and blue 2 x 2 = 4 more. The +channel restores
    // the default selection before the file is written.
    const ToolResult result =
        RunTool({"convert", dir.File("in.pam"), "-evaluate", "add", "107", "-channel", "G", "-evaluate", "add", "2",
                 "-channel", "B", "-evaluate", "add", "4", "+channel", dir.File("out.pam")});
    ASSERT_EQ(result.exitCode, 0);
    pam::Image judged;
    ASSERT_TRUE(pam::Read(dir.File("out.pam"), judged, error)) << error;
    ASSERT_EQ(judged.width, 20);
    ASSERT_EQ(judged.height, 12);
    ASSERT_EQ(judged.depth, 3);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(Sample(out, x, y, c), judged.Sample(x, y, c)) << "x " << x << " y " << y << " c " << c;
}

// P feeds B and C, which both feed M: P begins once, with the union, when the second consumer
// registers, and ends when the second releases it.
TEST_F(GraphTest, ProducerOfTwoConsumersBeginsOnceWithTheUnion)
{
    auto graph = MakeGraph();
    ArithmeticFilter* p = graph->Add("P", 1);
    ArithmeticFilter* b = graph->Add("B", 1);
    ArithmeticFilter* c = graph->Add("C", 1);
    ArithmeticFilter* m = graph->Add("M", 2);
    p->xGain = 5;
    b->shift = -3;
    b->offset = 1;
    c->shift = 4;
    c->yGain = 9;
    m->offset = 2;
    graph->ConnectInput(0, p, 0);
    graph->Connect(p, b, 0);
    graph->Connect(p, c, 0);
    graph->Connect(b, m, 0);
    graph->Connect(c, m, 1);
    graph->Connect(m, graph.get(), 0);
    // The count comes from the edges and is known before a run. It tells the output which
    // registration is the last one, and so when P may begin.
    EXPECT_EQ(graph->FindOutputAccessor(p)->GetConsumerCount(), 2);

    IxaImage out(20, 12, PixelFormat(kRgb16));
    IxaImageAccessor output(&out);
    const IxaRect rect(2, 3, 10, 5);
    host.log.clear();
    RunGraph(graph.get(), rect, 20, 12, &output);

    // B reads rows 0 ... 4, C rows 7 ... 11: P computes rows 0 ... 11 of columns 2 ... 11.
    const EventLog expected = {
        {"G.BuildConnections", {}}, {"P.SetupRun", {}}, {"B.SetupRun", {}}, {"C.SetupRun", {}},
        {"M.SetupRun", {}},         {"M.SetupRun", {}}, {"B.SetupRun", {}}, {"B.Prepare", {2, 3, 10, 5}},
        {"C.SetupRun", {}},         {"P.SetupRun", {}}, {"P.Prepare", {2, 0, 10, 12}},
        {"C.Prepare", {2, 3, 10, 5}}, {"M.Prepare", {2, 3, 10, 5}}, {"EndRun", {0}},
        {"B.Finish", {}},           {"P.Finish", {}},   {"C.Finish", {}}, {"M.Finish", {}},
    };
    // M begins B first, which registers with P's output and is prepared while P still waits. C's
    // registration is the second, so P is set up and prepared inside C's start, before C.Prepare.
    // At the end B's release leaves P running; C's release is the last, so P.Finish comes between
    // B.Finish and C.Finish.
    EXPECT_EQ(Steps(), expected);

    const Plane in = PlaneOf(*picture);
    const Plane pp = ApplyArithmetic(*p, &in, nullptr, 20, 12);
    const Plane pb = ApplyArithmetic(*b, &pp, nullptr, 20, 12);
    const Plane pc = ApplyArithmetic(*c, &pp, nullptr, 20, 12);
    ExpectImageEquals(out, ApplyArithmetic(*m, &pb, &pc, 20, 12), rect);
    // Each consumer's window asked for its own rows once: nothing was computed ahead or twice for one.
    EXPECT_EQ(p->rowsComputed, 2 * rect.height);
    EXPECT_EQ(m->rowsComputed, rect.height);
}

// A consumer that works in another format than the graph's reads converted rows.
TEST_F(GraphTest, ConsumerInAnotherFormatReadsConvertedRows)
{
    auto graph = MakeGraph();
    ArithmeticFilter* a = graph->Add("A", 1);
    ArithmeticFilter* b = graph->Add("B", 1);
    a->xGain = 17;
    b->inputFormat = kBgr16;
    graph->ConnectInput(0, a, 0);
    graph->Connect(a, b, 0);
    graph->Connect(b, graph.get(), 0);
    IxaImage out(20, 12, PixelFormat(kRgb16));
    IxaImageAccessor output(&out);
    RunGraph(graph.get(), IxaRect(0, 0, 20, 12), 20, 12, &output);

    SubFilterImageAccessor* between = graph->FindOutputAccessor(a);
    // The accessor between A and B has two faces: B reads it as BGR, while A writes RGB to its
    // write side.
    EXPECT_TRUE(between->GetPixelFormat().HasId(kBgr16));
    EXPECT_TRUE(between->GetWriteSide()->GetPixelFormat().HasId(kRgb16));
    const Plane in = PlaneOf(*picture);
    Plane pa = ApplyArithmetic(*a, &in, nullptr, 20, 12);
    // B sees A's rows with red and blue exchanged.
    Plane swapped = pa;
    // B works on channels by position, and the channel index enters its sum. The swap therefore
    // has to come before B's arithmetic; swapping the finished result would give other values.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            std::swap(swapped.At(x, y, 0), swapped.At(x, y, 2));
    ExpectImageEquals(out, ApplyArithmetic(*b, &swapped, nullptr, 20, 12), IxaRect(0, 0, 20, 12));

    // A second run starts again in the graph's format.
    RunGraph(graph.get(), IxaRect(0, 0, 20, 12), 20, 12, &output);
    EXPECT_TRUE(between->GetWriteSide()->GetPixelFormat().HasId(kRgb16));
}

// Sizes set with SetSubFilterSize outlive a run, while B, which has none, takes the size of each
// run. The nested graph has no edge in the outer graph, yet its own sub-filter still receives the
// fixed 9 x 2.
TEST_F(GraphTest, FixedSizeStaysAcrossRunsOthersFollowTheGraph)
{
    auto graph = MakeGraph();
    ArithmeticFilter* a = graph->Add("A", 1);
    ArithmeticFilter* b = graph->Add("B", 1);
    TestGraph* nested = graph->AddGraph("N", 1);
    ArithmeticFilter* inner = nested->Add("I", 1);
    a->xGain = 7;
    a->yGain = 3;
    graph->ConnectInput(0, a, 0);
    graph->Connect(a, b, 0);
    graph->Connect(b, graph.get(), 0);
    graph->SetSubFilterSize(a, 6, 4);
    graph->SetSubFilterSize(nested, 9, 2);
    RecordingFilterHost otherHost;
    RecordingFilter stranger(&otherHost);
    graph->SetSubFilterSize(&stranger, 1, 1);  // not a sub-filter: ignored

    const struct {
        int width, height;
    } runs[] = {{20, 12}, {10, 8}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.width);
        IxaImage out(run.width, run.height, PixelFormat(kRgb16));
        IxaImageAccessor output(&out);
        host.log.clear();
        RunGraph(graph.get(), IxaRect(0, 0, run.width, run.height), run.width, run.height, &output);
        EXPECT_EQ(graph->FindOutputAccessor(a)->GetWidth(), 6);
        EXPECT_EQ(graph->FindOutputAccessor(a)->GetHeight(), 4);
        EXPECT_EQ(graph->FindOutputAccessor(b)->GetWidth(), run.width);
        EXPECT_EQ(graph->FindOutputAccessor(b)->GetHeight(), run.height);
        EXPECT_EQ(nested->FindOutputAccessor(inner)->GetWidth(), 9);
        EXPECT_EQ(nested->FindOutputAccessor(inner)->GetHeight(), 2);
        // B asks for the whole run, 20 x 12 or 10 x 8, and the request is clipped to A's fixed 6 x
        // 4 in both.
        EXPECT_EQ(host.Events("A.Prepare"), EventLog({{"A.Prepare", {0, 0, 6, 4}}}));
        // B reads A's 6 x 4 image, its edges clamped.
        const Plane in = PlaneOf(*picture);
        const Plane pa = ApplyArithmetic(*a, &in, nullptr, 6, 4);
        ExpectImageEquals(out, ApplyArithmetic(*b, &pa, nullptr, run.width, run.height),
                          IxaRect(0, 0, run.width, run.height));
    }
}

// The callback reads run by reference, so changing it between runs rewires the graph: first A into
// B into the output, then A straight into the output, with B still in the graph but without an
// edge.
TEST_F(GraphTest, ClearedSubFiltersLeaveBeginEndAndProgress)
{
    auto graph = MakeGraph();
    ArithmeticFilter* a = graph->Add("A", 1);
    ArithmeticFilter* b = graph->Add("B", 1);
    int run = 0;
    graph->wiring = [&](TestGraph& g) {
        g.ClearConnections();
        g.ConnectInput(0, a, 0);
        if (run == 0) {
            g.Connect(a, b, 0);
            g.Connect(b, &g, 0);
        } else {
            g.Connect(a, &g, 0);
        }
    };
    IxaImage out(20, 12, PixelFormat(kRgb16));
    IxaImageAccessor output(&out);
    RunGraph(graph.get(), IxaRect(0, 0, 20, 12), 20, 12, &output);
    EXPECT_TRUE(graph->GetSubFilter(1)->used);

    run = 1;
    host.log.clear();
    RunGraph(graph.get(), IxaRect(0, 0, 20, 12), 20, 12, &output);
    EXPECT_FALSE(graph->GetSubFilter(1)->used);
    EXPECT_EQ(host.Events("B.Prepare").size(), 0u);
    EXPECT_EQ(host.Events("B.Finish").size(), 0u);
    EXPECT_EQ(host.Events("A.Prepare").size(), 1u);
    EXPECT_EQ(host.Events("A.Finish").size(), 1u);
    // The graph's progress counts A alone: its last row (11 of 12) is 11/12 of the whole, where a
    // forgotten B at 0 would have halved it. The run step's own final report comes last.
    const EventLog progress = host.Events("ReportProgress");
    // Stops here if there are fewer than two reports, since size() - 2 would wrap around below.
    ASSERT_GE(progress.size(), 2u);
    // The fraction is worked out in float and then widened, because progress fractions are floats;
    // 11.0 / 12 in double differs in the last digits and would not compare equal.
    EXPECT_EQ(progress[progress.size() - 2], HostEvent({"ReportProgress", {0, 11, double(11.0f / 12)}}));
    EXPECT_EQ(progress.back(), HostEvent({"ReportProgress", {0, 12, 1.0}}));
    const Plane in = PlaneOf(*picture);
    ExpectImageEquals(out, ApplyArithmetic(*a, &in, nullptr, 20, 12), IxaRect(0, 0, 20, 12));
}

// Fractions are combined by weight over the sub-filters that have edges; A and B weigh the same
// and Unused does not count. A at 0.5 and B at 0 give 0.25, then both at 0.5 give 0.5. With Unused
// counted the first value would be 0.5 / 3.
TEST_F(GraphTest, ProgressIsTheWeightedMeanOfTheHighestFractions)
{
    auto graph = MakeGraph();
    graph->SetProgressId(4);
    ArithmeticFilter* a = graph->Add("A", 1);
    ArithmeticFilter* b = graph->Add("B", 1);
    graph->Add("Unused", 1);
    graph->ConnectInput(0, a, 0);
    graph->Connect(a, b, 0);
    graph->Connect(b, graph.get(), 0);
    host.log.clear();

    // Sub-filters report under id 0 and the graph passes the result on under its own id, 4. The
    // first report carries row 0 and not A's 3; the second carries B's 6.
    a->GetHost()->ReportProgress(0, 3, 0.5f);
    b->GetHost()->ReportProgress(0, 6, 0.5f);
    // A lower fraction later is ignored and reports nothing.
    a->GetHost()->ReportProgress(0, 1, 0.25f);
    EXPECT_EQ(host.Events("ReportProgress"),
              EventLog({{"ReportProgress", {4, 0, 0.25}}, {"ReportProgress", {4, 6, 0.5}}}));
    EXPECT_EQ(static_cast<SubFilterHost*>(a->GetHost())->GetProgressFraction(), 0.5f);
    EXPECT_EQ(static_cast<SubFilterHost*>(a->GetHost())->GetProgressLine(), 3);
}

TEST_F(GraphTest, WeightsBelowTheThresholdReportNothing)
{
    auto graph = MakeGraph();
    // The last argument is the weight. With the only sub-filter at 0 the weights sum to 0, so a
    // weighted mean has nothing to divide by and no report may go out.
    ArithmeticFilter* a =
        static_cast<ArithmeticFilter*>(graph->AddSubFilter(SubFilterHeader("A", 1).c_str(), ArithmeticFilter::Make, 0));
    graph->ConnectInput(0, a, 0);
    graph->Connect(a, graph.get(), 0);
    host.log.clear();
    a->GetHost()->ReportProgress(0, 3, 0.5f);
    EXPECT_TRUE(host.Events("ReportProgress").empty());
}

// A nested graph is a sub-filter of the outer graph and also has edges of its own. It must rebuild
// those once per run, whether or not the outer graph has wired it in, even though a sub-filter can
// be set up more than once in a run.
TEST_F(GraphTest, NestedGraphBuildsItsEdgesOncePerRun)
{
    auto graph = MakeGraph();
    ArithmeticFilter* a = graph->Add("A", 1);
    TestGraph* nested = graph->AddGraph("N", 1);
    ArithmeticFilter* b = graph->Add("B", 1);
    ArithmeticFilter* x = nested->Add("X", 1);
    x->offset = 40;
    x->shift = 1;
    b->shift = -2;
    b->xGain = 2;
    nested->wiring = [&](TestGraph& n) {
        n.ClearConnections();
        n.ConnectInput(0, x, 0);
        n.Connect(x, &n, 0);
    };
    // The first run leaves the nested graph out; the later ones run it between A and B, so its rows
    // are read from it and it reads its input from A.
    int run = 0;
    graph->wiring = [&](TestGraph& g) {
        g.ClearConnections();
        g.ConnectInput(0, a, 0);
        if (run == 0) {
            g.Connect(a, &g, 0);
        } else {
            g.Connect(a, nested, 0);
            g.Connect(nested, b, 0);
            g.Connect(b, &g, 0);
        }
    };
    IxaImage out(20, 12, PixelFormat(kRgb16));
    IxaImageAccessor output(&out);
    // The loop uses the variable the callback captured; a new one declared here would leave the
    // wiring stuck at run 0.
    for (run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const int before = nested->buildCount;
        RunGraph(graph.get(), IxaRect(0, 0, 20, 12), 20, 12, &output);
        EXPECT_EQ(graph->buildCount, run + 1);
        EXPECT_EQ(nested->buildCount, before + 1);
    }
    const Plane in = PlaneOf(*picture);
    const Plane pa = ApplyArithmetic(*a, &in, nullptr, 20, 12);
    const Plane px = ApplyArithmetic(*x, &pa, nullptr, 20, 12);
    ExpectImageEquals(out, ApplyArithmetic(*b, &px, nullptr, 20, 12), IxaRect(0, 0, 20, 12));

    // Asked what its input must supply, the nested graph walks back to it through X.
    IxaRect rect(0, 2, 5, 5);
    // X reads one row further down, so rows 2 ... 6 need rows 3 ... 7. The answer also keeps the
    // rectangle passed in, which gives rows 2 ... 7, a height of 6.
    nested->GetSourceRect(rect, 0);
    EXPECT_EQ(rect, IxaRect(0, 2, 5, 6));
}

// A nested graph that refuses its wiring stops the whole run: nothing of either graph computes a row.
TEST_F(GraphTest, RefusingNestedGraphStopsTheRun)
{
    auto graph = MakeGraph();
    ArithmeticFilter* a = graph->Add("A", 1);
    TestGraph* nested = graph->AddGraph("N", 1);
    ArithmeticFilter* x = nested->Add("X", 2);
    nested->ConnectInput(0, x, 0);  // X's second input stays unfed
    nested->Connect(x, nested, 0);
    graph->ConnectInput(0, a, 0);
    graph->Connect(a, nested, 0);
    graph->Connect(nested, graph.get(), 0);
    RecordingAccessor output(-1, host.log, 20, 12);
    host.log.clear();
    RunGraph(graph.get(), IxaRect(0, 0, 20, 12), 20, 12, &output);
    // The refusal of the inner graph reaches the host exactly once, although the outer graph stops
    // as well.
    EXPECT_EQ(host.Events("CancelRun").size(), 1u);
    EXPECT_FALSE(graph->IsRunRefused());
    EXPECT_TRUE(host.Events("WriteRows").empty());
    EXPECT_TRUE(host.Events("A.Prepare").empty());
    EXPECT_TRUE(host.Events("X.Prepare").empty());
    EXPECT_EQ(a->rowsComputed + x->rowsComputed, 0);
    EXPECT_EQ(input.GetUserCount(), 0);
}

// Wirings a run cannot go ahead with: the graph refuses before beginning anything.
TEST_F(GraphTest, BrokenWiringRefusesTheRun)
{
    const struct {
        const char* name;
        std::function<void(TestGraph&, ArithmeticFilter*, ArithmeticFilter*, ArithmeticFilter*)> wire;
    } cases[] = {
        {"no edge into the graph",
         [](TestGraph& g, ArithmeticFilter* p, ArithmeticFilter* b, ArithmeticFilter*) {
             // P and B are connected, but nothing reaches the graph's own output, so there is no
             // sub-filter to pull rows from.
             g.ConnectInput(0, p, 0);
             g.Connect(p, b, 0);
         }},
        {"an input without an edge",
         [](TestGraph& g, ArithmeticFilter* p, ArithmeticFilter*, ArithmeticFilter* m) {
             g.ConnectInput(0, p, 0);
             g.Connect(p, m, 0);
             g.Connect(m, &g, 0);
         }},
        {"a graph input the host does not have",
         [](TestGraph& g, ArithmeticFilter* p, ArithmeticFilter*, ArithmeticFilter*) {
             // The host below offers a single input, so index 3 names none.
             g.ConnectInput(3, p, 0);
             g.Connect(p, &g, 0);
         }},
        {"a cycle",
         [](TestGraph& g, ArithmeticFilter* p, ArithmeticFilter* b, ArithmeticFilter*) {
             // P and B feed each other, so each would need the other to begin first, and a walk
             // that simply followed the edges would never end.
             g.Connect(b, p, 0);
             g.Connect(p, b, 0);
             g.Connect(b, &g, 0);
         }},
        {"an edge to a sub-filter outside the run",
         [](TestGraph& g, ArithmeticFilter* p, ArithmeticFilter* b, ArithmeticFilter* m) {
             // M has no path to the output and would never register. P's output would wait for its
             // second consumer in vain, and P would never begin.
             g.ConnectInput(0, p, 0);
             g.Connect(p, b, 0);
             g.Connect(p, m, 1);
             g.Connect(b, &g, 0);
         }},
        {"an edge to an input the destination does not have",
         [](TestGraph& g, ArithmeticFilter* p, ArithmeticFilter* b, ArithmeticFilter*) {
             g.ConnectInput(0, p, 0);
             g.Connect(p, b, 0);
             g.Connect(p, b, 5);
             g.Connect(b, &g, 0);
         }},
        {"a graph input straight to the output",
         [](TestGraph& g, ArithmeticFilter*, ArithmeticFilter*, ArithmeticFilter*) { g.ConnectInput(0, &g, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a host of its own: the host remembers that it was cancelled, so a shared
        // one would carry the first refusal and its log into the next case.
        ImageInputHost runHost({&input});
        GraphTestLog() = &runHost.log;
        std::unique_ptr<TestGraph> graph(static_cast<TestGraph*>(TestGraph::Make(&runHost, -1)));
        ArithmeticFilter* p = graph->Add("P", 1);
        ArithmeticFilter* b = graph->Add("B", 1);
        ArithmeticFilter* m = graph->Add("M", 2);
        c.wire(*graph, p, b, m);
        RecordingAccessor output(-1, runHost.log, 20, 12);
        runHost.log.clear();
        // The steps are called one by one because the refusal shows only between begin and finish;
        // it is cleared by the time FinishRun returns. Rows are still asked for, as a caller that
        // does not look at the flag would do, and none may be written.
        BeginRun(graph.get(), IxaRect(0, 0, 20, 12), 20, 12, PixelFormat(kRgb16));
        EXPECT_TRUE(graph->IsRunRefused());
        RunLines(graph.get(), &output);
        FinishRun(graph.get());
        EXPECT_TRUE(runHost.IsCancelled());
        EXPECT_EQ(runHost.Events("CancelRun").size(), 1u);
        for (const char* step : {"P.Prepare", "B.Prepare", "M.Prepare", "P.Finish", "B.Finish", "M.Finish"})
            EXPECT_TRUE(runHost.Events(step).empty()) << step;
        EXPECT_TRUE(runHost.Events("WriteRows").empty());
        EXPECT_EQ(p->rowsComputed + b->rowsComputed + m->rowsComputed, 0);
        EXPECT_EQ(input.GetUserCount(), 0);
        EXPECT_FALSE(graph->IsRunRefused());
        // The walk for a source rectangle ends even around a cycle.
        IxaRect rect(1, 1, 4, 4);
        graph->GetSourceRect(rect, 0);
        EXPECT_TRUE(rect.width >= 4 && rect.height >= 4);
    }
    // runHost is destroyed at the end of each pass, so the shared pointer has to go back to the
    // fixture's log.
    GraphTestLog() = &host.log;
}

// A sub-filter that cannot have a row or a buffer gives up on the run; one that writes nothing or
// writes twice leaves zeros or its first write. Nothing crashes and every begun filter is ended.
TEST_F(GraphTest, FaultySubFiltersEndTheRunCleanly)
{
    // The fault goes into A or B as faultInA says, and cancels tells whether the run must end
    // cancelled. Failing to get a row or a buffer cancels; a wrong number of writes does not.
    const struct {
        const char* name;
        bool faultInA;
        ArithmeticFilter::Fault fault;
        bool cancels;
    } cases[] = {
        {"producer cannot read its input", true, ArithmeticFilter::NullRead, true},
        {"producer cannot have its write buffer", true, ArithmeticFilter::NullWrite, true},
        {"consumer cannot read the producer", false, ArithmeticFilter::NullRead, true},
        {"the last sub-filter cannot have the graph's buffer", false, ArithmeticFilter::NullWrite, true},
        {"producer writes nothing", true, ArithmeticFilter::NoWrite, false},
        {"producer writes twice", true, ArithmeticFilter::DoubleWrite, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInputHost runHost({&input});
        GraphTestLog() = &runHost.log;
        std::unique_ptr<TestGraph> graph(static_cast<TestGraph*>(TestGraph::Make(&runHost, -1)));
        ArithmeticFilter* a = graph->Add("A", 1);
        ArithmeticFilter* b = graph->Add("B", 1);
        a->offset = 300;
        b->offset = 9;
        (c.faultInA ? a : b)->fault = c.fault;
        graph->ConnectInput(0, a, 0);
        graph->Connect(a, b, 0);
        graph->Connect(b, graph.get(), 0);
        IxaImage out(20, 12, PixelFormat(kRgb16));
        out.Fill(0);
        IxaImageAccessor output(&out);
        RunGraph(graph.get(), IxaRect(0, 0, 20, 12), 20, 12, &output);

        EXPECT_EQ(runHost.IsCancelled(), c.cancels);
        // A filter that was begun must be finished exactly once, cancelled or not, and the
        // registrations on the picture and on A's output must all be given back.
        EXPECT_EQ(runHost.Events("A.Finish").size(), 1u);
        EXPECT_EQ(runHost.Events("B.Finish").size(), 1u);
        EXPECT_EQ(input.GetUserCount(), 0);
        EXPECT_EQ(graph->FindOutputAccessor(a)->GetUserCount(), 0);
        if (c.cancels) {
            // The run stopped after the row that failed.
            EXPECT_EQ(b->rowsComputed, 1);
            continue;
        }
        const Plane in = PlaneOf(*picture);
        Plane pa = ApplyArithmetic(*a, &in, nullptr, 20, 12);
        // Without a write B reads zeros from A's output and still adds its own terms, so the
        // result is not blank. After a double write the first one stands, so pa is right as
        // computed.
        if (c.fault == ArithmeticFilter::NoWrite)
            std::fill(pa.samples.begin(), pa.samples.end(), uint16_t(0));
        ExpectImageEquals(out, ApplyArithmetic(*b, &pa, nullptr, 20, 12), IxaRect(0, 0, 20, 12));
    }
    GraphTestLog() = &host.log;
}

// The stranger belongs to another host and was never added to this graph. Each call must return
// false and leave the graph as it was, A's used flag included.
TEST_F(GraphTest, ConnectRefusesFiltersThatAreNotSubFilters)
{
    auto graph = MakeGraph();
    ArithmeticFilter* a = graph->Add("A", 1);
    RecordingFilterHost otherHost;
    RecordingFilter stranger(&otherHost);
    EXPECT_FALSE(graph->Connect(&stranger, a, 0));
    EXPECT_FALSE(graph->Connect(a, &stranger, 0));
    EXPECT_FALSE(graph->ConnectInput(0, &stranger, 0));
    EXPECT_FALSE(graph->Connect(nullptr, a, 0));
    EXPECT_EQ(graph->GetConnectionCount(), 0u);
    EXPECT_FALSE(graph->GetSubFilter(0)->used);
    EXPECT_EQ(graph->FindOutputAccessor(&stranger), nullptr);
    EXPECT_EQ(graph->AddSubFilter(SubFilterHeader("None", 0).c_str(), nullptr, 1), nullptr);
    EXPECT_EQ(graph->GetSubFilterCount(), 1u);
}

// Registration on one output: the producer begins with the last consumer, with the union of the
// requests clipped to the output, whatever the coordinates.
TEST(SubFilterImageAccessor, BeginsTheProducerWithTheClippedUnion)
{
    // The union is taken first and clipped afterwards. In the third case both requests lie outside
    // columns 0 ... 99, but together they span the whole width, so the result is 100 x 50 and not
    // empty. A right edge such as 5 + INT32_MAX does not fit in 32 bits, so the sums need a wider
    // type.
    const struct {
        const char* name;
        std::vector<IxaRect> requests;
        IxaRect expected;
    } cases[] = {
        {"an empty request adds nothing", {{0, 0, 0, 5}, {10, 10, 5, 5}, {20, 12, 5, 5}}, {10, 10, 15, 7}},
        {"requests beyond the image are clipped", {{-5, -5, 10, 10}, {95, 45, 10, 10}}, {0, 0, 100, 50}},
        {"extreme coordinates do not wrap", {{INT32_MIN + 1, 0, 10, 10}, {INT32_MAX - 10, 40, 10, 10}}, {0, 0, 100, 50}},
        {"extreme sizes do not wrap", {{-10, -10, INT32_MAX, INT32_MAX}, {5, 5, INT32_MAX, 3}}, {0, 0, 100, 50}},
        {"outside the image: nothing", {{200, 0, 5, 5}}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFilterHost host;
        RecordingFilter producer(&host);
        RecordingFilter consumer(&host);
        SubFilterImageAccessor output(&producer);
        output.SetSize(100, 50);
        // The count must be set before anyone registers, since the producer begins when that many
        // registrations have arrived. Empty requests count too: the first case begins only with
        // its third registration.
        output.SetConsumerCount(int(c.requests.size()));
        for (size_t i = 0; i < c.requests.size(); ++i) {
            EXPECT_FALSE(output.IsProducerBegun());
            output.AddUser(c.requests[i], &consumer);
        }
        EXPECT_TRUE(output.IsProducerBegun());
        EXPECT_EQ(producer.GetDestRect(), c.expected);
        EXPECT_EQ(host.Events("Prepare").size(), 1u);
        // A filter registered several times has to release as often; the check before each release
        // shows that the producer is still running until the last one.
        for (size_t i = 0; i < c.requests.size(); ++i) {
            EXPECT_TRUE(host.Events("Finish").empty());
            output.ReleaseFilter(&consumer);
        }
        EXPECT_EQ(host.Events("Finish").size(), 1u);
        EXPECT_FALSE(output.IsProducerBegun());
        EXPECT_EQ(output.GetUserCount(), 0);
        // A stray release neither ends the producer again nor drives the counts below zero.
        output.ReleaseFilter(&consumer);
        EXPECT_EQ(host.Events("Finish").size(), 1u);
        EXPECT_EQ(output.GetRegisteredCount(), 0);
    }
}

// Rows asked of an output whose producer was never begun (or no read pending on the write side) are
// zeros; nothing is computed and nothing is written through a missing buffer.
TEST(SubFilterImageAccessor, WithoutABegunProducerRowsAreZero)
{
    RecordingFilterHost host;
    RecordingFilter producer(&host);
    SubFilterImageAccessor output(&producer);
    output.SetSize(4, 2);
    output.SetFormats(PixelFormat(kRgb16));
    // Four pixels of three 2-byte samples. The 0xAB filling proves that the zeros were written and
    // not just left there.
    std::vector<uint8_t> line(4 * 6, 0xAB);
    output.ReadRows(0, 0, 4, line.data(), &producer);
    EXPECT_EQ(line, std::vector<uint8_t>(4 * 6, 0));
    EXPECT_TRUE(host.Events("ProcessLines").empty());

    const std::vector<uint8_t> row(4 * 6, 0x11);
    // No reader is waiting, so the write side has no destination row; the call has to drop the
    // data rather than copy it to a null pointer.
    output.GetWriteSide()->WriteRows(0, 0, 4, row.data(), &producer);
    EXPECT_EQ(output.GetWriteSide()->GetDestination(), nullptr);
}

}  // namespace
