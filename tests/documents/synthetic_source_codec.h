// A codec for the opening tests: a tiny file (magic, width, height, pixel format id, failing row)
// stands for an image of any size whose rows are made up on the fly, so huge and slow sources can be
// tried without large files. Test code only; one decoder per thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/byte_streams.h"
#include "image/codec.h"
#include "image/pixel_row.h"

namespace testsupport {

inline const char kSyntheticMagic[8] = {'M', 'G', 'S', 'Y', 'N', 'T', 'H', '1'};

// Called before each row is decoded (row index); set by a test, cleared by it.
inline std::function<void(int)> g_syntheticRowHook;

inline std::string SyntheticSourceBytes(int32_t width, int32_t height, int32_t formatId, int32_t failAtRow = -1)
{
    std::string bytes(kSyntheticMagic, 8);
    for (int32_t value : {width, height, formatId, failAtRow})
        bytes.append(reinterpret_cast<const char*>(&value), 4);
    return bytes;
}

class SyntheticSourceDecoder : public FormatDecoder {
public:
    bool Open(int flags) override
    {
        char magic[8] = {};
        int32_t fields[4] = {};
        if (m_file->Read(magic, 8) != 8 || std::memcmp(magic, kSyntheticMagic, 8) != 0)
            return false;
        if (m_file->Read(fields, sizeof fields) != sizeof fields)
            return false;
        m_failAtRow = fields[3];
        if (flags != kOpenProbe)
            SetImageInfo(fields[0], fields[1], PixelFormat(fields[2]));
        return true;
    }
    bool ReadRows(int index, PixelRow& row) override
    {
        if (g_syntheticRowHook)
            g_syntheticRowHook(index);
        if (index == m_failAtRow)
            return ReportError(-2, "damaged row");
        uint8_t* data = row.GetData();
        for (int64_t i = 0; i < row.GetByteCount(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + index * 13);
        return true;
    }

private:
    int32_t m_failAtRow = -1;
};

class SyntheticSourceCodec : public FormatCodec {
public:
    explicit SyntheticSourceCodec(bool internal, const char* extension) : m_internal(internal), m_extension(extension) {}
    bool IsInternal() const override { return m_internal; }
    string GetName() const override { return "Synthetic source"; }
    string GetExtension() const override { return m_extension; }
    FormatDecoder* CreateDecoder() const override { return new SyntheticSourceDecoder(); }

private:
    bool m_internal;
    const char* m_extension;
};

inline FormatCodec* MakeSyntheticSourceCodec()
{
    return new SyntheticSourceCodec(false, "mgsynth");
}

// Stands where the host image's codec would: found by its extension only, never by probing.
inline FormatCodec* MakeSyntheticHostCodec()
{
    return new SyntheticSourceCodec(true, "plugin");
}

}  // namespace testsupport
