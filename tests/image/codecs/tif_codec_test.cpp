/*
 * Checks a TIFF codec in both directions against independent tools and against hand-made files.
 * For decoding, convert, tiffcp, libtiff or TiffBuilder supply the bytes, Decode collects the
 * codec's rows, SamplesOf turns them into plain numbers, and SameSamples compares them with what
 * JudgeSamples got from another program or with values worked out by hand. For encoding, Encode
 * writes pattern rows, TiffDump lists the fields of the result, and the file is decoded again.
 * HookRecorder collects the messages raised while it is in scope, so tests create one just before
 * the work they judge. Encoder settings are globals, which tests that change them restore through
 * SettingsReset.
 */
#include "image/codecs/tif_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "../fake_codec.h"
#include "../icc_test_profiles.h"
#include "codec_pixels.h"
#include "foundation/byte_streams.h"
#include "foundation/disk_file.h"
#include "image/codec_hooks.h"
#include "image/codec_registry.h"
#include "image/encoder_settings.h"
#include "image/exiv_metadata.h"
#include "support/pam_image.h"
#include "support/scripted_file.h"
#include "support/test_support.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using fake::HookRecorder;
using testsupport::ReadFileBytes;
using testsupport::RunTool;
using testsupport::ScriptedFile;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// The same five names are spelled out again in the RequireTools call of the test on 16-bit
// separate planes, so a tool added here belongs in that list too.
#define REQUIRE_TOOLS() ASSERT_TOOLS("convert", "tifftopnm", "tiffcp", "tiffdump", "exiv2")

// Puts the encoder settings back after a test that changes them.
struct SettingsReset {
    // A destructor also runs when a fatal assertion leaves the test early. Without it a byte order
    // or compression chosen by one test would carry over into later tests of the same process,
    // some of which write files without choosing settings themselves.
    ~SettingsReset() { ResetEncoderSettings(); }
};

// Runs a tool and returns what it printed on standard output. A nonzero exit is a non-fatal
// failure: the test is marked failed but goes on with whatever output there was, so callers must
// cope with an empty string.
std::string RunOk(const std::vector<std::string>& argv)
{
    const testsupport::ToolResult result = RunTool(argv);
    std::string command;
    // The joined text is for the failure message alone. The tool gets the argument list itself, so
    // spaces inside an argument, as in the exiv2 commands, need no quoting.
    for (const std::string& arg : argv)
        command += arg + " ";
    EXPECT_EQ(result.exitCode, 0) << command;
    return result.out;
}

// The codec as the registry makes it: its factory installs libtiff's message handlers.
const FormatCodec& Codec()
{
    // Built on the first call and kept until the process ends, so the tests that come through here
    // share one codec. The registry test does not: it registers the factory and looks its codec up
    // there.
    static const std::unique_ptr<FormatCodec> codec(TifCodec::Create());
    return *codec;
}

// ---- Samples: what a decoder, a tool or a test says a file holds --------------------------------------

struct Samples {
    int width = 0;
    int height = 0;
    int depth = 0;
    // Pixels run left to right and rows top to bottom, with the channels of a pixel side by side.
    // A complete image holds width * height * depth values; nothing here enforces that, which is
    // why SameSamples compares the length as well as the shape.
    std::vector<uint32_t> values;
    // With width 37 and depth 3, sample 1 of pixel (2, 1) is at (1 * 37 + 2) * 3 + 1 = 118. The
    // cast to size_t comes first so that the product is not worked out in int.
    uint32_t At(int x, int y, int c) const { return values[(size_t(y) * width + x) * depth + c]; }
};

Samples FromPam(const pam::Image& image)
{
    Samples s{image.width, image.height, image.depth, {}};
    // The loops nest in the order At expects: row, then pixel, then channel. Changing the nesting
    // would mix up samples without changing their number, so the shape check would not notice.
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < image.depth; ++c)
                s.values.push_back(image.Sample(x, y, c));
    return s;
}

// Big-endian samples of bytesPerSample bytes, as ImageMagick's raw formats print them.
Samples FromRaw(const std::string& bytes, int width, int height, int depth, int bytesPerSample)
{
    Samples s{width, height, depth, {}};
    // The raw output has no header, so width, height and depth are the caller's word and are not
    // checked against the byte count here. Bytes left over after the last whole sample are
    // dropped. Output that is too short gives too few values, which SameSamples then reports as a
    // wrong shape.
    for (size_t i = 0; i + bytesPerSample <= bytes.size(); i += bytesPerSample) {
        uint32_t v = 0;
        // Bytes 0x12 0x34 give 0x1234. The cast matters where char is signed: a byte of 0xff would
        // otherwise widen to -1 and set every higher bit of the sample.
        for (int b = 0; b < bytesPerSample; ++b)
            v = v << 8 | uint8_t(bytes[i + b]);
        s.values.push_back(v);
    }
    return s;
}

::testing::AssertionResult SameSamples(const Samples& expected, const Samples& actual, int tolerance = 0)
{
    // Comparing the number of values too is what lets the loop below index both vectors with one
    // counter, even when a tool printed less than its picture should hold.
    if (expected.width != actual.width || expected.height != actual.height || expected.depth != actual.depth ||
        expected.values.size() != actual.values.size())
        return ::testing::AssertionFailure() << "shape " << actual.width << "x" << actual.height << "x"
                                             << actual.depth << " (" << actual.values.size() << "), expected "
                                             << expected.width << "x" << expected.height << "x" << expected.depth
                                             << " (" << expected.values.size() << ")";
    for (size_t i = 0; i < expected.values.size(); ++i) {
        // Both sides are widened to signed 64 bits before the subtraction. In uint32_t, 3 - 5
        // would wrap to a huge number and a difference of 2 would look like a gross error.
        if (std::abs(int64_t(expected.values[i]) - int64_t(actual.values[i])) > tolerance) {
            // Undoes the index formula of Samples::At. Value 118 of a 37-pixel-wide, three-channel
            // image is sample 118 % 3 = 1 of pixel 39, which is (39 % 37, 39 / 37) = (2, 1). The
            // comparison stops at the first sample out of tolerance, so one message stands for
            // however many there are.
            const size_t pixel = i / expected.depth;
            return ::testing::AssertionFailure()
                   << "sample " << i % expected.depth << " of pixel (" << pixel % expected.width << ", "
                   << pixel / expected.width << ") is " << actual.values[i] << ", expected " << expected.values[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// ---- Decoding through the codec ------------------------------------------------------------------------

struct Decoded {
    // Stays false both when no decoder was opened and when StartDecoding refused the file. The
    // remaining fields then keep their defaults, so tests assert this or allRows before they look
    // at the description or the rows.
    bool started = false;
    bool allRows = false;
    // What the decoder's IsBottomUp reports once decoding has started. The tests read it as leave
    // to ask for rows in any order, not just from the bottom upwards.
    bool anyOrder = false;
    qm::ImageInfo info;
    std::vector<uint8_t> rows;  // the decoder's own format, top row first
    size_t rowBytes = 0;
};

// Plays the part of a program loading a picture: open, start, read the rows from the top, delete
// the decoder. Failures are returned in the flags and not asserted, because the tests on damaged
// files expect them. Messages go to whichever HookRecorder the caller has in scope.
Decoded Decode(const std::string& bytes)
{
    Decoded result;
    const FormatCodec& codec = Codec();
    // Declared before the decoder is opened and destroyed after it is deleted, since the decoder
    // reads from this input for as long as it works.
    fake::MemoryInput input(bytes);
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    if (!decoder)
        return result;
    result.started = decoder->StartDecoding();
    if (result.started) {
        result.anyOrder = decoder->IsBottomUp();
        // The result outlives the decoder, so the description goes into the result's own ImageInfo
        // before DeleteDecoder below. The row buffer is then made from that description.
        result.info.Assign(*decoder->GetImageInfo());
        PixelRow row(result.info);
        result.rowBytes = size_t(row.GetByteCount());
        result.allRows = true;
        // The first row that fails ends the loop, but its buffer is still appended below. After a
        // failure rows therefore ends with one row of unreliable content, and allRows has to be
        // checked before the rows are compared.
        for (int y = 0; y < result.info.GetHeight() && result.allRows; ++y) {
            result.allRows = decoder->ReadLine(row);
            result.rows.insert(result.rows.end(), row.GetData(), row.GetData() + result.rowBytes);
        }
    }
    // Reached on both paths, whether or not decoding started, so a refused file does not leave its
    // decoder behind.
    DeleteDecoder(&decoder);
    return result;
}

// Opens the file just far enough to get its description and reads no rows. The flags choose how
// much is described; the metadata test passes kOpenMetadata to have Exif, IPTC and XMP read as
// well.
bool ReadInfo(const std::string& bytes, qm::ImageInfo& info, int flags = FormatDecoder::kOpenInfo)
{
    fake::MemoryInput input(bytes);
    return codecpixels::OpenInfo(Codec(), input.get(), info, flags);
}

// The decoded rows as the samples the file means: gray in its own sense (min-is-white turned round),
// red first, alpha last, CIELab with a and b offset by half their range.
Samples SamplesOf(const Decoded& d)
{
    const PixelFormat format = d.info.GetPixelFormat();
    const int width = d.info.GetWidth();
    const int height = d.info.GetHeight();
    // A format with less than 8 bits per channel would give 0 here. Ids 7 and 9 take branches of
    // their own below and do not use the figure.
    const int bytes = std::max(1, format.GetBitsPerChannel() / 8);
    int channels = format.GetChannelCount();
    Samples s{width, height, channels, {}};
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = d.rows.data() + d.rowBytes * size_t(y);
        for (int x = 0; x < width; ++x) {
            if (format.HasId(7)) {
                // The first pixel is in the lowest bit: in 0xf2 pixel 0 is 0 and pixel 1 is 1. A
                // set bit becomes 255, because the gray judge is asked for 8-bit output.
                s.values.push_back((row[x / 8] >> (x % 8) & 1) ? 255 : 0);
                continue;
            }
            if (format.HasId(9)) {
                // The first pixel of a byte is in its low half: 0xA5 holds 5 and then 10. The
                // values stay in 0 to 15, which is the range of the tifftopnm output they are
                // compared with.
                s.values.push_back(row[x / 2] >> (x % 2 * 4) & 15);
                continue;
            }
            for (int c = 0; c < channels; ++c) {
                // Ids 22 and 27 store blue, green, red, so channel 0 is fetched from position 2
                // and channel 2 from position 0. Alpha, channel 3, is at the same place in both
                // orders and is left alone.
                int from = c;
                if ((format.HasId(22) || format.HasId(27)) && c < 3)
                    from = 2 - c;  // stored blue first
                const uint8_t* p = row + (size_t(x) * channels + from) * bytes;
                uint32_t v = 0;
                // Decoded samples are little-endian whatever the file's byte order was, so the
                // highest byte is taken first: memory 0x34 0x12 gives 0x1234.
                for (int b = bytes - 1; b >= 0; --b)
                    v = v << 8 | p[b];
                // This code marks 8-bit gray kept in the file's min-is-white sense. Turning it
                // round here (0x40 becomes 0xbf) makes it comparable with tools that print
                // min-is-black. The full code is compared and not an id, so ordinary 8-bit gray,
                // code 10, is not inverted.
                if (format.GetCode() == 0x32009)
                    v = 255 - v;
                s.values.push_back(v);
            }
        }
    }
    return s;
}

// ---- Hand-made TIFF files --------------------------------------------------------------------------------

enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSShort = 8, kUndefined = 7, kFloat = 11 };

// Assembles a small single-directory TIFF in memory, field by field, so a test can write layouts
// and errors no tool would produce. The setters change the builder and return it, so calls chain,
// and setting a tag twice keeps the later value. Nothing is validated: zero widths, missing
// offsets and wrong counts are written as given. The order in the file is header, strips, values
// longer than four bytes, then the directory, whose last four bytes end the file.
class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian = false) : m_big(bigEndian) {}

    // 0x0102 becomes bytes 01 02 in a big-endian file and 02 01 in a little-endian one. Bits above
    // the low 16 are dropped. It is public because tests need it to write 16-bit strip data in the
    // builder's own order.
    std::string U16(uint32_t v) const
    {
        return m_big ? std::string{char(v >> 8), char(v)} : std::string{char(v), char(v >> 8)};
    }
    std::string U32(uint32_t v) const
    {
        return m_big ? std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}
                     : std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    }

    // Numbers of a numeric type; rationals take numerator and denominator in turn.
    TiffBuilder& Set(uint16_t tag, uint16_t type, std::vector<uint32_t> values)
    {
        std::string bytes;
        // Shorts take two bytes, kByte takes one, and the other types are written as 32-bit words.
        // A rational is simply two such words, and a float would have to be passed as its bit
        // pattern.
        for (uint32_t v : values)
            bytes += type == kShort || type == kSShort ? U16(v) : type == kByte ? std::string(1, char(v)) : U32(v);
        // The count is in units of the type, not in numbers passed: the rational {300, 1} is two
        // words but one value. A count of 2 there would make readers look for 16 bytes where 8
        // were written.
        const uint32_t count = uint32_t(type == kRational ? values.size() / 2 : values.size());
        m_entries[tag] = Entry{type, count, bytes};
        return *this;
    }
    TiffBuilder& SetBytes(uint16_t tag, uint16_t type, const std::string& bytes)
    {
        // The count is the number of bytes, which suits the one-byte types it is used with, such
        // as kUndefined. The bytes go out exactly as given, with no change of byte order, so
        // contents with an order of their own keep it.
        m_entries[tag] = Entry{type, uint32_t(bytes.size()), bytes};
        return *this;
    }
    TiffBuilder& Remove(uint16_t tag)
    {
        // Lets a test take back a field that ImageBuilder sets. The tiled files drop RowsPerStrip
        // (278) this way, because they describe their data with tile fields instead.
        m_entries.erase(tag);
        return *this;
    }
    // Image data, one block per strip; StripOffsets and StripByteCounts follow from them.
    TiffBuilder& Strips(std::vector<std::string> strips)
    {
        // With strips given, Build works out StripOffsets and StripByteCounts and overrides values
        // set by hand. A test that wants false offsets or counts must therefore set 273 and 279
        // and leave the strips empty.
        m_strips = std::move(strips);
        return *this;
    }
    TiffBuilder& Header(const std::string& bytes)
    {
        m_header = bytes;
        return *this;
    }

    // Being const, it leaves the builder as it was, so one builder can be built, changed and built
    // again.
    std::string Build() const
    {
        // The lengths are spelled out because the marks contain a zero byte; built from the bare
        // literal, the string would end at "MM".
        std::string out = m_header.empty() ? (m_big ? std::string("MM\0*", 4) : std::string("II*\0", 4)) : m_header;
        // Holds the place of the directory's offset, which is not known until strips and long
        // values have been laid out. It is filled in at the end.
        out += U32(0);
        // Works on a copy so that the strip fields added below do not stay in the builder.
        std::map<uint16_t, Entry> entries = m_entries;
        if (!m_strips.empty()) {
            std::vector<uint32_t> offsets, counts;
            for (const std::string& strip : m_strips) {
                offsets.push_back(uint32_t(out.size()));
                counts.push_back(uint32_t(strip.size()));
                out += strip;
                // Pads blocks to an even length, because TIFF wants the things its offsets point
                // at to begin on a word boundary. The pad byte is not part of the recorded count:
                // a first strip of 3 bytes sits at offset 8 with count 3, and the next begins at
                // 12.
                if (out.size() % 2)
                    out += '\0';
            }
            std::string o, c;
            for (size_t i = 0; i < offsets.size(); ++i) {
                o += U32(offsets[i]);
                c += U32(counts[i]);
            }
            entries[273] = Entry{kLong, uint32_t(offsets.size()), o};
            entries[279] = Entry{kLong, uint32_t(counts.size()), c};
        }
        std::map<uint16_t, uint32_t> placed;
        for (const auto& [tag, entry] : entries) {
            // A directory entry has room for four bytes of value. Longer values go here, ahead of
            // the directory, and their offsets are remembered for the entries written below.
            if (entry.bytes.size() > 4) {
                placed[tag] = uint32_t(out.size());
                out += entry.bytes;
                if (out.size() % 2)
                    out += '\0';
            }
        }
        const uint32_t directory = uint32_t(out.size());
        out += U16(uint32_t(entries.size()));
        // The map hands out tags in ascending order, which TIFF requires of a directory, so
        // callers may set fields in whatever order they like.
        for (const auto& [tag, entry] : entries) {
            out += U16(tag) + U16(entry.type) + U32(entry.count);
            if (entry.bytes.size() > 4) {
                out += U32(placed[tag]);
            } else {
                std::string inline4 = entry.bytes;
                // Short values stand at the left of the four-byte slot in either byte order. The
                // short 8 becomes 08 00 00 00 in a little-endian file and 00 08 00 00 in a
                // big-endian one.
                inline4.resize(4, '\0');
                out += inline4;
            }
        }
        // A next-directory offset of 0 marks the last directory. The self-linked file in the
        // damaged-file test relies on this being the final four bytes, because it overwrites them.
        out += U32(0);
        const std::string pointer = U32(directory);
        out.replace(4, 4, pointer);
        return out;
    }

