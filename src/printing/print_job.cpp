#include "printing/print_job.h"

#include <wx/app.h>
#include <wx/dc.h>
#include <wx/log.h>

#include "appframe/main_thread_calls.h"
#include "appframe/translation.h"
#include "foundation/threads.h"
#include "printing/printer.h"
#include "printing/printer_page.h"

namespace {

const char kCannotStartPrinting[] = "Printing could not be started.";

bool RunPrintLoop(void* data)
{
    qmwxPrintJob* job = static_cast<qmwxPrintJob*>(data);
    job->GetPrinter()->Print(job);
    return true;
}

}  // namespace

qmPrintJob::~qmPrintJob() = default;

qmwxPrintJob::qmwxPrintJob(const wxString& title, int pageCount, qmwxPrinter* printer)
    : wxPrintout(title), m_printer(printer), m_noPages(pageCount <= 0), m_pageCount(pageCount > 0 ? pageCount : 0)
{
}

qmwxPrintJob::~qmwxPrintJob()
{
    IxaThreadLockHold hold(m_lock);
    DeletePagesLocked();
}

void qmwxPrintJob::DeletePagesLocked()
{
    for (qmPrinterPage*& page : m_pages) {
        delete page;
        page = nullptr;
    }
}

void qmwxPrintJob::OnPreparePrinting()
{
    IxaThreadLockHold hold(m_lock);
    const wxRect paper = GetPaperRectPixels();
    int pageWidth = 0, pageHeight = 0, xResolution = 0, yResolution = 0;
    GetPageSizePixels(&pageWidth, &pageHeight);
    GetPPIPrinter(&xResolution, &yResolution);
    m_printer->SetPageValues(paper.width, paper.height, xResolution, yResolution, IxaPoint(-paper.x, -paper.y),
                             IxaPoint(paper.x + paper.width - pageWidth, paper.y + paper.height - pageHeight));
}

bool qmwxPrintJob::HasPage(int page)
{
    if (m_noPages || page < 1 || page > m_pageCount)
        return false;
    // The printer starts a sheet for every page announced here, before it asks for the page: only a
    // page that is there and whole is announced, so no sheet stays blank.
    return WaitForPage(page);
}

bool qmwxPrintJob::WaitForPage(int page)
{
    for (;;) {
        {
            IxaThreadLockHold hold(m_lock);
            if (m_stopped)
                return false;
            if (m_pages.size() >= size_t(page) && m_pages[size_t(page - 1)]) {
                auto* printerPage = static_cast<qmwxPrinterPage*>(m_pages[size_t(page - 1)]);
                if (!printerPage->HasFailed() && printerPage->Materialise())
                    return true;
                // A page that could not be made whole ends the print instead of leaving sheets that
                // look done; some of the toolkit's printers go on after a false answer, so the loop
                // is asked to abort too.
                m_stopped = true;
                wxPrinterBase::sm_abortIt = true;
                return false;
            }
            if (m_ended)
                return false;
        }
        IxaThread::Sleep(kPageWaitMs);
        if (wxTheApp)
            wxTheApp->Yield(true);
    }
}

void qmwxPrintJob::GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo)
{
    *minPage = *pageFrom = 1;
    *maxPage = *pageTo = m_pageCount > 0 ? m_pageCount : 1;
}

bool qmwxPrintJob::OnPrintPage(int page)
{
    if (m_noPages || page < 1 || page > m_pageCount || !WaitForPage(page))
        return false;
    IxaThreadLockHold hold(m_lock);
    qmwxPrinterPage* printerPage = static_cast<qmwxPrinterPage*>(m_pages[size_t(page - 1)]);
    wxDC* dc = GetDC();
    const bool drawn = dc && printerPage->Draw(*dc, 0, 0);
    delete printerPage;
    m_pages[size_t(page - 1)] = nullptr;
    if (!drawn) {
        m_stopped = true;
        wxPrinterBase::sm_abortIt = true;
    }
    return drawn;
}

void qmwxPrintJob::EndJob()
{
    bool startLoop = false;
    {
        IxaThreadLockHold hold(m_lock);
        m_ended = true;
        // On the main thread the loop waits for the last page; when the run ends early, what was handed
        // over still prints, as it does from a worker.
        startLoop = !m_loopStarted && m_pagesAdded > 0 && IxaThread::IsMainThread();
    }
    if (startLoop)
        StartLoop();
    LetGo(kProducer);
}

qmPrinterPage* qmwxPrintJob::CreatePage(int index)
{
    {
        IxaThreadLockHold hold(m_lock);
        ++m_pagesCreated;
    }
    return new qmwxPrinterPage(index, m_printer, m_pageCount > 1);
}

void qmwxPrintJob::AddPage(qmPrinterPage* page)
{
    if (!page)
        return;
    const int index = static_cast<qmwxPrinterPage*>(page)->GetIndex();
    bool startLoop = false;
    bool last = false;
    {
        IxaThreadLockHold hold(m_lock);
        ++m_pagesAdded;
        last = m_pagesAdded >= m_pageCount;
        if (m_loopDone || index < 0) {
            // Nobody will print it any more: the print was refused or has ended.
            delete page;
        } else {
            if (m_pages.size() < size_t(index) + 1)
                m_pages.resize(size_t(index) + 1, nullptr);
            delete m_pages[size_t(index)];
            m_pages[size_t(index)] = page;
        }
        if (!m_loopStarted && !m_loopDone) {
            if (IxaThread::IsMainThread())
                startLoop = last;
            else
                startLoop = true;
        }
        if (startLoop)
            m_loopStarted = true;
    }
    if (startLoop)
        StartLoop();
    if (last)
        LetGo(kProducer);
}

void qmwxPrintJob::StartLoop()
{
    {
        IxaThreadLockHold hold(m_lock);
        m_loopStarted = true;
    }
    if (IxaThread::IsMainThread()) {
        m_printer->Print(this);
        return;
    }
    if (!RunFuncOnMainThread(RunPrintLoop, this, 0)) {
        wxLogError(GetTranslation(kCannotStartPrinting));
        LoopEnded();
    }
}

void qmwxPrintJob::LoopEnded()
{
    LetGo(kLoop);
}

void qmwxPrintJob::LetGo(Holder holder)
{
    bool unheld = false;
    {
        IxaThreadLockHold hold(m_lock);
        if (holder == kProducer) {
            m_producerDone = true;
        } else {
            m_loopDone = true;
            // Pages the loop did not print never will be.
            DeletePagesLocked();
        }
        unheld = m_producerDone && (m_loopDone || !m_loopStarted);
    }
    if (unheld)
        m_printer->DeletePrintJob(this);
}
