#include "image/codecs/gif_codec.h"

#include <algorithm>
#include <new>

#include <wx/gifdecod.h>
#include <wx/log.h>

#include "foundation/byte_streams.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/codecs/ixa_file_input_stream.h"

namespace {

const char kUnknownError[] = "Unknown error";

}  // namespace

const CodecRow kGifCodecRow = {
    "GIF - Graphics Interchange Format",
    "gif",
    []() -> FormatDecoder* { return new (std::nothrow) GifDecoder; },
    nullptr,
};

GifDecoder::GifDecoder() : m_decoder(new (std::nothrow) wxGIFDecoder) {}

GifDecoder::~GifDecoder()
{
    delete m_decoder;
}

bool GifDecoder::Open(int flags)
{
    if (!m_file || !m_decoder)
        return false;
    qmInputStreamIxaFile stream(m_file);
    if (flags == kOpenProbe)
        return m_decoder->CanRead(stream);

    GifFileCheck check;
    if (const char* problem = CheckGifFile(m_file, check))
        return ReportError(kCodecError, problem);
    m_decoder->Destroy();
    wxGIFErrorCode result;
    {
        // The toolkit logs some refusals itself; the codec's message is the one the user sees.
        wxLogNull quiet;
        result = m_decoder->LoadGIF(stream);
    }
    // A disk that failed under the toolkit left its frame short of what the check counted.
    if (stream.HadReadError()) {
        m_decoder->Destroy();
        return ReportError(kCodecError, kFileReadError);
    }
    if (result == wxGIF_TRUNCATED && CodecCutDataIsError.load()) {
        m_decoder->Destroy();
        return ReportError(kCodecError, kImageDataEndsEarly);
    }
    if ((result != wxGIF_OK && result != wxGIF_TRUNCATED) || m_decoder->GetFrameCount() <= m_frame) {
        m_decoder->Destroy();
        return ReportError(kCodecError, kUnknownError);
    }
    // The check must have seen the very frame the toolkit delivers, or its count of the pixels written
    // would not describe it.
    const wxSize size = m_decoder->GetFrameSize(m_frame);
    if (size.x != check.width || size.y != check.height || size.x <= 0 || size.y <= 0) {
        m_decoder->Destroy();
        return ReportError(kCodecError, kUnknownError);
    }
    m_check = check;
    const bool transparent = m_decoder->GetTransparentColourIndex(m_frame) != -1;
    SetImageInfo(size.x, size.y, PixelFormat(transparent ? PixelLayoutBGRA8 : PixelLayoutBGR8));
    return true;
}

bool GifDecoder::ReadRows(int index, PixelRow& row)
{
    const PixelFormat format = row.GetPixelFormat();
    const bool withAlpha = format.HasId(PixelLayoutBGRA8);
    if (!withAlpha && !format.HasId(PixelLayoutBGR8))
        return false;
    const int32_t width = m_check.width;
    const int32_t height = m_check.height;
    if (!m_decoder || m_decoder->GetFrameCount() <= m_frame || index < 0 || index >= height || !row.GetData())
        return false;

    const uint8_t* indices = m_decoder->GetData(m_frame) + size_t(index) * size_t(width);
    const uint8_t* palette = m_decoder->GetPalette(m_frame);
    const unsigned colours = std::min(m_decoder->GetNcolours(m_frame), 256u);
    const int transparent = m_decoder->GetTransparentColourIndex(m_frame);
    // The toolkit writes pixels in order and leaves the rest of its frame buffer as the heap gave it.
    const int64_t rowStart = GifRowWriteOrder(index, height, m_check.interlaced) * int64_t(width);
    const int64_t arrived = std::clamp<int64_t>(int64_t(m_check.decodedPixels) - rowStart, 0, width);
    const int count = std::min(row.GetWidth(), width);
    const int step = withAlpha ? 4 : 3;
    uint8_t* out = row.GetData();
    for (int x = 0; x < count; ++x, out += step) {
        if (x >= arrived) {
            std::fill(out, out + step, uint8_t(0));
            continue;
        }
        const unsigned entry = indices[x];
        // Entries beyond the colour table were never filled from the file.
        if (entry < colours) {
            out[0] = palette[3 * entry + 2];
            out[1] = palette[3 * entry + 1];
            out[2] = palette[3 * entry];
        } else {
            out[0] = out[1] = out[2] = 0;
        }
        if (withAlpha)
            out[3] = int(entry) == transparent ? 0 : 255;
    }
    return true;
}
