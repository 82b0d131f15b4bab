// The host image codec against the simulated host playing the real "Magnora Bridge.plugin": layers read
// in bands and written back unchanged for every host depth, the host's value ranges and CMYK
// convention, 32-bit layers mapped through the range of the whole layer, and the faults a host or the
// user can put in the way (refused writes, replies without their record, failed and cancelled plays).
// Nearly everything runs on this thread, which is the main thread the codec's host calls go to; one case
// reads and writes on a job's worker while this thread answers its host calls from the application's
// queue, as a run does (the thread sanitizer build runs it too).
#include "app/app_startup.h"
#include "app/host_session.h"
#include "appframe/main_thread_calls.h"
#include "bridge/bridge_protocol.h"
#include "documents/image_caches.h"
#include "documents/source_image.h"
#include "filters/float_sample_scale.h"
#include "foundation/byte_streams.h"
#include "foundation/memory.h"
#include "foundation/threads.h"
#include "host/automation_document.h"
#include "host/bridge_commands.h"
#include "host/document_geometry.h"
#include "host/host_codec.h"
#include "host/host_entry_points.h"
#include "image/codec_hooks.h"
#include "image/codec_registry.h"
#include "platform/host_suites.h"
#include "platform/simhost/sim_bridge.h"
#include "platform/simhost/sim_host.h"
#include "support/condition_wait.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef MAGNORA_PLUGINS_DIR
const std::string kBridgeFolder = std::string(MAGNORA_PLUGINS_DIR) + "/Plug-ins";
#else
const std::string kBridgeFolder;
#endif

using SampleFunction = std::function<uint16_t(int x, int y, int k)>;

// A document without background whose one canvas-sized layer is the target; samples are model values
// (16 bits) made from host values by `host`, so that every depth holds them exactly.
simhost::SimDocument MakeLayerDocument(const std::string& mode, int depth, int width, int height,
                                       const SampleFunction& model)
{
    simhost::SimDocument document;
    document.mode = mode;
    document.depth = depth;
    document.width = width;
    document.height = height;
    document.hasBackground = false;
    document.target = 1;
    simhost::SimLayer layer;
    layer.name = "Layer 1";
    const int samples = document.LayerSamples();
    layer.pixels.resize(size_t(width) * height * samples);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < samples; ++k)
                layer.pixels[(size_t(y) * width + x) * samples + k] = model(x, y, k);
    document.layers.push_back(layer);
    document.UpdateBounds(0);
    return document;
}

// Host values of every depth for one sample, as model values.
uint16_t HostPattern(int depth, int x, int y, int k)
{
    if (depth == 8)
        return simhost::ModelSampleFromHost((x * 29 + y * 13 + k * 71) % 256, 8);
    return simhost::ModelSampleFromHost((x * 3001 + y * 977 + k * 4099) % 32769, 16);
}

std::vector<std::string> s_errors;
void CollectError(const char* text)
{
    s_errors.push_back(text);
}

// The simulated host with the real bridge, the suites bound to it, and a layer job over its target
// layer published as the run's context.
class CodecHost {
public:
    explicit CodecHost(simhost::SimDocument document, simhost::SimOptions options = simhost::SimOptions())
    {
        options.bridgeFolder = kBridgeFolder;
        m_host = std::make_unique<simhost::SimHost>(options, std::move(document),
                                                    [this](const std::string& line) { m_log.push_back(line); });
        SetHostBasicSuite(m_host->Basic());
        ResetHostBridgeState();
        s_errors.clear();
        CodecErrorHandler = CollectError;
    }
    ~CodecHost()
    {
        CodecErrorHandler = nullptr;
        SelectJobLayer(-1, false);
        PublishAutomationContext(nullptr);
        SetBridgeBandBytes(0);
        ReleaseHostSuites();
        SetHostBasicSuite(nullptr);
        EXPECT_TRUE(m_host->Leftovers().empty());
    }

