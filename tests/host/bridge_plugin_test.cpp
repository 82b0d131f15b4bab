// The pixel-bridge plug-in as the simulated host plays it: the real "Magnora Bridge.plugin" loaded
// from the plug-in folder, its four commands answered through the descriptor parameters, the host's
// formats read and written back, CMYK documents handed over as RGB, and the faults the host can put
// in its way. Every play leaves nothing behind in the host.
#include "bridge/bridge_protocol.h"
#include "bridge/cmyk_conversion.h"
#include "platform/host_filter.h"
#include "platform/simhost/sim_bridge.h"
#include "platform/simhost/sim_host.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

#ifdef MAGNORA_PLUGINS_DIR
// The simulated host loads the bridge from this folder. BridgeBuilt looks for the bundle in it,
// and BridgeHost passes it to its host.
const std::string kBridgeFolder = std::string(MAGNORA_PLUGINS_DIR) + "/Plug-ins";
#else
// An empty folder makes BridgeBuilt answer false, so the tests that start with REQUIRE_BRIDGE skip
// instead of failing.
const std::string kBridgeFolder;
#endif

// Every buffer the bridge allocates is the sender's; the fixture frees them all, also those a reply
// that lost its record never named.
std::vector<void*> s_allocated;

// Goes into read records as their allocate callback. It is given nothing but a size, so the list
// of buffers has to be reachable without a BridgeHost, which is why it is a file-level variable. A
// null from malloc may enter the list, because free accepts null.
void* AllocateForBridge(uint32_t size)
{
    void* buffer = std::malloc(size);
    s_allocated.push_back(buffer);
    return buffer;
}

// A canvas-sized layer whose samples every host depth holds exactly, so that reading and writing
// back must leave the document as it was.
simhost::SimDocument MakeDocument(const std::string& mode, int depth, int width, int height, bool background = true)
{
    // Fills the layer from formulas that differ by column, row and sample, so a mixed-up axis or
    // channel shows as a wrong value. At 8 bits, column 4, row 2, sample 1 gets (116 + 26 + 71) %
    // 256 = 213 as its host value.
    simhost::SimDocument document;
    document.mode = mode;
    document.depth = depth;
    document.width = width;
    document.height = height;
    document.hasBackground = background;
    document.target = background ? 0 : 1;
    simhost::SimLayer layer;
    layer.name = background ? "Background" : "Layer 1";
    // LayerSamples has to be asked after mode is set. The count includes transparency as the last
    // sample of a pixel: 4 for RGB, 5 for CMYK.
    const int samples = document.LayerSamples();
    layer.pixels.resize(size_t(width) * height * samples);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < samples; ++k) {
                // With a background the transparency sample is forced to 65535 below. Without one
                // it varies like the colours, so partly transparent pixels are tried too.
                const bool transparency = k == samples - 1;
                // The moduli keep the value within the host's range: 0..255 at 8 bits and 0..32768
                // at 16 bits. At 32 bits the number is a model value already and skips the
                // conversion from host values.
                const uint32_t host = depth == 8 ? (x * 29 + y * 13 + k * 71) % 256
                                      : depth == 16 ? (x * 3001 + y * 977 + k * 4099) % 32769
                                                    : (x * 3001 + y * 977 + k * 4099) % 65536;
                uint16_t model = depth == 32 ? uint16_t(host)
                                             : simhost::ModelSampleFromHost(host, depth);
                if (transparency && background)
                    model = 65535;
                layer.pixels[(size_t(y) * width + x) * samples + k] = model;
            }
        }
    }
    document.layers.push_back(layer);
    // The bounds are updated after the push, since index 0 has to name a layer that is already in
    // the document.
    document.UpdateBounds(0);
    return document;
}

// What one play brought back. `error` is the return value of the play itself, while `status` is
// the code inside the answer, so a refused command can show kHostNoError together with
// kBridgeStatusBad. Without an answer the fields after `error` stay zero; `hasRead` tells a
// missing read record from one that came back zeroed.
struct Reply {
    HostError error = 0;
    HostKey status = 0;
    bool hasRead = false;
    BridgeReadRequest read{};
    BridgeWriteRequest write{};
};

// Owns a simulated host with one document and sends it bridge commands. Read, Write and Info fill
// a record and go through Play, which packs it into a descriptor and unpacks the answer. Buffers
// from a read stay valid until this object is destroyed. The log callback holds `this`, so the
// object has to stay where it was made; the unique_ptr and the declared destructor rule out
// copying and moving.
class BridgeHost {
public:
    explicit BridgeHost(simhost::SimDocument document, simhost::SimOptions options = simhost::SimOptions())
    {
        // Overrides whatever folder the caller's options named. A test that wants another folder
        // has to change it through MutableOptions after construction.
        options.bridgeFolder = kBridgeFolder;
        m_host = std::make_unique<simhost::SimHost>(options, std::move(document),
                                                    [this](const std::string& line) { m_log.push_back(line); });
    }
    ~BridgeHost()
    {
        // The list is shared by the whole file, so this frees the buffers of any other BridgeHost
        // alive at the same time as well. The tests therefore keep one host at a time, and use a
        // reply's buffer only while its host exists.
        for (void* buffer : s_allocated)
            std::free(buffer);
        // Without the clear, the next host's destructor would free the same pointers a second
        // time.
        s_allocated.clear();
        // Checked on destruction, so that every test using the class also proves that its plays
        // left nothing in the host, without asking for it.
        EXPECT_TRUE(m_host->Leftovers().empty()) << Leftovers();
    }

    simhost::SimHost& Host() { return *m_host; }
    simhost::SimDocument& Document() { return m_host->Document(); }
    std::string Leftovers() const
    {
        std::ostringstream text;
        for (const auto& [kind, count] : m_host->Leftovers())
            text << kind << "=" << count << " ";
        return text.str();
    }
    std::string Log() const
    {
        std::string text;
        for (const std::string& line : m_log)
            text += line + "\n";
        return text;
    }

