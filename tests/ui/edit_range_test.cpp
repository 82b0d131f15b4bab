// The own numeric editor and its size-field form, driven by the events the toolkit sends when the user
// types, steps and moves the focus; every table runs under the C locale and under German, whose
// decimal separator is a comma.
#include <string>

#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "foundation/number_format.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/edit_dimension.h"
#include "ui/edit_range.h"

namespace {

// Sends key, text, spin, focus and mouse events to a number editor and compares its value, its
// text and the number of change events that reach the frame. The value and the text may differ on
// purpose: typing sets a clamped value at once but leaves the text alone until a step, Escape or
// loss of focus rewrites it. Most tests get their editor from MakeEditor, which also starts a new
// event count; Changes must be used to read that count, as it lets queued events arrive first. The
// size-field tests further down reuse this fixture under another name.
class EditRangeTest : public testsupport::WindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Comes before any editor is made, since an editor formats its first text while it is
        // constructed.
        m_locale = std::make_unique<testsupport::ScopedLocale>(GetParam());
        // Skipping here leaves out the test body, but TearDown still runs and releases the locale
        // object.
        if (!m_locale->ok())
            GTEST_SKIP() << "the " << GetParam() << " locale is not generated";
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // Released after the base class has finished, so the windows live entirely under the
        // locale they were made in.
        m_locale.reset();
    }

    // An editor in the test frame with its change events counted at the frame.
    qmEditRange* MakeEditor(int minDecimals, int maxDecimals, double value, double min, double max, double step)
    {
        // The 0 after the id is the least number of integer digits; the tests that need leading
        // zeros set it later through SetDigits.
        auto* editor = new qmEditRange(frame(), wxID_ANY, 0, minDecimals, maxDecimals, value, min, max, step, "px");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(editor);
        // SetSizer deletes the sizer set before it, so a table test can call this once per row.
        frame()->SetSizer(sizer);
        frame()->Layout();
        // Made after the editor and anew for each one, so every count starts at 0 for the editor
        // just returned.
        m_changes = std::make_unique<testsupport::CommandEventRecorder>(frame(), EVT_EDITRANGE_CHANGED);
        return editor;
    }
    int Changes()
    {
        // A change event may still be queued, so it is delivered before the count is read; without
        // this a test for no event could pass too early.
        testsupport::PumpPending();
        return m_changes->count();
    }
    // The number as this locale shows it: a comma in German.
    static wxString Shown(const char* cText)
    {
        wxString text(cText);
        text.Replace(".", DecimalPoint());
        return text;
    }
    // Formats 0.5 and takes the second character, a point or a comma. Asking the formatter itself
    // keeps the expected texts in step with what the editors show.
    static wxString DecimalPoint() { return FormatNumber(0, 1, 1, 0.5).Mid(1, 1); }

    static void SendKey(wxWindow* window, int key, bool shift = false, bool ctrl = false, bool alt = false)
    {
        wxKeyEvent event(wxEVT_CHAR);
        // The event's public fields are filled in directly, as no real key press stands behind it.
        event.m_keyCode = key;
        event.m_shiftDown = shift;
        event.m_controlDown = ctrl;
        event.m_altDown = alt;
        event.SetEventObject(window);
        // Handled synchronously, so the value can be checked right after the call, and the window
        // needs neither to be shown nor to have the focus.
        window->HandleWindowEvent(event);
    }
    static void LoseFocus(wxWindow* window)
    {
        // Only tells the window that the focus has gone; the real focus does not move.
        wxFocusEvent event(wxEVT_KILL_FOCUS, window->GetId());
        event.SetEventObject(window);
        window->HandleWindowEvent(event);
    }

    std::unique_ptr<testsupport::ScopedLocale> m_locale;
    std::unique_ptr<testsupport::CommandEventRecorder> m_changes;
};

