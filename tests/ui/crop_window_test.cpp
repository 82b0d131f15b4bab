// The "Adjust Crop" dialog in its real modal loop: placed over the main window, driven by mouse events
// on its crop control, then ended with OK (the rectangle comes back) or Cancel (nothing changes); and
// over a real source image turned a quarter, whose selection it shows in display orientation and whose
// picture ImageMagick's own rotation judges.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "appframe/translation.h"
#include "documents/output_size_settings.h"
#include "documents/resize_document.h"
#include "documents/resize_job.h"
#include "documents/source_image.h"
#include "image/codec_registry.h"
#include "image/ixa_image.h"
#include "image/raster_drawing.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "navigator/ixa_image_navigator.h"
#include "support/pam_image.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/crop_control.h"
#include "ui/crop_image_provider.h"
#include "ui/crop_window.h"
#include "ui/selection_rect.h"

namespace {

class FlatProvider : public CropImageProvider {
public:
    FlatProvider(int width, int height) : m_width(width), m_height(height) {}
    void GetSize(int& width, int& height) override
    {
        width = m_width;
        height = m_height;
    }
    void Draw(IxaImage* target, int x, int y, int width, int height) override
    {
        target->DrawRect(x, y, width, height, 0xFF336699u, kRasterFillRect);
    }

private:
    int m_width, m_height;
};

void SendMouse(wxWindow* window, wxEventType type, const wxPoint& at)
{
    wxMouseEvent event(type);
    event.m_x = at.x;
    event.m_y = at.y;
    event.m_leftDown = type != wxEVT_LEFT_UP;
    event.SetEventObject(window);
    window->HandleWindowEvent(event);
}

// Presses at `from`, moves to `to` in a few steps and releases, as a user's drag arrives.
void DragWithMouse(CropControl* control, const wxPoint& from, const wxPoint& to)
{
    SendMouse(control, wxEVT_LEFT_DOWN, from);
    for (int step = 1; step <= 4; ++step)
        SendMouse(control, wxEVT_MOTION, from + (to - from) * step / 4);
    SendMouse(control, wxEVT_LEFT_UP, to);
}

// The selection's pixel rectangle in the control as it is laid out on screen now.
IxaRectD SelectionPixels(CropControl* control)
{
    const wxSize size = control->GetClientSize();
    control->ComposeCanvas(size.x, size.y);
    return control->GetSelectionRect().GetPixelRect(control->GetImageRect());
}

wxPoint Point(double x, double y)
{
    return wxPoint(int(std::lround(x)), int(std::lround(y)));
}

class CropWindowTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        frame()->SetSize(1000, 800);
    }

    // Runs the dialog modally; `act` runs inside its loop once it is on screen and picks the button.
    int RunModal(CropWindow* dialog, const std::function<wxButton*(CropWindow*)>& act)
    {
        testsupport::ModalDialogScript script([](wxDialog*) { return wxID_NONE; });
        testsupport::RunWhenShown(dialog, [dialog, act] {
            // A null button: the action ends the dialog itself.
            if (wxButton* button = act(dialog))
                testsupport::SendButtonClick(button);
        });
        const int result = dialog->ShowModal();
        EXPECT_EQ(1, script.entered());
        return result;
    }
};

