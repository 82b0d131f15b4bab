// The internal "printer" format: the resize job writes its image to it like to a file format, and
// the encoder lays the rows out on the current printer's pages (PageLayout), fills them pixel by pixel
// and hands each finished page row to a print job, whose print loop prints while the resize goes on.
// Threads: the encoder runs on the job's thread (worker, or main for an inline job).
// Ownership: the encoder owns its job until it hands over the last page or ends it; pages it created
// but did not hand over are deleted when it ends, with their temporary files.
// Failure: Begin fails with a message without a current printer or for a layout of too many pages; a
// page whose store fails fails WriteRows with a message (the job then reports it), so a blank or
// partial page is never printed as a success.
#pragma once

#include <vector>

#include "image/codec.h"

class PageCursor;
class PageLayout;
class qmPrinter;
class qmPrintJob;
class qmPrinterPage;

class PrinterCodec : public FormatCodec {
public:
    static FormatCodec* Create();

    bool IsInternal() const override { return true; }
    string GetName() const override;
    FormatEncoder* CreateEncoder() const override;
    string GetExtension() const override;
};

class PrinterEncoder : public FormatEncoder {
public:
    PrinterEncoder() = default;
    ~PrinterEncoder() override;

    int GetAcceptedFormatCount() const override;
    const PixelFormat* GetAcceptedFormats() const override;
    bool Begin() override;
    bool WriteRows(const PixelRow& row) override;
    bool Finish(bool closeFile) override;
    // Also after a failure, when Finish is not called.
    void Close(bool closeFile) override;

    const PageLayout* GetLayout() const { return m_layout; }

private:
    // Hands every page of the page row to the job, in column order.
    bool HandOverRow(int row);
    // Ends the job when it still has it, deletes the pages it holds, frees layout and cursor.
    void EndPrinting();

    qmPrinter* m_printer = nullptr;
    qmPrintJob* m_job = nullptr;
    PageLayout* m_layout = nullptr;
    PageCursor* m_cursor = nullptr;
    std::vector<qmPrinterPage*> m_pages;
    int m_pagesHandedOver = 0;
};
