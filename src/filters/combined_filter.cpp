/*
 * Keeps sub-filters and edges in two lists that are searched in order, so the first matching edge
 * decides what a sub-filter reads. Each edge change recounts how many edges leave every output.
 * SetupRun may rebuild the edges, so it has to precede Prepare, which walks back from the graph's
 * output and begins the producer there only if the wiring holds. ProcessLines then hands each row
 * request to that producer, whose reads come back through GetSubFilterInput, and Finish ends it
 * and lets the next run build its edges again.
 */
#include "filters/combined_filter.h"

#include <new>
#include <vector>

#include "filters/filter_host.h"
#include "filters/filter_parameters.h"
#include "filters/sub_filter_accessors.h"
#include "filters/sub_filter_host.h"

CombinedGfxFilter::CombinedGfxFilter()
{
    SetGraphFlag(true);
}

CombinedGfxFilter::~CombinedGfxFilter()
{
    // What the infos point to goes first, because DeleteAll takes the infos themselves. A host is
    // deleted before its filter, so a sub-filter's destructor must not call its host.
    for (uint64_t i = 0; i < m_subFilters.Count(); ++i) {
        SubFilterInfo* info = m_subFilters.Get(i);
        delete info->host;
        delete info->filter;
        delete info->output;
    }
    m_subFilters.DeleteAll();
    m_connections.DeleteAll();
}

void CombinedGfxFilter::SetSubFilterDouble(GfxFilter* filter, const char* name, double value)
{
    filter->GetHost()->GetParams().SetDouble(name, value);
}

GfxFilter* CombinedGfxFilter::AddSubFilter(const char* description, GfxFilterFactory factory, float weight)
{
    // The factory takes the host, so the host must exist first and learns its filter only
    // afterwards, through SetFilter. The graph's own thread index is passed on, which keeps the
    // sub-filter on the graph's thread.
    auto* host = new SubFilterHost(this, description);
    GfxFilter* filter = factory ? factory(host, m_threadIndex) : nullptr;
    if (!filter) {
        delete host;
        return nullptr;
    }
    host->SetFilter(filter);
    auto* info = new SubFilterInfo;
    info->filter = filter;
    info->output = new SubFilterImageAccessor(filter);
    info->weight = weight;
    info->host = host;
    // Until the list has taken the info nothing else owns these four objects, so a failed Add
    // frees them all here.
    if (!m_subFilters.Add(info)) {
        delete host;
        delete filter;
        delete info->output;
        delete info;
        return nullptr;
    }
    return filter;
}

int64_t CombinedGfxFilter::FindSubFilterIndex(const GfxFilter* filter) const
{
    if (!filter)
        return -1;
    for (uint64_t i = 0; i < m_subFilters.Count(); ++i)
        if (m_subFilters.Get(i)->filter == filter)
            return int64_t(i);
    return -1;
}

// Neither input index is checked here; a wrong one shows up in CheckWiring. An edge from a graph
// input straight to the graph is accepted too, but when it is the first edge into the graph,
// FindOutputProducer returns null and Prepare refuses the run.
bool CombinedGfxFilter::ConnectInput(int graphInput, GfxFilter* destination, int destinationInput)
{
    const int64_t index = FindSubFilterIndex(destination);
    if (index < 0 && destination != this)
        return false;
    auto* edge = new ConnectionInfo;
    edge->sourceInputIndex = graphInput;
    edge->destinationFilter = destination;
    edge->destinationInputIndex = destinationInput;
    if (!m_connections.Add(edge)) {
        delete edge;
        return false;
    }
    // The index is -1 when the destination is the graph itself, which has no info to mark.
    if (index >= 0)
        m_subFilters.Get(uint64_t(index))->used = true;
    RecountConsumers();
    return true;
}

