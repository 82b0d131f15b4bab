// The Photoshop document reader against ImageMagick's own command line, its process-wide document
// cache, and the documents it must refuse with a clear message.

#include "image/codecs/psd_codec.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/string.h>

#include "../fake_codec.h"
#include "../icc_test_profiles.h"
#include "codec_pixels.h"
#include "foundation/byte_streams.h"
#include "foundation/disk_file.h"
#include "image/codec_registry.h"
#include "image/metadata.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

using fake::HookRecorder;

// ---- Documents byte by byte ----------------------------------------------------------------------

std::string BigEndian(uint64_t value, int bytes)
{
    // Emits the most significant byte first: BigEndian(300, 2) gives 0x01 0x2C. Bits above the
    // requested width are dropped without notice, so a value must fit in the bytes asked for.
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// An uncompressed document without resources or layers: header, empty sections, planar image data.
std::string RawPsd(uint32_t width, uint32_t height, int channels, int depth, int mode, std::string data = "")
{
    // The fields add up to 26 bytes: signature 4, version 2, zeros 6, channels 2, height 4, width
    // 4, depth 2, mode 2. Height goes before width, the reverse of the parameter order.
    std::string bytes = "8BPS" + BigEndian(1, 2) + std::string(6, '\0') + BigEndian(uint64_t(channels), 2) +
                        BigEndian(height, 4) + BigEndian(width, 4) + BigEndian(uint64_t(depth), 2) +
                        BigEndian(uint64_t(mode), 2);
    // Three empty section lengths and a two-byte compression of 0 take 14 bytes, so the samples
    // begin at offset 40. Tests that cut or patch a document count on 26 + 14.
    bytes += BigEndian(0, 4) + BigEndian(0, 4) + BigEndian(0, 4) + BigEndian(0, 2);
    if (data.empty()) {
        // Empty data asks for a filler of exactly the size the header promises, for instance 4 x 3
        // x 5 = 60 bytes at 8 bits. The product is taken in 64 bits, and the pattern simply wraps
        // at 256.
        for (uint64_t i = 0; i < uint64_t(width) * height * uint64_t(channels) * uint64_t(depth / 8); ++i)
            data += char(i * 29 + 3);
    }
    return bytes + data;
}

// ---- Decoding named files --------------------------------------------------------------------------

struct PsdRead {
    // Stays false when the decoder refuses the document; the other members then keep their
    // defaults.
    bool started = false;
    // True only if each ReadLine succeeded. The size of rows does not show this, because a row is
    // appended even when reading it failed.
    bool allRows = false;
    qm::ImageInfo info;
    std::vector<uint8_t> rows;  // every row in the requested format (the document's own by default)
};

// A disk file opened by name and unbuffered: MagickCore reads the document by that name.
class NamedFile {
public:
    // The path is taken as UTF-8, which matters for names with characters outside ASCII.
    explicit NamedFile(const std::string& path)
        : m_file(new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeRead))
    {
    }
    ~NamedFile() { m_file->Close(); }
    // Copying is ruled out because two owners of the same pointer would both call Close.
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;
    wxIxaFile* get() const { return m_file; }

private:
    wxIxaFile* m_file;
};

// Open with the flags alone (the description, and the metadata for flags 2 and 3).
bool Describe(const std::string& path, int flags, qm::ImageInfo& info)
{
    // Closed on return, so info must hold what the caller wants to look at afterwards.
    NamedFile file(path);
    return codecpixels::OpenInfo(PsdCodec(), file.get(), info, flags);
}

// Runs one whole decode on a file, codec and decoder of its own, so whatever two calls share comes
// from the process-wide cache. A default PixelFormat as the wanted format stands for the
// document's own format.
PsdRead Decode(const std::string& path, PixelFormat wanted = PixelFormat())
{
    PsdRead result;
    NamedFile file(path);
    PsdCodec codec;
    FormatDecoder* decoder = codec.OpenDecoder(file.get());
    result.started = decoder->StartDecoding();
    if (result.started) {
        // Copied out of the decoder, because the result is used after the decoder is gone.
        result.info.Assign(*decoder->GetImageInfo());
        const PixelFormat format = wanted.IsSameAs(PixelFormat()) ? result.info.GetPixelFormat() : wanted;
        PixelRow row(result.info.GetWidth(), format);
        result.allRows = true;
        // Stops at the first row that fails, which leaves allRows false. A document that starts
        // and has no failing row ends with width x height pixels in rows, top row first and
        // without gaps.
        for (int y = 0; y < result.info.GetHeight() && result.allRows; ++y) {
            result.allRows = decoder->ReadLine(row);
            result.rows.insert(result.rows.end(), row.GetData(), row.GetData() + row.GetByteCount());
        }
    }
    // The decoder goes before the codec and the file it was opened on, which are destroyed at the
    // end of the function.
    DeleteDecoder(&decoder);
    return result;
}

