// The product's application run by the host entries in this process, on the harness's display: the
// start-up in its order (the start list opening the host image, the tasks 100, 50 and 0 after the main
// window is shown), the titles of both sessions, the About text and the one default method, closing
// the window without a job (-128 through the host), the preview pause, opening files, and the replay
// start through its seam, with and without the recorded settings applying; OK pressed in both sessions
// (the export's saved file beside the job runner's, an action file played with the dialog shown, then
// silently). The modal main window is closed by a modal-dialog hook once the start-up tasks ran.
#include "app/batch_document.h"
#include "app/codec_message_hooks.h"
#include "app/host_calls.h"
#include "app/host_session.h"
#include "app/startup_tasks.h"
#include "app/veltra_app.h"
#include "appframe/bundle_resources.h"
#include "documents/job_command_line.h"
#include "documents/resize_document.h"
#include "documents/update_view_hint.h"
#include "host/host_entry_points.h"
#include "image/codec_hooks.h"
#include "image/codec_registry.h"
#include "image/exiv_metadata.h"
#include "methods/resize_method.h"
#include "navigator/mn_image_navigator.h"
#include "platform/host_property_suite.h"
#include "platform/simhost/sim_bridge.h"
#include "platform/simhost/sim_document.h"
#include "platform/simhost/sim_host.h"
#include "support/pam_image.h"
#include "support/test_support.h"
#include "../host_metadata_blocks.h"
#include "support/window_test.h"
#include "ui/collapsible_pane.h"
#include "ui/main_frame.h"
#include "ui/main_frame_views.h"
#include "update/update_dialogs.h"
#include "update/update_prefs_panel.h"
#include "update/update_settings.h"
#include "appframe/settings_store.h"
#include "support/local_http_server.h"
#include "support/condition_wait.h"
#include "printing/pdf_printing.h"
#include "printing/print_dialog.h"
#include "printing/print_preview.h"
#include "printing/printer.h"
#include "ui/save_dialog.h"
#ifdef MAGNORA_SAMPLES_DIR
#include "picture_document.h"
#endif

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/cmdline.h>
#include <wx/filedlg.h>
#include <wx/module.h>
#include <wx/msgdlg.h>
#include <wx/paper.h>
#include <wx/print.h>
#include <wx/regex.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::LocalHttpServer;
using testsupport::RunTool;

HostExportRecord* s_exportRecord = nullptr;
simhost::SimHost* s_exportHost = nullptr;
std::vector<uint8_t> s_exportData;

// What a test does inside the running application: once with the main window shown and the start-up
// tasks done (before the window is closed), and once at the start of a replay job's loop.
std::function<void(VeltraApp&)> s_whileShown;
HostCalls s_testCalls;
bool s_overrideCalls = false;
// Changes the calls the host entry installed, for the run.
std::function<void(HostCalls&)> s_adjustCalls;

// The toolkit runs already (the harness started it): the product's application replaces the harness's
// for the call, as the toolkit's entry would make it, and the harness's comes back afterwards.
void RunProductInProcess()
{
    wxAppConsole* harness = wxApp::GetInstance();
    if (s_overrideCalls) {
        SetHostCalls(s_testCalls);
    } else if (s_adjustCalls) {
        HostCalls calls = GetHostCalls();
        s_adjustCalls(calls);
        SetHostCalls(calls);
    }
    wxAppConsole* product = wxCreateApp();
    wxApp::SetInstance(product);
    if (product->CallOnInit()) {
        product->OnRun();
        product->OnExit();
    }
    delete product;
    wxApp::SetInstance(harness);
}

class ApplicationRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetApplicationRunner(RunProductInProcess);
        StartupEventLog().clear();
        std::string error;
        simhost::ParseDocumentText("name \"Poster\"\nsize 64 48\nmode rgb\n", m_document, error);
        m_script = std::make_unique<testsupport::ModalDialogScript>([this](wxDialog* dialog) {
            auto* frame = dynamic_cast<MainFrame*>(dialog);
            if (!frame && m_otherDialogs)
                return m_otherDialogs(dialog);
            if (!frame) {
                if (dynamic_cast<qmAskUpdateDialog*>(dialog))
                    ++m_updateQuestions;
                return int(wxID_OK);
            }
            ++m_windows;
            testsupport::RunWhenShown(frame, [this, frame] {
                auto* app = dynamic_cast<VeltraApp*>(wxApp::GetInstance());
                ASSERT_NE(app, nullptr);
                EXPECT_TRUE(testsupport::PumpUntil([app] { return app->IsStartupDone(); }));
                m_title = frame->GetTitle();
                if (s_whileShown)
                    s_whileShown(*app);
                // As the window's close box does.
                frame->Close();
            });
            return int(wxID_NONE);
        });
    }
    void TearDown() override
    {
        m_script.reset();
        s_whileShown = nullptr;
        s_overrideCalls = false;
        s_testCalls = HostCalls();
        s_adjustCalls = nullptr;
        SetApplicationRunner(nullptr);
        EXPECT_EQ(BatchDoc::GetLiveCount(), 0);
        EXPECT_EQ(GetPublishedAutomationContext(), nullptr);
    }

    HostError DoIt(simhost::SimHost& host)
    {
        HostAutomationMessage message{host.Basic(), host.PluginRef(), &m_parameters};
        return AutoPluginMain("PS Photoshop", "Do It", &message);
    }

    // The export sequence's start on an RGB record of the document's depth, resolution and profile,
    // whose rectangles the host serves from its document.
    int16_t ExportStart(simhost::SimHost& host, const std::string& name)
    {
        const simhost::SimDocument& document = host.Document();
        HostExportRecord record{};
        record.maxData = 0x80000;
        record.imageMode = 3;
        record.depth = int16_t(document.depth);
        record.planes = 3;
        record.imageSize = HostPoint16{int16_t(document.height), int16_t(document.width)};
        record.imageSize32 = HostPoint32{document.height, document.width};
        record.hostSupports32BitCoordinates = 1;
        record.imageHRes = HostPoint32{0, int32_t(document.resolution * 65536.0)};
        // The document's profile in a handle of the host's, as a host hands it over.
        HostHandle profile = nullptr;
        if (!document.iccProfile.empty() && (profile = host.HandleProcs()->New(int32_t(document.iccProfile.size())))) {
            std::memcpy(*profile, document.iccProfile.data(), document.iccProfile.size());
            record.canUseICCProfiles = 1;
            record.iCCprofileData = profile;
            record.iCCprofileSize = int32_t(document.iccProfile.size());
        }
        s_exportRecord = &record;
        s_exportHost = &host;
        record.advanceState = [] {
            return simhost::FillExportData(s_exportHost->Document(), *s_exportRecord, s_exportData);
        };
        record.handleProcs = host.HandleProcs();
        record.basic = host.Basic();
        record.pluginRef = host.PluginRef();
        record.filename[0] = uint8_t(name.size());
        std::memcpy(record.filename + 1, name.data(), name.size());
        HostHandle data = nullptr;
        int16_t result = 0;
        PluginMain(kExportStart, &record, &data, &result);
        if (data)
            host.HandleProcs()->Dispose(data);
        if (profile)
            host.HandleProcs()->Dispose(profile);
        s_exportRecord = nullptr;
        s_exportHost = nullptr;
        return result;
    }

    // Settings of each test's own: what one run stores (the update question asked, the save options)
    // never meets the next test in the same program.
    testsupport::ScopedConfigHome m_config;
    simhost::SimDocument m_document;
    HostActionParameters m_parameters{0, 0, nullptr};
    std::unique_ptr<testsupport::ModalDialogScript> m_script;
    // Answers every dialog other than the main window when set.
    std::function<int(wxDialog*)> m_otherDialogs;
    int m_windows = 0;
    int m_updateQuestions = 0;  // answered neither Yes nor No, which declines
    wxString m_title;
};

// The informational messages the toolkit's log receives while it lives, in order.
class MessageRecorder : public wxLog {
public:
    MessageRecorder() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~MessageRecorder() override { wxLog::SetActiveTarget(m_previous); }
    std::vector<wxString> messages;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        if (level == wxLOG_Message)
            messages.push_back(text);
    }

private:
    wxLog* m_previous;
};

// The real pixel bridge from the build's plug-in folder, so that the host image can be read.
simhost::SimOptions WithBridge()
{
    simhost::SimOptions options;
    options.bridgeFolder = std::string(MAGNORA_PLUGINS_DIR) + "/Plug-ins";
    return options;
}

