/*
 * Tests qmUnitCtrl, a choice control that lists the units of a group, inside a real window. Make
 * creates each control under the fixture's frame; the tests then read its items and GetUnit, and
 * count the choice events that reach the frame. They settle which items a group offers and in what
 * order, which unit SetUnit falls back to, and that a user's choice sends an event while SetUnit
 * does not. Selections go by item index, so the order of the lists matters.
 */
#include "foundation/widgets/unit_ctrl.h"

#include "foundation/translation_hook.h"
#include "support/window_test.h"

#include <wx/uiaction.h>

#include <string>
#include <vector>

namespace {

using testsupport::CommandEventRecorder;
using testsupport::PumpUntil;
using testsupport::SendChoiceSelection;

class UnitCtrlTest : public testsupport::WindowTest {
protected:
    // The frame owns the control, as wxWidgets parents do, so callers never delete it. The loops
    // call Destroy only to be rid of each control before the next one is made.
    qmUnitCtrl* Make(UnitGroup group, bool withPercent)
    {
        auto* ctrl = new qmUnitCtrl(frame(), group, withPercent);
        ctrl->SetSize(wxSize(200, -1));
        return ctrl;
    }
};

std::vector<std::string> Items(const wxChoice* choice)
{
    std::vector<std::string> items;
    for (unsigned i = 0; i < choice->GetCount(); ++i)
        items.push_back(choice->GetString(i).utf8_string());
    return items;
}

TEST_F(UnitCtrlTest, ListsTheUnitsOfItsGroup)
{
    using List = std::vector<std::string>;
    struct Case {
        UnitGroup group;
        bool withPercent;
        List items;
        // The unit right after construction, which need not be the first item: groups with lengths
        // start at inch even when percent and pixels come before it. A group without items gives
        // UnitNone, although percent was asked for.
        SizeUnit start;
    } const cases[] = {
        {GroupPixelAndLength, true, {"percent", "pixels", "inch", "mm", "cm", "pica", "point"}, UnitInch},
        {GroupPixelAndLength, false, {"pixels", "inch", "mm", "cm", "pica", "point"}, UnitInch},
        {GroupPixel, true, {"percent", "pixels"}, UnitPixels},
        {GroupPixel, false, {"pixels"}, UnitPixels},
        {GroupLength, true, {"percent", "inch", "mm", "cm", "pica", "point"}, UnitInch},
        {GroupLength, false, {"inch", "mm", "cm", "pica", "point"}, UnitInch},
        {GroupResolution, true, {"pixels/inch", "pixels/cm", "percent"}, UnitPixelsPerInch},
        {GroupResolution, false, {"pixels/inch", "pixels/cm"}, UnitPixelsPerInch},
        {GroupNone, true, {}, UnitNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "group " << c.group << " percent " << c.withPercent);
        qmUnitCtrl* ctrl = Make(c.group, c.withPercent);
        EXPECT_EQ(ctrl->GetName(), wxString::FromUTF8("choice"));
        EXPECT_EQ(Items(ctrl), c.items);
        EXPECT_EQ(ctrl->GetUnit(), c.start);
        ctrl->Destroy();
    }

    // In the combined group the one percent item stands for percent of the print size.
    qmUnitCtrl* combined = Make(GroupPixelAndLength, true);
    combined->SetSelection(0);
    EXPECT_EQ(combined->GetUnit(), UnitPrintPercent);
}

TEST_F(UnitCtrlTest, SetUnit)
{
    // Two fallbacks are told apart. A percent unit without its item gives the start unit: pixel
    // percent in the combined group becomes inch, even though a percent item is there. Other units
    // foreign to the group give its default, which is print percent in the combined group:
    // pixels/cm becomes print percent, or inch when the percent item was left out.
    struct Case {
        const char* what;
        UnitGroup group;
        bool withPercent;
        // A plain integer, so that a value outside the enumeration such as -7 can be tried.
        int32_t unit;
        SizeUnit expected;
    } const cases[] = {
        {"a unit of the group", GroupLength, true, UnitCentimetre, UnitCentimetre},
        {"a resolution on a length control gives inch", GroupLength, true, UnitPixelsPerInch, UnitInch},
        {"none clears", GroupLength, true, UnitNone, UnitNone},
        {"unknown value gives the default", GroupResolution, true, -7, UnitPixelsPerInch},
        {"percent item present", GroupResolution, true, UnitResolutionPercent, UnitResolutionPercent},
        {"percent without its item gives the start unit", GroupLength, false, UnitPrintPercent, UnitInch},
        {"combined default without percent item gives inch", GroupPixelAndLength, false, UnitPixelsPerCm,
         UnitInch},
        {"combined default with percent item", GroupPixelAndLength, true, UnitPixelsPerCm, UnitPrintPercent},
        {"pixel percent has no item in the combined group", GroupPixelAndLength, true, UnitPixelPercent,
         UnitInch},
        {"pixels in the combined group", GroupPixelAndLength, true, UnitPixels, UnitPixels},
        {"pixel group", GroupPixel, true, UnitPixelPercent, UnitPixelPercent},
    };
    for (const Case& c : cases) {
        qmUnitCtrl* ctrl = Make(c.group, c.withPercent);
        CommandEventRecorder choices(frame(), wxEVT_CHOICE);
        ctrl->SetUnit(SizeUnit(c.unit));
        EXPECT_EQ(ctrl->GetUnit(), c.expected) << c.what;
        // Delivers queued events first; a notification that was posted rather than sent would
        // otherwise arrive after the count had been checked.
        testsupport::PumpPending();
        EXPECT_EQ(choices.count(), 0) << c.what << ": SetUnit must not look like a user's choice";
        ctrl->Destroy();
    }
}

TEST_F(UnitCtrlTest, ChoosingAnItemNotifiesTheParent)
{
    qmUnitCtrl* ctrl = Make(GroupPixelAndLength, true);
    CommandEventRecorder choices(frame(), wxEVT_CHOICE);
    const int mmItem = ctrl->FindString(wxString::FromUTF8("mm"));
    ASSERT_NE(mmItem, wxNOT_FOUND);

    EXPECT_FALSE(SendChoiceSelection(ctrl, mmItem));  // nobody handles it; it still reaches the frame
    EXPECT_EQ(choices.count(), 1);
    EXPECT_EQ(choices.lastInt(), mmItem);
    EXPECT_EQ(choices.lastSource(), ctrl);
    EXPECT_EQ(ctrl->GetUnit(), UnitMillimetre);

    SendChoiceSelection(ctrl, 0);
    EXPECT_EQ(choices.count(), 2);
    EXPECT_EQ(ctrl->GetUnit(), UnitPrintPercent);
}

const wxString& GermanUnits(const wxString& english)
{
    // Static because the function returns a reference. The next call overwrites it, so a caller
    // has to use or copy the text before asking again.
    static wxString result;
    result = english == "percent" ? wxString::FromUTF8("Prozent") : english;
    return result;
}

TEST_F(UnitCtrlTest, ItemsPassThroughTheTranslationHook)
{
    SetTranslationHook(&GermanUnits);
    qmUnitCtrl* ctrl = Make(GroupResolution, true);
    // Reset before the first check, so that a failure cannot leave the hook set for other tests.
    // The German item found below shows that the texts were fetched during construction.
    SetTranslationHook(nullptr);
    EXPECT_EQ(Items(ctrl), (std::vector<std::string>{"pixels/inch", "pixels/cm", "Prozent"}));
    // The unit does not depend on the English text: the translated item still means percent.
    ctrl->SetSelection(2);
    EXPECT_EQ(ctrl->GetUnit(), UnitResolutionPercent);
}

// End to end: a real key press through the X server moves the choice to the next unit.
TEST_F(UnitCtrlTest, KeyboardChoiceThroughTheDisplay)
{
    qmUnitCtrl* ctrl = Make(GroupLength, false);
    // Inch is the first item of this list and mm the second, so a single Down key is enough to
    // reach millimetres.
    ASSERT_EQ(ctrl->GetUnit(), UnitInch);
    CommandEventRecorder choices(frame(), wxEVT_CHOICE);
    ctrl->SetFocus();
    // Focus changes are reported through events, so the loop has to run before a key can reach the
    // control.
    ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == ctrl; })) << "the control never got the focus";

    wxUIActionSimulator simulator;
    // Without a window manager the X server sends keys to the window under the pointer.
    simulator.MouseMove(testsupport::ScreenCentre(ctrl));
    simulator.Char(WXK_DOWN);
    // The key travels through the X server and comes back later as an event, so the test has to
    // wait before it reads the unit.
    ASSERT_TRUE(choices.WaitFor(1)) << "no choice event after the key press";
    EXPECT_EQ(ctrl->GetUnit(), UnitMillimetre);
}

}  // namespace
