/*
 * Checks the camera raw decoder against DNG files that the tests write themselves with libtiff.
 * WriteDng turns a DngOptions into a file, NamedInput opens it by path, and Develop runs a decoder
 * over it and gathers the samples, success flags and recorded errors. The pixel test gives the
 * same file to dcraw_emu and compares sample by sample, so the expected image comes from LibRaw at
 * run time and not from stored numbers. The remaining tests cover the order in which rows may be
 * read, the removal of orientation from metadata, and the way the codec declines or fails on files
 * it cannot develop.
 */
#include "image/codecs/raw_codec.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <wx/string.h>

#include "../fake_codec.h"
#include "foundation/byte_streams.h"
#include "foundation/disk_file.h"
#include "image/codec_registry.h"
#include "image/exiv_metadata.h"
#include "support/pam_image.h"
#include "support/test_support.h"

namespace {

using fake::HookRecorder;
using testsupport::RunTool;

// ---- Digital negatives written with libtiff ------------------------------------------------------

struct DngOptions {
    bool monochrome = false;  // one linear channel instead of a colour filter mosaic
    // TIFF orientation value. From 5 up the developed image has its sides swapped, so width and
    // height below describe the stored samples, before turning.
    int orientation = 1;
    // Adds kXmpPacket, whose own orientation is fixed at 6; set orientation to 6 too if both
    // sources are to agree.
    bool xmpOrientation = false;
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t rowsWritten = UINT32_MAX;  // fewer rows than the header says: a cut file
};

// Carries the orientation that must disappear on reading next to a CreatorTool that must survive,
// so a test can tell the removal of one property from the loss of the whole packet.
const char kXmpPacket[] =
    "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" tiff:Orientation=\"6\" xmp:CreatorTool=\"Magnora tests\"/>"
    "</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";

// Gives neighbouring samples different values, so a shifted, swapped or turned pixel shows up in
// the comparison. At the default 64x48 the sum stays below 1200 + 63*613 + 47*401 + 2500 + 96*40 =
// 65006 and fits 16 bits; larger sizes can wrap in the cast. RawSample(1, 0), for example, is 1200
// + 613 + 2500 = 4313.
uint16_t RawSample(uint32_t x, uint32_t y)
{
    return uint16_t(1200 + x * 613 + y * 401 + ((x ^ y) & 1) * 2500 + (x * y) % 97 * 40);
}

// A DNG with the tags LibRaw needs: a 2x2 RGGB mosaic (or one LinearRaw channel), 16-bit samples,
// uncompressed, with the camera's colour matrix and neutral.
bool WriteDng(const std::string& path, const DngOptions& options)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, options.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, options.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, options.monochrome ? 34892 : 32803);  // LinearRaw : CFA
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The whole image is one strip, which lets the cut file below be made by writing strip 0 with
    // too few bytes.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, options.height);
    TIFFSetField(tiff, TIFFTAG_MAKE, "Magnora");
    TIFFSetField(tiff, TIFFTAG_MODEL, "Test Camera");
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, options.orientation);
    // The length leaves out the terminating zero of the string literal.
    if (options.xmpOrientation)
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, uint32_t(sizeof kXmpPacket - 1), kXmpPacket);
    // The mosaic layout and the colour calibration are written for the colour case only; the
    // single linear channel goes without them.
    if (!options.monochrome) {
        uint16_t repeat[2] = {2, 2};
        TIFFSetField(tiff, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
        // Read row by row, 0 is red, 1 green and 2 blue, which gives red green over green blue.
        uint8_t pattern[4] = {0, 1, 1, 2};
        TIFFSetField(tiff, TIFFTAG_CFAPATTERN, 4, pattern);
        float matrix[9] = {1.2f, -0.2f, 0.0f, -0.1f, 1.1f, 0.0f, 0.0f, -0.3f, 1.3f};
        TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, matrix);
        float neutral[3] = {0.5f, 1.0f, 0.7f};
        TIFFSetField(tiff, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
        TIFFSetField(tiff, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
    }
    uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, "Magnora Test Camera");
    uint32_t white = 65535;
    TIFFSetField(tiff, TIFFTAG_WHITELEVEL, 1, &white);

    bool ok = true;
    // UINT32_MAX means all rows; any other count takes the raw strip path, even one equal to the
    // height.
    if (options.rowsWritten == UINT32_MAX) {
        std::vector<uint16_t> row(options.width);
        for (uint32_t y = 0; ok && y < options.height; ++y) {
            for (uint32_t x = 0; x < options.width; ++x)
                row[x] = RawSample(x, y);
            ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
        }
    } else {
        // The strip holds only the rows written; the header still promises them all.
        std::vector<uint16_t> strip(size_t(options.width) * options.rowsWritten, 0x1234);
        // The raw call stores just the bytes it is given. With 3 rows of 64 samples that is 384
        // bytes where the header implies 6144. It returns -1 on failure, hence the comparison with
        // zero.
        ok = TIFFWriteRawStrip(tiff, 0, strip.data(), tmsize_t(strip.size() * 2)) >= 0;
    }
    // Closing also writes the pending directory, so the file is complete only after this call. It
    // is reached after a failed write too, which releases the handle.
    TIFFClose(tiff);
    return ok;
}

