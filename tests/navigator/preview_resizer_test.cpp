// Panes rendered by the resize engine through the preview resizer: the gauge over several panes, the
// partial-redraw threshold, and the pixels of a pane compared with ImageMagick and with the same
// document rendered whole, for 8-bit, 16-bit and CMYK sources.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/resize_document_fixture.h"
#include "foundation/threads.h"
#include "image/codecs/ixa_image_codec.h"
#include "image/ixa_image.h"
#include "methods/method_registry.h"
#include "support/condition_wait.h"
#include "support/pam_image.h"
#include "support/test_support.h"
#include "test_navigator.h"

namespace {

struct JobDeleter {
    void operator()(PreviewResizer* resizer) const { resizer->Delete(); }
};
using ResizerPtr = std::unique_ptr<PreviewResizer, JobDeleter>;

class PreviewResizerTest : public ResizeDocumentTest {
protected:
    void SetUp() override
    {
        ResizeDocumentTest::SetUp();
        RegisterCodec(IxaImageCodec::Create);
        if (!testsupport::HaveTool("convert"))
            GTEST_SKIP() << "ImageMagick is needed to make and judge the pictures";
    }

    // A smooth pattern with detail in every channel, at 8 or 16 bits, as PNG (or CMYK TIFF).
    std::string MakePicture(const std::string& name, int width, int height, int depth, bool cmyk = false)
    {
        pam::Image image;
        image.width = width;
        image.height = height;
        image.depth = 3;
        image.maxval = depth == 16 ? 65535 : 255;
        image.tupleType = "RGB";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double v[3] = {0.5 + 0.5 * std::sin(x * 0.31 + y * 0.07), 0.5 + 0.5 * std::cos(y * 0.23),
                                     double((x * 5 + y * 3) % 97) / 96.0};
                for (double s : v) {
                    const uint32_t q = uint32_t(std::lround(s * image.maxval));
                    if (depth == 16)
                        image.samples.push_back(uint8_t(q >> 8));
                    image.samples.push_back(uint8_t(q & 0xFF));
                }
            }
        std::string error;
        const std::string pamPath = m_dir.File(name + ".pam");
        EXPECT_TRUE(pam::Write(pamPath, image, error)) << error;
        const std::string path = m_dir.File(name);
        std::vector<std::string> args = {"convert", pamPath, "-depth", std::to_string(depth)};
        if (cmyk)
            args.insert(args.end(), {"-colorspace", "CMYK"});
        args.push_back(path);
        EXPECT_EQ(testsupport::RunTool(args).exitCode, 0);
        return path;
    }

    void OpenWithMethod(FilterDoc& doc, const std::string& path, const char* method, double percent)
    {
        ASSERT_TRUE(doc.SetSource(wxString::FromUTF8(path), wxString()));
        const int64_t index = FindMethodIndex(method);
        ASSERT_GE(index, 0);
        doc.SetMethodByIndex(index);
        ASSERT_NE(doc.GetMethod(), nullptr);
        ASSERT_TRUE(doc.GetMethod()->SetSettingsFromText("-nousm"));
        doc.SetPixelWidth(UnitPixelPercent, percent);
        doc.SetPixelHeight(UnitPixelPercent, percent);
    }

    // Renders pane 0 of the navigator on its thread and joins it; the pane's area in the output, read back
    // as 8-bit RGB.
    static void RenderAndJoin(DocumentNavigator& nav)
    {
        nav.RenderNow();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return nav.IsJustFinished(); }));
        nav.PollRender();
        ASSERT_TRUE(nav.lastResult.load());
    }
};

uint32_t Rgb(const IxaImage& image, int x, int y)
{
    return image.GetPixel(x, y) & 0xFFFFFFu;
}

int MaxChannelDifference(uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return most;
}

TEST_F(PreviewResizerTest, PartialRedrawsComeAboutEvery24RowsAndNeverDivideByZero)
{
    TestNavigator nav;
    const struct {
        uint32_t rows;
        float delta;
        bool expected;
    } cases[] = {
        {100, 0.25f, true},   // 25 rows
        {100, 0.2f, false},   // 20 rows: an integer 24 / 100 would be 0 and redraw on every tick
        {48, 0.6f, true},
        {48, 0.4f, false},
        {24, 0.99f, false},   // a pane of 24 rows waits for its end
        {0, 0.5f, false},     // no rows: no threshold to divide by
        {0, 2.0f, false},
    };
    for (const auto& c : cases) {
        ResizerPtr resizer(NewPreviewResizer(&nav, nullptr));
        resizer->SetPaneRows(c.rows);
        EXPECT_TRUE(resizer->NeedsUpdate(c.delta)) << "everything counts before the first report";
        resizer->OnProgress(0.01f, 0.01f);
        EXPECT_EQ(resizer->NeedsUpdate(c.delta), c.expected) << c.rows << " rows, delta " << c.delta;
    }
}

