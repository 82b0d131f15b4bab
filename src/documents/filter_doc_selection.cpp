/*
 * Answers questions about a set of documents from one owned list. The answers all go through the
 * virtual GetCount and GetItems, so a class that supplies its own list overrides those and the
 * rest follows.
 */
#include "documents/filter_doc_selection.h"

#include "documents/resize_document.h"
#include "methods/resize_method.h"

mnFilterDocSelection::~mnFilterDocSelection()
{
    delete m_items;
}

uint64_t mnFilterDocSelection::GetCount()
{
    PtrList* items = GetItems();
    return items ? items->Count() : 0;
}

PtrList* mnFilterDocSelection::GetItems()
{
    return m_items;
}

void mnFilterDocSelection::SetItems(PtrList* items)
{
    // Handing in the list already held must not delete it, or m_items would point to freed memory.
    if (items != m_items)
        delete m_items;
    m_items = items;
}

FilterDoc* mnFilterDocSelection::GetFirstDoc()
{
    return GetCount() ? GetDoc(0) : nullptr;
}

FilterDoc* mnFilterDocSelection::GetDoc(uint64_t index)
{
    PtrList* items = GetItems();
    return items ? static_cast<FilterDoc*>(items->Get(index)) : nullptr;
}

FilterDoc* mnFilterDocSelection::GetOnlyDoc()
{
    return GetCount() == 1 ? GetDoc(0) : nullptr;
}

bool mnFilterDocSelection::HaveSameMethod()
{
    const uint64_t count = GetCount();
    if (count == 0)
        return true;
    const Filter* first = GetDoc(0)->GetMethod();
    // A missing method counts as code 0, so documents without one match each other.
    const uint32_t code = first ? first->GetCode() : 0;
    for (uint64_t i = 1; i < count; ++i) {
        const Filter* method = GetDoc(i)->GetMethod();
        if ((method ? method->GetCode() : 0) != code)
            return false;
    }
    return true;
}

bool mnFilterDocSelection::HaveSameMethodSettings()
{
    if (!HaveSameMethod())
        return false;
    const uint64_t count = GetCount();
    if (count == 0)
        return true;
    const Filter* first = GetDoc(0)->GetMethod();
    for (uint64_t i = 1; i < count; ++i) {
        const Filter* method = GetDoc(i)->GetMethod();
        // The codes already match here, so only the values are compared; a pair with a missing
        // method on either side passes as equal.
        if (first && method && !method->HasSameValues(first->GetSettingValues()))
            return false;
    }
    return true;
}
