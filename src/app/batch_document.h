// BatchDoc: the toolkit document that the main window and all its views show. It holds the resize
// documents one run saves (for the host document one per layer, then one per alpha channel), the
// settings that apply to all of them, and the one current document the views show and single saves
// use; while a current document is set, the views see only that one. "Save Batch As" writes the batch
// as a text file of the toolkit's file configuration (the program never reads it back).
// Main thread only; the lock "bd::gs" is held only while GetItems chooses the list it returns. The
// batch owns its current document; its items go through the document manager (closed by force) when
// the batch goes. Writing the batch file logs its failures as errors and answers false; the file it
// replaces stays as it was and no temporary file is left behind.
#pragma once

#include "documents/resize_document.h"
#include "foundation/ptr_list.h"
#include "foundation/thread_lock.h"
#include "ui/save_dialog.h"

class BatchDoc : public mnSaveBatch {
public:
    BatchDoc();
    ~BatchDoc() override;

    // 1 while a current document is set, else the base count (the batch supplies no base list).
    uint64_t GetCount() override;
    // A one-item list holding exactly the current document, or the base list (null).
    PtrList* GetItems() override;
    // The items the batch saves (not the views' selection).
    uint64_t GetItemCount() override { return m_items.Count(); }
    FilterDoc* GetItem(uint64_t index) override { return m_items[index]; }
    bool IsCloseWhenDone() override { return m_closeWhenDone; }
    DynList<FilterDoc>& GetItemList() { return m_items; }

    // With deletePrevious a current document that exists is deleted first. A change of document first
    // stops (and waits for) the render of every preview that shows this batch; a document cleared
    // this way updates the views.
    void SetCurrentDoc(FilterDoc* document, bool deletePrevious);
    FilterDoc* GetCurrentDoc() const { return m_currentDoc; }

    // Stores the flag; a change renames the main window.
    void Modify(bool modified) override;
    // Asks for the batch file's name and writes it; cancelling answers true and writes nothing, a
    // chosen path that is no valid file name answers false.
    bool SaveAs() override;
    // Writes the batch file: a temporary file beside the target, renamed over it.
    bool DoSaveDocument(const wxString& path) override;
    // The application owns the batch: losing its last view does not delete it.
    void OnChangedViewList() override {}

    // Batches in existence, for diagnostics and tests (a run must leave none behind).
    static int GetLiveCount();

    wxString m_outputFolder;
    bool m_createSubfolders = true;
    wxString m_outputFormat;
    int32_t m_fileExistsAction = 0;  // 0 skip, 1 unique name, 2 overwrite
    bool m_closeWhenDone = false;

private:
    void StopPreviews();

    IxaThreadLock m_lock;
    DynList<FilterDoc> m_items;
    FilterDoc* m_currentDoc = nullptr;
    // What GetItems hands out while a current document is set; never owns its element.
    PtrList m_currentList;
};
