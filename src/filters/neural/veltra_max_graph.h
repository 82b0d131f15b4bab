// VeltraMaxGraph ("Veltra Max"): the whole Veltra Max enlargement as one filter graph. It owns every
// sub-filter a run may need and, at the start of each run, strings the ones the settings and the
// enlargement call for into one chain: exposure fixing, JPEG-artifact reduction (full passes and one
// partial pass), a box reduction, the neural doubling (once or twice per axis), a second box
// reduction, the Veltra XL scaler for what the doublings leave, then sketch edges, two unsharp masks,
// vibrance and film grain. Intermediate images start at 32 plus their fractional position, which
// leaves room for the margins the next node reads, and are sized to exactly what that node reads.
// Threads: one thread per instance (every worker makes its own graph); only the sub-filters' own shared
// state (the Veltra XL tables, the network service) is shared between the threads' graphs.
// Ownership: the graph owns its sub-filters through the graph base; the host is borrowed.
// Failure: a geometry without area, or with positions beyond what 32-bit rectangles hold after two
// doublings, or a sub-filter that could not be made, leaves the graph unwired, and the graph base then
// refuses the run (CancelRun) before anything is begun.
#pragma once

#include <vector>

#include "filters/combined_filter.h"
#include "foundation/ptr_list.h"

extern const char kVeltraMaxGraphDescription[];
GfxFilter* CreateVeltraMaxGraph(GfxFilterHost* host, int threadIndex);

class VeltraMaxGraph : public CombinedGfxFilter {
public:
    static constexpr int kArtifactReducerCount = 5;

    ~VeltraMaxGraph() override;

    // Adds the eighteen sub-filters and no edge.
    void Init() override;
    // Sets every sub-filter's parameters from the graph's, rebuilds the chain and writes the geometry
    // of the scaling nodes and the sizes of the intermediate images.
    void BuildConnections() override;
    // Feeds node from the chain's last node (from the graph's input 0 when the chain is empty) and makes
    // it the last.
    virtual void AppendNode(GfxFilter* node);

    // The chain of the last BuildConnections, from the graph's input to the node whose output is the
    // graph's; empty when the graph is unwired.
    std::vector<GfxFilter*> GetChain() const;

    GfxFilter* GetArtifactReducer(int index) const { return m_reducers.Get(uint64_t(index)); }
    GfxFilter* GetDownSamplerA() const { return m_downSamplerA; }
    GfxFilter* GetDownSamplerB() const { return m_downSamplerB; }
    GfxFilter* GetServiceEnlarger() const { return m_serviceEnlarger; }
    GfxFilter* GetProcessorEnlarger() const { return m_processorEnlarger; }
    GfxFilter* GetVeltraXLScaler() const { return m_veltraXL; }
    GfxFilter* GetExposureFixer() const { return m_exposureFixer; }
    GfxFilter* GetUnsharpMaskA() const { return m_unsharpA; }
    GfxFilter* GetUnsharpMaskB() const { return m_unsharpB; }
    GfxFilter* GetSketchEdges() const { return m_sketchEdges; }
    GfxFilter* GetVibrance() const { return m_vibrance; }
    GfxFilter* GetFilmGrain() const { return m_filmGrain; }
    GfxFilter* GetPassThroughA() const { return m_passThroughA; }
    GfxFilter* GetPassThroughB() const { return m_passThroughB; }

    // The sketch-edge opacity's share of "Crispness" at an enlargement s: none up to 1.03, all from 4.
    static double CrispnessShare(double s);

private:
    bool AllNodesMade() const;

    DynList<GfxFilter> m_reducers;  // references; the graph base owns the filters
    GfxFilter* m_downSamplerA = nullptr;
    GfxFilter* m_downSamplerB = nullptr;
    GfxFilter* m_serviceEnlarger = nullptr;
    GfxFilter* m_processorEnlarger = nullptr;
    GfxFilter* m_veltraXL = nullptr;
    GfxFilter* m_exposureFixer = nullptr;
    GfxFilter* m_unsharpA = nullptr;
    GfxFilter* m_unsharpB = nullptr;
    GfxFilter* m_sketchEdges = nullptr;
    GfxFilter* m_vibrance = nullptr;
    GfxFilter* m_filmGrain = nullptr;
    GfxFilter* m_passThroughA = nullptr;
    GfxFilter* m_passThroughB = nullptr;
    GfxFilter* m_lastNode = nullptr;
};
