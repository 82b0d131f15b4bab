// ResizeBase runs one resize document through its method into one output: an image file, the host
// image, or an image in memory. It prepares the target, starts the encoder and the accessors, runs a
// clone of the method, ends the encoder and cleans up, on a worker thread of its own ("resizebase") or
// inline, with progress, a remaining-time estimate, pause, resume and abort. ResizeSaveBase adds the
// file policies: the file-exists action, unique names, and a ".part" file that replaces the target in
// one rename only after a complete run, so a failed or aborted run never damages a file that was there.
// A file output goes only to a regular file (or a link to one, which the new file replaces) or a new
// name: a device, FIFO, socket or folder there fails the run before the source is decoded, and is
// checked again just before the rename.
// Threads: the owner (main thread) constructs, resets, starts, pauses, resumes, aborts and deletes;
// the run goes on the worker or the caller's thread; TestAbort may come from any thread. OnFinished runs
// on the run's thread, OnProgress on the main thread under the lock "rb:f".
// Ownership: the document and the in-memory target are borrowed; the job owns encoder, accessors, row
// writer, method clone, thread and timer. Owners end a job with Delete, never with delete.
// Failure: a run answers false (result field) when skipped, failed or aborted; messages are translated
// and logged as errors through the toolkit's log; nothing is shown by the job itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <wx/stopwatch.h>
#include <wx/string.h>

#include "foundation/geometry.h"
#include "foundation/thread_lock.h"
#include "image/image_info.h"
#include "image/pixel_format.h"
#include "methods/method_job.h"

class DiskFileReplacement;
class Filter;
class FilterDoc;
class GfxFilterRegistryHandle;
class FilterTimer;
class FormatEncoder;
class ImageAccessorDestEncoder;
class ImageAccessorSourceImage;
class IxaFile;
class IxaImage;
class IxaThread;
class PixelRow;

class ResizeBase : public mnMethodJob {
public:
    static constexpr int kProgressSampleCount = 10;
    static constexpr int kRateCount = 19;
    static constexpr int kTimerIntervalMs = 250;
    static constexpr int kYieldIntervalMs = 100;
    static constexpr int kThreadPriority = 3;

    // A threaded job runs on its own worker; a job with timer reports progress every 250 ms from the
    // main thread (construct it there). Takes a handle on the engine's filter registry for the job's
    // life; the preview thread count becomes the engine's and the preview priority the preview's next
    // render's.
    ResizeBase(bool threaded, bool withTimer);

    // ---- Operations subclasses refine ----
    // The row the destination accessor fills for output row y: the row writer, whatever y.
    virtual PixelRow* GetWriter(int y);
    // The worker thread's stop test; false without thread.
    virtual bool TestDestroy();
    // Runs once at the end of processing, after the encoder ended, with the result final.
    virtual void DoProcessCleanUp() = 0;
    bool UsePreviewCache() override = 0;
    // The encoder's accepted format closest to the document's source pixel format.
    virtual PixelFormat GetTargetPixelFormat();
    virtual void OnReset() = 0;
    // Main thread, under "rb:f"; true asks the job to abort.
    virtual bool OnProgress(float passProgress, float totalProgress) = 0;
    virtual void OnStop() = 0;
    // Exactly once after every run, on the thread that ran it, with the result final.
    virtual void OnFinished() = 0;
    // The first step of every run; false skips it.
    virtual bool PrepareTarget();

    // ---- Owner's interface ----
    // Threaded: the worker's start code (0 = started). Inline: 0 after the run and OnFinished.
    int Start(FilterDoc* document, void* userData);
    // Restarts the stopwatch, clears the abort flag, lets the timer report, then OnReset.
    void Reset();
    void Pause();
    void Resume();
    bool IsPaused() const { return m_paused; }
    // Result false and aborted; a worker is stopped and waited for (it still ends its run cleanly).
    void Abort();
    bool TestAbort() override;
    GfxFilterRegistryHandle* GetGfxFilterRegistry() override { return m_registry; }
    // One report of the method's progress to OnProgress.
    void UpdateProgress();
    // Run time without pauses.
    int64_t GetElapsedMs() const;
    // Remaining milliseconds, 0 when no estimate can be made.
    int64_t GetRemainingMs();
    // The estimate from a reading at t milliseconds with pass progress p (what GetRemainingMs feeds).
    int64_t EstimateRemainingMs(int64_t t, double p);
    void Shutdown();
    // Shuts the job down and deletes it; only the first call acts.
    void Delete();

    // ---- Steps of a run ----
    bool Run();
    bool ProcessInit();
    virtual bool DoProcessInit();
    // Output size, resolution and a new encoder for the document's output format; the encoder stays
    // null when no codec writes that format to the document's output (in-memory pseudo-formats never
    // write a file).
    bool BuildOutputInfo(qm::ImageInfo& info);
    void ProcessEnd();
    wxString GetOutputPath() const;
    // The temporary file of the run: "<output>.part", or "<output>.<n>.part" when that name was taken
    // by a file the job did not make; before the run has made one, "<output>.part".
    wxString GetTempFileName() const;

