/*
 * Checks a PNG codec against outside tools instead of against itself: files made by netpbm and
 * ImageMagick go through the decoder, files made by the encoder go through pngtopam, pngfix,
 * ImageMagick and exiv2. Both sides are turned into one 16-bit RGBA image before pixels are
 * compared, so byte order and channel order drop out. A decode helper and an encode helper run the
 * codec's call sequences and hand back plain results, while small chunk helpers find, edit and
 * re-sign parts of a PNG held in a string. Errors and warnings are caught through the codec's
 * global hooks, so a recorder has to exist before the codec call it watches. The later tests feed
 * damaged or exaggerated files and look at the stage, the message and the memory asked for.
 */
#include "image/codecs/png_codec.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "../icc_test_profiles.h"
#include "codec_pixels.h"
#include "image/codec_hooks.h"
#include "image/codec_registry.h"
#include "image/encoder_settings.h"

namespace {

using fake::HookRecorder;
using testsupport::RunTool;

// ---- Pixels in one comparable form ------------------------------------------------------------------
// Both sides are brought to RGBA with 16-bit samples (gray spread to red, green and blue, opaque where
// there is no alpha), so a decoder's native rows compare with any tool's PNM or PAM output.

pam::Image NewCanonical(int width, int height)
{
    pam::Image image;
    image.width = width;
    image.height = height;
    image.depth = 4;
    image.maxval = 65535;
    image.tupleType = "RGB_ALPHA";
    // Eight bytes a pixel: four samples of two bytes. A 41 by 29 image takes 9512 bytes, zeroed,
    // so a pixel nobody writes is transparent black.
    image.samples.assign(size_t(width) * size_t(height) * 8, 0);
    return image;
}

// Stores a sample high byte first, the order of PNM and PAM samples with a maxval above 255. For x
// = 1, y = 0, c = 3 the index is (1 * 4 + 3) * 2 = 14, so bytes 14 and 15 are written. The row
// stride comes from image.width, which therefore has to be set beforehand.
void PutSample(pam::Image& image, int x, int y, int c, uint32_t value)
{
    const size_t index = ((size_t(y) * size_t(image.width) + size_t(x)) * 4 + size_t(c)) * 2;
    image.samples[index] = uint8_t(value >> 8);
    image.samples[index + 1] = uint8_t(value);
}

// The program's rows hold 16-bit samples low byte first, the opposite of the canonical image, so
// the two need separate readers.
uint32_t Le16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

// Samples of a pixel of one of the program's formats as gray or R, G, B (and alpha), 16 bits each.
std::vector<uint32_t> NativePixel(PixelFormat format, const uint8_t* row, int x)
{
    // The numeric format id decides how the row bytes are read; ids 7 to 9 are the packed gray
    // formats with several pixels to a byte.
    const int id = int(format.GetId());
    if (id >= 7 && id <= 9) {
        const int bits = format.GetBitsPerPixel();
        const int perByte = 8 / bits;
        const uint32_t mask = (1u << bits) - 1;
        // The leftmost pixel sits in the lowest bits, unlike in a PNG file, where it sits in the
        // highest. With 4 bits a pixel, x = 3 reads row[1] shifted right by 4.
        const uint32_t value = (row[x / perByte] >> ((x % perByte) * bits)) & mask;
        // The division is exact for each packed depth: the factor is 65535 for 1 bit, 21845 for 2
        // and 4369 for 4, so the largest value becomes 65535.
        return {value * (65535 / mask)};
    }
    // Multiplying by 257 repeats the byte in both halves (0xFF becomes 0xFFFF), which maps 0 to
    // 255 onto 0 to 65535 without rounding. Formats 20, 22, 25 and 27 store blue first, so their
    // offsets are swapped to return red first.
    switch (id) {
    case 10: return {row[x] * 257u};
    case 11: return {Le16(row + 2 * x)};
    case 12: return {row[2 * x] * 257u, row[2 * x + 1] * 257u};
    case 13: return {Le16(row + 4 * x), Le16(row + 4 * x + 2)};
    case 19: return {row[3 * x] * 257u, row[3 * x + 1] * 257u, row[3 * x + 2] * 257u};
    case 20: return {row[3 * x + 2] * 257u, row[3 * x + 1] * 257u, row[3 * x] * 257u};
    case 22:
        return {row[4 * x + 2] * 257u, row[4 * x + 1] * 257u, row[4 * x] * 257u, row[4 * x + 3] * 257u};
    case 24: return {Le16(row + 6 * x), Le16(row + 6 * x + 2), Le16(row + 6 * x + 4)};
    case 25: return {Le16(row + 6 * x + 4), Le16(row + 6 * x + 2), Le16(row + 6 * x)};
    case 27: return {Le16(row + 8 * x + 4), Le16(row + 8 * x + 2), Le16(row + 8 * x), Le16(row + 8 * x + 6)};
    default: return {};
    }
}

// The number of samples tells the kind of pixel: one is gray, two gray and alpha, three RGB, four
// RGBA. At least one is required, because samples[0] is read without a check.
void PutPixel(pam::Image& image, int x, int y, const std::vector<uint32_t>& samples)
{
    const bool gray = samples.size() <= 2;
    for (int c = 0; c < 3; ++c)
        PutSample(image, x, y, c, samples[gray ? 0 : size_t(c)]);
    const bool alpha = samples.size() == 2 || samples.size() == 4;
    PutSample(image, x, y, 3, alpha ? samples.back() : 65535);
}

// The height is the number of rows passed in, so a decode that broke off yields a shorter image
// and doesn't compare equal to the full one.
pam::Image CanonicalFromRows(PixelFormat format, int width, const std::vector<std::vector<uint8_t>>& rows)
{
    pam::Image image = NewCanonical(width, int(rows.size()));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < width; ++x)
            PutPixel(image, x, y, NativePixel(format, rows[size_t(y)].data(), x));
    return image;
}

pam::Image CanonicalFromPam(const pam::Image& source)
{
    pam::Image image = NewCanonical(source.width, source.height);
    // Integer division, exact for the maxvals used by the test images: 1, 3, 15, 255 and 65535.
    // For 255 the factor is 257, the same spreading NativePixel applies to 8-bit samples.
    const uint32_t scale = 65535 / uint32_t(source.maxval);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            std::vector<uint32_t> samples;
            for (int c = 0; c < source.depth; ++c)
                samples.push_back(source.Sample(x, y, c) * scale);
            PutPixel(image, x, y, samples);
        }
    }
    return image;
}

// Overwrites alpha and leaves the colours alone. It serves the case where an outside decoder
// applies a tRNS chunk that the codec's decoder doesn't.
void MakeOpaque(pam::Image& image)
{
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            PutSample(image, x, y, 3, 65535);
}

// ---- Running the decoder -------------------------------------------------------------------------

