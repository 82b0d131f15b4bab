/*
 * Ties one host and one manager together so that a single filter can run alone. The manager holds
 * the host by value, and the host passes cancellation and run ends back to it through a plain
 * pointer. Filters come from the factory in CreateFilter and are deleted in DestroyFilter.
 */
#include "filters/standalone_filter_run.h"

#include <utility>

#include "filters/filter_host.h"

StandaloneFilterHost::StandaloneFilterHost(StandaloneFilterManager* manager, const char* descriptionText,
                                           std::vector<ImageAccessor*> inputs)
    : MultiThreadGfxFilterHost(manager, descriptionText), m_standaloneManager(manager), m_inputs(std::move(inputs))
{
}

ImageAccessor* StandaloneFilterHost::GetInputAccessor(int inputIndex, int)
{
    // The thread index is ignored, so every thread receives the same accessor for an input. The
    // sign is tested before the cast, which would turn -1 into a huge index.
    return inputIndex >= 0 && size_t(inputIndex) < m_inputs.size() ? m_inputs[size_t(inputIndex)] : nullptr;
}

bool StandaloneFilterHost::IsCancelled()
{
    return m_standaloneManager->IsCancelled();
}

void StandaloneFilterHost::CancelRun()
{
    m_standaloneManager->Cancel();
}

void StandaloneFilterHost::EndRun(int progressId)
{
    m_standaloneManager->EndThreadRun(progressId);
}

// The host receives this manager before the callbacks and counters are constructed, so the host's
// constructor must not call back into it.
StandaloneFilterManager::StandaloneFilterManager(const char* descriptionText, GfxFilterFactory factory,
                                                 std::vector<ImageAccessor*> inputs)
    : m_factory(factory), m_host(this, descriptionText, std::move(inputs))
{
}

StandaloneFilterManager::~StandaloneFilterManager() = default;

FilterParams& StandaloneFilterManager::GetParams()
{
    return m_host.GetParams();
}

void StandaloneFilterManager::SetAbortCheck(std::function<bool()> check)
{
    m_abortCheck = std::move(check);
}

void StandaloneFilterManager::SetProgressSink(std::function<void(int, double)> sink)
{
    m_progressSink = std::move(sink);
}

GfxFilterHost* StandaloneFilterManager::GetHost()
{
    return &m_host;
}

GfxFilter* StandaloneFilterManager::CreateFilter(GfxFilterHost* host, int, int threadIndex)
{
    return m_factory ? m_factory(host, threadIndex) : nullptr;
}

const GfxFilterDescription* StandaloneFilterManager::GetDescription(int)
{
    return m_host.GetDescription();
}

void StandaloneFilterManager::DestroyFilter(int, GfxFilter* filter)
{
    delete filter;
}

bool StandaloneFilterManager::CheckAbort()
{
    return m_abortCheck ? m_abortCheck() : false;
}

void StandaloneFilterManager::ReportProgress(int finishedRows, double fraction)
{
    // Both values are stored before the sink runs, so a sink that reads the getters sees this
    // report. They are separate atomics, and another thread may briefly pair a new row count with
    // the old fraction.
    m_finishedRows.store(finishedRows);
    m_fraction.store(fraction);
    if (m_progressSink)
        m_progressSink(finishedRows, fraction);
}
