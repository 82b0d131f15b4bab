// The magnora-codec program and the PAM files it reads and writes.

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

// The environment variable wins over the path built in at compile time. With neither, or with the
// variable set to nothing, the result is empty and the CodecTool tests are skipped.
std::string ToolPath()
{
    if (const char* path = std::getenv("MAGNORA_CODEC_TOOL"))
        return path;
#ifdef MAGNORA_CODEC_TOOL
    return MAGNORA_CODEC_TOOL;
#else
    return std::string();
#endif
}

// Gathers one command's result from two runs of the tool: the exit code and out come from the
// first, err from the second.
struct ToolRun {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the tool twice through sh's positional parameters (no quoting of names): once for its
// standard output, once for its standard error.
ToolRun RunCodecTool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    const testsupport::ToolResult out = testsupport::RunTool(argv);
    // After the script, sh takes the tool's path as $0 and the arguments as "$@". The order of the
    // redirections matters: standard error is first pointed at the captured output, then standard
    // output is thrown away. The other way round, both would be lost.
    std::vector<std::string> swapped = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null"};
    swapped.insert(swapped.end(), argv.begin(), argv.end());
    const testsupport::ToolResult err = testsupport::RunTool(swapped);
    // The command runs twice, so it must behave the same when its output file already exists from
    // the first run.
    EXPECT_EQ(out.exitCode, err.exitCode);
    return ToolRun{out.exitCode, out.out, err.out};
}

class CodecTool : public ::testing::Test {
protected:
    // A skip in SetUp() keeps the test body from running, so the bodies can take a usable tool
    // path for granted.
    void SetUp() override
    {
        if (ToolPath().empty())
            GTEST_SKIP() << "magnora-codec was not built";
    }
    testsupport::TempDir dir;
};

pam::Image Gradient(int width, int height, const char* tupleType, int maxval)
{
    pam::Image image;
    image.width = width;
    image.height = height;
    image.depth = pam::DepthOfTupleType(tupleType);
    image.maxval = maxval;
    image.tupleType = tupleType;
    // Comes after the fields are filled in, because RowBytes() takes no arguments and can work
    // just from the image itself.
    image.samples.resize(image.RowBytes() * size_t(height));
    // Fills bytes, not samples, so a 16-bit sample gets two different bytes. Values wrap at 256:
    // byte 7 is 7 * 37 + 11 = 270, stored as 14.
    for (size_t i = 0; i < image.samples.size(); ++i)
        image.samples[i] = uint8_t(i * 37 + 11);
    return image;
}

TEST_F(CodecTool, FailuresExitNonZeroWithAMessage)
{
    const std::string pamFile = dir.File("in.pam");
    std::string error;
    // The input is a valid PAM, so the encode cases that use it fail for the reason they name and
    // not because of the picture.
    ASSERT_TRUE(pam::Write(pamFile, Gradient(4, 3, "RGB", 255), error)) << error;
    testsupport::WriteFileBytes(dir.File("junk.bin"), "this is no image at all");
    // Exit code 2 means the command line itself is wrong, 1 that a file or format could not be
    // handled. So an output name without an extension gives 2, while the well-formed but unknown
    // extension xyz gives 1.
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"no command", {}, 2, "usage:"},
        {"unknown command", {"explode", pamFile}, 2, "usage:"},
        {"missing file for info", {"info", dir.File("missing.png")}, 1, "cannot open"},
        {"missing file for decode", {"decode", dir.File("missing.png"), dir.File("out.pam")}, 1, "cannot open"},
        {"nobody's file", {"info", dir.File("junk.bin")}, 1, "no codec recognises"},
        {"nobody's file to decode", {"decode", dir.File("junk.bin"), dir.File("out.pam")}, 1, "no codec recognises"},
        {"unknown extension", {"encode", pamFile, dir.File("out.xyz")}, 1, "no encoder for the extension 'xyz'"},
        {"no extension", {"encode", pamFile, dir.File("out")}, 2, "needs an extension"},
        {"missing input", {"encode", dir.File("missing.pam"), dir.File("out.ixaimage")}, 1, "cannot open"},
        {"input is no PAM", {"encode", dir.File("junk.bin"), dir.File("out.ixaimage")}, 1, "not a PAM"},
        {"unknown setting", {"encode", pamFile, dir.File("out.ixaimage"), "GIF/Speed=3"}, 2, "bad setting"},
        {"setting out of range", {"encode", pamFile, dir.File("out.ixaimage"), "JPEG/Quality=101"}, 2, "bad setting"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunCodecTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        // Looks for a part of the message, so the tool may add names or details around it.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << c.what;
    }
    // A failed run leaves no output and no temporary file behind.
    EXPECT_EQ(testsupport::RunTool({"ls", "-A", dir.path()}).out, "in.pam\njunk.bin\n");
}