TEST_F(CropWindowTest, OpensAtThreeQuartersOfTheMainWindowCentred)
{
    FlatProvider provider(300, 200);
    IxaRectD rect(0.1, 0.1, 0.5, 0.5);
    auto* dialog = new CropWindow(frame(), GetTranslation("Adjust Crop"), &provider, &rect, false);
    dialog->PlaceOverMainWindow(frame());
    EXPECT_EQ(wxSize(750, 600), dialog->GetSize());
    const wxRect main = frame()->GetRect(), placed = dialog->GetRect();
    EXPECT_NEAR(main.x + main.width / 2.0, placed.x + placed.width / 2.0, 1.0);
    EXPECT_NEAR(main.y + main.height / 2.0, placed.y + placed.height / 2.0, 1.0);
    EXPECT_EQ(wxSize(751, 601), CropWindow::GetSizeForMainWindow(wxSize(1001, 801)));

    EXPECT_EQ("Adjust Crop", dialog->GetTitle());
    EXPECT_FALSE(dialog->GetProportionPanel()->IsShown());
    EXPECT_EQ("Please adjust the area that is being cropped to match the new image proportions:",
              dialog->GetExplanation()->GetLabel());
    EXPECT_EQ("Maximize", dialog->GetMaximizeButton()->GetLabel());
    EXPECT_EQ(dialog->GetOkButton(), dialog->GetDefaultItem());
    EXPECT_EQ(rect, dialog->GetCropControl()->GetSelection());
    // 0.5 x 0.5 of a 3:2 image is 3:2 in pixels.
    EXPECT_DOUBLE_EQ(1.5, dialog->GetCropControl()->GetAspect());
    dialog->Destroy();

    auto* withFields = new CropWindow(frame(), "Adjust Crop", &provider, &rect, true);
    EXPECT_TRUE(withFields->GetProportionPanel()->IsShown());
    withFields->Destroy();
}

TEST_F(CropWindowTest, DragThenOkReturnsTheRectangleCancelChangesNothing)
{
    FlatProvider provider(300, 200);
    const IxaRectD initial(0.25, 0.25, 0.5, 0.5);
    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"OK", true}, {"Cancel", false}};
    for (const auto& c : cases) {
        IxaRectD rect = initial;
        IxaRectD shown;
        auto* dialog = new CropWindow(frame(), "Adjust Crop", &provider, &rect, false);
        dialog->PlaceOverMainWindow(frame());
        const int result = RunModal(dialog, [&](CropWindow* d) {
            CropControl* control = d->GetCropControl();
            const IxaRectD before = SelectionPixels(control);
            // The bottom-right handle towards the image's corner, then the whole selection moved up.
            DragWithMouse(control, Point(before.x + before.width, before.y + before.height),
                          Point(before.x + before.width * 1.2, before.y + before.height * 1.2));
            const IxaRectD grown = SelectionPixels(control);
            DragWithMouse(control, Point(grown.x + grown.width / 2, grown.y + grown.height / 2),
                          Point(grown.x + grown.width / 2, grown.y + grown.height / 2 - 30));
            shown = control->GetSelection();
            return c.ok ? d->GetOkButton() : d->GetCancelButton();
        });
        dialog->Destroy();
        EXPECT_EQ(c.ok ? wxID_OK : wxID_CANCEL, result) << c.name;
        // The drags did change the selection, keeping its proportion and the image.
        EXPECT_GT(shown.width, initial.width) << c.name;
        EXPECT_LT(shown.y, initial.y) << c.name;
        EXPECT_NEAR(1.0, shown.width / shown.height, 1e-9) << c.name;
        EXPECT_LE(shown.x + shown.width, 1.0) << c.name;
        EXPECT_EQ(c.ok ? shown : initial, rect) << c.name;
    }
}

// End to end through the X server: the real mouse drags the selection and clicks OK.
TEST_F(CropWindowTest, RealMouseDragAndOkClick)
{
    FlatProvider provider(300, 200);
    const IxaRectD initial(0.25, 0.25, 0.5, 0.5);
    IxaRectD rect = initial;
    IxaRectD shown;
    auto* dialog = new CropWindow(frame(), "Adjust Crop", &provider, &rect, false);
    dialog->PlaceOverMainWindow(frame());
    const int result = RunModal(dialog, [&](CropWindow* d) -> wxButton* {
        CropControl* control = d->GetCropControl();
        const IxaRectD pixels = SelectionPixels(control);
        const wxPoint centre = control->ClientToScreen(Point(pixels.x + pixels.width / 2, pixels.y + pixels.height / 2));
        wxUIActionSimulator sim;
        sim.MouseMove(centre);
        testsupport::PumpPending();
        sim.MouseDown();
        EXPECT_TRUE(testsupport::PumpUntil([&] { return control->IsDragging(); }));
        for (int step = 1; step <= 4; ++step) {
            sim.MouseMove(centre + wxPoint(0, -10 * step));
            testsupport::PumpPending();
        }
        EXPECT_TRUE(testsupport::PumpUntil([&] { return control->GetSelection().y < initial.y; }));
        sim.MouseUp();
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !control->IsDragging(); }));
        shown = control->GetSelection();
        sim.MouseMove(testsupport::ScreenCentre(d->GetOkButton()));
        testsupport::PumpPending();
        sim.MouseClick();
        return nullptr;
    });
    dialog->Destroy();
    EXPECT_EQ(wxID_OK, result);
    EXPECT_LT(shown.y, initial.y);
    EXPECT_EQ(initial.width, shown.width);
    EXPECT_EQ(shown, rect);
}

