// A printer page: the printable area of one sheet as an RGB image, filled pixel by pixel in paper
// coordinates by the encoder. A page of a one-page job is kept in memory; a page of a larger job keeps
// its pixels in its own temporary file ("quormel-print...", 3 bytes a pixel, no header) until it is
// printed, so only the page being printed is ever held as an image.
// Threads: one thread at a time (the producer fills it, the print loop then draws it).
// Ownership: the page owns its image and its store; deleting the page deletes the temporary file.
// Failure: a store that cannot be created, written or read marks the page failed (HasFailed), with a
// message; a failed page is never drawn as if it were complete.
#pragma once

#include <cstdint>
#include <vector>

#include <wx/file.h>
#include <wx/image.h>
#include <wx/string.h>

#include "foundation/geometry.h"

class qmPrinter;
class wxDC;

class qmPrinterPage {
public:
    virtual IxaPoint GetSize() = 0;
    // x, y in paper coordinates; colour 0x00RRGGBB (the top byte is ignored).
    virtual void SetPixel(int x, int y, uint32_t colour) = 0;
    virtual ~qmPrinterPage();
    // True once the page lost pixels (its store could not be made or written).
    virtual bool HasFailed() const { return false; }
};

// The pixels of one file-backed page, in the order written: rows from the origin's row downwards,
// each `width` pixels from the origin's column. Writes are buffered.
class PrinterPageStore {
public:
    static constexpr size_t kBufferBytes = 1 << 18;

    // bufferBytes: at most kBufferBytes; pages smaller than that need no more (a page row of many
    // narrow pages keeps every page's buffer at once).
    explicit PrinterPageStore(size_t bufferBytes = kBufferBytes);
    ~PrinterPageStore();
    PrinterPageStore(const PrinterPageStore&) = delete;
    PrinterPageStore& operator=(const PrinterPageStore&) = delete;

    // False when no temporary file could be made.
    bool IsOk() const { return m_ok; }
    // False once a write failed.
    bool Write(int x, int y, uint8_t red, uint8_t green, uint8_t blue);
    // Writes what is buffered; false when that failed.
    bool Flush();
    // Sets the stored pixels in the image; false (image unchanged from the first missing row) when the
    // file cannot be read back whole.
    bool ReadInto(wxImage& image);

    IxaPoint GetOrigin() const { return m_origin; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    const wxString& GetPath() const { return m_path; }

private:
    IxaPoint m_origin{-1, -1};
    int m_width = 0;
    int m_height = 0;
    wxFile m_file;
    wxString m_path;
    bool m_firstRowOpen = true;
    bool m_ok = false;
    std::vector<uint8_t> m_buffer;
    size_t m_used = 0;  // bytes of the buffer not yet written
};

class qmwxPrinterPage : public qmPrinterPage {
public:
    // Margins and size from the printer's unprintable margins now.
    qmwxPrinterPage(int index, qmPrinter* printer, bool fileBacked);
    ~qmwxPrinterPage() override;

    IxaPoint GetSize() override { return m_size; }
    void SetPixel(int x, int y, uint32_t colour) override;
    bool HasFailed() const override { return m_failed; }

    // The page image, white where nothing was written; false when it could not be made whole.
    bool Materialise();
    // Materialises and draws the page at (x, y); false (nothing drawn) when the page is not whole.
    bool Draw(wxDC& dc, int x, int y);
    int GetIndex() const { return m_index; }
    // Hands buffered pixels to the file; false when that failed.
    bool FlushStore();
    const PrinterPageStore* GetStore() const { return m_store; }

private:
    IxaPoint m_marginTopLeft;
    IxaPoint m_marginBottomRight;
    IxaPoint m_size;
    wxImage m_image;
    PrinterPageStore* m_store = nullptr;
    int m_index;
    bool m_failed = false;
};
