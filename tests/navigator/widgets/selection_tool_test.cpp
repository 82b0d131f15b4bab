// The selection tool in a preview window, driven by mouse and key events at a known zoom: new
// rectangles, clicks that clear, handles and their bands, moves against the border, the proportion
// lock, auto-scroll, Escape, and what the window's composed image shows (ants at their phase, handles).
#include <string>

#include <gtest/gtest.h>
#include <wx/stopwatch.h>
#include <wx/uiaction.h>

#include "navigator/selection_rect_view.h"
#include "navigator_fixture.h"

namespace {

class SelectionToolTest : public NavigatorViewTest {
protected:
    // A w x h image at its own size and zoom 1, the view's corner at the image's (0, 0) when the image
    // is larger than the pane: window and source pixels then differ only by the view's offset.
    void ShowAtOwnSize(int w, int h, int outW = -1, int outH = -1)
    {
        ShowImage(w, h, outW < 0 ? w : outW, outH < 0 ? h : outH);
        uint32_t paneW = 0, paneH = 0;
        m_nav->GetPreviewSize(paneW, paneH);
        if (outW < 0 && int(paneW) < w && int(paneH) < h)
            m_nav->SetCentre(paneW / 2.0 / w, paneH / 2.0 / h);
        m_nav->SetToolMode(1);
        m_window = m_nav->GetPreviewWindows()[0];
        testsupport::PumpPending();
    }
    // The window point over source pixel (x, y).
    wxPoint At(int x, int y) const
    {
        const IxaPointF p = m_nav->ConvertPointF(IxaPointF(x + 0.5f, y + 0.5f), NavCoordSource, NavCoordPreview);
        return wxPoint(int(p.x), int(p.y));
    }
    void Send(wxEventType type, const wxPoint& p, bool leftDown) { SendMouse(m_window, type, p.x, p.y, leftDown); }
    // Press, one motion, release, all in window pixels.
    void Drag(const wxPoint& from, const wxPoint& to)
    {
        Send(wxEVT_LEFT_DOWN, from, true);
        Send(wxEVT_MOTION, to, true);
        Send(wxEVT_LEFT_UP, to, false);
    }
    qmSelectionRectView* View() { return m_window->GetSelectionView(true); }
    IxaRect Selection()
    {
        const CropRect r = m_nav->GetSelection();
        if (!r.isSet)
            return IxaRect(0, 0, -1, -1);
        return IxaRect(int(r.rect.x), int(r.rect.y), int(r.rect.width), int(r.rect.height));
    }
    void Select(int x, int y, int w, int h)
    {
        CropRect r;
        r.SetAbsolute(IxaRectF(float(x), float(y), float(w), float(h)));
        m_nav->SetSelection(r);
    }