    // Plays the bridge with 'Cmd ' = command (none when 0) and `record` under `key`.
    Reply Play(HostKey command, HostKey key = 0, const void* record = nullptr, int32_t size = 0)
    {
        // The size sent is the caller's number, not one taken from the record, so a test can send
        // 48 bytes of a 56-byte record. The record is sent as raw bytes, so pointers in it must
        // stay valid until Play returns.
        const HostDescriptorSuite& suite = m_host->Descriptors();
        HostDescriptor descriptor = nullptr;
        EXPECT_EQ(suite.Make(&descriptor), kHostNoError);
        // A command of 0 leaves the key out altogether, which is how the case without a command is
        // made. The host does not see a key holding zero.
        if (command)
            suite.PutEnumerated(descriptor, kBridgeCommandKey, kBridgeCommandType, command);
        if (record)
            suite.PutData(descriptor, key, size, record);
        HostKey event = 0;
        m_host->Control().StringIDToTypeID(kBridgeEventID, &event);
        Reply reply;
        HostDescriptor answer = nullptr;
        reply.error = m_host->Control().Play(event, descriptor, kHostDialogSilent, &answer);
        // This function made the descriptor and has to release it whether or not the play
        // succeeded; the same goes for the answer further down.
        suite.Free(descriptor);
        // The answer stays null when the host returns none, for example if nothing handled the
        // event, and its keys can then not be looked up.
        if (answer) {
            HostKey type = 0;
            suite.GetEnumerated(answer, kBridgeResultKey, &type, &reply.status);
            int32_t length = 0;
            // The length is compared before copying because GetData is not told how large the
            // destination is: a longer record would run past reply.read, and a shorter one would
            // leave it partly filled.
            if (suite.GetDataLength(answer, kBridgeReadPixels, &length) == kHostNoError &&
                length == int32_t(sizeof reply.read)) {
                suite.GetData(answer, kBridgeReadPixels, &reply.read);
                reply.hasRead = true;
            }
            // Nothing marks the presence of a write record. When none comes back, reply.write
            // stays zeroed.
            if (suite.GetDataLength(answer, kBridgeWritePixels, &length) == kHostNoError &&
                length == int32_t(sizeof reply.write))
                suite.GetData(answer, kBridgeWritePixels, &reply.write);
            suite.Free(answer);
        }
        return reply;
    }

    // Bottom and right are exclusive: Read(false, 1, 2, 5, 7) covers rows 1 to 4 and columns 2 to
    // 6. The result is either the merged document or the target layer, depending on wholeDocument.
    Reply Read(bool wholeDocument, int32_t top, int32_t left, int32_t bottom, int32_t right)
    {
        BridgeReadRequest request{};
        request.version = kBridgeRecordVersion;
        request.allocate = AllocateForBridge;
        request.top = top, request.left = left, request.bottom = bottom, request.right = right;
        // With both planes at -1 the rows come back with all channels interleaved, which is what
        // the row sizes expected by the tests are worked out from.
        request.firstPlane = request.lastPlane = -1;
        request.wholeDocument = wholeDocument ? 1 : 0;
        return Play(kBridgeReadPixels, kBridgeReadPixels, &request, int32_t(sizeof request));
    }

    // `rows` holds the host's own sample values, interleaved, and must cover bottom - top rows of
    // rowBytes each. The pointer travels inside the record, so the memory is read while the play
    // runs and no copy is made here.
    Reply Write(int32_t top, int32_t left, int32_t bottom, int32_t right, const uint8_t* rows, int32_t rowBytes)
    {
        BridgeWriteRequest request{};
        request.version = kBridgeRecordVersion;
        request.top = top, request.left = left, request.bottom = bottom, request.right = right;
        request.firstPlane = request.lastPlane = -1;
        request.rows = rows;
        request.rowBytes = rowBytes;
        request.format = PixelFormat();
        return Play(kBridgeWritePixels, kBridgeWritePixels, &request, int32_t(sizeof request));
    }

    // The bridge fills `info` through a pointer in the request and not through the answer, so the
    // local variable has to outlive the play. It starts zeroed, and callers recognise a query that
    // yielded nothing by a width or format code of 0. `whole`, if given, must have room for two
    // numbers, width then height; it is used for the document query alone.
    BridgeImageInfo Info(bool document, Reply* reply = nullptr, int32_t* whole = nullptr)
    {
        BridgeImageInfo info{};
        Reply answer;
        if (document) {
            BridgeDocInfoRequest request{kBridgeRecordVersion, 0, &info, whole, nullptr};
            answer = Play(kBridgeDocumentInfo, kBridgeDocumentInfo, &request, int32_t(sizeof request));
        } else {
            BridgeLayerInfoRequest request{kBridgeRecordVersion, 0, &info};
            answer = Play(kBridgeLayerInfo, kBridgeLayerInfo, &request, int32_t(sizeof request));
        }
        if (reply)
            *reply = answer;
        return info;
    }

private:
    std::unique_ptr<simhost::SimHost> m_host;
    std::vector<std::string> m_log;
};

// Reads the bundle's bytes, so a missing file and an empty one both count as not built. The folder
// is tested first, to avoid looking for the bundle name directly under the root.
bool BridgeBuilt()
{
    return !kBridgeFolder.empty() &&
           !testsupport::ReadFileBytes(kBridgeFolder + "/" + kBridgeBundleName).empty();
}

// A macro because GTEST_SKIP returns from the function it stands in. Inside a helper it would
// leave just the helper, and the test would go on without a bridge.
#define REQUIRE_BRIDGE()                                              \
    if (!BridgeBuilt())                                               \
    GTEST_SKIP() << "the bridge bundle is not built beside the tests"

