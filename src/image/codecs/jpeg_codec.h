// JPEG files through libjpeg: JpgCodec ("jpg;jpeg;jpe;jfif;jif"), JpgDecoder (whatever libjpeg reads,
// progressive files included, as gray, BGR or CMYK rows with the density, the APP2 ICC profile and the
// Exif/IPTC/XMP metadata) and JpgEncoder (baseline gray or RGB JFIF, or Adobe CMYK, with the quality of
// JpegQualitySetting, the resolution as JFIF density, the profile in APP2 markers and, once the file is
// closed, the metadata written into it by path).
// One thread per decoder or encoder; the codec object is stateless. Failures are false results after
// one ReportError carrying libjpeg's own text (silent while probing). libjpeg's errors long-jump back
// into this codec and never cross a C++ frame that owns anything. CMYK samples are ink amounts in
// memory and stored inverted (Adobe) in the file. Baseline files stream row by row at any size libjpeg
// accepts (65500 pixels a side); multi-scan files are held as coefficients and must fit in memory.
#pragma once

#include <cstdint>

#include "foundation/text.h"
#include "image/codec.h"

struct JpegDecompressState;
struct JpegCompressState;

extern const CodecRow kJpgCodecRow;
using JpgCodec = RowCodec<kJpgCodecRow>;

class JpgDecoder : public FormatDecoder {
public:
    JpgDecoder() = default;
    ~JpgDecoder() override;

    // Frees the source buffer and the decompression object.
    void Close(bool closeFile) override;
    bool IsBottomUp() const override { return false; }
    // kOpenProbe: is the file a JPEG (SOI followed by a marker)? Other flags read the header,
    // metadata, resolution and profile; kOpenRows also starts decompression.
    bool Open(int flags) override;
    bool BeginDecoding() override { return true; }
    // The next scan line, strictly top to bottom (the index is not used to seek).
    bool ReadRows(int index, PixelRow& row) override;

private:
    bool OpenLibrary(int flags);
    void ReadResolution(bool haveMetadata);
    void ReleaseLibrary();

    // Error manager, decompression object and the read buffer of its source manager (which lives in
    // libjpeg's permanent pool).
    JpegDecompressState* m_jpeg = nullptr;
};

class JpgEncoder : public FormatEncoder {
public:
    JpgEncoder() = default;
    ~JpgEncoder() override;

    // Frees the library state; after a normal end with the close-file flag also closes the file and,
    // when every row was written, writes the metadata into it.
    void Close(bool closeFile) override;
    bool IsBottomUp() const override { return false; }
    // PixelLayoutGray8, PixelLayoutRGB8, CmykFormat8, PixelLayoutCMYK8.
    int GetAcceptedFormatCount() const override;
    const PixelFormat* GetAcceptedFormats() const override;
    bool AcceptsAnySize() const override { return false; }
    bool Begin() override;
    // The last row finishes the JPEG stream.
    bool WriteRows(const PixelRow& row) override;

    // The UTF-8 path of the written file, known once the file was closed (empty for unnamed streams).
    const string& GetPath() const { return m_path; }

private:
    // Exif, IPTC and XMP of the description (and, for CMYK, an IPTC date) into the closed file.
    void WriteMetadata();
    void ReleaseLibrary();

    string m_path;
    JpegCompressState* m_jpeg = nullptr;  // compression object and error manager
    uint8_t* m_cmykRow = nullptr;         // inverted samples of one row, CMYK only
};
