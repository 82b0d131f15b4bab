// The product's application run by the host entries in this process, on the harness's display: the
// start-up in its order (the start list opening the host image, the tasks 100, 50 and 0 after the main
// window is shown), the titles of both sessions, the About text and the one default method, closing
// the window without a job (-128 through the host), the preview pause, opening files, and the replay
// start through its seam, with and without the recorded settings applying. The modal main window is
// closed by a modal-dialog hook once the start-up tasks ran.
#include "app/batch_document.h"
#include "app/codec_message_hooks.h"
#include "app/host_calls.h"
#include "app/host_session.h"
#include "app/startup_tasks.h"
#include "app/veltra_app.h"
#include "appframe/bundle_resources.h"
#include "documents/resize_document.h"
#include "host/host_entry_points.h"
#include "image/codec_hooks.h"
#include "navigator/mn_image_navigator.h"
#include "platform/simhost/sim_bridge.h"
#include "platform/simhost/sim_host.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/collapsible_pane.h"
#include "ui/main_frame.h"
#include "ui/main_frame_views.h"
#include "update/update_dialogs.h"
#include "printing/print_dialog.h"
#include "printing/print_preview.h"
#include "printing/printer.h"
#include "ui/save_dialog.h"

#include <gtest/gtest.h>
#include <wx/cmdline.h>
#include <wx/paper.h>
#include <wx/print.h>
#include <wx/regex.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::RunTool;

HostExportRecord* s_exportRecord = nullptr;
simhost::SimHost* s_exportHost = nullptr;
std::vector<uint8_t> s_exportData;

// What a test does inside the running application: once with the main window shown and the start-up
// tasks done (before the window is closed), and once at the start of a replay job's loop.
std::function<void(VeltraApp&)> s_whileShown;
HostCalls s_testCalls;
bool s_overrideCalls = false;

// The toolkit runs already (the harness started it): the product's application replaces the harness's
// for the call, as the toolkit's entry would make it, and the harness's comes back afterwards.
void RunProductInProcess()
{
    wxAppConsole* harness = wxApp::GetInstance();
    if (s_overrideCalls)
        SetHostCalls(s_testCalls);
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
        SetApplicationRunner(nullptr);
        EXPECT_EQ(BatchDoc::GetLiveCount(), 0);
        EXPECT_EQ(GetPublishedAutomationContext(), nullptr);
    }

    HostError DoIt(simhost::SimHost& host)
    {
        HostAutomationMessage message{host.Basic(), host.PluginRef(), &m_parameters};
        return AutoPluginMain("PS Photoshop", "Do It", &message);
    }

    // The export sequence's start on an 8-bit RGB record whose rectangles the host serves from its
    // document.
    int16_t ExportStart(simhost::SimHost& host, const std::string& name)
    {
        HostExportRecord record{};
        record.maxData = 0x80000;
        record.imageMode = 3;
        record.depth = 8;
        record.planes = 3;
        const simhost::SimDocument& document = host.Document();
        record.imageSize = HostPoint16{int16_t(document.height), int16_t(document.width)};
        record.imageSize32 = HostPoint32{document.height, document.width};
        record.hostSupports32BitCoordinates = 1;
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
        s_exportRecord = nullptr;
        s_exportHost = nullptr;
        return result;
    }

    simhost::SimDocument m_document;
    HostActionParameters m_parameters{0, 0, nullptr};
    std::unique_ptr<testsupport::ModalDialogScript> m_script;
    // Answers every dialog other than the main window when set.
    std::function<int(wxDialog*)> m_otherDialogs;
    int m_windows = 0;
    int m_updateQuestions = 0;  // answered neither Yes nor No, which declines
    wxString m_title;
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
                seen.ended = testsupport::PumpUntil([&] { return PrintEnded(seen.pagesShown); }, 30000);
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

}  // namespace
