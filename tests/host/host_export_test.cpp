// The export record as the host image codec reads it: rows asked for in bands of at most maxData
// bytes (the simulated host refuses more), the resolution and the profile of the record, the user's
// abort (-128 for the host) and a mode without a pixel format (-30201 before any window).
// Everything runs on this thread, the host's main thread.
#include "app/host_session.h"
#include "app/veltra_app.h"
#include "foundation/byte_streams.h"
#include "host/export_record.h"
#include "host/export_requests.h"
#include "host/host_codec.h"
#include "host/host_entry_points.h"
#include "platform/host_handles.h"
#include "platform/host_suites.h"
#include "image/exiv_metadata.h"
#include "image/icc_profile.h"
#include "platform/host_property_suite.h"
#include "platform/simhost/sim_bridge.h"
#include "platform/simhost/sim_host.h"
#include "support/test_support.h"
#include "host_metadata_blocks.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The record of one export call over a simulated host's document; its advance procedure serves the
// asked rectangle from the document and counts the bytes of each answer.
class ExportCall {
public:
    // Builds the host over the document, fills the record from the host's copy, then publishes the
    // record and the globals by address. The object must therefore stay in place while a codec
    // reads, and one call may live at a time, because the context, the globals and s_call are
    // shared by the whole process.
    ExportCall(simhost::SimDocument model, int32_t maxData) : m_document(std::move(model))
    {
        m_host = std::make_unique<simhost::SimHost>(simhost::SimOptions(), m_document);
        const simhost::SimDocument& document = m_host->Document();
        m_record.maxData = maxData;
        // Gray is 1, indexed is 2 and every other mode name falls to 3.
        m_record.imageMode = int16_t(document.mode == "gray" ? 1 : document.mode == "indexed" ? 2 : 3);
        m_record.depth = int16_t(document.depth);
        m_record.planes = int16_t(document.ColourChannelCount());
        m_record.imageSize = HostPoint16{int16_t(document.height), int16_t(document.width)};
        m_record.imageSize32 = HostPoint32{document.height, document.width};
        // The resolution is 16.16 fixed point, so 300 dpi is stored as 300 * 65536 = 19660800. It
        // goes into the second member, the horizontal one, as the width does in imageSize.
        m_record.imageHRes = HostPoint32{0, int32_t(document.resolution * 65536)};
        m_record.handleProcs = m_host->HandleProcs();
        m_record.basic = m_host->Basic();
        m_record.hostSupports32BitCoordinates = 1;
        m_record.advanceState = Advance;
        m_record.abortProc = Abort;
        s_call = this;
        SetHostBasicSuite(m_host->Basic());
        m_globals.result = &m_result;
        m_globals.record = &m_record;
        SetExportContext(&m_record);
        SetExportGlobals(&m_globals);
        ResetHostBridgeState();
    }
    // The order matters: the context is withdrawn before the profile handle is freed, and the
    // suites are released while the basic suite is still set. The leftover check comes last, so
    // that what is given back here does not count and a handle kept by the code under test fails
    // the test.
    ~ExportCall()
    {
        SetExportContext(nullptr);
        SetExportGlobals(nullptr);
        if (m_record.iCCprofileData)
            m_host->HandleProcs()->Dispose(m_record.iCCprofileData);
        ReleaseHostSuites();
        SetHostBasicSuite(nullptr);
        s_call = nullptr;
        EXPECT_TRUE(m_host->Leftovers().empty());
    }

    // The handle comes from the host's own procedures because the destructor disposes it through
    // them. Call this once for each record: a second call would overwrite the first handle without
    // disposing it.
    void SetProfile(const std::vector<uint8_t>& bytes)
    {
        m_record.iCCprofileData = m_host->HandleProcs()->New(int32_t(bytes.size()));
        std::memcpy(*m_record.iCCprofileData, bytes.data(), bytes.size());
        m_record.iCCprofileSize = int32_t(bytes.size());
        m_record.canUseICCProfiles = 1;
    }