TEST_F(CodecTool, EncodesThroughTheInMemoryFormat)
{
    const std::string pamFile = dir.File("in.pam");
    std::string error;
    ASSERT_TRUE(pam::Write(pamFile, Gradient(5, 2, "RGB_ALPHA", 65535), error)) << error;
    // The two settings are spelled differently, one from the format's name and one as a full path
    // with a leading slash; the tool has to accept both.
    const ToolRun run = RunCodecTool({"encode", pamFile, dir.File("out.ixaimage"), "JPEG/Quality=90",
                                      "/Image Formats/TIFF/Compression=lzw"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    // The in-memory format accepts every row and writes nothing; no codec reads the empty result.
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("out.ixaimage")), "");
    // The empty file is not a decodable image, so the way back must fail with 1, like a file that
    // no codec recognises.
    EXPECT_EQ(RunCodecTool({"decode", dir.File("out.ixaimage"), dir.File("back.pam")}).exitCode, 1);
}

// Our PAM files read back the same and are what netpbm and ImageMagick understand.
TEST_F(CodecTool, PamFilesRoundTripAndAgreeWithIndependentReaders)
{
    const struct {
        const char* tupleType;
        int maxval;
        const char* pamfileSays;
    } cases[] = {
        {"GRAYSCALE", 255, "1 plane"},
        {"GRAYSCALE_ALPHA", 255, "2 planes"},
        {"RGB", 65535, "3 planes"},
        {"RGB_ALPHA", 65535, "4 planes"},
    };
    for (const auto& c : cases) {
        const pam::Image image = Gradient(7, 3, c.tupleType, c.maxval);
        const std::string path = dir.File(std::string(c.tupleType) + ".pam");
        std::string error;
        ASSERT_TRUE(pam::Write(path, image, error)) << error;
        pam::Image back;
        ASSERT_TRUE(pam::Read(path, back, error)) << error;
        EXPECT_EQ(back.width, 7);
        EXPECT_EQ(back.height, 3);
        EXPECT_EQ(back.tupleType, c.tupleType);
        EXPECT_EQ(back.maxval, c.maxval);
        // Compared inside EXPECT_TRUE so that a mismatch prints the tuple type and not the two
        // sample vectors.
        EXPECT_TRUE(back.samples == image.samples) << c.tupleType;
        if (testsupport::RequireTools({"pamfile"})) {
            const testsupport::ToolResult info = testsupport::RunTool({"pamfile", path});
            EXPECT_EQ(info.exitCode, 0);
            // For RGB_ALPHA the text looked for is "7 by 3 by 4", the depth being the number of
            // samples in a pixel.
            EXPECT_NE(info.out.find("7 by 3 by " + std::to_string(image.depth)), std::string::npos) << info.out;
            EXPECT_NE(info.out.find(c.tupleType), std::string::npos) << info.out;
        }
    }
    if (testsupport::RequireTools({"convert"})) {
        // ImageMagick's PPM of a known colour reads as RGB; its 16-bit samples as big-endian pairs.
        const std::string ppm = dir.File("red.ppm");
        ASSERT_EQ(testsupport::RunTool({"convert", "-size", "3x2", "xc:#ff0080", "-depth", "16", ppm}).exitCode, 0);
        pam::Image red;
        std::string error;
        ASSERT_TRUE(pam::Read(ppm, red, error)) << error;
        EXPECT_EQ(red.tupleType, "RGB");
        EXPECT_EQ(red.maxval, 65535);
        // Sample(2, 1, ...) is the last pixel of the 3 by 2 picture. Widening from 8 to 16 bits
        // multiplies by 257, so 0xFF becomes 65535 and 0x80 becomes 0x8080.
        EXPECT_EQ(red.Sample(2, 1, 0), 65535u);
        EXPECT_EQ(red.Sample(2, 1, 1), 0u);
        EXPECT_EQ(red.Sample(2, 1, 2), 0x8080u);
    }
}

TEST(PamImage, DamagedHeadersAreRefusedBeforeAllocating)
{
    // The huge header asks for 100000 * 100000 * 4 samples of 2 bytes, 80 GB, with two bytes
    // behind it, so size and data have to be compared before memory is taken. The P6 case is short
    // by a single byte: 2 * 2 * 3 = 12 are needed and 11 are there.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no magic", "P9\n1 1\n255\n\n"},
        {"huge size, few bytes", "P7\nWIDTH 100000\nHEIGHT 100000\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\nab"},
        {"depth disagrees with the type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nabc"},
        {"no end of header", "P7\nWIDTH 1\nHEIGHT 1\n"},
        {"cut short", "P6\n2 2\n255\n" + std::string(11, 'x')},
        {"negative size", "P5\n-1 2\n255\nab"},
        {"zero maxval", "P5\n1 1\n0\na"},
    };
    for (const auto& c : cases) {
        pam::Image image;
        std::string error;
        EXPECT_FALSE(pam::Parse(c.bytes, image, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    pam::Image gray;
    std::string error;
    // A good file after the bad ones. The comment line in its header has to be skipped, and the
    // second pixel of the row holds 2.
    ASSERT_TRUE(pam::Parse("P5\n# comment\n2 1\n255\n\x01\x02", gray, error)) << error;
    EXPECT_EQ(gray.Sample(1, 0, 0), 2u);
}

}  // namespace