// Compares the complete list of defined dynamic symbols, so a helper that becomes visible by
// accident fails the test just as a missing entry point does.
TEST(BridgePlugin, ExportsItsEntryAlone)
{
    REQUIRE_BRIDGE();
    if (!testsupport::RequireTools({"nm"}))
        return;
    const auto symbols = testsupport::RunTool({"nm", "-D", "--defined-only", kBridgeFolder + "/" + kBridgeBundleName});
    ASSERT_EQ(symbols.exitCode, 0) << symbols.out;
    std::istringstream lines(symbols.out);
    std::vector<std::string> names;
    // A line of nm reads like "0000000000001139 T PluginMain", and the name is what follows the
    // last space. If a line had no space, rfind would give npos, and npos + 1 wraps to 0, so the
    // whole line would be kept.
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            names.push_back(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(names, std::vector<std::string>{"PluginMain"});
}

// Covers the command and record checks with one play per case. A refusal is reported in the status
// while the play itself succeeds, so both values are compared.
TEST(BridgePlugin, AnswersEachCommandWithItsStatus)
{
    REQUIRE_BRIDGE();
    // Asks for 2 rows of 3 columns of the merged document. The planes are left at 0, so the
    // lastPlane of 3 expected below must have been filled in by the bridge.
    BridgeReadRequest good{};
    good.version = kBridgeRecordVersion;
    good.allocate = AllocateForBridge;
    good.bottom = 2, good.right = 3;
    good.wholeDocument = 1;
    BridgeReadRequest version2 = good;
    version2.version = 2;
    BridgeDocInfoRequest nullInfo{kBridgeRecordVersion, 0, nullptr, nullptr, nullptr};
    // The record and its size are kept apart so that a case can cut a record short. The sizes are
    // written as plain numbers and have to follow if the record types change.
    struct Case {
        const char* what;
        HostKey command;
        HostKey key;
        const void* record;
        int32_t size;
        HostKey status;
    } cases[] = {
        {"no 'Cmd ' key", 0, 0, nullptr, 0, kBridgeStatusNoCommand},
        {"a code outside the four", HostCode("Xyzw"), 0, nullptr, 0, kBridgeStatusUnknown},
        {"a 'Prim' record of 48 bytes", kBridgeReadPixels, kBridgeReadPixels, &good, 48, kBridgeStatusBad},
        {"a 'Prim' record of version 2", kBridgeReadPixels, kBridgeReadPixels, &version2, 56, kBridgeStatusBad},
        {"no 'Prim' record at all", kBridgeReadPixels, 0, nullptr, 0, kBridgeStatusBad},
        {"'Pgdo' with a null info", kBridgeDocumentInfo, kBridgeDocumentInfo, &nullInfo, 32, kBridgeStatusOK},
        {"a good 'Prim'", kBridgeReadPixels, kBridgeReadPixels, &good, 56, kBridgeStatusOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host for each case keeps the outcome of one command from affecting the next.
        BridgeHost host(MakeDocument("rgb", 8, 5, 4));
        const Reply reply = host.Play(c.command, c.key, c.record, c.size);
        EXPECT_EQ(reply.error, kHostNoError) << host.Log();
        // Compared as text so that a failure prints readable four-character codes instead of large
        // integers.
        EXPECT_EQ(simhost::CodeText(reply.status), simhost::CodeText(c.status)) << host.Log();
        // The prepare call caps what the host may offer.
        EXPECT_EQ(host.Host().LastBridgeCallResult().maxSpace, 0x80000);
        if (c.status == kBridgeStatusOK && c.command == kBridgeReadPixels) {
            // Stops the test before the record is looked at, since its zeroed fields would mean
            // nothing if none had arrived.
            ASSERT_TRUE(reply.hasRead);
            EXPECT_NE(reply.read.buffer, nullptr);
            // 3 columns of 3 colour samples at one byte each: the merged document has a
            // background, so transparency is left out.
            EXPECT_EQ(reply.read.rowBytes, 9);
            EXPECT_EQ(reply.read.firstPlane, 0);
            EXPECT_EQ(reply.read.lastPlane, 3);
        }
    }
}

// Each block arranges one fault with its own options and its own host. Some faults surface as the
// error of the play, some as a status in the answer, and one as an empty info; the sender has to
// tell them apart, so the tests pin down which is which.
TEST(BridgePlugin, HostFaultsGiveTheirResults)
{
    REQUIRE_BRIDGE();
    // 4 rows of 20 bytes: 5 pixels of 4 samples, transparency included, which is the full layer.
    const std::vector<uint8_t> rows(5 * 4 * 4, 7);
    {
        SCOPED_TRACE("refused output rows: -30904 with the text");
        simhost::SimOptions options;
        // The host answers the request for output rows with a parameter error, yet the play
        // reports the bridge's own -30904: the host's code is not passed through.
        options.refuse["bridge-output"] = kHostParamError;
        BridgeHost host(MakeDocument("rgb", 8, 5, 4), options);
        const std::vector<uint16_t> before = host.Document().layers[0].pixels;
        const Reply reply = host.Write(0, 0, 4, 5, rows.data(), 20);
        EXPECT_EQ(reply.error, -30904);
        EXPECT_EQ(host.Host().LastBridgeCallResult().errorText, "output pixels could not be retrieved");
        // A failed write has to leave the layer untouched, not partly written.
        EXPECT_EQ(host.Document().layers[0].pixels, before);
    }
    {
        SCOPED_TRACE("rows wider than the host's: 'Bad ' without an error text");
        BridgeHost host(MakeDocument("rgb", 8, 5, 4));
        // The buffer really holds 24 bytes per row, so the refusal comes from the row size
        // compared with the host's 20 and not from running out of data.
        const std::vector<uint8_t> wide(24 * 4, 7);
        const Reply reply = host.Write(0, 0, 4, 5, wide.data(), 24);
        EXPECT_EQ(reply.error, kHostNoError);
        EXPECT_EQ(reply.status, kBridgeStatusBad);
        EXPECT_EQ(host.Host().LastBridgeCallResult().errorText, "");
    }
    {
        SCOPED_TRACE("a mode without a format: the info left empty");
        simhost::SimDocument document = MakeDocument("rgb", 8, 5, 4);
        // Changed after the pixels were made as RGB; the query is about the mode, and the pixels
        // are not examined here.
        document.mode = "indexed";
        document.channels.clear();
        BridgeHost host(document);
        Reply reply;
        const BridgeImageInfo info = host.Info(true, &reply);
        // The status is OK even though nothing was described, so a sender must check the format
        // code or the width before using the info.
        EXPECT_EQ(reply.status, kBridgeStatusOK);
        EXPECT_EQ(info.format.GetCode(), 0);
        EXPECT_EQ(info.width, 0);
    }
    {
        SCOPED_TRACE("a persistent block that cannot be locked: -108");
        simhost::SimOptions options;
        options.failLock = true;
        BridgeHost host(MakeDocument("rgb", 8, 5, 4), options);
        // The failure shows in two places: the info stays empty for the sender, and the result the
        // host keeps for the call says out of memory.
        EXPECT_EQ(host.Info(true).width, 0);
        EXPECT_EQ(host.Host().LastBridgeCallResult().result, kHostOutOfMemory);
    }
    {
        SCOPED_TRACE("the bridge's suites missing: a failure, never success");
        simhost::SimOptions options;
        options.bridgeSuitesMissing = true;
        BridgeHost host(MakeDocument("rgb", 8, 5, 4), options);
        const Reply reply = host.Read(true, 0, 0, 4, 5);
        EXPECT_NE(reply.error, kHostNoError);
        EXPECT_FALSE(reply.hasRead);
    }
    {
        SCOPED_TRACE("no bridge in the plug-in folder");
        simhost::SimOptions options;
        BridgeHost host(MakeDocument("rgb", 8, 5, 4), options);
        // Has to be set on the living host, because the constructor replaces the folder given in
        // the options.
        host.Host().MutableOptions().bridgeFolder = "/nonexistent";
        EXPECT_EQ(host.Read(true, 0, 0, 4, 5).error, simhost::kSimEventNotHandled);
    }
    {
        SCOPED_TRACE("a reply that loses its 'Prim' record");
        simhost::SimOptions options;
        // The bridge has allocated its buffer by the time the record is dropped, so the test
        // cannot learn the address from the reply. The buffer is still in s_allocated and is freed
        // with the host.
        options.dropReadRecord = true;
        BridgeHost host(MakeDocument("rgb", 8, 5, 4), options);
        const Reply reply = host.Read(true, 0, 0, 4, 5);
        // Play and status both look successful here. Only hasRead shows that there are no pixels
        // to use.
        EXPECT_EQ(reply.error, kHostNoError);
        EXPECT_EQ(reply.status, kBridgeStatusOK);
        EXPECT_FALSE(reply.hasRead);
    }
}

// A refused read must never answer with the buffer of the read before it (the sender would free it
// twice), and a channel the host cannot read must not be handed over as pixels nobody wrote.
TEST(BridgePlugin, RefusedReadsHandOverNoBuffer)
{
    REQUIRE_BRIDGE();
    // One host serves all three reads on purpose: a buffer left over from an earlier read can only
    // show after a read that succeeded.
    BridgeHost host(MakeDocument("rgb", 8, 6, 3));
    const Reply first = host.Read(true, 0, 0, 3, 6);
    ASSERT_EQ(first.status, kBridgeStatusOK);
    ASSERT_NE(first.read.buffer, nullptr);
    // Outside the canvas: the channel ports refuse the rectangle.
    const Reply outside = host.Read(true, 0, 0, 3, 7);
    EXPECT_EQ(outside.status, kBridgeStatusBad);
    ASSERT_TRUE(outside.hasRead);
    // The record does come back after a refusal, with its buffer and row size cleared, so the
    // sender can tell that it has nothing to free.
    EXPECT_EQ(outside.read.buffer, nullptr);
    EXPECT_EQ(outside.read.rowBytes, 0);

    // The rectangle is the one that worked in the first read, so the unreadable channel is the
    // sole reason for the refusal.
    host.Host().MutableOptions().unreadableChannel = 1;
    const Reply unreadable = host.Read(true, 0, 0, 3, 6);
    EXPECT_EQ(unreadable.status, kBridgeStatusBad);
    EXPECT_EQ(unreadable.read.buffer, nullptr);
}

// Returns the stored bits, and for 32-bit samples that means the pattern of the float: 1.0 comes
// back as 0x3F800000. Comparing patterns makes the check exact. memcpy is used because a byte
// buffer may not be aligned for the wider types.
uint32_t HostSample(const uint8_t* at, int depth)
{
    if (depth == 8)
        return *at;
    if (depth == 16) {
        uint16_t word;
        std::memcpy(&word, at, 2);
        return word;
    }
    uint32_t bits;
    std::memcpy(&bits, at, 4);
    return bits;
}

// Each host format: described as the table says, read with the host's values, and written back
// unchanged; rows of other values land in the layer.
TEST(BridgePlugin, FormatsReadAndWriteBackExactly)
{
    REQUIRE_BRIDGE();
    // The layer's format includes transparency, while the document's leaves it out when there is a
    // background. That is why the RGB case without a background expects the same code for both.
    struct Case {
        const char* mode;
        int depth;
        bool background;
        int layerFormat;     // the code of PixelFormat
        int documentFormat;
    } cases[] = {
        {"gray", 8, true, 0x30089, PixelLayoutGray8},
        {"gray", 16, true, 0x3008A, 11},
        {"gray", 32, true, 13, 11},
        {"rgb", 8, true, 0x40099, PixelLayoutRGB8},
        {"rgb", 8, false, 0x40099, 0x40099},
        {"rgb", 16, true, 0x4009A, PixelLayoutRGB16},
        {"rgb", 32, true, PixelLayoutBGRA16, PixelLayoutRGB16},
        {"lab", 8, true, 0xA4099, 0xA0019},
        {"lab", 16, true, 0xA009A, 0xA001A},
        {"cmyk", 8, true, 0x600A1, PixelLayoutBGR8},
        {"cmyk", 16, true, 0x600A2, PixelLayoutBGR8},
    };
    // Unequal sides make swapped width and height visible.
    constexpr int kWidth = 7, kHeight = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + "/" + std::to_string(c.depth) + (c.background ? "" : " layer"));
        BridgeHost host(MakeDocument(c.mode, c.depth, kWidth, kHeight, c.background));
        Reply reply;
        int32_t whole[2] = {0, 0};
        const BridgeImageInfo document = host.Info(true, &reply, whole);
        EXPECT_EQ(reply.status, kBridgeStatusOK);
        EXPECT_EQ(document.format.GetCode(), c.documentFormat);
        // The depth reported is the document's own, even where the pixels are handed over in
        // another format, as for 16-bit CMYK.
        EXPECT_EQ(document.bitsPerChannel, c.depth);
        EXPECT_EQ(whole[0], kWidth);
        EXPECT_EQ(whole[1], kHeight);
        const BridgeImageInfo layer = host.Info(false, &reply);
        EXPECT_EQ(layer.format.GetCode(), c.layerFormat);
        EXPECT_EQ(layer.width, kWidth);
        // The resolution is 16.16 fixed point: 72 pixels per inch is 72 * 65536 = 4718592.
        EXPECT_EQ(layer.horizontalResolution, 72 << 16);

        const std::vector<uint16_t> before = host.Document().layers[0].pixels;
        const int samples = host.Document().LayerSamples(), bytes = c.depth / 8;
        // A merged CMYK document arrives converted to RGB, so its samples cannot be compared with
        // the layer's; separate tests compare the converted colours.
        if (std::string(c.mode) != "cmyk") {
            // The merged document in the host's own values, its channels interleaved.
            const int merged = c.background ? samples - 1 : samples;
            const Reply whole = host.Read(true, 0, 0, kHeight, kWidth);
            ASSERT_EQ(whole.status, kBridgeStatusOK) << host.Log();
            ASSERT_EQ(whole.read.rowBytes, kWidth * merged * bytes);
            // Checks the pixel at row 2, column 4. For 8-bit RGB with a background the rows are 21
            // bytes, so it starts at byte 2 * 21 + 4 * 3 = 54, while in the layer, with 4 samples
            // per pixel, it starts at (2 * 7 + 4) * 4 = 72.
            for (int k = 0; k < merged; ++k)
                EXPECT_EQ(HostSample(whole.read.buffer + 2 * whole.read.rowBytes + (4 * merged + k) * bytes, c.depth),
                          simhost::HostSampleFromModel(before[(size_t(2) * kWidth + 4) * samples + k], c.depth))
                    << "channel " << k;
        }
        // The rectangle starts away from the origin, so a bridge that ignored top or left would
        // return the wrong pixels. For 8-bit RGB the rows are 5 * 4 * 1 = 20 bytes.
        const Reply read = host.Read(false, 1, 2, kHeight, kWidth);
        ASSERT_EQ(read.status, kBridgeStatusOK) << host.Log();
        ASSERT_EQ(read.read.rowBytes, (kWidth - 2) * samples * bytes);
        // The host's values: 8 bits, 0..32768, or floats.
        const uint8_t* at = read.read.buffer + read.read.rowBytes + 2 * samples * bytes;  // row 2, column 4
        // Sample 1 is taken so that the position within the pixel is checked as well. For 8-bit
        // RGB that is byte 20 + 8 + 1 = 29 of the buffer.
        EXPECT_EQ(HostSample(at + bytes, c.depth),
                  simhost::HostSampleFromModel(before[(size_t(2) * kWidth + 4) * samples + 1], c.depth));

        // Writes the very buffer the read returned, which is still allocated because the host is
        // alive. The layer can come back identical because MakeDocument picked values that survive
        // the conversion in both directions.
        const Reply written = host.Write(1, 2, kHeight, kWidth, read.read.buffer, read.read.rowBytes);
        EXPECT_EQ(written.status, kBridgeStatusOK) << host.Log();
        EXPECT_EQ(host.Document().layers[0].pixels, before);

        // Other rows land where they were written, and only there.
        std::vector<uint8_t> zeros(size_t(read.read.rowBytes) * 2, 0);
        // Two rows, 2 and 3, from column 2 to the right edge. Zero bytes mean 0 in the model at
        // all three depths, floats included, and the transparency sample is overwritten too.
        ASSERT_EQ(host.Write(2, 2, 4, kWidth, zeros.data(), read.read.rowBytes).status, kBridgeStatusOK);
        const std::vector<uint16_t>& after = host.Document().layers[0].pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int k = 0; k < samples; ++k) {
                    const size_t i = (size_t(y) * kWidth + x) * samples + k;
                    const bool inside = y >= 2 && y < 4 && x >= 2;
                    // ASSERT ends the test at the first wrong sample instead of printing a line
                    // for each one.
                    ASSERT_EQ(after[i], inside ? 0 : before[i]) << x << "," << y << " sample " << k;
                }
    }
}

