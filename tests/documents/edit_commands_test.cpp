/*
 * Runs edits on a FilterDoc and checks what they leave behind: output sizes, stored size requests,
 * orientation, crop, selection, pixels, history and view hints. The fixture builds a small PNG, an
 * owner document with one recording view, and a document whose command processor holds the undo
 * steps. The tests share a pattern: set sizes, take a snapshot with Capture, edit, then compare
 * with a later snapshot after Undo or Redo. Pixels are judged against ImageMagick, run on the same
 * source file with equivalent operations. Hints land in two recording views, one attached to the
 * owner and one handed to the edits as navigator.
 */
#include "documents/edit_commands.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/docview.h>
#include <wx/log.h>

#include "documents/render_stop_flag.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "image/codec_registry.h"
#include "image/metadata.h"
#include "support/test_support.h"
#include "test_pictures.h"

namespace {

using testsupport::RunTool;
using testsupport::TempDir;

// What a view was told: the sender and the hint's fields.
struct ReceivedHint {
    wxView* sender;
    uint32_t kind;
    int32_t value;
    bool flag;
};

// Stands in for a real view and keeps the hints in order of arrival, so a test can check the
// sequence as well as the content.
class RecordingView : public wxView {
public:
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override
    {
        // wxDynamicCast gives null for a null hint as well as for one of another class; the
        // assertion then leaves OnUpdate before h is dereferenced.
        const mnUpdateViewHint* h = wxDynamicCast(hint, mnUpdateViewHint);
        ASSERT_NE(h, nullptr) << "a view update without an mnUpdateViewHint";
        received.push_back({sender, h->GetKind(), h->GetValue(), h->GetFlag()});
    }
    std::vector<ReceivedHint> received;
};

// The batch document as the resize document sees it: a plain toolkit document. Losing its last view
// must not delete it (the toolkit's default), since the test owns it.
class OwnerDocument : public wxDocument {
public:
    void OnChangedViewList() override {}
};

// The navigator sets the flag while it waits for its render thread; a test that sets it must not
// leave it set for the next one.
class ScopedRenderStop {
public:
    ScopedRenderStop() { SetRenderStopFlag(true); }
    // Writes false rather than the former value, so two of these must not be nested: the inner one
    // would end the stop for both.
    ~ScopedRenderStop() { SetRenderStopFlag(false); }
};

using testpictures::MakeRgb8;

// The transformed pixels as ImageMagick gives them after the operations, in the line format's order.
std::string Magick(const std::string& path, const std::vector<std::string>& operations)
{
    // The operations stand between the input and the output arguments because ImageMagick applies
    // them in the order given.
    std::vector<std::string> argv{"convert", path};
    argv.insert(argv.end(), operations.begin(), operations.end());
    // A crop leaves its offset in ImageMagick's virtual canvas; +repage drops it. Raw bgr at depth
    // 8 has no header or padding, so the output compares byte for byte with the pixels Capture
    // collects: 40x30 gives 3600 bytes.
    for (const char* arg : {"+repage", "-depth", "8", "bgr:-"})
        argv.push_back(arg);
    const auto result = RunTool(argv);
    // EXPECT rather than ASSERT, because googletest's fatal assertions need a function returning
    // void. The same holds for WriteSource and MakeDocument.
    EXPECT_EQ(result.exitCode, 0);
    return result.out;
}

// The sides differ so that a quarter turn shows in the sizes: 40x30 becomes 30x40.
constexpr int kWidth = 40;
constexpr int kHeight = 30;
const PixelFormat kLineFormat(20);  // 8-bit RGB, blue first

// Everything an edit may change that a user or a job can observe.
struct DocumentState {
    uint32_t outputWidth = 0, outputHeight = 0;
    double printWidth = 0, printHeight = 0, resolution = 0;
    // Stored requests, as opposed to the computed output above. A negative value means that the
    // dimension is not set.
    double values[mnSizeSettings::kDimensionCount] = {};
    SizeUnit units[mnSizeSettings::kDimensionCount] = {};
    AspectMode mode = AspectInitial;
    int orientation = 0;
    IxaRect crop;
    CropRect selection;
    std::string pixels;
};

// Takes a snapshot to compare later. The output figures are read through the document's getters,
// so they show the effect of size requests, crop and turn together, while values and units show
// what is stored.
DocumentState Capture(FilterDoc& doc)
{
    DocumentState s;
    doc.GetOutputPixelSize(s.outputWidth, s.outputHeight);
    // Units are fixed to inches and pixels per inch here, so the snapshots compare whatever unit a
    // request was made in.
    doc.GetOutputPrintSize(&s.printWidth, UnitInch, &s.printHeight, UnitInch);
    doc.GetOutputResolution(&s.resolution, UnitPixelsPerInch);
    for (int d = 0; d < mnSizeSettings::kDimensionCount; ++d) {
        s.values[d] = doc.GetValue(SizeDimension(d));
        s.units[d] = doc.GetUnit(SizeDimension(d));
    }
    s.mode = doc.GetSizeMode();
    mnImage& image = doc.GetSourceImage();
    s.orientation = image.GetTransform().GetOrientation();
    s.crop = image.GetTransform().GetCropRect();
    s.selection = doc.GetSelection();
    // If the lines can't be prepared, pixels stays empty and the rest of the snapshot still
    // counts; an empty string does not match the ImageMagick picture.
    if (!image.PrepareLines(kLineFormat, false))
        return s;
    const SourceImageSize size = image.GetCroppedSize();
    for (int line = 0; line < size.height; ++line) {
        // Rows cover the cropped width only. Three bytes per pixel are appended without padding,
        // so a 20x30 crop gives 1800 bytes.
        const uint8_t* row = image.GetLine(0, uint32_t(line), uint32_t(size.width));
        if (!row) {
            // Replaces the rows gathered so far, so that a picture cut short is told apart from a
            // complete one.
            s.pixels = "(no line)";
            break;
        }
        s.pixels.append(reinterpret_cast<const char*>(row), size_t(size.width) * 3);
    }
    return s;
}

bool Near(double a, double b)
{
    // The tolerance is relative for large values and absolute below 1: at 1000 it is 1e-6, at 0.5
    // it is 1e-9. A NaN on either side compares as different.
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

void ExpectSameState(const DocumentState& got, const DocumentState& want, const std::string& what)
{
    // Adds the stage, such as "after Undo", to the failure messages below, since one test calls
    // this several times.
    SCOPED_TRACE(what);
    EXPECT_EQ(got.outputWidth, want.outputWidth);
    EXPECT_EQ(got.outputHeight, want.outputHeight);
    // Sizes and resolutions may pass through a scale and its inverse on the way back, so they are
    // compared with Near; whole pixels, modes and rectangles must match exactly.
    EXPECT_TRUE(Near(got.printWidth, want.printWidth)) << got.printWidth << " vs " << want.printWidth;
    EXPECT_TRUE(Near(got.printHeight, want.printHeight)) << got.printHeight << " vs " << want.printHeight;
    EXPECT_TRUE(Near(got.resolution, want.resolution)) << got.resolution << " vs " << want.resolution;
    for (int d = 0; d < mnSizeSettings::kDimensionCount; ++d) {
        EXPECT_TRUE(Near(got.values[d], want.values[d])) << "dimension " << d << ": " << got.values[d];
        // An unset value's unit is only what the size panel offers next; a quarter turn may leave it.
        if (want.values[d] >= 0) {
            EXPECT_EQ(got.units[d], want.units[d]) << "dimension " << d;
        }
    }
    EXPECT_EQ(got.mode, want.mode);
    EXPECT_EQ(got.orientation, want.orientation);
    EXPECT_EQ(got.crop, want.crop);
    EXPECT_EQ(got.selection.rect, want.selection.rect);
    EXPECT_EQ(got.selection.isSet, want.selection.isSet);
    // EXPECT_TRUE on the comparison, rather than EXPECT_EQ, keeps a failure from printing
    // thousands of raw bytes.
    EXPECT_TRUE(got.pixels == want.pixels) << "transformed pixels differ";
}

class EditCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Codecs are registered before a document opens its source, and TearDown unregisters them
        // only after the document is gone.
        RegisterImageCodecs();
        ASSERT_TOOLS("convert");
        m_path = WriteSource("source.png", kWidth, kHeight, MakeRgb8(kWidth, kHeight), "72");
        m_owner = std::make_unique<OwnerDocument>();
        m_ownerView = std::make_unique<RecordingView>();
        // The owner does not take over the view: the fixture keeps both and has to detach the view
        // before destroying it.
        m_owner->AddView(m_ownerView.get());
        m_doc = MakeDocument(m_path);
    }
    void TearDown() override
    {
        // The document goes first because it refers to the owner. The owner may be null when SetUp
        // ended early at the tool check.
        m_doc.reset();
        if (m_owner)
            m_owner->RemoveView(m_ownerView.get());
        m_ownerView.reset();
        m_owner.reset();
        UnregisterCodecs();
    }

