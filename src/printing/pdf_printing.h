// Printing into a PDF file where the toolkit's GTK printing has no printer queue to print to (a
// desktop without printers): GTK prints without its own dialog only to a queue, and never to its
// "Print to File" printer, so such a print goes through the toolkit's PostScript printer instead,
// from the print dialog on (the pages are laid out for the printer that prints them), into a
// temporary PostScript file that ghostscript turns into the PDF the user named. The PDF is written
// through a temporary file beside it that replaces it only when ghostscript succeeded.
// Main thread only.
#pragma once

#include <wx/string.h>

class wxPrintData;
class wxWindow;

// Whether the toolkit's printing has somewhere to print: under the PostScript printer always (it
// prints into its file); under GTK's printing when GTK lists a real printer that accepts jobs.
bool HasUsablePrinterQueue();

// While one lives (and no queue was usable when it was made), every print goes through the
// PostScript printer: the shared print settings are made afresh for it, keeping the user's paper,
// orientation and quality, and given back to GTK's printing, alike, when it ends. A print still
// running then finishes on the printer it began on.
class PdfPrintingScope {
public:
    PdfPrintingScope();
    ~PdfPrintingScope();
    PdfPrintingScope(const PdfPrintingScope&) = delete;
    PdfPrintingScope& operator=(const PdfPrintingScope&) = delete;

    bool IsActive() const { return m_active; }

private:
    bool m_active = false;
};

// Whether a PdfPrintingScope has the prints go into a PDF file now.
bool IsPrintingToPdf();

// After the print dialog's OK, while printing to a PDF: asks where the PDF goes (a Save As, the name
// suggested from `title`) and points the current printer at a temporary PostScript file for it.
// False when the user cancelled or nothing could be prepared (after a message).
bool AskPdfOutput(wxWindow* parent, const wxString& title);

// Turns the finished PostScript file, printed with `data`, into the PDF at `pdfPath` (through a
// temporary file beside it) and removes the PostScript file whatever happened. False after a logged
// message.
bool ConvertPrintToPdf(const wxString& postScriptPath, const wxString& pdfPath, const wxPrintData& data);