// The same read and write must work whether the host describes rectangles with 16-bit or 32-bit
// coordinates. The rectangle has four different edges, so a mix-up between them changes the row
// size or the place written.
TEST(BridgePlugin, RectanglesTravelInEitherCoordinateSize)
{
    REQUIRE_BRIDGE();
    for (const bool small : {false, true}) {
        SCOPED_TRACE(small ? "16-bit rectangles" : "32-bit rectangles");
        simhost::SimOptions options;
        options.smallCoordinates = small;
        BridgeHost host(MakeDocument("gray", 8, 9, 6), options);
        const Reply read = host.Read(false, 2, 3, 5, 8);
        ASSERT_EQ(read.status, kBridgeStatusOK);
        // Columns 3 to 7 are 5 pixels, each with a gray and a transparency byte.
        EXPECT_EQ(read.read.rowBytes, 5 * 2);
        const std::vector<uint8_t> rows(size_t(read.read.rowBytes) * 3, 255);
        ASSERT_EQ(host.Write(2, 3, 5, 8, rows.data(), read.read.rowBytes).status, kBridgeStatusOK);
        // Row 3, column 4 lies inside the rectangle and held host value 155 before. Row 1 of the
        // same column lies above it and holds 129, so neither check can pass by coincidence with
        // the 255 written.
        EXPECT_EQ(host.Document().layers[0].pixels[(size_t(3) * 9 + 4) * 2], 65535);
        EXPECT_NE(host.Document().layers[0].pixels[(size_t(1) * 9 + 4) * 2], 65535);
    }
}

