// The print-size editor: a pixel value shown and typed in pixels or a print length at 300 pixels per
// inch, converted back to whole pixels by truncation that forgives float error far below a pixel.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/edit_range_pd.h"

namespace {

// Drives the print-size editor the way its owner does: write bounds, value and unit into its
// public fields, call UpdateUnits, then type or press keys and read the whole-pixel value back.
// m_value in pixels is the truth throughout; text, range, step and decimals are derived from it
// and the unit. The recorder listens at the frame and counts the change events that reach it, so a
// test can tell an edit from a mere redisplay. The conversion itself is also tested alone, without
// a window, at the end.
class EditRangePDTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Set before the editor exists, because the expected texts use a point as decimal
        // separator from the first display on.
        m_locale = std::make_unique<testsupport::ScopedLocale>("C");
        // The frame owns the editor as its child window, so this pointer is never deleted here.
        m_editor = new qmEditRangePD(frame(), wxID_ANY);
        m_changes = std::make_unique<testsupport::CommandEventRecorder>(frame(), EVT_EDITRANGE_CHANGED);
    }
    void TearDown() override
    {
        // Taken down in reverse: the recorder before the base class ends the window side, the
        // locale last.
        m_changes.reset();
        WindowTest::TearDown();
        m_locale.reset();
    }
    // The owner's side: bounds, value and unit written, then the editor told.
    void Show(SizeUnit unit, int value, int minimum = 0, int maximum = 30000)
    {
        m_editor->m_unit = unit;
        m_editor->m_minimum = minimum;
        m_editor->m_maximum = maximum;
        m_editor->m_value = value;
        m_editor->SetUnitLabel(GetUnitName(unit, false));
        // Must come last: it derives the shown range, step, decimals and text from the fields
        // written above.
        m_editor->UpdateUnits();
    }
    wxString Text() const { return m_editor->GetEdit()->GetValue(); }

    std::unique_ptr<testsupport::ScopedLocale> m_locale;
    qmEditRangePD* m_editor = nullptr;
    std::unique_ptr<testsupport::CommandEventRecorder> m_changes;
};

TEST_F(EditRangePDTest, RangeIsZeroToZeroRightAfterConstruction)
{
    EXPECT_EQ(300.0, m_editor->m_resolution);
    EXPECT_EQ(UnitPixels, m_editor->m_unit);
    EXPECT_EQ(0, m_editor->m_value);
    EXPECT_EQ(0.0, m_editor->GetMin());
    EXPECT_EQ(0.0, m_editor->GetMax());
    EXPECT_EQ(1.0, m_editor->GetStep());
    EXPECT_EQ(0, m_editor->GetMaxDecimals());
    EXPECT_EQ("0", Text());
    EXPECT_EQ("pixels", m_editor->GetUnitLabel()->GetLabel());
    // Nothing typed gets past the empty range until the owner sets bounds.
    m_editor->SetText("250");
    // 250 is a readable number, but the range 0 to 0 clamps it to 0.
    EXPECT_EQ(0, m_editor->m_value);
}

TEST_F(EditRangePDTest, ShowsPixelsInTheUnitWithItsDigitsAndStep)
{
    const struct {
        const char* name;
        SizeUnit unit;
        int value, minimum, maximum;
        const char* text;
        // Bounds and step in the shown unit: 150 to 600 pixels read as 12.7 to 50.8 mm, since 150
        // / 300 x 25.4 = 12.7.
        double shownMin, shownMax, step;
        int maxDecimals;
    } cases[] = {
        {"450 pixels are 1.5 inch", UnitInch, 450, 0, 3000, "1.5", 0, 10, 0.1, 2},
        {"300 pixels are 25.4 mm", UnitMillimetre, 300, 150, 600, "25.4", 12.7, 50.8, 0.1, 2},
        {"a whole inch keeps one decimal", UnitInch, 600, 0, 3000, "2.0", 0, 10, 0.1, 2},
        {"450 pixels are 108 points", UnitPoint, 450, 0, 600, "108.0", 0, 144, 0.1, 2},
        {"back in pixels: no decimals, step 1", UnitPixels, 450, 10, 3000, "450", 10, 3000, 1, 0},
    };
    for (const auto& c : cases) {
        // One editor serves all rows, so the last row also proves that going back to pixels drops
        // the decimals and the 0.1 step of the length units.
        Show(c.unit, c.value, c.minimum, c.maximum);
        EXPECT_EQ(c.text, Text()) << c.name;
        EXPECT_DOUBLE_EQ(c.shownMin, m_editor->GetMin()) << c.name;
        EXPECT_DOUBLE_EQ(c.shownMax, m_editor->GetMax()) << c.name;
        EXPECT_DOUBLE_EQ(c.step, m_editor->GetStep()) << c.name;
        EXPECT_EQ(c.maxDecimals, m_editor->GetMaxDecimals()) << c.name;
        EXPECT_EQ(c.value, m_editor->m_value) << c.name;
    }
    // Showing is not an edit: the owner hears of none of it.
    EXPECT_EQ(0, m_changes->count());
}

