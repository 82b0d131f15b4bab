// The Veltra Max graph: which nodes each enlargement and setting puts into the chain, with their
// parameters and geometry; whole runs that give the same bytes at every thread count, run after run on
// one instance; the reduction that is the down-sampler's own; the film grain under the float sample
// scale; and the filter program on a photograph.
#include "filters/neural/veltra_max_graph.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filter_tool.h"
#include "filters/down_sampler.h"
#include "filters/filter_host.h"
#include "filters/filter_description.h"
#include "filters/filter_parameters.h"
#include "filters/float_sample_scale.h"
#include "filters/ixa_image_accessor.h"
#include "filters/scaler_rect.h"
#include "filters/standalone_filter_run.h"
#include "filters/sub_filter_accessors.h"
#include "image/ixa_image.h"
#include "neural/device_registry.h"
#include "pixel_filter_runs.h"
#include "support/condition_wait.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

using Settings = std::vector<std::pair<const char*, double>>;

constexpr int kArgb16 = 27;
// Samples lie blue first in memory, so the program test maps channel c of a PAM image to channel 2
// - c here: 0 to 2, 1 to 1 and 2 to 0.
constexpr int kRgb16BlueFirst = 25;

// Looks each parameter up by name and changes nothing else, so earlier values stay until a later
// call names them again. An unknown name records a fatal failure and leaves this function,
// skipping the remaining settings, but the calling test goes on.
void Apply(FilterParams& params, const Settings& settings)
{
    for (const auto& setting : settings) {
        const int index = params.FindParam(setting.first);
        ASSERT_GE(index, 0) << setting.first;
        params.SetDouble(index, setting.second);
    }
}

// The whole source scaled to dw x dh by the graph (or another scaler) at a thread count.
struct Scaled {
    std::unique_ptr<IxaImage> image;
    // Check this before comparing images: a cancelled run may leave rows at the fill pattern, and
    // two such images could match without a picture in either.
    bool cancelled = false;
};

// The description and the factory have to belong to the same filter, since the parameters set here
// are looked up in the manager made from that description. The defaults run the graph; the
// reduction test passes the down-sampler's pair to get a reference through the same path.
Scaled Scale(IxaImage& source, int dw, int dh, int threads, const Settings& settings = {},
             const char* description = kVeltraMaxGraphDescription, GfxFilterFactory factory = &CreateVeltraMaxGraph)
{
    IxaImageAccessor input(&source);
    Scaled result;
    result.image = std::make_unique<IxaImage>(dw, dh, source.GetFormat());
    // A known pattern over the full stride makes bytes the run does not write the same in each
    // image, so byte comparisons do not depend on what the allocation held.
    for (int y = 0; y < dh; ++y)
        std::memset(result.image->GetRow(y), 0xA5, size_t(result.image->GetStride()));
    IxaImageAccessor output(result.image.get());
    // The manager is given pointers to the accessors, so they are declared before it and are
    // destroyed after it.
    StandaloneFilterManager manager(description, factory, {&input});
    SetScalerRect(manager.GetParams(), 0, 0, dw, dh, 0, 0, source.GetWidth(), source.GetHeight());
    // Applied after the rectangle, so a setting such as "sourceX" replaces the value SetScalerRect
    // has just written.
    Apply(manager.GetParams(), settings);
    manager.SetThreadCount(threads);
    testsupport::RunBounded("the scaling run", [&] { manager.Run(0, &output, IxaRect(0, 0, dw, dh)); });
    result.cancelled = manager.IsCancelled();
    return result;
}

// A host with one input image, for graphs driven step by step on the calling thread.
class GraphHost : public GfxFilterHost {
public:
    // The accessor refers to the caller's image and does not own it, so the picture must outlive
    // the host, and the host must outlive a graph made on it.
    explicit GraphHost(IxaImage* input) : GfxFilterHost(kVeltraMaxGraphDescription), m_input(input) {}
    // The graph has a single input: index 0 gives the image, other indexes give null, and the
    // second argument plays no part.
    ImageAccessor* GetInputAccessor(int inputIndex, int) override { return inputIndex == 0 ? &m_input : nullptr; }

private:
    IxaImageAccessor m_input;
};

