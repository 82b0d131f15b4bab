/*
 * Feeds good, broken and oversized pictures to the whole-image and striped source decoders and
 * checks the pixels, the returned null and the exact messages. The fixture fills the codec
 * registry before a test and empties it afterwards, so a test may change the registry freely.
 * Inputs come from command-line image tools or from synthetic bytes wrapped in an in-memory file.
 * A message capture has to be alive while a decode runs, since it diverts the process-wide log
 * target and codec hook and puts both back when it goes.
 */
#include "documents/source_image_opening.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "appframe/file_size_text.h"
#include "documents/image_caches.h"
#include "foundation/byte_streams.h"
#include "image/codec_hooks.h"
#include "image/codec_registry.h"
#include "image/ixa_image.h"
#include "support/test_support.h"
#include "synthetic_source_codec.h"

namespace {

using testsupport::RunTool;
using testsupport::TempDir;

// Collects what reaches the toolkit's log and the codecs' error hook, so a test can say exactly which
// messages a failure produced.
class MessageCapture : public wxLog {
public:
    MessageCapture() : m_previous(wxLog::SetActiveTarget(this))
    {
        // The vector pointer is set before the hook is installed, because OnCodecError
        // dereferences it without a check. The destructor goes the opposite way: the old hook
        // returns first, then the pointer is cleared.
        s_codecErrors = &m_codecErrors;
        m_previousHook = CodecErrorHandler.exchange(&OnCodecError);
    }
    ~MessageCapture() override
    {
        // The log target is a raw pointer to this object, which lives on a test's stack, so
        // leaving it active would make the next log call use a dead object.
        wxLog::SetActiveTarget(m_previous);
        CodecErrorHandler.store(m_previousHook);
        s_codecErrors = nullptr;
    }
    const std::vector<wxString>& errors() const { return m_errors; }
    const std::vector<std::string>& codecErrors() const { return m_codecErrors; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override
    {
        // In wxWidgets a lower level number is more severe, so this test admits errors and fatal
        // errors. Warnings and notices are kept with a prefix, which makes an exact comparison
        // with the expected messages fail instead of letting them pass unseen.
        m_errors.push_back(level <= wxLOG_Error ? text : "(not an error) " + text);
    }

private:
    static void OnCodecError(const char* text) { s_codecErrors->push_back(text); }
    // The hook is a plain function pointer with no room for an object, so the current capture is
    // reached through this static. Captures therefore must not overlap: an inner one would clear
    // the pointer while the outer one's hook is back in place.
    static inline std::vector<std::string>* s_codecErrors = nullptr;

    wxLog* m_previous;
    CodecMessageHook m_previousHook;
    std::vector<wxString> m_errors;
    std::vector<std::string> m_codecErrors;
};

class SourceImageOpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterCodec(testsupport::MakeSyntheticHostCodec);
        RegisterImageCodecs();
        RegisterCodec(testsupport::MakeSyntheticSourceCodec);
    }
    void TearDown() override
    {
        // The strip failure is static state set by one test. Resetting it here covers a test that
        // a fatal assertion ended early, so later tests do not inherit it.
        LineImage::FailStripAllocationForTesting(0);
        UnregisterCodecs();
    }
};

// A file in memory; closed by the caller of the decode, as the caches do.
struct MemorySource {
    // Members are initialised in declaration order, so bytes must stay declared before file, whose
    // initialiser takes the string's address and size. The destructor closes file, so a copied
    // MemorySource would close the same one twice.
    explicit MemorySource(const std::string& content) : bytes(content), file(MemFile::New(bytes.data(), bytes.size())) {}
    ~MemorySource() { IxaFile::ClosePtr(file); }
    std::string bytes;
    IxaFile* file;
};

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that cannot
// be opened gives an empty string, so callers check the size.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture with `colours` distinct colours (at most 256) in a plain PPM.
std::string MakePpm(int width, int height, int colours)
{
    std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The index runs on across rows: at width 13 with 2 colours, row 0 starts with colour
            // 0 and row 1 with 13 % 2 = 1, so a shifted or repeated row shows up in the
            // comparison.
            const int c = (x + y * width) % colours;
            ppm += static_cast<char>(c * 37 % 256);
            // Green alone differs for each index from 0 to 255, which keeps the colours distinct
            // whatever red and blue do. Index 200 gives red 7400 % 256 = 232, green 55 and blue
            // 18200 % 256 = 24.
            ppm += static_cast<char>(255 - c);
            ppm += static_cast<char>(c * 91 % 256);
        }
    return ppm;
}

