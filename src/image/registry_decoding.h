// Reading every row of a file through the codec registry, the path a whole image takes when a file is
// opened: the first codec that recognises the content, StartDecoding, then ReadLine for each row in
// order. The command-line codec tool and the fuzz targets share it, so both exercise what the program
// runs. Any thread; the caller owns the file, which is left where decoding stopped.
#pragma once

#include <cstdint>

#include "image/image_info.h"
#include "image/pixel_format.h"
#include "image/pixel_row.h"

class FormatCodec;
class IxaFile;

class RowConsumer {
public:
    virtual ~RowConsumer() = default;
    // The description once decoding has started, before any row is read. Sets the format rows are
    // delivered in (on entry the decoder's own); false stops the read.
    virtual bool Begin(const qm::ImageInfo& info, PixelFormat& rowFormat) { return true; }
    // Row y, in the format Begin chose; false stops the read.
    virtual bool Consume(int y, const PixelRow& row) = 0;
};

enum class RowReadResult {
    kDone,         // every row was delivered
    kNoCodec,      // no file format (or not the one asked for) recognises the content
    kNotStarted,   // the decoder refused the header or could not prepare its rows
    kRowFailed,    // the decoder failed at a row
    kStopped,      // the consumer stopped the read
};

// The first non-internal codec that recognises the file decodes it; when `only` is set, that codec must
// be the one (other content gives kNoCodec). The decoder's messages reach the hooks; `failedRow`, when
// given, receives the row a kRowFailed or kStopped read ended at (-1 before the first row).
RowReadResult ReadFileRows(IxaFile* file, RowConsumer& consumer, const FormatCodec* only = nullptr,
                           int* failedRow = nullptr);
