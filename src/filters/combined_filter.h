// CombinedGfxFilter: a filter graph. To its host it is one filter; inside, sub-filters joined by edges
// do the work, each on its own SubFilterHost, and each sub-filter's output exists only as an accessor
// whose rows the producer computes when a consumer reads them. Nothing is rendered ahead: what stays in
// memory are the consumers' row windows. Begins spread from the graph's output back to its inputs (a
// producer is begun inside the begin of its last consumer to register, before that consumer's
// Prepare); ends spread the same way. A graph may be a sub-filter of another graph.
// Threads: one thread per graph instance; every worker makes its own instance through the factory, so
// nothing of a graph is shared and it takes no lock of its own.
// Ownership: the graph owns its sub-filters, their hosts and output accessors, and its edges; the host
// is borrowed as for every filter.
// Failure: a graph that cannot run is refused at its Prepare, before anything is begun: no edge into the
// graph, a sub-filter input no edge feeds (or whose graph input the host does not have), edges forming a
// cycle, or an edge from a running sub-filter to one that never registers with it (a sub-filter outside
// the run, an input index the destination does not have, a second edge into the graph), which would
// keep its producer from ever being begun. A refused graph cancels its host's run (CancelRun), begins
// and ends no sub-filter and writes no row.
#pragma once

#include "filters/gfx_filter.h"
#include "foundation/geometry.h"
#include "foundation/ptr_list.h"

class ImageAccessor;
class SubFilterHost;
class SubFilterImageAccessor;

class CombinedGfxFilter : public GfxFilter {
public:
    struct SubFilterInfo {
        GfxFilter* filter = nullptr;             // owned
        SubFilterImageAccessor* output = nullptr;  // owned
        float weight = 1;                        // share of the graph's progress
        bool used = false;                       // named by an edge
        SubFilterHost* host = nullptr;           // owned
    };

    struct ConnectionInfo {
        GfxFilter* sourceFilter = nullptr;  // null: an input of the graph
        int sourceInputIndex = 0;           // the graph input, when sourceFilter is null
        GfxFilter* destinationFilter = nullptr;  // a sub-filter, or the graph: its output
        int destinationInputIndex = 0;
    };

    CombinedGfxFilter();
    ~CombinedGfxFilter() override;

    // Resets progress, sizes and formats the outputs, checks the wiring and begins the producer of the
    // graph's output (which begins the rest).
    void Prepare() override;
    // Ends the producer of the graph's output (which ends the rest); the next run builds its edges anew.
    void Finish() override;
    // The producer of the graph's output writes straight into output.
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
    // Walks the edges from the output back to graph input inputIndex, asking each sub-filter on the
    // way with inputIndex, and unites what reaches that input (the result holds the given rectangle).
    void GetSourceRect(IxaRect& rect, int inputIndex) override;
    // Once per run: BuildConnections, then every sub-filter's SetupRun in list order.
    void SetupRun() override;
    // Graphs whose wiring depends on their parameters clear and rebuild their edges here.
    virtual void BuildConnections();

    // A new sub-filter made by factory on its own host (description: its description text), with its
    // output accessor. Null, and nothing added, when the factory makes none.
    GfxFilter* AddSubFilter(const char* description, GfxFilterFactory factory, float weight);
    // Sets a sub-filter's number parameter by name (nothing when it has none of that name).
    static void SetSubFilterDouble(GfxFilter* filter, const char* name, double value);
    // Feeds input destinationInput of destination (a sub-filter) from input graphInput of the graph.
    // False, and no edge, when destination is neither a sub-filter nor the graph.
    bool ConnectInput(int graphInput, GfxFilter* destination, int destinationInput);
    // Feeds input destinationInput of destination from source's output; a destination equal to the
    // graph makes source the producer of the graph's output. False, and no edge, for a source that is
    // not a sub-filter or a destination that is neither a sub-filter nor the graph.
    bool Connect(GfxFilter* source, GfxFilter* destination, int destinationInput);
    // Every edge goes and no sub-filter is used any more; the sub-filters stay.
    void ClearConnections();
    // Fixes the output size of filter for every later run (of all its sub-filters too when it is a
    // graph); a filter that is not a sub-filter is ignored.
    void SetSubFilterSize(GfxFilter* filter, int width, int height);
    // Null when filter is not a sub-filter.
    SubFilterImageAccessor* FindOutputAccessor(GfxFilter* filter) const;

    // For the sub-filters' hosts: the accessor of the first edge into input inputIndex of consumer (any
    // input for -1); null when no edge feeds it.
    ImageAccessor* GetSubFilterInput(GfxFilter* consumer, int inputIndex);
    // Reports the weighted progress of the used sub-filters to the graph's host.
    void ReportGraphProgress();

    uint64_t GetSubFilterCount() const { return m_subFilters.Count(); }
    const SubFilterInfo* GetSubFilter(uint64_t index) const { return m_subFilters.Get(index); }
    uint64_t GetConnectionCount() const { return m_connections.Count(); }
    const ConnectionInfo* GetConnection(uint64_t index) const { return m_connections.Get(index); }
    // True from a Prepare that refused the wiring until the end of that run.
    bool IsRunRefused() const { return m_runRefused; }

protected:
    DynList<SubFilterInfo> m_subFilters;
    DynList<ConnectionInfo> m_connections;
    IxaRect m_scratchRect;
    bool m_edgesBuilt = false;

private:
    int64_t FindSubFilterIndex(const GfxFilter* filter) const;
    // The source of the first edge into the graph itself (null: none, or a graph input).
    GfxFilter* FindOutputProducer() const;
    const ConnectionInfo* FindFirstEdgeInto(const GfxFilter* destination, int inputIndex) const;
    void RecountConsumers();
    // Whether the run can go ahead with producer at the output; see the contract above.
    bool CheckWiring(GfxFilter* producer);
    bool CheckSubFilter(int64_t index, int* state, int* registrations);
    void WalkSourceRect(const GfxFilter* node, IxaRect& rect, int inputIndex, uint64_t depth);
    // A nested graph that the run never reached was not ended, so its flag is cleared from here.
    void ForgetEdgesBuilt();

    GfxFilter* m_beganProducer = nullptr;
    bool m_runRefused = false;
};
