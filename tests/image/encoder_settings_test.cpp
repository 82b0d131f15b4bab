/*
 * Checks the process-wide encoder settings through their defaults, the texts that set them, and
 * the texts they are turned back into. The settings are shared atomics, so each test starts with a
 * SettingsReset that keeps its changes from reaching the next one. Within a test, state carries
 * over from step to step, and later expectations rely on it.
 */
#include "image/encoder_settings.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Must be a named local: a temporary would run its destructor at the end of its own statement,
// leaving the rest of the test without cleanup.
struct SettingsReset {
    SettingsReset() { ResetEncoderSettings(); }
    ~SettingsReset() { ResetEncoderSettings(); }
};

TEST(EncoderSettings, Defaults)
{
    SettingsReset reset;
    EXPECT_EQ(JpegQualitySetting, 100);
    EXPECT_EQ(PngCompressionSetting, 1);
    EXPECT_EQ(TiffCompressionSetting, -1);
    EXPECT_EQ(TiffJpegQualitySetting, 100);
    EXPECT_EQ(TiffByteOrderSetting, 'b');
    // The keys are compared with literals, so changing a constant fails here.
    EXPECT_STREQ(kJpegQualityKey, "/Image Formats/JPEG/Quality");
    EXPECT_STREQ(kPngCompressionKey, "/Image Formats/PNG/Compression");
    EXPECT_STREQ(kTiffCompressionKey, "/Image Formats/TIFF/Compression");
    EXPECT_STREQ(kTiffJpegQualityKey, "/Image Formats/TIFF/JpegQuality");
    EXPECT_STREQ(kTiffByteOrderKey, "/Image Formats/TIFF/ByteOrder");
}

TEST(EncoderSettings, StoredTextsApplyWithinTheirRanges)
{
    SettingsReset reset;
    const struct {
        const char* key;
        const char* text;
        bool applied;
        // A reference, so the check after each call sees the live setting and not its value when
        // the table was built.
        const std::atomic<int32_t>& setting;
        int32_t value;
    } cases[] = {
        {"/Image Formats/JPEG/Quality", "85", true, JpegQualitySetting, 85},
        {"/Image Formats/JPEG/Quality", "101", false, JpegQualitySetting, 85},
        {"/Image Formats/JPEG/Quality", "-1", false, JpegQualitySetting, 85},
        {"/Image Formats/JPEG/Quality", "8x", false, JpegQualitySetting, 85},
        {"/Image Formats/JPEG/Quality", "", false, JpegQualitySetting, 85},
        {"jpeg/quality", "0", true, JpegQualitySetting, 0},
        {"/Image Formats/PNG/Compression", "9", true, PngCompressionSetting, 9},
        {"/Image Formats/PNG/Compression", "10", false, PngCompressionSetting, 9},
        {"/Image Formats/TIFF/JpegQuality", "60", true, TiffJpegQualitySetting, 60},
        {"/Image Formats/TIFF/Compression", "lzw", true, TiffCompressionSetting, 1},
        {"/Image Formats/TIFF/Compression", "zip", true, TiffCompressionSetting, 2},
        {"/Image Formats/TIFF/Compression", "jpeg", true, TiffCompressionSetting, 3},
        {"/Image Formats/TIFF/Compression", "packbits", true, TiffCompressionSetting, 0},
        {"/Image Formats/TIFF/ByteOrder", "LE", true, TiffByteOrderSetting, 'l'},
        {"/Image Formats/TIFF/ByteOrder", "BE", true, TiffByteOrderSetting, 'b'},
        {"/Image Formats/TIFF/ByteOrder", "be", true, TiffByteOrderSetting, 'l'},
        {"/Image Formats/GIF/Whatever", "1", false, JpegQualitySetting, 0},
    };
    // Row order matters because nothing is reset between rows. A refused text must leave the
    // earlier value: "101" returns false and quality stays 85 from the first row. The unknown GIF
    // key likewise expects 0, left by "jpeg/quality". Byte order text is case-sensitive: "be" is
    // accepted but yields 'l', even right after "BE" gave 'b'.
    for (const auto& c : cases) {
        EXPECT_EQ(SetEncoderSettingFromText(c.key, c.text), c.applied) << c.key << "=" << c.text;
        EXPECT_EQ(c.setting.load(), c.value) << c.key << "=" << c.text;
    }
}

TEST(EncoderSettings, TextsToStoreReadBackTheSameSettings)
{
    SettingsReset reset;
    EXPECT_STREQ(GetEncoderSettingText(kTiffCompressionKey), "none");  // never loaded reads as none
    JpegQualitySetting = 77;
    TiffCompressionSetting = kTiffCompressionZip;
    TiffByteOrderSetting = 'l';
    // The key list ends with a null pointer.
    for (const char* const* key = kEncoderSettingKeys; *key; ++key) {
        const string text = GetEncoderSettingText(*key);
        // All five settings are captured, so a key that writes to the wrong setting is caught too.
        const int32_t before[] = {JpegQualitySetting, PngCompressionSetting, TiffCompressionSetting,
                                  TiffJpegQualitySetting, TiffByteOrderSetting};
        EXPECT_TRUE(SetEncoderSettingFromText(*key, text)) << *key;
        const int32_t after[] = {JpegQualitySetting, PngCompressionSetting, TiffCompressionSetting,
                                 TiffJpegQualitySetting, TiffByteOrderSetting};
        // The 5 must match the length of both arrays.
        EXPECT_TRUE(std::equal(before, before + 5, after)) << *key << " = " << text.c_str();
    }
    EXPECT_STREQ(GetEncoderSettingText(kJpegQualityKey), "77");
    EXPECT_STREQ(GetEncoderSettingText(kTiffByteOrderKey), "LE");
    EXPECT_STREQ(GetEncoderSettingText("unknown"), "");
}

}  // namespace
