/*
 * Reads and writes Windows bitmaps. Open takes the headers, masks and palette in file order,
 * settles the pixel format from them and fills the description; ReadRows then fetches each row by
 * seeking to it. Run-length files are the exception: their rows have no fixed place, so Open
 * unpacks the whole image into m_image and ReadRows copies from there. The header fields, masks
 * and row direction set by Open steer all later reads and must not change between rows. The
 * encoder writes a plain uncompressed file: Begin puts out the header and gray table, WriteRows
 * the padded rows.
 */
#include "image/codecs/bmp_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/byte_streams.h"
#include "image/allocation_limits.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/codecs/read_ahead.h"
#include "image/pixel_row.h"

namespace {

// The single 8-bit entry is gray, which is why Begin can write a gray ramp whenever the depth is
// 8.
const PixelFormat kBmpFormats[] = {PixelFormat(PixelLayoutGray8), PixelFormat(PixelLayoutBGR8),
                                   PixelFormat(PixelLayoutBGRX8), PixelFormat(PixelLayoutBGRA8)};

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kOs2HeaderSize = 12;
constexpr uint32_t kWindowsHeaderSize = 40;
// The 40-byte header followed by four 4-byte masks: red, green, blue, alpha.
constexpr uint32_t kWindowsMasksHeaderSize = 56;
// Set as the alpha mask of a 40-byte 32-bit header without bit fields: such files may or may not use
// the fourth byte, which only a look at the pixels can tell.
constexpr uint32_t kAlphaMarker = 0xFF;

enum Compression : uint32_t { kNone = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

uint16_t U16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t U32(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU16(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

void PutU32(uint8_t* p, uint32_t value)
{
    // PutU16 keeps only the low 16 bits of what it gets, so the upper half needs no masking here.
    PutU16(p, value);
    PutU16(p + 2, value >> 16);
}

// Bytes of one stored row: rows are padded to whole 32-bit words.
int64_t FileRowBytes(int64_t width, int bitsPerPixel)
{
    const int64_t bits = CheckedProduct(width, bitsPerPixel);
    // Five 24-bit pixels are 120 bits: (120 + 31) / 32 = 4 words, so 16 bytes with one byte of
    // padding. A failed product stays -1 for the caller to test.
    return bits < 0 ? -1 : (bits + 31) / 32 * 4;
}

bool MasksAre(const uint32_t* masks, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    return masks[0] == red && masks[1] == green && masks[2] == blue && masks[3] == alpha;
}

// The 32-bit bit-field layouts the rows can be brought into the library's B, G, R, A byte order from.
bool KnownMasks32(const uint32_t* masks)
{
    // These are the four layouts ApplyMasks has a branch for. One added only here would let a file
    // open and then fail on every row.
    return MasksAre(masks, 0xFF000000u, 0xFF0000u, 0xFF00u, 0) ||
           MasksAre(masks, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu) ||
           MasksAre(masks, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u) ||
           MasksAre(masks, 0xFF0000u, 0xFF00u, 0xFFu, 0);
}

// Pixels per metre to whole pixels per inch; nonsense values (0 or negative) stay unset.
double PixelsPerInch(int32_t pixelsPerMetre)
{
    if (pixelsPerMetre <= 0)
        return 0.0;
    // The 0.5 rounds to the nearest whole number: 3780 per metre gives 96.012 and so 96, 2835
    // gives 72.009 and so 72.
    return std::trunc(pixelsPerMetre * 2.54 / 100.0 + 0.5);
}

uint32_t PixelsPerMetre(double pixelsPerInch)
{
    const double value = std::trunc(pixelsPerInch * 100.0 / 2.54 + 0.5);
    // Written as a negated test so that NaN also ends up as 0, which the header uses for an unset
    // resolution. At 96 per inch the value is 3780.
    if (!(value > 0.0))
        return 0;
    return value >= double(INT32_MAX) ? uint32_t(INT32_MAX) : uint32_t(value);
}

}  // namespace

// ---- BmpCodec --------------------------------------------------------------------------------------

const CodecRow kBmpCodecRow = {
    "BMP - Windows Bitmap",
    "bmp;dib",
    []() -> FormatDecoder* { return new BmpDecoder; },
    []() -> FormatEncoder* { return new BmpEncoder; },
};

// ---- BmpDecoder ------------------------------------------------------------------------------------

BmpDecoder::~BmpDecoder()
{
    FreeBuffers();
}

// Can run any number of times: Open calls it before reading anew, Close when decoding ends, and
// the destructor for a decoder that was never ended.
void BmpDecoder::FreeBuffers()
{
    std::free(m_image);
    m_image = nullptr;
    m_imageStride = 0;
    m_palette.Free();
}

void BmpDecoder::Close(bool closeFile)
{
    FreeBuffers();
}

bool BmpDecoder::Open(int flags)
{
    // One decoder may be opened more than once, for example to probe and then to read, so nothing
    // of an earlier pass may survive: a stale m_image would make ReadRows deliver old pixels.
    FreeBuffers();
    m_header = InfoHeader();
    std::memset(m_masks, 0, sizeof m_masks);
    m_grayPalette = false;
    m_bottomUp = true;
    if (!m_file)
        return ReportError(kCodecError, kFileTruncated);

    // Offsets in the file count from the start of the bitmap, not of the file. Every later seek
    // adds this base, so a bitmap that begins in the middle of a file reads correctly.
    m_base = m_file->Tell();
    // The 14-byte file header plus the 4-byte size field that opens the info header; that size
    // selects the layout ReadInfoHeader reads next.
    uint8_t head[18];
    if (m_file->Read(head, sizeof head) != sizeof head)
        return ReportError(kCodecError, kFileTruncated);
    if (head[0] != 'B' || head[1] != 'M')
        return ReportError(kCodecError, kUnknownHeader);
    m_dataOffset = U32(head + 10);
    m_header.size = U32(head + 14);
    if (!ReadInfoHeader() || !CheckAcceptance())
        return false;
    // Probing ends before the description is touched, so it may still be null here.
    if (flags == kOpenProbe)
        return true;

    double xResolution = 0.0, yResolution = 0.0;
    SizeUnit xUnit = UnitPixelsPerInch, yUnit = UnitPixelsPerInch;
    if (m_header.size == kWindowsHeaderSize) {
        xResolution = PixelsPerInch(m_header.xPixelsPerMetre);
        yResolution = PixelsPerInch(m_header.yPixelsPerMetre);
    }
    ResolveDefaultResolution(xResolution, xUnit, yResolution, yUnit);

    if (m_header.bitsPerPixel <= 8 && !ReadPalette())
        return false;

    // Needs the palette first: ReadPalette decides whether an 8-bit file is gray or indexed.
    PixelFormat format = ChoosePixelFormat();
    // A negative height means the top row is stored first: -480 becomes 480 rows with m_bottomUp
    // false. CheckAcceptance has refused INT32_MIN, so the negation cannot overflow. The steps
    // below, from the alpha scan on, count on a positive height.
    if (m_header.height < 0) {
        m_bottomUp = false;
        m_header.height = -m_header.height;
    }
    // DecodeRunLength8 reads on from this position. Uncompressed rows do not depend on it, since
    // ReadFileRow seeks for itself.
    if (!m_file->SeekChecked(m_base + m_dataOffset, IxaFile::kSeekStart))
        return ReportError(kCodecError, kFileSeekFailure);

    // The size test keeps out a 56-byte header whose genuine alpha mask happens to equal the
    // marker.
    if (m_masks[kAlpha] == kAlphaMarker && m_header.size == kWindowsHeaderSize && format.HasId(PixelLayoutBGRA8) &&
        m_header.compression == kNone) {
        bool allZero = false;
        if (!AllAlphaBytesZero(allZero))
            return false;
        // With every fourth byte 0, keeping the alpha format would show the whole image as
        // transparent.
        if (allZero)
            format = PixelFormat(PixelLayoutBGRX8);
    }

    SetImageInfo(m_header.width, m_header.height, format);
    SetResolution(xUnit, yUnit, xResolution, yResolution);
    // Callers that only want the description stop here: the palette colours are not copied and no
    // run-length data is unpacked.
    if (flags < kOpenRows)
        return true;

    Palette* palette = m_info ? m_info->GetPalette() : nullptr;
    if (palette && palette->GetArgb() && m_palette.GetArgb()) {
        // The file may store fewer colours than the description's palette has room for, so the
        // smaller count bounds the copy.
        const uint32_t count = std::min(palette->GetCount(), m_palette.GetCount());
        std::memcpy(palette->GetArgb(), m_palette.GetArgb(), size_t(count) * 4);
    }
    if (m_header.compression == kRle8)
        return DecodeRunLength8();
    return true;
}

// Continues right behind the size field and fills m_header, then m_masks. It only reads; whether
// the values make sense is decided by CheckAcceptance, which therefore has to follow.
bool BmpDecoder::ReadInfoHeader()
{
    InfoHeader& h = m_header;
    if (h.size == kOs2HeaderSize) {
        // The 12-byte header without its size field. Its sides are unsigned 16-bit numbers, so the
        // height is never negative and such files are always bottom-up.
        uint8_t b[8];
        if (m_file->Read(b, sizeof b) != sizeof b)
            return ReportError(kCodecError, kFileTruncated);
        h.width = U16(b);
        h.height = U16(b + 2);
        h.planes = U16(b + 4);
        h.bitsPerPixel = U16(b + 6);
        h.compression = kNone;
        h.coloursUsed = h.bitsPerPixel <= 8 ? 1u << h.bitsPerPixel : 0;
    } else if (h.size == kWindowsHeaderSize || h.size == kWindowsMasksHeaderSize) {
        // The 40-byte header without the size field Open has already read; a 56-byte header has
        // its masks directly behind these bytes.
        uint8_t b[36];
        if (m_file->Read(b, sizeof b) != sizeof b)
            return ReportError(kCodecError, kFileTruncated);
        h.width = int32_t(U32(b));
        // The cast keeps the sign, which carries the row direction.
        h.height = int32_t(U32(b + 4));
        h.planes = U16(b + 8);
        h.bitsPerPixel = U16(b + 10);
        h.compression = U32(b + 12);
        h.imageSize = U32(b + 16);
        h.xPixelsPerMetre = int32_t(U32(b + 20));
        h.yPixelsPerMetre = int32_t(U32(b + 24));
        h.coloursUsed = U32(b + 28);
        h.coloursImportant = U32(b + 32);
    } else {
        return ReportError(kCodecError, kUnknownImageType);
    }

    // For other depths the masks stay 0, as Open cleared them, and nothing reads them to choose a
    // format.
    if (h.bitsPerPixel != 16 && h.bitsPerPixel != 32)
        return true;
    int maskCount = 0;
    if (h.size == kWindowsMasksHeaderSize)
        maskCount = 4;
    else if (h.size == kWindowsHeaderSize && h.compression == kBitFields)
        // Bit-field files of either depth store their red, green and blue masks after the header.
        maskCount = 3;
    else if (h.size == kWindowsHeaderSize && h.bitsPerPixel == 32)
        m_masks[kAlpha] = kAlphaMarker;
    // With three masks 12 bytes are read and the alpha mask stays 0, so a 40-byte bit-field file
    // has no alpha.
    if (maskCount > 0) {
        uint8_t b[16];
        const uint32_t bytes = uint32_t(maskCount) * 4;
        if (m_file->Read(b, bytes) != bytes || m_file->Eof())
            return ReportError(kCodecError, kFileTruncated);
        for (int i = 0; i < maskCount; ++i)
            m_masks[i] = U32(b + 4 * i);
    }
    return true;
}

// The gate for everything after the headers: once it passes, the width is positive, the height is
// neither 0 nor INT32_MIN, and the depth is 1, 4, 8, 16, 24 or 32. Later code does its arithmetic
// without repeating these tests. It also runs when probing, so a file refused here is not claimed
// as a bitmap.
bool BmpDecoder::CheckAcceptance()
{
    const InfoHeader& h = m_header;
    bool depthFits = false;
    switch (h.bitsPerPixel) {
    case 1:
    case 24:
        depthFits = h.compression == kNone;
        break;
    case 4:
        depthFits = h.compression == kNone || h.compression == kBitFields;
        break;
    case 8:
        depthFits = h.compression == kNone || h.compression == kRle8 || h.compression == kBitFields;
        break;
    case 16:
    case 32:
        depthFits = h.compression == kNone || h.compression == kBitFields;
        break;
    default:
        break;
    }
    if (!depthFits || h.planes != 1)
        return ReportError(kCodecError, kUnknownImageType);
    // Bit fields that no row could be brought into byte order from: refuse the file now rather than
    // fail on every row.
    if (h.bitsPerPixel == 32 && h.compression == kBitFields && !KnownMasks32(m_masks))
        return ReportError(kCodecError, kUnknownImageType);
    // The magnitude of the most negative height does not fit its own type.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN)
        return ReportError(kCodecError, kUnknownHeader);
    return true;
}

bool BmpDecoder::ReadPalette()
{
    const InfoHeader& h = m_header;
    const bool os2 = h.size == kOs2HeaderSize;
    // The number of colours a pixel can address: 2, 16 or 256.
    const uint32_t reachable = 1u << h.bitsPerPixel;
    const uint32_t count = os2 || h.coloursUsed == 0 ? reachable : h.coloursUsed;
    const uint32_t entryBytes = os2 ? 3 : 4;
    // The 12-byte header gives no colour count, so its table is located backwards from the pixels:
    // 16 colours with data at 74 start at 74 - 3 * 16 = 26. Otherwise the table follows the
    // header, at 14 + 40 = 54 for the common one. A data offset too small for the table makes the
    // start negative and is refused.
    const int64_t start = os2 ? m_dataOffset - int64_t(entryBytes) * count : int64_t(kFileHeaderSize) + h.size;
    if (start < 0 || !m_file->SeekChecked(m_base + start, IxaFile::kSeekStart))
        return ReportError(kCodecError, kFileSeekFailure);
    // The whole table must be in the file, but entries past what the pixels can address are never
    // looked at, so only those are kept.
    if (!FileCanHold(m_file, int64_t(entryBytes) * count))
        return ReportError(kCodecError, kFileTruncated);
    // At most 256 entries, which is what keeps the read within the fixed buffer below. An 8-bit
    // file that claims 1000 colours must contain all 4000 bytes, but 256 entries are kept.
    const uint32_t kept = count < reachable ? count : reachable;
    uint8_t table[256 * 4];
    if (m_file->Read(table, kept * entryBytes) != kept * entryBytes)
        return ReportError(kCodecError, kFileTruncated);
    if (!m_palette.Create(kept, 4, nullptr))
        return ReportError(kCodecError, kNotEnoughMemory);

    uint8_t* entries = m_palette.GetEntries();
    bool gray = true;
    for (uint32_t i = 0; i < kept; ++i) {
        const uint8_t* from = table + i * entryBytes;
        entries[4 * i] = from[0];
        entries[4 * i + 1] = from[1];
        entries[4 * i + 2] = from[2];
        entries[4 * i + 3] = 0;
        // Gray means that entry i is the colour (i, i, i), so the stored index already is the gray
        // value and the rows need no translation.
        gray = gray && from[0] == i && from[1] == i && from[2] == i;
    }
    // Only 8-bit files have a gray format to go to; a 1- or 4-bit file keeps its colours, which
    // would otherwise all turn black with the dropped table.
    m_grayPalette = !os2 && gray && h.bitsPerPixel == 8;
    // The rows are delivered as gray samples from here on, so the table has no further use.
    if (m_grayPalette)
        m_palette.Free();
    return true;
}

PixelFormat BmpDecoder::ChoosePixelFormat() const
{
    const uint32_t* m = m_masks;
    switch (m_header.bitsPerPixel) {
    case 1:
        return PixelFormat(PixelLayoutIndex1);
    case 4:
        return PixelFormat(PixelLayoutIndex4);
    case 8:
        return PixelFormat(m_grayPalette ? PixelLayoutGray8 : PixelLayoutIndex8);
    case 16:
        if (m[kRed] == 0xF00 && m[kGreen] == 0xF0 && m[kBlue] == 0xF)
            return PixelFormat(m[kAlpha] == 0xF000 ? PixelLayoutBGRA4444 : PixelLayoutBGR444);
        // Without masks, or with the 5-5-5 masks and no alpha mask, a 16-bit file is 5-5-5 with an
        // unused top bit: reading that bit as alpha would make ordinary files fully transparent.
        if (m[kRed] == 0x7C00 && m[kGreen] == 0x3E0 && m[kBlue] == 0x1F)
            return PixelFormat(m[kAlpha] == 0x8000 ? PixelLayoutBGRA5551 : PixelLayoutBGR555);
        if (MasksAre(m, 0, 0, 0, 0))
            return PixelFormat(PixelLayoutBGR555);
        return PixelFormat(PixelLayoutBGR565);
    case 24:
        return PixelFormat(PixelLayoutBGR8);
    case 32:
        // The marker also counts as alpha here, so the answer for a plain 32-bit file is
        // provisional until Open has looked at the pixels.
        return PixelFormat(m[kAlpha] != 0 ? PixelLayoutBGRA8 : PixelLayoutBGRX8);
    default:
        return PixelFormat();
    }
}

// Scans the fourth byte of the pixels and stops at the first one that is not 0, so only an image
// without any alpha is read to the end. The return value tells whether reading worked; allZero
// means something only when it is true. Open calls it once direction and height are settled,
// because ReadFileRow depends on both.
bool BmpDecoder::AllAlphaBytesZero(bool& allZero)
{
    const int64_t rowBytes = PackedRowBytes(m_header.width, 32);
    if (rowBytes < 0 || !MemoryCanHold(rowBytes))
        return ReportError(kCodecError, kNotEnoughMemory);
    uint8_t* row = static_cast<uint8_t*>(std::malloc(size_t(rowBytes)));
    if (!row)
        return ReportError(kCodecError, kNotEnoughMemory);
    allZero = true;
    bool ok = true;
    // In file order, so the reads follow each other; the first opaque byte settles the answer.
    for (int i = 0; ok && allZero && i < m_header.height; ++i) {
        const int index = m_bottomUp ? m_header.height - 1 - i : i;
        ok = ReadFileRow(index, row, rowBytes);
        for (int64_t b = 3; ok && b < rowBytes; b += 4) {
            if (row[b] != 0) {
                allZero = false;
                break;
            }
        }
    }
    std::free(row);
    return ok;
}

// Reads the first count bytes of one image row as stored, without changing them. It seeks each
// time, so rows can be asked for in any order.
bool BmpDecoder::ReadFileRow(int index, uint8_t* bytes, int64_t count)
{
    const int64_t fileRow = FileRowBytes(m_header.width, m_header.bitsPerPixel);
    const int64_t line = m_bottomUp ? int64_t(m_header.height) - 1 - index : index;
    const int64_t skip = fileRow < 0 ? -1 : CheckedProduct(fileRow, line);
    if (skip < 0 || !m_file->SeekChecked(m_base + m_dataOffset + skip, IxaFile::kSeekStart))
        return ReportError(kCodecError, kFileSeekFailure);
    // The padding is not requested, so a file that lacks it after its last row still reads
    // completely.
    if (m_file->Read(bytes, uint32_t(count)) != uint32_t(count))
        return ReportError(kCodecError, kFileTruncated);
    return true;
}

// Delivers a row in the format Open chose. An index or row that does not fit returns false without
// a report, while read failures have been reported by the methods called here.
bool BmpDecoder::ReadRows(int index, PixelRow& row)
{
    if (!m_info || index < 0 || index >= m_header.height || !row.GetData())
        return false;
    const int width = m_header.width;
    // The packed size without padding; the caller's row must hold at least this much, as the bytes
    // are read straight into it.
    const int64_t count = PackedRowBytes(width, m_header.bitsPerPixel);
    if (count < 0 || row.GetByteCount() < count)
        return false;
    uint8_t* data = row.GetData();
    if (m_image) {
        // DecodeRunLength8 has stored the top row first, so the index needs no flipping; the
        // stride includes padding, the copy does not.
        std::memcpy(data, m_image + m_imageStride * index, size_t(count));
        return true;
    }
    if (!ReadFileRow(index, data, count))
        return false;

    if (m_header.bitsPerPixel == 32 && m_header.compression == kBitFields)
        return ApplyMasks(data, width);
    // The file packs its first pixel into the highest bits of a byte, the library into the lowest.
    const PixelFormat format = m_info->GetPixelFormat();
    // With 4 bits, the byte 0x12 holds pixel 1 and then pixel 2, and has to become 0x21.
    if (format.HasId(PixelLayoutIndex1) || format.HasId(PixelLayoutIndex4))
        ReversePixelOrderInBytes(data, size_t(count), m_header.bitsPerPixel, false);
    return true;
}

// Rearranges the row in place, choosing one action for the whole row from the masks. The four sets
// must stay the same as those in KnownMasks32.
bool BmpDecoder::ApplyMasks(uint8_t* bytes, int width)
{
    const uint32_t* m = m_masks;
    enum { kShift, kRotate, kKeep, kClearFourth } action;
    if (MasksAre(m, 0xFF000000u, 0xFF0000u, 0xFF00u, 0))
        action = kShift;
    else if (MasksAre(m, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu))
        action = kRotate;
    else if (MasksAre(m, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u))
        action = kKeep;
    else if (MasksAre(m, 0xFF0000u, 0xFF00u, 0xFFu, 0))
        action = kClearFourth;
    else
        return ReportError(kCodecError, kUnknownImageType);
    if (action == kKeep)
        return true;
    for (int x = 0; x < width; ++x, bytes += 4) {
        if (action == kClearFourth) {
            // These masks declare no alpha, so whatever the file left in the fourth byte is
            // removed.
            bytes[3] = 0;
            continue;
        }
        const uint32_t value = U32(bytes);
        // Red 0x11, green 0x22, blue 0x33 and a last byte 0x44 form 0x11223344. The shift gives
        // 0x00112233, stored as 33 22 11 00; the rotation gives 0x44112233, stored as 33 22 11 44
        // with the alpha kept.
        PutU32(bytes, action == kShift ? value >> 8 : value >> 8 | value << 24);
    }
    return true;
}

// Unpacks the codes into a full image with the top row first. Position (x, y) follows the codes, y
// counting stored lines from the bottom; both may leave the image, so each write is bounded by the
// width and the loop by the height. On failure the partly filled buffer remains until FreeBuffers.
bool BmpDecoder::DecodeRunLength8()
{
    const int64_t width = m_header.width;
    const int64_t height = m_header.height;
    const int64_t stride = FileRowBytes(width, 8);
    const int64_t total = stride < 0 ? -1 : CheckedProduct(stride, height);
    if (total < 0 || !MemoryCanHold(total))
        return ReportError(kCodecError, kNotEnoughMemory);
    // Cleared memory from the system: what the codes never reach reads as 0 and costs no pages until
    // it is touched, so a short file that claims a large image does not commit memory for it.
    m_image = static_cast<uint8_t*>(std::calloc(size_t(total), 1));
    if (!m_image)
        return ReportError(kCodecError, kNotEnoughMemory);
    m_imageStride = stride;

    ReadAhead input(m_file);
    int64_t x = 0;
    int64_t y = 0;
    uint8_t* line = m_image + stride * (height - 1);
    while (y < height) {
        uint8_t count, code;
        if (!input.ReadByte(count))
            return ReportError(kCodecError, kFileTruncated);
        if (count > 0) {
            uint8_t value;
            if (!input.ReadByte(value))
                return ReportError(kCodecError, kFileTruncated);
            // A run is cut at the right edge, not wrapped: with width 10, x 8 and count 5, columns
            // 8 and 9 are written and x becomes 13. Later runs on this line then write nothing.
            for (int64_t column = x, end = std::min(x + count, width); column < end; ++column)
                line[column] = value;
            // Advances by the full count, as the codes that follow are relative to the unclipped
            // position.
            x += count;
            continue;
        }
        // A zero count introduces an escape: 0 ends the line, 1 ends the image, 2 moves the
        // position, and larger values give the number of literal bytes that follow.
        if (!input.ReadByte(code))
            return ReportError(kCodecError, kFileTruncated);
        if (code == 0) {
            ++y;
            x = 0;
        } else if (code == 1) {
            // Ending early is allowed; rows not reached keep the 0 from calloc.
            return true;
        } else if (code == 2) {
            uint8_t delta[2];
            if (!input.Read(delta, 2))
                return ReportError(kCodecError, kFileTruncated);
            // Moves right and on to later lines without writing, so skipped pixels keep index 0.
            x += delta[0];
            y += delta[1];
        } else {
            // All literal bytes are consumed even past the right edge; stopping at the edge would
            // make the remaining pixels be read as codes.
            for (int i = 0; i < code; ++i, ++x) {
                uint8_t value;
                if (!input.ReadByte(value))
                    return ReportError(kCodecError, kFileTruncated);
                if (x < width)
                    line[x] = value;
            }
            // Literal runs occupy an even number of bytes: three values are followed by one filler
            // byte.
            if ((code & 1) && !input.Skip(1))
                return ReportError(kCodecError, kFileSeekFailure);
        }
        // y may have reached or passed the height, and then no row exists to point to; the loop
        // ends before line is used again.
        if (y < height)
            line = m_image + stride * (height - 1 - y);
    }
    return true;
}

// ---- BmpEncoder ------------------------------------------------------------------------------------

int BmpEncoder::GetAcceptedFormatCount() const
{
    return int(sizeof kBmpFormats / sizeof kBmpFormats[0]);
}

const PixelFormat* BmpEncoder::GetAcceptedFormats() const
{
    return kBmpFormats;
}

// Everything the header states is computed before the first byte is written, so no later step has
// to seek back. Refusing an oversized image also comes first, leaving the file untouched.
bool BmpEncoder::Begin()
{
    const int bits = m_info->GetBitsPerPixel();
    const int64_t width = m_info->GetWidth();
    const int64_t height = m_info->GetHeight();
    const uint32_t paletteCount = bits == 8 ? 256 : 0;
    const int64_t rowBytes = FileRowBytes(width, bits);
    const int64_t imageBytes = rowBytes < 0 ? -1 : CheckedProduct(rowBytes, height);
    // 14 + 40 = 54 bytes for colour images, or 54 + 4 * 256 = 1078 with the gray table.
    const int64_t dataOffset = kFileHeaderSize + kWindowsHeaderSize + 4 * int64_t(paletteCount);
    // Every size and offset of the format is a 32-bit field.
    if (imageBytes < 0 || dataOffset + imageBytes > int64_t(UINT32_MAX))
        return ReportError(kCodecError, kTooLargeForFormat);

    uint8_t header[kFileHeaderSize + kWindowsHeaderSize] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutU32(header + 2, uint32_t(dataOffset + imageBytes));
    PutU32(header + 10, uint32_t(dataOffset));
    PutU32(header + 14, kWindowsHeaderSize);
    PutU32(header + 18, uint32_t(width));
    // Written as a positive number, which declares the bottom row first; WriteRows must therefore
    // receive the last image row first.
    PutU32(header + 22, uint32_t(height));
    PutU16(header + 26, 1);
    PutU16(header + 28, uint32_t(bits));
    // The depth alone tells 32-bit alpha files from those without: no masks are written, and the
    // decoder here settles it by looking at the fourth bytes.
    PutU32(header + 30, kNone);
    PutU32(header + 34, uint32_t(imageBytes));
    PutU32(header + 38, PixelsPerMetre(m_info->GetXResolutionDpi()));
    PutU32(header + 42, PixelsPerMetre(m_info->GetYResolutionDpi()));
    PutU32(header + 46, paletteCount);
    if (!WriteBytes(header, sizeof header))
        return ReportError(kCodecError, kFileWriteError);
    if (paletteCount > 0) {
        uint8_t ramp[256 * 4];
        // Entry i is the gray (i, i, i), the pattern ReadPalette recognises, so a gray image comes
        // back as gray and not as indexed.
        for (uint32_t i = 0; i < 256; ++i) {
            ramp[4 * i] = ramp[4 * i + 1] = ramp[4 * i + 2] = uint8_t(i);
            ramp[4 * i + 3] = 0;
        }
        if (!WriteBytes(ramp, sizeof ramp))
            return ReportError(kCodecError, kFileWriteError);
    }
    return true;
}

// Appends one row at the current file position, in the order the rows arrive, with no seeking.
bool BmpEncoder::WriteRows(const PixelRow& row)
{
    const int bits = m_info->GetBitsPerPixel();
    const int64_t count = PackedRowBytes(m_info->GetWidth(), bits);
    const int64_t padded = FileRowBytes(m_info->GetWidth(), bits);
    if (count < 0 || padded < count || row.GetByteCount() < count)
        return ReportError(kCodecError, kFileWriteError);
    static const uint8_t kZeros[4] = {0, 0, 0, 0};
    // The filler brings the row to a multiple of four bytes, 0 to 3 of them: a 24-bit row of 5
    // pixels has 15 bytes and gets one. Without it every following row would be read from the
    // wrong place.
    if (!WriteBytes(row.GetData(), uint32_t(count)) || !WriteBytes(kZeros, uint32_t(padded - count)))
        return ReportError(kCodecError, kFileWriteError);
    return true;
}