TEST_F(ApplicationRunTest, ClosingTheWindowWithoutAJobAnswersUserCancelled)
{
    struct Seen {
        wxString frameTitle, aboutText, methodHelp;
        bool sourceDetails = true;
        uint64_t batchCount = 99;
        wxArrayString startList;
        wxString hostName;
    } seen;
    s_whileShown = [&seen](VeltraApp& app) {
        seen.frameTitle = app.GetFrameTitle();
        seen.aboutText = app.GetAboutText();
        seen.methodHelp = app.GetParser()->GetUsageString();
        seen.sourceDetails = ShowSourceDetails;
        seen.batchCount = app.GetBatchCount();
        seen.startList = app.GetStartList();
        seen.hostName = app.GetHostImageName()->name.GetFullPath();
    };
    simhost::SimHost host(WithBridge(), m_document);
    EXPECT_EQ(DoIt(host), kHostUserCanceled);
    EXPECT_EQ(m_windows, 1);
    EXPECT_EQ(m_title, "Quormel Magnora Pro 7.1");
    EXPECT_EQ(seen.frameTitle, "Quormel Magnora Pro 7.1");
    // The window first, then the tasks by priority: the GPU offer, the host image, the reminder.
    EXPECT_EQ(StartupEventLog(), (std::vector<std::string>{"shown", "benchmark", "open plugin", "update"}));
    ASSERT_EQ(seen.startList.size(), 1u);
    EXPECT_EQ(seen.startList[0], "plugin");
    // The host image was read through its codec, through the bridge.
    EXPECT_EQ(seen.batchCount, 1u);
    EXPECT_FALSE(seen.sourceDetails);
    EXPECT_TRUE(seen.hostName.empty());
    EXPECT_TRUE(wxRegEx("^Magnora Pro 7 7\\.1\nBuild date: [A-Z][a-z][a-z] [ 1-3][0-9] [0-9]{4}$").Matches(seen.aboutText))
        << seen.aboutText;
    // Exactly one method is the default: Veltra Max, the first registered.
    int defaults = 0;
    for (size_t at = seen.methodHelp.find(" [Default]"); at != wxString::npos;
         at = seen.methodHelp.find(" [Default]", at + 1))
        ++defaults;
    EXPECT_EQ(defaults, 1);
    EXPECT_TRUE(seen.methodHelp.Contains("\t\t\tveltramax (Veltra Max) [Default]\n")) << seen.methodHelp;
    EXPECT_TRUE(host.Leftovers().empty());
}

TEST_F(ApplicationRunTest, ExportRunsAreTitledExporterAndNameTheHostDocument)
{
    const struct {
        std::string name;
        const char* expected;
    } cases[] = {{"Poster", "Poster"}, {"Plakat \xc3\xa4", "Plakat \xc3\xa4"}, {"", "Untitled"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        wxString hostName;
        bool sourceDetails = false;
        s_whileShown = [&](VeltraApp& app) {
            hostName = app.GetHostImageName()->name.GetFullPath();
            sourceDetails = ShowSourceDetails;
        };
        simhost::SimHost host(simhost::SimOptions(), m_document);
        m_windows = 0;
        EXPECT_EQ(ExportStart(host, c.name), 0);
        EXPECT_EQ(m_windows, 1);
        EXPECT_EQ(m_title, "Quormel Magnora Pro 7.1 Exporter");
        EXPECT_EQ(hostName, wxString::FromUTF8(c.expected));
        EXPECT_TRUE(sourceDetails);
        EXPECT_TRUE(host.Leftovers().empty());
    }
}

TEST_F(ApplicationRunTest, PreviewPausesNest)
{
    std::vector<bool> enabled;
    s_whileShown = [&enabled](VeltraApp& app) {
        mnImageNavigator* navigator = app.GetMainFrame()->GetNavigator();
        enabled.push_back(navigator->IsRenderEnabled());
        BeginPreviewPause();
        BeginPreviewPause();
        enabled.push_back(navigator->IsRenderEnabled());
        EndPreviewPause();
        enabled.push_back(navigator->IsRenderEnabled());
        EndPreviewPause();
        enabled.push_back(navigator->IsRenderEnabled());
    };
    simhost::SimHost host(WithBridge(), m_document);
    EXPECT_EQ(DoIt(host), kHostUserCanceled);
    EXPECT_EQ(enabled, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(GetPreviewPauseDepth(), 0);
}

// A preview pass reads the current document on its render thread: replacing or clearing the current
// document first waits for the pass, so the document is never freed under it.
TEST_F(ApplicationRunTest, ReplacingOrClearingTheCurrentDocumentWaitsForThePreviewPass)
{
    RecordModuleHandle(nullptr);
    const wxString example = GetExampleImagePath();
    ASSERT_FALSE(example.empty());
    std::vector<std::string> seen;
    s_whileShown = [&](VeltraApp& app) {
        mnImageNavigator* navigator = app.GetMainFrame()->GetNavigator();
        BatchDoc* batch = app.GetBatch();
        for (const bool clear : {false, true}) {
            app.OpenFile(example, true);
            FilterDoc* current = batch->GetCurrentDoc();
            if (!current)
                return;
            navigator->RenderNow();
            batch->SetCurrentDoc(clear ? nullptr : new FilterDoc(*current), true);
            const bool rendering = navigator->IsRendering();
            seen.push_back(std::string(clear ? "cleared" : "replaced") + (rendering ? " while rendering" : ""));
            if (!clear)
                batch->UpdateAllViews();
            testsupport::PumpPending();
        }
    };
    simhost::SimHost host(simhost::SimOptions(), m_document);
    EXPECT_EQ(ExportStart(host, "Poster"), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"replaced", "cleared"}));
}

// A file path opens that file, not the host image; a path that cannot be opened keeps the document
// there was; "plugin" opens the host image again, read through its codec.
TEST_F(ApplicationRunTest, OpenFileOpensTheFileItNames)
{
    struct Opened {
        bool ok = false;
        wxString inputFormat, path;
        int width = 0, height = 0;
        bool kept = false;
        wxString pluginFormat;
        int pluginWidth = 0, pluginHeight = 0;
        uint64_t shownUpdates = 0;
    } opened;
    // The application records its module (this program) the same way at start-up.
    RecordModuleHandle(nullptr);
    const std::string example = GetExampleImagePath().utf8_string();
    ASSERT_FALSE(example.empty());
    s_whileShown = [&](VeltraApp& app) {
        app.OpenFile(wxString::FromUTF8(example), true);
        FilterDoc* document = app.GetOnlyBatchDoc();
        opened.ok = document != nullptr;
        if (!document)
            return;
        opened.inputFormat = document->GetInputFormat();
        opened.path = document->GetSourceImage().GetPath();
        const OriginalViewInfo& shown = app.GetMainFrame()->GetOriginalView()->GetShownInfo();
        opened.width = shown.image.GetWidth();
        opened.height = shown.image.GetHeight();
        opened.shownUpdates = shown.updates;
        app.OpenFile("/nonexistent/picture.jpg", false);
        opened.kept = app.GetOnlyBatchDoc() == document;
        app.OpenFile("plugin", false);
        if (FilterDoc* host = app.GetOnlyBatchDoc()) {
            opened.pluginFormat = host->GetInputFormat();
            const OriginalViewInfo& hostShown = app.GetMainFrame()->GetOriginalView()->GetShownInfo();
            opened.pluginWidth = hostShown.image.GetWidth();
            opened.pluginHeight = hostShown.image.GetHeight();
        }
    };
    simhost::SimHost host(simhost::SimOptions(), m_document);
    EXPECT_EQ(ExportStart(host, "Poster"), 0);
    ASSERT_TRUE(opened.ok);
    EXPECT_EQ(opened.inputFormat, "");
    EXPECT_EQ(opened.path, wxString::FromUTF8(example));
    const testsupport::ToolResult identify = RunTool({"identify", "-format", "%w %h", example});
    EXPECT_EQ(wxString::Format("%d %d", opened.width, opened.height), wxString::FromUTF8(identify.out));
    EXPECT_GT(opened.shownUpdates, 0u);
    EXPECT_TRUE(opened.kept);
    EXPECT_EQ(opened.pluginFormat, "plugin");
    EXPECT_EQ(opened.pluginWidth, 64);
    EXPECT_EQ(opened.pluginHeight, 48);
}

// A folder handed over opens the image found three folders down, as the image reader sees it; the
// start-up has installed the codec message hooks by then.
TEST_F(ApplicationRunTest, OpenFilesOpensAnImageDeepInAFolder)
{
    RecordModuleHandle(nullptr);
    testsupport::TempDir dir;
    const std::string deep = dir.File("photos/2024/summer/beach/example.jpg");
    std::filesystem::create_directories(std::filesystem::path(deep).parent_path());
    std::filesystem::copy_file(GetExampleImagePath().utf8_string(), deep);
    wxString path;
    int width = 0, height = 0;
    bool hooksInstalled = false;
    s_whileShown = [&](VeltraApp& app) {
        hooksInstalled = CodecErrorHandler.load() == ImageCodecLogError &&
                         CodecWarningHandler.load() == ImageCodecIgnoreWarning &&
                         CodecWriteRetryHandler.load() == AskRetry;
        wxArrayString files;
        files.Add(wxString::FromUTF8(dir.File("photos")));
        EXPECT_EQ(app.OpenFiles(files), 0);
        if (FilterDoc* document = app.GetOnlyBatchDoc()) {
            path = document->GetSourceImage().GetPath();
            const OriginalViewInfo& shown = app.GetMainFrame()->GetOriginalView()->GetShownInfo();
            width = shown.image.GetWidth();
            height = shown.image.GetHeight();
        }
    };
    simhost::SimHost host(simhost::SimOptions(), m_document);
    EXPECT_EQ(ExportStart(host, "Poster"), 0);
    EXPECT_TRUE(hooksInstalled);
    EXPECT_EQ(path, wxString::FromUTF8(deep));
    const testsupport::ToolResult identify = RunTool({"identify", "-format", "%w %h", deep});
    EXPECT_EQ(wxString::Format("%d %d", width, height), wxString::FromUTF8(identify.out));
}

