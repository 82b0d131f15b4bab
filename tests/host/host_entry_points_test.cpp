// The two host entries on the real main bundle, driven by the simulated host program as a host calls
// them: the About runs show the About box and touch nothing else, a "Do It" answers the host's own
// errors unchanged wherever they happen, export calls lower maxData and announce 32-bit coordinates,
// handle procedures of an unknown version stay unused, and ten calls in one process leave nothing.
// Then, in this process with the application replaced, what the history callback does with the
// published context on every path.
#include "app/host_session.h"
#include "host/automation_document.h"
#include "host/host_entry_points.h"
#include "platform/host_handles.h"
#include "platform/host_suites.h"
#include "platform/mem_handle.h"
#include "platform/simhost/sim_host.h"
#include "support/private_display.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef MAGNORA_HOST_TOOL
#error "MAGNORA_HOST_TOOL names the simulated host program"
#endif

namespace {

using testsupport::RunTool;
using testsupport::ToolResult;

constexpr int32_t kParm = int32_t(HostCode("Parm"));

// Runs the simulated host with a private home (and a private X server when windows are shown).
class HostRun {
public:
    explicit HostRun(bool display = false)
    {
        if (display && !m_display.Start())
            m_displayMissing = true;
        // These runs are about the entries: the start-up question whether to check for updates, which new
        // settings would ask at the first start, is switched off (the update check's tests show it).
        std::filesystem::create_directories(m_dir.File(".config/Quormel"));
        std::ofstream(SettingsFile()) << kQuietSettings;
        std::ofstream(m_dir.File("doc.txt")) << "name \"Poster\"\nsize 120 80\nmode rgb\nresolution 300\n"
                                                 "layer name=\"Background\" bounds=0,0,120,80\n"
                                                 "layer name=\"Title\" bounds=10,10,60,20 kind=text\n"
                                                 "channel name=\"Alpha 1\" alpha=yes\ntarget 1\n";
    }

    bool displayMissing() const { return m_displayMissing; }
    // No settings at all, as on a first start.
    void ForgetSettings() const { std::filesystem::remove_all(ConfigDir()); }
    std::string Document() const { return m_dir.File("doc.txt"); }
    std::string ConfigDir() const { return m_dir.File(".config"); }
    // Only the settings file the run started with, as it was written.
    bool SettingsAsWritten() const
    {
        const ToolResult found = RunTool({"find", ConfigDir(), "-type", "f"});
        std::ifstream in(SettingsFile());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return found.out == SettingsFile() + "\n" && text == kQuietSettings;
    }

    ToolResult Run(const std::vector<std::string>& arguments) const
    {
        // Without a server of its own the program gets no display at all.
        std::vector<std::string> argv{"env", "-u", "DISPLAY", "HOME=" + m_dir.path(), "XDG_CONFIG_HOME=" + ConfigDir(),
                                      "GDK_BACKEND=x11", "NO_AT_BRIDGE=1", "GTK_OVERLAY_SCROLLING=0",
                                      "GSETTINGS_BACKEND=memory"};
        if (!m_display.name().empty())
            argv.push_back("DISPLAY=" + m_display.name());
        argv.push_back(MAGNORA_HOST_TOOL);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunTool(argv);
    }

private:
    static constexpr const char* kQuietSettings = "CheckForUpdateReminderFreq=0\n";
    std::string SettingsFile() const { return m_dir.File(".config/Quormel/Magnora Pro 7 Preferences"); }

    testsupport::TempDir m_dir;
    testsupport::PrivateDisplay m_display;
    bool m_displayMissing = false;
};

std::vector<std::string> Lines(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line);
    }
    return lines;
}

std::string Result(int32_t value)
{
    return "result: " + std::to_string(value);
}

TEST(HostEntryRuns, AboutShowsOnlyTheAboutBoxAndAnswersZero)
{
    for (const char* command : {"about", "export-about"}) {
        SCOPED_TRACE(command);
        HostRun host(true);
        if (host.displayMissing())
            GTEST_SKIP() << "no Xvfb";
        const ToolResult run = host.Run({"--close-windows", "200", command});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(Lines(run.out, "window closed"), std::vector<std::string>{"window closed \"About Quormel Magnora Pro 7.1\""});
        EXPECT_EQ(Lines(run.out, "result:"), std::vector<std::string>{Result(0)});
        // No suite, no setting: the About run ends before the product's start-up touches anything.
        EXPECT_TRUE(Lines(run.out, "acquire").empty()) << run.out;
        EXPECT_TRUE(Lines(run.out, "leftover").empty()) << run.out;
        EXPECT_TRUE(host.SettingsAsWritten()) << "the About run wrote settings";
    }
}

