/*
 * Runs one resize through the engine, leaving out the top rows the preview cache supplies. Process
 * publishes a configured manager under the lock, releases the lock while RunGfx works, stores the
 * rows complete from the top, then locks again to delete the manager. The progress getters use the
 * same lock, so they find either a live manager or null.
 */
#include "methods/filter_gfx_filter.h"

#include "filters/filter_parameters.h"
#include "foundation/geometry.h"
#include "methods/engine_filter_manager.h"
#include "methods/gfx_filter_registry.h"
#include "methods/method_job.h"
#include "methods/method_registry.h"
#include "methods/premultiplied_view_accessor.h"
#include "methods/preview_cache.h"

#include <algorithm>

FilterGfxFilter::FilterGfxFilter() = default;

FilterGfxFilter::~FilterGfxFilter() = default;

float FilterGfxFilter::GetPassProgress()
{
    IxaThreadLockHold hold(m_managerLock, __LINE__, __FILE__);
    if (!m_manager)
        return 0.0f;
    double fraction = 0;
    // Called with the lock still held, so Process cannot delete the manager in the middle of the
    // read.
    m_manager->GetProgress(&fraction, nullptr);
    return float(fraction);
}

float FilterGfxFilter::GetProgress()
{
    IxaThreadLockHold hold(m_managerLock, __LINE__, __FILE__);
    if (!m_manager || m_totalRows <= 0)
        return 0.0f;
    int finished = 0;
    m_manager->GetProgress(nullptr, &finished);
    // With 40 of 100 rows cached and 30 finished by the engine, this gives 0.7.
    return float(m_cachedRows + finished) / float(m_totalRows);
}

void FilterGfxFilter::Process(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest,
                              const IxaRect& destRect, mnMethodJob& job, bool usePreviewCache, uint32_t previewKey)
{
    PreviewCache* previewCache = usePreviewCache ? GetPreviewCache() : nullptr;
    const int height = std::max(destRect.height, 0);
    int cached = 0;
    if (previewCache && height > 0)
        cached = std::clamp(previewCache->Get(dest, IxaPoint(destRect.x, destRect.y), previewKey), 0, height);
    // No manager is made on this path, so progress stays at 0 when the cache covers everything.
    if (cached >= height || destRect.width <= 0)
        return;
    GfxFilterRegistryHandle* registry = job.GetGfxFilterRegistry();
    if (!registry)
        return;

    {
        // The block ends the lock before the engine starts; held any longer, it would stall the
        // progress getters for the whole run.
        IxaThreadLockHold hold(m_managerLock, __LINE__, __FILE__);
        m_cachedRows = cached;
        m_totalRows = height;
        m_registry = registry;
        // Reset for every run, since RunGfx may have set it in an earlier one.
        m_rowsDelayed = false;
        m_manager = new mnFilterManager(registry, &job);
        m_manager->SetThreadCount(GetEngineThreadCount());
        m_manager->SetMemoryBudget(kMemoryBudget);
        m_manager->SetRingRowsPerThread(GetRingRowsPerThread());
        m_manager->SetTaperedBlocks(true);
        // The finished-row count is what the cache stores, so it must count rows really handed to the
        // destination, not rows a worker computed ahead of a gap.
        m_manager->SetProgressFromDeliveredRows(true);
    }

    // The engine mixes samples without regard to alpha: it works on premultiplied colours.
    PremultipliedRun run(source, dest, job);
    RunGfx(run.Source(), sourceRect, run.Dest(), destRect, cached, height);

    if (previewCache) {
        // Read without m_managerLock, as only this thread changes m_manager.
        int finished = 0;
        m_manager->GetProgress(nullptr, &finished);
        // The engine counts from the first row it computes, so the cached rows are added when
        // storing: 40 cached and 30 finished store the top 70.
        finished = std::clamp(finished, 0, height - cached);
        const bool rowsMissing = m_manager->IsAborted() && m_rowsDelayed;
        if (finished > 0 && !rowsMissing)
            previewCache->Store(dest, IxaRect(destRect.x, destRect.y, destRect.width, cached + finished), previewKey);
    }

    IxaThreadLockHold hold(m_managerLock, __LINE__, __FILE__);
    delete m_manager;
    m_manager = nullptr;
    m_registry = nullptr;
}
