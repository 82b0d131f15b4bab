// mnFilterDocSelection: the toolkit document that stands for a selection of resize documents. Every
// view of the main window asks it the same questions: how many documents are selected, which, and
// whether they share a method and its settings. The batch document derives from it and supplies the
// list; the base has none.
// Main thread only. The list is owned by the selection (deleted with it); its documents are not.
// Nothing fails: an empty or missing list answers 0 and null.
#pragma once

#include <cstdint>

#include <wx/docview.h>

#include "foundation/ptr_list.h"

class FilterDoc;

class mnFilterDocSelection : public wxDocument {
public:
    mnFilterDocSelection() : wxDocument(nullptr) {}
    ~mnFilterDocSelection() override;

    virtual uint64_t GetCount();
    // Of FilterDoc pointers, or null without a list.
    virtual PtrList* GetItems();

    // The first document, null when none is selected.
    FilterDoc* GetFirstDoc();
    // No range check: callers pass an index below the count.
    FilterDoc* GetDoc(uint64_t index);
    // The document when exactly one is selected, else null.
    FilterDoc* GetOnlyDoc();
    // True for an empty selection; else every document's method has the first one's code.
    bool HaveSameMethod();
    // HaveSameMethod, and every further document's method settings have the first one's values.
    bool HaveSameMethodSettings();

    // Takes a list of documents (owned from now on; the documents are not); null removes the list.
    void SetItems(PtrList* items);

protected:
    PtrList* m_items = nullptr;
};
