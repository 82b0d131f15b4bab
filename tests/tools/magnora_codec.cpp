// magnora-codec: the image library's codecs on the command line, so tests (and people) can compare
// them with independent tools.
//   magnora-codec info FILE                      description of the file, one "key: value" per line
//   magnora-codec decode FILE OUT.pam            decoded pixels as PAM
//   magnora-codec encode IN.pam OUT.ext [key=value ...]
//                                                encodes with the codec of the extension; keys are the
//                                                encoder settings ("JPEG/Quality=90", "TIFF/Compression=lzw")
// Exit status 0 on success, 1 when reading, decoding or encoding fails, 2 for a usage error; every
// failure prints a message on standard error. Outputs go through a temporary file beside the target.

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/string.h>

#include "foundation/byte_streams.h"
#include "foundation/disk_file.h"
#include "image/codec_hooks.h"
#include "image/codec_registry.h"
#include "image/codecs/ixa_image_codec.h"
#include "image/encoder_settings.h"
#include "image/icc_profile.h"
#include "image/metadata.h"
#include "image/registry_decoding.h"
#include "support/pam_image.h"

namespace {

// Ends at "settings:" without a line break because Usage appends the setting names to that same
// line.
const char kUsage[] =
    "usage: magnora-codec info FILE\n"
    "       magnora-codec decode FILE OUT.pam\n"
    "       magnora-codec encode IN.pam OUT.ext [setting=value ...]\n"
    "settings:";

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// Hands the code back, so a command can report a failure and leave with its exit status in one
// return statement.
int Fail(int code, const std::string& message)
{
    std::fprintf(stderr, "magnora-codec: %s\n", message.c_str());
    return code;
}

// main installs this and PrintCodecWarning as the library's handlers. The word after the program
// name tells a codec's own message from the closing one that Fail prints.
void PrintCodecError(const char* text)
{
    std::fprintf(stderr, "magnora-codec: error: %s\n", text);
}

void PrintCodecWarning(const char* text)
{
    std::fprintf(stderr, "magnora-codec: warning: %s\n", text);
}

// std::to_chars gives the shortest text that reads back as the same double and ignores the locale,
// so 300.0 prints as "300" and 0.1 as "0.1". It writes no terminating zero, hence the string is
// built up to result.ptr.
std::string NumberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Every unit other than UnitPixelsPerCm is printed as pixels/inch.
const char* UnitText(SizeUnit unit)
{
    return unit == UnitPixelsPerCm ? "pixels/cm" : "pixels/inch";
}

// ---- Pixel layouts shared with PAM -----------------------------------------------------------------

struct PamLayout {
    // Id that PixelFormat is constructed from; 0 marks a layout that cannot be encoded.
    int formatId;
    const char* tupleType;
    // Samples per pixel, 1 to 4 in a usable layout.
    int depth;
    // 1 or 2; a pixel takes depth * bytesPerSample bytes, with no padding between pixels.
    int bytesPerSample;
};

// The PAM form a decoded format is written in: gray, gray with alpha, RGB or RGB with alpha at 8 or
// 16 bits as decoded; paletted images as 8-bit RGB, CMYK as 8-bit RGB (the library's ink preview),
// Lab, float and anything else as RGB of their depth.
PamLayout LayoutForDecoded(PixelFormat format)
{
    // Paletted images are kept out here, so they reach the 8-bit RGB layout whatever their channel
    // depth says.
    const bool wide = format.GetBitsPerChannel() > 8 && !format.IsPaletted();
    switch (format.GetColourModel(true)) {
    case ColourModelGray:
        return wide ? PamLayout{11, "GRAYSCALE", 1, 2} : PamLayout{10, "GRAYSCALE", 1, 1};
    case ColourModelGrayAlpha:
        return wide ? PamLayout{13, "GRAYSCALE_ALPHA", 2, 2} : PamLayout{12, "GRAYSCALE_ALPHA", 2, 1};
    case ColourModelRgbAlpha:
        return wide ? PamLayout{27, "RGB_ALPHA", 4, 2} : PamLayout{22, "RGB_ALPHA", 4, 1};
    // The one model that ignores wide: CMYK of more than 8 bits per channel is also written with
    // one byte per sample.
    case ColourModelCmyk:
        return PamLayout{19, "RGB", 3, 1};
    default:
        return wide ? PamLayout{24, "RGB", 3, 2} : PamLayout{19, "RGB", 3, 1};
    }
}

// The format a PAM image is handed to encoders in, or a layout with id 0.
PamLayout LayoutForPam(const pam::Image& image)
{
    // PAM stores a sample in two bytes as soon as maxval exceeds 255.
    const bool wide = image.maxval > 255;
    const std::string& type = image.tupleType;
    if (type == "GRAYSCALE")
        return wide ? PamLayout{11, "GRAYSCALE", 1, 2} : PamLayout{10, "GRAYSCALE", 1, 1};
    if (type == "GRAYSCALE_ALPHA")
        return wide ? PamLayout{13, "GRAYSCALE_ALPHA", 2, 2} : PamLayout{12, "GRAYSCALE_ALPHA", 2, 1};
    if (type == "RGB")
        return wide ? PamLayout{24, "RGB", 3, 2} : PamLayout{19, "RGB", 3, 1};
    if (type == "RGB_ALPHA")
        return wide ? PamLayout{27, "RGB_ALPHA", 4, 2} : PamLayout{22, "RGB_ALPHA", 4, 1};
    // Any other tuple type, BLACKANDWHITE for instance, ends here, and Encode turns the id 0 into
    // an error.
    return PamLayout{0, "", 0, 0};
}

// Sample c of a pixel in the library's layout sits at this position among the pixel's samples: the
// ARGB layouts keep blue first, PAM keeps red first.
int LibrarySampleIndex(const PamLayout& layout, int c)
{
    // Red (0) maps to 2, green (1) to itself and blue (2) to 0, while alpha (3) stays last. The
    // mapping is its own inverse, so both row functions use it unchanged. Layouts of 1 to 3
    // samples are not reordered.
    if (layout.depth == 4 && c < 3)
        return 2 - c;
    return c;
}

// Library row (little-endian samples) to PAM row (big-endian samples), and back.
void RowToPam(const PamLayout& layout, const uint8_t* row, int width, uint8_t* out)
{
    // The output is filled strictly in sequence and only the read position jumps. For 16-bit
    // RGB_ALPHA, the red of pixel 1 is at (1 * 4 + 2) * 2 = 12, so byte 13 (high) goes out before
    // byte 12 (low).
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < layout.depth; ++c) {
            const int from = (x * layout.depth + LibrarySampleIndex(layout, c)) * layout.bytesPerSample;
            if (layout.bytesPerSample == 1) {
                *out++ = row[from];
            } else {
                *out++ = row[from + 1];
                *out++ = row[from];
            }
        }
    }
}

