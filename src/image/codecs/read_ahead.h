// A small read-ahead window over a borrowed IxaFile, for decoders that take compressed pixel data a
// byte or a packet at a time (run-length codes) from a stream that may go to the disk on every read.
// One thread per object; the file stays the caller's and is never closed or handed over here. The
// window reads ahead of what was consumed, so the file position afterwards is unspecified: callers
// seek before they read the file directly again.
// Failure is a false result: the file ended (or stopped delivering) before the bytes asked for.
#pragma once

#include <cstdint>

class IxaFile;

class ReadAhead {
public:
    static constexpr uint32_t kWindowSize = 16384;

    explicit ReadAhead(IxaFile* file) : m_file(file) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool ReadByte(uint8_t& value)
    {
        if (m_position == m_fill && !Refill())
            return false;
        value = m_window[m_position++];
        return true;
    }
    // True when all count bytes arrived.
    bool Read(void* buffer, uint32_t count);
    // True when count bytes could be passed over.
    bool Skip(uint32_t count);

private:
    bool Refill();

    IxaFile* m_file;
    uint32_t m_position = 0;
    uint32_t m_fill = 0;
    uint8_t m_window[kWindowSize];
};
