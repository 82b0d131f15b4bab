// The questions every view asks of a selection of resize documents: how many, which one, and whether
// they share a method and its settings.
#include <gtest/gtest.h>

#include "documents/filter_doc_selection.h"
#include "resize_document_fixture.h"

namespace {

class FilterDocSelectionTest : public ResizeDocumentTest {};

TEST_F(FilterDocSelectionTest, CountsAndDocumentsOfTheList)
{
    // The documents are declared before the selection, so they are destroyed after it; the list
    // below holds only their addresses.
    FilterDoc a, b;
    mnFilterDocSelection selection;
    EXPECT_EQ(selection.GetCount(), 0u) << "no list";
    EXPECT_EQ(selection.GetItems(), nullptr);
    EXPECT_EQ(selection.GetFirstDoc(), nullptr);
    EXPECT_EQ(selection.GetOnlyDoc(), nullptr);
    EXPECT_TRUE(selection.HaveSameMethod()) << "an empty selection agrees with itself";

    auto* items = new PtrList;
    items->Add(&a);
    selection.SetItems(items);
    EXPECT_EQ(selection.GetCount(), 1u);
    EXPECT_EQ(selection.GetOnlyDoc(), &a);
    // This goes through the test's own pointer after SetItems, so a count of 2 shows that the
    // selection reads the list when asked instead of remembering its size.
    items->Add(&b);
    EXPECT_EQ(selection.GetCount(), 2u);
    EXPECT_EQ(selection.GetFirstDoc(), &a);
    EXPECT_EQ(selection.GetDoc(1), &b);
    EXPECT_EQ(selection.GetOnlyDoc(), nullptr) << "only with exactly one";
    // A null list brings back the state before the first SetItems, with a count of 0.
    selection.SetItems(nullptr);
    EXPECT_EQ(selection.GetCount(), 0u);
}

TEST_F(FilterDocSelectionTest, SameMethodAndSameSettings)
{
    FilterDoc a, b;
    a.SetMethodByIndex(FindMethodIndex("lanczos"));
    b.SetMethodByIndex(FindMethodIndex("lanczos"));
    mnFilterDocSelection selection;
    auto* items = new PtrList;
    items->Add(&a);
    items->Add(&b);
    selection.SetItems(items);
    EXPECT_TRUE(selection.HaveSameMethod());
    EXPECT_TRUE(selection.HaveSameMethodSettings());

    // Only b's settings change and its method stays lanczos, so the two questions part here: same
    // method yes, same settings no.
    ASSERT_TRUE(b.GetMethod()->SetSettingsFromText("-nousm"));
    EXPECT_TRUE(selection.HaveSameMethod());
    EXPECT_FALSE(selection.HaveSameMethodSettings()) << "one of them sharpens, the other not";

    // With different methods the settings cannot count as equal either.
    b.SetMethodByIndex(FindMethodIndex("nn"));
    EXPECT_FALSE(selection.HaveSameMethod());
    EXPECT_FALSE(selection.HaveSameMethodSettings());
}

}  // namespace
