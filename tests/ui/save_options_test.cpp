// The save options: stored values as they load, the panels and the "%s Options" dialog, and the
// stored options reaching the files the job runner writes, judged by identify, tiffdump and the PNG's
// own deflate stream.
#include "ui/save_options.h"

#include "appframe/settings_store.h"
#include "image/encoder_settings.h"
#include "image/image_info.h"
#include "image/pixel_format.h"
#include "support/test_support.h"
#include "support/window_test.h"

#include <wx/checkbox.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <string>

#ifndef MAGNORA_JOB_TOOL
#error "MAGNORA_JOB_TOOL names the runner program"
#endif

namespace {

using testsupport::ModalDialogScript;
using testsupport::RunWhenShown;

// The result of the read is dropped, so a key that was never written comes back as empty text; the
// TIFF quality check below reads that as "not stored".
wxString SharedText(const char* key)
{
    wxString text;
    ReadSharedString(key, text, wxString());
    return text;
}

// The encoder settings are process-wide atomics and the save-options cache outlives a dialog, so
// both are reset before each test; a value left by one test would otherwise pass for a loaded one
// in the next.
class SaveOptionsTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ResetEncoderSettings();
        ResetSaveOptionsCache();
    }
    void TearDown() override
    {
        // The source a test installs captures a local of its body by reference. That local is gone
        // by now, so the source is dropped before the window teardown can ask for the key.
        SetShiftKeySource(nullptr);
        WindowTest::TearDown();
    }
};

