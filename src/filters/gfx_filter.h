// GfxFilter: the base of every engine filter, and the three steps every run of a filter passes
// through (BeginRun, RunLines, FinishRun), always in that order and always all three, a cancelled run
// included, so inputs are released and the host hears the end of every run.
// Threads: one thread at a time per filter instance; multi-threaded runs give each worker its own
// instance. The steps take no lock: input accessors and hosts guard their own shared parts.
// Ownership: the host is borrowed and must outlive the filter; whoever made the filter deletes it.
// Failure: cancellation (the host's IsCancelled) is the only failure, and it ends the row loop early.
#pragma once

#include <cstdint>

#include "foundation/geometry.h"
#include "image/pixel_format.h"

class GfxFilterHost;
class ImageAccessor;
class IxaImage;

class GfxFilter;

// Makes a new filter for a host and a thread index (-1: a run on the calling thread; else the worker's
// number), stores both in it and runs its Init. The caller owns the filter.
using GfxFilterFactory = GfxFilter* (*)(GfxFilterHost* host, int threadIndex);

class GfxFilter {
public:
    GfxFilter() = default;
    virtual ~GfxFilter();
    GfxFilter(const GfxFilter&) = delete;
    GfxFilter& operator=(const GfxFilter&) = delete;

    // Called once by the factory after the host and the thread index are set; sub-objects go here.
    virtual void Init();
    // The last action of the begin step: parameters are read and per-run tables built here.
    virtual void Prepare();
    // Called by the end step after the host has heard of the end; per-run state goes here.
    virtual void Finish();
    // Computes the row segment (x ... x + width - 1, y) of the destination into output.
    virtual void ProcessLines(int x, int y, int width, ImageAccessor* output) = 0;
    // Not called by the run steps; kept so derived filters keep their slots.
    virtual void ProcessBlock(ImageAccessor* accessor);
    // Turns a destination rectangle, in place, into the rectangle of input inputIndex it needs.
    virtual void GetSourceRect(IxaRect& rect, int inputIndex);
    virtual int ReservedQuery();
    virtual void ReservedHook();
    // A new image owned by the caller, made by the host.
    virtual IxaImage* CreateImage(const void* data, int width, int height, uint32_t size);
    // The first action of the begin step: filter graphs connect their sub-filters here.
    virtual void SetupRun();

    // Gives up on the whole run (the host's CancelRun); for a row or buffer that could not be had.
    void CancelRun();
    // The set-up every row of a point filter goes through, each step cancelling the run when it fails
    // so that the filter only returns: the input's rows of `rect` (null for a null input or when they
    // cannot be had), the output row (x, y, width) opened for writing (null when it cannot be), and
    // the filter's own checks of its formats and state (false when they fail).
    uint8_t** GetLinesOrCancel(ImageAccessor* input, const IxaRect& rect);
    void* BeginWriteOrCancel(ImageAccessor* output, int x, int y, int width);
    bool ContinueOrCancel(bool suitable);

    GfxFilterHost* GetHost() const { return m_host; }
    void SetHost(GfxFilterHost* host) { m_host = host; }
    int GetThreadIndex() const { return m_threadIndex; }
    void SetThreadIndex(int threadIndex) { m_threadIndex = threadIndex; }
    int GetProgressId() const { return m_progressId; }
    void SetProgressId(int progressId) { m_progressId = progressId; }
    bool IsGraph() const { return m_graphFlag != 0; }
    void SetGraphFlag(bool isGraph) { m_graphFlag = isGraph ? 1 : 0; }

    const IxaRect& GetDestRect() const { return m_destRect; }
    int GetOutputWidth() const { return m_outputWidth; }
    int GetOutputHeight() const { return m_outputHeight; }
    const PixelFormat& GetOutputFormat() const { return m_outputFormat; }

protected:
    friend void BeginRun(GfxFilter* filter, const IxaRect& destinationRect, int outputWidth, int outputHeight,
                         const PixelFormat& outputFormat);

    IxaRect m_destRect;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    PixelFormat m_outputFormat;
    int m_threadIndex = -1;
    int m_progressId = 0;
    // Set for a filter graph, whose sub-filters register with and release the real inputs themselves.
    uint8_t m_graphFlag = 0;
    GfxFilterHost* m_host = nullptr;
};

// The inputs the begin step registers and the end step releases: those of the host's description (a
// host without one has none).
int GetFilterInputCount(const GfxFilter* filter);

// Begin step: stores the rectangle, output size and format, runs SetupRun, registers the filter with
// each input of the host's description for the source rectangle it needs, then runs Prepare.
void BeginRun(GfxFilter* filter, const IxaRect& destinationRect, int outputWidth, int outputHeight,
              const PixelFormat& outputFormat);
// Row loop: every destination row through ProcessLines, with progress before each row and a final
// report (height, 1.0) once all rows are done. A cancel ends the loop before the next row, unreported.
void RunLines(GfxFilter* filter, ImageAccessor* output);
// End step: releases each input, tells the host the run ended, then runs Finish.
void FinishRun(GfxFilter* filter);
