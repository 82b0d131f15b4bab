// The rows of a method page: number rows coupling field and slider (ticks, positions in single
// precision, the slider's value, no event for a slider left where it is), the undetermined and off
// displays, and the switch and boolean rows.
#include <memory>

#include <gtest/gtest.h>

#include "support/window_test.h"
#include "ui/tri_state_controls.h"

namespace {

// Builds rows on a panel inside the test frame and checks what they show after a state and value
// are set, after a slider event, and after typing. Add puts a row's sizer into the page's column
// and keeps the row object for the test's lifetime, so rows pile up on one page when a test adds
// several. Tests then drive a row through Set or its child controls and read the field, slider and
// check box back. In these tests state 1 means a definite value, 2 undetermined and 0 off.
class TriStateRowTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        // The base runs first because the next line already needs the frame it provides.
        WindowTest::SetUp();
        m_page = new wxPanel(frame());
        m_sizer = new wxBoxSizer(wxVERTICAL);
        m_page->SetSizer(m_sizer);
    }
    // The row objects are the page's to delete; its windows go with the page.
    template <class Row>
    Row* Add(std::unique_ptr<Row> row)
    {
        // The sizer has to be fetched before the next line moves the pointer away; after the move
        // row is null.
        m_sizer->Add(row->GetSizer(), 0, wxEXPAND);
        m_rows.push_back(std::move(row));
        m_page->Layout();
        // The row just pushed is the last element and was a Row before its pointer became a base
        // pointer, so the downcast holds. The raw pointer stays valid when m_rows grows, since
        // only the unique_ptrs move.
        return static_cast<Row*>(m_rows.back().get());
    }
    CommonValue* AddNumber(float max) { return Add(std::make_unique<CommonValue>(m_page, "Intensity:", 0.0f, max)); }

    wxPanel* m_page = nullptr;
    wxBoxSizer* m_sizer = nullptr;
    std::vector<std::unique_ptr<TriStateContainer>> m_rows;
};

TEST_F(TriStateRowTest, NumberRowsTicksPositionsAndShownText)
{
    struct Case {
        float max;
        int ticks;
        float value;
        int position;
        const char* text;
    };
    // The position is value * 100 / max, cut to an integer: 2.5 gives 50 on a row up to 5 but 25
    // on one up to 10. The tick spacing is in slider units and differs per maximum.
    const Case kCases[] = {
        {5, 20, 1.8f, 36, "1.80"},  // 1.8f widened to double would give 35
        {5, 20, 2.5f, 50, "2.50"},
        {10, 10, 2.5f, 25, "2.50"},
        {100, 5, 50.0f, 50, "50.00"},
        {100, 5, 0.0f, 0, "0.00"},
        {100, 5, 100.0f, 100, "100.00"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "max " << c.max << " value " << c.value);
        CommonValue* row = AddNumber(c.max);
        EXPECT_EQ(row->GetSlider()->GetTickFreq(), c.ticks);
        EXPECT_EQ(row->GetSlider()->GetMin(), 0);
        EXPECT_EQ(row->GetSlider()->GetMax(), 100);
        // State 1 shows the value; the checks below cover both controls that have to follow it.
        row->Set(1, c.value);
        EXPECT_EQ(row->GetSlider()->GetValue(), c.position);
        EXPECT_EQ(row->GetEdit()->GetEdit()->GetValue(), c.text);
        EXPECT_TRUE(row->GetEdit()->IsEnabled());
        EXPECT_TRUE(row->GetSlider()->IsEnabled());
        // The maximum is labelled without decimals, so 5.0f reads "5", while the field shows two.
        EXPECT_EQ(row->GetMaxText()->GetLabel(), wxString::Format("%.0f", double(c.max)));
        EXPECT_EQ(row->GetMinText()->GetLabel(), "0");
    }
    // 1.8f is slightly below 1.8. In single precision 1.8f * 100 rounds to 180 and gives 36; in
    // double it stays just under 180, and the cut gives 35. The second check proves that the two
    // ways really differ for this value.
    EXPECT_EQ(CommonValue::SliderPosition(1.8f, 5.0f), 36);
    EXPECT_EQ(int(double(1.8f) * 100.0 / 5.0), 35);
}

