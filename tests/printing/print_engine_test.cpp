#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "image/codec_hooks.h"
#include "image/image_info.h"
#include "image/pixel_row.h"
#include "printing/page_layout.h"
#include "printing/print_job.h"
#include "printing/print_test_fixture.h"
#include "printing/printer.h"
#include "printing/printer_codec.h"
#include "printing/printer_page.h"
#include "support/condition_wait.h"
#include "support/window_test.h"

namespace {

using printtest::CountPageFiles;
using printtest::CountPostScriptPages;
using printtest::PrintTest;

// Every pixel of the test image tells where it came from.
uint32_t SourceColour(int x, int y)
{
    return (uint32_t(x & 255) << 16) | (uint32_t(y & 255) << 8) | uint32_t(((x >> 8) << 4) | (y >> 8));
}

// The encoder fed as the resize job feeds it: one row at a time in its only pixel format.
class EncoderRun {
public:
    EncoderRun(int width, int height) : m_width(width), m_height(height)
    {
        m_info.SetSizeAndFormat(width, height, PixelFormat(PixelLayoutBGRA8));
    }
    bool Start() { return m_encoder.StartEncoding(nullptr, m_info, 1.0, 1.0); }
    bool WriteRows(int end)
    {
        PixelRow row(m_width, PixelFormat(PixelLayoutBGRA8));
        for (; m_next < end; ++m_next) {
            for (int x = 0; x < m_width; ++x) {
                const uint32_t word = 0xff000000u | SourceColour(x, m_next);
                std::memcpy(row.GetData() + size_t(x) * 4, &word, 4);
            }
            if (!m_encoder.WriteLine(row))
                return false;
        }
        return true;
    }
    bool WriteAll() { return WriteRows(m_height); }
    bool End() { return m_encoder.EndEncoding(true); }
    int next() const { return m_next; }

private:
    int m_width;
    int m_height;
    int m_next = 0;
    qm::ImageInfo m_info;
    PrinterEncoder m_encoder;
};

// The layout the encoder makes from the current printer, for the test's own expectations.
struct ExpectedLayout {
    explicit ExpectedLayout(int width, int height)
        : layout(GetCurrentPrinter()->GetPageSize(), GetPrintableRect(GetCurrentPrinter()), IxaPoint(width, height),
                 GetCurrentPrinter()->GetOffset(), GetCurrentPrinter()->GetOverlap(),
                 GetCurrentPrinter()->GetResolution() / 20)
    {
    }
    PageLayout layout;
};

// Compares a rendered sheet with the page (column, row): the image part at its target, white elsewhere.
void ExpectPage(const pam::Image& sheet, const PageLayout& layout, int column, int row)
{
    SCOPED_TRACE("page " + std::to_string(column) + ", " + std::to_string(row));
    ASSERT_EQ(sheet.width, layout.GetPageSize().x);
    ASSERT_EQ(sheet.height, layout.GetPageSize().y);
    const IxaRect target = layout.GetTargetRect(column, row);
    const IxaRect source = layout.GetSourceRect(column, row);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < sheet.height; ++y) {
        for (int x = 0; x < sheet.width; ++x) {
            uint32_t expected = 0xffffff;
            if (x >= target.x && x < target.x + target.width && y >= target.y && y < target.y + target.height)
                expected = SourceColour(source.x + x - target.x, source.y + y - target.y);
            const uint32_t got = (sheet.Sample(x, y, 0) << 16) | (sheet.Sample(x, y, 1) << 8) | sheet.Sample(x, y, 2);
            if (got != expected && wrong++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    }
    EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first;
}

void ExpectPrintedPages(const std::string& psPath, const testsupport::TempDir& dir, const PageLayout& layout,
                        int pages)
{
    EXPECT_EQ(CountPostScriptPages(psPath), pages);
    const std::vector<pam::Image> sheets =
        printtest::RenderPages(psPath, printtest::kPaperPoints, printtest::kPaperPoints, dir.path());
    ASSERT_EQ(int(sheets.size()), pages);
    for (int i = 0; i < pages; ++i)
        ExpectPage(sheets[size_t(i)], layout, i % layout.GetColumns(), i / layout.GetColumns());
}

// Temporary files go where none can be made, whatever the test's permissions.
class ScopedNoNewFiles {
public:
    ScopedNoNewFiles() : m_tmpdir("TMPDIR", "/proc") {}

private:
    testsupport::ScopedEnv m_tmpdir;
};

bool WaitForJobDeleted(printtest::CountingPrinter* printer, int count = 1)
{
    return testsupport::PumpUntil([&] { return printer->deleted.load() >= count; }, testsupport::kHangBoundMs);
}

// ---- The page store -------------------------------------------------------------------------------

// Rows of 5 pixels from (10, 20) over 3 rows come back where they were written, whether the store
// buffers them all or writes them out a pixel at a time (the buffer of a tiny page).
TEST(PrinterPageStore, RestoresRowsFromTheirOrigin)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv tmp("TMPDIR", dir.path());
    for (const size_t buffer : {PrinterPageStore::kBufferBytes, size_t(4)}) {
        SCOPED_TRACE("buffer of " + std::to_string(buffer) + " bytes");
        PrinterPageStore store(buffer);
        ASSERT_TRUE(store.IsOk());
        EXPECT_EQ(printtest::CountPageFiles(dir.path()), 1);
        for (int y = 20; y < 23; ++y)
            for (int x = 10; x < 15; ++x)
                ASSERT_TRUE(store.Write(x, y, uint8_t(x), uint8_t(y), 7));
        EXPECT_EQ(store.GetOrigin(), IxaPoint(10, 20));
        EXPECT_EQ(store.GetWidth(), 5);
        EXPECT_EQ(store.GetHeight(), 3);

        wxImage image(40, 40);
        image.SetRGB(wxRect(0, 0, 40, 40), 255, 255, 255);
        ASSERT_TRUE(store.ReadInto(image));
        int restored = 0, untouched = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                const bool inside = x >= 10 && x < 15 && y >= 20 && y < 23;
                const bool white =
                    image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255;
                if (inside && image.GetRed(x, y) == x && image.GetGreen(x, y) == y && image.GetBlue(x, y) == 7)
                    ++restored;
                if (!inside && white)
                    ++untouched;
            }
        }
        EXPECT_EQ(restored, 15);
        EXPECT_EQ(untouched, 40 * 40 - 15);
        // Reading leaves the store able to go on.
        EXPECT_TRUE(store.Write(10, 23, 1, 2, 3));
        EXPECT_EQ(store.GetHeight(), 4);
    }
}