// Sample i of the decoded rows, 8 or 16 bits in the machine's order.
uint32_t RowSample(const PsdRead& read, size_t i, int bits)
{
    // The index counts samples, not bytes: sample 5 of 16-bit rows lies at bytes 10 and 11. It is
    // copied with memcpy because a byte buffer promises no alignment for a uint16_t.
    if (bits == 8)
        return read.rows[i];
    uint16_t value;
    std::memcpy(&value, read.rows.data() + 2 * i, 2);
    return value;
}

::testing::AssertionResult SameSamples(const pam::Image& expected, const PsdRead& read, int bits, int tolerance = 0)
{
    // The sizes are compared before any sample is read, so RowSample cannot run past the rows when
    // a decode stopped early or gave another format.
    const size_t count = size_t(expected.width) * size_t(expected.height) * size_t(expected.depth);
    if (read.info.GetWidth() != expected.width || read.info.GetHeight() != expected.height ||
        read.rows.size() != count * size_t(bits / 8))
        return ::testing::AssertionFailure() << "size " << read.info.GetWidth() << "x" << read.info.GetHeight()
                                             << " with " << read.rows.size() << " bytes";
    for (size_t i = 0; i < count; ++i) {
        // Turns the running index of interleaved samples into a position. With 33 pixels of 3
        // channels, sample 100 belongs to pixel 33, which is x 0, y 1, and is channel 1.
        const int x = int(i / size_t(expected.depth)) % expected.width;
        const int y = int(i / size_t(expected.depth) / size_t(expected.width));
        const int c = int(i % size_t(expected.depth));
        const int want = int(expected.Sample(x, y, c));
        const int got = int(RowSample(read, i, bits));
        // The first sample outside the tolerance ends the comparison, so a failure names one place
        // instead of flooding the log.
        if (std::abs(want - got) > tolerance)
            return ::testing::AssertionFailure() << "sample " << c << " of (" << x << ", " << y << ") is " << got
                                                 << ", expected " << want;
    }
    return ::testing::AssertionSuccess();
}

// Fixture for the tests that make their documents or reference pixels with convert. The tests of
// the plain PsdCodec suite need no tool and do not use it.
class PsdCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TOOLS("convert");
    }
    // Runs convert with the arguments; the last one is the file written.
    std::string Convert(std::vector<std::string> args)
    {
        // The program name goes in front, so the last argument stays the output file and can be
        // returned as the path to decode. The check is an EXPECT because ASSERT macros cannot be
        // used in a function that returns a value.
        args.insert(args.begin(), "convert");
        const testsupport::ToolResult result = testsupport::RunTool(args);
        EXPECT_EQ(result.exitCode, 0) << args.back();
        return args.back();
    }
    pam::Image Reference(const std::vector<std::string>& args)
    {
        // The arguments must end in an output such as ppm:- or pam:-, which sends the picture to
        // standard output, where it is parsed instead of being written to a file.
        std::vector<std::string> argv = {"convert"};
        argv.insert(argv.end(), args.begin(), args.end());
        return codecpixels::ToolImageOrFail(argv);
    }
    std::string Bytes(const std::vector<std::string>& args)
    {
        // Returns standard output untouched, for outputs such as cmyk:- and icc:- that carry raw
        // bytes without a picture header.
        std::vector<std::string> argv = {"convert"};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::RunTool(argv).out;
    }
    std::string File(const std::string& name) const { return dir.File(name); }

    // GoogleTest builds a new fixture object for each test, so tests can reuse file names without
    // meeting each other's documents.
    testsupport::TempDir dir;
};

// ---- Pixels against ImageMagick's command line -------------------------------------------------------

