// MphViewImageAccessor: another accessor seen at 16 bits per channel, the working precision of the
// engine's scalers. Reads convert the wrapped accessor's rows up; writes optionally add the artificial
// detail grain to the 16-bit row, convert it back and hand it to the wrapped accessor, or to an unsharp
// post pass that writes it there itself.
// Threads: one caller at a time (the buffers are the object's); in a threaded engine run the reads come
// through the engine's serialised helper readers and the writes from its ordered collector, whose
// writers add the grain to their own segments (FinishSegment, which keeps no state) meanwhile.
// Ownership: the wrapped accessor, the post pass and the grain are borrowed and must outlive the view.
// Failure: a row buffer that cannot be had leaves the destination of a read untouched and drops a write.
#pragma once

#include "filters/image_accessor.h"
#include "filters/row_segment_finisher.h"
#include "image/byte_buffer.h"

#include <cstdint>

class GrainNoise;
class UnsharpRowFilter;

class MphViewImageAccessor : public ImageAccessor, public RowSegmentFinisher {
public:
    explicit MphViewImageAccessor(ImageAccessor* wrapped);
    ~MphViewImageAccessor() override;

    int GetWidth() const override;
    int GetHeight() const override;
    void ReadRows(int x, int y, int count, void* destination, GfxFilter* filter) override;
    // The grain and the hand-over together, for rows that come straight from a filter.
    void WriteRows(int x, int y, int count, const void* source, GfxFilter* filter) override;
    // The grain alone, in place: any thread, any cut of a row.
    void FinishSegment(int x, int y, int count, void* pixels) override;
    // Converts a row that has its grain and hands it to the post pass or the wrapped accessor.
    void WriteFinishedRow(int x, int y, int count, const void* pixels, GfxFilter* filter) override;
    // Called after every written row; nothing here.
    virtual void RowWritten(int y);

    // Written rows go to the post pass instead of the wrapped accessor; null writes them directly.
    void SetPostPass(UnsharpRowFilter* postPass) { m_postPass = postPass; }
    // Grain of the given amplitude (in units where 2^16 is the table's full swing at 16 bits) added to
    // written rows; null adds none.
    void SetNoise(GrainNoise* noise, int amplitude)
    {
        m_noise = noise;
        m_noiseAmplitude = amplitude;
    }
    ImageAccessor* GetWrapped() const { return m_wrapped; }

private:
    // Room for count pixels of whichever of the two formats is wider.
    bool SizeRowBuffer(int count, const PixelFormat& working);
    // count pixels of row y from column x with the grain added; source and destination may coincide.
    void AddGrain(int x, int y, int count, const void* source, void* destination) const;

    ImageAccessor* m_wrapped;
    ByteBuffer m_rowBuffer;
    UnsharpRowFilter* m_postPass = nullptr;
    GrainNoise* m_noise = nullptr;
    ByteBuffer m_noiseBuffer;
    int32_t m_noiseAmplitude = 0;
};
