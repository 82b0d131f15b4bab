/*
 * Sets up the printing tests so that each print ends in a PostScript file whose pages can be
 * counted and compared pixel by pixel. Before each case a listener puts back GTK printing and
 * resets the shared print settings; the fixture's SetUp then switches to PostScript output into
 * its own folder and installs a counting printer. The helpers look at what a print leaves behind:
 * page files in the temporary folder, page marks in the PostScript, and sheets rendered through
 * Ghostscript.
 */
#include "printing/print_test_fixture.h"

#include <filesystem>
#include <fstream>

#include <wx/module.h>
#include <wx/paper.h>
#include <wx/print.h>

#include "appframe/app_base.h"
#include "appframe/main_thread_calls.h"
#include "support/window_test.h"

namespace testsupport {

// Posted print loops reach the application as the product's does: through its run-function events.
wxApp* CreateTestApp()
{
    class PrintTestApp : public wxApp {
    public:
        bool OnInit() override
        {
            Bind(wxEventTypeTag<wxCommandEvent>(qmEVT_RUN_FUNC), [](wxCommandEvent& event) { HandleRunFuncEvent(event); });
            return true;
        }
    };
    // Every case starts where the program starts: the toolkit's GTK printing, no printer, the shared
    // print settings as first made.
    class FreshPrintSettings : public ::testing::EmptyTestEventListener {
        // Runs before the fixture's SetUp, so a PostScript factory left by the previous case is
        // replaced before the new case chooses its own.
        void OnTestStart(const ::testing::TestInfo&) override
        {
            printtest::InstallGtkPrinting();
            ResetSharedPrintSettings();
        }
    };
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshPrintSettings);
    return new PrintTestApp;
}

}  // namespace testsupport

namespace printtest {

void UsePostScriptPrinter(const std::string& psPath, int paperTenthsMm)
{
    wxPrintFactory::SetPrintFactory(new wxNativePrintFactory);
    // A paper of its own: data that name no paper (wxPAPER_NONE) keep meaning no paper for later cases.
    if (!wxThePrintPaperDatabase->FindPaperType(kTestSheet))
        wxThePrintPaperDatabase->AddPaperType(kTestSheet, "Test sheet", paperTenthsMm, paperTenthsMm);
    else
        *wxThePrintPaperDatabase->FindPaperType(kTestSheet) =
            wxPrintPaperType(kTestSheet, 0, "Test sheet", paperTenthsMm, paperTenthsMm);
    // A reference to the shared settings, so these changes must be made before InitPrintData, as
    // SetUp does.
    wxPrintData& data = GetSharedPrintDialogData().GetPrintData();
    data.SetPaperId(kTestSheet);
    data.SetPrintMode(wxPRINT_MODE_FILE);
    data.SetFilename(wxString::FromUTF8(psPath));
    data.SetOrientation(wxPORTRAIT);
}

// Returns true at once if the current factory is not the native PostScript one. An unknown module
// class gives a null object, which the cast passes on as a failure.
bool InstallGtkPrinting()
{
    if (dynamic_cast<wxNativePrintFactory*>(wxPrintFactory::GetFactory())) {
        // The toolkit keeps its GTK print factory to itself; its start-up module installs it.
        std::unique_ptr<wxObject> object(wxCreateDynamicObject("wxGtkPrintModule"));
        auto* module = dynamic_cast<wxModule*>(object.get());
        if (!module || !module->Init())
            return false;
    }
    return !dynamic_cast<wxNativePrintFactory*>(wxPrintFactory::GetFactory());
}

int CountPageFiles(const std::string& folder)
{
    int count = 0;
    std::error_code ec;
    // With the error code, a folder that cannot be opened counts as 0 files instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().rfind("quormel-print", 0) == 0)
            ++count;
    }
    return count;
}

int CountPostScriptPages(const std::string& psPath)
{
    std::ifstream in(psPath);
    std::string line;
    int pages = 0;
    while (std::getline(in, line)) {
        // The colon matters: the "%%Pages: 2" total must not count as a page.
        if (line.rfind("%%Page:", 0) == 0)
            ++pages;
    }
    return pages;
}

std::vector<pam::Image> RenderPages(const std::string& psPath, int widthPoints, int heightPoints,
                                    const std::string& workFolder)
{
    std::vector<pam::Image> pages;
    if (!testsupport::RequireTools({"gs"}))
        return pages;
    const std::string pattern = workFolder + "/rendered-%03d.png";
    // At 600 dots per inch, 72 points become 600 pixels. ExpectPage requires the sheet to match
    // the layout's page size in pixels, so the resolution cannot change alone.
    const testsupport::ToolResult gs = testsupport::RunTool(
        {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r600", "-dFIXEDMEDIA",
         "-dDEVICEWIDTHPOINTS=" + std::to_string(widthPoints), "-dDEVICEHEIGHTPOINTS=" + std::to_string(heightPoints),
         "-sOutputFile=" + pattern, psPath});
    if (gs.exitCode != 0) {
        ADD_FAILURE() << "ghostscript could not render " << psPath;
        return pages;
    }
    for (int i = 1;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/rendered-%03d.png", i);
        const std::string png = workFolder + name;
        if (!std::filesystem::exists(png))
            break;
        const testsupport::ToolResult ppm = testsupport::RunTool({"/usr/bin/convert", png, "ppm:-"});
        pam::Image image;
        std::string error;
        if (ppm.exitCode != 0 || !pam::Parse(ppm.out, image, error)) {
            ADD_FAILURE() << "could not read " << png << ": " << error;
            return {};
        }
        pages.push_back(std::move(image));
        // Rendering again into the same folder must not find old sheets: after two pages, a
        // one-page print would otherwise seem to have two.
        std::filesystem::remove(png);
    }
    return pages;
}

void PrintTest::SetUp()
{
    m_psPath = m_dir.File("print.ps");
    m_pageFolder = m_dir.File("pages");
    std::filesystem::create_directories(m_pageFolder);
    m_tmpdir = std::make_unique<testsupport::ScopedEnv>("TMPDIR", m_pageFolder);
    UsePostScriptPrinter(m_psPath);
    s_printTitle = "test print";
    // Replaces the current printer, so the counting printer has to be set after it.
    InitPrintData();
    m_printer = new CountingPrinter;
    SetCurrentPrinter(m_printer);
}

void PrintTest::TearDown()
{
    // Whatever a test left posted runs now, before its folders go.
    testsupport::PumpPending();
    // Lets go of the fixture's printer; m_printer must not be used after this.
    SetCurrentPrinter(nullptr);
    m_tmpdir.reset();
}

}  // namespace printtest