// The parameter is turned into a plain word because a test name may hold only letters, digits and
// underscores, which "de_DE.UTF-8" does not satisfy.
INSTANTIATE_TEST_SUITE_P(Locales, EditRangeTest, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const auto& info) { return std::string(info.param[0] == 'C' ? "C" : "German"); });

TEST_P(EditRangeTest, TypedDigitsSetTheValueAtOnceAndTheClampedValueShowsOnFocusLoss)
{
    qmEditRange* editor = MakeEditor(0, 2, 0, 0, 100, 1);
    ASSERT_EQ(editor->GetEdit()->GetValue(), "0");
    // Clearing also sends a text event, with an empty text that must leave the value at 0.
    editor->GetEdit()->Clear();
    EXPECT_EQ(Changes(), 0) << "an empty field is no number";

    // The field grows to 2, 25 and 250; the last is clamped to 100, which still differs from 25
    // and so sends the third event.
    const struct {
        const char* key;
        double value;
        int changes;
    } kTyping[] = {{"2", 2, 1}, {"5", 25, 2}, {"0", 100, 3}};
    for (const auto& step : kTyping) {
        // AppendText raises the text event that typing raises, unlike ChangeValue, which would
        // stay silent.
        editor->GetEdit()->AppendText(step.key);
        EXPECT_EQ(editor->GetValue(), step.value) << "after typing " << step.key;
        EXPECT_EQ(Changes(), step.changes) << "after typing " << step.key;
    }
    EXPECT_EQ(editor->GetEdit()->GetValue(), "250") << "the text stays as typed";
    EXPECT_EQ(m_changes->lastSource(), editor);

    // The value is already 100, so losing the focus rewrites the text without a fourth event.
    LoseFocus(editor->GetEdit());
    EXPECT_EQ(editor->GetEdit()->GetValue(), "100");
    EXPECT_EQ(Changes(), 3);
}