TEST(PrinterPageStore, FileRemovedWithTheStore)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv tmp("TMPDIR", dir.path());
    {
        PrinterPageStore store;
        ASSERT_TRUE(store.Write(0, 0, 1, 2, 3));
        ASSERT_TRUE(store.Flush());
        EXPECT_EQ(std::filesystem::file_size(store.GetPath().utf8_string()), 3u);
    }
    EXPECT_EQ(printtest::CountPageFiles(dir.path()), 0);
}

// A store that cannot keep its pixels says so instead of letting a blank page print.
TEST(PrinterPageStore, FailuresAreReported)
{
    testsupport::TempDir dir;
    {
        wxLogNull quiet;
        bool ok = true, written = true;
        {
            ScopedNoNewFiles noFiles;
            PrinterPageStore store;
            ok = store.IsOk();
            written = store.Write(0, 0, 1, 2, 3);
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(written);
    }
    testsupport::ScopedEnv tmp("TMPDIR", dir.path());
    {
        // Writes beyond the file size limit fail (EFBIG) instead of raising the signal.
        PrinterPageStore store;
        ASSERT_TRUE(store.IsOk());
        struct rlimit old = {};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = 1000;
        auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        bool written = true;
        for (int x = 0; x < 1000 && written; ++x)
            written = store.Write(x, 0, 1, 2, 3);
        {
            wxLogNull quiet;
            written = written && store.Flush();
        }
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
    }
    {
        PrinterPageStore store;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_TRUE(store.Write(x, y, 1, 2, 3));
        ASSERT_TRUE(store.Flush());
        ASSERT_EQ(truncate(store.GetPath().utf8_str(), 50), 0);
        wxImage image(10, 4);
        EXPECT_FALSE(store.ReadInto(image));
    }
    EXPECT_EQ(printtest::CountPageFiles(dir.path()), 0);
}

// ---- The job --------------------------------------------------------------------------------------

TEST_F(PrintTest, JobOfNoPagesPrintsNothing)
{
    qmPrintJob* job = printer()->CreatePrintJob("empty", 0);
    qmwxPrintJob* printout = static_cast<qmwxPrintJob*>(job);
    int minPage = 0, maxPage = 0, from = 0, to = 0;
    printout->GetPageInfo(&minPage, &maxPage, &from, &to);
    EXPECT_EQ(minPage, 1);
    EXPECT_EQ(maxPage, 1);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 1);
    EXPECT_FALSE(printout->HasPage(1));
    EXPECT_FALSE(printout->OnPrintPage(1));
    // Its producer letting go is all it takes to delete a job no loop holds.
    job->EndJob();
    EXPECT_EQ(printer()->deleted, 1);
}