// One run of graph (its host's parameters already set) over the whole dw x dh destination.
std::unique_ptr<IxaImage> RunOnce(GfxFilter* graph, const PixelFormat& format, int dw, int dh, bool& cancelled)
{
    auto out = std::make_unique<IxaImage>(dw, dh, format);
    for (int y = 0; y < dh; ++y)
        std::memset(out->GetRow(y), 0xA5, size_t(out->GetStride()));
    IxaImageAccessor output(out.get());
    // The three calls form one run and keep this order. The run wires the graph from the host's
    // current parameters, so callers that have not called BuildConnections still get a chain that
    // fits them.
    BeginRun(graph, IxaRect(0, 0, dw, dh), dw, dh, format);
    RunLines(graph, &output);
    FinishRun(graph);
    // The cancel state belongs to the graph's host, and a refused run is reported through it too,
    // so it is read once the run has finished.
    cancelled = graph->GetHost()->IsCancelled();
    return out;
}

// Names of the nodes, for tables that read like the chain.
std::map<const GfxFilter*, std::string> NodeNames(const VeltraMaxGraph& graph)
{
    // Keyed by node address, so the two or more nodes that share a description, such as the five
    // reducers, still get names of their own. Reducer names count from 1: index 0 is "R1" and
    // index 4 is "R5".
    std::map<const GfxFilter*, std::string> names;
    for (int i = 0; i < VeltraMaxGraph::kArtifactReducerCount; ++i)
        names[graph.GetArtifactReducer(i)] = "R" + std::to_string(i + 1);
    names[graph.GetDownSamplerA()] = "downA";
    names[graph.GetDownSamplerB()] = "downB";
    names[graph.GetServiceEnlarger()] = "service";
    names[graph.GetProcessorEnlarger()] = "processor";
    names[graph.GetVeltraXLScaler()] = "XL";
    names[graph.GetExposureFixer()] = "exposure";
    names[graph.GetUnsharpMaskA()] = "usmA";
    names[graph.GetUnsharpMaskB()] = "usmB";
    names[graph.GetSketchEdges()] = "sketch";
    names[graph.GetVibrance()] = "vibrance";
    names[graph.GetFilmGrain()] = "grain";
    names[graph.GetPassThroughA()] = "passA";
    names[graph.GetPassThroughB()] = "passB";
    return names;
}

// Searches the table backwards, from name to node. A name that is not in NodeNames gives null,
// which NodeParam and the geometry checks dereference, so the case tables must use those exact
// names. The cast drops the const that the map's key type adds.
GfxFilter* NodeNamed(const VeltraMaxGraph& graph, const std::string& name)
{
    for (const auto& entry : NodeNames(graph))
        if (entry.second == name)
            return const_cast<GfxFilter*>(entry.first);
    return nullptr;
}

// Joins the names in chain order with single spaces, for example "R1 processor XL passB"; an empty
// chain gives an empty string. The at() lookup throws for a node without a name, so a new kind of
// node cannot drop out of the text unnoticed.
std::string ChainText(const VeltraMaxGraph& graph)
{
    const auto names = NodeNames(graph);
    std::string text;
    for (GfxFilter* node : graph.GetChain())
        text += (text.empty() ? "" : " ") + names.at(node);
    return text;
}

// Reads the parameter from the node's own host, not the graph's. The node need not be in the
// chain: one case checks that the sketch edges' "Opacity" is 0 while "sketch" is absent from the
// chain.
double NodeParam(const VeltraMaxGraph& graph, const std::string& node, const char* name)
{
    const FilterParams& params = NodeNamed(graph, node)->GetHost()->GetParams();
    return params.GetDouble(params.FindParam(name), 0);
}

struct ParamCheck {
    const char* node;
    const char* name;
    double value;
};

// A scaling node's rectangle parameters: the integer destination and the fractional source.
struct GeometryCheck {
    const char* node;
    int destX, destY, destWidth, destHeight;
    // In the cases at 3, 3.6 and 5 the enlarger writes its picture at (32, 32) of the intermediate
    // image, and the next scaler's source origin is the same (32, 32). The two have to agree, or
    // the scaler would read a shifted picture.
    double sourceX, sourceY, sourceWidth, sourceHeight;
};

struct ChainCase {
    const char* what;
    int dw, dh;              // the destination, at (0, 0) unless the settings move it
    Settings settings;       // on top of the 40 x 30 source at (0, 0) and the defaults
    const char* chain;
    std::vector<ParamCheck> params;
    std::vector<GeometryCheck> geometry;
    // Left out by the other cases, which then run without a registry at all.
    bool emptyRegistry = false;  // a device registry exists but holds no network
};