// Each row stores one text, loads it and compares the atomic. A number out of range is ignored,
// not clamped: PNG "10" gives 1 rather than 9, and JPEG "-1" gives 100 rather than 0. Words match
// in either case, while an unknown compression becomes None and an unknown byte order 'l'.
TEST_F(SaveOptionsTest, StoredValuesLoadOrAreIgnored)
{
    const struct {
        const char* key;
        const char* stored;
        const std::atomic<int32_t>* setting;
        int32_t expected;
    } cases[] = {
        {kJpegQualityKey, "150", &JpegQualitySetting, 100},
        {kJpegQualityKey, "-1", &JpegQualitySetting, 100},
        {kJpegQualityKey, "abc", &JpegQualitySetting, 100},
        {kJpegQualityKey, "0", &JpegQualitySetting, 0},
        {kJpegQualityKey, "50", &JpegQualitySetting, 50},
        {kPngCompressionKey, "10", &PngCompressionSetting, 1},
        {kPngCompressionKey, "9", &PngCompressionSetting, 9},
        {kTiffCompressionKey, "LZW", &TiffCompressionSetting, kTiffCompressionLzw},
        {kTiffCompressionKey, "zip", &TiffCompressionSetting, kTiffCompressionZip},
        {kTiffCompressionKey, "Jpeg", &TiffCompressionSetting, kTiffCompressionJpeg},
        {kTiffCompressionKey, "foo", &TiffCompressionSetting, kTiffCompressionNone},
        {kTiffJpegQualityKey, "101", &TiffJpegQualitySetting, 100},
        {kTiffJpegQualityKey, "75", &TiffJpegQualitySetting, 75},
        {kTiffByteOrderKey, "be", &TiffByteOrderSetting, 'b'},
        {kTiffByteOrderKey, "LE", &TiffByteOrderSetting, 'l'},
        {kTiffByteOrderKey, "other", &TiffByteOrderSetting, 'l'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
        // Without the reset, a row whose text is ignored would keep the number of the row before
        // it, such as 9 after the PNG rows.
        ResetEncoderSettings();
        WriteSharedString(c.key, c.stored);
        LoadFormatSettings();
        EXPECT_EQ(c.setting->load(), c.expected);
        // Empties the store and lets go of it, so the next row loads its own key alone and the
        // check after the loop really finds no keys.
        GetSharedConfig()->DeleteAll();
        ReleaseSharedConfig();
    }
    // Unset is a value apart from None: the text "foo" loads as None, but with no key at all the
    // setting stays Unset.
    ResetEncoderSettings();
    LoadFormatSettings();
    EXPECT_EQ(TiffCompressionSetting.load(), kTiffCompressionUnset) << "absent keys leave the settings";
}

TEST_F(SaveOptionsTest, FormatsWithoutOptionsShowNothing)
{
    // The script would answer Cancel, which makes the call return false. True for these formats
    // together with no entered dialog therefore shows that none was opened; "JPG" then proves that
    // the script does work and that the format's case does not matter.
    ModalDialogScript script([](wxDialog*) { return static_cast<int>(wxID_CANCEL); });
    for (const char* format : {"bmp", "tga", "gif"})
        EXPECT_TRUE(ShowSaveOptionsDialog(frame(), format, true, nullptr)) << format;
    EXPECT_EQ(script.entered(), 0);
    EXPECT_FALSE(ShowSaveOptionsDialog(frame(), "JPG", true, nullptr)) << "Cancel";
    EXPECT_EQ(script.entered(), 1);
}

// Three saves with one flag: hidden while the flag is 1 and Shift is up, shown with Shift held,
// and shown without Shift once the box has been cleared and 0 stored.
TEST_F(SaveOptionsTest, ShiftOnlyFlagHidesTheDialogUntilShiftIsHeld)
{
    WriteSharedInt("/HiddenDialogs/SaveOptions", 1);
    bool shift = false;
    SetShiftKeySource([&shift] { return shift; });
    int shown = 0;
    ModalDialogScript script([&shown](wxDialog* shown_dialog) {
        ++shown;
        auto* dialog = static_cast<qmSavePrefsDialog*>(shown_dialog);
        // The comparison is made now and captured by value, because the callback runs later. The
        // first dialog must show the box ticked (flag 1), the second one cleared (flag 0).
        RunWhenShown(dialog, [dialog, first = shown == 1] {
            EXPECT_EQ(dialog->GetShiftOnlyCheckBox()->GetValue(), first) << "the box shows the stored flag";
            dialog->GetShiftOnlyCheckBox()->SetValue(false);
            testsupport::SendButtonClick(wxDynamicCast(dialog->FindWindow(wxID_OK), wxButton));
        });
        // The script gives no answer of its own, so the dialog ends through the OK click and
        // stores its values on the way.
        return static_cast<int>(wxID_NONE);
    });
    EXPECT_TRUE(ShowSaveOptionsDialog(frame(), "jpg", false, nullptr));
    EXPECT_EQ(shown, 0);
    shift = true;
    EXPECT_TRUE(ShowSaveOptionsDialog(frame(), "jpg", false, nullptr));
    EXPECT_EQ(shown, 1);
    int stored = -1;
    EXPECT_TRUE(ReadSharedInt("/HiddenDialogs/SaveOptions", stored));
    EXPECT_EQ(stored, 0);
    shift = false;
    EXPECT_TRUE(ShowSaveOptionsDialog(frame(), "jpg", false, nullptr));
    EXPECT_EQ(shown, 2) << "shown on every later save";
}

TEST_F(SaveOptionsTest, TiffOfAnImageWithAlphaOffersZipForJpeg)
{
    // JPEG is the current setting, but a BGRA image has alpha, so the panel has to disable that
    // choice and select ZIP in its place.
    TiffCompressionSetting = kTiffCompressionJpeg;
    qm::BasicImageInfo image;
    image.SetSizeAndFormat(10, 10, PixelFormat(PixelLayoutBGRA8));
    qmSavePrefsDialog dialog(frame(), "TIF", true, &image);
    auto* panel = static_cast<qmTiffPrefsPanel*>(dialog.GetPanel());
    testsupport::PumpPending();
    EXPECT_FALSE(panel->GetCompressionButton(kTiffCompressionJpeg)->IsEnabled());
    EXPECT_TRUE(panel->GetCompressionButton(kTiffCompressionZip)->GetValue());
    EXPECT_FALSE(panel->GetQualitySlider()->IsEnabled());
    EXPECT_EQ(dialog.GetShiftOnlyCheckBox(), nullptr) << "forced";
    // Called directly, as the dialog is never shown. The replacement choice is what gets stored,
    // so ZIP also overwrites the JPEG setting itself.
    dialog.TransferDataFromWindow();
    EXPECT_EQ(SharedText(kTiffCompressionKey), "zip");
    EXPECT_EQ(TiffCompressionSetting.load(), kTiffCompressionZip);
}

TEST_F(SaveOptionsTest, TiffQualityIsStoredOnlyWithJpeg)
{
    auto* panel = qmTiffPrefsPanel::Create(frame(), nullptr);
    testsupport::PumpPending();
    EXPECT_TRUE(panel->GetCompressionButton(kTiffCompressionNone)->GetValue()) << "never set: None";
    // Sends the radio button's event with no real mouse press; the loop over the four buttons
    // below then checks that exactly one of them is on.
    auto click = [panel](int index) {
        wxRadioButton* button = panel->GetCompressionButton(index);
        testsupport::SendCommandEvent(button, wxEVT_RADIOBUTTON, 1);
    };
    click(kTiffCompressionJpeg);
    EXPECT_TRUE(panel->GetQualitySlider()->IsEnabled());
    // The 40 is set while JPEG is chosen and then outlives the change to LZW: the first save
    // leaves the quality unstored and its setting at 100, and the last one, back on JPEG, writes
    // 40.
    panel->GetQualitySlider()->GetSlider()->SetValue(40);
    click(kTiffCompressionLzw);
    EXPECT_FALSE(panel->GetQualitySlider()->IsEnabled());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel->GetCompressionButton(i)->GetValue(), i == kTiffCompressionLzw) << i;
    panel->GetByteOrderBox()->SetSelection(0);
    panel->SaveSettings();
    EXPECT_EQ(SharedText(kTiffCompressionKey), "lzw");
    EXPECT_EQ(SharedText(kTiffJpegQualityKey), "") << "not JPEG: the quality stays unstored";
    EXPECT_EQ(TiffJpegQualitySetting.load(), 100);
    EXPECT_EQ(SharedText(kTiffByteOrderKey), "LE");
    EXPECT_EQ(TiffByteOrderSetting.load(), 'l');
    click(kTiffCompressionNone);
    panel->SaveSettings();
    EXPECT_EQ(SharedText(kTiffCompressionKey), "none") << "the stored text is never the translated label";
    click(kTiffCompressionJpeg);
    panel->SaveSettings();
    EXPECT_EQ(SharedText(kTiffJpegQualityKey), "40");
}