// Two pages wide on a worker: the first page starts the loop, which then waits for the second.
TEST_F(PrintTest, LoopWaitsForAPageStillToCome)
{
    auto* job = static_cast<qmwxPrintJob*>(printer()->CreatePrintJob("two", 2));
    const IxaPoint size = printer()->GetPageSize();
    std::atomic<bool> firstPrinted{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        qmPrinterPage* first = job->CreatePage(0);
        first->SetPixel(0, 0, 0xff0000);
        job->AddPage(first);
        // The first page's file goes once it has been printed; the second does not exist yet.
        firstPrinted = testsupport::WaitUntil([&] { return CountPageFiles(pageFolder()) == 0; });
        qmPrinterPage* second = job->CreatePage(1);
        second->SetPixel(size.x - 1, size.y - 1, 0x0000ff);
        job->AddPage(second);
        done = true;
    });
    EXPECT_TRUE(WaitForJobDeleted(printer()));
    worker.join();
    EXPECT_TRUE(firstPrinted);
    EXPECT_EQ(CountPostScriptPages(psPath()), 2);
    EXPECT_EQ(CountPageFiles(pageFolder()), 0);
    const std::vector<pam::Image> sheets =
        printtest::RenderPages(psPath(), printtest::kPaperPoints, printtest::kPaperPoints, dir().path());
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].Sample(0, 0, 0), 255u);
    EXPECT_EQ(sheets[0].Sample(0, 0, 1), 0u);
    EXPECT_EQ(sheets[1].Sample(size.x - 1, size.y - 1, 2), 255u);
    EXPECT_EQ(sheets[1].Sample(size.x - 1, size.y - 1, 0), 0u);
}

// The print dialog makes a new current printer while a print may still run: the running job keeps
// printing on its own printer, which goes with the job's end, not when it stops being current.
TEST_F(PrintTest, PrinterReplacedDuringAPrintLivesUntilItsJobEnds)
{
    class WatchedPrinter : public qmwxPrinter {
    public:
        explicit WatchedPrinter(bool* gone) : m_gone(gone) {}
        ~WatchedPrinter() override { *m_gone = true; }

    private:
        bool* m_gone;
    };
    bool gone = false;
    auto* running = new WatchedPrinter(&gone);
    SetCurrentPrinter(running);
    qmPrintJob* job = running->CreatePrintJob("replaced", 1);
    qmPrinterPage* page = job->CreatePage(0);
    page->SetPixel(0, 0, 0xff0000);
    InitPrintData();
    EXPECT_NE(GetCurrentPrinter(), running);
    EXPECT_FALSE(gone) << "a printer with a running job was deleted";
    // The last page on the main thread starts the loop, which prints through the replaced printer.
    job->AddPage(page);
    EXPECT_TRUE(gone);
    EXPECT_EQ(CountPostScriptPages(psPath()), 1);
    EXPECT_EQ(CountPageFiles(pageFolder()), 0);

    // A printer without jobs still goes at once.
    gone = false;
    SetCurrentPrinter(new WatchedPrinter(&gone));
    InitPrintData();
    EXPECT_TRUE(gone);
}

