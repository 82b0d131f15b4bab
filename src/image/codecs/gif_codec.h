// The GIF reader: "GIF - Graphics Interchange Format" (extension "gif"), decoded by the toolkit's GIF
// decoder fed from the codec's IxaFile. Only the first frame of an animation is delivered, as 24 bit
// RGB (PixelLayoutBGR8), or 32 bit ARGB (PixelLayoutBGRA8) when that frame has a transparent colour.
// There is no encoder.
// One thread per decoder. The decoder owns the toolkit's decoder object, which keeps every decoded frame
// from a successful Open until the GifDecoder is deleted. Every file is first walked by CheckGifFile
// (image/codecs/gif_file_check.h), which refuses what would corrupt the toolkit's heap or make it
// allocate beyond what the file can fill; then a file the toolkit cannot load gives "Unknown error". A
// file cut short inside its image data still opens; pixels its data never reached read as black (and
// transparent in PixelLayoutBGRA8), never as leftovers of the heap.
#pragma once

#include "image/codec.h"
#include "image/codecs/gif_file_check.h"

class wxGIFDecoder;

extern const CodecRow kGifCodecRow;
using GifCodec = RowCodec<kGifCodecRow>;

class GifDecoder : public FormatDecoder {
public:
    GifDecoder();
    ~GifDecoder() override;

    // Flags 0: the toolkit's signature test (the position is kept, nothing is reported). Other flags load
    // the whole file and describe its first frame at that frame's own size.
    bool Open(int flags) override;
    // Rows of PixelLayoutBGR8 or PixelLayoutBGRA8 only (false without a message for any other format), in any order.
    bool ReadRows(int index, PixelRow& row) override;

private:
    wxGIFDecoder* m_decoder;
    // The delivered frame is always the first.
    unsigned m_frame = 0;
    GifFileCheck m_check;
};