private:
    struct Entry {
        uint16_t type;
        uint32_t count;
        // Already in the file's byte order when stored, so Build copies it without looking at the
        // type. That is why the byte order is fixed in the constructor and cannot change later.
        std::string bytes;
    };
    bool m_big;
    std::string m_header;
    std::map<uint16_t, Entry> m_entries;
    std::vector<std::string> m_strips;
};

// The fields every hand-made image needs.
TiffBuilder ImageBuilder(bool bigEndian, uint32_t width, uint32_t height, std::vector<uint32_t> bits,
                         uint32_t photometric, uint32_t planar = 1)
{
    TiffBuilder b(bigEndian);
    // Sets size, bits per sample and compression 1, which is none. The number of samples below is
    // taken from the length of bits, so {8, 8, 8} makes three samples without the two fields being
    // able to disagree.
    b.Set(256, kLong, {width}).Set(257, kLong, {height}).Set(258, kShort, bits).Set(259, kShort, {1});
    b.Set(262, kShort, {photometric}).Set(277, kShort, {uint32_t(bits.size())}).Set(284, kShort, {planar});
    // The whole height in one strip, or one strip per plane. Tests that cut the image into more
    // strips set 278 again afterwards.
    b.Set(278, kLong, {height});
    return b;
}

// A value for sample c of pixel (x, y) that differs between samples, pixels and rows.
uint32_t Pattern(int x, int y, int c, uint32_t maxval)
{
    // The sum is unsigned and may wrap at 2^32, which does no harm to the remainder by 256 or
    // 65536. For maxval 255, pixel (0, 0) has 0 in channel 0 and 97 in channel 1, pixel (1, 0) has
    // 190 and pixel (0, 1) has 68 in channel 0. The result depends on the arguments alone, so a
    // test can work out an expected sample again at will. maxval must stay below 2^32 - 1, or the
    // divisor becomes 0.
    return uint32_t((x * 2654435761u + y * 40503u + c * 97u + (x ^ y) * 13u) % (maxval + 1));
}

// ---- Tools as judges ---------------------------------------------------------------------------------------

// Which independent decoder judges a file, and how its output reads as samples.
enum class Judge {
    None,
    Tifftopnm,
    TifftopnmByRow,
    MagickPam,
    MagickGray,
    MagickCmyk8,
    MagickCmyk16,
    MagickCmyka8,
    MagickCmyka16,
    MagickLab8,
    MagickLab16,
    MagickLaba8,
    MagickLaba16,
};

// Reads a file with a program other than the codec and returns it in the form SamplesOf uses.
// Cases that print raw bytes return straight away and need the caller's width and height; those
// that print PAM or PGM leave the switch with argv filled and bring their own size. The judge has
// to match the pixel layout, since it fixes how many channels and bytes are read.
Samples JudgeSamples(Judge judge, const std::string& path, int width, int height)
{
    pam::Image image;
    std::string error;
    std::vector<std::string> argv;
    switch (judge) {
    case Judge::Tifftopnm:
        argv = {"tifftopnm", "-quiet", path};
        break;
    case Judge::TifftopnmByRow:
        // Reads scan lines, which keeps all 16 bits of each sample.
        argv = {"tifftopnm", "-quiet", "-byrow", path};
        break;
    case Judge::MagickPam:
        argv = {"convert", path, "pam:-"};
        break;
    case Judge::MagickGray:
        // Asking for 8 bits stretches 1-bit gray to 0 and 255, the two values SamplesOf gives for
        // such pixels.
        argv = {"convert", path, "-depth", "8", "pgm:-"};
        break;
    case Judge::MagickCmyk8:
        return FromRaw(RunOk({"convert", path, "-depth", "8", "cmyk:-"}), width, height, 4, 1);
    case Judge::MagickCmyk16:
        // The explicit big-endian order is the one FromRaw assumes. Without it the two bytes of a
        // sample could arrive in the other order and still pass the shape check.
        return FromRaw(RunOk({"convert", path, "-depth", "16", "-endian", "MSB", "cmyk:-"}), width, height, 4, 2);
    case Judge::MagickCmyka8:
        return FromRaw(RunOk({"convert", path, "-depth", "8", "cmyka:-"}), width, height, 5, 1);
    case Judge::MagickCmyka16:
        return FromRaw(RunOk({"convert", path, "-depth", "16", "-endian", "MSB", "cmyka:-"}), width, height, 5, 2);
    case Judge::MagickLaba8:
        return FromRaw(RunOk({"convert", path, "-set", "colorspace", "sRGB", "-depth", "8", "rgba:-"}), width, height,
                       4, 1);
    case Judge::MagickLaba16:
        return FromRaw(RunOk({"convert", path, "-set", "colorspace", "sRGB", "-depth", "16", "-endian", "MSB",
                              "rgba:-"}),
                       width, height, 4, 2);
    case Judge::None:
        return Samples();
    case Judge::MagickLab8:
        // Relabelled as RGB, the channels come out as stored: L, then a and b offset by half the range.
        return FromRaw(RunOk({"convert", path, "-set", "colorspace", "sRGB", "-depth", "8", "rgb:-"}), width, height,
                       3, 1);
    case Judge::MagickLab16:
        return FromRaw(RunOk({"convert", path, "-set", "colorspace", "sRGB", "-depth", "16", "-endian", "MSB",
                            "rgb:-"}),
                       width, height, 3, 2);
    }
    // A tool that failed printed nothing parseable, so this fails too. It is non-fatal: the caller
    // still gets an image, and its comparison reports the mismatch in shape.
    EXPECT_TRUE(pam::Parse(RunOk(argv), image, error)) << error;
    return FromPam(image);
}

// Source images for ImageMagick to turn into TIFF variants: 8- and 16-bit RGB, with and without alpha.
struct Sources {
    // Writes the four source pictures into the test's temporary directory, which must outlive the
    // files' use. The size of 37 x 23 is repeated in the tests, as arguments to JudgeSamples and
    // as the last row number 22, so it cannot be changed here alone.
    explicit Sources(const TempDir& dir)
    {
        // The table may point at the members declared further down, since members are constructed
        // before the constructor's body runs.
        const struct {
            std::string* path;
            const char* name;
            int depth;
            int maxval;
        } kinds[] = {{&rgb8, "rgb8.pam", 3, 255}, {&rgba8, "rgba8.pam", 4, 255}, {&rgb16, "rgb16.pam", 3, 65535},
                     {&rgba16, "rgba16.pam", 4, 65535}};
        for (const auto& kind : kinds) {
            pam::Image image;
            image.width = 37;
            image.height = 23;
            image.depth = kind.depth;
            image.maxval = kind.maxval;
            image.tupleType = kind.depth == 4 ? "RGB_ALPHA" : "RGB";
            for (int y = 0; y < image.height; ++y) {
                for (int x = 0; x < image.width; ++x) {
                    for (int c = 0; c < kind.depth; ++c) {
                        const uint32_t v = Pattern(x, y, c, uint32_t(kind.maxval));
                        // PAM stores samples above 8 bits with the high byte first. Swapping the
                        // two pushes would still make a valid file, but of a different picture.
                        if (kind.maxval > 255)
                            image.samples.push_back(uint8_t(v >> 8));
                        image.samples.push_back(uint8_t(v));
                    }
                }
            }
            *kind.path = dir.File(kind.name);
            std::string error;
            EXPECT_TRUE(pam::Write(*kind.path, image, error)) << error;
        }
    }
    // Full paths of the files written, which tests either pass to a tool directly or reach through
    // the placeholders that Expand replaces.
    std::string rgb8, rgba8, rgb16, rgba16;
};

// "IN8" and friends name the sources, "OUT" the file made, "TMP" a scratch file.
std::vector<std::string> Expand(std::vector<std::string> argv, const Sources& sources, const std::string& out,
                                const std::string& scratch)
{
    // Works on its own copy of the command, so the constant tables of the tests keep their
    // placeholders for the next use. An argument is replaced only when it matches as a whole; real
    // paths and options pass through unchanged.
    for (std::string& arg : argv) {
        if (arg == "IN8")
            arg = sources.rgb8;
        else if (arg == "IN8A")
            arg = sources.rgba8;
        else if (arg == "IN16")
            arg = sources.rgb16;
        else if (arg == "IN16A")
            arg = sources.rgba16;
        else if (arg == "OUT")
            arg = out;
        else if (arg == "TMP")
            arg = scratch;
    }
    return argv;
}

// ---- tiffdump as the judge of written fields ---------------------------------------------------------------

struct DumpedField {
    std::string type;
    uint32_t count = 0;
    // The text between the angle brackets just as tiffdump prints it, such as "8 8 8". Expected
    // values in the tests are therefore strings in that same spelling, and offsets must be
    // converted before they are compared as numbers.
    std::string values;
};

struct Dump {
    bool bigEndian = false;
    // Keyed by tag number and not by printed name, because tiffdump has no name for some of the
    // tags looked up here.
    std::map<uint32_t, DumpedField> fields;  // of the first directory
    bool Has(uint32_t tag) const { return fields.count(tag) != 0; }
    // A missing field gives a text of its own and not an empty string. Tables can then state
    // "(absent)" as an expected value next to ordinary ones.
    std::string Value(uint32_t tag) const
    {
        auto it = fields.find(tag);
        return it == fields.end() ? std::string("(absent)") : it->second.values;
    }
};

// One field line of tiffdump: "Name (tag) TYPE (code) count<values>", or "tag (0xhex) ..." for tags it
// has no name for. False for other lines.
bool ParseDumpLine(const std::string& line, uint32_t& tag, DumpedField& field)
{
    // Takes "ImageWidth (256) LONG (4) 1<37>" apart from left to right into tag 256, type LONG,
    // count 1 and values 37. Each search begins where the one before ended, and a failed one
    // passes npos down the chain, so the single check on values covers them all.
    const size_t open = line.find(" (");
    const size_t close = open == std::string::npos ? open : line.find(") ", open);
    const size_t typeEnd = close == std::string::npos ? close : line.find(" (", close + 2);
    const size_t countStart = typeEnd == std::string::npos ? typeEnd : line.find(") ", typeEnd);
    const size_t values = countStart == std::string::npos ? countStart : line.find('<', countStart);
    // The npos test has to come first: an empty line ends there, before back() is called on it.
    if (values == std::string::npos || line.back() != '>')
        return false;
    const std::string first = line.substr(0, open);
    const std::string number = line.substr(open + 2, close - open - 2);
    // A first word made of digits alone is a tag without a name, as in "65000 (0xfde8) SHORT (3)
    // 1<1>". The tag is then that first word in decimal; otherwise it is the number in the
    // brackets, in whichever base its prefix shows.
    const bool named = !std::all_of(first.begin(), first.end(), ::isdigit);
    // std::stoul throws on text that is not a number or is too large. Such a line merely looked
    // like a field, so it is reported as another kind of line and the dump goes on.
    try {
        tag = uint32_t(std::stoul(named ? number : first, nullptr, named ? 0 : 10));
        field.type = line.substr(close + 2, typeEnd - close - 2);
        field.count = uint32_t(std::stoul(line.substr(countStart + 2, values - countStart - 2)));
    } catch (...) {
        return false;
    }
    field.values = line.substr(values + 1, line.size() - values - 2);
    return true;
}

// Runs tiffdump and keeps the fields of the first directory, along with the byte order named in
// the "Magic:" line. A failed run leaves an empty dump, in which Value gives "(absent)" for
// whatever is asked.
Dump TiffDump(const std::string& path)
{
    Dump dump;
    // The large -m raises the number of values tiffdump prints per field. At its own limit a long
    // field would be cut off and its text would no longer stand for the whole value.
    std::istringstream lines(RunOk({"tiffdump", "-m", "100000", path}));
    std::string line;
    int directories = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("Magic:", 0) == 0)
            dump.bigEndian = line.find("big-endian") != std::string::npos;
        if (line.rfind("Directory ", 0) == 0)
            ++directories;
        uint32_t tag = 0;
        DumpedField field;
        // Counting the directory headings keeps fields of later directories out. Without the check
        // a second directory's width or compression would replace the first one's in the map.
        if (directories == 1 && ParseDumpLine(line, tag, field))
            dump.fields[tag] = field;
    }
    return dump;
}

// ---- Encoding through the codec ------------------------------------------------------------------------------

// Writes `rows` (height rows of the format's packed bytes) into `path`.
bool Encode(const std::string& path, const qm::ImageInfo& info, const std::vector<uint8_t>& rows,
            double horizontalScale = 1.0, double verticalScale = 1.0)
{
    const FormatCodec& codec = Codec();
    // The stream goes to the encoder with StartEncoding, and nothing in this function closes it
    // after that. Only when the file could not be opened, and so was not handed over, is it closed
    // here.
    FormatEncoder* encoder = codec.CreateEncoder();
    wxIxaFile* file = new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeCreated);
    if (!file->IsOpened()) {
        file->Close();
        delete encoder;
        return false;
    }
    bool ok = encoder->StartEncoding(file, info, horizontalScale, verticalScale);
    const size_t rowBytes = size_t(info.GetBytesPerLine());
    for (int y = 0; ok && y < info.GetHeight(); ++y) {
        // The row handed over is a copy, so that a change made by the encoder shows up against the
        // original below. PixelRow is built on this buffer, which therefore has to live until
        // WriteLine has returned.
        std::vector<uint8_t> copy(rows.begin() + ptrdiff_t(rowBytes * y), rows.begin() + ptrdiff_t(rowBytes * (y + 1)));
        PixelRow row(info.GetWidth(), info.GetPixelFormat(), copy.data());
        ok = encoder->WriteLine(row);
        // The caller's row is never changed by the encoder.
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), rows.begin() + ptrdiff_t(rowBytes * y))) << y;
    }
    // EndEncoding stands on the left of && so that it runs even after a row has failed. The other
    // way round, a failure would skip it and leave the encoder unfinished.
    ok = encoder->EndEncoding(true) && ok;
    delete encoder;
    return ok;
}

// Rows of the format filled with the pattern: samples of its width, little-endian.
std::vector<uint8_t> PatternRows(int width, int height, PixelFormat format)
{
    // Meant for formats of 8 or 16 bits per channel. The pattern's channel number follows the
    // order in memory, so for a format stored blue first, channel 0 of the pattern is blue. That
    // does not matter to a round trip, which compares bytes.
    const int bytes = format.GetBitsPerChannel() / 8;
    const int channels = format.GetChannelCount();
    const uint32_t maxval = bytes == 2 ? 65535 : 255;
    std::vector<uint8_t> rows;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint32_t v = Pattern(x, y, c, maxval);
                rows.push_back(uint8_t(v));
                if (bytes == 2)
                    rows.push_back(uint8_t(v >> 8));
            }
    return rows;
}

}  // namespace

// ---- Codec ---------------------------------------------------------------------------------------------

