/*
 * Sets up document creation: the template registers itself with the manager in its base
 * constructor, so nothing keeps the pointer here.
 */
#include "app/doc_manager.h"

#include "documents/resize_document.h"

mnDocManager::mnDocManager() : wxDocManager(0, false)
{
    SetMaxDocsOpen(kMaxDocuments);
    new mnDocTemplate(this);
}

mnDocTemplate::mnDocTemplate(wxDocManager* manager)
    : wxDocTemplate(manager, "Image", "*.mnb", wxEmptyString, "mnb", "Image Doc", "Image View",
                    wxCLASSINFO(ResampleJobMain), nullptr, wxTEMPLATE_VISIBLE)
{
}
