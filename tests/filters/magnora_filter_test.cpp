// The magnora-filter program end to end: its scaler output judged by ImageMagick, its thread counts,
// its debugging parameters, its exit codes and what it leaves on disk when it fails or is stopped.

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "filter_tool.h"
#include "image/icc_test_profiles.h"
#include "support/condition_wait.h"
#include "support/test_support.h"

// Each test makes or converts a small picture in a temporary directory, runs the filter program on
// it, and has ImageMagick decode the result into raw samples or a line of facts. The expected
// samples come from an ImageMagick command, from the input itself, from a run at another thread
// count or from a worked value. Exit codes tell a wrong command line (2) from a run that failed or
// was stopped (1), and directory listings show which files were left. The helpers read what
// earlier steps wrote, so each test makes its input, runs the program and then samples, in that
// order.
extern char** environ;

namespace {

using testsupport::FilterToolPath;
using testsupport::RunFilterTool;
using testsupport::RunTool;
using testsupport::TempDir;

// Names come back as a set, so the order in which the directory yields them does not matter to a
// comparison. Just the two directory entries themselves are dropped: a temporary file whose name
// starts with a dot would still be listed. A folder that cannot be opened gives an empty set.
std::set<std::string> FilesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        // The entry belongs to the directory stream and may be overwritten by the next readdir, so
        // its name is copied into the set at once.
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// What ImageMagick reads from a file: its samples in the given raw layout ("rgb", "rgba") and depth,
// 16-bit samples most significant byte first.
std::string Samples(const std::string& path, const std::string& layout, int depth)
{
    // The output name becomes, for example, "rgb:-": headerless samples on standard output.
    // Without a header the byte count is width x height x channels x bytes per sample, which
    // callers use to check that they got a whole picture.
    const testsupport::ToolResult result =
        RunTool({"convert", path, "-endian", "MSB", "-depth", std::to_string(depth), layout + ":-"});
    EXPECT_EQ(result.exitCode, 0) << path;
    return result.out;
}

// The size comes first in the text, so a caller that cares about nothing else compares the
// beginning, while comparing whole strings also covers channels and depth.
std::string Identify(const std::string& path)
{
    return RunTool({"identify", "-format", "%w %h %[channels] %z", path}).out;
}

// Pictures made by ImageMagick: a seeded plasma, with a gradient alpha for the RGBA ones.
bool MakePicture(const std::string& path, int width, int height, bool alpha, int depth)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The fixed seed makes the plasma the same on each call, so a failure can be repeated with the
    // same pixels.
    std::vector<std::string> argv = {"convert", "-size", size, "-seed", "5", "plasma:fractal"};
    // The gradient has the picture's own size and its brightness becomes the alpha channel. Alpha
    // therefore varies from row to row, and a filter that lost or misplaced it would show.
    if (alpha)
        argv.insert(argv.end(), {"(", "-size", size, "gradient:", ")", "-alpha", "off", "-compose", "copy_opacity",
                                 "-composite"});
    argv.insert(argv.end(), {"-depth", std::to_string(depth)});
    // The length is tested first because the subtraction would wrap around for a name shorter than
    // four characters, and compare would then throw.
    const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
    // The prefix fixes the PNG's colour type; left to itself ImageMagick may choose a smaller one
    // that still holds the picture, such as a palette. With alpha the type is PNG64 whatever depth
    // was asked for. Other extensions get no prefix and rely on the -depth option.
    argv.push_back(png ? (alpha ? "PNG64:" : depth == 16 ? "PNG48:" : "PNG24:") + path : path);
    return RunTool(argv).exitCode == 0;
}

// GoogleTest builds a new fixture for each test, so m_dir is new as well, and the tests that
// compare whole directory listings see just their own files. A skip raised in SetUp keeps the test
// body from running.
class MagnoraFilterTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (FilterToolPath().empty())
            GTEST_SKIP() << "magnora-filter was not built with these tests";
        ASSERT_TOOLS("convert", "identify");
    }
    TempDir m_dir;
};

