#include "printing/printer.h"

#include <langinfo.h>

#include <cmath>
#include <mutex>

#include <wx/dcprint.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/paper.h>

#include "appframe/translation.h"
#include "printing/pdf_printing.h"
#include "printing/print_job.h"

wxString s_printTitle;

namespace {

const char kPrintFailed[] = "The document \"%s\" could not be printed.";

wxPrintDialogData* s_printDialogData = nullptr;
wxPrintData* s_printData = nullptr;
wxPageSetupDialogData* s_pageSetupData = nullptr;
qmwxPrinter* s_currentPrinter = nullptr;
// Guards which printer is current and every printer's live-job count and retired flag.
std::mutex s_printerLifeMutex;

// The printer's default resolution; the system dialogs may change it.
constexpr int kDefaultQuality = 300;

// The paper of the user's locale (LC_PAPER, in millimetres), as GTK's printing takes it when the print
// data names none; A4 when the locale names no paper the toolkit knows.
wxPaperSize LocalePaper()
{
#ifdef _NL_PAPER_WIDTH
    const auto width = int(reinterpret_cast<intptr_t>(nl_langinfo(_NL_PAPER_WIDTH)));
    const auto height = int(reinterpret_cast<intptr_t>(nl_langinfo(_NL_PAPER_HEIGHT)));
    // The locale rounds to whole millimetres (letter is 216 x 279, 215.9 x 279.4 exactly).
    for (size_t i = 0; width > 0 && height > 0 && i < wxThePrintPaperDatabase->GetCount(); ++i) {
        const wxPrintPaperType* paper = wxThePrintPaperDatabase->Item(i);
        const wxSize size = paper->GetSize();
        if (std::abs(size.x - width * 10) <= 5 && std::abs(size.y - height * 10) <= 5)
            return paper->GetId();
    }
#endif
    return wxPAPER_A4;
}

void CreateSharedData()
{
    if (!s_printDialogData) {
        s_printDialogData = new wxPrintDialogData;
        wxPrintData& data = s_printDialogData->GetPrintData();
        data.SetQuality(kDefaultQuality);
        // New print data names no paper: measured as it is, the printer would have no page at all.
        if (data.GetPaperId() == wxPAPER_NONE && !(data.GetPaperSize().x > 0 && data.GetPaperSize().y > 0))
            data.SetPaperId(LocalePaper());
    }
    if (!s_printData)
        s_printData = new wxPrintData(s_printDialogData->GetPrintData());
    if (!s_pageSetupData)
        s_pageSetupData = new wxPageSetupDialogData(*s_printData);
}

// Paper size in points (1/72 inch), swapped for landscape; (0, 0) when the data names no paper.
wxRealPoint PaperPoints(const wxPrintData& data)
{
    wxSize tenthsMm(0, 0);
    if (const wxPrintPaperType* paper = wxThePrintPaperDatabase->FindPaperType(data.GetPaperId()))
        tenthsMm = paper->GetSize();
    else
        tenthsMm = data.GetPaperSize() * 10;
    wxRealPoint points(tenthsMm.x / 254.0 * 72.0, tenthsMm.y / 254.0 * 72.0);
    if (data.GetOrientation() == wxLANDSCAPE)
        std::swap(points.x, points.y);
    return points;
}

}  // namespace

bool IsPostScriptPrinting()
{
    return dynamic_cast<wxNativePrintFactory*>(wxPrintFactory::GetFactory()) != nullptr;
}

int ResolutionOfQuality(wxPrintQuality quality)
{
    if (quality > 0)
        return quality;
    if (quality >= wxPRINT_QUALITY_DRAFT && quality <= wxPRINT_QUALITY_HIGH)
        return (1 << (quality + 4)) * 150;
    return kDefaultQuality;
}

wxPrintDialogData& GetSharedPrintDialogData()
{
    CreateSharedData();
    return *s_printDialogData;
}

wxPrintData& GetSharedPrintData()
{
    CreateSharedData();
    return *s_printData;
}

wxPageSetupDialogData& GetSharedPageSetupData()
{
    CreateSharedData();
    return *s_pageSetupData;
}

void InitPrintData()
{
    CreateSharedData();
    SetCurrentPrinter(new qmwxPrinter);
}

void ResetSharedPrintSettings()
{
    SetCurrentPrinter(nullptr);
    delete s_pageSetupData;
    delete s_printData;
    delete s_printDialogData;
    s_pageSetupData = nullptr;
    s_printData = nullptr;
    s_printDialogData = nullptr;
}

qmwxPrinter* GetCurrentPrinter()
{
    std::lock_guard<std::mutex> hold(s_printerLifeMutex);
    return s_currentPrinter;
}

void SetCurrentPrinter(qmwxPrinter* printer)
{
    qmwxPrinter* previous = nullptr;
    {
        std::lock_guard<std::mutex> hold(s_printerLifeMutex);
        if (printer == s_currentPrinter)
            return;
        previous = s_currentPrinter;
        s_currentPrinter = printer;
        if (printer)
            printer->m_retired = false;
        // A running print still prints on this printer and deletes its job through it.
        if (previous && previous->m_liveJobs > 0) {
            previous->m_retired = true;
            previous = nullptr;
        }
    }
    delete previous;
}

// ---- qmPrinter ------------------------------------------------------------------------------------

qmPrinter::~qmPrinter() = default;

// ---- qmwxPrinter ----------------------------------------------------------------------------------

qmwxPrinter::qmwxPrinter() : m_printer(&GetSharedPrintDialogData())
{
    Measure();
}

qmwxPrinter::~qmwxPrinter() = default;