TEST_F(TriStateRowTest, SliderMovesTheFieldAndTheEventReachesThePage)
{
    CommonValue* row = AddNumber(5);
    // Puts the slider at 1.0 * 100 / 5 = 20, the position the first event repeats. The recorder is
    // made afterwards, so it can't count anything sent by this call.
    row->Set(1, 1.0f);
    testsupport::CommandEventRecorder changes(m_page, EVT_EDITRANGE_CHANGED);

    // Moved to its own position: nothing is sent.
    wxScrollEvent same(wxEVT_SCROLL_THUMBTRACK, row->GetSlider()->GetId(), 20, wxHORIZONTAL);
    same.SetEventObject(row->GetSlider());
    row->GetSlider()->GetEventHandler()->ProcessEvent(same);
    testsupport::PumpPending();
    EXPECT_EQ(changes.count(), 0);

    // The control is moved by hand because a synthetic event does not move it; the event then
    // reports the same position, 37.
    row->GetSlider()->SetValue(37);
    wxScrollEvent moved(wxEVT_SCROLL_CHANGED, row->GetSlider()->GetId(), 37, wxHORIZONTAL);
    moved.SetEventObject(row->GetSlider());
    row->GetSlider()->GetEventHandler()->ProcessEvent(moved);
    ASSERT_TRUE(changes.WaitFor(1));
    // One move must give one event, even though the field's text changes as well.
    EXPECT_EQ(changes.count(), 1);
    // 37 * 5 / 100 is 1.85. The comparison is exact, so the row has to reach the same float as the
    // literal.
    EXPECT_EQ(row->GetValue(), 1.85f);
    EXPECT_EQ(row->GetState(), 1);
    EXPECT_EQ(row->GetEdit()->GetEdit()->GetValue(), "1.85");
    // The slider has to stay where the user put it and not be shifted by converting 1.85 back to a
    // position.
    EXPECT_EQ(row->GetSlider()->GetValue(), 37);
    EXPECT_EQ(CommonValue::SliderValue(37, 5.0f), 1.85f);
}

TEST_F(TriStateRowTest, TypingSetsValueSliderAndRange)
{
    CommonValue* row = AddNumber(100);
    // Starting undetermined, with the slider disabled, shows that typing alone brings the row to
    // state 1 and enables the rest.
    row->Set(2, 10.0f);
    testsupport::CommandEventRecorder changes(m_page, EVT_EDITRANGE_CHANGED);
    row->GetEdit()->SetText("75");
    ASSERT_TRUE(changes.WaitFor(1));
    EXPECT_EQ(row->GetValue(), 75.0f);
    EXPECT_EQ(row->GetState(), 1);
    EXPECT_EQ(row->GetSlider()->GetValue(), 75);
    EXPECT_TRUE(row->GetSlider()->IsEnabled());
    EXPECT_TRUE(row->GetMinText()->IsEnabled());
}

TEST_F(TriStateRowTest, UndeterminedKeepsTheFieldTypableOffDisablesIt)
{
    CommonValue* row = AddNumber(5);
    row->Set(1, 2.0f);
    // The value stays at 2.0 and only the state changes, so the emptied field comes from the
    // state.
    row->Set(2, 2.0f);
    EXPECT_EQ(row->GetEdit()->GetEdit()->GetValue(), "");
    EXPECT_TRUE(row->GetEdit()->IsEnabled());
    EXPECT_FALSE(row->GetSlider()->IsEnabled());
    EXPECT_FALSE(row->GetMinText()->IsEnabled());
    EXPECT_FALSE(row->GetMaxText()->IsEnabled());

    row->Set(0, 3.0f);
    EXPECT_EQ(row->GetEdit()->GetEdit()->GetValue(), "");
    EXPECT_FALSE(row->GetEdit()->IsEnabled());
    EXPECT_FALSE(row->GetSlider()->IsEnabled());
    // Off hides the number but the slider still follows it: 3.0 * 100 / 5 = 60, even while
    // disabled.
    EXPECT_EQ(row->GetSlider()->GetValue(), 60);

    // Coming back from off has to restore both the enabled controls and the text that was blanked.
    row->Set(1, 3.0f);
    EXPECT_TRUE(row->GetEdit()->IsEnabled());
    EXPECT_TRUE(row->GetSlider()->IsEnabled());
    EXPECT_TRUE(row->GetMaxText()->IsEnabled());
    EXPECT_EQ(row->GetEdit()->GetEdit()->GetValue(), "3.00");
}

