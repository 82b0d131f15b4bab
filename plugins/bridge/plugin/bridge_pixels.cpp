/*
 * Moves pixels between the host's filter record and the sender of a bridge command.
 * SetFilterRecord comes first, since the other functions work on the record it stores. A merged
 * document is read channel by channel through the host's channel ports into one interleaved buffer
 * and, when it is CMYK or has a profile, converted row by row; layers are read and written through
 * the record's rectangles and advanceState. GetHostPixelFormat also decides whether the profile is
 * used, and GetConvertedPixelFormat and ReadDocument rely on that decision.
 */
#include "bridge/plugin/bridge_pixels.h"

#include "bridge/cmyk_conversion.h"
#include "bridge/host_formats.h"
#include "bridge/multi_linear_interpolation.h"
#include "platform/host_handles.h"

#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <memory>

const char kOutputRowsRefusedMessage[] = "output pixels could not be retrieved";

namespace {

// The host's memory, borrowed for one plug-in call. The functions outside this namespace that use
// it check it for null; helpers such as CountMergedChannels rely on those checks.
HostFilterRecord* s_record = nullptr;
// Set while describing the merged document when the host hands a profile with it.
bool s_hostProfile = false;

PixelFormat Word(uint32_t word)
{
    return PixelFormat::FromLcmsType(word);
}

// Decides for every size and rectangle here whether the 32-bit or the 16-bit fields of the record
// count. SetFilterRecord raises the flag it reads.
bool IsBigDocument()
{
    return s_record && s_record->bigDocumentData && s_record->bigDocumentData->pluginUsing32BitCoordinates;
}

int CountChannels(const HostReadChannelDesc* list)
{
    int count = 0;
    for (; list; list = list->next)
        ++count;
    return count;
}

// The merged colour channels (the alpha channels when there are none), then the transparency.
const HostReadChannelDesc* MergedColourChannels()
{
    const HostDocumentInfo* info = s_record->documentInfo;
    return info->mergedCompositeChannels ? info->mergedCompositeChannels : info->alphaChannels;
}

// Counts in the order ReadMergedImage lays the samples out, so that the count can be compared with
// a format's: CMYK with transparency is 5.
int CountMergedChannels()
{
    return CountChannels(MergedColourChannels()) + CountChannels(s_record->documentInfo->mergedTransparency);
}

bool HasHostProfile()
{
    return s_record->canUseICCProfiles && s_record->iCCprofileData && s_record->iCCprofileSize > 0;
}

void GetWholeSize(int32_t& width, int32_t& height)
{
    if (IsBigDocument()) {
        width = s_record->bigDocumentData->wholeSize32.h;
        height = s_record->bigDocumentData->wholeSize32.v;
    } else {
        width = s_record->wholeSize.h;
        height = s_record->wholeSize.v;
    }
}

// Writes just one of the two rectangles, the one IsBigDocument selects. Without 32-bit coordinates
// the values are narrowed and have to fit 16 bits.
void SetRect(HostRect16& small, HostRect32 HostBigDocument::*big, const HostRect32& rect)
{
    if (IsBigDocument()) {
        s_record->bigDocumentData->*big = rect;
        return;
    }
    small = HostRect16{int16_t(rect.top), int16_t(rect.left), int16_t(rect.bottom), int16_t(rect.right)};
}

void SetInRect(const HostRect32& rect)
{
    SetRect(s_record->inRect, &HostBigDocument::inRect32, rect);
}
void SetOutRect(const HostRect32& rect)
{
    SetRect(s_record->outRect, &HostBigDocument::outRect32, rect);
}
void SetMaskRect(const HostRect32& rect)
{
    SetRect(s_record->maskRect, &HostBigDocument::maskRect32, rect);
}

// Bits of one pixel as the host stores it: 32-bit documents hold a float per channel.
int HostBitsPerPixel(PixelFormat format, int depth, int channels)
{
    // A 32-bit RGB pixel takes 3 * 32 = 96 bits, where the 16-bit format that describes it would
    // give 48.
    return depth == 32 ? channels * 32 : format.GetBitsPerPixel();
}

// A channel the port cannot read, or a rectangle outside it, fails the whole read: handing over
// bytes nobody wrote as pixels would put garbage into the document.
bool ReadChannelPlane(const HostReadChannelDesc& channel, uint8_t* dest, const HostRect32& rect, int bits)
{
    const HostChannelPortProcs* ports = s_record->channelPortProcs;
    if (!ports || !ports->ReadPixels || !ports->CanRead)
        return false;
    uint8_t canRead = 0;
    if (ports->CanRead(channel.port, &canRead) != kHostNoError || !canRead)
        return false;
    if (rect.top < channel.bounds.top || rect.left < channel.bounds.left || rect.bottom > channel.bounds.bottom ||
        rect.right > channel.bounds.right)
        return false;
    // The whole pixel's size is passed as the distance between samples, so one channel fills every
    // pixel's own slot and leaves the others alone. Rows follow each other without padding: 100
    // pixels of 40 bits make rows of 4000 bits, the 500 bytes ReadDocument reckons with.
    HostPixelMemoryDesc memory{dest, int32_t(int64_t(bits) * (rect.right - rect.left)), bits, 0, channel.depth};
    HostRect32 wrote{};
    return ports->ReadPixels(channel.port, 0, &rect, &memory, &wrote) == kHostNoError;
}

// Interleaves the planes: channel k starts k samples into the buffer. The index runs on from the
// colour channels into the transparency, so 8-bit CMYK fills bytes 0 to 3 of a pixel and its
// transparency byte 4. A failure may leave some planes written, and the caller then drops the
// buffer.
bool ReadMergedImage(const HostRect32& rect, uint8_t* buffer, int bitsPerPixel, int depth, PixelFormat format)
{
    const int bytesPerSample = depth == 32 ? 4 : (format.GetBitsPerChannel() + 7) / 8;
    int k = 0;
    for (const HostReadChannelDesc* channel = MergedColourChannels(); channel; channel = channel->next, ++k) {
        if (!ReadChannelPlane(*channel, buffer + k * bytesPerSample, rect, bitsPerPixel))
            return false;
    }
    for (const HostReadChannelDesc* channel = s_record->documentInfo->mergedTransparency; channel;
         channel = channel->next, ++k) {
        if (!ReadChannelPlane(*channel, buffer + k * bytesPerSample, rect, bitsPerPixel))
            return false;
    }
    return true;
}

// The planes and the rectangle must be in the record before advanceState, which is when the host
// acts on them. The rows handed back are the host's memory with the host's row stride, so
// ReadLayer copies them.
bool RequestInputRows(const HostRect32& rect, uint8_t*& data, int32_t& rowBytes)
{
    data = nullptr;
    rowBytes = 0;
    s_record->inLoPlane = 0;
    s_record->inHiPlane = int16_t(s_record->planes - 1);
    SetInRect(rect);
    if (!s_record->advanceState || s_record->advanceState() != kHostNoError || !s_record->inData)
        return false;
    data = static_cast<uint8_t*>(s_record->inData);
    rowBytes = s_record->inRowBytes;
    return true;
}

// A plane of -1 stands for the first or the last one: with 4 planes the pair -1, -1 becomes 0 to
// 3. Every refusal leaves a message in the record, and PluginMain turns a message that is set into
// an error result even though the command itself only reports a bad status.
bool RequestOutputRows(const HostRect32& rect, uint8_t*& data, int32_t& rowBytes, int first, int last)
{
    data = nullptr;
    rowBytes = 0;
    SetOutRect(rect);
    if (first == -1)
        first = 0;
    if (last == -1)
        last = s_record->planes - 1;
    // Tested as int, before the narrowing to the record's 16-bit plane fields.
    if (first < 0 || last < first || last >= s_record->planes) {
        SetErrorString(kOutputRowsRefusedMessage);
        return false;
    }
    s_record->outLoPlane = int16_t(first);
    s_record->outHiPlane = int16_t(last);
    if (!s_record->advanceState || s_record->advanceState() != kHostNoError || !s_record->outData) {
        SetErrorString(kOutputRowsRefusedMessage);
        return false;
    }
    data = static_cast<uint8_t*>(s_record->outData);
    rowBytes = s_record->outRowBytes;
    return true;
}

// The host's profile for the conversion of one read; the colour engine keeps its own copy.
bool OpenHostProfile(HostProfileConversion& conversion)
{
    const HostHandleProcs* procs = s_record->handleProcs;
    const char* bytes = LockHostHandle(procs, s_record->iCCprofileData, false);
    if (!bytes) {
        SetErrorString(kDamagedProfileMessage);
        return false;
    }
    const int32_t available = GetHostHandleSize(procs, s_record->iCCprofileData);
    string error;
    // The record's size is compared with the handle's real size first, as the colour engine would
    // otherwise read past the end of the block. Both outcomes go on to the unlock below; the
    // sentence from Open is dropped in favour of the fixed message.
    const bool opened = s_record->iCCprofileSize <= available &&
                        conversion.Open(bytes, size_t(s_record->iCCprofileSize), error);
    UnlockHostHandle(procs, s_record->iCCprofileData);
    if (!opened)
        SetErrorString(kDamagedProfileMessage);
    return opened;
}

// The buffers come from calloc, so they have to go back through free and not through delete.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

// Reads the merged rectangle into a private buffer, converts it into a second one if needed, and
// copies the finished rows into memory from the sender's allocator. The request's buffer and
// stride are set at the very end, so any earlier return leaves them as ReadPixels cleared them.
bool ReadDocument(BridgeReadRequest& request, int32_t width, int32_t height)
{
    int depth = 0;
    const PixelFormat from = GetHostPixelFormat(true, depth);
    if (!from.IsValid())
        return false;
    // Has to follow GetHostPixelFormat, which has just set s_hostProfile for this document; the
    // target format and the choice of conversion both depend on it.
    const PixelFormat to = GetConvertedPixelFormat(from);
    const bool profile = s_hostProfile;
    // With a profile the rows are converted even between equal formats, because the colours change
    // and not just the layout.
    const bool convert = to.IsDifferent(from) || profile;
    const int bits = HostBitsPerPixel(from, depth, from.GetChannelCount());
    const int64_t rowBytes = (int64_t(bits) * width + 7) / 8;
    const int64_t outRowBytes = convert ? (int64_t(to.GetBitsPerPixel()) * width + 7) / 8 : rowBytes;
    // The sender's allocator takes a 32-bit size, so both the read and the converted image must
    // fit one.
    if (rowBytes * height > UINT32_MAX || outRowBytes * height > UINT32_MAX)
        return false;
    // Read and converted in the bridge's own memory, zeroed so that nothing the host skipped is handed
    // over; the sender's allocator is asked only for the finished pixels, so a failure gives it nothing
    // to free and the bridge never frees what the sender's allocator made.
    std::unique_ptr<uint8_t, FreeDeleter> read(static_cast<uint8_t*>(std::calloc(size_t(rowBytes * height), 1)));
    if (!read)
        return false;
    const HostRect32 rect{request.top, request.left, request.bottom, request.right};
    if (!ReadMergedImage(rect, read.get(), bits, depth, from))
        return false;
    std::unique_ptr<uint8_t, FreeDeleter> result;
    if (convert) {
        HostProfileConversion conversion;
        std::unique_ptr<qmPluginFrame::CmykProfileInterpolation> grid;
        if (profile) {
            if (!OpenHostProfile(conversion))
                return false;
        } else {
            // One grid serves all rows of this read. ConvertRows builds it with the first row, at
            // 12^4 = 20736 colour service calls, and the later rows reuse it.
            grid = std::make_unique<qmPluginFrame::CmykProfileInterpolation>(s_record->colorServices);
        }
        result.reset(static_cast<uint8_t*>(std::calloc(size_t(outRowBytes * height), 1)));
        if (!result)
            return false;
        const int channelBits = from.GetBitsPerChannel();
        const int sourceFlags = kRowColour | (from.HasAlpha() ? kRowFirstExtra : 0);
        // Alpha is written only when both sides have it.
        const int destFlags = kRowColour | (to.HasAlpha() && from.HasAlpha() ? kRowFirstExtra : 0);
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* source = read.get() + y * rowBytes;
            uint8_t* dest = result.get() + y * outRowBytes;
            // Without a profile GetConvertedPixelFormat changes CMYK formats alone, which is why
            // the source mode can be fixed here.
            const bool converted =
                profile ? conversion.ConvertRow(from, source, to, dest, width)
                        : ConvertRows(s_record->colorServices, source, kHostModeCmyk, sourceFlags, channelBits,
                                      from.GetBytesPerPixel(), dest, to.HasAlpha() ? kHostModeRgb : kHostModeBgr,
                                      destFlags, to.GetBitsPerChannel(), to.GetBytesPerPixel(), width, grid.get());
            if (!converted)
                return false;
        }
    } else {
        result = std::move(read);
    }
    auto* handed = static_cast<uint8_t*>(request.allocate(uint32_t(outRowBytes * height)));
    if (!handed)
        return false;
    std::memcpy(handed, result.get(), size_t(outRowBytes * height));
    request.buffer = handed;
    request.rowBytes = int32_t(outRowBytes);
    return true;
}

