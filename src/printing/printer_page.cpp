/*
 * Collects the pixels of one sheet and draws them on a device context later. SetPixel shifts paper
 * coordinates into the printable area and writes either straight into an image or, for a
 * file-backed page, into a PrinterPageStore that appends bare RGB triples to a temporary file.
 * Draw calls Materialise, which starts from a white image and has the store copy its pixels back
 * in. The file holds no coordinates, so pixels must be written row by row without gaps, and
 * FlushStore must succeed before a page counts as complete. Failures stick: m_ok and m_failed are
 * not reset.
 */
#include "printing/printer_page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "appframe/translation.h"
#include "printing/printer.h"

namespace {

const char kCannotCreatePageFile[] = "A temporary file for a printer page could not be created.";
const char kCannotWritePageFile[] = "A printer page could not be written to its temporary file \"%s\".";
const char kCannotReadPageFile[] = "A printer page could not be read back from its temporary file \"%s\".";
const char kNoPageMemory[] = "There is not enough memory for a printer page of %d x %d pixels.";

}  // namespace

qmPrinterPage::~qmPrinterPage() = default;

// ---- PrinterPageStore -----------------------------------------------------------------------------

PrinterPageStore::PrinterPageStore(size_t bufferBytes)
{
    {
        // Silences the toolkit's own messages; the scope ends before the translated error below,
        // which would otherwise be silenced as well.
        wxLogNull quiet;
        const wxString prefix = wxFileName(wxFileName::GetTempDir(), "quormel-print").GetFullPath();
        m_path = wxFileName::CreateTempFileName(prefix, &m_file);
    }
    m_ok = !m_path.empty() && m_file.IsOpened();
    if (!m_ok)
        wxLogError(GetTranslation(kCannotCreatePageFile));
    // Room for at least one pixel, even on a page of zero size, and at most 262144 bytes: a 100 x
    // 50 page gets 15000.
    m_buffer.resize(std::max<size_t>(3, std::min(bufferBytes, kBufferBytes)));
}

PrinterPageStore::~PrinterPageStore()
{
    if (m_file.IsOpened())
        m_file.Close();
    if (!m_path.empty()) {
        wxLogNull quiet;
        wxRemoveFile(m_path);
    }
}

bool PrinterPageStore::Write(int x, int y, uint8_t red, uint8_t green, uint8_t blue)
{
    if (!m_ok)
        return false;
    // The first row alone sets origin and width: pixels (10, 5), (11, 5), (12, 5) give origin (10,
    // 5) and width 3, and the first pixel with another y closes it. The origin (-1, -1) means
    // unset, which works because SetPixel passes no negative coordinates.
    if (m_firstRowOpen) {
        if (m_origin.x < 0 && m_origin.y < 0)
            m_origin = IxaPoint(x, y);
        if (y == m_origin.y)
            m_width = std::max(m_width, x - m_origin.x + 1);
        else
            m_firstRowOpen = false;
    }
    uint8_t* bytes = m_buffer.data() + m_used;
    bytes[0] = red;
    bytes[1] = green;
    bytes[2] = blue;
    m_used += 3;
    m_height = y - m_origin.y + 1;
    // Flushes as soon as another pixel would not fit, so the three writes above stay in bounds. A
    // full-size buffer goes out after 87381 pixels, with one byte unused.
    if (m_used + 3 > m_buffer.size())
        return Flush();
    return true;
}

bool PrinterPageStore::Flush()
{
    if (!m_ok)
        return false;
    if (m_used == 0)
        return true;
    size_t written = 0;
    {
        wxLogNull quiet;
        written = m_file.Write(m_buffer.data(), m_used);
    }
    const bool whole = written == m_used;
    m_used = 0;
    if (!whole) {
        m_ok = false;
        wxLogError(GetTranslation(kCannotWritePageFile), m_path);
    }
    return whole;
}