TEST_F(PsdCodecTest, RgbDocumentsDeliverImageMagicksCompositeInTheirOwnDepth)
{
    // ImageMagick takes the colours of a composite with alpha back from white, so they fall between
    // 8-bit steps: it rounds them to 8 bits, the library's 16-to-8 conversion keeps the high byte.
    const struct {
        const char* what;
        std::vector<std::string> make;
        // PPM carries colour only, so the cases with alpha ask for PAM, whose fourth channel is
        // compared too.
        const char* referenceType;
        cmsUInt32Number lcmsType;
        int bits;
        int tolerance;
        // The extension picks the format convert writes: psb gives the large document variant.
        const char* file;
    } cases[] = {
        {"8-bit RGB", {"-depth", "8"}, "ppm:-", TYPE_RGB_8, 8, 0, "doc.psd"},
        {"16-bit RGB, samples copied unchanged", {"-depth", "16"}, "ppm:-", TYPE_RGB_16, 16, 0, "doc.psd"},
        {"8-bit RGB with alpha", {"-alpha", "set", "-channel", "A", "-fx", "(i+j)/50", "+channel", "-depth", "8"},
         "pam:-", TYPE_RGBA_8, 8, 1, "doc.psd"},
        {"16-bit RGB with alpha", {"-alpha", "set", "-channel", "A", "-fx", "i/33", "+channel", "-depth", "16"},
         "pam:-", TYPE_RGBA_16, 16, 0, "doc.psd"},
        {"uncompressed", {"-depth", "8", "-compress", "None"}, "ppm:-", TYPE_RGB_8, 8, 0, "raw.psd"},
        {"large document format", {"-depth", "8"}, "ppm:-", TYPE_RGB_8, 8, 0, "doc.psb"},
    };
    // Several cases write doc.psd again under the same name, so the comparison would also fail if
    // the cache handed out the document of an earlier case.
    for (const auto& c : cases) {
        // The fixed seed makes convert paint the same plasma picture on each run.
        std::vector<std::string> make = {"-size", "33x17", "-seed", "7", "plasma:fractal"};
        make.insert(make.end(), c.make.begin(), c.make.end());
        make.push_back(File(c.file));
        const std::string path = Convert(make);
        // The [0] selects the first image of the file, which for a Photoshop document is the
        // merged composite; the layers would follow it. The depth is the decoder's, so 16-bit
        // samples are not rounded before they are compared.
        const pam::Image reference =
            Reference({path + "[0]", "-depth", std::to_string(c.bits), c.referenceType});
        const PsdRead read = Decode(path);
        ASSERT_TRUE(read.started && read.allRows) << c.what;
        EXPECT_EQ(read.info.GetPixelFormat().GetLcmsType(), c.lcmsType) << c.what;
        EXPECT_TRUE(SameSamples(reference, read, c.bits, c.tolerance)) << c.what;
    }
}