TEST_F(SourceImageOpeningTest, PalettedBmpArrivesAsTrueColourWithThePalettesColours)
{
    ASSERT_TOOLS("ppmtobmp", "convert");
    // The widths are chosen so that file rows need padding to BMP's four-byte boundary: 13 one-bit
    // pixels take 2 bytes, 7 four-bit pixels take 4 with half a byte unused, and 3 eight-bit
    // pixels take 3.
    struct Case {
        const char* what;
        int bitsPerPixel;
        int colours;
        int width;
    } const cases[] = {
        {"1-bit, width not a whole byte", 1, 2, 13},
        {"4-bit, odd width", 4, 16, 7},
        {"8-bit, width 3 (packed rows of 9 bytes)", 8, 200, 3},
        {"8-bit, wider", 8, 256, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const int height = 9;
        const std::string bmp = dir.File("paletted.bmp");
        const auto made = RunTool({"ppmtobmp", "-bpp", std::to_string(c.bitsPerPixel)}, MakePpm(c.width, height, c.colours));
        ASSERT_EQ(made.exitCode, 0);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the next tool reads it.
        std::ofstream(bmp, std::ios::binary) << made.out;
        const auto identified = RunTool({"identify", "-format", "%[type]", bmp});
        // Guards the test's own input: if the tool had written a true-colour file, the comparisons
        // below could pass without a palette being looked up.
        EXPECT_NE(identified.out.find("Palette"), std::string::npos) << identified.out;
        // Format 20 keeps its bytes in the order B, G, R.
        const auto expected = RunTool({"convert", bmp, "-depth", "8", "bgr:-"});
        ASSERT_EQ(expected.exitCode, 0);
        // The later comparison reads this many bytes from the decoded pixels, so a wrong size must
        // stop the test here. For width 13 it is 13 * 9 * 3 = 351.
        ASSERT_EQ(expected.out.size(), size_t(c.width) * height * 3);

        IxaFile* file = OpenSourceFile(wxString::FromUTF8(bmp), "");
        ASSERT_NE(file, nullptr);
        IxaImage* whole = DecodeSourceImage(file, "");
        IxaFile::ClosePtr(file);
        ASSERT_NE(whole, nullptr);
        EXPECT_TRUE(whole->GetFormat().HasId(20));
        // Rows must be packed, 9 bytes and not 12 for width 3, or the single block comparison
        // below would take in padding.
        EXPECT_EQ(whole->GetStride(), c.width * 3);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(whole->GetPixels()), expected.out.size()), expected.out);
        DeleteIxaImage(&whole);

        // The file is opened again because the first decode consumed and closed it; this time the
        // format is named instead of left empty.
        file = OpenSourceFile(wxString::FromUTF8(bmp), "bmp");
        ASSERT_NE(file, nullptr);
        LineImage* striped = DecodeSourceLineImage(file, "bmp");
        IxaFile::ClosePtr(file);
        ASSERT_NE(striped, nullptr);
        EXPECT_TRUE(striped->GetPixelFormat().HasId(20));
        std::string rows;
        // Rows are fetched one by one through their addresses, since a striped image need not hold
        // them in one block.
        for (int y = 0; y < height; ++y)
            rows.append(reinterpret_cast<const char*>(striped->GetRowAddress(y)), c.width * 3);
        EXPECT_EQ(rows, expected.out);
        delete striped;
    }
}

TEST_F(SourceImageOpeningTest, UnreadableSourcesFailWithTheirMessagesOnly)
{
    TempDir dir;
    const std::string bmpPath = dir.File("good.bmp");
    ASSERT_EQ(RunTool({"convert", "-size", "16x16", "gradient:red-blue", "-type", "TrueColor", "BMP3:" + bmpPath}).exitCode, 0);
    const std::string bmp = ReadWholeFile(bmpPath);
    // Ensures that half the file still reaches beyond the 54 header bytes, so the truncated case
    // fails in the pixels and not in the header.
    ASSERT_GT(bmp.size(), 200u);

    struct Case {
        const char* what;
        std::string content;
        const char* format;
        // Compared exactly and in order; an empty list means that nothing may reach the toolkit's
        // log.
        std::vector<wxString> logged;
        bool codecReports;  // the codec's own error hook says why
    } const cases[] = {
        {"garbage content", std::string(300, '\x5a'), "", {"Unrecognized file format"}, false},
        {"empty file", std::string(), "", {"Unrecognized file format"}, false},
        {"no codec has the extension", bmp, "nosuchformat", {"Unrecognized file format"}, false},
        {"truncated in the pixels", bmp.substr(0, bmp.size() / 2), "", {}, true},
        {"a row the decoder cannot read", testsupport::SyntheticSourceBytes(5, 8, 20, 3), "", {}, true},
    };
    for (const Case& c : cases) {
        for (bool whole : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (whole ? " (whole)" : " (striped)"));
            // Both are made anew for each decoder, so neither a read position nor a message
            // carries over from the previous pass.
            MemorySource source(c.content);
            MessageCapture capture;
            bool decoded;
            if (whole) {
                IxaImage* image = DecodeSourceImage(source.file, c.format);
                decoded = image != nullptr;
                DeleteIxaImage(&image);
            } else {
                LineImage* image = DecodeSourceLineImage(source.file, c.format);
                decoded = image != nullptr;
                delete image;
            }
            EXPECT_FALSE(decoded);
            EXPECT_EQ(capture.errors(), c.logged);
            // Checks whether the codec spoke, not its wording, which belongs to the codec.
            EXPECT_EQ(!capture.codecErrors().empty(), c.codecReports);
        }
    }
}

