/*
 * Exercises a growable list that owns its texts, from adding and splitting through searching and
 * trimming to joining. One helper fills a list through Add and another flattens it through Join,
 * so a single expectation covers content, order and gaps. A fault in Add or Join therefore shows
 * up in many tests at once, not just in their own.
 */
#include "foundation/text_list.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

Strings ListOf(std::initializer_list<const char*> texts)
{
    Strings list;
    for (const char* text : texts)
        list.Add(text);
    return list;
}

// The items joined with "|" so a whole list compares in one expectation.
string Items(const Strings& list)
{
    // An empty list and a list holding one empty item both flatten to "", so Count is needed to
    // tell them apart.
    return list.Join("|");
}

TEST(StringsList, AddsCopiesAndEmptyItems)
{
    Strings list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Add("a"), 0);
    EXPECT_EQ(list.Append("b"), 1);
    EXPECT_EQ(list.Add(nullptr), 2);
    list.AddEmpty(2);
    // A negative count adds nothing: three items plus the two from the line above make the five
    // expected next.
    list.AddEmpty(-1);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(Items(list), "a|b|||");

    // The array is changed after the call, so the item keeps "source" only if Add copied the bytes
    // and did not keep the pointer.
    char buffer[] = "source";
    list.Add(buffer);
    buffer[0] = 'X';
    EXPECT_EQ(list[5], "source");
}

TEST(StringsList, GrowsIn256ItemStepsMovingRecordsNotTexts)
{
    Strings list;
    EXPECT_EQ(list.Capacity(), 0u);
    EXPECT_TRUE(list.Reserve(1));
    EXPECT_EQ(list.Capacity(), 256u);
    EXPECT_TRUE(list.Reserve(256));
    EXPECT_EQ(list.Capacity(), 256u);

    // Fills indexes 0 to 255, which uses up the capacity of 256 exactly, so the next Add has to
    // grow the array.
    for (int i = 0; i < 256; ++i)
        list.Add(string(i));
    const char* firstText = list[0].c_str();
    // The item borrowed for the new one lives in the array that is about to move.
    EXPECT_EQ(list.Add(list[255]), 256);
    EXPECT_EQ(list.Capacity(), 512u);
    // The same address after growth shows that the text buffer was handed over and not copied.
    // Pointers from c_str() stay usable across this growth, while references to the items
    // themselves do not.
    EXPECT_EQ(list[0].c_str(), firstText);
    EXPECT_EQ(list[256], "255");
    EXPECT_EQ(list[100], "100");

    // A refused size returns false and leaves capacity and items as they were.
    EXPECT_FALSE(list.Reserve(INT64_MAX));
    EXPECT_EQ(list.Capacity(), 512u);
    EXPECT_EQ(list.Count(), 257);
}

TEST(StringsList, AssignmentAndCopies)
{
    Strings list = ListOf({"x", "y", "z"});
    Strings& alias = list;
    list = alias;  // assigning a list to itself keeps its items
    EXPECT_EQ(Items(list), "x|y|z");

    Strings other = ListOf({"old"});
    other = list;
    EXPECT_EQ(Items(other), "x|y|z");
    // Writing through one list must not show in the other, so assignment has to give each its own
    // texts.
    other[0] = "changed";
    EXPECT_EQ(list[0], "x");

    const Strings copy(list);
    EXPECT_EQ(Items(copy), "x|y|z");

    // The list is both source and target, so the number of items to copy must be fixed before the
    // first one is added.
    list.AddAll(list);  // each item once more, not forever
    EXPECT_EQ(Items(list), "x|y|z|x|y|z");
}

TEST(StringsList, RemovesAndClears)
{
    Strings list = ListOf({"a", "b", "c", "d"});
    list.RemoveAt(1);
    EXPECT_EQ(Items(list), "a|c|d");
    // After the first removal "d" has moved from index 3 to 2, so this takes the last item, with
    // nothing behind it to shift.
    list.RemoveAt(2);
    EXPECT_EQ(Items(list), "a|c");
    // Indexes outside the list are ignored. With two items left, 2 equals the count and is already
    // out of range.
    list.RemoveAt(-1);
    list.RemoveAt(2);
    EXPECT_EQ(Items(list), "a|c");

    const uint64_t capacity = list.Capacity();
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Capacity(), capacity);
    EXPECT_EQ(list.Add("again"), 0);
}

