// The product navigator's image commands on the selected document: the crop passes the selection as
// fractions of the shown image; turns, flips and a crop written by the document's own save job match
// ImageMagick's; undo and redo restore pixels and the stored selection; refused crops leave no trace.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "documents/edit_commands.h"
#include "documents/filter_doc_selection.h"
#include "documents/render_stop_flag.h"
#include "documents/resize_document.h"
#include "documents/resize_job.h"
#include "documents/source_image.h"
#include "documents/update_view_hint.h"
#include "image/codec_registry.h"
#include "image/codecs/ixa_image_codec.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "navigator_fixture.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

// More than 256 columns, so one byte can't number them and the test picture needs a second channel
// for x; the rows fit in one byte. The convert call in SetUp spells the same size as text, so the
// two must change together.
constexpr int kWidth = 400;
constexpr int kHeight = 200;

// The document's own save job, run inline.
class InlineSaveJob : public ResizeSaveBase {
public:
    // Reset() is called here and not left to the base constructor, so the hooks it may call
    // already resolve to this class's overrides.
    InlineSaveJob() : ResizeSaveBase(false) { Reset(); }
    bool UsePreviewCache() override { return false; }
    void OnReset() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
    void OnFinished() override {}
};

// Has the command write a PPM to its standard output and parses those bytes. The argument list
// needs at least two entries, since a parse failure is reported with args[1]. The checks are
// EXPECT because ASSERT can't be used in a function that returns a value, so after a failure the
// caller still gets an image, perhaps an empty one.
pam::Image Decode(const std::vector<std::string>& argv)
{
    std::vector<std::string> args = argv;
    args.push_back("ppm:-");
    const auto result = testsupport::RunTool(args);
    pam::Image image;
    std::string error;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(pam::Parse(result.out, image, error)) << args[1] << ": " << error;
    return image;
}

