/*
 * Checks the JPEG codec's decoder and encoder against independent tools and hand-patched byte
 * streams. Pictures come from one synthetic pattern generator; a decode helper and an encode
 * helper push them row by row through the codec and hand back samples in file order, so they can
 * be compared directly with djpeg, cjpeg, ImageMagick or exiv2 results. Several tests patch marker
 * segments at fixed offsets to get sizes, densities or damage the tools would not write. Error and
 * warning hooks are recorded around each decode that must report or stay quiet. Quality and
 * cut-data behaviour are global settings, so the tests that change them restore them through scope
 * guards.
 */
#include "image/codecs/jpeg_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <gtest/gtest.h>
#include <wx/string.h>

#include "../fake_codec.h"
#include "../icc_test_profiles.h"
#include "foundation/byte_streams.h"
#include "foundation/disk_file.h"
#include "image/allocation_limits.h"
#include "image/codec_hooks.h"
#include "image/codec_messages.h"
#include "image/codec_registry.h"
#include "image/encoder_settings.h"
#include "image/icc_profile.h"
#include "image/metadata.h"
#include "support/pam_image.h"
#include "support/scripted_file.h"
#include "support/test_support.h"

namespace {

using fake::HookRecorder;
using testsupport::RunTool;
using testsupport::ScriptedFile;
using testsupport::TempDir;

#define REQUIRE_TOOLS(...) ASSERT_TOOLS(__VA_ARGS__)

// ---- Pictures and files ------------------------------------------------------------------------------

// Smooth ramps crossed by hard edges, in an odd size so the last blocks are partial. Samples are in file
// order: gray, R G B, or C M Y K as ink.
pam::Image TestPicture(int width, int height, int depth)
{
    pam::Image picture;
    picture.width = width;
    picture.height = height;
    picture.depth = depth;
    // The size_t cast comes first so that the whole product is computed in size_t rather than int.
    picture.samples.resize(size_t(width) * height * depth);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < depth; ++c) {
                // The ramp wraps at 256, and each component has its own offset and vertical slope,
                // so swapped or shifted channels change the samples. At x = 0, y = 0 the raw
                // values for three components are 0, 60 and 120.
                int value = (x * 255 / width + c * 60 + y * (c + 1) * 3) & 255;
                // Tiles of 9 x 7 pixels do not line up with the 8 x 8 blocks of JPEG, so the hard
                // edges fall inside blocks. At the origin just component 0 satisfies the test (0 %
                // 5 == 0), which makes the first RGB pixel 255, 60, 120.
                if (((x / 9) + (y / 7) + c) % 5 == 0)
                    value = 255 - value;
                picture.samples[(size_t(y) * width + x) * depth + c] = uint8_t(value);
            }
        }
    }
    return picture;
}

// A JPEG of the picture made by cjpeg with the given options.
std::string CjpegFile(const TempDir& dir, const std::string& name, const pam::Image& picture,
                      const std::vector<std::string>& options)
{
    // Both file names derive from `name`, so a second call with the same name in the same
    // directory replaces the earlier picture. Callers that loop over cases must finish with one
    // file before making the next.
    const std::string input = dir.File(name + ".pnm");
    const std::string output = dir.File(name + ".jpg");
    testsupport::WriteFileBytes(input, pam::FormatPnm(picture));
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), options.begin(), options.end());
    // The input path goes last, after the options and the output name, as cjpeg expects its single
    // file argument at the end.
    argv.insert(argv.end(), {"-outfile", output, input});
    // A failing cjpeg marks the test as failed but does not stop it, and the output path is
    // returned all the same.
    EXPECT_EQ(RunTool(argv).exitCode, 0) << name;
    return output;
}

// Gives the local calendar day as YYYY-MM-DD, the form in which exiv2 prints an IPTC date. It is
// compared with the date the encoder stamps, so both sides have to use the local time zone.
std::string Today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "";
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// The offset of the first segment with this marker code before the scan data, or npos.
size_t FindSegment(const std::string& jpeg, uint8_t code)
{
    // Starts behind the two bytes of the start-of-image marker, which has no length field.
    size_t at = 2;
    // Four bytes must remain, two for the marker and two for its length, so the reads below stay
    // inside the string. A byte other than 0xFF where a marker should be ends the walk with npos.
    while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
        const uint8_t marker = uint8_t(jpeg[at + 1]);
        if (marker == code)
            return at;
        // Entropy-coded data follows the start-of-scan segment and has no segment lengths to hop
        // over. The requested code is compared first, so a search for 0xDA itself still succeeds.
        if (marker == 0xDA)
            break;
        // The stored length counts its own two bytes but not the marker, hence the extra 2. A JFIF
        // segment at offset 2 with length 16 leads to the next segment at 20.
        at += 2 + (uint8_t(jpeg[at + 2]) << 8 | uint8_t(jpeg[at + 3]));
    }
    return std::string::npos;
}

// Overwrites two bytes in big-endian order, as JPEG stores its 16-bit fields: 65500 becomes FF DC.
// The string must already reach past `at + 1`, and values above 65535 do not fit.
void PutU16(std::string& bytes, size_t at, unsigned value)
{
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value & 255);
}

// Declares another size in the frame header (baseline or progressive).
std::string WithFrameSize(std::string jpeg, unsigned width, unsigned height)
{
    // The frame marker is 0xC0 for baseline and 0xC2 for progressive files. Neither being present
    // fails the test, and the bytes come back unchanged.
    size_t frame = FindSegment(jpeg, 0xC0);
    if (frame == std::string::npos)
        frame = FindSegment(jpeg, 0xC2);
    EXPECT_NE(frame, std::string::npos);
    if (frame != std::string::npos) {
        // Behind the marker (2 bytes), the length (2) and the sample precision (1) the height
        // comes before the width, so they sit at offsets 5 and 7. Just the declaration changes;
        // the scan data still describes the old size.
        PutU16(jpeg, frame + 5, height);
        PutU16(jpeg, frame + 7, width);
    }
    return jpeg;
}

