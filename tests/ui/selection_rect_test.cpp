// The crop selection's geometry without a window: hit testing, the drags that keep its proportion and
// the image's edges, and Maximize. Layouts use power-of-two sizes so every expected fraction is exact.
#include <cmath>

#include <gtest/gtest.h>

#include "ui/selection_rect.h"

namespace {

// An image of 256 x 256 pixels shown 1:1 at (0, 0): control pixels / 256 are fractions.
const IxaRect kSquareLayout(0, 0, 256, 256);

SelectionRect MakeSelection(const IxaRectD& rect, double aspect, const IxaRect& layout = kSquareLayout)
{
    SelectionRect selection;
    selection.SetRect(rect);
    selection.SetLayout(layout, layout.width, layout.height, aspect);
    return selection;
}

void ExpectRect(const IxaRectD& expected, const IxaRectD& actual, const char* what)
{
    EXPECT_DOUBLE_EQ(expected.x, actual.x) << what;
    EXPECT_DOUBLE_EQ(expected.y, actual.y) << what;
    EXPECT_DOUBLE_EQ(expected.width, actual.width) << what;
    EXPECT_DOUBLE_EQ(expected.height, actual.height) << what;
}

TEST(SelectionRect, StartsUnsetAndTakesTheProportionInFractions)
{
    SelectionRect selection;
    EXPECT_EQ(IxaRectD(-1, -1, -1, -1), selection.GetRect());
    EXPECT_EQ(-1.0, selection.GetAspect());
    EXPECT_EQ(IxaRect(-1, -1, -1, -1), selection.GetImageRect());
    EXPECT_EQ(SelectionRect::HandleNone, selection.GetHandle());

    // 2:1 in pixels on a 2:1 image is a square in fractions.
    selection.SetLayout(IxaRect(50, 100, 400, 200), 100, 50, 2.0);
    EXPECT_DOUBLE_EQ(1.0, selection.GetAspect());
    // An empty image has no ratio: it reads as -1.
    selection.SetLayout(IxaRect(0, 0, 10, 10), 0, 50, 2.0);
    EXPECT_DOUBLE_EQ(-2.0, selection.GetAspect());
}

TEST(SelectionRect, PixelRectIsClampedIntoTheImage)
{
    const struct {
        const char* name;
        IxaRectD rect;
        IxaRect layout;
        IxaRectD expected;
    } cases[] = {
        {"inside, offset layout", {0.25, 0.5, 0.5, 0.25}, {50, 100, 400, 200}, {150, 200, 200, 50}},
        {"too far right is pushed back", {0.9, 0, 0.5, 0.5}, {0, 0, 256, 256}, {128, 0, 128, 128}},
        {"larger than the image", {-0.5, -0.5, 2, 3}, {10, 20, 256, 128}, {10, 20, 256, 128}},
    };
    for (const auto& c : cases) {
        const SelectionRect selection = MakeSelection(c.rect, 1.0, c.layout);
        ExpectRect(c.expected, selection.GetPixelRect(c.layout), c.name);
    }
}

TEST(SelectionRect, HitTestTakesTheNearestHandleTheLowerOnATie)
{
    // Pixel rectangle (64, 64, 128, 64): handles at x 64 / 128 / 192 and y 64 / 96 / 128.
    const SelectionRect large = MakeSelection({0.25, 0.25, 0.5, 0.25}, 2.0);
    // A 12 x 12 pixel rectangle at (64, 64): handles 6 pixels apart, all within grabbing distance.
    const SelectionRect small = MakeSelection({0.25, 0.25, 12.0 / 256, 12.0 / 256}, 1.0);
    const struct {
        const char* name;
        const SelectionRect* selection;
        int x, y;
        int expected;
    } cases[] = {
        {"top-left", &large, 64, 64, 1},           {"top middle", &large, 128, 64, 2},
        {"top-right", &large, 192, 64, 3},         {"middle left", &large, 64, 96, 4},
        {"middle right", &large, 192, 96, 5},      {"bottom-left", &large, 64, 128, 6},
        {"bottom middle", &large, 128, 128, 7},    {"bottom-right", &large, 192, 128, 8},
        {"near a corner, 58 away", &large, 57, 61, 1},
        {"inside, far from handles", &large, 100, 80, 9},
        {"on the edge between handles", &large, 160, 64, 9},
        {"outside, far from handles", &large, 10, 10, 0},
        {"tie of 1 and 2 above the edge", &small, 67, 62, 1},
        {"tie of 2 and 3", &small, 73, 62, 2},
        {"tie of 1 and 4 left of the edge", &small, 62, 67, 1},
        {"tie of 5 and 8 right of the edge", &small, 78, 73, 5},
        {"tie of 7 and 8 below", &small, 73, 78, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.selection->HitTest(c.x, c.y)) << c.name;
}

// A press at squared distance exactly 60 from the nearest handle, outside the selection, grabs nothing
// and shows the arrow; only a distance below 60 grabs.
TEST(SelectionRect, SquaredDistanceSixtyGrabsNothing)
{
    // A press at (0, 0) and handle 1 at (7.5, sqrt(3.75)): 56.25 + 3.75. The handle's y is the
    // fraction x 256, as the code computes it; the fraction is nudged by units in the last place
    // until the sum the hit test forms is exactly 60. Coordinates near 0 keep that resolution.
    double fraction = std::sqrt(3.75) / 256.0;
    auto distanceSquared = [](double f) {
        const double dx = 0.0 - 7.5, dy = 0.0 - f * 256.0;
        return dx * dx + dy * dy;
    };
    for (int i = 0; i < 1000 && distanceSquared(fraction) != 60.0; ++i)
        fraction = std::nextafter(fraction, distanceSquared(fraction) < 60.0 ? 1.0 : 0.0);
    ASSERT_EQ(60.0, distanceSquared(fraction));

    SelectionRect selection = MakeSelection({7.5 / 256, fraction, 0.25, 0.25}, 1.0);
    EXPECT_EQ(SelectionRect::HandleNone, selection.HitTest(0, 0));
    EXPECT_EQ(SelectionRect::CursorArrow, selection.GetCursorKind(0, 0));
    selection.BeginDrag(0, 0);
    EXPECT_EQ(SelectionRect::HandleNone, selection.GetHandle());
    // One pixel nearer (1, 0): 42.25 + 3.75 = 46 grabs.
    EXPECT_EQ(SelectionRect::HandleTopLeft, selection.HitTest(1, 0));
}

TEST(SelectionRect, CursorKindFollowsTheHandle)
{
    SelectionRect selection = MakeSelection({0.25, 0.25, 0.5, 0.25}, 2.0);
    const struct {
        int x, y;
        int kind;
    } cases[] = {
        {64, 64, SelectionRect::CursorSizeNWSE},  {128, 64, SelectionRect::CursorSizeNS},
        {192, 64, SelectionRect::CursorSizeNESW}, {64, 96, SelectionRect::CursorSizeWE},
        {192, 96, SelectionRect::CursorSizeWE},   {64, 128, SelectionRect::CursorSizeNESW},
        {128, 128, SelectionRect::CursorSizeNS},  {192, 128, SelectionRect::CursorSizeNWSE},
        {100, 80, SelectionRect::CursorMove},     {10, 10, SelectionRect::CursorArrow},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.kind, selection.GetCursorKind(c.x, c.y)) << c.x << ", " << c.y;
    // While a handle is held, its kind shows wherever the mouse is.
    selection.BeginDrag(64, 96);
    EXPECT_EQ(SelectionRect::CursorSizeWE, selection.GetCursorKind(10, 10));
    selection.EndDrag();
    EXPECT_EQ(SelectionRect::CursorArrow, selection.GetCursorKind(10, 10));
}

TEST(SelectionRect, DragsKeepTheProportionAndStayInside)
{
    // Start: (0.25, 0.25, 0.5, 0.25) at proportion 2, pixels (64, 64, 128, 64) in the square layout.
    const IxaRectD wide(0.25, 0.25, 0.5, 0.25);
    const IxaRectD tall(0.25, 0.25, 0.25, 0.5);
    const struct {
        const char* name;
        IxaRectD rect;
        double aspect;
        int pressX, pressY, dragX, dragY;
        IxaRectD expected;
    } cases[] = {
        {"move", wide, 2, 100, 80, 132, 96, {0.375, 0.3125, 0.5, 0.25}},
        {"move far stops at the edges", wide, 2, 100, 80, 400, 400, {0.5, 0.75, 0.5, 0.25}},
        {"move far back stops at 0", wide, 2, 100, 80, -400, -400, {0, 0, 0.5, 0.25}},
        {"bottom-right corner past the edge: largest wide, shifted in", wide, 2, 192, 128, 300, 300,
         {0, 0.25, 1, 0.5}},
        {"top-left corner past the edge", wide, 2, 64, 64, -50, -50, {0, 0, 1, 0.5}},
        {"bottom-right corner past the edge: largest tall, shifted in", tall, 0.5, 128, 192, 400, 400,
         {0.25, 0, 0.5, 1}},
        {"corner inside follows the wider of the two", wide, 2, 192, 128, 224, 136, {0.25, 0.25, 0.625, 0.3125}},
        {"right middle: height follows, centred", wide, 2, 192, 96, 224, 96, {0.25, 0.21875, 0.625, 0.3125}},
        {"bottom middle: width follows, centred", wide, 2, 128, 128, 128, 160, {0.125, 0.25, 0.75, 0.375}},
        {"bottom middle past the width: height 1/u", wide, 2, 128, 128, 128, 250, {0, 0.25, 1, 0.5}},
        {"top middle to the top edge", wide, 2, 128, 64, 128, -40, {0, 0, 1, 0.5}},
        {"left middle to the edge: full height", tall, 0.5, 64, 128, -300, 128, {0, 0, 0.5, 1}},
        {"left middle past the height: height 1, width u", {0.5, 0.25, 0.25, 0.5}, 0.5, 128, 128, -300, 128,
         {0.25, 0, 0.5, 1}},
        {"a press on nothing drags nothing", wide, 2, 10, 10, 200, 200, wide},
    };
    for (const auto& c : cases) {
        SelectionRect selection = MakeSelection(c.rect, c.aspect);
        selection.BeginDrag(c.pressX, c.pressY);
        selection.Drag(c.dragX, c.dragY);
        selection.EndDrag();
        ExpectRect(c.expected, selection.GetRect(), c.name);
        const IxaRectD& r = selection.GetRect();
        EXPECT_GE(r.x, 0.0) << c.name;
        EXPECT_GE(r.y, 0.0) << c.name;
        EXPECT_LE(r.x + r.width, 1.0) << c.name;
        EXPECT_LE(r.y + r.height, 1.0) << c.name;
        EXPECT_DOUBLE_EQ(c.aspect, r.width / r.height) << c.name;
        EXPECT_EQ(SelectionRect::HandleNone, selection.GetHandle()) << c.name;
    }
}

TEST(SelectionRect, MaximizeTakesTheWholeSideCentredAsFarAsPossible)
{
    const struct {
        const char* name;
        double aspect, cx, cy;
        IxaRectD expected;
    } cases[] = {
        {"wide, centre low: stops at the bottom", 2, 0.5, 0.9, {0, 0.5, 1, 0.5}},
        {"wide, centred vertically on the old centre", 2, 0.3, 0.4, {0, 0.15, 1, 0.5}},
        {"tall, centre right", 0.5, 0.9, 0.5, {0.5, 0, 0.5, 1}},
        {"square fills the image", 1, 0.2, 0.7, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        SelectionRect selection = MakeSelection({0.4, 0.4, 0.1, 0.1}, c.aspect);
        selection.Maximize(c.cx, c.cy);
        ExpectRect(c.expected, selection.GetRect(), c.name);
    }
}

}  // namespace
