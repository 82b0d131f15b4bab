// The navigator's geometry and render scheduling without windows, threads or pixels: a navigator
// that records what the scheduling asks of it and reads a clock the test moves.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "navigator/image_navigator_base.h"

namespace {

class RecordingNavigator : public ImageNavigatorBase {
public:
    uint32_t GetTimeMs() override { return now; }
    void StartRender() override { started.push_back(m_paneIndex); }
    void StopRender() override { ++stops; }
    void OnLinesRendered(int32_t lines) override { shownLines.push_back(lines); }
    void RenderOverview(IxaRect rect) override { overview = rect; }
    void DrawNavigationBox(IxaRect rect) override { box = rect; }

    // What the render thread does at the end of a pass.
    void FinishPane() { SetJustFinished(); }
    void SetGrid(int32_t columns, int32_t rows, int32_t views)
    {
        m_columns = columns;
        m_rows = rows;
        m_viewsPerWindow = views;
    }
    // The sizes of a ready navigator, with a change pending as after any layout.
    void MakeReady(uint32_t image, uint32_t output, uint32_t pane)
    {
        SetOverviewSize(149, 100);
        SetOutputSize(output, output);
        m_imageSize[0] = m_imageSize[1] = image;
        SetPreviewSize(pane, pane);
    }
    // Polls every 300 ms as the main window's timer does, until a render starts or `polls` polls passed.
    int PollUntilStarted(int polls)
    {
        const size_t before = started.size();
        for (int i = 0; i < polls; ++i) {
            PollRender();
            if (started.size() != before)
                return i;
            now += 300;
        }
        return -1;
    }

