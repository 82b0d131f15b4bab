#include "printing/pdf_printing.h"

#include <dlfcn.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/module.h>
#include <wx/paper.h>
#include <wx/print.h>

#include "appframe/translation.h"
#include "foundation/disk_file_replacement.h"
#include "platform/process_spawn.h"
#include "printing/printer.h"

namespace {

// The messages of the product's own file saves.
const char kCannotCreateFile[] = "Unable to create the file '%s'.";
const char kNotRegularFile[] = "Unable to write '%s': it exists and is not a regular file.";

bool s_printingToPdf = false;

// GTK's printer listing, looked up in the toolkit's own GTK at run time (its headers are not part of
// the build). The types are GTK's: a printer and its callback's "stop here" answer.
using GtkPrinterFunc = int (*)(void* printer, void* data);
using EnumeratePrinters = void (*)(GtkPrinterFunc func, void* data, void (*destroy)(void*), int wait);
using PrinterQuestion = int (*)(void* printer);

struct PrinterSearch {
    PrinterQuestion isVirtual = nullptr;
    PrinterQuestion acceptsJobs = nullptr;
    bool found = false;
};

int NoteUsablePrinter(void* printer, void* data)
{
    auto* search = static_cast<PrinterSearch*>(data);
    // "Print to File" and its like are virtual: GTK never prints to them without its dialog.
    if (!search->isVirtual(printer) && search->acceptsJobs(printer))
        search->found = true;
    return search->found ? 1 : 0;
}

// The portable part of the shared print settings, which survives a change of print factory.
struct PaperChoice {
    wxPaperSize paper = wxPAPER_NONE;
    wxSize paperSize;
    wxPrintOrientation orientation = wxPORTRAIT;
    wxPrintQuality quality = 0;
};

PaperChoice TakePaperChoice()
{
    const wxPrintData& data = GetSharedPrintDialogData().GetPrintData();
    return PaperChoice{data.GetPaperId(), data.GetPaperSize(), data.GetOrientation(), data.GetQuality()};
}

void GivePaperChoice(const PaperChoice& choice)
{
    wxPrintData& data = GetSharedPrintDialogData().GetPrintData();
    if (choice.paper != wxPAPER_NONE)
        data.SetPaperId(choice.paper);
    else
        data.SetPaperSize(choice.paperSize);
    data.SetOrientation(choice.orientation);
    data.SetQuality(choice.quality);
    GetSharedPrintData() = data;
}

// The toolkit keeps its GTK print factory to itself; its start-up module installs it.
bool InstallGtkPrintFactory()
{
    std::unique_ptr<wxObject> object(wxCreateDynamicObject("wxGtkPrintModule"));
    auto* module = dynamic_cast<wxModule*>(object.get());
    return module && module->Init() && !IsPostScriptPrinting();
}

// The paper in whole points as ghostscript takes it, portrait (the PostScript printer turns a
// landscape page on the sheet itself); (0, 0) when the data names no paper.
wxSize PaperPoints(const wxPrintData& data)
{
    wxSize tenthsMm(0, 0);
    if (const wxPrintPaperType* paper = wxThePrintPaperDatabase->FindPaperType(data.GetPaperId()))
        tenthsMm = paper->GetSize();
    else
        tenthsMm = data.GetPaperSize() * 10;
    return wxSize(int(std::lround(tenthsMm.x / 254.0 * 72.0)), int(std::lround(tenthsMm.y / 254.0 * 72.0)));
}

}  // namespace

bool HasUsablePrinterQueue()
{
    if (IsPostScriptPrinting())
        return true;
    PrinterSearch search;
    const auto enumerate = reinterpret_cast<EnumeratePrinters>(dlsym(RTLD_DEFAULT, "gtk_enumerate_printers"));
    search.isVirtual = reinterpret_cast<PrinterQuestion>(dlsym(RTLD_DEFAULT, "gtk_printer_is_virtual"));
    search.acceptsJobs = reinterpret_cast<PrinterQuestion>(dlsym(RTLD_DEFAULT, "gtk_printer_is_accepting_jobs"));
    // Without GTK's listing the toolkit's printing is left to try, as before.
    if (!enumerate || !search.isVirtual || !search.acceptsJobs)
        return true;
    // Waits until every print backend has listed its printers (or a usable one was found).
    enumerate(NoteUsablePrinter, &search, nullptr, 1);
    return search.found;
}

