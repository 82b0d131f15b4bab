// Pane rendering without the resize engine: the render pass's area and buffers, the underlay, rows
// shown while a render goes on, the overview with its navigation box, the quick preview, alpha over the
// checkerboard, and starting and stopping the render thread.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/render_stop_flag.h"
#include "foundation/threads.h"
#include "image/ixa_image.h"
#include "navigator/checkerboard.h"
#include "navigator/nav_source_image.h"
#include "support/condition_wait.h"
#include "test_navigator.h"

namespace {

// Drives a test navigator over small synthetic images and checks the pixels, sizes and states it
// leaves behind. A test sets the preview size, wraps an image as the source and hands it over,
// then either runs a pass with RenderPane, whose results can be read as soon as it returns, or
// starts a thread with RenderNow. A threaded render that runs to its end has to be waited for and
// then collected with PollRender. The render hook plays the part of the resize by writing known
// colours into the pane buffer. Finished rows reach the display image only through OnLinesRendered
// or the poll, so the tests can look at the pane before and after that step.
constexpr uint32_t kRed = 0xFFFF0000u;

// Every pixel differs from its neighbours, so a shifted copy shows.
void FillPattern(IxaImage& image)
{
    // Red steps by 7 per column, green by 13 per row and blue by 1 along both, each wrapped to a
    // byte. Pixel (1, 0) is 0xFF070001 and (0, 1) is 0xFF000D01. Since 7 and 13 are odd, a shift
    // along one axis shows for any distance below 256 pixels.
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            image.SetPixel(x, y, 0xFF000000u | uint32_t((x * 7) & 255) << 16 | uint32_t((y * 13) & 255) << 8 |
                                     uint32_t((x + y) & 255));
}

uint32_t Rgb(const IxaImage& image, int x, int y)
{
    // The top byte is dropped so that pixels compare equal whatever alpha their format reports.
    // Expected values must therefore be written without alpha, as in kRed & 0xFFFFFF.
    return image.GetPixel(x, y) & 0xFFFFFFu;
}

uint32_t Grey(int g)
{
    // The top byte stays 0, so the result matches what Rgb() returns, and also a whole pixel whose
    // alpha byte is 0.
    return uint32_t(g) << 16 | uint32_t(g) << 8 | uint32_t(g);
}

TEST(PaneRendering, PassCoversTheEnclosingWholeOutputPixels)
{
    // The visible range is the centre times the output size, plus and minus half the pane divided
    // by the zoom. In the first case 0.5025 x 200 = 100.5, so x runs from 75.5 to 125.5 and widens
    // to 75..126, which is 51 pixels. At zoom 2 the range 87.5 to 112.5 widens to 87..113, which
    // is 26.
    const struct {
        const char* what;
        int output, pane;
        double zoom, cx;
        IxaPoint origin;
        int width, height;
    } cases[] = {
        {"half a pixel off the grid: floor of the start, ceiling of the end", 200, 50, 1, 0.5025, {75, 75}, 51, 50},
        {"zoom 2: 25 output pixels centred on 100", 200, 50, 2, 0.5, {87, 87}, 26, 26},
        {"pane larger than the output: clipped to it", 40, 50, 1, 0.5, {0, 0}, 40, 40},
        {"exactly on the grid", 200, 50, 1, 0.5, {75, 75}, 50, 50},
    };
    IxaImage source(100, 100, PixelFormat(PixelLayoutRGB8));
    FillPattern(source);
    for (const auto& c : cases) {
        TestNavigator nav;
        nav.SetPreviewSize(uint32_t(c.pane), uint32_t(c.pane));
        const qmNavSourceImage wrapped(&source);
        nav.SetSource(&wrapped, c.output, c.output, true, true);
        nav.SetZoom(c.zoom);
        // Only the x centre varies. In the first case the height stays at 50 while the width grows
        // to 51, which shows that each axis is rounded by itself.
        nav.SetCentre(c.cx, 0.5);
        nav.RenderPane(true);
        EXPECT_EQ(nav.GetPaneOrigin().x, c.origin.x) << c.what;
        EXPECT_EQ(nav.GetPaneOrigin().y, c.origin.y) << c.what;
        EXPECT_EQ(nav.GetPaneScratch().GetWidth(), c.width) << c.what;
        EXPECT_EQ(nav.GetPaneScratch().GetHeight(), c.height) << c.what;
        EXPECT_EQ(nav.GetRenderStatus(), kNavRenderDone) << c.what;
        EXPECT_TRUE(nav.IsJustFinished()) << c.what;
    }
}

TEST(PaneRendering, BufferIsKeptUnlessTooSmallOrOverEightTimesTooLarge)
{
    IxaImage source(400, 300, PixelFormat(PixelLayoutRGB8));
    FillPattern(source);
    const struct {
        int paneW, paneH;
        int bufferW, bufferH;
    } cases[] = {
        {300, 200, 2000, 1500},  // kept: 2000 <= 8 x 300 and 1500 <= 8 x 200
        {240, 180, 240, 180},    // re-made: 2000 > 8 x 240
        {2100, 100, 2100, 100},  // re-made: too narrow
    };
    for (const auto& c : cases) {
        TestNavigator nav;
        const qmNavSourceImage wrapped(&source);
        nav.SetPreviewSize(uint32_t(c.paneW), uint32_t(c.paneH));
        // The output is larger than the widest pane, 2100, so clipping to the output cannot alter
        // the expected buffer sizes.
        nav.SetSource(&wrapped, 4000, 3000, true, true);
        // The oversized buffer has to be in place before the pass, which then decides whether to
        // keep it. For the 240 x 180 pane both sides are over the limit: 2000 > 1920 and 1500 >
        // 1440.
        ASSERT_TRUE(nav.GetPaneBuffer(0)->Create(2000, 1500, PixelFormat(PixelLayoutRGB8)));
        nav.RenderPane(false);
        EXPECT_EQ(nav.GetPaneBuffer(0)->GetWidth(), c.bufferW) << c.paneW << "x" << c.paneH;
        EXPECT_EQ(nav.GetPaneBuffer(0)->GetHeight(), c.bufferH) << c.paneW << "x" << c.paneH;
        EXPECT_EQ(nav.GetPaneScratch().GetWidth(), c.paneW);
        // In the first case the pane is 300 pixels wide inside a buffer of 2000. Equal strides
        // mean that the scratch steps through the buffer's own rows and has no packed copy of its
        // own.
        EXPECT_EQ(nav.GetPaneScratch().GetStride(), nav.GetPaneBuffer(0)->GetStride())
            << "the scratch is a view of the buffer";
    }
}

// At the source's own scale the underlay is an exact copy, and rows reported while the render goes on
// replace the quick preview from the top; the whole pane follows once it is done.
TEST(PaneRendering, UnderlayAndRowsShownWhileRendering)
{
    IxaImage source(120, 90, PixelFormat(PixelLayoutRGB8));
    FillPattern(source);
    TestNavigator nav;
    const qmNavSourceImage wrapped(&source);
    nav.SetPreviewSize(60, 40);
    nav.SetSource(&wrapped, -1, -1, true, true);
    // What the pass copied under the render before it ran: the visible source area, 1:1.
    IxaImage underlay(60, 40, PixelFormat(PixelLayoutRGB8));
    // The copy must come before the fill. The other way round, the underlay would hold nothing but
    // red.
    nav.render = [&underlay](qmNavSourceImage*, IxaImage& buffer, IxaPoint) {
        buffer.BlitTo(underlay, 0, 0);
        buffer.Fill(kRed);
    };
    nav.RenderPane(true);
    // With -1 for both output sizes the output is as large as the source. The centred 60 x 40 pane
    // then starts at 120 / 2 - 30 = 30 and 90 / 2 - 20 = 25, the offset used in the comparisons
    // below.
    ASSERT_EQ(nav.GetPaneOrigin(), IxaPoint(30, 25));
    for (int y = 0; y < 40; y += 7)
        for (int x = 0; x < 60; x += 11)
            ASSERT_EQ(Rgb(underlay, x, y), Rgb(source, 30 + x, 25 + y)) << x << "," << y;

    IxaImage* display = nav.GetPaneImage(0);
    ASSERT_NE(display, nullptr);
    // The pass has already filled its buffer with red, yet the display still shows the source,
    // because no rows have been reported to it.
    EXPECT_EQ(Rgb(*display, 5, 5), Rgb(source, 35, 30)) << "the quick preview until rows arrive";
    // The argument is a count of rows from the top: 10 covers rows 0 to 9, so row 9 turns red and
    // row 10 does not.
    nav.OnLinesRendered(10);
    EXPECT_EQ(Rgb(*display, 5, 9), kRed & 0xFFFFFF);
    EXPECT_EQ(Rgb(*display, 5, 10), Rgb(source, 35, 35)) << "rows below stay quick";
    nav.OnLinesRendered(IxaImageNavigator::kWholePane);
    EXPECT_EQ(Rgb(*display, 59, 39), kRed & 0xFFFFFF);
}

TEST(PaneRendering, NavigationBoxIsAtLeastFivePixelsWithABlackRim)
{
    IxaImage source(400, 400, PixelFormat(PixelLayoutRGB8));
    source.Fill(0xFF102030u);
    TestNavigator nav;
    const qmNavSourceImage wrapped(&source);
    nav.SetOverviewSize(40, 40);
    nav.SetPreviewSize(50, 50);
    nav.SetSource(&wrapped, -1, -1, true, true);
    // The 2 x 3 rectangle grows to 5 x 5 from its top left corner. The white frame lies on 10 and
    // 14, and the black rim one pixel further out on 9 and 15.
    nav.DrawNavigationBox(IxaRect(10, 10, 2, 3));
    ASSERT_EQ(nav.shownOverview, &nav.GetBoxImage());
    const IxaImage& box = nav.GetBoxImage();
    const uint32_t inside = Rgb(nav.GetOverviewImage(), 12, 12);
    // The range reaches one pixel beyond the black rim on every side, so a rim drawn too thick
    // would be caught as well. Pixels inside the frame and outside the rim must equal the
    // overview.
    for (int y = 8; y <= 16; ++y)
        for (int x = 8; x <= 16; ++x) {
            const bool white = (x == 10 || x == 14 || y == 10 || y == 14) && x >= 10 && x <= 14 && y >= 10 && y <= 14;
            const bool black = (x == 9 || x == 15 || y == 9 || y == 15) && x >= 9 && x <= 15 && y >= 9 && y <= 15;
            const uint32_t expected = white ? 0xFFFFFFu : black ? 0u : Rgb(nav.GetOverviewImage(), x, y);
            EXPECT_EQ(Rgb(box, x, y), expected) << x << "," << y;
        }
    EXPECT_EQ(Rgb(box, 12, 12), inside);

    TestNavigator empty;
    empty.SetOverviewSize(40, 40);
    empty.DrawNavigationBox(IxaRect(10, 10, 2, 3));
    EXPECT_EQ(empty.shownOverview, &empty.GetOverviewImage()) << "no source: the bare overview";
}

// The quick preview covers the pane outside the image with the checkerboard; a source with alpha is
// shown over it in the quick preview and in the rendered pane.
TEST(PaneRendering, CheckerboardAroundAndUnderTransparentSources)
{
    IxaImage opaque(40, 40, PixelFormat(PixelLayoutRGB8));
    opaque.Fill(0xFF204060u);
    {
        TestNavigator nav;
        const qmNavSourceImage wrapped(&opaque);
        nav.SetPreviewSize(50, 50);
        nav.SetSource(&wrapped, -1, -1, true, true);
        // A 40 pixel image centred in a 50 pixel pane leaves a border of 5, so it covers 5 to 44
        // on both axes. For the corner at (45, 49), 45 & 8 is 8 and 49 & 8 is 0, which gives a
        // light cell.
        const IxaImage& quick = nav.GetQuickImage();
        EXPECT_EQ(Rgb(quick, 0, 0), Grey(kCheckerGreyDark));
        EXPECT_EQ(Rgb(quick, 8, 0), Grey(kCheckerGreyLight));
        EXPECT_EQ(Rgb(quick, 5, 5), 0x204060u);
        EXPECT_EQ(Rgb(quick, 44, 44), 0x204060u);
        EXPECT_EQ(Rgb(quick, 45, 49), Grey(((45 & 8) ^ (49 & 8)) ? kCheckerGreyLight : kCheckerGreyDark));
        EXPECT_EQ(Rgb(*nav.GetPaneImage(0), 5, 5), 0x204060u) << "every pane starts from the quick preview";
    }

    // Left half transparent, right half opaque red.
    IxaImage alpha(40, 40, PixelFormat(PixelLayoutBGRA8));
    // The transparent half carries red under its zero alpha. If alpha were ignored, that half
    // would come out red instead of showing the checkerboard.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            alpha.SetPixel(x, y, x < 20 ? 0x00FF0000u : kRed);
    TestNavigator nav;
    const qmNavSourceImage wrapped(&alpha);
    nav.SetPreviewSize(40, 40);
    nav.SetSource(&wrapped, -1, -1, true, true);
    nav.EnsurePaneBuffers(wrapped.GetDrawFormat(PixelFormat(IxaImageNavigator::kDisplayFormatId)));
    // The rest of the test depends on this: without alpha in the pane, the transparent half could
    // not be told from the opaque one once it is rendered.
    ASSERT_TRUE(nav.GetPaneFormat().HasAlpha());
    auto expected = [](int x, int y) {
        if (x >= 20)
            return 0xFF0000u;
        return Grey(((x & 8) ^ (y & 8)) ? kCheckerGreyLight : kCheckerGreyDark);
    };
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x < 40; x += 3)
            ASSERT_EQ(Rgb(nav.GetQuickImage(), x, y), expected(x, y)) << "quick " << x << "," << y;
    // The hook copies the picture alone, without any checkerboard, so grey in the display has to
    // come from the navigator.
    nav.render = [&alpha](qmNavSourceImage*, IxaImage& buffer, IxaPoint) { alpha.BlitTo(buffer, 0, 0); };
    nav.RenderPane(true);
    // A display image already showing red would hide a missing checkerboard: start from black.
    nav.GetPaneImage(0)->Fill(0xFF000000u);
    nav.OnLinesRendered(IxaImageNavigator::kWholePane);
    for (int y = 0; y < 40; y += 3)
        for (int x = 0; x < 40; x += 3)
            ASSERT_EQ(Rgb(*nav.GetPaneImage(0), x, y), expected(x, y)) << "rendered " << x << "," << y;
}