TEST_P(EditRangeTest, TextReadsWithEitherSeparatorAndNothingElseChangesTheValue)
{
    const struct {
        // UTF-8 bytes. The literal with the Arabic separator is split before its 5, because a
        // hexadecimal escape would otherwise take the 5 as one more digit of itself.
        const char* text;
        double value;  // afterwards; the editor starts at 1
        bool changed;
    } kCases[] = {
        {"2,5", 2.5, true},       {"2.5", 2.5, true},   {"2\xD9\xAB" "5", 2.5, true},  // Arabic separator
        {"1", 1, false},          {"1e1", 10, true},    {"-3", 0, true},  // clamped to the minimum
        {"abc", 1, false},        {"nan", 1, false},    {"inf", 1, false},
        {"", 1, false},           {"2,5,1", 1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        // A new editor per row, starting at 1 with one to three decimals, so no row sees the value
        // left by another.
        qmEditRange* editor = MakeEditor(1, 3, 1, 0, 100, 1);
        editor->SetText(wxString::FromUTF8(c.text));
        EXPECT_EQ(editor->GetValue(), c.value);
        EXPECT_EQ(Changes(), c.changed ? 1 : 0);
        EXPECT_EQ(editor->GetEdit()->GetValue(), wxString::FromUTF8(c.text)) << "the text stays as typed";
        // Escape drops the typed text: after "abc" the field shows the untouched 1 again, with its
        // one required decimal.
        SendKey(editor->GetEdit(), WXK_ESCAPE);
        EXPECT_EQ(editor->GetEdit()->GetValue(), FormatNumber(0, 1, 3, c.value)) << "Escape shows the value";
        editor->Destroy();
        // Lets whatever the old editor left in the queue run out before the next row makes its own
        // editor and recorder.
        testsupport::PumpPending();
    }
}

TEST_P(EditRangeTest, KeysStepByModifiersAndTheMaximumStopsThem)
{
    // The factors multiply the step of 0.5: Shift 2, Ctrl 10, Alt 100, and the page keys 10 by
    // themselves. Down with Shift and Ctrl is 0.5 x 2 x 10 = 10 downward; Page Up with all three
    // is 0.5 x 10 x 2 x 10 x 100 = 10000.
    const struct {
        int key;
        bool shift, ctrl, alt;
        double change;
    } kSteps[] = {
        {WXK_UP, false, false, false, 0.5},      {WXK_UP, true, false, false, 1},
        {WXK_UP, false, true, false, 5},         {WXK_UP, false, false, true, 50},
        {WXK_DOWN, false, false, false, -0.5},   {WXK_DOWN, true, true, false, -10},
        {WXK_PAGEUP, false, false, false, 5},    {WXK_PAGEDOWN, false, false, false, -5},
        {WXK_PAGEUP, true, true, true, 10000},   {WXK_NUMPAD_UP, false, false, false, 0.5},
    };
    for (const auto& s : kSteps) {
        SCOPED_TRACE(testing::Message() << "key " << s.key << " shift " << s.shift << " ctrl " << s.ctrl << " alt "
                                        << s.alt);
        // 20000 in a range up to 100000 leaves room for the largest change either way, so no row
        // is clamped.
        qmEditRange* editor = MakeEditor(0, 2, 20000, 0, 100000, 0.5);
        SendKey(editor->GetEdit(), s.key, s.shift, s.ctrl, s.alt);
        EXPECT_DOUBLE_EQ(editor->GetValue(), 20000 + s.change);
        EXPECT_EQ(Changes(), 1);
        EXPECT_EQ(editor->GetEdit()->GetValue(), FormatNumber(0, 0, 2, 20000 + s.change));
        editor->Destroy();
        testsupport::PumpPending();
    }

    // 99.75 + 0.5 would be 100.25. The clamped 100 still differs from 99.75, so this step sends
    // its one event; the larger steps after it find the value at the maximum already.
    qmEditRange* editor = MakeEditor(0, 2, 99.75, 0, 100, 0.5);
    SendKey(editor->GetEdit(), WXK_UP);
    EXPECT_EQ(editor->GetValue(), 100);
    EXPECT_EQ(Changes(), 1);
    for (int key : {WXK_UP, WXK_PAGEUP}) {
        SendKey(editor->GetEdit(), key, true, true, true);
        EXPECT_EQ(editor->GetValue(), 100);
    }
    EXPECT_EQ(Changes(), 1) << "at the maximum a step changes nothing and sends nothing";
    EXPECT_EQ(editor->GetEdit()->GetValue(), "100");
}

TEST_P(EditRangeTest, SpinButtonStepsAndConsumesItsEvents)
{
    qmEditRange* editor = MakeEditor(1, 2, 2.5, 0, 10, 0.25);
    EXPECT_EQ(editor->GetEdit()->GetValue(), Shown("2.5"));
    // Spin events are command events and would travel up to the frame if the editor let them pass;
    // the count of 0 below shows that it keeps them.
    testsupport::CommandEventRecorder spins(frame(), wxEVT_SPIN_UP);
    // Two up and one down from 2.5 in steps of 0.25 give 2.75, with one change event for each.
    for (wxEventType type : {wxEVT_SPIN_UP, wxEVT_SPIN_UP, wxEVT_SPIN_DOWN}) {
        wxSpinEvent event(type, editor->GetSpin()->GetId());
        event.SetEventObject(editor->GetSpin());
        editor->GetSpin()->HandleWindowEvent(event);
    }
    EXPECT_EQ(editor->GetValue(), 2.75);
    EXPECT_EQ(editor->GetEdit()->GetValue(), Shown("2.75"));
    EXPECT_EQ(Changes(), 3);
    EXPECT_EQ(spins.count(), 0);
}

TEST_P(EditRangeTest, RangesAndDigitsOnlyStoreUntilTheNextValue)
{
    qmEditRange* editor = MakeEditor(0, 0, 50, 0, 100, 1);
    // Neither this call nor SetDigits touches value or text, so an owner that needs them brought
    // up to date must set the value itself.
    editor->SetRange(60, 100);
    editor->SetDigits(3, 1, 1);
    EXPECT_EQ(editor->GetValue(), 50) << "a range that excludes the value leaves it outside";
    EXPECT_EQ(editor->GetEdit()->GetValue(), "50");
    EXPECT_EQ(editor->GetMax(), 100);
    // 50 + 1 = 51 lies below the new minimum, so the value becomes 60, and the text now takes the
    // new digits too: three before the separator and one after it.
    SendKey(editor->GetEdit(), WXK_UP);
    EXPECT_EQ(editor->GetValue(), 60) << "the next change clamps";
    EXPECT_EQ(editor->GetEdit()->GetValue(), Shown("060.0"));
    EXPECT_EQ(Changes(), 1);

    // The first argument decides about the event only; value and text are updated either way.
    editor->SetValue(false, 70);
    EXPECT_EQ(editor->GetEdit()->GetValue(), Shown("070.0"));
    EXPECT_EQ(Changes(), 1) << "no event without notification";
    // 1000 is clamped to 100, which differs from 70, so one event goes out. Setting 100 again is
    // compared with the stored value and sends nothing.
    editor->SetValue(true, 1000);
    EXPECT_EQ(editor->GetValue(), 100);
    EXPECT_EQ(Changes(), 2);
    editor->SetValue(true, 100);
    EXPECT_EQ(Changes(), 2) << "the same value sends nothing";
}

TEST_P(EditRangeTest, ConstructionClampsTheFirstValueWithoutAnEvent)
{
    // 500 becomes 100 during construction, shown with the two decimals it must have at least.
    qmEditRange* editor = MakeEditor(2, 4, 500, 0, 100, 1);
    EXPECT_EQ(editor->GetValue(), 100);
    EXPECT_EQ(editor->GetEdit()->GetValue(), Shown("100.00"));
    EXPECT_EQ(Changes(), 0);
    // These are the toolkit's default names; code that looks windows up by name depends on them.
    EXPECT_EQ(editor->GetEdit()->GetName(), "text");
    EXPECT_EQ(editor->GetSpin()->GetName(), "wxSpinButton");
    EXPECT_EQ(editor->GetName(), "panel");
    ASSERT_NE(editor->GetUnitLabel(), nullptr);
    EXPECT_EQ(editor->GetUnitLabel()->GetLabel(), "px");

    // An empty unit text creates no label. The first SetUnitLabel makes one, and a later call
    // changes its text.
    auto* bare = new qmEditRange(frame(), wxID_ANY, 0, 0, 0, 3, 0, 10, 1, wxString());
    EXPECT_EQ(bare->GetUnitLabel(), nullptr);
    bare->SetUnitLabel("%");
    ASSERT_NE(bare->GetUnitLabel(), nullptr);
    EXPECT_EQ(bare->GetUnitLabel()->GetName(), "staticText");
    EXPECT_EQ(bare->GetUnitLabel()->GetLabel(), "%");
    bare->SetUnitLabel("mm");
    EXPECT_EQ(bare->GetUnitLabel()->GetLabel(), "mm");

    // The default constructor makes no child windows and leaves the value at -1, so GetEdit
    // returns null until the editor is really created.
    qmEditRange empty;
    EXPECT_EQ(empty.GetValue(), -1.0);
    EXPECT_EQ(empty.GetEdit(), nullptr);
    // The class must be known to the toolkit's run-time class table under this name.
    EXPECT_TRUE(wxClassInfo::FindClass("qmEditRange"));
}

// An owner that handles changes itself: no event goes out.
class HandledEditor : public qmEditRange {
public:
    using qmEditRange::qmEditRange;
    // Returning true tells the editor that the change has been dealt with, which holds back the
    // event; the call comes once per change.
    bool OnValueChanged() override
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

TEST_P(EditRangeTest, AnOwnerThatHandlesTheChangeSendsNoEventAndSeesClicksFirst)
{
    MakeEditor(0, 0, 0, 0, 10, 1);  // for the recorder
    // Starts at 1, so the typed 4 and the step to 5 are two changes, each reported through
    // OnValueChanged and neither through an event.
    auto* editor = new HandledEditor(frame(), wxID_ANY, 0, 0, 0, 1, 0, 10, 1, wxString());
    editor->SetText("4");
    SendKey(editor->GetEdit(), WXK_UP);
    EXPECT_EQ(editor->GetValue(), 5);
    EXPECT_EQ(editor->calls, 2);
    EXPECT_EQ(Changes(), 0);

    int fieldClicks = 0;
    // Bound at the text field itself, to show whether a click gets as far as the field's own
    // handlers.
    editor->GetEdit()->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& e) { ++fieldClicks; e.Skip(); });
    bool ownerTakes = false;
    int ownerClicks = 0;
    // Mouse events do not climb to the parent window by themselves, so this handler runs only
    // because the editor offers it the field's clicks. Skip(true) lets the click go on to the
    // field, Skip(false) ends it here.
    editor->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& e) {
        ++ownerClicks;
        e.Skip(!ownerTakes);
    });
    // The first click is passed on and the second taken, hence two clicks at the owner but one at
    // the field.
    for (bool takes : {false, true}) {
        ownerTakes = takes;
        wxMouseEvent click(wxEVT_LEFT_DOWN);
        click.SetEventObject(editor->GetEdit());
        editor->GetEdit()->HandleWindowEvent(click);
    }
    EXPECT_EQ(ownerClicks, 2);
    EXPECT_EQ(fieldClicks, 1) << "the field handles only the click its owner left alone";
}

