/*
 * Checks rectangle and point arithmetic on tables of small cases worked out by hand, plus a few at
 * the limits of 32-bit integers. Rectangles are an origin and a size, so each expected result
 * follows from comparing left and top edges with x + width and y + height. The integer tests run
 * the static and the in-place form of an operation on the same rows, which keeps the two from
 * drifting apart. Results that would not fit are expected to clamp.
 */
#include "foundation/geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

// Found by argument-dependent lookup, so failures print the four fields.
static std::ostream& operator<<(std::ostream& os, const IxaRect& r)
{
    return os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

namespace {

// Shared by the integer intersection and union tests; a is also the rectangle changed by the
// in-place form.
struct RectCase {
    const char* what;
    IxaRect a, b, expected;
};

// The overlap runs from the larger near edge to the smaller far edge: 0..10 and 5..15 give 5..10,
// a width of 5. Where the edges only touch, the result is all zeros, not an empty rectangle at the
// touching point. In the extreme row the first far edge is INT32_MIN + INT32_MAX = -1, so from -5
// the width is 4.
TEST(GeometryTest, IntersectionOverlapsOnlyWhenEdgesCross)
{
    const RectCase cases[] = {
        {"overlapping corner", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
        {"touching right edge", {0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}},
        {"touching bottom edge", {0, 0, 10, 10}, {0, 10, 5, 5}, {0, 0, 0, 0}},
        {"touching left edge", {10, 0, 5, 5}, {0, 0, 10, 10}, {0, 0, 0, 0}},
        {"far apart", {0, 0, 4, 4}, {100, 100, 4, 4}, {0, 0, 0, 0}},
        {"contained", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
        {"container", {2, 3, 4, 5}, {0, 0, 10, 10}, {2, 3, 4, 5}},
        {"one pixel overlap", {0, 0, 10, 10}, {9, 9, 10, 10}, {9, 9, 1, 1}},
        {"negative origin", {-10, -10, 15, 15}, {0, 0, 10, 10}, {0, 0, 5, 5}},
        {"zero width never overlaps", {0, 0, 0, 10}, {0, 0, 10, 10}, {0, 0, 0, 0}},
        {"default rectangle has no area", IxaRect(), {0, 0, 10, 10}, {0, 0, 0, 0}},
        {"extreme edges do not overflow", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         {-5, -5, INT32_MAX, INT32_MAX}, {-5, -5, 4, 4}},
    };
    for (const RectCase& c : cases) {
        EXPECT_EQ(IxaRect::Intersect(c.a, c.b), c.expected) << c.what;
        // Copied because the in-place form overwrites its object and the row is const.
        IxaRect inPlace = c.a;
        inPlace.IntersectWith(c.b);
        EXPECT_EQ(inPlace, c.expected) << c.what;
    }
}

// The values are halves and whole numbers, which float holds exactly, so comparing with == is
// sound here.
TEST(GeometryTest, FloatIntersectionFollowsTheSameRule)
{
    struct Case {
        const char* what;
        IxaRectF a, b, expected;
    } const cases[] = {
        {"overlap", {0, 0, 10, 10}, {5.5f, 5, 10, 10}, {5.5f, 5, 4.5f, 5}},
        {"touching", {0, 0, 10, 10}, {10, 0, 5, 5}, {0, 0, 0, 0}},
        {"fractional overlap", {0, 0, 1.5f, 1.5f}, {1, 1, 1, 1}, {1, 1, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        IxaRectF r = c.a;
        r.IntersectWith(c.b);
        EXPECT_TRUE(r == c.expected) << c.what << ": " << r.x << "," << r.y << "," << r.width << "," << r.height;
    }
}

// A width or height of 0 makes a rectangle count as empty, but a negative one does not. The
// default rectangle, sized -1, therefore takes part with its origin: the near edge is min(0, 2) =
// 0 and the far edge max(-1, 5) = 5, giving {0, 0, 5, 5}. If both are empty, the first is returned
// unchanged.
TEST(GeometryTest, UnionTreatsOnlyZeroSizesAsEmpty)
{
    const RectCase cases[] = {
        {"default rectangle takes part", IxaRect(), {2, 2, 3, 3}, {0, 0, 5, 5}},
        {"zero width takes the other", {7, 7, 0, 4}, {2, 2, 3, 3}, {2, 2, 3, 3}},
        {"zero height takes the other", {7, 7, 4, 0}, {2, 2, 3, 3}, {2, 2, 3, 3}},
        {"empty other changes nothing", {2, 2, 3, 3}, {0, 0, 0, 9}, {2, 2, 3, 3}},
        {"both empty keeps this", {1, 1, 0, 0}, {5, 5, 0, 2}, {1, 1, 0, 0}},
        {"disjoint", {0, 0, 2, 2}, {10, 20, 5, 5}, {0, 0, 15, 25}},
        {"contained", {0, 0, 10, 10}, {2, 2, 3, 3}, {0, 0, 10, 10}},
        {"negative coordinates", {-4, -6, 2, 2}, {1, 1, 2, 2}, {-4, -6, 7, 9}},
    };
    for (const RectCase& c : cases) {
        EXPECT_EQ(IxaRect::Union(c.a, c.b), c.expected) << c.what;
        IxaRect inPlace = c.a;
        inPlace.UnionWith(c.b);
        EXPECT_EQ(inPlace, c.expected) << c.what;
    }
}

TEST(GeometryTest, InflateMovesEveryEdgeOutward)
{
    IxaRect r(10, 20, 30, 40);
    // The amounts are left, top, right and bottom. The origin moves by the first two and each size
    // grows by both of its sides: 30 + 1 + 3 = 34 and 40 + 2 + 4 = 46.
    r.Inflate(1, 2, 3, 4);
    EXPECT_EQ(r, IxaRect(9, 18, 34, 46));
    // Negative amounts move the edges inward, and the same figures restore the rectangle exactly.
    r.Inflate(-1, -2, -3, -4);
    EXPECT_EQ(r, IxaRect(10, 20, 30, 40));
    // Extreme amounts clamp rather than wrap.
    IxaRect big(0, 0, INT32_MAX, 1);
    big.Inflate(0, 0, 5, 0);
    EXPECT_EQ(big.width, INT32_MAX);
}

// The near edges round down and the far edges round up; the size is their difference, not a
// rounding of the double size. For x = -1.25 and width 2 the edges are -2 and ceil(0.75) = 1, so
// the width is 3. A zero size at 1.5 still covers the pixel from 1 to 2.
TEST(GeometryTest, IntegerRectangleCoversTheDoubleOne)
{
    struct Case {
        const char* what;
        IxaRectD d;
        IxaRect expected;
    } const cases[] = {
        {"half offset", {0.5, 0.5, 1, 1}, {0, 0, 2, 2}},
        {"exact integers", {3, 4, 5, 6}, {3, 4, 5, 6}},
        {"negative fractions", {-1.25, -0.5, 2, 1}, {-2, -1, 3, 2}},
        {"inside one pixel", {2.1, 2.2, 0.3, 0.3}, {2, 2, 1, 1}},
        {"zero size on a fraction", {1.5, 1.5, 0, 0}, {1, 1, 1, 1}},
        {"NaN reads as zero", {std::numeric_limits<double>::quiet_NaN(), 0, 1, 1}, {0, 0, 0, 1}},
        {"huge values clamp", {0, 0, 1e20, 1}, {0, 0, INT32_MAX, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IxaRect(c.d), c.expected) << c.what;
}

TEST(GeometryTest, DefaultsAndConversions)
{
    // Default sizes are -1, not 0, which the union rule depends on.
    EXPECT_EQ(IxaRect(), IxaRect(0, 0, -1, -1));
    EXPECT_TRUE(IxaRectF() == IxaRectF(0, 0, -1, -1));
    EXPECT_TRUE(IxaRectD() == IxaRectD(0, 0, -1, -1));
    EXPECT_TRUE(IxaRectF(IxaRectD(0.1, 1.5, 2.25, 3)) == IxaRectF(0.1f, 1.5f, 2.25f, 3.0f));

    EXPECT_TRUE(IxaPoint(IxaPointF(2.9f, -2.9f)) == IxaPoint(2, -2));  // toward zero
    EXPECT_TRUE(IxaPointF(IxaPointD(1.5, -0.25)) == IxaPointF(1.5f, -0.25f));
    EXPECT_TRUE(IxaPointF(1.0, 2.0) == IxaPointF(1.0f, 2.0f));
    EXPECT_TRUE(IxaPointF(5.0f, 3.0f) - IxaPointF(1.0f, 4.0f) == IxaPointF(4.0f, -1.0f));
    EXPECT_TRUE(IxaPointF(1.5f, -2.0f) * 2.0f == IxaPointF(3.0f, -4.0f));
    // A difference in one coordinate is enough to make points unequal.
    EXPECT_TRUE(IxaPoint(1, 2) != IxaPoint(1, 3));
    EXPECT_FALSE(IxaPoint(1, 2) != IxaPoint(1, 2));
}

// Each coordinate is divided on its own and its fraction dropped, so -7 / 2 is -3 where rounding
// down would give -4. A zero divisor gives {0, 0}. INT32_MIN / -1 would be 2147483648, one more
// than an int32_t holds, and is undefined for plain integer division.
TEST(GeometryTest, PointDivisionTruncatesTowardZero)
{
    struct Case {
        IxaPoint p;
        int d;
        IxaPoint expected;
    } const cases[] = {
        {{7, -7}, 2, {3, -3}},
        {{-9, 9}, -4, {2, -2}},
        {{5, 5}, 0, {0, 0}},  // no crash on a zero divisor
        {{INT32_MIN, 0}, -1, {INT32_MAX, 0}},  // clamps instead of overflowing
    };
    for (const Case& c : cases) {
        const IxaPoint r = c.p / c.d;
        EXPECT_TRUE(r == c.expected) << c.p.x << "," << c.p.y << " / " << c.d << " gave " << r.x << "," << r.y;
    }
}

}  // namespace
