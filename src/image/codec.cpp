/*
 * Drives image decoders and encoders through a fixed life cycle, leaving the format's own work to
 * hooks such as Open, ReadRows, Begin, WriteRows and Finish. A decoder is attached to a file,
 * started, read line by line and ended; an encoder is started, fed rows and ended. Both share the
 * image info, the row index and a state that gates each line. Rows are converted on the way
 * whenever the caller's pixel format differs from the codec's, and a failed state is kept so that
 * the end skips normal completion.
 */
#include "image/codec.h"

#include <algorithm>

#include "foundation/byte_streams.h"
#include "foundation/text_list.h"
#include "image/allocation_limits.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/icc_profile.h"
#include "image/line_conversion.h"
#include "image/pixel_format_choice.h"

namespace {

const char kBadRow[] = "Invalid image row";

}  // namespace

// ---- FormatCodec -----------------------------------------------------------------------------------

FormatCodec::~FormatCodec() = default;

FormatDecoder* FormatCodec::OpenDecoder(IxaFile* file) const
{
    FormatDecoder* decoder = CreateDecoder();
    if (!decoder)
        return nullptr;
    // Only attaches the file; nothing is read from it until Probe or StartDecoding.
    decoder->DropRow();
    decoder->m_file = file;
    decoder->m_state = FormatBase::kStateAttached;
    return decoder;
}

bool FormatCodec::CanRead() const
{
    // Support is found by trial: a decoder is created and thrown away without ever seeing a file.
    FormatDecoder* decoder = CreateDecoder();
    delete decoder;
    return decoder != nullptr;
}

bool FormatCodec::CanWrite() const
{
    FormatEncoder* encoder = CreateEncoder();
    delete encoder;
    return encoder != nullptr;
}

// Extensions "tif;tiff" give "*.tif;*.tiff", or just "*.tif" with firstOnly.
string FormatCodec::GetFilterPatterns(bool firstOnly) const
{
    const Strings extensions = GetExtensionList(this);
    string patterns;
    for (int64_t i = 0; i < extensions.Count(); ++i) {
        if (i > 0) {
            if (firstOnly)
                break;
            patterns += ";";
        }
        patterns += "*.";
        patterns += extensions[i];
    }
    return patterns;
}

string FormatCodec::GetFilterEntry(bool firstOnly) const
{
    const string patterns = GetFilterPatterns(firstOnly);
    string entry = GetName() + " (" + patterns + ")|" + patterns;
    if (patterns.FindChar(';') >= 0)
        entry += ";" + GetFilterPatterns(true);
    return entry;
}

Strings GetExtensionList(const FormatCodec* codec)
{
    // A null codec gives an empty list, not an error.
    Strings list;
    if (codec)
        list.Split(codec->GetExtension(), ";");
    return list;
}

// ---- FormatBase ------------------------------------------------------------------------------------

FormatBase::FormatBase() = default;

FormatBase::~FormatBase()
{
    delete m_info;
}

bool FormatBase::ReportError(int code, const char* text)
{
    if (m_reportErrors)
        return ReportCodecMessage(code, text);
    // With reports off, an error still yields false and any other code true, so callers can assign
    // the result to their success flag either way.
    return code != kCodecError;
}

bool FormatBase::SetReportErrors(bool report)
{
    const bool previous = m_reportErrors;
    m_reportErrors = report;
    return previous;
}

void FormatBase::CloseFile()
{
    IxaFile::ClosePtr(m_file);
}

void FormatBase::CloseOnce(bool closeFile)
{
    if (m_closeCalled)
        return;
    // Set before the call, so that Close runs once even when a failed start, an explicit end and
    // DeleteDecoder all come through here.
    m_closeCalled = true;
    Close(closeFile);
}

// ---- FormatDecoder ---------------------------------------------------------------------------------

FormatDecoder::~FormatDecoder()
{
    DropRow();
}