TEST(PaneRendering, CheckerboardCellsFollowTheDisplayScale)
{
    // A cell is 1 << shift pixels wide, so the shifts 3, 4 and 5 mean 8, 16 and 32 pixels. A
    // factor of 1.4 stays at 8 while 1.5 moves up to 16, and the unusable factors 0 and NaN fall
    // back to 8.
    const struct {
        double factor;
        int shift;
    } cases[] = {{1.0, 3}, {2.0, 4}, {1.4, 3}, {1.5, 4}, {3.0, 5}, {0.0, 3}, {NAN, 3}};
    for (const auto& c : cases) {
        SetCheckerboardScale(c.factor);
        EXPECT_EQ(GetCheckerboardShift(), c.shift) << c.factor;
    }
    SetCheckerboardScale(2.0);
    IxaImage image(40, 40, PixelFormat(PixelLayoutBGRA8));
    FillCheckerboard(image);
    // Row 0 is not darkened, so the plain greys apply, with the cell edge between columns 15 and
    // 16. Row 39 below lies in the third row of cells, 32 to 47, which again begins with a dark
    // one.
    EXPECT_EQ(image.GetPixel(15, 0) & 0xFFFFFF, Grey(kCheckerGreyDark));
    EXPECT_EQ(image.GetPixel(16, 0) & 0xFFFFFF, Grey(kCheckerGreyLight));
    // 4-byte pixels darken towards the bottom: 48 x 39 / 40 = 46 levels on the last row; alpha byte 0.
    EXPECT_EQ(image.GetPixel(0, 39), Grey(kCheckerGreyDark - 46));
    EXPECT_EQ(image.GetPixel(16, 39), Grey(kCheckerGreyLight - 46));
    // The scale is shared by the whole process, and the other tests compute their cells with & 8,
    // so it has to go back to 1.0. The checks above are EXPECTs, which do not leave the test early
    // and skip this line.
    SetCheckerboardScale(1.0);
}