// A first start that only shows the About box writes no setting, so it leaves no settings folder
// behind either, not even an empty one.
TEST(HostEntryRuns, AnAboutRunOnAFirstStartMakesNoSettingsFolder)
{
    for (const char* command : {"about", "export-about"}) {
        SCOPED_TRACE(command);
        HostRun host(true);
        ASSERT_FALSE(host.displayMissing()) << "no Xvfb";
        host.ForgetSettings();
        const ToolResult run = host.Run({"--close-windows", "200", command});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(Lines(run.out, "result:"), std::vector<std::string>{Result(0)});
        EXPECT_FALSE(std::filesystem::exists(host.ConfigDir() + "/Quormel"));
    }
}

// Every host error before the application starts comes back unchanged, leaves nothing acquired and
// starts no application (there is no display, so an application that started would fail loudly).
TEST(HostEntryRuns, HostErrorsOfADoItPassThroughUnchanged)
{
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int32_t result;
        bool historyRan;
    };
    const std::vector<Case> cases = {
        {"bridge missing", {}, simhost::kSimEventNotHandled, true},
        {"bridge refused", {"--refuse", "bridge=-33"}, -33, true},
        // Reading the document plays one select (the run's start) before the bridge's twelve tries.
        {"every bridge play cancelled", {"--bridge", "ok", "--cancel", "13"}, -128, true},
        {"history call refused", {"--refuse", "history=-25"}, -25, false},
        {"plug-in name refused", {"--refuse", "name=-30"}, -30, false},
        {"document reference refused", {"--refuse", "reference=-31"}, -31, false},
        {"document descriptor refused", {"--refuse", "get=-32"}, -32, true},
        {"UI hooks missing", {"--no-suite", kHostUIHooksSuiteName}, simhost::kSimSuiteMissing, false},
        {"control suite missing", {"--no-suite", kHostControlSuiteName}, simhost::kSimSuiteMissing, false},
        {"no basic suite", {"--no-basic-suite"}, kParm, false},
    };
    HostRun host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"automate", host.Document()});
        const ToolResult run = host.Run(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(Lines(run.out, "result:"), std::vector<std::string>{Result(c.result)}) << run.out;
        EXPECT_TRUE(Lines(run.out, "leftover").empty()) << run.out;
        EXPECT_EQ(!Lines(run.out, "history \"").empty(), c.historyRan) << run.out;
    }
}

TEST(HostEntryRuns, TwelveCancelledPlaysAreTriedBeforeTheAnswer)
{
    HostRun host;
    // The first cancel goes to the select that reading the document plays.
    const ToolResult run = host.Run({"--cancel", "12", "automate", host.Document()});
    EXPECT_EQ(Lines(run.out, "play 'slct': cancelled").size(), 1u);
    // The twelfth play reaches the host, which has no bridge.
    EXPECT_EQ(Lines(run.out, "play 'bridge': cancelled").size(), 11u);
    EXPECT_EQ(Lines(run.out, "result:"), std::vector<std::string>{Result(simhost::kSimEventNotHandled)});
}

// A silent replay in a plug-in folder without the pixel bridge: the plug-in answers, but its job could
// not start, which is a failed run (exit status 1) that says why, never one that went well.
TEST(HostEntryRuns, AReplayWithoutTheBridgeFails)
{
    HostRun host(true);
    ASSERT_FALSE(host.displayMissing());
    testsupport::TempDir plugins;
    std::filesystem::create_directories(plugins.File("Plug-ins"));
    for (const char* name : {"Magnora Automate.plugin", "Plug-ins/Magnora Pro 7.plugin", "Plug-ins/Resources"})
        std::filesystem::create_symlink(std::string(MAGNORA_PLUGINS_DIR) + "/" + name, plugins.File(name));
    const std::string action = plugins.File("replay.txt");
    std::ofstream(action) << "'Mndw' UntF '#Prc' 200\n'Mnrm' TEXT \"Lanczos\"\n";

    const ToolResult run = host.Run({"--plugins", plugins.path(), "--bridge", "plugin", "--close-windows", "500",
                                     "automate", host.Document(), "--action", action});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("play 'bridge': no bridge in " + plugins.File("Plug-ins")), std::string::npos) << run.out;
    EXPECT_EQ(Lines(run.out, "result:"), std::vector<std::string>{Result(simhost::kSimEventNotHandled)});
}

