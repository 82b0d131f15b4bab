// Encoder settings: process-wide values that the encoders read when they begin a file, and that the
// format preference pages load from the settings store at start-up and store when the user confirms.
// Atomic values: any thread may read them; they are written on the main thread. Stored texts go
// through SetEncoderSettingFromText / GetEncoderSettingText, which share the keys and the parsing
// (locale-free numbers). A stored value out of range, or not a number, leaves the setting unchanged.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/text.h"

// TiffCompressionSetting values.
enum : int32_t {
    kTiffCompressionUnset = -1,  // never loaded: written uncompressed
    kTiffCompressionNone = 0,
    kTiffCompressionLzw = 1,
    kTiffCompressionZip = 2,
    kTiffCompressionJpeg = 3,
};

extern std::atomic<int32_t> JpegQualitySetting;      // 0-100, default 100
extern std::atomic<int32_t> PngCompressionSetting;   // zlib level 0-9, default 1
extern std::atomic<int32_t> TiffCompressionSetting;  // kTiffCompression..., default -1
extern std::atomic<int32_t> TiffJpegQualitySetting;  // 0-100, default 100
extern std::atomic<int32_t> TiffByteOrderSetting;    // 'b' big-endian (default) or 'l' little-endian

// Settings keys.
extern const char kJpegQualityKey[];       // "/Image Formats/JPEG/Quality"
extern const char kPngCompressionKey[];    // "/Image Formats/PNG/Compression"
extern const char kTiffCompressionKey[];   // "/Image Formats/TIFF/Compression": "lzw", "zip", "jpeg"
extern const char kTiffJpegQualityKey[];   // "/Image Formats/TIFF/JpegQuality"
extern const char kTiffByteOrderKey[];     // "/Image Formats/TIFF/ByteOrder": "BE" or other

// Every key above, null-terminated, in this order.
extern const char* const kEncoderSettingKeys[];

// Applies a stored text to the setting of that key (the key with or without its "/Image Formats/"
// prefix, A-Z case ignored). False for an unknown key or a number that is missing or out of range;
// the TIFF compression and byte order texts always apply (unknown texts mean none and little-endian).
bool SetEncoderSettingFromText(const char* key, const char* text);
// The text to store for the setting of that key; empty for an unknown key.
string GetEncoderSettingText(const char* key);
// Puts every setting back to its default.
void ResetEncoderSettings();