// Holds a picture, a host on it and a graph on that host. Each points at the one before, so the
// members are declared in that order and destroyed in reverse. Two tests call SetUp again for each
// case, which gives the case a new graph with default parameters.
class VeltraMaxChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        // On a repeated SetUp the old graph goes first and its host second. Otherwise the
        // assignments below would free the picture and the host while older objects still pointed
        // at them.
        m_graph.reset();
        m_host.reset();
        m_source = testsupport::MakePicture(40, 30, kArgb16, testsupport::TexturedSample16);
        m_host = std::make_unique<GraphHost>(m_source.get());
        m_graph.reset(static_cast<VeltraMaxGraph*>(CreateVeltraMaxGraph(m_host.get(), -1)));
    }
    // The registry is global to the process, so one left behind would change which enlarger later
    // tests can get. This also runs when no registry was created.
    void TearDown() override { OCLDeviceRegistry::Destroy(); }

    // Wires the graph without running it, so a test can read the chain and the node parameters
    // directly. The rectangle comes first, which lets the settings move the source or the
    // destination.
    void Build(int dw, int dh, const Settings& settings)
    {
        SetScalerRect(m_host->GetParams(), 0, 0, dw, dh, 0, 0, 40, 30);
        Apply(m_host->GetParams(), settings);
        m_graph->BuildConnections();
    }

    std::unique_ptr<IxaImage> m_source;
    std::unique_ptr<GraphHost> m_host;
    std::unique_ptr<VeltraMaxGraph> m_graph;
};

// A new graph holds all eighteen sub-filters, each under its own filter's description, and no edge.
TEST_F(VeltraMaxChain, HoldsEverySubFilterAndNoEdge)
{
    // The order is the sub-filters' index order, and it matters: index 7 must be the service
    // enlarger and index 8 the processor enlarger, as checked at the end.
    const int ids[] = {0xA00A, 0xA00A, 0xA00A, 0xA00A, 0xA00A, 0xA001, 0xA001, 0xA010, 0xA007,
                       0xA005, 0x1098, 0xA009, 0xA009, 0x101f, 0x101d, 0xA003, 0xA004, 0xA004};
    // Fatal on a mismatch, because the loop below indexes the table with the graph's own count and
    // would read past its end if the graph held more.
    ASSERT_EQ(m_graph->GetSubFilterCount(), sizeof ids / sizeof ids[0]);
    for (uint64_t i = 0; i < m_graph->GetSubFilterCount(); ++i) {
        const GfxFilter* node = m_graph->GetSubFilter(i)->filter;
        EXPECT_EQ(node->GetHost()->GetDescription()->GetId(), ids[i]) << i;
        EXPECT_EQ(node->GetThreadIndex(), -1);
    }
    EXPECT_EQ(m_graph->GetConnectionCount(), 0u);
    EXPECT_EQ(m_graph->GetServiceEnlarger(), m_graph->GetSubFilter(7)->filter);
    EXPECT_EQ(m_graph->GetProcessorEnlarger(), m_graph->GetSubFilter(8)->filter);
}

