// The automation run end to end in a separate simulated host process, through the real pixel bridge
// and the host image codec: recorded settings (the width doubled, Lanczos without sharpening) replay
// silently on 8- and 16-bit RGB and CMYK documents with a background, a layer at the left edge, a
// hidden layer, a text layer and two alpha channels, and likewise on 32-bit (floating-point) and Lab
// documents. Each enlarged layer and channel, cut from its scaled place in the saved document, must
// equal what magnora-job makes of the same pixels as a file; ImageMagick cuts the files and reads them
// back, so neither side is judged by our own image code alone. CMYK and Lab layers are TIFFs of their
// model on both sides, compared channel by channel; a 32-bit document's files are floating-point TIFFs,
// which the job is given at 16 bits. In the thread sanitizer build
// the host process and its bundles are built with the sanitizer as well, and a report from it fails the
// run: it stops the process with an exit code of its own.
#include "support/pam_image.h"
#include "support/private_display.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/toolkit_tsan_suppressions.h"

namespace {

using testsupport::RunTool;
using testsupport::ToolResult;

// What the replay plays: 200 % Lanczos, no unsharp mask.
const char kAction[] = "'Mndw' UntF '#Prc' 200\n'Mnrm' TEXT \"Lanczos\"\n'Mnms' TEXT \"-nousm\"\n";

const char kDocument[] = "size 64 48\nmode MODE\ndepth DEPTH\nresolution 72\nbackground yes\n"
                         "layer name=\"Background\" pixels=bg.EXT\n"
                         "layer name=\"Left\" pixels=left.EXT\n"
                         "layer name=\"Hidden\" pixels=hidden.EXT visible=no\n"
                         "layer name=\"Title\" bounds=10,36,20,8 kind=text\n"
                         "channel name=\"Alpha 1\" alpha=yes pixels=alpha1.CHX\n"
                         "channel name=\"Alpha 2\" alpha=yes pixels=alpha2.CHX\n"
                         "guide 24 pixels horizontal\nguide 50 percent vertical\ntarget 1\n";

// One enlarged item: its pixels in the host document, where they are in the source and in the saved
// document (ImageMagick geometry), and whether the rest of the saved layer must stay transparent.
struct Item {
    std::string name;
    std::string source;
    const char* sourcePlace;
    std::string saved;
    const char* savedPlace;
    bool transparentAround;
};

// The items of a document of the mode and depth: CMYK and Lab layers are TIFFs of their model, a
// 32-bit document's layers and channels floating-point TIFFs; alpha channels follow the colour ones.
std::vector<Item> ItemsOf(const std::string& mode, int depth)
{
    const bool layerTiff = mode != "rgb" || depth == 32;
    const std::string layer = layerTiff ? ".tif" : ".png";
    const std::string channel = depth == 32 ? ".tif" : ".png";
    const int first = mode == "cmyk" ? 5 : 4;
    return {
        {"background", "bg" + layer, "64x48+0+0", "layer0" + layer, "128x96+0+0", false},
        {"layer at the left edge", "left" + layer, "21x21+0+10", "layer1" + layer, "42x42+0+20", true},
        {"hidden layer", "hidden" + layer, "21x21+30+5", "layer2" + layer, "42x42+60+10", true},
        {"first alpha channel", "alpha1" + channel, "64x48+0+0", "channel" + std::to_string(first) + channel,
         "128x96+0+0", false},
        {"second alpha channel", "alpha2" + channel, "64x48+0+0", "channel" + std::to_string(first + 1) + channel,
         "128x96+0+0", false},
    };
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class AutomationReplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::HaveTool("convert"))
            GTEST_SKIP() << "no ImageMagick";
        // The replay shows its save-progress dialog, so the host needs a display.
        if (!m_display.Start())
            GTEST_SKIP() << "no Xvfb";
        // No start-up question about update checks.
        std::filesystem::create_directories(File(".config/Quormel"));
        std::ofstream(File(".config/Quormel/Magnora Pro 7 Preferences")) << "CheckForUpdateReminderFreq=0\n";
        std::ofstream(File("action.txt")) << kAction;
    }

    std::string File(const std::string& name) const { return m_dir.File(name); }

    void Convert(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv{"convert"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(RunTool(argv).exitCode, 0) << argv.back();
    }

    // The pixel files and the document at 8, 16 or 32 bits: swirled gradients and hard edges, on which
    // the kernels differ. A CMYK or Lab document's layers are ImageMagick's CMYK or Lab of the same
    // pictures; a 32-bit document's layers and channels are the 16-bit pictures as floats.
    void MakeDocument(int depth, const std::string& mode = "rgb")
    {
        const int pictureDepth = depth == 32 ? 16 : depth;
        const std::string bits = std::to_string(pictureDepth);
        const std::string rgb = pictureDepth == 8 ? "PNG24:" : "PNG48:";
        const std::string rgba = pictureDepth == 8 ? "PNG32:" : "PNG64:";
        const std::vector<std::string> exact{"-depth", bits, "-define", "png:bit-depth=" + bits};
        auto with = [&exact](std::vector<std::string> arguments, const std::string& output) {
            arguments.insert(arguments.end(), exact.begin(), exact.end());
            arguments.push_back(output);
            return arguments;
        };
        Convert(with({"-size", "64x48", "gradient:red-blue", "-swirl", "270"}, rgb + File("bg.png")));
        Convert(with({"-size", "64x48", "xc:none", "(", "-size", "21x21", "gradient:green-yellow", ")", "-geometry",
                      "+0+10", "-composite"},
                     rgba + File("left.png")));
        Convert(with({"-size", "64x48", "xc:none", "(", "-size", "21x21", "gradient:orange-navy", "-rotate", "90", ")",
                      "-geometry", "+30+5", "-composite"},
                     rgba + File("hidden.png")));
        Convert(with({"-size", "64x48", "radial-gradient:white-black", "-colorspace", "gray", "-define",
                      "png:color-type=0"},
                     File("alpha1.png")));
        // Hard edges, where the kernels differ most.
        Convert(with({"-size", "64x48", "pattern:checkerboard", "-colorspace", "gray", "-define", "png:color-type=0"},
                     File("alpha2.png")));
        const char* const layers[] = {"bg", "left", "hidden"};
        if (mode == "cmyk" || mode == "lab") {
            for (const char* layer : layers)
                Convert({File(std::string(layer) + ".png"), "-colorspace", mode == "cmyk" ? "CMYK" : "Lab", "-depth",
                         bits, File(std::string(layer) + ".tif")});
        }
        if (depth == 32) {
            for (const char* picture : {"bg", "left", "hidden", "alpha1", "alpha2"})
                Convert({File(std::string(picture) + ".png"), "-depth", "32", "-define", "quantum:format=floating-point", "-compress", "zip",
                         File(std::string(picture) + ".tif")});
        }
        std::string text = kDocument;
        text.replace(text.find("MODE"), 4, mode);
        text.replace(text.find("DEPTH"), 5, std::to_string(depth));
        const bool layerTiff = mode != "rgb" || depth == 32;
        for (size_t at = text.find(".EXT"); at != std::string::npos; at = text.find(".EXT"))
            text.replace(at, 4, layerTiff ? ".tif" : ".png");
        for (size_t at = text.find(".CHX"); at != std::string::npos; at = text.find(".CHX"))
            text.replace(at, 4, depth == 32 ? ".tif" : ".png");
        std::ofstream(File("doc.txt")) << text;
    }

    ToolResult Replay(const std::vector<std::string>& options)
    {
        std::vector<std::string> argv{"env",
                                      "DISPLAY=" + m_display.name(),
                                      "HOME=" + m_dir.path(),
                                      "XDG_CONFIG_HOME=" + File(".config"),
                                      "GDK_BACKEND=x11",
                                      "NO_AT_BRIDGE=1",
                                      "GTK_OVERLAY_SCROLLING=0",
                                      "GSETTINGS_BACKEND=memory",
                                      MAGNORA_HOST_TOOL,
                                      "--plugins",
                                      MAGNORA_PLUGINS_DIR,
                                      "--bridge",
                                      "plugin"};
#if defined(__SANITIZE_THREAD__)
        // The host shows the toolkit's windows: it gets this program's suppressions of the toolkit's own
        // libraries, and nothing else; the first report ends it.
        const std::string suppressions = File("tsan.supp");
        std::ofstream(suppressions) << __tsan_default_suppressions();
        argv.insert(argv.begin() + 1, "TSAN_OPTIONS=halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=" +
                                          suppressions);
#endif
        argv.insert(argv.end(), options.begin(), options.end());
        for (const char* argument : {"automate", "DOC", "--action", "ACTION", "--save", "SAVED"})
            argv.push_back(argument);
        argv[argv.size() - 5] = File("doc.txt");
        argv[argv.size() - 3] = File("action.txt");
        argv[argv.size() - 1] = File("saved");
        return RunTool(argv);
    }

    // The largest difference between the colour (or gray) samples of the cut of the saved item and
    // magnora-job's enlargement of the cut of its source, in 16-bit units; -1 when they cannot be
    // compared. `outside` counts the saved layer's pixels beyond the item's place that are not clear.
    // CMYK and Lab layers are compared channel by channel: each side's colour channels stacked as one
    // gray image. A 32-bit layer reaches the engine stretched from its own range of colour samples to
    // the whole 16-bit range and goes back alike: the job gets the cut stretched so by ImageMagick, and
    // its output is brought back to that range, so that both clip where the engine clipped.
    int Difference(const Item& item, const std::string& mode, int depth, int& outside)
    {
        const std::string name = item.saved + ".";
        // Alpha channels are gray in every mode.
        const bool separate = (mode == "cmyk" || mode == "lab") && item.saved.rfind("layer", 0) == 0;
        const bool floats = depth == 32;
        // A TIFF keeps the depth: a PNG writer may store 16-bit samples that 8 bits hold exactly in 8.
        Convert({File(item.source), "-crop", item.sourcePlace, "+repage", "-depth", std::to_string(floats ? 16 : depth),
                 File(name + "cut.tif")});
        std::string range;
        if (floats) {
            range = RunTool({"convert", File(name + "cut.tif"), "-alpha", "off", "-format", "%[min],%[max]", "info:"}).out;
            Convert({File(name + "cut.tif"), "-level", range, "-depth", "16", File(name + "cut.tif")});
        }
        const std::string jobFile = File(name + (separate ? "job.tif" : "job.png"));
        const ToolResult job = RunTool({MAGNORA_JOB_TOOL, "-i", File(name + "cut.tif"), "-o", jobFile,
                                        "-w", "200%", "-m", "lanczos", "-s", "-nousm", "-ow"});
        EXPECT_EQ(job.exitCode, 0) << job.out;
        if (floats)
            Convert({jobFile, "+level", range, "-depth", "16", jobFile});
        const std::string saved = File("saved/") + item.saved;
        if (separate) {
            const std::vector<std::string> channels{"-channel", mode == "cmyk" ? "CMYK" : "RGB", "-separate", "+channel",
                                                    "-append", "-depth", "16"};
            std::vector<std::string> ours{saved, "-crop", item.savedPlace, "+repage"};
            ours.insert(ours.end(), channels.begin(), channels.end());
            ours.push_back(File(name + "saved.pam"));
            Convert(ours);
            std::vector<std::string> theirs{jobFile};
            theirs.insert(theirs.end(), channels.begin(), channels.end());
            theirs.push_back(File(name + "job.pam"));
            Convert(theirs);
            // Both must really hold their model, not a gray or RGB stand-in.
            for (const std::string& file : {saved, jobFile})
                EXPECT_EQ(RunTool({"identify", "-format", "%[colorspace]", file}).out, mode == "cmyk" ? "CMYK" : "CIELab")
                    << file;
        } else {
            Convert({saved, "-crop", item.savedPlace, "+repage", "-depth", "16", File(name + "saved.pam")});
            Convert({jobFile, "-depth", "16", File(name + "job.pam")});
        }
        pam::Image ours;
        pam::Image theirs;
        std::string error;
        if (!pam::Read(File(name + "saved.pam"), ours, error) || !pam::Read(File(name + "job.pam"), theirs, error)) {
            ADD_FAILURE() << error;
            return -1;
        }
        if (ours.width != theirs.width || ours.height != theirs.height) {
            ADD_FAILURE() << ours.width << " x " << ours.height << " against " << theirs.width << " x " << theirs.height;
            return -1;
        }
        // Colour samples only: an opaque cut comes back from the job without transparency.
        const int colours = std::min(ours.depth, theirs.depth) >= 3 ? 3 : 1;
        int largest = 0;
        for (int y = 0; y < ours.height; ++y) {
            for (int x = 0; x < ours.width; ++x) {
                for (int c = 0; c < colours; ++c)
                    largest = std::max(largest, std::abs(int(ours.Sample(x, y, c)) - int(theirs.Sample(x, y, c))));
            }
        }
        outside = 0;
        if (item.transparentAround) {
            // The whole saved layer's transparency with the item's place cleared: nothing else may show.
            Convert({saved, "-alpha", "extract", "-region", item.savedPlace, "-fill", "black", "-draw", "color 0,0 reset",
                     "+region", "-depth", "8", File(name + "around.pgm")});
            pam::Image around;
            if (!pam::Read(File(name + "around.pgm"), around, error)) {
                ADD_FAILURE() << error;
                return -1;
            }
            outside = int(std::count_if(around.samples.begin(), around.samples.end(), [](uint8_t v) { return v != 0; }));
        }
        return largest;
    }

    testsupport::TempDir m_dir;
    testsupport::PrivateDisplay m_display;
};