TEST(BridgePlugin, WritesToTheCurrentExtraChannel)
{
    REQUIRE_BRIDGE();
    simhost::SimDocument document = MakeDocument("rgb", 16, 4, 3);
    // The three colour channels come first, which puts the alpha channel at index 3, the one made
    // current below.
    for (const char* name : {"Red", "Green", "Blue"})
        document.channels.push_back(simhost::SimChannel{name, false, true, "", {}});
    document.channels.push_back(simhost::SimChannel{"Alpha 1", true, false, "", {}});
    document.currentChannel = 3;
    BridgeHost host(document);
    EXPECT_EQ(host.Info(false).format.GetCode(), 11);  // one plane of gray
    // 32768 is the host's maximum at 16 bits and must arrive as the model's maximum, 65535. A row
    // is 4 samples of 2 bytes, hence the 8 in the write.
    const std::vector<uint16_t> rows(4 * 3, 32768);
    ASSERT_EQ(host.Write(0, 0, 3, 4, reinterpret_cast<const uint8_t*>(rows.data()), 8).status, kBridgeStatusOK);
    // The channel began with no pixels, so the write also has to give it its full 12 samples.
    EXPECT_EQ(host.Document().channels[3].pixels, std::vector<uint16_t>(12, 65535));
}

// Without a profile the merged CMYK document goes through the host's colour services, sampled on a
// grid; the result stays within a level of asking the host for every pixel.
TEST(BridgePlugin, CmykDocumentWithoutProfileComesAsRgbThroughTheHostsColours)
{
    REQUIRE_BRIDGE();
    BridgeHost host(MakeDocument("cmyk", 8, 23, 11));
    const Reply read = host.Read(true, 0, 0, 11, 23);
    ASSERT_EQ(read.status, kBridgeStatusOK) << host.Log();
    ASSERT_EQ(read.read.rowBytes, 23 * 3);
    const std::vector<uint16_t>& pixels = host.Document().layers[0].pixels;
    int worst = 0;
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 23; ++x) {
            // Built anew for each pixel because the call replaces the CMYK components with the RGB
            // result in the same array.
            HostColorServicesInfo info{};
            info.infoSize = int32_t(sizeof info);
            info.selector = kHostColourConvert;
            info.sourceSpace = kHostSpaceCmyk;
            info.resultSpace = kHostSpaceRgb;
            // Dividing by 257 turns the model's 0..65535 back into the 8-bit host value, 65535
            // giving 255. The stride of 5 steps over the transparency sample.
            for (int k = 0; k < 4; ++k)
                info.components[k] = int16_t(pixels[(size_t(y) * 23 + x) * 5 + k] / 257);
            ASSERT_EQ(simhost::SimColourServices(&info), kHostNoError);
            for (int k = 0; k < 3; ++k) {
                // Handed over blue first.
                const int ours = read.read.buffer[size_t(y) * read.read.rowBytes + x * 3 + 2 - k];
                worst = std::max(worst, std::abs(ours - info.components[k]));
            }
        }
    EXPECT_LE(worst, 1);
}

