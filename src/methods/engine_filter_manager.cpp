/*
 * Connects a resize method to the engine for one run: the manager passes filter calls on to the
 * registry's functions, and the host supplies the borrowed input and sends cancellation and run
 * ends back to the manager. The host's constructor writes its own address into the manager and its
 * destructor clears it. The abort answer is atomic and the progress pair is locked, so other
 * threads can read them during the run.
 */
#include "methods/engine_filter_manager.h"

#include "image/codecs/ixa_image_codec.h"
#include "methods/gfx_filter_registry.h"
#include "methods/method_job.h"

mnFilterManager::mnFilterManager(GfxFilterRegistryHandle* registry, mnMethodJob* job)
    : m_registry(registry), m_job(job)
{
}

mnFilterManager::~mnFilterManager() = default;

GfxFilterHost* mnFilterManager::GetHost()
{
    return m_host;
}

GfxFilter* mnFilterManager::CreateFilter(GfxFilterHost* host, int filterNumber, int threadIndex)
{
    return CreateGfxFilter(host, filterNumber, threadIndex);
}

const GfxFilterDescription* mnFilterManager::GetDescription(int filterNumber)
{
    return GetGfxFilterDescription(filterNumber);
}

void mnFilterManager::DestroyFilter(int, GfxFilter* filter)
{
    DestroyGfxFilter(filter);
}

bool mnFilterManager::CheckAbort()
{
    // Without a job the answer is false. Each call overwrites the stored answer, so IsAborted
    // gives the latest result.
    const bool aborted = m_job && m_job->TestAbort();
    m_aborted.store(aborted);
    return aborted;
}

void mnFilterManager::ReportProgress(int finishedRows, double fraction)
{
    // One lock covers both values, so a reader cannot pair the row count of one report with the
    // fraction of another.
    IxaThreadLockHold hold(m_progressLock, __LINE__, __FILE__);
    m_finishedRows = finishedRows;
    m_fraction = fraction;
}

void mnFilterManager::GetProgress(double* fraction, int* finishedRows)
{
    IxaThreadLockHold hold(m_progressLock, __LINE__, __FILE__);
    if (fraction)
        *fraction = m_fraction;
    if (finishedRows)
        *finishedRows = m_finishedRows;
}

FilterHost::FilterHost(mnFilterManager* manager, ImageAccessor* input)
    : MultiThreadGfxFilterHost(manager), m_filterManager(manager), m_input(input)
{
    FreeThreads();
    if (manager)
        manager->m_host = this;
}

FilterHost::~FilterHost()
{
    // The pointer is cleared only if it still names this host; a host made later for the same
    // manager may have replaced it.
    if (m_filterManager && m_filterManager->m_host == this)
        m_filterManager->m_host = nullptr;
    m_filterManager = nullptr;
}

bool FilterHost::IsCancelled()
{
    return m_filterManager ? m_filterManager->IsCancelled() : MultiThreadGfxFilterHost::IsCancelled();
}

void FilterHost::EndRun(int progressId)
{
    if (m_filterManager)
        m_filterManager->EndThreadRun(progressId);
}

IxaImage* FilterHost::DecodeImage(const void* data, uint32_t size)
{
    if (!data || size == 0)
        return nullptr;
    return DecodeImageFromMemory(data, size, PixelFormat());
}

ImageAccessor* FilterHost::GetInputAccessor(int, int)
{
    // The same accessor is returned for every input index and thread.
    return m_input;
}

ImageAccessor* FilterHost::GetOutputAccessor(int, int)
{
    return nullptr;
}
