/*
 * Moves pixels between the host and the product's row-based codecs, one band of rows at a time.
 * The decoder fetches a band when the wanted row lies outside the held one; the encoder collects
 * rows and sends the band when a row leaves it or the last row is done. Automation runs play
 * bridge commands on the main thread and share s_state with the bridge, while exports read through
 * the export record. The float range found by the decoder stays in s_state for the encoder to
 * undo, so a layer must be read before it is written.
 */
#include "host/host_codec.h"

#include "app/host_session.h"
#include "appframe/main_thread_calls.h"
#include "filters/float_sample_scale.h"
#include "foundation/byte_streams.h"
#include "foundation/memory.h"
#include "host/bridge_commands.h"
#include "host/document_geometry.h"
#include "host/export_record.h"
#include "host/export_requests.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr size_t kDefaultBandBytes = size_t(48) << 20;
// Waiting matters: callers pass addresses of locals, such as the BridgeImageInfo of
// OpenAutomation, and read the results as soon as the call returns.
constexpr uint32_t kHostCallFlags = kRunFuncWait | kRunFuncBlockInput;
// Whole-document and export reads hand over linear light; the job works on gamma-encoded values.
constexpr double kFloatReadExponent = 0.6060606060606061;
constexpr char kNoSupportForMode[] = "No support for this image mode.";

HostBridgeState s_state;
size_t s_bandBytes = kDefaultBandBytes;
// The buffer the bridge allocated during the current read, until the reply names it.
void* s_unclaimed = nullptr;

void InitState(HostBridgeState& state)
{
    state = HostBridgeState();
    state.lastRead.version = kBridgeRecordVersion;
    state.lastRead.wholeDocument = 1;
    state.write.version = kBridgeRecordVersion;
}

// Declared after s_state and so constructed after it; the record versions are thus set even when
// ResetHostBridgeState has not run yet.
struct StateAtLoad {
    StateAtLoad() { InitState(s_state); }
} s_stateAtLoad;

// ---- Main-thread bodies ---------------------------------------------------------------------------

bool PlayInfoRequest(void* data)
{
    return PlayBridgeCommand(IsWholeDocumentJob() ? kBridgeDocumentInfo : kBridgeLayerInfo, data) == kHostNoError;
}

bool PlayReadRequest(void*)
{
    s_unclaimed = nullptr;
    const bool ok = PlayBridgeCommand(kBridgeReadPixels, nullptr) == kHostNoError;
    BridgeReadRequest& reply = s_state.lastRead;
    // Only the buffer allocated for this read may be taken: anything else is an old pointer.
    if (reply.buffer != s_unclaimed || !ok) {
        // Only s_unclaimed is freed. A reply buffer that differs from it is merely dropped; when
        // the play failed with a matching buffer, both names mean the same block, which must be
        // freed once.
        if (reply.buffer != s_unclaimed)
            reply.buffer = nullptr;
        MemFree(s_unclaimed);
        s_unclaimed = nullptr;
        reply.buffer = nullptr;
        reply.rowBytes = 0;
        return false;
    }
    // The block now belongs to the reply, from which the decoder's band takes it. A play that
    // succeeded without a buffer still counts as a failed read.
    s_unclaimed = nullptr;
    return reply.buffer != nullptr;
}

bool PlayWriteRequest(void*)
{
    return PlayBridgeCommand(kBridgeWritePixels, nullptr) == kHostNoError;
}

bool ClearOutsideResultOnMainThread(void*)
{
    ClearOutsideResult();
    return true;
}

// Takes 64 bits because a first row plus m_rowsPerBand, which may be INT32_MAX, would overflow an
// int. For 1000 rows, 900 + 300 is held at 1000.
int32_t ClampRow(int64_t row, int32_t height)
{
    return int32_t(std::clamp<int64_t>(row, 0, height));
}

bool IsCmyk(PixelFormat format)
{
    return format.GetColourModel() == ColourModelCmyk;
}

