// The source image's information panel: the cases of the main window's documents as a table, the units
// it keeps from one document to the next, a file beyond 4 GB, and the example photograph opened as a
// file, read back against what ImageMagick's identify reports about it.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "appframe/file_size_text.h"
#include "appframe/image_app/image_app.h"
#include "documents/source_image.h"
#include "foundation/number_format.h"
#include "image/codec_registry.h"
#include "image/image_info.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/original_view.h"

namespace {

// Hands image descriptions to qmOriginalView and compares the panel's label texts, visibility and
// enabled state with expected values. The table, the unit test and the locale test use invented
// descriptions, while OriginalFileTest opens real files and takes the expected figures from
// identify. MakePanel must come first in a test, because SetImageInfo is called on the view it
// creates. The units remembered by the application object are shared by all tests, so SetUp resets
// them and the table sets them again for each case.
constexpr int64_t kGiB = int64_t(1) << 30;

// One resolution serves both directions, so the printed width and height in the tests come from
// the same divisor.
qm::BasicImageInfo Description(int width, int height, int layout, double ppi)
{
    qm::BasicImageInfo info;
    info.Set(width, height, PixelFormat(layout), ppi, ppi);
    return info;
}

class OriginalPanelTest : public testsupport::WindowTest {
protected:
    // Dereferences the cast unchecked; SetUp has already asserted that it succeeds.
    static qmImageApp& App() { return *dynamic_cast<qmImageApp*>(wxTheApp); }
    void SetUp() override
    {
        WindowTest::SetUp();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so App() is not
        // reached there with an application of another type.
        ASSERT_NE(dynamic_cast<qmImageApp*>(wxTheApp), nullptr);
        App().SetSizeUnit(UnitPixels);
        App().SetResolutionUnit(UnitPixelsPerInch);
    }
    qmOriginalPanel* MakePanel(bool withFrame = true)
    {
        // Replaces any earlier view. The returned panel is a child of the frame, which is why the
        // table destroys it itself.
        m_view = std::make_unique<qmOriginalView>(frame(), withFrame);
        return m_view->GetPanel();
    }
    std::unique_ptr<qmOriginalView> m_view;
};

// One call of SetImageInfo with the state around it, followed by the expected labels. A withInfo
// of false passes null, the call for no single document.
struct PanelCase {
    const char* name;
    UnitGroup entryGroup;
    bool withInfo;
    // With a description, 0 leaves out the second figure: "Size: 17.17 MB" without a slash.
    int64_t fileSize;
    bool showSize;
    SizeUnit sizeUnit;
    SizeUnit resUnit;
    // Put into the application object before the panel is made; it counts when sizeUnit is percent
    // or none.
    SizeUnit rememberedSize;
    const char* sizeLine;  // null: the line is hidden
    const char* mode;
    const char* dimensions;
    const char* resolution;
    bool resolutionShown;
    bool enabled;
};

TEST_F(OriginalPanelTest, DocumentsAsTheMainWindowHandsThemOver)
{
    // All cases share one image: 3000 x 2000 x 3 bytes = 18000000, divided by 1048576 gives 17.17
    // MB. At 300 ppi it prints 10 x 6.67 inch, or 254 x 169.33 mm, and 300 / 2.54 = 118.11
    // pixels/cm.
    const PanelCase kCases[] = {
        {"no single document", GroupPixelAndLength, false, 0, true, UnitNone, UnitNone, UnitPixels,
         "Size: - / -", "", "- x - inch", "-", true, false},
        {"in inch", GroupPixelAndLength, true, 5000000, true, UnitInch, UnitPixelsPerInch, UnitPixels,
         "Size: 17.17 MB / 4.77 MB", "RGB/8", "10 x 6.67 inch", "300 pixels/inch", true, true},
        {"in pixels", GroupPixelAndLength, true, 5000000, true, UnitPixels, UnitPixelsPerInch, UnitInch,
         "Size: 17.17 MB / 4.77 MB", "RGB/8", "3000 x 2000 pixels", "300 pixels/inch", true, true},
        {"a host image has no file", GroupPixelAndLength, true, 0, true, UnitPixels, UnitPixelsPerInch, UnitInch,
         "Size: 17.17 MB", "RGB/8", "3000 x 2000 pixels", "300 pixels/inch", true, true},
        {"a file beyond 4 GB", GroupPixelAndLength, true, 5 * kGiB, true, UnitPixels, UnitPixelsPerInch,
         UnitInch, "Size: 17.17 MB / 5 GB", "RGB/8", "3000 x 2000 pixels", "300 pixels/inch", true, true},
        {"sizes not shown", GroupPixelAndLength, true, 5000000, false, UnitPixels, UnitPixelsPerInch, UnitInch,
         nullptr, "", "3000 x 2000 pixels", "300 pixels/inch", true, true},
        {"percent stands for the remembered unit", GroupPixelAndLength, true, 0, true, UnitPixelPercent,
         UnitResolutionPercent, UnitMillimetre, "Size: 17.17 MB", "RGB/8", "254 x 169.33 mm", "300 pixels/inch",
         true, true},
        {"no unit stands for the remembered unit", GroupPixelAndLength, true, 0, true, UnitNone, UnitPixelsPerCm,
         UnitCentimetre, "Size: 17.17 MB", "RGB/8", "25.4 x 16.93 cm", "118.11 pixels/cm", true, true},
        {"pixels only: a remembered inch is ignored", GroupPixel, true, 0, true, UnitNone, UnitNone, UnitInch,
         "Size: 17.17 MB", "RGB/8", "3000 x 2000 pixels", "300 pixels/inch", false, true},
        {"pixels only: inch asked for is ignored", GroupPixel, true, 0, true, UnitInch, UnitNone, UnitInch,
         "Size: 17.17 MB", "RGB/8", "3000 x 2000 pixels", "300 pixels/inch", false, true},
        {"a remembered unit that is no size unit", GroupPixelAndLength, true, 0, true, UnitNone, UnitNone,
         SizeUnit(99), "Size: 17.17 MB", "RGB/8", "10 x 6.67 inch", "300 pixels/inch", true, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The unit group and the remembered units are in place before the panel is built, so each
        // case starts from its own state and not from the previous one's.
        SetUnitChoiceGroup(c.entryGroup);
        App().SetSizeUnit(c.rememberedSize);
        App().SetResolutionUnit(UnitPixelsPerInch);
        qmOriginalPanel* panel = MakePanel();
        const qm::BasicImageInfo info = Description(3000, 2000, PixelLayoutRGB8, 300);
        m_view->SetImageInfo(c.withInfo ? &info : nullptr, c.fileSize, c.showSize, c.sizeUnit, c.resUnit);

        EXPECT_EQ(panel->GetSizeText()->IsShown(), c.sizeLine != nullptr);
        if (c.sizeLine) {
            EXPECT_EQ(panel->GetSizeText()->GetLabel(), c.sizeLine);
        }
        EXPECT_EQ(panel->GetModeText()->GetLabel(), c.mode);
        EXPECT_EQ(panel->GetDimensionsText()->GetLabel(), c.dimensions);
        // The text is compared even where the line is hidden: the pixels-only cases expect "300
        // pixels/inch" in a label that is not shown.
        EXPECT_EQ(panel->GetResolutionText()->GetLabel(), c.resolution);
        EXPECT_EQ(panel->GetResolutionText()->IsShown(), c.resolutionShown);
        EXPECT_EQ(panel->IsEnabled(), c.enabled);
        // Panel and view are made anew for each case, because the panel keeps its last units and
        // would carry them into the next.
        panel->Destroy();
        m_view.reset();
        testsupport::PumpPending();
    }
}

TEST_F(OriginalPanelTest, KeepsTheLastAcceptedUnitsAndIsEnabledOnlyWithADescription)
{
    qmOriginalPanel* panel = MakePanel(false);
    EXPECT_EQ(panel->GetBox(), nullptr);
    EXPECT_EQ(panel->GetName(), "panel");
    // The panel starts with its own inch, although SetUp has set the remembered unit to pixels;
    // that one plays no part before the first description.
    EXPECT_EQ(panel->GetSizeUnit(), UnitInch);
    EXPECT_EQ(panel->GetResolutionUnit(), UnitPixelsPerInch);

    // At 600 ppi this is 2 x 1 inch, so 50.8 x 25.4 mm. Two bytes a pixel make 1440000 bytes, or
    // 1.37 MB, and 600 / 2.54 = 236.22 pixels/cm.
    const qm::BasicImageInfo grey = Description(1200, 600, PixelLayoutGray16, 600);
    m_view->SetImageInfo(&grey, 1000, true, UnitMillimetre, UnitPixelsPerCm);
    EXPECT_EQ(panel->GetDimensionsText()->GetLabel(), "50.8 x 25.4 mm");
    EXPECT_EQ(panel->GetModeText()->GetLabel(), "Gray/16");
    m_view->SetImageInfo(nullptr, 0, true, UnitNone, UnitNone);
    EXPECT_FALSE(panel->IsEnabled());
    EXPECT_EQ(panel->GetDimensionsText()->GetLabel(), "- x - mm") << "the unit stays";
    App().SetSizeUnit(UnitPixelPercent);  // no absolute units to take over
    App().SetResolutionUnit(UnitResolutionPercent);
    // Neither the units passed nor the remembered ones are absolute, so the millimetres and
    // pixels/cm of the first call must still be in use.
    m_view->SetImageInfo(&grey, 1000, true, UnitPixelPercent, UnitResolutionPercent);
    EXPECT_TRUE(panel->IsEnabled());
    EXPECT_EQ(panel->GetDimensionsText()->GetLabel(), "50.8 x 25.4 mm");
    EXPECT_EQ(panel->GetResolutionText()->GetLabel(), "236.22 pixels/cm");
    EXPECT_EQ(panel->GetSizeText()->GetLabel(), "Size: 1.37 MB / 1000 bytes");
}

TEST_F(OriginalPanelTest, NumbersFollowTheUsersLocale)
{
    // Lasts to the end of the test, so the labels are both written and read under the German
    // locale.
    testsupport::ScopedLocale german("de_DE.UTF-8");
    if (!german.ok())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not generated";
    qmOriginalPanel* panel = MakePanel();
    const qm::BasicImageInfo info = Description(3000, 2000, PixelLayoutRGB8, 300);
    m_view->SetImageInfo(&info, 0, true, UnitInch, UnitPixelsPerCm);
    EXPECT_EQ(panel->GetDimensionsText()->GetLabel(), "10 x 6,67 inch");
    EXPECT_EQ(panel->GetResolutionText()->GetLabel(), "118,11 pixels/cm");
    EXPECT_EQ(panel->GetSizeText()->GetLabel(), "Size: 17,17 MB");
}

// The parts the panel shows, as identify prints them for a file.
struct Identified {
    int width = 0, height = 0;
    double xResolution = 0;
    std::string units, colourspace;
    int depth = 0;
    int64_t bytes = 0;
};

// False when the tool fails or a field cannot be read; the struct may then be partly filled, so
// callers assert the result before using it. The fields are split at blanks, which works because
// none of the printed values contains one.
bool Identify(const std::string& path, Identified& out)
{
    const auto result = testsupport::RunTool({"identify", "-format", "%w %h %x %U %[colorspace] %z %B", path});
    std::istringstream in(result.out);
    return result.exitCode == 0 &&
           bool(in >> out.width >> out.height >> out.xResolution >> out.units >> out.colourspace >> out.depth >>
                out.bytes);
}

class OriginalFileTest : public OriginalPanelTest {
protected:
    void SetUp() override
    {
        OriginalPanelTest::SetUp();
        RegisterImageCodecs();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base class finishes while the codecs are still registered.
        OriginalPanelTest::TearDown();
        UnregisterCodecs();
    }
    // What the main window does for a document opened from a file.
    void ShowFile(const std::string& path, SizeUnit sizeUnit)
    {
        mnImage image = mnImage::Create(wxString::FromUTF8(path));
        // Leaves only this helper; the calling test goes on to its label checks and fails there as
        // well.
        ASSERT_TRUE(image.IsOpen()) << path;
        const qm::BasicImageInfo info = image.GetImageInfo(false);
        m_view->SetImageInfo(&info, image.GetFileSize(), true, sizeUnit, UnitPixelsPerInch);
    }
};

TEST_F(OriginalFileTest, TheExamplePhotographAsIdentifyReportsIt)
{
    // Without identify there is nothing to compare with, so the test ends here.
    if (!testsupport::RequireTools({"identify"}))
        return;
    Identified id;
    ASSERT_TRUE(Identify(MAGNORA_EXAMPLE_IMAGE, id));
    // The inch sizes below divide pixels by this resolution, which is right only if it is counted
    // per inch. The next line likewise backs the three channels assumed for the memory size.
    ASSERT_EQ(id.units, "PixelsPerInch");
    ASSERT_EQ(id.colourspace, "sRGB");

    qmOriginalPanel* panel = MakePanel();
    ShowFile(MAGNORA_EXAMPLE_IMAGE, UnitPixels);
    EXPECT_EQ(panel->GetDimensionsText()->GetLabel(), wxString::Format("%d x %d pixels", id.width, id.height));
    // The value comes from identify and only the formatting from the application, so the check
    // does not depend on the decimal sign in use.
    EXPECT_EQ(panel->GetResolutionText()->GetLabel(), FormatNumber(0, 0, 3, id.xResolution) + " pixels/inch");
    EXPECT_EQ(panel->GetModeText()->GetLabel(), wxString::Format("RGB/%d", id.depth));
    EXPECT_TRUE(panel->GetSizeText()->GetLabel().EndsWith(" / " + FormatFileSize(id.bytes)))
        << panel->GetSizeText()->GetLabel();
    // Three bytes a pixel, the size of the decoded picture. The width is widened first, so the
    // product is not calculated in int.
    EXPECT_EQ(panel->GetSizeText()->GetLabel(),
              "Size: " + FormatFileSize(int64_t(id.width) * id.height * 3) + " / " + FormatFileSize(id.bytes));

    // The same panel is filled a second time, so the inches must replace the pixels of the first
    // call.
    ShowFile(MAGNORA_EXAMPLE_IMAGE, UnitInch);
    EXPECT_EQ(panel->GetDimensionsText()->GetLabel(),
              FormatNumber(0, 0, 2, id.width / id.xResolution) + " x " +
                  FormatNumber(0, 0, 2, id.height / id.xResolution) + " inch");
}

TEST_F(OriginalFileTest, AFileOfFiveGigabytes)
{
    if (!testsupport::RequireTools({"identify"}))
        return;
    // The photograph followed by a sparse hole: decoders stop at the image's end, the file is 5 GB.
    testsupport::TempDir dir;
    const std::string path = dir.File("large.jpg");
    // Works on a copy, since the next step changes the file's length.
    std::filesystem::copy_file(MAGNORA_EXAMPLE_IMAGE, path);
    std::error_code error;
    // The overload with an error code does not throw, so a file system that refuses the size leads
    // to a skip and not to a failure.
    std::filesystem::resize_file(path, uint64_t(5 * kGiB), error);
    if (error)
        GTEST_SKIP() << "no 5 GB sparse file here: " << error.message();
    Identified id;
    ASSERT_TRUE(Identify(path, id));
    // Makes sure the length really is beyond 32 bits: cut to 32 bits, 5 GB would be 1 GB, and the
    // label would show it.
    ASSERT_EQ(id.bytes, 5 * kGiB);

    qmOriginalPanel* panel = MakePanel();
    ShowFile(path, UnitPixels);
    // The file's size is written out as "5 GB", not formatted by the function the panel's text is
    // checked against elsewhere, so a wrong result there cannot hide.
    EXPECT_EQ(panel->GetSizeText()->GetLabel(),
              "Size: " + FormatFileSize(int64_t(id.width) * id.height * 3) + " / 5 GB");
}

}  // namespace
