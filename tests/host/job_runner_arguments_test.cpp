// The job runner's arguments as a shell user gives them: output names taken from the current folder,
// the input never replaced (by any path or link to it), a killed run that blocks nothing, values the
// shared reader would pass over, clamp or let another override refused by name (exit status 2), and
// messages that say what is wrong with an input or a size.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#ifndef MAGNORA_JOB_TOOL
#error "MAGNORA_JOB_TOOL names the runner program"
#endif

namespace {

using testsupport::RunTool;
using testsupport::ToolResult;

// Runs the runner in `folder` with both output streams in `out`; the arguments reach it as an array,
// through a shell that only changes folder and redirects.
ToolResult RunJobIn(const std::string& folder, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"sh", "-c", "cd \"$1\" && shift && exec \"$0\" \"$@\" 2>&1 </dev/null",
                                  MAGNORA_JOB_TOOL, folder};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunTool(argv);
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// "W H FORMAT" of a picture as ImageMagick reads it.
std::string Identify(const std::string& path)
{
    const ToolResult tool = RunTool({"identify", "-format", "%w %h %m", path});
    return tool.exitCode == 0 ? tool.out : "unreadable";
}

// A 2 x 2 BMP of 24 bits whose information header has `headerSize` bytes (its later fields zero).
std::string BmpWithHeader(uint32_t headerSize)
{
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += char((value >> (8 * i)) & 0xFF);
    };
    const uint32_t dataOffset = 14 + headerSize;
    bytes += "BM";
    put(dataOffset + 16, 4);
    put(0, 4);
    put(dataOffset, 4);
    put(headerSize, 4);
    put(2, 4);      // width
    put(2, 4);      // height
    put(1, 2);      // planes
    put(24, 2);     // bits per pixel
    put(0, 4);      // no compression
    put(16, 4);     // image bytes: two rows of 6 bytes padded to 8
    put(2835, 4);   // 72 pixels per inch
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    bytes.resize(dataOffset, '\0');
    bytes += std::string(16, '\x80');
    return bytes;
}

class JobRunnerArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TOOLS("convert", "identify");
        ASSERT_EQ(mkdir(m_dir.File("src").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(m_dir.File("work").c_str(), 0755), 0);
    }

    void Make(const std::vector<std::string>& convertArguments)
    {
        std::vector<std::string> argv{"convert"};
        argv.insert(argv.end(), convertArguments.begin(), convertArguments.end());
        ASSERT_EQ(RunTool(argv).exitCode, 0);
    }

    testsupport::ScopedConfigHome m_config;  // the runner reads the product's settings
    testsupport::TempDir m_dir;
};

