/*
 * Checks the arithmetic that cuts an image into printed pages: how many there are, which part of
 * the image each one shows and where that part lands on the paper. A test builds a PageLayout from
 * the paper size, printable rectangle, image size, offset, overlap and tolerance, then compares
 * source rectangles in the image with target rectangles on the paper. A refused layout has no
 * pages, so the tests look at IsOk or a count before they ask for rectangles.
 */
#include "printing/page_layout.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

struct Span {
    int first;  // first image column shown
    // Inclusive, while GetColumnEnd is exclusive, so the comparisons add 1: a span of 0 to 1999 is
    // 2000 columns wide.
    int last;   // last image column shown
    int targetX;
};

// One row of pages across: the image ranges each column shows and where they start on the paper.
struct AcrossCase {
    const char* name;
    int printableWidth;
    int imageWidth;
    int offsetX;
    int overlapX;
    // The list only refers to its elements. The braces in the cases array keep them alive as long
    // as that array; a case copied out of it would be left dangling.
    std::initializer_list<Span> columns;
    // The offset after centring is resolved: -1 goes in, and two columns cover 2 * 2000 - 150 =
    // 3850, so (3850 - 3000) / 2 = 425 comes out.
    int settledOffsetX;
};

const IxaRect kPrintableAt(int width, int height)
{
    // The corner is off zero so that a target rectangle that left out the printable area's origin
    // would fail.
    return IxaRect(30, 40, width, height);
}

TEST(PageLayout, CountsAndPlacesPagesAcross)
{
    const AcrossCase cases[] = {
        {"two columns, the second at the left edge", 2000, 3000, 0, 150, {{0, 1999, 30}, {1850, 2999, 30}}, 0},
        {"centred over two columns", 2000, 3000, -1, 150, {{0, 1574, 30 + 425}, {1425, 2999, 30}}, 425},
        {"an overrun within the tolerance is cut off", 2000, 2010, 0, 150, {{0, 1999, 30}}, 0},
        {"an offset pushes the image onto a second page", 2000, 1900, 200, 150,
         {{0, 1799, 30 + 200}, {1650, 1899, 30}}, 200},
    };
    for (const AcrossCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PageLayout layout(IxaPoint(2100, 3100), kPrintableAt(c.printableWidth, 3000), IxaPoint(c.imageWidth, 100),
                                IxaPoint(c.offsetX, 0), IxaPoint(c.overlapX, 150), IxaPoint(15, 15));
        ASSERT_TRUE(layout.IsOk());
        // Has to stop the test on a mismatch, because the loop below uses the expected spans as
        // column indexes.
        ASSERT_EQ(layout.GetColumns(), int(c.columns.size()));
        EXPECT_EQ(layout.GetRows(), 1);
        EXPECT_EQ(layout.GetOffset().x, c.settledOffsetX);
        int i = 0;
        for (const Span& span : c.columns) {
            EXPECT_EQ(layout.GetColumnStart(i), span.first) << "column " << i;
            EXPECT_EQ(layout.GetColumnEnd(i), span.last + 1) << "column " << i;
            EXPECT_EQ(layout.GetSourceRect(i, 0), IxaRect(span.first, 0, span.last + 1 - span.first, 100));
            EXPECT_EQ(layout.GetTargetRect(i, 0), IxaRect(span.targetX, 40, span.last + 1 - span.first, 100));
            ++i;
        }
    }
}

TEST(PageLayout, CentresAnImageThatFitsOnePage)
{
    const IxaRect printable = kPrintableAt(2000, 3000);
    const PageLayout layout(IxaPoint(2100, 3100), printable, IxaPoint(1500, 1000), IxaPoint(-1, -1), IxaPoint(150, 150),
                            IxaPoint(15, 15));
    ASSERT_EQ(layout.GetPageCount(), 1);
    // Half the free space on each axis: (2000 - 1500) / 2 = 250 and (3000 - 1000) / 2 = 1000.
    EXPECT_EQ(layout.GetOffset(), IxaPoint(250, 1000));
    EXPECT_EQ(layout.GetSourceRect(0, 0), IxaRect(0, 0, 1500, 1000));
    EXPECT_EQ(layout.GetTargetRect(0, 0), IxaRect(printable.x + 250, printable.y + 1000, 1500, 1000));
}

TEST(PageLayout, PagesDownRepeatTheOverlapOfThePageAbove)
{
    const PageLayout layout(IxaPoint(1000, 1000), IxaRect(0, 0, 1000, 1000), IxaPoint(500, 2500), IxaPoint(0, 0),
                            IxaPoint(100, 100), IxaPoint(0, 0));
    ASSERT_EQ(layout.GetRows(), 3);
    // Each page advances by 1000 - 100 = 900 rows, so the pages start at 0, 900 and 1800 and the
    // last keeps 700.
    EXPECT_EQ(layout.GetSourceRect(0, 1), IxaRect(0, 900, 500, 1000));
    EXPECT_EQ(layout.GetSourceRect(0, 2), IxaRect(0, 1800, 500, 700));
    EXPECT_EQ(layout.GetTargetRect(0, 2), IxaRect(0, 0, 500, 700));
}

// An overlap that leaves a page no advance, or a printable extent of nothing, once made the count run
// for ever; now the overlap counts as none and an empty extent gives one page.
TEST(PageLayout, EndsWhereTheOverlapLeavesNoAdvance)
{
    const struct {
        const char* name;
        int printableWidth;
        int overlapX;
        int columns;
    } cases[] = {
        {"overlap equal to the printable width", 100, 100, 4},
        {"overlap wider than the printable width (narrow label tape)", 100, 150, 4},
        {"empty printable width", 0, 150, 1},
        {"negative printable width (margins larger than the paper)", -50, 150, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PageLayout layout(IxaPoint(200, 200), IxaRect(10, 10, c.printableWidth, 1000), IxaPoint(400, 100),
                                IxaPoint(0, 0), IxaPoint(c.overlapX, 0), IxaPoint(15, 15));
        ASSERT_TRUE(layout.IsOk());
        EXPECT_EQ(layout.GetColumns(), c.columns);
        if (c.columns == 4) {
            EXPECT_EQ(layout.GetSourceRect(3, 0), IxaRect(300, 0, 100, 100));
        }
    }
}

TEST(PageLayout, RefusesAGridOfTooManyPages)
{
    // One-pixel pages over 2^20 x 2^20 pixels need 2^40 pages, a product that a 32-bit count
    // cannot hold.
    const PageLayout layout(IxaPoint(3, 3), IxaRect(0, 0, 1, 1), IxaPoint(1 << 20, 1 << 20), IxaPoint(0, 0),
                            IxaPoint(0, 0), IxaPoint(0, 0));
    EXPECT_FALSE(layout.IsOk());
    EXPECT_EQ(layout.GetPageCount(), 0);
    // The largest grid still allowed is laid out in full.
    const PageLayout wide(IxaPoint(3, 3), IxaRect(0, 0, 1, 1), IxaPoint(int(PageLayout::kMaxPages), 1),
                          IxaPoint(0, 0), IxaPoint(0, 0), IxaPoint(0, 0));
    ASSERT_TRUE(wide.IsOk());
    EXPECT_EQ(wide.GetColumns(), PageLayout::kMaxPages);
    EXPECT_EQ(wide.GetSourceRect(wide.GetColumns() - 1, 0), IxaRect(int(PageLayout::kMaxPages) - 1, 0, 1, 1));
}

}  // namespace