bool Replays()
{
    return true;
}
// Without a main window the services do nothing: what a replay's start sees of them.
struct WithoutWindow {
    bool noWindow = false;
    uint64_t countAfterOpen = 99;
    int pauseDepth = -1;
} s_withoutWindow;

bool Applies(FilterDoc&)
{
    auto* app = dynamic_cast<VeltraApp*>(wxApp::GetInstance());
    s_withoutWindow.noWindow = app && !app->GetMainWindow();
    if (app) {
        app->StopPreview();
        app->SetPreviewEnabled(false);
        app->UpdateFrameTitle();
        app->OpenFile(GetExampleImagePath(), true);
        s_withoutWindow.countAfterOpen = app->GetBatchCount();
        BeginPreviewPause();
        s_withoutWindow.pauseDepth = GetPreviewPauseDepth();
        EndPreviewPause();
    }
    return true;
}
bool DoesNotApply(FilterDoc&)
{
    return false;
}

TEST_F(ApplicationRunTest, AReplayThatAppliesRunsWithoutAWindow)
{
    s_overrideCalls = true;
    s_testCalls.isSilentReplay = Replays;
    s_testCalls.applyRecordedParameters = Applies;
    simhost::SimHost host(WithBridge(), m_document);
    // The host job is not there yet, so the replay ends as not completed.
    EXPECT_EQ(DoIt(host), kHostUserCanceled);
    EXPECT_EQ(m_windows, 0);
    EXPECT_TRUE(StartupEventLog().empty());
    EXPECT_TRUE(s_withoutWindow.noWindow);
    EXPECT_EQ(s_withoutWindow.countAfterOpen, 0u);
    // The pause counts even without a window.
    EXPECT_EQ(s_withoutWindow.pauseDepth, 1);
    EXPECT_EQ(GetPreviewPauseDepth(), 0);
}

TEST_F(ApplicationRunTest, AReplayThatDoesNotApplyFallsBackAndLeavesNoBatch)
{
    s_overrideCalls = true;
    s_testCalls.isSilentReplay = Replays;
    s_testCalls.applyRecordedParameters = DoesNotApply;
    int batches = -1;
    s_whileShown = [&batches](VeltraApp& app) { batches = BatchDoc::GetLiveCount(); };
    simhost::SimHost host(WithBridge(), m_document);
    EXPECT_EQ(DoIt(host), kHostUserCanceled);
    EXPECT_EQ(m_windows, 1);
    // Only the interactive start's own batch is left while the window shows.
    EXPECT_EQ(batches, 1);
}

// Pictures of the main window of both sessions showing the example photograph, and of the export
// session's window with the "Original Image" pane collapsed (build/screens, or MAGNORA_SCREENS).
class Screens : public ApplicationRunTest {};

// New settings: the start-up task asks whether to check for updates, once per start; declined, the
// run goes on to its end as without the question.
TEST_F(ApplicationRunTest, TheStartUpAsksWhetherToCheckForUpdates)
{
    simhost::SimHost host(WithBridge(), m_document);
    EXPECT_EQ(DoIt(host), kHostUserCanceled);
    EXPECT_EQ(m_updateQuestions, 1);
    EXPECT_EQ(m_windows, 1);
    EXPECT_EQ(StartupEventLog(), (std::vector<std::string>{"shown", "benchmark", "open plugin", "update"}));
    EXPECT_TRUE(host.Leftovers().empty());
}

// The start-up question accepted posts the check command to the window, which checks with the
// application's full version: a server whose latest is that version has no update to offer.
TEST_F(ApplicationRunTest, AnAcceptedStartUpQuestionChecksWithTheFullVersion)
{
    LocalHttpServer server(LocalHttpServer::Mode::kBody, "latestversion=7.1.0\n");
    ASSERT_TRUE(server.ok());
    std::vector<wxString> otherDialogs;
    m_otherDialogs = [&](wxDialog* dialog) -> int {
        if (dynamic_cast<qmAskUpdateDialog*>(dialog)) {
            ++m_updateQuestions;
            // The product's own settings, as an installation would point the check elsewhere.
            WriteAppString(kUpdateCheckAddressKey, wxString::FromUTF8(server.Address()));
            return int(wxID_YES);
        }
        otherDialogs.push_back(dialog->GetTitle());
        return int(wxID_NO);
    };
    std::vector<std::string> requests;
    s_whileShown = [&](VeltraApp&) {
        // The command was posted; it runs in the window's loop.
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !server.RequestLines().empty(); }, testsupport::kHangBoundMs));
        requests = server.RequestLines();
    };
    MessageRecorder log;
    simhost::SimHost host(WithBridge(), m_document);
    EXPECT_EQ(DoIt(host), kHostUserCanceled);
    EXPECT_EQ(m_updateQuestions, 1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET /check.php?product=MagnoraPro7&version=7.1.0&build=&platform=", 0), 0u)
        << requests[0];
    EXPECT_EQ(log.messages, std::vector<wxString>{"There are no updates."});
    EXPECT_TRUE(otherDialogs.empty()) << otherDialogs.front();
}

// "Check Now" on the preferences' update page sends the same version as the window's check.
TEST_F(ApplicationRunTest, CheckNowSendsTheApplicationsFullVersion)
{
    LocalHttpServer server(LocalHttpServer::Mode::kBody, "latestversion=7.1.0\n");
    ASSERT_TRUE(server.ok());
    std::vector<wxString> otherDialogs;
    m_otherDialogs = [&](wxDialog* dialog) -> int {
        if (!dynamic_cast<qmAskUpdateDialog*>(dialog))
            otherDialogs.push_back(dialog->GetTitle());
        return int(wxID_NO);
    };
    std::vector<std::string> requests;
    MessageRecorder log;
    s_whileShown = [&](VeltraApp& app) {
        WriteAppString(kUpdateCheckAddressKey, wxString::FromUTF8(server.Address()));
        qmUpdatePrefsPanel* page = qmUpdatePrefsPanel::Create(app.GetMainFrame());
        auto* checkNow = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("button", page));
        ASSERT_NE(checkNow, nullptr);
        ASSERT_EQ(checkNow->GetLabel(), "Check Now");
        testsupport::SendButtonClick(checkNow);
        requests = server.RequestLines();
        page->Destroy();
    };
    simhost::SimHost host(WithBridge(), m_document);
    EXPECT_EQ(DoIt(host), kHostUserCanceled);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("&version=7.1.0&"), std::string::npos) << requests[0];
    EXPECT_EQ(log.messages, std::vector<wxString>{"There are no updates."});
    EXPECT_TRUE(otherDialogs.empty()) << otherDialogs.front();
}


TEST_F(Screens, MainWindowOfBothSessions)
{
    RecordModuleHandle(nullptr);
    const wxString example = GetExampleImagePath();
    ASSERT_FALSE(example.empty());
    for (bool automation : {false, true}) {
        SCOPED_TRACE(automation ? "automation" : "export");
        bool saved = false, collapsedSaved = automation;
        s_whileShown = [&](VeltraApp& app) {
            app.OpenFile(example, true);
            MainFrame* frame = app.GetMainFrame();
            ASSERT_NE(app.GetOnlyBatchDoc(), nullptr);
            testsupport::PumpPending();
            saved = testsupport::SaveScreenshot(frame, automation ? "main-window-automation" : "main-window-export");
            if (!automation) {
                auto* pane = dynamic_cast<mnCollapsiblePane*>(frame->GetPanel()->GetOriginalPane());
                ASSERT_NE(pane, nullptr);
                pane->Collapse(true);
                wxCollapsiblePaneEvent changed(pane, pane->GetId(), true);
                pane->GetEventHandler()->ProcessEvent(changed);
                testsupport::PumpPending();
                collapsedSaved = testsupport::SaveScreenshot(frame, "main-window-pane-collapsed");
                // The next run shows the pane open again.
                pane->Collapse(false);
                wxCollapsiblePaneEvent opened(pane, pane->GetId(), false);
                pane->GetEventHandler()->ProcessEvent(opened);
            }
        };
        simhost::SimHost host(WithBridge(), m_document);
        if (automation)
            EXPECT_EQ(DoIt(host), kHostUserCanceled);
        else
            EXPECT_EQ(ExportStart(host, "Poster"), 0);
        EXPECT_TRUE(saved);
        EXPECT_TRUE(collapsedSaved);
    }
}