PdfPrintingScope::PdfPrintingScope()
{
    if (s_printingToPdf || HasUsablePrinterQueue())
        return;
    const PaperChoice choice = TakePaperChoice();
    ResetSharedPrintSettings();
    wxPrintFactory::SetPrintFactory(new wxNativePrintFactory);
    GivePaperChoice(choice);
    wxPrintData& data = GetSharedPrintDialogData().GetPrintData();
    data.SetPrintMode(wxPRINT_MODE_FILE);
    GetSharedPrintData() = data;
    s_printingToPdf = true;
    m_active = true;
}

PdfPrintingScope::~PdfPrintingScope()
{
    if (!m_active)
        return;
    const PaperChoice choice = TakePaperChoice();
    ResetSharedPrintSettings();
    if (!InstallGtkPrintFactory())
        wxLogDebug("GTK printing could not be installed again");
    GivePaperChoice(choice);
    s_printingToPdf = false;
}

bool IsPrintingToPdf()
{
    return s_printingToPdf;
}

bool AskPdfOutput(wxWindow* parent, const wxString& title)
{
    qmwxPrinter* printer = GetCurrentPrinter();
    if (!printer)
        return false;
    wxFileDialog dialog(parent, GetTranslation("Save PDF As"), wxEmptyString,
                        (title.empty() ? wxString("Untitled") : title) + ".pdf",
                        GetTranslation("PDF files") + " (*.pdf)|*.pdf", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    // The GTK dialog learns its path from the native chooser, which only answers once shown; a dialog
    // ended before that still holds the folder and name it was set to.
    wxFileName pdf(dialog.GetPath());
    if (!pdf.IsOk() || pdf.GetName().empty())
        pdf = wxFileName(dialog.GetDirectory(), dialog.GetFilename());
    if (!pdf.IsOk() || pdf.GetName().empty())
        return false;
    if (pdf.GetExt().empty())
        pdf.SetExt("pdf");
    // The PostScript file is only the PDF's source: the temporary folder, under a name of its own.
    const wxString postScript = wxFileName::CreateTempFileName("quormel-pdf");
    if (postScript.empty()) {
        wxLogError(GetTranslation(kCannotCreateFile), wxFileName::GetTempDir());
        return false;
    }
    printer->SetPdfOutput(postScript, pdf.GetFullPath());
    return true;
}

bool ConvertPrintToPdf(const wxString& postScriptPath, const wxString& pdfPath, const wxPrintData& data)
{
    const std::string target(pdfPath.utf8_str());
    DiskFileReplacement replacement(target);
    bool converted = false;
    if (DiskFileReplacement::CheckTarget(target) != 0) {
        wxLogError(GetTranslation(kNotRegularFile), pdfPath);
    } else if (!replacement.Create()) {
        wxLogError(GetTranslation(kCannotCreateFile), pdfPath);
    } else {
        const wxSize points = PaperPoints(data);
        // ghostscript reads "%" in an output name as a page number's place.
        wxString output = wxString::FromUTF8(replacement.GetTempPath());
        output.Replace("%", "%%");
        std::vector<std::string> arguments{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                           // The printed pixels as they are: no resampling, no JPEG.
                                           "-dAutoRotatePages=/None", "-dDownsampleColorImages=false",
                                           "-dDownsampleGrayImages=false", "-dAutoFilterColorImages=false",
                                           "-dAutoFilterGrayImages=false", "-dColorImageFilter=/FlateEncode",
                                           "-dGrayImageFilter=/FlateEncode"};
        if (points.x > 0 && points.y > 0) {
            arguments.push_back("-dDEVICEWIDTHPOINTS=" + std::to_string(points.x));
            arguments.push_back("-dDEVICEHEIGHTPOINTS=" + std::to_string(points.y));
            arguments.push_back("-dFIXEDMEDIA");
        }
        arguments.push_back("-sOutputFile=" + std::string(output.utf8_str()));
        arguments.push_back("-f");
        arguments.push_back(std::string(postScriptPath.utf8_str()));
        // No shell: a name reaches ghostscript as one argument whatever it holds.
        const int status = platform::RunAndWait(arguments);
        if (status != 0)
            wxLogError(GetTranslation("The PDF file '%s' could not be written (ghostscript: %d)."), pdfPath, status);
        else if (!replacement.Commit())
            wxLogError(GetTranslation(kCannotCreateFile), pdfPath);
        else
            converted = true;
    }
    if (!converted)
        replacement.Discard();
    wxRemoveFile(postScriptPath);
    return converted;
}
