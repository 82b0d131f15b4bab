// The document manager through which resize documents are made, and its one template: every new
// document is a ResampleJobMain. The manager keeps no file history and allows a million documents,
// so that a large batch never closes its first items.
// Main thread only. The application owns the manager; the manager owns the template and the
// documents it made until they are closed.
#pragma once

#include <wx/docview.h>

class mnDocManager : public wxDocManager {
public:
    static constexpr int kMaxDocuments = 1000000;
    // Registers its template.
    mnDocManager();
};

class mnDocTemplate : public wxDocTemplate {
public:
    explicit mnDocTemplate(wxDocManager* manager);
};