    // The context points at this record, so a change made through the reference is seen by the
    // next decode.
    HostExportRecord& Record() { return m_record; }
    const simhost::SimDocument& Document() { return m_host->Document(); }
    int16_t Result() const { return m_result; }
    // Rows of each answered advance.
    const std::vector<int>& Bands() const { return m_bands; }
    // Advances still to be served before Abort answers yes. -1 never aborts; a positive count
    // falls to 0 and stays there, so the abort persists.
    int advancesBeforeAbort = -1;

private:
    static HostError Advance()
    {
        // The record's callbacks carry no pointer to their owner, so the live call is found
        // through s_call.
        ExportCall& call = *s_call;
        // Counted before the fill, so the advance that brings the count to 0 still delivers its
        // rows and the abort shows at the next question.
        if (call.advancesBeforeAbort > 0)
            --call.advancesBeforeAbort;
        const HostError error = simhost::FillExportData(call.m_host->Document(), call.m_record, call.m_data);
        // The height of a band is its byte count over the row size: 90 bytes at 30 a row are 3
        // rows. An advance that fails or leaves no data is not recorded.
        if (!error && call.m_record.data)
            call.m_bands.push_back(int(call.m_data.size() / size_t(call.m_record.rowBytes)));
        return error;
    }
    static uint8_t Abort() { return s_call && s_call->advancesBeforeAbort == 0 ? 1 : 0; }

    static ExportCall* s_call;
    simhost::SimDocument m_document;
    std::unique_ptr<simhost::SimHost> m_host;
    HostExportRecord m_record{};
    PluginGlobals m_globals{};
    int16_t m_result = 0;
    std::vector<uint8_t> m_data;
    std::vector<int> m_bands;
};
ExportCall* ExportCall::s_call = nullptr;

// A background-only document whose samples every depth holds exactly.
simhost::SimDocument MakeDocument(const std::string& mode, int depth, int width, int height)
{
    simhost::SimDocument document;
    std::string error;
    EXPECT_TRUE(simhost::ParseDocumentText("size " + std::to_string(width) + " " + std::to_string(height) +
                                               "\nmode " + mode + "\ndepth " + std::to_string(depth) +
                                               "\nresolution 300\n",
                                           document, error))
        << error;
    const int samples = document.LayerSamples();
    std::vector<uint16_t>& pixels = document.layers[0].pixels;
    pixels.resize(size_t(width) * height * samples);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < samples; ++k) {
                // Each axis and channel has its own multiplier, so swapped rows, columns or
                // channels change the values. At 8 bits x=9, y=6, k=2 gives 481 % 256 = 225. At 16
                // bits the host's range is 0 to 32768 inclusive, hence the modulus 32769.
                const uint32_t host = depth == 8 ? (x * 29 + y * 13 + k * 71) % 256 : (x * 3001 + y * 977 + k * 4099) % 32769;
                // The model keeps 16-bit samples at either depth, so the host value is converted
                // back to it. The last sample of each pixel is held at full value instead of
                // following the pattern.
                pixels[(size_t(y) * width + x) * samples + k] =
                    k == samples - 1 ? 65535 : simhost::ModelSampleFromHost(host, depth);
            }
        }
    }
    return document;
}

// What one decode gave, copied out so that it outlives the decoder. When a row fails, ok is false
// and rows keeps those read before it.
struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    double resolution = 0;
    std::vector<uint8_t> profile;
    std::string profileName;
    std::vector<std::vector<uint8_t>> rows;
};

// Needs a live ExportCall, since the image comes from the published record; nothing is written to
// the memory file, which just gives OpenDecoder its argument.
Decoded DecodeHostImage()
{
    Decoded decoded;
    PsPluginCodec codec;
    IxaFile* file = MemFile::New();
    std::unique_ptr<FormatDecoder> decoder(codec.OpenDecoder(file));
    decoded.ok = decoder->StartDecoding();
    if (decoded.ok) {
        const qm::ImageInfo& info = *decoder->GetImageInfo();
        decoded.width = info.GetWidth();
        decoded.height = info.GetHeight();
        decoded.resolution = info.GetXResolutionDpi();
        if (const IccProfile* profile = info.GetIccProfile()) {
            decoded.profile.assign(profile->GetData(), profile->GetData() + profile->GetSize());
            decoded.profileName = profile->GetDescription().c_str();
        }
        // One buffer serves all the rows, so each is copied before the next read overwrites it.
        PixelRow row(info.GetWidth(), info.GetPixelFormat());
        for (int y = 0; decoded.ok && y < info.GetHeight(); ++y) {
            decoded.ok = decoder->ReadLine(row);
            if (decoded.ok)
                decoded.rows.emplace_back(row.GetData(), row.GetData() + row.GetByteCount());
        }
        // Decoding that has started is ended even when a row failed.
        decoder->EndDecoding();
    }
    // The decoder was opened on the file, so it goes first.
    decoder.reset();
    file->Close();
    return decoded;
}

