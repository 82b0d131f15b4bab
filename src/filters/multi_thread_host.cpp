/*
 * Wraps the base host's accessors in readers kept per worker, in two tables indexed by thread: one
 * lists input readers by input index, the other is searched by the shared accessor behind each
 * reader. PrepareThreads builds both for a run and FreeThreads empties them, so outside that span
 * a worker index gets no reader. A thread index below 0 bypasses the tables. Thread count and
 * cancellation go to the manager when there is one, else to the base.
 */
#include "filters/multi_thread_host.h"

#include "filters/multi_helper_accessors.h"
#include "filters/multi_thread_manager.h"

namespace {

// The base's resource loading asks GetImageEntry for the shared accessor; while it does, this host
// must answer with the shared accessor itself, not with a reader.
thread_local int t_inBaseImageCall = 0;

// A count, not a flag, so that a nested scope ending leaves the outer one in force.
struct BaseImageCall {
    BaseImageCall() { ++t_inBaseImageCall; }
    ~BaseImageCall() { --t_inBaseImageCall; }
};

}  // namespace

MultiThreadGfxFilterHost::MultiThreadGfxFilterHost(MultiThreadGfxFilterManager* manager, const char* header)
    : GfxFilterHost(header), m_manager(manager)
{
}

MultiThreadGfxFilterHost::~MultiThreadGfxFilterHost()
{
    FreeThreads();
}

int MultiThreadGfxFilterHost::GetThreadCount()
{
    return m_manager ? m_manager->GetThreadCount() : GfxFilterHost::GetThreadCount();
}

void MultiThreadGfxFilterHost::PrepareThreads(int threadCount)
{
    // Lists left from an earlier run would otherwise keep the low indices, with the new ones
    // appended behind them.
    FreeThreads();
    m_runThreadCount = threadCount;
    for (int i = 0; i < threadCount; ++i) {
        m_inputReaders.push_back(std::make_unique<DynList<MultiHelperReadAccessor>>());
        m_resourceReaders.push_back(std::make_unique<DynList<MultiHelperReadAccessor>>());
    }
    m_inputLock = std::make_unique<IxaThreadLock>("MultiThreadGfxFilterHost::inputLock");
}

void MultiThreadGfxFilterHost::FreeThreads()
{
    for (auto& list : m_inputReaders)
        list->DeleteAll();
    for (auto& list : m_resourceReaders)
        list->DeleteAll();
    m_inputReaders.clear();
    m_resourceReaders.clear();
    // At 0 every worker index is out of range, so GetInput returns before it could touch the
    // emptied tables or the reset lock.
    m_runThreadCount = 0;
    m_inputLock.reset();
}

ImageAccessor* MultiThreadGfxFilterHost::GetInput(int inputIndex, int threadIndex)
{
    if (threadIndex < 0)
        return GetInputAccessor(inputIndex, threadIndex);
    if (threadIndex >= m_runThreadCount || inputIndex < 0)
        return nullptr;
    DynList<MultiHelperReadAccessor>& readers = *m_inputReaders[size_t(threadIndex)];
    if (uint64_t(inputIndex) < readers.Count())
        return readers.Get(uint64_t(inputIndex));
    IxaThreadLockHold hold(*m_inputLock);
    // A reader's place in the list is its input index, so gaps are filled in order: a first
    // request for input 2 makes readers 0, 1 and 2. If input 1 is missing the answer is null and
    // reader 0 stays.
    while (readers.Count() <= uint64_t(inputIndex)) {
        ImageAccessor* target = GetInputAccessor(int(readers.Count()), threadIndex);
        if (!target)
            return nullptr;
        readers.Add(new MultiHelperReadAccessor(target, m_manager));
    }
    return readers.Get(uint64_t(inputIndex));
}

ImageAccessor* MultiThreadGfxFilterHost::SharedReader(ImageAccessor* shared, int threadIndex)
{
    if (!shared)
        return nullptr;
    if (threadIndex < 0)
        return new MultiHelperReadAccessor(shared, m_manager);
    if (threadIndex >= m_runThreadCount)
        return nullptr;
    DynList<MultiHelperReadAccessor>& readers = *m_resourceReaders[size_t(threadIndex)];
    // Found by target, so repeated requests for one image share a reader and its line caches.
    for (uint64_t i = 0; i < readers.Count(); ++i)
        if (readers.Get(i)->GetTarget() == shared)
            return readers.Get(i);
    auto* reader = new MultiHelperReadAccessor(shared, m_manager);
    readers.Add(reader);
    return reader;
}

ImageAccessor* MultiThreadGfxFilterHost::LoadResourceImage(const char* name, int width, int height, int threadIndex)
{
    ImageAccessor* shared = nullptr;
    {
        // Without this GetImageEntry would hand the base a reader, and SharedReader would wrap it
        // in a second one.
        BaseImageCall call;
        shared = GfxFilterHost::LoadResourceImage(name, width, height, threadIndex);
    }
    return SharedReader(shared, threadIndex);
}

ImageAccessor* MultiThreadGfxFilterHost::GetImageEntry(const void* data, int width, int height, uint32_t size,
                                                       int threadIndex)
{
    ImageAccessor* shared = GfxFilterHost::GetImageEntry(data, width, height, size, threadIndex);
    return t_inBaseImageCall ? shared : SharedReader(shared, threadIndex);
}

bool MultiThreadGfxFilterHost::ReleaseImageEntry(ImageAccessor* accessor, int threadIndex)
{
    auto* reader = dynamic_cast<MultiHelperReadAccessor*>(accessor);
    if (!reader)
        return false;
    // The base gets the shared accessor, which is what it handed out; if it refuses, the reader
    // stays as it was.
    if (!GfxFilterHost::ReleaseImageEntry(reader->GetTarget(), threadIndex))
        return false;
    if (threadIndex < 0) {
        delete reader;
    } else if (threadIndex < m_runThreadCount) {
        DynList<MultiHelperReadAccessor>& readers = *m_resourceReaders[size_t(threadIndex)];
        const int64_t at = readers.Find(reader);
        if (at >= 0)
            readers.DeleteAt(uint64_t(at));
    }
    return true;
}

bool MultiThreadGfxFilterHost::IsCancelled()
{
    return m_manager ? m_manager->IsCancelled() : GfxFilterHost::IsCancelled();
}

void MultiThreadGfxFilterHost::CancelRun()
{
    if (m_manager)
        m_manager->Cancel();
    else
        GfxFilterHost::CancelRun();
}

void MultiThreadGfxFilterHost::ReportProgress(int progressId, int line, float fraction)
{
    if (m_manager)
        m_manager->ReportWorkerProgress(progressId, line, double(fraction));
}