    simhost::SimHost& Host() { return *m_host; }
    simhost::SimDocument& Document() { return m_host->Document(); }
    int BridgePlays() const { return int(std::count(m_host->PlayedEvents().begin(), m_host->PlayedEvents().end(), "bridge")); }
    std::string Log() const
    {
        std::ostringstream text;
        for (const std::string& line : m_log)
            text << line << "\n";
        return text.str();
    }

    // The job reads and writes layer 1 over the whole canvas.
    void UseLayerJob()
    {
        const simhost::SimDocument& document = m_host->Document();
        const IxaRect canvas(0, 0, document.width, document.height);
        for (RectArray* array : {&m_context.layerSourceRects, &m_context.layerTargetRects}) {
            ASSERT_TRUE(array->Reserve(2));
            array->items[0] = canvas;
            array->items[1] = canvas;
            array->count = 2;
        }
        PublishAutomationContext(&m_context);
        SelectJobLayer(1, false);
        ASSERT_FALSE(IsWholeDocumentJob());
    }

    // Every row of the host image through the decoder, in the decoder's format.
    bool Decode(qm::ImageInfo& info, std::vector<std::vector<uint8_t>>& rows)
    {
        PsPluginCodec codec;
        IxaFile* file = MemFile::New();
        std::unique_ptr<FormatDecoder> decoder(codec.OpenDecoder(file));
        bool ok = decoder->StartDecoding();
        if (ok) {
            info = *decoder->GetImageInfo();
            PixelRow row(info.GetWidth(), info.GetPixelFormat());
            for (int y = 0; ok && y < info.GetHeight(); ++y) {
                ok = decoder->ReadLine(row);
                if (ok)
                    rows.emplace_back(row.GetData(), row.GetData() + row.GetByteCount());
            }
            decoder->EndDecoding();
        }
        decoder.reset();
        file->Close();
        return ok;
    }

    // The rows back into the host; false when a row or the end failed.
    bool Encode(const qm::ImageInfo& info, const std::vector<std::vector<uint8_t>>& rows)
    {
        PsPluginCodec codec;
        IxaFile* file = MemFile::New();
        std::unique_ptr<FormatEncoder> encoder(codec.CreateEncoder());
        bool ok = encoder->StartEncoding(file, info, 1.0, 1.0);
        for (size_t y = 0; ok && y < rows.size(); ++y) {
            std::vector<uint8_t> bytes = rows[y];
            PixelRow row(info.GetWidth(), info.GetPixelFormat(), bytes.data());
            ok = encoder->WriteLine(row);
        }
        if (ok)
            ok = encoder->EndEncoding(true);
        else if (!encoder->HasFailed())
            encoder->EndEncoding(true);
        const bool closed = encoder->GetFile() == nullptr;
        encoder.reset();
        if (!closed)
            file->Close();
        return ok;
    }

private:
    std::unique_ptr<simhost::SimHost> m_host;
    std::vector<std::string> m_log;
    AutomationFilterData m_context;
};

uint16_t Sample16(const std::vector<uint8_t>& row, size_t index)
{
    uint16_t value;
    std::memcpy(&value, row.data() + index * 2, 2);
    return value;
}

// What the start-up made of the codec registry, seen from inside the application a host call runs.
struct RegistrySeen {
    std::vector<std::string> names;
    std::string probedEmptyFile;  // the codec that content probing picks for an empty file
    int runs = 0;
};
RegistrySeen s_registrySeen;

std::vector<std::string> RegisteredCodecNames()
{
    std::vector<std::string> names;
    for (uint64_t i = 0; i < CodecRegistry.Count(); ++i)
        names.push_back(CodecRegistry[i]->GetName().c_str());
    return names;
}

void RegistryRunner()
{
    ++s_registrySeen.runs;
    InitJobEnvironment();
    s_registrySeen.names = RegisteredCodecNames();
    // The host codec's own probe answers yes for an empty file; probing must never ask it.
    IxaFile* empty = MemFile::New();
    const FormatCodec* found = FindCodecForFile(empty);
    s_registrySeen.probedEmptyFile = found ? found->GetName().c_str() : "";
    empty->Close();
    ReleaseJobEnvironment();
}