class ImageCommandsTest : public NavigatorViewTest {
protected:
    void SetUp() override
    {
        NavigatorViewTest::SetUp();
        RegisterImageCodecs();
        RegisterCodec(IxaImageCodec::Create);
        RegisterShippedMethods(nullptr);
        ASSERT_TOOLS("convert");
        // Every pixel of its own colour, so any misplaced row or column shows.
        std::string samples;
        // Raw RGB in row order, three bytes a pixel. The first byte repeats after 256 columns and
        // the third tells the halves apart: x = 300, y = 10 gives 44, 10, 71, while x = 44 in the
        // same row gives 44, 10, 7.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                samples += char(x & 255);
                samples += char(y);
                samples += char((x >> 8) * 64 + 7);
            }
        m_source = m_dir.File("source.png");
        // Raw rgb input has no header, so size and depth must be given. The PNG24 prefix keeps the
        // file plain 8-bit RGB whatever colours it holds.
        ASSERT_EQ(testsupport::RunTool({"convert", "-size", "400x200", "-depth", "8", "rgb:-", "PNG24:" + m_source},
                                       samples)
                      .exitCode,
                  0);
        // The document loads the picture and looks up its method, so this has to come after the
        // file is written and the codecs and methods are registered.
        m_doc = MakeDocument();
        Bind({m_doc.get()});
    }
    // GoogleTest runs this even when SetUp stopped early, for instance before Bind, so the
    // selection document may still be null.
    void TearDown() override
    {
        // The edits marked it modified; the test has nothing to save.
        if (m_selection)
            m_selection->Modify(false);
        // The selection document goes with the navigator, so m_selection must not be used from
        // here on. The documents still exist at this point, and they are destroyed in turn before
        // the method and codec registries are emptied.
        delete m_nav;
        m_nav = nullptr;
        m_doc.reset();
        m_other.reset();
        NavigatorViewTest::TearDown();
        UnregisterAllMethods();
        UnregisterCodecs();
    }

    std::unique_ptr<FilterDoc> MakeDocument()
    {
        auto doc = std::make_unique<FilterDoc>();
        doc->SetCommandProcessor(new qmCommandProcessor(-1));
        EXPECT_TRUE(doc->SetSource(wxString::FromUTF8(m_source), wxString()));
        // With this method, this setting and 100 percent both ways, the saved output equals the
        // source pixel for pixel. The comparisons with ImageMagick rest on that, so a saved file
        // shows the edits and nothing from resampling.
        doc->SetMethodByIndex(FindMethodIndex("nn"));
        EXPECT_TRUE(doc->GetMethod()->SetSettingsFromText("-nousm"));
        doc->SetPixelWidth(UnitPixelPercent, 100);
        doc->SetPixelHeight(UnitPixelPercent, 100);
        doc->SetFileExistsAction(FileExistsOverwrite);
        return doc;
    }
    // The navigator's selection document lists these documents (a first call attaches it).
    void Bind(std::initializer_list<FilterDoc*> docs)
    {
        if (!m_selection) {
            m_selection = new mnFilterDocSelection;
            m_nav->SetDocument(m_selection);
        }
        // A new list for each call, handed over to the selection document and not freed here. The
        // owner is set on each document before the views hear of the change.
        auto* items = new PtrList;
        for (FilterDoc* doc : docs) {
            doc->SetOwner(m_selection);
            items->Add(doc);
        }
        m_selection->SetItems(items);
        m_selection->UpdateAllViews();
        // Lets events queued by the update run, so callers can check the navigator's state
        // straight away.
        testsupport::PumpPending();
    }
    // Takes pixels of the image as it is shown now, after any turn or crop. SetSelection changes
    // the navigator; the OnSelectionChanged call is what carries the selection on to the document,
    // where undo and rebinding find it again.
    void SelectAndStore(float x, float y, float w, float h)
    {
        CropRect r;
        r.SetAbsolute(IxaRectF(x, y, w, h));
        m_nav->SetSelection(r);
        m_nav->OnSelectionChanged();
    }
    size_t History() { return m_doc->GetCommandProcessor()->GetCommands().GetCount(); }
    // Runs the whole save before returning: the job's result is read right after Start, with no
    // waiting. The file is then decoded by ImageMagick and not by the program's own codec, so a
    // codec error can't cancel itself out. Give each call its own name, to keep the pictures of
    // one test apart.
    pam::Image Save(const std::string& name)
    {
        const std::string path = m_dir.File(name);
        m_doc->SetOutputFile(wxFileName(wxString::FromUTF8(path)));
        m_doc->SetOutputFormat("png");
        InlineSaveJob* job = new InlineSaveJob;
        EXPECT_EQ(job->Start(m_doc.get(), nullptr), 0);
        EXPECT_TRUE(job->GetResult());
        job->Delete();
        return Decode({"convert", path});
    }

    testsupport::TempDir m_dir;
    std::string m_source;
    std::unique_ptr<FilterDoc> m_doc, m_other;
    mnFilterDocSelection* m_selection = nullptr;  // owned by the navigator, its last view
};

TEST_F(ImageCommandsTest, CropPassesTheSelectionAsFractions)
{
    ASSERT_EQ(m_nav->GetSelectedDoc(), m_doc.get());
    SelectAndStore(100, 50, 200, 100);
    EXPECT_EQ(m_doc->GetSelection().rect, IxaRectF(100, 50, 200, 100));
    m_nav->Crop(true);
    EXPECT_EQ(History(), 1u);
    // An absolute value of 0 marks the rectangle as fractions. For the 400 x 200 picture, 100/400
    // and 50/200 give 0.25 for the corner, and 200/400 and 100/200 give 0.5 for the size.
    const CropRect crop = m_doc->GetSourceImage().GetTransform().GetEffectiveCrop();
    EXPECT_EQ(crop.absolute, 0);
    EXPECT_NEAR(crop.rect.x, 0.25, 1e-6);
    EXPECT_NEAR(crop.rect.y, 0.25, 1e-6);
    EXPECT_NEAR(crop.rect.width, 0.5, 1e-6);
    EXPECT_NEAR(crop.rect.height, 0.5, 1e-6);
    uint32_t w = 0, h = 0;
    m_nav->GetImageSize(w, h);
    EXPECT_EQ(w, 200u) << "the preview shows the cropped source";
    EXPECT_EQ(h, 100u);
}