// A JPEG whose samples libjpeg stores as `components` plain components (no colour space).
std::string UnknownSpaceJpeg(int components)
{
    jpeg_compress_struct compressor;
    jpeg_error_mgr error;
    // The standard error manager ends the process on a fatal libjpeg error, so this helper has no
    // failure path of its own. It must be set before the compressor is created.
    compressor.err = jpeg_std_error(&error);
    jpeg_create_compress(&compressor);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer itself and updates the pointer and size when compression
    // finishes, so both are read after jpeg_finish_compress and the memory is released with free.
    jpeg_mem_dest(&compressor, &buffer, &size);
    compressor.image_width = 16;
    compressor.image_height = 8;
    compressor.input_components = components;
    // The colour space and component count must be in place before jpeg_set_defaults, which
    // derives the file's components from them. With an unknown space it writes neither a JFIF nor
    // an Adobe marker, so nothing in the file hints at the meaning of the samples.
    compressor.in_color_space = JCS_UNKNOWN;
    jpeg_set_defaults(&compressor);
    jpeg_start_compress(&compressor, TRUE);
    std::vector<JSAMPLE> row(16 * size_t(components), 100);
    JSAMPROW rows[1] = {row.data()};
    while (compressor.next_scanline < compressor.image_height)
        jpeg_write_scanlines(&compressor, rows, 1);
    jpeg_finish_compress(&compressor);
    jpeg_destroy_compress(&compressor);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// ---- Decoding and encoding through the codec ---------------------------------------------------------

struct Decoded {
    bool started = false;
    // Rows delivered before the first failed read. The image is allocated at full height
    // beforehand, so when this is less than the height the remaining rows are zeros and not
    // decoded data.
    int rowsRead = 0;
    qm::ImageInfo info;
    pam::Image image;  // samples in file order (R G B, C M Y K as ink)
};

// Runs the complete sequence of open, start, read rows and delete for a stream the caller keeps. A
// refusal shows as `started` being false, with the info and the image left empty; a failure in the
// middle shows as too few rows.
Decoded DecodeStream(IxaFile* file)
{
    Decoded result;
    std::unique_ptr<FormatCodec> codec(JpgCodec::Create());
    FormatDecoder* decoder = codec->OpenDecoder(file);
    result.started = decoder && decoder->StartDecoding();
    if (result.started) {
        // The description is taken over into the result because callers read it after the decoder
        // has been deleted below.
        result.info.Assign(*decoder->GetImageInfo());
        const PixelFormat format = result.info.GetPixelFormat();
        pam::Image& image = result.image;
        image.width = result.info.GetWidth();
        image.height = result.info.GetHeight();
        image.depth = format.GetBytesPerPixel();
        image.samples.resize(size_t(image.width) * image.height * image.depth);
        PixelRow row(image.width, format);
        for (int y = 0; y < image.height; ++y) {
            // The first failing row ends the loop, so `rowsRead` counts an unbroken run from the
            // top.
            if (!decoder->ReadLine(row))
                break;
            uint8_t* out = image.samples.data() + size_t(y) * image.width * image.depth;
            std::memcpy(out, row.GetData(), size_t(image.width) * image.depth);
            // Rows with format id 20 hold their first and third samples the other way round from
            // the file. Swapping them turns B G R into R G B, so the result can be compared byte
            // for byte with djpeg's output.
            if (format.HasId(20)) {
                for (int x = 0; x < image.width; ++x)
                    std::swap(out[x * 3], out[x * 3 + 2]);
            }
            ++result.rowsRead;
        }
    }
    // Runs for refused streams too. The codec object is still alive here, because its unique_ptr
    // is released when the function returns.
    DeleteDecoder(&decoder);
    return result;
}

Decoded DecodeBytes(const std::string& bytes)
{
    // The memory stream outlives the decoder, which DecodeStream has deleted by the time this
    // object goes away.
    fake::MemoryInput input(bytes);
    return DecodeStream(input.get());
}

Decoded DecodeFile(const std::string& path)
{
    return DecodeBytes(testsupport::ReadFileBytes(path));
}

pam::Image DecodeWithDjpeg(const TempDir& dir, const std::string& path)
{
    const std::string output = dir.File("djpeg-out.pnm");
    // Removes the result of an earlier call, so that a djpeg run that writes nothing shows up as a
    // read error instead of comparing against an old picture.
    std::remove(output.c_str());
    // The exit code is left unchecked on purpose: djpeg returns a non-zero status for a truncated
    // file after warning about it, yet still writes the picture the comparison needs.
    RunTool({"djpeg", "-pnm", "-outfile", output, path});
    pam::Image image;
    std::string error;
    EXPECT_TRUE(pam::Read(output, image, error)) << error;
    return image;
}

// A description of the picture in `format` with the given resolution, ready for an encoder.
qm::ImageInfo Describe(const pam::Image& picture, PixelFormat format, double x = 72.0, SizeUnit xUnit = UnitPixelsPerInch,
                       double y = 72.0, SizeUnit yUnit = UnitPixelsPerInch)
{
    qm::ImageInfo info;
    info.SetSizeAndFormat(picture.width, picture.height, format);
    info.SetXResolution(xUnit, x);
    info.SetYResolution(yUnit, y);
    return info;
}

// Writes the picture (samples in file order) through a JpgEncoder into the stream, ending it.
bool EncodeTo(IxaFile* file, const qm::ImageInfo& info, const pam::Image& picture, JpgEncoder* encoder)
{
    // Starts the stream, then feeds rows until the first failure. The picture's depth must equal
    // the bytes per pixel of the format in `info`, because each copy moves width x depth bytes
    // into a row sized by that format.
    bool ok = encoder->StartEncoding(file, info, 1.0, 1.0);
    const PixelFormat format = info.GetPixelFormat();
    PixelRow row(picture.width, format);
    const size_t rowBytes = size_t(picture.width) * picture.depth;
    for (int y = 0; ok && y < picture.height; ++y) {
        std::memcpy(row.GetData(), picture.samples.data() + y * rowBytes, rowBytes);
        ok = encoder->WriteLine(row);
    }
    // EndEncoding stands on the left of the && so that it is called even after a failed start or
    // row. The result is true when every step succeeded.
    return encoder->EndEncoding(true) && ok;
}

bool EncodeFile(const std::string& path, const qm::ImageInfo& info, const pam::Image& picture)
{
    wxIxaFile* file = new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeCreated);
    if (!file->IsOpened()) {
        file->Close();
        return false;
    }
    JpgEncoder encoder;
    // The stream is not touched here again after this call, which ends it through EndEncoding.
    return EncodeTo(file, info, picture, &encoder);
}

// Average absolute difference per sample, from 0 to 255. Empty or differently sized pictures give
// 256, which lies above any real average and therefore fails every upper-bound check.
double MeanDifference(const pam::Image& a, const pam::Image& b)
{
    if (a.samples.empty() || a.samples.size() != b.samples.size())
        return 256.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        sum += std::abs(int(a.samples[i]) - int(b.samples[i]));
    return sum / double(a.samples.size());
}

// Asks exiv2 for the bare value of one key and strips the line end. A key the file lacks gives an
// empty string, which is how tests check that something was not written.
std::string ExivValue(const std::string& path, const std::string& key)
{
    std::string value = RunTool({"exiv2", "-K", key, "-Pv", path}).out;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
}

// An Exif rational as exiv2 prints it ("3000000/10000"), as a number; -1 when absent.
double ExivRational(const std::string& path, const std::string& key)
{
    const std::string text = ExivValue(path, key);
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return -1.0;
    // A zero denominator is treated like an absent value. For "3000000/10000" the parts are
    // 3000000 and 10000, which gives 300, so tests need not know which scale the writer chose.
    const double denominator = std::atof(text.c_str() + slash + 1);
    return denominator == 0.0 ? -1.0 : std::atof(text.substr(0, slash).c_str()) / denominator;
}

// Restores the quality setting after a test changed it.
struct QualityGuard {
    // Captured at construction, so the guard must be declared before the first assignment to the
    // setting. The destructor also runs when a failed ASSERT leaves the test early.
    int32_t saved = JpegQualitySetting.load();
    ~QualityGuard() { JpegQualitySetting = saved; }
};

// ---- Probing -----------------------------------------------------------------------------------------

