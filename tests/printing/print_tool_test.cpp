// Prints photographs through magnora-print (one "printer" save job and its print loop) and checks every
// printed sheet, rendered back by ghostscript, against a sheet ImageMagick builds from magnora-job's
// resized image: white, with the part of the image the tiling gives at its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "printing/print_test_fixture.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

#if defined(MAGNORA_PRINT_TOOL) && defined(MAGNORA_JOB_TOOL)

const char kAstronaut[] = MAGNORA_SAMPLES_DIR "/astronaut.png";
const char kCoffee[] = MAGNORA_SAMPLES_DIR "/coffee.png";

struct Rect {
    int x, y, width, height;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// The same comma form the print tool writes for its rectangles, so a rectangle can be compared
// with the tool's output as plain text.
std::string Text(const Rect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// The tiling worked out here, the plain way (a loop per page): pages along one axis, the settled
// offset, then each page's image range.
struct Axis {
    int pages = 1;
    // Blank pixels before the image on the first page. It turns slightly negative when a centred
    // image exceeds the printable size within the tolerance: 520 on 500 gives -10, and the page
    // then shows pixels 10 to 509.
    int offset = 0;
    // One entry per page, in pixels of the resized image.
    std::vector<int> start, size;
};

// An image 800 wide on 500 printable pixels, overlap 60, tolerance 30, centred: 800 exceeds 530,
// so 800 - 500 + 60 = 360 remain for page two and the offset becomes (500 - 360) / 2 = 70. Page
// one shows 0 to 429 and page two 370 to 799, which share 60 pixels. The overlap must be smaller
// than the printable size, or the remainder would not shrink from page to page.
Axis Tile(int image, int offset, int overlap, int tolerance, int printable)
{
    Axis axis;
    axis.offset = offset;
    // A negative offset asks for centring and takes no room of its own; a real one pushes the
    // image along and may cost a further page.
    const int need = image + std::max(offset, 0);
    if (need > printable + tolerance) {
        // What the second page has to hold, counting the strip repeated from the first.
        int remaining = need - printable + overlap;
        axis.pages = 2;
        while (remaining > printable + tolerance) {
            remaining -= printable - overlap;
            ++axis.pages;
        }
        // The remainder is what the last page shows, so half of that page's spare room goes in
        // front of the first page and the other half is left after the last.
        if (offset < 0)
            axis.offset = (printable - remaining) / 2;
    } else if (offset < 0) {
        axis.offset = (printable - image) / 2;
    }
    for (int i = 0; i < axis.pages; ++i) {
        // The image pixel at the page's printable edge. It is negative when the blank offset comes
        // first, and that blank part is then taken off the page's room.
        const int d = (printable - overlap) * i - axis.offset;
        const int source = std::max(d, 0);
        const int room = printable + std::min(d, 0);
        axis.start.push_back(source);
        // A page ends at the image's edge: with 300 pixels centred on 400, the offset of 50 leaves
        // room for 350, but the size is 300.
        axis.size.push_back(source + room <= image ? room : image - source);
    }
    return axis;
}

// The numeric fields must agree with printOptions, because the expected layout is worked out from
// them alone.
struct PrintCase {
    const char* name;
    const char* photograph;
    const char* width;
    const char* height;
    std::vector<std::string> printOptions;
    // Only 212 makes the test add the paper option; a case with another size names its paper in
    // printOptions.
    int paperTenthsMm;
    int paperPoints;
    // User margins (left, top, right, bottom), offsets and overlap the case asks for, in pixels.
    int margins[4];
    // Negative means centred along that axis.
    int offset[2];
    int overlap[2];
    int columns, rows;  // what the case is meant to show
};

// The rest of the first line that begins with the key. The key carries its colon and space, so
// "page: " matches neither "pages: " nor "page 0,0: ". A missing line gives an empty string, which
// fails the comparison.
std::string Value(const std::string& out, const std::string& key)
{
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    }
    return std::string();
}

pam::Image ReadPpm(const std::vector<std::string>& convert)
{
    std::vector<std::string> argv = {"/usr/bin/convert"};
    argv.insert(argv.end(), convert.begin(), convert.end());
    // Built images (xc:) would otherwise come out at the library's 16 bits.
    argv.insert(argv.end(), {"-depth", "8", "ppm:-"});
    const testsupport::ToolResult result = testsupport::RunTool(argv);
    pam::Image image;
    std::string error;
    // Fatal assertions need a function returning void, so a failure is only recorded here and the
    // caller still gets an image back.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(pam::Parse(result.out, image, error)) << error;
    return image;
}

class PrintToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running.
        ASSERT_TRUE(std::filesystem::exists(kAstronaut) && std::filesystem::exists(kCoffee));
        ASSERT_TRUE(testsupport::RequireTools({"gs", "identify"}));
    }
    testsupport::ScopedConfigHome m_config;  // the job reads the product's settings
    testsupport::TempDir m_dir;
};