// Large sources are reduced before they are scaled into the overview, each axis on its own, so a long
// strip keeps its short side.
TEST(PaneRendering, OverviewSourcesAreReducedToAtMost1200By800)
{
    const struct {
        int32_t width, height, reducedWidth, reducedHeight;
    } cases[] = {
        {5000, 400, 1200, 400}, {400, 5000, 400, 800}, {4000, 3000, 1200, 800},
        {1200, 800, 1200, 800}, {1000, 700, 1000, 700}, {1201, 10, 1200, 10},
    };
    for (const auto& c : cases) {
        int32_t w = 0, h = 0;
        // The limit is inclusive: 1200 x 800 stays as it is, while 1201 becomes 1200. Proportions
        // are not kept, as 4000 x 3000 turns into 1200 x 800.
        mnNavSourceImage::GetReducedSize(c.width, c.height, w, h);
        EXPECT_EQ(w, c.reducedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.reducedHeight) << c.width << " x " << c.height;
    }
}

TEST(RenderThread, StopWithoutAThreadOnlyClearsTheFlags)
{
    TestNavigator nav;
    IxaImage source(100, 100, PixelFormat(PixelLayoutRGB8));
    const qmNavSourceImage wrapped(&source);
    nav.SetPreviewSize(50, 50);
    nav.SetSource(&wrapped, -1, -1, true, true);
    // Reporting rows by hand makes the navigator pending although no thread was started. The stop
    // then has to drop the report, leaving a height of -1, without counting an abort or running
    // the start and end hooks.
    nav.ShowRenderedLines(IxaRect(0, 0, 50, 7));
    ASSERT_TRUE(nav.IsRenderPending());
    nav.StopRender();
    EXPECT_FALSE(nav.IsRenderPending());
    EXPECT_EQ(nav.GetRenderedLines().height, -1);
    EXPECT_EQ(nav.GetAbortCount(), 0);
    EXPECT_TRUE(nav.log.empty());
}