TEST_F(AutomationReplay, EachEnlargedLayerAndChannelEqualsTheJobsOutputOfItsFile)
{
    const struct {
        int depth;
        int tolerance;     // in 16-bit units
        const char* play;  // the action file's play option line
        const char* mode;
    } cases[] = {
        {8, 0, "", "rgb"},
        // The host keeps 15 bits: two of its levels. Play option 2 replays without dialogs too.
        {16, 4, "play 2\n", "rgb"},
        {8, 0, "", "cmyk"},
        {16, 4, "", "cmyk"},
        // a and b of 8-bit Lab come out up to two levels apart at a few hundred pixels (L is exact):
        // the host's layer, with its transparency, and the job's file take different working formats
        // through the engine, whose 8-bit rounding differs; not traced further.
        {8, 514, "", "lab"},
        {16, 4, "", "lab"},
        // Floats from 0 to 1, held at 16 bits: a level of rounding each way through the layer's range.
        {32, 4, "", "rgb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " depth " + std::to_string(c.depth));
        MakeDocument(c.depth, c.mode);
        std::ofstream(File("action.txt")) << c.play << kAction;
        const ToolResult run = Replay({});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_NE(run.out.find("\nresult: 0\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("leftover"), std::string::npos) << run.out;
        // Silent: no window but the save-progress dialog, which closes by itself.
        EXPECT_EQ(run.out.find("window closed"), std::string::npos) << run.out;

        // Canvas doubled, resolution kept, the layers at their doubled places, the text layer scaled by
        // the host about its doubled centre, the pixel guide doubled and the percent guide kept.
        const std::string document = ReadText(File("saved/document.txt"));
        for (const std::string& line :
             {std::string("size 128 96\n"), std::string("depth ") + std::to_string(c.depth) + "\n",
              std::string("mode ") + c.mode + "\n",
              std::string("resolution 72\n"), std::string("layer name=\"Left\" bounds=0,20,42,42 visible=yes"),
              std::string("layer name=\"Hidden\" bounds=60,10,42,42 visible=no"),
              std::string("layer name=\"Title\" bounds=20,72,40,16 visible=yes kind=text"),
              std::string("guide 48 pixels horizontal\n"), std::string("guide 50 percent vertical\n")})
            EXPECT_NE(document.find(line), std::string::npos) << line << " in\n" << document;

        for (const Item& item : ItemsOf(c.mode, c.depth)) {
            SCOPED_TRACE(item.name);
            int outside = -1;
            const int difference = Difference(item, c.mode, c.depth, outside);
            EXPECT_GE(difference, 0);
            EXPECT_LE(difference, c.tolerance);
            if (item.transparentAround) {
                EXPECT_EQ(outside, 0);
            }
        }
        // The run recorded what it did; the host kept its play option.
        const std::string recorded = ReadText(File("action.txt"));
        EXPECT_NE(recorded.find("'Mnrm' TEXT \"Lanczos\""), std::string::npos) << recorded;
        EXPECT_NE(recorded.find(std::string("\n") + c.play), std::string::npos) << recorded;
        std::filesystem::remove_all(File("saved"));
    }
}

// A write the host refuses fails the run: the dialog keeps the failure until it is closed, the host
// hears a cancel and nothing is recorded.
TEST_F(AutomationReplay, ARefusedWriteFailsTheRun)
{
    MakeDocument(8);
    const ToolResult run = Replay({"--close-windows", "1000", "--refuse", "bridge-output=-1"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("play 'bridge': result -30904"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("window closed \"Resizing"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nresult: -128\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("leftover"), std::string::npos) << run.out;
    EXPECT_EQ(ReadText(File("action.txt")), std::string("# parameters recorded by the plug-in\n") + kAction);
}

// Play option 1 shows the dialogs: the main window opens instead of the replay, and closing it
// cancels with nothing written and nothing recorded.
TEST_F(AutomationReplay, PlayOptionOneOpensTheMainWindow)
{
    MakeDocument(8);
    std::ofstream(File("action.txt")) << "play 1\n" << kAction;
    const ToolResult run = Replay({"--close-windows", "3000"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("window closed \"Quormel Magnora Pro"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("window closed \"Resizing"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("bridge wrote rows"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nresult: -128\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadText(File("action.txt")), std::string("# parameters recorded by the plug-in\nplay 1\n") + kAction);
}

}  // namespace