void FormatDecoder::DropRow()
{
    delete m_row;
    m_row = nullptr;
}

void FormatDecoder::ResetImageInfo()
{
    delete m_info;
    m_info = new qm::ImageInfo;
}

bool FormatDecoder::ReadConvertedRows(PixelRow& row)
{
    return ReadRows(m_rowIndex, row);
}

bool FormatDecoder::StartDecoding()
{
    // The info must exist before Open, because SetImageInfo and SetResolution do nothing without
    // it.
    ResetImageInfo();
    DropRow();
    m_rowIndex = 0;
    bool ok = Open(kOpenRows) && BeginDecoding();
    if (ok) {
        // The decoder's row is sized from the header: refuse what no row buffer can hold before
        // allocating it, and an empty image that no caller could read a row of.
        const PixelFormat format = m_info->GetPixelFormat();
        const int64_t rowBytes = PackedRowBytes(m_info->GetWidth(), format);
        if (m_info->GetWidth() <= 0 || m_info->GetHeight() <= 0 || !format.IsValid())
            ok = ReportError(kCodecError, kUnknownHeader);
        else if (rowBytes < 0 || !MemoryCanHold(rowBytes))
            ok = ReportError(kCodecError, kNotEnoughMemory);
    }
    if (ok) {
        m_row = new PixelRow;
        if (!m_row->CreateFor(*m_info))
            ok = ReportError(kCodecError, kNotEnoughMemory);
    }
    if (ok) {
        m_state = kStateOpen;
        return true;
    }
    // The failed state has to be set before EndDecoding, which would otherwise mark the decoder as
    // closed.
    m_state = kStateFailed;
    EndDecoding();
    return false;
}

bool FormatDecoder::ReadLine(PixelRow& row)
{
    if (m_state != kStateOpen || !m_info || !m_row || m_rowIndex >= m_info->GetHeight())
        return false;
    const int width = m_info->GetWidth();
    const PixelFormat own = m_row->GetPixelFormat();
    const PixelFormat wanted = row.GetPixelFormat();
    bool ok;
    // The direct path needs the same format and a row at least as wide as the image, since the
    // decoder writes full lines. Any other row is filled from the decoder's own row.
    if (wanted.IsSameAs(own) && row.GetWidth() >= width && row.GetData()) {
        ok = ReadConvertedRows(row);
    } else {
        // The line is decoded even if the caller's row has no data, which keeps a sequential
        // decoder in step with the row index.
        ok = ReadConvertedRows(*m_row) && row.GetData();
        if (ok) {
            // Never more pixels than either row holds.
            const int count = std::min(row.GetWidth(), width);
            // The two layouts differ only in byte order, so the first and third bytes of each
            // pixel are swapped without a general conversion.
            if (wanted.HasId(PixelLayoutRGB8) && own.HasId(PixelLayoutBGR8)) {
                const uint8_t* from = m_row->GetData();
                uint8_t* to = row.GetData();
                for (int i = 0; i < count; ++i, from += 3, to += 3) {
                    to[0] = from[2];
                    to[1] = from[1];
                    to[2] = from[0];
                }
            } else {
                const Palette* palette = own.IsPaletted() ? m_row->GetPalette() : nullptr;
                // A damaged file's index beyond its table reads as black, never past the table.
                ok = ConvertPaletteLine(m_row->GetData(), row.GetData(), own, wanted, false, count,
                                        palette ? palette->GetArgb() : nullptr, palette ? palette->GetCount() : 0);
            }
        }
    }
    // The index moves on after a failed line too, so the next call asks for the following row
    // instead of repeating this one.
    ++m_rowIndex;
    return ok;
}

// May be called again after a failed start: the pointers are null by then and CloseOnce does
// nothing the second time. The file itself is not closed here.
void FormatDecoder::EndDecoding()
{
    delete m_info;
    m_info = nullptr;
    DropRow();
    if (m_state != kStateFailed)
        m_state = kStateClosed;
    CloseOnce(false);
}

