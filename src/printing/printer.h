// The printer: page values and tiling options of the current printer, and the process-wide print
// settings the print dialogs edit. qmPrinter is the interface the encoder and the dialogs use;
// qmwxPrinter measures the toolkit's printer and runs its print loop.
// Threads: the shared settings, InitPrintData, SetCurrentPrinter and Print belong to the main thread.
// The page values and options may be read from any thread (the encoder reads them on the job's worker
// while the print loop refreshes them), guarded by a lock of their own; the printer lock is held
// around job creation and deletion and for a whole print loop, and is recursive.
// Ownership: the current printer owns its toolkit printer; SetCurrentPrinter deletes the previous
// printer, or, while jobs of it still run (the print dialog may open during a print), retires it and
// its last job's DeletePrintJob deletes it; the shared settings live until the process ends. A job made by CreatePrintJob deletes
// itself through DeletePrintJob once its producer and its print loop have both let go of it.
#pragma once

#include <wx/cmndata.h>
#include <wx/print.h>
#include <wx/string.h>

#include "foundation/geometry.h"
#include "foundation/thread_lock.h"

class qmPrintJob;
class qmwxPrintJob;

class qmPrinter {
public:
    virtual ~qmPrinter();
    // All points in printer pixels.
    virtual IxaPoint GetPageSize() = 0;
    virtual IxaPoint GetResolution() = 0;
    virtual IxaPoint GetOverlap() = 0;
    virtual void SetOverlapX(int overlap) = 0;
    virtual void SetOverlapY(int overlap) = 0;
    virtual void SetOffsetX(int offset) = 0;
    virtual void SetOffsetY(int offset) = 0;
    virtual IxaPoint GetOffset() = 0;
    // The user's margins when user is true, else the printer's unprintable ones.
    virtual IxaPoint GetMarginTopLeft(bool user) = 0;
    virtual IxaPoint GetMarginBottomRight(bool user) = 0;
    virtual void SetLeftMargin(int margin) = 0;
    virtual void SetRightMargin(int margin) = 0;
    virtual void SetTopMargin(int margin) = 0;
    virtual void SetBottomMargin(int margin) = 0;
    virtual qmPrintJob* CreatePrintJob(const wxString& title, int pageCount) = 0;
    // A null job is ignored.
    virtual void DeletePrintJob(qmPrintJob* job) = 0;
};

class qmwxPrinter : public qmPrinter {
public:
    // Constructs the toolkit printer on the shared print-dialog data and measures the paper.
    qmwxPrinter();
    ~qmwxPrinter() override;

    IxaPoint GetPageSize() override;
    IxaPoint GetResolution() override;
    IxaPoint GetOverlap() override;
    void SetOverlapX(int overlap) override;
    void SetOverlapY(int overlap) override;
    void SetOffsetX(int offset) override;
    void SetOffsetY(int offset) override;
    IxaPoint GetOffset() override;
    IxaPoint GetMarginTopLeft(bool user) override;
    IxaPoint GetMarginBottomRight(bool user) override;
    void SetLeftMargin(int margin) override;
    void SetRightMargin(int margin) override;
    void SetTopMargin(int margin) override;
    void SetBottomMargin(int margin) override;
    qmPrintJob* CreatePrintJob(const wxString& title, int pageCount) override;
    void DeletePrintJob(qmPrintJob* job) override;

    void SetPageValues(int width, int height, int xResolution, int yResolution, IxaPoint topLeft,
                       IxaPoint bottomRight);
    // Main thread: runs the toolkit's print loop on the job, without the system dialog, then lets go of
    // the job for the loop (which may delete it). False when the system refused or failed the print
    // (after a logged message) or the loop was cancelled. With a PDF output set, the PostScript
    // printer's file becomes that PDF once the loop has ended (pdf_printing.h).
    bool Print(qmwxPrintJob* job);

    // Main thread, before a print: the PostScript printer writes into `postScriptPath`, which the next
    // print turns into the PDF at `pdfPath`.
    void SetPdfOutput(const wxString& postScriptPath, const wxString& pdfPath);

private:
    friend void SetCurrentPrinter(qmwxPrinter* printer);

    void Measure();

    wxPrinter m_printer;
    IxaPoint m_pageSize;
    IxaPoint m_resolution{300, 300};
    IxaPoint m_overlap{150, 150};
    IxaPoint m_offset{-1, -1};
    IxaPoint m_userTopLeft{100, 100};
    IxaPoint m_userBottomRight{100, 100};
    IxaPoint m_printerTopLeft;
    IxaPoint m_printerBottomRight;
    IxaThreadLock m_lock{"pr:l"};
    // Only the values above: the printer lock stays with the main thread for a whole print loop, during
    // which the encoder still reads them.
    IxaThreadLock m_valuesLock{"pr:v"};
    // Jobs made and not yet deleted, and whether the printer is no longer current: both guarded by the
    // process-wide printer-lifetime lock, as SetCurrentPrinter reads them on the main thread while a
    // job's last holder may let go of it on a worker.
    int m_liveJobs = 0;
    bool m_retired = false;
    // Main thread only: the PostScript file and the PDF it becomes, empty when printing to a printer.
    wxString m_postScriptPath;
    wxString m_pdfPath;
};

// The title of every print job; empty at start.
extern wxString s_printTitle;

// Main thread: creates the shared print settings that do not exist yet, then a new current printer.
void InitPrintData();
// The current printer: null before the first InitPrintData.
qmwxPrinter* GetCurrentPrinter();
// Makes the printer current and deletes the previous one, at once or after its last job.
void SetCurrentPrinter(qmwxPrinter* printer);

// Forgets the current printer and the shared settings: the next use makes them as at start. Test
// programs, whose cases share one process and each start where the program starts, and a change of
// the toolkit's print factory (whose settings do not carry over) call it.
void ResetSharedPrintSettings();

// Whether the toolkit prints through its PostScript printer (into a file) rather than GTK's printing.
bool IsPostScriptPrinting();

// The shared settings, created on first use (the print data starting at 300 dots per inch). The
// printer copies the print-dialog data when it is made: change it before InitPrintData.
wxPrintDialogData& GetSharedPrintDialogData();
wxPrintData& GetSharedPrintData();
wxPageSetupDialogData& GetSharedPageSetupData();

// The resolution a print data's quality stands for: a positive quality is dots per inch, the named
// ones as the toolkit's GTK printing maps them (draft 150, low 300, medium 600, high 1200).
int ResolutionOfQuality(wxPrintQuality quality);