TEST_F(MagnoraFilterTool, EnlargesFourTimesExactlyAsImageMagickSamples)
{
    // The cases cross both container formats with and without alpha, and each layout names the
    // channels to be compared, so its length is also the channel count.
    const struct {
        const char* name;
        bool alpha;
        int depth;
        const char* layout;
    } pictures[] = {
        {"rgb8.png", false, 8, "rgb"},
        {"rgb8.tif", false, 8, "rgb"},
        {"rgba16.png", true, 16, "rgba"},
        {"rgba16.tif", true, 16, "rgba"},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        const std::string in = m_dir.File(p.name);
        ASSERT_TRUE(MakePicture(in, 37, 23, p.alpha, p.depth));
        const std::string reference = m_dir.File(std::string("reference-") + p.name);
        // Sampling copies source pixels without mixing them, which is what makes an exact
        // comparison with nearest neighbour scaling possible.
        ASSERT_EQ(RunTool({"convert", in, "-sample", "400%", reference}).exitCode, 0);
        const std::string expected = Samples(reference, p.layout, p.depth);
        // 37 x 23 at 400% is 148 x 92, so an 8-bit RGB picture has 148 x 92 x 3 = 40848 bytes and
        // a 16-bit RGBA one 108928. Checking this first keeps an empty reference from matching an
        // empty result.
        ASSERT_EQ(expected.size(), size_t(148 * 92 * std::strlen(p.layout) * (p.depth / 8)));
        for (const char* threads : {"1", "8"}) {
            SCOPED_TRACE(threads);
            const std::string out = m_dir.File(std::string("out-") + threads + "-" + p.name);
            ASSERT_EQ(RunFilterTool({"-i", in, "-o", out, "-f", "0xD008", "-w", "400%", "-t", threads}), 0);
            EXPECT_EQ(Identify(out), Identify(reference)) << "size, colour model and depth kept";
            // The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print both
            // sample buffers on failure.
            EXPECT_TRUE(Samples(out, p.layout, p.depth) == expected) << "pixels differ from ImageMagick's";
        }
    }
}