TEST(HostExport, RowsComeInBandsOfAtMostMaxDataWithTheDocumentsSamples)
{
    const struct {
        const char* mode;
        int depth;
    } cases[] = {{"rgb", 8}, {"gray", 16}, {"rgb", 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "/" + std::to_string(c.depth));
        // maxData starts at 0 because the row size depends on the planes, which are known once the
        // record is filled.
        ExportCall call(MakeDocument(c.mode, c.depth, 10, 7), 0);
        const int planes = call.Record().planes;
        const int rowBytes = 10 * planes * (c.depth / 8);
        // For rgb at 8 bits a row is 30 bytes and the limit 91: three whole rows fit, and the
        // spare byte must not bring part of a fourth.
        call.Record().maxData = rowBytes * 3 + 1;  // three rows a band: 3, 3 and 1
        const Decoded decoded = DecodeHostImage();
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.width, 10);
        EXPECT_EQ(decoded.height, 7);
        EXPECT_DOUBLE_EQ(decoded.resolution, 300.0);
        EXPECT_EQ(call.Bands(), (std::vector<int>{3, 3, 1}));
        // Nothing more is asked once the image is read.
        EXPECT_EQ(call.Record().theRect32.bottom, 0);
        // The samples are the merged document's, as the host stores them.
        const simhost::SimDocument& document = call.Document();
        const int samples = document.LayerSamples();
        // Row 0 opens the first band and row 6 is the whole last one, so a wrong offset between
        // bands would show.
        for (int y : {0, 6}) {
            for (int x : {0, 9}) {
                for (int k = 0; k < planes; ++k) {
                    // The document steps by all its layer samples, the decoded row by the colour
                    // planes alone.
                    const uint16_t model = document.layers[0].pixels[(size_t(y) * 10 + x) * samples + k];
                    const uint32_t host = simhost::HostSampleFromModel(model, c.depth);
                    if (c.depth == 8) {
                        EXPECT_EQ(decoded.rows[y][size_t(x) * planes + k], host);
                    } else {
                        uint16_t read;
                        std::memcpy(&read, decoded.rows[y].data() + (size_t(x) * planes + k) * 2, 2);
                        // The codec doubles the host's 16-bit samples: 102 becomes 204. Doubling
                        // 32768 would give 65536, one too many for 16 bits, so it becomes 65535.
                        EXPECT_EQ(read, host == 32768 ? 65535u : host * 2);
                    }
                }
            }
        }
    }
}

TEST(HostExport, TheRecordsProfileBecomesTheImages)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // The first save, without a buffer, just reports the size; the second writes the bytes.
    ASSERT_TRUE(cmsSaveProfileToMem(srgb, nullptr, &size));
    std::vector<uint8_t> bytes(size);
    ASSERT_TRUE(cmsSaveProfileToMem(srgb, bytes.data(), &size));
    cmsCloseProfile(srgb);
    ExportCall call(MakeDocument("rgb", 8, 4, 3), 0x80000);
    call.SetProfile(bytes);
    const Decoded decoded = DecodeHostImage();
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(decoded.profile, bytes);
    // The expected name is a fixed label, not the description lcms gives its sRGB profile.
    EXPECT_EQ(decoded.profileName, "ICC Profile");
    // A record that does not allow profiles hands none over.
    call.Record().canUseICCProfiles = 0;
    // The handle and its size are still in the record, so the cleared flag alone must keep the
    // profile out.
    const Decoded without = DecodeHostImage();
    ASSERT_TRUE(without.ok);
    EXPECT_TRUE(without.profile.empty());
}

TEST(HostExport, AnAbortEndsTheReadAndTellsTheHostCancelled)
{
    // Two rows of 30 bytes fit in a band, so 8 rows would need four advances. The abort comes
    // after the second, when at most four rows have been served.
    ExportCall call(MakeDocument("rgb", 8, 10, 8), 10 * 3 * 2);
    call.advancesBeforeAbort = 2;
    const Decoded decoded = DecodeHostImage();
    EXPECT_FALSE(decoded.ok);
    EXPECT_EQ(call.Result(), -128);
    // Just fewer than 8 is required, which leaves open at which row the codec notices the abort.
    EXPECT_LT(decoded.rows.size(), 8u);
}

