// A run of one filter by itself, outside any resize method: the filter's description header, its
// factory and its input accessors are all it needs. Used by the filter runner and by tests.
// Threads: construct, set up and Run on one thread; the abort check and the progress sink are called
// on that thread; GetFinishedRows and GetFraction may be read from any thread.
// Ownership: the inputs are borrowed and outlive the manager; filters are made by the factory and
// deleted here. Failure: an aborted or cancelled run returns early; IsCancelled then answers true.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "filters/gfx_filter.h"
#include "filters/multi_thread_host.h"
#include "filters/multi_thread_manager.h"

class FilterParams;
class StandaloneFilterManager;

// Host of a standalone run: inputs by index, cancellation and run ends go to the manager.
class StandaloneFilterHost : public MultiThreadGfxFilterHost {
public:
    StandaloneFilterHost(StandaloneFilterManager* manager, const char* descriptionText,
                         std::vector<ImageAccessor*> inputs);
    ImageAccessor* GetInputAccessor(int inputIndex, int threadIndex) override;  // null out of range
    bool IsCancelled() override;
    void CancelRun() override;
    void EndRun(int progressId) override;

private:
    StandaloneFilterManager* m_standaloneManager;
    std::vector<ImageAccessor*> m_inputs;
};

class StandaloneFilterManager : public MultiThreadGfxFilterManager {
public:
    // One filter (number 0): its description header, its factory, its input accessors (borrowed).
    StandaloneFilterManager(const char* descriptionText, GfxFilterFactory factory, std::vector<ImageAccessor*> inputs);
    ~StandaloneFilterManager() override;

    FilterParams& GetParams();
    StandaloneFilterHost& GetFilterHost() { return m_host; }
    // None: never aborts.
    void SetAbortCheck(std::function<bool()> check);
    void SetProgressSink(std::function<void(int finishedRows, double fraction)> sink);
    int GetFinishedRows() const { return m_finishedRows.load(); }
    double GetFraction() const { return m_fraction.load(); }

    GfxFilterHost* GetHost() override;
    GfxFilter* CreateFilter(GfxFilterHost* host, int filterNumber, int threadIndex) override;
    const GfxFilterDescription* GetDescription(int filterNumber) override;
    void DestroyFilter(int filterNumber, GfxFilter* filter) override;
    bool CheckAbort() override;
    void ReportProgress(int finishedRows, double fraction) override;

private:
    GfxFilterFactory m_factory;
    StandaloneFilterHost m_host;
    std::function<bool()> m_abortCheck;
    std::function<void(int, double)> m_progressSink;
    std::atomic<int> m_finishedRows{0};
    std::atomic<double> m_fraction{0.0};
};