// ---- The encoder ----------------------------------------------------------------------------------

// The codec only prints: internal (never probed, never offered to save), named "Printer", found by its
// extension only, without a decoder, and its encoder takes top-down 32-bit ARGB rows of any size.
TEST(PrinterCodec, AnInternalEncoderOfOneFormat)
{
    std::unique_ptr<FormatCodec> codec(PrinterCodec::Create());
    ASSERT_NE(codec, nullptr);
    EXPECT_TRUE(codec->IsInternal());
    EXPECT_EQ(std::string(codec->GetName().c_str()), "Printer");
    EXPECT_EQ(std::string(codec->GetExtension().c_str()), "printer");
    std::unique_ptr<FormatDecoder> decoder(codec->CreateDecoder());
    EXPECT_EQ(decoder, nullptr);
    std::unique_ptr<FormatEncoder> encoder(codec->CreateEncoder());
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(encoder->GetAcceptedFormatCount(), 1);
    EXPECT_EQ(encoder->GetAcceptedFormats()[0].GetId(), 22u);
    EXPECT_FALSE(encoder->IsBottomUp());
    EXPECT_TRUE(encoder->AcceptsAnySize());
}

TEST_F(PrintTest, OnePageStaysInMemory)
{
    const int width = 300, height = 200;
    const ExpectedLayout expected(width, height);
    ASSERT_EQ(expected.layout.GetPageCount(), 1);
    EncoderRun run(width, height);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WriteRows(height - 1));
    EXPECT_EQ(CountPageFiles(pageFolder()), 0);
    EXPECT_EQ(printer()->deleted, 0);
    // The last row hands the page over; on the main thread the loop then runs at once.
    ASSERT_TRUE(run.WriteAll());
    EXPECT_EQ(printer()->deleted, 1);
    EXPECT_TRUE(run.End());
    EXPECT_EQ(CountPageFiles(pageFolder()), 0);
    ExpectPrintedPages(psPath(), dir(), expected.layout, 1);
}

TEST_F(PrintTest, MainThreadJobPrintsAfterItsLastPage)
{
    const int width = 200, height = 700;
    const ExpectedLayout expected(width, height);
    ASSERT_EQ(expected.layout.GetColumns(), 1);
    ASSERT_EQ(expected.layout.GetRows(), 2);
    EncoderRun run(width, height);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WriteRows(expected.layout.GetRowEnd(0) + 1));
    // The first page went to the job; its file waits there for the print.
    EXPECT_EQ(CountPageFiles(pageFolder()), 2);
    EXPECT_FALSE(std::filesystem::exists(psPath()));
    ASSERT_TRUE(run.WriteAll());
    EXPECT_EQ(printer()->deleted, 1);
    EXPECT_TRUE(run.End());
    EXPECT_EQ(CountPageFiles(pageFolder()), 0);
    ExpectPrintedPages(psPath(), dir(), expected.layout, 2);
}

TEST_F(PrintTest, SeveralPagesOnAWorkerKeepFilesOnlyWhilePrinting)
{
    const int width = 700, height = 650;
    printer()->SetOverlapX(40);
    printer()->SetOverlapY(60);
    const ExpectedLayout expected(width, height);
    ASSERT_EQ(expected.layout.GetColumns(), 2);
    ASSERT_EQ(expected.layout.GetRows(), 2);
    EncoderRun run(width, height);
    std::atomic<int> stage{0};
    std::atomic<int> filesWhilePrinting{-1};
    bool ok = true;
    std::thread worker([&] {
        ok = run.Start() && run.WriteRows(expected.layout.GetRowStart(1) + 10);
        // Both page rows have files now; the first row's pages may already be printing.
        filesWhilePrinting = CountPageFiles(pageFolder());
        stage = 1;
        ok = ok && run.WriteAll();
        ok = run.End() && ok;
        stage = 2;
    });
    EXPECT_TRUE(WaitForJobDeleted(printer()));
    EXPECT_TRUE(testsupport::PumpUntil([&] { return stage.load() == 2; }, testsupport::kHangBoundMs));
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_GE(filesWhilePrinting.load(), 2);
    EXPECT_EQ(CountPageFiles(pageFolder()), 0);
    ExpectPrintedPages(psPath(), dir(), expected.layout, 4);
}