// The colour models a 16-bit row may have: the bridge never hands over plain RGB at 16 bits.
bool AcceptsSixteenBitModel(PixelFormat format)
{
    switch (format.GetColourModel(true)) {
    case ColourModelGray:
    case ColourModelGrayAlpha:
    case ColourModelBgr:
    case ColourModelCmyk:
    case ColourModelLab:
    case ColourModelRgbAlpha:
        return true;
    default:
        return false;
    }
}

// Host 8-bit pixels to row pixels; `samples` host samples per pixel.
void ReadEightBitRow(PixelFormat format, const uint8_t* source, uint8_t* dest, int width, int samples)
{
    const int channels = format.GetChannelCount();
    if (IsCmyk(format)) {
        // Host CMYK holds 255 for no ink; extra channels (alpha) keep their values.
        const int colour = std::min(format.GetColourChannelCount(), samples);
        const int taken = std::min(channels, samples);
        for (int x = 0; x < width; ++x, source += samples, dest += channels) {
            for (int k = 0; k < channels; ++k)
                dest[k] = k < colour ? uint8_t(~source[k]) : k < taken ? source[k] : 0;
        }
        return;
    }
    if (format.HasId(PixelLayoutBGRA8)) {
        for (int x = 0; x < width; ++x, source += samples, dest += 4) {
            dest[0] = source[2], dest[1] = source[1], dest[2] = source[0], dest[3] = source[3];
        }
        return;
    }
    // The other formats are copied whole without a look at `samples`, so host and row pixels must
    // have the same size and channel order here.
    std::memcpy(dest, source, size_t(width) * size_t(format.GetBytesPerPixel()));
}

// The way back from ReadEightBitRow: complementing and swapping are their own inverses, so a byte
// read and written unchanged returns to the host as it was. Row channels beyond the host's samples
// are not sent.
void WriteEightBitRow(PixelFormat format, const uint8_t* source, uint8_t* dest, int width, int samples)
{
    const int channels = format.GetChannelCount();
    if (IsCmyk(format)) {
        const int colour = std::min(format.GetColourChannelCount(), samples);
        const int taken = std::min(channels, samples);
        for (int x = 0; x < width; ++x, source += channels, dest += samples) {
            for (int k = 0; k < taken; ++k)
                dest[k] = k < colour ? uint8_t(~source[k]) : source[k];
        }
        return;
    }
    if (format.HasId(PixelLayoutBGRA8)) {
        for (int x = 0; x < width; ++x, source += 4, dest += samples) {
            dest[0] = source[2], dest[1] = source[1], dest[2] = source[0], dest[3] = source[3];
        }
        return;
    }
    std::memcpy(dest, source, size_t(width) * size_t(format.GetBytesPerPixel()));
}

// Host 16-bit values 0..32768 to 0..65535: 32768 becomes 65535.
uint16_t FromHostSixteen(uint16_t value)
{
    // As a signed value 32768 becomes -32768, the shift gives -1, and -65536 - 1 wraps to 65535.
    // For 0 to 32767 the shift gives 0 and the value is simply doubled: 16384 becomes 32768.
    const int32_t v = int16_t(value);
    return uint16_t(v * 2 + (v >> 15));
}

// The exact inverse of the read (2v, 65535 for 32768), so that a layer read and written back keeps
// every host value; halving with the top bit added instead would raise every value of 16384 and above.
uint16_t ToHostSixteen(uint16_t value)
{
    // The sum is made in 32 bits, so 65535 + 1 does not wrap to 0 but gives 65536 and then 32768.
    // Other odd values round up: 3 becomes 2.
    return uint16_t((uint32_t(value) + 1) >> 1);
}

}  // namespace

HostBridgeState& GetHostBridgeState()
{
    return s_state;
}

// Also sets the engine's sample scale back, which a float layer may have changed; the band size
// from SetBridgeBandBytes stays.
void ResetHostBridgeState()
{
    InitState(s_state);
    SetFloatSampleScale(1.0);
}

void SetBridgeBandBytes(size_t bytes)
{
    s_bandBytes = bytes ? bytes : kDefaultBandBytes;
}

size_t GetBridgeBandBytes()
{
    return s_bandBytes;
}