void qmwxPrinter::Measure()
{
    const wxPrintData& data = m_printer.GetPrintDialogData().GetPrintData();
    const wxRealPoint points = PaperPoints(data);
    if (!IsPostScriptPrinting()) {
        // GTK's printer DC exists only inside its print loop (one made outside crashes): take what that
        // DC will report from the print data instead, with no unprintable margins, as it reports too.
        const int resolution = ResolutionOfQuality(data.GetQuality());
        const int width = int(std::lround(points.x * resolution / 72.0));
        const int height = int(std::lround(points.y * resolution / 72.0));
        SetPageValues(width, height, resolution, resolution, IxaPoint(0, 0), IxaPoint(0, 0));
    } else {
        wxPrinterDC dc(data);
        if (!dc.IsOk())
            return;
        const wxRect paper = dc.GetPaperRect();
        const int resolution = dc.GetResolution();
        int xResolution = resolution, yResolution = resolution;
        if (resolution < 1 && points.x > 0 && points.y > 0) {
            xResolution = int(std::lround(paper.width * 72.0 / points.x));
            yResolution = int(std::lround(paper.height * 72.0 / points.y));
        }
        int printableWidth = 0, printableHeight = 0;
        dc.GetSize(&printableWidth, &printableHeight);
        SetPageValues(paper.width, paper.height, xResolution, yResolution, IxaPoint(-paper.x, -paper.y),
                      IxaPoint(paper.x + paper.width - printableWidth, paper.y + paper.height - printableHeight));
    }
    IxaThreadLockHold hold(m_valuesLock);
    m_userTopLeft = m_printerTopLeft;
    m_userBottomRight = m_printerBottomRight;
}

void qmwxPrinter::SetPageValues(int width, int height, int xResolution, int yResolution, IxaPoint topLeft,
                                IxaPoint bottomRight)
{
    IxaThreadLockHold hold(m_valuesLock);
    m_pageSize = IxaPoint(width, height);
    m_resolution = IxaPoint(xResolution, yResolution);
    m_printerTopLeft = topLeft;
    m_printerBottomRight = bottomRight;
}

#define QM_GETTER(name, member)                  \
    IxaPoint qmwxPrinter::name()                 \
    {                                            \
        IxaThreadLockHold hold(m_valuesLock);    \
        return member;                           \
    }
QM_GETTER(GetPageSize, m_pageSize)
QM_GETTER(GetResolution, m_resolution)
QM_GETTER(GetOverlap, m_overlap)
QM_GETTER(GetOffset, m_offset)
#undef QM_GETTER

#define QM_SETTER(name, member)                  \
    void qmwxPrinter::name(int value)            \
    {                                            \
        IxaThreadLockHold hold(m_valuesLock);    \
        member = value;                          \
    }
QM_SETTER(SetOverlapX, m_overlap.x)
QM_SETTER(SetOverlapY, m_overlap.y)
QM_SETTER(SetOffsetX, m_offset.x)
QM_SETTER(SetOffsetY, m_offset.y)
QM_SETTER(SetLeftMargin, m_userTopLeft.x)
QM_SETTER(SetTopMargin, m_userTopLeft.y)
QM_SETTER(SetRightMargin, m_userBottomRight.x)
QM_SETTER(SetBottomMargin, m_userBottomRight.y)
#undef QM_SETTER

IxaPoint qmwxPrinter::GetMarginTopLeft(bool user)
{
    IxaThreadLockHold hold(m_valuesLock);
    return user ? m_userTopLeft : m_printerTopLeft;
}

IxaPoint qmwxPrinter::GetMarginBottomRight(bool user)
{
    IxaThreadLockHold hold(m_valuesLock);
    return user ? m_userBottomRight : m_printerBottomRight;
}

qmPrintJob* qmwxPrinter::CreatePrintJob(const wxString& title, int pageCount)
{
    IxaThreadLockHold hold(m_lock);
    {
        std::lock_guard<std::mutex> life(s_printerLifeMutex);
        ++m_liveJobs;
    }
    return new qmwxPrintJob(title, pageCount, this);
}

void qmwxPrinter::DeletePrintJob(qmPrintJob* job)
{
    if (!job)
        return;
    {
        IxaThreadLockHold hold(m_lock);
        delete job;
    }
    bool last = false;
    {
        std::lock_guard<std::mutex> life(s_printerLifeMutex);
        last = --m_liveJobs == 0 && m_retired;
    }
    // The printer stopped being current while this job ran: nothing else refers to it now.
    if (last)
        delete this;
}

bool qmwxPrinter::Print(qmwxPrintJob* job)
{
    if (!job)
        return false;
    bool printed = false;
    {
        IxaThreadLockHold hold(m_lock);
        printed = m_printer.Print(nullptr, job, false);
        // A cancelled loop (a page that never came, or one that could not be read back) has said why.
        if (!printed && wxPrinter::GetLastError() == wxPRINTER_ERROR)
            wxLogError(GetTranslation(kPrintFailed), job->GetTitle());
    }
    // Before the job goes: its last holder may delete this printer with it.
    if (!m_pdfPath.empty()) {
        const wxString postScript = m_postScriptPath, pdf = m_pdfPath;
        m_postScriptPath.clear();
        m_pdfPath.clear();
        if (printed)
            printed = ConvertPrintToPdf(postScript, pdf, m_printer.GetPrintDialogData().GetPrintData());
        else
            wxRemoveFile(postScript);
    }
    job->LoopEnded();
    return printed;
}

void qmwxPrinter::SetPdfOutput(const wxString& postScriptPath, const wxString& pdfPath)
{
    wxPrintData& data = m_printer.GetPrintDialogData().GetPrintData();
    data.SetPrintMode(wxPRINT_MODE_FILE);
    data.SetFilename(postScriptPath);
    m_postScriptPath = postScriptPath;
    m_pdfPath = pdfPath;
}
