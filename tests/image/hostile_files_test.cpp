// Files that claim far more image than they hold, and files that inflate far beyond their size: every
// codec, reached the way a file on disk reaches the library (probe, open, every row), either reads them
// or refuses them with its own message, and never lets a few hundred bytes cost gigabytes.
// The decoding runs in a child process that measures itself (support/child_peak_memory.h). The bound
// is on the rise of the peak across the decode, not on absolute sizes: under AddressSanitizer the
// shadow memory and the test program itself make absolute resident sizes meaningless.

#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_codec.h"
#include "foundation/disk_file.h"
#include "image/codec_messages.h"
#include "image/codec_registry.h"
#include "support/child_peak_memory.h"
#include "support/test_support.h"

namespace {

using fake::HookRecorder;
using testsupport::ChildMeasure;
using testsupport::MeasureInChild;
using testsupport::TempDir;

constexpr int64_t kMiB = int64_t(1) << 20;
constexpr int64_t kPeakBound = 64 * kMiB;

const std::string kHostileDir = std::string(MAGNORA_IMAGE_TEST_DATA) + "/hostile/";

// What a decode of the file came to: the first error the codec reported, or what stopped it when it
// reported none; "read N rows" when every row came, followed by the first warning if there was one.
std::string DecodeAsAFileGoes(const std::string& path)
{
    UnregisterCodecs();
    RegisterImageCodecs();
    HookRecorder hooks;
    std::string outcome;
    {
        DiskFileReader input(path);
        FormatDecoder* decoder = input.Get() ? OpenDecoderForFile(input.Get()) : nullptr;
        if (!decoder) {
            outcome = "no codec claims the file";
        } else if (!decoder->StartDecoding()) {
            outcome = "cannot start decoding";
        } else {
            PixelRow row(*decoder->GetImageInfo());
            const int height = decoder->GetImageInfo()->GetHeight();
            int y = 0;
            while (y < height && decoder->ReadLine(row))
                ++y;
            outcome = y == height ? "read " + std::to_string(y) + " rows" : "stopped at row " + std::to_string(y);
        }
        DeleteDecoder(&decoder);
    }
    UnregisterCodecs();
    if (!HookRecorder::Errors().empty())
        return HookRecorder::Errors().front();
    return HookRecorder::Warnings().empty() ? outcome : outcome + "; warned: " + HookRecorder::Warnings().front();
}

ChildMeasure DecodeInChild(const std::string& path)
{
    const ChildMeasure measure = MeasureInChild([&] { return DecodeAsAFileGoes(path); });
    std::printf("%s: \"%s\", peak resident rise %.1f MiB, peak heap rise %.1f MiB, %.2f s of processor\n",
                path.substr(path.rfind('/') + 1).c_str(), measure.text.c_str(), double(measure.peakRssRise) / kMiB,
                double(measure.peakHeapRise) / kMiB, measure.cpuSeconds);
    return measure;
}

void ExpectBoundedMemory(const ChildMeasure& measure)
{
    ASSERT_TRUE(measure.finished) << "the decode was ended by signal " << measure.signal;
    EXPECT_GE(measure.peakRssRise, 0);
    EXPECT_LT(measure.peakRssRise, kPeakBound);
    // Blocks granted but never touched do not show in the resident size; the heap's own count sees them.
    EXPECT_LT(measure.peakHeapRise, kPeakBound);
}

struct HostileCase {
    const char* file;     // made by data/hostile/make_hostile_files.py
    const char* outcome;  // the codec's own refusal, as DecodeAsAFileGoes puts it
};

TEST(HostileFiles, FilesClaimingHugeSizesEndWithTheCodecsOwnMessageInBoundedMemory)
{
    const HostileCase cases[] = {
        {"png_100000x100000.png", "Not enough image data"},
        {"bmp_65535x65535.bmp", kFileTruncated},
        {"tga_65535x65535.tga", kFileTruncated},
        {"tiff_1e6x1e6_one_strip.tif", "Read error on strip 0; got 370 bytes, expected 1000000"},
        {"tiff_1e6x1e6_strip_table_cut.tif", "IO error during reading of \"StripOffsets\""},
        {"tiff_1e6x1e6_no_strips.tif", "TIFF directory is missing required \"StripOffsets\" field"},
        {"tiff_1e6x1e6_planar.tif",
         "Not enough data for scanline 0, expected a request for at most 256 bytes, got a request for 1000000 bytes"},
        // Tiles that claim more than the file holds size no row of tiles.
        {"tiff_1e6x1e6_tiled.tif", kFileTruncated},
        {"tiff_ycbcr_50000x50000.tif", kFileTruncated},
        // A cut JPEG reads on as far as it goes, but not one far shorter than a bit per block.
        {"jpeg_65500x65500.jpg", kFileTruncated},
        {"psd_30000x30000.psd", kFileTruncated},
        {"gif_frame_65535x65535_on_10x10.gif", "GIF frame is far larger than its image data can fill"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kHostileDir + c.file;
        ASSERT_LT(testsupport::ReadFileBytes(path).size(), 1024u);
        const ChildMeasure measure = DecodeInChild(path);
        ExpectBoundedMemory(measure);
        EXPECT_EQ(measure.text, c.outcome);
    }
}

// ---- Decompression bombs ---------------------------------------------------------------------------

// Appends a PNG chunk with its length and check sum.
void AppendChunk(std::string& png, const char* type, const std::string& body)
{
    const uint32_t length = uint32_t(body.size());
    const unsigned char big[4] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
    png.append(reinterpret_cast<const char*>(big), 4);
    const std::string typed = std::string(type, 4) + body;
    png += typed;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
    const unsigned char sum[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    png.append(reinterpret_cast<const char*>(sum), 4);
}

// A flat 2-bit gray PNG of side x side pixels, its rows deflated one at a time at the densest level.
std::string FlatPng(uint32_t side)
{
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    for (uint32_t v : {side, side})
        header += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    header += {2, 0, 0, 0, 0};
    AppendChunk(png, "IHDR", header);

    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    const std::vector<uint8_t> row(1 + (side * 2 + 7) / 8, 0);
    std::string data;
    std::vector<uint8_t> out(1 << 16);
    for (uint32_t y = 0; y <= side; ++y) {
        const bool last = y == side;
        z.next_in = const_cast<Bytef*>(row.data());
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            data.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    AppendChunk(png, "IDAT", data);
    AppendChunk(png, "IEND", "");
    return png;
}

// A flat 8-bit TIFF whose every plane is one deflated strip of the whole image, or deflated tiles of
// tileSide x tileSide pixels when tileSide is not 0.
void WriteFlatTiff(const std::string& path, uint32_t side, uint16_t samples, uint16_t planar, uint32_t tileSide = 0)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 9);
    const int perRow = planar == PLANARCONFIG_SEPARATE ? 1 : samples;
    if (tileSide != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, tileSide);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, tileSide);
        const std::vector<uint8_t> tile(size_t(tileSide) * tileSide * perRow, 0x80);
        for (uint32_t t = 0; t < TIFFNumberOfTiles(tif); ++t)
            ASSERT_EQ(TIFFWriteEncodedTile(tif, t, const_cast<uint8_t*>(tile.data()), tmsize_t(tile.size())),
                      tmsize_t(tile.size()));
        TIFFClose(tif);
        return;
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
    std::vector<uint8_t> row(size_t(side) * perRow, 0x80);
    for (uint16_t s = 0; s < (planar == PLANARCONFIG_SEPARATE ? samples : 1); ++s) {
        for (uint32_t y = 0; y < side; ++y)
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, s), 1);
    }
    TIFFClose(tif);
}