// cd work; magnora-job -i ../src/cat.png -o NAME: a bare name lands in work, as in any shell program,
// and the original beside the input stays as it was, -ow or not.
TEST_F(JobRunnerArgumentsTest, OutputNamesAreTakenFromTheCurrentFolder)
{
    const std::string original = m_dir.File("src/cat.png");
    Make({"-size", "16x12", "gradient:red-blue", "PNG24:" + original});
    const std::string originalBytes = testsupport::ReadFileBytes(original);
    const std::string work = m_dir.File("work");

    const struct {
        const char* what;
        std::vector<std::string> output;  // the output options
        std::string written;              // where the output lands
    } cases[] = {
        {"the input's own name", {"-o", "cat.png", "-ow"}, work + "/cat.png"},
        {"another bare name", {"-o", "small.png"}, work + "/small.png"},
        {"a name with a folder part", {"-o", "./dot.png"}, work + "/dot.png"},
        {"a relative folder", {"-d", "out", "-o", "named.png"}, work + "/out/named.png"},
    };
    ASSERT_EQ(mkdir((work + "/out").c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments{"-i", "../src/cat.png", "-w", "200%", "-m", "nn"};
        arguments.insert(arguments.end(), c.output.begin(), c.output.end());
        const ToolResult run = RunJobIn(work, arguments);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(Identify(c.written), "32 24 PNG");
        EXPECT_TRUE(testsupport::ReadFileBytes(original) == originalBytes) << "the original is untouched";
    }
}

// Every way of naming the input as the output is refused with both paths and the way out, also with
// -ow, and the "-ow overwrites it" advice, which would destroy the input, is not given.
TEST_F(JobRunnerArgumentsTest, TheInputIsNeverReplaced)
{
    const std::string input = m_dir.File("src/in.tif");
    Make({"-size", "16x12", "gradient:red-blue", "TIFF:" + input});
    const std::string inputBytes = testsupport::ReadFileBytes(input);
    const std::string symbolic = m_dir.File("work/symbolic.tif");
    ASSERT_EQ(symlink(input.c_str(), symbolic.c_str()), 0);
    const std::string hard = m_dir.File("work/hard.tif");
    ASSERT_EQ(link(input.c_str(), hard.c_str()), 0);

    const struct {
        const char* what;
        std::vector<std::string> output;
    } cases[] = {
        {"-o the input, without -ow", {"-o", input}},
        {"-o the input, with -ow", {"-o", input, "-ow"}},
        {"-o another path to it", {"-o", m_dir.File("work/../src/in.tif"), "-ow"}},
        {"-o a symbolic link to it", {"-o", symbolic, "-ow"}},
        {"-o a hard link to it", {"-o", hard, "-ow"}},
        {"-d its own folder", {"-d", m_dir.File("src"), "-ow"}},
        {"no -o nor -d", {"-ow"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments{"-i", input, "-w", "200%", "-m", "nn"};
        arguments.insert(arguments.end(), c.output.begin(), c.output.end());
        const ToolResult run = RunJobIn(m_dir.File("work"), arguments);
        EXPECT_EQ(run.exitCode, 2) << run.out;
        EXPECT_NE(run.out.find("is the input '" + input + "'"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("choose another output with -o NAME or -d FOLDER"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("overwrites it"), std::string::npos) << run.out;
        EXPECT_TRUE(testsupport::ReadFileBytes(input) == inputBytes) << "the input is untouched";
        EXPECT_FALSE(Exists(input + ".part"));
    }
    struct stat info;
    ASSERT_EQ(lstat(symbolic.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A run killed while it writes leaves no file under the output's name, and its ".part", which no running
// job holds any more, is removed by the next run of the same output, which then needs no -ow.
TEST_F(JobRunnerArgumentsTest, AKilledRunBlocksNothing)
{
    const std::string input = m_dir.File("src/big.png");
    Make({"-size", "600x600", "-seed", "5", "plasma:", "PNG24:" + input});
    const std::string output = m_dir.File("work/big.png");
    const std::string part = output + ".part";
    // The job runs in the background until its ".part" is there, then is killed; the wait is bounded
    // only against a hang (ten minutes).
    const std::string script =
        "\"$0\" -i \"$1\" -o \"$2\" -w 800% -m lanczos >/dev/null 2>&1 </dev/null & job=$!\n"
        "n=0; while [ ! -e \"$2.part\" ] && [ $n -lt 12000 ]; do sleep 0.05; n=$((n+1)); done\n"
        "kill -KILL $job; { wait $job; } 2>/dev/null; echo $?";
    const ToolResult killed = RunTool({"sh", "-c", script, MAGNORA_JOB_TOOL, input, output});
    ASSERT_EQ(killed.out, "137\n") << "the job ended before it was killed";
    ASSERT_TRUE(Exists(part)) << "the killed run's temporary file";
    EXPECT_FALSE(Exists(output)) << "nothing holds the output's name";

    const ToolResult next = RunJobIn(m_dir.File("work"), {"-i", input, "-o", output, "-w", "200%", "-m", "nn"});
    ASSERT_EQ(next.exitCode, 0) << next.out;
    EXPECT_EQ(Identify(output), "1200 1200 PNG");
    EXPECT_FALSE(Exists(part)) << "the abandoned temporary file is gone";
}

// Values that were passed over, clamped, overridden or written under a wrong name are refused with
// exit status 2 and a message that names them; nothing is written.
TEST_F(JobRunnerArgumentsTest, SilentSubstitutionsAreRefusedByName)
{
    const std::string input = m_dir.File("src/in.png");
    Make({"-size", "40x30", "gradient:red-blue", "PNG24:" + input});
    const std::string work = m_dir.File("work");

    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* message;  // part of what the runner prints
    } cases[] = {
        {"a word for a number", {"-m", "veltramax", "-s", "-sh abc", "-o", "a.png"}, "-sh takes a number, not 'abc'"},
        {"a number with letters", {"-m", "veltramax", "-s", "-sh 12abc", "-o", "a.png"},
         "-sh takes a number, not '12abc'"},
        {"a long name with one dash", {"-m", "veltramax", "-s", "-sharpness=40", "-o", "a.png"}, "-sharpness=40"},
        {"lanczos intensity", {"-m", "lanczos", "-s", "-in abc", "-o", "a.png"}, "-in takes a number, not 'abc'"},
        {"two decimal points", {"-m", "lanczos", "-s", "-ra 2.5.5", "-o", "a.png"},
         "-ra takes a number, not '2.5.5'"},
        {"an eighth turn", {"--rotate=45", "-o", "a.png"}, "--rotate ('45') is not a multiple of 90"},
        {"a crop past the image", {"--crop=0.5;0.5;0.8;0.8", "-o", "a.png"},
         "--crop ('0.5;0.5;0.8;0.8') runs past the image"},
        {"a width the print width overrides", {"-printw", "10in", "-res", "300", "-w", "500", "-o", "a.png"},
         "-w 500, -printw 10in and -res 300 contradict each other"},
        {"sides in pixels and percent", {"-w", "300", "-h", "50%", "-o", "a.png"},
         "-w 300 and -h 50% give the two sides in different units"},
        {"a JPEG name for PNG data", {"-o", "x.jpg", "-f", "png"}, "ends in '.jpg', but the format written is 'png'"},
        {"an extension no format has", {"-o", "out.webp"}, "ends in '.webp', which is no format's extension"},
        {"no extension", {"-o", "noext"}, "has no extension"},
        {"a JPEG too wide", {"-w", "66000", "-o", "wide.jpg"},
         "larger than a JPG file can hold (65500 pixels a side)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments{"-i", input};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolResult run = RunJobIn(work, arguments);
        EXPECT_EQ(run.exitCode, 2) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
    const ToolResult written = RunTool({"ls", "-A", work});
    EXPECT_EQ(written.out, "") << "nothing is written";

    // Multiples of 90, a crop that reaches the edges, agreeing sizes and a name of the format's other
    // extension still run; PNG and TIFF take sides beyond 65500 pixels (checked with -test).
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        const char* output;    // the file written; none for -test
        const char* expected;  // Identify of the output, or a part of -test's description
    } good[] = {
        {"a turn of -270 degrees", {"--rotate=-270", "-m", "nn"}, "turned.png", "30 40 PNG"},
        {"a crop to the corner", {"--crop=0.5;0.5;0.5;0.5", "-m", "nn"}, "corner.png", "20 15 PNG"},
        {"width, print width and no resolution", {"-w", "400", "-printw", "4in", "-m", "nn"}, "printed.tiff",
         "400 300 TIFF"},
        {"a PNG too wide for JPEG", {"-w", "66000", "-o", "wide.png", "-test"}, nullptr, "Pixel size: 66000 x 49500"},
        {"a TIFF too wide for JPEG", {"-w", "66000", "-o", "wide.tif", "-test"}, nullptr, "Pixel size: 66000 x 49500"},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments{"-i", input};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        if (c.output)
            arguments.insert(arguments.end(), {"-o", c.output});
        const ToolResult run = RunJobIn(work, arguments);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        if (c.output)
            EXPECT_EQ(Identify(work + "/" + c.output), c.expected);
        else
            EXPECT_NE(run.out.find(c.expected), std::string::npos) << run.out;
    }
}

// Each reason an input cannot be opened is told apart; a size that does not read says why.
TEST_F(JobRunnerArgumentsTest, MessagesSayWhatIsWrong)
{
    const std::string input = m_dir.File("src/in.png");
    Make({"-size", "40x30", "gradient:red-blue", "PNG24:" + input});
    const std::string empty = m_dir.File("src/empty.png");
    testsupport::WriteFileBytes(empty, "");
    const std::string text = m_dir.File("src/text.png");
    testsupport::WriteFileBytes(text, "not an image at all, only a sentence of text\n");
    const std::string fifo = m_dir.File("src/fifo.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // ImageMagick writes the 124-byte header by default; the 108-byte one is made here.
    const std::string bmp4 = m_dir.File("src/v4.bmp");
    testsupport::WriteFileBytes(bmp4, BmpWithHeader(108));
    const std::string bmp5 = m_dir.File("src/v5.bmp");
    Make({input, "BMP:" + bmp5});

    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"a missing file", {"-i", m_dir.File("src/none.png")}, 1, "does not exist"},
        {"a folder", {"-i", m_dir.File("src")}, 1, "is a folder"},
        {"an empty file", {"-i", empty}, 1, "is empty"},
        {"a file that is no image", {"-i", text}, 1, "is not an image in a format that can be read"},
        {"a FIFO", {"-i", fifo}, 1, "is a FIFO"},
        {"a BMP with a 108-byte header", {"-i", bmp4}, 1, "a BMP with a 108-byte header"},
        {"a BMP with a 124-byte header", {"-i", bmp5}, 1, "a BMP with a 124-byte header"},
        {"a width of 0", {"-i", input, "-w", "0"}, 2, "-w ('0') is 0; a size is more than 0"},
        {"a negative width", {"-i", input, "-w", "-5"}, 2, "-w ('-5') is negative"},
        {"a width in px", {"-i", input, "-w", "200px"}, 2, "-w ('200px') has a unit that is not one of pixels or %"},
        {"a print height in feet", {"-i", input, "-printh", "2ft"}, 2, "-printh ('2ft') has a unit"},
        {"a resolution that is a word", {"-i", input, "-res", "high"}, 2, "-res ('high') does not begin with a number"},
        {"an unknown method option", {"-i", input, "-m", "lanczos", "-s", "-zz 3"}, 2, "zz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", m_dir.File("work/out.png")});
        const ToolResult run = RunJobIn(m_dir.File("work"), arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Could not open file"), std::string::npos) << run.out;
    }

    // -test describes a pixel option as the pixel option it is.
    const ToolResult test = RunJobIn(m_dir.File("work"), {"-i", input, "-w", "400%", "-o", "out.png", "-test"});
    ASSERT_EQ(test.exitCode, 0) << test.out;
    EXPECT_NE(test.out.find("Pixel width: 400 percent"), std::string::npos) << test.out;
    EXPECT_EQ(test.out.find("Print width:"), std::string::npos) << test.out;
}

}  // namespace