TEST_F(CropWindowTest, MaximizeButtonThenOk)
{
    FlatProvider provider(300, 200);
    // Square in pixels: 2/3 x 1 of the image at most, centred on the old centre as far as it goes.
    IxaRectD rect(0.7, 0.4, 0.2, 0.3);
    auto* dialog = new CropWindow(frame(), "Adjust Crop", &provider, &rect, false);
    dialog->PlaceOverMainWindow(frame());
    const int result = RunModal(dialog, [](CropWindow* d) {
        testsupport::SendButtonClick(d->GetMaximizeButton());
        return d->GetOkButton();
    });
    dialog->Destroy();
    EXPECT_EQ(wxID_OK, result);
    EXPECT_DOUBLE_EQ(1.0 / 3.0, rect.x);
    EXPECT_DOUBLE_EQ(0.0, rect.y);
    EXPECT_DOUBLE_EQ(2.0 / 3.0, rect.width);
    EXPECT_DOUBLE_EQ(1.0, rect.height);
}

// A source 60 x 40 turned a quarter clockwise, with an output twice as wide as high: the crop is cut
// in the unturned source (tall there), while the dialog shows the turned picture with a wide selection.
class TurnedSourceTest : public CropWindowTest {
protected:
    void SetUp() override
    {
        CropWindowTest::SetUp();
        ASSERT_TOOLS("convert");
        m_path = m_dir.File("source.png");
        const auto made = testsupport::RunTool({"/usr/bin/convert", "-size", "60x40", "-seed", "7", "xc:gray",
                                               "+noise", "Random", "-depth", "8", "-strip", m_path});
        ASSERT_EQ(0, made.exitCode);
        RegisterImageCodecs();
        m_image = mnImage::Create(m_path);
        ASSERT_TRUE(m_image.IsOpen());
        ImageTransform& transform = m_image.GetTransform();
        transform.SetFlipRotate(false, 90.0f);
        transform.SetAspectRatio(2.0);
    }
    void TearDown() override
    {
        CropWindowTest::TearDown();
        UnregisterCodecs();
    }

    // What the new-size panel hands the dialog: the aspect-constrained crop relative to the user's
    // crop, turned to display orientation.
    IxaRectD DisplayedSelection() const
    {
        const ImageTransform& t = m_image.GetTransform();
        const IxaRect c = t.GetCropRect(), u = t.GetPixelCrop();
        const IxaRectD relative(double(c.x - u.x) / u.width, double(c.y - u.y) / u.height,
                                double(c.width) / u.width, double(c.height) / u.height);
        return t.MapRect(relative, 0);
    }

    testsupport::TempDir m_dir;
    std::string m_path;
    mnImage m_image;
};