TEST_F(MagnoraFilterTool, SizesFollowTheArguments)
{
    const std::string in = m_dir.File("in.png");
    ASSERT_TRUE(MakePicture(in, 37, 23, true, 8));
    // The source is 37 x 23. A width of 74 doubles it, so the height becomes 46; 300% of the
    // height gives 69 and takes the width to 111. With both sizes given the aspect ratio is not
    // kept: 5 x 90.
    const struct {
        const char* what;
        std::vector<std::string> size;
        const char* expected;
    } cases[] = {
        {"no size: the source's", {}, "37 23"},
        {"width alone keeps the aspect", {"-w", "74"}, "74 46"},
        {"height in percent alone", {"-h", "300%"}, "111 69"},
        {"both in pixels", {"-w", "5", "-h", "90"}, "5 90"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = m_dir.File("sized.png");
        // The filter is named by its description here and by its id in the copy below, so both
        // ways of choosing it are used.
        std::vector<std::string> args = {"-i", in, "-o", out, "-f", "Nearest neighbour scaling"};
        args.insert(args.end(), c.size.begin(), c.size.end());
        ASSERT_EQ(RunFilterTool(args), 0);
        // Identify appends channels and depth after the size, so just as many characters as the
        // expected size has are compared.
        EXPECT_EQ(Identify(out).substr(0, std::strlen(c.expected)), c.expected);
    }
    // Equal sizes copy the picture.
    ASSERT_EQ(RunFilterTool({"-i", in, "-o", m_dir.File("copy.png"), "-f", "0xD008"}), 0);
    EXPECT_TRUE(Samples(m_dir.File("copy.png"), "rgba", 8) == Samples(in, "rgba", 8));
}

TEST_F(MagnoraFilterTool, AnySizeIsTheSameAtEveryThreadCount)
{
    const std::string in = m_dir.File("in.png");
    ASSERT_TRUE(MakePicture(in, 150, 97, false, 8));
    // The three sizes enlarge both ways, shrink both ways, and widen from 150 to 1000 while
    // cutting the height from 97 to 37. In each list element 1 is the width, which the trace
    // shows.
    for (const std::vector<std::string>& size :
         {std::vector<std::string>{"-w", "413", "-h", "301"}, std::vector<std::string>{"-w", "61%"},
          std::vector<std::string>{"-w", "1000", "-h", "37"}}) {
        std::string first;
        for (const char* threads : {"1", "3", "8"}) {
            SCOPED_TRACE(std::string(threads) + " threads, " + size[1]);
            const std::string out = m_dir.File(std::string("out") + threads + ".png");
            std::vector<std::string> args = {"-i", in, "-o", out, "-f", "0xD008", "-t", threads};
            args.insert(args.end(), size.begin(), size.end());
            ASSERT_EQ(RunFilterTool(args), 0);
            const std::string samples = Samples(out, "rgb", 8);
            // The one-thread run comes first and becomes the reference for the runs on three and
            // eight threads.
            if (first.empty())
                first = samples;
            EXPECT_TRUE(samples == first);
        }
    }
}

// The index counts samples, not bytes. The casts matter because char may be signed: bytes 0x40
// 0x80 give 0x4080, whereas a negative low byte would set the high bits too.
uint16_t BigEndian16(const std::string& bytes, size_t i)
{
    return uint16_t((uint8_t(bytes[2 * i]) << 8) | uint8_t(bytes[2 * i + 1]));
}

TEST_F(MagnoraFilterTool, DebugParametersShowInThePixels)
{
    const std::string in = m_dir.File("in.png");
    ASSERT_TRUE(MakePicture(in, 20, 15, true, 16));
    const std::string reference = m_dir.File("reference.png");
    ASSERT_EQ(RunTool({"convert", in, "-sample", "200%", reference}).exitCode, 0);
    // The undisturbed enlargement from ImageMagick is the base for both checks below, which
    // predict each sample of the program's output from the sample at the same place here.
    const std::string plain = Samples(reference, "rgba", 16);

    // Posterised: two bits of every 16-bit sample are left.
    const std::string posterised = m_dir.File("wintrel.png");
    ASSERT_EQ(RunFilterTool({"-i", in, "-o", posterised, "-f", "0xD008", "-w", "200%", "-p", "Wintrel=1", "-t", "1"}), 0);
    const std::string wintrel = Samples(posterised, "rgba", 16);
    ASSERT_EQ(wintrel.size(), plain.size());
    // Two bytes make one sample, hence half the byte count. A sample of 0xABCD, for example, has
    // to come out as 0x8000. Alpha samples are held to the same rule as the colours.
    for (size_t i = 0; i < plain.size() / 2; ++i)
        ASSERT_EQ(BigEndian16(wintrel, i), BigEndian16(plain, i) & 0xC000) << "sample " << i;

    // Tinted on one thread: half of every sample plus one tint byte x 128 per channel, the same
    // tint all over the picture.
    const std::string tinted = m_dir.File("tinted.png");
    ASSERT_EQ(RunFilterTool({"-i", in, "-o", tinted, "-f", "0xD008", "-w", "200%", "-p", "ShowThreads=yes", "-t", "1"}),
              0);
    const std::string shown = Samples(tinted, "rgba", 16);
    ASSERT_EQ(shown.size(), plain.size());
    // One tint for each of the channels red, green, blue and alpha; -1 marks a tint not yet seen,
    // since 0 is a possible value.
    int tint[4] = {-1, -1, -1, -1};
    for (size_t i = 0; i < plain.size() / 2; ++i) {
        // Worked example: a plain sample of 32769 halves to 16384; if 29184 is shown, the
        // difference of 12800 is 100 x 128, so the tint is 100. The largest possible sum, 32767 +
        // 255 x 128 = 65407, still fits 16 bits.
        const int half = (BigEndian16(plain, i) & 0xFFFE) >> 1;
        const int difference = BigEndian16(shown, i) - half;
        ASSERT_EQ(difference % 128, 0) << "sample " << i;
        // The sign needs its own check, because a difference of -128 also leaves no remainder when
        // divided by 128.
        ASSERT_TRUE(difference >= 0 && difference / 128 <= 255) << "sample " << i;
        // Samples are interleaved as RGBA, so the index modulo 4 is the channel. The first pixel
        // sets the four tints and each later pixel has to repeat them.
        int& t = tint[i % 4];
        if (t < 0)
            t = difference / 128;
        ASSERT_EQ(difference / 128, t) << "one tint for the whole picture, sample " << i;
    }
}

// Every filter is listed with a text of its own: where its description has no name, or shares it,
// the listing says what the filter is. Only what a user sets is listed: the switches that make threads
// and timing visible stay settable (see above) but are not offered.
TEST_F(MagnoraFilterTool, ListsEveryFilterDistinctlyWithWhatAUserSets)
{
    // The program is started through RunTool because the test needs the printed listing as well as
    // the exit code.
    const testsupport::ToolResult result = RunTool({FilterToolPath(), "-l"});
    ASSERT_EQ(result.exitCode, 0);
    std::set<std::string> texts;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // A line that starts with an id opens a filter's entry; the indented lines after it are
        // that filter's settings.
        if (line.compare(0, 2, "0x") == 0) {
            // An id such as 0xA007 takes six characters and two spaces follow, so the text starts
            // at column 8. The length is tested because substr throws when the start lies beyond
            // the end.
            const std::string text = line.size() > 8 ? line.substr(8) : std::string();
            EXPECT_FALSE(text.empty()) << line;
            EXPECT_TRUE(texts.insert(text).second) << "listed twice: " << text;
            continue;
        }
        // A setting's line begins with four spaces, its name and more spaces. Finding the pattern
        // at position 0 therefore means that the switch itself is listed, while a mention of the
        // word later in a line is allowed.
        for (const char* testSwitch : {"ShowThreads", "slow", "RandomDelays"})
            EXPECT_NE(line.find(std::string("    ") + testSwitch + " "), 0u) << line;
    }
    // Fourteen distinct texts are expected, so adding a filter to the program or removing one
    // means changing this number.
    EXPECT_EQ(texts.size(), 14u);
    // Several of these pieces run across line ends, which pins down the order too: Wintrel is
    // followed directly by sourceX, with no debugging switch between them, and destHeight is the
    // last setting before the next filter's entry.
    for (const char* expected : {"0xA004  (pass-through, moved by Xoffset and Yoffset)\n"
                                 "    Xoffset        int     default 0\n",
                                 "0xA007  Adaptive Scaling (on the processor)\n",
                                 "0xA010  Adaptive Scaling (on the OpenCL devices, on the processor without one)\n",
                                 "0xD008  Nearest neighbour scaling\n    Wintrel        bool    default 0\n"
                                 "    sourceX        double  default 0\n",
                                 "    destHeight     double  default 0\n0x101F  Skedge\n"})
        EXPECT_NE(result.out.find(expected), std::string::npos) << expected << "in\n" << result.out;
}

