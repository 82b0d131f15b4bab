// The navigator's windows under the test X server, driven by events: the zoom choice and its note, the
// scroll bars, two views split by a draggable divider, the space-bar hand in selection mode, and what a
// preview window paints; pictures of the navigator over a photograph for review.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/uiaction.h>

#include "appframe/settings_store.h"
#include "documents/filter_doc_selection.h"
#include "documents/resize_document.h"
#include "image/codec_registry.h"
#include "image/codecs/ixa_image_codec.h"
#include "image/ixa_image.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "navigator/mn_image_navigator.h"
#include "navigator/nav_source_image.h"
#include "support/window_test.h"
#include "navigator_fixture.h"

namespace {

// Drives the navigator's controls and preview windows with events and checks the resulting zoom,
// centre, view spans and pixels. The fixture supplies a new navigator for each case; most cases
// show a patterned image, then send events straight to a window or control and read the state
// back. The Screens cases also register codecs and methods, render a photograph pane by pane and
// save pictures. Positions are mostly compared as fractions of the output size, so a move in
// window pixels is divided by the output width.
TEST_F(NavigatorViewTest, ZoomNoteOncePerRunNeverAt100AndHiddenByItsAnswer)
{
    auto* choice = m_nav->GetZoomChoice();
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->GetCount(), 9u);
    EXPECT_EQ(choice->GetString(0), "25%");
    EXPECT_EQ(choice->GetString(3), "125%");
    EXPECT_EQ(choice->GetSelection(), 2);
    EXPECT_EQ(m_nav->GetZoomLabelControl()->GetLabel(), "Preview zooming:");

    // Answers each modal dialog with OK and counts it, so entered() tells whether a choice brought
    // up the note.
    testsupport::ModalDialogScript script([](wxDialog*) { return wxID_OK; });
    testsupport::SendChoiceSelection(choice, 2);
    EXPECT_EQ(script.entered(), 0) << "100% never shows the note";
    testsupport::SendChoiceSelection(choice, 3);
    EXPECT_EQ(script.entered(), 1);
    EXPECT_DOUBLE_EQ(m_nav->GetZoom(), 1.25);
    testsupport::SendChoiceSelection(choice, 5);
    EXPECT_EQ(script.entered(), 1) << "once per run";
    EXPECT_DOUBLE_EQ(m_nav->GetZoom(), 1.75);

    // A stored answer hides it, though the run counts it as shown.
    wxImageNavigator::ResetZoomNoteForTesting();
    GetSharedConfig()->Write("/HiddenDialogs/PreviewZoomWarning", long(wxOK));
    // Releasing the store after the write makes the next use open it again and find the stored
    // answer.
    ReleaseSharedConfig();
    testsupport::SendChoiceSelection(choice, 7);
    EXPECT_EQ(script.entered(), 1);
    EXPECT_TRUE(wxImageNavigator::IsZoomNoteShown());
    EXPECT_DOUBLE_EQ(m_nav->GetZoom(), 3.0);
}

TEST_F(NavigatorViewTest, ScrollBarThumbCentresTheView)
{
    ShowImage(1000, 500, 2000, 1000);
    auto* horizontal = m_nav->GetHorizontalScrollBar();
    uint32_t paneW = 0, paneH = 0;
    m_nav->GetPreviewSize(paneW, paneH);
    ASSERT_GT(paneW, 0u);
    ASSERT_LT(paneW, 800u);
    EXPECT_EQ(horizontal->GetRange(), 2000);
    EXPECT_EQ(horizontal->GetThumbSize(), int(paneW));
    // The thumb starts half a pane left of the output's middle. For a pane 500 wide that is 2000 *
    // (0.5 - 0.125) = 750.
    EXPECT_EQ(horizontal->GetThumbPosition(), int(2000 * (0.5 - paneW / 4000.0f)));

    // The centre is the middle of the thumb over the range: (300 + 400 / 2) / 2000 = 0.25. The
    // thumb size is set here too, so the result does not depend on the pane's width. Moving the
    // bar from code sends no scroll event, so the event is sent by hand.
    horizontal->SetScrollbar(300, 400, 2000, 400);
    wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, horizontal->GetId(), 300, wxHORIZONTAL);
    event.SetEventObject(horizontal);
    horizontal->ProcessWindowEvent(event);
    EXPECT_NEAR(m_nav->GetCentre(NavCoordRelative).x, 0.25, 1e-6);
    EXPECT_NEAR(m_nav->GetCentre(NavCoordRelative).y, 0.5, 1e-6);
}

