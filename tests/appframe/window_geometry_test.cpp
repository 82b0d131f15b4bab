// Window geometry as text and placement: the stored fractions of a client area, what each stored
// text places and maximizes, and stored texts that are damaged, hostile or written in another locale.
#include "appframe/window_geometry.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// A main display whose menu bar takes the top 25 pixels.
const wxRect kArea(0, 25, 1440, 875);

bool OnMainDisplay(const wxPoint& point)
{
    return wxRect(0, 0, 1440, 900).Contains(point);
}

struct PlacementCase {
    const char* what;
    const char* text;
    bool place;
    wxRect frame;
    bool maximize;
};

void ExpectPlacement(const PlacementCase& c, const WindowPlacement& got)
{
    EXPECT_EQ(got.place, c.place);
    if (c.place && got.place) {
        EXPECT_EQ(got.position, c.frame.GetTopLeft());
        EXPECT_EQ(got.size, c.frame.GetSize());
    }
    EXPECT_EQ(got.maximize, c.maximize);
}

const wxRect kDefaultFrame(72, 68, 1296, 787);
const wxRect kTenthFrame(144, 112, 720, 437);

TEST(WindowGeometry, StoredTextsPlaceAndMaximize)
{
    const PlacementCase cases[] = {
        {"nothing stored: the default, maximized", kDefaultWindowGeometry, true, kDefaultFrame, true},
        {"four numbers place only", "0.1;0.1;0.5;0.5", true, kTenthFrame, false},
        {"any fifth field maximizes", "0.1;0.1;0.5;0.5;x", true, kTenthFrame, true},
        {"the fifth field as written", "0.1;0.1;0.5;0.5;Maximize", true, kTenthFrame, true},
        {"an empty fifth field is none", "0.1;0.1;0.5;0.5;", true, kTenthFrame, false},
        {"two numbers: the default", "0.1;0.1", true, kDefaultFrame, true},
        {"three numbers: the default", "0.1;0.1;0.5", true, kDefaultFrame, true},
        {"an empty text: the default", "", true, kDefaultFrame, true},
        {"no numbers: the default", "Maximize", true, kDefaultFrame, true},
        {"top-left off, top-right on a display", "-0.2;0.1;0.5;0.5", true, wxRect(-288, 112, 720, 437), false},
        {"both top corners off: only maximized", "-0.9;0.1;0.5;0.5", false, wxRect(), true},
        {"below every display: only maximized", "0.1;1.5;0.5;0.5", false, wxRect(), true},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectPlacement(c, ComputeWindowPlacement(c.text, kArea, OnMainDisplay));
    }
}

// Numbers that are no coordinates count as unreadable, rather than reaching the toolkit as
// undefined integer conversions.
TEST(WindowGeometry, NonFiniteOrHugeFractionsGiveTheDefault)
{
    const PlacementCase cases[] = {
        {"not a number", "nan;0.1;0.5;0.5", true, kDefaultFrame, true},
        {"infinite width", "0.1;0.1;inf;0.5", true, kDefaultFrame, true},
        {"negative infinity", "0.1;-inf;0.5;0.5;Maximize", true, kDefaultFrame, true},
        {"left beyond the int range", "1e30;0.1;0.5;0.5", true, kDefaultFrame, true},
        {"top below the int range", "0.1;-1e7;0.5;0.5", true, kDefaultFrame, true},
        {"height beyond the int range", "0.1;0.1;0.5;1e10", true, kDefaultFrame, true},
        {"right edge beyond the int range", "0.9;0.1;1491308;0.5", true, kDefaultFrame, true},
        {"largest float", "3.4e38;3.4e38;3.4e38;3.4e38", true, kDefaultFrame, true},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectPlacement(c, ComputeWindowPlacement(c.text, kArea, OnMainDisplay));
    }
}

