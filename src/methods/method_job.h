// What a running resize method may ask of the job that runs it, and of the job's document: the abort
// test, whether the preview cache takes part in this run, the preview key of a rendered rectangle, the
// job's handle on the engine's filter registry and whether the source's colours are premultiplied.
// The resize job and the resize document implement these; a method only borrows them for one run.
// TestAbort may be called from the run's thread and from a method's own worker threads at once; the
// others are asked once per run, on the run's thread. Nothing here reports errors.
#pragma once

#include <cstdint>

class GfxFilterRegistryHandle;
struct IxaRect;
struct IxaRectF;

// The document side: the key under which the preview cache keeps one render of the document.
class mnPreviewKeySource {
public:
    // Equal keys mean the same method and enabled settings, the same rectangles, the same source
    // file and the same crop, flip and rotation.
    virtual uint32_t GetPreviewCacheKey(const IxaRectF& sourceRect, const IxaRect& destRect) const = 0;

protected:
    ~mnPreviewKeySource() = default;
};

// The job side.
class mnMethodJob {
public:
    // True once the run is to stop. For a job without a thread of its own this is also where the
    // event loop gets its turn, so a method never yields or sleeps itself.
    virtual bool TestAbort() = 0;
    // The preview's job answers true, saving jobs false.
    virtual bool UsePreviewCache() = 0;
    // The document whose render this run is; null when there is none, which keeps the cache out.
    virtual const mnPreviewKeySource* GetDocument() const = 0;
    // The job's handle on the engine's filter registry, through which the engine-based methods make
    // their filters; null for a job that holds none, which runs no engine filter.
    virtual GfxFilterRegistryHandle* GetGfxFilterRegistry() { return nullptr; }
    // True when the source's alpha leaves its colours unmultiplied, so that a method mixing pixels has
    // to weigh each colour by its alpha. Nearly every format stores colours that way; a file whose
    // colours are premultiplied, or whose extra sample is no alpha at all, answers false.
    virtual bool HasUnassociatedAlpha() const { return true; }

protected:
    ~mnMethodJob() = default;
};