bool FormatDecoder::Probe()
{
    if (!m_file)
        return false;
    CodecProbeSilence silence;
    // Being the wrong format is an expected answer here, so reports are switched off and the
    // previous setting is put back afterwards.
    const bool previous = SetReportErrors(false);
    const int64_t position = m_file->Tell();
    const bool ok = Open(kOpenProbe);
    SetReportErrors(previous);
    // Goes back to where the file stood, so that another probe or the real start reads from the
    // same place.
    m_file->Seek(position, IxaFile::kSeekStart);
    return ok;
}

void FormatDecoder::SetImageInfo(int width, int height, PixelFormat format)
{
    if (!m_info)
        return;
    m_info->SetSizeAndFormat(width, height, format);
    // Every format we read without an explicit alpha kind (PNG, BMP, TGA, GIF, PSD) stores colours
    // unmultiplied; calling them associated would make a TIFF written from them claim premultiplied
    // samples, which readers then brighten. A TIFF decoder sets its file's own kind after this.
    if (m_info->GetAlphaKind() == qm::ImageInfo::kAlphaNotSet && format.HasAlpha())
        m_info->SetAlphaKind(qm::ImageInfo::kAlphaUnassociated);
    // Gives the image a default resolution; a decoder that knows the file's own must set it after
    // this call.
    double x = 0.0, y = 0.0;
    SizeUnit xUnit = UnitNone, yUnit = UnitNone;
    ResolveDefaultResolution(x, xUnit, y, yUnit);
    m_info->SetXResolution(xUnit, x);
    m_info->SetYResolution(yUnit, y);
}

void FormatDecoder::SetResolution(SizeUnit xUnit, SizeUnit yUnit, double x, double y)
{
    if (!m_info)
        return;
    m_info->SetXResolution(xUnit, x);
    m_info->SetYResolution(yUnit, y);
}

void FormatDecoder::SetImageInfoAndDpi(int width, int height, PixelFormat format, double x, double y)
{
    // The order matters: SetImageInfo writes the default resolution, which would overwrite the
    // given one if it came second.
    SetImageInfo(width, height, format);
    SetResolution(UnitPixelsPerInch, UnitPixelsPerInch, x, y);
}

// Ends the decoding while the object is still whole, because the destructors here only free memory
// and do not call Close. A null pointer or an already deleted decoder is accepted.
void DeleteDecoder(FormatDecoder** decoder)
{
    if (!decoder || !*decoder)
        return;
    (*decoder)->EndDecoding();
    delete *decoder;
    *decoder = nullptr;
}

// ---- FormatEncoder ---------------------------------------------------------------------------------

FormatEncoder::~FormatEncoder() = default;

bool FormatEncoder::StartEncoding(IxaFile* file, const qm::ImageInfo& info, double horizontalScale,
                                  double verticalScale)
{
    m_file = file;
    delete m_info;
    m_info = nullptr;
    m_horizontalScale = horizontalScale;
    m_verticalScale = verticalScale;
    // Either side alone can exceed the limit. The refusal comes before Begin, so no header is
    // written, and the file is closed at once.
    if (!AcceptsAnySize() && (info.GetWidth() > kMaxLimitedSide || info.GetHeight() > kMaxLimitedSide)) {
        ReportError(kCodecError, kTooLargeForFormat);
        CloseFile();
        return false;
    }
    // A private copy, since ChooseOutputFormat may change its pixel format and the caller's info
    // must stay as it is.
    m_info = new qm::ImageInfo(info);
    m_rowIndex = 0;
    ChooseOutputFormat();
    // A header that failed leaves the encoder failed, so that its end frees the library state without
    // trying to finish a file that was never properly begun.
    const bool ok = Begin();
    m_state = ok ? kStateOpen : kStateFailed;
    return ok;
}

