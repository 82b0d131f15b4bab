/*
 * Holds the stream in one string with one position that Read, Write and Seek share, and cuts each
 * transfer to the tightest scripted limit. The setters only store a value, so their order does not
 * matter; a limit left at INT64_MAX has no effect.
 */
#include "support/scripted_file.h"

#include <algorithm>
#include <cstring>

#include <wx/string.h>

namespace testsupport {

ScriptedFile* ScriptedFile::New(std::string bytes, int openMode)
{
    return new ScriptedFile(std::move(bytes), openMode);
}

ScriptedFile::ScriptedFile(std::string bytes, int openMode) : IxaFile(openMode), m_bytes(std::move(bytes)) {}

ScriptedFile* ScriptedFile::FailReadsAt(int64_t offset)
{
    m_failReadsAt = offset;
    return this;
}

ScriptedFile* ScriptedFile::LimitReadsTo(int64_t bytes)
{
    m_readBudget = bytes;
    return this;
}

ScriptedFile* ScriptedFile::LimitWritesTo(int64_t offset)
{
    m_writeLimit = offset;
    return this;
}

ScriptedFile* ScriptedFile::FailWrites()
{
    m_failWrites = true;
    return this;
}

ScriptedFile* ScriptedFile::CancelOnRead(int32_t* word)
{
    m_cancelOnRead = word;
    return this;
}

ScriptedFile* ScriptedFile::LogTo(Log* log)
{
    m_log = log;
    return this;
}

uint32_t ScriptedFile::Read(void* buffer, uint32_t n)
{
    if (m_log)
        ++m_log->reads;
    if (m_position >= m_failReadsAt)
        return kFailedCount;
    // With 10 bytes, position 4, n 8 and failure at 7, this is min(8, 6, 3, budget) = 3; the next
    // read starts at 7 and fails.
    const int64_t count = std::max<int64_t>(
        0, std::min<int64_t>({int64_t(n), Length() - m_position, m_failReadsAt - m_position, m_readBudget}));
    std::memcpy(buffer, m_bytes.data() + m_position, size_t(count));
    m_position += count;
    m_readBudget -= count;
    if (m_cancelOnRead)
        *m_cancelOnRead = -1;
    return uint32_t(count);
}

uint32_t ScriptedFile::Write(const void* buffer, uint32_t n)
{
    if (m_log)
        ++m_log->writes;
    if (m_failWrites)
        return kFailedCount;
    // The limit may have been moved below the position; the floor of 0 then makes the write take
    // nothing.
    const int64_t count = std::max<int64_t>(0, std::min<int64_t>(n, m_writeLimit - m_position));
    if (m_position + count > Length())
        m_bytes.resize(size_t(m_position + count));
    // Seek clamps to the length, so the index is at most size(), which std::string allows even
    // when count is 0.
    std::memcpy(&m_bytes[size_t(m_position)], buffer, size_t(count));
    m_position += count;
    return uint32_t(count);
}

int64_t ScriptedFile::Seek(int64_t offset, int origin)
{
    if (m_log)
        ++m_log->seeks;
    const int64_t base = origin == kSeekEnd ? Length() : origin == kSeekCurrent ? m_position : 0;
    m_position = std::clamp<int64_t>(base + offset, 0, Length());
    return m_position;
}

void ScriptedFile::DoClose()
{
    // Logged before the delete, after which no member may be touched.
    if (m_log)
        m_log->closed = true;
    delete this;
}

wxString ScriptedFile::DoGetName()
{
    return wxString();
}

}  // namespace testsupport