// Edges already present are not looked for. Two equal edges from A into input 0 of B give A a
// consumer count of 2, while B registers once for that input, so CheckWiring refuses a run that
// reaches A through B.
bool CombinedGfxFilter::Connect(GfxFilter* source, GfxFilter* destination, int destinationInput)
{
    const int64_t sourceIndex = FindSubFilterIndex(source);
    const int64_t destinationIndex = FindSubFilterIndex(destination);
    if (sourceIndex < 0 || (destinationIndex < 0 && destination != this))
        return false;
    auto* edge = new ConnectionInfo;
    edge->sourceFilter = source;
    edge->destinationFilter = destination;
    edge->destinationInputIndex = destinationInput;
    if (!m_connections.Add(edge)) {
        delete edge;
        return false;
    }
    m_subFilters.Get(uint64_t(sourceIndex))->used = true;
    if (destinationIndex >= 0)
        m_subFilters.Get(uint64_t(destinationIndex))->used = true;
    RecountConsumers();
    return true;
}

void CombinedGfxFilter::ClearConnections()
{
    m_connections.DeleteAll();
    for (uint64_t i = 0; i < m_subFilters.Count(); ++i)
        m_subFilters.Get(i)->used = false;
    RecountConsumers();
}

// Counts edges, not distinct consumers: a source feeding inputs 0 and 1 of one filter gets 2. This
// matches CheckSubFilter, which counts one registration per input.
void CombinedGfxFilter::RecountConsumers()
{
    for (uint64_t i = 0; i < m_subFilters.Count(); ++i) {
        SubFilterInfo* info = m_subFilters.Get(i);
        int consumers = 0;
        for (uint64_t e = 0; e < m_connections.Count(); ++e)
            if (m_connections.Get(e)->sourceFilter == info->filter)
                ++consumers;
        info->output->SetConsumerCount(consumers);
    }
}

void CombinedGfxFilter::SetSubFilterSize(GfxFilter* filter, int width, int height)
{
    const int64_t index = FindSubFilterIndex(filter);
    if (index < 0)
        return;
    SubFilterImageAccessor* output = m_subFilters.Get(uint64_t(index))->output;
    // Without clearing this flag the next Prepare would overwrite the size with that of the run.
    // For a nested graph the call repeats on its sub-filters, down through every level.
    output->SetSizeFollowsGraph(false);
    output->SetSize(width, height);
    if (auto* graph = filter->IsGraph() ? dynamic_cast<CombinedGfxFilter*>(filter) : nullptr)
        for (uint64_t i = 0; i < graph->m_subFilters.Count(); ++i)
            graph->SetSubFilterSize(graph->m_subFilters.Get(i)->filter, width, height);
}

SubFilterImageAccessor* CombinedGfxFilter::FindOutputAccessor(GfxFilter* filter) const
{
    const int64_t index = FindSubFilterIndex(filter);
    return index < 0 ? nullptr : m_subFilters.Get(uint64_t(index))->output;
}

void CombinedGfxFilter::BuildConnections() {}

void CombinedGfxFilter::SetupRun()
{
    if (m_edgesBuilt)
        return;
    // Set before anything is built, so another call in the same run changes nothing; Finish clears
    // it. The edges come before the sub-filters' own SetupRun, which may build the edges of nested
    // graphs.
    m_edgesBuilt = true;
    BuildConnections();
    for (uint64_t i = 0; i < m_subFilters.Count(); ++i)
        m_subFilters.Get(i)->filter->SetupRun();
}

const CombinedGfxFilter::ConnectionInfo* CombinedGfxFilter::FindFirstEdgeInto(const GfxFilter* destination,
                                                                              int inputIndex) const
{
    for (uint64_t i = 0; i < m_connections.Count(); ++i) {
        const ConnectionInfo* edge = m_connections.Get(i);
        if (edge->destinationFilter == destination &&
            (inputIndex == -1 || edge->destinationInputIndex == inputIndex))
            return edge;
    }
    return nullptr;
}