TEST_F(SaveOptionsTest, SlidersShowTheirValueAndTicks)
{
    qmSlider* quality = CreateQualitySlider(frame(), 30, true);
    qmSlider* compression = CreateCompressionSlider(frame(), 4);
    EXPECT_EQ(quality->GetSlider()->GetTickFreq(), 5);
    EXPECT_EQ(compression->GetSlider()->GetTickFreq(), 1);
    EXPECT_EQ(quality->GetValueLabel()->GetLabel(), "30");
    quality->GetSlider()->SetValue(77);
    // Setting a wxSlider's value from code raises no event, so the one that makes the label follow
    // is sent by hand.
    testsupport::SendCommandEvent(quality->GetSlider(), wxEVT_SLIDER, 77);
    EXPECT_EQ(quality->GetValueLabel()->GetLabel(), "77");
    EXPECT_EQ(quality->GetValue(), 77);
}

TEST_F(SaveOptionsTest, JpegAndPngPanelsStoreOnlyChangedValues)
{
    auto* jpeg = qmJpegPrefsPanel::Create(frame());
    jpeg->SaveSettings();
    int stored = -1;
    EXPECT_FALSE(ReadSharedInt(kJpegQualityKey, stored)) << "unchanged: nothing written";
    jpeg->GetSlider()->GetSlider()->SetValue(50);
    jpeg->SaveSettings();
    EXPECT_TRUE(ReadSharedInt(kJpegQualityKey, stored));
    EXPECT_EQ(stored, 50);
    EXPECT_EQ(JpegQualitySetting.load(), 50);
    auto* png = qmPngPrefsPanel::Create(frame());
    // Zero is a valid level and must not be taken for "no value": it differs from the reset level
    // of 1, so it counts as changed and is written.
    png->GetSlider()->GetSlider()->SetValue(0);
    png->SaveSettings();
    EXPECT_TRUE(ReadSharedInt(kPngCompressionKey, stored));
    EXPECT_EQ(stored, 0);
}

// ---- Through the job runner, with the options in the shared settings --------------------------------

class StoredOptionsJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // its source picture.
        ASSERT_EQ(testsupport::RunTool({"convert", "-size", "40x30", "gradient:red-blue", "-depth", "8", Source()}).exitCode, 0);
    }
    std::string Source() const { return m_dir.File("source.png"); }
    // Doubles the 40 x 30 source in the runner's own process, so a setting can reach the output
    // through the stored configuration alone, not through this process's atomics. The path is
    // returned even if the runner fails, since the check is not a fatal one.
    std::string Run(const std::string& name)
    {
        const std::string output = m_dir.File(name);
        const auto result = testsupport::RunTool({MAGNORA_JOB_TOOL, "-i", Source(), "-w", "200%", "-m", "nn", "-o", output, "-ow"});
        EXPECT_EQ(result.exitCode, 0) << result.out;
        return output;
    }
    testsupport::TempDir m_dir;
    // The settings written by a test and those read by the runner meet in this configuration home,
    // which lasts as long as the fixture.
    testsupport::ScopedConfigHome m_config;
};

TEST_F(StoredOptionsJob, JpegQuality)
{
    WriteSharedInt(kJpegQualityKey, 50);
    const auto identify = testsupport::RunTool({"identify", "-format", "%Q", Run("out.jpg")});
    EXPECT_EQ(identify.out, "50");
}

TEST_F(StoredOptionsJob, TiffCompressionAndByteOrder)
{
    const struct {
        const char* stored;
        const char* scheme;
    } cases[] = {{"LZW", "LZW"}, {"zip", "Deflate"}, {"jpeg", "JPEG"}, {"none", "None"}};
    WriteSharedString(kTiffByteOrderKey, "LE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteSharedString(kTiffCompressionKey, c.stored);
        // The stored text is part of the name, so each case is judged on a file of its own.
        const std::string out = Run(std::string("out-") + c.stored + ".tif");
        const auto info = testsupport::RunTool({"tiffinfo", out});
        const size_t line = info.out.find("Compression Scheme: ");
        ASSERT_NE(line, std::string::npos) << info.out;
        // The label is 20 characters long, so the scheme runs from line + 20 up to the line's end:
        // with the label at 50 and the newline at 73, 73 - 50 - 20 = 3 characters, "LZW".
        EXPECT_EQ(info.out.substr(line + 20, info.out.find('\n', line) - line - 20), c.scheme);
        const auto dump = testsupport::RunTool({"tiffdump", out});
        EXPECT_NE(dump.out.find("little-endian"), std::string::npos) << dump.out;
    }
    WriteSharedString(kTiffByteOrderKey, "BE");
    const auto dump = testsupport::RunTool({"tiffdump", Run("big.tif")});
    EXPECT_NE(dump.out.find("big-endian"), std::string::npos) << dump.out;
}

// The deflate block types of a PNG's image data: 0 stored, 1 fixed, 2 dynamic, for the first block.
int FirstDeflateBlockType(const std::string& png)
{
    std::string idat;
    // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, its data
    // and a 4-byte CRC, so a length of 258 moves on by 270.
    for (size_t at = 8; at + 8 <= png.size();) {
        // The length is big-endian. The uint8_t casts come first because a plain char may be
        // signed, and a byte of 0x80 or more would then spread ones over the higher bits.
        const uint32_t length = (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                                (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
        // One zlib stream may be split over several IDAT chunks, so their data is joined before it
        // is looked at.
        if (png.compare(at + 4, 4, "IDAT") == 0)
            idat += png.substr(at + 8, length);
        at += 12 + length;
    }
    // Two bytes of zlib header and the first deflate byte are needed; -1 matches none of the block
    // types.
    if (idat.size() < 3)
        return -1;
    // Bit 0 marks the last block and the next two bits hold the type: 0x01 gives 0 (stored), 0x05
    // gives 2 (dynamic).
    return (uint8_t(idat[2]) >> 1) & 3;
}

TEST_F(StoredOptionsJob, PngLevelZeroWritesStoredBlocks)
{
    WriteSharedInt(kPngCompressionKey, 0);
    const std::string stored = testsupport::ReadFileBytes(Run("level0.png"));
    EXPECT_EQ(FirstDeflateBlockType(stored), 0);
    WriteSharedInt(kPngCompressionKey, 9);
    const std::string packed = testsupport::ReadFileBytes(Run("level9.png"));
    EXPECT_NE(FirstDeflateBlockType(packed), 0);
    // Both files hold the same enlarged picture, so the difference in size comes from the
    // compression level.
    EXPECT_LT(packed.size(), stored.size());
    EXPECT_EQ(testsupport::RunTool({"identify", m_dir.File("level0.png")}).exitCode, 0) << "a valid file";
}

}  // namespace