// The host's Exif, IPTC and XMP blocks become the image's metadata; written into a JPEG file by the
// product's metadata writer, exiv2 reads them back. The handles go back to the host.
TEST(HostExport, TheHostsMetadataBlocksBecomeTheImages)
{
    if (!testsupport::HaveTool("exiv2") || !testsupport::HaveTool("convert"))
        GTEST_SKIP() << "exiv2 or ImageMagick missing";
    simhost::SimDocument document = MakeDocument("rgb", 8, 4, 3);
    ASSERT_TRUE(PutHostMetadataBlocks(document));
    // The host gets its copy of the document here, so the blocks have to be in place before this
    // line.
    ExportCall call(document, 0x80000);
    PsPluginCodec codec;
    IxaFile* file = MemFile::New();
    std::unique_ptr<FormatDecoder> decoder(codec.OpenDecoder(file));
    ASSERT_TRUE(decoder->StartDecoding());
    qmMetadata* metadata = decoder->GetImageInfo()->GetMetadata();
    ASSERT_NE(metadata, nullptr);
    EXPECT_TRUE(metadata->HasExif());
    EXPECT_TRUE(metadata->HasIptc());
    EXPECT_TRUE(metadata->HasXmp());

    testsupport::TempDir folder;
    const std::string path = folder.File("saved.jpg");
    ASSERT_EQ(testsupport::RunTool({"/usr/bin/convert", "-size", "4x3", "xc:gray", path}).exitCode, 0);
    // The metadata belongs to the decoder's image, so it is written before decoding ends. The 4x3
    // picture made above merely carries it.
    ASSERT_TRUE(metadata->WriteTo(path.c_str())) << metadata->GetLastError();
    decoder->EndDecoding();
    decoder.reset();
    file->Close();
    const testsupport::ToolResult tags = testsupport::RunTool({"exiv2", "-pa", path});
    EXPECT_NE(tags.out.find("Exif.Image.Artist"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("Host Artist"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("Iptc.Application2.Caption"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("Host caption"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("Xmp.dc.title"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("Host title"), std::string::npos) << tags.out;
}

// A mode without a pixel format ends the export before any window: the host hears -30201.
TEST(HostExport, AModeWithoutAFormatAnswersBadModeBeforeAnyWindow)
{
    // Static so that the runner, a lambda without captures, can reach it.
    static bool s_named = true;
    SetApplicationRunner([] {
        std::unique_ptr<HostImageName> name(CreateHostImageName());
        s_named = name != nullptr;
    });
    const struct {
        const char* mode;
        int16_t depth;
        int16_t result;
        bool named;
    } cases[] = {{"rgb", 8, 0, true}, {"indexed", 8, -30201, false}, {"rgb", 32, -30201, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "/" + std::to_string(c.depth));
        ExportCall call(MakeDocument("rgb", 8, 4, 3), 0x80000);
        // Mode and depth are changed in a copy of the record while the document stays rgb at 8
        // bits; no rows are read in this test.
        HostExportRecord record = call.Record();
        record.imageMode = int16_t(std::string(c.mode) == "indexed" ? 2 : 3);
        record.depth = c.depth;
        // Withdraws the record set by the constructor, so that it cannot answer for the one passed
        // to PluginMain.
        SetExportContext(nullptr);
        HostHandle data = nullptr;
        int16_t result = 0;
        // Starts as the opposite of the expected answer, so the check passes only if the runner
        // ran and set it.
        s_named = !c.named;
        // As a host calls: prepare makes the persistent block, start fills it and runs.
        PluginMain(kExportPrepare, &record, &data, &result);
        // Prepare succeeds for a bad mode too; the refusal comes from start.
        ASSERT_EQ(result, 0);
        PluginMain(kExportStart, &record, &data, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(s_named, c.named);
        // The block is the caller's to free, and must be gone before the call's destructor looks
        // for leftovers.
        if (data)
            record.handleProcs->Dispose(data);
    }
    // The runner is shared by the process, so later tests must not inherit this one.
    SetApplicationRunner(nullptr);
}

}  // namespace