TEST(TifCodec, NamesItsFormatAndIsFoundByExtensionAndByContent)
{
    fake::ScopedRegistry registry;
    ASSERT_TRUE(RegisterCodec(TifCodec::Create));
    // Looks up "TIFF" in capitals and "tif" in lower case and expects the same codec, so the
    // extension lookup must ignore case and know both spellings.
    const FormatCodec* codec = FindCodecByExtension("TIFF");
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec, FindCodecByExtension("tif"));
    EXPECT_STREQ(codec->GetName().c_str(), "TIFF - Tagged Image File Format");
    EXPECT_STREQ(codec->GetExtension().c_str(), "tif;tiff");
    EXPECT_FALSE(codec->IsInternal());
    EXPECT_TRUE(codec->CanRead());
    EXPECT_TRUE(codec->CanWrite());

    // One big-endian gray pixel is enough for recognition by content. The position is set to 0
    // before the lookup and must be 0 after it, because whoever opens the file next starts reading
    // from there.
    const std::string file = ImageBuilder(true, 1, 1, {8}, 1).Strips({std::string(1, '\x7f')}).Build();
    fake::MemoryInput input(file);
    input.get()->Seek(0, IxaFile::kSeekStart);
    EXPECT_EQ(FindCodecForFile(input.get()), codec);
    EXPECT_EQ(input.get()->Tell(), 0);
}

TEST(TifCodec, OffersJpegCompressionOnlyForFormatsWithoutAlpha)
{
    // The table pairs gray, RGB, CMYK and CIELab without alpha with formats that carry it.
    // LabFormat16 is allowed here although it has 16 bits, so this answer concerns alpha and not
    // sample depth; the encoder test shows 16-bit gray falling back to no compression by itself.
    const struct {
        PixelFormat format;
        bool allowed;
    } cases[] = {{PixelFormat(10), true},  {PixelFormat(19), true},  {PixelFormat(22), false},
                 {PixelFormat(27), false}, {CmykFormat8, true},      {CmykAlphaFormat8, false},
                 {LabFormat16, true},      {LabAlphaFormat8, false}};
    for (const auto& c : cases)
        EXPECT_EQ(TifAllowsJpegCompression(c.format), c.allowed) << c.format.GetName().c_str();
}

// ---- Decoder: header ---------------------------------------------------------------------------------------

TEST(TifDecoder, ProbesTheHeaderSilentlyAndNamesWhatIsWrongWhenReading)
{
    const std::string good = ImageBuilder(false, 2, 1, {8}, 1).Strips({std::string(2, '\0')}).Build();
    const std::string goodBig = ImageBuilder(true, 2, 1, {8}, 1).Strips({std::string(2, '\0')}).Build();
    const struct {
        const char* name;
        // Byte strings with zeros inside carry an explicit length; without it "II+" would lose
        // everything after its third byte, and the BigTIFF cases would turn into short files.
        std::string bytes;
        bool recognised;
        const char* error;
    } cases[] = {
        {"three bytes", std::string("II*", 3), false, "File truncated"},
        {"empty file", std::string(), false, "File truncated"},
        {"BigTIFF", std::string("II+\0\x08\0\0\0\0\0\0\0\0\0\0\0", 16), false, "Unknown header"},
        {"big-endian BigTIFF", std::string("MM\0+\0\x08\0\0\0\0\0\0\0\0\0\x10", 16), false, "Unknown header"},
        {"unknown byte order", std::string("IM*\0\x08\0\0\0", 8), false, "Unknown header"},
        {"version read in the other byte order", std::string("MM*\0\0\0\0\x08", 8), false, "Unknown header"},
        {"little-endian TIFF", good, true, nullptr},
        {"big-endian TIFF", goodBig, true, nullptr},
    };
    const FormatCodec& codec = Codec();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookRecorder hooks;
        fake::MemoryInput input(c.bytes);
        FormatDecoder* decoder = codec.OpenDecoder(input.get());
        ASSERT_NE(decoder, nullptr);
        // Probing must raise no message, because it runs on files of other kinds as well. It must
        // also put the position back to 0 for whatever tries the file next.
        EXPECT_EQ(decoder->Probe(), c.recognised);
        EXPECT_EQ(input.get()->Tell(), 0);
        EXPECT_TRUE(HookRecorder::Errors().empty());
        DeleteDecoder(&decoder);

        qm::ImageInfo info;
        // Opens the same bytes again through a new input and decoder. No error was recorded while
        // probing, so the list checked below comes from this open alone and must hold exactly one
        // message.
        EXPECT_EQ(ReadInfo(c.bytes, info), c.recognised);
        if (c.error)
            EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{c.error});
        else
            EXPECT_EQ(info.GetWidth(), 2);
    }
}

// ---- Decoder: pixels against independent decoders ------------------------------------------------------------

TEST(TifDecoder, DecodesWhatIndependentDecodersRead)
{
    REQUIRE_TOOLS();
    const int kCmyk8 = CmykFormat8.GetCode();
    const int kCmyk16 = CmykFormat16.GetCode();
    const struct {
        const char* name;
        // One or more commands run in order, with the placeholders of Expand. Two commands are
        // used where convert makes a plain picture in TMP and tiffcp then stores it in the wanted
        // layout as OUT.
        std::vector<std::vector<std::string>> make;
        int formatCode;
        Judge judge;
        // The largest difference allowed per sample. It is 0 except for JPEG in YCbCr, with 3, and
        // CIELab, with 1.
        int tolerance;
        bool wholeImage;  // rows in any order though compressed: read whole at open, or tiled
    } cases[] = {
        {"8-bit RGB", {{"convert", "IN8", "-compress", "none", "OUT"}}, 19, Judge::Tifftopnm, 0, false},
        {"8-bit RGB, LZW", {{"convert", "IN8", "-compress", "lzw", "OUT"}}, 19, Judge::Tifftopnm, 0, false},
        {"8-bit RGB, Adobe Deflate (8)", {{"convert", "IN8", "-compress", "zip", "OUT"}}, 19, Judge::Tifftopnm, 0,
         false},
        {"8-bit RGB, big-endian LZW", {{"convert", "IN8", "-endian", "MSB", "-compress", "lzw", "OUT"}}, 19,
         Judge::Tifftopnm, 0, false},
        {"8-bit RGB, JPEG in RGB", {{"convert", "IN8", "-compress", "jpeg", "-quality", "90", "OUT"}}, 19,
         Judge::Tifftopnm, 0, false},
        {"8-bit RGB, JPEG in YCbCr", {{"convert", "IN8", "TMP"}, {"tiffcp", "-c", "jpeg:90", "TMP", "OUT"}}, 19,
         Judge::MagickPam, 3, true},
        {"8-bit RGB, separate planes",
         {{"convert", "IN8", "TMP"}, {"tiffcp", "-p", "separate", "-c", "zip", "TMP", "OUT"}}, 19,
         Judge::Tifftopnm, 0, false},
        {"8-bit RGB, tiled LZW",
         {{"convert", "IN8", "TMP"}, {"tiffcp", "-t", "-w", "16", "-l", "16", "-c", "lzw", "TMP", "OUT"}}, 19,
         Judge::Tifftopnm, 0, true},
        {"8-bit palette", {{"convert", "IN8", "-colors", "200", "-type", "palette", "OUT"}}, 19, Judge::Tifftopnm, 0,
         true},
        {"8-bit gray", {{"convert", "IN8", "-colorspace", "gray", "-depth", "8", "OUT"}}, 10, Judge::Tifftopnm, 0,
         false},
        {"8-bit gray, min-is-white",
         {{"convert", "IN8", "-colorspace", "gray", "-depth", "8", "-define", "quantum:polarity=min-is-white",
           "OUT"}},
         0x32009, Judge::Tifftopnm, 0, false},
        {"4-bit gray", {{"convert", "IN8", "-colorspace", "gray", "-depth", "4", "OUT"}}, 9, Judge::Tifftopnm, 0,
         false},
        {"1-bit gray", {{"convert", "IN8", "-monochrome", "-depth", "1", "OUT"}}, 7, Judge::MagickGray, 0, false},
        {"1-bit min-is-white, Group 4", {{"convert", "IN8", "-monochrome", "-compress", "group4", "OUT"}}, 7,
         Judge::MagickGray, 0, false},
        {"16-bit gray", {{"convert", "IN16", "-colorspace", "gray", "-depth", "16", "OUT"}}, 11, Judge::TifftopnmByRow, 0,
         false},
        {"16-bit gray, big-endian ZIP",
         {{"convert", "IN16", "-colorspace", "gray", "-depth", "16", "-endian", "MSB", "-compress", "zip", "OUT"}},
         11, Judge::TifftopnmByRow, 0, false},
        {"16-bit RGB", {{"convert", "IN16", "-depth", "16", "OUT"}}, 24, Judge::TifftopnmByRow, 0, false},
        {"16-bit RGB, big-endian LZW", {{"convert", "IN16", "-depth", "16", "-endian", "MSB", "-compress", "lzw",
                                         "OUT"}},
         24, Judge::TifftopnmByRow, 0, false},
        {"8-bit gray with alpha",
         {{"convert", "IN8A", "-colorspace", "gray", "-depth", "8", "OUT"}}, 12, Judge::MagickPam, 0, false},
        {"16-bit gray with alpha",
         {{"convert", "IN16A", "-colorspace", "gray", "-depth", "16", "OUT"}}, 13, Judge::MagickPam, 0, false},
        {"8-bit RGBA", {{"convert", "IN8A", "-depth", "8", "OUT"}}, 22, Judge::MagickPam, 0, false},
        {"8-bit RGBA, LZW", {{"convert", "IN8A", "-depth", "8", "-compress", "lzw", "OUT"}}, 22, Judge::MagickPam, 0,
         false},
        {"16-bit RGBA", {{"convert", "IN16A", "-depth", "16", "OUT"}}, 27, Judge::MagickPam, 0, false},
        {"8-bit CMYK", {{"convert", "IN8", "-colorspace", "CMYK", "-depth", "8", "OUT"}}, kCmyk8, Judge::MagickCmyk8,
         0, false},
        {"8-bit CMYK, ZIP", {{"convert", "IN8", "-colorspace", "CMYK", "-depth", "8", "-compress", "zip", "OUT"}},
         kCmyk8, Judge::MagickCmyk8, 0, false},
        {"16-bit CMYK", {{"convert", "IN16", "-colorspace", "CMYK", "-depth", "16", "OUT"}}, kCmyk16,
         Judge::MagickCmyk16, 0, false},
        {"8-bit CIELab", {{"convert", "IN8", "-colorspace", "Lab", "-depth", "8", "OUT"}}, LabFormat8.GetCode(),
         Judge::MagickLab8, 1, false},
        {"16-bit CIELab, LZW", {{"convert", "IN16", "-colorspace", "Lab", "-depth", "16", "-compress", "lzw", "OUT"}},
         LabFormat16.GetCode(), Judge::MagickLab16, 1, false},
    };
    TempDir dir;
    const Sources sources(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The one path is reused, so a case overwrites the file of the case before it. It has to
        // be decoded, dumped and judged before the next command runs.
        const std::string path = dir.File("case.tif");
        for (const auto& command : c.make)
            RunOk(Expand(command, sources, path, dir.File("scratch.tif")));
        HookRecorder hooks;
        const Decoded decoded = Decode(ReadFileBytes(path));
        ASSERT_TRUE(decoded.started);
        EXPECT_TRUE(decoded.allRows);
        EXPECT_EQ(decoded.info.GetPixelFormat().GetCode(), c.formatCode);
        // Rows may be asked for in any order when the image was read whole or is tiled, and also
        // when its strips are uncompressed, which compression value 1 tells. Compressed strips
        // read row by row must not claim it.
        EXPECT_EQ(decoded.anyOrder, c.wholeImage || TiffDump(path).Value(259) == "1");
        // Calling front() on the list is fine here because gtest evaluates the streamed message
        // only when the check has failed, and then the list is not empty.
        EXPECT_TRUE(HookRecorder::Errors().empty()) << HookRecorder::Errors().front();
        EXPECT_TRUE(SameSamples(JudgeSamples(c.judge, path, 37, 23), SamplesOf(decoded), c.tolerance));
    }
}

// 8-bit samples stored in separate planes read exactly as the same image stored interleaved, which
// the independent decoders judge; the whole-image reader once took planes, dropped alpha after
// premultiplying by it, mixed CMYK by its own rule and could not take CIELab at all.
TEST(TifDecoder, ReadsEightBitPlanesAsTheirInterleavedTwin)
{
    REQUIRE_TOOLS();
    const struct {
        const char* name;
        std::vector<std::string> make;  // the picture, before tiffcp stores it both ways
        int formatCode;
        Judge judge;
        int tolerance;
    } cases[] = {
        {"gray with alpha", {"convert", "IN8A", "-colorspace", "gray", "-depth", "8", "OUT"}, 12, Judge::MagickPam, 0},
        {"RGB", {"convert", "IN8", "-depth", "8", "OUT"}, 19, Judge::Tifftopnm, 0},
        {"RGBA", {"convert", "IN8A", "-depth", "8", "OUT"}, 22, Judge::MagickPam, 0},
        {"CMYK", {"convert", "IN8", "-colorspace", "CMYK", "-depth", "8", "OUT"}, CmykFormat8.GetCode(),
         Judge::MagickCmyk8, 0},
        {"CIELab", {"convert", "IN8", "-colorspace", "Lab", "-depth", "8", "OUT"}, LabFormat8.GetCode(),
         Judge::MagickLab8, 1},
    };
    // The strip sizes do not divide the 23 rows evenly: 5-row strips end with one of 3 rows, and
    // 8-row strips with one of 7. The short last strip of each plane is thereby covered.
    const struct {
        const char* name;
        std::vector<std::string> options;
    } storings[] = {
        {"uncompressed, 5-row strips", {"-r", "5"}},
        {"deflated, one strip", {"-c", "zip"}},
        {"LZW, 8-row strips", {"-c", "lzw", "-r", "8"}},
    };
    TempDir dir;
    const Sources sources(dir);
    for (const auto& c : cases) {
        const std::string picture = dir.File("picture.tif");
        RunOk(Expand(c.make, sources, picture, dir.File("scratch.tif")));
        for (const auto& storing : storings) {
            SCOPED_TRACE(std::string(c.name) + ", " + storing.name);
            // Index 0 is the interleaved file and index 1 the one in planes, in the order of the
            // layouts array. Both are kept until the inner loop is over, because the final
            // comparison needs the two sets of rows together.
            Decoded twins[2];
            const char* layouts[2] = {"contig", "separate"};
            for (int k = 0; k < 2; ++k) {
                const std::string path = dir.File(std::string(layouts[k]) + ".tif");
                std::vector<std::string> argv = {"tiffcp", "-p", layouts[k]};
                argv.insert(argv.end(), storing.options.begin(), storing.options.end());
                argv.insert(argv.end(), {picture, path});
                RunOk(argv);
                // Makes sure tiffcp did store the file as asked. If both files came out
                // interleaved, the comparison of the twins would pass without a plane being read.
                EXPECT_EQ(TiffDump(path).Value(284), k == 0 ? "1" : "2");
                HookRecorder hooks;
                twins[k] = Decode(ReadFileBytes(path));
                ASSERT_TRUE(twins[k].started) << layouts[k];
                EXPECT_TRUE(twins[k].allRows) << layouts[k];
                EXPECT_TRUE(HookRecorder::Errors().empty()) << HookRecorder::Errors().front();
                EXPECT_EQ(twins[k].info.GetPixelFormat().GetCode(), c.formatCode) << layouts[k];
                // The outside judge sees the interleaved file alone. The file in planes is then
                // held to that result through the equality of the decoded rows.
                if (k == 0) {
                    EXPECT_TRUE(SameSamples(JudgeSamples(c.judge, path, 37, 23), SamplesOf(twins[k]), c.tolerance));
                }
            }
            // Compares the decoder's own bytes, with no tolerance even for CIELab, since both
            // files hold the same samples and differ just in where they are put.
            EXPECT_EQ(twins[1].rows, twins[0].rows);
        }
    }
}

