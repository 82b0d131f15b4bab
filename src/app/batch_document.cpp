#include "app/batch_document.h"

#include "app/veltra_app.h"
#include "appframe/translation.h"

#include <wx/docview.h>

namespace {

int s_liveBatches = 0;

}  // namespace

int BatchDoc::GetLiveCount()
{
    return s_liveBatches;
}

BatchDoc::BatchDoc() : m_lock("bd::gs")
{
    ++s_liveBatches;
    SetFilename(GetTranslation("Untitled"), false);
}

BatchDoc::~BatchDoc()
{
    --s_liveBatches;
    wxDocManager* manager = wxDocManager::GetDocumentManager();
    for (uint64_t i = 0; i < m_items.Count(); ++i) {
        FilterDoc* item = m_items[i];
        if (manager && manager->GetDocuments().Member(item))
            manager->CloseDocument(item, true);
        else
            delete item;
    }
    m_items.Clear();
    delete m_currentDoc;
    m_currentDoc = nullptr;
    m_currentList.Clear();
}

uint64_t BatchDoc::GetCount()
{
    return m_currentDoc ? 1 : mnFilterDocSelection::GetCount();
}

PtrList* BatchDoc::GetItems()
{
    IxaThreadLockHold hold(m_lock);
    if (!m_currentDoc)
        return mnFilterDocSelection::GetItems();
    if (m_currentList.Count() != 1 || m_currentList.Get(0) != m_currentDoc) {
        m_currentList.Clear();
        m_currentList.Add(m_currentDoc);
    }
    return &m_currentList;
}

void BatchDoc::SetCurrentDoc(FilterDoc* document, bool deletePrevious)
{
    if (deletePrevious && m_currentDoc && m_currentDoc != document) {
        FilterDoc* previous = m_currentDoc;
        m_currentDoc = nullptr;
        m_currentList.Clear();
        delete previous;
    }
    m_currentDoc = document;
}

void BatchDoc::Modify(bool modified)
{
    const bool changed = modified != IsModified();
    mnFilterDocSelection::Modify(modified);
    if (changed) {
        if (auto* app = dynamic_cast<VeltraApp*>(wxTheApp))
            app->UpdateFrameTitle();
    }
}