// The user's own keys through the X server: typed digits, Tab to the next control.
TEST_P(EditRangeTest, TypingAndTabOnScreen)
{
    // Focus moves between the children of a panel, where the editors live in the program's windows.
    auto* panel = new wxPanel(frame());
    auto* editor = new qmEditRange(panel, wxID_ANY, 0, 0, 1, 5, 0, 1000, 1, wxString());
    auto* next = new wxButton(panel, wxID_ANY, "next");
    // Stands behind the expected target, so a Tab that moved the focus two controls on would land
    // here and be noticed.
    auto* after = new wxButton(panel, wxID_ANY, "after");
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(editor);
    sizer->Add(next);
    sizer->Add(after);
    panel->SetSizer(sizer);
    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    frameSizer->Add(panel, 1, wxEXPAND);
    frame()->SetSizer(frameSizer);
    frame()->Layout();
    // This test does not use MakeEditor, so m_changes is null and it needs a recorder of its own.
    testsupport::CommandEventRecorder changes(frame(), EVT_EDITRANGE_CHANGED);
    ASSERT_TRUE(testsupport::ShowAndWait(frame()));
    editor->GetEdit()->SetFocus();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return wxWindow::FindFocus() == editor->GetEdit(); }));
    // With the 5 selected, the first typed digit replaces it instead of being added to it.
    editor->GetEdit()->SelectAll();

    wxUIActionSimulator sim;
    sim.Text("42");
    // Simulated input goes through the display server and arrives later, so the test waits for the
    // result rather than checking at once.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return editor->GetValue() == 42; }));
    sim.Char(WXK_TAB);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return wxWindow::FindFocus() != editor->GetEdit(); }));
    // Lets any further focus move happen before the check, so a double jump cannot go unseen.
    testsupport::PumpPending();
    EXPECT_EQ(wxWindow::FindFocus(), next) << "one Tab moves the focus one control on";
    EXPECT_EQ(editor->GetEdit()->GetValue(), "42");
    EXPECT_EQ(changes.count(), 2) << "4, then 42";
}