TEST_F(NavigatorViewTest, TwoViewsSplitByADraggableDivider)
{
    ShowImage(800, 600, 800, 600);
    m_nav->SetPaneLayout(1, 1, 2);
    testsupport::PumpPending();
    ASSERT_EQ(m_nav->GetPreviewWindows().size(), 1u);
    ASSERT_EQ(m_nav->GetViews().size(), 2u);
    auto* window = m_nav->GetPreviewWindows()[0];
    int left = 0, right = 0;
    // At width 600 the divider is six pixels wide around 300, so each view gives up three: 0 to
    // 297 and 303 to 600, right ends exclusive.
    window->GetViewSpan(0, 600, left, right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 297);
    window->GetViewSpan(1, 600, left, right);
    EXPECT_EQ(left, 303);
    EXPECT_EQ(right, 600);

    const int width = window->GetClientSize().x;
    ASSERT_GT(width, 300) << "the window is laid out";
    const int middle = int(width * 0.5f);
    // The divider can be grabbed up to 9 pixels from its middle, 6 beyond its painted half.
    // GetViewAt ignores this wider band: 5 pixels to the right is already view 1.
    EXPECT_EQ(window->GetDividerAt(middle - 9), 1);
    EXPECT_EQ(window->GetDividerAt(middle + 9), 1);
    EXPECT_EQ(window->GetDividerAt(middle + 10), 0);
    EXPECT_EQ(window->GetViewAt(middle + 5), 1);
    EXPECT_EQ(window->GetViewAt(middle), 0) << "the divider itself belongs to no view: the first";

    SendMouse(window, wxEVT_LEFT_DOWN, middle + 4, 20, true);
    EXPECT_TRUE(m_nav->GetDividerDrag());
    // The test sends its events straight to the window, so they would arrive without the capture
    // too; it has to be checked separately.
    ASSERT_TRUE(window->HasCapture());
    SendMouse(window, wxEVT_MOTION, 800, 20, true);
    EXPECT_FLOAT_EQ(m_nav->GetViews()[1]->left, 1.0f) << "dragged past the edge, the divider stops at 1";
    SendMouse(window, wxEVT_LEFT_UP, 800, 20, false);
    EXPECT_FALSE(m_nav->GetDividerDrag());
    EXPECT_FALSE(window->HasCapture());
}