// Tiles, interleaved or in planes, read exactly as the same image stored in interleaved strips, which
// the independent decoders judge. 37 x 23 pixels in 16 x 16 tiles leave partial tiles at the right and
// bottom edges. The whole-image reader once took 8-bit tiles, dropped alpha after premultiplying by it,
// mixed CMYK by its own rule and refused CIELab planes; 16-bit tiles it read as 8-bit RGB or not at all.
TEST(TifDecoder, ReadsTilesAsTheirStripedTwin)
{
    REQUIRE_TOOLS();
    const struct {
        const char* name;
        std::vector<std::string> make;  // the picture, before tiffcp stores it three ways
        int formatCode;
        Judge judge;
        int tolerance;
        bool planes;  // tiffcp takes only 8-bit samples apart: 16-bit tiled planes are tested on their own
    } cases[] = {
        {"gray", {"convert", "IN8", "-colorspace", "gray", "-depth", "8", "OUT"}, 10, Judge::Tifftopnm, 0,
         true},
        {"gray with alpha", {"convert", "IN8A", "-colorspace", "gray", "-depth", "8", "OUT"}, 12, Judge::MagickPam, 0,
         true},
        {"RGB", {"convert", "IN8", "-depth", "8", "OUT"}, 19, Judge::Tifftopnm, 0, true},
        {"RGBA", {"convert", "IN8A", "-depth", "8", "OUT"}, 22, Judge::MagickPam, 0, true},
        {"CMYK", {"convert", "IN8", "-colorspace", "CMYK", "-depth", "8", "OUT"}, CmykFormat8.GetCode(),
         Judge::MagickCmyk8, 0, true},
        {"CIELab", {"convert", "IN8", "-colorspace", "Lab", "-depth", "8", "OUT"}, LabFormat8.GetCode(),
         Judge::MagickLab8, 1, true},
        {"16-bit gray", {"convert", "IN16", "-colorspace", "gray", "-depth", "16", "OUT"}, 11, Judge::TifftopnmByRow,
         0, false},
        {"16-bit gray with alpha", {"convert", "IN16A", "-colorspace", "gray", "-depth", "16", "OUT"}, 13,
         Judge::MagickPam, 0, false},
        {"16-bit RGB", {"convert", "IN16", "-depth", "16", "OUT"}, 24, Judge::TifftopnmByRow, 0, false},
        {"16-bit RGBA", {"convert", "IN16A", "-depth", "16", "OUT"}, 27, Judge::MagickPam, 0, false},
        {"16-bit CMYK", {"convert", "IN16", "-colorspace", "CMYK", "-depth", "16", "OUT"}, CmykFormat16.GetCode(),
         Judge::MagickCmyk16, 0, false},
        {"16-bit CIELab", {"convert", "IN16", "-colorspace", "Lab", "-depth", "16", "OUT"}, LabFormat16.GetCode(),
         Judge::MagickLab16, 1, false},
    };
    const struct {
        const char* name;
        std::vector<std::string> options;
    } storings[] = {
        {"uncompressed", {}},
        {"deflated", {"-c", "zip"}},
        {"LZW", {"-c", "lzw"}},
    };
    // The striped layout has to stay first: its rows are the reference for the tiled layouts after
    // it. At 16 x 16 the picture takes 3 x 2 tiles, the right-hand ones holding 5 columns of
    // picture and the bottom ones 7 rows.
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* planar;  // PlanarConfiguration as tiffdump prints it
        bool tiled;
    } layouts[] = {
        {"striped", {"-p", "contig", "-r", "5"}, "1", false},
        {"tiled", {"-p", "contig", "-t", "-w", "16", "-l", "16"}, "1", true},
        {"tiled planes", {"-p", "separate", "-t", "-w", "16", "-l", "16"}, "2", true},
    };
    TempDir dir;
    const Sources sources(dir);
    for (const auto& c : cases) {
        const std::string picture = dir.File("picture.tif");
        RunOk(Expand(c.make, sources, picture, dir.File("scratch.tif")));
        for (const auto& storing : storings) {
            // Declared inside the storing loop, so tiles are compared with strips of the same
            // picture under the same compression, never with rows left from an earlier case.
            Decoded striped;
            for (const auto& layout : layouts) {
                const bool planes = std::string(layout.planar) == "2";
                if (planes && !c.planes)
                    continue;
                SCOPED_TRACE(std::string(c.name) + ", " + storing.name + ", " + layout.name);
                const std::string path = dir.File("layout.tif");
                std::vector<std::string> argv = {"tiffcp"};
                argv.insert(argv.end(), layout.options.begin(), layout.options.end());
                argv.insert(argv.end(), storing.options.begin(), storing.options.end());
                argv.insert(argv.end(), {picture, path});
                RunOk(argv);
                const Dump dump = TiffDump(path);
                // Fatal checks, because a file that did not come out in the wanted layout would
                // make the rest of the round meaningless. Tag 322 is the tile width, present in
                // tiled files and not in striped ones.
                ASSERT_EQ(dump.Value(284), layout.planar);
                ASSERT_EQ(dump.Has(322), layout.tiled);
                HookRecorder hooks;
                const Decoded decoded = Decode(ReadFileBytes(path));
                ASSERT_TRUE(decoded.started);
                EXPECT_TRUE(decoded.allRows);
                EXPECT_TRUE(HookRecorder::Errors().empty()) << HookRecorder::Errors().front();
                EXPECT_EQ(decoded.info.GetPixelFormat().GetCode(), c.formatCode);
                // The first layout fills the reference and the others are compared with it. An
                // empty reference cannot slip by, since the assertions above leave the test when a
                // striped file fails to start, and allRows reports missing rows.
                if (!layout.tiled)
                    striped = decoded;
                else
                    EXPECT_EQ(decoded.rows, striped.rows);
                // ImageMagick misreads some planar files itself, and tifftopnm reads no tiles row by row.
                if (!planes && !(layout.tiled && c.judge == Judge::TifftopnmByRow)) {
                    EXPECT_TRUE(SameSamples(JudgeSamples(c.judge, path, 37, 23), SamplesOf(decoded), c.tolerance));
                }
            }
        }
    }
}

// Tiles are read a row of tiles at a time, and any row of tiles again when asked: rows come in any
// order, compressed or not.
TEST(TifDecoder, TiledRowsComeInAnyOrder)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const Sources sources(dir);
    for (const char* planar : {"contig", "separate"}) {
        SCOPED_TRACE(planar);
        const std::string path = dir.File("tiled.tif");
        RunOk({"convert", sources.rgba8, "-depth", "8", dir.File("picture.tif")});
        RunOk({"tiffcp", "-p", planar, "-t", "-w", "16", "-l", "16", "-c", "lzw", dir.File("picture.tif"), path});
        const std::string bytes = ReadFileBytes(path);
        // A pass from top to bottom gives the rows that the scattered reads below must reproduce
        // exactly.
        const Decoded forward = Decode(bytes);
        ASSERT_TRUE(forward.allRows);
        fake::MemoryInput input(bytes);
        FormatDecoder* decoder = Codec().OpenDecoder(input.get());
        ASSERT_TRUE(decoder->StartDecoding());
        EXPECT_TRUE(decoder->IsBottomUp());
        PixelRow row(*decoder->GetImageInfo());
        // The 23 rows lie in two rows of tiles, 0 to 15 and 16 to 22. This order jumps between
        // them and returns to each one after the other has been read, so rows kept from the wrong
        // row of tiles would show. It also touches both sides of the border, 15 and 16.
        for (int y : {22, 0, 21, 16, 15, 1, 17, 5}) {
            ASSERT_TRUE(decoder->ReadRows(y, row));
            EXPECT_TRUE(std::equal(row.GetData(), row.GetData() + forward.rowBytes,
                                   forward.rows.begin() + ptrdiff_t(forward.rowBytes * y)))
                << y;
        }
        DeleteDecoder(&decoder);
    }
}

TEST(TifDecoder, ReadsSixteenBitRgbInSeparatePlanesWholeAsEightBit)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const Sources sources(dir);
    const std::string path = dir.File("planar16.tif");
    RunOk({"convert", sources.rgb16, "-depth", "16", "-interlace", "plane", "-compress", "lzw", path});
    // Confirms that convert really wrote separate planes. An interleaved file would take another
    // path and decode to a 16-bit format.
    ASSERT_EQ(TiffDump(path).Value(284), "2");
    const Decoded decoded = Decode(ReadFileBytes(path));
    ASSERT_TRUE(decoded.allRows);
    EXPECT_TRUE(decoded.info.GetPixelFormat().HasId(19));
    // The whole-image reader keeps the high byte of each sample.
    Samples expected = JudgeSamples(Judge::Tifftopnm, path, 37, 23);
    // The judge reports all 16 bits and the decoder gives 8, so 0x12ff is expected as 0x12. The
    // tolerance of 1 below allows for a reader that rounds where this shift cuts off.
    for (uint32_t& v : expected.values)
        v >>= 8;
    EXPECT_TRUE(SameSamples(expected, SamplesOf(decoded), 1));
}

// Samples of a hand-made image: pattern values, planes in separate strips or interleaved.
struct HandMade {
    std::string bytes;
    Samples samples;  // as stored
};

// Builds a 16-bit file from Pattern together with the samples it holds. Two calls that differ only
// in planar hold the same picture, which is what lets tests compare the two layouts. extra goes
// into ExtraSamples (338) and should name the samples beyond those of the photometric kind, as {2}
// does for CMYK with 5 samples.
HandMade MakeSixteenBitImage(bool bigEndian, int width, int height, uint32_t photometric, int samples, bool planar,
                             uint32_t rowsPerStrip, std::vector<uint32_t> extra = {})
{
    HandMade made;
    made.samples = Samples{width, height, samples, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c)
                made.samples.values.push_back(Pattern(x, y, c, 65535));
    TiffBuilder b = ImageBuilder(bigEndian, uint32_t(width), uint32_t(height),
                                 std::vector<uint32_t>(size_t(samples), 16), photometric, planar ? 2 : 1);
    b.Set(278, kLong, {rowsPerStrip});
    if (!extra.empty())
        b.Set(338, kShort, extra);
    std::vector<std::string> strips;
    // Strips come plane by plane, the order TIFF gives them in separate planes; interleaved data
    // makes a single pass. At 13 x 9 with 4 rows per strip, a plane has strips of 4, 4 and 1 rows,
    // so four planes make 12 strips, the full ones 4 * 13 * 2 = 104 bytes long.
    for (int plane = 0; plane < (planar ? samples : 1); ++plane) {
        for (int first = 0; first < height; first += int(rowsPerStrip)) {
            std::string strip;
            for (int y = first; y < std::min(height, first + int(rowsPerStrip)); ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < samples; ++c)
                        if (!planar || c == plane)
                            strip += b.U16(made.samples.At(x, y, c));
            strips.push_back(strip);
        }
    }
    made.bytes = b.Strips(strips).Build();
    return made;
}

// The samples of a hand-made image written by libtiff in 16 x 16 tiles of separate planes, the edge
// tiles padded with zeros (tiffcp cannot take 16-bit samples apart, and garbles 16-bit planes it tiles).
void WriteSixteenBitTiledPlanes(const std::string& path, const HandMade& made, uint16_t photometric,
                                const std::vector<uint32_t>& extra, uint16_t compression)
{
    const Samples& samples = made.samples;
    // The function returns void because gtest's ASSERT macros leave with a bare return. A failure
    // here therefore ends this function but not the calling test, which goes on to decode whatever
    // file there is.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // TIFFSetField is variadic, so the compiler converts nothing to the type the tag expects. The
    // casts make each argument the width libtiff will read.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(samples.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(samples.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples.depth));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_SEPARATE));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(16));
    TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(16));
    if (!extra.empty()) {
        // libtiff reads this field through a pointer to 16-bit values. The 32-bit numbers have to
        // be copied into a narrower array first, or every second value it read would be half of a
        // neighbour.
        const std::vector<uint16_t> values(extra.begin(), extra.end());
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(values.size()), values.data());
    }
    for (int plane = 0; plane < samples.depth; ++plane) {
        for (int top = 0; top < samples.height; top += 16) {
            for (int left = 0; left < samples.width; left += 16) {
                // Starts at zero, so the part of an edge tile outside the picture is padding.
                // Stored tiles have the full 16 x 16 size: the last column of a 37-pixel-wide
                // image fills 5 pixels per row and leaves 11 at zero.
                std::vector<uint16_t> tile(16 * 16, 0);
                for (int y = top; y < std::min(samples.height, top + 16); ++y)
                    for (int x = left; x < std::min(samples.width, left + 16); ++x)
                        tile[size_t((y - top) * 16 + x - left)] = uint16_t(samples.At(x, y, plane));
                // With separate planes the tile number depends on the plane as well. At 37 x 23 a
                // plane has 6 tiles, so the tile at left 32, top 16 of plane 1 is number 6 + 3 + 2
                // = 11.
                const uint32_t index = TIFFComputeTile(tif, uint32_t(left), uint32_t(top), 0, uint16_t(plane));
                // Sizes are in bytes: 256 samples of two bytes make 512. The samples are passed in
                // the machine's own order, and libtiff takes care of the order in the file.
                ASSERT_EQ(TIFFWriteEncodedTile(tif, index, tile.data(), tmsize_t(tile.size() * 2)),
                          tmsize_t(tile.size() * 2));
            }
        }
    }
    // Closing writes the directory. Without it the file would have tile data but nothing that says
    // where it is, and it could not be opened.
    TIFFClose(tif);
}

// 16-bit planes in tiles read as the same samples interleaved in strips, partial edge tiles included.
TEST(TifDecoder, ReadsSixteenBitTiledPlanesAsTheirStripedTwin)
{
    const struct {
        const char* name;
        uint32_t photometric;
        int samples;
        std::vector<uint32_t> extra;
        PixelFormat format;
    } cases[] = {
        {"gray with alpha", 1, 2, {2}, PixelFormat(13)},
        {"CMYK", 5, 4, {}, CmykFormat16},
        {"CMYK with alpha", 5, 5, {2}, CmykAlphaFormat16},
        {"CIELab", 8, 3, {}, LabFormat16},
    };
    TempDir dir;
    for (const auto& c : cases) {
        for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_ADOBE_DEFLATE}) {
            SCOPED_TRACE(std::string(c.name) + ", compression " + std::to_string(compression));
            // Both files come from this one set of samples, first written here as interleaved
            // strips of 5 rows and then by libtiff as tiles. No outside judge is involved, so the
            // test runs without the command-line tools.
            const HandMade chunky = MakeSixteenBitImage(false, 37, 23, c.photometric, c.samples, false, 5, c.extra);
            WriteSixteenBitTiledPlanes(dir.File("tiled.tif"), chunky, uint16_t(c.photometric), c.extra, compression);
            HookRecorder hooks;
            const Decoded fromTiles = Decode(ReadFileBytes(dir.File("tiled.tif")));
            const Decoded fromStrips = Decode(chunky.bytes);
            ASSERT_TRUE(fromTiles.allRows);
            ASSERT_TRUE(fromStrips.allRows);
            EXPECT_TRUE(HookRecorder::Errors().empty());
            EXPECT_TRUE(fromTiles.info.GetPixelFormat().IsSameAs(c.format));
            EXPECT_EQ(fromTiles.rows, fromStrips.rows);
        }
    }
}

