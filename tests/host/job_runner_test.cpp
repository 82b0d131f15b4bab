// The job runner (magnora-job) as a user runs it: its results beside ImageMagick's for the kernel
// methods (on images with alpha too) and the engine-based methods, premultiplied sources written with
// straight colours where the format cannot say premultiplied, opaque pictures as before the
// weighing by alpha, the same file on one and eight engine threads, exact
// orientations and crops, print sizes with their resolution tags, the file policies
// and the messages and exit codes of jobs that cannot run.
#include "methods/method_list.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "support/imagemagick_kernels.h"
#include "support/pam_image.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef MAGNORA_SAMPLES_DIR
#error "MAGNORA_SAMPLES_DIR names the folder of the sample pictures"
#endif

#ifndef MAGNORA_JOB_TOOL
#error "MAGNORA_JOB_TOOL names the runner program"
#endif

namespace {

using testsupport::RunTool;
using testsupport::ToolResult;

// Runs the runner with both output streams in `out`; the arguments reach it as an array, through a
// shell that only redirects.
ToolResult RunJob(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" 2>&1 </dev/null", MAGNORA_JOB_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunTool(argv);
}

// Any image ImageMagick reads, as PAM with `depth` bits per sample.
pam::Image ReadWithImageMagick(const std::string& path, int depth)
{
    const ToolResult tool = RunTool({"convert", path, "-depth", std::to_string(depth), "pam:-"});
    EXPECT_EQ(tool.exitCode, 0) << path;
    pam::Image image;
    std::string error;
    EXPECT_TRUE(pam::Parse(tool.out, image, error)) << path << ": " << error;
    return image;
}

// Luma PSNR of b against a (8-bit RGB), b's pixel (x + dx, y) against a's (x, y) and b's channels in
// `order`.
double LumaPsnr(const pam::Image& a, const pam::Image& b, int dx = 0, const int (&order)[3] = {0, 1, 2})
{
    double sum = 0;
    int64_t count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = std::max(0, -dx); x < std::min(a.width, a.width - dx); ++x) {
            const double ya = 0.299 * a.Sample(x, y, 0) + 0.587 * a.Sample(x, y, 1) + 0.114 * a.Sample(x, y, 2);
            const double yb = 0.299 * b.Sample(x + dx, y, order[0]) + 0.587 * b.Sample(x + dx, y, order[1]) +
                              0.114 * b.Sample(x + dx, y, order[2]);
            sum += (ya - yb) * (ya - yb);
            ++count;
        }
    return 10.0 * std::log10(255.0 * 255.0 / std::max(sum / double(count), 1e-12));
}

bool FileExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

class JobRunnerTest : public ::testing::Test {
public:
    void Make(const std::vector<std::string>& convertArguments)
    {
        std::vector<std::string> argv{"convert"};
        argv.insert(argv.end(), convertArguments.begin(), convertArguments.end());
        ASSERT_EQ(RunTool(argv).exitCode, 0);
    }

    // A noise PNG at `whole` and its first half at `cut`: noise compresses badly, so the pixel data
    // fills most of the file and half of it cuts them off.
    void MakeWholeAndCutPng(const std::string& whole, const std::string& cut)
    {
        Make({"-size", "64x64", "-seed", "3", "plasma:", "PNG24:" + whole});
        const std::string bytes = testsupport::ReadFileBytes(whole);
        testsupport::WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2));
    }

protected:
    void SetUp() override
    {
        ASSERT_TOOLS("convert", "identify");
    }

    testsupport::ScopedConfigHome m_config;  // the runner reads the product's settings
    testsupport::TempDir m_dir;
};

// The job path adds nothing to the kernels' own bounds (imagemagick_kernels.h): the 16-bit PNG files on
// both sides carry the samples unchanged. The picture is smooth, so neither side clips an overshoot in
// its intermediate rows, and only a central window is compared.
TEST_F(JobRunnerTest, KernelMethodsAgreeWithImageMagick)
{
    const std::string source = m_dir.File("smooth.png");
    Make({"-size", "64x48", "xc:gray", "-channel", "R", "-fx", "0.5+0.4*sin(i/6.0)", "-channel", "G", "-fx",
          "0.5+0.4*cos(j/5.0)", "-channel", "B", "-fx", "0.5+0.3*sin((i+j)/9.0)", "+channel", "-depth", "16",
          "PNG48:" + source});

    for (const auto& c : testsupport::kMagickKernels) {
        for (const int scale : {2, 4}) {
            SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(scale) + "x");
            const std::string percent = std::to_string(scale * 100) + "%";
            const std::string ours = m_dir.File(std::string(c.id) + percent + ".png");
            const std::string theirs = m_dir.File(std::string(c.id) + percent + "-im.png");
            const ToolResult run = RunJob({"-i", source, "-w", percent, "-m", c.id, "-s", "-nousm", "-o", ours});
            ASSERT_EQ(run.exitCode, 0) << run.out;
            Make({source, "-filter", c.filter, "-resize", percent, "-depth", "16", "PNG48:" + theirs});

            const pam::Image a = ReadWithImageMagick(ours, 16);
            const pam::Image b = ReadWithImageMagick(theirs, 16);
            ASSERT_EQ(a.width, 64 * scale);
            ASSERT_EQ(a.height, 48 * scale);
            ASSERT_EQ(b.width, a.width);
            ASSERT_EQ(b.height, a.height);
            ASSERT_EQ(a.depth, 3);
            // Lanczos reaches three source pixels out, plus the one the centre falls between.
            const int margin = 4 * scale;
            int below = 0, above = 0;
            for (int y = margin; y < a.height - margin; ++y)
                for (int x = margin; x < a.width - margin; ++x)
                    for (int ch = 0; ch < 3; ++ch) {
                        const int d = int(a.Sample(x, y, ch)) - int(b.Sample(x, y, ch));
                        below = std::max(below, -d);
                        above = std::max(above, d);
                    }
            EXPECT_LE(below, scale == 2 ? c.below2x : c.below4x);
            EXPECT_LE(above, scale == 2 ? c.above2x : c.above4x);
        }
    }
}

// FNV-1a of the colour samples (the first three of each pixel) or of the alpha samples (the fourth), as
// the PAM file holds them: a fingerprint of results that were checked once and must not move.
uint64_t SampleHash(const pam::Image& image, bool alpha)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    const int bytes = image.BytesPerSample();
    const size_t pixelBytes = size_t(image.depth) * size_t(bytes);
    const size_t from = alpha ? 3 * size_t(bytes) : 0, to = alpha ? 4 * size_t(bytes) : 3 * size_t(bytes);
    for (size_t p = 0; p + pixelBytes <= image.samples.size(); p += pixelBytes)
        for (size_t i = from; i < to; ++i) {
            hash ^= image.samples[p + i];
            hash *= 0x100000001b3ull;
        }
    return hash;
}