// Hands a layer's rows over as the host stores them, with no colour conversion even for CMYK. The
// host's row stride is kept, padding included, so the receiver has to step by rowBytes rather than
// by width times pixel size.
bool ReadLayer(BridgeReadRequest& request, int32_t height)
{
    const HostRect32 rect{request.top, request.left, request.bottom, request.right};
    uint8_t* rows = nullptr;
    int32_t rowBytes = 0;
    if (!RequestInputRows(rect, rows, rowBytes) || rowBytes <= 0)
        return false;
    if (int64_t(rowBytes) * height > UINT32_MAX)
        return false;
    auto* buffer = static_cast<uint8_t*>(request.allocate(uint32_t(int64_t(rowBytes) * height)));
    if (!buffer)
        return false;
    std::memcpy(buffer, rows, size_t(int64_t(rowBytes) * height));
    request.buffer = buffer;
    request.rowBytes = rowBytes;
    return true;
}

}  // namespace

// Raising the 32-bit flag here makes IsBigDocument choose the wide fields from the first size or
// rectangle on. Null at the end of a call makes the public functions refuse or do nothing.
void SetFilterRecord(HostFilterRecord* record)
{
    s_record = record;
    if (record && record->bigDocumentData)
        record->bigDocumentData->pluginUsing32BitCoordinates = 1;
}