    std::string WriteSource(const std::string& name, int width, int height, const std::string& samples,
                            const std::string& density)
    {
        const std::string path = m_dir.File(name);
        // The samples go in through standard input as raw RGB. PNG24 forces 8-bit RGB output,
        // where ImageMagick might otherwise pick a palette or gray file. The density matters to
        // the tests that derive pixels from a print size.
        const auto result = RunTool({"convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                                     "-depth", "8", "rgb:-", "-units", "PixelsPerInch", "-density", density,
                                     "PNG24:" + path},
                                    samples);
        EXPECT_EQ(result.exitCode, 0);
        return path;
    }

    std::unique_ptr<FilterDoc> MakeDocument(const std::string& path)
    {
        // Several tests assign the result to m_doc for each case, so that no size request or
        // history step carries over. The owner and its view are shared by these documents.
        auto doc = std::make_unique<FilterDoc>();
        doc->SetOwner(m_owner.get());
        // The document takes ownership of the processor and deletes it. In wxCommandProcessor a
        // maximum of -1 means that the history has no limit.
        doc->SetCommandProcessor(new qmCommandProcessor(-1));
        EXPECT_TRUE(doc->SetSource(path, wxString()));
        return doc;
    }

    // The cast relies on the processor installed by MakeDocument. The reference belongs to the
    // current m_doc, so it must be taken again after m_doc is replaced.
    qmCommandProcessor& Processor() { return *static_cast<qmCommandProcessor*>(m_doc->GetCommandProcessor()); }