TEST(HostCodec, IsRegisteredFirstOnlyByAHostCallAndNeverProbed)
{
    PsPluginCodec codec;
    EXPECT_TRUE(codec.IsInternal());
    EXPECT_EQ(std::string(codec.GetName().c_str()), "Plugin");
    EXPECT_EQ(std::string(codec.GetExtension().c_str()), "plugin");
    std::unique_ptr<FormatDecoder> decoder(codec.CreateDecoder());
    std::unique_ptr<FormatEncoder> encoder(codec.CreateEncoder());
    EXPECT_TRUE(decoder->IsBottomUp());
    EXPECT_FALSE(encoder->IsBottomUp());
    ASSERT_EQ(encoder->GetAcceptedFormatCount(), 1);
    EXPECT_FALSE(encoder->GetAcceptedFormats()[0].IsValid());

    // Outside a host call the start-up registers no host codec.
    testsupport::ScopedConfigHome settings;
    InitJobEnvironment();
    const std::vector<std::string> alone = RegisteredCodecNames();
    ReleaseJobEnvironment();
    EXPECT_EQ(std::count(alone.begin(), alone.end(), "Plugin"), 0);

    // Inside one it comes first, once, before every file format, and probing passes it over.
    simhost::SimDocument document;
    std::string error;
    ASSERT_TRUE(simhost::ParseDocumentText("size 64 48\n", document, error)) << error;
    simhost::SimOptions options;
    options.bridgeInstalled = true;
    simhost::SimHost host(options, document);
    s_registrySeen = RegistrySeen();
    SetApplicationRunner(RegistryRunner);
    HostActionParameters parameters{0, 0, nullptr};
    HostAutomationMessage message{host.Basic(), host.PluginRef(), &parameters};
    AutoPluginMain("PS Photoshop", "Do It", &message);
    SetApplicationRunner(nullptr);
    ASSERT_EQ(s_registrySeen.runs, 1);
    ASSERT_FALSE(s_registrySeen.names.empty());
    EXPECT_EQ(s_registrySeen.names.front(), "Plugin");
    EXPECT_EQ(std::count(s_registrySeen.names.begin(), s_registrySeen.names.end(), "Plugin"), 1);
    EXPECT_EQ(s_registrySeen.names.size(), alone.size() + 1);
    EXPECT_NE(s_registrySeen.probedEmptyFile, "Plugin");
    EXPECT_TRUE(CodecRegistry.Count() == 0) << "the run's registry is released with it";
    EXPECT_TRUE(host.Leftovers().empty());
}

// Each layer is read in bands (the last one shorter) and written back: the host's document is
// unchanged, and the rows hold what the depth's rules say.
TEST(HostCodec, LayersOfEveryDepthReadInBandsAndWriteBackUnchanged)
{
    if (kBridgeFolder.empty())
        GTEST_SKIP() << "no bridge";
    struct Case {
        const char* mode;
        int depth;
    } cases[] = {{"rgb", 8}, {"gray", 8}, {"cmyk", 8}, {"lab", 8}, {"rgb", 16}, {"gray", 16}, {"cmyk", 16}};
    const int width = 5, height = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "/" + std::to_string(c.depth));
        simhost::SimDocument document = MakeLayerDocument(
            c.mode, c.depth, width, height, [&](int x, int y, int k) { return HostPattern(c.depth, x, y, k); });
        const std::vector<uint16_t> before = document.layers[0].pixels;
        const int samples = document.LayerSamples();
        CodecHost host(document);
        host.UseLayerJob();
        // Three rows per band: bands of 3, 3 and 1 rows.
        const int bytesPerRow = width * samples * (c.depth / 8);
        SetBridgeBandBytes(size_t(bytesPerRow) * 3);
        qm::ImageInfo info;
        std::vector<std::vector<uint8_t>> rows;
        ASSERT_TRUE(host.Decode(info, rows)) << host.Log();
        EXPECT_EQ(info.GetWidth(), width);
        EXPECT_EQ(info.GetHeight(), height);
        EXPECT_EQ(info.GetPixelFormat().GetChannelCount(), samples);
        // One information play and three reads.
        EXPECT_EQ(host.BridgePlays(), 4) << host.Log();
        const bool cmyk = std::string(c.mode) == "cmyk";
        for (int y : {0, 3, 6}) {
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < samples; ++k) {
                    const uint32_t hostValue = simhost::HostSampleFromModel(before[(size_t(y) * width + x) * samples + k], c.depth);
                    const bool inverted = cmyk && k < samples - 1;
                    if (c.depth == 8) {
                        const uint8_t read = rows[y][size_t(x) * samples + k];
                        EXPECT_EQ(read, inverted ? 255 - hostValue : hostValue) << x << "," << y << "," << k;
                    } else {
                        const uint16_t expected = uint16_t(hostValue == 32768 ? 65535 : hostValue * 2);
                        const uint16_t read = Sample16(rows[y], size_t(x) * samples + k);
                        EXPECT_EQ(read, inverted ? uint16_t(~expected) : expected) << x << "," << y << "," << k;
                    }
                }
            }
        }
        ASSERT_TRUE(host.Encode(info, rows)) << host.Log();
        EXPECT_EQ(host.Document().layers[0].pixels, before);
    }
}

