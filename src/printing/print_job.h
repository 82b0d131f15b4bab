// The print job: the toolkit printout whose print loop (main thread) prints the pages the encoder
// hands over (worker thread, or the main thread for a job run inline), waiting for each page so
// that printing overlaps with the resize.
// Threads: CreatePage, AddPage and EndJob come from the producer's thread; the printout's callbacks run
// on the main thread. The job lock guards the page table, the counters and the flags.
// Ownership: pages added belong to the job until printed (then deleted). The job deletes itself
// through its printer's DeletePrintJob when both its producer (after its last AddPage or its EndJob)
// and its print loop (after the loop ended, or at once when no loop was ever started) let go of it;
// pages still held then are deleted with it, so no page file outlives its job. The producer never
// touches the job after that last call.
#pragma once

#include <vector>

#include <wx/print.h>
#include <wx/string.h>

#include "foundation/thread_lock.h"

class qmPrinterPage;
class qmwxPrinter;

class qmPrintJob {
public:
    virtual ~qmPrintJob();
    virtual qmPrinterPage* CreatePage(int index) = 0;
    // Hands a finished page to the job; the job owns it from then on.
    virtual void AddPage(qmPrinterPage* page) = 0;
    // No further pages will come.
    virtual void EndJob() = 0;
};

class qmwxPrintJob : public wxPrintout, public qmPrintJob {
public:
    // How often the print loop looks for a page that has not arrived yet.
    static constexpr int kPageWaitMs = 100;

    qmwxPrintJob(const wxString& title, int pageCount, qmwxPrinter* printer);
    ~qmwxPrintJob() override;

    void OnPreparePrinting() override;
    bool HasPage(int page) override;
    bool OnPrintPage(int page) override;
    void GetPageInfo(int* minPage, int* maxPage, int* pageFrom, int* pageTo) override;

    void EndJob() override;
    qmPrinterPage* CreatePage(int index) override;
    void AddPage(qmPrinterPage* page) override;

    // Called by the printer once its print loop returned; may delete the job.
    void LoopEnded();
    qmwxPrinter* GetPrinter() const { return m_printer; }
    int GetPageCount() const { return m_pageCount; }

private:
    enum Holder { kProducer, kLoop };
    void LetGo(Holder holder);
    // Starts the print loop: at once on the main thread, else by a call posted to it.
    void StartLoop();
    void DeletePagesLocked();
    // Waits (running the toolkit's events) until the page has arrived and is whole in memory; false
    // when it will not come or cannot be made whole, which stops the print.
    bool WaitForPage(int page);

    bool m_ended = false;
    qmwxPrinter* m_printer;
    bool m_noPages;
    int m_pageCount;
    int m_pagesCreated = 0;
    int m_pagesAdded = 0;
    IxaThreadLock m_lock{"pj:l"};
    std::vector<qmPrinterPage*> m_pages;
    // Who still holds the job, and whether a loop was started (posted or run).
    bool m_loopStarted = false;
    bool m_loopDone = false;
    bool m_producerDone = false;
    // A page could not be drawn: no later page is printed.
    bool m_stopped = false;
};
