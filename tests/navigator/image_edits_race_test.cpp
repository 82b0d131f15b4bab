// Image edits and preview changes issued on the main thread while a pane renders on the render thread:
// flips, a crop, a method change and a pane switch. Each must stop the render before it touches what
// the render reads, and a render afterwards must run to its end. Also run under ThreadSanitizer.
#include <atomic>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "documents/edit_commands.h"
#include "documents/render_stop_flag.h"
#include "documents/resize_document_fixture.h"
#include "documents/update_view_hint.h"
#include "image/codecs/ixa_image_codec.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "support/condition_wait.h"
#include "support/test_support.h"
#include "test_navigator.h"

namespace {

// The selection document's first view, as the preview navigator is: an edit about to change the
// source tells it to stop rendering first.
class StoppingView : public wxView {
public:
    explicit StoppingView(ImageNavigatorBase& navigator) : m_navigator(navigator) {}
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView*, wxObject* hint) override
    {
        const auto* h = wxDynamicCast(hint, mnUpdateViewHint);
        if (h && h->HasKind(kHintImageEditPending))
            m_navigator.AbortRender();
    }

private:
    ImageNavigatorBase& m_navigator;
};

class OwnerDocument : public wxDocument {
public:
    void OnChangedViewList() override {}
};

class ImageEditsRaceTest : public ResizeDocumentTest {
protected:
    void SetUp() override
    {
        ResizeDocumentTest::SetUp();
        RegisterCodec(IxaImageCodec::Create);
        if (!testsupport::HaveTool("convert"))
            GTEST_SKIP() << "ImageMagick is needed to make the picture";
        const std::string path = m_dir.File("edits.png");
        ASSERT_EQ(testsupport::RunTool({"convert", "-size", "120x80", "gradient:red-blue", "-swirl", "90", path})
                      .exitCode,
                  0);
        ASSERT_TRUE(m_doc.SetSource(wxString::FromUTF8(path), wxString()));
        m_doc.SetMethodByIndex(FindMethodIndex("lanczos"));
        m_doc.SetPixelWidth(UnitPixelPercent, 300);
        m_doc.SetPixelHeight(UnitPixelPercent, 300);
        m_doc.SetCommandProcessor(new qmCommandProcessor(-1));
        m_doc.SetOwner(&m_owner);
    }
    void TearDown() override
    {
        m_doc.SetOwner(nullptr);
        ResizeDocumentTest::TearDown();
    }

    OwnerDocument m_owner;
    FilterDoc m_doc;
};

TEST_F(ImageEditsRaceTest, EditsWhileAPaneRendersStopItFirst)
{
    RecordingProgress progress;
    DocumentNavigator nav(m_doc, &progress);
    StoppingView view(nav);
    m_owner.AddView(&view);
    nav.SetPreviewSize(200, 150);
    nav.ShowDocument();
    Filter* nearest = CreateMethod(FindMethodIndex("nn"));

    struct Edit {
        const char* what;
        std::function<void()> run;
    };
    const Edit edits[] = {
        {"flip horizontally", [&] { m_doc.FlipHorizontal(nullptr); }},
        {"flip vertically", [&] { m_doc.FlipVertical(nullptr); }},
        {"crop",
         [&] {
             CropRect crop;
             crop.SetRelative(IxaRectF(0.25f, 0.25f, 0.5f, 0.5f));
             m_doc.Crop(crop, true);
         }},
        {"method change",
         [&] {
             // The product navigator stops first, then hands the pane its copy.
             nav.AbortRender();
             nav.paneMethods = {nearest};
         }},
        {"pane switch", [&] { nav.SetPaneLayout(1, 1, 2); }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        // The pane is held inside its render until a stop reaches it, so the edit surely meets it running.
        std::atomic<bool> hold{true}, held{false};
        nav.beforeResize = [&] {
            if (hold) {
                held = true;
                testsupport::WaitUntil([&] { return nav.IsAborting(); });
            }
        };
        nav.RenderNow();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return held.load(); }));
        testsupport::RunBounded(edit.what, [&] { edit.run(); });
        hold = false;
        EXPECT_EQ(nav.GetRenderThread(), nullptr);
        EXPECT_FALSE(GetRenderStopFlag());

        // The preview takes the edited document and renders it to the end.
        nav.ShowDocument();
        nav.beforeResize = nullptr;
        nav.RenderNow();
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            if (PreviewResizer* resizer = nav.GetResizer())
                resizer->UpdateProgress();
            return nav.IsJustFinished();
        }));
        EXPECT_TRUE(nav.lastResult.load());
        nav.AbortRender();
    }
    EXPECT_EQ(m_doc.GetCommandProcessor()->GetCommands().GetCount(), 3u) << "flips and crop became history";
    m_owner.RemoveView(&view);
    nav.paneMethods.clear();
    DeleteMethod(nearest);
}

}  // namespace