HostFilterRecord* GetFilterRecord()
{
    return s_record;
}

// Gives the format of the merged document or of the current layer and, in depth, the host's bits
// per channel. Asking for the document also renews s_hostProfile, so call this before
// GetConvertedPixelFormat. The empty format means the mode and depth are not supported or there is
// no record.
PixelFormat GetHostPixelFormat(bool document, int& depth)
{
    depth = 0;
    if (!s_record || (document && !s_record->documentInfo))
        return PixelFormat();
    const int mode = document ? s_record->documentInfo->imageMode : s_record->imageMode;
    depth = document ? s_record->documentInfo->depth : s_record->depth;
    const int channels = document ? CountMergedChannels() : s_record->planes;
    if (document)
        s_hostProfile = HasHostProfile();
    // A count of -1 asks for the table's main format; a second lookup with the real count follows
    // only when the two disagree.
    const PixelFormat main = HostPixelFormatFor(mode, depth, -1, document);
    if (!main.IsValid() || (channels != -1 && channels != main.GetChannelCount()))
        return HostPixelFormatFor(mode, depth, channels, document);
    // ConvertRow takes 8-bit and 16-bit samples, while these rows hold floats.
    if (depth == 32)
        s_hostProfile = false;
    // Formats 23 and 28 are the table's main ones for CMYK at 8 and 16 bits. With a profile they
    // are described by a colour-engine word instead, since ConvertRow then reads the rows.
    if (document && s_hostProfile && main.HasId(23))
        return Word(0x62021);
    if (document && s_hostProfile && main.HasId(28))
        return Word(0x62022);
    return main;
}

