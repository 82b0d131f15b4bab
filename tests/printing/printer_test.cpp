#include <gtest/gtest.h>

#include <wx/paper.h>
#include <wx/print.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "printing/page_layout.h"
#include "printing/print_job.h"
#include "printing/printer_page.h"
#include "support/window_test.h"
#include "support/test_support.h"
#include "printing/printer.h"
#include "printing/private_cups_scheduler.h"
#include "support/pam_image.h"

namespace {

TEST(Printer, ResolutionOfTheQualities)
{
    const struct {
        wxPrintQuality quality;
        int resolution;
    } cases[] = {
        {wxPRINT_QUALITY_DRAFT, 150}, {wxPRINT_QUALITY_LOW, 300}, {wxPRINT_QUALITY_MEDIUM, 600},
        {wxPRINT_QUALITY_HIGH, 1200}, {360, 360},   {0, 300}, {-9, 300},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolutionOfQuality(c.quality), c.resolution) << c.quality;
}

// GTK's printer DC exists only inside its print loop, so the printer is measured from the print data:
// the paper at the print quality's resolution, no unprintable margins, the user's margins the same.
TEST(Printer, MeasuresGtkPaperFromThePrintData)
{
    if (dynamic_cast<wxNativePrintFactory*>(wxPrintFactory::GetFactory()))
        GTEST_SKIP() << "the toolkit's GTK printing is not the print factory of this process";
    wxPrintData& data = GetSharedPrintDialogData().GetPrintData();
    EXPECT_EQ(data.GetQuality(), 300) << "the shared print data starts at 300 dots per inch";
    const struct {
        const char* name;
        wxPrintQuality quality;
        wxPrintOrientation orientation;
        IxaPoint pageSize;
        IxaPoint resolution;
    } cases[] = {
        // A4 is 595.28 x 841.89 points.
        {"A4 at 300 dots per inch", 300, wxPORTRAIT, IxaPoint(2480, 3508), IxaPoint(300, 300)},
        {"A4 landscape", 300, wxLANDSCAPE, IxaPoint(3508, 2480), IxaPoint(300, 300)},
        {"A4 at high quality", wxPRINT_QUALITY_HIGH, wxPORTRAIT, IxaPoint(9921, 14031), IxaPoint(1200, 1200)},
        {"A4 in draft", wxPRINT_QUALITY_DRAFT, wxPORTRAIT, IxaPoint(1240, 1754), IxaPoint(150, 150)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        data.SetPaperId(wxPAPER_A4);
        data.SetQuality(c.quality);
        data.SetOrientation(c.orientation);
        InitPrintData();
        qmwxPrinter* printer = GetCurrentPrinter();
        ASSERT_NE(printer, nullptr);
        EXPECT_EQ(printer->GetPageSize(), c.pageSize);
        EXPECT_EQ(printer->GetResolution(), c.resolution);
        EXPECT_EQ(printer->GetMarginTopLeft(false), IxaPoint(0, 0));
        EXPECT_EQ(printer->GetMarginBottomRight(false), IxaPoint(0, 0));
        EXPECT_EQ(printer->GetMarginTopLeft(true), IxaPoint(0, 0));
        EXPECT_EQ(printer->GetMarginBottomRight(true), IxaPoint(0, 0));
        EXPECT_EQ(printer->GetOverlap(), IxaPoint(150, 150));
        EXPECT_EQ(printer->GetOffset(), IxaPoint(-1, -1));
        EXPECT_EQ(GetPrintableRect(printer), IxaRect(0, 0, c.pageSize.x, c.pageSize.y));
    }
    data.SetQuality(300);
    data.SetOrientation(wxPORTRAIT);
    SetCurrentPrinter(nullptr);
}

// New print data names no paper; measured as it was, the printer had no page and the print dialog
// never opened. The shared data takes the locale's paper, as GTK's printing does.
TEST(Printer, SharedPrintDataStartsOnThePaperOfTheLocale)
{
    testsupport::ScopedLocale locale("C");
    ASSERT_TRUE(locale.ok());
    EXPECT_EQ(wxPAPER_A4, GetSharedPrintDialogData().GetPrintData().GetPaperId());
    InitPrintData();
    if (!dynamic_cast<wxNativePrintFactory*>(wxPrintFactory::GetFactory())) {
        EXPECT_EQ(IxaPoint(2480, 3508), GetCurrentPrinter()->GetPageSize());
    }
    SetCurrentPrinter(nullptr);
}

TEST(Printer, InitPrintDataReplacesThePrinterWithDefaults)
{
    InitPrintData();
    qmwxPrinter* first = GetCurrentPrinter();
    first->SetOverlapX(10);
    first->SetOffsetY(20);
    first->SetLeftMargin(30);
    first->SetBottomMargin(40);
    EXPECT_EQ(first->GetOverlap(), IxaPoint(10, 150));
    EXPECT_EQ(first->GetOffset(), IxaPoint(-1, 20));
    const IxaRect printable = GetPrintableRect(first);
    EXPECT_EQ(printable.x, 30);
    EXPECT_EQ(printable.y + printable.height, first->GetPageSize().y - 40);
    InitPrintData();
    qmwxPrinter* second = GetCurrentPrinter();
    EXPECT_EQ(second->GetOverlap(), IxaPoint(150, 150));
    EXPECT_EQ(second->GetOffset(), IxaPoint(-1, -1));
    EXPECT_EQ(second->GetMarginTopLeft(true), second->GetMarginTopLeft(false));
    SetCurrentPrinter(nullptr);
    EXPECT_EQ(GetCurrentPrinter(), nullptr);
}

// The value pdfinfo gives for a key, without the padding before it.
std::string PdfInfoValue(const std::string& out, const std::string& key)
{
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            const size_t start = line.find_first_not_of(' ', key.size() + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return std::string();
}

// The colour of a pattern pixel: each page a grid of 4 x 4 blocks, every block and page its own
// colour, so a page printed in the wrong place, order or orientation shows.
uint32_t PatternColour(int page, int x, int y, int width, int height)
{
    const int column = x * 4 / width, row = y * 4 / height;
    const int block = (page * 16 + row * 4 + column) * 37;
    return uint32_t(((block * 5) & 255) << 16 | ((block * 3 + 90) & 255) << 8 | ((255 - block) & 255));
}

// GTK prints without its dialog only to a printer queue: a scheduler of the test's own runs a PDF
// queue, and a two-page job printed through the toolkit's GTK printing arrives there as a PDF of two
// pages, each showing its page's pixels where the printer page put them.
TEST(Printer, PrintsThroughGtkToACupsPdfQueue)
{
    ASSERT_TRUE(testsupport::RequireTools({"lpstat", "pdfinfo", "pdftoppm"}));
    printtest::PrivateCupsScheduler cups;
    const std::string queue = "MagnoraPDF";
    ASSERT_TRUE(cups.Start(queue)) << cups.error();

    ASSERT_FALSE(dynamic_cast<wxNativePrintFactory*>(wxPrintFactory::GetFactory()))
        << "every case starts on the toolkit's GTK printing";
    wxPrintData& data = GetSharedPrintDialogData().GetPrintData();
    data.SetPrinterName(wxString::FromUTF8(queue));
    data.SetPaperId(wxPAPER_A6);
    data.SetQuality(150);
    InitPrintData();
    qmwxPrinter* printer = GetCurrentPrinter();
    ASSERT_NE(printer, nullptr);
    // A6 (105 x 148 mm) at 150 dots per inch.
    const IxaPoint size = printer->GetPageSize();
    ASSERT_EQ(size, IxaPoint(620, 874));

    qmPrintJob* job = printer->CreatePrintJob("gtk print", 2);
    for (int index = 0; index < 2; ++index) {
        qmPrinterPage* page = job->CreatePage(index);
        ASSERT_EQ(page->GetSize(), size);
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                page->SetPixel(x, y, PatternColour(index, x, y, size.x, size.y));
        // The last page on the main thread runs the loop at once.
        job->AddPage(page);
    }
    // Bound only against a hang: the queue's filters run a few seconds at most.
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] {
            return std::filesystem::exists(cups.OutputPath()) && cups.PendingJobs() == 0 &&
                   cups.FinishedJobs() > 0;
        },
        300000))
        << "no PDF arrived at " << cups.OutputPath() << "\n" << cups.Log();
    SetCurrentPrinter(nullptr);