TEST_P(EditRangeTest, SpinButtonClicksOnScreenStepOncePerClickEachWay)
{
    qmEditRange* editor = MakeEditor(0, 2, 10, 0, 100, 0.5);
    ASSERT_TRUE(testsupport::ShowAndWait(frame()));
    // Taken only after the window is shown, when the button has its final place on the screen.
    const wxRect spin = editor->GetSpin()->GetScreenRect();
    // The toolkit draws the button's two halves side by side (down, up) or stacked (up over down).
    const bool sideBySide = spin.width > spin.height;
    // Aims at the middle of the half concerned: for a button 40 wide and 20 high, up is at 30, 10
    // and down at 10, 10 from its corner.
    const wxPoint up = sideBySide ? wxPoint(spin.x + spin.width * 3 / 4, spin.y + spin.height / 2)
                                  : wxPoint(spin.x + spin.width / 2, spin.y + spin.height / 4);
    const wxPoint down = sideBySide ? wxPoint(spin.x + spin.width / 4, spin.y + spin.height / 2)
                                    : wxPoint(spin.x + spin.width / 2, spin.y + spin.height * 3 / 4);
    wxUIActionSimulator sim;
    // Each value builds on the click before it, from 10 in steps of 0.5, so the rows cannot be
    // reordered.
    const struct {
        wxPoint where;
        double value;
    } kClicks[] = {{up, 10.5}, {up, 11}, {down, 10.5}, {down, 10}, {down, 9.5}};
    int expected = 0;
    for (const auto& click : kClicks) {
        sim.MouseMove(click.where);
        // Lets the button notice the pointer over it before the press arrives.
        testsupport::PumpPending();
        sim.MouseClick();
        ++expected;
        // Waits for at least the expected number of events; a click that stepped twice would show
        // in the value checked next.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return m_changes->count() >= expected; })) << "click " << expected;
        EXPECT_EQ(editor->GetValue(), click.value) << "click " << expected;
    }
    EXPECT_EQ(editor->GetEdit()->GetValue(), Shown("9.5"));
}