// A render stopped in the middle leaves the rows it reported over the quick preview; the next render
// starts over and completes.
TEST(RenderThread, StopInTheMiddleKeepsTheReportedRows)
{
    IxaImage source(100, 100, PixelFormat(PixelLayoutRGB8));
    FillPattern(source);
    TestNavigator nav;
    const qmNavSourceImage wrapped(&source);
    nav.SetPreviewSize(50, 50);
    nav.SetSource(&wrapped, -1, -1, true, true);
    // Both flags are atomic because the hook uses them on the render thread while the test thread
    // reads one and later changes the other.
    std::atomic<bool> halfway{false}, holdHalfway{true};
    nav.render = [&](qmNavSourceImage*, IxaImage& buffer, IxaPoint) {
        for (int y = 0; y < buffer.GetHeight(); ++y) {
            buffer.DrawHLine(0, buffer.GetWidth(), y, kRed);
            // Rows 0 to 19 are red when the hook pauses, which matches the 20 rows reported below.
            // It goes on only when it sees the abort, so StopRender has to signal that before it
            // waits for the thread.
            if (y == 19 && holdHalfway) {
                halfway = true;
                testsupport::WaitUntil([&] { return nav.IsAborting(); });
                return;
            }
        }
    };
    nav.RenderNow();
    ASSERT_TRUE(nav.IsRendering() || nav.GetRenderStatus() == kNavRenderDone);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return halfway.load(); }));
    EXPECT_TRUE(nav.IsRendering());
    nav.OnLinesRendered(20);
    testsupport::RunBounded("StopRender", [&] { nav.StopRender(); });
    EXPECT_EQ(nav.GetRenderStatus(), kNavRenderIdle);
    EXPECT_FALSE(nav.IsJustFinished());
    EXPECT_EQ(nav.GetRenderThread(), nullptr);
    EXPECT_FALSE(GetRenderStopFlag());
    EXPECT_EQ(nav.log, (std::vector<std::string>{"start", "end"}));
    const IxaImage& display = *nav.GetPaneImage(0);
    EXPECT_EQ(Rgb(display, 10, 19), 0xFF0000u);
    // The 50 pixel pane is centred in an output of 100 and starts at 25, so pane pixel (10, 20)
    // shows source pixel (35, 45).
    EXPECT_EQ(Rgb(display, 10, 20), Rgb(source, 35, 45)) << "the quick preview below the reported rows";

    // This must be cleared before the second start, or the new pass would pause at row 19 again.
    holdHalfway = false;
    nav.RenderNow();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return nav.IsJustFinished(); }));
    // The hook only fills the buffer. The poll brings the last row, 49, into the display and
    // releases the thread. The pass count of 2 includes the one that was stopped.
    nav.PollRender();
    EXPECT_EQ(Rgb(display, 10, 49), 0xFF0000u);
    EXPECT_EQ(nav.passes.load(), 2);
    EXPECT_EQ(nav.GetRenderThread(), nullptr) << "the poll joined the finished thread";
}

