/*
 * Turns the settings and geometry of one enlargement into a single line of linked filter nodes.
 * Init makes the stock of nodes; each BuildConnections drops the old edges, derives strengths and
 * per-axis factors, and links the nodes it needs through AppendNode, with m_lastNode marking the
 * end of the line. Scaling rectangles are then worked out from source to output, and image sizes
 * from output back to source, so the second pass depends on the first. An early return leaves no
 * edges.
 */
#include "filters/neural/veltra_max_graph.h"

#include <algorithm>
#include <cmath>

#include "filters/down_sampler.h"
#include "filters/dummy_filter.h"
#include "filters/film_grain_filter.h"
#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/fix_exposure.h"
#include "filters/float_sample_scale.h"
#include "filters/neural/neural_enlarge_cpu.h"
#include "filters/neural/neural_enlarge_service.h"
#include "filters/reduce_jpeg_artifacts.h"
#include "filters/scaler_rect.h"
#include "filters/sketch_edge_filter.h"
#include "filters/unsharp_mask_filter.h"
#include "filters/veltra_xl_scaler.h"
#include "filters/vibrance_filter.h"
#include "neural/device_registry.h"

// The text is split after \x02 because a hex escape takes in every hex digit that follows, here
// the leading 0 of the id. BuildConnections finds the settings by these names.
const char kVeltraMaxGraphDescription[] =
    "\x01id\x02" "0xA002"
    "\x01overpartition"
    "\x01name\x02" "Veltra Max"
    "\x01params\x02"
    "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "
    "double sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; "
    "int destWidth; min=0; max=-1; int destHeight; min=0; max=-1;"
    "double Reduce Artifacts; max=100; def=25;double Sharpness; max=100; def=100;"
    "double Intensity; max=5; def=0;double Radius; max=10; def=0;double Film Grain; def=0; max=100;"
    "double Crispness; max=100; def=0;pct Vibrance; def=0;pct Brighten Shadows; def=0;"
    "pct Fix Overexposure; def=0;opt Type; items=CPU Only|CPU + GPU; def=0;";

GfxFilter* CreateVeltraMaxGraph(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<VeltraMaxGraph>(host, threadIndex);
}

namespace {

// Sources and destinations beyond this many pixels would leave the 32-bit rectangles after two
// doublings and the margins of the nodes that follow.
constexpr double kPositionLimit = 2.5e8;
// Below this a strength counts as off.
constexpr double kOff = 1e-7;

FilterParams& ParamsOf(GfxFilter* filter)
{
    return filter->GetHost()->GetParams();
}

// How often the neural enlarger doubles along an axis enlarged by ratio.
int DoublingLevels(double ratio)
{
    // From 1.5 and 3.5 on, the doubling may overshoot and is reduced again; otherwise the Veltra
    // XL scaler makes up the rest. A ratio of 1.6 doubles to 2 and comes back, while 3 doubles
    // once and leaves 1.5.
    return ratio < 1.5 ? 0 : ratio < 3.5 ? 1 : 2;
}

// An intermediate image keeps the fractional part of a position and starts at 32, which leaves room
// for the margins the next node reads.
double Shifted(double v)
{
    // Using floor keeps the fraction from going negative: 7.25 gives 32.25 and -0.25 gives 32.75.
    return 32 + (v - std::floor(v));
}

bool Within(double v, double limit)
{
    // The finite test also turns away NaN. At kPositionLimit two doublings reach 1e9, still under
    // the 32-bit maximum of 2147483647.
    return std::isfinite(v) && std::fabs(v) <= limit;
}

bool HasDeviceNetworks()
{
    OCLDeviceRegistry* registry = OCLDeviceRegistry::Get();
    return registry && registry->GetNetworks().Count() > 0;
}

}  // namespace

VeltraMaxGraph::~VeltraMaxGraph()
{
    // The graph base deletes the sub-filters; the list only refers to them.
    m_reducers.Clear();
}