    // Call after the preparing edits, which send hints of their own.
    void ForgetHints()
    {
        m_ownerView->received.clear();
        m_navigator.received.clear();
    }

    TempDir m_dir;
    std::string m_path;
    std::unique_ptr<OwnerDocument> m_owner;
    std::unique_ptr<RecordingView> m_ownerView;
    // Not attached to the owner, so it receives just what an edit sends to the view passed as its
    // argument. That keeps the two routes apart.
    RecordingView m_navigator;
    std::unique_ptr<FilterDoc> m_doc;
};

// A rectangle in fractions of the image: (0.5, 0, 0.5, 1) is the right half, whatever the pixel
// size.
CropRect Fractions(float x, float y, float width, float height)
{
    CropRect r;
    r.SetRelative(IxaRectF(x, y, width, height));
    return r;
}

CropRect Pixels(float x, float y, float width, float height)
{
    CropRect r;
    r.SetAbsolute(IxaRectF(x, y, width, height));
    return r;
}

TEST_F(EditCommandsTest, EveryUndoableEditUndoesAndRedoesToTheSameDocument)
{
    using Edit = std::function<void(FilterDoc&, wxView*)>;
    // One row runs on a fresh document in the order settings, before, selection, edit. Sizes and
    // earlier edits are thus in place before the original state is captured.
    struct Case {
        const char* name;
        std::function<void(FilterDoc&)> settings;  // size requests before anything else
        std::vector<Edit> before;                    // earlier edits, kept in the history
        CropRect selection;                          // the navigator's selection before the edit
        Edit edit;
        // Applied to the source file from the start, so the list has to repeat the earlier edits
        // as well as the one under test.
        std::vector<std::string> magick;  // ImageMagick's operations for the image after the edit
        uint32_t outputWidth, outputHeight;  // after the edit
    };
    // Width 30 for 40x30 is a scale of 3/4, so the height is 22.5, given as 23. The left half at
    // the same scale is 15x23; keeping the width of 30 instead scales 20x30 up to 30x45.
    const auto widthDrives = [](FilterDoc& d) {
        d.SetPixelWidth(UnitPixels, 30);
        d.SetSizeMode(AspectWidthDrives);
    };
    // 2 inches at 36 ppi are 72 pixels across the full width. Three quarters of that are 54, and
    // the remaining 30x30 square gives 54x54.
    const auto printAndResolution = [](FilterDoc& d) {
        d.SetPrintWidth(UnitInch, 2);
        d.SetValue(DimResolutionX, UnitPixelsPerInch, 36);
        d.SetSizeMode(AspectWidthDrives);
    };
    // With no resolution requested, the file's 72 ppi applies: 2 inches are 144 pixels across and
    // 108 down, and a quarter turn makes that 108x144.
    const auto printWidth = [](FilterDoc& d) {
        d.SetPrintWidth(UnitInch, 2);
        d.SetSizeMode(AspectWidthDrives);
    };
    // A 20x20 output uses the centred 30x30 square of the source, starting at x = 5. The crop
    // fractions refer to that square, so its left half is 15x30+5+0, and at the scale of 2/3 the
    // output is 10x20.
    const auto cropToOutput = [](FilterDoc& d) {
        d.SetPixelWidth(UnitPixels, 20);
        d.SetPixelHeight(UnitPixels, 20);
        d.SetSizeMode(AspectCrop);
    };
    const Edit rotateRight = [](FilterDoc& d, wxView* n) { d.RotateRight(n); };
    const Edit flipHorizontal = [](FilterDoc& d, wxView* n) { d.FlipHorizontal(n); };
    const CropRect none;
    // Used by the flips and turns, so that comparing the snapshots also covers the selection. The
    // crop cases start without one.
    const CropRect chosen = Pixels(2, 3, 10, 8);

    // Sizes follow the picture as it stands after the earlier edits. In "crop of a crop composes",
    // 40 becomes 20 and then 10 source pixels, the width goes 30, 15, 7.5 (given as 8), and the
    // second crop starts at 20 + 10 = 30. In the turned and flipped case the request for 30 pixels
    // has moved to the height, so the lower half of 30x40 leaves 15 high and 22.5 wide, given as
    // 23x15.
    const Case cases[] = {
        {"crop to the left half keeps the output scale", widthDrives, {}, none,
         [](FilterDoc& d, wxView*) { d.Crop(Fractions(0, 0, 0.5f, 1), true); },
         {"-crop", "20x30+0+0"}, 15, 23},
        {"crop-extend keeps the output size", widthDrives, {}, none,
         [](FilterDoc& d, wxView*) { d.Crop(Fractions(0, 0, 0.5f, 1), false); },
         {"-crop", "20x30+0+0"}, 30, 45},
        {"crop to three quarters with print size and resolution", printAndResolution, {}, none,
         [](FilterDoc& d, wxView*) { d.Crop(Fractions(0.25f, 0, 0.75f, 1), true); },
         {"-crop", "30x30+10+0"}, 54, 54},
        {"crop of a crop composes", widthDrives,
         {[](FilterDoc& d, wxView*) { d.Crop(Fractions(0.5f, 0, 0.5f, 1), true); }}, none,
         [](FilterDoc& d, wxView*) { d.Crop(Fractions(0.5f, 0, 0.5f, 1), true); },
         {"-crop", "10x30+30+0"}, 8, 23},
        {"crop of a turned and flipped image", widthDrives, {rotateRight, flipHorizontal}, none,
         [](FilterDoc& d, wxView*) { d.Crop(Fractions(0, 0.5f, 1, 0.5f), true); },
         {"-rotate", "90", "-flop", "-crop", "30x20+0+20"}, 23, 15},
        {"crop while the crop follows the output proportions", cropToOutput, {}, none,
         [](FilterDoc& d, wxView*) { d.Crop(Fractions(0, 0, 0.5f, 1), true); },
         {"-crop", "15x30+5+0"}, 10, 20},
        {"flip horizontal", widthDrives, {}, chosen, flipHorizontal, {"-flop"}, 30, 23},
        {"flip vertical", widthDrives, {}, chosen, [](FilterDoc& d, wxView* n) { d.FlipVertical(n); },
         {"-flip"}, 30, 23},
        {"flip vertical of a quarter-turned image", widthDrives, {rotateRight}, chosen,
         [](FilterDoc& d, wxView* n) { d.FlipVertical(n); }, {"-rotate", "90", "-flip"}, 23, 30},
        {"flip horizontal of a quarter-turned image", widthDrives, {rotateRight}, chosen, flipHorizontal,
         {"-rotate", "90", "-flop"}, 23, 30},
        {"rotate left", widthDrives, {}, chosen, [](FilterDoc& d, wxView* n) { d.RotateLeft(n); },
         {"-rotate", "270"}, 23, 30},
        {"rotate right with a print size", printWidth, {}, chosen, rotateRight, {"-rotate", "90"}, 108, 144},
        {"rotate right after a crop", widthDrives,
         {[](FilterDoc& d, wxView*) { d.Crop(Fractions(0, 0, 0.5f, 1), true); }}, chosen, rotateRight,
         {"-crop", "20x30+0+0", "+repage", "-rotate", "90"}, 23, 15},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_doc = MakeDocument(m_path);
        c.settings(*m_doc);
        for (const Edit& e : c.before)
            e(*m_doc, &m_navigator);
        m_doc->SetSelection(c.selection);
        // Counted after the earlier edits, so the check below isolates the step under test.
        const size_t historyBefore = Processor().GetCommands().GetCount();
        const DocumentState original = Capture(*m_doc);

        c.edit(*m_doc, &m_navigator);
        // Has to hold before going on: without a new step, Undo would take back an earlier edit
        // and the comparison would mislead.
        ASSERT_EQ(Processor().GetCommands().GetCount(), historyBefore + 1);
        ASSERT_TRUE(Processor().CanUndo());
        const DocumentState edited = Capture(*m_doc);
        EXPECT_TRUE(edited.pixels == Magick(m_path, c.magick)) << "the edited image is not ImageMagick's";
        EXPECT_EQ(edited.outputWidth, c.outputWidth);
        EXPECT_EQ(edited.outputHeight, c.outputHeight);

        ASSERT_TRUE(Processor().Undo());
        ExpectSameState(Capture(*m_doc), original, "after Undo");
        ASSERT_TRUE(Processor().Redo());
        ExpectSameState(Capture(*m_doc), edited, "after Redo");
        // A second round shows that Redo left the step able to restore the original state again,
        // not just the first time.
        ASSERT_TRUE(Processor().Undo());
        ExpectSameState(Capture(*m_doc), original, "after a second Undo");
    }
}