    // ---- State ----
    const mnPreviewKeySource* GetDocument() const override;
    // From the source file's alpha kind; no document means nothing to say otherwise.
    bool HasUnassociatedAlpha() const override;
    // True when the source's alpha is premultiplied but the output cannot say so: its rows get their
    // colours divided by alpha on the way out.
    bool StraightensOutputAlpha() const { return m_straightenAlpha; }
    FilterDoc* GetFilterDoc() const { return m_document; }
    void* GetUserData() const { return m_userData; }
    // Removes the temporary files of `outputPath` ("<output>.part", "<output>.1.part", ...) that a
    // run left when it was killed; those a running job holds stay. The number removed.
    static int RemoveAbandonedTempFiles(const wxString& outputPath);
    bool GetResult() const { return m_result; }
    bool IsAborted() const { return m_aborted; }
    bool IsThreaded() const { return m_threaded; }
    bool IsRunning() const { return m_running; }
    void SetRunning(bool running) { m_running = running; }
    // The destination accessor's report of a refused row: the run fails and stops at the next test.
    void MarkFailed();
    FormatEncoder* GetEncoder() const { return m_encoder; }
    // For an output in memory; set before the run, null for file and host output.
    void SetInMemoryTarget(IxaImage* target) { m_inMemoryTarget = target; }
    IxaImage* GetInMemoryTarget() const { return m_inMemoryTarget; }
    void SetSourceRect(const IxaRectF& rect) { m_sourceRect = rect; }
    void SetDestRect(const IxaRect& rect) { m_destRect = rect; }
    const IxaRectF& GetSourceRect() const { return m_sourceRect; }
    const IxaRect& GetDestRect() const { return m_destRect; }
    // The clone of the last run; kept until Shutdown so its progress stays readable.
    Filter* GetMethodClone() const { return m_method; }

protected:
    // Owners call Delete.
    virtual ~ResizeBase();

    FilterDoc* m_document = nullptr;  // not owned
    GfxFilterRegistryHandle* m_registry = nullptr;
    void* m_userData = nullptr;
    ImageAccessorSourceImage* m_sourceAccessor = nullptr;
    ImageAccessorDestEncoder* m_destAccessor = nullptr;
    IxaFile* m_outputFile = nullptr;  // handed to the encoder, which closes it
    FormatEncoder* m_encoder = nullptr;
    PixelRow* m_writer = nullptr;
    bool m_running = true;
    // The output's name was free when the run began: the finished file takes it only while it still
    // is, so whatever appeared there meanwhile stays.
    bool m_targetFree = false;
    bool m_straightenAlpha = false;
    // The ".part" file of this run, made by the job, so the clean-up may rename it over the target or
    // remove it; null when the run made none.
    std::unique_ptr<DiskFileReplacement> m_replacement;
    wxString m_tempPath;  // the file m_replacement made
    IxaImage* m_inMemoryTarget = nullptr;  // not owned
    bool m_deleting = false;
    IxaRectF m_sourceRect{0, 0, 0, 0};
    IxaRect m_destRect{0, 0, 0, 0};
    std::atomic<bool> m_aborted{false};
    wxStopWatch m_stopwatch;
    int64_t m_nextYield = 0;
    IxaThread* m_thread = nullptr;
    std::atomic<bool> m_result{true};
    struct ProgressSample {
        int64_t timeMs;
        double progress;
    };
    ProgressSample m_samples[kProgressSampleCount] = {};
    int64_t m_rates[kRateCount] = {};
    int64_t m_meanRate = 0;
    int m_sampleIndex = -1;
    int m_rateIndex = 0;
    Filter* m_method = nullptr;
    FilterTimer* m_timer = nullptr;
    IxaThreadLock m_lock{"rb:f"};
    std::atomic<bool> m_paused{false};
    bool m_threaded = false;

private:
    friend class FilterTimer;
    class MyThread;

    // Processing start of an output in memory, and of a file or host output.
    bool StartInMemoryOutput();
    bool StartFileOrHostOutput();
    // Encoder, row writer and accessors, once the description and the output file are ready.
    bool StartEncoder(const qm::ImageInfo& info, double horizontalScale, double verticalScale);
    // Stops the worker and waits for it; never under "rb:f", since the worker takes it.
    void DeleteThread();
};

// A job that writes a file (or the host image) with the document's file policies.
class ResizeSaveBase : public ResizeBase {
public:
    // A threaded saving job always has a timer. Copies the save thread count over the engine's and the
    // save priority for the preview's next render.
    explicit ResizeSaveBase(bool threaded);

    // Renames the ".part" file over the target after success; removes it (and a target the job made
    // itself) otherwise. A rename that fails turns the result to false.
    void DoProcessCleanUp() override;
    void OnFinished() override {}
    // The file-exists action: skip answers false, unique name moves the output to the next free name.
    bool PrepareTarget() override;

protected:
    ~ResizeSaveBase() override = default;
};
