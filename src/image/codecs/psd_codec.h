// The Photoshop document reader: "PSD - Adobe Photoshop Document" (extensions "psd;psb"), decoded by
// MagickCore, which reads the file by its name (UTF-8) and yields the document's composite image. RGB,
// Lab and CMYK documents of 8 or 16 bits with at most one alpha channel are delivered in a format
// described by a Little CMS type word, with resolution, ICC profile and metadata. There is no encoder.
// Threads: any thread may decode; one thread per decoder. MagickCore is started once per process and
// shut down at exit only when no decoded document is still in use. The decoded document is held for the
// whole process so that the description and then the rows of one file are read once: it is keyed by the
// file's name, length and modification time, and counted, so it lives while any decoder still reads
// it even after another file has taken its place. Reads of documents are serialised.
// Failures go through FormatBase::ReportError: "File truncated", "Unknown header", "Unknown image type",
// a refused 32-bit document, a document beyond ImageMagick's resource policy (the message names the
// limit), and ImageMagick's own reason when it cannot read a file. A file without a name (in memory)
// cannot be read.
#pragma once

#include <cstdint>
#include <memory>

#include "image/codec.h"

class qmMetadata;
struct PsdDocument;
struct PsdRowView;

extern const CodecRow kPsdCodecRow;
using PsdCodec = RowCodec<kPsdCodecRow>;

class PsdDecoder : public FormatDecoder {
public:
    PsdDecoder();
    ~PsdDecoder() override;

    // kOpenProbe: the signature "8BPS". Other flags describe the composite image (kOpenMetadata and
    // kOpenRows with the file's metadata).
    bool Open(int flags) override;
    // Row `index` of the composite, in the description's format; any order.
    bool ReadRows(int index, PixelRow& row) override;

private:
    void DropView();

    std::shared_ptr<PsdDocument> m_document;
    PsdRowView* m_view = nullptr;
};

// Lets go of the process's cached document; decoders still reading it keep it alive until they end.
void ReleaseCachedPsdImage();

// Replaces the description's metadata by a clone of `metadata`; nothing for null metadata.
void SetImageMetadata(qm::ImageInfo* info, const qmMetadata* metadata);

// How many documents MagickCore has been asked to read since the process started.
uint64_t GetPsdReadCount();
