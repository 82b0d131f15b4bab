/*
 * Checks a growable list of pointers in two forms: an untyped one that deletes nothing, and a
 * typed one whose Delete operations destroy the items while Remove, Clear and the destructor only
 * forget them. The untyped tests store addresses from a static array and read them back as small
 * numbers. The ownership tests use objects that log their number when destroyed, so the order and
 * number of deletions can be compared.
 */
#include "foundation/ptr_list.h"

#include "foundation/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Records the order in which items are destroyed.
struct Counted {
    explicit Counted(int i, std::vector<int>* l) : id(i), log(l) {}
    ~Counted() { log->push_back(id); }
    int id;
    // Borrowed: the log has to outlive the object, because the destructor writes to it.
    std::vector<int>* log;
};

// Items are addresses inside this array, so contents read back as small numbers.
int g_slots[16];

// Valid for 0 to 15; loops over more items wrap the index first.
void* Slot(int i)
{
    return &g_slots[i];
}

std::vector<int> Contents(const PtrList& list)
{
    // Subtracting the start of the array turns the address of slot 9 back into 9. This works just
    // for addresses made by Slot, not for a null entry.
    std::vector<int> ids;
    for (uint64_t i = 0; i < list.Count(); i++)
        ids.push_back(int(static_cast<int*>(list.Get(i)) - g_slots));
    return ids;
}

void Fill(PtrList& list, std::initializer_list<int> ids)
{
    // A failing ASSERT leaves this helper but not the calling test, which carries on with a
    // shorter list.
    for (int id : ids)
        ASSERT_TRUE(list.Add(Slot(id)));
}

TEST(PtrListTest, GrowsInStepsOf256Slots)
{
    PtrList list;
    EXPECT_EQ(list.Capacity(), 0u);
    EXPECT_EQ(list.Items(), nullptr);
    for (int i = 0; i < 256; i++)
        list.Add(Slot(i % 16));
    EXPECT_EQ(list.Count(), 256u);
    EXPECT_EQ(list.Capacity(), 256u);
    // The 257th item forces a second step. Slot 255 is read afterwards (255 % 16 = 15) to show
    // that the earlier items came along.
    list.Add(Slot(3));
    EXPECT_EQ(list.Capacity(), 512u);
    EXPECT_EQ(list.Get(256), Slot(3));
    EXPECT_EQ(list.Get(255), Slot(15));

    struct Case {
        // Requests round up to a multiple of 256, so 1000 gives 1024, and a smaller request never
        // shrinks the list.
        uint64_t before, request, after;
    } const cases[] = {{0, 1, 256}, {0, 256, 256}, {0, 257, 512}, {256, 100, 256}, {256, 0, 256}, {0, 1000, 1024}};
    for (const Case& c : cases) {
        PtrList l;
        l.Reserve(c.before);
        EXPECT_TRUE(l.Reserve(c.request));
        EXPECT_EQ(l.Capacity(), c.after) << c.before << " then " << c.request;
    }
}

TEST(PtrListTest, ImpossibleReservationLeavesTheListUnchanged)
{
    PtrList list;
    Fill(list, {1, 2, 3});
    void** items = list.Items();
    // Rounding UINT64_MAX - 200 up to a multiple of 256 would wrap to 0, and 2^62 pointers of 8
    // bytes overflow the byte size; both have to be refused before anything changes.
    for (uint64_t n : {UINT64_MAX, UINT64_MAX - 200, uint64_t(1) << 62}) {
        EXPECT_FALSE(list.Reserve(n)) << n;
        EXPECT_EQ(list.Capacity(), 256u);
        EXPECT_EQ(list.Items(), items);
        EXPECT_EQ(Contents(list), (std::vector<int>{1, 2, 3}));
    }
}

TEST(PtrListTest, InsertFindAndRemove)
{
    PtrList list;
    Fill(list, {1, 2, 3});
    EXPECT_TRUE(list.Insert(0, Slot(0)));
    EXPECT_TRUE(list.Insert(4, Slot(4)));  // at the count: appends
    // The list is now 0, 1, 2, 3, 4, so 9 pushes 2, 3 and 4 up by one. That makes six items, and
    // index 7 below leaves a gap.
    EXPECT_TRUE(list.Insert(2, Slot(9)));
    EXPECT_FALSE(list.Insert(7, Slot(5)));  // past the count
    EXPECT_EQ(Contents(list), (std::vector<int>{0, 1, 9, 2, 3, 4}));

    list.Add(Slot(9));
    // The item 9 now sits at indexes 2 and 6. The search includes its start index, so starting at
    // 3 finds 6 and starting at 7 finds nothing.
    struct Case {
        int item;
        uint64_t start;
        int64_t expected;
    } const finds[] = {{9, 0, 2}, {9, 3, 6}, {9, 7, -1}, {9, 100, -1}, {7, 0, -1}, {0, 0, 0}};
    for (const Case& c : finds)
        EXPECT_EQ(list.Find(Slot(c.item), c.start), c.expected) << c.item << " from " << c.start;

    // The result is the count after the call, so an index out of range returns the same 6 again.
    EXPECT_EQ(list.RemoveAt(0), 6u);
    EXPECT_EQ(list.RemoveAt(99), 6u);
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 9, 2, 3, 4, 9}));
    // Removes every occurrence, not just the first: both nines go.
    list.Remove(Slot(9));
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 2, 3, 4}));
    list.RemoveLast(1);
    EXPECT_EQ(Contents(list), (std::vector<int>{1, 2, 3}));
    list.RemoveLast(10);
    EXPECT_EQ(list.Count(), 0u);

    Fill(list, {5, 6});
    // Set replaces existing items only. Index 2 equals the count, so it is refused rather than
    // appended.
    EXPECT_TRUE(list.Set(1, Slot(7)));
    EXPECT_FALSE(list.Set(2, Slot(7)));
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_EQ(Contents(list), (std::vector<int>{5, 7}));
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Capacity(), 256u);
}