// ---- Printing the single image ---------------------------------------------------------------------

// The toolkit's PostScript printer writes into `psPath` on a sheet of 500 x 500 pixels at its 600 dots
// per inch, so the example image needs only a few small pages.
void UsePostScriptSheet(const std::string& psPath)
{
    wxPrintFactory::SetPrintFactory(new wxNativePrintFactory);
    if (!wxThePrintPaperDatabase->FindPaperType(wxPAPER_NONE))
        wxThePrintPaperDatabase->AddPaperType(wxPAPER_NONE, "Test sheet", 212, 212);
    for (wxPrintData* data : {&GetSharedPrintData(), &GetSharedPrintDialogData().GetPrintData()}) {
        data->SetPaperId(wxPAPER_NONE);
        data->SetPrintMode(wxPRINT_MODE_FILE);
        data->SetFilename(wxString::FromUTF8(psPath));
    }
}

// Files of the folder whose names start with the prefix.
int CountFiles(const std::string& folder, const std::string& prefix)
{
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        count += entry.path().filename().string().rfind(prefix, 0) == 0;
    return count;
}

class PrintPathTest : public ApplicationRunTest {
protected:
    void SetUp() override
    {
        ApplicationRunTest::SetUp();
        RecordModuleHandle(nullptr);
        m_example = GetExampleImagePath();
        m_tmp = m_dir.File("tmp");
        std::filesystem::create_directories(m_tmp);
        m_tmpEnv = std::make_unique<testsupport::ScopedEnv>("TMPDIR", m_tmp);
        m_psPath = m_dir.File("print.ps");
        UsePostScriptSheet(m_psPath);
        // The print dialog answers as the test says; the save-progress dialog runs for real (a print
        // ends it by itself); any message is acknowledged.
        m_otherDialogs = [this](wxDialog* dialog) {
            if (auto* print = dynamic_cast<qmPrintDialog*>(dialog)) {
                ++m_printDialogs;
                m_printDialogResolution = print->GetImageResolution();
                if (m_onPrintDialog)
                    m_onPrintDialog(*print);
                return m_printAnswer;
            }
            if (dynamic_cast<SaveDialog*>(dialog))
                return int(wxID_NONE);
            return int(wxID_OK);
        };
    }
    void TearDown() override
    {
        m_tmpEnv.reset();
        ApplicationRunTest::TearDown();
    }
    // Opens the example with an output of its own that printing must leave as it was.
    FilterDoc* OpenExample(VeltraApp& app)
    {
        app.OpenFile(m_example, true);
        FilterDoc* document = app.GetOnlyBatchDoc();
        if (document) {
            document->SetOutputFile(wxFileName(wxString::FromUTF8(m_dir.File("kept.png"))));
            document->SetOutputFormat("png");
            document->SetFileExistsAction(FileExistsUnique);
        }
        return document;
    }
    static void ExpectOutputKept(FilterDoc* document, const std::string& folder)
    {
        EXPECT_EQ(wxString::FromUTF8(folder + "/kept.png"), document->GetOutputPath());
        EXPECT_EQ("png", document->GetOutputFormat());
        EXPECT_EQ(FileExistsUnique, document->GetFileExistsAction());
    }
    void Run()
    {
        simhost::SimHost host(simhost::SimOptions(), m_document);
        EXPECT_EQ(ExportStart(host, "Poster"), 0);
    }
    // The PostScript printer has finished the last of `pages` pages.
    bool PrintEnded(int pages) const
    {
        const std::string text = testsupport::ReadFileBytes(m_psPath);
        const std::string last = "showpage\n";
        return pages > 0 && PostScriptPages() == pages && text.size() >= last.size() &&
               text.compare(text.size() - last.size(), last.size(), last) == 0;
    }
    int PostScriptPages() const
    {
        const std::string text = testsupport::ReadFileBytes(m_psPath);
        int pages = 0;
        for (size_t at = text.find("\n%%Page:"); at != std::string::npos; at = text.find("\n%%Page:", at + 1))
            ++pages;
        return pages;
    }

    testsupport::TempDir m_dir;
    wxString m_example;
    std::string m_tmp, m_psPath;
    std::unique_ptr<testsupport::ScopedEnv> m_tmpEnv;
    int m_printAnswer = wxID_OK;
    int m_printDialogs = 0;
    IxaPoint m_printDialogResolution;
    std::function<void(qmPrintDialog&)> m_onPrintDialog;
};