// The format a merged document has after ReadDocument. Without a profile everything but CMYK
// passes unchanged; otherwise a format without alpha becomes 8-bit BGR, whatever its depth was.
PixelFormat GetConvertedPixelFormat(PixelFormat format)
{
    if (format.GetColourModel() != ColourModelCmyk && !s_hostProfile)
        return format;
    if (!format.HasAlpha())
        return PixelFormat(PixelLayoutBGR8);
    if (s_hostProfile)
        return Word(0x44499);
    return PixelFormat(PixelLayoutBGRA8);
}

bool FillImageInfo(BridgeImageInfo& info, int32_t* wholeSize, bool document)
{
    int depth = 0;
    const PixelFormat format = GetHostPixelFormat(document, depth);
    if (!format.IsValid())
        return false;
    if (document) {
        GetWholeSize(info.width, info.height);
    } else if (IsBigDocument()) {
        info.width = s_record->bigDocumentData->imageSize32.h;
        info.height = s_record->bigDocumentData->imageSize32.v;
    } else {
        info.width = s_record->imageSize.h;
        info.height = s_record->imageSize.v;
    }
    // Matches what a later read hands over: ReadDocument converts, ReadLayer does not. The depth
    // below stays the host's, so a 16-bit CMYK document without alpha reports 16 bits next to an
    // 8-bit BGR format.
    info.format = document ? GetConvertedPixelFormat(format) : format;
    info.horizontalResolution = s_record->imageHRes;
    info.verticalResolution = s_record->imageVRes;
    info.bitsPerChannel = depth;
    if (wholeSize)
        GetWholeSize(wholeSize[0], wholeSize[1]);
    return true;
}

