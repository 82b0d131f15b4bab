// The host document as one more image format, "plugin": a job whose input or output is "plugin" reads
// from or writes into the host. In an automation run the pixels travel through the pixel-bridge
// plug-in in bands of rows; in an export run they come from the host's export record.
// The decoder and encoder run on a job's worker thread; every host call is made on the main thread
// (RunFuncOnMainThread, waiting, user input blocked). The bridge state below is process-wide and used
// by one job at a time without a lock. A failed host call fails the row call (false), never throws.
// Opening a host image to read its rows sets the engine's FloatSampleScale to 1 (reading only its
// description or metadata leaves it); reading a 32-bit layer of a job that is not the whole document
// sets it to 1 / the layer's sample range, measured before its first row.
#pragma once

#include "bridge/bridge_protocol.h"
#include "foundation/geometry.h"
#include "image/codec.h"

#include <cstddef>
#include <cstdint>

// Document pixels: bottom and right exclusive; planes -1 let the bridge decide.
struct BridgeBandRequest {
    int32_t top = -1;
    int32_t left = 0;
    int32_t bottom = -1;
    int32_t right = 0;
    int16_t firstPlane = -1;
    int16_t lastPlane = -1;
};
static_assert(sizeof(BridgeBandRequest) == 20, "a band request is 20 bytes");

// What the sender keeps between bridge commands.
struct HostBridgeState {
    IxaPoint wholeSize{};        // filled by the document-information command
    BridgeReadRequest lastRead{};  // the last accepted 'Prim' reply
    BridgeWriteRequest write{};    // the prepared 'Pwim' record
    const BridgeBandRequest* pendingBand = nullptr;
    bool floatData = false;        // 32-bit host samples carried in 16-bit rows
    double floatMinimum = 0;
    double floatRange = 1;
    double floatInverseRange = 1;
};
HostBridgeState& GetHostBridgeState();
// Back to the state at load: no reply, no band, the unit float range.
void ResetHostBridgeState();

class PsPluginCodec : public FormatCodec {
public:
    static FormatCodec* Create();
    bool IsInternal() const override { return true; }
    string GetName() const override;
    FormatDecoder* CreateDecoder() const override;
    FormatEncoder* CreateEncoder() const override;
    string GetExtension() const override;
};

class PsPluginDecoder : public FormatDecoder {
public:
    PsPluginDecoder() = default;
    ~PsPluginDecoder() override;

    void Close(bool closeFile) override;
    bool IsBottomUp() const override { return true; }
    bool Open(int flags) override;
    bool BeginDecoding() override { return true; }
    bool ReadRows(int index, PixelRow& row) override;

private:
    bool OpenAutomation(int flags);
    bool OpenExport(int flags);
    bool HoldsRow(int32_t documentRow) const;
    bool FetchBand(int index);
    void FreeBand();
    bool MeasureFloatRange();

    BridgeBandRequest m_band;
    int32_t m_rowsPerBand = 0;
    uint8_t* m_buffer = nullptr;  // owned in automation runs, the host's in export runs
    int32_t m_bandFirstRow = 0;
    int32_t m_bandRows = 0;
    int32_t m_bandRowBytes = 0;
    bool m_floatMeasured = false;
    bool m_export = false;
    int32_t m_exportPlanes = 0;
};

class PsPluginEncoder : public FormatEncoder {
public:
    PsPluginEncoder() = default;
    ~PsPluginEncoder() override;

    void Close(bool closeFile) override {}
    bool IsBottomUp() const override { return false; }
    int GetAcceptedFormatCount() const override { return 1; }
    const PixelFormat* GetAcceptedFormats() const override;
    bool Begin() override;
    bool WriteRows(const PixelRow& row) override;

private:
    bool FlushBand();

    BridgeBandRequest m_band;
    int32_t m_rowsPerBand = 0;
    uint8_t* m_buffer = nullptr;  // MemAlloc, kept from band to band
    size_t m_bufferBytes = 0;
    bool m_bandHeld = false;      // rows of m_band wait in the buffer
    int32_t m_bandFirstRow = 0;
    int32_t m_bandRowBytes = 0;
};

// The sender's allocator whose address travels in the read request: the bridge allocates the pixel
// buffer with it and this bundle frees it with MemFree.
void* AllocateBridgeBuffer(uint32_t size);

// Stores the band as the pending request and reads it on the main thread; false when the play failed
// (the last read reply then holds no buffer).
bool FetchHostPixels(const BridgeBandRequest& band);

// The bytes one bridge call may carry in an automation run (48 MiB); tests make it small to get
// several bands out of a small layer. 0 restores the default.
void SetBridgeBandBytes(size_t bytes);
size_t GetBridgeBandBytes();