TEST_F(MagnoraFilterTool, UsageErrorsExitWithTwo)
{
    const std::string in = m_dir.File("in.png");
    ASSERT_TRUE(MakePicture(in, 8, 8, false, 8));
    const std::string out = m_dir.File("out.png");
    // Besides options that cannot be read, the cases include well-formed numbers that make no
    // sense for an 8 x 8 picture, such as a destination width of 0. These too have to end with 2
    // and not with the 1 of a failed run.
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"unknown filter", {"-i", in, "-o", out, "-f", "0xD999"}},
        {"unknown filter name", {"-i", in, "-o", out, "-f", "Blur everything"}},
        {"unknown parameter", {"-i", in, "-o", out, "-f", "0xD008", "-p", "sharpness=3"}},
        {"a value that is no number", {"-i", in, "-o", out, "-f", "0xD008", "-p", "slow=fast"}},
        {"missing -i", {"-o", out, "-f", "0xD008"}},
        {"missing -o", {"-i", in, "-f", "0xD008"}},
        {"a size that is no size", {"-i", in, "-o", out, "-f", "0xD008", "-w", "wide"}},
        {"negative threads", {"-i", in, "-o", out, "-f", "0xD008", "-t", "-2"}},
        {"an option that does not exist", {"-i", in, "-o", out, "-f", "0xD008", "-x"}},
        {"a source width far beyond the picture", {"-i", in, "-o", out, "-f", "0xD008", "-p", "sourceWidth=1e12"}},
        {"a destination width of 0", {"-i", in, "-o", out, "-f", "0xD008", "-p", "destWidth=0"}},
        {"rows shifted off the output", {"-i", in, "-o", out, "-f", "0xD008", "-p", "destY=3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunFilterTool(c.args), 2);
    }
    // Checked once after all the cases: if one of them had created out.png or left a temporary
    // file, the listing would show it.
    EXPECT_EQ(FilesIn(m_dir.path()), std::set<std::string>({"in.png"}));
    const testsupport::ToolResult listed = RunTool({FilterToolPath(), "-l"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_NE(listed.out.find("0xD008  Nearest neighbour scaling"), std::string::npos) << listed.out;
}

TEST_F(MagnoraFilterTool, AFailedRunLeavesNoFileAndTheTargetUntouched)
{
    const std::string target = m_dir.File("target.png");
    // The target exists beforehand with known bytes, so a run that truncated or replaced it before
    // failing would be noticed.
    testsupport::WriteFileBytes(target, "the old target");
    // The PNG case passes its length, 16, because the literal contains zero bytes that would
    // otherwise end the string. Those 16 bytes are the signature, a chunk length and the chunk
    // name, with the header's data cut off.
    const struct {
        const char* what;
        std::string content;  // empty: no input file at all
        const char* output;
    } cases[] = {
        {"not an image", "these bytes are no picture", "target.png"},
        {"truncated PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "target.png"},
        {"missing input", "", "target.png"},
        {"no encoder for the extension", "", "target.nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = m_dir.File("in.png");
        // The previous case may have left an input behind; without this the missing-input case
        // would find one.
        std::remove(in.c_str());
        // Given content is written as it stands. Without content, a different output name means
        // that the extension alone should be at fault, so a valid picture is made; otherwise there
        // is no input at all. The output is turned into a std::string so that characters are
        // compared and not pointers.
        if (!c.content.empty()) {
            testsupport::WriteFileBytes(in, c.content);
        } else if (std::string(c.output) != "target.png") {
            ASSERT_TRUE(MakePicture(in, 8, 8, false, 8));
        }
        EXPECT_EQ(RunFilterTool({"-i", in, "-o", m_dir.File(c.output), "-f", "0xD008", "-w", "200%"}), 1);
        EXPECT_EQ(testsupport::ReadFileBytes(target), "the old target");
        // The expected listing is built by the same rule that decided whether in.png exists.
        // Comparing the whole set also rules out a leftover temporary file or a target.nothing.
        std::set<std::string> expected = {"target.png"};
        if (!c.content.empty() || std::string(c.output) != "target.png")
            expected.insert("in.png");
        EXPECT_EQ(FilesIn(m_dir.path()), expected);
    }
}

TEST_F(MagnoraFilterTool, TerminationDuringARunLeavesNoFile)
{
    const std::string in = m_dir.File("tall.png");
    // 1000 rows at 400% give the 4000 output rows on which the times below are based; the width
    // stays small because the delay goes by rows.
    ASSERT_TRUE(MakePicture(in, 16, 1000, false, 8));
    const std::string out = m_dir.File("out.png");
    // 4000 slow rows take 40 seconds on one thread and 5 on eight: the signal arrives long before.
    for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const std::vector<std::string> args = {FilterToolPath(), "-i", in, "-o", out, "-f", "0xD008",
                                               "-w", "400%", "-p", "slow=10", "-t", threads};
        // The pointers refer to the strings in args, which therefore has to stay alive and
        // unchanged until the process has been spawned. The const_cast is needed just for the
        // parameter type, as posix_spawn does not modify the arguments.
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // The argument list has to end with a null pointer.
        argv.push_back(nullptr);
        pid_t pid = 0;
        // The process is spawned directly because the test needs its pid while it is still
        // running. Passing environ gives it the environment of the test.
        ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

        // The temporary file appears when the run starts writing.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return FilesIn(m_dir.path()).size() > 1; }));
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        int status = 0;
        // With WNOHANG waitpid returns 0 while the process runs and its pid once it has ended, so
        // the wait has a limit and a run that ignores the signal cannot hang the test.
        const bool ended = testsupport::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        // A process that did not stop is killed and reaped before the assertion below leaves the
        // test, so it does not go on writing into the directory.
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended) << "the run did not stop";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal instead of stopping the run";
        EXPECT_EQ(WEXITSTATUS(status), 1);
        // The second pass depends on this as well: it takes more than one file in the directory as
        // the sign that writing has begun.
        EXPECT_EQ(FilesIn(m_dir.path()), std::set<std::string>({"tall.png"}));
    }
}

TEST_F(MagnoraFilterTool, KeepsTheColourProfileAndTheMetadata)
{
    const std::string profile = m_dir.File("srgb.icc");
    // Made once: a profile's header carries the moment it was made.
    const std::string profileBytes = icctest::SrgbProfile();
    testsupport::WriteFileBytes(profile, profileBytes);
    const std::string in = m_dir.File("in.png");
    ASSERT_TRUE(MakePicture(in, 20, 12, false, 8));
    const std::string tagged = m_dir.File("tagged.png");
    ASSERT_EQ(RunTool({"convert", in, "-profile", profile, tagged}).exitCode, 0);
    // Each of these formats embeds a profile in its own way, so each is written and read back.
    for (const char* extension : {"png", "tif", "jpg"}) {
        SCOPED_TRACE(extension);
        const std::string out = m_dir.File(std::string("out.") + extension);
        ASSERT_EQ(RunFilterTool({"-i", tagged, "-o", out, "-f", "0xD008", "-w", "200%"}), 0);
        const std::string extracted = m_dir.File(std::string("out-") + extension + ".icc");
        // Converting to an .icc name writes just the embedded profile, which can then be compared
        // byte for byte with the one put in.
        ASSERT_EQ(RunTool({"convert", out, extracted}).exitCode, 0);
        EXPECT_TRUE(testsupport::ReadFileBytes(extracted) == profileBytes);
    }
    // The profile checks above do not need exiv2, so it is asked for here and not in the fixture.
    ASSERT_TOOLS("exiv2");
    const std::string photo = m_dir.File("photo.jpg");
    ASSERT_EQ(RunTool({"convert", in, photo}).exitCode, 0);
    ASSERT_EQ(RunTool({"exiv2", "-M", "set Exif.Image.Artist Tester", photo}).exitCode, 0);
    const std::string out = m_dir.File("photo-out.jpg");
    ASSERT_EQ(RunFilterTool({"-i", photo, "-o", out, "-f", "0xD008", "-w", "300%"}), 0);
    // The options select one key and print its bare value, so the output is the artist's name and
    // a line end.
    EXPECT_EQ(RunTool({"exiv2", "-g", "Exif.Image.Artist", "-Pv", out}).out, "Tester\n");
    EXPECT_EQ(Identify(out).substr(0, 5), "60 36");
}

TEST_F(MagnoraFilterTool, EnhancementFiltersRunByIdAndName)
{
    const std::string in = m_dir.File("in.png");
    ASSERT_TRUE(MakePicture(in, 40, 30, true, 16));
    const std::string source = Samples(in, "rgba", 16);
    // No size is given in these runs, so input and output samples correspond one to one and a
    // neutral setting can be checked for exact equality.
    const struct {
        const char* filter;
        const char* neutral;  // a setting that leaves every sample as it was
    } cases[] = {
        {"0xA003", "Film Grain=0"},
        {"Unsharp Masking", "radius=0"},
        {"reduce jpeg artifacts", "Amount=0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::string neutral = m_dir.File("neutral.png");
        ASSERT_EQ(RunFilterTool({"-i", in, "-o", neutral, "-f", c.filter, "-p", c.neutral}), 0);
        EXPECT_TRUE(Samples(neutral, "rgba", 16) == source);
        std::string first;
        for (const char* threads : {"1", "3", "8"}) {
            const std::string out = m_dir.File(std::string("out") + threads + ".png");
            ASSERT_EQ(RunFilterTool({"-i", in, "-o", out, "-f", c.filter, "-t", threads}), 0);
            EXPECT_EQ(Identify(out), Identify(in));
            const std::string samples = Samples(out, "rgba", 16);
            if (first.empty())
                first = samples;
            EXPECT_TRUE(samples == first) << threads << " threads";
            // Without this a filter that merely copied its input would pass the other checks,
            // since a copy has the right size and is the same at each thread count.
            EXPECT_FALSE(samples == source) << "the defaults change the picture";
        }
    }
}

// An RGB TIFF decodes with red first and a PNG with blue first, and the filters that tell colours
// apart (Veltra XL's skin tones, the enlarger's luminance, the hue of vibrance) must find red in both.
// Two skin-coloured pixels are enough to show red and blue taken for each other.
TEST_F(MagnoraFilterTool, AnRgbTiffGivesThePixelsOfTheSamePictureAsPng)
{
    // In both pixels red exceeds blue by 41 (121 against 80, 107 against 66), so exchanging the
    // two gives a clearly different, bluish colour.
    testsupport::WriteFileBytes(m_dir.File("skin.ppm"), "P3\n2 1\n255\n121 95 80 107 81 66\n");
    const struct {
        const char* what;
        std::vector<std::string> arguments;
    } runs[] = {
        {"Veltra XL with its skin filter", {"-f", "Veltra XL scaling", "-w", "4", "-h", "2"}},
        {"the processor enlarger", {"-f", "0xA007", "-w", "4", "-h", "2"}},
        {"vibrance", {"-f", "Vibrance", "-p", "Intensity=100"}},
    };
    for (const int depth : {8, 16}) {
        const std::string tiff = m_dir.File("skin.tif"), png = m_dir.File("skin.png");
        // The PNG prefix goes into the conversion target alone; the plain path is kept in png for
        // use as the filter's input.
        for (const std::string& target : {tiff, std::string(depth == 8 ? "PNG24:" : "PNG48:") + png})
            ASSERT_EQ(RunTool({"convert", m_dir.File("skin.ppm"), "-depth", std::to_string(depth), target}).exitCode,
                      0);
        for (const auto& run : runs) {
            SCOPED_TRACE(std::string(run.what) + " at " + std::to_string(depth) + " bits");
            std::string results[2];
            // Run 0 reads the TIFF and run 1 the PNG. Both write PNG, so the input format is the
            // one thing that differs.
            for (int i = 0; i < 2; ++i) {
                const std::string out = m_dir.File("out" + std::to_string(i) + ".png");
                std::vector<std::string> arguments = {"-i", i == 0 ? tiff : png, "-o", out};
                arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
                ASSERT_EQ(RunFilterTool(arguments), 0);
                results[i] = Samples(out, "rgb", 16);
            }
            // Two failed reads would compare equal, so emptiness is ruled out first.
            EXPECT_FALSE(results[0].empty());
            EXPECT_TRUE(results[0] == results[1]) << "the TIFF's pixels differ from the PNG's";
        }
    }
}

}  // namespace

// The pixel filters through the program: the blur judged by ImageMagick's Gaussian of the same sigma
// and width, the pass-through's shift by a moved viewport with the edges repeated, and exposure fixing
// of a flat gray by the value its curve and overlay give.
TEST_F(MagnoraFilterTool, PixelFiltersMatchImageMagick)
{
    const std::string in = m_dir.File("rgb16.png");
    ASSERT_TRUE(MakePicture(in, 61, 37, false, 16));
    const std::string source = Samples(in, "rgb", 16);
    ASSERT_EQ(source.size(), size_t(61 * 37 * 3 * 2));
    // Joins the two bytes as BigEndian16 does but returns int, which suits the signed differences
    // taken below.
    auto sample = [](const std::string& bytes, size_t i) {
        return int(uint8_t(bytes[2 * i])) << 8 | int(uint8_t(bytes[2 * i + 1]));
    };

    const std::string blurred = m_dir.File("blurred.png"), blurReference = m_dir.File("blur-reference.png");
    ASSERT_EQ(RunFilterTool({"-i", in, "-o", blurred, "-f", "Gaussian Blur", "-p", "Radius=2.5", "-t", "3"}), 0);
    // sigma = 2.5 / sqrt(2 sqrt(pi)), three pixels either side.
    ASSERT_EQ(RunTool({"convert", in, "-virtual-pixel", "edge", "-gaussian-blur", "3x1.3278149150339962",
                       "-depth", "16", blurReference})
                  .exitCode,
              0);
    const std::string blur = Samples(blurred, "rgb", 16), blurExpected = Samples(blurReference, "rgb", 16);
    ASSERT_EQ(blur.size(), source.size());
    ASSERT_EQ(blurExpected.size(), source.size());
    // A difference of up to 2 out of 65535 is allowed, which leaves room for rounding in two
    // separate implementations but not for another sigma or edge rule.
    for (size_t i = 0; i < source.size() / 2; ++i)
        ASSERT_LE(std::abs(sample(blur, i) - sample(blurExpected, i)), 2) << "sample " << i;
    EXPECT_NE(blur, source);

    const std::string shifted = m_dir.File("shifted.png"), shiftReference = m_dir.File("shift-reference.png");
    ASSERT_EQ(RunFilterTool({"-i", in, "-o", shifted, "-f", "0xA004", "-p", "Xoffset=5", "-t", "8"}), 0);
    // The viewport keeps the 61 x 37 size but starts at column 5, so output column 0 shows source
    // column 5, column 55 shows the last source column, 60, and columns 56 to 60 repeat it. The
    // point filter avoids interpolation, and +repage drops the offset from the canvas.
    ASSERT_EQ(RunTool({"convert", in, "-define", "distort:viewport=61x37+5+0", "-virtual-pixel", "edge", "-filter",
                       "point", "-distort", "SRT", "0", "+repage", "-depth", "16", shiftReference})
                  .exitCode,
              0);
    EXPECT_TRUE(Samples(shifted, "rgb", 16) == Samples(shiftReference, "rgb", 16)) << "the shift differs";

    // 16448 is a quarter of the range: curve value 0.5 + (63 / 127)^2 / 4 at that brightness, and the
    // overlay of a dark background doubles the product.
    const std::string gray = m_dir.File("gray.png"), fixed = m_dir.File("fixed.png");
    // A flat picture has the same brightness everywhere, so one expected value holds for each
    // sample, those at the edges included.
    ASSERT_EQ(RunTool({"convert", "-size", "40x30", "xc:#404040404040", "-depth", "16", "PNG48:" + gray}).exitCode, 0);
    ASSERT_EQ(RunFilterTool({"-i", gray, "-o", fixed, "-f", "Fix Exposure", "-t", "3"}), 0);
    const std::string fixedSamples = Samples(fixed, "rgb", 16);
    ASSERT_EQ(fixedSamples.size(), size_t(40 * 30 * 3 * 2));
    // The curve value is 0.5 + 0.24608 / 4 = 0.56152, and 2 x 16448 x 0.56152 is about 18471.7, of
    // which the whole part is expected.
    for (size_t i = 0; i < fixedSamples.size() / 2; ++i)
        ASSERT_EQ(sample(fixedSamples, i), 18471) << "sample " << i;
}