// Exact mirror of RowToPam: here the input is read in sequence and the write position jumps. A
// change to the sample or byte order in one has to be made in the other too.
void RowFromPam(const PamLayout& layout, const uint8_t* in, int width, uint8_t* row)
{
    for (int x = 0; x < width; ++x) {
        for (int c = 0; c < layout.depth; ++c) {
            const int to = (x * layout.depth + LibrarySampleIndex(layout, c)) * layout.bytesPerSample;
            if (layout.bytesPerSample == 1) {
                row[to] = *in++;
            } else {
                row[to + 1] = *in++;
                row[to] = *in++;
            }
        }
    }
}

// ---- Commands --------------------------------------------------------------------------------------

int Info(const std::string& path)
{
    DiskFileReader input(path);
    if (!input.Get())
        return Fail(kExitFailed, "cannot open " + path);
    // Looked up separately from ReadImageInfo, both for the codec's name and to tell an
    // unrecognised file from a recognised one that cannot be read.
    const FormatCodec* codec = FindCodecForFile(input.Get());
    if (!codec)
        return Fail(kExitFailed, path + ": no codec recognises this file");
    qm::ImageInfo info;
    if (!ReadImageInfo(input.Get(), info, FormatDecoder::kOpenMetadata, nullptr))
        return Fail(kExitFailed, path + ": cannot read the image description");

    const PixelFormat format = info.GetPixelFormat();
    const qmMetadata* metadata = info.GetMetadata();
    std::printf("codec: %s\n", codec->GetName().c_str());
    std::printf("width: %d\n", info.GetWidth());
    std::printf("height: %d\n", info.GetHeight());
    std::printf("pixel-format-id: %u\n", format.GetId());
    std::printf("pixel-format: %s\n", format.GetName(true).c_str());
    std::printf("x-resolution: %s %s\n", NumberText(info.GetXResolution()).c_str(),
                UnitText(info.GetXResolutionUnit()));
    std::printf("y-resolution: %s %s\n", NumberText(info.GetYResolution()).c_str(),
                UnitText(info.GetYResolutionUnit()));
    std::printf("icc-profile: %u\n", info.GetIccSize());
    // The metadata pointer may be null, in which case all three lines say "no".
    std::printf("exif: %s\n", metadata && metadata->HasExif() ? "yes" : "no");
    std::printf("iptc: %s\n", metadata && metadata->HasIptc() ? "yes" : "no");
    std::printf("xmp: %s\n", metadata && metadata->HasXmp() ? "yes" : "no");
    return kExitOk;
}

