// The batch document as its views see it (only the current document while one is set, whatever the
// items hold), replacing the current document, closing the items through the document manager, and
// the manager with its one template making the single-image job's documents.
#include "app/batch_document.h"
#include "app/doc_manager.h"
#include "documents/resize_document.h"

#include <gtest/gtest.h>

namespace {

// A resize document that says when it goes.
class TrackedDoc : public FilterDoc {
public:
    explicit TrackedDoc(bool& deleted) : m_deleted(deleted) { m_deleted = false; }
    ~TrackedDoc() override { m_deleted = true; }

private:
    bool& m_deleted;
};

TEST(BatchDoc, TheViewsSeeOnlyTheCurrentDocument)
{
    bool firstDeleted = false, secondDeleted = false;
    {
        BatchDoc batch;
        EXPECT_EQ(BatchDoc::GetLiveCount(), 1);
        EXPECT_EQ(batch.GetFilename(), "Untitled");
        EXPECT_TRUE(batch.m_createSubfolders);
        EXPECT_EQ(batch.m_fileExistsAction, 0);
        EXPECT_TRUE(batch.m_outputFormat.empty());
        EXPECT_TRUE(batch.m_outputFolder.empty());
        EXPECT_FALSE(batch.m_closeWhenDone);

        // Items alone are not what the views show.
        batch.GetItemList().Add(new FilterDoc);
        batch.GetItemList().Add(new FilterDoc);
        EXPECT_EQ(batch.GetItemCount(), 2u);
        EXPECT_EQ(batch.GetCount(), 0u);
        EXPECT_EQ(batch.GetItems(), nullptr);
        EXPECT_EQ(batch.GetOnlyDoc(), nullptr);

        auto* first = new TrackedDoc(firstDeleted);
        batch.SetCurrentDoc(first, true);
        EXPECT_EQ(batch.GetCount(), 1u);
        ASSERT_NE(batch.GetItems(), nullptr);
        EXPECT_EQ(batch.GetItems()->Count(), 1u);
        EXPECT_EQ(batch.GetOnlyDoc(), first);

        // Replacing without deleting keeps the previous one alive; with deleting it goes.
        FilterDoc kept;
        batch.SetCurrentDoc(&kept, false);
        EXPECT_FALSE(firstDeleted);
        EXPECT_EQ(batch.GetOnlyDoc(), &kept);
        batch.SetCurrentDoc(first, false);
        auto* second = new TrackedDoc(secondDeleted);
        batch.SetCurrentDoc(second, true);
        EXPECT_TRUE(firstDeleted);
        EXPECT_EQ(batch.GetOnlyDoc(), second);
        EXPECT_EQ(batch.GetItems()->Count(), 1u);
        EXPECT_EQ(batch.GetItemCount(), 2u);
    }
    // The batch owns its current document.
    EXPECT_TRUE(secondDeleted);
    EXPECT_EQ(BatchDoc::GetLiveCount(), 0);
}

TEST(BatchDoc, LosingItsLastViewDoesNotDeleteIt)
{
    BatchDoc batch;
    class PlainView : public wxView {
    public:
        void OnDraw(wxDC*) override {}
    } view;
    view.SetDocument(&batch);
    batch.RemoveView(&view);
    view.SetDocument(nullptr);
    EXPECT_EQ(BatchDoc::GetLiveCount(), 1);
}

TEST(DocManager, MakesJobDocumentsThroughItsOneTemplate)
{
    mnDocManager manager;
    EXPECT_EQ(manager.GetMaxDocsOpen(), 1000000u);
    EXPECT_EQ(manager.GetFileHistory(), nullptr);
    ASSERT_EQ(manager.GetTemplates().GetCount(), 1u);
    auto* templ = static_cast<wxDocTemplate*>(manager.GetTemplates().GetFirst()->GetData());
    EXPECT_EQ(templ->GetDescription(), "Image");
    EXPECT_EQ(templ->GetFileFilter(), "*.mnb");
    EXPECT_EQ(templ->GetDefaultExtension(), "mnb");
    EXPECT_EQ(templ->GetDocumentName(), "Image Doc");
    EXPECT_EQ(templ->GetViewName(), "Image View");
    EXPECT_TRUE(templ->IsVisible());

    wxDocument* made = manager.CreateDocument("test", wxDOC_NEW);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(wxDynamicCast(made, ResampleJobMain), nullptr);
    EXPECT_NE(made->GetCommandProcessor(), nullptr);
    EXPECT_EQ(manager.GetDocuments().GetCount(), 1u);

    // A batch closes its items through the manager.
    {
        BatchDoc batch;
        auto* item = wxDynamicCast(manager.CreateDocument("test", wxDOC_NEW), FilterDoc);
        ASSERT_NE(item, nullptr);
        batch.GetItemList().Add(item);
        EXPECT_EQ(manager.GetDocuments().GetCount(), 2u);
    }
    EXPECT_EQ(manager.GetDocuments().GetCount(), 1u);
    // The manager deletes what is left when it goes (the sanitizer's leak check would say otherwise).
}

}  // namespace