// A job's worker: reads the layer and writes the rows back, as a resize job would.
class CodecWorker : public IxaThread {
public:
    explicit CodecWorker(CodecHost& host) : IxaThread("resizebase"), m_host(host) {}
    // A worker still waiting for the main thread gives up when asked to stop.
    ~CodecWorker() override { RequestStop(true); }

    std::atomic<bool> done{false};
    bool read = false;
    bool written = false;

protected:
    void Run() override
    {
        qm::ImageInfo info;
        std::vector<std::vector<uint8_t>> rows;
        read = m_host.Decode(info, rows);
        written = read && m_host.Encode(info, rows);
        done = true;
    }

private:
    CodecHost& m_host;
};

int s_postedCalls = 0;
void RunPostedCall(wxEvent& event)
{
    ++s_postedCalls;
    HandleRunFuncEvent(event);
}

// Reading and writing on a worker while this thread answers the host calls it posts: every play of the
// bridge came through the queue, and the layer is unchanged, band by band, in both directions.
TEST(HostCodec, AWorkerReadsAndWritesWhileTheMainThreadPlays)
{
    if (kBridgeFolder.empty())
        GTEST_SKIP() << "no bridge";
    // The toolkit environment's application, which the worker's host calls are posted to.
    wxAppConsole* app = wxAppConsole::GetInstance();
    ASSERT_NE(app, nullptr);
    const int width = 5, height = 7;
    simhost::SimDocument document =
        MakeLayerDocument("rgb", 16, width, height, [](int x, int y, int k) { return HostPattern(16, x, y, k); });
    const std::vector<uint16_t> before = document.layers[0].pixels;
    const int samples = document.LayerSamples();
    CodecHost host(document);
    host.UseLayerJob();
    SetBridgeBandBytes(size_t(width) * samples * 2 * 3);  // bands of 3, 3 and 1 rows
    s_postedCalls = 0;
    app->Bind(qmEVT_RUN_FUNC, &RunPostedCall);
    {
        CodecWorker worker(host);
        ASSERT_EQ(worker.Start(), kIxaThreadNoError);
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            app->ProcessPendingEvents();
            return worker.done.load();
        }));
        EXPECT_TRUE(worker.Stop(testsupport::kHangBoundMs));
        EXPECT_TRUE(worker.read) << host.Log();
        EXPECT_TRUE(worker.written) << host.Log();
    }
    // Calls a worker abandoned are still deleted where they were posted to.
    app->ProcessPendingEvents();
    app->Unbind(qmEVT_RUN_FUNC, &RunPostedCall);
    // One information play, three reads and three writes.
    EXPECT_EQ(host.BridgePlays(), 7) << host.Log();
    EXPECT_GE(s_postedCalls, host.BridgePlays());
    EXPECT_EQ(host.Document().layers[0].pixels, before);
}

