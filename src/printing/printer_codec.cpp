/*
 * Spreads incoming image rows over printer pages while later rows are still being produced. Begin
 * takes the layout from the current printer and opens a job; WriteRows copies each pixel to the
 * pages the cursor names for it, creating a page at its first pixel, and HandOverRow passes
 * finished page rows to the job. m_pages holds just the pages still being filled, and m_job turns
 * null once the job has its last page or has been ended. Finish, Close and the destructor share
 * EndPrinting, which can run repeatedly.
 */
#include "printing/printer_codec.h"

#include <cstring>

#include "appframe/translation.h"
#include "image/codec_hooks.h"
#include "printing/page_cursor.h"
#include "printing/page_layout.h"
#include "printing/print_job.h"
#include "printing/printer.h"
#include "printing/printer_page.h"

namespace {

const char kNoPrinter[] = "No printer has been chosen for printing.";
const char kTooManyPages[] = "The image would need more printer pages than can be printed.";
const char kPageFailed[] = "A printer page could not be stored; the image was not printed.";

// WriteRows reads four bytes a pixel and so relies on this entry; GetAcceptedFormatCount must
// match the length of the array.
const PixelFormat kPrinterFormats[] = {PixelFormat(PixelLayoutBGRA8)};

}  // namespace

// ---- PrinterCodec ---------------------------------------------------------------------------------

FormatCodec* PrinterCodec::Create()
{
    return new PrinterCodec;
}

string PrinterCodec::GetName() const
{
    return "Printer";
}

FormatEncoder* PrinterCodec::CreateEncoder() const
{
    return new PrinterEncoder;
}

string PrinterCodec::GetExtension() const
{
    return "printer";
}

// ---- PrinterEncoder -------------------------------------------------------------------------------

PrinterEncoder::~PrinterEncoder()
{
    EndPrinting();
}

int PrinterEncoder::GetAcceptedFormatCount() const
{
    return 1;
}

const PixelFormat* PrinterEncoder::GetAcceptedFormats() const
{
    return kPrinterFormats;
}

bool PrinterEncoder::Begin()
{
    m_printer = GetCurrentPrinter();
    if (!m_printer)
        return ReportError(kCodecError, GetTranslation(kNoPrinter).utf8_str());
    const int width = m_info->GetWidth();
    const int height = m_info->GetHeight();
    const IxaPoint resolution = m_printer->GetResolution();
    m_layout = new PageLayout(m_printer->GetPageSize(), GetPrintableRect(m_printer), IxaPoint(width, height),
                              m_printer->GetOffset(), m_printer->GetOverlap(), resolution / 20);
    if (!m_layout->IsOk())
        return ReportError(kCodecError, GetTranslation(kTooManyPages).utf8_str());
    const int pages = m_layout->GetPageCount();
    // The job counts as live on the printer, so SetCurrentPrinter retires m_printer instead of
    // deleting it while the job exists.
    m_job = m_printer->CreatePrintJob(s_printTitle, pages);
    m_pages.assign(size_t(pages), nullptr);
    m_pagesHandedOver = 0;
    m_cursor = new PageCursor(m_layout, IxaRect(0, 0, width, height));
    m_cursor->Update(0, 0);
    return true;
}

bool PrinterEncoder::WriteRows(const PixelRow& row)
{
    // Rows arriving after the last page was handed over are accepted and dropped.
    if (!m_job || !m_cursor)
        return true;
    const int line = m_rowIndex;
    const int columns = m_layout->GetColumns();
    const uint8_t* data = row.GetData();
    const int width = std::min(row.GetWidth(), m_info->GetWidth());
    for (int i = 0; i < width; ++i) {
        uint32_t colour;
        // On a little-endian machine the bytes 10 20 30 FF (B, G, R, A) load as 0xFF302010, the
        // order SetPixel takes apart; memcpy also copes with unaligned data.
        std::memcpy(&colour, data + size_t(i) * 4, 4);
        for (int r = m_cursor->GetFirstRow(); r < m_cursor->GetEndRow(); ++r) {
            for (int c = m_cursor->GetFirstColumn(); c < m_cursor->GetEndColumn(); ++c) {
                const IxaRect& target = m_layout->GetTargetRect(c, r);
                const IxaRect& source = m_layout->GetSourceRect(c, r);
                // The reference stores a new page in its slot before the failure check, so
                // EndPrinting deletes a failed page too.
                qmPrinterPage*& page = m_pages[size_t(c + r * columns)];
                if (!page) {
                    page = m_job->CreatePage(c + r * columns);
                    if (page->HasFailed())
                        return ReportError(kCodecError, GetTranslation(kPageFailed).utf8_str());
                }
                // Moves the pixel from image to paper coordinates: with i = 1000, source.x = 900
                // and target.x = 150 it lands at x = 250.
                page->SetPixel(i + target.x - source.x, line + target.y - source.y, colour);
            }
        }
        m_cursor->Advance();
    }
    // Page rows handed over earlier are visited again, but their slots are null by then. The last
    // image line releases every remaining row, and the loop stops once HandOverRow gives up the
    // job.
    for (int r = 0; r < m_layout->GetRows() && m_job; ++r) {
        if (line >= m_layout->GetRowEnd(r) || IsLastLine()) {
            if (!HandOverRow(r))
                return ReportError(kCodecError, GetTranslation(kPageFailed).utf8_str());
        }
    }
    return true;
}

bool PrinterEncoder::HandOverRow(int row)
{
    const int columns = m_layout->GetColumns();
    const int last = m_layout->GetPageCount() - 1;
    for (int c = 0; c < columns; ++c) {
        const int index = c + row * columns;
        qmPrinterPage*& page = m_pages[size_t(index)];
        // A slot without a page is skipped and not counted, so the job then stays here until
        // EndPrinting ends it.
        if (page) {
            // A page that lost pixels must not reach the printer looking complete.
            if (!static_cast<qmwxPrinterPage*>(page)->FlushStore())
                return false;
            m_job->AddPage(page);
            page = nullptr;
            ++m_pagesHandedOver;
        }
        // The job is no longer ours once every page went to it; with a page missing, ending it tells
        // the print loop to stop waiting.
        if (index == last && m_pagesHandedOver == m_layout->GetPageCount()) {
            m_job = nullptr;
            break;
        }
    }
    return true;
}

bool PrinterEncoder::Finish(bool closeFile)
{
    EndPrinting();
    return true;
}

void PrinterEncoder::Close(bool closeFile)
{
    EndPrinting();
}

void PrinterEncoder::EndPrinting()
{
    // Pages never handed over would otherwise keep their temporary files for good.
    for (qmPrinterPage*& page : m_pages) {
        delete page;
        page = nullptr;
    }
    m_pages.clear();
    if (m_job) {
        qmPrintJob* job = m_job;
        // Cleared before EndJob so that a later call cannot end the same job twice.
        m_job = nullptr;
        job->EndJob();
    }
    delete m_cursor;
    m_cursor = nullptr;
    delete m_layout;
    m_layout = nullptr;
}