TEST(PtrListTest, MoveClampsTheTargetToTheLastSlot)
{
    struct Case {
        const char* what;
        // The target is the index the item has afterwards: moving index 0 to 2 takes out 1,
        // leaving 2, 3, and puts it back at the end.
        uint64_t from, to;
        std::vector<int> expected;
    } const cases[] = {
        {"first to a large index goes last", 0, 99, {2, 3, 1}},
        {"first to the last slot", 0, 2, {2, 3, 1}},
        {"last to the front", 2, 0, {3, 1, 2}},
        {"middle one down", 1, 0, {2, 1, 3}},
        {"middle one up", 1, 2, {1, 3, 2}},
        {"onto itself", 1, 1, {1, 2, 3}},
        {"source past the end changes nothing", 3, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        PtrList list;
        Fill(list, {1, 2, 3});
        list.Move(c.from, c.to);
        EXPECT_EQ(Contents(list), c.expected) << c.what;
    }
}

TEST(PtrListTest, DeleteAllDeletesEachPointerOnceInFirstAppearanceOrder)
{
    std::vector<int> log;
    DynList<Counted> list;
    Counted* a = new Counted(1, &log);
    Counted* b = new Counted(2, &log);
    Counted* c = new Counted(3, &log);
    for (Counted* item : {b, a, b, c, a, a})
        list.Add(item);
    list.DeleteAll();
    EXPECT_EQ(log, (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Capacity(), 256u);  // the array is kept for reuse

    // Many items, each held twice and interleaved: still once each.
    log.clear();
    std::vector<Counted*> items;
    for (int i = 0; i < 3000; i++)
        items.push_back(new Counted(i, &log));
    for (int i = 2999; i >= 0; i--)
        list.Add(items[i]);
    // The second pass adds the same objects in rising order. Deletion must follow the first pass,
    // so the log starts at 2999.
    for (int i = 0; i < 3000; i++)
        list.Add(items[i]);
    list.DeleteAll();
    ASSERT_EQ(log.size(), 3000u);
    for (int i = 0; i < 3000; i++)
        ASSERT_EQ(log[i], 2999 - i);
    EXPECT_EQ(list.Count(), 0u);

    // A null slot is harmless.
    list.Add(nullptr);
    list.Add(new Counted(7, &log));
    list.DeleteAll();
    EXPECT_EQ(log.back(), 7);
}

TEST(PtrListTest, TextListFreesTextAndObject)
{
    // Leaks or double frees show under the leak checker.
    DynList<string> texts;
    string* shared = new string("shared");
    texts.Add(new string("one"));
    texts.Add(shared);
    texts.Add(new string("three"));
    texts.Add(shared);
    EXPECT_STREQ(texts[1]->c_str(), "shared");
    // This leaves "shared", "three", "shared", so DeleteAll meets one object twice and must free
    // it once.
    texts.DeleteAt(0);
    texts.DeleteAll();
    EXPECT_EQ(texts.Count(), 0u);
}

TEST(PtrListTest, DeleteAtAndDeleteLast)
{
    std::vector<int> log;
    DynList<Counted> list;
    for (int i = 0; i < 6; i++)
        list.Add(new Counted(i, &log));
    list.DeleteAt(1);
    list.DeleteAt(99);  // ignored
    EXPECT_EQ(log, (std::vector<int>{1}));
    EXPECT_EQ(list.Count(), 5u);
    EXPECT_EQ(list[1]->id, 2);

    // Deletes from the end backwards: of 0, 2, 3, 4, 5 first 5 goes, then 4. A number above the
    // count empties the list.
    list.DeleteLast(2);
    EXPECT_EQ(log, (std::vector<int>{1, 5, 4}));
    list.DeleteLast(99);
    EXPECT_EQ(log, (std::vector<int>{1, 5, 4, 3, 2, 0}));
    EXPECT_EQ(list.Count(), 0u);
}

TEST(PtrListTest, ClearRemoveAndDestructorNeverDeleteItems)
{
    // Declared before the two objects, so it is destroyed after them and can still take their
    // entries when the test ends.
    std::vector<int> log;
    Counted a(1, &log), b(2, &log);  // on the stack: a delete through the list would crash under ASan
    {
        DynList<Counted> list;
        list.Add(&a);
        list.Add(&b);
        list.Add(&a);
        list.Remove(&a);
        list.RemoveAt(0);
        list.Add(&b);
        list.RemoveLast(1);
        list.Add(&a);
        list.Clear();
        // Still in the list when the scope closes, which brings the destructor into the check.
        list.Add(&b);
    }
    EXPECT_TRUE(log.empty());

    // The untyped list deletes nothing even through its delete operations.
    PtrList plain;
    plain.Add(&a);
    plain.Add(&b);
    plain.DeleteAt(0);
    plain.DeleteAll();
    EXPECT_EQ(plain.Count(), 0u);
    EXPECT_TRUE(log.empty());
}

}  // namespace