// The smoothing kernels weigh colours by unassociated alpha, as ImageMagick does: a red disc on
// transparent black (its rim antialiased) enlarged 4x keeps its red up to the rim, where unweighted
// sums darkened it to about 166 of 255. Where both sides show the pixel (alpha above 0) the colours lie
// within one level at 8 bits and within the kernels' 16-bit bounds. The alpha is resampled as before
// (its fingerprints come from the build before the weighing); for the kernels without negative lobes it
// also matches ImageMagick's, while for the others ImageMagick clamps its alpha between its horizontal
// and vertical passes, which moves the faint ring outside the rim. A TIFF with premultiplied (associated)
// alpha is resampled as plain samples, which is the same weighing done beforehand.
TEST_F(JobRunnerTest, SmoothingKernelsWeighColoursByAlpha)
{
    const std::string disc8 = m_dir.File("disc.png");
    Make({"-size", "64x64", "xc:none", "-fill", "red", "-draw", "circle 32,32 32,8", "PNG32:" + disc8});
    const std::string disc16 = m_dir.File("disc16.png");
    Make({disc8, "-depth", "16", "PNG64:" + disc16});
    const std::string premultiplied = m_dir.File("disc.tif");
    Make({disc8, "-define", "tiff:alpha=associated", premultiplied});

    const struct {
        const char* id;
        bool negativeLobes;
        uint64_t alpha8, alpha16;  // fingerprints of the alpha samples, 8-bit and 16-bit disc
    } kernels[] = {
        {"bilinear", false, 0xa5490b3679a12a89ull, 0xa465745ca9702e85ull},
        {"hermite", false, 0xa2e4c80288b52f49ull, 0x9f27cd62b2eb4c5dull},
        {"bell", false, 0xd383accab617cf35ull, 0x09ec97c100c797e5ull},
        {"mitchell", true, 0xb86b45d188a27fadull, 0xded2c4f1690ac6b5ull},
        {"catmullrom", true, 0x1b83a71c4eefb461ull, 0x4891d72e6b07adadull},
        {"bspline", false, 0xd8e76868e09d8d41ull, 0xb995c1cb4ce7025dull},
        {"bicubic", true, 0x128f71534cbb342dull, 0x042d8c60990859c5ull},
        {"lanczos", true, 0x5a849353dca99f85ull, 0xa4213e0e54fa708dull},
    };
    const struct {
        const char* what;
        const std::string& source;
        int depth;
        const char* imageMagickFormat;
        const char* output;
    } sources[] = {
        {"8-bit PNG", disc8, 8, "PNG32:", "8.png"},
        {"16-bit PNG", disc16, 16, "PNG64:", "16.png"},
        {"premultiplied TIFF", premultiplied, 8, "PNG32:", "8.tif"},
        {"premultiplied TIFF to PNG", premultiplied, 8, "PNG32:", "8p.png"},
    };
    for (const auto& k : kernels) {
        const testsupport::MagickKernel* magick = nullptr;
        for (const auto& m : testsupport::kMagickKernels)
            if (std::string(m.id) == k.id)
                magick = &m;
        ASSERT_NE(magick, nullptr) << k.id;
        for (const auto& s : sources) {
            SCOPED_TRACE(std::string(k.id) + ", " + s.what);
            const std::string ours = m_dir.File(std::string(k.id) + "-" + s.output);
            const ToolResult run =
                RunJob({"-i", s.source, "-w", "400%", "-m", k.id, "-s", "-nousm", "-o", ours, "-ow"});
            ASSERT_EQ(run.exitCode, 0) << run.out;
            const std::string theirs = m_dir.File(std::string(k.id) + "-im.png");
            Make({s.source, "-filter", magick->filter, "-resize", "400%", s.imageMagickFormat + theirs});
            const pam::Image a = ReadWithImageMagick(ours, s.depth);
            const pam::Image b = ReadWithImageMagick(theirs, s.depth);
            ASSERT_EQ(a.width, 256);
            ASSERT_EQ(a.height, 256);
            ASSERT_EQ(a.depth, 4);
            ASSERT_EQ(b.width, a.width);
            ASSERT_EQ(b.height, a.height);
            ASSERT_EQ(b.depth, 4);

            // The 8-bit bound is one level; the 16-bit one the kernel's truncation bound.
            const int below = s.depth == 8 ? 1 : magick->below4x, above = s.depth == 8 ? 1 : magick->above4x;
            int rim = 0, colourBelow = 0, colourAbove = 0, alphaBelow = 0, alphaAbove = 0;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x) {
                    const int da = int(a.Sample(x, y, 3)) - int(b.Sample(x, y, 3));
                    alphaBelow = std::max(alphaBelow, -da);
                    alphaAbove = std::max(alphaAbove, da);
                    if (a.Sample(x, y, 3) == 0 || b.Sample(x, y, 3) == 0)
                        continue;
                    rim += a.Sample(x, y, 3) < uint32_t(a.maxval);
                    for (int ch = 0; ch < 3; ++ch) {
                        const int d = int(a.Sample(x, y, ch)) - int(b.Sample(x, y, ch));
                        colourBelow = std::max(colourBelow, -d);
                        colourAbove = std::max(colourAbove, d);
                    }
                }
            EXPECT_GT(rim, 200) << "the rim's part-transparent pixels are compared";
            EXPECT_LE(colourBelow, below);
            EXPECT_LE(colourAbove, above);
            if (!k.negativeLobes) {
                EXPECT_LE(alphaBelow, below);
                EXPECT_LE(alphaAbove, above);
            }
            if (s.source != premultiplied) {
                EXPECT_EQ(SampleHash(a, true), s.depth == 8 ? k.alpha8 : k.alpha16) << "the alpha as before";
            }
        }
    }
}

// The engine's methods mix samples without regard to alpha, so they work on premultiplied colours: the
// green hidden under the transparent pixels around a red disc reaches its visible edge no more than
// with the kernels, which weigh colours by alpha: composed over black, green shows as green, and over
// any ground as green above blue. Veltra Max's own sharpening works on brightness and lightens any
// sharp edge in grey, hidden colour or not, so for it only green above blue counts. The grain the
// methods add is turned off. With every method's own look the picture composed over black or white
// is the same whatever colour is hidden.
TEST_F(JobRunnerTest, EngineMethodsBringNoHiddenColourIntoTheEdge)
{
    const std::string disc = m_dir.File("disc.png");
    Make({"-size", "48x48", "xc:rgba(0,255,0,0)", "-fill", "red", "-draw", "circle 24,24 24,6", "PNG32:" + disc});
    const pam::Image source = ReadWithImageMagick(disc, 8);
    ASSERT_EQ(source.depth, 4);
    ASSERT_EQ(source.Sample(0, 0, 1), 255u) << "the green is hidden under the corner";
    ASSERT_EQ(source.Sample(0, 0, 3), 0u);
    const std::string redDisc = m_dir.File("red-disc.png");
    Make({"-size", "48x48", "xc:rgba(255,0,0,0)", "-fill", "red", "-draw", "circle 24,24 24,6", "PNG32:" + redDisc});

    // The most green a picture shows composed over black, and the most by which its green exceeds its
    // blue composed over any ground.
    struct Leak {
        int overBlack = 0;
        int aboveBlue = 0;
    };
    const auto measure = [](const pam::Image& p) {
        Leak leak;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const double a = p.Sample(x, y, 3) / 255.0;
                const double g = p.Sample(x, y, 1) * a, b = p.Sample(x, y, 2) * a;
                leak.overBlack = std::max(leak.overBlack, int(std::lround(g)));
                leak.aboveBlue = std::max(leak.aboveBlue, int(std::lround(g - b)));
            }
        return leak;
    };
    const auto enlarge = [&](const std::string& from, const std::string& method, const std::string& settings) {
        const std::string output = m_dir.File(method + ".png");
        const ToolResult run = RunJob({"-i", from, "-w", "400%", "-m", method, "-s", settings, "-o", output, "-ow"});
        EXPECT_EQ(run.exitCode, 0) << run.out;
        const pam::Image result = ReadWithImageMagick(output, 8);
        EXPECT_EQ(result.width, 192);
        EXPECT_EQ(result.depth, 4) << "the output keeps its alpha";
        return result;
    };
    // The largest difference of two pictures composed over black or white.
    const auto composedDifference = [](const pam::Image& a, const pam::Image& b) {
        int largest = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    for (const double ground : {0.0, 255.0}) {
                        const double alphaA = a.Sample(x, y, 3) / 255.0, alphaB = b.Sample(x, y, 3) / 255.0;
                        const double ca = a.Sample(x, y, ch) * alphaA + ground * (1 - alphaA);
                        const double cb = b.Sample(x, y, ch) * alphaB + ground * (1 - alphaB);
                        largest = std::max(largest, int(std::lround(std::fabs(ca - cb))));
                    }
        return largest;
    };
    const Leak kernel = measure(enlarge(disc, "lanczos", "-nousm"));
    const struct {
        const char* method;
        const char* settings;
        const char* defaults;  // with the method's own look, grain aside
        bool greyEdges;        // the method lightens sharp edges in grey
    } engines[] = {
        {"veltraxl", "-nousm -de 0", "-de 0", false},
        {"veltramax", "-nousm -fg 0", "-fg 0", true},
        {"veltra", "-nousm -de 0", "-de 0", false},
    };
    for (const auto& e : engines) {
        SCOPED_TRACE(e.method);
        const Leak leak = measure(enlarge(disc, e.method, e.settings));
        if (!e.greyEdges) {
            EXPECT_LE(leak.overBlack, kernel.overBlack + 2);
        }
        EXPECT_LE(leak.aboveBlue, kernel.aboveBlue + 2);
        const pam::Image green = enlarge(disc, e.method, e.defaults);
        const pam::Image red = enlarge(redDisc, e.method, e.defaults);
        EXPECT_LE(composedDifference(green, red), 1);
    }
}