// Printed: status 0, the image on the PostScript printer's pages, the document's own output back,
// and neither the reserved temporary name nor any page file left. Cancelled: status 3, nothing printed.
TEST_F(PrintPathTest, PrintImagePrintsOrIsCancelledAndRestoresTheOutput)
{
    const struct {
        const char* what;
        int answer;
        int result;
        bool printed;
    } cases[] = {{"printed", wxID_OK, kSaveDone, true}, {"cancelled", wxID_CANCEL, kSavePrintCancelled, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(m_psPath);
        m_printAnswer = c.answer;
        m_printDialogs = 0;
        struct Seen {
            int result = -1, status = -1, pagesShown = 0;
            bool opened = false, ended = false;
            wxString title;
        } seen;
        m_onPrintDialog = [&](qmPrintDialog& dialog) { seen.pagesShown = dialog.GetSummaryPages(); };
        s_whileShown = [&](VeltraApp& app) {
            // The export run opens the host image at start; without a document there is nothing to print.
            app.GetBatch()->SetCurrentDoc(nullptr, true);
            EXPECT_EQ(kSaveFailed, app.PrintImage()) << "nothing to print without an image";
            FilterDoc* document = OpenExample(app);
            seen.opened = document != nullptr;
            if (!document)
                return;
            seen.result = app.PrintImage();
            seen.status = GetSaveStatus();
            seen.title = s_printTitle;
            if (c.printed)
                seen.ended = testsupport::PumpUntil([&] { return PrintEnded(seen.pagesShown); });
            ExpectOutputKept(document, m_dir.path());
        };
        Run();
        ASSERT_TRUE(seen.opened);
        EXPECT_EQ(1, m_printDialogs);
        EXPECT_EQ(IxaPoint(150, 150), m_printDialogResolution) << "the example's own resolution";
        EXPECT_EQ(c.result, seen.result);
        EXPECT_EQ(c.result, seen.status);
        EXPECT_EQ("kept", seen.title);
        EXPECT_EQ(c.printed, seen.ended);
        EXPECT_EQ(c.printed, std::filesystem::exists(m_psPath));
        EXPECT_EQ(0, CountFiles(m_tmp, "mn")) << "the reserved temporary name is gone";
        EXPECT_EQ(0, CountFiles(m_tmp, "quormel-print"));
        EXPECT_FALSE(std::filesystem::exists(m_dir.File("kept.png")));
    }
}

// A print whose engine refuses the layout (far too many pages on a sheet of one pixel) fails the save:
// status 2, and the document's output is still restored.
TEST_F(PrintPathTest, AFailedPrintSaveReportsStatusTwo)
{
    m_onPrintDialog = [](qmPrintDialog&) {
        GetCurrentPrinter()->SetPageValues(1, 1, 600, 600, IxaPoint(0, 0), IxaPoint(0, 0));
    };
    int result = -1, status = -1;
    bool emptyBatchSaves = false;
    int emptyStatus = -1;
    s_whileShown = [&](VeltraApp& app) {
        // Without exactly one document there is nothing to save: true, status 2.
        app.GetBatch()->SetCurrentDoc(nullptr, true);
        emptyBatchSaves = app.DoSaveSingleImage(wxFileName(wxString::FromUTF8(m_dir.File("none.tif"))), "tif", false);
        emptyStatus = GetSaveStatus();
        FilterDoc* document = OpenExample(app);
        ASSERT_NE(document, nullptr);
        result = app.PrintImage();
        status = GetSaveStatus();
        ExpectOutputKept(document, m_dir.path());
    };
    Run();
    EXPECT_TRUE(emptyBatchSaves);
    EXPECT_EQ(kSaveFailed, emptyStatus);
    EXPECT_EQ(kSaveFailed, result);
    EXPECT_EQ(kSaveFailed, status);
    EXPECT_EQ(0, CountFiles(m_tmp, "mn"));
    EXPECT_EQ(0, CountFiles(m_tmp, "quormel-print"));
}

// The callback takes the printer's resolution into the document and reports the size that gives.
TEST_F(PrintPathTest, ResolutionCallbackSetsTheResolutionAndReportsTheSize)
{
    struct Seen {
        int width = 0, height = 0;
        double resolution = 0;
        bool modified = false;
    } seen;
    s_whileShown = [&](VeltraApp& app) {
        FilterDoc* document = OpenExample(app);
        ASSERT_NE(document, nullptr);
        // Two inches wide: the pixel size follows the resolution.
        document->SetValue(DimPrintWidth, UnitInch, 2.0);
        app.GetBatch()->Modify(false);
        PrintResolutionCallback(document, 150, 150, &seen.width, &seen.height);
        document->GetOutputResolution(&seen.resolution, UnitPixelsPerInch);
        seen.modified = app.GetBatch()->IsModified();
    };
    Run();
    EXPECT_EQ(150.0, seen.resolution);
    EXPECT_EQ(300, seen.width);
    EXPECT_EQ(200, seen.height);
    EXPECT_TRUE(seen.modified);
}

// "Adjust Resize Resolution" in the print dialog resizes the document to the printer's resolution
// through the application's callback; the change stays after a cancelled print.
TEST_F(PrintPathTest, AdjustingInThePrintDialogChangesTheDocument)
{
    m_printAnswer = wxID_CANCEL;
    struct Seen {
        bool warned = false, warnedAfter = true;
        IxaPoint sizeAfter;
        double resolution = 0;
        uint32_t width = 0, height = 0;
    } seen;
    m_onPrintDialog = [&](qmPrintDialog& dialog) {
        seen.warned = dialog.GetAdjustButton()->IsShown();
        testsupport::SendButtonClick(dialog.GetAdjustButton());
        seen.warnedAfter = dialog.GetAdjustButton()->IsShown();
        seen.sizeAfter = dialog.GetPageView()->GetImageSize();
    };
    s_whileShown = [&](VeltraApp& app) {
        FilterDoc* document = OpenExample(app);
        ASSERT_NE(document, nullptr);
        // Two inches wide: the pixel size follows the resolution.
        document->SetValue(DimPrintWidth, UnitInch, 2.0);
        EXPECT_EQ(kSavePrintCancelled, app.PrintImage());
        document->GetOutputResolution(&seen.resolution, UnitPixelsPerInch);
        document->GetOutputPixelSize(seen.width, seen.height);
    };
    Run();
    EXPECT_TRUE(seen.warned) << "the example's 150 pixels per inch against the printer's 600";
    EXPECT_FALSE(seen.warnedAfter);
    EXPECT_EQ(600.0, seen.resolution);
    EXPECT_EQ(1200u, seen.width);
    EXPECT_EQ(800u, seen.height);
    EXPECT_EQ(IxaPoint(1200, 800), seen.sizeAfter);
}

// The temporary TIFF for another program: laid out in the print dialog, written under a new "mn"
// name, the document's own output kept.
TEST_F(PrintPathTest, SaveTempTiffWritesATiff)
{
    wxString fileName;
    wxWindow* parent = nullptr;
    wxWindow* mainWindow = nullptr;
    bool saved = false;
    s_whileShown = [&](VeltraApp& app) {
        FilterDoc* document = OpenExample(app);
        ASSERT_NE(document, nullptr);
        saved = app.SaveTempTiff(fileName, parent);
        mainWindow = app.GetMainWindow();
        ExpectOutputKept(document, m_dir.path());
    };
    Run();
    ASSERT_TRUE(saved);
    EXPECT_EQ(1, m_printDialogs);
    EXPECT_EQ(mainWindow, parent);
    const std::string path = fileName.utf8_string();
    EXPECT_EQ(0u, std::filesystem::path(path).filename().string().rfind("mn", 0));
    const testsupport::ToolResult identify = RunTool({"identify", "-format", "%m %w %h", path});
    EXPECT_EQ("TIFF 600 400", identify.out) << "the example at its own size";
    std::filesystem::remove(path);
}

// The export run's OK: the file chosen in the Save As dialog holds what the job runner writes from the
// same pixels with the same settings, and the host's Exif, IPTC and XMP blocks and its profile.
class ExportSaveTest : public ApplicationRunTest {
protected:
    // An RGB profile unlike sRGB, so that a profile made up on the way would show.
    static std::vector<uint8_t> MakeProfile()
    {
        const cmsCIExyY white{0.3457, 0.3585, 1.0};
        const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(gamma);
        cmsUInt32Number size = 0;
        std::vector<uint8_t> bytes;
        if (profile && cmsSaveProfileToMem(profile, nullptr, &size)) {
            bytes.resize(size);
            cmsSaveProfileToMem(profile, bytes.data(), &size);
        }
        if (profile)
            cmsCloseProfile(profile);
        return bytes;
    }

    // A photograph-like document of that depth with the host's metadata blocks and profile.
    void MakeHostDocument(const std::string& source, int depth = 8)
    {
        ASSERT_EQ(RunTool({"/usr/bin/convert", "-size", "64x48", "-seed", "7", "plasma:", "-depth",
                           std::to_string(depth), (depth == 16 ? "PNG48:" : "PNG24:") + source})
                      .exitCode,
                  0);
        const std::string folder = std::filesystem::path(source).parent_path().string();
        std::ofstream(folder + "/document.txt")
            << "name \"Poster\"\nsize 64 48\nmode rgb\ndepth " << depth << "\nresolution 150\nbackground yes\n"
            << "layer name=\"Background\" pixels=" << std::filesystem::path(source).filename().string() << "\n";
        std::string error;
        ASSERT_TRUE(simhost::LoadDocument(folder + "/document.txt", m_hostDocument, error)) << error;
        m_profile = MakeProfile();
        ASSERT_FALSE(m_profile.empty());
        m_hostDocument.iccProfile = m_profile;
        ASSERT_TRUE(PutHostMetadataBlocks(m_hostDocument));
    }

    simhost::SimDocument m_hostDocument;
    std::vector<uint8_t> m_profile;
};

// The job runner on `source` with the settings of a job line, writing `output`.
testsupport::ToolResult RunJobLike(const wxString& commandLine, const std::string& source, const std::string& output)
{
    std::vector<wxString> words;
    EXPECT_TRUE(SplitJobCommandLine(commandLine, words)) << commandLine;
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&1 </dev/null", MAGNORA_JOB_TOOL};
    for (size_t i = 0; i < words.size(); ++i) {
        argv.push_back(words[i].utf8_string());
        // The host image's place in the line takes the file the host's pixels came from.
        if (words[i] == "-i" && i + 1 < words.size())
            argv.push_back(source), ++i;
    }
    argv.insert(argv.end(), {"-o", output});
    return RunTool(argv);
}

// A picture decoded by ImageMagick as binary PPM, or by djpeg for a JPEG file, so that both files of a
// comparison go through the same decoder.
std::string DecodedPixels(const std::string& path, bool jpeg)
{
    const testsupport::ToolResult decoded =
        jpeg ? RunTool({"djpeg", "-pnm", path}) : RunTool({"/usr/bin/convert", path, "-depth", "8", "ppm:-"});
    EXPECT_EQ(decoded.exitCode, 0) << path;
    return decoded.out;
}

TEST_F(ExportSaveTest, OkSavesTheJobRunnersPixelsWithTheHostsMetadataAndProfile)
{
    for (const char* tool : {"exiv2", "djpeg", "compare"})
        if (!testsupport::HaveTool(tool))
            GTEST_SKIP() << tool << " missing";
    RecordModuleHandle(nullptr);
    testsupport::TempDir dir;
    const struct {
        const char* format;
        bool jpeg;
        int depth;
    } cases[] = {{"tif", false, 8}, {"jpg", true, 8}, {"tif", false, 16}};
    for (const auto& c : cases) {
        const std::string name = std::string(c.format) + std::to_string(c.depth);
        SCOPED_TRACE(name);
        const std::string source = dir.File("source" + name + ".png");
        MakeHostDocument(source, c.depth);
        if (HasFatalFailure())
            return;
        const std::string saved = dir.File("saved" + name + "." + c.format);
        const std::string byJob = dir.File("job" + name + "." + c.format);
        wxString commandLine;
        int fileDialogs = 0, saveDialogs = 0;
        wxString doneLabel;
        std::vector<wxString> messages;
        m_otherDialogs = [&](wxDialog* dialog) -> int {
            if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
                ++fileDialogs;
                files->SetPath(wxString::FromUTF8(saved));
                files->SetFilterIndex(GetWritableIndex(c.format));
                return wxID_OK;
            }
            // The save's progress runs for real; once the file is written the user presses "Done".
            if (auto* progress = dynamic_cast<SaveDialog*>(dialog)) {
                ++saveDialogs;
                testsupport::RunWhenShown(progress, [progress, &doneLabel] {
                    wxButton* button = progress->GetAbortButton();
                    EXPECT_TRUE(testsupport::PumpUntil(
                        [button] { return button->GetLabelText() == "Done" || button->GetLabelText() == "Close"; }));
                    doneLabel = button->GetLabelText();
                    testsupport::SendButtonClick(button);
                });
                return wxID_NONE;
            }
            if (auto* message = dynamic_cast<wxMessageDialogBase*>(dialog))
                messages.push_back(message->GetMessage());
            // The save options as they stand; the update question declined.
            return wxID_OK;
        };
        s_whileShown = [&](VeltraApp& app) {
            FilterDoc* document = app.GetOnlyBatchDoc();
            ASSERT_NE(document, nullptr);
            document->SetMethodByIndex(FindMethodIndex("lanczos"));
            // Without sharpening, which would make the 16-bit host's rounding larger.
            ASSERT_NE(document->GetMethod(), nullptr);
            EXPECT_TRUE(document->GetMethod()->SetSettingsFromText("-nousm"));
            document->SetSizeMode(AspectWidthDrives);
            document->SetWidth(UnitPixelPercent, 200);
            commandLine = document->ToCommandLine();
            auto* ok = dynamic_cast<wxButton*>(app.GetMainFrame()->FindWindow(wxID_OK));
            ASSERT_NE(ok, nullptr);
            testsupport::SendButtonClick(ok);
        };
        simhost::SimHost host(simhost::SimOptions(), m_hostDocument);
        EXPECT_EQ(ExportStart(host, "Poster"), 0);
        EXPECT_TRUE(host.Leftovers().empty());
        EXPECT_EQ(fileDialogs, 1);
        EXPECT_EQ(saveDialogs, 1);
        EXPECT_EQ(doneLabel, "Done");
        EXPECT_TRUE(messages.empty()) << messages.front();
        ASSERT_TRUE(std::filesystem::exists(saved));

        const testsupport::ToolResult job = RunJobLike(commandLine, source, byJob);
        ASSERT_EQ(job.exitCode, 0) << commandLine << "\n" << job.out;
        EXPECT_EQ(RunTool({"identify", "-format", "%w %h", saved}).out, "128 96");
        EXPECT_EQ(RunTool({"identify", "-format", "%w %h", byJob}).out, "128 96");
        if (c.depth == 8) {
            const std::string ours = DecodedPixels(saved, c.jpeg);
            const std::string theirs = DecodedPixels(byJob, c.jpeg);
            EXPECT_FALSE(ours.empty());
            EXPECT_TRUE(ours == theirs) << "the saved pixels differ from the job runner's: " << commandLine;
        } else {
            // The host holds 16-bit samples in 15 bits: within 2 levels of the file's 16.
            EXPECT_EQ(RunTool({"identify", "-format", "%z", saved}).out, "16");
            const testsupport::ToolResult peak =
                RunTool({"sh", "-c", "compare -metric PAE \"$0\" \"$1\" null: 2>&1", saved, byJob});
            EXPECT_LE(std::stod(peak.out.empty() ? std::string("99999") : peak.out), 2.0) << peak.out;
        }

        const testsupport::ToolResult tags = RunTool({"exiv2", "-pa", saved});
        for (const char* expected : {"Exif.Image.Artist", "Host Artist", "Iptc.Application2.Caption", "Host caption",
                                     "Xmp.dc.title", "Host title"})
            EXPECT_NE(tags.out.find(expected), std::string::npos) << expected << " missing:\n" << tags.out;
        const testsupport::ToolResult profile = RunTool({"/usr/bin/convert", saved, "icc:-"});
        EXPECT_EQ(profile.exitCode, 0);
        EXPECT_TRUE(profile.out == std::string(m_profile.begin(), m_profile.end()))
            << "the saved profile has " << profile.out.size() << " bytes, the host's " << m_profile.size();
        m_otherDialogs = nullptr;
        s_whileShown = nullptr;
    }
}

