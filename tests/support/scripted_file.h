// A memory stream that misbehaves on cue, to drive callers through their error paths: reads that stop
// at an offset or after a number of bytes in all, writes that stop at an offset (a full disk) or fail
// outright, a control word another thread would set, and a log of the calls that outlives the stream.
// Test code only; one thread per stream. Made with New, released with IxaFile::Close like any stream;
// the log, when given, is the caller's. It is never mapped (Map gives null, as for a disk file too
// large to map) and has no name. Unscripted, it reads and writes like a memory stream.
#pragma once

#include "foundation/byte_streams.h"

#include <cstdint>
#include <string>

namespace testsupport {

class ScriptedFile : public IxaFile {
public:
    // What a failed read or write looks like when its error code is taken as an unsigned count.
    static constexpr uint32_t kFailedCount = 0xFFFFFFFFu;

    // The calls the stream saw; kept by the caller, since a stream is often closed by its user.
    struct Log {
        int reads = 0;
        int writes = 0;
        int seeks = 0;
        bool closed = false;
    };

    // A stream over `bytes`, standing at 0.
    static ScriptedFile* New(std::string bytes = std::string(), int openMode = kModeReadWrite);

    // The script. Each returns the stream, so that it can be set up where it is made.
    // No read delivers a byte at or past `offset`: one that starts there returns kFailedCount, one
    // that reaches it comes short.
    ScriptedFile* FailReadsAt(int64_t offset);
    // Reads deliver `bytes` in all over the stream's life, wherever it stands; then they come short,
    // and at last deliver 0.
    ScriptedFile* LimitReadsTo(int64_t bytes);
    // No write takes a byte at or past `offset`: the count comes short, 0 once there. Can be moved
    // while the stream is in use, as when the user frees space on the disk.
    ScriptedFile* LimitWritesTo(int64_t offset);
    // Every write returns kFailedCount and changes nothing.
    ScriptedFile* FailWrites();
    // Every read that delivers sets *word to -1, as another thread cancelling the work under way.
    ScriptedFile* CancelOnRead(int32_t* word);
    ScriptedFile* LogTo(Log* log);

    // What the stream holds now.
    const std::string& Bytes() const { return m_bytes; }

    IxaFile* GetBuffered() override { return this; }
    uint32_t Read(void* buffer, uint32_t n) override;
    uint32_t Write(const void* buffer, uint32_t n) override;
    int64_t Tell() override { return m_position; }
    int64_t Length() override { return int64_t(m_bytes.size()); }
    // Clamped to [0, length].
    int64_t Seek(int64_t offset, int origin) override;

protected:
    void DoClose() override;
    void* DoMap(int) override { return nullptr; }
    void DoUnmap() override {}
    wxString DoGetName() override;

private:
    ScriptedFile(std::string bytes, int openMode);

    std::string m_bytes;
    int64_t m_position = 0;
    int64_t m_failReadsAt = INT64_MAX;
    int64_t m_readBudget = INT64_MAX;
    int64_t m_writeLimit = INT64_MAX;
    bool m_failWrites = false;
    int32_t* m_cancelOnRead = nullptr;
    Log* m_log = nullptr;
};

}  // namespace testsupport
