// The conversation between the main bundle and the pixel-bridge plug-in: the command and reply keys,
// the status codes and the fixed-size records that travel as raw data in the event's descriptor.
// Both bundles run in the host's process, so the records carry raw pointers into the sender's memory
// (the info to fill, the allocation function the bridge allocates pixel buffers with, the rows to
// write); whatever a pointer names stays the sender's. Records are little-endian with 64-bit pointers
// and are accepted only at exactly their size with version 1 (ReadBridgeRecord).
// Plain data and pure functions; any thread, though the host calls both sides on its main thread.
#pragma once

#include "image/pixel_format.h"
#include "platform/host_interface.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---- Command descriptor: 'Cmd ' = enumerated 'TCmd' command, the record under the command's own key
constexpr HostKey kBridgeCommandKey = HostCode("Cmd ");
constexpr HostKey kBridgeCommandType = HostCode("TCmd");
constexpr HostKey kBridgeDocumentInfo = HostCode("Pgdo");  // BridgeDocInfoRequest
constexpr HostKey kBridgeLayerInfo = HostCode("Pgla");     // BridgeLayerInfoRequest
constexpr HostKey kBridgeReadPixels = HostCode("Prim");    // BridgeReadRequest
constexpr HostKey kBridgeWritePixels = HostCode("Pwim");   // BridgeWriteRequest

// ---- Reply descriptor: 'Rslt' = enumerated 'TRsl' status, and the updated read or write record -----
constexpr HostKey kBridgeResultKey = HostCode("Rslt");
constexpr HostKey kBridgeResultType = HostCode("TRsl");
constexpr HostKey kBridgeStatusOK = HostCode("OK  ");         // carried out
constexpr HostKey kBridgeStatusNoCommand = HostCode("NoCd");  // no 'Cmd ' key
constexpr HostKey kBridgeStatusUnknown = HostCode("Unkn");    // none of the four commands
constexpr HostKey kBridgeStatusBad = HostCode("Bad ");        // record refused, or the host refused the pixels

constexpr int32_t kBridgeRecordVersion = 1;

// The sender's allocator: the bridge allocates pixel buffers with it and the sender frees them.
// Null on failure.
using BridgeAllocateFunction = void* (*)(uint32_t size);

// What the bridge tells about the merged document or the filter's layer.
struct BridgeImageInfo {
    int32_t width;
    int32_t height;
    PixelFormat format;
    int32_t horizontalResolution;  // 16.16 fixed, pixels per inch
    int32_t verticalResolution;
    int32_t bitsPerChannel;        // the host document's: 8, 16 or 32
};

struct BridgeDocInfoRequest {
    int32_t version;
    int32_t padding;
    BridgeImageInfo* info;  // null asks for nothing
    int32_t* wholeSize;     // two values, width then height; may be null
    void* reserved;         // the sender points it at 8 spare bytes; the bridge leaves it alone
};

struct BridgeLayerInfoRequest {
    int32_t version;
    int32_t padding;
    BridgeImageInfo* info;
};

struct BridgeReadRequest {
    int32_t version;
    int32_t padding;
    BridgeAllocateFunction allocate;
    int32_t top, left, bottom, right;  // document pixels, bottom and right exclusive
    int16_t firstPlane, lastPlane;     // sent as -1; the bridge answers the planes it read
    int32_t padding2;
    uint8_t* buffer;                   // out: allocated with `allocate`
    int32_t rowBytes;                  // out
    uint8_t wholeDocument;             // 1 the merged document, 0 the filter's layer
    uint8_t padding3[3];
};

struct BridgeWriteRequest {
    int32_t version;
    int32_t top, left, bottom, right;
    int16_t firstPlane, lastPlane;
    const uint8_t* rows;  // top row first
    int32_t rowBytes;
    PixelFormat format;   // sent empty; the bridge does not read it
};

// The layouts both bundles must agree on, byte for byte.
static_assert(sizeof(BridgeImageInfo) == 32 && offsetof(BridgeImageInfo, format) == 8 &&
                  offsetof(BridgeImageInfo, horizontalResolution) == 20 && offsetof(BridgeImageInfo, bitsPerChannel) == 28,
              "BridgeImageInfo layout");
static_assert(sizeof(BridgeDocInfoRequest) == 32 && offsetof(BridgeDocInfoRequest, info) == 8 &&
                  offsetof(BridgeDocInfoRequest, wholeSize) == 16 && offsetof(BridgeDocInfoRequest, reserved) == 24,
              "BridgeDocInfoRequest layout");
static_assert(sizeof(BridgeLayerInfoRequest) == 16 && offsetof(BridgeLayerInfoRequest, info) == 8,
              "BridgeLayerInfoRequest layout");
static_assert(sizeof(BridgeReadRequest) == 56 && offsetof(BridgeReadRequest, allocate) == 8 &&
                  offsetof(BridgeReadRequest, top) == 16 && offsetof(BridgeReadRequest, right) == 28 &&
                  offsetof(BridgeReadRequest, firstPlane) == 32 && offsetof(BridgeReadRequest, lastPlane) == 34 &&
                  offsetof(BridgeReadRequest, buffer) == 40 && offsetof(BridgeReadRequest, rowBytes) == 48 &&
                  offsetof(BridgeReadRequest, wholeDocument) == 52,
              "BridgeReadRequest layout");
static_assert(sizeof(BridgeWriteRequest) == 48 && offsetof(BridgeWriteRequest, top) == 4 &&
                  offsetof(BridgeWriteRequest, firstPlane) == 20 && offsetof(BridgeWriteRequest, rows) == 24 &&
                  offsetof(BridgeWriteRequest, rowBytes) == 32 && offsetof(BridgeWriteRequest, format) == 36,
              "BridgeWriteRequest layout");

// Reads the record under `key` into `record` (`size` bytes). True only when the key is present, its
// data is exactly `size` bytes and its first word is version 1; otherwise `record` is left as it was,
// so a refused reply never leaves half a record or a stale pointer behind.
inline bool ReadBridgeRecord(const HostDescriptorSuite& suite, HostDescriptor descriptor, HostKey key,
                             void* record, int32_t size)
{
    uint8_t has = 0;
    if (!descriptor || !record || size < int32_t(sizeof(int32_t)) || size > 64 ||
        suite.HasKey(descriptor, key, &has) != kHostNoError || !has)
        return false;
    int32_t length = 0;
    if (suite.GetDataLength(descriptor, key, &length) != kHostNoError || length != size)
        return false;
    // Read beside the record first: what the host hands back is not trusted until it has been checked.
    alignas(8) uint8_t copy[64];
    if (suite.GetData(descriptor, key, copy) != kHostNoError)
        return false;
    int32_t version = 0;
    std::memcpy(&version, copy, sizeof version);
    if (version != kBridgeRecordVersion)
        return false;
    std::memcpy(record, copy, size_t(size));
    return true;
}

template <typename Record>
bool ReadBridgeRecord(const HostDescriptorSuite& suite, HostDescriptor descriptor, HostKey key, Record& record)
{
    static_assert(sizeof(Record) <= 64, "bridge records are at most 64 bytes");
    return ReadBridgeRecord(suite, descriptor, key, &record, int32_t(sizeof(Record)));
}
