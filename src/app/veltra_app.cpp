/*
 * Runs the product for one host call: OnInitApp picks the About box, a silent replay or the main
 * window, and the remaining methods serve the run it picked. The window, batch and document
 * manager are raw pointers that stay null in runs that don't need them, so methods test them
 * before use. Images enter through OpenFile, which makes a document, loads its source and hands it
 * to the batch, whose views are then updated. Replay and window work is queued from OnInitApp and
 * runs only once the event loop is going. The free functions at the top reach the running
 * application through wxTheApp.
 */
#include "app/veltra_app.h"

#include "app/app_startup.h"
#include "app/batch_document.h"
#include "app/codec_message_hooks.h"
#include "app/doc_manager.h"
#include "app/host_calls.h"
#include "app/host_session.h"
#include "app/startup_tasks.h"
#include "appframe/bundle_resources.h"
#include "appframe/image_app/startup_task.h"
#include "appframe/language.h"
#include "appframe/main_thread_calls.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "documents/image_caches.h"
#include "documents/job_options.h"
#include "documents/output_size_settings.h"
#include "documents/processing_settings.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "filters/span_list.h"
#include "foundation/size_units.h"
#include "foundation/thread_lock.h"
#include "image/codec_registry.h"
#include "image/pixel_format.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "navigator/mn_image_navigator.h"
#include "neural/builtin_network.h"
#include "neural/device_registry.h"
#include "platform/host_interface.h"
#include "printing/printer_codec.h"
#include "ui/main_frame.h"
#include "ui/preferences_dialog.h"
#include "ui/size_method_views.h"
#include "update/check_for_updates_dialog.h"
#include "update/update_prefs_panel.h"

#include <wx/log.h>

#include <cstdlib>
#include <cstring>
#include <memory>

bool ShowSourceDetails = true;

namespace {

constexpr uint32_t kLargestOutputSide = 1000000;
const char kHostImagePath[] = "plugin";

// Any address inside this module: the bundle's own file, not the host program's.
const char s_moduleAnchor = 0;

// Counts the pauses still open. The preview is switched off on the step from 0 to 1 and on again
// when the count is back at 0; steps between higher counts leave it alone.
int s_previewPauseDepth = 0;

VeltraApp* RunningApp()
{
    // Null when no application is running or it is of another class, so callers have to test the
    // result.
    return dynamic_cast<VeltraApp*>(wxTheApp);
}

bool RunReplayJobOnMainThread(void*)
{
    // The application is looked up when the queued call runs, not when it was queued; if it has
    // gone by then, the answer is false.
    VeltraApp* app = RunningApp();
    return app ? app->RunReplayJob() : false;
}

AppSettingKeys* SettingKeys()
{
    // Casts to the toolkit-level qmApp and not to VeltraApp, so settings also work under another
    // application built on that base.
    auto* app = dynamic_cast<qmApp*>(wxTheApp);
    return app ? app->GetSettingKeys() : nullptr;
}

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
    // An unchecked cast: call this only while the application made by wxCreateApp is running. Code
    // that may run without it needs a checked lookup such as RunningApp.
    return *static_cast<Mnp2App*>(wxApp::GetInstance());
}

bool ReadAppSetting(uint64_t index, wxString& text, const wxString& defaultText)
{
    AppSettingKeys* keys = SettingKeys();
    // Without a key table the answer is false and the text stays as the caller passed it; the
    // default is not filled in here.
    return keys && keys->ReadString(index, text, defaultText);
}

void WriteAppSetting(uint64_t index, const wxString& text)
{
    if (AppSettingKeys* keys = SettingKeys())
        keys->WriteString(index, text);
}

bool ReadAppSettingBool(uint64_t index, bool defaultValue)
{
    bool value = defaultValue;
    AppSettingKeys* keys = SettingKeys();
    // ReadBool writes to a local, and a failed read returns the caller's default whatever the
    // local then holds.
    if (!keys || !keys->ReadBool(index, value))
        return defaultValue;
    return value;
}

void WriteAppSettingBool(uint64_t index, bool value)
{
    if (AppSettingKeys* keys = SettingKeys())
        keys->WriteBool(index, value);
}

void BeginPreviewPause()
{
    VeltraApp* app = RunningApp();
    // Rendering is disabled before the current render is aborted, so a new one has no chance to
    // start in between. The depth grows even without a window, which keeps each later End matched
    // to its Begin.
    if (s_previewPauseDepth == 0 && app && app->GetMainFrame()) {
        app->SetPreviewEnabled(false);
        app->StopPreview();
    }
    ++s_previewPauseDepth;
}

