// The collapsible pane: header clicks collapse and expand it and are stored in the product settings at
// once (1 while collapsed, no entry while expanded), the next pane of that name starts as stored,
// header windows sit at the row's right end, and the layout leaves a gap under the header row.
#include <memory>

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/uiaction.h>

#include "appframe/settings_store.h"
#include "support/window_test.h"
#include "ui/collapsible_pane.h"

namespace {

// Drives a collapsible pane in a test frame and compares its state, its events and its geometry
// with what the settings store holds. The helpers build a filled pane, toggle it by sending the
// header's event, and read the stored entry back. The store is the state that panes share: a click
// on one pane writes or removes the entry that the next pane of that name starts from, so each
// test uses a pane name of its own. The last test replaces the sent event with a real mouse click,
// which needs the frame on screen.
class CollapsiblePaneTest : public testsupport::WindowTest {
protected:
    mnCollapsiblePane* Make(const wxString& name)
    {
        auto* pane = new mnCollapsiblePane(frame(), wxID_ANY, "Original Image", name);
        auto* body = new wxPanel(pane->GetPane(), wxID_ANY, wxDefaultPosition, wxSize(200, 80));
        auto* bodySizer = new wxBoxSizer(wxVERTICAL);
        bodySizer->Add(body, 1, wxEXPAND);
        pane->GetPane()->SetSizer(bodySizer);
        pane->Collapse(pane->IsCollapsed());  // sizes the pane for its body, as owners do after filling it
        return pane;
    }
    static void ClickHeader(mnCollapsiblePane* pane)
    {
        testsupport::SendCommandEvent(pane->GetHeader(), wxEVT_COLLAPSIBLEHEADER_CHANGED);
    }
    // The stored entry: -1 when there is none.
    static long Stored(const wxString& name)
    {
        // The config is opened anew for each read, so the answer comes from the store and not from
        // the pane.
        std::unique_ptr<wxFileConfig> config(OpenAppConfig());
        // Read leaves the value alone when the key is absent, so -1 survives as the mark for no
        // entry.
        long value = -1;
        config->Read(mnCollapsiblePane::GetCollapseKey(name), &value);
        return value;
    }
};

TEST_F(CollapsiblePaneTest, UserTogglesAreStoredAndTheNextPaneStartsAsStored)
{
    EXPECT_EQ(mnCollapsiblePane::GetCollapseKey("NewSize"), "WindowSettings/CollapseNewSize");
    mnCollapsiblePane* pane = Make("NewSize");
    EXPECT_FALSE(pane->IsCollapsed()) << "expanded without an entry";
    testsupport::CommandEventRecorder changes(frame(), wxEVT_COLLAPSIBLEPANE_CHANGED);
    bool heardCollapsed = false;
    frame()->Bind(wxEVT_COLLAPSIBLEPANE_CHANGED, [&](wxCollapsiblePaneEvent& e) {
        heardCollapsed = e.GetCollapsed();
        // Without Skip the event would end here and not reach handlers bound to the frame earlier.
        e.Skip();
    });

    // The odd number of clicks leaves the pane collapsed with a stored 1, which the fourth click
    // below relies on.
    const struct {
        bool collapsed;
        long stored;
    } kClicks[] = {{true, 1}, {false, -1}, {true, 1}};
    for (const auto& click : kClicks) {
        ClickHeader(pane);
        EXPECT_EQ(pane->IsCollapsed(), click.collapsed);
        EXPECT_EQ(pane->GetPane()->IsShown(), !click.collapsed);
        EXPECT_EQ(pane->GetHeader()->IsCollapsed(), click.collapsed);
        EXPECT_EQ(Stored("NewSize"), click.stored);
        mnCollapsiblePane* next = Make("NewSize");
        EXPECT_EQ(next->IsCollapsed(), click.collapsed) << "a new pane of the name starts as stored";
        next->Destroy();
    }
    // The loop also builds three further panes and calls Collapse on each, yet the count stays at
    // 3: only header clicks are announced.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_TRUE(heardCollapsed) << "the owners hear the new state";
    EXPECT_EQ(changes.lastSource(), pane);
    EXPECT_EQ(Stored("ResizeMethod"), -1) << "each name has its own entry";

    ClickHeader(pane);
    // Opened after the click, which expanded the pane and so removed the only entry in the group.
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    EXPECT_FALSE(config->HasGroup("WindowSettings")) << "the emptied group goes with its last entry";
}

TEST_F(CollapsiblePaneTest, OnlyTheUsersTogglesAreStoredAndOnlyTheOwnHeaderToggles)
{
    mnCollapsiblePane* pane = Make("Original");
    pane->Collapse(true);
    EXPECT_TRUE(pane->IsCollapsed());
    EXPECT_EQ(Stored("Original"), -1) << "the program's own collapse is not the user's choice";
    // Expanded again, so that a toggle caused by the other header would show as collapsed below.
    pane->Collapse(false);

    // Another header control in the row (a window added by the owner) leaves the pane alone.
    auto* other = new wxCollapsibleHeaderCtrl(pane, wxID_ANY, "other");
    pane->AddHeaderWindow(other);
    testsupport::CommandEventRecorder headers(frame(), wxEVT_COLLAPSIBLEHEADER_CHANGED);
    testsupport::SendCommandEvent(other, wxEVT_COLLAPSIBLEHEADER_CHANGED);
    EXPECT_FALSE(pane->IsCollapsed());
    EXPECT_EQ(headers.count(), 1) << "passed on to the owners";
}

TEST_F(CollapsiblePaneTest, HeaderWindowsSizesAndLayout)
{
    mnCollapsiblePane* pane = Make("Layout");
    EXPECT_EQ(pane->GetName(), "collapsiblePane");
    EXPECT_EQ(pane->GetHeader()->GetName(), "collapsibleHeader");
    EXPECT_EQ(pane->GetPane()->GetName(), "mnCollapsiblePanePane");
    EXPECT_TRUE(pane->HasFlag(wxCP_NO_TLW_RESIZE));
    EXPECT_EQ(pane->GetLabel(), "Original Image");
    pane->SetLabel("Other");
    EXPECT_EQ(pane->GetLabel(), "Other");
    EXPECT_EQ(pane->GetHeader()->GetLabel(), "Other");
    EXPECT_TRUE(wxClassInfo::FindClass("mnCollapsiblePane"));

    auto* button = new wxButton(pane, wxID_ANY, "Presets");
    pane->AddHeaderWindow(button);
    EXPECT_EQ(button->GetWindowVariant(), wxWINDOW_VARIANT_MINI);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(pane, 0, wxEXPAND);
    frame()->SetSizer(sizer);
    frame()->SetClientSize(400, 300);
    frame()->Layout();
    testsupport::PumpPending();

    const wxSize body = pane->GetPane()->GetBestSize();
    // The header row is as high as the taller of the header and the button. With a row of 24 and a
    // body of 80, the pane would need 24 + 80 + 6 = 110, and the body would start at 30.
    const int row = pane->GetHeader()->GetSize().y > button->GetSize().y ? pane->GetHeader()->GetSize().y
                                                                        : button->GetSize().y;
    EXPECT_EQ(pane->GetBestSize().y, row + body.y + 6);
    EXPECT_EQ(pane->GetPane()->GetPosition().y, row + 6);
    EXPECT_EQ(pane->GetPane()->GetSize().x, 400);
    EXPECT_EQ(pane->GetHeader()->GetPosition(), wxPoint(0, 0));
    // GetRight is the last pixel inside the rectangle, so 399 touches the edge of a 400 wide pane.
    EXPECT_EQ(button->GetRect().GetRight(), 399) << "header windows sit at the row's right end";

    pane->Collapse(true);
    EXPECT_EQ(pane->GetBestSize().y, row) << "a collapsed pane shrinks to its header row";
    // The minimum must shrink too, because a sizer would otherwise keep the old height free for
    // the pane.
    EXPECT_EQ(pane->GetMinSize().y, row);
    pane->Collapse(false);
    EXPECT_EQ(pane->GetMinSize().y, row + body.y + 6);
}

TEST_F(CollapsiblePaneTest, AClickOnTheHeaderOnScreen)
{
    mnCollapsiblePane* pane = Make("Screen");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(pane, 0, wxEXPAND);
    frame()->SetSizer(sizer);
    frame()->Layout();
    ASSERT_TRUE(testsupport::ShowAndWait(frame()));
    wxUIActionSimulator sim;
    sim.MouseMove(testsupport::ScreenCentre(pane->GetHeader()));
    testsupport::PumpPending();
    sim.MouseClick();
    // The click travels through the event queue, so the state changes only while events are being
    // pumped.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return pane->IsCollapsed(); }));
    EXPECT_EQ(Stored("Screen"), 1);
}

}  // namespace