// The caches decode through these functions: a missing file and a garbage file, opened as a source,
// end with the caches' own message after ours.
class PathClient : public ImageCacheClient {
public:
    explicit PathClient(const std::string& path) : m_path(wxString::FromUTF8(path)) {}
    wxString GetCachePath() const override { return m_path; }
    wxString GetCacheInputFormat() const override { return wxString(); }
    PixelFormat GetCacheLineFormat() const override { return PixelFormat(20); }
    void ResetLineCache() override { GetLineCache().Setup(1, PixelFormat(20), 0); }
    void ProduceLine(uint32_t, uint32_t, uint32_t, uint8_t*) override {}

private:
    wxString m_path;
};

TEST_F(SourceImageOpeningTest, CachesReportUnreadableFilesThroughTheseDecoders)
{
    TempDir dir;
    const std::string garbage = dir.File("garbage.png");
    std::ofstream(garbage, std::ios::binary) << std::string(100, 'x');
    const std::string missing = dir.File("missing.png");
    struct Case {
        const char* what;
        std::string path;
        // Order counts: the decoder's message precedes the cache's. A missing file has no content
        // to decode, so the cache's message stands alone.
        std::vector<wxString> logged;
    } const cases[] = {
        {"missing", missing, {"Could not open file '" + wxString::FromUTF8(missing) + "'."}},
        {"garbage", garbage, {"Unrecognized file format", "Could not open file '" + wxString::FromUTF8(garbage) + "'."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageCapture capture;
        PathClient client(c.path);
        EXPECT_FALSE(GetIxaImageCache().Prepare(client, true));
        EXPECT_EQ(capture.errors(), c.logged);
    }
}

TEST_F(SourceImageOpeningTest, PixelsThatDoNotFitReportTheirSize)
{
    // At three bytes a pixel the first case needs 3,000,000,000,000 bytes, far beyond 32 bits,
    // while the second needs a modest 1,800,000 and fails through the forced strip failure.
    struct Case {
        const char* what;
        bool whole;
        int width, height;
        const char* suffix;
    } const cases[] = {
        {"whole image beyond any memory", true, 1000000, 1000000, ""},
        {"striped image whose strips cannot be had", false, 300, 2000, " of lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySource source(testsupport::SyntheticSourceBytes(c.width, c.height, 20));
        MessageCapture capture;
        bool decoded;
        if (c.whole) {
            IxaImage* image = DecodeSourceImage(source.file, "");
            decoded = image != nullptr;
            DeleteIxaImage(&image);
        } else {
            LineImage::FailStripAllocationForTesting(2);
            LineImage* image = DecodeSourceLineImage(source.file, "");
            decoded = image != nullptr;
            delete image;
        }
        EXPECT_FALSE(decoded);
        // The message must give the size of the full picture even in the striped case, where a
        // single strip was refused.
        const wxString size = FormatFileSize(GetImageByteSize(c.width, c.height, PixelFormat(20)));
        const std::vector<wxString> expected = {wxString::Format("Out of memory (allocating %s%s, %u x %u pixels)", size,
                                                                 c.suffix, unsigned(c.width), unsigned(c.height))};
        EXPECT_EQ(capture.errors(), expected);
        EXPECT_TRUE(capture.codecErrors().empty());
    }
}

TEST_F(SourceImageOpeningTest, HostImageIsDecodedByItsExtensionNeverByProbing)
{
    const std::string bytes = testsupport::SyntheticSourceBytes(4, 3, 21);
    {
        // The block closes this file before the codecs that served it are unregistered.
        MemorySource source(bytes);
        IxaImage* image = DecodeSourceImage(source.file, "plugin");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetWidth(), 4);
        // Format 21 takes four bytes a pixel here, so 4 pixels make 16.
        EXPECT_EQ(image->GetStride(), 16);
        DeleteIxaImage(&image);
    }
    // With the host codec alone, probing the same content finds nothing.
    UnregisterCodecs();
    // The synthetic source codec has to be gone, as it could recognise these bytes by their
    // content and hide the host codec's refusal.
    RegisterCodec(testsupport::MakeSyntheticHostCodec);
    MemorySource source(bytes);
    MessageCapture capture;
    EXPECT_EQ(DecodeSourceImage(source.file, ""), nullptr);
    EXPECT_EQ(capture.errors(), std::vector<wxString>{"Unrecognized file format"});
}

}  // namespace