TEST_F(TurnedSourceTest, SelectionIsShownInDisplayOrientationAndStoredBack)
{
    ImageTransform& transform = m_image.GetTransform();
    // Stored: the middle third of the width, full height, tall.
    EXPECT_EQ(IxaRect(20, 0, 20, 40), transform.GetCropRect());
    IxaRectD rect = DisplayedSelection();
    EXPECT_NEAR(0.0, rect.x, 1e-12);
    EXPECT_NEAR(1.0 / 3.0, rect.y, 1e-12);
    EXPECT_NEAR(1.0, rect.width, 1e-12);
    EXPECT_NEAR(1.0 / 3.0, rect.height, 1e-12);

    // While the dialog runs the source shows with the user's crop only.
    const double savedAspect = transform.GetAspectRatio();
    transform.SetAspectRatio(-1.0);
    m_image.ResetLineCache();
    auto provider = std::make_unique<MyImageProvider>(&m_image);
    int width = 0, height = 0;
    provider->GetSize(width, height);
    EXPECT_EQ(40, width);
    EXPECT_EQ(60, height);

    auto* dialog = new CropWindow(frame(), "Adjust Crop", provider.get(), &rect, false);
    dialog->PlaceOverMainWindow(frame());
    double shownAspect = 0;
    const int result = RunModal(dialog, [&](CropWindow* d) {
        CropControl* control = d->GetCropControl();
        shownAspect = control->GetAspect();
        // Moved to the bottom of the turned picture: the right third of the stored source.
        const IxaRectD pixels = SelectionPixels(control);
        const wxPoint centre = Point(pixels.x + pixels.width / 2, pixels.y + pixels.height / 2);
        DragWithMouse(control, centre, centre + wxPoint(0, 2000));
        return d->GetOkButton();
    });
    dialog->Destroy();
    provider.reset();
    transform.SetAspectRatio(savedAspect);
    ASSERT_EQ(wxID_OK, result);
    EXPECT_NEAR(2.0, shownAspect, 1e-9);
    EXPECT_NEAR(2.0 / 3.0, rect.y, 1e-12);

    transform.SetRelativeRect(transform.MapRect(rect, 1));
    EXPECT_EQ(IxaRect(40, 0, 20, 40), transform.GetCropRect());
}

TEST_F(TurnedSourceTest, ProviderDrawsTheTurnedPictureAsImageMagickTurnsIt)
{
    m_image.GetTransform().SetAspectRatio(-1.0);
    m_image.ResetLineCache();
    MyImageProvider provider(&m_image);
    // 40 x 60 shown 4x, as the control shows it in a 500 x 400 window... and at 1:1.
    for (const wxSize& size : {wxSize(160, 240), wxSize(40, 60)}) {
        IxaImage drawn(size.x + 10, size.y + 10, PixelFormat(IxaImageNavigator::kDisplayFormatId));
        drawn.Fill(0xFF000000u);
        provider.Draw(&drawn, 5, 5, size.x, size.y);

        const std::string reference = m_dir.File("turned.ppm");
        const std::string geometry = std::to_string(size.x) + "x" + std::to_string(size.y) + "!";
        ASSERT_EQ(0, testsupport::RunTool({"/usr/bin/convert", m_path, "-rotate", "90", "-sample", geometry,
                                           reference}).exitCode);
        pam::Image expected;
        std::string error;
        ASSERT_TRUE(pam::Read(reference, expected, error)) << error;
        int mismatches = 0;
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                const uint32_t argb = drawn.GetPixel(x + 5, y + 5);
                const uint32_t rgb = expected.Sample(x, y, 0) << 16 | expected.Sample(x, y, 1) << 8 |
                                     expected.Sample(x, y, 2);
                if ((argb & 0xFFFFFFu) != rgb)
                    ++mismatches;
            }
        }
        EXPECT_EQ(0, mismatches) << size.x << " x " << size.y;
        // Nothing drawn outside the rectangle.
        EXPECT_EQ(0xFF000000u, drawn.GetPixel(2, 2));
        EXPECT_EQ(0xFF000000u, drawn.GetPixel(size.x + 7, size.y + 7));
    }
}

// The document's own save job, run inline on this thread.
class InlineSaveJob : public ResizeSaveBase {
public:
    InlineSaveJob() : ResizeSaveBase(false) { Reset(); }
    bool UsePreviewCache() override { return false; }
    void OnReset() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
};