TEST_F(PrintToolTest, PrintedSheetsShowTheResizedImageTiled)
{
    // 60 points (500 pixels at 600 dots per inch) or 48 points (400 pixels) square.
    const PrintCase cases[] = {
        {"2 x 2 pages with overlap, centred", kAstronaut, "800", "760", {"--overlap", "60,50"}, 212, 60,
         {0, 0, 0, 0}, {-1, -1}, {60, 50}, 2, 2},
        {"custom offsets and margins", kCoffee, "600", "500",
         {"--overlap", "100,80", "--offset", "25,15", "--margins", "20,30,40,10"}, 212, 60,
         {20, 30, 40, 10}, {25, 15}, {100, 80}, 2, 2},
        {"one page, centred", kCoffee, "300", "200", {"--paper", "170,170"}, 170, 48, {0, 0, 0, 0}, {-1, -1},
         {150, 150}, 1, 1},
    };
    // Numbers the files, since all cases share one folder.
    int n = 0;
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string resized = m_dir.File("resized" + std::to_string(n) + ".png");
        const std::string ps = m_dir.File("print" + std::to_string(n) + ".ps");
        ++n;
        // Both tools get the same size arguments, so the job's resized image can stand for what
        // the printer was given.
        const std::vector<std::string> size = {"-w", c.width, "-h", c.height, "-m", "lanczos", "-s", "-nousm"};
        std::vector<std::string> job = {MAGNORA_JOB_TOOL, "-i", c.photograph, "-o", resized};
        job.insert(job.end(), size.begin(), size.end());
        ASSERT_EQ(testsupport::RunTool(job).exitCode, 0);

        // The printer is written like the host image: no output file, no ".part" beside the source.
        const std::string source = m_dir.File("photo" + std::to_string(n) + ".png");
        // Printing from a copy puts anything left beside the source into the folder searched
        // below.
        std::filesystem::copy_file(c.photograph, source);
        std::vector<std::string> print = {MAGNORA_PRINT_TOOL, source, ps};
        print.insert(print.end(), size.begin(), size.end());
        if (c.paperTenthsMm == 212)
            print.insert(print.end(), {"--paper", "212,212"});
        print.insert(print.end(), c.printOptions.begin(), c.printOptions.end());
        const testsupport::ToolResult printed = testsupport::RunTool(print);
        ASSERT_EQ(printed.exitCode, 0) << printed.out;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name.find(".part") == std::string::npos && name.find(".printer") == std::string::npos)
                << name << " was left beside the source";
        }

        const pam::Image image = ReadPpm({resized});
        // Multiplied first, so the division is exact: 60 points give 500 pixels, 48 give 400.
        const int paper = c.paperPoints * 600 / 72;
        EXPECT_EQ(Value(printed.out, "resolution: "), "600 x 600");
        EXPECT_EQ(Value(printed.out, "page: "), std::to_string(paper) + " x " + std::to_string(paper));
        // Margins of 20, 30, 40 and 10 on 500 pixels leave 440 x 460 at 20,30.
        const Rect printable = {c.margins[0], c.margins[1], paper - c.margins[0] - c.margins[2],
                                paper - c.margins[1] - c.margins[3]};
        EXPECT_EQ(Value(printed.out, "printable: "), Text(printable));
        const Axis across = Tile(image.width, c.offset[0], c.overlap[0], 30, printable.width);
        const Axis down = Tile(image.height, c.offset[1], c.overlap[1], 30, printable.height);
        // Fatal, because the loops below index the page ranges by the case's columns and rows.
        ASSERT_EQ(across.pages, c.columns);
        ASSERT_EQ(down.pages, c.rows);
        EXPECT_EQ(Value(printed.out, "pages: "), std::to_string(c.columns) + " x " + std::to_string(c.rows));
        EXPECT_EQ(printtest::CountPostScriptPages(ps), c.columns * c.rows);

        const std::vector<pam::Image> sheets = printtest::RenderPages(ps, c.paperPoints, c.paperPoints, m_dir.path());
        // Also fatal: rendering returns no sheets when it fails, and the loops index them.
        ASSERT_EQ(int(sheets.size()), c.columns * c.rows);
        for (int r = 0; r < c.rows; ++r) {
            for (int col = 0; col < c.columns; ++col) {
                SCOPED_TRACE("page " + std::to_string(col) + "," + std::to_string(r));
                const Rect source = {across.start[size_t(col)], down.start[size_t(r)], across.size[size_t(col)],
                                     down.size[size_t(r)]};
                // Only the first column and row carry the offset; later pages start at the
                // printable edge. With a left margin of 20 and an offset of 25, the targets start
                // at 45 and then 20.
                const Rect target = {printable.x + (col == 0 ? across.offset : 0),
                                     printable.y + (r == 0 ? down.offset : 0), source.width, source.height};
                EXPECT_EQ(Value(printed.out, "page " + std::to_string(col) + "," + std::to_string(r) + ": "),
                          "source " + Text(source) + " target " + Text(target));
                const std::string crop = std::to_string(source.width) + "x" + std::to_string(source.height) + "+" +
                                         std::to_string(source.x) + "+" + std::to_string(source.y);
                // Without +repage the crop would keep its place on the old canvas, and that would
                // add to the position -geometry gives.
                const pam::Image expected =
                    ReadPpm({"-size", std::to_string(paper) + "x" + std::to_string(paper), "xc:white", "(", resized,
                             "-crop", crop, "+repage", ")", "-geometry",
                             "+" + std::to_string(target.x) + "+" + std::to_string(target.y), "-composite"});
                // Sheets come row by row: in a 2 x 2 print, column 1 of row 0 is the second sheet.
                const pam::Image& sheet = sheets[size_t(col + r * c.columns)];
                ASSERT_EQ(sheet.width, expected.width);
                ASSERT_EQ(sheet.height, expected.height);
                // Compared as a truth value, so a failure prints the message and not every sample.
                EXPECT_TRUE(sheet.samples == expected.samples) << "the printed sheet differs from ImageMagick's";
            }
        }
    }
}

TEST_F(PrintToolTest, RefusesWhatItCannotPrint)
{
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        // Bad arguments end with 2, an unreadable image with 1.
        int exitCode;
    } cases[] = {
        {"no output named", {kCoffee}, 2},
        {"a paper of no size", {kCoffee, m_dir.File("a.ps"), "--paper", "0,100"}, 2},
        {"a margin list too short", {kCoffee, m_dir.File("a.ps"), "--margins", "1,2,3"}, 2},
        {"an image that cannot be read", {m_dir.File("missing.png"), m_dir.File("a.ps")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {MAGNORA_PRINT_TOOL};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(testsupport::RunTool(argv).exitCode, c.exitCode);
        // The cases share this name, so a file left by one would fail the later ones too.
        EXPECT_FALSE(std::filesystem::exists(m_dir.File("a.ps")));
    }
}

#endif

}  // namespace