GfxFilter* CombinedGfxFilter::FindOutputProducer() const
{
    const ConnectionInfo* edge = FindFirstEdgeInto(this, -1);
    return edge ? edge->sourceFilter : nullptr;
}

// A sub-filter source yields its output accessor. A graph input is fetched from the graph's own
// host, so in nested graphs the request climbs one level at a time.
ImageAccessor* CombinedGfxFilter::GetSubFilterInput(GfxFilter* consumer, int inputIndex)
{
    const ConnectionInfo* edge = FindFirstEdgeInto(consumer, inputIndex);
    if (!edge)
        return nullptr;
    if (edge->sourceFilter)
        return FindOutputAccessor(edge->sourceFilter);
    return m_host ? m_host->GetInput(edge->sourceInputIndex, m_threadIndex) : nullptr;
}

// state: 0 not seen, 1 on the current path, 2 checked. registrations: how many begin-step registrations
// the run would make on each sub-filter's output.
bool CombinedGfxFilter::CheckSubFilter(int64_t index, int* state, int* registrations)
{
    state[index] = 1;
    GfxFilter* filter = m_subFilters.Get(uint64_t(index))->filter;
    const int inputCount = GetFilterInputCount(filter);
    for (int i = 0; i < inputCount; ++i) {
        const ConnectionInfo* edge = FindFirstEdgeInto(filter, i);
        if (!edge)
            return false;
        if (!edge->sourceFilter) {
            if (!m_host || !m_host->GetInput(edge->sourceInputIndex, m_threadIndex))
                return false;
            continue;
        }
        const int64_t source = FindSubFilterIndex(edge->sourceFilter);
        // State 1 means the walk has come back to a sub-filter whose inputs are still being
        // checked: a cycle, in which the recursion would never end.
        if (source < 0 || state[source] == 1)
            return false;
        // Counted even when the source was checked before. If A feeds both B and C, A's inputs are
        // walked once, but its registrations reach 2.
        ++registrations[source];
        if (state[source] == 0 && !CheckSubFilter(source, state, registrations))
            return false;
    }
    state[index] = 2;
    return true;
}

// A null producer has index -1 and fails at once. The root is left out of the comparison because
// its edge leads to the graph, which begins it directly: it has one consumer but no registration.
// Sub-filters still in state 0 take no part in the run, so their counts don't matter.
bool CombinedGfxFilter::CheckWiring(GfxFilter* producer)
{
    const int64_t root = FindSubFilterIndex(producer);
    if (root < 0)
        return false;
    const size_t count = size_t(m_subFilters.Count());
    std::vector<int> state(count, 0), registrations(count, 0);
    if (!CheckSubFilter(root, state.data(), registrations.data()))
        return false;
    // A producer is begun when as many consumers registered as edges leave it; an edge whose end never
    // registers would leave it un-begun while the others read it.
    for (size_t i = 0; i < count; ++i)
        if (state[i] == 2 && int64_t(i) != root &&
            registrations[i] != m_subFilters.Get(i)->output->GetConsumerCount())
            return false;
    return true;
}

void CombinedGfxFilter::Prepare()
{
    for (uint64_t i = 0; i < m_subFilters.Count(); ++i) {
        SubFilterInfo* info = m_subFilters.Get(i);
        info->host->ResetProgress();
        info->output->SetProducerImageSize(m_outputWidth, m_outputHeight);
    }
    // Sizes and formats must be in place before BeginRun, since the sub-filters are begun inside
    // that call.
    for (uint64_t i = 0; i < m_subFilters.Count(); ++i) {
        SubFilterImageAccessor* output = m_subFilters.Get(i)->output;
        if (output->GetSizeFollowsGraph())
            output->SetSize(m_outputWidth, m_outputHeight);
        if (output->GetFormatFollowsGraph())
            output->SetFormats(m_outputFormat);
    }
    // Cleared before the check, so after a refusal ProcessLines and Finish find no producer and
    // leave the sub-filters alone.
    m_beganProducer = nullptr;
    GfxFilter* producer = FindOutputProducer();
    m_runRefused = !CheckWiring(producer);
    if (m_runRefused) {
        CancelRun();
        return;
    }
    m_beganProducer = producer;
    BeginRun(producer, m_destRect, m_outputWidth, m_outputHeight, m_outputFormat);
}