// ---- qmEditDimension -------------------------------------------------------------------------------

using EditDimensionTest = EditRangeTest;
// The alias is the same class, but parameters are bound to the suite name, so this name needs its
// own instantiation for its tests to run.
INSTANTIATE_TEST_SUITE_P(Locales, EditDimensionTest, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const auto& info) { return std::string(info.param[0] == 'C' ? "C" : "German"); });

TEST_P(EditDimensionTest, RangesAndDigitsFollowTheUnit)
{
    auto* width = new qmEditDimension(frame(), GroupPixel, 1000000, true);
    EXPECT_EQ(width->GetUnit(), UnitPixels);
    EXPECT_EQ(width->GetMin(), 1);
    EXPECT_EQ(width->GetMax(), 1000000);
    EXPECT_EQ(width->GetMaxDecimals(), 0);

    // The rows run on one editor, in order, as the digits of a percentage depend on the unit
    // before it. The limit of 1000000 pixels is 1000000 / 300 = 3333.33 inch, or 84666.67 mm.
    const struct {
        SizeUnit unit;
        double min, max;
        int minDecimals, maxDecimals;
        SizeDimension dimension;
    } kUnits[] = {
        {UnitPixels, 1, 1000000, 0, 0, DimPixelWidth},
        {UnitPixelPercent, 0, 50000, 1, 2, DimPixelWidth},
        {UnitInch, 0, 1000000.0 / 300, 0, 4, DimPrintWidth},
        {UnitMillimetre, 0, 1000000.0 / 300 * 25.4, 0, 4, DimPrintWidth},
        {UnitPrintPercent, 0, 50000, 0, 4, DimPrintWidth},  // a length unit first, then a percentage
        {UnitPixels, 1, 1000000, 0, 0, DimPixelWidth},
    };
    for (const auto& u : kUnits) {
        SCOPED_TRACE(u.unit);
        // 40 lies inside every range of the table, so finding it unchanged after SetUnit shows
        // that the number is neither converted nor clamped by the switch.
        width->SetValue(false, 40);
        // The reference size is 2000 pixels at 300 pixels per inch.
        width->SetUnit(u.unit, 2000, 300);
        EXPECT_EQ(width->GetUnit(), u.unit);
        EXPECT_EQ(width->GetMin(), u.min);
        // The tolerance is relative, one part in 1e9, because the bounds run from thousands to a
        // million.
        EXPECT_NEAR(width->GetMax(), u.max, 1e-9 * u.max);
        EXPECT_EQ(width->GetMinIntDigits(), 0);
        EXPECT_EQ(width->GetMinDecimals(), u.minDecimals);
        EXPECT_EQ(width->GetMaxDecimals(), u.maxDecimals);
        EXPECT_EQ(width->GetDimension(), u.dimension);
        EXPECT_EQ(width->GetValue(), 40) << "the owner sets the converted value";
    }
    width->SetValue(false, 12.345);
    EXPECT_EQ(width->GetEdit()->GetValue(), "12") << "pixels show no decimals";
    // A percentage reached from pixels shows one to two decimals: 12.345 is rounded to 12.35 and
    // 12 is filled up to 12.0.
    width->SetUnit(UnitPixelPercent, 2000, 300);
    width->SetValue(false, 12.345);
    EXPECT_EQ(width->GetEdit()->GetValue(), Shown("12.35"));
    width->SetValue(false, 12);
    EXPECT_EQ(width->GetEdit()->GetValue(), Shown("12.0"));
}

