// The bridge's records as they travel in the simulated host's descriptors: a record is taken only at
// its exact size with version 1, and a refused one leaves the receiver's record untouched.
#include "bridge/bridge_protocol.h"

#include "platform/simhost/sim_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(BridgeProtocol, RecordsAreTakenOnlyWholeAndOfVersionOne)
{
    simhost::SimDocument document;
    std::string error;
    ASSERT_TRUE(simhost::ParseDocumentText("size 8 8\n", document, error)) << error;
    simhost::SimHost host(simhost::SimOptions(), document);
    const HostDescriptorSuite& d = host.Descriptors();

    BridgeReadRequest sent{};
    sent.version = kBridgeRecordVersion;
    sent.top = 16;
    sent.bottom = 64;
    sent.right = 300;
    sent.firstPlane = 0;
    sent.lastPlane = 3;
    sent.rowBytes = 1200;
    sent.wholeDocument = 1;
    uint8_t buffer = 0;
    sent.buffer = &buffer;
    BridgeReadRequest versionTwo = sent;
    versionTwo.version = 2;

    const struct {
        const char* what;
        const void* data;  // null: the key is not put at all
        int32_t length;
        bool taken;
    } cases[] = {
        {"a whole record of version 1", &sent, 56, true},
        {"the size of a write record", &sent, 48, false},
        {"one byte too many", &sent, 57, false},
        {"version 2", &versionTwo, 56, false},
        {"no record under the key", nullptr, 0, false},
        {"an empty record", &sent, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostDescriptor reply = nullptr;
        ASSERT_EQ(d.Make(&reply), kHostNoError);
        std::string bytes(64, '\0');
        if (c.data) {
            std::memcpy(&bytes[0], c.data, sizeof sent);
            ASSERT_EQ(d.PutData(reply, kBridgeReadPixels, c.length, bytes.data()), kHostNoError);
        }
        // What the receiver held before: a refused reply must not leave its old buffer pointer or a
        // half-copied record.
        BridgeReadRequest received{};
        received.version = kBridgeRecordVersion;
        received.rowBytes = -7;
        EXPECT_EQ(ReadBridgeRecord(d, reply, kBridgeReadPixels, received), c.taken);
        if (c.taken) {
            EXPECT_EQ(std::memcmp(&received, &sent, sizeof sent), 0);
        } else {
            EXPECT_EQ(received.rowBytes, -7);
            EXPECT_EQ(received.buffer, nullptr);
        }
        d.Free(reply);
    }
    BridgeReadRequest untouched{};
    EXPECT_FALSE(ReadBridgeRecord(d, nullptr, kBridgeReadPixels, untouched));
    EXPECT_TRUE(host.Leftovers().empty());
}

}  // namespace