TEST(JpgCodec, NamesExtensionsAndProbingOrder)
{
    std::unique_ptr<FormatCodec> codec(JpgCodec::Create());
    EXPECT_STREQ(codec->GetName(), "JPEG - JFIF Compliant");
    EXPECT_STREQ(codec->GetExtension(), "jpg;jpeg;jpe;jfif;jif");
    EXPECT_FALSE(codec->IsInternal());
    EXPECT_TRUE(codec->CanRead());
    EXPECT_TRUE(codec->CanWrite());

    fake::ScopedRegistry registry;
    RegisterImageCodecs();
    // The list of extensions is in lower case, so this upper-case query also checks that the
    // lookup ignores case.
    const FormatCodec* byExtension = FindCodecByExtension("JFIF");
    ASSERT_NE(byExtension, nullptr);
    EXPECT_STREQ(byExtension->GetName(), "JPEG - JFIF Compliant");
    // This stream has no JFIF marker, so finding the codec by content has to rest on the JPEG
    // signature alone.
    fake::MemoryInput input(UnknownSpaceJpeg(3));
    input.get()->Seek(0, IxaFile::kSeekStart);
    const FormatCodec* byContent = FindCodecForFile(input.get());
    ASSERT_NE(byContent, nullptr);
    EXPECT_STREQ(byContent->GetName(), "JPEG - JFIF Compliant");
    // Looking through the content must leave the stream at its start, where whoever decodes next
    // expects it.
    EXPECT_EQ(input.get()->Tell(), 0);
}

// Two ways of testing a header are compared: Probe answers with a bool and reports nothing, while
// opening in probe mode also reports why a stream was turned down. Three bytes are needed to
// decide, FF D8 and the FF that begins the next marker.
TEST(JpgDecoder, ProbeAnswersByTheSignatureAndStaysQuiet)
{
    const struct {
        const char* name;
        std::string bytes;
        bool recognised;
        const char* error;  // what a direct header test reports
    } cases[] = {
        {"two bytes", std::string("\xFF\xD8", 2), false, "File truncated"},
        {"PNG signature", std::string("\x89PNG\r\n\x1A\n", 8), false, "Unknown header"},
        {"SOI without marker", std::string("\xFF\xD8\x00\x00", 4), false, "Unknown header"},
        {"SOI and marker", std::string("\xFF\xD8\xFF", 3), true, nullptr},
    };
    std::unique_ptr<FormatCodec> codec(JpgCodec::Create());
    for (const auto& c : cases) {
        HookRecorder hooks;
        fake::MemoryInput input(c.bytes);
        input.get()->Seek(1, IxaFile::kSeekStart);
        input.get()->Seek(0, IxaFile::kSeekStart);
        FormatDecoder* decoder = codec->OpenDecoder(input.get());
        EXPECT_EQ(decoder->Probe(), c.recognised) << c.name;
        EXPECT_EQ(input.get()->Tell(), 0) << c.name;
        // Checked before Open is called, as the recorded errors would otherwise include the one
        // Open reports.
        EXPECT_TRUE(HookRecorder::Errors().empty()) << c.name;

        EXPECT_EQ(decoder->Open(FormatDecoder::kOpenProbe), c.recognised) << c.name;
        if (c.error) {
            ASSERT_EQ(HookRecorder::Errors().size(), 1u) << c.name;
            EXPECT_EQ(HookRecorder::Errors()[0], c.error) << c.name;
        }
        DeleteDecoder(&decoder);
    }
}

// ---- Decoding compared with djpeg -----------------------------------------------------------------

TEST(JpgDecoder, DecodesEveryRowAsDjpegDoes)
{
    REQUIRE_TOOLS("cjpeg", "djpeg");
    TempDir dir;
    const struct {
        const char* name;
        int depth;
        std::vector<std::string> options;
        double keep;  // fraction of the file kept (1 = whole)
        bool warns;
    } cases[] = {
        {"baseline", 3, {"-quality", "85"}, 1.0, false},
        {"baseline 4:4:4", 3, {"-quality", "95", "-sample", "1x1"}, 1.0, false},
        {"progressive", 3, {"-progressive"}, 1.0, false},
        {"grayscale", 1, {"-quality", "80"}, 1.0, false},
        {"gray from colour", 3, {"-grayscale"}, 1.0, false},
        {"restart every row", 3, {"-restart", "1"}, 1.0, false},
        {"restart every block", 3, {"-restart", "1B"}, 1.0, false},
        {"optimised tables", 3, {"-optimize"}, 1.0, false},
        {"arithmetic coding", 3, {"-arithmetic"}, 1.0, false},
        {"truncated baseline", 3, {"-quality", "90"}, 0.55, true},
        {"truncated progressive", 3, {"-progressive"}, 0.5, true},
        {"truncated with restarts", 3, {"-restart", "1"}, 0.6, true},
    };
    // 67 x 45 leaves a remainder of 3 columns and 5 rows beyond whole 8 x 8 blocks, so the
    // cropping at the right and bottom edges is compared too.
    const pam::Image gray = TestPicture(67, 45, 1);
    const pam::Image colour = TestPicture(67, 45, 3);
    for (const auto& c : cases) {
        std::string path = CjpegFile(dir, "case", c.depth == 1 ? gray : colour, c.options);
        if (c.keep < 1.0) {
            std::string bytes = testsupport::ReadFileBytes(path);
            bytes.resize(size_t(double(bytes.size()) * c.keep));
            // The shortened bytes go back to disk so that djpeg and the codec are given the same
            // damaged file.
            testsupport::WriteFileBytes(path, bytes);
        }
        const pam::Image expected = DecodeWithDjpeg(dir, path);
        // Created once the tools are done and anew for each case, so the counts below belong to a
        // single decode.
        HookRecorder hooks;
        const Decoded ours = DecodeFile(path);
        ASSERT_TRUE(ours.started) << c.name;
        EXPECT_EQ(ours.rowsRead, expected.height) << c.name;
        EXPECT_EQ(ours.image.width, expected.width) << c.name;
        EXPECT_EQ(ours.image.depth, expected.depth) << c.name;
        // Exact equality also holds for the truncated cases: the codec must fill the missing part
        // with the same samples as djpeg does.
        EXPECT_TRUE(ours.image.samples == expected.samples) << c.name;
        // One named warning for a damaged stream, none for a sound one; never an error.
        EXPECT_TRUE(HookRecorder::Errors().empty()) << c.name;
        EXPECT_EQ(HookRecorder::Warnings().size(), c.warns ? 1u : 0u) << c.name;
        const PixelFormat format = ours.info.GetPixelFormat();
        // Judged by djpeg's output depth and not by the input's, since the "gray from colour" case
        // starts from three components and ends up with one.
        EXPECT_TRUE(expected.depth == 1 ? format.HasId(10) : format.HasId(20)) << c.name;
    }
}