// Two panes share the gauge: pane 0 fills it to one half, pane 1 to the whole; it is reset when pane 0
// begins and only after pane 1 ends, or after a pane that was aborted.
TEST_F(PreviewResizerTest, GaugeRunsOverAllPanes)
{
    TestNavigator nav;
    nav.SetPaneLayout(1, 1, 2);
    IxaImage source(100, 100, PixelFormat(PixelLayoutRGB8));
    const qmNavSourceImage wrapped(&source);
    nav.SetPreviewSize(50, 50);
    nav.SetSource(&wrapped, -1, -1, true, true);
    RecordingProgress progress;
    {
        ResizerPtr pane0(NewPreviewResizer(&nav, &progress));
        pane0->SetPaneRows(1000);
        for (float f : {0.0f, 0.5f, 1.0f})
            EXPECT_FALSE(pane0->OnProgress(f, f));
        nav.RenderPane(true);  // the pass around the job completes
    }
    EXPECT_EQ(progress.events, std::vector<std::string>{"begin"}) << "pane 0 ends without resetting the gauge";
    nav.SetPaneIndexForTest(1);
    {
        ResizerPtr pane1(NewPreviewResizer(&nav, &progress));
        pane1->SetPaneRows(1000);
        for (float f : {0.0f, 0.5f, 1.0f})
            pane1->OnProgress(f, f);
        nav.RenderPane(true);
    }
    EXPECT_EQ(progress.fractions, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(progress.events, (std::vector<std::string>{"begin", "end"}));

    nav.SetPaneIndexForTest(0);
    progress.events.clear();
    {
        ResizerPtr aborted(NewPreviewResizer(&nav, &progress));
        aborted->Abort();
        EXPECT_EQ(aborted->GetMainFrame(), &progress);
    }
    EXPECT_EQ(progress.events, (std::vector<std::string>{"begin", "end"})) << "an aborted pane resets the gauge";

    // A job that finished its rows in a pass that a stop reached first counts as stopped too.
    progress.events.clear();
    nav.render = [&nav](qmNavSourceImage*, IxaImage&, IxaPoint) {
        testsupport::WaitUntil([&nav] { return nav.IsAborting(); });
    };
    nav.StartRender();
    nav.AbortRender();
    ASSERT_FALSE(nav.LastPassCompleted());
    {
        ResizerPtr stopped(NewPreviewResizer(&nav, &progress));
        ASSERT_TRUE(stopped->GetResult());
    }
    EXPECT_EQ(progress.events, (std::vector<std::string>{"begin", "end"}));
}

// The pane holds exactly the visible part of the output the whole document would give: nearest
// neighbour at 200% equals ImageMagick's sampling; Lanczos, 16-bit and CMYK sources equal the same
// document rendered whole, away from the pane's border (where the whole render sees more neighbours).
TEST_F(PreviewResizerTest, PaneEqualsTheWholeOutputCroppedToTheView)
{
    const struct {
        const char* what;
        const char* method;
        int depth;
        bool cmyk;
        double zoom;
        int tolerance;
        bool againstImageMagick;
    } cases[] = {
        {"nearest, 8-bit, zoom 1", "nn", 8, false, 1.0, 0, true},
        {"nearest, 8-bit, zoom 2", "nn", 8, false, 2.0, 0, true},
        {"nearest, 16-bit", "nn", 16, false, 1.0, 1, true},
        {"lanczos, 8-bit", "lanczos", 8, false, 1.0, 2, false},
        {"lanczos, 16-bit, zoom 2", "lanczos", 16, false, 2.0, 2, false},
        {"nearest, CMYK", "nn", 8, true, 1.0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = MakePicture(std::string("src") + std::to_string(c.depth) + (c.cmyk ? ".tif" : ".png"),
                                             64, 48, c.depth, c.cmyk);
        FilterDoc doc;
        OpenWithMethod(doc, path, c.method, 200);
        uint32_t outW = 0, outH = 0;
        doc.GetOutputPixelSize(outW, outH);
        ASSERT_EQ(outW, 128u);

        // The whole output in one pane.
        DocumentNavigator whole(doc, nullptr);
        whole.SetPreviewSize(outW, outH);
        whole.ShowDocument();
        RenderAndJoin(whole);
        ASSERT_EQ(whole.GetPaneOrigin(), IxaPoint(0, 0));
        const IxaImage& all = whole.GetPaneScratch();
        ASSERT_EQ(all.GetWidth(), 128);
        if (std::string(c.method) == "lanczos") {
            // The resize itself reached the pane: it differs from the plain scaled copy laid under it.
            IxaImage underlay(128, 96, all.GetFormat());
            mnNavSourceImage(&doc.GetSourceImage()).DrawScaled(IxaRectF(0, 0, 64, 48), &underlay, 0, 0, 128, 96, 0);
            int differing = 0;
            for (int y = 0; y < 96; ++y)
                for (int x = 0; x < 128; ++x)
                    differing += MaxChannelDifference(Rgb(all, x, y), Rgb(underlay, x, y)) > 2;
            EXPECT_GT(differing, 500);
        }

        DocumentNavigator nav(doc, nullptr);
        nav.SetPreviewSize(40, 30);
        nav.ShowDocument();
        nav.SetZoom(c.zoom);
        nav.SetCentre(0.4, 0.6);
        RenderAndJoin(nav);
        const IxaImage& pane = nav.GetPaneScratch();
        const IxaPoint origin = nav.GetPaneOrigin();
        ASSERT_GT(pane.GetWidth(), 0);
        const int margin = c.tolerance == 0 && std::string(c.method) == "nn" ? 0 : 3;
        int worst = 0;
        for (int y = margin; y < pane.GetHeight() - margin; ++y)
            for (int x = margin; x < pane.GetWidth() - margin; ++x)
                worst = std::max(worst, MaxChannelDifference(Rgb(pane, x, y), Rgb(all, origin.x + x, origin.y + y)));
        EXPECT_LE(worst, c.tolerance) << "pane at " << origin.x << "," << origin.y;

        if (c.againstImageMagick) {
            const auto sampled = testsupport::RunTool({"convert", path, "-sample", "200%", "-depth", "8", "-crop",
                                                       std::to_string(pane.GetWidth()) + "x" +
                                                           std::to_string(pane.GetHeight()) + "+" +
                                                           std::to_string(origin.x) + "+" + std::to_string(origin.y),
                                                       "+repage", "pam:-"});
            pam::Image expected;
            std::string error;
            ASSERT_TRUE(pam::Parse(sampled.out, expected, error)) << error;
            ASSERT_EQ(expected.width, pane.GetWidth());
            int worstIm = 0;
            for (int y = 0; y < expected.height; ++y)
                for (int x = 0; x < expected.width; ++x) {
                    const uint32_t rgb = expected.Sample(x, y, 0) << 16 | expected.Sample(x, y, 1) << 8 |
                                         expected.Sample(x, y, 2);
                    worstIm = std::max(worstIm, MaxChannelDifference(Rgb(pane, x, y), rgb));
                }
            EXPECT_LE(worstIm, c.tolerance) << "against ImageMagick's sampling";
        }
    }
}

// Two panes, each with its own method, render one after the other from the poll; the gauge is reset
// before the first and after the last.
TEST_F(PreviewResizerTest, PanesRenderInTurnWithTheirOwnMethods)
{
    const std::string path = MakePicture("two.png", 64, 48, 8);
    FilterDoc doc;
    OpenWithMethod(doc, path, "nn", 300);
    Filter* lanczos = CreateMethod(FindMethodIndex("lanczos"));
    ASSERT_NE(lanczos, nullptr);
    RecordingProgress progress;
    {
        DocumentNavigator nav(doc, &progress);
        nav.SetPaneLayout(1, 1, 2);
        nav.paneMethods = {nullptr, lanczos};
        nav.SetPreviewSize(60, 40);
        nav.ShowDocument();
        nav.SetZoom(2);
        nav.RenderNow();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return nav.IsJustFinished(); }));
        nav.PollRender();  // shows pane 0 and starts pane 1 at once
        EXPECT_EQ(nav.GetPaneIndex(), 1u);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return nav.IsJustFinished(); }));
        nav.PollRender();
        EXPECT_EQ(nav.GetPaneIndex(), 0u);
        EXPECT_EQ(progress.events, (std::vector<std::string>{"begin", "end"}));
        ASSERT_NE(GetPreviewDoc(), nullptr);
        EXPECT_EQ(GetPreviewDoc()->GetMethod()->GetId(), "lanczos") << "the working copy of the last pane";
        EXPECT_EQ(doc.GetMethod()->GetId(), "nn") << "the document keeps its own";
        // Nearest at 300% repeats pixels in threes; Lanczos does not.
        const IxaImage& nearest = *nav.GetPaneImage(0);
        const IxaImage& smooth = *nav.GetPaneImage(1);
        int differing = 0;
        for (int x = 0; x < 60; ++x)
            differing += Rgb(nearest, x, 20) != Rgb(smooth, x, 20);
        EXPECT_GT(differing, 10);
    }
    DeleteMethod(lanczos);
}

// A render thread the system refuses: the status goes back to idle, the resizer is deleted and the gauge
// ended, and a later stop does not wait.
TEST_F(PreviewResizerTest, RefusedRenderThreadEndsTheGauge)
{
    const std::string path = MakePicture("refused.png", 32, 24, 8);
    FilterDoc doc;
    OpenWithMethod(doc, path, "nn", 200);
    RecordingProgress progress;
    DocumentNavigator nav(doc, &progress);
    nav.SetPaneLayout(1, 1, 2);
    nav.SetPreviewSize(30, 20);
    nav.ShowDocument();
    IxaThreadFailNextStartsForTesting(1);
    nav.RenderNow();
    EXPECT_FALSE(nav.IsRendering());
    EXPECT_EQ(nav.GetResizer(), nullptr);
    EXPECT_EQ(progress.events, (std::vector<std::string>{"begin", "end"}));
    testsupport::RunBounded("stop after a refused start", [&] { nav.AbortRender(); });
}

}  // namespace