void* AllocateBridgeBuffer(uint32_t size)
{
    // One byte for an empty request keeps null as the sign of a failed allocation.
    void* buffer = MemAlloc(size ? size : 1);
    // A second allocation in one read would orphan the first: keep only the last, free the other.
    MemFree(s_unclaimed);
    s_unclaimed = buffer;
    return buffer;
}

// The bridge finds the wanted rectangle through pendingBand while the call runs; the pointer is
// cleared afterwards because the band is the caller's. On success the caller must take
// lastRead.buffer and free it later.
bool FetchHostPixels(const BridgeBandRequest& band)
{
    s_state.pendingBand = &band;
    const bool ok = RunFuncOnMainThread(PlayReadRequest, nullptr, kHostCallFlags);
    s_state.pendingBand = nullptr;
    return ok;
}

// ---- Codec ----------------------------------------------------------------------------------------

FormatCodec* PsPluginCodec::Create()
{
    return new PsPluginCodec;
}

string PsPluginCodec::GetName() const
{
    return "Plugin";
}

FormatDecoder* PsPluginCodec::CreateDecoder() const
{
    return new PsPluginDecoder;
}

FormatEncoder* PsPluginCodec::CreateEncoder() const
{
    return new PsPluginEncoder;
}

string PsPluginCodec::GetExtension() const
{
    return "plugin";
}

// ---- Decoder --------------------------------------------------------------------------------------

PsPluginDecoder::~PsPluginDecoder()
{
    FreeBand();
}

// Export pixels are the host's memory and are only forgotten; bridge buffers are freed. The -1 in
// top tells HoldsRow that there is no band.
void PsPluginDecoder::FreeBand()
{
    if (!m_export)
        MemFree(m_buffer);
    m_buffer = nullptr;
    m_band.top = m_band.bottom = -1;
    m_bandRows = 0;
    m_bandRowBytes = 0;
}

void PsPluginDecoder::Close(bool)
{
    if (m_export)
        EndExportRequests();
    FreeBand();
}

bool PsPluginDecoder::Open(int flags)
{
    // A probe asks nothing of the host: the only file this codec claims is an empty one.
    if (flags == kOpenProbe)
        return GetFile() && GetFile()->Length() == 0;
    m_export = !IsAutomationSession();
    if (!(m_export ? OpenExport(flags) : OpenAutomation(flags)))
        return false;
    const qm::ImageInfo& info = *GetImageInfo();
    const IxaRect source = GetJobSourceRect();
    m_band = BridgeBandRequest();
    // Bands are in canvas coordinates, so a layer's columns are offset by its source rectangle;
    // top and bottom follow for each band in FetchBand.
    m_band.left = source.x;
    m_band.right = source.x + info.GetWidth();
    if (m_export) {
        m_band.firstPlane = 0;
        m_band.lastPlane = int16_t(m_exportPlanes - 1);
    }
    return true;
}

bool PsPluginDecoder::OpenAutomation(int flags)
{
    BridgeImageInfo answer{};
    answer.format = PixelFormat();
    if (!RunFuncOnMainThread(PlayInfoRequest, &answer, kHostCallFlags))
        return false;
    if (!answer.format.IsValid())
        return ReportError(kCodecError, kNoSupportForMode);
    const IxaRect source = GetJobSourceRect();
    const int32_t width = source.width ? source.width : answer.width;
    const int32_t height = source.width ? source.height : answer.height;
    SetImageInfoAndDpi(width, height, answer.format, answer.horizontalResolution / 65536.0,
                       answer.verticalResolution / 65536.0);
    // 32 bits per channel at the host together with a 16-bit format means float data: the host's
    // rows have 4 bytes per sample, the product's rows 2.
    s_state.floatData = answer.bitsPerChannel == 32 && answer.format.GetBitsPerChannel() == 16;
    // Until a float layer's range is measured, amounts per unit of range apply as they are. Only an
    // open that goes on to read rows starts over: the description and metadata are read again after
    // the rows were prepared (a job's output takes the source's extras), and the engine must still
    // find the scale of the rows it reads.
    if (flags == kOpenRows)
        SetFloatSampleScale(1.0);
    const int64_t rowBytes = s_state.floatData ? int64_t(width) * answer.format.GetChannelCount() * 4
                                               : (int64_t(width) * answer.format.GetBitsPerPixel() + 7) / 8;
    // With the default band of 50331648 bytes, 1000 float pixels of four channels take 16000 bytes
    // a row and give 3145 rows. The lower limit of 1 lets a row larger than the band still be
    // read.
    m_rowsPerBand = int32_t(std::clamp<int64_t>(rowBytes > 0 ? int64_t(s_bandBytes) / rowBytes : 1, 1, INT32_MAX));
    m_floatMeasured = false;
    return true;
}