TEST(HostCodec, SixteenBitEndsMapTo65535AndBack)
{
    if (kBridgeFolder.empty())
        GTEST_SKIP() << "no bridge";
    // Host values 32768 (full) and 0 in alternate pixels.
    simhost::SimDocument document = MakeLayerDocument("rgb", 16, 4, 2, [](int x, int, int) {
        return simhost::ModelSampleFromHost(x % 2 ? 32768 : 0, 16);
    });
    CodecHost host(document);
    host.UseLayerJob();
    qm::ImageInfo info;
    std::vector<std::vector<uint8_t>> rows;
    ASSERT_TRUE(host.Decode(info, rows)) << host.Log();
    EXPECT_EQ(Sample16(rows[0], 4), 65535);
    EXPECT_EQ(Sample16(rows[0], 0), 0);
    // 65535 written is the host's 32768, 65534 its 32767.
    for (auto& row : rows)
        for (size_t i = 0; i < row.size() / 2; i += 4)
            std::memcpy(row.data() + i * 2, "\xfe\xff", 2);
    ASSERT_TRUE(host.Encode(info, rows));
    const std::vector<uint16_t>& pixels = host.Document().layers[0].pixels;
    EXPECT_EQ(simhost::HostSampleFromModel(pixels[4 + 1], 16), 32768u);  // pixel 1, green
    EXPECT_EQ(simhost::HostSampleFromModel(pixels[0], 16), 32767u);
}

// A 32-bit layer whose samples lie between 0.2 and 0.7, the brightest in the last band: 0.2 reads as 0
// and 0.7 as 65535 (the range of the whole layer), and the rows write back into the same range.
TEST(HostCodec, FloatLayersMapThroughTheRangeOfTheWholeLayer)
{
    if (kBridgeFolder.empty())
        GTEST_SKIP() << "no bridge";
    const int width = 4, height = 6;
    auto model = [](double f) { return uint16_t(std::lround(f * 65535)); };
    simhost::SimDocument document = MakeLayerDocument("rgb", 32, width, height, [&](int x, int y, int k) {
        if (k == 3)
            return uint16_t(65535);
        if (y == height - 1 && x == 0)
            return model(0.7);
        return model(0.2 + 0.2 * ((x + y + k) % 5) / 4.0);  // 0.2 .. 0.4
    });
    const std::vector<uint16_t> before = document.layers[0].pixels;
    CodecHost host(document);
    host.UseLayerJob();
    SetBridgeBandBytes(size_t(width) * 4 * 4 * 2);  // two rows per band
    qm::ImageInfo info;
    std::vector<std::vector<uint8_t>> rows;
    ASSERT_TRUE(host.Decode(info, rows)) << host.Log();
    ASSERT_EQ(info.GetPixelFormat().GetBitsPerChannel(), 16);
    uint16_t low = 65535, high = 0;
    for (const auto& row : rows) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < 3; ++k) {
                low = std::min(low, Sample16(row, size_t(x) * 4 + k));
                high = std::max(high, Sample16(row, size_t(x) * 4 + k));
            }
        }
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 65535);
    ASSERT_TRUE(host.Encode(info, rows)) << host.Log();
    const std::vector<uint16_t>& after = host.Document().layers[0].pixels;
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i], before[i], 1) << i;
}