    uint32_t now = 1000;
    std::vector<uint64_t> started;
    std::vector<int32_t> shownLines;
    int stops = 0;
    IxaRect overview, box;
};

TEST(NavigatorGeometry, ZoomIsClampedToItsRange)
{
    const struct {
        double asked, expected;
    } cases[] = {{0, 0.00001}, {1e6, 100000}, {-3, 0.00001}, {2.5, 2.5}, {NAN, 0.00001}, {INFINITY, 100000}};
    for (const auto& c : cases) {
        RecordingNavigator nav;
        nav.SetZoom(c.asked);
        EXPECT_EQ(nav.GetZoom(), c.expected) << "asked " << c.asked;
    }
}

TEST(NavigatorGeometry, CentreStaysWhereThePaneShowsOnlyTheImage)
{
    const struct {
        const char* what;
        uint32_t output, pane;
        double zoom, asked, expected;
    } cases[] = {
        {"output narrower than the pane", 300, 400, 1, 0.1, 0.5},
        {"zoomed output still narrower", 300, 400, 1.25, 0.9, 0.5},
        {"low end of 400 over 1000", 1000, 400, 1, 0.1, 0.2},
        {"high end of 400 over 1000", 1000, 400, 1, 0.95, 0.8},
        {"inside stays", 1000, 400, 1, 0.3, 0.3},
        {"zoom 2 widens the range", 1000, 400, 2, 0.0, 0.1},
        {"odd pane: half is 200", 1000, 401, 1, 1.0, 1.0 - 201.0 / 1000},
        {"-1 keeps the axis", 1000, 400, 1, -1, -1},
        {"-1.5 truncates to -1", 1000, 400, 1, -1.5, -1.5},
    };
    for (const auto& c : cases) {
        RecordingNavigator nav;
        nav.MakeReady(500, c.output, c.pane);
        nav.SetZoom(c.zoom);
        double x = c.asked, y = c.asked;
        nav.ClampCentre(&x, &y);
        EXPECT_DOUBLE_EQ(x, c.expected) << c.what;
        EXPECT_DOUBLE_EQ(y, c.expected) << c.what;
    }
}

TEST(NavigatorGeometry, SetCentreChangesOnlyWhatItIsAsked)
{
    RecordingNavigator nav;
    nav.MakeReady(500, 1000, 400);
    nav.SetCentre(0.3, 0.4);
    EXPECT_FLOAT_EQ(nav.GetCentre(NavCoordRelative).x, 0.3f);
    nav.SetCentre(-1, 0.6);
    EXPECT_FLOAT_EQ(nav.GetCentre(NavCoordRelative).x, 0.3f);
    EXPECT_FLOAT_EQ(nav.GetCentre(NavCoordRelative).y, 0.6f);
    EXPECT_TRUE(nav.IsRenderPending());

    nav.RenderNow();
    ASSERT_FALSE(nav.IsRenderPending());
    const int stops = nav.stops;
    nav.SetCentre(0.3, 0.6);
    nav.SetCentre(-1, -1);
    EXPECT_FALSE(nav.IsRenderPending()) << "asking for the current centre marks no render";
    EXPECT_EQ(nav.stops, stops) << "nor stops one";
}

TEST(NavigatorGeometry, OverviewFitsTheImageCentredWithoutEnlarging)
{
    const struct {
        uint32_t iw, ih, aw, ah;
        IxaRect expected;
    } cases[] = {
        {4000, 3000, 149, 100, {8, 0, 133, 100}},
        {100, 50, 149, 100, {24, 25, 100, 50}},
        {1000, 4000, 149, 100, {62, 0, 25, 100}},
        {5000, 400, 149, 100, {0, 44, 149, 11}},
        {149, 100, 149, 100, {0, 0, 149, 100}},
        {4000000000u, 3, 149, 100, {0, 50, 149, 0}},
        {0, 50, 149, 100, {0, 0, 0, 0}},
        {100, 50, 0, 100, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        RecordingNavigator nav;
        nav.MakeReady(1, 10, 10);
        nav.SetGrid(1, 1, 1);
        // The image size as a source would set it, then a layout pass over a new area.
        nav.SetOverviewSize(1, 1);
        nav.SetOutputSize(10, 10);
        struct Access : RecordingNavigator {
            using RecordingNavigator::m_imageSize;
        };
        static_cast<Access&>(nav).m_imageSize[0] = c.iw;
        static_cast<Access&>(nav).m_imageSize[1] = c.ih;
        nav.SetOverviewSize(c.aw, c.ah);
        EXPECT_EQ(nav.GetOverviewRect(), c.expected) << c.iw << "x" << c.ih << " in " << c.aw << "x" << c.ah;
        EXPECT_EQ(nav.overview, c.expected) << "the overview is drawn into the fitted rectangle";
    }
}

// Every pair of the five spaces converts there and back, and a few points land where they must.
TEST(NavigatorGeometry, ConversionsRoundTripBetweenAllSpaces)
{
    RecordingNavigator nav;
    nav.MakeReady(640, 1600, 300);
    nav.SetZoom(1.5);
    nav.SetCentre(0.4, 0.55);
    const NavCoord spaces[] = {NavCoordRelative, NavCoordSource, NavCoordOutput, NavCoordOverview, NavCoordPreview};
    const IxaPointD relativePoints[] = {{0, 0}, {1, 1}, {0.4, 0.55}, {0.123, 0.987}, {-0.25, 1.5}};
    for (NavCoord from : spaces)
        for (NavCoord to : spaces)
            for (const IxaPointD& r : relativePoints) {
                const IxaPointD p = nav.ConvertPoint(r, NavCoordRelative, from);
                const IxaPointD q = nav.ConvertPoint(nav.ConvertPoint(p, from, to), to, from);
                EXPECT_NEAR(q.x, p.x, 1e-9) << from << " -> " << to;
                EXPECT_NEAR(q.y, p.y, 1e-9) << from << " -> " << to;
            }
    // The centre sits at the pane's half width; one pane pixel is 1 / (output x zoom) of the image.
    const IxaPointD centre = nav.ConvertPoint(IxaPointD(0.4, 0.55), NavCoordRelative, NavCoordPreview);
    EXPECT_DOUBLE_EQ(centre.x, 150);
    EXPECT_DOUBLE_EQ(centre.y, 150);
    const IxaPointD right = nav.ConvertPoint(IxaPointD(151, 150), NavCoordPreview, NavCoordOutput);
    EXPECT_NEAR(right.x, 0.4 * 1600 + 1 / 1.5, 1e-9);
    const IxaPointD source = nav.ConvertPoint(IxaPointD(800, 800), NavCoordOutput, NavCoordSource);
    EXPECT_DOUBLE_EQ(source.x, 320);
    const IxaRectD rect = nav.ConvertRect(IxaRectD(0, 0, 1600, 1600), NavCoordOutput, NavCoordOverview);
    EXPECT_EQ(IxaRect(rect), nav.GetOverviewRect());

    RecordingNavigator notReady;
    EXPECT_EQ(notReady.ConvertPoint(IxaPointD(3, 4), NavCoordSource, NavCoordOutput), IxaPointD(-1, -1));
    EXPECT_EQ(notReady.GetViewRect(NavCoordOutput), IxaRectF(0, 0, 0, 0));
}

TEST(NavigatorGeometry, ViewRectIsTheVisiblePartOfTheImage)
{
    const struct {
        const char* what;
        uint32_t output, pane;
        double zoom, cx;
        IxaRectF expected;  // Output space
    } cases[] = {
        {"inside", 1000, 400, 1, 0.5, {300, 300, 400, 400}},
        {"zoom 2 halves it", 1000, 400, 2, 0.5, {400, 400, 200, 200}},
        {"output narrower: the whole output", 300, 400, 1, 0.5, {0, 0, 300, 300}},
        {"held at the left edge", 1000, 400, 1, 0.0, {0, 0, 400, 400}},
    };
    for (const auto& c : cases) {
        RecordingNavigator nav;
        nav.MakeReady(500, c.output, c.pane);
        nav.SetZoom(c.zoom);
        nav.SetCentre(c.cx, c.cx);
        const IxaRectF v = nav.GetViewRect(NavCoordOutput);
        EXPECT_NEAR(v.x, c.expected.x, 1e-3) << c.what;
        EXPECT_NEAR(v.y, c.expected.y, 1e-3) << c.what;
        EXPECT_NEAR(v.width, c.expected.width, 1e-3) << c.what;
        EXPECT_NEAR(v.height, c.expected.height, 1e-3) << c.what;
    }
}

TEST(NavigatorDrag, OverviewPressesAndPaneDrags)
{
    RecordingNavigator nav;
    nav.MakeReady(4000, 4000, 400);
    // Overview 149 x 100: the image fits to 100 x 100 at x 24.
    ASSERT_EQ(nav.GetOverviewRect(), IxaRect(24, 0, 100, 100));
    const IxaRect box = RoundNavRect(nav.GetViewRect(NavCoordOverview));
    ASSERT_EQ(box, IxaRect(69, 45, 10, 10));

    // Inside the box, released without moving: the centre stays.
    nav.BeginDrag(box.x + 2, box.y + 2, false);
    nav.DragTo(box.x + 2, box.y + 2);
    nav.EndDrag();
    EXPECT_FLOAT_EQ(nav.GetCentre(NavCoordRelative).x, 0.5f);
    EXPECT_FALSE(nav.IsDragging());

    // Grabbed box moves with its offset kept: 10 overview pixels = 0.1 of the image.
    nav.BeginDrag(box.x + 2, box.y + 2, false);
    nav.DragTo(box.x + 12, box.y + 2);
    nav.EndDrag();
    EXPECT_NEAR(nav.GetCentre(NavCoordRelative).x, 0.6, 1e-6);

    // Outside the box: the centre jumps to the pressed point.
    nav.BeginDrag(24 + 25, 75, false);
    EXPECT_NEAR(nav.GetCentre(NavCoordRelative).x, 0.25, 1e-6);
    EXPECT_NEAR(nav.GetCentre(NavCoordRelative).y, 0.75, 1e-6);
    nav.EndDrag();

    // In a pane the image follows the pointer: 40 pixels right moves the centre 40 output pixels left.
    nav.SetZoom(2);
    nav.SetCentre(0.5, 0.5);
    nav.BeginDrag(100, 100, true);
    nav.DragTo(140, 100);
    EXPECT_NEAR(nav.GetCentre(NavCoordRelative).x, 0.5 - 40.0 / 8000, 1e-6);
    nav.SetDividerDrag(true);
    nav.EndDrag();
    EXPECT_FALSE(nav.GetDividerDrag()) << "ending a drag ends a divider drag too";

    RecordingNavigator notReady;
    notReady.BeginDrag(1, 1, false);
    EXPECT_FALSE(notReady.IsDragging());
}

TEST(NavigatorSchedule, RenderStartsOnTheFirstPollAfterTheDelay)
{
    RecordingNavigator nav;
    nav.MakeReady(500, 1000, 400);
    ASSERT_TRUE(nav.IsRenderPending());
    // Polls at 0, 300, 600 and 900 ms after the first one saw the change: 900 > 750 starts.
    EXPECT_EQ(nav.PollUntilStarted(10), 3);
    EXPECT_EQ(nav.started, std::vector<uint64_t>{0});
    EXPECT_FALSE(nav.IsRenderPending());

    // Each change restarts the wait; a clock that wrapped round 32 bits still counts forward.
    nav.now = 0xFFFFFF00u;
    nav.SetCentre(0.3, 0.3);
    nav.PollRender();
    nav.now += 600;
    nav.SetCentre(0.35, 0.3);
    EXPECT_EQ(nav.PollUntilStarted(10), 3);
    EXPECT_EQ(nav.started.size(), 2u);

    // Nothing pending: polls start nothing.
    EXPECT_EQ(nav.PollUntilStarted(10), -1);
}

TEST(NavigatorSchedule, TwoPanesRenderOneAfterTheOther)
{
    RecordingNavigator nav;
    nav.SetGrid(1, 1, 2);
    nav.MakeReady(500, 1000, 400);
    ASSERT_EQ(nav.GetPaneCount(), 2u);
    ASSERT_GE(nav.PollUntilStarted(10), 0);
    ASSERT_EQ(nav.started, std::vector<uint64_t>{0});

    // Pane 0 done: the same poll shows it whole, joins its thread and starts pane 1.
    nav.FinishPane();
    const int stops = nav.stops;
    nav.PollRender();
    EXPECT_EQ(nav.shownLines, std::vector<int32_t>{-99});
    EXPECT_GT(nav.stops, stops);
    EXPECT_EQ(nav.started, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(nav.GetPaneIndex(), 1u);

    // Pane 1 done: back to pane 0 and nothing more until the next change.
    nav.FinishPane();
    nav.PollRender();
    EXPECT_EQ(nav.GetPaneIndex(), 0u);
    EXPECT_FALSE(nav.IsRenderPending());
    EXPECT_FALSE(nav.IsJustFinished());
    EXPECT_EQ(nav.PollUntilStarted(10), -1);
    EXPECT_EQ(nav.started.size(), 2u);
}

TEST(NavigatorSchedule, ChangeDuringTheSecondPaneStartsOverAtTheFirst)
{
    RecordingNavigator nav;
    nav.SetGrid(1, 1, 2);
    nav.MakeReady(500, 1000, 400);
    ASSERT_GE(nav.PollUntilStarted(10), 0);
    nav.FinishPane();
    nav.PollRender();
    ASSERT_EQ(nav.GetPaneIndex(), 1u);

    const int stops = nav.stops;
    nav.SetCentre(0.3, 0.3);
    EXPECT_GT(nav.stops, stops) << "the change stops pane 1";
    EXPECT_EQ(nav.GetPaneIndex(), 0u);
    EXPECT_EQ(nav.PollUntilStarted(10), 3) << "750 ms after the change";
    EXPECT_EQ(nav.started, (std::vector<uint64_t>{0, 1, 0}));
}

TEST(NavigatorSchedule, WithoutAutomaticPreviewOnlyRenderNowStarts)
{
    RecordingNavigator nav;
    nav.SetGrid(1, 1, 2);
    nav.SetAutoPreview(false);
    nav.MakeReady(500, 1000, 400);
    EXPECT_EQ(nav.PollUntilStarted(10), -1);
    nav.RenderNow();
    ASSERT_EQ(nav.started, std::vector<uint64_t>{0});
    // A pane that finishes still starts the next one.
    nav.FinishPane();
    nav.PollRender();
    EXPECT_EQ(nav.started, (std::vector<uint64_t>{0, 1}));
}

TEST(NavigatorSchedule, DisabledRenderingWaitsUntilEnabled)
{
    RecordingNavigator nav;
    nav.MakeReady(500, 1000, 400);
    nav.SetRenderEnabled(false);
    EXPECT_EQ(nav.PollUntilStarted(10), -1);
    EXPECT_TRUE(nav.IsRenderPending()) << "the change is kept for later";
    nav.SetRenderEnabled(true);
    EXPECT_EQ(nav.PollUntilStarted(10), 0) << "the delay passed long ago";

    RecordingNavigator notReady;
    notReady.MarkRenderPending();
    EXPECT_FALSE(notReady.IsRenderPending());
    notReady.PollRender();
    EXPECT_TRUE(notReady.started.empty());
}

}  // namespace