// Unlike OpenAutomation, this sizes the band by the host's data limit and rules float data out. A
// missing profile or missing metadata does not fail the open.
bool PsPluginDecoder::OpenExport(int flags)
{
    ExportImageDescription description;
    if (!ReadExportImageInfo(description))
        return ReportError(kCodecError, kNoSupportForMode);
    SetImageInfoAndDpi(description.width, description.height, description.format, description.resolution,
                       description.resolution);
    m_exportPlanes = description.planes;
    const int64_t rowBytes = (int64_t(description.width) * description.format.GetBitsPerPixel() + 7) / 8;
    m_rowsPerBand = int32_t(std::clamp<int64_t>(rowBytes > 0 ? GetExportMaxData() / rowBytes : 1, 1, INT32_MAX));
    s_state.floatData = false;
    if (flags == kOpenRows)
        SetFloatSampleScale(1.0);
    ReadExportProfile(*GetImageInfo());
    if (flags != kOpenInfo)
        ReadExportMetadata(*GetImageInfo());
    return true;
}

bool PsPluginDecoder::HoldsRow(int32_t documentRow) const
{
    return m_buffer && m_band.top >= 0 && documentRow >= m_band.top && documentRow < m_band.bottom;
}

// Turns a row index into a band of canvas rows: with the source at y 40, 1000 rows high, and 300
// rows per band, index 900 gives 940 to 1040, that is 100 rows. The old band is freed first, so
// two are not held at once; after a failed fetch m_buffer is null and HoldsRow answers false.
bool PsPluginDecoder::FetchBand(int index)
{
    const int32_t height = GetImageInfo()->GetHeight();
    const int32_t y = GetJobSourceRect().y;
    FreeBand();
    m_band.top = y + ClampRow(index, height);
    m_band.bottom = y + ClampRow(int64_t(index) + m_rowsPerBand, height);
    m_bandFirstRow = index;
    m_bandRows = m_band.bottom - m_band.top;
    if (m_export) {
        uint8_t* data = nullptr;
        int32_t rowBytes = 0, planeBytes = 0;
        const IxaRect rect(m_band.left, m_band.top, m_band.right - m_band.left, m_bandRows);
        if (!RequestExportRect(rect, m_band.firstPlane, m_band.lastPlane, data, rowBytes, planeBytes))
            return false;
        m_buffer = data;
        m_bandRowBytes = rowBytes;
        return true;
    }
    if (!FetchHostPixels(m_band))
        return false;
    m_buffer = s_state.lastRead.buffer;
    m_bandRowBytes = s_state.lastRead.rowBytes;
    s_state.lastRead.buffer = nullptr;  // the band owns it now
    return true;
}