TEST_F(ImageCommandsTest, RefusedCropsChangeNothing)
{
    m_other = MakeDocument();
    // Each row sets up one reason for refusal; the last two do store a selection, so its absence
    // can't be what stops them.
    const struct {
        const char* what;
        bool select, twoDocs, stopping;
    } cases[] = {
        {"no selection", false, false, false},
        {"two documents", true, true, false},
        {"the render is stopping", true, false, true},
    };
    for (const auto& c : cases) {
        // Back to one document with no stored selection, so nothing from the case before leaks
        // into this one.
        Bind({m_doc.get()});
        m_doc->SetSelection(CropRect());
        if (c.select)
            SelectAndStore(100, 50, 200, 100);
        // Bound only after the selection is stored, as SelectAndStore works on the single selected
        // document.
        if (c.twoDocs)
            Bind({m_doc.get(), m_other.get()});
        // The flag is global to the process. It is raised just around the crop and lowered before
        // the checks, so later cases and tests don't see a stopping render.
        SetRenderStopFlag(c.stopping);
        m_nav->Crop(true);
        SetRenderStopFlag(false);
        EXPECT_EQ(History(), 0u) << c.what;
        EXPECT_EQ(m_doc->GetSourceImage().GetTransform().GetCropRect(), IxaRect(0, 0, kWidth, kHeight)) << c.what;
    }
    // Two documents also leave the preview empty and disabled; one again restores the stored selection.
    Bind({m_doc.get()});
    SelectAndStore(10, 20, 30, 40);
    Bind({m_doc.get(), m_other.get()});
    EXPECT_FALSE(m_nav->GetPreviewPanel()->IsEnabled());
    EXPECT_FALSE(m_nav->IsReady());
    EXPECT_FALSE(m_nav->HasSelection());
    // The navigator's own selection was dropped while two documents were bound, so this rectangle
    // can only come from the document.
    Bind({m_doc.get()});
    EXPECT_TRUE(m_nav->GetPreviewPanel()->IsEnabled());
    EXPECT_EQ(m_nav->GetSelection().rect, IxaRectF(10, 20, 30, 40));
}

TEST_F(ImageCommandsTest, TurnFlipAndCropSaveAsImageMagickDoes)
{
    const pam::Image original = Save("original.png");
    const pam::Image source = Decode({"convert", m_source});
    // The baseline: a save without edits changes no pixel. Comparing inside ASSERT_TRUE keeps a
    // mismatch from printing 240000 bytes of samples.
    ASSERT_TRUE(original.samples == source.samples);

    // A selection made before the turn follows it, and comes back with the undo.
    SelectAndStore(10, 20, 30, 40);
    m_nav->RotateRight();
    // A clockwise turn maps x, y, w, h to H - y - h, x, h, w. With H = 200, the selection 10, 20,
    // 30, 40 becomes 140, 10, 40, 30.
    EXPECT_EQ(m_doc->GetSelection().rect, IxaRectF(200 - 20 - 40, 10, 40, 30));
    m_doc->GetCommandProcessor()->Undo();
    EXPECT_EQ(m_doc->GetSelection().rect, IxaRectF(10, 20, 30, 40));
    EXPECT_EQ(m_nav->GetSelection().rect, IxaRectF(10, 20, 30, 40));
    // Puts the turn back, as the flip and crop below build on the turned picture.
    m_doc->GetCommandProcessor()->Redo();

    m_nav->FlipHorizontal();
    // Shown now: 200 x 400.
    SelectAndStore(30, 60, 120, 250);
    m_nav->Crop(true);
    // The turn, the flip and the crop; undoing and redoing the turn added no entry.
    ASSERT_EQ(History(), 3u);
    const pam::Image edited = Save("edited.png");
    // ImageMagick applies its operators from left to right, so they stand in the order of the
    // commands above. -flop mirrors left to right, and +repage drops the canvas offset that -crop
    // leaves behind.
    const pam::Image expected = Decode({"convert", m_source, "-rotate", "90", "-flop", "-crop", "120x250+30+60",
                                        "+repage"});
    EXPECT_EQ(edited.width, 120);
    EXPECT_EQ(edited.height, 250);
    EXPECT_TRUE(edited.samples == expected.samples);

    for (int i = 0; i < 3; ++i)
        m_doc->GetCommandProcessor()->Undo();
    EXPECT_TRUE(Save("undone.png").samples == source.samples);
    for (int i = 0; i < 3; ++i)
        m_doc->GetCommandProcessor()->Redo();
    EXPECT_TRUE(Save("redone.png").samples == expected.samples);

    // Reset forgets everything and cannot be undone.
    m_nav->ResetImage();
    EXPECT_TRUE(Save("reset.png").samples == source.samples);
    EXPECT_FALSE(m_doc->GetCommandProcessor()->CanUndo());
}