void CombinedGfxFilter::ProcessLines(int x, int y, int width, ImageAccessor* output)
{
    if (!m_beganProducer)
        return;
    m_beganProducer->ProcessLines(x, y, width, output);
    // The producer wrote into the graph's output rather than its own accessor, so its row is
    // reported here.
    ReportSubFilterRow(m_beganProducer, y, m_destRect);
}

void CombinedGfxFilter::Finish()
{
    if (GfxFilter* producer = m_beganProducer) {
        // Cleared before the end is passed on, so a second Finish ends nothing twice.
        m_beganProducer = nullptr;
        FinishRun(producer);
    }
    m_runRefused = false;
    ForgetEdgesBuilt();
}

void CombinedGfxFilter::ForgetEdgesBuilt()
{
    m_edgesBuilt = false;
    for (uint64_t i = 0; i < m_subFilters.Count(); ++i) {
        GfxFilter* filter = m_subFilters.Get(i)->filter;
        if (auto* graph = filter->IsGraph() ? dynamic_cast<CombinedGfxFilter*>(filter) : nullptr)
            graph->ForgetEdgesBuilt();
    }
}

// The result is a mean weighted over the used sub-filters: weights 1 and 3 at fractions 1.0 and
// 0.5 give 2.5 / 4 = 0.625. The line number is that of the output's producer, or 0 without one.
// The check on total prevents a division by zero when no sub-filter is used.
void CombinedGfxFilter::ReportGraphProgress()
{
    double total = 0, done = 0;
    for (uint64_t i = 0; i < m_subFilters.Count(); ++i) {
        const SubFilterInfo* info = m_subFilters.Get(i);
        if (!info->used)
            continue;
        total += info->weight;
        done += double(info->weight) * info->host->GetProgressFraction();
    }
    if (total < 1e-5 || !m_host)
        return;
    const int64_t index = FindSubFilterIndex(FindOutputProducer());
    const int line = index < 0 ? 0 : m_subFilters.Get(uint64_t(index))->host->GetProgressLine();
    m_host->ReportProgress(m_progressId, line, float(done / total));
}

void CombinedGfxFilter::GetSourceRect(IxaRect& rect, int inputIndex)
{
    // Starting from the given rectangle means the union can only grow from it. The walk changes a
    // copy.
    m_scratchRect = rect;
    IxaRect walked = rect;
    WalkSourceRect(this, walked, inputIndex, 0);
    rect = m_scratchRect;
}

void CombinedGfxFilter::WalkSourceRect(const GfxFilter* node, IxaRect& rect, int inputIndex, uint64_t depth)
{
    // No path without a cycle is longer than the sub-filter list; a cycle stops the walk there.
    if (depth > m_subFilters.Count())
        return;
    // Edges are visited from last to first; the test before the decrement lets the unsigned index
    // stop at 0 and skips an empty list. The whole walk shares one rect, so what a sub-filter
    // makes of it carries over into the edges visited later, and the order matters.
    for (uint64_t i = m_connections.Count(); i-- > 0;) {
        const ConnectionInfo* edge = m_connections.Get(i);
        if (edge->destinationFilter != node)
            continue;
        if (edge->sourceFilter) {
            edge->sourceFilter->GetSourceRect(rect, inputIndex);
            WalkSourceRect(edge->sourceFilter, rect, inputIndex, depth + 1);
        } else if (edge->sourceInputIndex == inputIndex) {
            m_scratchRect.UnionWith(rect);
        }
    }
}