// A thread the system refuses leaves nothing running: the status is idle, the end hook ran and a
// stop returns at once.
TEST(RenderThread, RefusedThreadReturnsToIdle)
{
    IxaImage source(100, 100, PixelFormat(PixelLayoutRGB8));
    TestNavigator nav;
    const qmNavSourceImage wrapped(&source);
    nav.SetPreviewSize(50, 50);
    nav.SetSource(&wrapped, -1, -1, true, true);
    // Just one start is refused, so the second RenderNow below gets its thread and shows that the
    // navigator can still render after the failure.
    IxaThreadFailNextStartsForTesting(1);
    nav.RenderNow();
    EXPECT_EQ(nav.GetRenderStatus(), kNavRenderIdle);
    EXPECT_FALSE(nav.IsRendering());
    EXPECT_EQ(nav.GetRenderThread(), nullptr);
    EXPECT_EQ(nav.log, (std::vector<std::string>{"start", "failed", "end"}));
    testsupport::RunBounded("StopRender after a refused start", [&] { nav.AbortRender(); });

    nav.RenderNow();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return nav.IsJustFinished(); }));
    nav.PollRender();
    // The refused start never reached a pass, so only the second attempt is counted.
    EXPECT_EQ(nav.passes.load(), 1);
}

}  // namespace