// The float range of a layer is taken over every band before the first row is handed out, so that a
// bright band further down is not clipped to the range of the first.
bool PsPluginDecoder::MeasureFloatRange()
{
    m_floatMeasured = true;
    const PixelFormat format = GetImageInfo()->GetPixelFormat();
    const int width = GetImageInfo()->GetWidth();
    const int height = GetImageInfo()->GetHeight();
    const int samples = format.GetChannelCount();
    const int colour = format.GetColourChannelCount();
    // The start values are the wrong way round, so the first ordinary sample replaces both. NaN
    // samples fail both comparisons and leave the range alone; if nothing was measured, minimum
    // stays above maximum and 0 to 1 is used below.
    double minimum = 1e30, maximum = -1e30;
    for (int start = 0; start < height; start += m_rowsPerBand) {
        if (!FetchBand(start))
            return false;
        if (m_bandRowBytes < int64_t(width) * samples * 4)
            return false;
        for (int32_t r = 0; r < m_bandRows; ++r) {
            const uint8_t* line = m_buffer + size_t(r) * size_t(m_bandRowBytes);
            for (int x = 0; x < width; ++x) {
                // Alpha is left out of the range, since ReadRows passes it on unscaled.
                for (int k = 0; k < colour; ++k) {
                    float v;
                    std::memcpy(&v, line + (size_t(x) * samples + k) * 4, 4);
                    minimum = std::min(minimum, double(v));
                    maximum = std::max(maximum, double(v));
                }
            }
        }
        // The last band measured is the first read next unless it is the first band anyway.
        if (start + m_rowsPerBand < height)
            FreeBand();
    }
    if (minimum > maximum)
        minimum = 0, maximum = 1;
    s_state.floatMinimum = minimum;
    s_state.floatRange = maximum - minimum;
    // A layer from -0.5 to 1.5 has range 2 and inverse 0.5, so 1.0 is read as 0.75. In a flat
    // layer the inverse is the tiny range itself: nothing is divided by zero, samples read as
    // about 0, and the encoder adds the minimum back.
    s_state.floatInverseRange = s_state.floatRange > 1e-10 ? 1.0 / s_state.floatRange : s_state.floatRange;
    // The engine's amounts per unit of sample range (film grain, artificial detail) follow the layer's
    // samples into the unit range the rows are made of.
    SetFloatSampleScale(s_state.floatRange > 1e-10 ? s_state.floatInverseRange : 1.0);
    return true;
}

bool PsPluginDecoder::ReadRows(int index, PixelRow& row)
{
    const qm::ImageInfo& info = *GetImageInfo();
    const PixelFormat format = row.GetPixelFormat();
    const int width = info.GetWidth();
    const bool floats = !m_export && s_state.floatData && format.GetBitsPerChannel() == 16;
    const bool wholeDocument = m_export || IsWholeDocumentJob();
    if (floats && !m_floatMeasured) {
        // Merged float data is taken to lie in 0 to 1 already and is not measured; only a layer
        // needs the pass over its bands.
        if (wholeDocument) {
            m_floatMeasured = true;
            s_state.floatMinimum = 0;
            s_state.floatRange = s_state.floatInverseRange = 1;
        } else if (!MeasureFloatRange()) {
            return false;
        }
    }
    const int32_t documentRow = GetJobSourceRect().y + index;
    if (!HoldsRow(documentRow) && !FetchBand(index))
        return false;
    if (m_export && HostExportAborted())
        return false;
    // An export's plane count can differ from the format's channel count, so the step from pixel
    // to pixel in the source is the host's.
    const int samples = m_export ? m_exportPlanes : format.GetChannelCount();
    const int64_t needed = floats ? int64_t(width) * samples * 4 : (int64_t(width) * format.GetBitsPerPixel() + 7) / 8;
    // A host row shorter than the conversion needs would make it read past the band's end.
    if (m_bandRowBytes < needed || !row.GetData())
        return false;
    const uint8_t* source = m_buffer + size_t(m_bandRowBytes) * size_t(documentRow - m_band.top);
    uint8_t* dest = row.GetData();
    if (format.GetBitsPerChannel() != 16) {
        ReadEightBitRow(format, source, dest, width, samples);
        return true;
    }
    if (!AcceptsSixteenBitModel(format))
        return false;
    const int channels = format.GetChannelCount();
    const int colour = format.GetColourChannelCount();
    const bool cmyk = IsCmyk(format);
    auto* out = reinterpret_cast<uint16_t*>(dest);
    if (floats) {
        const bool gamma = wholeDocument;
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < channels; ++k) {
                float f = 0;
                if (k < samples)
                    std::memcpy(&f, source + (size_t(x) * samples + k) * 4, 4);
                // Colour is mapped from the measured range and alpha taken as it is; what lies
                // outside 0 to 1 is then held at the limits.
                double v = k < colour ? (f - s_state.floatMinimum) * s_state.floatInverseRange : f;
                v = std::clamp(v, 0.0, 1.0);
                if (gamma)
                    v = std::pow(v, kFloatReadExponent);
                // The conversion cuts off the fraction: 1.0 gives 65535, still within 16 bits, and
                // 0.5 gives 32767.
                uint16_t value = uint16_t(int(v * 65535.4));
                out[size_t(x) * channels + k] = cmyk && k < colour ? uint16_t(~value) : value;
            }
        }
    } else {
        const auto* in = reinterpret_cast<const uint16_t*>(source);
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < channels; ++k) {
                uint16_t host = 0;
                if (k < samples)
                    std::memcpy(&host, in + size_t(x) * samples + k, 2);
                const uint16_t value = FromHostSixteen(host);
                out[size_t(x) * channels + k] = cmyk && k < colour ? uint16_t(~value) : value;
            }
        }
    }
    // The host hands over red first; this layout keeps blue first.
    if (format.HasId(PixelLayoutBGRA16)) {
        for (int x = 0; x < width; ++x)
            std::swap(out[size_t(x) * 4], out[size_t(x) * 4 + 2]);
    }
    return true;
}