// ---- Decoding ------------------------------------------------------------------------------------

// A disk file with its name (a read-ahead window over it has none, and LibRaw opens files by name).
class NamedInput {
public:
    // A file that does not open leaves get() null, so tests can check for that before decoding.
    explicit NamedInput(const std::string& path)
    {
        wxIxaFile* disk = new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeRead);
        if (!disk->IsOpened()) {
            disk->Close();
            return;
        }
        m_file = disk;
    }
    ~NamedInput() { IxaFile::ClosePtr(m_file); }
    // The object owns the open file; a copy would close the same pointer a second time.
    NamedInput(const NamedInput&) = delete;
    NamedInput& operator=(const NamedInput&) = delete;
    // Lends the pointer, which is valid only while this object lives. A decoder opened on it has
    // to be deleted first.
    IxaFile* get() const { return m_file; }

private:
    IxaFile* m_file = nullptr;
};

// If started is false, info and samples keep their empty defaults and allRows stays false, so
// checking allRows alone also covers a failed start.
struct Developed {
    bool started = false;
    bool allRows = false;
    qm::ImageInfo info;
    std::vector<uint16_t> samples;  // red, green, blue of every pixel
    std::vector<std::string> errors;
};

// Runs a whole decode from row 0 down and stops at the first row that fails. The file remains the
// caller's; the decoder is made and deleted here.
Developed Develop(IxaFile* file)
{
    HookRecorder hooks;
    Developed result;
    CameraRawCodec codec;
    FormatDecoder* decoder = codec.OpenDecoder(file);
    result.started = decoder && decoder->StartDecoding();
    if (result.started) {
        result.info.Assign(*decoder->GetImageInfo());
        PixelRow row(result.info);
        result.allRows = true;
        for (int y = 0; y < result.info.GetHeight() && result.allRows; ++y) {
            result.allRows = decoder->ReadLine(row);
            // Three 16-bit samples per pixel, also for a monochrome source, so each row adds width
            // * 6 bytes.
            const size_t count = size_t(result.info.GetWidth()) * 3;
            const size_t at = result.samples.size();
            result.samples.resize(at + count);
            std::memcpy(&result.samples[at], row.GetData(), count * 2);
        }
    }
    DeleteDecoder(&decoder);
    // Copied after the decoder is deleted, so errors reported during its teardown are included as
    // well.
    result.errors = HookRecorder::Errors();
    return result;
}

// ---- The developed image equals LibRaw's own command-line developer's --------------------------------

TEST(RawDecoder, DevelopsAsLibRawsOwnDeveloperWithEveryChannelCount)
{
    testsupport::TempDir dir;
    DngOptions colour;
    DngOptions turned;
    turned.orientation = 6;  // 90 degrees clockwise
    DngOptions monochrome;
    monochrome.monochrome = true;
    // Copied from the monochrome options, then given odd, unequal sides so that a wrong stride or
    // a swapped width and height cannot go unnoticed.
    DngOptions turnedMonochrome = monochrome;
    turnedMonochrome.orientation = 8;
    turnedMonochrome.width = 37;  // LibRaw takes no side under 22 pixels
    turnedMonochrome.height = 25;
    const struct {
        const char* name;
        DngOptions options;
        int channels;  // what the developer writes: 3 for PPM, 1 for PGM
    } cases[] = {{"colour mosaic", colour, 3},
                 {"colour mosaic turned by the camera", turned, 3},
                 {"one linear channel", monochrome, 1},
                 {"one linear channel turned, odd sizes", turnedMonochrome, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("image.dng");
        ASSERT_TRUE(WriteDng(path, c.options));

        // -6 is the 16-bit output of the default processing the decoder asks for.
        const testsupport::ToolResult tool = RunTool({"dcraw_emu", "-6", "-Z", "-", path});
        ASSERT_EQ(tool.exitCode, 0);
        pam::Image expected;
        std::string error;
        ASSERT_TRUE(pam::Parse(tool.out, expected, error)) << error;
        ASSERT_EQ(expected.depth, c.channels);
        // A maximum of 65535 confirms 16-bit samples, the same scale as the decoder's, so values
        // can be compared without conversion.
        ASSERT_EQ(expected.maxval, 65535);

        NamedInput input(path);
        ASSERT_NE(input.get(), nullptr);
        const Developed ours = Develop(input.get());
        ASSERT_TRUE(ours.started);
        EXPECT_TRUE(ours.allRows);
        EXPECT_TRUE(ours.errors.empty());
        EXPECT_TRUE(ours.info.GetPixelFormat().HasId(24));
        EXPECT_EQ(ours.info.GetXResolution(), 96.0);
        EXPECT_EQ(ours.info.GetYResolution(), 96.0);
        ASSERT_EQ(ours.info.GetWidth(), expected.width);
        ASSERT_EQ(ours.info.GetHeight(), expected.height);
        // Orientations 5 to 8 exchange the axes: the 64x48 mosaic with orientation 6 comes out 48
        // wide. This compares with the options directly, independently of what the tool reported.
        const bool turnedImage = c.options.orientation >= 5;
        EXPECT_EQ(uint32_t(ours.info.GetWidth()), turnedImage ? c.options.height : c.options.width);

        int differences = 0;
        for (int y = 0; y < expected.height; ++y) {
            for (int x = 0; x < expected.width; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    // The tool writes one gray sample where the decoder delivers three, so all
                    // three are held against channel 0.
                    const uint32_t want = expected.Sample(x, y, c.channels == 1 ? 0 : ch);
                    const uint32_t got = ours.samples[(size_t(y) * size_t(expected.width) + size_t(x)) * 3 + size_t(ch)];
                    // The counter rises only on a mismatch and keeps counting after three, so a
                    // wrong image prints three samples while the total is still reported below.
                    if (want != got && differences++ < 3)
                        ADD_FAILURE() << "sample " << ch << " of (" << x << ", " << y << ") is " << got
                                      << ", expected " << want;
                }
            }
        }
        EXPECT_EQ(differences, 0);
    }
}