// The engine's amounts per unit of sample range (film grain, artificial detail) follow a float layer
// into the unit range its rows are read in: the scale is 1 / the layer's range, here 0.2 to 0.7, and
// back to 1 for the next layer that is not 32-bit.
TEST(HostCodec, AFloatLayerSetsTheEnginesSampleScaleAndOtherLayersReset)
{
    ASSERT_FALSE(kBridgeFolder.empty()) << "the build names the bridge's folder";
    struct RestoreScale {
        ~RestoreScale() { SetFloatSampleScale(1.0); }
    } restore;
    const uint16_t low = uint16_t(std::lround(0.2 * 65535)), high = uint16_t(std::lround(0.7 * 65535));
    simhost::SimDocument floats = MakeLayerDocument("rgb", 32, 3, 5, [&](int x, int y, int k) {
        if (k == 3)
            return uint16_t(65535);
        return x == 2 && y == 4 ? high : low;
    });
    {
        CodecHost host(floats);
        host.UseLayerJob();
        SetBridgeBandBytes(size_t(3) * 4 * 4);  // one row per band: the brightest pixel is in the last
        qm::ImageInfo info;
        std::vector<std::vector<uint8_t>> rows;
        ASSERT_TRUE(host.Decode(info, rows)) << host.Log();
        SetBridgeBandBytes(0);
        EXPECT_NEAR(GetFloatSampleScale(), 65535.0 / (high - low), 1e-4);
    }
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        SetFloatSampleScale(3.0);
        simhost::SimDocument document = MakeLayerDocument("rgb", depth, 3, 2, [](int, int, int) { return 1000; });
        CodecHost host(document);
        host.UseLayerJob();
        qm::ImageInfo info;
        std::vector<std::vector<uint8_t>> rows;
        ASSERT_TRUE(host.Decode(info, rows)) << host.Log();
        EXPECT_EQ(GetFloatSampleScale(), 1.0);
    }
}

// A job prepares its source's lines before its engine runs, and the engine reads the lines only from
// the image caches: by then a float layer's scale must be in place, whichever cache holds the layer
// (a large one is held in stripes), and the description and metadata read afterwards (a job's output
// takes the source's extras; the window shows them) must not put it back to 1.
TEST(HostCodec, AFloatLayersScaleIsInPlaceOnceItsLinesArePreparedAndStays)
{
    ASSERT_FALSE(kBridgeFolder.empty()) << "the build names the bridge's folder";
    struct Restore {
        ~Restore()
        {
            SetFloatSampleScale(1.0);
            SetWholeImageByteLimitForTesting(0);
            GetCachedImageList().Clear();
            UnregisterCodecs();
        }
    } restore;
    ASSERT_TRUE(RegisterCodec(PsPluginCodec::Create));
    const uint16_t low = uint16_t(std::lround(0.2 * 65535)), high = uint16_t(std::lround(0.7 * 65535));
    const struct {
        const char* cache;
        int64_t wholeImageLimit;  // 0: the product's
    } cases[] = {{"whole image", 0}, {"striped", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cache);
        SetWholeImageByteLimitForTesting(c.wholeImageLimit);
        simhost::SimDocument floats = MakeLayerDocument("rgb", 32, 3, 5, [&](int x, int y, int k) {
            if (k == 3)
                return uint16_t(65535);
            return x == 2 && y == 4 ? high : low;
        });
        CodecHost host(floats);
        host.UseLayerJob();
        SetBridgeBandBytes(size_t(3) * 4 * 4);  // one row per band: the brightest pixel is in the last
        SetFloatSampleScale(3.0);
        mnImage image = mnImage::Create(wxString("1:") + c.cache, "plugin");
        ASSERT_EQ(image.GetInfo().GetWidth(), 3) << host.Log();
        ASSERT_TRUE(image.PrepareLines(image.GetInfo().GetPixelFormat(), false)) << host.Log();
        const double scale = 65535.0 / (high - low);
        EXPECT_NEAR(GetFloatSampleScale(), scale, 1e-4);
        const qm::ImageInfo extras = image.GetFullImageInfo(true);
        EXPECT_EQ(extras.GetWidth(), 3);
        EXPECT_NEAR(GetFloatSampleScale(), scale, 1e-4) << "after the description and metadata were read";
        EXPECT_NE(image.GetLine(0, 4, 3), nullptr);
        EXPECT_NEAR(GetFloatSampleScale(), scale, 1e-4);
        SetBridgeBandBytes(0);
    }
}