TEST_F(TriStateRowTest, SwitchAndBooleanRowsShowTheirStates)
{
    auto* sw = Add(std::make_unique<CheckedDelimiterContainer>(m_page, "Unsharp masking", 4, 4));
    auto* boolean = Add(std::make_unique<TriStateCheckBoxContainer>(m_page, "Use anti-aliasing"));
    auto* group = Add(std::make_unique<LineDelimiterContainer>(m_page, "Fine-tuning", 4, 4));
    // The third state can be set by the program but not reached by clicking, so a user only picks
    // on or off.
    EXPECT_TRUE(sw->GetCheckBox()->Is3State());
    EXPECT_FALSE(sw->GetCheckBox()->Is3rdStateAllowedForUser());
    EXPECT_FALSE(boolean->GetCheckBox()->Is3rdStateAllowedForUser());
    EXPECT_TRUE(sw->HoldsWindow(sw->GetCheckBox()));
    EXPECT_FALSE(sw->HoldsWindow(boolean->GetCheckBox()));
    EXPECT_EQ(group->GetSizer()->GetItemCount(), 5u);  // line, gap, label, gap, line

    struct Case {
        int state;
        float value;
        wxCheckBoxState switchShows;
        wxCheckBoxState booleanShows;
        bool booleanEnabled;
    };
    // The switch shows the state alone, so value 0 in state 1 still leaves it checked. The boolean
    // shows the value in state 1 and the undetermined mark otherwise.
    const Case kCases[] = {
        {1, 1.0f, wxCHK_CHECKED, wxCHK_CHECKED, true},
        {1, 0.0f, wxCHK_CHECKED, wxCHK_UNCHECKED, true},
        {2, 1.0f, wxCHK_UNDETERMINED, wxCHK_UNDETERMINED, true},
        // A boolean under a switch that is off: disabled with the undetermined mark.
        {0, 1.0f, wxCHK_UNCHECKED, wxCHK_UNDETERMINED, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " value " << c.value);
        sw->Set(c.state, c.value);
        boolean->Set(c.state, c.value);
        EXPECT_EQ(sw->GetCheckBox()->Get3StateValue(), c.switchShows);
        // The switch stays enabled in state 0 too; otherwise the user could not turn it on again.
        EXPECT_TRUE(sw->GetCheckBox()->IsEnabled());
        EXPECT_EQ(boolean->GetCheckBox()->Get3StateValue(), c.booleanShows);
        EXPECT_EQ(boolean->GetCheckBox()->IsEnabled(), c.booleanEnabled);
    }
}

TEST_F(TriStateRowTest, FieldAndSliderAreKnownByClassName)
{
    CommonValue* row = AddNumber(10);
    // FindClass looks the name up at run time, so the check also fails if the class is not
    // registered under this name.
    EXPECT_TRUE(row->GetEdit()->IsKindOf(wxClassInfo::FindClass("CommonValueEdit")));
    EXPECT_TRUE(row->GetSlider()->IsKindOf(wxClassInfo::FindClass("CommonValueSlider")));
    EXPECT_EQ(row->GetEdit()->GetOwner(), row);
    // With a maximum of 10 that is 400 / 10 = 40, which stands for 40 * 10 / 100 = 4.0, the value
    // checked next.
    EXPECT_EQ(row->GetSlider()->GetValue(), 40);  // 400 / maximum until the page sets the value
    EXPECT_EQ(row->GetValue(), 4.0f);
    EXPECT_EQ(row->GetLabel()->GetLabel(), "Intensity:");
}

}  // namespace
