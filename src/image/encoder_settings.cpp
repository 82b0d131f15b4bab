/*
 * Holds the encoders' process-wide options and converts each one to and from the text kept under
 * its settings key. Reading and writing text both start by resolving the caller's key to an entry
 * of one key table, then branch on which entry came back. Numbers go through a shared
 * range-checked parser, while compression and byte order map to a few fixed words.
 */
#include "image/encoder_settings.h"

#include <charconv>
#include <cstring>

std::atomic<int32_t> JpegQualitySetting{100};
std::atomic<int32_t> PngCompressionSetting{1};
std::atomic<int32_t> TiffCompressionSetting{kTiffCompressionUnset};
std::atomic<int32_t> TiffJpegQualitySetting{100};
std::atomic<int32_t> TiffByteOrderSetting{'b'};

const char kJpegQualityKey[] = "/Image Formats/JPEG/Quality";
const char kPngCompressionKey[] = "/Image Formats/PNG/Compression";
const char kTiffCompressionKey[] = "/Image Formats/TIFF/Compression";
const char kTiffJpegQualityKey[] = "/Image Formats/TIFF/JpegQuality";
const char kTiffByteOrderKey[] = "/Image Formats/TIFF/ByteOrder";

const char* const kEncoderSettingKeys[] = {
    kJpegQualityKey, kPngCompressionKey, kTiffCompressionKey, kTiffJpegQualityKey, kTiffByteOrderKey, nullptr,
};

namespace {

// Every key in the table must begin with this text, because the lookup skips its length without
// checking.
const char kKeyPrefix[] = "/Image Formats/";

// The full key that `key` names, or null.
const char* FindKey(const char* key)
{
    if (!key)
        return nullptr;
    // `sizeof` counts the terminating null, hence the minus one: 15 characters are skipped,
    // leaving "JPEG/Quality" for the first key.
    const size_t prefixLength = sizeof kKeyPrefix - 1;
    for (const char* const* full = kEncoderSettingKeys; *full; ++full) {
        if (StrCompareNoCase(key, *full) == 0 || StrCompareNoCase(key, *full + prefixLength) == 0)
            return *full;
    }
    return nullptr;
}

// The setting is written only after all checks pass, so a failure keeps the old value.
bool StoreNumber(std::atomic<int32_t>& setting, const char* text, int lowest, int highest)
{
    if (!text)
        return false;
    const char* end = text + std::strlen(text);
    int value = 0;
    const auto parsed = std::from_chars(text, end, value);
    // `from_chars` stops at the first character it can't use, so "85%" parses as 85 but is refused
    // because the end isn't reached. Empty text and numbers too big for an int fail through `ec`.
    if (parsed.ec != std::errc() || parsed.ptr != end || value < lowest || value > highest)
        return false;
    setting = value;
    return true;
}

const char* CompressionText(int32_t compression)
{
    switch (compression) {
    case kTiffCompressionLzw:
        return "lzw";
    case kTiffCompressionZip:
        return "zip";
    case kTiffCompressionJpeg:
        return "jpeg";
    // Unset (-1) also becomes "none", so storing and reloading it yields 0.
    default:
        return "none";
    }
}

}  // namespace

bool SetEncoderSettingFromText(const char* key, const char* text)
{
    const char* full = FindKey(key);
    if (!full)
        return false;
    // Comparing addresses is enough, since `FindKey` returns the table's own pointers.
    if (full == kJpegQualityKey)
        return StoreNumber(JpegQualitySetting, text, 0, 100);
    if (full == kPngCompressionKey)
        return StoreNumber(PngCompressionSetting, text, 0, 9);
    if (full == kTiffJpegQualityKey)
        return StoreNumber(TiffJpegQualitySetting, text, 0, 100);
    const string value(text);
    if (full == kTiffCompressionKey) {
        int32_t compression = kTiffCompressionNone;
        if (value == "lzw")
            compression = kTiffCompressionLzw;
        else if (value == "zip")
            compression = kTiffCompressionZip;
        else if (value == "jpeg")
            compression = kTiffCompressionJpeg;
        TiffCompressionSetting = compression;
        return true;
    }
    // Byte order is what remains after the other keys, so a key added to the table needs its own
    // branch above, here and in `GetEncoderSettingText`.
    TiffByteOrderSetting = value == "BE" ? 'b' : 'l';
    return true;
}

string GetEncoderSettingText(const char* key)
{
    const char* full = FindKey(key);
    if (!full)
        return string();
    if (full == kJpegQualityKey)
        return string(JpegQualitySetting.load());
    if (full == kPngCompressionKey)
        return string(PngCompressionSetting.load());
    if (full == kTiffJpegQualityKey)
        return string(TiffJpegQualitySetting.load());
    if (full == kTiffCompressionKey)
        return string(CompressionText(TiffCompressionSetting.load()));
    return string(TiffByteOrderSetting.load() == 'b' ? "BE" : "LE");
}

// These values repeat the initializers at the top and must change with them.
void ResetEncoderSettings()
{
    JpegQualitySetting = 100;
    PngCompressionSetting = 1;
    TiffCompressionSetting = kTiffCompressionUnset;
    TiffJpegQualitySetting = 100;
    TiffByteOrderSetting = 'b';
}