// After the dialog, the document saves the chosen region at its own pixel size with nearest neighbour:
// the file equals ImageMagick's crop of the turned source.
TEST_F(TurnedSourceTest, SavedCropEqualsImageMagicksCropOfThatRegion)
{
    RegisterShippedMethods(nullptr);
    SetMaxOutputSize(1000000);
    const std::string output = m_dir.File("cropped.png");
    FilterDoc doc;
    ASSERT_TRUE(doc.SetSource(wxString::FromUTF8(m_path), wxString()));
    doc.GetSourceImage().GetTransform().SetFlipRotate(false, 90.0f);
    const int64_t nearest = FindMethodIndex("nn");
    ASSERT_GE(nearest, 0);
    doc.SetMethodByIndex(nearest);
    ASSERT_NE(nullptr, doc.GetMethod());
    ASSERT_TRUE(doc.GetMethod()->SetSettingsFromText("-nousm"));
    // The output is 40 x 20, the turned source's full width: a crop of its own pixel size.
    doc.SetPixelWidth(UnitPixels, 40);
    doc.SetPixelHeight(UnitPixels, 20);
    doc.SetSizeMode(AspectCrop);
    doc.SetOutputFile(wxFileName(wxString::FromUTF8(output)));
    doc.SetOutputFormat("png");
    doc.SetFileExistsAction(FileExistsOverwrite);

    // What the new-size panel does around the dialog.
    mnImage& source = doc.GetSourceImage();
    ImageTransform& transform = source.GetTransform();
    ASSERT_DOUBLE_EQ(2.0, transform.GetAspectRatio());
    const IxaRect c = transform.GetCropRect(), u = transform.GetPixelCrop();
    IxaRectD rect = transform.MapRect(IxaRectD(double(c.x - u.x) / u.width, double(c.y - u.y) / u.height,
                                               double(c.width) / u.width, double(c.height) / u.height), 0);
    const double savedAspect = transform.GetAspectRatio();
    transform.SetAspectRatio(-1.0);
    source.ResetLineCache();
    auto provider = std::make_unique<MyImageProvider>(&source);
    auto* dialog = new CropWindow(frame(), "Adjust Crop", provider.get(), &rect, false);
    dialog->PlaceOverMainWindow(frame());
    const int result = RunModal(dialog, [](CropWindow* d) {
        CropControl* control = d->GetCropControl();
        const IxaRectD pixels = SelectionPixels(control);
        const wxPoint centre = Point(pixels.x + pixels.width / 2, pixels.y + pixels.height / 2);
        DragWithMouse(control, centre, centre + wxPoint(0, 2000));
        return d->GetOkButton();
    });
    dialog->Destroy();
    provider.reset();
    transform.SetAspectRatio(savedAspect);
    ASSERT_EQ(wxID_OK, result);
    transform.SetRelativeRect(transform.MapRect(rect, 1));
    source.ResetLineCache();
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(doc.GetOutputPixelSize(width, height));
    ASSERT_EQ(40u, width);
    ASSERT_EQ(20u, height);

    InlineSaveJob* job = new InlineSaveJob;
    EXPECT_EQ(0, job->Start(&doc, nullptr));
    const bool saved = job->GetResult();
    job->Delete();
    ASSERT_TRUE(saved);

    // The bottom third of the turned picture.
    auto decode = [](const std::vector<std::string>& argv) {
        pam::Image image;
        std::string error;
        const testsupport::ToolResult run = testsupport::RunTool(argv);
        EXPECT_EQ(0, run.exitCode);
        EXPECT_TRUE(pam::Parse(run.out, image, error)) << error;
        return image;
    };
    const pam::Image expected =
        decode({"/usr/bin/convert", m_path, "-rotate", "90", "-crop", "40x20+0+40", "+repage", "-depth", "8", "ppm:-"});
    const pam::Image written = decode({"/usr/bin/convert", output, "-depth", "8", "ppm:-"});
    ASSERT_EQ(40, expected.width);
    ASSERT_EQ(20, expected.height);
    EXPECT_EQ(expected.width, written.width);
    EXPECT_EQ(expected.height, written.height);
    EXPECT_TRUE(expected.samples == written.samples);
    // The region the dialog started from is another picture: the comparison can tell them apart.
    const pam::Image middle =
        decode({"/usr/bin/convert", m_path, "-rotate", "90", "-crop", "40x20+0+20", "+repage", "-depth", "8", "ppm:-"});
    EXPECT_FALSE(middle.samples == written.samples);
    UnregisterAllMethods();
    SetMaxOutputSize(30000);
}

}  // namespace