TEST(HostEntryRuns, PrepareCapsMaxData)
{
    const struct {
        const char* offered;
        const char* kept;
    } cases[] = {{"0x100000", "maxData: 524288"}, {"0x80000", "maxData: 524288"}, {"0x40000", "maxData: 262144"}};
    HostRun host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        const ToolResult run = host.Run({"prepare", "--max-data", c.offered});
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(Lines(run.out, "maxData:"), std::vector<std::string>{c.kept});
        EXPECT_EQ(Lines(run.out, "result:"), std::vector<std::string>{Result(0)});
        EXPECT_TRUE(Lines(run.out, "leftover").empty()) << run.out;
    }
}

TEST(HostEntryRuns, HandleProceduresOfAnotherVersionAreNotUsed)
{
    HostRun host;
    const ToolResult run = host.Run({"--handle-procs", "2", "prepare", "--max-data", "0x100000"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Lines(run.out, "handle").empty()) << run.out;
    EXPECT_EQ(Lines(run.out, "result:"), std::vector<std::string>{Result(0)});
    EXPECT_TRUE(Lines(run.out, "leftover").empty()) << run.out;

    const ToolResult usable = host.Run({"prepare", "--max-data", "0x100000"});
    EXPECT_FALSE(Lines(usable.out, "handle new 16").empty()) << usable.out;
}

TEST(HostEntryRuns, AFailingLockAnswersOutOfMemoryAndKeepsNoBlock)
{
    HostRun host;
    const ToolResult run = host.Run({"--handle-procs", "fail-lock", "prepare", "--max-data", "0x100000"});
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(Lines(run.out, "result:"), std::vector<std::string>{Result(-108)});
    EXPECT_FALSE(Lines(run.out, "handle dispose").empty()) << run.out;
    EXPECT_TRUE(Lines(run.out, "leftover").empty()) << run.out;
}

// Ten calls of each kind in one process: the toolkit starts and ends with every call, and with it the
// main window of every run that shows it.
TEST(HostEntryRuns, TenCallsInOneProcessLeaveNothing)
{
    const struct {
        std::vector<std::string> arguments;
        std::vector<int32_t> results;  // per call, repeated ten times
        size_t windows;
    } cases[] = {
        {{"--close-windows", "100", "about"}, {0}, 10},
        // The main window opens each time and is closed without a job.
        {{"--close-windows", "100", "--bridge", "plugin", "automate", "DOC"}, {-128}, 10},
        {{"--close-windows", "100", "export", "DOC"}, {0, 0, 0}, 10},
    };
    HostRun host(true);
    if (host.displayMissing())
        GTEST_SKIP() << "no Xvfb";
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"--repeat", "10"};
        for (const std::string& argument : c.arguments)
            arguments.push_back(argument == "DOC" ? host.Document() : argument);
        SCOPED_TRACE(c.arguments.back());
        const ToolResult run = host.Run(arguments);
        // A leak in the bundle fails the program's exit under the sanitizer.
        ASSERT_EQ(run.exitCode, 0) << run.out;
        std::vector<std::string> expected;
        for (int i = 0; i < 10; ++i) {
            for (int32_t result : c.results)
                expected.push_back(Result(result));
        }
        EXPECT_EQ(Lines(run.out, "result:"), expected);
        EXPECT_EQ(Lines(run.out, "window closed").size(), c.windows);
        EXPECT_TRUE(Lines(run.out, "leftover").empty()) << run.out;
    }
}

TEST(HostEntryRuns, ExportAnnouncesThirtyTwoBitCoordinatesAndRunsTheSequence)
{
    HostRun host(true);
    if (host.displayMissing())
        GTEST_SKIP() << "no Xvfb";
    // The start shows the main window, which the host closes as its close box would.
    const ToolResult run = host.Run({"--close-windows", "100", "export", host.Document()});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(Lines(run.out, "window closed"),
              std::vector<std::string>{"window closed \"Quormel Magnora Pro 7.1 Exporter\""});
    EXPECT_EQ(Lines(run.out, "call PluginMain"),
              (std::vector<std::string>{"call PluginMain 4", "call PluginMain 1", "call PluginMain 3"}));
    EXPECT_EQ(Lines(run.out, "plug-in uses 32-bit coordinates:"),
              std::vector<std::string>{"plug-in uses 32-bit coordinates: 1"});
    EXPECT_TRUE(Lines(run.out, "leftover").empty()) << run.out;
}