void VeltraMaxGraph::Init()
{
    for (int i = 0; i < kArtifactReducerCount; ++i)
        m_reducers.Add(AddSubFilter(kReduceJpegArtifactsDescription, &CreateReduceJpegArtifacts, 1));
    m_downSamplerA = AddSubFilter(kDownSamplerDescription, &CreateDownSampler, 1);
    m_downSamplerB = AddSubFilter(kDownSamplerDescription, &CreateDownSampler, 1);
    m_serviceEnlarger = AddSubFilter(kNeuralEnlargeServiceDescription, &CreateNeuralEnlargeService, 1);
    m_processorEnlarger = AddSubFilter(kNeuralEnlargeCpuDescription, &CreateNeuralEnlargeCpu, 1);
    m_veltraXL = AddSubFilter(kVeltraXLDescription, &CreateVeltraXLScaler, 1);
    m_exposureFixer = AddSubFilter(kFixExposureDescription, &CreateFixExposure, 1);
    m_unsharpA = AddSubFilter(kUnsharpMaskFilterDescription, &CreateUnsharpMaskFilter, 1);
    m_unsharpB = AddSubFilter(kUnsharpMaskFilterDescription, &CreateUnsharpMaskFilter, 1);
    m_sketchEdges = AddSubFilter(kSketchEdgeDescription, &CreateSketchEdge, 1);
    m_vibrance = AddSubFilter(kVibranceDescription, &CreateVibrance, 1);
    m_filmGrain = AddSubFilter(kFilmGrainFilterDescription, &CreateFilmGrainFilter, 1);
    m_passThroughA = AddSubFilter(kDummyFilterDescription, &CreateDummyFilter, 1);
    m_passThroughB = AddSubFilter(kDummyFilterDescription, &CreateDummyFilter, 1);
}

bool VeltraMaxGraph::AllNodesMade() const
{
    if (m_reducers.Count() != uint64_t(kArtifactReducerCount))
        return false;
    for (int i = 0; i < kArtifactReducerCount; ++i)
        if (!GetArtifactReducer(i))
            return false;
    return m_downSamplerA && m_downSamplerB && m_serviceEnlarger && m_processorEnlarger && m_veltraXL &&
           m_exposureFixer && m_unsharpA && m_unsharpB && m_sketchEdges && m_vibrance && m_filmGrain &&
           m_passThroughA && m_passThroughB;
}

double VeltraMaxGraph::CrispnessShare(double s)
{
    // Straight lines join these points: 1.75 lies halfway between 1.5 and 2, giving 0.35 + 0.15 *
    // 0.5 = 0.425.
    static const double points[][2] = {{1.03, 0.0}, {1.1, 0.15}, {1.5, 0.35}, {2.0, 0.5}, {4.0, 1.0}};
    if (!(s > points[0][0]))
        return 0;
    for (size_t i = 1; i < sizeof points / sizeof points[0]; ++i)
        if (s < points[i][0]) {
            const double* a = points[i - 1];
            const double* b = points[i];
            return a[1] + (b[1] - a[1]) * (s - a[0]) / (b[0] - a[0]);
        }
    return 1;
}

void VeltraMaxGraph::AppendNode(GfxFilter* node)
{
    if (m_lastNode)
        Connect(m_lastNode, node, 0);
    else
        ConnectInput(0, node, 0);
    m_lastNode = node;
}

std::vector<GfxFilter*> VeltraMaxGraph::GetChain() const
{
    // AppendNode makes the edges in chain order: one from the graph's input, then one from each node
    // to the next, and finally the one into the graph.
    std::vector<GfxFilter*> chain;
    for (uint64_t i = 0; i < GetConnectionCount(); ++i) {
        const ConnectionInfo* edge = GetConnection(i);
        if (edge->destinationFilter != this)
            chain.push_back(edge->destinationFilter);
    }
    return chain;
}