// Where a cut file is an error, every kind of stream that ends early fails with that message before the
// rows it lacks are delivered, and whole streams of every kind still decode completely (none of them
// asks for data past its end).
TEST(JpgDecoder, CutStreamsFailWhereACutIsAnError)
{
    REQUIRE_TOOLS("cjpeg");
    TempDir dir;
    struct CutIsError {
        CutIsError() { CodecCutDataIsError = true; }
        ~CutIsError() { CodecCutDataIsError = false; }
    } strict;
    // Sets the global switch for the length of the test. The destructor clears it even when an
    // ASSERT returns early, so later tests see cut files tolerated again.
    const struct {
        const char* name;
        std::vector<std::string> options;
        double keep;
    } cases[] = {
        {"baseline", {"-quality", "85"}, 1.0},
        {"progressive", {"-progressive"}, 1.0},
        {"restart every row", {"-restart", "1"}, 1.0},
        {"arithmetic coding", {"-arithmetic"}, 1.0},
        {"baseline cut", {"-quality", "90"}, 0.55},
        {"progressive cut", {"-progressive"}, 0.5},
        {"progressive cut between scans", {"-progressive"}, 0.9},
        {"cut with restarts", {"-restart", "1"}, 0.6},
        {"arithmetic cut", {"-arithmetic"}, 0.6},
    };
    const pam::Image colour = TestPicture(67, 45, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = testsupport::ReadFileBytes(CjpegFile(dir, "case", colour, c.options));
        bytes.resize(size_t(double(bytes.size()) * c.keep));
        HookRecorder hooks;
        const Decoded ours = DecodeBytes(bytes);
        if (c.keep == 1.0) {
            EXPECT_TRUE(ours.started);
            EXPECT_EQ(ours.rowsRead, 45);
            EXPECT_TRUE(HookRecorder::Errors().empty());
        } else {
            // A cut may be noticed while starting, which leaves the count at 0, or later while
            // reading rows. Both satisfy this check, so the test does not depend on when a given
            // kind of stream runs dry.
            EXPECT_LT(ours.rowsRead, 45);
            ASSERT_EQ(HookRecorder::Errors().size(), 1u);
            EXPECT_EQ(HookRecorder::Errors().front(), kImageDataEndsEarly);
        }
        // Where a cut is an error it must be reported once, as that error, without the warning
        // given in the tolerant mode.
        EXPECT_TRUE(HookRecorder::Warnings().empty());
    }
}

// A cut stream reads on as far as it goes, unless it is shorter than one bit per block of the frame:
// a flat 1024 x 1024 grey has 16384 blocks, so 2048 bytes. Arithmetic coding has no such floor.
TEST(JpgDecoder, StreamsShorterThanABitPerBlockAreRefusedAsTruncated)
{
    REQUIRE_TOOLS("cjpeg");
    TempDir dir;
    pam::Image flat;
    flat.width = flat.height = 1024;
    flat.depth = 1;
    flat.samples.assign(size_t(1024) * 1024, 128);
    const struct {
        const char* name;
        std::vector<std::string> options;
        size_t keep;  // bytes kept; 0: the whole file
        bool reads;
    } cases[] = {
        {"baseline, whole", {"-quality", "75"}, 0, true},
        {"progressive, whole", {"-progressive"}, 0, true},
        {"arithmetic, whole (125 bytes)", {"-arithmetic"}, 0, true},
        {"baseline cut above the floor", {"-quality", "75"}, 3000, true},
        {"baseline cut below the floor", {"-quality", "75"}, 2000, false},
        {"progressive cut below the floor", {"-progressive"}, 2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = CjpegFile(dir, "flat", flat, c.options);
        std::string bytes = testsupport::ReadFileBytes(path);
        if (c.keep) {
            // Makes sure the case really shortens the file; resizing a smaller file would pad it
            // with zeros instead.
            ASSERT_GT(bytes.size(), c.keep);
            bytes.resize(c.keep);
        }
        HookRecorder hooks;
        const Decoded ours = DecodeBytes(bytes);
        EXPECT_EQ(ours.started, c.reads);
        if (c.reads) {
            // The stream cut to 3000 bytes lies above the floor of 2048, so all rows are still
            // delivered even though the data for the later ones is gone. At 2000 bytes the decoder
            // must refuse before the first row.
            EXPECT_EQ(ours.rowsRead, 1024);
        } else {
            ASSERT_FALSE(HookRecorder::Errors().empty());
            EXPECT_EQ(HookRecorder::Errors().front(), kFileTruncated);
        }
    }
}

// ImageMagick both writes the CMYK file and decodes it again to raw ink values, four bytes per
// pixel. The codec must return exactly those bytes, so 35 x 22 pixels give 3080 samples to
// compare.
TEST(JpgDecoder, DecodesAdobeCmykAsInkLikeImageMagick)
{
    REQUIRE_TOOLS("convert");
    TempDir dir;
    const pam::Image picture = TestPicture(35, 22, 3);
    const std::string input = dir.File("in.ppm");
    const std::string path = dir.File("cmyk.jpg");
    testsupport::WriteFileBytes(input, pam::FormatPnm(picture));
    ASSERT_EQ(RunTool({"convert", input, "-colorspace", "cmyk", "-quality", "92", path}).exitCode, 0);
    const std::string ink = RunTool({"convert", path, "-depth", "8", "cmyk:-"}).out;

    const Decoded decoded = DecodeFile(path);
    ASSERT_TRUE(decoded.started);
    EXPECT_TRUE(decoded.info.GetPixelFormat().IsSameAs(CmykFormat8));
    // The sizes must agree first, because std::equal below walks the whole of `ink` without
    // knowing where the decoded samples end.
    ASSERT_EQ(decoded.image.samples.size(), ink.size());
    // Where char is signed, a byte of 200 reads as -56, so it is converted before the comparison.
    EXPECT_TRUE(std::equal(ink.begin(), ink.end(), decoded.image.samples.begin(),
                           [](char a, uint8_t b) { return uint8_t(a) == b; }));
}

// Covers which source wins. A JFIF density in inches or centimetres beats Exif. Unit 0 with 1:1
// says nothing about size, so Exif is used if its unit is 2 (inches) or 3 (centimetres), and
// otherwise 96 per inch applies. Unit 0 with unequal values, such as 2:3, is reported as those
// numbers per inch.
TEST(JpgDecoder, ReadsResolutionFromDensityOrExif)
{
    REQUIRE_TOOLS("cjpeg", "exiv2");
    TempDir dir;
    const struct {
        const char* name;
        int unit, xDensity, yDensity;
        const char* exifUnit;  // null: no Exif
        double x, y;
        SizeUnit xUnit, yUnit;
    } cases[] = {
        {"aspect ratio with Exif inches", 0, 1, 1, "2", 300, 300, UnitPixelsPerInch, UnitPixelsPerInch},
        {"aspect ratio alone", 0, 1, 1, nullptr, 96, 96, UnitPixelsPerInch, UnitPixelsPerInch},
        {"centimetres whatever Exif says", 2, 118, 118, "2", 118, 118, UnitPixelsPerCm, UnitPixelsPerCm},
        {"aspect ratio 2:3", 0, 2, 3, nullptr, 2, 3, UnitPixelsPerInch, UnitPixelsPerInch},
        {"inches", 1, 72, 144, nullptr, 72, 144, UnitPixelsPerInch, UnitPixelsPerInch},
        {"Exif centimetres", 0, 1, 1, "3", 300, 300, UnitPixelsPerCm, UnitPixelsPerCm},
        {"Exif unit out of range", 0, 1, 1, "7", 96, 96, UnitPixelsPerInch, UnitPixelsPerInch},
    };
    const pam::Image picture = TestPicture(16, 16, 3);
    for (const auto& c : cases) {
        const std::string path = CjpegFile(dir, "density", picture, {});
        std::string bytes = testsupport::ReadFileBytes(path);
        // Confirms that the JFIF segment comes first in the file, as the fixed offsets below
        // depend on it: the identifier is at 6, the density unit at 13, the horizontal density at
        // 14 and the vertical one at 16.
        ASSERT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5));
        bytes[13] = char(c.unit);
        PutU16(bytes, 14, unsigned(c.xDensity));
        PutU16(bytes, 16, unsigned(c.yDensity));
        // Written back before exiv2 edits the file in place. Saving these bytes afterwards would
        // wipe out the Exif data just added.
        testsupport::WriteFileBytes(path, bytes);
        if (c.exifUnit) {
            ASSERT_EQ(RunTool({"exiv2", "-M", "set Exif.Image.XResolution 300/1", "-M",
                               "set Exif.Image.YResolution 300/1", "-M",
                               std::string("set Exif.Image.ResolutionUnit ") + c.exifUnit, path})
                          .exitCode,
                      0);
        }
        const Decoded decoded = DecodeFile(path);
        ASSERT_TRUE(decoded.started) << c.name;
        EXPECT_NEAR(decoded.info.GetXResolution(), c.x, 1e-9) << c.name;
        EXPECT_NEAR(decoded.info.GetYResolution(), c.y, 1e-9) << c.name;
        EXPECT_EQ(decoded.info.GetXResolutionUnit(), c.xUnit) << c.name;
        EXPECT_EQ(decoded.info.GetYResolutionUnit(), c.yUnit) << c.name;
        const qmMetadata* metadata = decoded.info.GetMetadata();
        // Missing metadata counts as having no Exif, so the test for null comes first in the
        // expression.
        EXPECT_EQ(metadata && metadata->HasExif(), c.exifUnit != nullptr) << c.name;
    }
}

