// EncoderRowAccessor: the output of an engine run written straight into an image encoder. Rows must
// arrive in increasing order (a run on one thread, or the ordered collector of a threaded run); each
// is converted from the run's working format into the encoder's chosen format and written at once, so
// no whole output image is ever held. A row that skips ahead first writes the rows it passed over as
// zeros; rows behind the last written one, or outside the image, are dropped.
// Threads: one writer at a time. Ownership: the encoder is borrowed and must have started encoding.
// Failure: a row the encoder refuses marks the accessor failed; nothing is written after that.
#pragma once

#include <cstdint>
#include <vector>

#include "filters/image_accessor.h"
#include "image/pixel_row.h"

class FormatEncoder;

class EncoderRowAccessor : public ImageAccessor {
public:
    EncoderRowAccessor(FormatEncoder* encoder, int width, int height, const PixelFormat& workingFormat);

    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    // Nothing is read back from a file being written: reads answer zeros.
    void ReadRows(int x, int y, int count, void* destination, GfxFilter* filter) override;
    void WriteRows(int x, int y, int count, const void* source, GfxFilter* filter) override;

    // Writes the rows nobody wrote as zeros, so the file is whole. False when the encoder failed.
    bool Complete();
    bool HasFailed() const { return m_failed; }
    int GetRowsWritten() const { return m_nextRow; }

private:
    bool WriteZeroRowsUpTo(int y);
    bool WriteRow();

    FormatEncoder* m_encoder;
    int m_width;
    int m_height;
    PixelFormat m_rowFormat;
    PixelRow m_row;
    int m_nextRow = 0;
    bool m_failed = false;
};