// Checks the request and passes it to the document or layer reader. The answer fields are cleared
// before any check, so a refused request carries no buffer.
bool ReadPixels(BridgeReadRequest& request)
{
    request.buffer = nullptr;
    request.rowBytes = 0;
    // Subtracted in 64 bits: right 2147483647 with left -1 gives 2147483648, which the limit below
    // refuses instead of wrapping to a negative width.
    const int64_t width = int64_t(request.right) - request.left, height = int64_t(request.bottom) - request.top;
    if (!s_record || !request.allocate || width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    request.firstPlane = 0;
    request.lastPlane = int16_t(s_record->planes - 1);
    return request.wholeDocument ? ReadDocument(request, int32_t(width), int32_t(height))
                                 : ReadLayer(request, int32_t(height));
}

// Copies the sender's rows into the output rows the host provides for the rectangle, across all
// planes. The sender keeps its memory.
bool WritePixels(const BridgeWriteRequest& request)
{
    const int64_t height = int64_t(request.bottom) - request.top;
    if (!s_record || !request.rows || height <= 0 || request.rowBytes <= 0)
        return false;
    const HostRect32 rect{request.top, request.left, request.bottom, request.right};
    uint8_t* out = nullptr;
    int32_t outRowBytes = 0;
    // A host row shorter than the sender's would make the copy run into the next row and, on the
    // last one, past the buffer.
    if (!RequestOutputRows(rect, out, outRowBytes, -1, -1) || outRowBytes < request.rowBytes)
        return false;
    // Row by row, because the two strides may differ; the host's padding bytes are left alone.
    for (int64_t y = 0; y < height; ++y)
        std::memcpy(out + y * outRowBytes, request.rows + y * request.rowBytes, size_t(request.rowBytes));
    // Empty rectangles tell the host that no further rows are wanted.
    ClearFilterRects();
    return true;
}

// Writes the host's length-prefixed string: the length in byte 0, the text from byte 1 and a
// closing zero. A text of 300 characters is cut to 254, which puts the zero at index 255, so the
// host's buffer needs 256 bytes.
void SetErrorString(const char* text)
{
    if (!s_record || !s_record->errorString || !text)
        return;
    size_t length = std::strlen(text);
    if (length > 254)
        length = 254;
    s_record->errorString[0] = uint8_t(length);
    std::memcpy(s_record->errorString + 1, text, length);
    s_record->errorString[length + 1] = 0;
}

bool HasErrorString()
{
    return s_record && s_record->errorString && s_record->errorString[0] != 0;
}

// Needs the record still set, so PluginMain calls it before SetFilterRecord(nullptr).
void ClearFilterRects()
{
    if (!s_record)
        return;
    const HostRect32 empty{0, 0, 0, 0};
    SetInRect(empty);
    SetOutRect(empty);
    SetMaskRect(empty);
}

// Only ever lowers the value: with a limit of 524288 a maxSpace of 1000000 is cut to it and one of
// 300000 stays.
void LimitFilterBuffer(int32_t limit)
{
    if (s_record && s_record->maxSpace > limit)
        s_record->maxSpace = limit;
}