TEST(RawDecoder, RowsAreDevelopedWhenRowZeroIsRead)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("rows.dng");
    ASSERT_TRUE(WriteDng(path, DngOptions()));
    NamedInput input(path);
    CameraRawCodec codec;
    FormatDecoder* decoder = codec.OpenDecoder(input.get());
    ASSERT_TRUE(decoder->StartDecoding());
    PixelRow row(*decoder->GetImageInfo());
    // Row 5 is refused here because nothing has been developed yet; the same request succeeds
    // below once row 0 has been read.
    EXPECT_FALSE(decoder->ReadRows(5, row));
    EXPECT_TRUE(decoder->ReadRows(0, row));
    // Kept as a copy because the row buffer is reused; reading row 0 again at the end must give
    // the same bytes.
    std::vector<uint8_t> first(row.GetData(), row.GetData() + row.GetByteCount());
    // Later rows come in any order from the developed image.
    EXPECT_TRUE(decoder->ReadRows(47, row));
    EXPECT_TRUE(decoder->ReadRows(5, row));
    EXPECT_TRUE(decoder->ReadRows(0, row));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), row.GetData()));
    // The default image is 48 rows high, so 47 is the last valid row and 48 is just past it.
    EXPECT_FALSE(decoder->ReadRows(48, row));
    // A row too narrow for the image is refused rather than overrun.
    PixelRow narrow(10, PixelFormat(24));
    EXPECT_FALSE(decoder->ReadRows(1, narrow));
    DeleteDecoder(&decoder);
}

TEST(RawDecoder, MetadataComesWithoutItsOrientation)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("meta.dng");
    DngOptions options;
    options.orientation = 6;
    options.xmpOrientation = true;
    ASSERT_TRUE(WriteDng(path, options));
    NamedInput input(path);
    fake::ScopedRegistry registry;
    RegisterImageCodecs();

    qm::ImageInfo described;
    // Opening for information alone must not attach metadata, yet the size must already be the
    // turned one.
    ASSERT_TRUE(ReadImageInfo(input.get(), described, FormatDecoder::kOpenInfo, "dng"));
    EXPECT_EQ(described.GetMetadata(), nullptr);
    EXPECT_EQ(described.GetWidth(), 48);  // turned upright
    EXPECT_EQ(described.GetHeight(), 64);

    qm::ImageInfo withMetadata;
    ASSERT_TRUE(ReadImageInfo(input.get(), withMetadata, FormatDecoder::kOpenMetadata, "dng"));
    // Reading metadata must leave the stream at its start, ready for the next reader.
    EXPECT_EQ(input.get()->Tell(), 0);
    qmMetadata* metadata = withMetadata.GetMetadata();
    ASSERT_NE(metadata, nullptr);
    EXPECT_TRUE(metadata->HasExif());
    EXPECT_TRUE(metadata->HasXmp());
    int16_t orientation = 0;
    // 0x0112 is the orientation tag. The pixels are delivered upright, so a tag left behind would
    // make a consumer turn them a second time. Both typed getters have to miss it.
    EXPECT_FALSE(metadata->GetTagShort(0x0112, &orientation));
    float unused = 0;
    EXPECT_FALSE(metadata->GetTagFloat(0x0112, &unused));
    MetadataCollections& collections = metadata->GetCollections();
    // Make and CreatorTool must still be there, which proves that only the orientation entries
    // were taken out of the Exif and XMP collections.
    EXPECT_NE(collections.exifData.findKey(Exiv2::ExifKey("Exif.Image.Make")), collections.exifData.end());
    EXPECT_EQ(collections.exifData.findKey(Exiv2::ExifKey("Exif.Image.Orientation")), collections.exifData.end());
    EXPECT_NE(collections.xmpData.findKey(Exiv2::XmpKey("Xmp.xmp.CreatorTool")), collections.xmpData.end());
    EXPECT_EQ(collections.xmpData.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")), collections.xmpData.end());
}