TEST(HostCodec, ARefusedWriteFailsTheRowAndLeavesTheLayer)
{
    if (kBridgeFolder.empty())
        GTEST_SKIP() << "no bridge";
    simhost::SimDocument document =
        MakeLayerDocument("rgb", 8, 4, 3, [](int x, int y, int k) { return HostPattern(8, x, y, k); });
    const std::vector<uint16_t> before = document.layers[0].pixels;
    CodecHost host(document);
    host.UseLayerJob();
    qm::ImageInfo info;
    std::vector<std::vector<uint8_t>> rows;
    ASSERT_TRUE(host.Decode(info, rows));
    for (auto& row : rows)
        std::fill(row.begin(), row.end(), 0x40);
    host.Host().MutableOptions().refuse["bridge-output"] = -1;
    EXPECT_FALSE(host.Encode(info, rows));
    EXPECT_EQ(host.Document().layers[0].pixels, before);
}

// The status alone must fail a command: a write the bridge answers 'Bad ' without an error of the play.
TEST(HostCodec, AnyStatusButOkFailsTheCommand)
{
    if (kBridgeFolder.empty())
        GTEST_SKIP() << "no bridge";
    simhost::SimDocument document =
        MakeLayerDocument("rgb", 8, 4, 3, [](int x, int y, int k) { return HostPattern(8, x, y, k); });
    CodecHost host(document);
    host.UseLayerJob();
    // A write request without rows: the bridge refuses the record and answers 'Bad '.
    GetHostBridgeState().write = BridgeWriteRequest();
    GetHostBridgeState().write.version = kBridgeRecordVersion;
    EXPECT_EQ(PlayBridgeCommand(kBridgeWritePixels, nullptr), HostError(kBridgeStatusBad)) << host.Log();
}

// Replies that lose their 'Prim' record fail the read; nothing of an earlier read is taken or freed
// twice, and the buffer the bridge allocated is not leaked (the sanitizers judge).
TEST(HostCodec, AReplyWithoutItsRecordFailsTheReadWithoutAStaleBuffer)
{
    if (kBridgeFolder.empty())
        GTEST_SKIP() << "no bridge";
    simhost::SimDocument document =
        MakeLayerDocument("rgb", 8, 4, 6, [](int x, int y, int k) { return HostPattern(8, x, y, k); });
    CodecHost host(document);
    host.UseLayerJob();
    BridgeBandRequest band;
    band.top = 0, band.left = 0, band.bottom = 2, band.right = 4;
    ASSERT_TRUE(FetchHostPixels(band)) << host.Log();
    uint8_t* first = GetHostBridgeState().lastRead.buffer;
    ASSERT_NE(first, nullptr);
    GetHostBridgeState().lastRead.buffer = nullptr;
    host.Host().MutableOptions().dropReadRecord = true;
    EXPECT_FALSE(FetchHostPixels(band));
    EXPECT_EQ(GetHostBridgeState().lastRead.buffer, nullptr);
    EXPECT_EQ(GetHostBridgeState().lastRead.rowBytes, 0);
    MemFree(first);
    // The decoder over such replies fails its first row.
    qm::ImageInfo info;
    std::vector<std::vector<uint8_t>> rows;
    EXPECT_FALSE(host.Decode(info, rows));
    EXPECT_TRUE(rows.empty());
}

// A play that fails in the middle of a job answers false from the row call; nothing is thrown.
TEST(HostCodec, AFailedPlayFailsTheRowCall)
{
    if (kBridgeFolder.empty())
        GTEST_SKIP() << "no bridge";
    simhost::SimDocument document =
        MakeLayerDocument("gray", 8, 4, 6, [](int x, int y, int k) { return HostPattern(8, x, y, k); });
    CodecHost host(document);
    host.UseLayerJob();
    SetBridgeBandBytes(4 * 2 * 2);  // two rows per band
    PsPluginCodec codec;
    IxaFile* file = MemFile::New();
    std::unique_ptr<FormatDecoder> decoder(codec.OpenDecoder(file));
    ASSERT_TRUE(decoder->StartDecoding());
    PixelRow row(4, decoder->GetImageInfo()->GetPixelFormat());
    EXPECT_TRUE(decoder->ReadLine(row));
    EXPECT_TRUE(decoder->ReadLine(row));
    host.Host().MutableOptions().refuse["bridge"] = -33;
    bool ok = true;
    EXPECT_NO_THROW(ok = decoder->ReadLine(row));
    EXPECT_FALSE(ok);
    decoder->EndDecoding();
    decoder.reset();
    file->Close();
}

