// MultiThreadGfxFilterHost: the host of a multi-threaded filter run. Each worker thread gets its own
// reader of every input and shared image (MultiHelperReadAccessor, with its own line caches), so
// workers never share a cache; reads of the shared accessors behind them are serialised. Progress,
// cancellation and run ends go to the manager.
// Threads: PrepareThreads and FreeThreads on the manager's thread, before the workers start and after
// they ended; GetInput and the image-entry calls from worker t touch only t's tables (creation of a
// reader is under "MultiThreadGfxFilterHost::inputLock", since GetInputAccessor is the owner's code).
// Ownership: the host owns the per-thread readers until FreeThreads; the manager is borrowed (none:
// the host answers as the plain base does until its owner gives it one with SetManager). With a
// thread index below 0 a shared-image reader is the caller's, to release with ReleaseImageEntry.
// Failure: a thread index outside the run's tables or an input the owner does not have gives null.
#pragma once

#include <memory>
#include <vector>

#include "filters/filter_host.h"
#include "foundation/ptr_list.h"
#include "foundation/thread_lock.h"

class MultiHelperReadAccessor;
class MultiThreadGfxFilterManager;

class MultiThreadGfxFilterHost : public GfxFilterHost {
public:
    MultiThreadGfxFilterHost(MultiThreadGfxFilterManager* manager, const char* header = nullptr);
    ~MultiThreadGfxFilterHost() override;

    int GetThreadCount() override;
    ImageAccessor* GetInput(int inputIndex, int threadIndex) override;
    ImageAccessor* LoadResourceImage(const char* name, int width, int height, int threadIndex) override;
    ImageAccessor* GetImageEntry(const void* data, int width, int height, uint32_t size, int threadIndex) override;
    bool ReleaseImageEntry(ImageAccessor* accessor, int threadIndex) override;
    // The manager's: a run is cancelled for every filter of it at once.
    bool IsCancelled() override;
    void CancelRun() override;
    void ReportProgress(int progressId, int line, float fraction) override;

    void PrepareThreads(int threadCount);
    void FreeThreads();

    MultiThreadGfxFilterManager* GetManager() const { return m_manager; }
    void SetManager(MultiThreadGfxFilterManager* manager) { m_manager = manager; }

private:
    // The thread's reader of a shared image accessor, made on first demand.
    ImageAccessor* SharedReader(ImageAccessor* shared, int threadIndex);

    MultiThreadGfxFilterManager* m_manager;
    std::vector<std::unique_ptr<DynList<MultiHelperReadAccessor>>> m_inputReaders;
    std::vector<std::unique_ptr<DynList<MultiHelperReadAccessor>>> m_resourceReaders;
    int m_runThreadCount = 0;
    std::unique_ptr<IxaThreadLock> m_inputLock;
};