TEST(TifDecoder, InterleavesSixteenBitSeparatePlanesThatTheWholeImageReaderDoesNotTake)
{
    const struct {
        const char* name;
        uint32_t photometric;
        int samples;
        std::vector<uint32_t> extra;
        PixelFormat format;
        Judge judge;
        // -1 means that ImageMagick is not asked about this case. The gray image with two extra
        // samples is then checked by the twin comparison and the sample-by-sample comparison
        // alone.
        int tolerance;
    } cases[] = {
        {"CMYK", 5, 4, {}, CmykFormat16, Judge::MagickCmyk16, 0},
        {"CIELab", 8, 3, {}, LabFormat16, Judge::MagickLab16, 1},
        {"gray with alpha", 1, 2, {2}, PixelFormat(13), Judge::MagickPam, 0},
        {"CMYK with alpha", 5, 5, {2}, CmykAlphaFormat16, Judge::MagickCmyk16, 0},
        {"gray with two extra samples", 1, 3, {0, 0}, PixelFormat(11), Judge::MagickGray, -1},
    };
    TempDir dir;
    for (const auto& c : cases) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? ", big-endian" : ", little-endian"));
            HookRecorder hooks;
            // Several strips per plane, the last one short.
            const HandMade planar = MakeSixteenBitImage(bigEndian, 13, 9, c.photometric, c.samples, true, 4, c.extra);
            const HandMade chunky = MakeSixteenBitImage(bigEndian, 13, 9, c.photometric, c.samples, false, 4, c.extra);
            const Decoded fromPlanes = Decode(planar.bytes);
            const Decoded fromPixels = Decode(chunky.bytes);
            ASSERT_TRUE(fromPlanes.allRows);
            ASSERT_TRUE(fromPixels.allRows);
            EXPECT_TRUE(fromPlanes.info.GetPixelFormat().IsSameAs(c.format));
            // The layout must not show in the result: the same samples in planes and interleaved
            // have to decode to the same bytes, including the short last strip.
            EXPECT_EQ(fromPlanes.rows, fromPixels.rows);
            EXPECT_TRUE(HookRecorder::Errors().empty());

            // Every kept sample of every plane, where the file put it.
            Samples expected = planar.samples;
            // The format decides how many samples survive. Gray with two extra samples keeps 1 of
            // its 3, while CMYK with alpha keeps all 5.
            const int kept = c.format.GetChannelCount();
            Samples keptSamples{expected.width, expected.height, kept, {}};
            for (int y = 0; y < expected.height; ++y)
                for (int x = 0; x < expected.width; ++x)
                    for (int s = 0; s < kept; ++s) {
                        uint32_t v = expected.At(x, y, s);
                        // TIFF stores a and b signed, and the decoder's format is offset by half
                        // the range. Flipping the top bit converts one to the other: 0x8000, the
                        // lowest value, becomes 0, and 0 becomes 0x8000. L, sample 0, is unsigned
                        // and stays as it is.
                        if (c.photometric == 8 && s > 0)
                            v ^= 0x8000;  // a and b offset by half their range
                        keptSamples.values.push_back(v);
                    }
            EXPECT_TRUE(SameSamples(keptSamples, SamplesOf(fromPlanes)));

            // ImageMagick reads the same samples from the interleaved file (it misreads some of the
            // planar ones itself, and netpbm reads none of them).
            if (c.tolerance >= 0 && c.samples <= 4 &&
                testsupport::RequireTools({"convert", "tifftopnm", "tiffcp", "tiffdump", "exiv2"})) {
                const std::string path = dir.File("interleaved.tif");
                WriteFileBytes(path, chunky.bytes);
                EXPECT_TRUE(SameSamples(JudgeSamples(c.judge, path, 13, 9), SamplesOf(fromPlanes), c.tolerance));
            }
        }
    }
}

TEST(TifDecoder, RefusesLayoutsItCannotReadWithAClearError)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const Sources sources(dir);
    // Runs the commands and returns the file's bytes at once, so the cases can share one path. It
    // is called while the table below is being built, hence all its tools run before the first
    // case is checked.
    auto made = [&](std::vector<std::vector<std::string>> commands) {
        const std::string path = dir.File("refused.tif");
        for (const auto& command : commands)
            RunOk(Expand(command, sources, path, dir.File("scratch.tif")));
        return ReadFileBytes(path);
    };
    // Sizes the strip for 4 x 2 pixels: one 16-bit sample needs 16 bytes, and two 1-bit samples
    // need 2, one byte per row. With the data complete, a refusal can come only from the layout.
    auto gray = [](uint32_t bits, uint32_t samples) {
        return ImageBuilder(false, 4, 2, std::vector<uint32_t>(samples, bits), 1)
            .Strips({std::string(size_t(4 * 2 * samples * bits / 8), '\x11')});
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"tiled 4-bit gray",
         made({{"convert", "IN8", "-colorspace", "gray", "-depth", "4", "TMP"}, {"tiffcp", "-t", "TMP", "OUT"}})},
        {"4-bit palette", made({{"convert", "IN8", "-colors", "16", "-type", "palette", "OUT"}})},
        {"signed 16-bit gray", gray(16, 1).Set(339, kShort, {2}).Build()},
        {"16-bit floating-point RGB",
         ImageBuilder(false, 4, 2, {16, 16, 16}, 2).Set(339, kShort, {3, 3, 3}).Strips({std::string(48, '\0')}).Build()},
        {"1-bit gray with an extra sample", gray(1, 2).Set(338, kShort, {2}).Build()},
        {"32-bit gray with alpha", gray(32, 2).Set(338, kShort, {2}).Build()},
        {"three-ink separated",
         ImageBuilder(false, 4, 2, {8, 8, 8}, 5).Strips({std::string(24, '\0')}).Build()},
        {"CIELab with ICC encoding", ImageBuilder(false, 4, 2, {8, 8, 8}, 9).Strips({std::string(24, '\0')}).Build()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookRecorder hooks;
        qm::ImageInfo info;
        EXPECT_FALSE(ReadInfo(c.bytes, info));
        // Checked before Decode opens the file a second time, because that attempt reports to the
        // same recorder and would add to the list.
        EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{"Unknown image type"});
        EXPECT_FALSE(Decode(c.bytes).started);
    }
}

// ---- Decoder: description ----------------------------------------------------------------------------------

// A Photoshop image resource: signature, id, empty name, size and data padded to even length.
std::string PhotoshopResource(uint16_t id, const std::string& data)
{
    // Data of 3 bytes gives 16 in all: 4 of signature, 2 of id, 2 for the empty name, 4 of size, 3
    // of data and 1 of padding. The size field says 3, as the padding is not counted. Photoshop's
    // numbers are big-endian whatever the byte order of the TIFF around them, which is why BE16
    // and BE32 exist beside the builder's functions.
    std::string r = "8BIM";
    r += char(id >> 8);
    r += char(id);
    r += std::string(2, '\0');
    const uint32_t size = uint32_t(data.size());
    r += std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    r += data;
    if (data.size() % 2)
        r += '\0';
    return r;
}

std::string BE32(uint32_t v)
{
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string BE16(uint32_t v)
{
    return std::string{char(v >> 8), char(v)};
}

// ResolutionInfo: 16.16 pixels per inch with display units for each direction.
std::string ResolutionInfo(double xDpi, uint16_t xUnit, double yDpi, uint16_t yUnit)
{
    // 72 pixels per inch becomes 72 * 65536, or bytes 00 48 00 00. The unit only says how to show
    // the value; the number itself stays per inch, so 254 with unit 2 is expected back as 100
    // pixels per centimetre.
    return BE32(uint32_t(xDpi * 65536)) + BE16(xUnit) + BE16(1) + BE32(uint32_t(yDpi * 65536)) + BE16(yUnit) + BE16(1);
}

TEST(TifDecoder, TakesTheResolutionFromTheTagsOrThePhotoshopResources)
{
    const uint32_t inch = 2, cm = 3, none = 1;
    // When a value is missing, or is 1/0 or without a unit, the description falls back to 96 per
    // inch; a 0 denominator under a larger numerator keeps the numerator. In the damaged case 20
    // of the resource's 28 bytes are left, which cuts its data in half, so the values of the tags
    // must be used.
    const struct {
        const char* name;
        std::vector<uint32_t> x;  // numerator, denominator; empty: no tag
        std::vector<uint32_t> y;
        uint32_t unit;            // 0: no tag
        std::string photoshop;
        double expectedX;
        SizeUnit expectedXUnit;
        double expectedY;
        SizeUnit expectedYUnit;
    } cases[] = {
        {"pixels per inch", {300, 1}, {150, 1}, inch, "", 300, UnitPixelsPerInch, 150, UnitPixelsPerInch},
        {"pixels per centimetre", {1181, 10}, {1181, 10}, cm, "", 118.1, UnitPixelsPerCm, 118.1, UnitPixelsPerCm},
        {"default unit is the inch", {200, 1}, {200, 1}, 0, "", 200, UnitPixelsPerInch, 200, UnitPixelsPerInch},
        {"zero denominators keep the numerator", {300, 0}, {300, 0}, inch, "", 300, UnitPixelsPerInch, 300,
         UnitPixelsPerInch},
        {"1/0 means nothing", {1, 0}, {1, 0}, inch, "", 96, UnitPixelsPerInch, 96, UnitPixelsPerInch},
        {"no unit", {300, 1}, {300, 1}, none, "", 96, UnitPixelsPerInch, 96, UnitPixelsPerInch},
        {"no resolution", {}, {}, inch, "", 96, UnitPixelsPerInch, 96, UnitPixelsPerInch},
        {"a missing vertical value follows the horizontal one", {300, 1}, {0, 1}, inch, "", 300,
         UnitPixelsPerInch, 300, UnitPixelsPerInch},
        {"Photoshop ResolutionInfo wins", {300, 1}, {300, 1}, inch,
         PhotoshopResource(1005, ResolutionInfo(72, 1, 72, 1)), 72, UnitPixelsPerInch, 72, UnitPixelsPerInch},
        {"Photoshop ResolutionInfo in centimetres", {300, 1}, {300, 1}, inch,
         PhotoshopResource(1000, "abc") + PhotoshopResource(1005, ResolutionInfo(254, 2, 127, 1)), 100,
         UnitPixelsPerCm, 127, UnitPixelsPerInch},
        {"a damaged resource block is ignored", {300, 1}, {300, 1}, inch,
         PhotoshopResource(1005, ResolutionInfo(72, 1, 72, 1)).substr(0, 20), 300, UnitPixelsPerInch, 300,
         UnitPixelsPerInch},
    };
    for (bool bigEndian : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (bigEndian ? ", big-endian" : ""));
            // A new builder for each case, so fields set for one case cannot linger in the next.
            // Only the fields the case names are added, because a tag that is absent and one
            // holding 0 are different inputs.
            TiffBuilder b = ImageBuilder(bigEndian, 1, 1, {8}, 1).Strips({std::string(1, '\0')});
            if (!c.x.empty())
                b.Set(282, kRational, c.x);
            if (!c.y.empty())
                b.Set(283, kRational, c.y);
            if (c.unit)
                b.Set(296, kShort, {c.unit});
            if (!c.photoshop.empty())
                b.SetBytes(34377, kUndefined, c.photoshop);
            HookRecorder hooks;
            qm::ImageInfo info;
            ASSERT_TRUE(ReadInfo(b.Build(), info));
            EXPECT_NEAR(info.GetXResolution(), c.expectedX, 1e-3);
            EXPECT_EQ(info.GetXResolutionUnit(), c.expectedXUnit);
            EXPECT_NEAR(info.GetYResolution(), c.expectedY, 1e-3);
            EXPECT_EQ(info.GetYResolutionUnit(), c.expectedYUnit);
            EXPECT_TRUE(HookRecorder::Errors().empty());
            EXPECT_TRUE(HookRecorder::Warnings().empty());
            // The block is kept byte for byte even where it was too damaged to give a resolution,
            // so this size check applies to that case as well.
            if (!c.photoshop.empty()) {
                ASSERT_NE(info.GetPhotoshopResources(), nullptr);
                EXPECT_EQ(info.GetPhotoshopResources()->GetSize(), c.photoshop.size());
            }
        }
    }
}

TEST(TifDecoder, ReadsLayoutsTheTableLeavesOpenSoundly)
{
    // Writes 16-bit values in the order of the builder they are meant for. Using another builder
    // here would swap the bytes of the samples without any error.
    auto strip16 = [](const TiffBuilder& b, std::vector<uint32_t> values) {
        std::string s;
        for (uint32_t v : values)
            s += b.U16(v);
        return s;
    };
    TiffBuilder miw8 = ImageBuilder(false, 3, 1, {8}, 0);
    TiffBuilder miw1 = ImageBuilder(false, 4, 1, {1}, 0);
    TiffBuilder miwAlpha8 = ImageBuilder(false, 2, 1, {8, 8}, 0);
    TiffBuilder miw16 = ImageBuilder(true, 2, 1, {16}, 0);
    TiffBuilder rgbAlpha = ImageBuilder(true, 1, 1, {16, 16, 16, 16}, 2);
    TiffBuilder rgbTwoExtra = ImageBuilder(false, 1, 1, {16, 16, 16, 16, 16}, 2);
    TiffBuilder float32 = ImageBuilder(false, 6, 1, {32}, 1);
    // Chosen around the limits of 16 bits: below zero and not-a-number become 0, 70000 becomes
    // 65535, 300.7 loses its fraction and becomes 300, stored as 2c 01, and 1.0 becomes 1 and not
    // 65535.
    float floats[6] = {-5.0f, 0.5f, 300.7f, 70000.0f, std::nanf(""), 1.0f};
    // Copies the floats in the machine's own byte order into a file marked little-endian, so the
    // case presumes a little-endian machine.
    std::string floatBytes(reinterpret_cast<const char*>(floats), sizeof floats);
    const struct {
        const char* name;
        std::string bytes;
        int formatCode;
        // The bytes expected in memory, low byte first. With samples 0x1122, 0x3344, 0x5566 the
        // format with alpha starts with blue, 66 55, while format 24 keeps red first, 22 11.
        // Inverting 16-bit gray gives 0xffff - 0x0102 = 0xfefd, stored fd fe. In the 1-bit case
        // the four unused bits are inverted as well, which gives the upper half of 0xf2.
        std::vector<uint8_t> row;
        uint32_t alphaKind;
    } cases[] = {
        {"8-bit min-is-white keeps its values in a min-is-white layout", miw8.Strips({std::string("\x00\x40\xff", 3)}).Build(),
         0x32009, {0x00, 0x40, 0xff}, 255},
        // File bits 1011 (first pixel highest) become 0100 in the program's sense, first pixel lowest.
        {"1-bit min-is-white is inverted", miw1.Strips({"\xb0"}).Build(), 7, {0xf2}, 255},
        {"8-bit min-is-white gray with alpha turns the gray round",
         miwAlpha8.Set(338, kShort, {2}).Strips({"\x10\x80\xf0\x20"}).Build(), 12, {0xef, 0x80, 0x0f, 0x20}, 2},
        {"16-bit min-is-white gray is turned round", miw16.Strips({strip16(miw16, {0x0102, 0xfff0})}).Build(), 11,
         {0xfd, 0xfe, 0x0f, 0x00}, 255},
        {"16-bit RGB with unassociated alpha",
         rgbAlpha.Set(338, kShort, {2}).Strips({strip16(rgbAlpha, {0x1122, 0x3344, 0x5566, 0x7788})}).Build(), 27,
         {0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x88, 0x77}, 2},
        {"16-bit RGB drops two extra samples",
         rgbTwoExtra.Set(338, kShort, {0, 0}).Strips({strip16(rgbTwoExtra, {0x1122, 0x3344, 0x5566, 9, 9})}).Build(),
         24, {0x22, 0x11, 0x44, 0x33, 0x66, 0x55}, 0},
        {"32-bit float gray is clamped, not scaled", float32.Set(339, kShort, {3}).Strips({floatBytes}).Build(), 11,
         {0, 0, 0, 0, 0x2c, 0x01, 0xff, 0xff, 0, 0, 1, 0}, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookRecorder hooks;
        const Decoded d = Decode(c.bytes);
        ASSERT_TRUE(d.allRows);
        EXPECT_EQ(d.info.GetPixelFormat().GetCode(), c.formatCode);
        EXPECT_EQ(d.rows, c.row);
        // 255 stands for a case that expects no alpha kind, and then the check is skipped. Should
        // the format turn out to have alpha after all, the comparison is made and fails.
        if (c.alphaKind != 255 || d.info.GetPixelFormat().HasAlpha()) {
            EXPECT_EQ(d.info.GetAlphaKind(), c.alphaKind);
        }
        EXPECT_TRUE(HookRecorder::Errors().empty());
    }
}

TEST(TifDecoder, ReportsTheMessagesOfAFilesHeaderOnceWhenItIsOpenedAgain)
{
    TempDir dir;
    // A private tag libtiff does not know draws a warning whenever the directory is read.
    const std::string bytes =
        ImageBuilder(false, 2, 2, {8}, 1).Set(65000, kShort, {1}).Strips({std::string(4, 'x')}).Build();
    // Two files with identical bytes, so a difference in the warnings can come only from which
    // file was opened and not from its content.
    WriteFileBytes(dir.File("a.tif"), bytes);
    WriteFileBytes(dir.File("b.tif"), bytes);
    // Opens the named file afresh, by its description or by its rows, and counts the warnings of
    // that one opening. File, decoder and recorder are new on each call, so a warning held back on
    // a later call must be remembered outside them.
    auto warnings = [&](const char* name, bool rows) {
        HookRecorder hooks;
        wxIxaFile* file = new wxIxaFile(wxString::FromUTF8(dir.File(name).c_str()), IxaFile::kModeRead);
        FormatDecoder* decoder = Codec().OpenDecoder(file);
        if (rows) {
            EXPECT_TRUE(decoder->StartDecoding());
            PixelRow row(*decoder->GetImageInfo());
            EXPECT_TRUE(decoder->ReadLine(row) && decoder->ReadLine(row));
        } else {
            // The path without rows clears the description and opens for information only. The
            // other path reads both rows of the 2 x 2 image, so warnings raised during reading
            // would be counted too.
            decoder->ResetImageInfo();
            EXPECT_TRUE(decoder->Open(FormatDecoder::kOpenInfo));
        }
        DeleteDecoder(&decoder);
        file->Close();
        return HookRecorder::Warnings().size();
    };
    // The four calls depend on their order. The first opening of a.tif uses up its warning, the
    // next two show that it stays quiet for the description and for the rows, and b.tif shows that
    // another file is reported again.
    EXPECT_GT(warnings("a.tif", false), 0u);  // the description
    EXPECT_EQ(warnings("a.tif", false), 0u);  // the same file again
    EXPECT_EQ(warnings("a.tif", true), 0u);   // its rows
    EXPECT_GT(warnings("b.tif", true), 0u);   // another file
}

TEST(TifDecoder, RowsReadWholeAtOpenComeInAnyOrder)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const Sources sources(dir);
    const std::string path = dir.File("palette.tif");
    // The palette makes the decoder read the image whole. The LZW compression matters as well:
    // uncompressed strips allow any order anyway, and the test would then say nothing about the
    // whole-image path.
    RunOk({"convert", sources.rgb8, "-colors", "100", "-type", "palette", "-compress", "lzw", path});
    const std::string bytes = ReadFileBytes(path);
    const Decoded forward = Decode(bytes);
    ASSERT_TRUE(forward.allRows);

    const FormatCodec& codec = Codec();
    fake::MemoryInput input(bytes);
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    ASSERT_TRUE(decoder->StartDecoding());
    EXPECT_TRUE(decoder->IsBottomUp());
    PixelRow row(*decoder->GetImageInfo());
    // Reads from the last row to the first, the reverse of the pass that made the reference, and
    // compares each row with its slice of that pass.
    for (int y = 22; y >= 0; --y) {
        ASSERT_TRUE(decoder->ReadRows(y, row));
        EXPECT_TRUE(std::equal(row.GetData(), row.GetData() + forward.rowBytes,
                               forward.rows.begin() + ptrdiff_t(forward.rowBytes * y)))
            << y;
    }
    DeleteDecoder(&decoder);
}

