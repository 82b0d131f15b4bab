#include <gtest/gtest.h>

#include <wx/paper.h>
#include <wx/print.h>

#include <filesystem>
#include <sstream>

#include "printing/page_layout.h"
#include "printing/print_job.h"
#include "printing/printer_page.h"
#include "support/window_test.h"
#include "support/test_support.h"
#include "printing/printer.h"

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

// GTK prints without its dialog only to real printers, so the toolkit's GTK path is tried only where
// CUPS runs a PDF queue (printer-driver-cups-pdf): one page printed by the loop arrives as a PDF.
TEST(Printer, PrintsThroughGtkToACupsPdfQueue)
{
    if (dynamic_cast<wxNativePrintFactory*>(wxPrintFactory::GetFactory()))
        GTEST_SKIP() << "the toolkit's GTK printing is not the print factory of this process";
    if (!testsupport::HaveTool("lpstat") || !testsupport::HaveTool("pdfinfo"))
        GTEST_SKIP() << "no CUPS client (lpstat) or poppler-utils (pdfinfo): GTK prints without its dialog "
                        "only to real printers";
    // "device for PDF: cups-pdf:/"
    std::istringstream devices(testsupport::RunTool({"lpstat", "-v"}).out);
    std::string line, queue;
    while (queue.empty() && std::getline(devices, line)) {
        const size_t colon = line.find(": cups-pdf:");
        if (line.rfind("device for ", 0) == 0 && colon != std::string::npos)
            queue = line.substr(11, colon - 11);
    }
    if (queue.empty())
        GTEST_SKIP() << "no CUPS PDF queue (printer-driver-cups-pdf): GTK prints without its dialog only to "
                        "real printers";
    const std::string output = std::string(getenv("HOME")) + "/PDF";
    std::filesystem::create_directories(output);
    const size_t before = std::distance(std::filesystem::directory_iterator(output), {});
    wxPrintData& data = GetSharedPrintDialogData().GetPrintData();
    data.SetPrinterName(wxString::FromUTF8(queue));
    data.SetPaperId(wxPAPER_A6);
    InitPrintData();
    qmwxPrinter* printer = GetCurrentPrinter();
    qmPrintJob* job = printer->CreatePrintJob("gtk print", 1);
    qmPrinterPage* page = job->CreatePage(0);
    page->SetPixel(0, 0, 0xff0000);
    // The last page on the main thread runs the loop at once.
    job->AddPage(page);
    EXPECT_TRUE(testsupport::PumpUntil(
        [&] { return size_t(std::distance(std::filesystem::directory_iterator(output), {})) > before; }))
        << "no PDF arrived in " << output;
    for (const auto& entry : std::filesystem::directory_iterator(output)) {
        const testsupport::ToolResult info = testsupport::RunTool({"pdfinfo", entry.path().string()});
        EXPECT_NE(info.out.find("Pages:          1"), std::string::npos) << info.out;
    }
    SetCurrentPrinter(nullptr);
}

}  // namespace