// A premultiplied source keeps its kind of alpha in a TIFF, and a PNG, which cannot say premultiplied,
// gets straight colours: the red disc's rim stays red, as ImageMagick writes it, at 8 and 16 bits. A
// straight source never turns into a TIFF that says premultiplied.
TEST_F(JobRunnerTest, PremultipliedAlphaIsStraightenedForOutputsWithoutIt)
{
    ASSERT_TOOLS("tiffinfo");
    const std::string disc = m_dir.File("disc.png");
    Make({"-size", "64x64", "xc:none", "-fill", "red", "-draw", "circle 32,32 32,8", "PNG32:" + disc});
    const std::string kAssociated = "Extra Samples: 1<assoc-alpha>";
    const std::string kUnassociated = "Extra Samples: 1<unassoc-alpha>";

    for (const int depth : {8, 16}) {
        const std::string bits = std::to_string(depth);
        const std::string premultiplied = m_dir.File("disc" + bits + ".tif");
        Make({disc, "-depth", bits, "-define", "tiff:alpha=associated", premultiplied});
        ASSERT_NE(RunTool({"tiffinfo", premultiplied}).out.find(kAssociated), std::string::npos);
        const std::string theirs = m_dir.File("im" + bits + ".png");
        Make({premultiplied, "-filter", "Point", "-resize", "200%", (depth == 8 ? "PNG32:" : "PNG64:") + theirs});
        const pam::Image b = ReadWithImageMagick(theirs, depth);

        for (const char* extension : {"png", "tif"}) {
            SCOPED_TRACE(bits + "-bit source to " + extension);
            const std::string ours = m_dir.File("nn" + bits + "." + extension);
            const ToolResult run =
                RunJob({"-i", premultiplied, "-w", "200%", "-m", "nn", "-s", "-nousm", "-o", ours, "-ow"});
            ASSERT_EQ(run.exitCode, 0) << run.out;
            if (std::string(extension) == "tif") {
                EXPECT_NE(RunTool({"tiffinfo", ours}).out.find(kAssociated), std::string::npos);
            }
            const pam::Image a = ReadWithImageMagick(ours, depth);
            ASSERT_EQ(a.width, 128);
            ASSERT_EQ(a.height, 128);
            ASSERT_EQ(a.depth, 4);
            ASSERT_EQ(b.width, a.width);
            ASSERT_EQ(b.height, a.height);
            ASSERT_EQ(b.depth, 4);
            const int maxval = int(a.maxval);
            int rim = 0, alphaDiffers = 0, worst = 0, palest = maxval;
            for (int y = 0; y < a.height; ++y)
                for (int x = 0; x < a.width; ++x) {
                    alphaDiffers += a.Sample(x, y, 3) != b.Sample(x, y, 3);
                    if (a.Sample(x, y, 3) == 0)
                        continue;
                    rim += int(a.Sample(x, y, 3)) < maxval;
                    palest = std::min(palest, int(a.Sample(x, y, 0)));
                    for (int ch = 0; ch < 3; ++ch)
                        worst = std::max(worst, std::abs(int(a.Sample(x, y, ch)) - int(b.Sample(x, y, ch))));
                }
            EXPECT_EQ(alphaDiffers, 0);
            EXPECT_GT(rim, 50) << "the rim's part-transparent pixels are compared";
            EXPECT_LE(worst, 1);
            EXPECT_GE(palest, maxval - maxval / 255) << "the rim is as red as the disc";
        }
    }

    const std::string straight = m_dir.File("straight.tif");
    const ToolResult run = RunJob({"-i", disc, "-w", "200%", "-m", "nn", "-s", "-nousm", "-o", straight, "-ow"});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(RunTool({"tiffinfo", straight}).out.find(kUnassociated), std::string::npos);
}

// Opaque pictures come out as before the weighing by alpha, with and without an alpha channel (full
// everywhere): the fingerprints of the samples come from the build before it, 8-bit with the default
// preset (sharpened) and 16-bit without sharpening. The 16-bit alpha is not quite full where the
// kernel's cut weights sum below 1, as before.
TEST_F(JobRunnerTest, OpaquePicturesComeOutAsBefore)
{
    const std::string crop = m_dir.File("crop.png");
    Make({std::string(MAGNORA_SAMPLES_DIR) + "/astronaut.png", "-crop", "64x48+200+48", "+repage", "PNG24:" + crop});
    const std::string withAlpha = m_dir.File("crop32.png");
    Make({crop, "-alpha", "opaque", "PNG32:" + withAlpha});
    const std::string wide = m_dir.File("crop64.png");
    Make({crop, "-alpha", "opaque", "-depth", "16", "PNG64:" + wide});
    const uint64_t fullAlpha16 = 0x720923c139c50325ull;
    const struct {
        const char* id;
        uint64_t colours8, colours16, alpha16;
    } kernels[] = {
        {"nn", 0xce8144a87f5aee31ull, 0x6bb5b8c95e52882dull, fullAlpha16},
        {"bilinear", 0xe583ed9f413765eeull, 0x6f17bec588ac6be1ull, fullAlpha16},
        {"hermite", 0xe854c560fc1496ddull, 0x2c3276ee5c628033ull, fullAlpha16},
        {"bell", 0xe32e473d08c93564ull, 0xf45c90120e15409eull, fullAlpha16},
        {"mitchell", 0xa6d53c800c9c0f09ull, 0xf1c668902b7a02e8ull, 0x5c485b8821e50325ull},
        {"catmullrom", 0x62057af96acd3a14ull, 0xb1020571e51689e2ull, fullAlpha16},
        {"bspline", 0x16a7d47ae22f20aaull, 0xfe82887b464d08c2ull, 0xace2c46e6f750325ull},
        {"bicubic", 0xcdbf03e5214d87bcull, 0x3096a7d28890adfeull, fullAlpha16},
        {"lanczos", 0xf541f29cd1d04ee1ull, 0x10352074d4f33b8aull, 0x5c485b8821e50325ull},
    };
    for (const auto& k : kernels) {
        SCOPED_TRACE(k.id);
        const struct {
            const std::string& source;
            std::vector<std::string> settings;
            int depth;
            uint64_t colours;
        } runs[] = {
            {crop, {}, 8, k.colours8},
            {withAlpha, {}, 8, k.colours8},
            {wide, {"-s", "-nousm"}, 16, k.colours16},
        };
        for (const auto& r : runs) {
            SCOPED_TRACE(r.source);
            const std::string out = m_dir.File(std::string(k.id) + "-out.png");
            std::vector<std::string> arguments{"-i", r.source, "-w", "200%", "-m", k.id, "-o", out, "-ow"};
            arguments.insert(arguments.end(), r.settings.begin(), r.settings.end());
            const ToolResult run = RunJob(arguments);
            ASSERT_EQ(run.exitCode, 0) << run.out;
            const pam::Image image = ReadWithImageMagick(out, r.depth);
            ASSERT_EQ(image.width, 128);
            ASSERT_EQ(image.height, 96);
            EXPECT_EQ(SampleHash(image, false), r.colours);
            if (image.depth == 4 && r.depth == 16) {
                EXPECT_EQ(SampleHash(image, true), k.alpha16);
            } else if (image.depth == 4) {
                for (size_t p = 0; p < size_t(image.width) * image.height; ++p)
                    ASSERT_EQ(image.Sample(int(p % image.width), int(p / image.width), 3), 255u);
            }
        }
    }
}

// The classic Veltra method by its id: an enlargement close to ImageMagick's Lanczos, and a CMYK file
// with alpha (five channels, more than its pixel holds) that fails with the reason and leaves no file.
TEST_F(JobRunnerTest, VeltraEnlargesAndRefusesFiveChannels)
{
    const std::string source = m_dir.File("plasma.png");
    Make({"-size", "40x30", "-seed", "3", "plasma:", "-blur", "0x1", "PNG24:" + source});
    const std::string ours = m_dir.File("veltra.png");
    const ToolResult run = RunJob({"-i", source, "-w", "200%", "-m", "veltra", "-s", "-nousm -de 0", "-o", ours});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const std::string theirs = m_dir.File("lanczos.png");
    Make({source, "-filter", "Lanczos", "-resize", "200%", "PNG24:" + theirs});
    const pam::Image a = ReadWithImageMagick(ours, 8);
    const pam::Image b = ReadWithImageMagick(theirs, 8);
    ASSERT_EQ(a.width, 80);
    ASSERT_EQ(a.height, 60);
    ASSERT_EQ(b.width, 80);
    ASSERT_EQ(b.height, 60);
    double squares = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const double d = double(a.Sample(x, y, ch)) - double(b.Sample(x, y, ch));
                squares += d * d;
            }
    const double psnr = 10 * std::log10(255.0 * 255.0 * a.width * a.height * 3 / std::max(squares, 1.0));
    EXPECT_GT(psnr, 30.0);

    const std::string cmyka = m_dir.File("cmyka.tif");
    Make({"-size", "16x12", "-seed", "4", "plasma:", "-colorspace", "cmyk", "-alpha", "set", "-channel", "A",
          "-evaluate", "set", "80%", "+channel", cmyka});
    const std::string output = m_dir.File("out.tif");
    const ToolResult refused = RunJob({"-i", cmyka, "-w", "200%", "-m", "veltra", "-o", output});
    EXPECT_EQ(refused.exitCode, 1) << refused.out;
    EXPECT_NE(refused.out.find("5 channels"), std::string::npos) << refused.out;
    EXPECT_FALSE(FileExists(output));
    EXPECT_FALSE(FileExists(output + ".part"));
}