// An aborted run ends the job: what was handed over prints, and the loop stops at the first page that
// will not come.
TEST_F(PrintTest, AbortAfterTheFirstPagePrintsIt)
{
    const int width = 200, height = 800;
    const ExpectedLayout expected(width, height);
    ASSERT_EQ(expected.layout.GetRows(), 2);
    const struct {
        const char* name;
        bool loopWaiting;  // the loop already waits for page 2 when the run ends
    } cases[] = {{"ended before the loop ran", false}, {"ended while the loop waits", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(psPath());
        const int deletedBefore = printer()->deleted;
        EncoderRun run(width, height);
        bool ok = true;
        std::thread worker([&] {
            ok = run.Start() && run.WriteRows(expected.layout.GetRowEnd(0) + 5);
            if (c.loopWaiting) {
                // Page 1's file goes once it is printed; page 2's stays with the encoder.
                ok = testsupport::WaitUntil([&] { return CountPageFiles(pageFolder()) == 1; }) && ok;
            }
            ok = run.End() && ok;
        });
        if (!c.loopWaiting)
            worker.join();
        EXPECT_TRUE(WaitForJobDeleted(printer(), deletedBefore + 1));
        if (c.loopWaiting)
            worker.join();
        EXPECT_TRUE(ok);
        EXPECT_EQ(CountPageFiles(pageFolder()), 0);
        const std::vector<pam::Image> sheets =
            printtest::RenderPages(psPath(), printtest::kPaperPoints, printtest::kPaperPoints, dir().path());
        // Only the page that came is printed: no sheet is started for the page that never will.
        EXPECT_EQ(CountPostScriptPages(psPath()), 1);
        ASSERT_EQ(sheets.size(), 1u);
        ExpectPage(sheets[0], expected.layout, 0, 0);
    }
}

// On the main thread the loop waits for the last page; a run that ends before it still prints what it
// handed over, as a worker's run does.
TEST_F(PrintTest, MainThreadAbortPrintsWhatWasHandedOver)
{
    const int width = 200, height = 800;
    const ExpectedLayout expected(width, height);
    ASSERT_EQ(expected.layout.GetRows(), 2);
    EncoderRun run(width, height);
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WriteRows(expected.layout.GetRowEnd(0) + 5));
    EXPECT_FALSE(std::filesystem::exists(psPath()));
    EXPECT_TRUE(run.End());
    EXPECT_EQ(printer()->deleted, 1);
    EXPECT_EQ(CountPageFiles(pageFolder()), 0);
    ExpectPrintedPages(psPath(), dir(), expected.layout, 1);
}

// Records the errors the toolkit's log receives while it lives.
class ErrorRecorder : public wxLog {
public:
    ErrorRecorder() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~ErrorRecorder() override { wxLog::SetActiveTarget(m_previous); }
    std::string errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Error)
            errors += text.utf8_string() + "\n";
    }

private:
    wxLog* m_previous;
};