// No window has a negative or empty size: such a stored frame counts as unreadable instead of reaching
// the toolkit's SetSize.
TEST(WindowGeometry, AFrameWithoutAreaGivesTheDefault)
{
    const PlacementCase cases[] = {
        {"negative width", "0.1;0.1;-0.5;0.5", true, kDefaultFrame, true},
        {"negative height", "0.1;0.1;0.5;-0.5;Maximize", true, kDefaultFrame, true},
        {"both negative", "0.6;0.6;-0.5;-0.5", true, kDefaultFrame, true},
        {"zero width", "0.1;0.1;0.0000;0.5", true, kDefaultFrame, true},
        {"zero height", "0.1;0.1;0.5;0.0000", true, kDefaultFrame, true},
        {"less than a pixel wide", "0.1;0.1;0.0001;0.5", true, kDefaultFrame, true},
        {"one pixel each way still places", "0.1;0.1;0.0007;0.0012", true, wxRect(144, 112, 1, 1), false},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectPlacement(c, ComputeWindowPlacement(c.text, kArea, OnMainDisplay));
    }
    // On an area without size even the default has no frame: the window is only maximized.
    const PlacementCase nothing = {"", nullptr, false, wxRect(), true};
    ExpectPlacement(nothing, ComputeWindowPlacement("0.1;0.1;0.5;0.5", wxRect(0, 25, 0, 875), OnMainDisplay));
}

// An area without width or height has no fractions: nothing is formatted, never "inf" or "nan".
TEST(WindowGeometry, AnAreaWithoutSizeFormatsNothing)
{
    for (const wxRect& area : {wxRect(0, 25, 0, 875), wxRect(0, 25, 1440, 0), wxRect(0, 0, 0, 0)}) {
        SCOPED_TRACE(std::to_string(area.width) + " x " + std::to_string(area.height));
        EXPECT_EQ(FormatWindowGeometry(wxRect(100, 50, 800, 600), false, area), wxString());
        EXPECT_EQ(FormatWindowGeometry(wxRect(100, 50, 800, 600), true, area), wxString());
    }
}

// The settings file is outside input: a long fifth field must not overrun anything.
TEST(WindowGeometry, LongFifthFieldIsReadBounded)
{
    const std::string text = "0.1;0.1;0.5;0.5;" + std::string(10000, 'x');
    const PlacementCase expected = {"", nullptr, true, kTenthFrame, true};
    ExpectPlacement(expected, ComputeWindowPlacement(wxString::FromUTF8(text.c_str()), kArea, OnMainDisplay));
}

TEST(WindowGeometry, FractionsOfTheClientArea)
{
    const struct {
        const char* what;
        wxRect window;
        bool maximized;
        const char* text;
    } cases[] = {
        {"a window on the main display", wxRect(100, 50, 800, 600), false, "0.0694;0.0286;0.5556;0.6857"},
        {"a maximized window keeps its frame", wxRect(100, 50, 800, 600), true,
         "0.0694;0.0286;0.5556;0.6857;Maximize"},
        {"a window on a display to the left", wxRect(-720, 25, 720, 875), false, "-0.5000;0.0000;0.5000;1.0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FormatWindowGeometry(c.window, c.maximized, kArea), c.text);
    }
}

TEST(WindowGeometry, KeyNamesTheWindow)
{
    EXPECT_EQ(WindowGeometryKey(wxString()), "WindowSettings/Main");
    EXPECT_EQ(WindowGeometryKey("Batch"), "WindowSettings/Batch/Main");
}

TEST(WindowGeometry, NumbersKeepThePointUnderACommaLocale)
{
    testsupport::ScopedLocale german("de_DE.UTF-8");
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    char probe[16];
    std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the locale should write a decimal comma";

    EXPECT_EQ(FormatWindowGeometry(wxRect(100, 50, 800, 600), false, kArea), "0.0694;0.0286;0.5556;0.6857");
    const PlacementCase expected = {"", nullptr, true, kTenthFrame, false};
    ExpectPlacement(expected, ComputeWindowPlacement("0.1;0.1;0.5;0.5", kArea, OnMainDisplay));
}

}  // namespace