struct NativeDecode {
    // True once StartDecoding has succeeded. While it is false, info and rows keep their initial
    // empty state.
    bool started = false;
    // Stays false if decoding didn't start, and drops to false at the first row that fails, so it
    // alone is enough to tell a complete decode.
    bool allRows = false;
    qm::ImageInfo info;
    std::vector<std::vector<uint8_t>> rows;  // in the decoder's own format
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// Runs a whole decode on bytes in memory and gathers what the tests look at. The recorder comes
// first so that it is in place for messages raised while the decoder is opened or started.
NativeDecode DecodeNative(const std::string& bytes)
{
    HookRecorder hooks;
    NativeDecode result;
    PngCodec codec;
    fake::MemoryInput input(bytes);
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    // A null decoder counts as a decode that didn't start; the short circuit keeps StartDecoding
    // from being called on it.
    result.started = decoder && decoder->StartDecoding();
    if (result.started) {
        // Taken over into the result because the decoder is deleted before the caller sees
        // anything.
        result.info.Assign(*decoder->GetImageInfo());
        PixelRow row(result.info);
        result.allRows = true;
        for (int y = 0; y < result.info.GetHeight() && result.allRows; ++y) {
            result.allRows = decoder->ReadLine(row);
            // The single row buffer is reused for each line, so its bytes are copied out. The copy
            // happens even when ReadLine has just failed: a failure at row 10 leaves 11 entries,
            // the last one without valid content. Callers look at allRows before they trust the
            // pixels.
            result.rows.emplace_back(row.GetData(), row.GetData() + row.GetByteCount());
        }
    }
    // Deleted before the messages are collected, so anything reported during the teardown is
    // included too.
    DeleteDecoder(&decoder);
    result.errors = HookRecorder::Errors();
    result.warnings = HookRecorder::Warnings();
    return result;
}

// Valid for a decode that started; otherwise info names no usable format and there are no rows.
pam::Image DecodedCanonical(const NativeDecode& decoded)
{
    return CanonicalFromRows(decoded.info.GetPixelFormat(), decoded.info.GetWidth(), decoded.rows);
}

// Runs an outside tool with input on its standard input and converts the image it prints. On
// failure it records the tool's error, leaves image untouched and returns false, so callers wrap
// it in ASSERT_TRUE to stop the test there.
bool ToolCanonical(const std::vector<std::string>& argv, const std::string& input, pam::Image& image)
{
    pam::Image parsed;
    std::string error;
    if (!codecpixels::ToolImage(argv, parsed, error, input)) {
        ADD_FAILURE() << error;
        return false;
    }
    image = CanonicalFromPam(parsed);
    return true;
}

// ---- Test images ---------------------------------------------------------------------------------

constexpr int kWidth = 41;
// Both sides are odd and no multiple of 8. At 1 bit a pixel, 41 pixels fill five bytes and one bit
// of a sixth, and the 8 by 8 blocks of interlacing are cut off at the right and bottom edges, so
// partial bytes and partial passes get exercised.
constexpr int kHeight = 29;

// A varied image (more than 256 colours, so no encoder turns it into a palette) with maxval samples.
pam::Image Pattern(int depth, int maxval)
{
    pam::Image image;
    image.width = kWidth;
    image.height = kHeight;
    image.depth = depth;
    image.maxval = maxval;
    image.tupleType = depth == 1 ? "GRAYSCALE" : depth == 2 ? "GRAYSCALE_ALPHA" : depth == 3 ? "RGB" : "RGB_ALPHA";
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < depth; ++c) {
                const bool alpha = (depth == 2 && c == 1) || (depth == 4 && c == 3);
                // Alpha falls towards the bottom right but can't go below zero: at x = 40, y = 28
                // it is 65535 - 59108 - 520 = 5907. The colour sum may pass 65535 and is wrapped
                // in the next statement.
                const uint32_t raw = alpha ? uint32_t(65535 - y * 2111 - x * 13)
                                           : uint32_t(x * 1531 + y * 977 + c * 20011 + x * y * 37);
                // Sixteen-bit images take the wrapped value, others scale its high byte. At x = 1,
                // y = 0, c = 1 raw is 21542 and its high byte 84, which gives 84 for maxval 255
                // and 84 * 15 / 255 = 4 for maxval 15. With maxval 1 the division yields 1 only
                // where the high byte is 255, as at x = 38, y = 3, where raw is 65327.
                const uint32_t value = maxval == 65535 ? raw % 65536 : (raw >> 8) % 256 * uint32_t(maxval) / 255;
                // PNM and PAM want the high byte first once a sample needs two bytes.
                if (image.BytesPerSample() == 2) {
                    image.samples.push_back(uint8_t(value >> 8));
                    image.samples.push_back(uint8_t(value));
                } else {
                    image.samples.push_back(uint8_t(value));
                }
            }
        }
    }
    return image;
}

// Four flat colours, white among them: a palette image.
pam::Image FourColours()
{
    // White matters beyond variety: the tRNS palette cases ask the tools to make exactly this
    // colour transparent.
    static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {255, 255, 255}};
    pam::Image image;
    image.width = kWidth;
    image.height = kHeight;
    image.depth = 3;
    image.maxval = 255;
    image.tupleType = "RGB";
    // Draws blocks 5 pixels wide and 4 high whose colour moves along the diagonals. At x = 12, y =
    // 9 the index is (2 + 2) % 4 = 0, which is red.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                image.samples.push_back(colours[(x / 5 + y / 4) % 4][c]);
    return image;
}

// ---- PNG chunks ------------------------------------------------------------------------------------

uint32_t Crc32(const uint8_t* bytes, size_t length)
{
    // The checksum PNG uses for its chunks, computed bit by bit without a table. The start value
    // and the final inversion belong to the definition; without either, libpng would reject edited
    // chunks for their CRC.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        // After the byte is mixed in, each of the eight steps shifts right by one. The expression
        // 0 - (crc & 1) is all ones when the lowest bit is set and zero otherwise, so the
        // polynomial is applied exactly when a one is shifted out.
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The cast to uint8_t comes first because char may be signed: a byte 0xFF would otherwise widen to
// 0xFFFFFFFF and spoil the higher bits. Four bytes have to exist from at onwards.
uint32_t Be32(const std::string& bytes, size_t at)
{
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// Overwrites four existing bytes and doesn't grow the string. The value 3937 is stored as 00 00 0F
// 61.
void PutBe32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char(value >> (24 - 8 * i));
}

// One chunk as it lies in the file. Its type starts 4 bytes after offset, its data 8 bytes after,
// and its CRC follows the data.
struct Chunk {
    std::string type;
    size_t offset = 0;  // of its length field
    std::string data;
};

// Walks the chunks from byte 8, just past the signature. Twelve bytes of each chunk are length,
// type and CRC, so after an IHDR of 13 data bytes at 8 the next chunk starts at 33. CRCs aren't
// checked, which lets it work on files damaged on purpose, and a chunk that reaches beyond the end
// of the file stops the walk.
std::vector<Chunk> Chunks(const std::string& png)
{
    std::vector<Chunk> chunks;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = Be32(png, at);
        if (at + 12 + length > png.size())
            break;
        chunks.push_back({png.substr(at + 4, 4), at, png.substr(at + 8, length)});
        at += 12 + length;
    }
    return chunks;
}

// Keeps file order and repeated types, so a caller can count how often a chunk occurs.
std::vector<std::string> ChunkTypes(const std::string& png)
{
    std::vector<std::string> types;
    for (const Chunk& chunk : Chunks(png))
        types.push_back(chunk.type);
    return types;
}

// Offset of the first chunk of that type, or npos.
size_t FindChunk(const std::string& png, const char* type)
{
    // The offset returned is that of the length field. Tests therefore add 8 to reach the first
    // data byte, for example 8 + 8 = 16 for the bit depth in IHDR.
    for (const Chunk& chunk : Chunks(png))
        if (chunk.type == type)
            return chunk.offset;
    return std::string::npos;
}

// Recomputes the CRC over type and data but not the length field, hence offset + 4 and length + 4
// bytes. It has to run after the last edit of the chunk, and the length field must be right
// because it locates the CRC.
void FixCrc(std::string& png, size_t offset)
{
    const uint32_t length = Be32(png, offset);
    PutBe32(png, offset + 8 + length,
            Crc32(reinterpret_cast<const uint8_t*>(png.data()) + offset + 4, length + 4));
}

// A small PNG with new header values: width, height, depth, colour type and interlacing.
std::string WithHeader(std::string png, uint32_t width, uint32_t height, int depth, int colourType, int interlace)
{
    // Works on its own copy, so one good file can serve many cases. In IHDR the width is at data
    // byte 0, the height at 4, the depth at 8, the colour type at 9 and the interlace flag at 12;
    // the offsets below add 8 for length and type.
    const size_t ihdr = FindChunk(png, "IHDR");
    PutBe32(png, ihdr + 8, width);
    PutBe32(png, ihdr + 12, height);
    png[ihdr + 16] = char(depth);
    png[ihdr + 17] = char(colourType);
    png[ihdr + 20] = char(interlace);
    // With a matching CRC the decoder has to judge the header values themselves and can't refuse
    // the chunk as damaged.
    FixCrc(png, ihdr);
    return png;
}

