// The simulated host itself: its document model from text (and the hostile texts it refuses), from
// image files whose size ImageMagick confirms, the action file written back as it was read, and the
// program's usage errors and exit codes.
#include "platform/simhost/sim_document.h"
#include "platform/simhost/sim_host.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

using testsupport::RunTool;
using testsupport::ToolResult;

TEST(SimulatedHost, DocumentModelsAreReadOrRefusedWithTheLine)
{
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
    ASSERT_EQ(document.layers.size(), 2u);
    EXPECT_EQ(document.layers[0].name, "Title text");
    EXPECT_EQ(document.layers[0].kind, "text");
    EXPECT_FALSE(document.layers[0].visible);
    EXPECT_TRUE(document.layers[1].vectorMask);
    // Four colour channels come first.
    ASSERT_EQ(document.channels.size(), 5u);
    EXPECT_EQ(document.channels[0].name, "Cyan");
    EXPECT_TRUE(document.channels[4].alpha);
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
        ASSERT_EQ(RunTool({"convert", "-size", "37x19", "gradient:", path}).exitCode, 0);
        const ToolResult identify = RunTool({"identify", "-format", "%w %h", path});
        ASSERT_EQ(identify.exitCode, 0);
        simhost::SimDocument document;
        std::string error;
        ASSERT_TRUE(simhost::LoadDocument(path, document, error)) << error;
        EXPECT_EQ(std::to_string(document.width) + " " + std::to_string(document.height), identify.out);
        EXPECT_EQ(document.name, name);
        EXPECT_EQ(document.layers.size(), 1u);
    }
    std::ofstream(dir.File("broken.png"), std::ios::binary) << "\x89PNG\r\n\x1a\n\0\0";
    simhost::SimDocument document;
    std::string error;
    EXPECT_FALSE(simhost::LoadDocument(dir.File("broken.png"), document, error));
    EXPECT_FALSE(simhost::LoadDocument(dir.File("missing.txt"), document, error));
}

TEST(SimulatedHost, TheActionFileIsWrittenBackAsItWasRead)
{
    testsupport::TempDir dir;
    const std::string text = "# parameters recorded by the plug-in\n"
                             "play 2\n"
                             "'Wdth' long 640\n"
                             "'Scl ' doub 1.5\n"
                             "'Ovrw' bool yes\n"
                             "'Nm  ' TEXT \"a name with blanks\"\n"
                             "'Mthd' enum 'Mthd' 'Vltr'\n"
                             "'Hght' UntF '#Pxl' 480.25\n"
                             "'Big ' comp 123456789012\n";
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
        EXPECT_EQ(RunTool({MAGNORA_HOST_TOOL, "automate", dir.File("doc.txt"), "--action", dir.File("bad.txt")}).exitCode,
                  1);
    }
}

TEST(SimulatedHost, UsageErrorsAndUnreadableInputs)
{
    testsupport::TempDir dir;
    std::ofstream(dir.File("doc.txt")) << "size 10 10\n";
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
    EXPECT_NE(help.out.find("usage: magnora [--automation] [IMAGE] [--open FILE]..."), std::string::npos) << help.out;
    EXPECT_EQ(RunTool({MAGNORA_LAUNCHER, "--bogus"}).exitCode, 2);
    EXPECT_EQ(RunTool({MAGNORA_LAUNCHER, "a.png", "b.png"}).exitCode, 2);
    // A file to open needs its name, and the names travel one a line.
    EXPECT_EQ(RunTool({MAGNORA_LAUNCHER, "a.png", "--open"}).exitCode, 2);
    EXPECT_EQ(RunTool({MAGNORA_LAUNCHER, "--open", ""}).exitCode, 2);
    EXPECT_EQ(RunTool({MAGNORA_LAUNCHER, "--open", "two\nlines.png"}).exitCode, 2);
    const ToolResult noDisplay = RunTool({"env", "-u", "DISPLAY", MAGNORA_LAUNCHER, "a.png"});
    EXPECT_EQ(noDisplay.exitCode, 1);
}
#endif

}  // namespace