TEST(HostCodec, AModeWithoutAFormatIsReportedAndNotRead)
{
    if (kBridgeFolder.empty())
        GTEST_SKIP() << "no bridge";
    simhost::SimDocument document =
        MakeLayerDocument("lab", 16, 4, 2, [](int x, int y, int k) { return HostPattern(16, x, y, k); });
    document.depth = 32;  // no Lab at 32 bits
    CodecHost host(document);
    host.UseLayerJob();
    qm::ImageInfo info;
    std::vector<std::vector<uint8_t>> rows;
    EXPECT_FALSE(host.Decode(info, rows));
    EXPECT_EQ(s_errors, std::vector<std::string>{"No support for this image mode."});
}

TEST(HostCodec, EscapeTwiceThenTheThirdPlayAnswers)
{
    if (kBridgeFolder.empty())
        GTEST_SKIP() << "no bridge";
    simhost::SimDocument document =
        MakeLayerDocument("rgb", 8, 6, 4, [](int x, int y, int k) { return HostPattern(8, x, y, k); });
    simhost::SimOptions options;
    options.cancelPlays = 2;
    CodecHost host(document, options);
    BridgeImageInfo info{};
    info.format = PixelFormat();
    EXPECT_EQ(PlayBridgeCommand(kBridgeDocumentInfo, &info), kHostNoError) << host.Log();
    EXPECT_EQ(host.BridgePlays(), 3);
    EXPECT_EQ(info.width, 6);
    EXPECT_EQ(info.height, 4);
    EXPECT_EQ(GetHostBridgeState().wholeSize.x, 6);
    EXPECT_EQ(GetHostBridgeState().wholeSize.y, 4);
}

TEST(HostCodec, ALayerTheHostCannotFilterIsMarked)
{
    simhost::SimDocument document =
        MakeLayerDocument("rgb", 8, 6, 4, [](int x, int y, int k) { return HostPattern(8, x, y, k); });
    simhost::SimOptions options;
    options.refuse["bridge"] = kHostCannotFilterLayer;
    CodecHost host(document, options);
    AutomationFilterData context;
    context.layers.Add(new qmPsLayer);
    context.layers.Add(new qmPsLayer);
    EXPECT_EQ(context.ProbeLayerFilterable(1), kHostCannotFilterLayer);
    EXPECT_EQ(context.layers.Get(1)->kind, 3);
    EXPECT_EQ(context.layers.Get(0)->kind, 0);
    // The answer is taken at once, not retried.
    EXPECT_EQ(host.BridgePlays(), 1);
}

int s_applicationRuns = 0;
void CountingRunner()
{
    ++s_applicationRuns;
}

// Twelve cancelled plays of the probe end the run with -128 before the application starts.
TEST(HostCodec, TwelveCancelledProbesAnswerCancelAndStartNothing)
{
    simhost::SimDocument document;
    std::string error;
    ASSERT_TRUE(simhost::ParseDocumentText("size 64 48\n", document, error)) << error;
    simhost::SimOptions options;
    options.bridgeInstalled = true;
    options.cancelPlays = 13;  // the first goes to the select that reading the document plays
    simhost::SimHost host(options, document);
    SetApplicationRunner(CountingRunner);
    s_applicationRuns = 0;
    HostActionParameters parameters{0, 0, nullptr};
    HostAutomationMessage message{host.Basic(), host.PluginRef(), &parameters};
    EXPECT_EQ(AutoPluginMain("PS Photoshop", "Do It", &message), kHostUserCanceled);
    EXPECT_EQ(s_applicationRuns, 0);
    EXPECT_EQ(std::count(host.PlayedEvents().begin(), host.PlayedEvents().end(), "bridge"), 12);
    SetApplicationRunner(nullptr);
    EXPECT_TRUE(host.Leftovers().empty());
}

}  // namespace
