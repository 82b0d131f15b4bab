#include "app/veltra_app.h"

#include "app/host_session.h"
#include "appframe/bundle_resources.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "documents/image_caches.h"
#include "documents/output_size_settings.h"
#include "filters/span_list.h"
#include "foundation/size_units.h"
#include "foundation/thread_lock.h"
#include "image/codec_registry.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "neural/device_registry.h"
#include "documents/named_sizes.h"

#include <wx/log.h>

bool ShowSourceDetails = true;

namespace {

constexpr uint32_t kLargestOutputSide = 1000000;

// Any address inside this module: the bundle's own file, not the host program's.
const char s_moduleAnchor = 0;

}  // namespace

const char* GetBuildDateText()
{
    return __DATE__;
}

// What the toolkit's application macro would define, less its load-time registration: the host
// entry registers the factory for its own call only, so nothing else in the host's process (or a test
// program) that starts the toolkit gets the product's application.
wxAppConsole* wxCreateApp()
{
    wxAppConsole::CheckBuildOptions(WX_BUILD_OPTIONS_SIGNATURE, "your program");
    return new Mnp2App;
}

Mnp2App& wxGetApp()
{
    return *static_cast<Mnp2App*>(wxApp::GetInstance());
}

VeltraApp::VeltraApp()
{
    m_parser = new wxCmdLineParser;
    wxLog::DisableTimestamp();
    ApplyProductIdentity(*this);
    SetUnitChoiceGroup(GroupPixelAndLength);
    SetSizeUnit(GetDefaultUnit(GetUnitChoiceGroup()));
    SetResolutionUnit(GetDefaultResolutionUnit());
    SuppressOpenCLManager(IsAboutRequested());
}

VeltraApp::~VeltraApp()
{
    // What a start-up that got this far registered; each call is harmless when nothing was.
    ClearNamedSizes();
    UnregisterCodecs();
    UnregisterAllMethods();
    delete m_parser;
}

bool VeltraApp::OnInitApp()
{
    CachedImageList& images = GetCachedImageList();
    images.Clear();
    images.SetMaxBytes(0);
    ShowSourceDetails = !IsAutomationSession();
    SetMaxOutputSize(kLargestOutputSide);
    // Before anything asks for the Resources folder: the bundle's, not the host program's.
    RecordModuleHandle(&s_moduleAnchor);

    if (IsAboutRequested()) {
        wxInitAllImageHandlers();
        ShowAboutBox(nullptr, GetFullName(), wxArrayString(), wxArrayString());
        ExitMainLoop();
        return false;
    }
    // The rest of the start-up (language, host image, codecs, methods, main window) is not part of
    // this build yet: the run ends here, and a host job counts as not completed.
    return false;
}

int VeltraApp::OnExit()
{
    SaveDefaultPresets();
    IxaThreadLock::DeactivateAll();
    SpanList::FreeNodePool();
    OCLDeviceRegistry::Destroy();
    return mnAppBase::OnExit();
}

void VeltraApp::MacOpenFiles(const wxArrayString& files)
{
    mnAppBase::MacOpenFiles(files);
}

wxWindow* VeltraApp::GetMainWindow()
{
    return m_mainFrame;
}

wxString VeltraApp::GetVersion()
{
    return kProductVersion;
}

uint32_t VeltraApp::GetProductId()
{
    return kProductId;
}

void VeltraApp::OpenFile(const wxString& path, bool example)
{
    // Only the main window's batch takes documents.
    if (!m_mainFrame)
        return;
}

bool VeltraApp::SaveTempTiff(wxString& fileName, wxWindow*& parent)
{
    return false;
}

wxString VeltraApp::GetAboutText()
{
    wxString version;
    GetVersionText(version);
    return wxString::Format("%s %s\nBuild date: %s", GetAppDisplayName(), version, GetBuildDateText());
}

wxString Mnp2App::GetProductTitle()
{
    return kProductTitle;
}
