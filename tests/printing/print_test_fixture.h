// Printing without a printer: the toolkit's PostScript printer writes every print into a file of the
// test's folder, on a small paper the test registers, so ghostscript renders the pages back quickly.
// Page files go to a folder of their own (TMPDIR), where the test counts them. The current printer
// counts the jobs it deletes. Main thread only, apart from the counters.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "support/pam_image.h"
#include "support/test_support.h"

#include <wx/cmndata.h>

#include "printing/printer.h"

namespace printtest {

// Tenths of a millimetre that come out a whole number of points a little above a multiple of 3, so
// the paper is a whole number of pixels at 600 dots per inch.
constexpr int kPaperTenthsMm = 212;  // 60 points, 500 pixels at 600 dots per inch
constexpr int kPaperPoints = 60;

class CountingPrinter : public qmwxPrinter {
public:
    void DeletePrintJob(qmPrintJob* job) override
    {
        if (job)
            ++deleted;
        qmwxPrinter::DeletePrintJob(job);
    }
    std::atomic<int> deleted{0};
};

// The paper the PostScript printer prints on: the place of a paper no case names, taken over.
constexpr wxPaperSize kTestSheet = wxPAPER_PENV_10_ROTATED;

// Registers the paper and makes the PostScript printer print into `psPath`.
void UsePostScriptPrinter(const std::string& psPath, int paperTenthsMm = kPaperTenthsMm);

// Makes the toolkit's GTK printing the print factory again, as a GTK process starts; false when the
// toolkit has none. Print data made under another factory keep that factory's native settings: make
// the shared ones afresh (ResetSharedPrintSettings) after it.
bool InstallGtkPrinting();

// Files in the folder whose names begin with "quormel-print".
int CountPageFiles(const std::string& folder);

// Renders every page of the PostScript file at 600 dots per inch on a sheet of the given points;
// empty (after a test failure) when ghostscript or ImageMagick failed.
std::vector<pam::Image> RenderPages(const std::string& psPath, int widthPoints, int heightPoints,
                                    const std::string& workFolder);

// Lines of the file that start with "%%Page:".
int CountPostScriptPages(const std::string& psPath);

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CountingPrinter* printer() const { return m_printer; }
    const std::string& psPath() const { return m_psPath; }
    const std::string& pageFolder() const { return m_pageFolder; }
    const testsupport::TempDir& dir() const { return m_dir; }

private:
    testsupport::TempDir m_dir;
    std::string m_psPath;
    std::string m_pageFolder;
    std::unique_ptr<testsupport::ScopedEnv> m_tmpdir;
    CountingPrinter* m_printer = nullptr;
};

}  // namespace printtest