void EndPreviewPause()
{
    // Begin, Begin, End, End takes the depth through 1, 2, 1, 0, and only the last End goes past
    // the test below. The count stops at 0, so it cannot turn negative.
    if (s_previewPauseDepth > 0)
        --s_previewPauseDepth;
    VeltraApp* app = RunningApp();
    if (s_previewPauseDepth != 0 || !app || !app->GetMainFrame())
        return;
    app->SetPreviewEnabled(true);
    // Whatever changed during the pause was not rendered, so the navigator is told directly that
    // the transform changed.
    if (mnImageNavigator* navigator = app->GetMainFrame()->GetNavigator()) {
        mnUpdateViewHint hint(kHintTransformChanged, 6, true);
        navigator->OnUpdate(nullptr, &hint);
    }
}

int GetPreviewPauseDepth()
{
    return s_previewPauseDepth;
}

bool InitHostImageName(HostImageName& name)
{
    name.globals = GetExportGlobals();
    // An automation call needs only the globals: the name stays empty and the image mode is not
    // checked.
    if (IsAutomationSession())
        return true;
    // A mode the host image's codec has no format for cannot be exported (the call sets the host's
    // result).
    if (GetHostCalls().isExportModeReadable && !GetHostCalls().isExportModeReadable())
        return false;
    const HostExportRecord* record = GetInstalledExportRecord();
    // The record's name is a length byte followed by that many bytes, with no reliance on a
    // closing zero: 3, 'a', 'b', 'c' gives "abc". Bytes that are not valid UTF-8 convert to an
    // empty string, which is why the text is tested as well as the length.
    const uint8_t length = record->filename[0];
    wxString text = wxString::FromUTF8(reinterpret_cast<const char*>(record->filename + 1), length);
    if (length == 0 || text.empty())
        text = GetTranslation("Untitled");
    name.name.Assign(text);
    return true;
}

HostImageName* CreateHostImageName()
{
    // The unique_ptr frees the object when the mode is refused; on success the caller owns the
    // result.
    auto name = std::make_unique<HostImageName>();
    if (!InitHostImageName(*name))
        return nullptr;
    return name.release();
}

VeltraApp::VeltraApp()
{
    m_parser = new wxCmdLineParser;
    wxLog::DisableTimestamp();
    ApplyProductIdentity(*this);
    // The group comes first because the default size unit is taken from it.
    SetUnitChoiceGroup(GroupPixelAndLength);
    SetSizeUnit(GetDefaultUnit(GetUnitChoiceGroup()));
    SetResolutionUnit(GetDefaultResolutionUnit());
    SuppressOpenCLManager(IsAboutRequested());
}