TEST_F(JobRunnerTest, OrientationsAndCropsAreExactWithNearestNeighbour)
{
    const std::string source = m_dir.File("plasma.png");
    Make({"-size", "20x14", "-seed", "7", "plasma:", "PNG24:" + source});
    // 0.25;0.5;0.5;0.5 of 20 x 14 is 10 x 7 pixels from (5, 7) of the file's own orientation.
    const struct {
        bool crop;
        bool flip;
        int rotate;
    } cases[] = {
        {false, false, 0}, {false, false, 90}, {false, false, 180}, {false, false, 270},
        {false, true, 0},  {false, true, 90},  {false, true, 180},  {false, true, 270},
        {true, false, 0},  {true, false, 90},  {true, true, 180},   {true, true, 270},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.crop ? "crop-" : "") + (c.flip ? "flip-" : "") + std::to_string(c.rotate);
        SCOPED_TRACE(name);
        std::vector<std::string> job{"-i", source, "-w", "100%", "-m", "nn", "-s", "-nousm",
                                     "--rotate=" + std::to_string(c.rotate), "-o", m_dir.File(name + ".png")};
        std::vector<std::string> reference{source};
        if (c.crop) {
            job.push_back("--crop=0.25;0.5;0.5;0.5");
            reference.insert(reference.end(), {"-crop", "10x7+5+7", "+repage"});
        }
        if (c.flip) {
            job.push_back("--fliphorz");
            reference.push_back("-flop");  // the flip comes before the turns
        }
        reference.insert(reference.end(), {"-rotate", std::to_string(c.rotate), "PNG24:" + m_dir.File(name + "-im.png")});
        const ToolResult run = RunJob(job);
        ASSERT_EQ(run.exitCode, 0) << run.out;
        Make(reference);
        const pam::Image ours = ReadWithImageMagick(m_dir.File(name + ".png"), 8);
        const pam::Image theirs = ReadWithImageMagick(m_dir.File(name + "-im.png"), 8);
        EXPECT_EQ(ours.width, theirs.width);
        EXPECT_EQ(ours.height, theirs.height);
        EXPECT_TRUE(ours.samples == theirs.samples);
    }
}

// What a tool prints on standard error only, its standard output dropped.
std::string ToolErrors(const std::vector<std::string>& argv)
{
    std::vector<std::string> swapped{"sh", "-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null"};
    swapped.insert(swapped.end(), argv.begin(), argv.end());
    return RunTool(swapped).out;
}

// exiv2's value of one key in a file, "" when the file lacks it.
std::string ExivValue(const std::string& path, const std::string& key)
{
    std::string value = RunTool({"exiv2", "-q", "-K", key, "-Pv", path}).out;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
}

// The type exiv2 names for one key's entry ("Short", "Long", ...), "" when the file lacks it.
std::string ExivType(const std::string& path, const std::string& key)
{
    std::istringstream fields(RunTool({"exiv2", "-q", "-K", key, "-pv", path}).out);
    std::string tag, group, name, type;
    fields >> tag >> group >> name >> type;
    return type;
}

// A source whose Exif and XMP say "turn me a quarter clockwise" (6) starts turned that way, and a turn,
// flip or crop of the job applies to the picture as shown: the pixels come out as the user wants them,
// so the outputs say upright (1). exiv2 and ImageMagick read the outputs, and neither they nor libtiff
// complain about the Exif entries written (types of the Exif tables).
TEST_F(JobRunnerTest, OutputsOfATurnedSourceSayUpright)
{
    ASSERT_TOOLS("exiv2", "tiffinfo");
    const std::string source = m_dir.File("turned.jpg");
    Make({"-size", "48x32", "gradient:red-blue", "-density", "72", "-units", "PixelsPerInch", "jpg:" + source});
    ASSERT_EQ(RunTool({"exiv2", "-M", "set Exif.Image.Orientation 6", "-M", "set Xmp.tiff.Orientation 6", "-M",
                       "set Exif.Photo.PixelXDimension Long 48", "-M", "set Exif.Photo.PixelYDimension Long 32",
                       source})
                  .exitCode,
              0);
    ASSERT_EQ(ExivValue(source, "Exif.Image.Orientation"), "6");

    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* orientation;  // what the outputs say
        const char* magick;       // the same as ImageMagick names it
        int width, height;
    } cases[] = {
        {"untransformed", {}, "1", "TopLeft", 64, 96},
        {"crop alone", {"--crop=0;0;0.5;1"}, "1", "TopLeft", 32, 96},
        {"quarter turn", {"--rotate=90"}, "1", "TopLeft", 96, 64},
        {"half turn", {"--rotate=180"}, "1", "TopLeft", 64, 96},
        {"flip", {"--fliphorz"}, "1", "TopLeft", 64, 96},
        {"flip and three quarter turns", {"--fliphorz", "--rotate=270"}, "1", "TopLeft", 96, 64},
        {"a whole turn is none", {"--rotate=360"}, "1", "TopLeft", 64, 96},
    };
    // The types of the Exif tables for the entries the job brings in line with the output.
    const struct {
        const char* key;
        const char* type;
    } kStandardTypes[] = {
        {"Exif.Image.ResolutionUnit", "Short"},
        {"Exif.Photo.PixelXDimension", "Long"},
        {"Exif.Photo.PixelYDimension", "Long"},
    };
    for (const auto& c : cases) {
        for (const char* extension : {".jpg", ".tif"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + extension);
            const std::string output = m_dir.File(std::string("out") + extension);
            std::vector<std::string> job{"-i", source, "-w", "200%", "-m", "nn", "-o", output, "-ow"};
            job.insert(job.end(), c.options.begin(), c.options.end());
            const ToolResult run = RunJob(job);
            ASSERT_EQ(run.exitCode, 0) << run.out;

            EXPECT_EQ(ExivValue(output, "Exif.Image.Orientation"), c.orientation);
            EXPECT_EQ(ExivValue(output, "Xmp.tiff.Orientation"), c.orientation);
            const ToolResult identify = RunTool({"identify", "-format", "%[orientation] %w %h", output});
            EXPECT_EQ(identify.out, std::string(c.magick) + " " + std::to_string(c.width) + " " +
                                        std::to_string(c.height));
            EXPECT_EQ(ExivValue(output, "Exif.Photo.PixelXDimension"), std::to_string(c.width));
            EXPECT_EQ(ExivValue(output, "Exif.Photo.PixelYDimension"), std::to_string(c.height));

            for (const auto& entry : kStandardTypes)
                EXPECT_EQ(ExivType(output, entry.key), entry.type) << entry.key;
            // Both read the Exif directory, where an entry of another type draws "Wrong data type".
            EXPECT_EQ(ToolErrors({"identify", "-verbose", output}), "");
            if (std::string(extension) == ".tif") {
                const std::string tiffinfo = RunTool({"tiffinfo", output}).out;
                EXPECT_NE(tiffinfo.find(std::string(c.orientation) == "1" ? "Orientation: row 0 top, col 0 lhs"
                                                                          : "Orientation: row 0 rhs, col 0 top"),
                          std::string::npos)
                    << tiffinfo;
                EXPECT_EQ(ToolErrors({"tiffinfo", output}), "");
            }
        }
    }
}

