// The simulated host itself: its document model from text (and the hostile texts it refuses), from
// image files whose size ImageMagick confirms, the action file written back as it was read, and the
// program's usage errors and exit codes.
#include "platform/simhost/sim_document.h"
#include "platform/simhost/sim_host.h"
#include "support/private_display.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace {

using testsupport::RunTool;
using testsupport::ToolResult;

// One good text is parsed and its fields compared, then a table of bad texts goes through the same
// parser. Each bad text must return false and leave a message saying what is wrong or on which
// line.
TEST(SimulatedHost, DocumentModelsAreReadOrRefusedWithTheLine)
{
    // Both variables are used again by the loop of bad texts, so the document still holds width
    // 300 from the good text then. A text without a size line must be refused all the same.
    simhost::SimDocument document;
    std::string error;
    ASSERT_TRUE(simhost::ParseDocumentText("# a poster\nname \"Big poster\"\nsize 300 200\nmode cmyk\ndepth 16\n"
                                           "resolution 240.5\nbackground no\n"
                                           "layer name=\"Title text\" bounds=1,2,30,40 visible=no kind=text mask=yes\n"
                                           "layer name=\"Photo\" bounds=0,0,300,200 vectormask=yes\n"
                                           "channel name=\"Alpha 1\" alpha=yes visible=no\ntarget 2\n",
                                           document, error))
        << error;
    EXPECT_EQ(document.name, "Big poster");
    EXPECT_EQ(document.width, 300);
    EXPECT_EQ(document.depth, 16);
    EXPECT_EQ(document.resolution, 240.5);
    EXPECT_FALSE(document.hasBackground);
    // A wrong count has to stop the test here, because the next lines index both layers.
    ASSERT_EQ(document.layers.size(), 2u);
    EXPECT_EQ(document.layers[0].name, "Title text");
    EXPECT_EQ(document.layers[0].kind, "text");
    EXPECT_FALSE(document.layers[0].visible);
    EXPECT_TRUE(document.layers[1].vectorMask);
    // Four colour channels come first.
    ASSERT_EQ(document.channels.size(), 5u);
    EXPECT_EQ(document.channels[0].name, "Cyan");
    // The cyan, magenta, yellow and black channels take indexes 0 to 3, so the text's one channel
    // line lands at 4.
    EXPECT_TRUE(document.channels[4].alpha);
    // A target is checked against the layers: 2 is accepted with two layers, while the table below
    // has 4 refused in a document without any layer line.
    EXPECT_EQ(document.target, 2);

    const struct {
        const char* text;
        const char* error;
    } hostile[] = {
        {"mode rgb\n", "the document has no size line"},
        {"size 0 10\n", "line 1"},
        {"size 10 10 10\n", "line 1"},
        {"size 999999 10\n", "line 1"},
        {"size 10 10\nmode sepia\n", "line 2"},
        {"size 10 10\nlayer bounds=1,2,3\n", "line 2"},
        {"size 10 10\nlayer kind=smart\n", "line 2"},
        {"size 10 10\nresolution 7,5\n", "line 2"},
        {"size 10 10\ntarget 4\n", "the target is not a layer"},
        {"size 10 10\nwhatever\n", "line 2"},
    };
    for (const auto& c : hostile) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(simhost::ParseDocumentText(c.text, document, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(SimulatedHost, ImageFilesGiveTheirSizeAsImageMagickReadsIt)
{
    testsupport::TempDir dir;
    for (const char* name : {"wide.png", "tall.ppm", "gray.pgm"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        // Width and height differ, so a reader that swapped them would give "19 37" instead of "37
        // 19".
        ASSERT_EQ(RunTool({"convert", "-size", "37x19", "gradient:", path}).exitCode, 0);
        const ToolResult identify = RunTool({"identify", "-format", "%w %h", path});
        ASSERT_EQ(identify.exitCode, 0);
        simhost::SimDocument document;
        std::string error;
        ASSERT_TRUE(simhost::LoadDocument(path, document, error)) << error;
        // The format given to identify has no line end, so its output can be compared as a whole
        // with the two numbers joined by a blank.
        EXPECT_EQ(std::to_string(document.width) + " " + std::to_string(document.height), identify.out);
        EXPECT_EQ(document.name, name);
        EXPECT_EQ(document.layers.size(), 1u);
    }
    // The file has a PNG's name and signature but no image header, so there is no size to read and
    // loading must fail.
    std::ofstream(dir.File("broken.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n\0\0";
    simhost::SimDocument document;
    std::string error;
    EXPECT_FALSE(simhost::LoadDocument(dir.File("broken.png"), document, error));
    EXPECT_FALSE(simhost::LoadDocument(dir.File("missing.txt"), document, error));
}

TEST(SimulatedHost, TheActionFileIsWrittenBackAsItWasRead)
{
    testsupport::TempDir dir;
    // The comparison is byte for byte, so the comment line, the order and the number formats must
    // be just what the tool writes. Blanks inside keys such as 'Scl ' count too, and 123456789012
    // does not fit in 32 bits, so it shows that a comp value keeps its full width.
    const std::string text = "# parameters recorded by the plug-in\n"
                             "play 2\n"
                             "'Wdth' long 640\n"
                             "'Scl ' doub 1.5\n"
                             "'Ovrw' bool yes\n"
                             "'Nm  ' TEXT \"a name with blanks\"\n"
                             "'Mthd' enum 'Mthd' 'Vltr'\n"
                             "'Hght' UntF '#Pxl' 480.25\n"
                             "'Big ' comp 123456789012\n";
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the tool opens it.
    std::ofstream(dir.File("action.txt")) << text;
    std::ofstream(dir.File("doc.txt")) << "size 10 10\n";
    // The bridge is refused, so the plug-in records nothing and the file must come back unchanged.
    const ToolResult run = RunTool({MAGNORA_HOST_TOOL, "--refuse", "bridge=-1", "automate", dir.File("doc.txt"),
                                    "--action", dir.File("action.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    std::ifstream written(dir.File("action.txt"));
    std::stringstream back;
    back << written.rdbuf();
    EXPECT_EQ(back.str(), text);

    // A play option outside 0..2, or after the values, is refused like any unreadable line.
    for (const char* bad : {"'Wdth' long 6,4\n", "play 3\n", "play one\n", "'Wdth' long 640\nplay 1\n", "play 1\nplay 2\n"}) {
        SCOPED_TRACE(bad);
        std::ofstream(dir.File("bad.txt")) << bad;
        // The command line itself is valid, so the code is 1 and not the 2 of a usage error. In
        // the last two texts every line is good alone; only the place or the repetition of the
        // play line makes them unreadable.
        EXPECT_EQ(RunTool({MAGNORA_HOST_TOOL, "automate", dir.File("doc.txt"), "--action", dir.File("bad.txt")}).exitCode,
                  1);
    }
}

TEST(SimulatedHost, UsageErrorsAndUnreadableInputs)
{
    testsupport::TempDir dir;
    std::ofstream(dir.File("doc.txt")) << "size 10 10\n";
    // Code 2 stands for a command line that is refused as such, 1 for a valid one whose input
    // fails. For example, --max-data -5 gives 2, but --max-data 1 with a folder that holds no
    // plug-in gives 1. The option --action, good with automate, is a usage error with about.
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {
        {{}, 2},
        {{"paint"}, 2},
        {{"about", "extra"}, 2},
        {{"automate"}, 2},
        {{"prepare"}, 2},
        {{"prepare", "--max-data", "-5"}, 2},
        {{"--repeat", "0", "about"}, 2},
        {{"--entry", "side", "about"}, 2},
        {{"--refuse", "get", "about"}, 2},
        {{"--handle-procs", "3", "about"}, 2},
        {{"--action", "x", "about"}, 2},
        {{"--bogus", "about"}, 2},
        {{"automate", dir.File("missing.txt")}, 1},
        {{"--plugins", dir.path(), "prepare", "--max-data", "1"}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{MAGNORA_HOST_TOOL};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        // The arguments are joined only for the failure message; the row without arguments shows
        // as an empty text.
        std::string shown;
        for (const std::string& a : c.arguments)
            shown += a + " ";
        EXPECT_EQ(RunTool(argv).exitCode, c.exitCode) << shown;
    }
}

#ifdef MAGNORA_LAUNCHER
// The desktop starter refuses what it cannot run before it starts the host.
TEST(MagnoraLauncher, UsageAndWhatItCannotRun)
{
    const ToolResult help = RunTool({MAGNORA_LAUNCHER, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("usage: magnora [--automation] [--host-log] [IMAGE] [--open FILE]..."), std::string::npos)
        << help.out;
    EXPECT_EQ(RunTool({MAGNORA_LAUNCHER, "--bogus"}).exitCode, 2);
    EXPECT_EQ(RunTool({MAGNORA_LAUNCHER, "a.png", "b.png"}).exitCode, 2);
    // A file to open needs its name, and the names travel one a line.
    EXPECT_EQ(RunTool({MAGNORA_LAUNCHER, "a.png", "--open"}).exitCode, 2);
    EXPECT_EQ(RunTool({MAGNORA_LAUNCHER, "--open", ""}).exitCode, 2);
    // Sent one name a line, this single name would arrive as two, "two" and "lines.png".
    EXPECT_EQ(RunTool({MAGNORA_LAUNCHER, "--open", "two\nlines.png"}).exitCode, 2);
    // The variable is removed for the child process only, so this program's own environment stays
    // as it was. The command line is valid, hence 1 and not 2.
    const ToolResult noDisplay = RunTool({"env", "-u", "DISPLAY", MAGNORA_LAUNCHER, "a.png"});
    EXPECT_EQ(noDisplay.exitCode, 1);
}

// What the starter cannot read it says in its own name, before any host runs, and leaves nothing.
TEST(MagnoraLauncher, APictureItCannotReadIsRefusedInItsOwnName)
{
    testsupport::TempDir dir;
    std::ofstream(dir.File("notes.jpg")) << "not a picture\n";
    std::ofstream(dir.File("cut.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n\0\0";
    for (const std::string& picture : {dir.File("notes.jpg"), dir.File("cut.png"), dir.File("missing.png")}) {
        SCOPED_TRACE(picture);
        // The words after the script become $0, $1 and $2, so paths with blanks need no escaping.
        // Error output is joined to the captured output, exec makes the starter's exit code the
        // one returned, and TMPDIR points into the test's folder so that leftovers can be counted
        // there.
        const ToolResult run = RunTool({"sh", "-c", "exec env TMPDIR=\"$0\" DISPLAY=:4242 \"$1\" \"$2\" 2>&1", dir.path(),
                                        MAGNORA_LAUNCHER, picture});
        EXPECT_EQ(run.exitCode, 1);
        // Searching backwards from position 0 can match only at the start, so this demands the
        // prefix on the very first line.
        EXPECT_EQ(run.out.rfind("magnora: ", 0), 0u) << run.out;
        EXPECT_NE(run.out.find(picture), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("magnora-host"), std::string::npos) << run.out;
    }
    // When nothing matches, grep -c prints 0 but exits with 1, so the output is checked and not
    // the exit code.
    EXPECT_EQ(RunTool({"sh", "-c", "ls \"$0\" | grep -c magnora-document", dir.path()}).out, "0\n");
}

#ifdef MAGNORA_SAMPLES_DIR
// A JPEG with a resolution and a profile, as the user starts the program with it: the host gets the
// picture's pixels, resolution and profile in a private folder, its call log stays off the console
// unless asked for, and the folder is gone once the program was asked to stop.
TEST(MagnoraLauncher, TheUsersPictureReachesTheHostAndNothingStaysBehind)
{
    testsupport::PrivateDisplay display;
    ASSERT_TRUE(display.Start());
    testsupport::TempDir dir;
    const std::string picture = dir.File("photo.jpg");
    ASSERT_EQ(RunTool({"/usr/bin/convert", std::string(MAGNORA_SAMPLES_DIR) + "/astronaut.png", "-units",
                       "PixelsPerInch", "-density", "240", "-quality", "90", picture})
                  .exitCode,
              0);
    std::filesystem::create_directories(dir.File("home/.config/Quormel"));
    // The script points HOME and XDG_CONFIG_HOME into this folder, so the settings must be in
    // place before the first start.
    std::ofstream(dir.File("home/.config/Quormel/Magnora Pro 7 Preferences")) << "CheckForUpdateReminderFreq=0\n";
    std::filesystem::create_directories(dir.File("tmp"));
    // The program runs until its main window is up, then is asked to stop.
    const char* script =
        "export TMPDIR=\"$0/tmp\" HOME=\"$0/home\" XDG_CONFIG_HOME=\"$0/home/.config\" DISPLAY=\"$1\"\n"
        "export GDK_BACKEND=x11 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory\n"
        "\"$2\" $3 \"$4\" >\"$0/out.txt\" 2>\"$0/err.txt\" & program=$!\n"
        "i=0; until xwininfo -root -tree | grep -q 'Exporter\"'; do\n"
        "  i=$((i+1)); [ $i -gt 3000 ] && break; kill -0 $program 2>/dev/null || break; sleep 0.1; done\n"
        "cat \"$0\"/tmp/magnora-document-*/document.txt\n"
        "kill -TERM $program; wait $program; echo \"status $?\"\n";
    // The script leaves $3 unquoted on purpose: the empty text then expands to no argument at all,
    // where a quoted one would reach the starter as an empty picture name.
    for (const char* log : {"--host-log", ""}) {
        SCOPED_TRACE(*log ? "with the host's log" : "without it");
        // The script waits for the window for at most 3000 steps of 0.1 seconds, about five
        // minutes, and stops early if the program has ended. It prints document.txt before sending
        // the signal, because the folder is removed on the way out.
        const ToolResult run = RunTool({"sh", "-c", script, dir.path(), display.name(), MAGNORA_LAUNCHER, log, picture});
        std::ifstream out(dir.File("out.txt")), err(dir.File("err.txt"));
        // The extra parentheses around the first iterator keep this from being read as a function
        // declaration.
        const std::string printed((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
        const std::string errors((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        // One search over all five lines also checks their order and that nothing stands between
        // them. The 240 is the density given to convert above.
        EXPECT_NE(run.out.find("name \"photo.jpg\"\nsize 512 512\nmode rgb\ndepth 8\nresolution 240\n"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("pixels=layer0.tif"), std::string::npos) << run.out;
        // A shell reports an end by signal as 128 plus its number; SIGTERM is 15, so 143.
        EXPECT_NE(run.out.find("status 143"), std::string::npos) << run.out << errors;
        // Comparing two truth values checks both ways: the call log must be there with the option
        // and absent without it.
        EXPECT_EQ(printed.find("call PluginMain") != std::string::npos, *log != 0) << printed;
        EXPECT_EQ(errors.find("magnora-host"), std::string::npos) << errors;
        // The script has waited for the program to end, so the count is taken after its clean-up.
        EXPECT_EQ(RunTool({"sh", "-c", "ls \"$0\" | grep -c magnora-document", dir.File("tmp")}).out, "0\n");
    }
}
#endif
#endif

}  // namespace