TEST_F(PsdCodecTest, CmykSamplesAreImageMagicksAndTheirConversionIsClose)
{
    const struct {
        const char* what;
        // Extra convert options. An empty list also marks the case that keeps its black ink, and
        // the check after the pixel loop relies on that.
        std::vector<std::string> blackInk;
    } cases[] = {
        {"with black ink", {}},
        {"without black ink", {"-channel", "K", "-evaluate", "set", "0", "+channel"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> make = {"-size", "29x19", "-seed", "11", "plasma:fractal", "-colorspace", "CMYK"};
        // These options go after the conversion to CMYK, because the picture has no K channel
        // before it.
        make.insert(make.end(), c.blackInk.begin(), c.blackInk.end());
        make.insert(make.end(), {"-depth", "8", File("cmyk.psd")});
        const std::string path = Convert(make);
        const PsdRead read = Decode(path);
        ASSERT_TRUE(read.started && read.allRows) << c.what;
        EXPECT_EQ(read.info.GetPixelFormat().GetLcmsType(), cmsUInt32Number(TYPE_CMYK_8)) << c.what;
        // The raw inks, in ImageMagick's (and Little CMS's) sense: 255 is full ink.
        const std::string inks = Bytes({path + "[0]", "-depth", "8", "cmyk:-"});
        // The three-iterator std::equal below reads as many decoded bytes as there are inks, so
        // equal sizes are a precondition and not just another check.
        ASSERT_EQ(inks.size(), read.rows.size()) << c.what;
        EXPECT_TRUE(std::equal(inks.begin(), inks.end(), read.rows.begin(),
                               [](char a, uint8_t b) { return uint8_t(a) == b; }))
            << c.what;

        // Without a profile both sides turn ink into light by formula: the library previews a channel as
        // 255 - ink - black, ImageMagick as (255 - ink)(255 - black) / 255. They differ by ink x black
        // / 255 (up to 64 where both are half) plus one step of rounding, and agree within one step
        // where there is no black ink.
        const PsdRead rgb = Decode(path, PixelFormat(19));
        ASSERT_TRUE(rgb.started && rgb.allRows) << c.what;
        const pam::Image reference = Reference({path + "[0]", "-colorspace", "sRGB", "-depth", "8", "ppm:-"});
        ASSERT_EQ(rgb.rows.size(), reference.samples.size()) << c.what;
        int largest = 0;
        for (size_t pixel = 0; pixel < rgb.rows.size() / 3; ++pixel) {
            const int black = uint8_t(inks[4 * pixel + 3]);
            for (size_t channel = 0; channel < 3; ++channel) {
                const int ink = uint8_t(inks[4 * pixel + channel]);
                const int ours = rgb.rows[3 * pixel + channel];
                // The library's value is checked exactly, including the clamp: ink 200 with black
                // 100 would give -45 and must come out as 0.
                ASSERT_EQ(ours, std::max(0, 255 - ink - black)) << c.what << " pixel " << pixel;
                const int difference = std::abs(int(reference.samples[3 * pixel + channel]) - ours);
                // For ink 100 and black 100 the library gives 55 and ImageMagick about 94; the
                // difference of 39 is within the bound 39 + 1. Where the library clamps to 0 the
                // bound still holds, because ImageMagick's light is then no more than ink x black
                // / 255.
                ASSERT_LE(difference, ink * black / 255 + 1) << c.what << " pixel " << pixel;
                largest = std::max(largest, difference);
            }
        }
        // Guards the test itself: the two formulas must visibly part when there is black ink.
        // Otherwise the picture held too little black for the case to prove anything.
        if (c.blackInk.empty())
            EXPECT_GT(largest, 1) << c.what;
        else
            EXPECT_LE(largest, 1) << c.what;
    }
}

TEST_F(PsdCodecTest, LabDocumentsGetALabTypeWordAndTheirSamples)
{
    // ImageMagick writes no Lab documents, so this one is made by hand: 16-bit planes L, a, b.
    const int width = 5, height = 3;
    // Each plane has its own range of values: L runs from 0 to 15554, a from 20000 and b from
    // 40000 up to 55554. Swapped planes would therefore show, and nothing overflows 16 bits.
    std::string planes;
    for (int channel = 0; channel < 3; ++channel)
        for (int i = 0; i < width * height; ++i)
            planes += BigEndian(uint64_t(channel * 20000 + i * 1111), 2);
    // Mode 9 in the header declares the three planes as Lab.
    testsupport::WriteFileBytes(File("lab.psd"), RawPsd(width, height, 3, 16, 9, planes));
    const PsdRead read = Decode(File("lab.psd"));
    ASSERT_TRUE(read.started && read.allRows);
    // The type word is taken apart field by field, which leaves open any other flags it may carry.
    const cmsUInt32Number word = read.info.GetPixelFormat().GetLcmsType();
    EXPECT_EQ(T_COLORSPACE(word), cmsUInt32Number(PT_Lab));
    EXPECT_EQ(T_CHANNELS(word), 3u);
    EXPECT_EQ(T_BYTES(word), 2u);
    EXPECT_EQ(T_EXTRA(word), 0u);
    // The file stores whole planes in big-endian order, the rows hold interleaved samples in the
    // machine's order. Pixel 2 of channel 1 is written as 20000 + 2222 and must turn up as sample
    // 7 with the value 22222.
    for (int i = 0; i < width * height; ++i)
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_EQ(RowSample(read, size_t(i * 3 + channel), 16), uint32_t(channel * 20000 + i * 1111)) << i;
}

TEST_F(PsdCodecTest, ResolutionAndIccProfileAreTheDocuments)
{
    const std::string profile = icctest::SrgbProfile();
    ASSERT_FALSE(profile.empty());
    // convert takes a profile by file name, while the comparison further down uses the bytes in
    // memory.
    testsupport::WriteFileBytes(File("srgb.icc"), profile);
    const struct {
        const char* what;
        std::vector<std::string> options;
        // Expected value in pixels per inch, whatever unit convert was given: 50 per centimetre x
        // 2.54 = 127.
        double dpi;
        bool withProfile;
    } cases[] = {
        {"300 pixels per inch with a profile",
         {"-density", "300", "-units", "PixelsPerInch", "-profile", File("srgb.icc")}, 300.0, true},
        {"50 pixels per centimetre, stored as inches", {"-density", "50", "-units", "PixelsPerCentimeter"}, 127.0,
         false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> make = {"-size", "12x10", "-seed", "3", "plasma:fractal", "-depth", "8"};
        make.insert(make.end(), c.options.begin(), c.options.end());
        make.push_back(File("res.psd"));
        const std::string path = Convert(make);
        const PsdRead read = Decode(path);
        ASSERT_TRUE(read.started) << c.what;
        EXPECT_EQ(read.info.GetXResolutionUnit(), UnitPixelsPerInch) << c.what;
        EXPECT_NEAR(read.info.GetXResolutionDpi(), c.dpi, 0.01) << c.what;
        EXPECT_NEAR(read.info.GetYResolutionDpi(), c.dpi, 0.01) << c.what;
        if (c.withProfile) {
            // An ASSERT, because the memcmp that follows reads this many bytes from the decoder's
            // profile.
            ASSERT_EQ(read.info.GetIccSize(), profile.size()) << c.what;
            EXPECT_EQ(std::memcmp(read.info.GetIccData(), profile.data(), profile.size()), 0) << c.what;
            EXPECT_EQ(read.info.GetIccDescription(), string("ICC Profile")) << c.what;
            // ImageMagick's own extraction must give the same bytes, which shows that the profile
            // in the document is the one handed to convert.
            EXPECT_EQ(Bytes({path + "[0]", "icc:-"}), profile) << c.what;
        } else {
            // The previous case wrote a document with a profile under this very name, so a stale
            // description would fail here.
            EXPECT_EQ(read.info.GetIccSize(), 0u) << c.what;
        }
    }
}

TEST_F(PsdCodecTest, MetadataIsReadForFlagsOtherThanOne)
{
    ASSERT_TOOLS("exiv2");
    const std::string path = Convert({"-size", "6x5", "-seed", "2", "plasma:fractal", "-depth", "8", File("meta.psd")});
    // exiv2 adds the tag to the finished document in place, so it has to run before the first
    // open.
    ASSERT_EQ(testsupport::RunTool({"exiv2", "-M", "set Exif.Image.Artist Magnora tests", path}).exitCode, 0);
    // The file does not change between the three opens, so any difference in the metadata comes
    // from the flags alone.
    for (const int flags : {FormatDecoder::kOpenInfo, FormatDecoder::kOpenMetadata, FormatDecoder::kOpenRows}) {
        qm::ImageInfo info;
        ASSERT_TRUE(Describe(path, flags, info)) << flags;
        if (flags == FormatDecoder::kOpenInfo) {
            EXPECT_EQ(info.GetMetadata(), nullptr);
        } else {
            // Must stop the test on null, because the next line dereferences the pointer.
            ASSERT_NE(info.GetMetadata(), nullptr) << flags;
            EXPECT_TRUE(info.GetMetadata()->HasExif()) << flags;
        }
    }
}

// ---- Refused documents ------------------------------------------------------------------------------

TEST_F(PsdCodecTest, DocumentsOfOtherKindsAreRefusedWithAClearMessage)
{
    Convert({"-size", "8x8", "gradient:", "-colorspace", "Gray", "-depth", "8", File("gray.psd")});
    // Mode 3 is RGB, so five channels are colour and two more. The body has its full length, which
    // leaves the channel count as the reason to refuse.
    testsupport::WriteFileBytes(File("five.psd"), RawPsd(4, 3, 5, 8, 3));
    testsupport::WriteFileBytes(File("float.psd"), RawPsd(4, 3, 3, 32, 3));
    // The other side is a single pixel, so only one dimension breaks the limit and the message
    // must name the right one.
    testsupport::WriteFileBytes(File("wide.psd"), RawPsd(16385, 1, 3, 8, 3));
    testsupport::WriteFileBytes(File("tall.psd"), RawPsd(1, 16385, 3, 8, 3));
    // Keeps the 40 bytes before the samples and 100 of the 192 bytes that 8 x 8 x 3 samples need.
    testsupport::WriteFileBytes(File("cut.psd"), RawPsd(8, 8, 3, 8, 3).substr(0, 26 + 14 + 100));
    // Run-length data of the right size whose runs each give one byte of an 8-byte row.
    std::string runs;
    // Run-length data opens with a two-byte length for each row of each channel: 24 entries here,
    // each announcing 2 bytes.
    for (int i = 0; i < 8 * 3; ++i)
        runs += BigEndian(2, 2);
    // A count byte of 0 means that one literal byte follows, so each row yields a single A. The
    // length is passed to std::string because the leading zero would otherwise end the text.
    for (int i = 0; i < 8 * 3; ++i)
        runs += std::string("\0A", 2);
    std::string shortRuns = RawPsd(8, 8, 3, 8, 3, runs);
    // Offset 39 is the low byte of the big-endian compression field, which RawPsd writes as 0.
    shortRuns[26 + 13] = 1;  // the compression: run-length
    testsupport::WriteFileBytes(File("runs.psd"), shortRuns);
    // The header promises 384,000,000 bytes and 100 follow. Both sides are within the size limit,
    // so the length must be what gives it away. Passing data also keeps RawPsd from building a
    // filler of that size.
    testsupport::WriteFileBytes(File("forged.psd"), RawPsd(16000, 8000, 3, 8, 3, std::string(100, '\0')));
    testsupport::WriteFileBytes(File("junk.psd"), "8BPS" + std::string(60, '\x7f'));
    const struct {
        const char* what;
        const char* file;
        std::string message;  // a prefix for ImageMagick's own reasons
        bool exact;
    } cases[] = {
        {"grayscale", "gray.psd", "Unknown image type", true},
        {"two extra channels", "five.psd", "Unknown image type", true},
        {"32-bit samples", "float.psd", "32-bit (floating-point) Photoshop documents are not supported", true},
        {"wider than the policy", "wide.psd",
         "Image width of 16385 pixels exceeds ImageMagick's policy limit of 16000 pixels", true},
        {"taller than the policy", "tall.psd",
         "Image height of 16385 pixels exceeds ImageMagick's policy limit of 16000 pixels", true},
        {"cut in its image data", "cut.psd", "File truncated", true},
        {"a forged size in a tiny file", "forged.psd", "File truncated", true},
        {"runs that fall short of their rows", "runs.psd",
         "ImageMagick could not read the Photoshop document: insufficient image data in file `" +
             File("runs.psd") + "'",
         true},
        {"junk after the signature", "junk.psd", "Unknown header", true},
    };
    for (const auto& c : cases) {
        // A recorder for each case, since exactly one message is expected and those of earlier
        // cases must not count.
        HookRecorder hooks;
        const PsdRead read = Decode(File(c.file));
        EXPECT_FALSE(read.started) << c.what;
        // Exactly one error: a refusal must neither pass in silence nor be reported twice. As an
        // ASSERT it also protects the access to the first element.
        ASSERT_EQ(HookRecorder::Errors().size(), 1u) << c.what;
        const std::string& message = HookRecorder::Errors()[0];
        if (c.exact)
            EXPECT_EQ(message, c.message) << c.what;
        else
            EXPECT_EQ(message.compare(0, c.message.size(), c.message), 0) << c.what << ": " << message;
    }
    // The policy's "16KP" is 16000 pixels: that width still opens, one more does not.
    testsupport::WriteFileBytes(File("widest.psd"), RawPsd(16000, 1, 3, 8, 3));
    EXPECT_TRUE(Decode(File("widest.psd")).allRows);
    HookRecorder hooks;
    testsupport::WriteFileBytes(File("wider.psd"), RawPsd(16001, 1, 3, 8, 3));
    EXPECT_FALSE(Decode(File("wider.psd")).started);
    EXPECT_EQ(HookRecorder::Errors(),
              std::vector<std::string>{
                  "Image width of 16001 pixels exceeds ImageMagick's policy limit of 16000 pixels"});
}

TEST(PsdCodec, ProbesTheSignatureAndReadsNoDocumentFromMemory)
{
    PsdCodec codec;
    // A null encoder is how the codec says that it only reads.
    EXPECT_EQ(codec.CreateEncoder(), nullptr);
    EXPECT_EQ(codec.GetName(), string("PSD - Adobe Photoshop Document"));
    EXPECT_EQ(codec.GetExtension(), string("psd;psb"));
    // A null message means that opening must report nothing. Three bytes are too short to hold the
    // signature, while GIF89a is long enough but wrong, and the two get different messages.
    const struct {
        std::string bytes;
        bool recognised;
        const char* message;
    } cases[] = {
        {"8BPS", true, nullptr}, {"8BP", false, "File truncated"}, {"GIF89a", false, "Unknown header"}};
    for (const auto& c : cases) {
        HookRecorder hooks;
        fake::MemoryInput input(c.bytes);
        FormatDecoder* decoder = codec.OpenDecoder(input.get());
        // Probe answers in silence, whereas Open with kOpenProbe gives the same answer and reports
        // the reason. Both run on one decoder and one input, so the bytes Probe has read must not
        // spoil the Open that follows.
        EXPECT_EQ(decoder->Probe(), c.recognised) << c.bytes;
        EXPECT_TRUE(HookRecorder::Errors().empty());
        EXPECT_EQ(decoder->Open(FormatDecoder::kOpenProbe), c.recognised) << c.bytes;
        EXPECT_EQ(HookRecorder::Errors(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
        delete decoder;
    }
    HookRecorder hooks;
    // A well-formed RGB document, so its lack of a file name is the only thing left to refuse.
    fake::MemoryInput input(RawPsd(4, 3, 3, 8, 3));
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    EXPECT_FALSE(decoder->StartDecoding());
    EXPECT_EQ(HookRecorder::Errors(),
              std::vector<std::string>{"A Photoshop document can only be read from a named file"});
    DeleteDecoder(&decoder);
}

TEST(PsdCodec, IsRegisteredBetweenJpegAndBmp)
{
    fake::ScopedRegistry registry;
    RegisterImageCodecs();
    // A missing PSD entry leaves -1, which can never equal jpeg + 1, so the first check below
    // fails.
    int psd = -1, jpeg = -1, bmp = -1;
    for (uint64_t i = 0; i < CodecRegistry.Count(); ++i) {
        const string name = CodecRegistry[i]->GetName();
        if (name == "PSD - Adobe Photoshop Document")
            psd = int(i);
        else if (name == "JPEG - JFIF Compliant")
            jpeg = int(i);
        else if (name == "BMP - Windows Bitmap")
            bmp = int(i);
    }
    EXPECT_EQ(psd, jpeg + 1);
    EXPECT_EQ(bmp, psd + 1);
    // The lookup has to ignore case and find the second entry of "psd;psb". Asking for an encoder
    // by extension gives null, in line with CreateEncoder.
    EXPECT_NE(FindCodecByExtension("PSB"), nullptr);
    EXPECT_EQ(CreateEncoderByExtension("psd"), nullptr);
}

// ---- The process-wide document -----------------------------------------------------------------------

TEST_F(PsdCodecTest, DescriptionThenRowsReadTheDocumentOnce)
{
    const std::string path =
        Convert({"-size", "10x6", "-seed", "4", "plasma:fractal", "-depth", "8", File("once.psd")});
    // The counter belongs to the whole process and other tests raise it too, so only the
    // difference is meaningful.
    const uint64_t before = GetPsdReadCount();
    qm::ImageInfo info;
    // Each of the three calls opens and closes its own file and decoder, so the document has to
    // outlive them for the count to rise by only one.
    ASSERT_TRUE(Describe(path, FormatDecoder::kOpenInfo, info));
    EXPECT_TRUE(Decode(path).allRows);
    EXPECT_TRUE(Decode(path).allRows);
    EXPECT_EQ(GetPsdReadCount() - before, 1u);
}

TEST_F(PsdCodecTest, ADecoderKeepsItsDocumentWhenAnotherFileReplacesTheCachedOne)
{
    const std::string first =
        Convert({"-size", "21x9", "-seed", "1", "plasma:fractal", "-depth", "8", File("first.psd")});
    // The same size as the first picture, so a mix-up of the two can only show in the pixels.
    const std::string second =
        Convert({"-size", "21x9", "-seed", "2", "plasma:fractal", "-depth", "8", File("second.psd")});
    const pam::Image firstPixels = Reference({first + "[0]", "-depth", "8", "ppm:-"});
    const pam::Image secondPixels = Reference({second + "[0]", "-depth", "8", "ppm:-"});

    NamedFile firstFile(first);
    PsdCodec codec;
    FormatDecoder* reading = codec.OpenDecoder(firstFile.get());
    ASSERT_TRUE(reading->StartDecoding());
    PixelRow row(21, reading->GetImageInfo()->GetPixelFormat());
    // One row is taken before the cache changes, which puts the decoder in the middle of its
    // document when the other file arrives.
    ASSERT_TRUE(reading->ReadLine(row));

    // Another file takes the cache, then the cache lets go of everything: the first decoder's document
    // stays alive for it alone.
    const PsdRead other = Decode(second);
    ASSERT_TRUE(other.allRows);
    EXPECT_TRUE(SameSamples(secondPixels, other, 8));
    // Has to come while the first decoder is still open: what is tested is that dropping the
    // cache's hold does not free a document in use.
    ReleaseCachedPsdImage();

    // Starts at 1 because row 0 was read above. A row is 21 x 3 = 63 bytes, so byte 5 of row 2 is
    // reference sample 131.
    for (int y = 1; y < 9; ++y) {
        ASSERT_TRUE(reading->ReadLine(row)) << y;
        for (int i = 0; i < 21 * 3; ++i)
            ASSERT_EQ(row.GetData()[i], firstPixels.samples[size_t(y) * 63 + size_t(i)]) << y << "/" << i;
    }
    DeleteDecoder(&reading);
}

TEST_F(PsdCodecTest, AFileRewrittenInPlaceIsReadAgain)
{
    // Uncompressed, so both versions have the same name and the same length.
    const std::string path = File("same.psd");
    Convert({"-size", "8x8", "-seed", "1", "plasma:fractal", "-depth", "8", "-compress", "None", path});
    const PsdRead before = Decode(path);
    ASSERT_TRUE(before.allRows);
    const auto length = std::filesystem::file_size(path);
    const auto written = std::filesystem::last_write_time(path);

    Convert({"-size", "8x8", "-seed", "9", "plasma:fractal", "-depth", "8", "-compress", "None", path});
    // Makes sure that the length cannot give the change away, leaving the modification time as the
    // visible difference.
    ASSERT_EQ(std::filesystem::file_size(path), length);
    // Both versions may be written within one tick of the file system's clock, so the time is
    // moved 5 seconds past the first one explicitly.
    std::filesystem::last_write_time(path, written + std::chrono::seconds(5));
    const PsdRead after = Decode(path);
    ASSERT_TRUE(after.allRows);
    EXPECT_TRUE(SameSamples(Reference({path + "[0]", "-depth", "8", "ppm:-"}), after, 8));
    // Rules out that the two seeds gave equal pictures, in which case a stale document would have
    // passed the comparison above.
    EXPECT_NE(before.rows, after.rows);
}

TEST_F(PsdCodecTest, OddFileNamesReachImageMagickUnchanged)
{
    // Brackets, percent signs and colons mean something to ImageMagick in a name it does not find.
    const std::string path = File("sp ace [0] %d %[w] gif:x \xc3\xbc|@.psd");
    // Written under a plain name and then copied, because convert would interpret the odd name
    // itself. The reference is read from the plain file for the same reason.
    Convert({"-size", "5x4", "-seed", "6", "plasma:fractal", "-depth", "8", File("plain.psd")});
    std::filesystem::copy_file(File("plain.psd"), path);
    const PsdRead read = Decode(path);
    ASSERT_TRUE(read.allRows);
    EXPECT_TRUE(SameSamples(Reference({File("plain.psd") + "[0]", "-depth", "8", "ppm:-"}), read, 8));
}

TEST_F(PsdCodecTest, DecodersOnSeveralThreadsShareOrReplaceTheDocument)
{
    // Four threads over two files: pairs share one document while the other file keeps replacing it.
    const int kFiles = 2;
    std::vector<std::string> paths;
    std::vector<pam::Image> references;
    for (int i = 0; i < kFiles; ++i) {
        // Both files have the same size but different seeds, so a thread handed the wrong document
        // is caught by its pixels.
        paths.push_back(Convert({"-size", "17x11", "-seed", std::to_string(20 + i), "plasma:fractal", "-depth", "8",
                                 File("thread" + std::to_string(i) + ".psd")}));
        references.push_back(Reference({paths.back() + "[0]", "-depth", "8", "ppm:-"}));
    }
    // The threads count their failures here, and the single check is made on the main thread after
    // they have ended.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value, because the loop goes on changing t while the
        // threads run. Threads 0 and 2 take the first file, 1 and 3 the second.
        threads.emplace_back([&, t] {
            const size_t file = size_t(t % kFiles);
            // Repeated to give the threads many chances to collide: 4 x 8 = 32 decodes in all.
            for (int round = 0; round < 8; ++round) {
                const PsdRead read = Decode(paths[file]);
                if (!read.allRows || !SameSamples(references[file], read, 8))
                    ++mismatches;
            }
        });
    }
    // All threads must have ended before the count is read and before the paths and references
    // they use go out of scope.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
