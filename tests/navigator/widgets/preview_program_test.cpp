// magnora-preview's snapshot of the first pane against magnora-job's whole output: the pane shows the
// visible part of the same resize, scaled by the zoom, for nearest neighbour and Lanczos at zoom 1
// and 2. The programs run under this test's X server.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

#if defined(MAGNORA_PREVIEW_TOOL) && defined(MAGNORA_JOB_TOOL)

struct View {
    double x = 0, y = 0, width = 0, height = 0;
    double paneX = 0, paneY = 0;  // where the view starts in the pane
};

bool ReadPicture(const std::string& path, pam::Image& image)
{
    const auto result = testsupport::RunTool({"/usr/bin/convert", path, "-depth", "8", "pam:-"});
    std::string error;
    return result.exitCode == 0 && pam::Parse(result.out, image, error);
}

bool RunPreview(const std::vector<std::string>& documentOptions, double zoom, double cx, double cy,
                const std::string& snapshot, View& view)
{
    std::vector<std::string> argv = {MAGNORA_PREVIEW_TOOL};
    argv.insert(argv.end(), documentOptions.begin(), documentOptions.end());
    char centre[64];
    std::snprintf(centre, sizeof centre, "%.9f,%.9f", cx, cy);
    argv.insert(argv.end(), {"-z", std::to_string(zoom), "--centre", centre, "--snapshot", snapshot});
    const auto result = testsupport::RunTool(argv);
    std::istringstream out(result.out);
    std::string word, paneWord;
    out >> word >> view.x >> view.y >> view.width >> view.height >> paneWord >> view.paneX >> view.paneY;
    return result.exitCode == 0 && word == "view" && paneWord == "pane";
}

TEST(PreviewProgram, SnapshotShowsTheJobOutputOfTheVisibleArea)
{
    if (!testsupport::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick makes and reads the pictures";
    testsupport::TempDir dir;
    const std::string source = dir.File("source.png");
    ASSERT_EQ(testsupport::RunTool({"/usr/bin/convert", "-size", "120x90", "gradient:red-blue", "-swirl", "150",
                                    "(", "+clone", "-fx", "sin(i/3)*cos(j/4)/2+0.5", ")", "-compose", "multiply",
                                    "-composite", source})
                  .exitCode,
              0);
    for (const char* method : {"nn", "lanczos"}) {
        const std::vector<std::string> document = {"-i", source, "-w", "800%", "-h", "800%", "-m", method, "-s",
                                                   "-nousm"};
        std::vector<std::string> job = {MAGNORA_JOB_TOOL};
        job.insert(job.end(), document.begin(), document.end());
        const std::string output = dir.File(std::string("job-") + method + ".png");
        job.insert(job.end(), {"-o", output, "-ow"});
        ASSERT_EQ(testsupport::RunTool(job).exitCode, 0) << method;
        pam::Image whole;
        ASSERT_TRUE(ReadPicture(output, whole));
        ASSERT_EQ(whole.width, 960);

        for (double zoom : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(method) + " at zoom " + std::to_string(zoom));
            // The pane samples the output at the centres of its pixels; where a sample would fall on the
            // boundary between two output pixels, the view is moved to start on whole pixels instead.
            const std::string snapshot = dir.File("snapshot.png");
            View view;
            ASSERT_TRUE(RunPreview(document, zoom, 0.5, 0.5, snapshot, view));
            auto onBoundary = [zoom](double start) {
                const double f = start + 0.5 / zoom;
                return std::fabs(f - std::round(f)) < 0.01 || std::fabs(2 * f - std::round(2 * f)) < 0.01;
            };
            if ((onBoundary(view.x) || onBoundary(view.y)) &&
                !(std::fabs(view.x - std::round(view.x)) < 1e-3 && std::fabs(view.y - std::round(view.y)) < 1e-3)) {
                const double cx = (std::floor(view.x) + 10 + view.width / 2) / whole.width;
                const double cy = (std::floor(view.y) + 7 + view.height / 2) / whole.height;
                ASSERT_TRUE(RunPreview(document, zoom, cx, cy, snapshot, view));
            }
            pam::Image pane;
            ASSERT_TRUE(ReadPicture(snapshot, pane));
            ASSERT_GT(pane.width, 100);

            // Away from the pane's border, where the windowed resize sees fewer neighbours.
            const double margin = 3;
            int worst = 0, compared = 0;
            for (int py = 0; py < pane.height; ++py)
                for (int px = 0; px < pane.width; ++px) {
                    const double fx = view.x + (px - view.paneX + 0.5) / zoom;
                    const double fy = view.y + (py - view.paneY + 0.5) / zoom;
                    if (fx < view.x + margin || fx >= view.x + view.width - margin || fy < view.y + margin ||
                        fy >= view.y + view.height - margin)
                        continue;
                    const int ox = int(std::floor(fx)), oy = int(std::floor(fy));
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::abs(int(pane.Sample(px, py, c)) - int(whole.Sample(ox, oy, c))));
                    ++compared;
                }
            EXPECT_GT(compared, 10000);
            EXPECT_LE(worst, 2);
        }
    }
}

// In snapshot mode nobody is at the screen: an error goes to standard error and the program ends
// with a failure, instead of waiting on a message box. The bound (ten minutes) is only against a hang.
TEST(PreviewProgram, SnapshotErrorsEndTheProgram)
{
    testsupport::TempDir dir;
    const std::string text = dir.File("text.png");
    testsupport::WriteFileBytes(text, "not an image, only a sentence\n");
    const std::string source = dir.File("source.png");
    ASSERT_EQ(testsupport::RunTool({"/usr/bin/convert", "-size", "40x30", "gradient:red-blue", source}).exitCode, 0);

    const struct {
        const char* what;
        std::string input, snapshot;
        const char* message;  // part of what the program prints on standard error
    } cases[] = {
        {"a source that is not an image", text, dir.File("snap.png"), "Could not open file"},
        {"a snapshot in a missing folder", source, dir.File("missing/snap.png"), "missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = testsupport::RunTool({"timeout", "600", "sh", "-c", "exec \"$0\" \"$@\" 2>&1",
                                                  MAGNORA_PREVIEW_TOOL, "-i", c.input, "-w", "200%", "--snapshot",
                                                  c.snapshot});
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    }
}

#endif

}  // namespace