// Must run before Begin, so that the header describes the format to which WriteLine later converts
// each row.
void FormatEncoder::ChooseOutputFormat()
{
    if (!m_info)
        return;
    const PixelFormat wanted = m_info->GetPixelFormat();
    const PixelFormat best = ChooseBestPixelFormat(GetAcceptedFormats(), GetAcceptedFormatCount(), wanted);
    // Setting the same format again would replace a paletted image's colours with an empty table.
    if (best.IsDifferent(wanted))
        m_info->SetPixelFormat(best);
}

bool FormatEncoder::WriteLine(const PixelRow& row)
{
    if (m_state != kStateOpen || !m_info || m_rowIndex >= m_info->GetHeight())
        return false;
    const PixelFormat chosen = m_info->GetPixelFormat();
    bool ok = true;
    PixelRow* converted = nullptr;
    const PixelRow* rowToWrite = &row;
    // A wider row is accepted, but a narrower one would make the encoder read past its end.
    if (!row.GetData() || row.GetWidth() < m_info->GetWidth()) {
        ok = ReportError(kCodecError, kBadRow);
    } else if (row.GetPixelFormat().IsDifferent(chosen)) {
        converted = new PixelRow(row, chosen);
        // Besides a missing buffer, this catches a conversion that ended in another format than
        // the header announced.
        if (!converted->GetData() || converted->GetPixelFormat().IsDifferent(chosen))
            ok = ReportError(kCodecError, kNotEnoughMemory);
        rowToWrite = converted;
    }
    if (ok)
        ok = WriteRows(*rowToWrite);
    delete converted;
    // Counted only after WriteRows, so that IsLastLine gives the right answer while the row is
    // being written.
    ++m_rowIndex;
    if (ok)
        return true;
    // Setting the state first makes EndEncoding skip Finish, so a broken file is not completed as
    // if it were whole. The encoder closes the file itself, and later lines are refused.
    m_state = kStateFailed;
    EndEncoding(true);
    return false;
}

bool FormatEncoder::EndEncoding(bool closeFile)
{
    // A Finish that fails turns the whole encoding into a failure, even if every row was written.
    if (m_state != kStateFailed && !Finish(closeFile))
        m_state = kStateFailed;
    if (m_state == kStateClosed)
        return true;
    const bool failed = m_state == kStateFailed;
    if (!failed)
        m_state = kStateClosed;
    // Runs after failures as well, so the codec can release what it holds.
    CloseOnce(closeFile);
    if (closeFile)
        CloseFile();
    // After a failure the info stays until the destructor or a new start frees it.
    if (!failed) {
        delete m_info;
        m_info = nullptr;
    }
    return !failed;
}

bool FormatEncoder::WriteBytes(const void* bytes, uint32_t count)
{
    // An empty write succeeds even without a file or a buffer.
    if (count == 0)
        return true;
    if (!m_file || !bytes)
        return false;
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    uint32_t total = 0;
    for (;;) {
        // Continues after a short write: if 600 of 1000 bytes were taken, the next round writes
        // 400 from offset 600.
        total += m_file->Write(data + total, count - total);
        if (total >= count)
            return true;
        // The hook decides whether to try again after a short write; without one, the first short
        // write fails.
        const CodecRetryHook retry = CodecWriteRetryHandler.load();
        if (!retry || !retry(kFileWriteErrorDiskFull))
            return false;
    }
}

bool FormatEncoder::IsLastLine() const
{
    // With a height of 10 this is true at index 9, which is while the tenth row is being written.
    return m_info && m_rowIndex == m_info->GetHeight() - 1;
}

bool FormatEncoder::HasMatchingIccProfile() const
{
    // The presence of a profile is tested first, so the comparison never runs without one.
    return m_info && m_info->GetIccProfile() &&
           IccProfileMatchesFormat(*m_info, m_info->GetIccData(), m_info->GetIccSize());
}