TEST(HostileFiles, DecompressionBombsReadInBoundedMemory)
{
    TempDir dir;
    const std::string png = dir.File("flat_20000.png");
    testsupport::WriteFileBytes(png, FlatPng(20000));
    const std::string tiff = dir.File("flat_10000.tif");
    WriteFlatTiff(tiff, 10000, 1, PLANARCONFIG_CONTIG);
    const std::string planar = dir.File("flat_planar_6000.tif");
    WriteFlatTiff(planar, 6000, 3, PLANARCONFIG_SEPARATE);
    // Read a row of tiles at a time: the whole image would take 144 MB.
    const std::string tiled = dir.File("flat_tiled_planar_6000.tif");
    WriteFlatTiff(tiled, 6000, 3, PLANARCONFIG_SEPARATE, 1024);

    const struct {
        std::string path;
        int64_t inflated;  // bytes of samples the file unpacks to
        int rows;
    } cases[] = {
        {png, int64_t(20000) * 5000, 20000},
        {tiff, int64_t(10000) * 10000, 10000},
        {planar, int64_t(6000) * 6000 * 3, 6000},
        {tiled, int64_t(6000) * 6000 * 3, 6000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const int64_t size = int64_t(testsupport::ReadFileBytes(c.path).size());
        ASSERT_GT(c.inflated / size, 900) << "not a bomb: " << size << " bytes";
        const ChildMeasure measure = DecodeInChild(c.path);
        ExpectBoundedMemory(measure);
        EXPECT_EQ(measure.text, "read " + std::to_string(c.rows) + " rows");
    }
}

}  // namespace