TEST_F(VeltraMaxChain, NodesParametersAndGeometryFollowTheEnlargementAndSettings)
{
    // The enlargement is the destination over 40 x 30. At 3 one doubling gives 80 x 60 and the
    // scaler goes up to 120 x 90; at 3.6 (144 / 40) a second doubling gives 160 x 120 and the
    // reducer comes down to 144 x 108. In the shifted case, source x 10.6 rounds to 11, and 11 - 2
    // gives the offset 9. Sketch opacity is "Crispness" times the share for the enlargement: 50 *
    // 0.35 = 17.5 at 1.5 and 50 * 0.75 = 37.5 at 3.
    const ChainCase cases[] = {
        {"defaults at 2: one partial reducer, then the enlarger writes the destination", 80, 60, {},
         "R1 processor", {{"R1", "Amount", 89.05}},
         {{"processor", 0, 0, 80, 60, 0, 0, 40, 30}}},
        {"3: one doubling, the scaler does the rest, then the pass-through", 120, 90, {},
         "R1 processor XL passB",
         {{"passB", "Xoffset", 0}, {"passB", "Yoffset", 0}, {"XL", "sharpness", 1.4}, {"XL", "edgeBoost", 0.4},
          {"XL", "detailBoost", 0.2}, {"XL", "skinFilter", 1}},
         {{"processor", 32, 32, 80, 60, 0, 0, 40, 30}, {"XL", 0, 0, 120, 90, 32, 32, 80, 60}}},
        {"3.6: two doublings, then the second reducer", 144, 108, {}, "R1 processor downB",
         {}, {{"processor", 32, 32, 160, 120, 0, 0, 40, 30}, {"downB", 0, 0, 144, 108, 32, 32, 160, 120}}},
        {"4: two doublings and nothing else", 160, 120, {}, "R1 processor", {},
         {{"processor", 0, 0, 160, 120, 0, 0, 40, 30}}},
        {"5: two doublings and the scaler", 200, 150, {}, "R1 processor XL passB", {},
         {{"processor", 32, 32, 160, 120, 0, 0, 40, 30}, {"XL", 0, 0, 200, 150, 32, 32, 160, 120}}},
        {"0.5: the first reducer alone", 20, 15, {}, "R1 downA", {}, {{"downA", 0, 0, 20, 15, 0, 0, 40, 30}}},
        {"1: the pass-through shifted by the rounded source origin less the destination's", 40, 30,
         {{"sourceX", 10.6}, {"sourceY", 3.2}, {"destX", 2}, {"destY", 1}}, "R1 passB",
         {{"passB", "Xoffset", 9}, {"passB", "Yoffset", 2}}, {}},
        {"1.2 without reducers: the scaler behind the other pass-through", 48, 36, {{"Reduce Artifacts", 0}},
         "passA XL passB", {}, {{"XL", 0, 0, 48, 36, 0, 0, 40, 30}}},
        {"Reduce Artifacts 100: four full reducers and a fifth at 70", 80, 60, {{"Reduce Artifacts", 100}},
         "R1 R2 R3 R4 R5 processor",
         {{"R1", "Amount", 100}, {"R4", "Amount", 100}, {"R5", "Amount", 70}}, {}},
        {"Reduce Artifacts 0: no reducer", 80, 60, {{"Reduce Artifacts", 0}}, "processor", {}, {}},
        {"Crispness 50 at 1.5: sketch edges at 17.5 and the crisp unsharp mask", 60, 45, {{"Crispness", 50}},
         "R1 processor downB sketch usmB",
         {{"sketch", "Opacity", 17.5}, {"sketch", "Multiply", 200}, {"sketch", "Exponent", 12},
          {"usmB", "Intensity", std::pow(0.5, 0.66666)}, {"usmB", "Radius", 2}, {"usmB", "Blur", 0}},
         {{"processor", 32, 32, 80, 60, 0, 0, 40, 30}, {"downB", 0, 0, 60, 45, 32, 32, 80, 60}}},
        {"Crispness 50 at 1.03 or less: no sketch edges", 41, 31, {{"Crispness", 50}}, "R1 XL usmB",
         {{"sketch", "Opacity", 0}}, {{"XL", 0, 0, 41, 31, 0, 0, 40, 30}}},
        {"Type 1 without a device registry: the processor enlarger", 80, 60, {{"Type", 1}}, "R1 processor", {},
         {{"processor", 0, 0, 80, 60, 0, 0, 40, 30}}},
        {"Type 1 with a registry of no device network: the processor enlarger", 80, 60, {{"Type", 1}},
         "R1 processor", {}, {}, true},
        {"2 by 2.5: x by one doubling, y by the doubling and the scaler", 80, 75, {}, "R1 processor XL passB", {},
         {{"processor", 0, 0, 80, 60, 0, 0, 40, 30}, {"XL", 0, 0, 80, 75, 0, 0, 80, 60}}},
        {"every enhancement at 3, in their order", 120, 90,
         {{"Fix Overexposure", 30}, {"Brighten Shadows", 10}, {"Crispness", 50}, {"Sharpness", 50},
          {"Intensity", 1}, {"Radius", 2}, {"Vibrance", 40}, {"Film Grain", 20}},
         "exposure R1 processor XL sketch usmB usmA vibrance grain",
         {{"exposure", "Darken", 30}, {"exposure", "Brighten", 10}, {"sketch", "Opacity", 50 * 0.75},
          {"usmA", "Intensity", 1}, {"usmA", "Radius", 2}, {"usmA", "Blur", (1.3 + 3.8 * 2 / 7) * 0.5},
          {"vibrance", "Intensity", 40}, {"grain", "Film Grain", 20}},
         {{"XL", 0, 0, 120, 90, 32, 32, 80, 60}}},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Settings accumulate in a host, so without a new one the crispness of one case would
        // still be set in the next.
        SetUp();
        // With neither a manager nor network data the registry exists but has no network to offer.
        // It has to be there before Build, since wiring is where the enlarger is picked.
        if (c.emptyRegistry)
            OCLDeviceRegistry::Create(nullptr, nullptr);
        Build(c.dw, c.dh, c.settings);
        EXPECT_EQ(ChainText(*m_graph), c.chain);
        // The tolerance is chosen by the expected value itself: 89.05 is written with two decimals
        // and gets half a unit of the last one, the rest must agree to 1e-9. Changing that literal
        // in the table means changing it here.
        for (const ParamCheck& p : c.params)
            EXPECT_NEAR(NodeParam(*m_graph, p.node, p.name), p.value, p.value == 89.05 ? 0.005 : 1e-9)  // 89.05: rounded
                << p.node << " " << p.name;
        for (const GeometryCheck& g : c.geometry) {
            const ScalerMapping m = ReadScalerMapping(NodeNamed(*m_graph, g.node)->GetHost()->GetParams());
            EXPECT_EQ(m.destX, g.destX) << g.node;
            EXPECT_EQ(m.destY, g.destY) << g.node;
            EXPECT_EQ(m.destWidth, g.destWidth) << g.node;
            EXPECT_EQ(m.destHeight, g.destHeight) << g.node;
            EXPECT_DOUBLE_EQ(m.sourceX, g.sourceX) << g.node;
            EXPECT_DOUBLE_EQ(m.sourceY, g.sourceY) << g.node;
            EXPECT_DOUBLE_EQ(m.sourceWidth, g.sourceWidth) << g.node;
            EXPECT_DOUBLE_EQ(m.sourceHeight, g.sourceHeight) << g.node;
        }
        // Every intermediate image holds what the node after it reads.
        const std::vector<GfxFilter*> chain = m_graph->GetChain();
        const ScalerMapping own = ReadScalerMapping(m_host->GetParams());
        IxaRect r(own.destX, own.destY, own.destWidth, own.destHeight);
        // Walks from the last node to the second; the first reads the graph's input, so no
        // intermediate image stands before it. The condition tests i before lowering it: a chain
        // of four visits 3, 2 and 1, and a chain of one visits nothing.
        for (size_t i = chain.size(); i-- > 1;) {
            // Turns r in place from the area this node writes into the area it reads from input 0.
            // The next turn of the loop uses that as what the node before has to write, so r must
            // not be reset between turns.
            chain[i]->GetSourceRect(r, 0);
            const SubFilterImageAccessor* held = m_graph->FindOutputAccessor(chain[i - 1]);
            EXPECT_FALSE(held->GetSizeFollowsGraph());
            EXPECT_GE(held->GetWidth(), r.x + r.width);
            EXPECT_GE(held->GetHeight(), r.y + r.height);
        }
        // Removes this case's registry before the next case starts. The test framework calls
        // TearDown once more after the body, when no registry is left.
        TearDown();
    }
}

