// The render thread against the main thread while a real resize runs: stops in the middle, the status
// and just-finished flag, rows shown from the main thread while the job writes the rows below them, and
// a change that stops the second pane. Also run under ThreadSanitizer.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/render_stop_flag.h"
#include "documents/resize_document_fixture.h"
#include "image/codecs/ixa_image_codec.h"
#include "support/condition_wait.h"
#include "support/test_support.h"
#include "test_navigator.h"

namespace {

// Counts the rows the main thread was shown while the render went on.
class RowCountingNavigator : public DocumentNavigator {
public:
    using DocumentNavigator::DocumentNavigator;
    void OnLinesRendered(int32_t lines) override
    {
        if (lines > 0 && IsRendering())
            partialRows.push_back(lines);
        DocumentNavigator::OnLinesRendered(lines);
    }
    std::vector<int32_t> partialRows;
};

class RenderThreadRaceTest : public ResizeDocumentTest {
protected:
    void SetUp() override
    {
        ResizeDocumentTest::SetUp();
        RegisterCodec(IxaImageCodec::Create);
        if (!testsupport::HaveTool("convert"))
            GTEST_SKIP() << "ImageMagick is needed to make the pictures";
        m_path = m_dir.File("race.png");
        ASSERT_EQ(testsupport::RunTool({"convert", "-size", "100x75", "gradient:red-blue", "-swirl", "90", m_path})
                      .exitCode,
                  0);
        ASSERT_TRUE(m_doc.SetSource(wxString::FromUTF8(m_path), wxString()));
        m_doc.SetMethodByIndex(FindMethodIndex("lanczos"));
        ASSERT_NE(m_doc.GetMethod(), nullptr);
        m_doc.SetPixelWidth(UnitPixelPercent, 300);
        m_doc.SetPixelHeight(UnitPixelPercent, 300);
    }

    // Reports progress from the main thread, as the job's timer would, until the pane is done or stop()
    // says so.
    template <class Stop>
    static void PumpProgress(DocumentNavigator& nav, Stop stop)
    {
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            if (PreviewResizer* resizer = nav.GetResizer())
                resizer->UpdateProgress();
            return nav.IsJustFinished() || stop();
        }));
    }

    std::string m_path;
    FilterDoc m_doc;
};

TEST_F(RenderThreadRaceTest, RowsAreShownWhileTheJobWritesBelowThem)
{
    RecordingProgress progress;
    RowCountingNavigator nav(m_doc, &progress);
    nav.SetPreviewSize(280, 200);
    nav.ShowDocument();
    nav.RenderNow();
    PumpProgress(nav, [] { return false; });
    nav.PollRender();
    EXPECT_EQ(nav.GetRenderStatus(), kNavRenderIdle);
    EXPECT_FALSE(nav.partialRows.empty()) << "no rows reached the pane before its end";
    for (size_t i = 1; i < nav.partialRows.size(); ++i)
        EXPECT_GE(nav.partialRows[i], nav.partialRows[i - 1]);
    EXPECT_FALSE(progress.fractions.empty());
    EXPECT_EQ(progress.events, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(RenderThreadRaceTest, StopsWhileRenderingLeaveTheStatusIdle)
{
    RecordingProgress progress;
    DocumentNavigator nav(m_doc, &progress);
    nav.SetPreviewSize(280, 200);
    nav.ShowDocument();
    for (int reports : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(reports) + " progress reports before the stop");
        progress.events.clear();
        nav.RenderNow();
        int seen = 0;
        PumpProgress(nav, [&] { return ++seen > reports; });
        testsupport::RunBounded("AbortRender", [&] { nav.AbortRender(); });
        EXPECT_EQ(nav.GetRenderStatus(), kNavRenderIdle);
        EXPECT_EQ(nav.GetRenderThread(), nullptr);
        EXPECT_EQ(nav.GetResizer(), nullptr);
        EXPECT_FALSE(GetRenderStopFlag());
        // A pass that finished before the stop reached it leaves its flag for the poll; the poll then
        // moves on to nothing, since the stop rewound the panes.
        nav.PollRender();
        EXPECT_FALSE(nav.IsJustFinished());
        EXPECT_EQ(nav.GetPaneIndex(), 0u);
        EXPECT_EQ(progress.events, (std::vector<std::string>{"begin", "end"}));
    }
}

// The pass renders from a copy taken on the main thread before it began: a change the main thread makes
// meanwhile (here the document's method replaced, the old one freed) never reaches the render thread.
TEST_F(RenderThreadRaceTest, APassRendersTheDocumentAsItWasWhenItBegan)
{
    RecordingProgress progress;
    DocumentNavigator nav(m_doc, &progress);
    nav.SetPreviewSize(280, 200);
    nav.ShowDocument();
    std::atomic<bool> hold{true}, held{false};
    nav.beforeResize = [&] {
        held = true;
        testsupport::WaitUntil([&] { return !hold.load(); });
    };
    nav.RenderNow();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return held.load(); }));
    m_doc.SetMethodByIndex(FindMethodIndex("nn"));
    hold = false;
    PumpProgress(nav, [] { return false; });
    nav.PollRender();
    EXPECT_TRUE(nav.lastResult);
    ASSERT_NE(GetPreviewDoc(), nullptr);
    EXPECT_EQ(GetPreviewDoc()->GetMethod()->GetId(), "lanczos");
}

TEST_F(RenderThreadRaceTest, ChangeDuringTheSecondPaneStopsItAndStartsOver)
{
    RecordingProgress progress;
    DocumentNavigator nav(m_doc, &progress);
    nav.SetPaneLayout(1, 1, 2);
    nav.SetPreviewSize(200, 150);
    nav.ShowDocument();
    // Pane 1 is held until it is told to stop, so the change surely meets it running.
    std::atomic<bool> holdPane1{true}, pane1Held{false};
    nav.beforeResize = [&] {
        if (nav.GetRenderPaneIndex() == 1 && holdPane1) {
            pane1Held = true;
            testsupport::WaitUntil([&] { return nav.IsAborting(); });
        }
    };
    nav.RenderNow();
    PumpProgress(nav, [] { return false; });
    nav.PollRender();
    ASSERT_EQ(nav.GetPaneIndex(), 1u);
    ASSERT_NE(nav.GetRenderThread(), nullptr);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return pane1Held.load(); }));

    nav.SetCentre(0.3, 0.3);
    holdPane1 = false;
    EXPECT_EQ(nav.GetPaneIndex(), 0u);
    EXPECT_EQ(nav.GetRenderThread(), nullptr);
    EXPECT_EQ(nav.GetRenderStatus(), kNavRenderIdle);
    EXPECT_TRUE(nav.IsRenderPending());
    EXPECT_EQ(progress.events, (std::vector<std::string>{"begin", "end"})) << "the stopped pane ends the gauge";

    // 750 ms of the test's clock later the first pane renders again.
    for (int poll = 0; poll < 5 && nav.GetRenderThread() == nullptr; ++poll) {
        nav.PollRender();
        nav.now += 300;
    }
    ASSERT_NE(nav.GetRenderThread(), nullptr);
    EXPECT_EQ(nav.GetPaneIndex(), 0u);
    PumpProgress(nav, [] { return false; });
    nav.PollRender();
    EXPECT_EQ(nav.GetPaneIndex(), 1u);
}

}  // namespace
