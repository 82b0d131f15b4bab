/*
 * Carries an ICC profile through libjpeg as a series of APP2 markers. Writing cuts the profile
 * into numbered chunks behind a fixed head; reading needs the markers saved by SetupJpegIccMarkers
 * before the header is read, then checks that the set is complete and joins it into one block.
 */
#include "image/jpeg_icc_markers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace {

constexpr int kIccMarker = JPEG_APP0 + 2;
constexpr char kIccHead[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', '\0'};
// Head, chunk number, chunk count.
constexpr unsigned kChunkHeaderBytes = 14;

// The length test comes before the comparison and also guarantees that bytes 12 and 13, the chunk
// number and count, can be read.
bool IsIccMarker(const jpeg_saved_marker_ptr marker)
{
    return marker->marker == kIccMarker && marker->data_length >= kChunkHeaderBytes && marker->data &&
           std::memcmp(marker->data, kIccHead, sizeof kIccHead) == 0;
}

}  // namespace

// Call it after jpeg_start_compress and before the first scanline, the only stretch where libjpeg
// accepts extra markers.
bool WriteJpegIccProfile(jpeg_compress_struct* compressor, const uint8_t* bytes, uint32_t size)
{
    if (!bytes || size == 0)
        return true;
    if (size > kJpegIccMaxBytes)
        return false;
    // Rounds up: two full chunks plus one byte give 3, and the last chunk then has length 1.
    const uint32_t count = (size + kJpegIccChunkBytes - 1) / kJpegIccChunkBytes;
    uint32_t offset = 0;
    for (uint32_t number = 1; number <= count; ++number) {
        const uint32_t length = number < count ? kJpegIccChunkBytes : size - offset;
        jpeg_write_m_header(compressor, kIccMarker, length + kChunkHeaderBytes);
        for (char c : kIccHead)
            jpeg_write_m_byte(compressor, c);
        jpeg_write_m_byte(compressor, int(number));
        jpeg_write_m_byte(compressor, int(count));
        for (uint32_t i = 0; i < length; ++i)
            jpeg_write_m_byte(compressor, bytes[offset + i]);
        offset += length;
    }
    return true;
}

void SetupJpegIccMarkers(jpeg_decompress_struct* decompressor)
{
    // libjpeg discards APP2 markers unless told to save them; 0xFFFF is high enough to keep each
    // one whole.
    jpeg_save_markers(decompressor, kIccMarker, 0xFFFF);
}

// On success the caller owns the block and releases it with std::free; on failure both outputs
// stay null and 0.
bool ReadJpegIccProfile(jpeg_decompress_struct* decompressor, uint8_t** bytes, uint32_t* size)
{
    *bytes = nullptr;
    *size = 0;

    // First pass: every chunk present once, all agreeing on the count.
    unsigned count = 0;
    // Chunk numbers are single bytes starting at 1, so 256 slots cover them and slot 0 stays
    // unused.
    jpeg_saved_marker_ptr chunks[256] = {};
    for (jpeg_saved_marker_ptr marker = decompressor->marker_list; marker; marker = marker->next) {
        if (!IsIccMarker(marker))
            continue;
        const unsigned number = marker->data[12];
        const unsigned markerCount = marker->data[13];
        if (count == 0)
            count = markerCount;
        // A first marker with count 0 is refused here too, since no number can be both at least 1
        // and at most 0.
        if (markerCount != count || number < 1 || number > count || chunks[number])
            return false;
        chunks[number] = marker;
    }
    if (count == 0)
        return false;

    uint64_t total = 0;
    for (unsigned number = 1; number <= count; ++number) {
        if (!chunks[number])
            return false;
        // IsIccMarker accepted only lengths of at least the header, so the subtraction cannot
        // wrap.
        total += chunks[number]->data_length - kChunkHeaderBytes;
    }
    if (total == 0)
        return false;

    uint8_t* joined = static_cast<uint8_t*>(std::malloc(size_t(total)));
    if (!joined)
        return false;
    // Joining by number rather than by list order puts chunks right that the file stores as 2, 1.
    uint8_t* out = joined;
    for (unsigned number = 1; number <= count; ++number) {
        const unsigned length = chunks[number]->data_length - kChunkHeaderBytes;
        std::memcpy(out, chunks[number]->data + kChunkHeaderBytes, length);
        out += length;
    }
    *bytes = joined;
    *size = uint32_t(total);
    return true;
}