// What the method panel would see: every hint the selection document sends.
class RecordingView : public wxView {
public:
    void OnDraw(wxDC*) override {}
    // The cast gives null for a missing hint or one of another class, so plain updates are not
    // recorded. The fields are copied because a hint may be a local of the sender, as in the test
    // below, and gone after the call.
    void OnUpdate(wxView* sender, wxObject* hint) override
    {
        if (const auto* h = wxDynamicCast(hint, mnUpdateViewHint))
            received.push_back({sender, h->GetKind(), h->GetValue(), h->GetFlag()});
    }
    struct Hint {
        wxView* sender;
        uint32_t kind;
        int32_t value;
        bool flag;
    };
    std::vector<Hint> received;
};

TEST_F(ImageCommandsTest, SizeAndSourceChangesKeepZoomAndCentre)
{
    m_nav->SetZoom(2.0);
    m_nav->SetCentre(0.3, 0.4);
    SelectAndStore(10, 20, 30, 40);
    // Read back instead of reusing 0.3 and 0.4, since the navigator may have clamped them.
    // Relative coordinates stay comparable when the output size changes.
    const IxaPointF centre = m_nav->GetCentre(NavCoordRelative);

    // Only the output size: zoom and centre stay, the stored selection comes back.
    m_doc->SetPixelWidth(UnitPixelPercent, 200);
    m_doc->SetPixelHeight(UnitPixelPercent, 200);
    // The test sends the hint itself after changing the document, and the navigator takes up the
    // new size on receiving it: 200 percent of 400 x 200 is 800 x 400.
    mnUpdateViewHint size(kHintOutputSizeChanged, 6, true);
    m_selection->UpdateAllViews(nullptr, &size);
    uint32_t w = 0, h = 0;
    m_nav->GetOutputSize(w, h);
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 400u);
    EXPECT_DOUBLE_EQ(m_nav->GetZoom(), 2.0);
    EXPECT_NEAR(m_nav->GetCentre(NavCoordRelative).x, centre.x, 1e-6);
    EXPECT_NEAR(m_nav->GetCentre(NavCoordRelative).y, centre.y, 1e-6);
    EXPECT_EQ(m_nav->GetSelection().rect, IxaRectF(10, 20, 30, 40));

    // A new source of another size: zoom and centre stay, within the new image.
    const std::string small = m_dir.File("small.png");
    ASSERT_EQ(testsupport::RunTool({"convert", "-size", "100x60", "xc:gray40", small}).exitCode, 0);
    ASSERT_TRUE(m_doc->SetSource(wxString::FromUTF8(small), wxString()));
    mnUpdateViewHint source(kHintSourceChanged | kHintOutputSizeChanged, 6, true);
    m_selection->UpdateAllViews(nullptr, &source);
    m_nav->GetImageSize(w, h);
    EXPECT_EQ(w, 100u);
    EXPECT_EQ(h, 60u);
    EXPECT_DOUBLE_EQ(m_nav->GetZoom(), 2.0);
    // The old centre may lie outside what the smaller image allows at this zoom, so the expected
    // point is the old one passed through the navigator's own clamp.
    double x = centre.x, y = centre.y;
    m_nav->ClampCentre(&x, &y);
    EXPECT_NEAR(m_nav->GetCentre(NavCoordRelative).x, x, 1e-6);
    EXPECT_NEAR(m_nav->GetCentre(NavCoordRelative).y, y, 1e-6);
}