TEST(JpgDecoder, DescriptionAloneNeedsNoDecompression)
{
    REQUIRE_TOOLS("cjpeg");
    TempDir dir;
    // A progressive file declaring more pixels than memory holds still describes itself; only
    // decoding it is refused.
    std::string bytes = testsupport::ReadFileBytes(CjpegFile(dir, "p", TestPicture(16, 16, 3),
                                                             {"-progressive", "-sample", "1x1"}));
    // Just the declared size grows. The scan data remains that of a 16 x 16 picture, which is
    // enough because this test never starts decoding.
    bytes = WithFrameSize(bytes, 65500, 65500);
    fake::MemoryInput input(bytes);
    HookRecorder hooks;
    std::unique_ptr<FormatCodec> codec(JpgCodec::Create());
    FormatDecoder* decoder = codec->OpenDecoder(input.get());
    decoder->ResetImageInfo();
    ASSERT_TRUE(decoder->Open(FormatDecoder::kOpenInfo));
    // Refers to the description held through the decoder, so the checks using it come before
    // DeleteDecoder.
    const qm::ImageInfo& info = *decoder->GetImageInfo();
    EXPECT_EQ(info.GetWidth(), 65500);
    EXPECT_EQ(info.GetHeight(), 65500);
    EXPECT_TRUE(info.GetPixelFormat().HasId(20));
    DeleteDecoder(&decoder);
    EXPECT_TRUE(HookRecorder::Errors().empty());
}

// ---- Damaged and hostile files ---------------------------------------------------------------------