// ---- Encoder --------------------------------------------------------------------------------------

PsPluginEncoder::~PsPluginEncoder()
{
    MemFree(m_buffer);
}

const PixelFormat* PsPluginEncoder::GetAcceptedFormats() const
{
    // The empty format: rows come in the decoder's format unchanged.
    static const PixelFormat formats[] = {PixelFormat(0)};
    return formats;
}

// Only an automation session can write. The row size relies on floatData as the decoder's open
// left it, so the decoder has to be opened first.
bool PsPluginEncoder::Begin()
{
    if (!IsAutomationSession())
        return false;
    const qm::ImageInfo& info = *GetImageInfo();
    const PixelFormat format = info.GetPixelFormat();
    m_band = BridgeBandRequest();
    m_band.left = GetJobTargetRect().x;
    m_band.firstPlane = 0;
    m_band.lastPlane = int16_t(format.GetChannelCount() - 1);
    const int64_t rowBytes = s_state.floatData && format.GetBitsPerChannel() == 16
                                 ? int64_t(info.GetWidth()) * format.GetChannelCount() * 4
                                 : (int64_t(info.GetWidth()) * format.GetBitsPerPixel() + 7) / 8;
    m_rowsPerBand = int32_t(std::clamp<int64_t>(rowBytes > 0 ? int64_t(s_bandBytes) / rowBytes : 1, 1, INT32_MAX));
    MemFree(m_buffer);
    m_buffer = nullptr;
    m_bufferBytes = 0;
    m_bandHeld = false;
    return true;
}

// Sends the whole band from top to bottom, and the buffer is not cleared between bands, so each
// row of a band must have been written by now. The buffer is lent to the request just for the
// call. m_bandHeld drops even on failure, so a band is not sent twice.
bool PsPluginEncoder::FlushBand()
{
    if (!m_bandHeld)
        return true;
    BridgeWriteRequest& request = s_state.write;
    request = BridgeWriteRequest();
    request.version = kBridgeRecordVersion;
    request.top = m_band.top, request.left = m_band.left, request.bottom = m_band.bottom, request.right = m_band.right;
    request.firstPlane = m_band.firstPlane, request.lastPlane = m_band.lastPlane;
    request.rows = m_buffer;
    request.rowBytes = m_bandRowBytes;
    const bool ok = RunFuncOnMainThread(PlayWriteRequest, nullptr, kHostCallFlags);
    request.rows = nullptr;
    // The buffer stays for the next band: every band but the last is as large.
    m_bandHeld = false;
    return ok;
}