bool PrinterPageStore::ReadInto(wxImage& image)
{
    if (m_width == 0)
        return true;
    // The last pixels may still be in the buffer. Flush comes before the log is silenced, so its
    // own message still appears.
    if (!Flush())
        return false;
    wxLogNull quiet;
    const wxFileOffset position = m_file.Tell();
    bool ok = m_file.Seek(0) != wxInvalidOffset;
    const int imageWidth = image.GetWidth(), imageHeight = image.GetHeight();
    std::vector<uint8_t> row(size_t(m_width) * 3);
    for (int r = 0; ok && r < m_height; ++r) {
        ok = m_file.Read(row.data(), row.size()) == ssize_t(row.size());
        const int y = m_origin.y + r;
        // A row outside the image is still read, which keeps the file position in step with r; a
        // short read ends the loop.
        if (!ok || y < 0 || y >= imageHeight)
            continue;
        for (int c = 0; c < m_width; ++c) {
            const int x = m_origin.x + c;
            if (x >= 0 && x < imageWidth)
                image.SetRGB(x, y, row[size_t(c) * 3], row[size_t(c) * 3 + 1], row[size_t(c) * 3 + 2]);
        }
    }
    // Back to the end of the written data, so that a later Write appends instead of overwriting.
    m_file.Seek(position);
    return ok;
}

// ---- qmwxPrinterPage ------------------------------------------------------------------------------

qmwxPrinterPage::qmwxPrinterPage(int index, qmPrinter* printer, bool fileBacked) : m_index(index)
{
    m_marginTopLeft = printer->GetMarginTopLeft(false);
    m_marginBottomRight = printer->GetMarginBottomRight(false);
    const IxaPoint page = printer->GetPageSize();
    // A 2480 pixel wide page with unprintable margins of 50 on both sides leaves 2380; margins
    // wider than the page give 0, for which Materialise fails.
    m_size = IxaPoint(std::max(0, page.x - m_marginTopLeft.x - m_marginBottomRight.x),
                      std::max(0, page.y - m_marginTopLeft.y - m_marginBottomRight.y));
    if (fileBacked) {
        m_store = new PrinterPageStore(size_t(m_size.x) * size_t(m_size.y) * 3);
        m_failed = !m_store->IsOk();
    } else {
        // Without a store the image must exist from the start, as SetPixel has nowhere else to
        // write.
        m_failed = !Materialise();
    }
}

qmwxPrinterPage::~qmwxPrinterPage()
{
    delete m_store;
}

void qmwxPrinterPage::SetPixel(int x, int y, uint32_t colour)
{
    x -= m_marginTopLeft.x;
    y -= m_marginTopLeft.y;
    // Pixels in the unprintable margin are dropped without marking the page as failed.
    if (x < 0 || y < 0 || x >= m_size.x || y >= m_size.y)
        return;
    const uint8_t red = uint8_t(colour >> 16), green = uint8_t(colour >> 8), blue = uint8_t(colour);
    if (m_image.IsOk()) {
        unsigned char* data = m_image.GetData();
        unsigned char* pixel = data + (size_t(y) * size_t(m_size.x) + size_t(x)) * 3;
        pixel[0] = red;
        pixel[1] = green;
        pixel[2] = blue;
    } else if (m_store && !m_store->Write(x, y, red, green, blue)) {
        m_failed = true;
    }
}

bool qmwxPrinterPage::FlushStore()
{
    if (m_store && !m_store->Flush())
        m_failed = true;
    return !m_failed;
}

bool qmwxPrinterPage::Materialise()
{
    if (m_image.IsOk())
        return true;
    if (m_size.x <= 0 || m_size.y <= 0)
        return false;
    // Widened before multiplying: 30000 x 30000 x 3 is 2700000000, too large for a 32-bit int.
    const size_t bytes = size_t(m_size.x) * size_t(m_size.y) * 3;
    // wxImage takes ownership of this block in Create and releases it with free, so it must come
    // from malloc.
    unsigned char* data = static_cast<unsigned char*>(std::malloc(bytes));
    if (!data) {
        wxLogError(GetTranslation(kNoPageMemory), m_size.x, m_size.y);
        return false;
    }
    std::memset(data, 255, bytes);
    m_image.Create(m_size.x, m_size.y, data, false);
    if (m_store && !m_store->ReadInto(m_image)) {
        wxLogError(GetTranslation(kCannotReadPageFile), m_store->GetPath());
        // A half-read image must not stay, or the next call would find it valid and report
        // success.
        m_image.Destroy();
        return false;
    }
    return true;
}

bool qmwxPrinterPage::Draw(wxDC& dc, int x, int y)
{
    if (m_failed || !Materialise())
        return false;
    const wxBitmap bitmap(m_image, 24);
    if (!bitmap.IsOk())
        return false;
    dc.DrawBitmap(bitmap, x, y, false);
    // Only the page being printed is ever held as an image.
    if (m_store)
        m_image.Destroy();
    return true;
}
