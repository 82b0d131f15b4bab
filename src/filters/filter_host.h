// GfxFilterHost: a filter's environment. It owns the filter's description and parameters, hands out
// its input and output accessors, answers cancellation and takes progress and end-of-run notices; the
// base answers for a plain single-threaded run, and derived hosts override the virtual operations.
// It also shares images made from image-file bytes and resource names among all hosts of the process.
// Threads: a host belongs to its owner's thread; the process-wide host count, resource file system and
// lists are guarded by "s_resourcesLock" and "s_imageEntriesLock", always taken in that order.
// Ownership: the host owns its description and parameters; shared image accessors stay the host's
// (release them), CreateImage's image is the caller's. Nothing fails loudly: missing or undecodable
// image data gives an opaque white image, an unknown accessor releases nothing (false).
#pragma once

#include <atomic>
#include <cstdint>

class FilterParams;
class GfxFilterDescription;
class ImageAccessor;
class IxaImage;

class GfxFilterHost {
public:
    // With a header the description and the parameters' defaults are set at once.
    explicit GfxFilterHost(const char* header = nullptr);
    virtual ~GfxFilterHost();
    GfxFilterHost(const GfxFilterHost&) = delete;
    GfxFilterHost& operator=(const GfxFilterHost&) = delete;

    virtual int GetThreadCount();
    // What filters call; derived hosts hand each worker thread its own reader here.
    virtual ImageAccessor* GetInput(int inputIndex, int threadIndex);
    virtual ImageAccessor* GetOutput(int outputIndex, int threadIndex);
    virtual int ReservedQuery();
    // Writes three 32-bit values to out: 0.5f, 1.0f and the integer 31438.
    virtual void GetDefaults(void* out);
    // The shared image of the resource file name (or name + ".jpg"); the thread index is for derived hosts.
    virtual ImageAccessor* LoadResourceImage(const char* name, int width, int height, int threadIndex);
    // The shared image of (data address, width, height); data is identity only after the first call.
    virtual ImageAccessor* GetImageEntry(const void* data, int width, int height, uint32_t size, int threadIndex);
    // Drops one reference; true when it was the last and the image went with it.
    virtual bool ReleaseImageEntry(ImageAccessor* accessor, int threadIndex);
    // A new 32-bit ARGB opaque image of size width x height (0: the image's own), decoded from size
    // bytes of data (size 0: the first 32-bit word of data is the byte count of what follows).
    virtual IxaImage* CreateImage(const void* data, int width, int height, uint32_t size);
    // True once the run is to stop: the owner aborted, or a filter gave up on it (CancelRun).
    virtual bool IsCancelled();
    // A filter that cannot go on (a row it needs could not be had) stops the whole run: every filter
    // of the run sees IsCancelled from now on and the rows not written tell the owner. The base latches
    // its own flag; hosts of a larger run forward to whoever answers IsCancelled for that run.
    virtual void CancelRun();
    virtual void ReportProgress(int progressId, int line, float fraction);
    virtual void EndRun(int progressId);
    // The base decodes nothing; hosts linked to an image library override it.
    virtual IxaImage* DecodeImage(const void* data, uint32_t size);
    virtual ImageAccessor* GetInputAccessor(int inputIndex, int threadIndex) = 0;
    virtual ImageAccessor* GetOutputAccessor(int outputIndex, int threadIndex);

    // Replaces the description and resets every parameter to the new description's default.
    void SetDescription(const char* header);
    // Null until a description is set.
    const GfxFilterDescription* GetDescription() const { return m_description; }
    FilterParams& GetParams() { return *m_params; }
    const FilterParams& GetParams() const { return *m_params; }

    // Diagnostics for tests: hosts alive, shared image entries held, and whether the resource file
    // system exists.
    static int GetHostCount();
    static int GetImageEntryCount();
    static bool HasResourceFileSys();

private:
    // Drops count references of the entry whose accessor this is.
    static bool ReleaseImageEntryCount(ImageAccessor* accessor, int count);

    GfxFilterDescription* m_description = nullptr;
    FilterParams* m_params = nullptr;
    std::atomic<bool> m_runCancelled{false};
};
