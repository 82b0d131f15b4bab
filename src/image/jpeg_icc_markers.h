// ICC profiles carried in JPEG APP2 markers ("ICC_PROFILE", chunk number, chunk count, up to 65519
// profile bytes per marker), as the JPEG codec writes and reads them.
// Called on the thread that drives the libjpeg object handed in. WriteJpegIccProfile goes after
// jpeg_start_compress, SetupJpegIccMarkers before jpeg_read_header. ReadJpegIccProfile hands out a
// block allocated with std::malloc that the caller frees with std::free. Failures are results: false
// for a profile too large for 255 markers, and for missing, repeated or inconsistent chunks.
#pragma once

#include <cstdint>

struct jpeg_compress_struct;
struct jpeg_decompress_struct;

// Profile bytes per APP2 marker.
constexpr uint32_t kJpegIccChunkBytes = 65519;
// Markers number their chunks in one byte.
constexpr uint32_t kJpegIccMaxBytes = 255 * kJpegIccChunkBytes;

// Writes ceil(size / 65519) markers (none for size 0). False, writing nothing, when the profile needs
// more than 255 markers.
bool WriteJpegIccProfile(jpeg_compress_struct* compressor, const uint8_t* bytes, uint32_t size);
// Asks libjpeg to keep APP2 markers (up to 0xFFFF bytes each).
void SetupJpegIccMarkers(jpeg_decompress_struct* decompressor);
// Joins the chunks of the kept markers in chunk order. *bytes and *size are null and 0 unless it
// returns true.
bool ReadJpegIccProfile(jpeg_decompress_struct* decompressor, uint8_t** bytes, uint32_t* size);
