// A configurable stand-in format for the codec framework tests: its files are a 4-byte magic followed
// by width, height, pixel format id and the row at which reading fails (int32 each, -1: never), so
// hostile headers are just files. Its encoder writes the raw rows and counts every call.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/byte_streams.h"
#include "image/codec.h"
#include "image/codec_hooks.h"
#include "image/codec_registry.h"

namespace fake {

// What the codec's objects did, for the tests to read back.
struct Calls {
    int opens = 0;
    int begins = 0;
    int finishes = 0;
    int closes = 0;
    int closesAfterFailure = 0;
    int rowsWritten = 0;
    std::vector<int> openFlags;
};

struct Config {
    std::string name = "Fake";
    std::string extensions = "fak";
    bool internal = false;
    bool canRead = true;
    bool canWrite = true;
    std::string magic = "FAKE";
    bool warnOnOpen = false;            // Open raises a warning before succeeding
    std::vector<PixelFormat> accepted = {PixelFormat(20), PixelFormat(22)};
    bool anySize = true;
    bool beginResult = true;
    int failWriteAt = -1;               // WriteRows fails at this row
    bool finishResult = true;
    Calls* calls = nullptr;             // optional
};

struct Header {
    int32_t width, height, formatId, failRowAt;
};

// Pixel value of byte i of row y, so delivered rows can be checked.
inline uint8_t PatternByte(int y, int64_t i)
{
    return uint8_t(y * 31 + i * 7 + 1);
}

inline std::string MakeFile(const std::string& magic, int32_t width, int32_t height, int32_t formatId,
                            int32_t failRowAt = -1)
{
    Header header{width, height, formatId, failRowAt};
    std::string bytes = magic;
    bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
    return bytes;
}

class Decoder : public FormatDecoder {
public:
    explicit Decoder(const Config& config) : m_config(config) {}

    bool Open(int flags) override
    {
        if (m_config.calls) {
            ++m_config.calls->opens;
            m_config.calls->openFlags.push_back(flags);
        }
        char magic[4] = {};
        if (m_file->Read(magic, 4) != 4 || std::memcmp(magic, m_config.magic.data(), 4) != 0)
            return ReportError(kCodecError, "Unknown header");
        if (m_file->Read(&m_header, sizeof m_header) != sizeof m_header)
            return ReportError(kCodecError, "File truncated");
        if (m_config.warnOnOpen)
            ReportError(kCodecWarning, "Fake warning");
        if (flags >= kOpenInfo) {
            SetImageInfo(m_header.width, m_header.height, PixelFormat(m_header.formatId));
            SetResolution(UnitPixelsPerCm, UnitNone, 118.0, 118.0);
            // Paletted files carry a gray ramp with alpha 0x80.
            if (Palette* palette = GetImageInfo()->GetPalette()) {
                for (uint32_t i = 0; i < palette->GetCount(); ++i)
                    palette->GetArgb()[i] = 0x80000000u | i * 0x010101u;
            }
        }
        return true;
    }

    bool ReadRows(int index, PixelRow& row) override
    {
        if (index == m_header.failRowAt)
            return ReportError(kCodecError, "File truncated");
        uint8_t* data = row.GetData();
        for (int64_t i = 0; i < row.GetByteCount(); ++i)
            data[i] = PatternByte(index, i);
        return true;
    }

    void Close(bool closeFile) override
    {
        if (m_config.calls)
            ++m_config.calls->closes;
    }

private:
    const Config& m_config;
    Header m_header{};
};

class Encoder : public FormatEncoder {
public:
    explicit Encoder(const Config& config) : m_config(config) {}

    int GetAcceptedFormatCount() const override { return int(m_config.accepted.size()); }
    const PixelFormat* GetAcceptedFormats() const override { return m_config.accepted.data(); }
    bool AcceptsAnySize() const override { return m_config.anySize; }
    bool Begin() override
    {
        if (m_config.calls)
            ++m_config.calls->begins;
        if (!m_config.beginResult)
            return ReportError(kCodecError, "File write error");
        return WriteBytes("HEAD", 4) || ReportError(kCodecError, "File write error");
    }
    bool Finish(bool closeFile) override
    {
        if (m_config.calls)
            ++m_config.calls->finishes;
        return m_config.finishResult || ReportError(kCodecError, "File write error");
    }
    bool WriteRows(const PixelRow& row) override
    {
        if (GetRowIndex() == m_config.failWriteAt)
            return ReportError(kCodecError, "File write error");
        if (m_config.calls)
            ++m_config.calls->rowsWritten;
        return WriteBytes(row.GetData(), uint32_t(row.GetByteCount())) || ReportError(kCodecError, "File write error");
    }
    void Close(bool closeFile) override
    {
        if (!m_config.calls)
            return;
        ++m_config.calls->closes;
        if (HasFailed())
            ++m_config.calls->closesAfterFailure;
    }

private:
    const Config& m_config;
};

// The codec keeps a pointer to its configuration, which must outlive it.
class Codec : public FormatCodec {
public:
    explicit Codec(const Config& config) : m_config(config) {}

    bool IsInternal() const override { return m_config.internal; }
    string GetName() const override { return m_config.name.c_str(); }
    FormatDecoder* CreateDecoder() const override { return m_config.canRead ? new Decoder(m_config) : nullptr; }
    FormatEncoder* CreateEncoder() const override { return m_config.canWrite ? new Encoder(m_config) : nullptr; }
    string GetExtension() const override { return m_config.extensions.c_str(); }

private:
    const Config& m_config;
};

// A memory stream over a copy of the bytes, closed with the object.
class MemoryInput {
public:
    explicit MemoryInput(const std::string& bytes) : m_file(MemFile::New())
    {
        m_file->Write(bytes.data(), uint32_t(bytes.size()));
        m_file->Seek(0, IxaFile::kSeekStart);
    }
    ~MemoryInput() { m_file->Close(); }
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;
    MemFile* get() const { return m_file; }

private:
    MemFile* m_file;
};

// Collects what reaches the codec hooks, and puts the hooks back as they were on destruction.
class HookRecorder {
public:
    HookRecorder()
        : m_error(CodecErrorHandler.load()), m_warning(CodecWarningHandler.load()), m_retry(CodecWriteRetryHandler.load())
    {
        Errors().clear();
        Warnings().clear();
        CodecErrorHandler = [](const char* text) { Errors().push_back(text); };
        CodecWarningHandler = [](const char* text) { Warnings().push_back(text); };
    }
    ~HookRecorder()
    {
        CodecErrorHandler = m_error;
        CodecWarningHandler = m_warning;
        CodecWriteRetryHandler = m_retry;
    }
    HookRecorder(const HookRecorder&) = delete;
    HookRecorder& operator=(const HookRecorder&) = delete;

    static std::vector<std::string>& Errors()
    {
        static std::vector<std::string> errors;
        return errors;
    }
    static std::vector<std::string>& Warnings()
    {
        static std::vector<std::string> warnings;
        return warnings;
    }

private:
    CodecMessageHook m_error;
    CodecMessageHook m_warning;
    CodecRetryHook m_retry;
};

// Empties the registry before and after a test.
class ScopedRegistry {
public:
    ScopedRegistry() { UnregisterCodecs(); }
    ~ScopedRegistry() { UnregisterCodecs(); }
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;
    void Add(const Config& config) { CodecRegistry.Add(new Codec(config)); }
};

}  // namespace fake