TEST_F(ImageCommandsTest, AutomaticPreviewOffShowsOnlyTheQuickPreview)
{
    const struct {
        bool automatic;
        bool pending;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        // Stops whatever an earlier update or case set going, so the pending state checked below
        // comes from this case's update.
        m_nav->AbortRender();
        m_nav->SetAutoPreview(c.automatic);
        m_selection->UpdateAllViews();
        EXPECT_EQ(m_nav->IsRenderPending(), c.pending) << c.automatic;
    }
    // The refresh command renders at once.
    m_nav->RenderNow();
    // Only the start of the render matters here, so the test waits for the status to leave idle
    // and then stops it.
    EXPECT_TRUE(testsupport::PumpUntil([&] { return m_nav->GetRenderStatus() != kNavRenderIdle; }));
    m_nav->AbortRender();
}

TEST_F(ImageCommandsTest, PanesCarryTheirOwnMethods)
{
    const uint64_t count = GetMethodCount();
    ASSERT_GT(count, 1u);
    // Compared by code, because a pane holds its own method object and not the registry's.
    const uint32_t last = GetMethod(count - 1)->GetCode();
    m_nav->SetPaneLayout(1, 1, 2);
    ASSERT_NE(m_nav->GetPaneMethod(1), nullptr);
    EXPECT_EQ(m_nav->GetPaneMethod(1)->GetCode(), last) << "one to two: the last registered method";
    EXPECT_EQ(m_nav->GetPaneMethod(0), nullptr);

    Filter* lanczos = CreateMethod(FindMethodIndex("lanczos"));
    m_nav->SetPaneMethod(0, lanczos);
    // The pane must hold its own copy: the original is freed here, and pane 0's method is still
    // read below.
    DeleteMethod(lanczos);
    m_nav->SetPaneLayout(2, 2, 1);
    // Going from two panes to four gives the others pane 0's method, including pane 1, which had
    // the last registered one until now.
    for (uint64_t pane = 1; pane < 4; ++pane) {
        ASSERT_NE(m_nav->GetPaneMethod(pane), nullptr) << pane;
        EXPECT_EQ(m_nav->GetPaneMethod(pane)->GetCode(), m_nav->GetPaneMethod(0)->GetCode()) << pane;
    }

    // A press in another pane makes its method the document's and tells the other views.
    RecordingView panel;
    m_selection->AddView(&panel);
    Filter* nearest = CreateMethod(FindMethodIndex("nn"));
    m_nav->SetPaneMethod(2, nearest);
    DeleteMethod(nearest);
    m_nav->SetPaneMethod(0, m_nav->GetPaneMethod(1));
    m_nav->SetToolMode(1);
    // Runs the events queued by the layout change before a pane's window is picked and clicked.
    testsupport::PumpPending();
    auto* window = m_nav->GetPreviewWindows()[2];
    // Press and release at the same point, so this is a click and not a drag.
    SendMouse(window, wxEVT_LEFT_DOWN, 20, 20, true);
    SendMouse(window, wxEVT_LEFT_UP, 20, 20, false);
    EXPECT_EQ(wxImageNavigator::GetCurrentView(), 2u);
    EXPECT_EQ(m_doc->GetMethod()->GetCode(), m_nav->GetPaneMethod(2)->GetCode());
    // Must be an ASSERT: calling back() on an empty vector is undefined.
    ASSERT_FALSE(panel.received.empty());
    EXPECT_EQ(panel.received.back().sender, m_nav);
    EXPECT_EQ(panel.received.back().kind, uint32_t(kHintMethodChanged));
    EXPECT_EQ(panel.received.back().value, 6);
    EXPECT_TRUE(panel.received.back().flag);
    // The view is a local of this test while the selection document lives on until TearDown, so it
    // has to leave the view list before it is destroyed.
    m_selection->RemoveView(&panel);
}

}  // namespace
