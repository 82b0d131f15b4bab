// The relaunch helper, run for real: copied into an application folder of the test's own
// (<app>/Contents/Helpers/gantry) beside a stand-in launcher <app>/AppRun that records the program
// path and the arguments it was started with.
#include "support/condition_wait.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using testsupport::RunTool;
using testsupport::TempDir;

// The test finds out what the helper did through files alone: the launcher leaves a record in the
// calls folder and Starts reads it back. Each layout has a folder of its own, so one case never
// sees the starts of another.
class GantryLayout {
public:
    // An application folder whose name holds a blank, with the helper copied in.
    GantryLayout() : m_app(m_dir.path() + "/My App"), m_helper(m_app + "/Contents/Helpers/gantry")
    {
        std::filesystem::create_directories(m_app + "/Contents/Helpers");
        // The launcher script does not make this folder, and Starts iterates it with the throwing
        // iterator, so it has to exist before either is used.
        std::filesystem::create_directories(m_dir.File("calls"));
        std::filesystem::copy_file(MAGNORA_GANTRY_TOOL, m_helper);
    }

    // The recording launcher: one file per start, "$0" and every argument, each ended by a NUL byte.
    void AddLauncher(mode_t mode = 0755)
    {
        // The script writes to a .part file and renames it to .call once complete, so a reader
        // never meets half a record. The nanosecond time and process id in the name keep two
        // starts from overwriting each other, which the check for a single start relies on.
        const std::string launcher = m_app + "/AppRun";
        testsupport::WriteFileBytes(launcher, "#!/bin/sh\n"
                                              "f=\"" + m_dir.File("calls") + "/$(date +%s%N)-$$\"\n"
                                              "{ printf '%s\\0' \"$0\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$f.part\"\n"
                                              "mv \"$f.part\" \"$f.call\"\n");
        // Set explicitly because the file's mode decides the case: 0755 can be started, 0644
        // cannot.
        chmod(launcher.c_str(), mode);
    }

    const std::string& app() const { return m_app; }
    const std::string& helper() const { return m_helper; }

    // One inner list per start, program path first. The directory order is unspecified, so with
    // several starts the lists are in no particular order.
    std::vector<std::vector<std::string>> Starts() const
    {
        std::vector<std::vector<std::string>> starts;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.File("calls"))) {
            // Skips a record that is still being written under its .part name.
            if (entry.path().extension() != ".call")
                continue;
            const std::string bytes = testsupport::ReadFileBytes(entry.path().string());
            std::vector<std::string> arguments;
            size_t start = 0;
            // Each NUL ends one text, so the bytes "A\0--lr\0" give {"A", "--lr"}, and an empty
            // argument stays as an empty string.
            for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
                arguments.push_back(bytes.substr(start, end - start));
            starts.push_back(arguments);
        }
        return starts;
    }

private:
    // Must stay the first member: the constructor builds the two paths below from it, and members
    // are initialised in order of declaration.
    TempDir m_dir;
    std::string m_app;
    std::string m_helper;
};

// The helper's exit status and what it wrote on standard error.
testsupport::ToolResult RunHelper(const std::string& helper, const std::vector<std::string>& documents)
{
    // The shell takes the helper as $0 and the documents as "$@", so blanks and quotes need no
    // escaping. Because of exec, the exit status is the helper's own, and 2>&1 puts its error text
    // into the captured output.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", helper};
    argv.insert(argv.end(), documents.begin(), documents.end());
    return RunTool(argv);
}

TEST(RelaunchHelper, StartsTheApplicationOnceWithLrAndEveryPathUnchanged)
{
    struct Case {
        const char* what;
        std::vector<std::string> documents;
    } const cases[] = {
        {"two documents with blanks and quotes",
         {"/photos/summer holiday/IMG 1.jpg", "/photos/\"quoted\" and 'single'.tif"}},
        {"a document that looks like an option, one that is not UTF-8",
         {"-rf.png", std::string("/photos/caf\xE9 \xFF\xFE.png")}},
        {"a relative path stays relative", {"picture.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GantryLayout layout;
        layout.AddLauncher();
        const testsupport::ToolResult result = RunHelper(layout.helper(), c.documents);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "");
        // The launcher's record may appear after the helper has exited, so the test waits for it.
        // The assertion also guards the at(0) below, which throws on an empty list.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !layout.Starts().empty(); }));
        std::vector<std::string> expected = {layout.app() + "/AppRun", "--lr"};
        expected.insert(expected.end(), c.documents.begin(), c.documents.end());
        EXPECT_EQ(layout.Starts().at(0), expected);
        EXPECT_TRUE(testsupport::StaysFalse([&] { return layout.Starts().size() > 1; }, 200)) << "one start only";
    }
}

TEST(RelaunchHelper, WithoutDocumentsItStartsNothing)
{
    GantryLayout layout;
    layout.AddLauncher();
    const testsupport::ToolResult result = RunHelper(layout.helper(), {});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "");
    // A wrong start could be recorded late, so a single look straight after the helper's exit
    // would prove nothing.
    EXPECT_TRUE(testsupport::StaysFalse([&] { return !layout.Starts().empty(); }, 300));
}

TEST(RelaunchHelper, ALauncherThatCannotStartIsReportedWithExitStatus1)
{
    struct Case {
        const char* what;
        bool present;
        mode_t mode;
    } const cases[] = {
        {"no launcher", false, 0},
        {"a launcher that is not executable", true, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GantryLayout layout;
        if (c.present)
            layout.AddLauncher(c.mode);
        const testsupport::ToolResult result = RunHelper(layout.helper(), {"/photos/a.png"});
        EXPECT_EQ(result.exitCode, 1);
        // Only the fixed beginning of the message is compared; what follows the last colon differs
        // between the two cases' causes.
        EXPECT_NE(result.out.find("gantry: cannot start " + layout.app() + "/AppRun: "), std::string::npos)
            << result.out;
        EXPECT_TRUE(layout.Starts().empty());
    }
}

}  // namespace
