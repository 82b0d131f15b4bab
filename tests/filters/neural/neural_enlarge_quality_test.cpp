// The built-in network earns its place: on the shipped held-out photographs, which training never
// saw, the enlarger through magnora-filter beats ImageMagick's Lanczos resize by a clear margin of
// luminance PSNR at 2x and at 4x, on every photograph and on their mean. tools/neural_training/quality.py makes the same measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "filter_tool.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

using testsupport::FilterToolPath;
using testsupport::RunTool;

// Just under the margins the shipped network reaches (0.81 dB at 2x, 0.65 dB at 4x): a weaker
// network, or an enlarger that no longer feeds it what it learnt from, falls below them.
struct Scale {
    int factor;
    double marginDb;
};
constexpr Scale kScales[] = {{2, 0.77}, {4, 0.61}};

// 8-bit RGB through ImageMagick, whatever the file holds.
pam::Image ReadRgb(const std::string& path)
{
    pam::Image image;
    std::string error;
    const testsupport::ToolResult result = RunTool({"convert", path, "-depth", "8", "ppm:-"});
    EXPECT_EQ(result.exitCode, 0) << path;
    EXPECT_TRUE(pam::Parse(result.out, image, error)) << path << ": " << error;
    EXPECT_EQ(image.depth, 3) << path;
    return image;
}

pam::Image Crop(const pam::Image& image, int width, int height)
{
    pam::Image out = image;
    out.width = width;
    out.height = height;
    out.samples.clear();
    for (int y = 0; y < height; ++y)
        out.samples.insert(out.samples.end(), image.samples.begin() + size_t(y) * image.RowBytes(),
                           image.samples.begin() + size_t(y) * image.RowBytes() + size_t(width) * 3);
    return out;
}

// The mean of each k x k block, rounded to 8 bits.
pam::Image AreaReduce(const pam::Image& image, int k)
{
    pam::Image out = image;
    out.width = image.width / k;
    out.height = image.height / k;
    out.samples.assign(size_t(out.width) * out.height * 3, 0);
    const int area = k * k;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < k; ++dy)
                    for (int dx = 0; dx < k; ++dx)
                        sum += int(image.Sample(x * k + dx, y * k + dy, c));
                out.samples[(size_t(y) * out.width + x) * 3 + c] = uint8_t((sum + area / 2) / area);
            }
    return out;
}

// BT.601 luminance PSNR on the 8-bit scale, a border of `border` pixels left out.
double LumaPsnr(const pam::Image& a, const pam::Image& b, int border)
{
    double sum = 0;
    int count = 0;
    for (int y = border; y < a.height - border; ++y)
        for (int x = border; x < a.width - border; ++x) {
            auto luma = [&](const pam::Image& image) {
                return 0.299 * image.Sample(x, y, 0) + 0.587 * image.Sample(x, y, 1) + 0.114 * image.Sample(x, y, 2);
            };
            const double d = luma(a) - luma(b);
            sum += d * d;
            ++count;
        }
    return 10 * std::log10(255.0 * 255.0 / (sum / count));
}

std::vector<std::string> HeldOutPhotographs()
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(MAGNORA_HELDOUT_DIR))
        if (entry.path().extension() == ".png")
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(NeuralEnlargeQuality, BeatsLanczosOnHeldOutPhotographs)
{
    if (FilterToolPath().empty())
        GTEST_SKIP() << "magnora-filter was not built with these tests";
    const std::vector<std::string> photographs = HeldOutPhotographs();
    ASSERT_GE(photographs.size(), 3u);
    testsupport::TempDir dir;
    for (const Scale& scale : kScales) {
        const int k = scale.factor;
        double ours = 0, lanczos = 0;
        for (const std::string& path : photographs) {
            SCOPED_TRACE(path + " at " + std::to_string(k) + "x");
            const pam::Image photo = ReadRgb(path);
            const int side = 2 * k;
            const pam::Image truth = Crop(photo, photo.width / side * side, photo.height / side * side);
            std::string error;
            ASSERT_TRUE(pam::Write(dir.File("source.pam"), AreaReduce(truth, k), error)) << error;
            ASSERT_EQ(RunTool({"convert", dir.File("source.pam"), dir.File("source.png")}).exitCode, 0);
            const std::string percent = std::to_string(100 * k) + "%";
            ASSERT_EQ(testsupport::RunFilterTool({"-i", dir.File("source.png"), "-o", dir.File("ours.png"), "-f",
                                                  "0xA007", "-w", percent, "-t", "2"}),
                      0);
            ASSERT_EQ(RunTool({"convert", dir.File("source.png"), "-filter", "Lanczos", "-resize", percent, "-depth",
                               "8", dir.File("lanczos.png")})
                          .exitCode,
                      0);
            const pam::Image enlarged = ReadRgb(dir.File("ours.png"));
            const pam::Image reference = ReadRgb(dir.File("lanczos.png"));
            ASSERT_EQ(enlarged.width, truth.width);
            ASSERT_EQ(enlarged.height, truth.height);
            ASSERT_EQ(reference.width, truth.width);
            const double oursDb = LumaPsnr(enlarged, truth, side);
            const double lanczosDb = LumaPsnr(reference, truth, side);
            // Each photograph on its own gains too: the mean is not carried by one of them.
            EXPECT_GT(oursDb, lanczosDb);
            ours += oursDb;
            lanczos += lanczosDb;
        }
        ours /= double(photographs.size());
        lanczos /= double(photographs.size());
        EXPECT_GE(ours - lanczos, scale.marginDb) << k << "x: " << ours << " dB against Lanczos " << lanczos << " dB";
    }
}

}  // namespace