const char kCmykProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Takes the same pixels through two routes: the bridge converts the document with its embedded
// profile, and tificc converts a TIFF of them with the same profile file. The reference therefore
// owes nothing to the bridge's own conversion.
TEST(BridgePlugin, CmykDocumentWithProfileMatchesTificc)
{
    REQUIRE_BRIDGE();
    if (!testsupport::RequireTools({"tificc", "raw2tiff", "convert"}))
        return;
    const std::string profile = testsupport::ReadFileBytes(kCmykProfile);
    if (profile.empty())
        GTEST_SKIP() << "no CMYK profile at " << kCmykProfile;
    constexpr int kWidth = 64, kHeight = 20;
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(std::to_string(depth) + "-bit CMYK");
        simhost::SimDocument document = MakeDocument("cmyk", depth, kWidth, kHeight);
        document.iccProfile.assign(profile.begin(), profile.end());
        // The file holds printed ink (0 = none) at full range; the host keeps its maximum for none.
        const int bytes = depth / 8;
        // Four ink samples per pixel without transparency, so the source index advances by 5 and
        // the target index by 4.
        std::string printed(size_t(kWidth * kHeight * 4 * bytes), '\0');
        for (size_t i = 0; i < size_t(kWidth * kHeight); ++i)
            for (int k = 0; k < 4; ++k) {
                const uint16_t model = document.layers[0].pixels[i * 5 + k];
                if (depth == 8) {
                    // Inverts the sample: the host's 255 means no ink and becomes 0, and its 0
                    // becomes full ink, 255.
                    printed[i * 4 + k] = char(255 - model / 257);
                } else {
                    // The host's 0..32768 as the bridge widens it, then as ink.
                    const uint32_t host = simhost::HostSampleFromModel(model, 16);
                    // Subtracting host >> 15 takes one off at the maximum alone: 32768 gives 65536
                    // - 1 = 65535 and so ink 0, while 16384 gives 32768 and ink 32767. Without it
                    // the maximum would not fit 16 bits.
                    const uint16_t ink = uint16_t(65535 - std::min<uint32_t>(host * 2 - (host >> 15), 65535));
                    std::memcpy(&printed[(i * 4 + k) * 2], &ink, 2);
                }
            }
        testsupport::TempDir dir;
        testsupport::WriteFileBytes(dir.File("in.cmyk"), printed);
        // Puts the headerless samples into an uncompressed TIFF, the form tificc reads. Width,
        // height, sample type and band count must match how `printed` was laid out, since the raw
        // file states none of them.
        ASSERT_EQ(testsupport::RunTool({"raw2tiff", "-w", std::to_string(kWidth), "-l", std::to_string(kHeight), "-d",
                                        depth == 8 ? "byte" : "short", "-b", "4", "-p", "cmyk", "-c", "none",
                                        dir.File("in.cmyk"), dir.File("in.tif")})
                      .exitCode,
                  0);
        const auto converted = testsupport::RunTool({"tificc", "-t", "2", "-c", "2", "-i", kCmykProfile, "-o",
                                                     "*sRGB", dir.File("in.tif"), dir.File("out.tif")});
        ASSERT_EQ(converted.exitCode, 0) << converted.out;
        ASSERT_EQ(testsupport::RunTool({"convert", dir.File("out.tif"), "-depth", "8", "rgb:" + dir.File("out.rgb")})
                      .exitCode,
                  0);
        const std::string reference = testsupport::ReadFileBytes(dir.File("out.rgb"));
        // Guards the indexing below: a converted picture of another size or channel count would be
        // read out of step or past its end.
        ASSERT_EQ(reference.size(), size_t(kWidth * kHeight * 3));

        BridgeHost host(document);
        EXPECT_EQ(host.Info(true).format.GetCode(), PixelLayoutBGR8);
        const Reply read = host.Read(true, 0, 0, kHeight, kWidth);
        ASSERT_EQ(read.status, kBridgeStatusOK) << host.Log();
        int worst = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int ours = read.read.buffer[size_t(y) * read.read.rowBytes + x * 3 + 2 - k];
                    // The cast to uint8_t comes first because char may be signed; a byte of 200
                    // would otherwise count as -56.
                    const int theirs = uint8_t(reference[size_t((y * kWidth + x) * 3 + k)]);
                    worst = std::max(worst, std::abs(ours - theirs));
                }
        EXPECT_LE(worst, 1);
    }
}

// A profiled document is handed over as 8-bit RGB converted through its profile, whatever its depth.
TEST(BridgePlugin, ProfiledDocumentComesAsEightBitRgb)
{
    REQUIRE_BRIDGE();
    const std::string profile = testsupport::ReadFileBytes("/usr/share/color/icc/sRGB.icc");
    if (profile.empty())
        GTEST_SKIP() << "no sRGB profile";
    simhost::SimDocument document = MakeDocument("rgb", 16, 9, 5);
    document.iccProfile.assign(profile.begin(), profile.end());
    BridgeHost host(document);
    const BridgeImageInfo info = host.Info(true);
    EXPECT_EQ(info.format.GetCode(), PixelLayoutBGR8);
    EXPECT_EQ(info.bitsPerChannel, 16);
    const Reply read = host.Read(true, 0, 0, 5, 9);
    ASSERT_EQ(read.status, kBridgeStatusOK) << host.Log();
    // Also allows the loop below to index the buffer by pixel number alone, since rows of exactly
    // 27 bytes have no padding between them.
    ASSERT_EQ(read.read.rowBytes, 9 * 3);
    // Four samples per pixel in the layer, three in the rows handed over; the opaque transparency
    // is skipped.
    const std::vector<uint16_t>& pixels = host.Document().layers[0].pixels;
    int worst = 0;
    for (int i = 0; i < 9 * 5; ++i)
        for (int k = 0; k < 3; ++k) {
            // sRGB to sRGB: the 16-bit values, to 8 bits, blue first.
            const int expected = (pixels[size_t(i) * 4 + k] * 255 + 32767) / 65535;
            worst = std::max(worst, std::abs(int(read.read.buffer[i * 3 + 2 - k]) - expected));
        }
    EXPECT_LE(worst, 1);
}

TEST(BridgePlugin, ADamagedProfileIsAClearError)
{
    REQUIRE_BRIDGE();
    simhost::SimDocument document = MakeDocument("cmyk", 8, 8, 4);
    std::string profile = testsupport::ReadFileBytes(kCmykProfile);
    // Lets the test run on a machine without the profile: what matters is a block long enough to
    // have a signature field, with the wrong contents in it.
    if (profile.size() < 200)
        profile.assign(200, '\0');
    // Byte 36 starts the signature field of an ICC header.
    profile[36] = 'x';  // no longer "acsp"
    document.iccProfile.assign(profile.begin(), profile.end());
    BridgeHost host(document);
    const Reply read = host.Read(true, 0, 0, 4, 8);
    // A bad profile fails the play itself, with a message, and is not merely reported as a bad
    // status in the answer.
    EXPECT_EQ(read.error, -30904);
    EXPECT_EQ(host.Host().LastBridgeCallResult().errorText, kDamagedProfileMessage);
}

}  // namespace