// Every Exif orientation is the picture's starting orientation, as ImageMagick's -auto-orient shows it:
// the size -test reports, the pixels of a PNG (which carries no orientation), a crop given in fractions
// of the picture as shown and the user's own turns and flips on top. A JPEG output is upright and says
// so. The JPEG is decoded by the same library on both sides, so the pixels agree exactly.
TEST_F(JobRunnerTest, ExifOrientationsStartThePictureAsShown)
{
    ASSERT_TOOLS("exiv2");
    const std::string stored = m_dir.File("stored.jpg");
    Make({"-size", "20x14", "-seed", "7", "plasma:", "-quality", "95", "jpg:" + stored});
    const struct {
        const char* name;
        std::vector<std::string> job, magick;  // options after -auto-orient
    } transforms[] = {
        {"as shown", {}, {}},
        {"quarter turn", {"--rotate=90"}, {"-rotate", "90"}},
        {"flip and half turn", {"--fliphorz", "--rotate=180"}, {"-flop", "-rotate", "180"}},
        {"flip and three quarter turns", {"--fliphorz", "--rotate=270"}, {"-flop", "-rotate", "270"}},
        {"left half as shown", {"--crop=0;0;0.5;1"}, {"-gravity", "West", "-crop", "50%x100%+0+0", "+repage"}},
        {"top left quarter, turned", {"--crop=0;0;0.5;0.5", "--rotate=90"},
         {"-gravity", "NorthWest", "-crop", "50%x50%+0+0", "+repage", "-rotate", "90"}},
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string source = m_dir.File("o" + std::to_string(orientation) + ".jpg");
        testsupport::WriteFileBytes(source, testsupport::ReadFileBytes(stored));
        ASSERT_EQ(RunTool({"exiv2", "-M", "set Exif.Image.Orientation " + std::to_string(orientation), source})
                      .exitCode,
                  0);
        const bool sideways = orientation >= 5;
        const std::string shownSize = sideways ? "14 x 20" : "20 x 14";

        const ToolResult test = RunJob({"-i", source, "-w", "100%", "-o", m_dir.File("t.png"), "-test"});
        ASSERT_EQ(test.exitCode, 0) << test.out;
        const size_t input = test.out.find("Input Information");
        const size_t output = test.out.find("Output Information");
        EXPECT_NE(test.out.find("Pixel size: " + shownSize, input), std::string::npos) << orientation << test.out;
        EXPECT_NE(test.out.find("Pixel size: " + shownSize, output), std::string::npos) << orientation << test.out;

        for (const auto& t : transforms) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + ", " + t.name);
            const std::string ours = m_dir.File("ours.png");
            std::vector<std::string> job{"-i", source, "-w", "100%", "-m", "nn", "-s", "-nousm", "-o", ours, "-ow"};
            job.insert(job.end(), t.job.begin(), t.job.end());
            const ToolResult run = RunJob(job);
            ASSERT_EQ(run.exitCode, 0) << run.out;
            const std::string theirs = m_dir.File("theirs.png");
            std::vector<std::string> reference{source, "-auto-orient", "+repage"};
            reference.insert(reference.end(), t.magick.begin(), t.magick.end());
            reference.push_back("PNG24:" + theirs);
            Make(reference);
            const pam::Image a = ReadWithImageMagick(ours, 8);
            const pam::Image b = ReadWithImageMagick(theirs, 8);
            EXPECT_EQ(a.width, b.width);
            EXPECT_EQ(a.height, b.height);
            EXPECT_TRUE(a.samples == b.samples);
        }

        const std::string jpeg = m_dir.File("ours.jpg");
        const ToolResult run = RunJob({"-i", source, "-w", "200%", "-m", "nn", "-o", jpeg, "-ow"});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(ExivValue(jpeg, "Exif.Image.Orientation"), "1") << orientation;
        EXPECT_EQ(RunTool({"identify", "-format", "%w x %h", jpeg}).out, sideways ? "28 x 40" : "40 x 28")
            << orientation;
    }
}

// The largest difference of two 8-bit RGB images' samples, and the largest difference of a channel's
// mean.
struct SampleDifference {
    int largest = 0;
    double mean = 0.0;
};

SampleDifference Difference(const pam::Image& a, const pam::Image& b)
{
    SampleDifference d;
    for (int ch = 0; ch < 3; ++ch) {
        int64_t sum = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const int v = int(a.Sample(x, y, ch)) - int(b.Sample(x, y, ch));
                d.largest = std::max(d.largest, std::abs(v));
                sum += v;
            }
        d.mean = std::max(d.mean, std::fabs(double(sum) / double(int64_t(a.width) * a.height)));
    }
    return d;
}

const char kSrgbProfile[] = "/usr/share/color/icc/sRGB.icc";

