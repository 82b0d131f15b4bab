// The printer format's cost against writing a file: a 6000 x 4000 image of 32-bit ARGB rows laid out
// over 3 x 2 file-backed pages with overlap ("PrinterEncoderRows": every pixel set on its pages, the
// pages' temporary files written), beside the TIFF encoder writing the same rows uncompressed to a
// file ("TiffUncompressedRows"). Pages are handed to a job that only drops them, so the print itself is
// not timed. Compare the two in the same run: the machine is shared and absolute times drift.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/init.h>

#include "foundation/disk_file.h"
#include "image/codecs/tif_codec.h"
#include "image/encoder_settings.h"
#include "image/image_info.h"
#include "image/pixel_row.h"
#include "printing/page_layout.h"
#include "printing/print_job.h"
#include "printing/printer.h"
#include "printing/printer_codec.h"
#include "printing/printer_page.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Keeps the pages' files as printing would, then drops each page as it is handed over.
class DroppingJob : public qmPrintJob {
public:
    explicit DroppingJob(qmPrinter* printer) : m_printer(printer) {}
    qmPrinterPage* CreatePage(int index) override { return new qmwxPrinterPage(index, m_printer, true); }
    void AddPage(qmPrinterPage* page) override
    {
        static_cast<qmwxPrinterPage*>(page)->FlushStore();
        delete page;
    }
    void EndJob() override {}

private:
    qmPrinter* m_printer;
};

class BenchPrinter : public qmwxPrinter {
public:
    BenchPrinter()
    {
        // 2200 x 2200 printable pixels at 600 dots per inch: 3 x 2 pages with the overlap of 150.
        SetPageValues(2200, 2200, 600, 600, IxaPoint(0, 0), IxaPoint(0, 0));
        SetLeftMargin(0);
        SetTopMargin(0);
        SetRightMargin(0);
        SetBottomMargin(0);
    }
    qmPrintJob* CreatePrintJob(const wxString&, int) override
    {
        jobs.push_back(new DroppingJob(this));
        return jobs.back();
    }
    ~BenchPrinter() override
    {
        for (qmPrintJob* job : jobs)
            delete job;
    }
    std::vector<qmPrintJob*> jobs;
};

struct Rows {
    Rows() : row(kWidth, PixelFormat(PixelLayoutBGRA8))
    {
        info.SetSizeAndFormat(kWidth, kHeight, PixelFormat(PixelLayoutBGRA8));
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t word = 0xff000000u | uint32_t(x * 2654435761u >> 8);
            std::memcpy(row.GetData() + size_t(x) * 4, &word, 4);
        }
    }
    qm::ImageInfo info;
    PixelRow row;
};

void PrinterEncoderRows(benchmark::State& state)
{
    wxInitializer toolkit;
    SetCurrentPrinter(new BenchPrinter);
    Rows rows;
    for (auto _ : state) {
        PrinterEncoder encoder;
        if (!encoder.StartEncoding(nullptr, rows.info, 1.0, 1.0)) {
            state.SkipWithError("the printer encoder did not start");
            break;
        }
        if (encoder.GetLayout()->GetColumns() != 3 || encoder.GetLayout()->GetRows() != 2) {
            state.SkipWithError("the layout is not 3 x 2 pages");
            break;
        }
        for (int y = 0; y < kHeight; ++y)
            encoder.WriteLine(rows.row);
        encoder.EndEncoding(true);
    }
    SetCurrentPrinter(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(PrinterEncoderRows)->Unit(benchmark::kMillisecond)->UseRealTime();

void TiffUncompressedRows(benchmark::State& state)
{
    TiffCompressionSetting = kTiffCompressionNone;
    Rows rows;
    const std::string path = "/tmp/magnora_printer_bench.tif";
    for (auto _ : state) {
        TifEncoder encoder;
        auto* file = new wxIxaFile(wxString(path), wxIxaFile::kModeCreated);
        if (!encoder.StartEncoding(file, rows.info, 1.0, 1.0)) {
            state.SkipWithError("the TIFF encoder did not start");
            break;
        }
        for (int y = 0; y < kHeight; ++y)
            encoder.WriteLine(rows.row);
        encoder.EndEncoding(true);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(TiffUncompressedRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