#ifdef MAGNORA_HOST_TOOL
// The tool plays the real bridge from its plug-in folder when asked; a bridge that finds its suites
// missing fails the automation run with its own result, and the host keeps nothing of the play.
TEST(BridgePlugin, MagnoraHostPlaysTheBridgeFromItsPluginFolder)
{
    REQUIRE_BRIDGE();
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.File("doc.txt"), "size 40 30\nmode cmyk\ndepth 8\n");
    const auto run = testsupport::RunTool(
        {MAGNORA_HOST_TOOL, "--bridge", "plugin", "--bridge-no-suites", "automate", dir.File("doc.txt")});
    EXPECT_NE(run.out.find("play 'bridge': result -1"), std::string::npos) << run.out;
    // The logged lookup ties the failure to the missing suite, so that a -1 from some other cause
    // does not pass.
    EXPECT_NE(run.out.find("bridge acquire \"" + std::string(kHostDescriptorSuiteName) + "\": missing"),
              std::string::npos);
    EXPECT_NE(run.out.find("result: -1"), std::string::npos);
    EXPECT_EQ(run.out.find("leftover:"), std::string::npos) << run.out;
}
#endif

// Needs no bridge bundle, as it exercises just the loading and saving of document files.
TEST(BridgePlugin, ADocumentFileCarriesItsProfile)
{
    testsupport::TempDir dir;
    // 300 bytes that are no real profile: loading and saving must carry them unchanged and not
    // judge them.
    const std::string profile(300, 'p');
    testsupport::WriteFileBytes(dir.File("doc.icc"), profile);
    struct Case {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"a profile beside the document", "size 4 3\nmode cmyk\nprofile doc.icc\n", true},
        {"a profile that is not there", "size 4 3\nmode cmyk\nprofile missing.icc\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFileBytes(dir.File("doc.txt"), c.text);
        simhost::SimDocument document;
        std::string error;
        ASSERT_EQ(simhost::LoadDocument(dir.File("doc.txt"), document, error), c.loads) << error;
        if (!c.loads) {
            // The error has to name the file that was not found, so that the user can tell which
            // line of the document is at fault.
            EXPECT_NE(error.find("missing.icc"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(std::string(document.iccProfile.begin(), document.iccProfile.end()), profile);
        // Saving to a second folder makes the round trip honest: the profile can be found again
        // only if SaveDocument wrote it there, as the first doc.icc is not beside the new
        // document.
        testsupport::TempDir saved;
        ASSERT_TRUE(simhost::SaveDocument(document, saved.path(), error)) << error;
        simhost::SimDocument again;
        ASSERT_TRUE(simhost::LoadDocument(saved.File("document.txt"), again, error)) << error;
        EXPECT_EQ(again.iccProfile, document.iccProfile);
    }
}

// The host's rows are converted a row at a time; every model value, and every host value (floats
// out of range, NaN and denormals too), must come out as the sample-by-sample conversion gives it,
// with planes packed or picked out of wider pixels at an odd byte distance.
TEST(BridgePlugin, RowConversionsMatchTheSampleConversions)
{
    // `planes` samples are moved per pixel, starting at sample `first` of a model pixel that is
    // `sourceStep` samples wide. `destPad` is the number of bytes left unused after each host
    // pixel. The second layout at 16 bits steps 2 * 2 + 3 = 7 bytes, so its samples fall on odd
    // addresses.
    struct Layout {
        const char* what;
        int planes, first, sourceStep, destPad;
    } layouts[] = {
        {"packed pixels", 4, 0, 4, 0},
        {"two planes of four, an odd pixel distance", 2, 1, 4, 3},
        {"one plane", 1, 3, 4, 1},
    };
    for (const int depth : {8, 16, 32}) {
        const size_t bytes = depth / 8;
        // Host values: every 8- and 16-bit one; floats at and between the model's steps, and odd ones.
        std::vector<uint32_t> hostValues;
        if (depth == 32) {
            const float odd[] = {-1.0f, -0.0f, 1e-40f, 0.5f / 65535, 1.0f, 1.0000001f, 2.0f, 1e30f, NAN, -NAN, INFINITY};
            // Adds a zero and then copies the float's bits over it, because the list holds raw
            // host values as integers at every depth.
            for (float f : odd)
                hostValues.push_back(0), std::memcpy(&hostValues.back(), &f, 4);
            // Takes three floats per step: the exact value, the midpoint to the next step, and the
            // float just below that midpoint. Rounding changes direction there, so a row
            // conversion that rounds differently from the sample conversion is caught.
            for (uint32_t v = 0; v < 65536; ++v) {
                for (float f : {float(v) / 65535.0f, (float(v) + 0.5f) / 65535.0f, std::nextafter((float(v) + 0.5f) / 65535.0f, 0.0f)})
                    hostValues.push_back(0), std::memcpy(&hostValues.back(), &f, 4);
            }
        } else {
            // The 16-bit list runs on to 65535, past the host's maximum of 32768, so both
            // conversions must also agree on values out of range.
            for (uint32_t v = 0; v < (depth == 8 ? 256u : 65536u); ++v)
                hostValues.push_back(v);
        }
        for (const Layout& l : layouts) {
            SCOPED_TRACE(std::to_string(depth) + " bits, " + l.what);
            const size_t destStep = l.planes * bytes + l.destPad;
            // Model to host: all 65536 model values, spread over the picked planes.
            const size_t modelPixels = (65536 + l.planes - 1) / l.planes;
            std::vector<uint16_t> model(modelPixels * l.sourceStep, 0);
            // Value i goes to plane i % planes of pixel i / planes. In the second layout value 5
            // lands in pixel 2, plane 1, which is index 2 * 4 + 1 + 1 = 10.
            for (size_t i = 0; i < 65536; ++i)
                model[(i / l.planes) * l.sourceStep + l.first + i % l.planes] = uint16_t(i);
            std::vector<uint8_t> host(modelPixels * destStep, 0xA5);
            simhost::StoreHostSamples(host.data(), destStep, model.data() + l.first, l.sourceStep, modelPixels,
                                      l.planes, depth);
            // Shared by both directions, so that a broken conversion stops after five messages
            // instead of printing many thousands.
            size_t wrong = 0;
            for (size_t i = 0; i < 65536 && wrong < 5; ++i) {
                // Starts at zero because 1 or 2 bytes are copied into the 4-byte word; on a
                // little-endian machine the word then equals the sample.
                uint32_t got = 0;
                std::memcpy(&got, host.data() + (i / l.planes) * destStep + (i % l.planes) * bytes, bytes);
                const uint32_t want = simhost::HostSampleFromModel(uint16_t(i), depth);
                if (got != want) {
                    ADD_FAILURE() << "model " << i << ": " << got << " for " << want;
                    ++wrong;
                }
            }
            // Padding between pixels stays as it was.
            if (l.destPad) {
                EXPECT_EQ(host[l.planes * bytes], 0xA5);
            }
            // Host to model.
            const size_t hostPixels = (hostValues.size() + l.planes - 1) / l.planes;
            // The pixel count is rounded up, so the last pixel may have planes without a value.
            // They stay zero and are not compared.
            std::vector<uint8_t> packed(hostPixels * destStep, 0);
            for (size_t i = 0; i < hostValues.size(); ++i)
                std::memcpy(packed.data() + (i / l.planes) * destStep + (i % l.planes) * bytes, &hostValues[i], bytes);
            std::vector<uint16_t> loaded(hostPixels * l.sourceStep, 0x5A5A);
            simhost::LoadHostSamples(loaded.data() + l.first, l.sourceStep, packed.data(), destStep, hostPixels,
                                     l.planes, depth);
            for (size_t i = 0; i < hostValues.size() && wrong < 5; ++i) {
                const uint16_t got = loaded[(i / l.planes) * l.sourceStep + l.first + i % l.planes];
                const uint16_t want = simhost::ModelSampleFromHost(hostValues[i], depth);
                if (got != want) {
                    ADD_FAILURE() << "host " << std::hex << hostValues[i] << std::dec << ": " << got << " for " << want;
                    ++wrong;
                }
            }
            // Model samples outside the planes stay.
            if (l.sourceStep > l.planes) {
                // Picks a sample of the first pixel that lies outside the planes: the one after
                // them if they start at 0, otherwise sample 0. The packed layout has no such
                // sample and is skipped.
                EXPECT_EQ(loaded[l.first == 0 ? l.planes : 0], 0x5A5A);
            }
        }
    }
}

// An export asks for the merged document a band at a time: each band, at any depth and for any run
// of planes, holds exactly the rows and columns of the whole canvas's merge, with layers that let
// what lies below show through, a hidden layer, and no background.
TEST(BridgePlugin, ExportBandsAreTheirPartOfTheWholeMerge)
{
    const int width = 9, height = 6;
    for (const int depth : {8, 16, 32}) {
        SCOPED_TRACE(std::to_string(depth) + " bits");
        simhost::SimDocument document;
        document.mode = "rgb";
        document.depth = depth;
        document.width = width, document.height = height;
        document.hasBackground = false;
        const int samples = document.LayerSamples();
        for (int l = 0; l < 3; ++l) {
            simhost::SimLayer layer;
            // The middle of the three layers is hidden, so a merge that ignored visibility would
            // mix its colours into the result.
            layer.visible = l != 1;
            layer.pixels.resize(size_t(width) * height * samples);
            // The transparency is full for one pixel in four and mixed otherwise. In the top
            // layer, l = 2, pixels 2, 6, 10 and so on are opaque, so the merge meets both covered
            // and blended pixels.
            for (size_t i = 0; i < size_t(width) * height; ++i) {
                for (int k = 0; k < samples; ++k)
                    layer.pixels[i * samples + k] =
                        k == samples - 1 ? uint16_t((i * 7 + l * 3) % 4 == 0 ? 65535 : (i * 9973 + l * 4099) % 65536)
                                         : uint16_t((i * 3001 + k * 977 + l * 12345) % 65536);
            }
            document.layers.push_back(layer);
        }
        const int bytes = depth / 8;
        // Exports one rectangle and run of planes into `buffer` and returns its row size. The
        // planes are inclusive, hence hi - lo + 1. EXPECT is used because ASSERT cannot stand in a
        // function that returns a value.
        auto exportRect = [&](HostRect32 rect, int lo, int hi, std::vector<uint8_t>& buffer) {
            HostExportRecord record{};
            record.pluginUsing32BitCoordinates = 1;
            record.theRect32 = rect;
            record.loPlane = int16_t(lo), record.hiPlane = int16_t(hi);
            // 1 MiB is far above the largest export here, 9 * 6 pixels of 3 floats or 648 bytes,
            // so the limit plays no part in the result.
            record.maxData = 1 << 20;
            EXPECT_EQ(simhost::FillExportData(document, record, buffer), kHostNoError);
            EXPECT_EQ(record.rowBytes, (rect.right - rect.left) * (hi - lo + 1) * bytes);
            return record.rowBytes;
        };
        std::vector<uint8_t> whole, band;
        const int32_t wholeRowBytes = exportRect(HostRect32{0, 0, height, width}, 0, 2, whole);
        // The bands go from full-width rows with all planes, through an inner rectangle, to a
        // single pixel with two planes and a block with one plane, so offsets in rows, columns and
        // planes are tried apart from each other.
        const struct {
            HostRect32 rect;
            int lo, hi;
        } bands[] = {{{0, 0, 2, width}, 0, 2}, {{2, 3, 5, 8}, 0, 2}, {{5, 1, 6, 2}, 1, 2}, {{1, 4, 4, 9}, 2, 2}};
        for (const auto& b : bands) {
            const int32_t rowBytes = exportRect(b.rect, b.lo, b.hi, band);
            for (int32_t y = b.rect.top; y < b.rect.bottom; ++y) {
                for (int32_t x = b.rect.left; x < b.rect.right; ++x) {
                    for (int p = b.lo; p <= b.hi; ++p) {
                        // For the single pixel at row 5, column 1 at 8 bits, plane 2 is byte 1 of
                        // the band, and in the whole export byte 5 * 27 + 1 * 3 + 2 = 140.
                        const uint8_t* got = band.data() + size_t(y - b.rect.top) * rowBytes +
                                             (size_t(x - b.rect.left) * (b.hi - b.lo + 1) + (p - b.lo)) * bytes;
                        const uint8_t* want = whole.data() + size_t(y) * wholeRowBytes + (size_t(x) * 3 + p) * bytes;
                        // Compares bytes and not numbers, so 32-bit samples have to agree to the
                        // last bit, with no tolerance for a band computed in a slightly different
                        // way.
                        EXPECT_EQ(std::memcmp(got, want, size_t(bytes)), 0) << x << "," << y << " plane " << p;
                    }
                }
            }
        }
    }
}
