/*
 * Decodes a Targa file into one top-down buffer while it is being opened, and writes uncompressed
 * top-down files row by row. Open reads the fixed header, then takes the id field, the colour map
 * and the pixel data in file order, so each step must leave the file at the start of the next. The
 * format chosen from the header fixes the row size that DecodeImage fills and ReadRows later
 * copies. The encoder keeps no image: Begin writes the header and WriteRows passes the row bytes
 * on unchanged.
 */
#include "image/codecs/tga_codec.h"

#include <cstdlib>
#include <cstring>

#include "foundation/byte_streams.h"
#include "image/allocation_limits.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/codecs/read_ahead.h"
#include "image/image_info.h"

namespace {

const PixelFormat kTgaFormats[] = {PixelFormat(PixelLayoutGray8), PixelFormat(PixelLayoutBGR8),
                                   PixelFormat(PixelLayoutBGRX8), PixelFormat(PixelLayoutBGRA8)};

constexpr int kHeaderSize = 18;
constexpr uint32_t kPaletteEntries = 256;

enum ImageKind { kColourMapped = 1, kTrueColour = 2, kGray = 3 };
// Set on top of the kind: type 10 is 8 + 2, run-length true colour, so `imageType & 7` gives the
// kind for both storage forms.
constexpr uint8_t kRunLengthBit = 0x08;

// Descriptor bits.
constexpr uint8_t kAlphaBitsMask = 0x0F;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kTopToBottom = 0x20;
constexpr uint8_t kInterleaved = 0x40;

// A run-length packet covers at most this many pixels and never crosses the end of a row.
constexpr int64_t kMaxPacketPixels = 128;

// Low byte first, whatever the machine's byte order: 0x80 0x02 gives 0x0280, 640.
uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

void PutU16(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

}  // namespace

// ---- TgaCodec --------------------------------------------------------------------------------------

const CodecRow kTgaCodecRow = {
    "TGA - Truevision Targa",
    "tga;targa;tpic;vda;icb;vst",
    []() -> FormatDecoder* { return new TgaDecoder; },
    []() -> FormatEncoder* { return new TgaEncoder; },
};

// ---- TgaDecoder ------------------------------------------------------------------------------------

TgaDecoder::~TgaDecoder()
{
    FreeImage();
}

void TgaDecoder::FreeImage()
{
    std::free(m_image);
    m_image = nullptr;
    m_stride = 0;
}

void TgaDecoder::Close(bool closeFile)
{
    FreeImage();
}

bool TgaDecoder::Open(int flags)
{
    // Everything a former Open left is reset first, so a decoder that is opened again cannot serve
    // old rows or old palette entries.
    FreeImage();
    m_header = Header();
    std::memset(m_palette, 0, sizeof m_palette);
    m_outputBytesPerPixel = 0;

    uint8_t b[kHeaderSize];
    if (!m_file || m_file->Read(b, sizeof b) != sizeof b)
        return ReportError(kCodecError, kFileTruncated);
    Header& h = m_header;
    h.idLength = b[0];
    h.colourMapType = b[1];
    h.imageType = b[2];
    h.colourMapFirst = U16(b + 3);
    h.colourMapLength = U16(b + 5);
    h.colourMapEntryBits = b[7];
    h.xOrigin = U16(b + 8);
    h.yOrigin = U16(b + 10);
    h.width = U16(b + 12);
    h.height = U16(b + 14);
    h.bitsPerPixel = b[16];
    h.descriptor = b[17];

    if (h.width == 0 || h.height == 0)
        return ReportError(kCodecError, kUnknownHeader);
    const int alphaBits = h.descriptor & kAlphaBitsMask;
    // A Targa file has no signature at its start, so a probe rests on these range checks alone.
    // Types from 16 up have bits beyond the kind and the run-length flag.
    if (h.bitsPerPixel == 0 || h.bitsPerPixel > 32 ||
        (alphaBits != 0 && alphaBits != 1 && alphaBits != 4 && alphaBits != 8) ||
        (h.descriptor & kInterleaved) || h.colourMapType > 1 || h.imageType >= 16)
        return ReportError(kCodecError, kUnknownImageType);
    if (flags == kOpenProbe)
        return true;

    if (!m_file->SeekChecked(m_file->Tell() + h.idLength, IxaFile::kSeekStart))
        return ReportError(kCodecError, kFileSeekFailure);
    if (h.colourMapType == 1 && !ReadColourMap())
        return false;
    const PixelFormat format = ChoosePixelFormat();
    if (!format.IsValid())
        return ReportError(kCodecError, kUnknownImageType);
    m_outputBytesPerPixel = format.GetBytesPerPixel();

    SetImageInfoAndDpi(h.width, h.height, format, GetDefaultResolution(), GetDefaultResolution());
    if (flags < kOpenRows)
        return true;
    return DecodeImage();
}

bool TgaDecoder::ReadColourMap()
{
    const Header& h = m_header;
    const uint32_t entryBytes = (h.colourMapEntryBits + 7u) / 8u;
    // True-colour and gray files may carry a map too. It is passed over unread, so that the file
    // stands at the pixel data; 256 entries of 15 bits take (15 + 7) / 8 = 2 bytes each, 512 in
    // all.
    if ((h.imageType & 7) != kColourMapped) {
        const int64_t skip = int64_t(entryBytes) * h.colourMapLength;
        if (!m_file->SeekChecked(m_file->Tell() + skip, IxaFile::kSeekStart))
            return ReportError(kCodecError, kFileSeekFailure);
        return true;
    }
    if (h.colourMapEntryBits != 24 && h.colourMapEntryBits != 32)
        return ReportError(kCodecError, kUnknownImageType);
    // Pixels index the table with one byte: entries past 256 have no place to go and no pixel that
    // could reach them, so a map reaching there is a layout this decoder does not read.
    if (h.colourMapLength > 0 && uint32_t(h.colourMapFirst) + h.colourMapLength > kPaletteEntries)
        return ReportError(kCodecError, kUnknownImageType);

    // Large enough for the checks above: at most 256 entries of 4 bytes.
    uint8_t map[kPaletteEntries * 4];
    const uint32_t bytes = entryBytes * h.colourMapLength;
    if (m_file->Read(map, bytes) != bytes)
        return ReportError(kCodecError, kFileTruncated);
    for (uint32_t i = 0; i < h.colourMapLength; ++i) {
        // The first index shifts the target: with colourMapFirst 16, the first stored entry lands
        // at byte 64 of m_palette.
        uint8_t* entry = m_palette + 4 * (h.colourMapFirst + i);
        const uint8_t* from = map + entryBytes * i;
        entry[0] = from[0];
        entry[1] = from[1];
        entry[2] = from[2];
        entry[3] = entryBytes == 4 ? from[3] : 0;
    }
    return true;
}

// An invalid format means the combination is not read, and Open turns it into an error. The 16-bit
// layouts differ by the alpha bits of the descriptor, so those bits must be consulted as well as
// the pixel size.
PixelFormat TgaDecoder::ChoosePixelFormat() const
{
    const int alphaBits = m_header.descriptor & kAlphaBitsMask;
    switch (m_header.imageType & 7) {
    case kColourMapped:
        return PixelFormat(PixelLayoutBGR8);
    case kTrueColour:
        switch (m_header.bitsPerPixel) {
        case 32:
            return PixelFormat(PixelLayoutBGRA8);
        case 24:
            return PixelFormat(PixelLayoutBGR8);
        case 16:
            if (alphaBits == 4)
                return PixelFormat(PixelLayoutBGRA4444);
            if (alphaBits == 1)
                return PixelFormat(PixelLayoutBGRA5551);
            if (alphaBits == 0)
                return PixelFormat(PixelLayoutBGR555);
            return PixelFormat();
        default:
            return PixelFormat();
        }
    case kGray:
        if (m_header.bitsPerPixel == 16)
            return PixelFormat(alphaBits != 0 ? PixelLayoutGrayAlpha8 : PixelLayoutGray16);
        if (m_header.bitsPerPixel == 8)
            return PixelFormat(PixelLayoutGray8);
        return PixelFormat();
    default:
        return PixelFormat();
    }
}

bool TgaDecoder::DecodeImage()
{
    const Header& h = m_header;
    const int width = h.width;
    const int height = h.height;
    const int fileBytes = (h.bitsPerPixel + 7) / 8;
    const int outBytes = m_outputBytesPerPixel;
    const bool mapped = (h.imageType & 7) == kColourMapped;
    const bool runLength = (h.imageType & kRunLengthBit) != 0;
    const bool rightToLeft = (h.descriptor & kRightToLeft) && (h.imageType & 7) != kGray;
    const bool topDown = (h.descriptor & kTopToBottom) != 0;

    const int64_t stride = m_info->GetBytesPerLine();
    const int64_t total = CheckedProduct(stride, height);
    // The least the pixel data can take: every pixel stored, or for run-length data one repeat packet
    // per 128 pixels of each row. A file shorter than that cannot fill the buffer, so it is not made.
    const int64_t packetsPerRow = (width + kMaxPacketPixels - 1) / kMaxPacketPixels;
    // For example, a row of 300 pixels needs at least (300 + 127) / 128 = 3 packets; at 24 bits
    // each takes 1 + 3 bytes, so 12 bytes per row.
    const int64_t leastBytes = runLength ? int64_t(height) * packetsPerRow * (1 + fileBytes)
                                         : int64_t(width) * height * fileBytes;
    if (!FileCanHold(m_file, leastBytes))
        return ReportError(kCodecError, kFileTruncated);
    if (total < 0 || !MemoryCanHold(total))
        return ReportError(kCodecError, kNotEnoughMemory);
    m_image = static_cast<uint8_t*>(std::malloc(size_t(total)));
    if (!m_image)
        return ReportError(kCodecError, kNotEnoughMemory);
    m_stride = stride;

    ReadAhead input(m_file);
    uint8_t pixel[4] = {0, 0, 0, 0};
    // Stored rows that already are library rows are read whole.
    const bool plainRows = !runLength && !mapped && !rightToLeft;
    for (int r = 0; r < height; ++r) {
        uint8_t* line = m_image + stride * (topDown ? r : height - 1 - r);
        if (plainRows) {
            if (!input.Read(line, uint32_t(stride)))
                return ReportError(kCodecError, kFileTruncated);
            continue;
        }
        // Pixels still owed by the current packet. Both counts start anew on each row, so what a
        // packet claims past the row's end is dropped.
        int raw = 0;
        int repeats = 0;
        for (int i = 0; i < width; ++i) {
            bool ok = true;
            if (!runLength) {
                ok = input.Read(pixel, uint32_t(fileBytes));
            } else if (raw > 0) {
                ok = input.Read(pixel, uint32_t(fileBytes));
                --raw;
            } else if (repeats > 0) {
                // The pixel read with the packet byte is still in `pixel`, so a repeat takes
                // nothing from the file.
                --repeats;
            } else {
                // The first pixel of either packet kind is read together with its packet byte, so
                // the low seven bits are exactly what remains: 0x83 is one pixel and 3 more
                // copies, 0x03 one pixel and 3 more to read.
                uint8_t packet = 0;
                ok = input.ReadByte(packet) && input.Read(pixel, uint32_t(fileBytes));
                if (packet & 0x80)
                    repeats = packet & 0x7F;
                else
                    raw = packet & 0x7F;
            }
            if (!ok)
                return ReportError(kCodecError, kFileTruncated);
            // Right-to-left rows are mirrored while they are stored: with width 10, pixel 0 goes
            // to position 9.
            uint8_t* out = line + int64_t(rightToLeft ? width - 1 - i : i) * outBytes;
            if (mapped)
                std::memcpy(out, m_palette + 4 * pixel[0], 3);
            else
                std::memcpy(out, pixel, size_t(fileBytes));
        }
    }
    return true;
}

bool TgaDecoder::ReadRows(int index, PixelRow& row)
{
    // The buffer exists only after an open that went as far as the rows; after a probe or a
    // description this gives false.
    if (!m_image || index < 0 || index >= m_header.height || !row.GetData() || row.GetByteCount() < m_stride)
        return false;
    std::memcpy(row.GetData(), m_image + m_stride * index, size_t(m_stride));
    return true;
}

// ---- TgaEncoder ------------------------------------------------------------------------------------

int TgaEncoder::GetAcceptedFormatCount() const
{
    return int(sizeof kTgaFormats / sizeof kTgaFormats[0]);
}

const PixelFormat* TgaEncoder::GetAcceptedFormats() const
{
    return kTgaFormats;
}

bool TgaEncoder::Begin()
{
    const PixelFormat format = m_info->GetPixelFormat();
    // The zeros stand for no id field, no colour map and an origin of 0, so the pixel data follows
    // the 18 header bytes at once.
    uint8_t header[kHeaderSize] = {};
    header[2] = format.HasId(PixelLayoutGray8) ? kGray : kTrueColour;
    PutU16(header + 12, uint32_t(m_info->GetWidth()));
    PutU16(header + 14, uint32_t(m_info->GetHeight()));
    header[16] = uint8_t(format.GetBitsPerPixel());
    // The low four bits announce the alpha depth: 0x28 for PixelLayoutBGRA8, 0x20 for the others,
    // including 32-bit PixelLayoutBGRX8.
    header[17] = format.HasId(PixelLayoutBGRA8) ? kTopToBottom | 8 : kTopToBottom;
    if (!WriteBytes(header, sizeof header))
        return ReportError(kCodecError, kFileWriteError);
    return true;
}

bool TgaEncoder::WriteRows(const PixelRow& row)
{
    const int64_t count = m_info->GetBytesPerLine();
    // A negative line size is caught before the conversion to unsigned could turn it into a huge
    // count.
    if (count < 0 || row.GetByteCount() < count || !WriteBytes(row.GetData(), uint32_t(count)))
        return ReportError(kCodecError, kFileWriteError);
    return true;
}