TEST(HostEntryRuns, TheLoaderBundlesReachTheMainBundle)
{
    HostRun host(true);
    if (host.displayMissing())
        GTEST_SKIP() << "no Xvfb";
    const ToolResult about = host.Run({"--entry", "loader", "--close-windows", "100", "about"});
    EXPECT_EQ(Lines(about.out, "window closed").size(), 1u) << about.out;
    EXPECT_EQ(Lines(about.out, "result:"), std::vector<std::string>{Result(0)});
    const ToolResult prepare = host.Run({"--entry", "loader", "prepare", "--max-data", "0x100000"});
    EXPECT_EQ(Lines(prepare.out, "maxData:"), std::vector<std::string>{"maxData: 524288"});
    const ToolResult automate = host.Run({"--entry", "loader", "--refuse", "name=-30", "automate", host.Document()});
    EXPECT_EQ(Lines(automate.out, "result:"), std::vector<std::string>{Result(-30)});
}

// ---- In this process, with the application replaced -------------------------------------------------

struct RunnerProbe {
    int runs = 0;
    bool published = false;
    bool automation = false;
    bool about = false;
    bool completeJob = false;
    bool fail = false;
};
RunnerProbe s_probe;

void ProbeRunner()
{
    ++s_probe.runs;
    s_probe.published = GetPublishedAutomationContext() != nullptr;
    s_probe.automation = IsAutomationSession();
    s_probe.about = IsAboutRequested();
    if (s_probe.fail)
        throw std::runtime_error("the application failed");
    if (s_probe.completeJob)
        PublishAutomationContext(nullptr);
}

class EntryInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_probe = RunnerProbe();
        SetApplicationRunner(ProbeRunner);
        simhost::ParseDocumentText("size 64 48\n", m_document, m_error);
    }
    void TearDown() override
    {
        SetApplicationRunner(nullptr);
        EXPECT_EQ(GetPublishedAutomationContext(), nullptr);
        EXPECT_EQ(AcquiredHostSuiteCount(), 0u);
    }

    HostError DoIt(simhost::SimHost& host)
    {
        HostAutomationMessage message{host.Basic(), host.PluginRef(), &m_parameters};
        return AutoPluginMain("PS Photoshop", "Do It", &message);
    }

    simhost::SimDocument m_document;
    std::string m_error;
    HostActionParameters m_parameters{0, 0, nullptr};
};