TEST(TifDecoder, ReadsTheProfileAndTheMetadataWhenAsked)
{
    const std::string srgb = icctest::SrgbProfile();
    TiffBuilder rgb = ImageBuilder(false, 2, 1, {8, 8, 8}, 2).Strips({std::string(6, '\x40')});
    rgb.SetBytes(34675, kUndefined, srgb);
    qm::ImageInfo info;
    ASSERT_TRUE(ReadInfo(rgb.Build(), info));
    EXPECT_EQ(info.GetIccSize(), srgb.size());
    EXPECT_EQ(info.GetIccDescription(), string("ICC Profile"));

    // A profile whose colour space does not fit the pixels is not kept.
    TiffBuilder gray = ImageBuilder(false, 2, 1, {8}, 1).Strips({std::string(2, '\x40')});
    // The same description object is used again, and it still holds the RGB profile from the first
    // read. The null expected below therefore also shows that the old profile is gone.
    gray.SetBytes(34675, kUndefined, srgb);
    ASSERT_TRUE(ReadInfo(gray.Build(), info));
    EXPECT_EQ(info.GetIccProfile(), nullptr);

    // The profile checks above need no tools, so they run before this line can end the test.
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = dir.File("tagged.tif");
    RunOk({"convert", "-size", "8x8", "xc:gray", path});
    RunOk({"exiv2", "-Mset Exif.Photo.UserComment charset=Ascii hello", "-Mset Iptc.Application2.Caption String Hi",
         "-Mset Xmp.dc.title lang=x-default Title", path});
    const std::string bytes = ReadFileBytes(path);
    // The same bytes are opened twice with different flags: a plain open must leave the metadata
    // out, and the second must bring in all three kinds.
    ASSERT_TRUE(ReadInfo(bytes, info, FormatDecoder::kOpenInfo));
    EXPECT_EQ(info.GetMetadata(), nullptr);
    ASSERT_TRUE(ReadInfo(bytes, info, FormatDecoder::kOpenMetadata));
    ASSERT_NE(info.GetMetadata(), nullptr);
    EXPECT_TRUE(info.GetMetadata()->HasExif());
    EXPECT_TRUE(info.GetMetadata()->HasIptc());
    EXPECT_TRUE(info.GetMetadata()->HasXmp());
}

// ---- Decoder: damaged and hostile files -------------------------------------------------------------------------

// Decodes the bytes; true when the decoder refused them or a row failed, with a message at the hooks.
::testing::AssertionResult FailsWithAMessage(const std::string& bytes)
{
    HookRecorder hooks;
    // Success here means that decoding failed properly. Refusing to start and failing at a later
    // row count alike, but a failure without a recorded error is a failure of the test, since a
    // user would be left without a reason.
    const Decoded d = Decode(bytes);
    if (d.started && d.allRows)
        return ::testing::AssertionFailure() << "decoded " << d.info.GetWidth() << "x" << d.info.GetHeight();
    if (HookRecorder::Errors().empty())
        return ::testing::AssertionFailure() << "failed without a message";
    return ::testing::AssertionSuccess() << HookRecorder::Errors().front();
}

TEST(TifDecoder, DamagedAndHostileFilesFailWithAClearError)
{
    auto gray8 = [](uint32_t width, uint32_t height) { return ImageBuilder(false, width, height, {8}, 1); };
    // Takes the builder by value and sets offset and count directly. No strips are given, so Build
    // leaves these false values alone.
    auto withStrip = [](TiffBuilder b, uint32_t offset, uint32_t count) {
        return b.Set(273, kLong, {offset}).Set(279, kLong, {count}).Build();
    };
    auto palette = [](uint32_t width, uint32_t height) {
        TiffBuilder b = ImageBuilder(false, width, height, {8}, 3);
        // A palette of 8 bits needs 256 entries for each of red, green and blue, so 768 in all. It
        // is complete, so what fails is the image size: 200000 x 200000 pixels, or 70000 x 70000 =
        // 4.9e9, which is above 2^32, with just 64 bytes of data.
        std::vector<uint32_t> map(768, 0x8080);
        b.Set(320, kShort, map).Strips({std::string(64, '\x01')});
        return b.Build();
    };
    // The strip takes bytes 8 to 23 and the values fit their entries, so the directory sits at
    // offset 24. Two bytes of the pointer are enough to find it again.
    std::string selfLinked = gray8(4, 4).Strips({std::string(16, '\x10')}).Build();
    {
        // The next-directory pointer of the only directory points back at it.
        const uint32_t directory = uint32_t(uint8_t(selfLinked[4]) | uint8_t(selfLinked[5]) << 8);
        selfLinked.replace(selfLinked.size() - 4, 4, std::string{char(directory), char(directory >> 8), 0, 0});
    }
    std::string planar = MakeSixteenBitImage(false, 13, 9, 5, 4, true, 4).bytes;
    // The strip's offset leaves 6 of its 16 bytes inside the file.
    const uint32_t pastTheEnd = uint32_t(withStrip(gray8(4, 4), 0, 16).size()) - 6;
    // The cut directory keeps 40 bytes of such a file: 24 before the directory, its 2-byte count
    // and 14 bytes of entries, which ends inside the second one.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"strip beyond the end of the file", withStrip(gray8(4, 4), 100000, 16)},
        {"strip running past the end of the file", withStrip(gray8(4, 4), pastTheEnd, 16)},
        {"no strip offsets", gray8(4, 4).Build()},
        {"width 0", gray8(0, 4).Strips({std::string(16, '\0')}).Build()},
        {"bits per sample 0", ImageBuilder(false, 4, 4, {0}, 1).Strips({std::string(16, '\0')}).Build()},
        {"bits per sample 64", ImageBuilder(false, 4, 4, {64}, 1).Strips({std::string(128, '\0')}).Build()},
        {"no samples", gray8(4, 4).Set(277, kShort, {0}).Strips({std::string(16, '\0')}).Build()},
        {"palette image too large to hold whole", palette(200000, 200000)},
        {"palette image of more than 2^32 pixels", palette(70000, 70000)},
        {"huge gray image without its data", gray8(100000, 100000).Strips({std::string(64, '\x01')}).Build()},
        {"directory beyond the end", std::string("II*\0\0\xff\xff\x7f", 8) + std::string(16, '\0')},
        {"directory cut short", gray8(4, 4).Strips({std::string(16, '\x10')}).Build().substr(0, 40)},
        {"separate planes cut short", planar.substr(0, planar.size() / 3)},
        {"strips fewer than the rows need",
         gray8(4, 8).Set(278, kLong, {2}).Set(273, kLong, {8}).Set(279, kLong, {8}).Build()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(FailsWithAMessage(c.bytes));
    }

    // Buffers sized from the header (the whole image) are computed in 64 bits and checked before they
    // are asked for. Separate planes are read a scan line at a time, so their claimed strips size no
    // buffer at all: a huge image of them fails on the data it lacks.
    const std::string hugePlanes = ImageBuilder(false, 100000, 100000, {16, 16, 16, 16}, 5, 2)
                                       .Strips({"a", "b", "c", "d"})
                                       .Build();
    EXPECT_TRUE(FailsWithAMessage(hugePlanes));
    // Besides failing, these two must give exactly the memory message. The smaller one guards
    // against a pixel count kept in 32 bits, which would wrap from 4.9e9 to about 6e8 and seem
    // affordable.
    for (const std::string& huge : {palette(200000, 200000), palette(70000, 70000)}) {
        HookRecorder hooks;
        EXPECT_FALSE(Decode(huge).started);
        EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{"Not enough memory for the image"});
    }

    // Tiles are checked against the file before anything is sized from them: tiles beyond its end, and
    // an uncompressed tile larger than the whole file, are a file cut short.
    auto tiled = [](uint32_t side, uint32_t tileSide, uint32_t offset, uint32_t count, uint32_t compression) {
        // Replaces the strip description by a single tile entry. The file is about 150 bytes, so
        // an offset of 8 with a count of 64 lies inside it, while 768, the true size of a 16 x 16
        // RGB tile, runs past its end.
        return ImageBuilder(false, side, side, {8, 8, 8}, 2)
            .Remove(278)
            .Set(259, kShort, {compression})
            .Set(322, kLong, {tileSide})
            .Set(323, kLong, {tileSide})
            .Set(324, kLong, {offset})
            .Set(325, kLong, {count})
            .Build();
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } tileCases[] = {
        {"tile beyond the end of the file", tiled(16, 16, 100000, 768, 1), "File truncated"},
        {"tile running past the end of the file", tiled(16, 16, 8, 768, 1), "File truncated"},
        {"deflated tile claiming a gigabyte", tiled(16, 16, 8, 1u << 30, 8), "File truncated"},
        {"uncompressed tile of 30 GB in a small file", tiled(100000, 100000, 8, 64, 1), "File truncated"},
        {"deflated row of tiles too large to hold", tiled(1000000, 1000000, 8, 64, 8), "Not enough memory for the image"},
    };
    for (const auto& c : tileCases) {
        SCOPED_TRACE(c.name);
        HookRecorder hooks;
        EXPECT_FALSE(Decode(c.bytes).started);
        EXPECT_EQ(HookRecorder::Errors(), std::vector<std::string>{c.error});
    }

    // A directory chained to itself is read once.
    HookRecorder hooks;
    EXPECT_TRUE(Decode(selfLinked).allRows);
}

// Halves the byte count of the last strip or tile of the first directory, as a file cut short would
// leave it. False when the file has no such field.
bool HalveLastByteCount(std::string& bytes)
{
    // Edits the finished file in place, so every field must be read and written in the file's own
    // byte order, which the first byte tells. Offsets are used without a check against the length;
    // the function is for well-formed files from the tools.
    const bool big = bytes.size() > 8 && bytes[0] == 'M';
    auto get = [&](size_t at, int size) {
        uint32_t v = 0;
        for (int i = 0; i < size; ++i)
            v |= uint32_t(uint8_t(bytes[at + i])) << (big ? 8 * (size - 1 - i) : 8 * i);
        return v;
    };
    auto put = [&](size_t at, int size, uint32_t v) {
        for (int i = 0; i < size; ++i)
            bytes[at + i] = char(v >> (big ? 8 * (size - 1 - i) : 8 * i));
    };
    const uint32_t directory = get(4, 4);
    const uint32_t count = get(directory, 2);
    for (uint32_t i = 0; i < count; ++i) {
        // The entries follow the two-byte count and take 12 bytes each: tag at 0, type at 2,
        // number of values at 4 and the value or its offset at 8.
        const size_t entry = directory + 2 + i * 12;
        const uint32_t tag = get(entry, 2);
        if (tag != 279 && tag != 325)
            continue;
        // Writers may store byte counts as shorts or longs. The size found here is used both to
        // locate the last value and to write it back in the same width.
        const int size = get(entry + 2, 2) == kShort ? 2 : 4;
        const uint32_t values = get(entry + 4, 4);
        // Up to four bytes of values stand in the entry itself; more stand at the offset written
        // there. Two shorts are in the entry, the last at entry + 10, while three longs take 12
        // bytes elsewhere, with the last 8 bytes after the offset. The picture data is not
        // touched, just its stated length.
        const size_t at = (values * size <= 4 ? entry + 8 : get(entry + 8, 4)) + (values - 1) * size;
        put(at, size, get(at, size) / 2);
        return true;
    }
    return false;
}

