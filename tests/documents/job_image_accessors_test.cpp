/*
 * Drives resize jobs by hand between ProcessInit and ProcessEnd and moves rows through their
 * source and destination accessors. The source images follow a formula of column, row and channel,
 * so the expected samples can be computed instead of stored. Two tests use an in-memory target and
 * one a BMP output file. Document and target must be attached before ProcessInit, and the
 * accessors are used only until ProcessEnd.
 */
#include "documents/job_image_accessors.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/resize_job.h"
#include "image/codec_registry.h"
#include "image/codecs/ixa_image_codec.h"
#include "image/ixa_image.h"
#include "image/pixel_format_choice.h"
#include "image/pixel_row.h"
#include "resize_document_fixture.h"
#include "support/pam_image.h"

namespace {

// A job whose processing start and end the tests drive by hand, with the accessors in reach. With
// an in-memory target it writes each row into that row of the target, as the preview's job does.
template <class Base>
class AccessorJob : public Base {
public:
    AccessorJob() : Base(false) {}

    // The document stays the caller's. The tests declare it, and any target, before the job, so
    // the job is destroyed first and its pointers do not dangle. The base is a template parameter,
    // hence this-> to reach its members.
    void Attach(FilterDoc* document) { this->m_document = document; }
    ImageAccessorSourceImage* Source() const { return this->m_sourceAccessor; }
    ImageAccessorDestEncoder* Dest() const { return this->m_destAccessor; }

    PixelRow* GetWriter(int y) override
    {
        IxaImage* target = this->GetInMemoryTarget();
        // A row outside the target leaves the writer on the row it had. Without an in-memory
        // target, as in the save job, the writer is returned untouched, and it may be null.
        if (target && this->m_writer && y >= 0 && y < target->GetHeight())
            this->m_writer->SetData(target->GetRow(y));
        return this->m_writer;
    }
    bool UsePreviewCache() override { return false; }
    void OnReset() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
    void OnFinished() override {}
};

// Supplies the constructor with a single flag that AccessorJob calls and an empty clean-up, so
// that one template serves both the in-memory and the saving base.
class MemoryJobBase : public ResizeBase {
public:
    explicit MemoryJobBase(bool threaded) : ResizeBase(threaded, false) {}
    void DoProcessCleanUp() override {}
};

using MemoryJob = AccessorJob<MemoryJobBase>;
using SaveJob = AccessorJob<ResizeSaveBase>;

// Jobs are ended through their Delete method instead of a delete expression. Held in a unique_ptr,
// they also get there when an ASSERT leaves the test early.
template <class Job>
struct JobDeleter {
    void operator()(Job* job) const { job->Delete(); }
};

// The sum wraps at 256: column 2, row 3, channel 1 gives 74 + 273 + 71 + 5 = 423, stored as 167.
// The factors are odd, so neighbouring columns, rows and channels always differ and a shifted read
// is noticed.
uint8_t PatternSample(int x, int y, int c)
{
    return uint8_t((x * 37 + y * 91 + c * 71 + 5) & 0xFF);
}

// Samples are appended row by row with the three channels of a pixel side by side, so the loop
// order is the layout of the image.
pam::Image PatternImage(int width, int height)
{
    pam::Image image;
    image.width = width;
    image.height = height;
    image.depth = 3;
    image.tupleType = "RGB";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                image.samples.push_back(PatternSample(x, y, c));
    return image;
}

class JobImageAccessorsTest : public ResizeDocumentTest {
protected:
    void SetUp() override
    {
        ResizeDocumentTest::SetUp();
        // InMemoryFormat looks up an encoder for "ixaimage", which needs this codec registered.
        RegisterCodec(IxaImageCodec::Create);
        ASSERT_TOOLS("convert");
    }

    // Writes the pattern as a PPM and lets convert choose the final format from the extension of
    // the name. Use a lossless one such as PNG, or the computed samples no longer match. A failed
    // conversion is recorded, but the path is returned all the same.
    std::string MakePattern(const std::string& name, int width, int height)
    {
        const std::string ppm = m_dir.File(name + ".ppm");
        testsupport::WriteFileBytes(ppm, pam::FormatPnm(PatternImage(width, height)));
        const std::string path = m_dir.File(name);
        EXPECT_EQ(testsupport::RunTool({"convert", ppm, path}).exitCode, 0);
        std::remove(ppm.c_str());
        return path;
    }