VeltraApp::~VeltraApp()
{
    // Withdraws the services only if they are still this object's, so a provider registered since
    // then stays in place.
    if (&GetMainWindowServices() == this)
        SetMainWindowServices(nullptr);
    SetPreferencesUpdatePageMaker(nullptr);
    // RunReplayJob and ReleaseBatch set these pointers to null after deleting, so the deletes here
    // do nothing the second time. The batch goes before the document manager, as it does there.
    delete m_hostImageName;
    m_hostImageName = nullptr;
    delete m_batch;
    m_batch = nullptr;
    delete m_docManager;
    m_docManager = nullptr;
    // What a start-up that got this far registered; each call is harmless when nothing was.
    ReleaseJobEnvironment();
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

    // The About run ends here with false, before the host image is named or any codec, device or
    // window is set up.
    if (IsAboutRequested()) {
        wxInitAllImageHandlers();
        ShowAboutBox(nullptr, GetFullName(), wxArrayString(), wxArrayString());
        ExitMainLoop();
        return false;
    }

    InitLanguage(wxEmptyString);
    // A refused image mode ends the run at this point, before the message hooks and the job
    // environment are installed.
    m_hostImageName = CreateHostImageName();
    if (!m_hostImageName)
        return false;
    InstallCodecMessageHooks();
    // Named sizes, codecs (the host image's codec joins them later), methods and the stored
    // preferences that depend on them, as every job has them.
    SetPrinterCodecFactory(PrinterCodec::Create);
    InitJobEnvironment();
    SetCodecsRegistered(true);
    OCLDeviceRegistry::Create(GetOpenCLManager(), GetBuiltinNetworkData());
    AddJobOptions(*m_parser);
    m_parser->SetLogo(GetAboutText());
    m_startList.clear();
    m_startList.Add(kHostImagePath);
    SetMainWindowServices(this);
    SetPreferencesUpdatePageMaker([](wxWindow* parent) { return qmUpdatePrefsPanel::Create(parent); });

    if (CallIsSilentReplay()) {
        auto* batch = new BatchDoc;
        SetBatch(batch);
        FilterDoc* document = CreateJobDoc(batch);
        if (document && CallApplyRecordedParameters(*document)) {
            batch->SetCurrentDoc(document, true);
            // The job is queued because the event loop is not running yet, and RunReplayJob
            // finishes by leaving that loop.
            RunFuncOnMainThread(RunReplayJobOnMainThread, nullptr, 0);
            return true;
        }
        // Nothing could be replayed, so the run falls through to the interactive start. The
        // document is closed first, then the application lets go of the batch, and only then is
        // the batch deleted, so m_batch never points at freed memory.
        if (document)
            m_docManager->CloseDocument(document, true);
        // The interactive start makes a batch of its own.
        SetBatch(nullptr);
        delete batch;
    }

    ReadAppSetting(kSettingOutputFormat, m_outputFormat, wxEmptyString);
    m_mainFrame = new MainFrame(nullptr, wxDefaultPosition, wxDefaultSize);
    SetBatch(new BatchDoc);
    LoadProcessingSettings();
    UpdateFrameTitle();
    StopPreview();
    CallSelectJobLayer(-1);
    if (!m_startList.empty() && GetBatchCount() == 0)
        AddStartupTask(new OpenAtStartupTask(m_startList[0], false));
    // The desktop program's command line names files as a desktop's "open documents" would.
    if (IsDesktopSession() && !IsAutomationSession()) {
        const wxArrayString files = GetDesktopFilesToOpen();
        if (!files.empty())
            AddStartupTask(new OpenDesktopFilesTask(files));
    }
    AddStartupTask(new ShowBenchmarkTask(m_mainFrame));
    AddStartupTask(new ShowCheckForUpdatesTask);
    // ShowMainFrame blocks in a modal loop, so it is deferred until start-up has returned. The
    // tasks are queued before it and take their order from their priorities, not from the order of
    // these calls: 100 for the benchmark, 49 for desktop files, 0 for the update reminder.
    CallAfter(&VeltraApp::ShowMainFrame);
    return true;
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
    OpenFiles(files);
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

void VeltraApp::StopPreview()
{
    // Also reached with no window, for instance when the silent replay sets its batch.
    if (m_mainFrame && m_mainFrame->GetNavigator())
        m_mainFrame->GetNavigator()->AbortRender();
}

void VeltraApp::SetPreviewEnabled(bool enabled)
{
    if (m_mainFrame && m_mainFrame->GetNavigator())
        m_mainFrame->GetNavigator()->SetRenderEnabled(enabled);
}

FilterDoc* VeltraApp::GetOnlyBatchDoc()
{
    return m_batch ? m_batch->GetOnlyDoc() : nullptr;
}

uint64_t VeltraApp::GetBatchCount()
{
    return m_batch ? m_batch->GetCount() : 0;
}

void VeltraApp::SetBatch(BatchDoc* batch)
{
    StopPreview();
    // Only the pointer is replaced. The previous batch is not deleted, so a caller that drops one
    // must free it, as the failed replay in OnInitApp does. The window gets the new batch before
    // the views are updated, so that they draw from it.
    m_batch = batch;
    if (m_mainFrame)
        m_mainFrame->SetDocument(batch);
    if (batch)
        batch->UpdateAllViews();
}

FilterDoc* VeltraApp::CreateJobDoc(BatchDoc* batch)
{
    if (!m_docManager)
        m_docManager = new mnDocManager;
    // The name "test" is only a placeholder, cleared again below without notifying views. The cast
    // gives null both when no document was made and when it is of another class.
    auto* document = wxDynamicCast(m_docManager->CreateDocument("test", wxDOC_NEW), FilterDoc);
    if (!document)
        return nullptr;
    document->SetFilename(wxEmptyString, false);
    document->SetOwner(batch);
    return document;
}

void VeltraApp::OpenFile(const wxString& path, bool example)
{
    // Only the main window's batch takes documents.
    if (!m_mainFrame || !m_batch)
        return;
    StartupEventLog().push_back("open " + path.utf8_string());
    StopPreview();
    FilterDoc* document = CreateJobDoc(m_batch);
    if (!document)
        return;
    // The host image is the one path that names no file.
    const wxString inputFormat = path == kHostImagePath ? wxString(kHostImagePath) : wxString();
    // Only a host call registers the host image's codec.
    if (!inputFormat.empty() && !FindCodecByExtension(kHostImagePath)) {
        wxLogError("%s", GetTranslation("The image cannot be read from the host: the bridge plug-in is missing."));
        if (m_docManager)
            m_docManager->CloseDocument(document, true);
        return;
    }
    // Lines are prepared only if the source was accepted; a failure of either leads to the
    // clean-up at the end of the method.
    bool opened = document->SetSource(path, inputFormat) &&
                  document->GetSourceImage().PrepareLines(PixelFormat(), true);
    if (opened) {
        mnImage& source = document->GetSourceImage();
        source.LoadPixels();
        source.ResetLineCache();
        // An export session takes the defaults straight away. An automation session tries the
        // recorded parameters first and falls back to the defaults only when they cannot be
        // applied, so the window's method does not overwrite a recorded one.
        if (!IsAutomationSession() || !CallApplyRecordedParameters(*document)) {
            document->ConstrainProportions();
            if (m_hostImageName)
                document->SetHostDocumentName(m_hostImageName->name);
            if (mnMethodView* methods = m_mainFrame->GetMethodView()) {
                // This filter is destroyed at the end of the block, so SetMethod must be finished
                // with the pointer when it returns.
                std::unique_ptr<Filter> method(methods->CreateFilter());
                if (method)
                    document->SetMethod(method.get());
            }
        }
        m_batch->SetCurrentDoc(document, true);
        mnUpdateViewHint hint(0xFFFF, 6, true);
        m_batch->UpdateAllViews(nullptr, &hint);
        UpdateFrameTitle();
        return;
    }
    // Shows the messages logged by the failed load now, before the document is closed.
    wxLog::FlushActive();
    if (m_docManager)
        m_docManager->CloseDocument(document, true);
    else
        delete document;
}

void VeltraApp::UpdateFrameTitle()
{
    if (m_mainFrame)
        m_mainFrame->UpdateTitle(GetFrameTitle());
}

wxString VeltraApp::GetFrameTitle()
{
    wxString title = GetTitleWithVersion();
    if (!::IsAutomationSession())
        title << " " << GetTranslation("Exporter");
    return title;
}

wxString VeltraApp::GetAboutText()
{
    wxString version;
    GetVersionText(version);
    return wxString::Format("%s %s\nBuild date: %s", GetAppDisplayName(), version, GetBuildDateText());
}

void VeltraApp::CheckForUpdatesNow()
{
    DoCheckForUpdatesDialog(GetAppName(), GetVersion(), wxString(), wxString());
}

void VeltraApp::PostCheckForUpdatesCommand()
{
    if (!m_mainFrame)
        return;
    // The event is posted, not handled here: wxPostEvent queues a copy and returns, so a start-up
    // task that calls this does not wait for the check.
    wxCommandEvent event(wxEVT_MENU, kMenuCheckForUpdates);
    event.SetEventObject(m_mainFrame);
    wxPostEvent(m_mainFrame, event);
}

bool VeltraApp::RunReplayJob()
{
    RunHostJob();
    // The batch and its documents' manager are freed before the loop is told to stop, and the null
    // pointers keep the destructor from freeing them again.
    delete m_batch;
    m_batch = nullptr;
    delete m_docManager;
    m_docManager = nullptr;
    ExitMainLoop();
    return true;
}

void VeltraApp::ShowMainFrame()
{
    if (!m_mainFrame)
        return;
    StartupEventLog().push_back("shown");
    // Returns only when the user is done with the window; until then the start-up tasks run inside
    // this loop. Close(true) cannot be vetoed, and clearing the pointer afterwards turns later
    // preview and title calls into no-ops.
    m_mainFrame->ShowModal();
    m_mainFrame->Close(true);
    m_mainFrame->Destroy();
    m_mainFrame = nullptr;
}

bool VeltraApp::IsAutomationSession()
{
    return ::IsAutomationSession();
}

bool VeltraApp::IsDesktopSession()
{
    const char* flag = std::getenv(kDesktopSessionVariable);
    // Only the exact text "1" counts; an unset variable, "0" or "yes" all mean no.
    return flag && std::strcmp(flag, "1") == 0;
}

bool VeltraApp::ReadAppSetting(uint64_t index, wxString& text, const wxString& defaultText)
{
    return ::ReadAppSetting(index, text, defaultText);
}

void VeltraApp::WriteAppSetting(uint64_t index, const wxString& text)
{
    ::WriteAppSetting(index, text);
}

void VeltraApp::ReleaseBatch()
{
    // The window lets go of the batch before it is deleted, so its views are not left holding a
    // freed document.
    if (m_mainFrame)
        m_mainFrame->SetDocument(nullptr);
    delete m_batch;
    m_batch = nullptr;
    delete m_docManager;
    m_docManager = nullptr;
}

void VeltraApp::ShowPreferences(wxWindow* parent)
{
    ::ShowPreferences(parent);
}

bool VeltraApp::AreSourceDetailsShown()
{
    return ShowSourceDetails;
}

wxString Mnp2App::GetProductTitle()
{
    return kProductTitle;
}