#ifdef MAGNORA_SAMPLES_DIR
// A picture decoded by ImageMagick as 8-bit PAM.
bool ReadPam(const std::string& path, pam::Image& image)
{
    const testsupport::ToolResult decoded = RunTool({"/usr/bin/convert", path, "-depth", "8", "pam:-"});
    std::string error;
    return decoded.exitCode == 0 && pam::Parse(decoded.out, image, error);
}

// The desktop program's way in: the user's own photograph read by the product's codecs into the host's
// document, with the file's pixels, resolution and profile. The main window's preview at 100% of a
// picture in sRGB shows what the job runner writes with the same settings, and OK saves the job
// runner's pixels with the picture's resolution and profile.
TEST_F(ExportSaveTest, TheUsersPictureIsPreviewedAndSavedAsTheJobRunnerDoes)
{
    RecordModuleHandle(nullptr);
    testsupport::TempDir dir;
    const std::string sample = std::string(MAGNORA_SAMPLES_DIR) + "/astronaut.png";
    // A JPEG of it at another resolution, with a profile unlike the PNG's.
    const std::string jpeg = dir.File("astronaut photo.jpg");
    {
        const std::vector<uint8_t> profile = MakeProfile();
        std::ofstream(dir.File("other.icc"), std::ios::binary)
            .write(reinterpret_cast<const char*>(profile.data()), std::streamsize(profile.size()));
        ASSERT_EQ(RunTool({"/usr/bin/convert", sample, "-strip", "-profile", dir.File("other.icc"), "-units",
                           "PixelsPerInch", "-density", "240", "-quality", "92", jpeg})
                      .exitCode,
                  0);
    }
    const struct {
        const char* what;
        std::string picture;
        const char* format;
        double resolution;  // pixels per inch, as the file holds it
        bool previewed;     // the preview is compared: the picture's profile is sRGB, as the screen's
    } cases[] = {{"the PNG sample saved as TIFF", sample, "tif", 300.0, true},
                 {"a JPEG saved as JPEG", jpeg, "jpg", 240.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simhost::SimDocument document;
        std::string error;
        RegisterImageCodecs();
        const bool read = ReadPictureDocument(c.picture, document, error);
        UnregisterCodecs();
        ASSERT_TRUE(read) << error;

        // The document is the file as ImageMagick reads it: size, pixels, resolution and profile.
        pam::Image source;
        ASSERT_TRUE(ReadPam(c.picture, source));
        ASSERT_EQ(document.width, source.width);
        ASSERT_EQ(document.height, source.height);
        EXPECT_EQ(document.mode, "rgb");
        EXPECT_NEAR(document.resolution, c.resolution, 0.01);
        // exiv2 hands out an embedded profile as it is stored (ImageMagick drops a PNG's sRGB one).
        const testsupport::ToolResult profile = RunTool({"exiv2", "-pC", c.picture});
        ASSERT_EQ(profile.exitCode, 0);
        ASSERT_FALSE(profile.out.empty());
        EXPECT_TRUE(std::string(document.iccProfile.begin(), document.iccProfile.end()) == profile.out)
            << "the document's profile has " << document.iccProfile.size() << " bytes, the file's " << profile.out.size();
        ASSERT_EQ(document.layers.size(), 1u);
        const std::vector<uint16_t>& pixels = document.layers[0].pixels;
        ASSERT_EQ(pixels.size(), size_t(source.width) * source.height * 4);
        int worstSource = 0;
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    worstSource = std::max(worstSource,
                                           std::abs(int(pixels[(size_t(y) * source.width + x) * 4 + ch] / 257) -
                                                    int(source.Sample(x, y, ch))));
        EXPECT_EQ(worstSource, 0) << "the document's pixels are not the picture's";

        const std::string saved = dir.File(std::string("saved.") + c.format);
        wxString commandLine;
        int worstPreview = 256, compared = 0;
        std::string worstAt;
        pam::Image shownByJob;
        m_otherDialogs = [&](wxDialog* dialog) -> int {
            if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
                files->SetPath(wxString::FromUTF8(saved));
                files->SetFilterIndex(GetWritableIndex(c.format));
                return wxID_OK;
            }
            if (auto* progress = dynamic_cast<SaveDialog*>(dialog)) {
                testsupport::RunWhenShown(progress, [progress] {
                    wxButton* button = progress->GetAbortButton();
                    EXPECT_TRUE(testsupport::PumpUntil(
                        [button] { return button->GetLabelText() == "Done" || button->GetLabelText() == "Close"; },
                        60000));
                    testsupport::SendButtonClick(button);
                });
                return wxID_NONE;
            }
            return wxID_OK;
        };
        s_whileShown = [&](VeltraApp& app) {
            FilterDoc* filterDoc = app.GetOnlyBatchDoc();
            ASSERT_NE(filterDoc, nullptr);
            // The main window with the user's picture as the desktop program opens it, before any edit.
            if (c.previewed) {
                mnImageNavigator* navigator = app.GetMainFrame()->GetNavigator();
                navigator->RenderNow();
                EXPECT_TRUE(testsupport::PumpUntil(
                    [&] { return navigator->GetRenderStatus() == kNavRenderIdle && !navigator->IsRenderPending(); },
                    120000));
                for (auto* preview : navigator->GetPreviewWindows()) {
                    const int painted = preview->GetPaintCount();
                    preview->Refresh(false);
                    testsupport::PumpUntil([&] { return preview->GetPaintCount() > painted; });
                }
                EXPECT_TRUE(testsupport::SaveScreenshot(app.GetMainFrame(), "main-window-picture"));
            }
            filterDoc->SetMethodByIndex(FindMethodIndex("lanczos"));
            ASSERT_NE(filterDoc->GetMethod(), nullptr);
            EXPECT_TRUE(filterDoc->GetMethod()->SetSettingsFromText("-nousm"));
            filterDoc->SetSizeMode(AspectWidthDrives);
            filterDoc->SetWidth(UnitPixelPercent, 150);
            commandLine = filterDoc->ToCommandLine();
            // The window's views follow the document, as they do after an edit of the user's.
            mnUpdateViewHint changed(kHintSourceChanged | kHintOutputSizeChanged | kHintMethodChanged |
                                         kHintTransformChanged,
                                     6, true);
            app.GetBatch()->UpdateAllViews(nullptr, &changed);
            testsupport::PumpPending();
            const std::string jobPng = dir.File(std::string("job-") + c.format + ".png");
            const testsupport::ToolResult job = RunJobLike(commandLine, c.picture, jobPng);
            ASSERT_EQ(job.exitCode, 0) << commandLine << "\n" << job.out;
            ASSERT_TRUE(ReadPam(jobPng, shownByJob));

            // The preview at 100%, on whole output pixels, against the job runner's file.
            MainFrame* frame = app.GetMainFrame();
            mnImageNavigator* navigator = frame->GetNavigator();
            navigator->SetZoom(1.0);
            navigator->SetCentre(0.5, 0.5);
            navigator->RenderNow();
            EXPECT_TRUE(testsupport::PumpUntil(
                [&] { return navigator->GetRenderStatus() == kNavRenderIdle && !navigator->IsRenderPending(); },
                120000));
            const IxaImage* pane = navigator->GetPaneImage(0);
            ASSERT_NE(pane, nullptr);
            const IxaRectF view = navigator->GetViewRect(NavCoordOutput);
            const IxaRectF shown = navigator->GetViewRect(NavCoordPreview);
            EXPECT_NEAR(double(view.width + 2 * view.x), double(shownByJob.width), 1.0) << "the preview is not of the output";
            const double margin = 3;
            worstPreview = 0;
            for (int py = 0; py < pane->GetHeight(); ++py)
                for (int px = 0; px < pane->GetWidth(); ++px) {
                    const double fx = view.x + (px - shown.x + 0.5), fy = view.y + (py - shown.y + 0.5);
                    if (fx < view.x + margin || fx >= view.x + view.width - margin || fy < view.y + margin ||
                        fy >= view.y + view.height - margin)
                        continue;
                    const uint32_t argb = pane->GetPixel(px, py);
                    const int ox = int(std::floor(fx)), oy = int(std::floor(fy));
                    for (int ch = 0; ch < 3; ++ch) {
                        const int difference =
                            std::abs(int((argb >> (16 - 8 * ch)) & 0xFF) - int(shownByJob.Sample(ox, oy, ch)));
                        if (difference > worstPreview)
                            worstAt = "pane " + std::to_string(px) + "," + std::to_string(py) + " output " +
                                      std::to_string(ox) + "," + std::to_string(oy);
                        worstPreview = std::max(worstPreview, difference);
                    }
                    ++compared;
                }
            auto* ok = dynamic_cast<wxButton*>(frame->FindWindow(wxID_OK));
            ASSERT_NE(ok, nullptr);
            testsupport::SendButtonClick(ok);
        };
        simhost::SimHost host(simhost::SimOptions(), document);
        EXPECT_EQ(ExportStart(host, document.name), 0);
        EXPECT_TRUE(host.Leftovers().empty());
        if (c.previewed) {
            EXPECT_GT(compared, 10000);
            EXPECT_LE(worstPreview, 2) << "the preview differs from the job runner's output most at " << worstAt;
        }
        ASSERT_TRUE(std::filesystem::exists(saved));

        const std::string byJob = dir.File(std::string("job.") + c.format);
        const testsupport::ToolResult job = RunJobLike(commandLine, c.picture, byJob);
        ASSERT_EQ(job.exitCode, 0) << commandLine << "\n" << job.out;
        const std::string size = std::to_string(source.width * 3 / 2) + " " + std::to_string(source.height * 3 / 2);
        EXPECT_EQ(RunTool({"identify", "-format", "%w %h", saved}).out, size);
        const std::string ours = DecodedPixels(saved, c.format == std::string("jpg"));
        EXPECT_FALSE(ours.empty());
        EXPECT_TRUE(ours == DecodedPixels(byJob, c.format == std::string("jpg")))
            << "the saved pixels differ from the job runner's: " << commandLine;
        for (const std::string& file : {saved, byJob}) {
            SCOPED_TRACE(file);
            const testsupport::ToolResult density =
                RunTool({"identify", "-units", "PixelsPerInch", "-format", "%x", file});
            EXPECT_NEAR(std::stod(density.out.empty() ? std::string("0") : density.out), c.resolution, 0.05)
                << density.out;
            EXPECT_TRUE(RunTool({"exiv2", "-pC", file}).out == profile.out) << "the profile was lost";
        }
        m_otherDialogs = nullptr;
        s_whileShown = nullptr;
    }
}
#endif