// The share of "Crispness" the sketch edges get: nothing up to 1.03, straight lines between the
// points, everything from 4.
TEST_F(VeltraMaxChain, CrispnessShareRunsThroughItsPoints)
{
    // Midpoints show the straight lines: 1.065 lies halfway between 1.03 and 1.1 and gets half of
    // 0.15, and 1.3 lies halfway between 1.1 and 1.5 and gets 0.25, the mean of 0.15 and 0.35. The
    // first and last rows check that the share stays at 0 and 1 outside the range.
    const struct {
        double s, share;
    } points[] = {{0.5, 0},     {1.03, 0},   {1.065, 0.075}, {1.1, 0.15}, {1.3, 0.25},
                  {1.5, 0.35},  {2.0, 0.5},  {3.0, 0.75},    {4.0, 1.0},  {9.0, 1.0}};
    for (const auto& p : points)
        EXPECT_NEAR(VeltraMaxGraph::CrispnessShare(p.s), p.share, 1e-12) << p.s;
}

// A geometry without area or beyond the 32-bit rectangles leaves the graph unwired, so its run is
// refused whole instead of dividing by zero or overflowing on the way.
TEST_F(VeltraMaxChain, UnusableGeometryIsRefused)
{
    const struct {
        const char* what;
        Settings settings;
    } cases[] = {
        {"no source width", {{"sourceWidth", 0}}},
        {"no destination height", {{"destHeight", 0}}},
        {"a source origin past the 32-bit range", {{"sourceX", 1e12}}},
        {"a source not finite", {{"sourceHeight", INFINITY}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Starts from a usable 2x geometry, so the one setting applied next is what makes the case
        // unusable.
        SetScalerRect(m_host->GetParams(), 0, 0, 80, 60, 0, 0, 40, 30);
        Apply(m_host->GetParams(), c.settings);
        bool cancelled = false;
        // The output image and the run's rectangle stay a valid 80 x 60; the parameters alone are
        // bad. The graph is not wired beforehand, so the refusal has to come from the run.
        RunOnce(m_graph.get(), m_source->GetFormat(), 80, 60, cancelled);
        EXPECT_TRUE(m_graph->GetChain().empty());
        EXPECT_TRUE(cancelled);
    }
}

// The graph's bytes do not depend on the thread count, with the defaults and with every node running.
TEST(VeltraMaxRun, SameBytesAtOneAndEightThreads)
{
    // Odd sides keep the factors uneven: 83 / 23 is about 3.61 and 61 / 17 about 3.59, so the 3.6x
    // cases scale the two axes slightly differently.
    auto picture = testsupport::MakePicture(23, 17, kArgb16, testsupport::TexturedSample16);
    const Settings everything = {{"Fix Overexposure", 30}, {"Brighten Shadows", 20}, {"Crispness", 60},
                                 {"Sharpness", 40}, {"Intensity", 1}, {"Radius", 2},
                                 {"Vibrance", 40}, {"Film Grain", 30}, {"Reduce Artifacts", 60}};
    const struct {
        const char* what;
        int dw, dh;
        Settings settings;
    } cases[] = {
        {"2x", 46, 34, {}},
        {"3x", 69, 51, {}},
        {"3.6x", 83, 61, {}},
        {"3x with every enhancement", 69, 51, everything},
        {"3.6x with every enhancement", 83, 61, everything},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scaled one = Scale(*picture, c.dw, c.dh, 1, c.settings);
        const Scaled eight = Scale(*picture, c.dw, c.dh, 8, c.settings);
        ASSERT_FALSE(one.cancelled);
        ASSERT_FALSE(eight.cancelled);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both byte vectors.
        EXPECT_TRUE(testsupport::ImageBytes(*one.image) == testsupport::ImageBytes(*eight.image));
    }
}

// Reducing with no artifact pass is the down-sampler alone, with the same geometry.
TEST(VeltraMaxRun, ReductionIsTheDownSamplersOwnOutput)
{
    auto picture = testsupport::MakePicture(41, 29, kArgb16, testsupport::TexturedSample16);
    // The second size reduces the axes by clearly different factors, 27 / 41 (about 0.66) and 13 /
    // 29 (about 0.45), so exchanged or shared factors would show.
    const struct {
        int dw, dh;
    } sizes[] = {{20, 14}, {27, 13}};
    for (const auto& size : sizes) {
        // "Reduce Artifacts" has to be set to 0 here, because its default puts a reducer in front
        // of the down-sampler.
        const Scaled graph = Scale(*picture, size.dw, size.dh, 3, {{"Reduce Artifacts", 0}});
        const Scaled reducer = Scale(*picture, size.dw, size.dh, 3, {}, kDownSamplerDescription, &CreateDownSampler);
        ASSERT_FALSE(graph.cancelled);
        ASSERT_FALSE(reducer.cancelled);
        EXPECT_TRUE(testsupport::ImageBytes(*graph.image) == testsupport::ImageBytes(*reducer.image))
            << size.dw << "x" << size.dh;
    }
}

// One instance serves runs of different sizes and settings: each rebuilds its chain and sizes, and
// gives what a new instance gives.
TEST(VeltraMaxRun, OneInstanceRebuildsForEveryRun)
{
    auto picture = testsupport::MakePicture(23, 17, kArgb16, testsupport::TexturedSample16);
    // The order is part of the test: the largest size comes first, then smaller, reduced, enlarged
    // and unscaled ones, so sizes or nodes kept from an earlier run would show. Settings persist
    // in the shared host, which is why the third run sets "Crispness" back to 0 and the last one
    // "Vibrance".
    const struct {
        int dw, dh;
        Settings settings;
    } runs[] = {
        {83, 61, {}}, {46, 34, {{"Crispness", 40}}}, {12, 9, {{"Crispness", 0}}}, {69, 51, {{"Vibrance", 30}}},
        {23, 17, {{"Vibrance", 0}}},
    };
    GraphHost host(picture.get());
    std::unique_ptr<GfxFilter> graph(CreateVeltraMaxGraph(&host, -1));
    for (const auto& run : runs) {
        SCOPED_TRACE(std::to_string(run.dw) + "x" + std::to_string(run.dh));
        SetScalerRect(host.GetParams(), 0, 0, run.dw, run.dh, 0, 0, 23, 17);
        Apply(host.GetParams(), run.settings);
        bool cancelled = false;
        const auto again = RunOnce(graph.get(), picture->GetFormat(), run.dw, run.dh, cancelled);
        ASSERT_FALSE(cancelled);

        GraphHost freshHost(picture.get());
        SetScalerRect(freshHost.GetParams(), 0, 0, run.dw, run.dh, 0, 0, 23, 17);
        // Copies the settings gathered over the earlier runs as well, not just this run's. Copying
        // by index works because both hosts are made from the same description.
        for (int i = 0; i < host.GetParams().GetCount(); ++i)
            freshHost.GetParams().SetDouble(i, host.GetParams().GetDouble(i, 0));
        std::unique_ptr<GfxFilter> fresh(CreateVeltraMaxGraph(&freshHost, -1));
        const auto first = RunOnce(fresh.get(), picture->GetFormat(), run.dw, run.dh, cancelled);
        ASSERT_FALSE(cancelled);
        EXPECT_TRUE(testsupport::ImageBytes(*again) == testsupport::ImageBytes(*first));
    }
}

// The film grain is "Film Grain" times the float sample scale: half the setting at a scale of 2 gives
// the same picture, and a scale of 0 takes the grain out of the chain.
TEST(VeltraMaxRun, FilmGrainFollowsTheFloatSampleScale)
{
    // The scale is shared by the whole process. Restoring it in a destructor also covers the early
    // return of a failed ASSERT, so later tests start at 1.0 again.
    struct RestoreScale {
        ~RestoreScale() { SetFloatSampleScale(1.0); }
    } restore;
    auto picture = testsupport::MakePicture(23, 17, kArgb16, testsupport::TexturedSample16);
    GraphHost host(picture.get());
    std::unique_ptr<VeltraMaxGraph> graph(static_cast<VeltraMaxGraph*>(CreateVeltraMaxGraph(&host, -1)));
    SetScalerRect(host.GetParams(), 0, 0, 23, 17, 0, 0, 23, 17);
    // With no scaling and no reducer the grain is the one node that changes pixels, so a run
    // without grain must return the source's bytes.
    Apply(host.GetParams(), {{"Reduce Artifacts", 0}, {"Film Grain", 40}});

    EXPECT_DOUBLE_EQ(GetFloatSampleScale(), 1.0);
    // The expected grain is the product: 0.25 * 40 = 10, 2 * 20 = 40 and 0 * 40 = 0. The plain 40
    // case must stay first, because its picture is the reference for the 2 * 20 case.
    const struct {
        double scale, filmGrain, grain;
    } cases[] = {{1.0, 40, 40}, {0.25, 40, 10}, {2.0, 20, 40}, {0.0, 40, 0}};
    std::vector<uint8_t> at40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // Set before BuildConnections, which is where the product is written to the grain node and
        // where the node is left out if the product is 0.
        SetFloatSampleScale(c.scale);
        Apply(host.GetParams(), {{"Film Grain", c.filmGrain}});
        graph->BuildConnections();
        EXPECT_EQ(graph->GetChain().back() == graph->GetFilmGrain(), c.grain > 0);
        const FilterParams& grainParams = graph->GetFilmGrain()->GetHost()->GetParams();
        if (c.grain > 0) {
            EXPECT_DOUBLE_EQ(grainParams.GetDouble(grainParams.FindParam("Film Grain"), 0), c.grain);
        }
        bool cancelled = false;
        const auto out = RunOnce(graph.get(), picture->GetFormat(), 23, 17, cancelled);
        ASSERT_FALSE(cancelled);
        // The first case with a grain of 40 stores its bytes and the later one is compared with
        // them. The case with a grain of 10 has its parameter checked but not its picture.
        if (c.grain == 40 && at40.empty()) {
            at40 = testsupport::ImageBytes(*out);
        } else if (c.grain == 40) {
            EXPECT_TRUE(testsupport::ImageBytes(*out) == at40);
        } else if (c.grain == 0) {
            EXPECT_TRUE(testsupport::ImageBytes(*out) == testsupport::ImageBytes(*picture));
        }
    }
}

// The program enlarges a photograph by 200% with the graph, as the same run in this process does.
TEST(VeltraMaxTool, EnlargesAPhotographAsTheRunInProcess)
{
    const std::string tool = testsupport::FilterToolPath();
    if (tool.empty())
        GTEST_SKIP() << "magnora-filter was not built with these tests";
    ASSERT_TOOLS("convert");
    const std::string photograph = MAGNORA_SAMPLES_DIR "/astronaut.png";
    // Checked separately so that an unreadable sample is reported with its path rather than as a
    // failed conversion.
    ASSERT_EQ(access(photograph.c_str(), R_OK), 0) << photograph;

    testsupport::TempDir dir;
    const std::string in = dir.File("in.png"), out = dir.File("out.png");
    // The PNG48 prefix makes the file 16-bit RGB without alpha, which the depth check and the
    // blue-first layout below rely on. The resize keeps the aspect ratio within 31 x 31, and the
    // expected 62 x 62 result needs both sides to come out at 31.
    ASSERT_EQ(testsupport::RunTool({"convert", photograph, "-resize", "31x31", "-depth", "16", "PNG48:" + in}).exitCode, 0);
    const std::string listing = testsupport::RunTool({tool, "-l"}).out;
    EXPECT_NE(listing.find("0xA002  Veltra Max"), std::string::npos);
    ASSERT_EQ(testsupport::RunTool({tool, "-i", in, "-o", out, "-f", "0xA002", "-w", "200%", "-p", "Crispness=30",
                                    "-t", "4"}).exitCode,
              0);

    pam::Image source, ours;
    std::string error;
    // Converting the program's input and output files to PAM gives the test their 16-bit samples,
    // so the run in this process starts from the same pixels the program read.
    ASSERT_EQ(testsupport::RunTool({"convert", in, "-depth", "16", dir.File("in.pam")}).exitCode, 0);
    ASSERT_EQ(testsupport::RunTool({"convert", out, "-depth", "16", dir.File("out.pam")}).exitCode, 0);
    ASSERT_TRUE(pam::Read(dir.File("in.pam"), source, error)) << error;
    ASSERT_TRUE(pam::Read(dir.File("out.pam"), ours, error)) << error;
    ASSERT_EQ(source.depth, 3);
    ASSERT_EQ(ours.width, 62);
    ASSERT_EQ(ours.height, 62);

    // The program decodes a 16-bit RGB PNG into this layout (samples in memory as blue, green, red).
    auto picture = testsupport::MakePicture(source.width, source.height, kRgb16BlueFirst,
                                            [&](int x, int y, int c) { return source.Sample(x, y, 2 - c); });
    // Uses the program's settings but one thread instead of four, so equality also relies on the
    // result not depending on the thread count.
    const Scaled inProcess = Scale(*picture, 62, 62, 1, {{"Crispness", 30}});
    ASSERT_FALSE(inProcess.cancelled);
    // Counts differing samples and checks the total once, so a mismatch gives one message with its
    // extent instead of up to 62 * 62 * 3 = 11532 failures.
    int differing = 0;
    for (int y = 0; y < 62; ++y)
        for (int x = 0; x < 62; ++x)
            for (int c = 0; c < 3; ++c)
                differing += testsupport::SampleAt(*inProcess.image, x, y, 2 - c) != ours.Sample(x, y, c);
    EXPECT_EQ(differing, 0);
}

}  // namespace