// Colours whose numbers mean something else than sRGB are converted through their profile when the
// file cannot say so: a CMYK photograph with its profile written in an RGB-only format (whose ink
// turned into light without the profile comes out far too dark), and an RGB photograph in a wider
// space written where no profile can go (whose numbers taken for sRGB look washed out). ImageMagick's
// conversion to sRGB judges both. The conversion is the preview's, whose black point compensation
// (the colour engine's rule for this intent and sRGB profile) ImageMagick does not apply: the deepest
// CMYK shadows may differ by more than the channels' means. Where the file keeps the profile, samples
// and profile stay.
TEST_F(JobRunnerTest, ColoursOfAnotherProfileAreConvertedWhereTheFileCannotSayThem)
{
    const std::string picture = m_dir.File("picture.png");
    Make({"-size", "48x32", "xc:gray", "-channel", "R", "-fx", "0.15+0.8*i/w", "-channel", "G", "-fx",
          "0.1+0.8*j/h", "-channel", "B", "-fx", "0.5+0.4*sin((i+j)/7.0)", "+channel", "PNG24:" + picture});
    const std::string cmyk = m_dir.File("cmyk.jpg");
    Make({picture, "-profile", kSrgbProfile, "-profile", "/usr/share/color/icc/ghostscript/default_cmyk.icc",
          "-quality", "95", cmyk});
    ASSERT_EQ(RunTool({"identify", "-format", "%[colorspace]", cmyk}).out, "CMYK");
    const std::string wide = m_dir.File("wide.png");
    Make({picture, "-profile", kSrgbProfile, "-profile", "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc",
          "PNG24:" + wide});

    const struct {
        const char* what;
        const std::string& source;
        const char* extension;
        bool converted;  // else the samples and the profile stay as they are
        int largest, mean;  // bounds of the difference to ImageMagick's conversion
    } cases[] = {
        {"CMYK to PNG", cmyk, "png", true, 24, 4},
        {"CMYK to TGA", cmyk, "tga", true, 24, 4},
        {"CMYK to BMP", cmyk, "bmp", true, 24, 4},
        {"wide RGB to TGA", wide, "tga", true, 2, 1},
        {"wide RGB to BMP", wide, "bmp", true, 2, 1},
        {"wide RGB to PNG", wide, "png", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ours = m_dir.File(std::string("out.") + c.extension);
        const ToolResult run =
            RunJob({"-i", c.source, "-w", "100%", "-m", "nn", "-s", "-nousm", "-o", ours, "-ow"});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        const pam::Image a = ReadWithImageMagick(ours, 8);
        ASSERT_EQ(a.width, 48);
        ASSERT_EQ(a.height, 32);
        if (c.converted) {
            const std::string theirs = m_dir.File("im.png");
            Make({c.source, "-profile", kSrgbProfile, "PNG24:" + theirs});
            const SampleDifference d = Difference(a, ReadWithImageMagick(theirs, 8));
            EXPECT_LE(d.largest, c.largest);
            EXPECT_LE(d.mean, c.mean);
            EXPECT_EQ(RunTool({"identify", "-verbose", ours}).out.find("icc:description"), std::string::npos);
        } else {
            EXPECT_TRUE(a.samples == ReadWithImageMagick(c.source, 8).samples);
            const std::string profile = RunTool({"exiv2", "-pC", ours}).out;
            EXPECT_FALSE(profile.empty());
            EXPECT_TRUE(profile == RunTool({"exiv2", "-pC", c.source}).out) << "the profile differs";
        }
    }
}

// The shipped sample, as ./run.sh enlarges it: its profile, an old sRGB profile that libpng knows,
// draws no warning on reading or writing, and the output carries it unchanged.
TEST_F(JobRunnerTest, TheShippedSampleGoesThroughWithoutWarnings)
{
    const std::string sample = std::string(MAGNORA_SAMPLES_DIR) + "/astronaut.png";
    const std::string output = m_dir.File("astronaut.png");
    const ToolResult run = RunJob({"-i", sample, "-w", "200%", "-m", "nn", "-o", output});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find("libpng"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
    ASSERT_TOOLS("exiv2");
    // ImageMagick leaves this profile out on reading, so exiv2 unpacks the chunks.
    const ToolResult theirs = RunTool({"exiv2", "-pC", sample});
    const ToolResult ours = RunTool({"exiv2", "-pC", output});
    ASSERT_EQ(theirs.exitCode, 0);
    EXPECT_FALSE(theirs.out.empty());
    EXPECT_TRUE(ours.out == theirs.out) << "the profile differs";
}

TEST_F(JobRunnerTest, PrintWidthGivesPixelsAndResolution)
{
    const std::string source = m_dir.File("print.jpg");
    Make({"-size", "600x400", "xc:gray50", "-units", "PixelsPerInch", "-density", "300", "jpg:" + source});
    const std::string outputPath = m_dir.File("print.tif");

    // Ten inches at the source's 300 pixels per inch; the height follows the proportions.
    const ToolResult test = RunJob({"-i", source, "-printw", "10inch", "-m", "bilinear", "-o", outputPath, "-test"});
    ASSERT_EQ(test.exitCode, 0) << test.out;
    const size_t output = test.out.find("Output Information");
    ASSERT_NE(output, std::string::npos) << test.out;
    EXPECT_NE(test.out.find("Pixel size: 3000 x 2000", output), std::string::npos) << test.out;
    EXPECT_NE(test.out.find("Print size: 10 x 6.67 inch @ 300 pixels/inch", output), std::string::npos) << test.out;
    EXPECT_NE(test.out.find("Method: Bilinear"), std::string::npos) << test.out;
    EXPECT_FALSE(FileExists(outputPath)) << "-test resizes nothing";

    const ToolResult run = RunJob({"-i", source, "-printw", "10inch", "-m", "bilinear", "-o", outputPath});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const ToolResult identify = RunTool({"identify", "-format", "%w %h %x %y %U", outputPath});
    ASSERT_EQ(identify.exitCode, 0);
    EXPECT_EQ(identify.out, "3000 2000 300 300 PixelsPerInch");
}

TEST_F(JobRunnerTest, ExistingOutputStaysWithoutOverwrite)
{
    const std::string source = m_dir.File("in.png");
    Make({"-size", "16x16", "gradient:red-blue", "PNG24:" + source});
    const std::string output = m_dir.File("out.png");
    const std::string precious = "not an image, and it must stay as it is\n";
    testsupport::WriteFileBytes(output, precious);

    const ToolResult kept = RunJob({"-i", source, "-w", "200%", "-o", output});
    EXPECT_NE(kept.exitCode, 0);
    EXPECT_NE(kept.out.find("-ow"), std::string::npos) << kept.out;
    EXPECT_EQ(testsupport::ReadFileBytes(output), precious);
    EXPECT_FALSE(FileExists(output + ".part"));

    const ToolResult replaced = RunJob({"-i", source, "-w", "200%", "-o", output, "-ow"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.out;
    EXPECT_EQ(ReadWithImageMagick(output, 8).width, 32);
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Only a regular file or a new name is ever written: a FIFO or a device named by -o (as root,
// "-o /dev/null" once turned the system's device into a plain file) fails with or without -ow before
// anything is decoded (the source is cut short, so decoding it would fail with a message of its own),
// and stays what it was. A link to a regular file is replaced by the new image as before.
TEST_F(JobRunnerTest, OnlyRegularFilesAndNewNamesAreWritten)
{
    const std::string cut = m_dir.File("cut.png");
    MakeWholeAndCutPng(m_dir.File("whole.png"), cut);
    const std::string fifo = m_dir.File("fifo.png");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string device = m_dir.File("null.png");
    const bool haveDevice = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const std::vector<std::string> names = FolderNames(m_dir.path());

    const struct {
        const char* what;
        std::string path;
        bool present;
    } cases[] = {
        {"a FIFO", fifo, true},
        {"a character device", device, haveDevice},
    };
    for (const auto& c : cases) {
        if (!c.present)
            continue;
        struct stat before {};
        ASSERT_EQ(lstat(c.path.c_str(), &before), 0);
        ASSERT_TRUE(S_ISFIFO(before.st_mode) || S_ISCHR(before.st_mode));
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (overwrite ? " with -ow" : ""));
            std::vector<std::string> arguments{"-i", cut, "-w", "200%", "-m", "nn", "-o", c.path};
            if (overwrite)
                arguments.push_back("-ow");
            const ToolResult run = RunJob(arguments);
            EXPECT_EQ(run.exitCode, 1) << run.out;
            EXPECT_NE(run.out.find("error: Unable to write '" + c.path + "': it exists and is not a regular file."),
                      std::string::npos)
                << run.out;
            EXPECT_EQ(run.out.find("Could not open file"), std::string::npos) << "the source was decoded:\n" << run.out;
            struct stat after {};
            ASSERT_EQ(lstat(c.path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_EQ(FolderNames(m_dir.path()), names) << "nothing is left beside it";
        }
    }

    const std::string source = m_dir.File("in.png");
    Make({"-size", "16x16", "gradient:red-blue", "PNG24:" + source});
    const std::string linked = m_dir.File("linked.png");
    const std::string precious = "not an image, and it must stay as it is\n";
    testsupport::WriteFileBytes(linked, precious);
    const std::string link = m_dir.File("link.png");
    ASSERT_EQ(symlink(linked.c_str(), link.c_str()), 0);
    const std::vector<std::string> withLink = FolderNames(m_dir.path());

    const ToolResult kept = RunJob({"-i", source, "-w", "200%", "-m", "nn", "-o", link});
    EXPECT_NE(kept.exitCode, 0);
    EXPECT_NE(kept.out.find("-ow"), std::string::npos) << kept.out;
    const ToolResult replaced = RunJob({"-i", source, "-w", "200%", "-m", "nn", "-o", link, "-ow"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.out;
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link itself is replaced";
    EXPECT_EQ(ReadWithImageMagick(link, 8).width, 32);
    EXPECT_EQ(testsupport::ReadFileBytes(linked), precious);
    EXPECT_EQ(FolderNames(m_dir.path()), withLink);

    if (!haveDevice)
        GTEST_SKIP() << "mknod is not permitted here: the character device case was left out";
}

// A folder the user may not write to: the job fails with the system's reason and leaves nothing there.
// Root writes anywhere, so under root the runner runs as the unprivileged "nobody" (setpriv), with
// the test's folders opened for reading.
TEST_F(JobRunnerTest, UnwritableFolderFailsAndLeavesNoFiles)
{
    const std::string source = m_dir.File("in.png");
    Make({"-size", "16x16", "gradient:red-blue", "PNG24:" + source});
    const std::string folder = m_dir.File("locked");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string existing = folder + "/out.png";
    testsupport::WriteFileBytes(existing, "the user's file\n");
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        if (!testsupport::HaveTool("setpriv"))
            GTEST_SKIP() << "running as root without setpriv: no folder is unwritable";
        for (const std::string& path : {m_dir.path(), m_config.root(), m_config.path()})
            chmod(path.c_str(), 0777);
        chmod(source.c_str(), 0644);
        prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        std::vector<std::string> probe = prefix;
        probe.insert(probe.end(), {MAGNORA_JOB_TOOL, "-?"});
        if (RunTool(probe).exitCode != 0)
            GTEST_SKIP() << "the unprivileged user cannot run the runner from this build folder";
    }
    auto runAs = [&prefix](std::vector<std::string> arguments) {
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {"sh", "-c", "exec \"$0\" \"$@\" 2>&1 </dev/null", MAGNORA_JOB_TOOL});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return RunTool(argv);
    };

    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite ? "over an existing file" : "a new file");
        std::vector<std::string> arguments{"-i", source, "-w", "200%", "-m", "nn", "-o",
                                           overwrite ? existing : folder + "/new.png"};
        if (overwrite)
            arguments.push_back("-ow");
        const ToolResult run = runAs(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.out.find("Unable to create the file"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("ermission denied"), std::string::npos) << run.out;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    EXPECT_EQ(names, std::vector<std::string>{"out.png"});
    EXPECT_EQ(testsupport::ReadFileBytes(existing), "the user's file\n");
    chmod(folder.c_str(), 0755);
}

TEST_F(JobRunnerTest, FailuresSayWhyAndWriteNothing)
{
    const std::string good = m_dir.File("good.png");
    const std::string truncated = m_dir.File("truncated.png");
    MakeWholeAndCutPng(good, truncated);
    const std::string garbage = m_dir.File("garbage.jpg");
    testsupport::WriteFileBytes(garbage, std::string(4000, '\x5A'));
    const std::string output = m_dir.File("out.png");
    // A photograph cut short opens (its header is whole) and would decode to a picture grey below
    // the cut; a GIF cut short likewise.
    const std::string cutJpeg = m_dir.File("cut.jpg");
    const std::string cutGif = m_dir.File("cut.gif");
    for (const std::string& cut : {cutJpeg, cutGif}) {
        const std::string whole = cut + ".whole";
        Make({"-size", "160x120", "-seed", "5", "plasma:", (cut == cutJpeg ? "jpg:" : "gif:") + whole});
        const std::string bytes = testsupport::ReadFileBytes(whole);
        testsupport::WriteFileBytes(cut, bytes.substr(0, bytes.size() / 2));
    }

    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        const char* message;  // part of what the runner prints
    } cases[] = {
        {"truncated file", {"-i", truncated, "-w", "200%", "-o", output}, 1, "Could not open file"},
        {"JPEG cut short", {"-i", cutJpeg, "-w", "200%", "-o", output}, 1, "error: The file ends before its image data does"},
        {"GIF cut short", {"-i", cutGif, "-w", "200%", "-o", output}, 1, "error: The file ends before its image data does"},
        {"not an image", {"-i", garbage, "-w", "200%", "-o", output}, 1,
         "is not an image in a format that can be read, or is damaged"},
        {"missing file", {"-i", m_dir.File("none.png"), "-o", output}, 1, "does not exist"},
        {"no arguments", {}, 2, "no job given"},
        {"no input", {"-w", "200%"}, 2, "-i"},
        {"unknown method", {"-i", good, "-m", "sharpest", "-o", output}, 2, "lanczos"},
        {"unknown option", {"-i", good, "--bogus"}, 2, "bogus"},
        {"width that does not read", {"-i", good, "-w", "wide", "-o", output}, 2, "-w"},
        {"four sizes", {"-i", good, "-w", "1", "-h", "1", "-printw", "1", "-printh", "1", "-o", output}, 2, "leave one out"},
        {"in-memory format", {"-i", good, "-f", "ixaimage", "-o", output, "-ow"}, 2,
         "no codec writes the format 'ixaimage'"},
        {"crop outside the image", {"-i", good, "--crop=1;1;1;1", "-o", output}, 2, "--crop ('1;1;1;1')"},
        {"crop that does not read, in a test run", {"-i", good, "--crop=a;b;c;d", "-o", output, "-test"}, 2,
         "--crop"},
        {"rotation that is no number", {"-i", good, "--rotate=abc", "-o", output}, 2, "--rotate ('abc')"},
        {"rotation to infinity", {"-i", good, "--rotate=inf", "-o", output}, 2, "--rotate ('inf')"},
        {"settings the method refuses", {"-i", good, "-m", "nn", "-s", "garbage", "-o", output}, 2,
         "-s ('garbage') is not a settings text of the method 'nn'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolResult run = RunJob(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
        EXPECT_FALSE(FileExists(output));
        EXPECT_FALSE(FileExists(output + ".part"));
    }

    const ToolResult help = RunJob({"-?"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: magnora-job [-?]"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--rootdir"), std::string::npos) << help.out;
}

// The in-memory format writes no file: named for the output it would leave an empty file in place of
// the one it overwrites, so only file formats are output formats.
TEST_F(JobRunnerTest, InternalFormatsNeverReplaceAFile)
{
    const std::string source = m_dir.File("in.png");
    Make({"-size", "16x12", "gradient:red-blue", "PNG24:" + source});
    const std::string precious = "not an image, and it must stay as it is\n";

    const std::string victim = m_dir.File("victim.png");
    testsupport::WriteFileBytes(victim, precious);
    const ToolResult refused = RunJob({"-i", source, "-o", victim, "-f", "ixaimage", "-ow"});
    EXPECT_EQ(refused.exitCode, 2) << refused.out;
    EXPECT_NE(refused.out.find("no codec writes the format 'ixaimage'"), std::string::npos) << refused.out;
    EXPECT_EQ(testsupport::ReadFileBytes(victim), precious);

    // Its extension on the output name is not the format written (TIFF, without -f): the name would
    // lie about the file, so the runner refuses it and the file stays.
    const std::string named = m_dir.File("z.ixaimage");
    testsupport::WriteFileBytes(named, precious);
    const ToolResult written = RunJob({"-i", source, "-o", named, "-w", "200%", "-ow"});
    EXPECT_EQ(written.exitCode, 2) << written.out;
    EXPECT_NE(written.out.find("ends in '.ixaimage', but the format written is 'tif'"), std::string::npos)
        << written.out;
    EXPECT_EQ(testsupport::ReadFileBytes(named), precious);
}

// A side given far below a pixel is still a side: it becomes one pixel, never an output of none.
TEST_F(JobRunnerTest, ATinyPositiveSideIsOnePixel)
{
    const std::string source = m_dir.File("in.png");
    Make({"-size", "40x20", "xc:gray50", "PNG24:" + source});
    const std::string output = m_dir.File("thin.png");
    const ToolResult test = RunJob({"-i", source, "-w", "1e-9", "-h", "10", "-o", output, "-test"});
    ASSERT_EQ(test.exitCode, 0) << test.out;
    EXPECT_NE(test.out.find("Pixel size: 1 x 10"), std::string::npos) << test.out;

    const ToolResult run = RunJob({"-i", source, "-w", "1e-9", "-h", "10", "-m", "nn", "-o", output});
    ASSERT_EQ(run.exitCode, 0) << run.out;
    const pam::Image image = ReadWithImageMagick(output, 8);
    EXPECT_EQ(image.width, 1);
    EXPECT_EQ(image.height, 10);
}

// A file-size limit makes the encoder's writes come up short, as on a full disk: the retry question
// is answered "no" because nobody at standard input can answer it, and the job fails without leaving
// a partial file. (The limit's signal is ignored, so the write fails instead of ending the process.)
TEST_F(JobRunnerTest, AShortWriteIsNotRetriedWithoutATerminal)
{
    const std::string source = m_dir.File("noise.png");
    Make({"-size", "256x256", "-seed", "5", "plasma:", "PNG24:" + source});
    const std::string output = m_dir.File("big.png");
    const ToolResult run = RunTool({"sh", "-c", "trap '' XFSZ; ulimit -f 100; exec \"$0\" \"$@\" 2>&1 </dev/null",
                                    MAGNORA_JOB_TOOL, "-i", source, "-w", "200%", "-m", "nn", "-o", output});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.out.find("Retry? no (standard input is not a terminal)"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("error: File write error"), std::string::npos) << run.out;
    EXPECT_FALSE(FileExists(output));
    EXPECT_FALSE(FileExists(output + ".part"));
}

// An engine-based method by its id on a crop of a photograph (her face and the flag's stripes, wider
// than tall so a transposition shows), at 2x and 4x: the output has the asked size and stays above
// 32 dB in luma beside ImageMagick's Lanczos, while the same output with red and blue swapped or
// shifted by one source pixel stays below (about 27 dB on this crop). The floor is not fitted to
// either method's present result. Without `discriminating`, only the size and the floor are checked.
void ExpectCloseToLanczos(JobRunnerTest& test, const std::string& dir, const char* id, double floor = 32.0,
                          bool discriminating = true)
{
    const std::string crop = dir + "/crop.png";
    test.Make({std::string(MAGNORA_SAMPLES_DIR) + "/astronaut.png", "-crop", "64x48+200+48", "+repage",
               "PNG24:" + crop});
    for (const int scale : {2, 4}) {
        const std::string percent = std::to_string(scale * 100) + "%";
        SCOPED_TRACE(std::string(id) + " at " + percent);
        const std::string ours = dir + "/" + id + std::to_string(scale) + ".png";
        const ToolResult run = RunJob({"-i", crop, "-w", percent, "-m", id, "-o", ours});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        const std::string theirs = dir + "/imagemagick" + std::to_string(scale) + ".png";
        test.Make({crop, "-filter", "Lanczos", "-resize", percent, "PNG24:" + theirs});
        const pam::Image a = ReadWithImageMagick(theirs, 8);
        const pam::Image b = ReadWithImageMagick(ours, 8);
        ASSERT_EQ(b.width, 64 * scale);
        ASSERT_EQ(b.height, 48 * scale);
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        ASSERT_EQ(b.depth, 3);
        const double psnr = LumaPsnr(a, b);
        const double swapped = LumaPsnr(a, b, 0, {2, 1, 0});
        const double shifted = LumaPsnr(a, b, scale);
        std::printf("%s %dx: Y-PSNR %.2f dB, red and blue swapped %.2f dB, shifted one source pixel %.2f dB\n", id,
                    scale, psnr, swapped, shifted);
        EXPECT_GT(psnr, floor);
        if (discriminating) {
            EXPECT_LT(swapped, floor);
            EXPECT_LT(shifted, floor);
        }
    }
}

TEST_F(JobRunnerTest, VeltraXLEnlargesAPhotographCloseToImageMagicksLanczos)
{
    ExpectCloseToLanczos(*this, m_dir.path(), "veltraxl");
}

TEST_F(JobRunnerTest, VeltraMaxEnlargesAPhotographCloseToImageMagicksLanczos)
{
    ExpectCloseToLanczos(*this, m_dir.path(), "veltramax");
}

// Every shipped method by its id, at 2x and 4x with its default preset: the asked size, and close to
// ImageMagick's Lanczos. Nearest neighbour copies blocks, so its floor is lower (it stays near 29 dB on
// this crop; the others above 34).
TEST_F(JobRunnerTest, EveryMethodEnlargesAPhotographToTheAskedSize)
{
    const struct {
        const char* id;
        double floor;
    } methods[] = {
        {"veltramax", 32}, {"veltraxl", 32}, {"veltra", 32},   {"lanczos", 32}, {"bicubic", 32}, {"bspline", 32},
        {"catmullrom", 32}, {"mitchell", 32}, {"bell", 32},     {"hermite", 32}, {"bilinear", 32}, {"nn", 26},
    };
    for (const auto& method : methods)
        ExpectCloseToLanczos(*this, m_dir.path(), method.id, method.floor, false);
}

// Every built-in preset of the three engine-based methods, chosen as a job chooses one (its settings
// text after -s), enlarges a crop of the photograph 2x to the asked size and stays close to ImageMagick's
// Lanczos in luma. Most presets stay above 29 dB, grain and artifact reduction included, where the same
// output with red and blue swapped or shifted by one source pixel falls below (about 25 to 28 dB). The
// presets that sharpen hard (an unsharp intensity or strength of 2.25 and more, and "Text") move so far
// from any plain enlargement that only 21 dB hold for them; for those, a swap or a shift must still lose
// at least a further 1.5 dB.
TEST_F(JobRunnerTest, EveryBuiltInPresetOfTheEngineMethodsEnlargesACrop)
{
    const double kFloor = 29.0;
    const double kSharpenedFloor = 21.0;
    const double kSharpenedMargin = 1.5;
    const std::set<std::string> sharpened = {"veltramax Photo - Extra Detailed", "veltra Photo - Detailed",
                                             "veltra Photo - Portrait", "veltra Graphics - Strong Edges",
                                             "veltra Text"};
    const std::string crop = m_dir.File("crop.png");
    Make({std::string(MAGNORA_SAMPLES_DIR) + "/astronaut.png", "-crop", "64x48+200+48", "+repage", "PNG24:" + crop});
    const std::string theirs = m_dir.File("imagemagick.png");
    Make({crop, "-filter", "Lanczos", "-resize", "200%", "PNG24:" + theirs});
    const pam::Image reference = ReadWithImageMagick(theirs, 8);

    struct Case {
        std::string id, preset, settings;
    };
    std::vector<Case> cases;
    RegisterShippedMethods(nullptr);
    for (const char* id : {"veltramax", "veltraxl", "veltra"}) {
        const Filter* method = nullptr;
        for (uint64_t i = 0; i < GetMethodCount(); ++i)
            if (GetMethod(i)->GetId() == id)
                method = GetMethod(i);
        ASSERT_NE(method, nullptr) << id;
        for (const mnMethodPreset* preset : method->GetBuiltInPresets())
            cases.push_back({id, preset->GetName().utf8_string(), preset->GetSettingsText(false).utf8_string()});
    }
    UnregisterAllMethods();
    EXPECT_EQ(cases.size(), 17u + 7u + 9u);

    int sharpenedSeen = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.id + " \"" + c.preset + "\": " + c.settings);
        const std::string ours = m_dir.File("preset" + std::to_string(i) + ".png");
        const ToolResult run = RunJob({"-i", crop, "-w", "200%", "-m", c.id, "-s", c.settings, "-o", ours});
        ASSERT_EQ(run.exitCode, 0) << run.out;
        const pam::Image image = ReadWithImageMagick(ours, 8);
        ASSERT_EQ(image.width, 128);
        ASSERT_EQ(image.height, 96);
        ASSERT_EQ(image.depth, 3);
        const double psnr = LumaPsnr(reference, image);
        const double swapped = LumaPsnr(reference, image, 0, {2, 1, 0});
        const double shifted = LumaPsnr(reference, image, 2);
        std::printf("%-9s %-32s Y-PSNR %.2f dB, swapped %.2f dB, shifted %.2f dB\n", c.id.c_str(), c.preset.c_str(),
                    psnr, swapped, shifted);
        if (sharpened.count(c.id + " " + c.preset) != 0) {
            ++sharpenedSeen;
            EXPECT_GT(psnr, kSharpenedFloor);
            EXPECT_LT(swapped, psnr - kSharpenedMargin);
            EXPECT_LT(shifted, psnr - kSharpenedMargin);
        } else {
            EXPECT_GT(psnr, kFloor);
            EXPECT_LT(swapped, kFloor);
            EXPECT_LT(shifted, kFloor);
        }
    }
    EXPECT_EQ(sharpenedSeen, int(sharpened.size()));
}

// The save thread count of the product's settings picks the engine's threads; the result is the same
// file whatever it is, grain included (Veltra XL's artificial detail through its 16-bit view and through
// its unsharp post pass, Veltra Max's film grain).
// An RGB TIFF decodes with red first and a PNG with blue first, and TIFF and JPEG outputs take their
// lines red first: the engine methods must find red wherever the lines keep it. Two skin-coloured
// pixels, where Veltra XL's thresholds depend on telling red from blue, give the same file whichever
// way they went.
TEST_F(JobRunnerTest, EngineMethodsFindRedInEverySampleOrder)
{
    const std::string ppm = m_dir.File("skin.ppm"), png = m_dir.File("skin.png"), tiff = m_dir.File("skin.tif");
    testsupport::WriteFileBytes(ppm, "P3\n2 1\n255\n121 95 80 107 81 66\n");
    Make({ppm, "PNG24:" + png});
    Make({ppm, "-depth", "8", tiff});
    for (const char* method : {"veltraxl", "veltramax"}) {
        SCOPED_TRACE(method);
        auto enlarge = [&](const std::string& source, const std::string& out) {
            const ToolResult run = RunJob({"-i", source, "-w", "4", "-h", "2", "-m", method, "-o", out, "-ow"});
            EXPECT_EQ(run.exitCode, 0) << run.out;
            return ReadWithImageMagick(out, 8).samples;
        };
        const auto reference = enlarge(png, m_dir.File("png.png"));
        EXPECT_EQ(reference.size(), 4u * 2 * 3);
        EXPECT_EQ(enlarge(tiff, m_dir.File("tiff.png")), reference) << "TIFF source";
        EXPECT_EQ(enlarge(png, m_dir.File("png.tif")), reference) << "TIFF output";
        EXPECT_EQ(enlarge(tiff, m_dir.File("tiff.tif")), reference) << "TIFF source and output";
    }
}

TEST_F(JobRunnerTest, EngineMethodsWriteTheSameFileOnOneAndEightThreads)
{
    const std::string crop = m_dir.File("crop.png");
    Make({std::string(MAGNORA_SAMPLES_DIR) + "/astronaut.png", "-crop", "48x40+200+48", "+repage", "PNG24:" + crop});
    const std::string folder = m_config.path() + "/Quormel";
    ASSERT_EQ(RunTool({"mkdir", "-p", folder}).exitCode, 0);
    const struct {
        const char* id;
        const char* settings;
    } cases[] = {
        {"veltraxl", "-nousm -in 1 -ra 2.5 -sh 90 -de 20 -eb 40 -db 30"},
        {"veltraxl", "-in 1 -ra 2.5 -sh 75 -de 20 -eb 10 -db 10"},
        {"veltramax", "-nousm -in 1 -ra 2.5 -sh 85 -fg 20 -ar 6 -cr 40 -vi 0 -bs 0 -fo 0"},
        {"veltramax", "-in 2.5 -ra 3 -sh 100 -fg 25 -ar 0 -cr 40 -vi 0 -bs 0 -fo 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.settings);
        std::string files[2];
        const int threads[2] = {1, 8};
        for (int i = 0; i < 2; ++i) {
            testsupport::WriteFileBytes(folder + "/Magnora Pro 7 Preferences",
                                        "[Processing]\nSaveThreads=" + std::to_string(threads[i]) + "\n");
            const std::string out = m_dir.File("threads" + std::to_string(threads[i]) + ".png");
            const ToolResult run = RunJob({"-i", crop, "-w", "300%", "-m", c.id, "-s", c.settings, "-o", out, "-ow"});
            ASSERT_EQ(run.exitCode, 0) << run.out;
            files[i] = testsupport::ReadFileBytes(out);
        }
        EXPECT_FALSE(files[0].empty());
        EXPECT_TRUE(files[0] == files[1]) << "1 and 8 threads differ";
    }
}

}  // namespace
