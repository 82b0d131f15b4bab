// PremultipliedViewAccessor: another accessor seen with its colours multiplied by their alpha, for the
// engine's methods, which mix neighbouring pixels sample by sample: a transparent pixel then adds no
// colour of its own to the visible pixels beside it, as it adds none to the picture (the colour
// hidden under it is no part of the picture). Reads multiply, writes divide the colours by the alpha
// the method wrote (0 where it wrote none); the wrapped accessor keeps its own kind of alpha.
// PremultipliedRun picks the views for one run of a method, or none where they do not apply.
// Threads: as the accessors it wraps: readers on their own threads at once, one writer at a time (the
// write buffers are the object's).
// Ownership: the wrapped accessor is borrowed and must outlive the view.
// Failure: a row buffer that cannot be had leaves a read's destination as the wrapped accessor wrote it
// and drops a write.
#pragma once

#include <memory>

#include "filters/image_accessor.h"
#include "image/byte_buffer.h"

class mnMethodJob;

class PremultipliedViewAccessor : public ImageAccessor {
public:
    explicit PremultipliedViewAccessor(ImageAccessor* wrapped);
    ~PremultipliedViewAccessor() override;

    // Formats whose colours can be seen premultiplied: whole 8 or 16-bit samples, one of them alpha.
    static bool Handles(const PixelFormat& format);

    int GetWidth() const override;
    int GetHeight() const override;
    void ReadRows(int x, int y, int count, void* destination, GfxFilter* filter) override;
    void WriteRows(int x, int y, int count, const void* source, GfxFilter* filter) override;

private:
    ImageAccessor* m_wrapped;
    ByteBuffer m_workingRow;  // writes only
    ByteBuffer m_wrappedRow;  // writes only
};

// The source and destination a method runs on: premultiplied views of the job's accessors when the
// source's alpha leaves its colours unmultiplied, the accessors themselves otherwise.
class PremultipliedRun {
public:
    PremultipliedRun(ImageAccessor& source, ImageAccessor& dest, const mnMethodJob& job);
    ImageAccessor& Source() { return m_sourceView ? *m_sourceView : m_source; }
    ImageAccessor& Dest() { return m_destView ? *m_destView : m_dest; }

private:
    ImageAccessor& m_source;
    ImageAccessor& m_dest;
    std::unique_ptr<PremultipliedViewAccessor> m_sourceView;
    std::unique_ptr<PremultipliedViewAccessor> m_destView;
};