// A quarter turn moves the width request to the height with its value and unit, and the driving
// side with it. Without that exchange, 800 pixels would apply to the other side of the picture.
TEST_F(EditCommandsTest, QuarterTurnExchangesTheSidesAndTheirCoupling)
{
    m_doc->SetPixelWidth(UnitPixels, 800);
    m_doc->SetSizeMode(AspectWidthDrives);
    m_doc->RotateRight(&m_navigator);
    EXPECT_FALSE(m_doc->IsSet(DimPixelWidth));
    EXPECT_EQ(m_doc->GetValue(DimPixelHeight), 800);
    EXPECT_EQ(m_doc->GetUnit(DimPixelHeight), UnitPixels);
    EXPECT_EQ(m_doc->GetSizeMode(), AspectHeightDrives);
    EXPECT_EQ(m_doc->GetSourceImage().GetTransform().GetQuarterTurns(), 1);

    // A vertical flip of a turned image is a stored horizontal flip and no half turn; a horizontal
    // one adds the half turn.
    m_doc->FlipVertical(&m_navigator);
    EXPECT_EQ(m_doc->GetSourceImage().GetTransform().GetOrientation(), 4 + 1);
    // The second vertical flip cancels the first, leaving one quarter turn. The horizontal flip
    // then adds its half turn: 1 + 2 = 3, plus 4 for the stored flip.
    m_doc->FlipVertical(&m_navigator);
    m_doc->FlipHorizontal(&m_navigator);
    EXPECT_EQ(m_doc->GetSourceImage().GetTransform().GetOrientation(), 4 + 3);
}