    wxImageNavigator::PreviewWindow* m_window = nullptr;
};

void ExpectRect(const IxaRect& r, int x, int y, int w, int h, const std::string& what)
{
    EXPECT_EQ(r.x, x) << what;
    EXPECT_EQ(r.y, y) << what;
    EXPECT_EQ(r.width, w) << what;
    EXPECT_EQ(r.height, h) << what;
}

// A click that barely moves clears the selection and must leave the tool idle: a selection set later
// gets its ants and handles, and the window does not keep repainting as if a drag were running.
TEST_F(SelectionToolTest, ClickClearsAndLeavesTheToolIdle)
{
    ShowAtOwnSize(2000, 1500);
    const struct {
        int move;
        bool cleared;
    } cases[] = {{0, true}, {3, true}, {4, false}};
    for (const auto& c : cases) {
        Select(500, 500, 100, 100);
        const wxPoint from = At(40, 40);
        Drag(from, from + wxPoint(c.move, c.move));
        EXPECT_EQ(View()->GetMode(), qmSelectionRectView::kIdle) << c.move;
        EXPECT_EQ(m_nav->HasSelection(), !c.cleared) << c.move;
        if (!c.cleared) {
            const IxaRect r = Selection();
            EXPECT_GE(r.width, 1) << c.move;
            EXPECT_GE(r.height, 1) << c.move;
            EXPECT_EQ(r.x, 40) << c.move;
        }
    }

    m_nav->ClearSelection();
    Drag(At(40, 40), At(41, 42));
    ASSERT_FALSE(m_nav->HasSelection());
    Select(100, 100, 200, 150);
    EXPECT_TRUE(View()->IsAntsRunning());
    IxaImage canvas;
    m_window->Compose(canvas);
    const wxPoint corner = At(100, 100);
    const IxaImage* display = m_nav->GetPaneImage(0);
    // The top-left handle's outline crosses the corner 3 pixels up and left of it.
    EXPECT_EQ(canvas.GetPixel(corner.x - 3, corner.y - 3) & 0xFFFFFF,
              (display->GetPixel(corner.x - 3, corner.y - 3) ^ 0x808080) & 0xFFFFFF);

    const int before = m_window->GetPaintCount();
    wxStopWatch clock;
    testsupport::PumpUntil([&] { return clock.Time() >= 1000; }, 3000);
    // The ants step every 245 ms; a window that still believes a drag runs repaints every 10 ms.
    EXPECT_LT(m_window->GetPaintCount() - before, 12);
}

TEST_F(SelectionToolTest, DragsInSourcePixels)
{
    ShowAtOwnSize(2000, 1500);
    struct Case {
        const char* what;
        IxaRect start;  // the selection before, or none
        IxaPoint from, to;
        IxaRect expected;
    };
    const Case cases[] = {
        {"a new rectangle drawn up and left", {0, 0, -1, -1}, {10, 10}, {5, 20}, {5, 10, 6, 11}},
        {"the middle-right handle changes the width only", {100, 100, 200, 150}, {299, 175}, {349, 190},
         {100, 100, 250, 150}},
        {"the top-middle handle changes the height only", {100, 100, 200, 150}, {199, 100}, {150, 80},
         {100, 80, 200, 170}},
        {"the bottom-left corner moves two sides", {100, 100, 200, 150}, {100, 249}, {80, 300}, {80, 100, 220, 201}},
        {"a move stops at the border, keeping the size", {100, 100, 200, 150}, {200, 175}, {-400, -300},
         {0, 0, 200, 150}},
        {"a move inside the image", {100, 100, 200, 150}, {200, 175}, {230, 185}, {130, 110, 200, 150}},
    };
    for (const Case& c : cases) {
        if (c.start.width > 0)
            Select(c.start.x, c.start.y, c.start.width, c.start.height);
        else
            m_nav->ClearSelection();
        const wxPoint from = At(c.from.x, c.from.y);
        const wxPoint to = At(c.to.x, c.to.y);
        Drag(from, to);
        const IxaRect r = Selection();
        ExpectRect(r, c.expected.x, c.expected.y, c.expected.width, c.expected.height, c.what);
        EXPECT_EQ(View()->GetMode(), qmSelectionRectView::kIdle) << c.what;
    }
}

TEST_F(SelectionToolTest, PressBandsAndHandles)
{
    ShowAtOwnSize(2000, 1500);
    Select(100, 100, 200, 150);
    const struct {
        int x, y, hit;
    } cases[] = {
        {150, 180, 8},  {107, 107, 8},  {150, 106, 1},  {93, 93, 0},   {92, 150, -1}, {93, 150, 3},
        {306, 150, 4},  {307, 150, -1}, {299, 249, 7},  {150, 256, 6}, {150, 257, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(View()->HitTest(At(c.x, c.y)), c.hit) << c.x << "," << c.y;
    // Cursors follow the handle numbers.
    EXPECT_EQ(qmSelectionRectView::CursorFor(0), wxCURSOR_SIZENWSE);
    EXPECT_EQ(qmSelectionRectView::CursorFor(6), wxCURSOR_SIZENS);
    EXPECT_EQ(qmSelectionRectView::CursorFor(5), wxCURSOR_SIZENESW);
    EXPECT_EQ(qmSelectionRectView::CursorFor(4), wxCURSOR_SIZEWE);
    EXPECT_EQ(qmSelectionRectView::CursorFor(8), wxCURSOR_SIZING);
    EXPECT_EQ(qmSelectionRectView::CursorFor(-1), wxCURSOR_ARROW);

    // A press 8 pixels outside starts anew; one 8 inside moves.
    Drag(At(92, 150), At(60, 170));
    ExpectRect(Selection(), 60, 150, 33, 21, "a new rectangle");
    Select(100, 100, 200, 150);
    Drag(At(108, 108), At(118, 108));
    ExpectRect(Selection(), 110, 100, 200, 150, "moved");
}

TEST_F(SelectionToolTest, SmallSelectionDrawsCornersButHitsAllEight)
{
    ShowAtOwnSize(2000, 1500);
    Select(400, 400, 20, 20);
    const struct {
        int x, y, hit;
    } cases[] = {{400, 400, 0}, {409, 400, 1}, {419, 400, 2}, {400, 409, 3},
                 {419, 409, 4}, {400, 419, 5}, {409, 419, 6}, {419, 419, 7}, {409, 409, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(View()->HitTest(At(c.x, c.y)), c.hit) << c.x << "," << c.y;

    IxaImage canvas;
    m_window->Compose(canvas);
    const IxaImage* display = m_nav->GetPaneImage(0);
    const wxPoint o = At(400, 400);
    auto turned = [&](int x, int y) {
        return (canvas.GetPixel(x, y) & 0xFFFFFF) == ((display->GetPixel(x, y) ^ 0x808080) & 0xFFFFFF);
    };
    auto untouched = [&](int x, int y) {
        return (canvas.GetPixel(x, y) & 0xFFFFFF) == (display->GetPixel(x, y) & 0xFFFFFF);
    };
    // Corner handles: 7 x 7 centred on the corners (top-left at 397..403).
    EXPECT_TRUE(turned(o.x - 3, o.y - 3));
    EXPECT_TRUE(turned(o.x + 22, o.y + 22));
    // Side handles would be 7 wide, centred on the sides: not drawn at 20 x 20.
    EXPECT_TRUE(untouched(o.x - 3, o.y + 9));
    EXPECT_TRUE(untouched(o.x + 9, o.y - 3));

    // At 40 x 40 they are.
    Select(400, 400, 40, 40);
    m_window->Compose(canvas);
    EXPECT_TRUE(turned(o.x - 3, o.y + 19 - 3));
}

TEST_F(SelectionToolTest, AntsAtTheirPhase)
{
    ShowAtOwnSize(2000, 1500);
    Select(100, 100, 200, 150);
    IxaImage canvas;
    const int phase = (8 - View()->GetAntsPhase()) % 8;
    m_window->Compose(canvas);
    const wxPoint o = At(100, 100);
    std::string expected, seen;
    // Between the corner handle and the top-middle one the top edge shows only the ants.
    for (int i = 8; i < 90; ++i) {
        expected += (i + phase) % 8 < 4 ? 'B' : 'W';
        const uint32_t p = canvas.GetPixel(o.x + i, o.y) & 0xFFFFFF;
        seen += p == 0 ? 'B' : p == 0xFFFFFF ? 'W' : '?';
    }
    EXPECT_EQ(seen, expected);
    // The bottom edge runs one step behind.
    const wxPoint b = At(100, 249);
    EXPECT_EQ(canvas.GetPixel(b.x + 8, b.y) & 0xFFFFFF, (8 + phase + 1) % 8 < 4 ? 0u : 0xFFFFFFu);
}

TEST_F(SelectionToolTest, LockKeepsTheOutputProportions)
{
    ShowAtOwnSize(300, 200);
    View();
    m_nav->LockSelectionProportion(1);
    ASSERT_TRUE(View()->IsProportionLocked());
    EXPECT_DOUBLE_EQ(View()->GetAspect(), 1.5);
    Drag(At(10, 10), At(99, 39));
    ExpectRect(Selection(), 10, 10, 90, 60, "90 x 30 dragged");
    // Turning it off again leaves the rectangle; drags are free.
    m_nav->LockSelectionProportion(0);
    m_nav->ClearSelection();
    Drag(At(10, 10), At(99, 39));
    ExpectRect(Selection(), 10, 10, 90, 30, "free");
}

TEST_F(SelectionToolTest, AutoScrollEscapeAndCaptureLoss)
{
    ShowAtOwnSize(2000, 1500);
    const float before = m_nav->GetCentre(NavCoordRelative).x;
    const int width = m_window->GetClientSize().x;
    Send(wxEVT_LEFT_DOWN, wxPoint(50, 50), true);
    Send(wxEVT_MOTION, wxPoint(width + 40, 60), true);
    EXPECT_NEAR(m_nav->GetCentre(NavCoordRelative).x, before + 40.0 / 2000, 1e-4);
    // Losing the capture ends the drag as a release would.
    wxMouseCaptureLostEvent lost(m_window->GetId());
    m_window->ProcessWindowEvent(lost);
    EXPECT_EQ(View()->GetMode(), qmSelectionRectView::kIdle);
    if (m_window->HasCapture())
        m_window->ReleaseMouse();

    Select(100, 100, 200, 150);
    wxKeyEvent key(wxEVT_CHAR);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(m_window);
    m_window->ProcessWindowEvent(key);
    EXPECT_FALSE(m_nav->HasSelection());
}

// One real drag through the X server.
TEST_F(SelectionToolTest, RealDragDrawsARectangle)
{
    ShowAtOwnSize(2000, 1500);
    m_window->Raise();
    const wxPoint from = m_window->ClientToScreen(At(50, 60));
    const wxPoint to = m_window->ClientToScreen(At(150, 120));
    wxUIActionSimulator mouse;
    mouse.MouseMove(from);
    testsupport::PumpPending();
    mouse.MouseDown();
    testsupport::PumpPending();
    mouse.MouseMove(to);
    testsupport::PumpPending();
    mouse.MouseUp();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return m_nav->HasSelection() && View()->GetMode() == 0; }));
    ExpectRect(Selection(), 50, 60, 101, 61, "real drag");
}

}  // namespace
