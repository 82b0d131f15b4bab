/*
 * Serves byte counts of any size from the window, touching the file only when the window is used
 * up, so m_position never passes m_fill.
 */
#include "image/codecs/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "foundation/byte_streams.h"

bool ReadAhead::Refill()
{
    m_position = 0;
    m_fill = m_file ? m_file->Read(m_window, kWindowSize) : 0;
    return m_fill > 0;
}

bool ReadAhead::Read(void* buffer, uint32_t count)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        if (m_position == m_fill && !Refill())
            return false;
        const uint32_t take = std::min(count, m_fill - m_position);
        std::memcpy(out, m_window + m_position, take);
        m_position += take;
        out += take;
        count -= take;
    }
    return true;
}

bool ReadAhead::Skip(uint32_t count)
{
    // Skipped bytes are still read from the file, window by window; a count of zero succeeds
    // without a read.
    while (count > 0) {
        if (m_position == m_fill && !Refill())
            return false;
        const uint32_t take = std::min(count, m_fill - m_position);
        m_position += take;
        count -= take;
    }
    return true;
}