TEST_P(EditDimensionTest, FreshEditorsOfEachGroup)
{
    const struct {
        UnitGroup group;
        bool horizontal;
        SizeUnit unit;
        int minDecimals, maxDecimals;
        SizeDimension dimension;
    } kGroups[] = {
        {GroupPixel, true, UnitPixels, 0, 0, DimPixelWidth},
        {GroupPixel, false, UnitPixels, 0, 0, DimPixelHeight},
        {GroupLength, false, UnitInch, 0, 4, DimPrintHeight},
        {GroupResolution, true, UnitPixelsPerInch, 0, 4, DimResolutionX},
    };
    for (const auto& g : kGroups) {
        SCOPED_TRACE(g.group);
        auto* editor = new qmEditDimension(frame(), g.group, 30000, g.horizontal);
        EXPECT_EQ(editor->GetUnit(), g.unit);
        EXPECT_EQ(editor->GetMin(), 1);
        EXPECT_EQ(editor->GetMax(), 30000);
        EXPECT_EQ(editor->GetMinDecimals(), g.minDecimals);
        EXPECT_EQ(editor->GetMaxDecimals(), g.maxDecimals);
        EXPECT_EQ(editor->GetDimension(), g.dimension);
        // Construction does not raise the 0 to the minimum of 1, so an owner has to set a value
        // before it relies on the range.
        EXPECT_EQ(editor->GetValue(), 0) << "outside the range until the first change";
    }

    auto* resolution = new qmEditDimension(frame(), GroupResolution, 30000, true);
    resolution->SetUnit(UnitPixelsPerCm, 2000, 300);
    EXPECT_EQ(resolution->GetMin(), 1);
    // The bound is computed anew from the reference size and not taken from the constructor's
    // 30000: 300 x 1000000 / 2000 = 150000 per inch, divided by 2.54 about 59055.12 per cm.
    EXPECT_NEAR(resolution->GetMax(), 300.0 * 1000000 / 2000 / 2.54, 1e-6);
    EXPECT_EQ(resolution->GetMaxDecimals(), 4);
    resolution->SetUnit(UnitResolutionPercent, 2000, 300);
    EXPECT_EQ(resolution->GetMin(), 0);
    EXPECT_EQ(resolution->GetMax(), 1500);
    EXPECT_EQ(resolution->GetMaxDecimals(), 4) << "a resolution editor keeps 4 decimals";
    // A reference size of 0 would make the same division infinite; the maximum becomes 0 instead.
    resolution->SetUnit(UnitPixelsPerInch, 0, 300);
    EXPECT_EQ(resolution->GetMax(), 0) << "no reference size gives no finite range";
}

}  // namespace