TEST(CameraRawCodec, IsProbedFirstAndLetsOtherFilesThroughSilently)
{
    fake::ScopedRegistry registry;
    RegisterImageCodecs();
    ASSERT_GT(CodecRegistry.Count(), 0u);
    // Registration order decides the probing order, so index 0 means this codec sees a file before
    // the others.
    const FormatCodec* raw = CodecRegistry[0];
    EXPECT_STREQ(raw->GetName().c_str(), "Raw");
    EXPECT_STREQ(raw->GetExtension().c_str(),
                 "cr2;crw;dcr;dcs;dng;drf;erf;kdc;mos;mrw;nef;nrw;orf;pef;ptx;raf;raw;rw2");
    EXPECT_FALSE(raw->IsInternal());
    EXPECT_TRUE(raw->CanRead());
    EXPECT_FALSE(raw->CanWrite());
    // The list holds lower-case names; finding NEF shows that the lookup ignores case.
    EXPECT_EQ(FindCodecByExtension("NEF"), raw);

    testsupport::TempDir dir;
    ASSERT_TRUE(WriteDng(dir.File("camera.dng"), DngOptions()));
    const testsupport::ToolResult png = RunTool({"convert", "-size", "8x6", "gradient:red-blue", "png:-"});
    ASSERT_EQ(png.exitCode, 0);
    testsupport::WriteFileBytes(dir.File("picture.png"), png.out);
    // Fixed pseudo-random bytes, identical on every run: the first three are 0x00, 0xBB and 0x77.
    // The dng name must not be enough to get them accepted.
    std::string garbage(5000, '\0');
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 2654435761u) >> 13);
    testsupport::WriteFileBytes(dir.File("garbage.dng"), garbage);
    // A DNG header with its data cut short, and one whose header asks for far more than any buffer.
    DngOptions cut;
    cut.rowsWritten = 3;
    ASSERT_TRUE(WriteDng(dir.File("cut.dng"), cut));
    DngOptions huge;
    huge.width = 60000;
    huge.height = 60000;
    huge.rowsWritten = 1;
    ASSERT_TRUE(WriteDng(dir.File("huge.dng"), huge));

    // Records from here on, so that any error reported while probing the intact, foreign and
    // nameless inputs is caught by the check further down.
    HookRecorder hooks;
    {
        NamedInput input(dir.File("camera.dng"));
        EXPECT_EQ(FindCodecForFile(input.get()), raw);
    }
    {
        NamedInput input(dir.File("picture.png"));
        const FormatCodec* found = FindCodecForFile(input.get());
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found, FindCodecByExtension("png"));
    }
    {
        NamedInput input(dir.File("garbage.dng"));
        EXPECT_NE(FindCodecForFile(input.get()), raw);
        qm::ImageInfo info;
        EXPECT_FALSE(ReadImageInfo(input.get(), info, FormatDecoder::kOpenInfo, "dng"));
    }
    {
        // A stream without a name cannot be opened by LibRaw.
        fake::MemoryInput memory(testsupport::ReadFileBytes(dir.File("camera.dng")));
        CameraRawCodec codec;
        FormatDecoder* decoder = codec.OpenDecoder(memory.get());
        EXPECT_FALSE(decoder->Probe());
        delete decoder;
    }
    // Has to come before the damaged files, which are allowed to report errors.
    EXPECT_TRUE(HookRecorder::Errors().empty()) << HookRecorder::Errors().front();

    for (const char* damaged : {"cut.dng", "huge.dng"}) {
        SCOPED_TRACE(damaged);
        NamedInput input(dir.File(damaged));
        // Whatever LibRaw makes of them, nothing may crash or overrun; the huge one cannot develop.
        const Developed result = Develop(input.get());
        // Developed as 16-bit RGB, 60000x60000 pixels would take 21.6 GB. For the cut file no
        // result is asserted.
        if (std::string(damaged) == "huge.dng") {
            EXPECT_FALSE(result.allRows);
        }
    }
}

}  // namespace