TEST(TifDecoder, FilesCutShortFailWithAClearError)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const Sources sources(dir);
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> make;
        bool fails;  // JPEG data cut short decodes with a warning, as libjpeg pads it
    } cases[] = {
        {"LZW strips", {{"convert", "IN8", "-compress", "lzw", "OUT"}}, true},
        {"ZIP strips, 16 bits", {{"convert", "IN16", "-depth", "16", "-compress", "zip", "OUT"}}, true},
        {"LZW tiles",
         {{"convert", "IN8", "TMP"}, {"tiffcp", "-t", "-w", "16", "-l", "16", "-c", "lzw", "TMP", "OUT"}}, true},
        {"ZIP palette, read whole", {{"convert", "IN8", "-colors", "50", "-type", "palette", "-compress", "zip",
                                      "OUT"}},
         true},
        {"JPEG in YCbCr, read whole", {{"convert", "IN8", "TMP"}, {"tiffcp", "-c", "jpeg", "TMP", "OUT"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("cut.tif");
        for (const auto& command : c.make)
            RunOk(Expand(command, sources, path, dir.File("scratch.tif")));
        std::string bytes = ReadFileBytes(path);
        ASSERT_TRUE(HalveLastByteCount(bytes));
        // The JPEG case may well deliver all its rows, so only a trace of the damage is asked for,
        // either a warning or an error. Silence is what fails it.
        if (c.fails) {
            EXPECT_TRUE(FailsWithAMessage(bytes));
        } else {
            HookRecorder hooks;
            Decode(bytes);
            EXPECT_FALSE(HookRecorder::Errors().empty() && HookRecorder::Warnings().empty());
        }
    }
}

TEST(TifDecoder, SurvivesRandomDamageUnderTheSanitizers)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const Sources sources(dir);
    std::vector<std::string> files;
    // These commands already hold the real source paths, so Expand has only OUT to replace, and
    // the empty scratch name is not used.
    const std::vector<std::vector<std::string>> makes = {
        {"convert", sources.rgb8, "-compress", "lzw", "OUT"},
        {"convert", sources.rgba16, "-depth", "16", "-compress", "zip", "OUT"},
        {"convert", sources.rgb8, "-colors", "60", "-type", "palette", "OUT"},
        {"convert", sources.rgb8, "-colorspace", "CMYK", "-compress", "jpeg", "OUT"},
    };
    for (const auto& make : makes) {
        const std::string path = dir.File("seed.tif");
        RunOk(Expand(make, sources, path, ""));
        files.push_back(ReadFileBytes(path));
    }
    files.push_back(MakeSixteenBitImage(true, 13, 9, 8, 3, true, 4).bytes);
    // A fixed seed makes a failing round repeatable. The generator's sequence is laid down by the
    // C++ standard, and plain remainders are used because the library's distributions may differ
    // between implementations.
    std::mt19937 random(20240611);
    int failures = 0;
    for (const std::string& original : files) {
        for (int round = 0; round < 150; ++round) {
            std::string bytes = original;
            // One to six bytes are changed per round. Half of the positions fall in the first 64
            // bytes and half in the last 400, and the minimum with the file's length keeps both
            // inside short files.
            const int changes = 1 + int(random() % 6);
            for (int i = 0; i < changes; ++i) {
                // Mostly the header and directories, where a change does the most harm.
                const size_t at = random() % 2 ? random() % std::min<size_t>(bytes.size(), 64)
                                                : bytes.size() - 1 - random() % std::min<size_t>(bytes.size(), 400);
                // Three times in four the byte becomes a random one; otherwise its top bit is
                // flipped, so that it is sure to differ from what was there.
                bytes[at] = char(random() % 4 ? random() : bytes[at] ^ 0x80);
            }
            HookRecorder hooks;
            const Decoded d = Decode(bytes);
            // Damage that still decodes is accepted, since a change in pixel data need not be
            // detectable. A failure must leave an error, and the round number identifies the case.
            if (!d.started || !d.allRows) {
                ++failures;
                EXPECT_FALSE(HookRecorder::Errors().empty()) << "round " << round << " failed silently";
            }
        }
    }
    // Shows that the damage had some effect. If each round decoded without complaint, the check
    // for silent failures would not have been put to use.
    EXPECT_GT(failures, 0);
}

// ---- Encoder ---------------------------------------------------------------------------------------------------

qm::ImageInfo Description(int width, int height, PixelFormat format, double dpi = 96.0)
{
    // The one dpi value is used for both directions. Tests that need different resolutions or
    // units set them afterwards.
    qm::ImageInfo info;
    info.Set(width, height, format, dpi, dpi);
    return info;
}

TEST(TifEncoder, WritesEachFormatWithItsTiffLayout)
{
    REQUIRE_TOOLS();
    SettingsReset reset;
    // The rows stand in the order of the encoder's own list of accepted formats, which is compared
    // with them index by index below. A format added to the encoder needs a row at the same place
    // and a new count.
    const struct {
        PixelFormat format;
        const char* bits;
        const char* photometric;
        const char* samples;
        // "0" is alpha of unspecified kind and "2" unassociated alpha. The CIELab formats expect
        // "2" where the others expect "0", although no test value asks for it here.
        const char* extraSamples;
        Judge judge;
        int tolerance;
    } cases[] = {
        {PixelFormat(10), "8", "1", "1", "(absent)", Judge::Tifftopnm, 0},
        {PixelFormat(19), "8 8 8", "2", "3", "(absent)", Judge::Tifftopnm, 0},
        {PixelFormat(22), "8 8 8 8", "2", "4", "0", Judge::MagickPam, 0},
        {CmykFormat8, "8 8 8 8", "5", "4", "(absent)", Judge::MagickCmyk8, 0},
        {CmykAlphaFormat8, "8 8 8 8 8", "5", "5", "0", Judge::MagickCmyka8, 0},
        {PixelFormat(23), "8 8 8 8", "5", "4", "(absent)", Judge::MagickCmyk8, 0},
        {PixelFormat(11), "16", "1", "1", "(absent)", Judge::TifftopnmByRow, 0},
        {PixelFormat(24), "16 16 16", "2", "3", "(absent)", Judge::TifftopnmByRow, 0},
        {PixelFormat(27), "16 16 16 16", "2", "4", "0", Judge::MagickPam, 0},
        {CmykFormat16, "16 16 16 16", "5", "4", "(absent)", Judge::MagickCmyk16, 0},
        {CmykAlphaFormat16, "16 16 16 16 16", "5", "5", "0", Judge::MagickCmyka16, 0},
        {PixelFormat(28), "16 16 16 16", "5", "4", "(absent)", Judge::MagickCmyk16, 0},
        {LabFormat8, "8 8 8", "8", "3", "(absent)", Judge::MagickLab8, 1},
        {LabFormat16, "16 16 16", "8", "3", "(absent)", Judge::MagickLab16, 1},
        {LabAlphaFormat8, "8 8 8 8", "8", "4", "2", Judge::MagickLaba8, 1},
        {LabAlphaFormat16, "16 16 16 16", "8", "4", "2", Judge::MagickLaba16, 1},
    };
    TempDir dir;
    const FormatCodec& codec = Codec();
    FormatEncoder* encoder = codec.CreateEncoder();
    ASSERT_EQ(encoder->GetAcceptedFormatCount(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(encoder->GetAcceptedFormats()[i].IsSameAs(cases[i].format)) << i;
    EXPECT_FALSE(encoder->IsBottomUp());
    delete encoder;

    for (char order : {'b', 'l'}) {
        // A global that the encoder reads. It stays changed for the whole pass over the formats,
        // and the reset object at the top restores it at the end of the test.
        TiffByteOrderSetting = order;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.format.GetName(true).c_str()) + " " + order);
            const std::string path = dir.File("out.tif");
            const std::vector<uint8_t> rows = PatternRows(29, 11, c.format);
            HookRecorder hooks;
            ASSERT_TRUE(Encode(path, Description(29, 11, c.format), rows));
            EXPECT_TRUE(HookRecorder::Errors().empty());
            const Dump dump = TiffDump(path);
            EXPECT_EQ(dump.bigEndian, order == 'b');
            EXPECT_EQ(dump.Value(258), c.bits);
            EXPECT_EQ(dump.Value(262), c.photometric);
            EXPECT_EQ(dump.Value(277), c.samples);
            EXPECT_EQ(dump.Value(338), c.extraSamples);
            EXPECT_EQ(dump.Value(259), "1");
            EXPECT_EQ(dump.Value(284), "1");
            EXPECT_EQ(dump.Value(274), "1");
            EXPECT_EQ(dump.Value(296), "2");
            EXPECT_FALSE(dump.Has(317));  // no predictor

            // Read back: the same bytes, and what an independent decoder reads is what was written.
            const Decoded back = Decode(ReadFileBytes(path));
            ASSERT_TRUE(back.allRows);
            // Two checks complement each other: equal bytes show that encoder and decoder agree,
            // and the judge shows that they do not merely share the same mistake.
            EXPECT_EQ(back.rows, rows);
            EXPECT_TRUE(SameSamples(JudgeSamples(c.judge, path, 29, 11), SamplesOf(back), c.tolerance));
        }
    }
}

TEST(TifEncoder, ChoosesCompressionAndStripsFromTheSettings)
{
    REQUIRE_TOOLS();
    SettingsReset reset;
    const struct {
        const char* name;
        int setting;
        PixelFormat format;
        int width;
        const char* compression;
        // The figures follow from 8192 bytes divided by the bytes of a row, rounded down: 3000
        // gives 2, 300 gives 27, 800 gives 10. JPEG strips go up to a multiple of 8, so 81 becomes
        // 88, 20 becomes 24, and a 15000-byte row, which gives 0, becomes 8. The number may exceed
        // the 37 rows of the image.
        const char* rowsPerStrip;
        Judge judge;
    } cases[] = {
        {"never loaded: none", kTiffCompressionUnset, PixelFormat(19), 1000, "1", "2", Judge::Tifftopnm},
        {"none, 8 KiB strips", kTiffCompressionNone, PixelFormat(19), 1000, "1", "2", Judge::Tifftopnm},
        {"LZW", kTiffCompressionLzw, PixelFormat(19), 100, "5", "27", Judge::Tifftopnm},
        {"ZIP is Deflate 32946", kTiffCompressionZip, PixelFormat(19), 100, "32946", "27", Judge::Tifftopnm},
        {"ZIP, 16-bit RGBA", kTiffCompressionZip, PixelFormat(27), 100, "32946", "10", Judge::MagickPam},
        {"JPEG, gray", kTiffCompressionJpeg, PixelFormat(10), 100, "7", "88", Judge::Tifftopnm},
        {"JPEG, RGB of wide rows", kTiffCompressionJpeg, PixelFormat(19), 5000, "7", "8", Judge::Tifftopnm},
        {"JPEG, CMYK", kTiffCompressionJpeg, CmykFormat8, 100, "7", "24", Judge::MagickCmyk8},
        {"JPEG with alpha becomes Deflate", kTiffCompressionJpeg, PixelFormat(22), 100, "32946", "20",
         Judge::MagickPam},
        {"JPEG of 16 bits becomes none", kTiffCompressionJpeg, PixelFormat(11), 100, "1", "40",
         Judge::TifftopnmByRow},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiffCompressionSetting = c.setting;
        TiffJpegQualitySetting = 90;
        const std::string path = dir.File("out.tif");
        const int height = 37;
        const std::vector<uint8_t> rows = PatternRows(c.width, height, c.format);
        HookRecorder hooks;
        ASSERT_TRUE(Encode(path, Description(c.width, height, c.format), rows));
        EXPECT_TRUE(HookRecorder::Errors().empty());
        const Dump dump = TiffDump(path);
        EXPECT_EQ(dump.Value(259), c.compression);
        EXPECT_EQ(dump.Value(278), c.rowsPerStrip);
        const Decoded back = Decode(ReadFileBytes(path));
        ASSERT_TRUE(back.allRows);
        // JPEG is lossy, so its rows cannot equal what was written. The comparison below still
        // demands that codec and judge read the same samples from the file.
        if (std::string(c.compression) != "7") {
            EXPECT_EQ(back.rows, rows);
        }
        EXPECT_TRUE(SameSamples(JudgeSamples(c.judge, path, c.width, height), SamplesOf(back)));
    }
}

TEST(TifEncoder, CompressesImagesTooLargeForUncompressedStrips)
{
    REQUIRE_TOOLS();
    SettingsReset reset;
    const struct {
        PixelFormat format;
        int setting;
        const char* compression;
    } cases[] = {
        {PixelFormat(19), kTiffCompressionNone, "32946"},   // 2.4e9 bytes
        {PixelFormat(10), kTiffCompressionNone, "1"},       // 8e8 bytes
        {PixelFormat(19), kTiffCompressionJpeg, "7"},
        {PixelFormat(24), kTiffCompressionJpeg, "32946"},
        {PixelFormat(19), kTiffCompressionLzw, "5"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        TiffCompressionSetting = c.setting;
        const std::string path = dir.File("large.tif");
        const FormatCodec& codec = Codec();
        FormatEncoder* encoder = codec.CreateEncoder();
        wxIxaFile* file = new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeCreated);
        // Only the header is written; the file stays short of its rows.
        ASSERT_TRUE(encoder->StartEncoding(file, Description(40000, 20000, c.format), 1.0, 1.0));
        // Its result is ignored, as a file without its rows need not end well. The dump that
        // follows can read the compression because the fields are already in the file once
        // encoding has started.
        encoder->EndEncoding(true);
        delete encoder;
        EXPECT_EQ(TiffDump(path).Value(259), c.compression) << c.format.GetName().c_str();
    }
}

TEST(TifEncoder, WritesTheAlphaKindAndUnassociatedAlphaForCieLab)
{
    REQUIRE_TOOLS();
    const struct {
        PixelFormat format;
        uint32_t alphaKind;
        const char* extraSamples;
    } cases[] = {
        {PixelFormat(22), 0, "0"},      {PixelFormat(22), 1, "1"},      {PixelFormat(22), 2, "2"},
        {PixelFormat(22), 255, "0"},    {PixelFormat(27), 2, "2"},      {CmykAlphaFormat8, 2, "2"},
        {LabAlphaFormat8, 1, "2"},      {LabAlphaFormat16, 0, "2"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        qm::ImageInfo info = Description(3, 2, c.format);
        info.SetAlphaKind(c.alphaKind);
        const std::string path = dir.File("alpha.tif");
        ASSERT_TRUE(Encode(path, info, PatternRows(3, 2, c.format)));
        EXPECT_EQ(TiffDump(path).Value(338), c.extraSamples) << c.format.GetName().c_str() << " " << c.alphaKind;
        qm::ImageInfo back;
        ASSERT_TRUE(ReadInfo(ReadFileBytes(path), back));
        // The kind read back is the one in the file, not the one asked for, so a CIELab image
        // described with 1 returns with 2.
        EXPECT_EQ(back.GetAlphaKind(), uint32_t(std::stoul(c.extraSamples)));
    }
}

TEST(TifEncoder, WritesResolutionProfileAndPhotoshopResourcesForTheImageWritten)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = dir.File("res.tif");

    // Resolution in the horizontal unit.
    qm::ImageInfo info = Description(4, 3, PixelFormat(19));
    // TIFF has a single unit field for both directions, so the vertical value is converted into
    // the horizontal unit: 254 per inch is 100 per centimetre, as expected below.
    info.SetXResolution(UnitPixelsPerCm, 118.0);
    info.SetYResolution(UnitPixelsPerInch, 254.0);
    const std::string srgb = icctest::SrgbProfile();
    info.SetIccProfile(srgb.data(), uint32_t(srgb.size()));
    ASSERT_TRUE(Encode(path, info, PatternRows(4, 3, PixelFormat(19))));
    Dump dump = TiffDump(path);
    EXPECT_EQ(dump.Value(296), "3");
    EXPECT_EQ(dump.Value(282), "118");
    EXPECT_EQ(dump.Value(283), "100");
    // Indexing the map adds an empty entry when the tag is missing. Its count of 0 then fails the
    // comparison, where a lookup with at() would throw.
    EXPECT_EQ(dump.fields[34675].count, srgb.size());
    qm::ImageInfo back;
    ASSERT_TRUE(ReadInfo(ReadFileBytes(path), back));
    EXPECT_NEAR(back.GetXResolution(), 118.0, 1e-3);
    EXPECT_EQ(back.GetXResolutionUnit(), UnitPixelsPerCm);
    EXPECT_EQ(back.GetIccSize(), srgb.size());

    // A profile that does not fit the pixels is left out.
    qm::ImageInfo gray = Description(4, 3, PixelFormat(10));
    gray.SetIccProfile(srgb.data(), uint32_t(srgb.size()));
    ASSERT_TRUE(Encode(path, gray, PatternRows(4, 3, PixelFormat(10))));
    EXPECT_FALSE(TiffDump(path).Has(34675));

    // Photoshop resources: resolution and guides follow the image written, IPTC goes to its own tag.
    const std::string iptc("\x1c\x02\x00\x00\x02\x00\x04", 7);
    // Three guides follow the header, each a four-byte position in 1/32 pixel and a byte for its
    // direction. They are chosen to have different directions and one negative position, so that
    // the two scales and the sign can be told apart in the result.
    const std::string grid = BE32(1) + BE32(576) + BE32(576) + BE32(3) + BE32(100 * 32) + '\0' + BE32(50 * 32) +
                             '\x01' + BE32(uint32_t(-64)) + '\0';
    const std::string other = PhotoshopResource(1000, "abc");
    const std::string block = other + PhotoshopResource(1005, ResolutionInfo(72, 1, 72, 1)) +
                              PhotoshopResource(1028, iptc) + PhotoshopResource(1032, grid);
    qm::ImageInfo withResources = Description(4, 3, PixelFormat(19), 300.0);
    withResources.SetPhotoshopResources(block.data(), uint32_t(block.size()));
    ASSERT_TRUE(Encode(path, withResources, PatternRows(4, 3, PixelFormat(19)), 2.0, 3.0));
    ASSERT_TRUE(ReadInfo(ReadFileBytes(path), back));
    ASSERT_NE(back.GetPhotoshopResources(), nullptr);
    const std::string written(reinterpret_cast<const char*>(back.GetPhotoshopResources()->GetData()),
                              back.GetPhotoshopResources()->GetSize());
    // Guides of direction 0 grow by the horizontal scale 2, so 100 becomes 200 and -64 becomes
    // -128, and the one of direction 1 by the vertical scale 3, so 50 becomes 150. The two 576
    // values and the number of guides stay as they were.
    const std::string expectedGrid = BE32(1) + BE32(576) + BE32(576) + BE32(3) + BE32(200 * 32) + '\0' +
                                     BE32(150 * 32) + '\x01' + BE32(uint32_t(-128)) + '\0';
    // The resource with id 1000 passes through unchanged and first, 1005 now carries the image's
    // 300 per inch in place of 72, and 1028, the IPTC block, is no longer among them.
    EXPECT_EQ(written, other + PhotoshopResource(1005, ResolutionInfo(300, 1, 300, 1)) +
                           PhotoshopResource(1032, expectedGrid));
    EXPECT_NEAR(back.GetXResolution(), 300.0, 1e-3);
}

