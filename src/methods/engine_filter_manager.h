// mnFilterManager and FilterHost: what an engine-based resize method hands to the filter engine for one
// run. The manager makes its filters through the filter registry, asks the job's abort test and keeps
// the run's last progress report (rows finished from the top of the run rectangle, and a fraction);
// the host gives the filter its input accessor and forwards cancellation and run ends to the manager.
// Threads: the manager is made, run and deleted on the method's thread; ReportProgress comes from the
// engine's polling thread and GetProgress from any thread, both under "fm:p". The host's operations
// come from the engine's worker threads as the multi-threaded host allows.
// Ownership: the registry handle, the job and the input accessor are borrowed. A host registers itself
// with its manager and must be deleted before it.
// Failure: filter numbers out of range make no filter; undecodable image bytes decode to null.
#pragma once

#include "filters/multi_thread_host.h"
#include "filters/multi_thread_manager.h"
#include "foundation/thread_lock.h"

#include <atomic>
#include <cstdint>

class GfxFilterRegistryHandle;
class ImageAccessor;
class mnMethodJob;
class FilterHost;

class mnFilterManager : public MultiThreadGfxFilterManager {
public:
    mnFilterManager(GfxFilterRegistryHandle* registry, mnMethodJob* job);
    ~mnFilterManager() override;

    GfxFilterHost* GetHost() override;
    GfxFilter* CreateFilter(GfxFilterHost* host, int filterNumber, int threadIndex) override;
    const GfxFilterDescription* GetDescription(int filterNumber) override;
    void DestroyFilter(int filterNumber, GfxFilter* filter) override;
    // The job's abort test; the answer is also kept for IsAborted.
    bool CheckAbort() override;
    void ReportProgress(int finishedRows, double fraction) override;

    // The last report; either pointer may be null.
    void GetProgress(double* fraction, int* finishedRows);
    bool IsAborted() const { return m_aborted.load(); }
    GfxFilterRegistryHandle* GetRegistry() const { return m_registry; }

private:
    friend class FilterHost;

    GfxFilterRegistryHandle* m_registry;
    mnMethodJob* m_job;
    std::atomic<bool> m_aborted{false};
    FilterHost* m_host = nullptr;
    double m_fraction = 0;
    int32_t m_finishedRows = 0;
    IxaThreadLock m_progressLock{"fm:p"};
};

class FilterHost : public MultiThreadGfxFilterHost {
public:
    // With a manager, becomes that manager's host.
    FilterHost(mnFilterManager* manager, ImageAccessor* input);
    ~FilterHost() override;

    bool IsCancelled() override;
    void EndRun(int progressId) override;
    IxaImage* DecodeImage(const void* data, uint32_t size) override;
    ImageAccessor* GetInputAccessor(int inputIndex, int threadIndex) override;
    ImageAccessor* GetOutputAccessor(int outputIndex, int threadIndex) override;

private:
    mnFilterManager* m_filterManager;
    ImageAccessor* m_input;
};
