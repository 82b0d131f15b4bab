// SubFilterHost: the host of one sub-filter inside a filter graph. Inputs come from the graph's edges
// (another sub-filter's output, or an input of the graph's own host); cancellation, defaults and the
// shared resource images are the graph host's, with the graph's thread index; progress is kept per
// sub-filter (the highest fraction of the run) and reported to the graph host as the weighted mean.
// Threads: that of its graph instance. Ownership: the graph owns the host; the host borrows the graph
// and the hosted filter, and owns its description and parameters, parsed from the text the graph was
// given, so every sub-filter has its own parameter values. Failure: an input no edge feeds is null.
#pragma once

#include "filters/filter_host.h"

class CombinedGfxFilter;
class GfxFilter;

class SubFilterHost : public GfxFilterHost {
public:
    SubFilterHost(CombinedGfxFilter* graph, const char* description);

    int GetThreadCount() override;
    ImageAccessor* GetInput(int inputIndex, int threadIndex) override;
    int ReservedQuery() override;
    void GetDefaults(void* out) override;
    ImageAccessor* LoadResourceImage(const char* name, int width, int height, int threadIndex) override;
    ImageAccessor* GetImageEntry(const void* data, int width, int height, uint32_t size, int threadIndex) override;
    bool ReleaseImageEntry(ImageAccessor* accessor, int threadIndex) override;
    bool IsCancelled() override;
    // The whole graph's run stops: the graph's host is cancelled.
    void CancelRun() override;
    // A fraction below the highest of this run is ignored, so progress never goes back.
    void ReportProgress(int progressId, int line, float fraction) override;
    // The source of the first edge into the hosted filter's input (any input for -1).
    ImageAccessor* GetInputAccessor(int inputIndex, int threadIndex) override;
    ImageAccessor* GetOutputAccessor(int outputIndex, int threadIndex) override;

    void SetFilter(GfxFilter* filter) { m_filter = filter; }
    GfxFilter* GetFilter() const { return m_filter; }
    float GetProgressFraction() const { return m_progressFraction; }
    int GetProgressLine() const { return m_progressLine; }
    // A new run starts from nothing done.
    void ResetProgress();

private:
    GfxFilterHost* GraphHost() const;

    CombinedGfxFilter* m_graph;
    float m_progressFraction = 0;
    int m_progressLine = 0;
    GfxFilter* m_filter = nullptr;
    ImageAccessor* m_output = nullptr;
};