TEST(TifEncoder, AFullDiskFailsTheFileWithAnErrorAndWritesNothingMore)
{
    // The picture takes 200 * 40 * 6 = 48000 bytes, so even the largest limit is too small for it.
    // 0 and 6 stop inside the 8-byte file header, and the others leave room for more before the
    // writes come up short.
    for (int64_t limit : {0, 6, 300, 2000, 20000}) {
        SCOPED_TRACE(limit);
        HookRecorder hooks;
        const FormatCodec& codec = Codec();
        FormatEncoder* encoder = codec.CreateEncoder();
        // A disk that takes at most `limit` bytes: later writes come up short. The log outlives the
        // stream, which an encoder that fails closes.
        ScriptedFile::Log log;
        ScriptedFile* stream =
            ScriptedFile::New(std::string(), IxaFile::kModeCreated)->LimitWritesTo(limit)->LogTo(&log);
        const PixelFormat format(24);
        const std::vector<uint8_t> rows = PatternRows(200, 40, format);
        bool ok = encoder->StartEncoding(stream, Description(200, 40, format), 1.0, 1.0);
        // Holds the number of writes at the moment of the first failure, or -1 while none has
        // occurred. StartEncoding may already fail at the smallest limits, so its outcome is
        // recorded before the loop.
        int writesAtFailure = ok ? -1 : log.writes;
        for (int y = 0; ok && y < 40; ++y) {
            std::vector<uint8_t> copy(rows.begin() + y * 1200, rows.begin() + (y + 1) * 1200);
            PixelRow row(200, format, copy.data());
            ok = encoder->WriteLine(row);
            if (!ok)
                writesAtFailure = log.writes;
        }
        // The last chance to fail is the final directory; a failed file is not completed.
        const bool ended = encoder->EndEncoding(true);
        EXPECT_FALSE(ok && ended);
        // If a row or the start failed, ending the file must not add a single write. If nothing
        // had failed by then, the failure came from EndEncoding itself and there is no earlier
        // count to compare with.
        if (writesAtFailure >= 0) {
            EXPECT_EQ(log.writes, writesAtFailure);
        }
        EXPECT_TRUE(log.closed);
        EXPECT_FALSE(HookRecorder::Errors().empty());
        delete encoder;
    }
}

// ---- Metadata: Exif, GPS, IPTC and XMP -------------------------------------------------------------------------

// exiv2's listing of the entries a written TIFF carries over: the Exif, interoperability, maker-note
// and GPS groups and the main-directory fields TIFF and Exif share (pointers to directories left out).
std::vector<std::string> CarriedExif(const std::string& path)
{
    // Matched by full name, unlike the groups below, because the main directory also holds fields
    // that describe the particular file, such as its strips, which may differ between source and
    // copy.
    static const char* const kShared[] = {
        "Exif.Image.ImageDescription", "Exif.Image.Make", "Exif.Image.Model", "Exif.Image.Orientation",
        "Exif.Image.XResolution", "Exif.Image.YResolution", "Exif.Image.ResolutionUnit", "Exif.Image.Software",
        "Exif.Image.DateTime", "Exif.Image.Artist", "Exif.Image.WhitePoint", "Exif.Image.PrimaryChromaticities",
        "Exif.Image.YCbCrCoefficients", "Exif.Image.ReferenceBlackWhite", "Exif.Image.Copyright"};
    std::vector<std::string> lines;
    // Uses RunTool, so the exit code is not judged here; the test looks at it separately for the
    // files the encoder wrote.
    std::istringstream listing(RunTool({"exiv2", "-pa", path}).out);
    for (std::string line; std::getline(listing, line);) {
        const std::string key = line.substr(0, line.find(' '));
        // The last prefix has no dot on purpose of matching both Exif.Canon and Exif.CanonCs
        // entries, which are groups of the same maker note.
        bool carried = key.rfind("Exif.Photo.", 0) == 0 || key.rfind("Exif.Iop.", 0) == 0 ||
                       key.rfind("Exif.GPSInfo.", 0) == 0 || key.rfind("Exif.Canon", 0) == 0;
        for (const char* shared : kShared)
            carried = carried || key == shared;
        // Where the maker note sits, and so the offsets inside its raw bytes, depend on the file.
        if (carried && key != "Exif.Photo.InteroperabilityTag" && key != "Exif.Photo.MakerNote")
            lines.push_back(line);
    }
    return lines;
}

std::string Listing(const std::string& option, const std::string& path)
{
    return RunTool({"exiv2", option, path}).out;
}

TEST(TiffMetadata, CarriesExifGpsIptcXmpAndTheSharedFieldsInBothByteOrders)
{
    REQUIRE_TOOLS();
    SettingsReset reset;
    TempDir dir;
    // Each string is one argument for exiv2. The second keyword uses -Madd, since another -Mset
    // would replace the first one and leave nothing to show that repeated IPTC entries survive.
    const std::vector<std::string> tags = {
        "-Mset Exif.Image.Make Canon", "-Mset Exif.Image.Model Model 1",
        "-Mset Exif.Canon.OwnerName Ascii Someone", "-Mset Exif.CanonCs.Macro Short 2", "-Mset Exif.Image.Orientation 6",
        "-Mset Exif.Image.Artist Someone", "-Mset Exif.Image.Copyright (c) Someone", "-Mset Exif.Image.Software Maker",
        "-Mset Exif.Image.ImageDescription A test image", "-Mset Exif.Image.DateTime 2024:01:02 03:04:05",
        "-Mset Exif.Image.WhitePoint 5/16 21/64", "-Mset Exif.Image.PrimaryChromaticities 5/8 11/32 5/16 21/32 9/64 1/16",
        "-Mset Exif.Image.YCbCrCoefficients 19/64 37/64 7/64",
        "-Mset Exif.Image.ReferenceBlackWhite 0/1 255/1 128/1 255/1 128/1 255/1",
        "-Mset Exif.Photo.ExposureTime 1/125", "-Mset Exif.Photo.FNumber 28/10", "-Mset Exif.Photo.ISOSpeedRatings 200",
        "-Mset Exif.Photo.DateTimeOriginal 2024:01:02 03:04:05", "-Mset Exif.Photo.UserComment charset=Ascii A comment",
        "-Mset Exif.Photo.ExposureBiasValue -1/3", "-Mset Exif.Photo.LensModel Lens 50mm",
        "-Mset Exif.Iop.InteroperabilityIndex R98", "-Mset Exif.Iop.InteroperabilityVersion 48 49 48 48",
        "-Mset Exif.GPSInfo.GPSVersionID 2 3 0 0", "-Mset Exif.GPSInfo.GPSLatitudeRef N",
        "-Mset Exif.GPSInfo.GPSLatitude 41/1 24/1 1234/100", "-Mset Exif.GPSInfo.GPSLongitudeRef W",
        "-Mset Exif.GPSInfo.GPSLongitude 2/1 10/1 2631/100", "-Mset Exif.GPSInfo.GPSAltitude 1500/10",
        "-Mset Exif.GPSInfo.GPSMapDatum WGS-84", "-Mset Iptc.Application2.Caption String A caption",
        "-Mset Iptc.Application2.Keywords String one", "-Madd Iptc.Application2.Keywords String two",
        "-Mset Iptc.Application2.City String Paris", "-Mset Xmp.dc.title lang=x-default Title",
        "-Mset Xmp.dc.creator Someone",
    };
    // Two source orders times two written orders make four combinations, so values are both copied
    // as they are and swapped on their way into the new file.
    for (const char* sourceOrder : {"LSB", "MSB"}) {
        const std::string source = dir.File("source.tif");
        RunOk({"convert", "-size", "16x12", "gradient:red-blue", "-density", "72", "-units", "PixelsPerInch",
               "-endian", sourceOrder, source});
        std::vector<std::string> exiv2 = {"exiv2"};
        exiv2.insert(exiv2.end(), tags.begin(), tags.end());
        exiv2.push_back(source);
        RunOk(exiv2);
        const Decoded decoded = Decode(ReadFileBytes(source));
        ASSERT_TRUE(decoded.allRows);
        ASSERT_NE(decoded.info.GetMetadata(), nullptr);
        const std::vector<std::string> expected = CarriedExif(source);
        // Guards the comparisons below: two empty listings would be equal as well. The named
        // entries make sure that each directory and the maker note are represented in the source,
        // not just a large number of fields.
        ASSERT_GE(expected.size(), 25u);
        for (const char* key : {"Exif.Image.Make ", "Exif.Photo.ExposureTime ", "Exif.Iop.InteroperabilityIndex ",
                                "Exif.Canon.OwnerName ", "Exif.GPSInfo.GPSLatitude "}) {
            EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                                    [key](const std::string& line) { return line.rfind(key, 0) == 0; }))
                << key;
        }

        for (char order : {'b', 'l'}) {
            SCOPED_TRACE(std::string("source ") + sourceOrder + ", written " + order);
            TiffByteOrderSetting = order;
            const std::string written = dir.File("written.tif");
            HookRecorder hooks;
            // The description from the decoder goes straight to the encoder, metadata included, as
            // when a program opens a picture and saves it again.
            ASSERT_TRUE(Encode(written, decoded.info, decoded.rows));
            EXPECT_TRUE(HookRecorder::Errors().empty());
            EXPECT_EQ(RunTool({"exiv2", "-pa", written}).exitCode, 0);
            EXPECT_EQ(CarriedExif(written), expected);
            EXPECT_EQ(Listing("-pi", written), Listing("-pi", source));
            EXPECT_EQ(Listing("-px", written), Listing("-px", source));

            const Dump dump = TiffDump(written);
            EXPECT_EQ(dump.bigEndian, order == 'b');
            EXPECT_EQ(dump.Value(274), "6");
            // The directories sit in the file before the image data, which follows them.
            const uint32_t exif = uint32_t(std::stoul(dump.Value(34665), nullptr, 0));
            const uint32_t gps = uint32_t(std::stoul(dump.Value(34853), nullptr, 0));
            const uint32_t firstStrip = uint32_t(std::stoul(dump.Value(273)));
            EXPECT_LT(exif, gps);
            EXPECT_LT(gps, firstStrip);
            // The pixels are untouched by all of it.
            const Decoded back = Decode(ReadFileBytes(written));
            ASSERT_TRUE(back.allRows);
            EXPECT_EQ(back.rows, decoded.rows);
        }
    }
}

// Writes a 2 x 2 gray image carrying the metadata and returns tiffdump's view of it.
Dump WriteWithMetadata(const TempDir& dir, qmExiv* metadata)
{
    // The image is described at 150 per inch, different from the default 96, so a test can tell
    // that the resolution in the file is the image's own. Callers pass a newly created qmExiv and
    // do not use or free it afterwards.
    qm::ImageInfo info = Description(2, 2, PixelFormat(10), 150.0);
    info.SetMetadata(metadata);
    const std::string path = dir.File("meta.tif");
    EXPECT_TRUE(Encode(path, info, std::vector<uint8_t>(4, 0x80)));
    return TiffDump(path);
}

TEST(TiffMetadata, CopiesOnlySharedFieldsOfTheExpectedTypeAndCount)
{
    REQUIRE_TOOLS();
    TempDir dir;
    const struct {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each gets the Exif collection of a new metadata object, so a case sees no entries but
        // its own.
        void (*fill)(Exiv2::ExifData&);
        uint32_t tag;
        const char* value;
    } cases[] = {
        {"Make as text", [](Exiv2::ExifData& e) { e["Exif.Image.Make"] = "Acme"; }, 271, "Acme\\0"},
        {"Make as a number is not copied", [](Exiv2::ExifData& e) { e["Exif.Image.Make"] = uint16_t(5); }, 271,
         "(absent)"},
        {"Orientation 6", [](Exiv2::ExifData& e) { e["Exif.Image.Orientation"] = uint16_t(6); }, 274, "6"},
        {"Orientation as a long is not copied", [](Exiv2::ExifData& e) { e["Exif.Image.Orientation"] = uint32_t(6); },
         274, "1"},
        {"ReferenceBlackWhite of 6 values",
         [](Exiv2::ExifData& e) {
             // The assignment fixes the type as unsigned rational and setValue then fills in the
             // whole list from text. Text alone would leave the type to the library, and this case
             // is meant to differ from the next one in count only.
             e["Exif.Image.ReferenceBlackWhite"] = Exiv2::URational(0, 1);
             e["Exif.Image.ReferenceBlackWhite"].setValue("0/1 255/1 128/1 255/1 128/1 255/1");
         },
         532, "0 255 128 255 128 255"},
        {"ReferenceBlackWhite of 3 values is not copied",
         [](Exiv2::ExifData& e) {
             e["Exif.Image.ReferenceBlackWhite"] = Exiv2::URational(0, 1);
             e["Exif.Image.ReferenceBlackWhite"].setValue("0/1 255/1 128/1");
         },
         532, "(absent)"},
        {"the resolution unit is the image's",
         [](Exiv2::ExifData& e) { e["Exif.Image.Artist"] = "Someone"; }, 296, "2"},
        {"a thumbnail directory's entries stay out",
         [](Exiv2::ExifData& e) { e["Exif.Thumbnail.Make"] = "Other"; }, 271, "(absent)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qmExiv* metadata = qmExiv::Create();
        c.fill(metadata->GetCollections().exifData);
        const Dump dump = WriteWithMetadata(dir, metadata);
        // The values show what is written when a field is not copied. Orientation given as a long
        // falls back to 1, the encoder's own value, while fields without such a default are
        // absent. The Make text ends in a zero byte, which tiffdump prints as \0.
        EXPECT_EQ(dump.Value(c.tag), c.value);
        // The resolution written is the image's.
        EXPECT_EQ(dump.Value(282), "150");
    }
}

TEST(TiffMetadata, WritesIptcInWholeWordsAndXmpWithoutSubDirectories)
{
    REQUIRE_TOOLS();
    TempDir dir;
    // One dataset of 5 header and 5 data bytes.
    qmExiv* iptc = qmExiv::Create();
    iptc->GetCollections().iptcData["Iptc.Application2.Caption"] = "abcde";
    Dump dump = WriteWithMetadata(dir, iptc);
    // The ten bytes are 1c 02 78, a two-byte length of 5 and the five letters. The block is filled
    // with zeros to 12, a multiple of four. The exiv2 check below makes sure that the filling does
    // not disturb a reader.
    EXPECT_EQ(dump.fields[33723].count, 12u);
    EXPECT_EQ(dump.Value(33723), "0x1c 0x2 0x78 00 0x5 0x61 0x62 0x63 0x64 0x65 00 00");
    EXPECT_FALSE(dump.Has(34665));
    EXPECT_EQ(RunTool({"exiv2", "-pi", dir.File("meta.tif")}).out.find("abcde") != std::string::npos, true);

    qmExiv* xmp = qmExiv::Create();
    xmp->GetCollections().xmpData["Xmp.dc.title"] = "lang=x-default Only XMP";
    dump = WriteWithMetadata(dir, xmp);
    EXPECT_TRUE(dump.Has(700));
    // Metadata without Exif or GPS entries must not leave pointers (34665 and 34853) to empty
    // directories behind.
    EXPECT_FALSE(dump.Has(34665));
    EXPECT_FALSE(dump.Has(34853));
    EXPECT_NE(RunTool({"exiv2", "-px", dir.File("meta.tif")}).out.find("Only XMP"), std::string::npos);

    // Only GPS data: a GPS directory and no Exif one.
    qmExiv* gps = qmExiv::Create();
    gps->GetCollections().exifData["Exif.GPSInfo.GPSLatitudeRef"] = "S";
    dump = WriteWithMetadata(dir, gps);
    // The two directories do not depend on each other: a GPS pointer has to appear without an Exif
    // one, and exiv2 has to find the entry through it.
    EXPECT_FALSE(dump.Has(34665));
    EXPECT_TRUE(dump.Has(34853));
    EXPECT_NE(RunTool({"exiv2", "-pa", dir.File("meta.tif")}).out.find("Exif.GPSInfo.GPSLatitudeRef"),
              std::string::npos);
}