// Streams rows to a PAM file, so an image of any height needs only two row buffers.
class PamRowWriter : public RowConsumer {
public:
    // The file is borrowed: Decode opens it and closes it after the last row.
    explicit PamRowWriter(std::FILE* out) : m_out(out) {}

    // Fixes the layout for the whole image and, through rowFormat, asks for rows in that format.
    // Consume relies on this, since RowToPam reads the row's bytes by the layout alone. The header
    // is written here, ahead of any row.
    bool Begin(const qm::ImageInfo& info, PixelFormat& rowFormat) override
    {
        m_layout = LayoutForDecoded(info.GetPixelFormat());
        m_width = info.GetWidth();
        pam::Image header;
        header.width = m_width;
        header.height = info.GetHeight();
        header.depth = m_layout.depth;
        header.maxval = m_layout.bytesPerSample == 2 ? 65535 : 255;
        header.tupleType = m_layout.tupleType;
        m_pamRow.resize(header.RowBytes());
        rowFormat = PixelFormat(m_layout.formatId);
        const std::string headerText = pam::Format(header);
        m_writeFailed = std::fwrite(headerText.data(), 1, headerText.size(), m_out) != headerText.size();
        return !m_writeFailed;
    }

    // The row number is not used: rows are written in the order they arrive, so the picture is
    // upright only when the top row comes first. A short write returns false.
    bool Consume(int y, const PixelRow& row) override
    {
        RowToPam(m_layout, row.GetData(), m_width, m_pamRow.data());
        m_writeFailed = std::fwrite(m_pamRow.data(), 1, m_pamRow.size(), m_out) != m_pamRow.size();
        return !m_writeFailed;
    }

    bool WriteFailed() const { return m_writeFailed; }

private:
    std::FILE* m_out;
    PamLayout m_layout{};
    int m_width = 0;
    std::vector<uint8_t> m_pamRow;
    bool m_writeFailed = false;
};

int Decode(const std::string& path, const std::string& outPath)
{
    DiskFileReader input(path);
    if (!input.Get())
        return Fail(kExitFailed, "cannot open " + path);
    // Being in the target's folder keeps the later rename within one file system. Until that
    // rename, an existing file at outPath stays as it was.
    const std::string temporary = outPath + ".part";
    std::FILE* out = std::fopen(temporary.c_str(), "wb");
    if (!out)
        return Fail(kExitFailed, "cannot create " + temporary + ": " + std::strerror(errno));
    PamRowWriter writer(out);
    int failedRow = -1;
    const RowReadResult result = ReadFileRows(input.Get(), writer, nullptr, &failedRow);
    bool ok = result == RowReadResult::kDone;
    // Stays empty when the trouble lies in writing rather than in the input; the message at the
    // end then falls back to "cannot write".
    std::string failure;
    if (result == RowReadResult::kNoCodec)
        failure = path + ": no codec recognises this file";
    else if (result == RowReadResult::kNotStarted)
        failure = path + ": cannot start decoding";
    else if (result == RowReadResult::kRowFailed)
        failure = path + ": decoding failed at row " + std::to_string(failedRow);
    // Closing flushes what stdio still buffers, so a full disk may show only here. It therefore
    // has to come before the rename, and its result counts.
    if (std::fclose(out) != 0)
        ok = false;
    if (ok && std::rename(temporary.c_str(), outPath.c_str()) != 0)
        ok = false;
    if (!ok) {
        std::remove(temporary.c_str());
        return Fail(kExitFailed, failure.empty() ? "cannot write " + outPath : failure);
    }
    return kExitOk;
}