// Crop keeps the output scale: sizes shrink with the image, percentages and resolutions stay (a
// resolution already follows the crop through the size it is paired with).
TEST_F(EditCommandsTest, CropKeepsTheScaleWithoutCountingTheCropTwice)
{
    // A large source with its own 300 ppi, so that small errors in a scale show up as a whole
    // pixel.
    const std::string big = m_dir.File("big.png");
    ASSERT_EQ(RunTool({"convert", "-size", "4000x3000", "xc:gray50", "-units", "PixelsPerInch", "-density", "300",
                       "PNG24:" + big})
                  .exitCode,
              0);
    struct Case {
        const char* name;
        std::function<void(FilterDoc&)> settings;
        CropRect crop;
        uint32_t width, height;    // output pixels after the crop
        double printWidth;         // inch
        double resolution;         // pixels per inch
        double storedResolution;   // the horizontal resolution's stored value (-1: unset)
    };
    const Case cases[] = {
        {"print width 10 inch at 300 ppi, left half", [](FilterDoc& d) {
             // 10 inches at 300 ppi are 3000 pixels for 4000 source pixels. The left half gets
             // 1500x2250 on 5 inches; the stored 300 stays, as changing it too would count the
             // crop twice.
             d.SetPrintWidth(UnitInch, 10);
             d.SetValue(DimResolutionX, UnitPixelsPerInch, 300);
             d.SetSizeMode(AspectWidthDrives);
         }, Fractions(0, 0, 0.5f, 1), 1500, 2250, 5, 300, 300},
        {"pixel width 1000 at 300 ppi, left half", [](FilterDoc& d) {
             // 1000 for 4000 is a scale of 1/4, so 2000x3000 becomes 500x750. The print width
             // follows from the pixels: 500 / 300 inch.
             d.SetPixelWidth(UnitPixels, 1000);
             d.SetValue(DimResolutionX, UnitPixelsPerInch, 300);
             d.SetSizeMode(AspectWidthDrives);
         }, Fractions(0, 0, 0.5f, 1), 500, 750, 500.0 / 300, 300, 300},
        {"pixel width 1000, left half", [](FilterDoc& d) {
             // No resolution is stored, so the source's 300 ppi gives the print width, and the
             // crop must not leave a stored value behind.
             d.SetPixelWidth(UnitPixels, 1000);
             d.SetSizeMode(AspectWidthDrives);
         }, Fractions(0, 0, 0.5f, 1), 500, 750, 500.0 / 300, 300, -1},
        {"pixel width 50 percent, left half", [](FilterDoc& d) {
             // The percentage refers to the cropped source: 50 percent of 4000 is 2000, of 2000 it
             // is 1000. Halving the percentage as well would give 500.
             d.SetPixelWidth(UnitPixelPercent, 50);
             d.SetSizeMode(AspectWidthDrives);
         }, Fractions(0, 0, 0.5f, 1), 1000, 1500, 1000.0 / 300, 300, -1},
        {"resolution 50 percent alone, left half", [](FilterDoc& d) {
             // 50 percent of 300 ppi is 150. The cropped 2000 pixels measure 2000 / 300 inch at
             // the source's resolution, and at 150 ppi that takes 1000 pixels.
             d.SetValue(DimResolutionX, UnitResolutionPercent, 50);
         }, Fractions(0, 0, 0.5f, 1), 1000, 1500, 1000.0 / 150, 150, 50},
        // Ratios of 3/4 and 4/3 in single precision would bring back 1000.00003, i.e. 1001 pixels.
        {"pixel width 1000, three quarters", [](FilterDoc& d) {
             // At a scale of 1/4, the cropped 3000x3000 gives 750x750.
             d.SetPixelWidth(UnitPixels, 1000);
             d.SetSizeMode(AspectWidthDrives);
         }, Fractions(0, 0, 0.75f, 1), 750, 750, 750.0 / 300, 300, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_doc = MakeDocument(big);
        c.settings(*m_doc);
        const DocumentState original = Capture(*m_doc);
        m_doc->Crop(c.crop, true);
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(m_doc->GetOutputPixelSize(width, height));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        double printWidth = 0, resolution = 0;
        m_doc->GetOutputPrintSize(&printWidth, UnitInch, nullptr, UnitInch);
        m_doc->GetOutputResolution(&resolution, UnitPixelsPerInch);
        EXPECT_NEAR(printWidth, c.printWidth, 1e-6);
        EXPECT_NEAR(resolution, c.resolution, 1e-6);
        // Checks the stored number, which the effective resolution above can't show: a percentage
        // must still read 50, and an unset value -1.
        EXPECT_EQ(m_doc->GetValue(DimResolutionX), c.storedResolution);

        ASSERT_TRUE(Processor().Undo());
        // The pixel width must come back as 1000. Near allows 1e-6 there, so a drift of 0.00003
        // from a single-precision ratio fails.
        ExpectSameState(Capture(*m_doc), original, "after Undo");
    }
}

// An edit first sends the stop hint to the owner's views, then reports the change by one of two
// routes. A flip with a navigator tells that view alone; the other cases tell the owner's views,
// with the output size included.
TEST_F(EditCommandsTest, EditsMarkTheOwnerAndTellTheViews)
{
    const uint32_t stop = kHintImageEditPending;
    const uint32_t local = kHintTransformChanged | kHintSourceChanged;
    const uint32_t all = kHintTransformChanged | kHintSourceChanged | kHintOutputSizeChanged;
    struct Case {
        const char* name;
        std::function<void(FilterDoc&, wxView*)> edit;
        bool withNavigator;
        uint32_t toNavigator;  // 0: the navigator hears nothing
        uint32_t toAllViews;   // what the owner's views hear after the stop hint; 0: nothing more
    };
    const Case cases[] = {
        {"flip with a navigator", [](FilterDoc& d, wxView* n) { d.FlipHorizontal(n); }, true, local, 0},
        {"flip without a navigator", [](FilterDoc& d, wxView* n) { d.FlipVertical(n); }, false, 0, all},
        {"rotate", [](FilterDoc& d, wxView* n) { d.RotateLeft(n); }, true, 0, all},
        {"crop", [](FilterDoc& d, wxView*) { d.Crop(Fractions(0, 0, 0.5f, 0.5f), false); }, true, 0, all},
        {"reset", [](FilterDoc& d, wxView*) { d.ResetImage(); }, true, 0, all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_doc = MakeDocument(m_path);
        // Loading and earlier cases may have set these marks or left hints, so both documents and
        // both lists start clean for the case.
        m_doc->Modify(false);
        m_owner->Modify(false);
        ForgetHints();

        c.edit(*m_doc, c.withNavigator ? &m_navigator : nullptr);
        EXPECT_TRUE(m_doc->IsModified());
        EXPECT_TRUE(m_owner->IsModified());

        // Guards the access to element 0. The stop hint must come first, so that views hear of the
        // edit before they hear of its result.
        ASSERT_GE(m_ownerView->received.size(), 1u);
        EXPECT_EQ(m_ownerView->received[0].sender, nullptr);
        EXPECT_EQ(m_ownerView->received[0].kind, stop);
        std::vector<uint32_t> later;
        for (size_t i = 1; i < m_ownerView->received.size(); ++i) {
            EXPECT_EQ(m_ownerView->received[i].sender, nullptr);
            later.push_back(m_ownerView->received[i].kind);
        }
        // Compares the whole list, so a repeated or extra hint fails too. When the navigator has
        // been told, nothing may follow the stop hint here.
        EXPECT_EQ(later, c.toAllViews ? std::vector<uint32_t>{c.toAllViews} : std::vector<uint32_t>{});
        if (c.toNavigator) {
            ASSERT_EQ(m_navigator.received.size(), 1u);
            // The navigator is named as sender of its own hint, while the hints to the owner's
            // views carry no sender.
            EXPECT_EQ(m_navigator.received[0].sender, &m_navigator);
            EXPECT_EQ(m_navigator.received[0].kind, c.toNavigator);
        } else {
            EXPECT_TRUE(m_navigator.received.empty());
        }
        // The value and the flag are the same for the stop hint and for both kinds of change hint.
        for (const auto* list : {&m_ownerView->received, &m_navigator.received})
            for (const ReceivedHint& h : *list) {
                EXPECT_EQ(h.value, 6);
                EXPECT_TRUE(h.flag);
            }
    }
}

// While the navigator waits for its render thread, no edit may touch the source it reads.
TEST_F(EditCommandsTest, NothingChangesWhileTheNavigatorStopsItsRender)
{
    m_doc->SetPixelWidth(UnitPixels, 30);
    m_doc->SetSizeMode(AspectWidthDrives);
    // Gives the history one step, so that the Undo below is refused because of the flag and not
    // for want of a step.
    m_doc->RotateRight(&m_navigator);
    m_doc->Modify(false);
    m_owner->Modify(false);
    ForgetHints();
    const DocumentState original = Capture(*m_doc);
    {
        ScopedRenderStop stopping;
        m_doc->FlipHorizontal(&m_navigator);
        m_doc->Crop(Fractions(0, 0, 0.5f, 0.5f), true);
        // A refused Undo reports false and must keep its step: the count stays 1 and CanUndo stays
        // true, which lets the same step be undone later.
        EXPECT_FALSE(Processor().Undo());
        EXPECT_EQ(Processor().GetCommands().GetCount(), 1u);
        EXPECT_TRUE(Processor().CanUndo());
    }
    ExpectSameState(Capture(*m_doc), original, "after the refused edits");
    EXPECT_FALSE(m_doc->IsModified());
    EXPECT_FALSE(m_owner->IsModified());
    EXPECT_TRUE(m_ownerView->received.empty());
    EXPECT_TRUE(m_navigator.received.empty());
    // Once the render has stopped the history works again.
    EXPECT_TRUE(Processor().Undo());
    EXPECT_EQ(m_doc->GetSourceImage().GetTransform().GetQuarterTurns(), 0);
}

// A crop that leaves no whole pixel is refused by the source: nothing changes and the history keeps
// no step for it.
TEST_F(EditCommandsTest, RefusedCropLeavesNoTrace)
{
    // Silences wxWidgets log messages until the end of the test, as the refusals are expected.
    wxLogNull quiet;
    m_doc->SetPixelWidth(UnitPixels, 30);
    m_doc->SetSizeMode(AspectWidthDrives);
    m_doc->Crop(Fractions(0, 0, 0.5f, 1), true);
    m_doc->Modify(false);
    m_owner->Modify(false);
    ForgetHints();
    const DocumentState original = Capture(*m_doc);
    // Empty width at the edge and inside the picture, a negative height, a NaN position, and a
    // rectangle that was not set.
    for (const CropRect& crop : {Fractions(0, 0, 0, 1), Fractions(0.2f, 0.2f, 0, 0.5f),
                                 Fractions(0, 0, 1, -1), Fractions(NAN, 0, 1, 1), CropRect()}) {
        m_doc->Crop(crop, true);
        EXPECT_EQ(Processor().GetCommands().GetCount(), 1u);
    }
    ExpectSameState(Capture(*m_doc), original, "after the refused crops");
    EXPECT_FALSE(m_doc->IsModified());
    EXPECT_FALSE(m_owner->IsModified());
    // Not even the stop hint goes out, so the refusal has to come before the views are told of an
    // edit.
    EXPECT_TRUE(m_ownerView->received.empty());
    // The earlier, accepted crop is still the step on offer.
    EXPECT_EQ(Processor().GetUndoLabel(), "Undo Crop" + Processor().GetUndoAccelerator());
}

// Sizes, crop, turn and flip are all set first, so the reset has something of each to clear.
TEST_F(EditCommandsTest, ResetImageRemovesEverythingAndCannotBeUndone)
{
    m_doc->SetPixelWidth(UnitPixels, 30);
    m_doc->SetPrintHeight(UnitInch, 2);
    m_doc->SetSizeMode(AspectWidthDrives);
    m_doc->Crop(Fractions(0.25f, 0, 0.5f, 1), true);
    m_doc->RotateRight(&m_navigator);
    m_doc->FlipHorizontal(&m_navigator);
    m_doc->ResetImage();

    const ImageTransform& transform = m_doc->GetSourceImage().GetTransform();
    EXPECT_EQ(transform.GetOrientation(), 0);
    EXPECT_FALSE(transform.IsCropSet());
    // Without a crop the rectangle is the full picture in its unturned size, not an empty one.
    EXPECT_EQ(transform.GetCropRect(), IxaRect(0, 0, kWidth, kHeight));
    for (int d = 0; d < mnSizeSettings::kDimensionCount; ++d) {
        EXPECT_FALSE(m_doc->IsSet(SizeDimension(d))) << d;
        EXPECT_EQ(m_doc->GetUnit(SizeDimension(d)), UnitNone) << d;
    }
    EXPECT_EQ(Capture(*m_doc).pixels, Magick(m_path, {}));

    // The three earlier steps are gone and the reset stands alone. It is kept as a step that can't
    // be undone, which gives the menu its "Can't Undo" label.
    EXPECT_EQ(Processor().GetCommands().GetCount(), 1u);
    EXPECT_FALSE(Processor().CanUndo());
    EXPECT_FALSE(Processor().Undo());
    EXPECT_EQ(Processor().GetUndoLabel(), "Can't Undo Reset Image" + Processor().GetUndoAccelerator());
    EXPECT_EQ(Processor().GetRedoLabel(), "Redo" + Processor().GetRedoAccelerator());
}

// A source whose Exif says "turn a quarter clockwise" (6) starts turned that way: its lines stand as
// ImageMagick's -auto-orient shows the file, the edits turn and flip that picture, and the description
// the job writes says upright (1) whatever the edits, since the lines always stand as shown. A reset
// goes back to the picture as the file asks to show it.
TEST_F(EditCommandsTest, TurnsAndFlipsMakeTheWrittenOrientationUpright)
{
    ASSERT_TOOLS("exiv2");
    const std::string jpeg = m_dir.File("turned.jpg");
    ASSERT_EQ(RunTool({"convert", m_path, jpeg}).exitCode, 0);
    ASSERT_EQ(RunTool({"exiv2", "-M", "set Exif.Image.Orientation 6", jpeg}).exitCode, 0);
    m_doc = MakeDocument(jpeg);
    // Taken after m_doc is replaced; a reference from before would point to the old document's
    // processor.
    qmCommandProcessor& processor = Processor();
    const struct {
        const char* edit;
        std::function<void()> apply;
        // The steps build on one another, so this lists the total effect up to that step, not the
        // step's own operation. Turning right and then left therefore leaves an empty list.
        std::vector<std::string> magick;  // after -auto-orient
    } steps[] = {
        {"none yet", [] {}, {}},
        {"turn right", [&] { m_doc->RotateRight(&m_navigator); }, {"-rotate", "90"}},
        {"turn left, back to the picture as shown", [&] { m_doc->RotateLeft(&m_navigator); }, {}},
        {"flip horizontally", [&] { m_doc->FlipHorizontal(&m_navigator); }, {"-flop"}},
        {"undo the flip", [&] { processor.Undo(); }, {}},
        {"redo it", [&] { processor.Redo(); }, {"-flop"}},
        {"flip vertically as well: a half turn", [&] { m_doc->FlipVertical(&m_navigator); }, {"-flop", "-flip"}},
        {"reset", [&] { m_doc->ResetImage(); }, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.edit);
        step.apply();
        std::vector<std::string> shown{"-auto-orient"};
        shown.insert(shown.end(), step.magick.begin(), step.magick.end());
        EXPECT_TRUE(Capture(*m_doc).pixels == Magick(jpeg, shown));
        const qm::ImageInfo written = m_doc->GetSourceImage().GetFullImageInfo(true);
        ASSERT_NE(written.GetMetadata(), nullptr);
        int16_t orientation = 0;
        // 274 is the number of the Exif orientation tag.
        EXPECT_TRUE(written.GetMetadata()->GetTagShort(274, &orientation));
        EXPECT_EQ(orientation, 1);
    }
    // The source's own description keeps the file's entry throughout.
    int16_t own = 0;
    ASSERT_NE(m_doc->GetSourceImage().GetInfo().GetMetadata(), nullptr);
    EXPECT_TRUE(m_doc->GetSourceImage().GetInfo().GetMetadata()->GetTagShort(274, &own));
    EXPECT_EQ(own, 6);
}

// The labels name the step that Undo or Redo would act on next and end with the accelerator text.
// With no such step, the bare word remains. The steps run on one history, so their order matters.
TEST_F(EditCommandsTest, MenuLabelsFollowTheHistory)
{
    qmCommandProcessor& p = Processor();
    const wxString undo = p.GetUndoAccelerator(), redo = p.GetRedoAccelerator();
    struct Step {
        const char* name;
        std::function<void()> act;
        wxString undoLabel, redoLabel;
    };
    const Step steps[] = {
        {"empty history", [] {}, "Undo" + undo, "Redo" + redo},
        {"after a flip", [&] { m_doc->FlipHorizontal(&m_navigator); }, "Undo Flip Horizontal" + undo, "Redo" + redo},
        {"after a crop", [&] { m_doc->Crop(Fractions(0, 0, 0.5f, 1), false); }, "Undo Crop-Extend" + undo,
         "Redo" + redo},
        {"one undone", [&] { p.Undo(); }, "Undo Flip Horizontal" + undo, "Redo Crop-Extend" + redo},
        {"both undone", [&] { p.Undo(); }, "Undo" + undo, "Redo Flip Horizontal" + redo},
        {"a new edit drops the redo branch", [&] { m_doc->RotateLeft(&m_navigator); }, "Undo Rotate Left" + undo,
         "Redo" + redo},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(p.GetUndoLabel(), s.undoLabel);
        EXPECT_EQ(p.GetRedoLabel(), s.redoLabel);
    }
    // Without an edit menu attached the labels go nowhere, and nothing fails.
    p.SetMenuStrings();
}

// Types run from 1 to 7, hence the shift by one into the names. The values just outside, 0 and 8,
// give an empty name.
TEST(EditCommandNames, EveryTypeHasItsName)
{
    const char* const names[] = {"Crop", "Crop-Extend", "Flip Horizontal", "Flip Vertical",
                                 "Rotate Left", "Rotate Right", "Reset Image"};
    for (int type = 1; type <= 7; ++type)
        EXPECT_EQ(GetFilterCommandName(FilterCommandType(type)), names[type - 1]);
    EXPECT_EQ(GetFilterCommandName(FilterCommandType(0)), "");
    EXPECT_EQ(GetFilterCommandName(FilterCommandType(8)), "");
}

}  // namespace