bool PsPluginEncoder::WriteRows(const PixelRow& row)
{
    const qm::ImageInfo& info = *GetImageInfo();
    const PixelFormat format = info.GetPixelFormat();
    const int width = info.GetWidth();
    const int height = info.GetHeight();
    const int current = GetRowIndex();
    const IxaRect target = GetJobTargetRect();
    const int32_t documentRow = target.y + current;
    const bool floats = s_state.floatData && format.GetBitsPerChannel() == 16;
    if (!m_bandHeld || documentRow < m_band.top || documentRow >= m_band.bottom) {
        if (!FlushBand())
            return false;
        m_band.top = target.y + ClampRow(current, height);
        m_band.bottom = target.y + ClampRow(int64_t(current) + m_rowsPerBand, height);
        m_band.left = target.x;
        m_band.right = target.x + width;
        m_band.firstPlane = 0;
        m_band.lastPlane = int16_t(format.GetChannelCount() - 1);
        m_bandFirstRow = current;
        const int64_t bits = floats ? int64_t(format.GetChannelCount()) * 32 : format.GetBitsPerPixel();
        const int64_t rowBytes = (bits * (m_band.right - m_band.left) + 7) / 8;
        const int64_t bytes = rowBytes * (m_band.bottom - m_band.top);
        // The row size is computed in 64 bits and refused when it does not fit the 32-bit
        // m_bandRowBytes.
        if (rowBytes <= 0 || rowBytes > INT32_MAX || bytes <= 0)
            return false;
        m_bandRowBytes = int32_t(rowBytes);
        // The buffer only grows. Its size is set to 0 before the allocation, so that after a
        // failure no later row relies on the old size.
        if (size_t(bytes) > m_bufferBytes) {
            MemFree(m_buffer);
            m_bufferBytes = 0;
            m_buffer = static_cast<uint8_t*>(MemAlloc(size_t(bytes)));
            if (!m_buffer)
                return ReportError(kCodecError, kNotEnoughMemory);
            m_bufferBytes = size_t(bytes);
        }
        m_bandHeld = true;
    }
    uint8_t* dest = m_buffer + size_t(current - m_bandFirstRow) * size_t(m_bandRowBytes);
    const int samples = m_band.lastPlane - m_band.firstPlane + 1;
    const uint8_t* source = row.GetData();
    if (format.GetBitsPerChannel() != 16) {
        WriteEightBitRow(format, source, dest, width, samples);
    } else {
        if (!AcceptsSixteenBitModel(format))
            return false;
        const int channels = format.GetChannelCount();
        const int colour = format.GetColourChannelCount();
        const bool cmyk = IsCmyk(format);
        const bool swap = format.HasId(PixelLayoutBGRA16) || (floats && format.GetColourModel(true) == ColourModelRgbAlpha);
        const auto* in = reinterpret_cast<const uint16_t*>(source);
        for (int x = 0; x < width; ++x) {
            // With the swap, k = 0, 1, 2, 3 reads from 2, 1, 0, 3: red and blue change places,
            // green and alpha stay.
            for (int k = 0; k < samples && k < channels; ++k) {
                // Blue-first rows go to the host red first.
                const int from = swap && k != 1 && k != 3 && k < 3 ? 2 - k : k;
                uint16_t v = in[size_t(x) * channels + from];
                if (cmyk && k < colour)
                    v = uint16_t(~v);
                if (floats) {
                    // Undoes the decoder's mapping: with range 2 and minimum -0.5, 49151 is about
                    // 0.75 and goes back as about 1.0. Alpha gets no range.
                    float f = float(v / 65535.0);
                    if (k < colour)
                        f = float(f * s_state.floatRange + s_state.floatMinimum);
                    std::memcpy(dest + (size_t(x) * samples + k) * 4, &f, 4);
                } else {
                    const uint16_t host = ToHostSixteen(v);
                    std::memcpy(dest + (size_t(x) * samples + k) * 2, &host, 2);
                }
            }
        }
    }
    if (IsLastLine()) {
        // Old pixels outside the target are cleared only after the last band was accepted, so a
        // failed write leaves them in place.
        if (!FlushBand())
            return false;
        RunFuncOnMainThread(ClearOutsideResultOnMainThread, nullptr, kHostCallFlags);
    }
    return true;
}