int Encode(const std::string& inPath, const std::string& outPath, const std::vector<std::string>& settings)
{
    // Settings are applied before the encoder is created, and a bad one stops the command before
    // any file is touched.
    for (const std::string& setting : settings) {
        // Only the first equals sign separates, so a value may contain further ones.
        const size_t equals = setting.find('=');
        if (equals == std::string::npos ||
            !SetEncoderSettingFromText(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str()))
            return Fail(kExitUsage, "bad setting '" + setting + "'");
    }
    pam::Image image;
    std::string error;
    if (!pam::Read(inPath, image, error))
        return Fail(kExitFailed, inPath + ": " + error);
    // Samples are copied without scaling, so only the maxvals that fill one or two whole bytes can
    // be passed on.
    if (image.maxval != 255 && image.maxval != 65535)
        return Fail(kExitFailed, inPath + ": only maxval 255 and 65535 are encoded");
    const PamLayout layout = LayoutForPam(image);
    if (layout.formatId == 0)
        return Fail(kExitFailed, inPath + ": tuple type '" + image.tupleType + "' is not encoded");

    // Searching for the slash as well keeps a dot in a folder name from counting: "out.d/image"
    // stops at the slash and is refused, while "out.d/image.tif" gives "tif".
    const size_t dot = outPath.find_last_of("./");
    if (dot == std::string::npos || outPath[dot] != '.')
        return Fail(kExitUsage, outPath + ": the output name needs an extension");
    const std::string extension = outPath.substr(dot + 1);
    // Created before the temporary file, so an unknown extension leaves nothing behind. This
    // function deletes the encoder on every path that follows.
    FormatEncoder* encoder = CreateEncoderByExtension(extension.c_str());
    if (!encoder)
        return Fail(kExitFailed, "no encoder for the extension '" + extension + "'");

    qm::ImageInfo info;
    info.Set(image.width, image.height, PixelFormat(layout.formatId), GetDefaultResolution(),
             GetDefaultResolution());
    const std::string temporary = outPath + ".part";
    wxIxaFile* file = new wxIxaFile(wxString::FromUTF8(temporary.c_str()), IxaFile::kModeCreated);
    if (!file->IsOpened()) {
        file->Close();
        delete encoder;
        return Fail(kExitFailed, "cannot create " + temporary);
    }

    bool ok = encoder->StartEncoding(file, info, 1.0, 1.0);
    PixelRow row(image.width, PixelFormat(layout.formatId), nullptr, nullptr);
    // Without a row buffer the loop is skipped, but the encoding is still ended below.
    ok = ok && row.GetData();
    const bool bottomUp = encoder->IsBottomUp();
    for (int i = 0; ok && i < image.height; ++i) {
        // Bottom-up encoders get the last row first: with a height of 3 the rows go out as 2, 1,
        // 0.
        const int y = bottomUp ? image.height - 1 - i : i;
        // The cast makes the offset a size_t product, so it does not overflow int in images beyond
        // 2 GB.
        RowFromPam(layout, image.samples.data() + size_t(y) * image.RowBytes(), image.width, row.GetData());
        ok = encoder->WriteLine(row);
    }
    // EndEncoding stands first so that it runs even after a failure; with the operands swapped, a
    // false ok would skip it.
    ok = encoder->EndEncoding(true) && ok;
    delete encoder;
    if (ok && std::rename(temporary.c_str(), outPath.c_str()) != 0)
        ok = false;
    if (!ok) {
        std::remove(temporary.c_str());
        return Fail(kExitFailed, "cannot encode " + outPath);
    }
    return kExitOk;
}

int Usage()
{
    std::fprintf(stderr, "%s", kUsage);
    // The list of keys ends with a null pointer.
    for (const char* const* key = kEncoderSettingKeys; *key; ++key)
        std::fprintf(stderr, " %s", *key);
    std::fprintf(stderr, "\n");
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();

    // Set before the codecs are registered and used, so that no message of theirs misses standard
    // error.
    CodecErrorHandler = PrintCodecError;
    CodecWarningHandler = PrintCodecWarning;
    RegisterImageCodecs();
    RegisterCodec(IxaImageCodec::Create);

    int result = kExitUsage;
    const std::string& command = args[0];
    // The counts include the command word itself. For encode, exactly three arguments mean no
    // settings, and the range from begin() + 3 is then empty.
    if (command == "info" && args.size() == 2)
        result = Info(args[1]);
    else if (command == "decode" && args.size() == 3)
        result = Decode(args[1], args[2]);
    else if (command == "encode" && args.size() >= 3)
        result = Encode(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
    else
        result = Usage();

    // The commands return into result instead of leaving main directly, so the codecs are
    // unregistered after failures and usage errors too.
    UnregisterCodecs();
    return result;
}
