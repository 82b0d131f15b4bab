// The product's application object inside a host call: VeltraApp and its product class Mnp2App,
// made by the toolkit through wxCreateApp each time a host entry runs the toolkit. The start-up
// shows only the About box when the entry asked for it; every other run ends after the common
// first steps until the main window exists.
// Main thread only. The toolkit owns the object; the application owns its key table (through the
// frame), its command-line parser and what its start-up registers until OnExit and the destructor.
// A start-up that ends the run answers false.
#pragma once

#include "app/product_app_base.h"

#include <wx/cmdline.h>

class wxAppConsole;

class VeltraApp : public mnAppBase {
public:
    VeltraApp();
    ~VeltraApp() override;

    int OnExit() override;
    void MacOpenFiles(const wxArrayString& files) override;

    bool OnInitApp() override;
    wxWindow* GetMainWindow() override;
    wxString GetVersion() override;
    uint32_t GetProductId() override;
    void OpenFile(const wxString& path, bool example) override;
    void StopPreview() override {}
    void SetPreviewEnabled(bool enabled) override {}
    bool SaveTempTiff(wxString& fileName, wxWindow*& parent) override;

    // "Magnora Pro 7 7.1\nBuild date: Mmm dd yyyy".
    wxString GetAboutText();

protected:
    wxString m_outputFormat;
    wxWindow* m_mainFrame = nullptr;  // the main window, once it exists
    wxCmdLineParser* m_parser = nullptr;
};

class Mnp2App : public VeltraApp {
public:
    wxString GetProductTitle() override;
};

// Whether the original-image view shows the source's memory size, file size and colour mode: the
// export entry's runs do, the automation entry's do not.
extern bool ShowSourceDetails;

// The compiler's date of this build ("Mar  9 2020").
const char* GetBuildDateText();

// The toolkit's factory for the product's application (it checks the toolkit's build options first),
// and the running application.
wxAppConsole* wxCreateApp();
Mnp2App& wxGetApp();