// A page whose file cannot be read back whole ends the print with a message instead of printing blank.
TEST_F(PrintTest, PageThatCannotBeReadBackIsNotPrinted)
{
    ErrorRecorder log;
    qmPrintJob* job = printer()->CreatePrintJob("unreadable", 2);
    auto* first = static_cast<qmwxPrinterPage*>(job->CreatePage(0));
    for (int x = 0; x < 100; ++x)
        first->SetPixel(x, 0, 0x123456);
    ASSERT_TRUE(first->FlushStore());
    ASSERT_EQ(truncate(first->GetStore()->GetPath().utf8_str(), 30), 0);
    job->AddPage(first);
    qmPrinterPage* second = job->CreatePage(1);
    second->SetPixel(0, 0, 0x123456);
    // The last page on the main thread runs the loop at once.
    job->AddPage(second);
    wxLog::FlushActive();
    EXPECT_EQ(printer()->deleted, 1);
    EXPECT_EQ(CountPageFiles(pageFolder()), 0);
    EXPECT_NE(log.errors.find("could not be read back"), std::string::npos) << log.errors;
    // No sheet was started for it, and nothing follows it.
    EXPECT_EQ(CountPostScriptPages(psPath()), 0);
}

// A print the system refuses ends with a message; the job and every page go, on any thread.
TEST_F(PrintTest, RefusedPrintLeavesNoPages)
{
    GetSharedPrintDialogData().GetPrintData().SetFilename(wxString::FromUTF8(dir().File("missing/print.ps")));
    InitPrintData();
    auto* counting = new printtest::CountingPrinter;
    SetCurrentPrinter(counting);
    const int width = 700, height = 700;
    EncoderRun run(width, height);
    bool ok = true;
    std::thread worker([&] { ok = run.Start() && run.WriteAll() && run.End(); });
    {
        wxLogNull quiet;
        EXPECT_TRUE(WaitForJobDeleted(counting));
    }
    worker.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(CountPageFiles(pageFolder()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir().File("missing/print.ps")));
}

std::string s_lastCodecError;
void RecordCodecError(const char* text)
{
    s_lastCodecError = text;
}

TEST_F(PrintTest, EncoderFailures)
{
    CodecErrorHandler = RecordCodecError;
    {
        // No printer chosen.
        SetCurrentPrinter(nullptr);
        s_lastCodecError.clear();
        EncoderRun run(100, 100);
        EXPECT_FALSE(run.Start());
        EXPECT_EQ(s_lastCodecError, "No printer has been chosen for printing.");
        run.End();
    }
    InitPrintData();
    auto* counting = new printtest::CountingPrinter;
    SetCurrentPrinter(counting);
    {
        // Page files cannot be made: the run fails instead of printing blank pages.
        wxLogNull quiet;
        s_lastCodecError.clear();
        EncoderRun run(700, 700);
        ASSERT_TRUE(run.Start());
        bool written = true;
        {
            ScopedNoNewFiles noFiles;
            written = run.WriteAll();
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(s_lastCodecError, "A printer page could not be stored; the image was not printed.");
        EXPECT_FALSE(run.End());
        EXPECT_EQ(counting->deleted, 1);
    }
    {
        // Page files that cannot be written whole (beyond the file size limit, which fails the write
        // instead of raising its signal once the signal is ignored).
        s_lastCodecError.clear();
        EncoderRun run(700, 700);
        ASSERT_TRUE(run.Start());
        struct rlimit old = {};
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = 4096;
        auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        bool written = true;
        {
            wxLogNull quiet;
            written = run.WriteAll();
        }
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
        EXPECT_EQ(s_lastCodecError, "A printer page could not be stored; the image was not printed.");
        EXPECT_EQ(counting->deleted, 2);
        EXPECT_EQ(CountPageFiles(pageFolder()), 0);
    }
    {
        // A grid of pages beyond reason.
        counting->SetLeftMargin(0);
        counting->SetRightMargin(counting->GetPageSize().x - 1);
        counting->SetOverlapX(0);
        s_lastCodecError.clear();
        EncoderRun run(PageLayout::kMaxPages + 100, 1);
        EXPECT_FALSE(run.Start());
        EXPECT_EQ(s_lastCodecError, "The image would need more printer pages than can be printed.");
        run.End();
    }
    CodecErrorHandler = nullptr;
    EXPECT_FALSE(std::filesystem::exists(psPath()));
}

}  // namespace