TEST_F(NavigatorViewTest, SpaceBarGivesTheHandInSelectionMode)
{
    ShowImage(1000, 500, 2000, 1000);
    m_nav->SetToolMode(1);
    auto* window = m_nav->GetPreviewWindows()[0];
    // The hand depends on the real key state read by wxGetKeyState, which a hand-made key event
    // would not change, so the key is pressed through the X server.
    wxUIActionSimulator keyboard;
    ASSERT_TRUE(keyboard.KeyDown(WXK_SPACE));
    const bool down = testsupport::PumpUntil([] { return wxGetKeyState(WXK_SPACE); });
    if (!down) {
        // The key is released before skipping, or it would stay down for later cases.
        keyboard.KeyUp(WXK_SPACE);
        GTEST_SKIP() << "the X server does not report the space bar's state";
    }
    // The window notices the key in its idle handler, so an idle event is needed after the press
    // and again after the release. The state is 1 while the hand is ready, 2 while it drags and 0
    // without it.
    wxIdleEvent idle;
    window->ProcessWindowEvent(idle);
    EXPECT_EQ(window->GetSpaceState(), 1);

    const float before = m_nav->GetCentre(NavCoordRelative).x;
    SendMouse(window, wxEVT_LEFT_DOWN, 100, 100, true);
    EXPECT_EQ(window->GetSpaceState(), 2);
    SendMouse(window, wxEVT_MOTION, 140, 100, true);
    // Dragging the picture 40 pixels to the right moves the centre left by 40 / 2000 = 0.02, for
    // example from 0.5 to 0.48.
    EXPECT_NEAR(m_nav->GetCentre(NavCoordRelative).x, before - 40.0 / 2000, 1e-5) << "the hand drags the view";
    SendMouse(window, wxEVT_LEFT_UP, 140, 100, false);
    // The button is up but the space bar is still held, so the hand stays ready.
    EXPECT_EQ(window->GetSpaceState(), 1);

    ASSERT_TRUE(keyboard.KeyUp(WXK_SPACE));
    ASSERT_TRUE(testsupport::PumpUntil([] { return !wxGetKeyState(WXK_SPACE); }));
    window->ProcessWindowEvent(idle);
    EXPECT_EQ(window->GetSpaceState(), 0) << "the selection cursor returns";
}

TEST_F(NavigatorViewTest, PreviewWindowPaintsItsPane)
{
    ShowImage(400, 300, 400, 300);
    auto* window = m_nav->GetPreviewWindows()[0];
    IxaImage canvas;
    window->Compose(canvas);
    const wxSize client = window->GetClientSize();
    ASSERT_EQ(canvas.GetWidth(), client.x);
    const IxaImage* display = m_nav->GetPaneImage(0);
    ASSERT_NE(display, nullptr);
    // A sparse grid of points is compared, with the alpha byte masked off.
    for (int y = 0; y < client.y; y += 17)
        for (int x = 0; x < client.x; x += 13)
            ASSERT_EQ(canvas.GetPixel(x, y) & 0xFFFFFF, display->GetPixel(x, y) & 0xFFFFFF) << x << "," << y;

    // Two views: the divider's six columns between them in the system's button colours.
    m_nav->SetPaneLayout(1, 1, 2);
    testsupport::PumpPending();
    window = m_nav->GetPreviewWindows()[0];
    window->Compose(canvas);
    int left = 0, edge = 0;
    // The right end of view 0 is exclusive, so edge is the divider's first column and edge + 5 its
    // last; both must have the shadow colour.
    window->GetViewSpan(0, canvas.GetWidth(), left, edge);
    const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    EXPECT_EQ(canvas.GetPixel(edge, 5) & 0xFFFFFF,
              uint32_t(shadow.Red()) << 16 | uint32_t(shadow.Green()) << 8 | shadow.Blue());
    EXPECT_EQ(canvas.GetPixel(edge + 5, 5), canvas.GetPixel(edge, 5));
}

// Pictures for review: a photograph's document rendered in one pane, then in two with Lanczos beside
// the document's nearest neighbour, and the zoom note.
class Screens : public NavigatorViewTest {
protected:
    // A photograph's panes render in seconds, several times longer on a busy machine under the
    // sanitizers; the bound only turns a render that never ends into a failure.
    static constexpr int kHangBoundMs = 600000;

    void SetUp() override
    {
        NavigatorViewTest::SetUp();
        RegisterImageCodecs();
        RegisterCodec(IxaImageCodec::Create);
        RegisterShippedMethods(nullptr);
    }
    void TearDown() override
    {
        // The base deletes the navigator first, so its panes are gone before the methods and
        // codecs are unregistered.
        NavigatorViewTest::TearDown();
        UnregisterAllMethods();
        UnregisterCodecs();
    }

