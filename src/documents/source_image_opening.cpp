/*
 * Decodes an image file into memory by driving a format decoder one row at a time. Each entry
 * point builds an ImageOpener on the stack; DoOpen picks and starts the decoder, allocates one of
 * the two image kinds and lets ReadRows point a single PixelRow at its rows in turn. The opener
 * holds an image only once every row has been read. A Take call then moves it out before the
 * destructor frees what is left.
 */
#include "documents/source_image_opening.h"

#include <wx/log.h>
#include <wx/progdlg.h>

#include "appframe/file_size_text.h"
#include "appframe/translation.h"
#include "documents/delayed_progress_dialog.h"
#include "documents/image_caches.h"
#include "image/allocation_limits.h"
#include "image/codec.h"
#include "image/codec_registry.h"
#include "image/image_info.h"
#include "image/ixa_image.h"
#include "image/pixel_row.h"

namespace {

// One decoding run; the entry points keep it on the stack.
class ImageOpener {
public:
    explicit ImageOpener(const wxString& formatName) : m_formatName(formatName) {}
    ~ImageOpener()
    {
        delete m_row;
        DeleteDecoder(&m_decoder);
        DeleteIxaImage(&m_wholeImage);
        delete m_lineImage;
    }
    ImageOpener(const ImageOpener&) = delete;
    ImageOpener& operator=(const ImageOpener&) = delete;

    bool DoOpen(IxaFile* file, bool whole);

    // Clears the member as it hands the image over, so the destructor can't free what the caller
    // now owns; a second call gives null.
    IxaImage* TakeWholeImage()
    {
        IxaImage* image = m_wholeImage;
        m_wholeImage = nullptr;
        return image;
    }
    LineImage* TakeLineImage()
    {
        LineImage* image = m_lineImage;
        m_lineImage = nullptr;
        return image;
    }

private:
    bool ReadRows(IxaImage* wholeImage, LineImage* lineImage, int height);

    wxString m_formatName;
    FormatDecoder* m_decoder = nullptr;
    IxaImage* m_wholeImage = nullptr;
    LineImage* m_lineImage = nullptr;
    PixelRow* m_row = nullptr;
};

// The text goes through "%s", so a percent sign in a translation is not read as a format
// directive.
void LogOpeningError(const wxString& text)
{
    // The logger object skips the enabled test the log macros make, so a wxLogNull would not hold.
    if (wxLog::IsLevelEnabled(wxLOG_Error, wxLOG_COMPONENT))
        wxLogger(wxLOG_Error, __FILE__, __LINE__, "_DoOpen", wxLOG_COMPONENT).Log("%s", text);
}

bool ImageOpener::DoOpen(IxaFile* file, bool whole)
{
    // Drops whatever an earlier run left, so each run starts empty.
    delete m_row;
    m_row = nullptr;
    DeleteDecoder(&m_decoder);
    DeleteIxaImage(&m_wholeImage);
    delete m_lineImage;
    m_lineImage = nullptr;

    if (m_formatName.empty()) {
        m_decoder = OpenDecoderForFile(file);
    } else {
        const FormatCodec* codec = FindCodecByExtension(m_formatName.utf8_str());
        if (codec)
            m_decoder = codec->OpenDecoder(file);
    }
    // An unknown extension and a codec that opens no decoder end here too, with the same message
    // as content nobody recognises.
    if (!m_decoder) {
        LogOpeningError(GetTranslation("Unrecognized file format"));
        return false;
    }
    if (!m_decoder->StartDecoding())
        return false;

    const qm::ImageInfo& info = *m_decoder->GetImageInfo();
    const int width = info.GetWidth();
    const int height = info.GetHeight();
    const bool paletted = info.GetPixelFormat().IsPaletted();
    // A paletted file gets three bytes per pixel, so its palette is passed to the PixelRow below,
    // while other formats pass null.
    const PixelFormat format = paletted ? PixelFormat(PixelLayoutBGR8) : info.GetPixelFormat();

    IxaImage* wholeImage = nullptr;
    LineImage* lineImage = nullptr;
    int64_t stride = 0;
    if (whole) {
        stride = PackedRowBytes(width, format);
        // Beyond physical memory the heap may still say yes and the process die when the rows are
        // touched: such a request is treated as refused.
        const int64_t bytes = CheckedProduct(stride, height);
        // A stride or product that is not positive also leaves wholeImage null, so empty sizes,
        // refused sizes and failed allocations share the one error exit below.
        if (stride > 0 && bytes > 0 && MemoryCanHold(bytes))
            wholeImage = IxaImage::New(width, height, format, static_cast<int>(stride));
    } else {
        lineImage = LineImage::New(width, height, format);
    }
    if (!wholeImage && !lineImage) {
        const wxString size = FormatFileSize(GetImageByteSize(width, height, format));
        if (wxLog::IsLevelEnabled(wxLOG_Error, wxLOG_COMPONENT))
            wxLogger(wxLOG_Error, __FILE__, __LINE__, "_DoOpen", wxLOG_COMPONENT)
                .Log("Out of memory (allocating %s%s, %u x %u pixels)", size, whole ? "" : " of lines",
                     static_cast<unsigned>(width), static_cast<unsigned>(height));
        return false;
    }

    uint8_t* firstRow = wholeImage ? wholeImage->GetPixels() : lineImage->GetRowAddress(0);
    m_row = new PixelRow(width, format, firstRow, paletted ? info.GetPalette() : nullptr);

    BeginDelayedProgress(GetTranslation("Opening image..."), wxPD_CAN_ABORT);
    const bool ok = ReadRows(wholeImage, lineImage, height);
    // Ends the progress before the result is looked at, so a cancelled or failed read closes it as
    // well.
    EndDelayedProgress();
    // The locals still own the image here: the members are set only on success, so a failure has
    // to free it by hand.
    if (!ok) {
        DeleteIxaImage(&wholeImage);
        delete lineImage;
        return false;
    }
    m_wholeImage = wholeImage;
    m_lineImage = lineImage;
    return true;
}

bool ImageOpener::ReadRows(IxaImage* wholeImage, LineImage* lineImage, int height)
{
    for (int i = 0; i < height; ++i) {
        m_row->SetData(wholeImage ? wholeImage->GetRow(i) : lineImage->GetRowAddress(i));
        // Progress is reported before the row is read: with 4 rows the shares are 0.25, 0.5, 0.75
        // and 1. A false answer means cancelled and leaves this row unread.
        if (!UpdateDelayedProgress(static_cast<float>(double(i + 1) / double(height))))
            return false;
        if (!m_decoder->ReadLine(*m_row))
            return false;
    }
    return true;
}

}  // namespace

IxaImage* DecodeSourceImage(IxaFile* file, const wxString& formatName)
{
    ImageOpener opener(formatName);
    return opener.DoOpen(file, true) ? opener.TakeWholeImage() : nullptr;
}

LineImage* DecodeSourceLineImage(IxaFile* file, const wxString& formatName)
{
    ImageOpener opener(formatName);
    return opener.DoOpen(file, false) ? opener.TakeLineImage() : nullptr;
}