std::string ReadFile(const std::string& path)
{
    return testsupport::ReadFileBytes(path);
}

// Returns the content of the first place that yields any bytes, or an empty string if none does;
// the test using it turns that into a failure with a message.
std::string PngTestFile()
{
    static const char* const places[] = {"/usr/share/doc/libpng-dev/examples/pngtest.png",
                                         "/usr/share/doc/libpng-tools/examples/pngtest.png",
                                         "/usr/share/doc/libpng16-16/examples/pngtest.png"};
    for (const char* place : places) {
        const std::string bytes = ReadFile(place);
        if (!bytes.empty())
            return bytes;
    }
    return std::string();
}

// ---- Encoding ---------------------------------------------------------------------------------------

// The rows of Pattern(...) in an encoder format, built from the canonical samples so both sides agree.
std::vector<std::vector<uint8_t>> NativeRows(PixelFormat format, const pam::Image& canonical)
{
    // The reverse of NativePixel for the nine formats the encoder accepts. Any other id leaves
    // count at zero and the rows filled with zeros, so only those nine make sense here.
    std::vector<std::vector<uint8_t>> rows;
    const int id = int(format.GetId());
    const size_t bytes = size_t(format.GetBytesPerPixel());
    for (int y = 0; y < canonical.height; ++y) {
        std::vector<uint8_t> row(size_t(canonical.width) * bytes);
        for (int x = 0; x < canonical.width; ++x) {
            uint32_t s[4];
            for (int c = 0; c < 4; ++c)
                s[c] = canonical.Sample(x, y, c);
            uint32_t order[4];
            int count = 0;
            // order lists the samples as they lie in memory: formats 20, 22, 25 and 27 put blue
            // first, the gray ones use red as gray, and alpha comes last where there is one.
            switch (id) {
            case 10: case 11: order[0] = s[0]; count = 1; break;
            case 12: case 13: order[0] = s[0]; order[1] = s[3]; count = 2; break;
            case 19: order[0] = s[0]; order[1] = s[1]; order[2] = s[2]; count = 3; break;
            case 20: case 25: order[0] = s[2]; order[1] = s[1]; order[2] = s[0]; count = 3; break;
            case 22: case 27: order[0] = s[2]; order[1] = s[1]; order[2] = s[0]; order[3] = s[3]; count = 4; break;
            }
            const bool wide = format.GetBitsPerChannel() == 16;
            for (int c = 0; c < count; ++c) {
                uint8_t* p = row.data() + size_t(x) * bytes + size_t(c) * (wide ? 2 : 1);
                if (wide) {
                    // Low byte first, as Le16 reads it back.
                    p[0] = uint8_t(order[c]);
                    p[1] = uint8_t(order[c] >> 8);
                } else {
                    // Cuts to the high byte and doesn't round: 0x12FF becomes 0x12. A canonical
                    // sample that came from 8 bits is v * 257, whose high byte is v again, so
                    // nothing is lost there.
                    p[0] = uint8_t(order[c] >> 8);
                }
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// The canonical samples a format can carry: gray formats keep red as gray, 8-bit ones the high byte,
// formats without alpha are opaque.
pam::Image Representable(PixelFormat format, const pam::Image& canonical)
{
    // Goes to the format and back, so the loss is the same as in the rows given to the encoder.
    // For an 8-bit format a sample of 0x1234 is stored as 0x12 and returns as 0x1212, and that is
    // what an outside decoder should show.
    return CanonicalFromRows(format, canonical.width, NativeRows(format, canonical));
}

struct EncodeOptions {
    // Used for both axes.
    double dpi = 96.0;
    // Raw ICC bytes; when empty, the image info gets no profile at all.
    std::string profile;
    std::string profileDescription;
};

// Writes rows to path through the encoder's whole call sequence: StartEncoding, one WriteLine per
// row, EndEncoding. Returns true only if the file opened and each of those steps succeeded. The
// file is handed to the encoder at StartEncoding and isn't touched here afterwards.
bool EncodeToFile(PixelFormat format, const std::vector<std::vector<uint8_t>>& rows, int width,
                  const std::string& path, const EncodeOptions& options = EncodeOptions())
{
    PngCodec codec;
    FormatEncoder* encoder = codec.CreateEncoder();
    wxIxaFile* file = new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeCreated);
    if (!file->IsOpened()) {
        file->Close();
        delete encoder;
        return false;
    }
    qm::ImageInfo info;
    info.Set(width, int(rows.size()), format, options.dpi, options.dpi);
    if (!options.profile.empty())
        info.SetIccProfile(options.profile.data(), uint32_t(options.profile.size()),
                           options.profileDescription.c_str());
    bool ok = encoder->StartEncoding(file, info, 1.0, 1.0);
    // Asked only after a successful start. The encoder has to keep the requested format, because
    // the rows below are laid out for it and aren't converted.
    EXPECT_TRUE(!ok || encoder->GetImageInfo()->GetPixelFormat().IsSameAs(format));
    for (size_t y = 0; ok && y < rows.size(); ++y) {
        // PixelRow gets a writable pointer, so it works on a copy and the caller's rows stay as
        // they were for later comparison.
        std::vector<uint8_t> copy = rows[y];
        PixelRow row(width, format, copy.data());
        ok = encoder->WriteLine(row);
    }
    // EndEncoding stands on the left of the && so that it runs even after a failed row; the other
    // way round, the short circuit would skip it and leave the encoding unfinished.
    ok = encoder->EndEncoding(true) && ok;
    delete encoder;
    return ok;
}

// ---- Decoding files of independent encoders --------------------------------------------------------

struct IndependentCase {
    // Shown by SCOPED_TRACE, so a failure in the loop says which encoder and variant it belongs
    // to.
    const char* name;
    std::vector<std::string> encoder;  // reads its input on standard input, writes the PNG on standard output
    enum Input { kGray1, kGray2, kGray4, kGray8, kGray16, kGrayAlpha8, kGrayAlpha16, kRgb8, kRgb16, kRgba8,
                 kRgba16, kFourColours } input;
    // A format id in the numbering that NativePixel switches on.
    int expectedFormat;
    // What the file's IHDR must say. The test checks it first, so a tool that ignored its
    // interlace option can't pass for an interlaced case.
    bool interlaced;
    bool opaqueDespiteTrns;  // a tRNS chunk the decoder leaves unused
};

// Gives the chosen picture as PAM, which can carry alpha, or as plain PNM, which can't and which
// pnmtopng is fed. The maxvals 1, 3 and 15 are what leads to 1, 2 and 4-bit gray files.
std::string InputBytes(IndependentCase::Input input, bool asPam)
{
    pam::Image image;
    switch (input) {
    case IndependentCase::kGray1: image = Pattern(1, 1); break;
    case IndependentCase::kGray2: image = Pattern(1, 3); break;
    case IndependentCase::kGray4: image = Pattern(1, 15); break;
    case IndependentCase::kGray8: image = Pattern(1, 255); break;
    case IndependentCase::kGray16: image = Pattern(1, 65535); break;
    case IndependentCase::kGrayAlpha8: image = Pattern(2, 255); break;
    case IndependentCase::kGrayAlpha16: image = Pattern(2, 65535); break;
    case IndependentCase::kRgb8: image = Pattern(3, 255); break;
    case IndependentCase::kRgb16: image = Pattern(3, 65535); break;
    case IndependentCase::kRgba8: image = Pattern(4, 255); break;
    case IndependentCase::kRgba16: image = Pattern(4, 65535); break;
    case IndependentCase::kFourColours: image = FourColours(); break;
    }
    return asPam ? pam::Format(image) : pam::FormatPnm(image);
}

TEST(PngDecoder, MatchesAnIndependentDecoderOnFilesOfIndependentEncoders)
{
    using C = IndependentCase;
    // The expected ids show the decoder's choices: RGB files come out blue first (20, or 25 with
    // 16 bits), a palette is expanded to 20, or to 22 if it has transparency, and gray below 8
    // bits stays packed. Gray with a tRNS chunk stays at 10, which is why that case alone sets the
    // last flag.
    const std::vector<IndependentCase> cases = {
        {"pnmtopng 1-bit gray", {"pnmtopng"}, C::kGray1, 7, false, false},
        {"pnmtopng 2-bit gray", {"pnmtopng"}, C::kGray2, 8, false, false},
        {"pnmtopng 4-bit gray", {"pnmtopng"}, C::kGray4, 9, false, false},
        {"pnmtopng 8-bit gray", {"pnmtopng"}, C::kGray8, 10, false, false},
        {"pnmtopng 16-bit gray", {"pnmtopng"}, C::kGray16, 11, false, false},
        {"pnmtopng gray with tRNS", {"pnmtopng", "-transparent=rgb:00/00/00"}, C::kGray8, 10, false, true},
        {"pnmtopng RGB", {"pnmtopng"}, C::kRgb8, 20, false, false},
        {"pnmtopng 16-bit RGB", {"pnmtopng"}, C::kRgb16, 25, false, false},
        {"pnmtopng interlaced RGB", {"pnmtopng", "-interlace"}, C::kRgb8, 20, true, false},
        {"pnmtopng palette with tRNS", {"pnmtopng", "-transparent=rgb:ff/ff/ff"}, C::kFourColours, 22, false, false},
        {"pamtopng gray+alpha", {"pamtopng"}, C::kGrayAlpha8, 12, false, false},
        {"pamtopng 16-bit gray+alpha", {"pamtopng"}, C::kGrayAlpha16, 13, false, false},
        {"pamtopng RGBA", {"pamtopng"}, C::kRgba8, 22, false, false},
        {"pamtopng 16-bit RGBA", {"pamtopng"}, C::kRgba16, 27, false, false},
        {"ImageMagick palette", {"convert", "pam:-", "PNG8:-"}, C::kFourColours, 20, false, false},
        {"ImageMagick interlaced palette with tRNS",
         {"convert", "pam:-", "-transparent", "white", "-interlace", "PNG", "PNG8:-"}, C::kFourColours, 22, true,
         false},
        {"ImageMagick gray+alpha", {"convert", "pam:-", "-define", "png:color-type=4", "PNG:-"}, C::kGrayAlpha8, 12,
         false, false},
        {"ImageMagick interlaced RGBA", {"convert", "pam:-", "-interlace", "PNG", "PNG32:-"}, C::kRgba8, 22, true,
         false},
        {"ImageMagick interlaced 16-bit RGBA", {"convert", "pam:-", "-interlace", "PNG", "PNG64:-"}, C::kRgba16, 27,
         true, false},
        {"ImageMagick interlaced 16-bit RGB", {"convert", "pam:-", "-interlace", "PNG", "PNG48:-"}, C::kRgb16, 25,
         true, false},
    };
    for (const IndependentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool pamInput = c.encoder[0] != "pnmtopng";
        const testsupport::ToolResult encoded = RunTool(c.encoder, InputBytes(c.input, pamInput));
        // A tool that fails ends the whole test, since the remaining steps would have no PNG to
        // work on.
        ASSERT_EQ(encoded.exitCode, 0);
        const std::string& png = encoded.out;
        ASSERT_EQ(png[FindChunk(png, "IHDR") + 20] != 0, c.interlaced);

        const NativeDecode decoded = DecodeNative(png);
        ASSERT_TRUE(decoded.started) << ::testing::PrintToString(decoded.errors);
        EXPECT_TRUE(decoded.allRows);
        // The streamed message is evaluated only when the check fails, so front() isn't called on
        // an empty list.
        EXPECT_TRUE(decoded.errors.empty()) << decoded.errors.front();
        EXPECT_EQ(int(decoded.info.GetPixelFormat().GetId()), c.expectedFormat);

        pam::Image expected;
        // The second opinion: pngtopam decodes the same bytes, and its PAM output includes alpha,
        // so transparency is compared along with the colours.
        ASSERT_TRUE(ToolCanonical({"pngtopam", "-alphapam"}, png, expected));
        if (c.opaqueDespiteTrns) {
            EXPECT_FALSE(decoded.info.GetPixelFormat().HasAlpha());
            // The tool turns the tRNS colour into alpha and the decoder under test keeps plain
            // gray, so alpha is evened out and the gray values still have to agree.
            MakeOpaque(expected);
        }
        EXPECT_TRUE(codecpixels::SamePixels(expected, DecodedCanonical(decoded)));
    }
}

TEST(PngDecoder, ReadsTheInterlacedRgbaReferenceFileOfLibpng)
{
    const std::string png = PngTestFile();
    ASSERT_FALSE(png.empty()) << "pngtest.png is not installed";
    ASSERT_NE(png[FindChunk(png, "IHDR") + 20], 0);  // interlaced
    const NativeDecode decoded = DecodeNative(png);
    ASSERT_TRUE(decoded.started);
    EXPECT_TRUE(decoded.allRows);
    EXPECT_TRUE(decoded.info.GetPixelFormat().HasId(22));
    // pngtopam scales this file to its 5 significant bits; ImageMagick keeps all 8.
    pam::Image expected;
    ASSERT_TRUE(ToolCanonical({"convert", "png:-", "pam:-"}, png, expected));
    EXPECT_TRUE(codecpixels::SamePixels(expected, DecodedCanonical(decoded)));
}

TEST(PngDecoder, InterlacedRowsComeInAnyOrderAndPlainRowsInFileOrder)
{
    // Both files hold the same picture, so the plain one, read top to bottom, can serve as the
    // reference for the rows of either.
    const testsupport::ToolResult interlaced =
        RunTool({"pnmtopng", "-interlace"}, pam::FormatPnm(Pattern(3, 255)));
    const testsupport::ToolResult plain = RunTool({"pnmtopng"}, pam::FormatPnm(Pattern(3, 255)));
    ASSERT_EQ(interlaced.exitCode, 0);
    ASSERT_EQ(plain.exitCode, 0);
    const NativeDecode reference = DecodeNative(plain.out);
    ASSERT_TRUE(reference.allRows);

    for (const std::string* png : {&interlaced.out, &plain.out}) {
        const bool isInterlaced = png == &interlaced.out;
        SCOPED_TRACE(isInterlaced ? "interlaced" : "plain");
        PngCodec codec;
        fake::MemoryInput input(*png);
        FormatDecoder* decoder = codec.OpenDecoder(input.get());
        ASSERT_TRUE(decoder->StartDecoding());
        PixelRow row(*decoder->GetImageInfo());
        for (int i = 0; i < kHeight; ++i) {
            // Asks from the bottom up: the first request is for row 28. The interlaced decoder has
            // to deliver row 28, the plain one delivers row 0, and the comparison below expects
            // exactly that difference.
            const int asked = kHeight - 1 - i;
            ASSERT_TRUE(decoder->ReadRows(asked, row));
            // A plain file hands out its next row whatever index is asked.
            const int expected = isInterlaced ? asked : i;
            EXPECT_TRUE(std::equal(row.GetData(), row.GetData() + row.GetByteCount(),
                                   reference.rows[size_t(expected)].begin()))
                << "row " << asked;
        }
        // Index 29 is one past the last row and has to be refused for both kinds of file.
        EXPECT_FALSE(decoder->ReadRows(kHeight, row));
        if (!isInterlaced) {
            EXPECT_FALSE(decoder->ReadRows(0, row));  // every row of the file was taken
        }
        DeleteDecoder(&decoder);
    }
}

TEST(PngDecoder, ResolutionComesFromPhysWhateverItsUnit)
{
    const std::string rows = pam::FormatPnm(Pattern(1, 255));
    const testsupport::ToolResult plain = RunTool({"pnmtopng"}, rows);
    ASSERT_EQ(plain.exitCode, 0);
    ASSERT_EQ(FindChunk(plain.out, "pHYs"), std::string::npos);

    testsupport::TempDir dir;
    const pam::Image canonical = CanonicalFromPam(Pattern(1, 255));
    EncodeOptions at300;
    at300.dpi = 300.0;
    // The codec's own encoder supplies the pHYs chunk, because the pnmtopng file was just found to
    // have none. 300 pixels per inch are stored as 11811 per metre.
    ASSERT_TRUE(EncodeToFile(PixelFormat(10), NativeRows(PixelFormat(10), canonical), kWidth, dir.File("300.png"),
                             at300));
    const std::string dpi300 = ReadFile(dir.File("300.png"));
    std::string unknownUnit = dpi300;
    const size_t phys = FindChunk(unknownUnit, "pHYs");
    ASSERT_NE(phys, std::string::npos);
    // The pHYs data are x at 8, y at 12 and the unit at 16, counted from the chunk's offset. x
    // keeps 11811 while y becomes 3937, so swapped axes would show.
    unknownUnit[phys + 16] = 0;  // unit field: unknown
    PutBe32(unknownUnit, phys + 12, 3937);  // y: 100 pixels per inch
    FixCrc(unknownUnit, phys);

    // The results are compared exactly, so the decoder has to round: 11811 * 0.0254 is 299.9994
    // and 3937 * 0.0254 is 99.9998. The last case shows that an unknown unit is read as if it were
    // per metre, and the first that 96 stands in when the chunk is absent.
    const struct {
        const char* name;
        const std::string* png;
        double x, y;
    } cases[] = {{"no pHYs", &plain.out, 96, 96}, {"11811 per metre", &dpi300, 300, 300},
                 {"unit 0", &unknownUnit, 300, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qm::ImageInfo info;
        fake::MemoryInput input(*c.png);
        PngCodec codec;
        FormatDecoder* decoder = codec.OpenDecoder(input.get());
        decoder->ResetImageInfo();
        // Opens for the information only; neither StartDecoding nor a row read is needed to learn
        // the resolution.
        ASSERT_TRUE(decoder->Open(FormatDecoder::kOpenInfo));
        EXPECT_EQ(decoder->GetImageInfo()->GetXResolution(), c.x);
        EXPECT_EQ(decoder->GetImageInfo()->GetYResolution(), c.y);
        EXPECT_EQ(decoder->GetImageInfo()->GetXResolutionUnit(), UnitPixelsPerInch);
        EXPECT_EQ(decoder->GetImageInfo()->GetYResolutionUnit(), UnitPixelsPerInch);
        DeleteDecoder(&decoder);
    }
}

// ---- Encoder -----------------------------------------------------------------------------------------

TEST(PngEncoder, EveryAcceptedFormatReadsBackEqualThroughAnIndependentDecoder)
{
    PngCodec codec;
    FormatEncoder* encoder = codec.CreateEncoder();
    // Asserted before the loop, which indexes the returned array up to 8.
    ASSERT_EQ(encoder->GetAcceptedFormatCount(), 9);
    const int acceptedIds[] = {10, 11, 12, 13, 19, 20, 22, 25, 27};
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(encoder->GetAcceptedFormats()[i].HasId(acceptedIds[i])) << i;
    EXPECT_TRUE(encoder->AcceptsAnySize());
    EXPECT_FALSE(encoder->IsBottomUp());
    delete encoder;

    // Starts from 16-bit RGBA, the richest form, so each format drops something different and
    // Representable works out what remains.
    const pam::Image source = CanonicalFromPam(Pattern(4, 65535));
    testsupport::TempDir dir;
    // colourType is a string whose first character is the IHDR value: 0 gray, 2 RGB, 4 gray with
    // alpha, 6 RGBA. Format 19 is red first when written but comes back as 20, since the file
    // doesn't record the order in memory and the decoder returns blue first.
    const struct {
        int format;
        int decodedFormat;  // what our decoder makes of the file
        const char* colourType;
    } cases[] = {{10, 10, "\x00"}, {11, 11, "\x00"}, {12, 12, "\x04"}, {13, 13, "\x04"}, {19, 20, "\x02"},
                 {20, 20, "\x02"}, {22, 22, "\x06"}, {25, 25, "\x02"}, {27, 27, "\x06"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const PixelFormat format(c.format);
        const std::string path = dir.File(std::to_string(c.format) + ".png");
        HookRecorder hooks;
        ASSERT_TRUE(EncodeToFile(format, NativeRows(format, source), kWidth, path));
        // Read here because DecodeNative further down sets up a recorder of its own.
        EXPECT_TRUE(HookRecorder::Errors().empty());
        const std::string png = ReadFile(path);
        const size_t ihdr = FindChunk(png, "IHDR");
        ASSERT_NE(ihdr, std::string::npos);
        EXPECT_EQ(int(uint8_t(png[ihdr + 16])), format.GetBitsPerChannel());
        EXPECT_EQ(png[ihdr + 17], c.colourType[0]);
        EXPECT_EQ(png[ihdr + 20], 0);  // never interlaced

        const pam::Image expected = Representable(format, source);
        pam::Image independent;
        ASSERT_TRUE(ToolCanonical({"pngtopam", "-alphapam"}, png, independent));
        EXPECT_TRUE(codecpixels::SamePixels(expected, independent));
        // pngfix checks the file's structure and compressed data, which a lenient decoder could
        // let pass.
        const testsupport::ToolResult fix = RunTool({"pngfix", path});
        EXPECT_EQ(fix.exitCode, 0) << fix.out;

        const NativeDecode ours = DecodeNative(png);
        ASSERT_TRUE(ours.allRows);
        EXPECT_TRUE(ours.info.GetPixelFormat().HasId(c.decodedFormat));
        EXPECT_TRUE(codecpixels::SamePixels(expected, DecodedCanonical(ours)));
    }
}

TEST(PngEncoder, WritesTheResolutionAsPixelsPerMetre)
{
    const pam::Image source = CanonicalFromPam(Pattern(3, 255));
    testsupport::TempDir dir;
    // The figures are dpi / 0.0254 rounded to the nearest integer: 300 gives 11811.02, 96 gives
    // 3779.53 and 72 gives 2834.65. The last two would come out one lower if the encoder cut off
    // the fraction.
    const struct {
        double dpi;
        uint32_t perMetre;
    } cases[] = {{300.0, 11811}, {96.0, 3780}, {72.0, 2835}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        EncodeOptions options;
        options.dpi = c.dpi;
        const std::string path = dir.File("phys.png");
        ASSERT_TRUE(EncodeToFile(PixelFormat(20), NativeRows(PixelFormat(20), source), kWidth, path, options));
        const std::string png = ReadFile(path);
        const size_t phys = FindChunk(png, "pHYs");
        ASSERT_NE(phys, std::string::npos);
        EXPECT_EQ(Be32(png, phys + 8), c.perMetre);
        EXPECT_EQ(Be32(png, phys + 12), c.perMetre);
        EXPECT_EQ(png[phys + 16], 1);  // metre
        // ImageMagick reads the same density back.
        const testsupport::ToolResult density = RunTool({"identify", "-units", "PixelsPerInch", "-format", "%x", path});
        // Stays 0 if the tool prints no number, so the comparison below fails in that case too.
        double read = 0.0;
        std::from_chars(density.out.data(), density.out.data() + density.out.size(), read);
        // Whole pixels per metre can't hold the dpi exactly: 3780 per metre is 96.012 pixels per
        // inch. The tolerance covers that rounding and little else.
        EXPECT_NEAR(read, c.dpi, 0.05) << density.out;
    }
}

TEST(PngEncoder, CompressionLevelComesFromTheSettingWithOneOutsideItsRange)
{
    const pam::Image source = CanonicalFromPam(Pattern(3, 255));
    testsupport::TempDir dir;
    // The zlib header of the image data records the level class: 0 for levels 0-1, 2 for 6, 3 for 7-9.
    const struct {
        // The values 12 and -3 lie outside the range and must behave like 1, not like the nearest
        // end of the range: 12 would otherwise show class 3.
        int setting;
        int levelClass;
        const char* pngfixName;
    } cases[] = {{12, 0, "supfast"}, {-3, 0, "supfast"}, {1, 0, "supfast"}, {6, 2, "default"}, {9, 3, "maximum"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // A global that the encoder reads, so it has to be set before the encoding begins.
        PngCompressionSetting = c.setting;
        const std::string path = dir.File("level.png");
        ASSERT_TRUE(EncodeToFile(PixelFormat(20), NativeRows(PixelFormat(20), source), kWidth, path));
        const std::string png = ReadFile(path);
        const size_t idat = FindChunk(png, "IDAT");
        ASSERT_NE(idat, std::string::npos);
        // The chunk's data start at 8 with the two-byte zlib header, and the top two bits of the
        // second byte hold the class: 0x9C >> 6 is 2.
        EXPECT_EQ(uint8_t(png[idat + 9]) >> 6, c.levelClass);
        const testsupport::ToolResult fix = RunTool({"pngfix", path});
        EXPECT_EQ(fix.exitCode, 0);
        EXPECT_NE(fix.out.find(c.pngfixName), std::string::npos) << fix.out;
    }
    // Puts the global back so that later tests in the same process don't inherit level 9.
    ResetEncoderSettings();
}

TEST(PngEncoder, ProfileTravelsAsIccpOnlyAndComesBackByteForByte)
{
    const std::string rgb = icctest::SrgbProfile();
    const std::string gray = icctest::GrayProfile();
    // A rendering intent libpng refuses: it drops the profile with a warning and writes the image.
    std::string badIntent = rgb;
    // The rendering intent is the big-endian number at byte 64 of an ICC header, and only 0 to 3
    // are defined. The size of the profile doesn't change, so the intent is the one thing wrong
    // with it.
    PutBe32(badIntent, 64, 0x10000);
    const pam::Image source = CanonicalFromPam(Pattern(4, 65535));
    testsupport::TempDir dir;
    const struct {
        const char* name;
        int format;
        const std::string* profile;
        // Whether an iCCP chunk must appear. When false, a warning is required instead, though the
        // encode itself still has to succeed without errors.
        bool written;
    } cases[] = {
        {"RGB profile", 20, &rgb, true},
        {"RGB profile on RGBA 16", 27, &rgb, true},
        {"gray profile", 11, &gray, true},
        {"gray profile on gray+alpha", 12, &gray, true},
        {"profile libpng refuses", 20, &badIntent, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelFormat format(c.format);
        EncodeOptions options;
        options.profile = *c.profile;
        options.profileDescription = "Magnora test profile";
        const std::string path = dir.File("icc.png");
        HookRecorder hooks;
        ASSERT_TRUE(EncodeToFile(format, NativeRows(format, source), kWidth, path, options));
        EXPECT_TRUE(HookRecorder::Errors().empty());
        // libpng's reason for leaving a profile out reaches the warning hook.
        EXPECT_EQ(HookRecorder::Warnings().empty(), c.written) << ::testing::PrintToString(HookRecorder::Warnings());
        const std::string png = ReadFile(path);
        const std::vector<std::string> types = ChunkTypes(png);
        // Beside a profile these chunks would describe the colours a second time, so none may be
        // written. The list of types is counted, which also catches a chunk that sits late in the
        // file.
        for (const char* absent : {"sRGB", "gAMA", "cHRM"})
            EXPECT_EQ(std::count(types.begin(), types.end(), absent), 0) << absent;
        const size_t iccp = FindChunk(png, "iCCP");
        ASSERT_EQ(iccp != std::string::npos, c.written);
        const NativeDecode ours = DecodeNative(png);
        ASSERT_TRUE(ours.allRows);
        // Without a profile there is no name or content to compare, so the case ends here.
        if (!c.written) {
            EXPECT_EQ(ours.info.GetIccProfile(), nullptr);
            continue;
        }
        // A copied description reads "ICC Profile", whatever the caller's profile was called.
        EXPECT_EQ(png.substr(iccp + 8, 12), std::string("ICC Profile") + '\0');
        // ImageMagick unpacks the chunk on its own.
        const testsupport::ToolResult extracted = RunTool({"convert", path, "icc:-"});
        EXPECT_EQ(extracted.exitCode, 0);
        EXPECT_TRUE(extracted.out == *c.profile) << extracted.out.size() << " bytes, expected " << c.profile->size();
        ASSERT_NE(ours.info.GetIccProfile(), nullptr);
        // Built with an explicit size because a profile contains zero bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ours.info.GetIccData()), ours.info.GetIccSize()),
                  *c.profile);
        EXPECT_STREQ(ours.info.GetIccDescription().c_str(), "ICC Profile");
    }
}

TEST(PngDecoder, TakesTheProfileAndItsNameFromTheIccpChunk)
{
    testsupport::TempDir dir;
    const std::string profile = icctest::SrgbProfile();
    // The converter takes the profile as a file name, while the picture arrives on its standard
    // input.
    testsupport::WriteFileBytes(dir.File("profile.icc"), profile);
    const testsupport::ToolResult png =
        RunTool({"convert", "pam:-", "-profile", dir.File("profile.icc"), "PNG24:-"}, pam::Format(Pattern(3, 255)));
    ASSERT_EQ(png.exitCode, 0);
    const size_t iccp = FindChunk(png.out, "iCCP");
    ASSERT_NE(iccp, std::string::npos);
    // An iCCP chunk begins with a name ended by a zero byte, followed by the compression method
    // and the packed profile. The name is cut out of the file itself, so the test doesn't depend
    // on what the tool calls it.
    const std::string keyword = png.out.substr(iccp + 8, png.out.find('\0', iccp + 8) - (iccp + 8));
    ASSERT_FALSE(keyword.empty());

    // The decoder's own description: a copy of it would be described as "ICC Profile".
    PngCodec codec;
    fake::MemoryInput input(png.out);
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    decoder->ResetImageInfo();
    ASSERT_TRUE(decoder->Open(FormatDecoder::kOpenInfo));
    // A reference into the decoder, so all checks on it come before DeleteDecoder.
    const qm::ImageInfo& info = *decoder->GetImageInfo();
    ASSERT_NE(info.GetIccProfile(), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.GetIccData()), info.GetIccSize()), profile);
    EXPECT_STREQ(info.GetIccDescription().c_str(), keyword.c_str());
    DeleteDecoder(&decoder);
}

// The retry handler is a plain function with nowhere to keep state, so the questions go into this
// shared list. It outlives a test and has to be cleared before use.
std::vector<std::string>& RetryQuestions()
{
    static std::vector<std::string> questions;
    return questions;
}

// Notes the question and declines, which makes the encoder give up instead of trying the write
// again.
bool AnswerNo(const char* text)
{
    RetryQuestions().push_back(text);
    return false;
}

TEST(PngEncoder, AWriteThatFailsAfterTheRetryQuestionIsReported)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("readonly.png");
    // The file has to exist already, since it is opened for reading below and not created.
    testsupport::WriteFileBytes(path, "x");
    HookRecorder hooks;
    RetryQuestions().clear();
    CodecWriteRetryHandler = AnswerNo;
    PngCodec codec;
    FormatEncoder* encoder = codec.CreateEncoder();
    // Opened for reading only: every write comes up short.
    wxIxaFile* file = new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeRead);
    ASSERT_TRUE(file->IsOpened());
    qm::ImageInfo info;
    info.Set(kWidth, kHeight, PixelFormat(20), 96, 96);
    EXPECT_FALSE(encoder->StartEncoding(file, info, 1.0, 1.0));
    // EndEncoding is called even though the start failed, and has to report failure as well. The
    // lists below must still hold one entry each: the user is asked once and told once.
    EXPECT_FALSE(encoder->EndEncoding(true));
    delete encoder;
    EXPECT_EQ(RetryQuestions(), std::vector<std::string>{"File write error (disk full?)"});
    EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{"File write error (disk full?)"});
}

// ---- Damaged and hostile files ----------------------------------------------------------------------

TEST(PngDecoder, DamagedAndHostileFilesFailWithAMessage)
{
    const testsupport::ToolResult small = RunTool({"pnmtopng"}, pam::FormatPnm(Pattern(3, 255)));
    const testsupport::ToolResult smallInterlaced =
        RunTool({"pnmtopng", "-interlace"}, pam::FormatPnm(Pattern(3, 255)));
    ASSERT_EQ(small.exitCode, 0);
    ASSERT_EQ(smallInterlaced.exitCode, 0);
    const std::string& good = small.out;
    const size_t idat = FindChunk(good, "IDAT");
    const size_t ihdr = FindChunk(good, "IHDR");

    std::string badHeaderCrc = good;
    // IHDR has 13 data bytes, so this is the first byte of its CRC. XOR with a value other than
    // zero is certain to change it.
    badHeaderCrc[ihdr + 8 + 13] ^= 0x55;
    std::string badDataCrc = good;
    // Changes the fourth data byte and leaves the CRC alone, so the header still reads well and
    // the fault turns up only while rows are decoded.
    badDataCrc[idat + 8 + 3] ^= 0x55;
    std::string lostData = good;
    lostData.erase(idat, 12 + Be32(good, idat));  // no image data at all

    // Where the failure has to show: kAtStart means StartDecoding refuses the file, kInRows means
    // it starts and a later row fails.
    enum Stage { kAtStart, kInRows };
    // A side of 1000000 gets through in the huge plain image and 1000001 doesn't, which pins the
    // limit. That plain image starts because its rows come one by one, but a row needs 1000000
    // bytes and the picture unpacks to 29 * (1 + 41 * 3) = 3596. Interlaced rows are complete only
    // after the last pass, so the size counts at the start: 1000000 * 1000000 * 8 bytes is 8
    // terabytes.
    const struct {
        const char* name;
        std::string bytes;
        Stage stage;
        const char* message;  // null: libpng's own text, whatever it is
    } cases[] = {
        {"shorter than the signature", good.substr(0, 5), kAtStart, "File truncated"},
        {"not a PNG", "GIF89a: not a PNG file", kAtStart, "Unknown header"},
        {"cut inside the header", good.substr(0, 20), kAtStart, "Read Error"},
        {"header CRC wrong", badHeaderCrc, kAtStart, nullptr},
        {"width beyond the format", WithHeader(good, 0x80000000u, 10, 8, 2, 0), kAtStart, nullptr},
        {"width beyond the largest side read", WithHeader(good, 1000001, 10, 8, 2, 0), kAtStart, nullptr},
        {"zero height", WithHeader(good, 10, 0, 8, 2, 0), kAtStart, nullptr},
        {"RGB of 4 bits", WithHeader(good, kWidth, kHeight, 4, 2, 0), kAtStart, nullptr},
        {"unknown colour type", WithHeader(good, kWidth, kHeight, 8, 5, 0), kAtStart, nullptr},
        {"interlaced image beyond memory", WithHeader(smallInterlaced.out, 1000000, 1000000, 16, 6, 1), kAtStart,
         "Not enough memory for the image"},
        // 800 MB would fit in memory, but no file of a few hundred bytes unpacks to it.
        {"interlaced image beyond what its file holds", WithHeader(smallInterlaced.out, 10000, 10000, 16, 6, 1),
         kAtStart, "File truncated"},
        {"huge plain image from a few bytes", WithHeader(good, 1000000, 1000000, 8, 0, 0), kInRows, nullptr},
        {"cut inside the image data", good.substr(0, idat + 8 + Be32(good, idat) / 2), kInRows, "Read Error"},
        {"image data CRC wrong", badDataCrc, kInRows, nullptr},
        {"image data missing", lostData, kAtStart, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Probing stays silent whatever it meets.
            HookRecorder hooks;
            fake::MemoryInput input(c.bytes);
            PngCodec codec;
            FormatDecoder* decoder = codec.OpenDecoder(input.get());
            // The answer is ignored, since either one may be right for a damaged file. What counts
            // is that the read position is back at 0 and no error was raised.
            decoder->Probe();
            EXPECT_EQ(input.get()->Tell(), 0);
            delete decoder;
            EXPECT_TRUE(HookRecorder::Errors().empty());
        }
        const NativeDecode decoded = DecodeNative(c.bytes);
        EXPECT_EQ(decoded.started, c.stage == kInRows);
        EXPECT_FALSE(decoded.allRows);
        // Exactly one message: a failure must not be silent, nor be reported again on the way out.
        // The assertion also guards the access to errors[0] below.
        ASSERT_EQ(decoded.errors.size(), 1u);
        if (c.message)
            EXPECT_EQ(decoded.errors[0], c.message);
        else
            EXPECT_FALSE(decoded.errors[0].empty());
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Part of the sanitizer's runtime, declared here by hand and linked only in builds that have it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));
#endif

// The largest block the process asked the heap for while recording (the sanitizer's allocator hooks;
// installed once, they stay for the process).
std::atomic<bool> RecordingBlocks{false};
// Both are atomic because the allocation hook runs in whichever thread allocates.
std::atomic<size_t> LargestBlock{0};

// A text chunk whose header claims two gigabytes, in a file of a few hundred bytes: libpng only warns
// that the chunk passes its limit and then asks for a buffer of the claimed length. The decoder's
// allocator refuses what the file cannot hold, so the read fails at the end of the file without the
// process ever reserving the claim.
TEST(PngDecoder, AChunkClaimingMoreThanItsFileHoldsIsNeverReserved)
{
#if defined(__SANITIZE_ADDRESS__)
    // A static initialiser runs once, so repeating the test in one process doesn't install the
    // hooks again. The lambdas capture nothing, which is what lets them convert to plain function
    // pointers.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(
        [](const volatile void*, size_t size) {
            // Runs inside the allocator, so it must not allocate anything itself; it only reads
            // and sets the two atomics.
            if (RecordingBlocks.load(std::memory_order_relaxed) && size > LargestBlock.load())
                LargestBlock = size;
        },
        [](const volatile void*) {});
    ASSERT_TRUE(installed);
#else
    // Leaves the test at this point, so without the hooks nothing below runs.
    GTEST_SKIP() << "needs the sanitizer build's allocator hooks";
#endif
    const testsupport::ToolResult small = RunTool({"pnmtopng"}, pam::FormatPnm(Pattern(3, 255)));
    ASSERT_EQ(small.exitCode, 0);
    std::string hostile = small.out;
    std::string claim(4, '\0');
    // About 1.9 GiB, still below the 2^31 - 1 that PNG allows as a chunk length, so the length
    // can't be refused as malformed and has to be dealt with as a claim.
    PutBe32(claim, 0, 2030043222u);
    claim += "zTXtRaw profile type exif";
    // Inserted straight after IHDR, which takes 12 + 13 bytes. The remaining chunks of the file
    // then count as this chunk's data and end long before the claimed length.
    hostile.insert(FindChunk(hostile, "IHDR") + 12 + 13, claim);

    LargestBlock = 0;
    // Recording covers the decode alone, so running the tool and building the file don't count
    // towards the largest block.
    RecordingBlocks = true;
    const NativeDecode decoded = DecodeNative(hostile);
    RecordingBlocks = false;
    EXPECT_FALSE(decoded.started);
    EXPECT_EQ(decoded.errors, std::vector<std::string>{"Read Error"});
    // 64 MiB leaves room for ordinary working buffers and is still far below the claim.
    EXPECT_LT(LargestBlock.load(), size_t(64) << 20);
}

// What the process writes on standard error while it lives: the descriptor goes to a temporary file
// and comes back on Finish.
class StandardErrorCapture {
public:
    StandardErrorCapture() : m_file(std::tmpfile())
    {
        // Flushed before the switch so that text already buffered goes to the real standard error
        // and not into the capture.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        // Redirects only if both the temporary file and the saved descriptor exist; otherwise
        // standard error stays where it is, as there would be no way back.
        if (m_file && m_saved >= 0)
            ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    // Brings standard error back when an assertion leaves the test before Finish was called.
    ~StandardErrorCapture() { Finish(); }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    // Restores standard error and returns what was captured. m_file being null marks the work as
    // done, so a second call, such as the one from the destructor, just returns the same text.
    std::string Finish()
    {
        if (!m_file)
            return m_text;
        // Text still in the buffer has to reach the temporary file while the descriptor points
        // there.
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
        // The redirected descriptor shares its position with m_file and stands at the end after
        // the writes, so reading has to go back to the start first.
        std::rewind(m_file);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0;)
            m_text.append(buffer, n);
        std::fclose(m_file);
        m_file = nullptr;
        return m_text;
    }

private:
    std::FILE* m_file;
    // The original standard error while it is redirected; negative if it couldn't be duplicated.
    int m_saved = -1;
    std::string m_text;
};

// libpng's own warnings reach the codec's warning hook and never standard error: a damaged ancillary
// chunk is skipped with libpng's warning. The shipped sample carries one of the old sRGB profiles libpng
// knows and would warn about on every read and write: it raises nothing and travels on byte for byte.
TEST(PngCodec, LibraryWarningsReachTheWarningHookInsteadOfStandardError)
{
    testsupport::TempDir dir;
    const pam::Image canonical = CanonicalFromPam(Pattern(3, 255));
    EncodeOptions at300;
    at300.dpi = 300.0;
    ASSERT_TRUE(EncodeToFile(PixelFormat(20), NativeRows(PixelFormat(20), canonical), kWidth, dir.File("300.png"),
                             at300));
    const std::string intact = ReadFile(dir.File("300.png"));
    std::string badPhysCrc = intact;
    const size_t phys = FindChunk(badPhysCrc, "pHYs");
    ASSERT_NE(phys, std::string::npos);
    // This is the high byte of x. With the CRC no longer matching, libpng drops the chunk, so the
    // resolution expected below is the default 96 and not 300.
    badPhysCrc[phys + 8] ^= 0x10;  // the x resolution changes, its CRC stays
    const std::string sample = ReadFile(std::string(MAGNORA_SAMPLES_DIR) + "/astronaut.png");
    ASSERT_FALSE(sample.empty());
    ASSERT_NE(FindChunk(sample, "iCCP"), std::string::npos);

    const struct {
        const char* name;
        const std::string* png;
        const char* warning;  // part of the one warning expected; null: none
        double dpi;
    } cases[] = {
        {"pHYs with a wrong CRC", &badPhysCrc, "pHYs: CRC error", 96},
        {"intact pHYs", &intact, nullptr, 300},
        {"the shipped sample", &sample, nullptr, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandardErrorCapture standardError;
        const NativeDecode decoded = DecodeNative(*c.png);
        // Ended before the checks, so whatever they print isn't captured.
        const std::string printed = standardError.Finish();
        ASSERT_TRUE(decoded.allRows);
        EXPECT_TRUE(decoded.errors.empty()) << ::testing::PrintToString(decoded.errors);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(decoded.info.GetXResolution(), c.dpi);
        if (c.warning) {
            EXPECT_EQ(decoded.warnings.size(), 1u) << ::testing::PrintToString(decoded.warnings);
            for (const std::string& warning : decoded.warnings)
                EXPECT_NE(warning.find(c.warning), std::string::npos) << warning;
            // The damaged chunk costs nothing but itself.
            EXPECT_TRUE(DecodedCanonical(decoded).samples == DecodedCanonical(DecodeNative(intact)).samples);
        } else {
            EXPECT_TRUE(decoded.warnings.empty()) << ::testing::PrintToString(decoded.warnings);
        }
    }

    // The sample written again with its profile: no warning, and ImageMagick finds the same profile.
    const NativeDecode decoded = DecodeNative(sample);
    ASSERT_TRUE(decoded.allRows);
    const PixelFormat format = decoded.info.GetPixelFormat();
    EncodeOptions withProfile;
    withProfile.profile.assign(reinterpret_cast<const char*>(decoded.info.GetIccData()), decoded.info.GetIccSize());
    // An empty profile would make EncodeToFile write none, and the silence checked below would
    // prove nothing.
    ASSERT_FALSE(withProfile.profile.empty());
    const std::string path = dir.File("sample.png");
    StandardErrorCapture standardError;
    HookRecorder hooks;
    // The decoded rows go straight back in, in the decoder's own format, so no conversion stands
    // between reading and writing.
    ASSERT_TRUE(EncodeToFile(format, decoded.rows, decoded.info.GetWidth(), path, withProfile));
    EXPECT_EQ(standardError.Finish(), "");
    EXPECT_TRUE(HookRecorder::Warnings().empty()) << ::testing::PrintToString(HookRecorder::Warnings());
    EXPECT_TRUE(HookRecorder::Errors().empty());
    ASSERT_TOOLS("exiv2");
    // ImageMagick leaves this profile out on reading, so exiv2 unpacks the chunks.
    const testsupport::ToolResult theirs =
        RunTool({"exiv2", "-pC", std::string(MAGNORA_SAMPLES_DIR) + "/astronaut.png"});
    const testsupport::ToolResult ours = RunTool({"exiv2", "-pC", path});
    ASSERT_EQ(theirs.exitCode, 0);
    // Two comparisons close the circle: the decoder's profile against exiv2's reading of the
    // sample, then exiv2's reading of the new file against that of the sample.
    EXPECT_TRUE(theirs.out == withProfile.profile) << "the decoder's profile differs from exiv2's";
    EXPECT_TRUE(ours.out == theirs.out) << ours.out.size() << " bytes, expected " << theirs.out.size();
}

TEST(PngCodec, IsFoundByContentAndByExtension)
{
    fake::ScopedRegistry registry;
    RegisterImageCodecs();
    // Upper case and the second of the two extensions at once: the lookup has to ignore case and
    // search the whole list "png;ping".
    const FormatCodec* byExtension = FindCodecByExtension("PING");
    ASSERT_NE(byExtension, nullptr);
    EXPECT_STREQ(byExtension->GetName().c_str(), "PNG - Portable Network Graphics");
    EXPECT_STREQ(byExtension->GetExtension().c_str(), "png;ping");
    EXPECT_FALSE(byExtension->IsInternal());
    EXPECT_TRUE(byExtension->CanRead());
    EXPECT_TRUE(byExtension->CanWrite());

    const testsupport::ToolResult png = RunTool({"pnmtopng"}, pam::FormatPnm(Pattern(3, 255)));
    ASSERT_EQ(png.exitCode, 0);
    fake::MemoryInput input(png.out);
    // Looking at the content must lead to the same codec object as the extension did, and leave
    // the input at 0 so that ReadImageInfo can read it from the start.
    EXPECT_EQ(FindCodecForFile(input.get()), byExtension);
    EXPECT_EQ(input.get()->Tell(), 0);
    qm::ImageInfo info;
    EXPECT_TRUE(ReadImageInfo(input.get(), info, FormatDecoder::kOpenMetadata, nullptr));
    EXPECT_EQ(info.GetWidth(), kWidth);
    EXPECT_EQ(info.GetHeight(), kHeight);
    EXPECT_TRUE(info.GetPixelFormat().HasId(20));
    EXPECT_EQ(info.GetMetadata(), nullptr);  // PNG files carry none here
}

}  // namespace