    void RenderAllPanes()
    {
        // A size change that arrives meanwhile stops the render; it then starts over, as the poll would.
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] {
                if (m_nav->IsJustFinished()) {
                    // The index is read before PollRender, which may move on to the next pane.
                    const bool last = m_nav->GetPaneIndex() + 1 == m_nav->GetPaneCount();
                    m_nav->PollRender();
                    return last;
                }
                if (m_nav->GetRenderStatus() == kNavRenderIdle)
                    m_nav->RenderNow();
                return false;
            },
            kHangBoundMs));
        for (auto* window : m_nav->GetPreviewWindows()) {
            // The count is taken before Refresh, so the wait ends only after a new paint and the
            // screenshot shows the finished panes.
            const int painted = window->GetPaintCount();
            window->Refresh(false);
            ASSERT_TRUE(testsupport::PumpUntil([&] { return window->GetPaintCount() > painted; }, kHangBoundMs));
        }
    }
};

TEST_F(Screens, NavigatorOverAPhotograph)
{
    const std::string photo = MAGNORA_SAMPLES_DIR "/astronaut.png";
    ASSERT_TRUE(wxFileExists(photo)) << photo;
    frame()->SetClientSize(760, 420);
    frame()->Layout();
    // The selection holds this local by address, so the navigator must be deleted before the test
    // returns; TearDown would be too late.
    FilterDoc doc;
    ASSERT_TRUE(doc.SetSource(wxString::FromUTF8(photo), wxString()));
    doc.SetMethodByIndex(FindMethodIndex("nn"));
    doc.SetPixelWidth(UnitPixelPercent, 300);
    doc.SetPixelHeight(UnitPixelPercent, 300);
    auto* selection = new mnFilterDocSelection;
    auto* items = new PtrList;
    items->Add(&doc);
    selection->SetItems(items);
    m_nav->SetDocument(selection);
    ASSERT_EQ(m_nav->GetSelectedDoc(), &doc);

    uint32_t outW = 0, outH = 0;
    doc.GetOutputPixelSize(outW, outH);
    const mnNavSourceImage source(&doc.GetSourceImage());
    m_nav->EnsurePaneBuffers(source.GetDrawFormat(PixelFormat(IxaImageNavigator::kDisplayFormatId)));
    m_nav->SetSource(&source, int32_t(outW), int32_t(outH), true, true);
    m_nav->SetCentre(0.45, 0.3);
    testsupport::PumpPending();
    RenderAllPanes();
    EXPECT_TRUE(testsupport::SaveScreenshot(frame(), "navigator_1x1x1"));

    m_nav->SetPaneLayout(1, 1, 2);
    Filter* lanczos = CreateMethod(FindMethodIndex("lanczos"));
    m_nav->SetPaneMethod(1, lanczos);
    // The test deletes the filter it created; ownership does not pass to the pane.
    DeleteMethod(lanczos);
    frame()->Layout();
    testsupport::PumpPending();
    m_nav->SetCentre(0.45, 0.31);
    RenderAllPanes();
    EXPECT_TRUE(testsupport::SaveScreenshot(frame(), "navigator_1x1x2"));

    // The selection document goes with its last view.
    delete m_nav;
    // TearDown deletes m_nav again, which does nothing on null.
    m_nav = nullptr;
}

TEST_F(Screens, ZoomNote)
{
    bool saved = false;
    testsupport::ModalDialogScript script([&](wxDialog* dialog) {
        // The dialog pointer is captured by value because the outer lambda's parameter is gone
        // when this callback runs. The reference to saved stays valid, as the test is still inside
        // SendChoiceSelection.
        testsupport::RunWhenShown(dialog, [&, dialog] {
            saved = testsupport::SaveScreenshot(dialog, "navigator_zoom_note");
            dialog->EndModal(wxID_OK);
        });
        // No answer is given here, so the dialog stays open for the picture until the callback
        // ends it.
        return wxID_NONE;
    });
    testsupport::SendChoiceSelection(m_nav->GetZoomChoice(), 6);
    EXPECT_EQ(script.entered(), 1);
    EXPECT_TRUE(saved);
}

}  // namespace