TEST_F(EntryInProcess, TheContextIsPublishedOnlyWhileTheApplicationRuns)
{
    const struct {
        const char* what;
        bool completeJob;
        bool fail;
        HostError result;
    } cases[] = {
        {"closed without the job", false, false, kHostUserCanceled},
        {"job completed", true, false, kHostNoError},
        {"application failed", false, true, kHostFailedCallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simhost::SimOptions options;
        options.bridgeInstalled = true;
        simhost::SimHost host(options, m_document);
        s_probe = RunnerProbe();
        s_probe.completeJob = c.completeJob;
        s_probe.fail = c.fail;
        EXPECT_EQ(DoIt(host), c.result);
        EXPECT_EQ(s_probe.runs, 1);
        EXPECT_TRUE(s_probe.published);
        EXPECT_TRUE(s_probe.automation);
        EXPECT_FALSE(s_probe.about);
        EXPECT_EQ(GetPublishedAutomationContext(), nullptr);
        EXPECT_TRUE(host.Leftovers().empty());
        EXPECT_EQ(host.HistorySteps(), std::vector<std::string>{"Magnora Pro 7\u2026"});
    }
}

TEST_F(EntryInProcess, ARefusedBridgeStartsNoApplication)
{
    simhost::SimOptions options;
    options.refuse["bridge"] = -33;
    simhost::SimHost host(options, m_document);
    EXPECT_EQ(DoIt(host), -33);
    EXPECT_EQ(s_probe.runs, 0);
    EXPECT_TRUE(host.Leftovers().empty());
}

TEST_F(EntryInProcess, ARefusedHistoryCallAnswersItsErrorWithoutTheCallback)
{
    simhost::SimOptions options;
    options.bridgeInstalled = true;
    options.refuse["history"] = -25;
    simhost::SimHost host(options, m_document);
    EXPECT_EQ(DoIt(host), -25);
    EXPECT_EQ(s_probe.runs, 0);
    EXPECT_TRUE(host.HistorySteps().empty());
    // The plug-in's name went back to the host all the same.
    EXPECT_TRUE(host.Leftovers().empty());
}

TEST_F(EntryInProcess, AboutRunsOnlyTheAboutRequestAndAcquiresNothing)
{
    simhost::SimHost host(simhost::SimOptions(), m_document);
    HostAutomationMessage message{host.Basic(), host.PluginRef(), nullptr};
    EXPECT_EQ(AutoPluginMain("SP Interface", "About", &message), kHostNoError);
    EXPECT_EQ(s_probe.runs, 1);
    EXPECT_TRUE(s_probe.about);
    EXPECT_FALSE(IsAboutRequested());
    EXPECT_EQ(host.CallCount("acquire"), 0);
    // Any other caller or selector does nothing at all.
    EXPECT_EQ(AutoPluginMain("SP Interface", "Do It", &message), kHostNoError);
    EXPECT_EQ(s_probe.runs, 1);
}

TEST_F(EntryInProcess, AnExportCallIsAnExportSessionOnlyWhileItRuns)
{
    simhost::SimHost host(simhost::SimOptions(), m_document);
    HostExportRecord record{};
    record.maxData = 0x100000;
    record.handleProcs = host.HandleProcs();
    record.basic = host.Basic();
    record.hostSupports32BitCoordinates = 0;
    HostHandle data = nullptr;
    int16_t result = 0;
    PluginMain(kExportStart, &record, &data, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s_probe.runs, 1);
    EXPECT_FALSE(s_probe.automation);
    EXPECT_EQ(record.pluginUsing32BitCoordinates, 0);  // the host does not support them
    EXPECT_TRUE(IsAutomationSession());
    ASSERT_NE(data, nullptr);
    host.HandleProcs()->Dispose(data);
    EXPECT_TRUE(host.Leftovers().empty());
}

TEST(HostHandles, OnlyVersionOneWithItsProceduresIsUsable)
{
    HostHandleProcs full{1, kHostHandleProcsCount, platform::NewMemHandle, platform::DisposeMemHandle,
                         platform::GetMemHandleSize, nullptr, nullptr, nullptr, nullptr, nullptr};
    full.SetSize = [](HostHandle, int32_t) { return kHostNoError; };
    const struct {
        const char* what;
        int16_t version;
        int16_t count;
        bool dropSetSize;
        bool usable;
        bool newer;
    } cases[] = {
        {"version 1", 1, 8, false, true, false},     {"too few procedures", 1, 7, false, false, false},
        {"no set-size", 1, 8, true, false, false},   {"version 2", 2, 8, false, false, true},
        {"version 0", 0, 8, false, false, false},    {"negative version", -1, 8, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostHandleProcs procs = full;
        procs.version = c.version;
        procs.count = c.count;
        if (c.dropSetSize)
            procs.SetSize = nullptr;
        bool newer = false;
        EXPECT_EQ(HostHandleProcsUsable(&procs, &newer), c.usable);
        EXPECT_EQ(newer, c.newer);
    }
    EXPECT_FALSE(HostHandleProcsUsable(nullptr));
}

TEST(HostHandles, ThePersistentBlockIsMadeOnceAndFilledAtEveryLaterCall)
{
    HostHandle data = nullptr;
    int16_t result = 5;
    int record = 0;
    PluginGlobals* first = LockPluginGlobals(&result, &record, nullptr, 16, &data);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(platform::GetMemHandleSize(data), 16);
    UnlockHostHandle(nullptr, data);
    HostHandle kept = data;
    PluginGlobals* again = LockPluginGlobals(&result, &record, nullptr, 16, &data);
    ASSERT_EQ(again, first);
    EXPECT_EQ(data, kept);
    EXPECT_EQ(again->result, &result);
    EXPECT_EQ(again->record, &record);
    EXPECT_EQ(result, 0);
    DisposeHostHandle(nullptr, data);
}

}  // namespace

namespace {

// A picture of the About box as a host shows it, for review (build/screens, or MAGNORA_SCREENS).
TEST(Screens, AboutBoxInsideAHost)
{
    HostRun host(true);
    if (host.displayMissing())
        GTEST_SKIP() << "no Xvfb";
    testsupport::TempDir dir;
    const std::string picture = dir.File("about.ppm");
    const ToolResult run = host.Run({"--close-windows", "800", "--screenshot", picture, "about"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const char* chosen = std::getenv("MAGNORA_SCREENS");
    const std::string folder = chosen && *chosen ? chosen : MAGNORA_SCREENS_DIR;
    RunTool({"mkdir", "-p", folder});
    ASSERT_EQ(RunTool({"convert", picture, folder + "/about-host.png"}).exitCode, 0);
    // ImageMagick reads it back as the dialog's size: more than a blank corner.
    const ToolResult size = RunTool({"identify", "-format", "%w %h", folder + "/about-host.png"});
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(size.out.c_str(), "%d %d", &width, &height), 2);
    EXPECT_GT(width, 200);
    EXPECT_GT(height, 200);
}

}  // namespace