// What a replay applied: the job line of the document the recorded values were applied to.
bool (*s_applyRecorded)(FilterDoc&) = nullptr;
wxString s_appliedLine;
bool ApplyAndKeepLine(FilterDoc& document)
{
    const bool applied = s_applyRecorded && s_applyRecorded(document);
    s_appliedLine = applied ? document.ToCommandLine() : wxString();
    return applied;
}

// Play option 1 as the simulated host's automate command plays an action file: the file read into the
// action parameters, "Do It", the parameters written back into the file. The main window opens with
// the recorded settings; its OK runs the host job and records the window's settings into the file, and
// a silent replay of that file applies the same job line.
TEST_F(ExportSaveTest, PlayOptionOneRecordsWhatOkRanAndASilentReplayAppliesIt)
{
    testsupport::TempDir dir;
    const std::string source = dir.File("source.png");
    MakeHostDocument(source);
    if (HasFatalFailure())
        return;
    const std::string action = dir.File("action.txt");
    std::ofstream(action) << "play 1\n'Mndw' UntF '#Prc' 200\n'Mnrm' TEXT \"Lanczos\"\n'Mnms' TEXT \"-nousm\"\n";
    simhost::SimHost host(WithBridge(), m_hostDocument);
    // As the tool plays an action file.
    auto play = [this, &host, &action] {
        HostActionParameters& parameters = m_parameters;
        parameters = HostActionParameters{0, 0, nullptr};
        int playInfo = -1;
        std::string error;
        EXPECT_TRUE(simhost::ReadActionFile(action, parameters.descriptor, playInfo, error)) << error;
        if (playInfo >= 0)
            parameters.playInfo = uint32_t(playInfo);
        const HostError result = DoIt(host);
        EXPECT_TRUE(simhost::WriteActionFile(action, parameters.descriptor, playInfo, error)) << error;
        if (parameters.descriptor)
            host.Descriptors().Free(parameters.descriptor);
        parameters.descriptor = nullptr;
        return result;
    };
    int saveDialogs = 0;
    m_otherDialogs = [&saveDialogs](wxDialog* dialog) -> int {
        // The host run's progress runs for real and closes itself once every item was saved.
        if (dynamic_cast<SaveDialog*>(dialog)) {
            ++saveDialogs;
            return wxID_NONE;
        }
        if (auto* message = dynamic_cast<wxMessageDialogBase*>(dialog))
            ADD_FAILURE() << "unexpected message: " << message->GetMessage().utf8_string();
        return wxID_OK;
    };
    wxString okLine;
    s_whileShown = [&okLine](VeltraApp& app) {
        FilterDoc* document = app.GetOnlyBatchDoc();
        ASSERT_NE(document, nullptr);
        okLine = document->ToCommandLine();
        auto* ok = dynamic_cast<wxButton*>(app.GetMainFrame()->FindWindow(wxID_OK));
        ASSERT_NE(ok, nullptr);
        testsupport::SendButtonClick(ok);
    };
    EXPECT_EQ(play(), kHostNoError);
    EXPECT_EQ(m_windows, 1);
    EXPECT_EQ(saveDialogs, 1);
    EXPECT_EQ(host.Document().width, 128);
    const std::string recorded = testsupport::ReadFileBytes(action);
    EXPECT_NE(recorded.find("\nplay 1\n"), std::string::npos) << recorded;
    // The window showed the recorded width as a print width in percent, and every size the document
    // holds is recorded: the percent width comes back as that print width.
    EXPECT_NE(recorded.find("'Mnpw' TEXT \"200.0000 %\""), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("'Mnrm' TEXT \"Lanczos\""), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("--disable-unsharpmasking"), std::string::npos) << recorded;

    // The host plays the recorded action with its dialog off.
    std::string silent = recorded;
    silent.replace(silent.find("\nplay 1\n"), 8, "\nplay 0\n");
    std::ofstream(action, std::ios::trunc) << silent;
    s_whileShown = nullptr;
    s_adjustCalls = [](HostCalls& calls) {
        s_applyRecorded = calls.applyRecordedParameters;
        calls.applyRecordedParameters = ApplyAndKeepLine;
    };
    s_appliedLine.clear();
    EXPECT_EQ(play(), kHostNoError);
    EXPECT_EQ(m_windows, 1) << "a silent replay shows no main window";
    EXPECT_EQ(saveDialogs, 2);
    EXPECT_FALSE(okLine.empty());
    EXPECT_EQ(s_appliedLine.utf8_string(), okLine.utf8_string());
    EXPECT_EQ(host.Document().width, 256);
    EXPECT_TRUE(host.Leftovers().empty());
    m_otherDialogs = nullptr;
}