    void OpenDoc(FilterDoc& doc, const std::string& source, const std::string& output, const char* format)
    {
        // A failing ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(doc.SetSource(wxString::FromUTF8(source), wxString()));
        doc.SetMethodByIndex(FindMethodIndex("nn"));
        doc.SetOutputFile(wxFileName(wxString::FromUTF8(output)));
        doc.SetOutputFormat(format);
        doc.SetFileExistsAction(FileExistsOverwrite);
    }

    // The format an in-memory job chooses for the document's source: its target must have it.
    static PixelFormat InMemoryFormat(const FilterDoc& doc)
    {
        // The choice weighs the encoder's formats against the source's, so the document must
        // already have its source.
        std::unique_ptr<FormatEncoder> encoder(CreateEncoderByExtension("ixaimage"));
        EXPECT_TRUE(encoder);
        return ChooseBestPixelFormat(encoder->GetAcceptedFormats(), encoder->GetAcceptedFormatCount(),
                                     doc.GetSourcePixelFormat());
    }

    // Pixel (x, y) of the pattern in the working format's sample order.
    static std::vector<uint16_t> PatternPixel16(const ImageAccessor& accessor, int x, int y)
    {
        // Multiplying by 257 repeats the byte in both halves of the 16-bit sample: 255 becomes
        // 65535 and 167 (0xA7) becomes 0xA7A7.
        const uint16_t r = uint16_t(PatternSample(x, y, 0) * 257), g = uint16_t(PatternSample(x, y, 1) * 257),
                       b = uint16_t(PatternSample(x, y, 2) * 257);
        if (accessor.GetPixelFormat().GetColourModel() == ColourModelBgr)
            return {r, g, b};
        return {b, g, r};
    }
};

TEST_F(JobImageAccessorsTest, SourceAnswersOutsideRowsAndColumnsWithTheNearestEdge)
{
    FilterDoc doc;
    OpenDoc(doc, MakePattern("src.png", 3, 4), m_dir.File("unused.png"), "png");
    IxaImage target(3, 4, InMemoryFormat(doc));
    ASSERT_TRUE(target.HasPixels());
    std::unique_ptr<MemoryJob, JobDeleter<MemoryJob>> job(new MemoryJob);
    job->SetInMemoryTarget(&target);
    job->Attach(&doc);
    ASSERT_TRUE(job->ProcessInit());
    ImageAccessorSourceImage& source = *job->Source();
    ASSERT_EQ(source.GetWidth(), 3);
    ASSERT_EQ(source.GetHeight(), 4);
    // The accessor delivers 16-bit samples, three to a pixel and so 6 bytes, which is why the
    // buffers below hold count * 3 values of uint16_t.
    ASSERT_EQ(source.GetPixelFormat().GetBitsPerChannel(), 16);
    ASSERT_EQ(source.GetPixelFormat().GetBytesPerPixel(), 6);

    struct Case {
        const char* what;
        int x, y, count;
        std::vector<int> columns;  // source column of each pixel read
        int row;                   // source row they come from
    };
    // Each coordinate is clamped on its own. Starting at -2 with a count of 5 asks for columns -2
    // to 2, which become 0, 0, 0, 1, 2; row 9 of a four-row image becomes row 3.
    const Case cases[] = {
        {"a row above the image reads row 0", 0, -3, 3, {0, 1, 2}, 0},
        {"a row below the image reads the last", 0, 4 + 5, 3, {0, 1, 2}, 3},
        {"columns before the row repeat its first pixel", -2, 1, 5, {0, 0, 0, 1, 2}, 1},
        {"columns after the row repeat its last pixel", 1, 2, 4, {1, 2, 2, 2}, 2},
        {"a segment wholly outside repeats one edge pixel", -9, 3, 2, {0, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No expected sample can equal the filler, because its two bytes differ while those of a
        // widened sample are the same. A value left unwritten therefore fails the comparison.
        std::vector<uint16_t> read(size_t(c.count) * 3, 0xABCD);
        source.ReadRows(c.x, c.y, c.count, read.data(), nullptr);
        std::vector<uint16_t> expected;
        for (int column : c.columns) {
            const auto pixel = PatternPixel16(source, column, c.row);
            expected.insert(expected.end(), pixel.begin(), pixel.end());
        }
        EXPECT_EQ(read, expected);
    }
    job->ProcessEnd();
}

TEST_F(JobImageAccessorsTest, EightBitRowsPassThroughUnchangedAndReadBack)
{
    FilterDoc doc;
    OpenDoc(doc, MakePattern("src.png", 16, 3), m_dir.File("unused.png"), "png");
    const PixelFormat format = InMemoryFormat(doc);
    // The test is about 8-bit data going through the 16-bit working rows and back, so another
    // depth would make it pointless.
    ASSERT_EQ(format.GetBitsPerChannel(), 8);
    IxaImage target(16, 3, format);
    ASSERT_TRUE(target.HasPixels());
    std::unique_ptr<MemoryJob, JobDeleter<MemoryJob>> job(new MemoryJob);
    job->SetInMemoryTarget(&target);
    job->Attach(&doc);
    ASSERT_TRUE(job->ProcessInit());
    ImageAccessorSourceImage& source = *job->Source();
    ImageAccessorDestEncoder& dest = *job->Dest();
    ASSERT_EQ(dest.GetWidth(), 16);
    ASSERT_EQ(dest.GetHeight(), 3);

    // Limits the comparison to the pixels themselves; bytes a row may have beyond them do not
    // matter.
    const int bytes = format.GetBytesPerPixel() * 16;
    std::vector<uint16_t> row(16 * 3);
    for (int y = 0; y < 3; ++y) {
        source.ReadRows(0, y, 16, row.data(), nullptr);
        dest.WriteRows(0, y, 16, row.data(), nullptr);
        // The expected bytes come straight from the source image, not from the accessor, so a
        // widening and a narrowing that are wrong together cannot hide each other.
        const uint8_t* line = doc.GetSourceImage().GetLine(0, uint32_t(y), 16);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(target.GetRow(y), target.GetRow(y) + bytes),
                  std::vector<uint8_t>(line, line + bytes))
            << "row " << y;
    }
    EXPECT_TRUE(job->GetResult());

    // Reading back from column 10 gives the target's pixels 10 ... 13 of that row.
    std::vector<uint16_t> back(4 * 3), fromSource(4 * 3);
    // Row 1 was written in the loop above, so the destination has something to return. Both
    // accessors answer in the working format and can be compared directly.
    dest.ReadRows(10, 1, 4, back.data(), nullptr);
    source.ReadRows(10, 1, 4, fromSource.data(), nullptr);
    EXPECT_EQ(back, fromSource);
    job->ProcessEnd();
}

TEST_F(JobImageAccessorsTest, BottomUpEncoderReadsTheSourceFromItsLastLine)
{
    FilterDoc doc;
    const std::string output = m_dir.File("out.bmp");
    OpenDoc(doc, MakePattern("src.png", 5, 4), output, "bmp");
    std::unique_ptr<SaveJob, JobDeleter<SaveJob>> job(new SaveJob);
    job->Attach(&doc);
    ASSERT_TRUE(job->ProcessInit());
    ImageAccessorSourceImage& source = *job->Source();
    ASSERT_TRUE(source.IsFlipped());
    for (int y = 0; y < 4; ++y) {
        std::vector<uint16_t> read(5 * 3);
        source.ReadRows(0, y, 5, read.data(), nullptr);
        std::vector<uint16_t> expected;
        for (int x = 0; x < 5; ++x) {
            const auto pixel = PatternPixel16(source, x, 3 - y);
            expected.insert(expected.end(), pixel.begin(), pixel.end());
        }
        EXPECT_EQ(read, expected) << "row " << y;
    }
    // A run given up before its rows leaves neither the target nor the ".part" file.
    job->MarkFailed();
    job->ProcessEnd();
    EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(output)));
    EXPECT_FALSE(wxFileName::FileExists(wxString::FromUTF8(output + ".part")));
}

}  // namespace