TEST(StringsList, FindsWithAndWithoutCase)
{
    const Strings list = ListOf({"Alpha", "beta", "alpha", ""});
    struct Case {
        const char* text;
        int64_t start;
        bool caseSensitive;
        int64_t expected;
    };
    // A negative start searches from 0, and a start at or beyond the count finds nothing. "ALPHA"
    // from 1 skips the match at 0 and returns 2, an index into the whole list and not an offset
    // from the start.
    const Case cases[] = {
        {"Alpha", 0, true, 0},
        {"alpha", 0, true, 2},
        {"alpha", 0, false, 0},
        {"ALPHA", 1, false, 2},
        {"beta", -5, true, 1},
        {"gamma", 0, true, -1},
        {"Alpha", 4, true, -1},   // start at the count
        {"Alpha", 99, true, -1},
        {nullptr, 0, true, 3},    // null reads as the empty text
    };
    for (const Case& c : cases) {
        EXPECT_EQ(list.Find(c.text, c.start, c.caseSensitive), c.expected)
            << (c.text ? c.text : "(null)") << " from " << c.start;
    }
}

TEST(StringsList, AddUniqueReturnsExistingIndex)
{
    Strings list = ListOf({"jpg", "png"});
    EXPECT_EQ(list.AddUnique("png"), 1);
    EXPECT_EQ(list.Count(), 2);
    // Matching respects case unless told otherwise, so "PNG" becomes a new item at index 2, while
    // the folded "JPG" below finds "jpg" at 0.
    EXPECT_EQ(list.AddUnique("PNG"), 2);
    EXPECT_EQ(list.AddUnique("JPG", false), 0);
    EXPECT_EQ(list.Count(), 3);
}

TEST(StringsList, TrimsAndRemovesEmptyItems)
{
    Strings list = ListOf({" a ", "", "\tb", "  ", "c"});
    list.TrimAll();
    EXPECT_EQ(Items(list), "a||b||c");
    // Trimming turned the blank-only item into an empty one, so two items go here; without TrimAll
    // first, "  " would stay.
    list.RemoveEmpty();
    EXPECT_EQ(Items(list), "a|b|c");
    Strings empties;
    empties.AddEmpty(3);
    empties.RemoveEmpty();
    EXPECT_EQ(empties.Count(), 0);
}

TEST(StringsList, Joins)
{
    struct Case {
        const char* what;
        Strings list;
        const char* separator;
        bool trailing;
        const char* expected;
    };
    // The trailing flag puts a separator after the last item, but a list without items still gives
    // an empty text.
    const Case cases[] = {
        {"plain", ListOf({"a", "b", "c"}), ", ", false, "a, b, c"},
        {"trailing", ListOf({"a", "b"}), ";", true, "a;b;"},
        {"null separator", ListOf({"a", "b"}), nullptr, true, "ab"},
        {"one item", ListOf({"a"}), ",", false, "a"},
        {"empty items keep their places", ListOf({"", "b", ""}), ",", false, ",b,"},
        {"no items", Strings(), ",", false, ""},
        {"no items, trailing", Strings(), ",", true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.list.Join(c.separator, c.trailing), c.expected) << c.what;
}

TEST(StringsList, SplitsAtEverySeparator)
{
    struct Case {
        const char* text;
        const char* separator;
        int64_t added;
        const char* items;  // joined with "|"
    };
    // Each separator found adds one piece, so "a," gives two, the second empty. Empty and null
    // texts are the exception and add none. A null or empty separator cannot cut, so the whole
    // text becomes one item.
    const Case cases[] = {
        {"a,,b", ",", 3, "a||b"},
        {"a,", ",", 2, "a|"},
        {",a", ",", 2, "|a"},
        {"a", ",", 1, "a"},
        {"", ",", 0, ""},
        {nullptr, ",", 0, ""},
        {"a,b", nullptr, 1, "a,b"},
        {"a,b", "", 1, "a,b"},
        {"one::two::", "::", 3, "one|two|"},
        {"*.jpg;*.jpeg", ";", 2, "*.jpg|*.jpeg"},
    };
    for (const Case& c : cases) {
        Strings list;
        EXPECT_EQ(list.Split(c.text, c.separator), c.added) << (c.text ? c.text : "(null)");
        EXPECT_EQ(list.Count(), c.added);
        EXPECT_EQ(Items(list), c.items) << (c.text ? c.text : "(null)");
    }
}

TEST(StringsList, SplitAppendsAndAcceptsItsOwnItems)
{
    Strings list = ListOf({"x;y"});
    // The text to split lives in the list being appended to, so it must stay readable while pieces
    // are added. The return value counts the two new pieces, not all three items.
    EXPECT_EQ(list.Split(list[0], ";"), 2);
    EXPECT_EQ(Items(list), "x;y|x|y");
    // Split then join gives the text back.
    Strings pieces;
    // The final comma yields a fourth, empty piece, and that piece is what lets Join put the comma
    // back.
    pieces.Split("a,,b,", ",");
    EXPECT_EQ(pieces.Join(","), "a,,b,");
}

}  // namespace