// A desktop without a printer queue: GTK's printing lists none (its scheduler is a socket that does not
// exist), so Ctrl+P's print goes into a PDF file. The product's print dialog comes first, laid out for
// the PostScript printer that prints, then a Save As; the PDF replaces the file the user named, one A6
// page showing the picture where it was laid out, compared with ImageMagick's own reduction of the
// picture. A cancelled Save As prints nothing. Nothing temporary stays, and GTK's printing is back.
class PdfPrintTest : public ApplicationRunTest {
protected:
    void SetUp() override
    {
        ApplicationRunTest::SetUp();
        RecordModuleHandle(nullptr);
        m_example = GetExampleImagePath();
        m_tmp = m_dir.File("tmp");
        std::filesystem::create_directories(m_tmp);
        m_tmpEnv = std::make_unique<testsupport::ScopedEnv>("TMPDIR", m_tmp);
        m_cupsEnv = std::make_unique<testsupport::ScopedEnv>("CUPS_SERVER", m_dir.File("no-scheduler.sock"));
        // The toolkit's GTK printing, as the program starts, on A6 paper.
        if (dynamic_cast<wxNativePrintFactory*>(wxPrintFactory::GetFactory())) {
            std::unique_ptr<wxObject> object(wxCreateDynamicObject("wxGtkPrintModule"));
            auto* module = dynamic_cast<wxModule*>(object.get());
            ASSERT_TRUE(module && module->Init());
        }
        ResetSharedPrintSettings();
        GetSharedPrintDialogData().GetPrintData().SetPaperId(wxPAPER_A6);
        GetSharedPrintData().SetPaperId(wxPAPER_A6);
        m_otherDialogs = [this](wxDialog* dialog) {
            if (auto* print = dynamic_cast<qmPrintDialog*>(dialog)) {
                m_order.push_back("print");
                m_pages = print->GetSummaryPages();
                m_printerResolution = GetCurrentPrinter() ? GetCurrentPrinter()->GetResolution() : IxaPoint();
                return int(wxID_OK);
            }
            if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
                m_order.push_back("save as");
                m_saveAsMessage = files->GetMessage();
                if (m_saveAsPath.empty())
                    return int(wxID_CANCEL);
                // GTK's chooser takes a path that names no file yet at once (an existing file only once it
                // has listed the folder): the older file the PDF replaces comes just after.
                std::filesystem::remove(m_saveAsPath);
                files->SetPath(wxString::FromUTF8(m_saveAsPath));
                std::ofstream(m_saveAsPath) << "an older file";
                return int(wxID_OK);
            }
            if (dynamic_cast<SaveDialog*>(dialog))
                return int(wxID_NONE);
            // The first start's question about update checks is not the print's.
            if (!dynamic_cast<qmAskUpdateDialog*>(dialog))
                m_order.push_back("other: " + std::string(dialog->GetTitle().utf8_str()));
            return int(wxID_OK);
        };
    }
    void TearDown() override
    {
        m_cupsEnv.reset();
        m_tmpEnv.reset();
        ApplicationRunTest::TearDown();
    }
    // Prints the example, two inches wide, and waits for the PDF when one was asked for.
    int PrintExample()
    {
        int result = -1;
        bool postScriptDuringDialog = false;
        s_whileShown = [&](VeltraApp& app) {
            app.OpenFile(m_example, true);
            FilterDoc* document = app.GetOnlyBatchDoc();
            ASSERT_NE(document, nullptr);
            document->SetValue(DimPrintWidth, UnitInch, 2.0);
            const std::string before = "an older file";
            result = app.PrintImage();
            postScriptDuringDialog = m_printerResolution == IxaPoint(600, 600);
            if (!m_saveAsPath.empty() && result == kSaveDone) {
                EXPECT_TRUE(testsupport::PumpUntil([&] {
                    return testsupport::ReadFileBytes(m_saveAsPath) != before && CountFiles(m_tmp, "quormel-pdf") == 0;
                }));
            }
        };
        simhost::SimHost host(simhost::SimOptions(), m_document);
        EXPECT_EQ(ExportStart(host, "Poster"), 0);
        EXPECT_TRUE(postScriptDuringDialog) << "the dialog lays the pages out for the PostScript printer";
        return result;
    }

    testsupport::TempDir m_dir;
    wxString m_example;
    std::string m_tmp, m_saveAsPath;
    std::unique_ptr<testsupport::ScopedEnv> m_tmpEnv, m_cupsEnv;
    std::vector<std::string> m_order;
    wxString m_saveAsMessage;
    int m_pages = 0;
    IxaPoint m_printerResolution;
};

TEST_F(PdfPrintTest, WithoutAPrinterQueueTheDialogThenASaveAsGiveAPdf)
{
    ASSERT_TRUE(testsupport::RequireTools({"gs", "pdfinfo", "pdftoppm", "convert", "compare"}));
    EXPECT_FALSE(HasUsablePrinterQueue());

    // A cancelled Save As prints nothing.
    EXPECT_EQ(kSavePrintCancelled, PrintExample());
    EXPECT_EQ(m_order, (std::vector<std::string>{"print", "save as"}));
    EXPECT_FALSE(IsPostScriptPrinting()) << "GTK's printing is back";

    // The PDF replaces what was there.
    m_order.clear();
    m_saveAsPath = m_dir.File("print out.pdf");
    EXPECT_EQ(kSaveDone, PrintExample());
    EXPECT_EQ(m_order, (std::vector<std::string>{"print", "save as"}));
    EXPECT_EQ(m_saveAsMessage, "Save PDF As");
    EXPECT_EQ(m_pages, 1);
    EXPECT_FALSE(IsPostScriptPrinting()) << "GTK's printing is back";
    EXPECT_EQ(CountFiles(m_tmp, "quormel"), 0);
    EXPECT_EQ(CountFiles(m_dir.path(), "print out.pdf."), 0) << "no temporary file beside the PDF";

    const testsupport::ToolResult info = testsupport::RunTool({"pdfinfo", m_saveAsPath});
    const auto value = [&info](const std::string& key) {
        const size_t at = info.out.find("\n" + key + ":");
        if (at == std::string::npos)
            return std::string();
        const size_t start = info.out.find_first_not_of(' ', at + key.size() + 2);
        return info.out.substr(start, info.out.find('\n', start) - start);
    };
    EXPECT_EQ(value("Pages"), "1") << info.out;
    // A6, 105 x 148 mm, in whole points.
    EXPECT_EQ(value("Page size"), "298 x 420 pts") << info.out;
    // The page at the printer's 600 dots per inch: the picture, 300 x 200 pixels (2 inches at the
    // example's 150 pixels per inch), printed pixel for pixel, is the only thing on the white sheet.
    const std::string page = m_dir.File("page");
    ASSERT_EQ(testsupport::RunTool({"pdftoppm", "-r", "600", "-singlefile", m_saveAsPath, page}).exitCode, 0);
    const std::string box =
        testsupport::RunTool({"convert", page + ".ppm", "-fuzz", "2%", "-trim", "-format", "%w %h %X %Y", "info:"}).out;
    int width = 0, height = 0, left = 0, top = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), "%d %d %d %d", &width, &height, &left, &top), 4) << box;
    EXPECT_NEAR(width, 300, 2);
    EXPECT_NEAR(height, 200, 2);
    const std::string geometry = "300x200+" + std::to_string(left) + "+" + std::to_string(top);
    ASSERT_EQ(testsupport::RunTool({"convert", page + ".ppm", "-crop", geometry, "+repage", page + "-picture.png"})
                  .exitCode,
              0);
    ASSERT_EQ(testsupport::RunTool({"convert", std::string(m_example.utf8_str()), "-resize", "300x200!",
                                    page + "-expected.png"})
                  .exitCode,
              0);
    // The root mean square difference, from 0 to 1: the document's own method against ImageMagick's
    // reduction, 0.054 when written; turned over, 0.38.
    const auto distance = [](const std::string& first, const std::string& second) {
        const testsupport::ToolResult compared = testsupport::RunTool(
            {"convert", first, second, "-metric", "RMSE", "-compare", "-format", "%[distortion]", "info:"});
        return compared.out.empty() ? 1.0 : std::atof(compared.out.c_str());
    };
    EXPECT_LT(distance(page + "-picture.png", page + "-expected.png"), 0.08);
    // The same picture turned over is far off: the comparison can tell.
    ASSERT_EQ(testsupport::RunTool({"convert", page + "-expected.png", "-flip", page + "-flipped.png"}).exitCode, 0);
    EXPECT_GT(distance(page + "-picture.png", page + "-flipped.png"), 0.2);
}

}  // namespace