TEST(JpgDecoder, RefusesDamagedAndHostileFilesWithAClearError)
{
    REQUIRE_TOOLS("cjpeg");
    TempDir dir;
    const std::string baseline = testsupport::ReadFileBytes(CjpegFile(dir, "b", TestPicture(24, 16, 3), {}));
    const std::string progressive =
        testsupport::ReadFileBytes(CjpegFile(dir, "p", TestPicture(24, 16, 3), {"-progressive", "-sample", "1x1"}));

    std::string badHuffman = baseline;
    const size_t dht = FindSegment(badHuffman, 0xC4);
    ASSERT_NE(dht, std::string::npos);
    // Offset 4 holds the table class and number; the sixteen counts of codes per length start at
    // offset 5. One bit can tell at most two codes apart, so a count of 255 cannot describe a
    // valid table.
    badHuffman[dht + 5] = char(0xFF);  // 255 codes of one bit
    std::string badQuantIndex = baseline;
    const size_t dqt = FindSegment(badQuantIndex, 0xDB);
    ASSERT_NE(dqt, std::string::npos);
    // The byte behind the segment length combines precision and slot number. JPEG has slots 0 to
    // 3, so 7 names one that does not exist.
    badQuantIndex[dqt + 4] = 0x07;  // table slot 7
    std::string reservedMarker = baseline;
    // Turns the marker FF DB into FF 02, a code the standard reserves, while the rest of the
    // segment stays as it was.
    reservedMarker[dqt + 1] = 0x02;
    // Start of image and a baseline frame header of 16 x 16 with 8-bit samples, ending just before
    // the component count, which the case below supplies as 0. The declared length of 8 covers
    // exactly such a header without component entries.
    const std::string frameHeader("\xFF\xD8\xFF\xC0\x00\x08\x08\x00\x10\x00\x10", 11);

    // 65500 x 65500 at one sample per block and component: 25.7 GB of coefficients.
    const int64_t hugeCoefficients = int64_t(8188) * 8188 * 128 * 3;
    const struct {
        const char* name;
        std::string bytes;
        const char* error;  // exact text, or null for any libjpeg text
    } cases[] = {
        {"start of image then end", std::string("\xFF\xD8\xFF\xD9", 4), nullptr},
        {"header cut before the frame", baseline.substr(0, 100), nullptr},
        {"zero components", frameHeader + std::string("\x00\xFF\xD9", 3), nullptr},
        {"zero width", std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\x00\x10\x00\x00\x01\x01\x11\x00\xFF\xD9", 17),
         nullptr},
        {"two components", UnknownSpaceJpeg(2), "Unknown image type"},
        {"bogus Huffman table", badHuffman, nullptr},
        {"bad quantisation table slot", badQuantIndex, nullptr},
        {"reserved marker", reservedMarker, nullptr},
        {"huge progressive image", WithFrameSize(progressive, 65500, 65500), "Not enough memory for the image"},
    };
    for (const auto& c : cases) {
        // Refusing the huge image depends on the memory of the machine, so the case is skipped
        // where the coefficients could fit. The null check must come first, since strcmp may not
        // be given a null pointer.
        if (c.error && std::strcmp(c.error, "Not enough memory for the image") == 0 && MemoryCanHold(hugeCoefficients)) {
            std::printf("skipped '%s': this machine could hold its coefficients\n", c.name);
            continue;
        }
        HookRecorder hooks;
        const Decoded decoded = DecodeBytes(c.bytes);
        EXPECT_FALSE(decoded.started) << c.name;
        // One failure must lead to one message, even if several steps of opening the stream notice
        // it.
        ASSERT_EQ(HookRecorder::Errors().size(), 1u) << c.name;
        const std::string& error = HookRecorder::Errors()[0];
        EXPECT_FALSE(error.empty()) << c.name;
        if (c.error) {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
}

// The counterpart of the refusals above: unusual sizes that must be accepted. The small source
// picture fills just a few blocks of the declared area, so the test asks for rows and the absence
// of errors and compares no samples.
TEST(JpgDecoder, LargeSingleScanAndWideProgressiveFilesStillDecode)
{
    REQUIRE_TOOLS("cjpeg");
    TempDir dir;
    const pam::Image picture = TestPicture(32, 16, 3);
    const struct {
        const char* name;
        std::vector<std::string> options;
        unsigned width, height;
        int rowsToRead;
    } cases[] = {
        // Single-scan files stream: the largest size libjpeg accepts opens and rows come at once (the
        // file is padded to the bit per block a stream of that size holds at the least).
        {"baseline 65500 x 65500", {}, 65500, 65500, 3},
        // A progressive file holds its coefficients: a wide strip fits the bound given to libjpeg.
        {"progressive 65500 x 16", {"-progressive", "-sample", "1x1"}, 65500, 16, 16},
        {"progressive 4:2:0 65500 x 32", {"-progressive"}, 65500, 32, 32},
    };
    std::unique_ptr<FormatCodec> codec(JpgCodec::Create());
    for (const auto& c : cases) {
        std::string bytes =
            WithFrameSize(testsupport::ReadFileBytes(CjpegFile(dir, "large", picture, c.options)), c.width, c.height);
        // Counts blocks as if all three components had full resolution, which is also enough for
        // subsampled files. For 65500 x 65500 that is 8188 x 8188 x 3, about 201 million blocks,
        // and an eighth of it, about 25 MB, is the least length needed.
        const size_t blocks = size_t((c.width + 7) / 8) * ((c.height + 7) / 8) * 3;
        // The maximum keeps a file that is already longer from being cut.
        bytes.resize(std::max(bytes.size(), blocks / 8), '\0');
        HookRecorder hooks;
        fake::MemoryInput input(bytes);
        FormatDecoder* decoder = codec->OpenDecoder(input.get());
        ASSERT_TRUE(decoder->StartDecoding()) << c.name;
        EXPECT_EQ(decoder->GetImageInfo()->GetWidth(), int(c.width)) << c.name;
        PixelRow row(int(c.width), PixelFormat(20));
        for (int y = 0; y < c.rowsToRead; ++y)
            ASSERT_TRUE(decoder->ReadLine(row)) << c.name << " row " << y;
        // In the first case the decoder is deleted after 3 of 65500 rows, so abandoning an image
        // halfway must work without an error.
        DeleteDecoder(&decoder);
        EXPECT_TRUE(HookRecorder::Errors().empty()) << c.name;
    }
}

// Feeds many damaged variants of a baseline and a progressive file through the decoder. The
// positions and values follow fixed formulas, so a failing variant can be repeated from its
// number. Decoding may succeed or be refused, but it must return.
TEST(JpgDecoder, SurvivesCorruptedBytesAnywhere)
{
    REQUIRE_TOOLS("cjpeg");
    TempDir dir;
    const pam::Image picture = TestPicture(29, 21, 3);
    const std::string sources[] = {
        testsupport::ReadFileBytes(CjpegFile(dir, "b", picture, {"-restart", "2"})),
        testsupport::ReadFileBytes(CjpegFile(dir, "p", picture, {"-progressive"})),
    };
    HookRecorder hooks;
    for (const std::string& source : sources) {
        for (uint32_t i = 0; i < 160; ++i) {
            std::string bytes = source;
            // Stepping by a large factor modulo the length scatters the positions over the file,
            // and the added 2 keeps this first change off the start-of-image marker. For i = 0 the
            // byte at 2 becomes 11.
            const size_t at = 2 + (i * 7919u) % (bytes.size() - 2);
            bytes[at] = char((i * 37u + 11u) & 255u);
            // Every third variant also plants an 0xFF, which can look like the beginning of a
            // marker within the data. For i = 0 it lands at offset 6.
            if (i % 3 == 0)
                bytes[(at * 3) % bytes.size()] = char(0xFF);
            const Decoded decoded = DecodeBytes(bytes);
            if (!decoded.started) {
                EXPECT_FALSE(HookRecorder::Errors().empty()) << "variant " << i;
            }
        }
        // Cuts the intact file at lengths 3, 44, 85 and so on, starting with the shortest one
        // whose signature can still be recognised.
        for (size_t keep = 3; keep < source.size(); keep += 41)
            DecodeBytes(source.substr(0, keep));
    }
}

// ---- Encoding --------------------------------------------------------------------------------------

TEST(JpgEncoder, AcceptsGrayRgbAndCmykOnlyUpTo65500Pixels)
{
    JpgEncoder encoder;
    ASSERT_EQ(encoder.GetAcceptedFormatCount(), 4);
    const PixelFormat* formats = encoder.GetAcceptedFormats();
    EXPECT_TRUE(formats[0].HasId(10));
    EXPECT_TRUE(formats[1].HasId(19));
    EXPECT_TRUE(formats[2].IsSameAs(CmykFormat8));
    EXPECT_TRUE(formats[3].HasId(23));
    EXPECT_FALSE(encoder.AcceptsAnySize());

    HookRecorder hooks;
    qm::ImageInfo info;
    // One pixel wider than the 65500 that libjpeg allows in either direction, while the height of
    // 1 keeps the image itself tiny.
    info.Set(65501, 1, PixelFormat(19), 72, 72);
    MemFile* file = MemFile::New();
    EXPECT_FALSE(encoder.StartEncoding(file, info, 1.0, 1.0));
    ASSERT_EQ(HookRecorder::Errors().size(), 1u);
    EXPECT_EQ(HookRecorder::Errors()[0], "Image is too large for image format");
    // Ending is still called after the refused start, the same order EncodeTo uses.
    encoder.EndEncoding(true);
}

// Compares decoded pixels and not file bytes, because headers may differ. The chain is cjpeg
// against the encoder, both read by djpeg, and then djpeg against the codec's own decoder on the
// same file, so a fault in one direction cannot hide one in the other.
TEST(JpgEncoder, WritesWhatCjpegWritesAtTheSameQuality)
{
    REQUIRE_TOOLS("cjpeg", "djpeg");
    TempDir dir;
    QualityGuard guard;
    const struct {
        const char* name;
        int depth;
        PixelFormat format;
        int quality;
    } cases[] = {
        {"gray", 1, PixelFormat(10), 100},
        {"RGB", 3, PixelFormat(19), 100},
        {"RGB at 60", 3, PixelFormat(19), 60},
    };
    for (const auto& c : cases) {
        JpegQualitySetting = c.quality;
        const pam::Image picture = TestPicture(53, 37, c.depth);
        const std::string path = dir.File("ours.jpg");
        ASSERT_TRUE(EncodeFile(path, Describe(picture, c.format), picture)) << c.name;
        // Same library defaults: the pixels match cjpeg's file, whatever the header says.
        const pam::Image expected =
            DecodeWithDjpeg(dir, CjpegFile(dir, "cjpeg", picture, {"-quality", std::to_string(c.quality)}));
        const pam::Image reference = DecodeWithDjpeg(dir, path);
        EXPECT_EQ(reference.depth, c.depth) << c.name;
        EXPECT_TRUE(reference.samples == expected.samples) << c.name;
        const Decoded ours = DecodeFile(path);
        ASSERT_TRUE(ours.started) << c.name;
        EXPECT_TRUE(ours.image.samples == reference.samples) << c.name;
    }
}

// A JPEG stores no quality number; identify works it out from the quantisation tables. The test
// therefore shows that the setting reaches those tables, from coarse at 30 to the finest at 100.
TEST(JpgEncoder, WritesTheQualityIdentifyReports)
{
    REQUIRE_TOOLS("identify");
    TempDir dir;
    QualityGuard guard;
    const pam::Image picture = TestPicture(40, 30, 3);
    for (int quality : {30, 50, 75, 90, 100}) {
        JpegQualitySetting = quality;
        const std::string path = dir.File("q.jpg");
        ASSERT_TRUE(EncodeFile(path, Describe(picture, PixelFormat(19)), picture)) << quality;
        EXPECT_EQ(RunTool({"identify", "-format", "%Q", path}).out, std::to_string(quality));
    }
}

// JFIF has one unit for both axes, so y is converted to the unit of x. 118.11 per centimetre times
// 2.54 is 299.9994 per inch and must be stored as 300, which shows rounding and not truncation.
// Values beyond the 16-bit field are limited: 70000 becomes 65535.
TEST(JpgEncoder, WritesResolutionAsJfifDensityInTheXUnit)
{
    REQUIRE_TOOLS("identify");
    TempDir dir;
    const struct {
        const char* name;
        int depth;
        PixelFormat format;
        double x;
        SizeUnit xUnit;
        double y;
        SizeUnit yUnit;
        int unit, xDensity, yDensity;
        const char* identified;
    } cases[] = {
        {"inch with a centimetre y", 3, PixelFormat(19), 300, UnitPixelsPerInch, 118.11, UnitPixelsPerCm, 1, 300,
         300, "300x300 PixelsPerInch"},
        {"centimetre with an inch y", 3, PixelFormat(19), 118, UnitPixelsPerCm, 300, UnitPixelsPerInch, 2, 118, 118,
         "118x118 PixelsPerCentimeter"},
        {"gray, two values", 1, PixelFormat(10), 72, UnitPixelsPerInch, 144.4, UnitPixelsPerInch, 1, 72, 144,
         "72x144 PixelsPerInch"},
        {"beyond 16 bits", 1, PixelFormat(10), 70000, UnitPixelsPerInch, 300, UnitPixelsPerInch, 1, 65535, 300,
         "65535x300 PixelsPerInch"},
    };
    for (const auto& c : cases) {
        const pam::Image picture = TestPicture(20, 10, c.depth);
        const std::string path = dir.File("density.jpg");
        ASSERT_TRUE(EncodeFile(path, Describe(picture, c.format, c.x, c.xUnit, c.y, c.yUnit), picture)) << c.name;
        const std::string bytes = testsupport::ReadFileBytes(path);
        ASSERT_EQ(bytes.substr(6, 5), std::string("JFIF\0", 5)) << c.name;
        EXPECT_EQ(int(uint8_t(bytes[13])), c.unit) << c.name;
        // The shift binds tighter than the bitwise or, so this joins the high and low byte of the
        // big-endian density.
        EXPECT_EQ(uint8_t(bytes[14]) << 8 | uint8_t(bytes[15]), c.xDensity) << c.name;
        EXPECT_EQ(uint8_t(bytes[16]) << 8 | uint8_t(bytes[17]), c.yDensity) << c.name;
        EXPECT_EQ(RunTool({"identify", "-format", "%xx%y %U", path}).out, c.identified) << c.name;

        const Decoded decoded = DecodeFile(path);
        ASSERT_TRUE(decoded.started);
        EXPECT_EQ(decoded.info.GetXResolution(), c.xDensity) << c.name;
        EXPECT_EQ(decoded.info.GetYResolution(), c.yDensity) << c.name;
        // A gray or RGB image without metadata gets none.
        EXPECT_EQ(decoded.info.GetMetadata(), nullptr) << c.name;
    }
}

// CMYK files take a different route from gray and RGB ones: an Adobe marker in place of the JFIF
// segment. With no JFIF density available the resolution has to travel in Exif, and an image
// without IPTC data of its own receives today's date. Both accepted CMYK formats must decode as
// CmykFormat8.
TEST(JpgEncoder, CmykCarriesAdobeMarkerProfileExifAndDate)
{
    REQUIRE_TOOLS("exiv2", "convert");
    TempDir dir;
    QualityGuard guard;
    // The highest quality keeps coding losses small enough for the tight limits on the mean
    // difference below.
    JpegQualitySetting = 100;
    const std::string profile = icctest::CmykProfile();
    ASSERT_FALSE(profile.empty());
    const pam::Image picture = TestPicture(41, 27, 4);
    const struct {
        const char* name;
        PixelFormat format;
    } cases[] = {
        {"CmykFormat8", CmykFormat8},
        {"id 23", PixelFormat(23)},
    };
    for (const auto& c : cases) {
        qm::ImageInfo info = Describe(picture, c.format, 300, UnitPixelsPerInch, 300, UnitPixelsPerInch);
        ASSERT_TRUE(info.SetIccProfile(profile.data(), uint32_t(profile.size())));
        ASSERT_NE(info.GetIccProfile(), nullptr);
        const std::string path = dir.File("cmyk.jpg");
        ASSERT_TRUE(EncodeFile(path, info, picture)) << c.name;

        const std::string structure = RunTool({"exiv2", "-pS", path}).out;
        EXPECT_NE(structure.find("APP14"), std::string::npos) << structure;
        EXPECT_NE(structure.find("APP2 "), std::string::npos) << structure;
        EXPECT_EQ(structure.find("APP0 "), std::string::npos) << structure;
        EXPECT_EQ(ExivValue(path, "Iptc.Application2.DigitizationDate"), Today()) << c.name;
        EXPECT_DOUBLE_EQ(ExivRational(path, "Exif.Image.XResolution"), 300.0) << c.name;
        EXPECT_DOUBLE_EQ(ExivRational(path, "Exif.Image.YResolution"), 300.0) << c.name;
        // 2 is the Exif code for inches, matching the unit given to Describe.
        EXPECT_EQ(ExivValue(path, "Exif.Image.ResolutionUnit"), "2") << c.name;

        const Decoded decoded = DecodeFile(path);
        ASSERT_TRUE(decoded.started) << c.name;
        EXPECT_TRUE(decoded.info.GetPixelFormat().IsSameAs(CmykFormat8)) << c.name;
        ASSERT_EQ(decoded.info.GetIccSize(), profile.size()) << c.name;
        EXPECT_EQ(std::memcmp(decoded.info.GetIccData(), profile.data(), profile.size()), 0) << c.name;
        EXPECT_DOUBLE_EQ(decoded.info.GetXResolution(), 300.0) << c.name;
        // Coding is lossy, so a small mean difference is allowed. Samples stored with the wrong
        // polarity would lie far beyond 1.5.
        EXPECT_LT(MeanDifference(decoded.image, picture), 1.5) << c.name;

        // ImageMagick reads Adobe CMYK as ink too: the stored samples are inverted.
        const std::string raw = RunTool({"convert", path, "-depth", "8", "cmyk:-"}).out;
        // Copies the picture for its size and depth; the samples are replaced once the raw output
        // is known to have the same length.
        pam::Image magick = picture;
        ASSERT_EQ(raw.size(), magick.samples.size()) << c.name;
        magick.samples.assign(raw.begin(), raw.end());
        EXPECT_LT(MeanDifference(magick, picture), 1.5) << c.name;
    }
}

// A segment length is at most 65535. Taking off its own 2 bytes and the 14 of the ICC header (a
// 12-byte identifier, a sequence number and a count) leaves 65519 bytes of profile per marker, so
// a larger profile must be split and joined again on reading.
TEST(JpgEncoder, LargeProfileSpansTwoMarkersAndReturnsWhole)
{
    REQUIRE_TOOLS("exiv2");
    TempDir dir;
    const std::string profile = icctest::LargeRgbProfile(100000);
    ASSERT_GE(profile.size(), 100000u);
    // Together with the lower bound this guarantees exactly two markers: 100000 bytes exceed one
    // marker's 65519 but stay within 131038.
    ASSERT_LE(profile.size(), 2u * 65519u);
    const pam::Image picture = TestPicture(16, 16, 3);
    qm::ImageInfo info = Describe(picture, PixelFormat(19));
    ASSERT_TRUE(info.SetIccProfile(profile.data(), uint32_t(profile.size())));
    const std::string path = dir.File("large-profile.jpg");
    ASSERT_TRUE(EncodeFile(path, info, picture));

    const std::string bytes = testsupport::ReadFileBytes(path);
    std::vector<size_t> lengths;
    for (size_t at = bytes.find("ICC_PROFILE"); at != std::string::npos; at = bytes.find("ICC_PROFILE", at + 1))
        lengths.push_back((uint8_t(bytes[at - 2]) << 8 | uint8_t(bytes[at - 1])) - 2 - 14);
    ASSERT_EQ(lengths.size(), 2u);
    EXPECT_EQ(lengths[0], 65519u);
    EXPECT_EQ(lengths[1], profile.size() - 65519u);
    const std::string structure = RunTool({"exiv2", "-pS", path}).out;
    EXPECT_EQ(structure.find("APP14"), std::string::npos) << structure;

    const Decoded decoded = DecodeFile(path);
    ASSERT_TRUE(decoded.started);
    ASSERT_EQ(decoded.info.GetIccSize(), profile.size());
    EXPECT_EQ(std::memcmp(decoded.info.GetIccData(), profile.data(), profile.size()), 0);
}

// Sends Exif and IPTC data through a decode and a new encode. The artist and headline must
// survive, while the resolution in Exif must follow the image description (240) and not the 72
// that came with the source.
TEST(JpgEncoder, CarriesTheImagesMetadataWithTheWrittenResolution)
{
    REQUIRE_TOOLS("cjpeg", "exiv2");
    TempDir dir;
    const std::string source = CjpegFile(dir, "source", TestPicture(30, 20, 3), {});
    ASSERT_EQ(RunTool({"exiv2", "-M", "set Exif.Image.Artist Tester", "-M", "set Exif.Image.XResolution 72/1",
                       "-M", "set Iptc.Application2.Headline Hello", source})
                  .exitCode,
              0);
    const Decoded decoded = DecodeFile(source);
    ASSERT_TRUE(decoded.started);
    ASSERT_NE(decoded.info.GetMetadata(), nullptr);

    qm::ImageInfo info(decoded.info);
    // DecodeStream has already put the samples into R G B order, so the copy is described as id
    // 19. Keeping the decoded id 20 would exchange red and blue in the new file.
    info.SetPixelFormat(PixelFormat(19));
    info.SetXResolution(UnitPixelsPerInch, 240);
    info.SetYResolution(UnitPixelsPerInch, 240);
    const std::string path = dir.File("copy.jpg");
    ASSERT_TRUE(EncodeFile(path, info, decoded.image));
    EXPECT_EQ(ExivValue(path, "Exif.Image.Artist"), "Tester");
    EXPECT_DOUBLE_EQ(ExivRational(path, "Exif.Image.XResolution"), 240.0);
    EXPECT_EQ(ExivValue(path, "Iptc.Application2.Headline"), "Hello");
    // The image brought IPTC data of its own: no date is added.
    EXPECT_EQ(ExivValue(path, "Iptc.Application2.DigitizationDate"), "");
}

// In the C locale a conversion through the locale's narrow encoding could not represent this file
// name. The metadata must reach the file anyway, and a CMYK picture is used because it gets Exif
// and IPTC data without bringing any.
TEST(JpgEncoder, WritesMetadataToNonAsciiPathsInTheCLocale)
{
    REQUIRE_TOOLS("exiv2");
    TempDir dir;
    testsupport::ScopedLocale locale("C");
    ASSERT_TRUE(locale.ok());
    const pam::Image picture = TestPicture(12, 8, 4);
    // The literal is split after \x9F because the letter e is a hexadecimal digit and would
    // otherwise be taken into the escape.
    const std::string path = dir.File("Gr\xC3\xB6\xC3\x9F" "e-\xE7\x94\xBB\xE5\x83\x8F.jpg");
    wxIxaFile* file = new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeCreated);
    ASSERT_TRUE(file->IsOpened());
    JpgEncoder encoder;
    ASSERT_TRUE(EncodeTo(file, Describe(picture, CmykFormat8, 150, UnitPixelsPerInch, 150, UnitPixelsPerInch),
                         picture, &encoder));
    // The path is reported as the same UTF-8 bytes, and it is still available after encoding has
    // ended.
    EXPECT_STREQ(encoder.GetPath(), path.c_str());
    EXPECT_DOUBLE_EQ(ExivRational(path, "Exif.Image.XResolution"), 150.0);
    EXPECT_EQ(ExivValue(path, "Iptc.Application2.DigitizationDate"), Today());
}

TEST(JpgEncoder, FailedWriteAsksTheRetryHookAndFailsCleanly)
{
    // Static because the handler is a lambda without captures. It is set to zero separately, as a
    // repeated run of the test in the same process would otherwise continue from the old count.
    static int questions = 0;
    questions = 0;
    HookRecorder hooks;
    CodecWriteRetryHandler = [](const char* text) {
        ++questions;
        EXPECT_STREQ(text, "File write error (disk full?)");
        // Answers true to questions 1 and 2 and false to question 3, so the count ends at exactly
        // 3. Any higher count would mean that the encoder asked again after being told to give up.
        return questions < 3;  // two retries, then give up
    };
    const pam::Image picture = TestPicture(64, 64, 4);
    JpgEncoder encoder;
    // A full disk: the stream takes no byte.
    IxaFile* fullDisk = ScriptedFile::New(std::string(), IxaFile::kModeCreated)->LimitWritesTo(0);
    EXPECT_FALSE(EncodeTo(fullDisk, Describe(picture, CmykFormat8), picture, &encoder));
    EXPECT_EQ(questions, 3);
    // The failed attempts and the final EndEncoding must together yield a single reported error.
    ASSERT_EQ(HookRecorder::Errors().size(), 1u);
    EXPECT_EQ(HookRecorder::Errors()[0], "File write error (disk full?)");
    EXPECT_TRUE(encoder.HasFailed());
    // This stream was not opened from a path, so the encoder has none to report.
    EXPECT_STREQ(encoder.GetPath(), "");
}

}  // namespace
