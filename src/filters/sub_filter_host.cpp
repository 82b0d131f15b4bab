/*
 * Answers a sub-filter's host calls by passing them to the host of the surrounding graph, or to
 * the GfxFilterHost base version while the graph has none. Input lookups go to the graph itself,
 * keyed by the hosted filter, so SetFilter has to come before them. Progress is the only state
 * changed here: reports raise it and ResetProgress clears it between runs.
 */
#include "filters/sub_filter_host.h"

#include <algorithm>

#include "filters/combined_filter.h"

SubFilterHost::SubFilterHost(CombinedGfxFilter* graph, const char* description)
    : GfxFilterHost(description), m_graph(graph)
{
}

GfxFilterHost* SubFilterHost::GraphHost() const
{
    // Looked up on each call rather than kept, so a change of the graph's host takes effect at
    // once.
    return m_graph->GetHost();
}

int SubFilterHost::GetThreadCount()
{
    GfxFilterHost* host = GraphHost();
    return host ? std::max(host->GetThreadCount(), 1) : 1;
}

ImageAccessor* SubFilterHost::GetInput(int inputIndex, int)
{
    return GetInputAccessor(inputIndex, m_graph->GetThreadIndex());
}

int SubFilterHost::ReservedQuery()
{
    GfxFilterHost* host = GraphHost();
    // The qualified name calls the base version directly; an unqualified call would come back here
    // without end.
    return host ? host->ReservedQuery() : GfxFilterHost::ReservedQuery();
}

void SubFilterHost::GetDefaults(void* out)
{
    if (GfxFilterHost* host = GraphHost())
        host->GetDefaults(out);
    else
        GfxFilterHost::GetDefaults(out);
}

ImageAccessor* SubFilterHost::LoadResourceImage(const char* name, int width, int height, int)
{
    GfxFilterHost* host = GraphHost();
    // The caller's thread index is ignored in favour of the graph's.
    const int threadIndex = m_graph->GetThreadIndex();
    return host ? host->LoadResourceImage(name, width, height, threadIndex)
                : GfxFilterHost::LoadResourceImage(name, width, height, threadIndex);
}

ImageAccessor* SubFilterHost::GetImageEntry(const void* data, int width, int height, uint32_t size, int)
{
    GfxFilterHost* host = GraphHost();
    const int threadIndex = m_graph->GetThreadIndex();
    return host ? host->GetImageEntry(data, width, height, size, threadIndex)
                : GfxFilterHost::GetImageEntry(data, width, height, size, threadIndex);
}

bool SubFilterHost::ReleaseImageEntry(ImageAccessor* accessor, int)
{
    // Chooses host and thread index just as GetImageEntry does, so an entry is released where it
    // was obtained.
    GfxFilterHost* host = GraphHost();
    const int threadIndex = m_graph->GetThreadIndex();
    return host ? host->ReleaseImageEntry(accessor, threadIndex)
                : GfxFilterHost::ReleaseImageEntry(accessor, threadIndex);
}

bool SubFilterHost::IsCancelled()
{
    GfxFilterHost* host = GraphHost();
    return host ? host->IsCancelled() : GfxFilterHost::IsCancelled();
}

void SubFilterHost::CancelRun()
{
    if (GfxFilterHost* host = GraphHost())
        host->CancelRun();
    else
        GfxFilterHost::CancelRun();
}

void SubFilterHost::ReportProgress(int, int line, float fraction)
{
    // An equal fraction still passes: after 0.6, a report of 0.5 is dropped, but 0.6 with a new
    // line is stored and reported.
    if (m_progressFraction > fraction)
        return;
    m_progressFraction = fraction;
    m_progressLine = line;
    m_graph->ReportGraphProgress();
}

ImageAccessor* SubFilterHost::GetInputAccessor(int inputIndex, int)
{
    return m_graph->GetSubFilterInput(m_filter, inputIndex);
}

ImageAccessor* SubFilterHost::GetOutputAccessor(int, int)
{
    return m_output;
}

void SubFilterHost::ResetProgress()
{
    // Without this, a run that ended at 1.0 would make ReportProgress drop every lower fraction of
    // the next.
    m_progressFraction = 0;
    m_progressLine = 0;
}