    const testsupport::ToolResult info = testsupport::RunTool({"pdfinfo", cups.OutputPath()});
    EXPECT_EQ(PdfInfoValue(info.out, "Pages"), "2") << info.out;
    // A6 as the queue's driver names it, in whole points.
    EXPECT_EQ(PdfInfoValue(info.out, "Page size"), "297 x 420 pts") << info.out;
    testsupport::TempDir work;
    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE("page " + std::to_string(index + 1));
        const std::string prefix = work.File("page" + std::to_string(index));
        const std::string number = std::to_string(index + 1);
        ASSERT_EQ(testsupport::RunTool({"pdftoppm", "-r", "150", "-f", number, "-l", number, "-singlefile",
                                        cups.OutputPath(), prefix})
                      .exitCode,
                  0);
        pam::Image sheet;
        std::string error;
        ASSERT_TRUE(pam::Read(prefix + ".ppm", sheet, error)) << error;
        ASSERT_EQ(sheet.depth, 3);
        // pdftoppm rounds the page's points up to whole pixels.
        ASSERT_NEAR(sheet.width, size.x, 1);
        ASSERT_NEAR(sheet.height, size.y, 1);
        // Every pixel away from the blocks' edges, where rendering may blend neighbours.
        int wrong = 0;
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                // Four times the distance past a block's edge, as x * 4 / width cuts the blocks.
                const int across = x * 4 % size.x, down = y * 4 % size.y;
                const bool nearEdge =
                    across < 12 || across > size.x - 12 || down < 12 || down > size.y - 12;
                if (nearEdge || x >= sheet.width || y >= sheet.height)
                    continue;
                const uint32_t expected = PatternColour(index, x, y, size.x, size.y);
                for (int c = 0; c < 3; ++c) {
                    const int want = int(expected >> (16 - 8 * c) & 255);
                    if (std::abs(int(sheet.Sample(x, y, c)) - want) > 2) {
                        ++wrong;
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels of the printed page differ from the page's";
    }
}

}  // namespace