void VeltraMaxGraph::BuildConnections()
{
    ClearConnections();
    // Without this reset the first AppendNode would link to the previous chain's last node instead
    // of the graph's input.
    m_lastNode = nullptr;
    if (!AllNodesMade())
        return;

    // Inputs.
    const FilterParams& params = GetHost()->GetParams();
    auto number = [&params](const char* name, double scale) { return params.GetDouble(params.FindParam(name), scale); };
    const ScalerMapping geometry = ReadScalerMapping(params);
    const double X = geometry.sourceX, Y = geometry.sourceY, W = geometry.sourceWidth, H = geometry.sourceHeight;
    const int dx = geometry.destX, dy = geometry.destY, dw = geometry.destWidth, dh = geometry.destHeight;
    // Nothing to compute, or positions no rectangle of the chain could hold: the run is refused.
    if (!(W > 0) || !(H > 0) || dw <= 0 || dh <= 0 || !Within(X, kPositionLimit) || !Within(Y, kPositionLimit) ||
        !Within(W, kPositionLimit) || !Within(H, kPositionLimit) || !Within(dx, kPositionLimit) ||
        !Within(dy, kPositionLimit) || !Within(dw, kPositionLimit) || !Within(dh, kPositionLimit))
        return;
    const double RA = number("Reduce Artifacts", 1.0);
    const double SH = number("Sharpness", 1.0);
    const double BS = number("Brighten Shadows", 0);
    const double FO = number("Fix Overexposure", 0);
    const double IN = number("Intensity", 0);
    const double RD = number("Radius", 0);
    const double FG = number("Film Grain", 0);
    const double CR = number("Crispness", 0);
    const int VB = params.GetInt(params.FindParam("Vibrance"), 0);
    const int TY = params.GetInt(params.FindParam("Type"), 0);

    // Derived values.
    const double rx = dw / W, ry = dh / H;
    const double s = std::sqrt((rx * rx + ry * ry) / 2);
    const int lx = DoublingLevels(rx), ly = DoublingLevels(ry);
    const double Gx = double(1 << lx), Gy = double(1 << ly);
    // The whole part becomes full passes and the remainder a weaker last one: RA = 0.5 gives about
    // 2.05, so n is 3 and the amounts are 100, 100 and about 4.6. RA = 0 gives no pass.
    const double reduction = 4.7 * std::pow(RA, 1.2);
    const int n = std::clamp(int(std::ceil(reduction)), 0, kArtifactReducerCount);
    // Softening grows with enlargement and fades as SH rises. With SH = 0 it is 1.3 up to s = 1,
    // 3.2 at 4.5 and 5.1 from 8 on; SH of 1 or more gives 0.
    const double blurA = (s < 1 ? 1.3 : 1.3 + 3.8 * (std::min(s, 8.0) - 1) / 7) * (1 - std::min(SH, 1.0));
    // Crispness feeds two nodes. The sketch edges get this share, 25 for CR = 50 at s = 2;
    // m_unsharpB gets crisp, which ignores s and is about 0.63 for the same CR.
    const double opacity = CR > kOff ? CR * CrispnessShare(s) : CR;
    const double crisp = std::pow(CR / 100, 0.66666);
    const double grain = FG * GetFloatSampleScale();
    GfxFilter* neural = TY != 0 && HasDeviceNetworks() ? m_serviceEnlarger : m_processorEnlarger;

    // Sub-filter parameters.
    SetSubFilterDouble(m_veltraXL, "skinFilter", 1);
    SetSubFilterDouble(m_veltraXL, "sharpness", 1.4);
    SetSubFilterDouble(m_veltraXL, "edgeBoost", 0.4);
    SetSubFilterDouble(m_veltraXL, "detailBoost", 0.2);
    SetSubFilterDouble(m_sketchEdges, "Opacity", opacity);
    SetSubFilterDouble(m_sketchEdges, "Multiply", 200);
    SetSubFilterDouble(m_sketchEdges, "Exponent", 12);
    SetSubFilterDouble(m_vibrance, "Intensity", VB);
    for (int i = 1; i <= n; ++i)
        SetSubFilterDouble(GetArtifactReducer(i - 1), "Amount", i < n ? 100 : (reduction - (n - 1)) * 100);
    SetSubFilterDouble(m_exposureFixer, "Brighten", BS);
    SetSubFilterDouble(m_exposureFixer, "Darken", FO);
    SetSubFilterDouble(m_unsharpA, "Intensity", IN);
    SetSubFilterDouble(m_unsharpA, "Radius", RD);
    SetSubFilterDouble(m_unsharpA, "Blur", blurA);
    SetSubFilterDouble(m_filmGrain, "Film Grain", grain);
    SetSubFilterDouble(m_unsharpB, "Intensity", crisp);
    SetSubFilterDouble(m_unsharpB, "Radius", 2);
    SetSubFilterDouble(m_unsharpB, "Blur", 0);

    // The chain.
    const bool useA = rx < 1 || ry < 1;
    const bool useNeural = lx != 0 || ly != 0;
    // Only a doubled axis can overshoot, and each axis is judged alone: with rx = 1.2 and ry = 1.7
    // the enlarger doubles y, the second reduction trims y to 1.7 and the Veltra XL scaler
    // stretches x by 1.2.
    const bool reduceBX = lx != 0 && rx < Gx, reduceBY = ly != 0 && ry < Gy;
    const bool useB = reduceBX || reduceBY;
    const bool useXL = rx > Gx || ry > Gy;
    const bool useSketch = opacity > kOff;
    const bool useUnsharpB = crisp > kOff;
    // This mask carries both the user's intensity and the softening of blurA, so either one brings
    // it in.
    const bool useUnsharpA = blurA > 0 || (RD > 0 && IN > 0);
    const bool useVibrance = VB > 0;
    const bool useGrain = grain > 0;
    const bool anyScaling = useA || useNeural || useB || useXL;
    const bool anyEnhancement = useSketch || useUnsharpB || useUnsharpA || useVibrance || useGrain;

    if (FO > kOff || BS > kOff)
        AppendNode(m_exposureFixer);
    for (int i = 0; i < n; ++i)
        AppendNode(GetArtifactReducer(i));
    if (useA)
        AppendNode(m_downSamplerA);
    if (useNeural)
        AppendNode(neural);
    if (useB)
        AppendNode(m_downSamplerB);
    if (useXL) {
        // Gives the Veltra XL scaler a node to read from when nothing precedes it, so it never
        // takes the graph's input directly.
        if (!m_lastNode)
            AppendNode(m_passThroughA);
        AppendNode(m_veltraXL);
    }
    // Both ratios are exactly 1 here, so the source position is rounded to a whole pixel: X = 10.6
    // and dx = 4 give an offset of 11 - 4 = 7.
    if (!anyScaling) {
        SetSubFilterDouble(m_passThroughB, "Xoffset", std::floor(X + 0.5) - dx);
        SetSubFilterDouble(m_passThroughB, "Yoffset", std::floor(Y + 0.5) - dy);
        // Keeps the Veltra XL scaler from being the last node. The zeros must be written because
        // an earlier run may have left other offsets.
        AppendNode(m_passThroughB);
    } else if (useXL && !anyEnhancement) {
        SetSubFilterDouble(m_passThroughB, "Xoffset", 0);
        SetSubFilterDouble(m_passThroughB, "Yoffset", 0);
        AppendNode(m_passThroughB);
    }
    if (useSketch)
        AppendNode(m_sketchEdges);
    if (useUnsharpB)
        AppendNode(m_unsharpB);
    if (useUnsharpA)
        AppendNode(m_unsharpA);
    if (useVibrance)
        AppendNode(m_vibrance);
    if (useGrain)
        AppendNode(m_filmGrain);
    // m_lastNode cannot be null here: a run either adds a scaling node or takes the unscaled
    // pass-through branch.
    Connect(m_lastNode, this, 0);

    // Geometry of the scaling nodes, carried along as the current fractional rectangle c.
    IxaRectD c(X, Y, W, H);
    if (useA) {
        IxaRectD d(rx < 1 ? dx : c.x, ry < 1 ? dy : c.y, rx < 1 ? dw : c.width, ry < 1 ? dh : c.height);
        // Only an intermediate image moves to the margin start; as the last scaling node this one
        // must land on the real destination.
        if (useNeural || useB || useXL) {
            d.x = Shifted(d.x);
            d.y = Shifted(d.y);
        }
        SetScalerRectFitted(ParamsOf(m_downSamplerA), d, c);
        c = d;
    }
    if (useNeural) {
        IxaRectD d(dx, dy, Gx * c.width, Gy * c.height);
        if (rx > Gx || reduceBX) {
            d.x = Shifted(Gx * c.x);
            d.y = Shifted(Gy * c.y);
        }
        SetScalerRectFitted(ParamsOf(neural), d, c);
        c = d;
    }
    if (useB) {
        // An axis that overshot takes its final size here, and the other keeps the size it has.
        // With W = 500 and dw = 800, the doubled 1000 columns become 800.
        IxaRectD d(reduceBX ? dx : c.x, reduceBY ? dy : c.y, reduceBX ? dw : c.width, reduceBY ? dh : c.height);
        if (useXL) {
            d.x = Shifted(d.x);
            d.y = Shifted(d.y);
        }
        SetScalerRectFitted(ParamsOf(m_downSamplerB), d, c);
        c = d;
    }
    if (useXL)
        SetScalerRect(ParamsOf(m_veltraXL), dx, dy, dw, dh, c.x, c.y, c.width, c.height);

    // Intermediate sizes, from the output back: each node's output holds what its consumer reads.
    const std::vector<GfxFilter*> chain = GetChain();
    IxaRect r(dx, dy, dw, dh);
    // r holds what the consumer needs from the node in hand; GetSourceRect then replaces it with
    // what that node reads itself. The scaling rectangles must therefore be written before this
    // walk.
    for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
        // Film grain, when used, is the last node, so its output is the graph's and needs no
        // intermediate size. Other sizes reach from 0 to the far edge: x = 32 and width 100 give
        // 132, and a negative x still gives the full width.
        if (*node != m_filmGrain)
            SetSubFilterSize(*node, std::max(r.x + r.width, r.width), std::max(r.y + r.height, r.height));
        // m_passThroughA can only be the chain's first node, so no later step of this walk needs
        // r.
        if (*node != m_passThroughA)
            (*node)->GetSourceRect(r, 0);
    }
}
