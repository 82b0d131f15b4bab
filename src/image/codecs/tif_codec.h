// The TIFF codec: TifDecoder reads classic TIFF through libtiff (gray, RGB, RGBA, CMYK and CIELab up to
// 32 bits per sample, interleaved or in planes, a scan line at a time, and tiles a row of tiles at a
// time, so planes, tiles and interleaved strips of the same image read alike; other 8-bit layouts and
// 16-bit RGB planes through libtiff's whole-image reader); TifEncoder writes 8- and 16-bit gray, RGB,
// RGBA, CMYK and CIELab with the settings' compression and byte order, the ICC profile, Photoshop
// resources and Exif/GPS/IPTC/XMP.
// One thread per decoder or encoder; libtiff's message handlers are process-wide. Failures are false
// after one message at the codec hooks (ours or libtiff's); nothing throws. Buffers sized from a file
// are computed in 64 bits and checked first. BigTIFF and layouts outside the rules are refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/text.h"
#include "image/codec.h"

struct tiff;

// Custom layouts of the codec (Little CMS type words): CMYK and CIELab with one alpha channel, and
// CIELab whose a and b samples are offset by half their range, as the colour engine expects.
extern const PixelFormat CmykAlphaFormat8;   // 0x600A1
extern const PixelFormat CmykAlphaFormat16;  // 0x600A2
extern const PixelFormat LabFormat8;         // 0xA0019
extern const PixelFormat LabFormat16;        // 0xA001A
extern const PixelFormat LabAlphaFormat8;    // 0xA0099
extern const PixelFormat LabAlphaFormat16;   // 0xA009A

// Passes libtiff's warnings and errors on to the codec hooks while true. A decoder clears it when it
// opens the same file as the previous decoder, so a damaged header is reported once, not once per
// look at the file; decoding rows and encoding set it again.
extern std::atomic<bool> TiffMessagesEnabled;

// True when JPEG compression can be offered for the format (it has no alpha channel).
bool TifAllowsJpegCompression(PixelFormat format);

class TifCodec : public FormatCodec {
public:
    // Installs libtiff's process-wide message handlers (again) and makes the codec.
    static FormatCodec* Create();

    string GetName() const override;
    FormatDecoder* CreateDecoder() const override;
    FormatEncoder* CreateEncoder() const override;
    string GetExtension() const override;
};

// The byte stream behind a libtiff handle: libtiff reaches the attached file only through it.
struct TiffClientStream {
    IxaFile* file = nullptr;
    FormatEncoder* encoder = nullptr;  // set while encoding: writes go through its retry hook
    bool writesRefused = false;        // a failed encoder's clean-up must add nothing to the file
};

class TifDecoder : public FormatDecoder {
public:
    TifDecoder() = default;
    ~TifDecoder() override;

    void Close(bool closeFile) override;
    // True when rows can be read in any order (uncompressed, tiled, or read whole at open).
    bool IsBottomUp() const override;
    bool Open(int flags) override;
    bool BeginDecoding() override { return true; }
    bool ReadRows(int index, PixelRow& row) override;

private:
    void FreeBuffers();
    bool ChooseFormat(uint16_t bits, uint16_t samples, PixelFormat& format);
    bool PrepareRows();
    bool OpenPlaneHandles();
    bool ReadWholeImage();
    // True when every strip or tile the directory lists lies inside the file.
    bool StoredDataLiesInFile() const;
    void ReadPhotoshopResolution();
    bool ReadSeparatePlanes(int index, uint8_t* target);
    void RearrangeSamples(const uint8_t* from, uint8_t* target) const;
    bool PrepareTiles();
    // The scan line `index` of `plane` out of the band of tiles that holds it, read first if need be;
    // null when its tiles cannot be read.
    const uint8_t* TiledScanline(int index, int plane);
    bool ReadTileBand(int firstRow);

    tiff* m_tif = nullptr;
    uint32_t* m_raster = nullptr;  // whole image, bottom-up, when read through libtiff's RGBA reader
    uint16_t m_photometric = 0;
    uint16_t m_compression = 0;
    uint16_t m_sampleFormat = 1;
    // One scan line of the file (of one plane with separate planes), when samples must be rearranged.
    uint8_t* m_scanline = nullptr;
    uint32_t m_extraSamples = 0;

    TiffClientStream m_stream;
    uint16_t m_samplesPerPixel = 1;
    uint16_t m_bitsPerSample = 1;
    uint16_t m_planarConfig = 1;
    bool m_separatePlanes = false;  // several samples, each in planes of its own
    bool m_floatGray = false;
    bool m_useRgbaReader = false;
    bool m_dropExtraSamples = false;
    bool m_invertGray = false;      // min-is-white gray that no min-is-white layout describes
    int m_channels = 0;             // samples kept per pixel

    // Files with separate planes read every kept plane through a libtiff handle of its own (the first
    // through m_tif), a scan line at a time: libtiff then decodes each plane's strips as a stream, and
    // no strip is ever held whole, however large the file claims it to be.
    std::vector<tiff*> m_planeHandles;

    // Tiled files read one row of tiles at a time into a band as wide as the image and one tile high
    // (one band per kept plane with separate planes), from which their scan lines are taken: memory
    // stays at a row of tiles however tall the image, and rows come in any order.
    bool m_tiled = false;
    uint32_t m_tileWidth = 0;
    uint32_t m_tileLength = 0;
    int64_t m_tileBytes = 0;      // one decoded tile (of one plane)
    uint8_t* m_tile = nullptr;
    uint8_t* m_band = nullptr;
    int64_t m_lineBytes = 0;      // a scan line of one band
    int m_bandPlanes = 0;
    int m_bandFirstRow = -1;      // the first image row the band holds; -1 while it holds none
};

class TifEncoder : public FormatEncoder {
public:
    TifEncoder() = default;
    ~TifEncoder() override;

    void Close(bool closeFile) override;
    bool IsBottomUp() const override { return false; }
    // ExtraSamples carries the description's alpha kind.
    bool StoresAssociatedAlpha() const override { return true; }
    int GetAcceptedFormatCount() const override;
    const PixelFormat* GetAcceptedFormats() const override;
    bool Begin() override;
    // Completes the file: libtiff writes the final directory with the strip offsets.
    bool Finish(bool closeFile) override;
    bool WriteRows(const PixelRow& row) override;

    // Writes the Photoshop resource block (tag 34377) with the resolution and guides brought in line
    // with the image written and without its IPTC resources.
    void WritePhotoshopResources();

private:
    tiff* m_tif = nullptr;
    TiffClientStream m_stream;
    uint8_t* m_rowBuffer = nullptr;  // libtiff changes the rows it writes; the caller's row stays intact
    int64_t m_rowBytes = 0;
};