TEST_F(EditRangePDTest, TypedValueStoresWholePixelsAndStillNotifies)
{
    const struct {
        const char* name;
        SizeUnit unit;
        const char* typed;
        // For example 0.9996666 inch x 300 = 299.89998, stored as 299; 1000 inch would be 300000
        // pixels and stops at the upper bound of 30000.
        int pixels;
    } cases[] = {
        {"2 inch", UnitInch, "2", 600},
        {"25.4 mm", UnitMillimetre, "25.4", 300},
        {"2.54 cm", UnitCentimetre, "2.54", 300},
        {"6 pica", UnitPica, "6", 300},
        {"299.9 pixels truncate, never round", UnitInch, "0.9996666", 299},
        {"299.9 pixels in mm", UnitMillimetre, "25.3915", 299},
        // Whole on paper, a hair below in floating point (0.41 x 300 = 122.99999999999999).
        {"0.41 inch", UnitInch, "0.41", 123},
        {"0.57 inch", UnitInch, "0.57", 171},
        {"2.01 inch", UnitInch, "2.01", 603},
        {"pixels as typed", UnitPixels, "1234", 1234},
        {"above the range is clamped", UnitInch, "1000", 30000},
    };
    int expectedEvents = 0;
    for (const auto& c : cases) {
        // Starts at 1 pixel, which no row expects, so every typed text is a real change.
        Show(c.unit, 1);
        m_editor->SetText(c.typed);
        EXPECT_EQ(c.pixels, m_editor->m_value) << c.name;
        // The recorder is not reset between rows, so the expected count is a running total.
        ++expectedEvents;
        EXPECT_TRUE(m_changes->WaitFor(expectedEvents)) << c.name;
    }
    // A text that reads as no number leaves the pixels alone.
    Show(UnitInch, 450);
    m_editor->SetText("abc");
    EXPECT_EQ(450, m_editor->m_value);
}

TEST_F(EditRangePDTest, StepsMoveByATenthInALengthUnit)
{
    Show(UnitInch, 450);
    wxKeyEvent up(wxEVT_CHAR);
    up.m_keyCode = WXK_UP;
    up.SetEventObject(m_editor->GetEdit());
    m_editor->GetEdit()->HandleWindowEvent(up);
    // One step is 0.1 inch, 30 pixels at 300 per inch: 450 + 30 = 480, shown as 480 / 300 = 1.6.
    EXPECT_EQ(480, m_editor->m_value);
    EXPECT_EQ("1.6", Text());
}

TEST(EditRangePDConversion, ToleranceForgivesOnlyFloatError)
{
    // 299.999 is 0.001 short of a pixel and still truncates to 299, while 122.9999999 is only 1e-7
    // short and counts as 123. A third of an inch at 301 gives 100.33, so 100, and -2.5 becomes -2
    // because truncation goes toward zero, not down.
    const struct {
        SizeUnit unit;
        double value, resolution;
        int pixels;
    } cases[] = {
        {UnitInch, 0.41, 300, 123},      {UnitInch, 0.57, 300, 171},   {UnitInch, 2.01, 300, 603},
        {UnitPixels, 299.9, 300, 299},   {UnitPixels, 299.999, 300, 299},
        {UnitPixels, 122.9999999, 300, 123},  // within 1e-6 of the pixel
        {UnitInch, 1.0 / 3.0, 301, 100}, {UnitMillimetre, 0, 300, 0},  {UnitPixels, -2.5, 300, -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.pixels, qmEditRangePD::LengthToPixels(c.unit, c.value, c.resolution))
            << c.value << " in unit " << c.unit;
}

}  // namespace
