/*
 * Forwards the toolkit's stream calls to a borrowed IxaFile; with a null file, reads report the
 * end and lengths and positions are wxInvalidOffset. Reading and seeking share m_readFailed: a
 * short read sets it, and further reads return 0 without touching the file until a seek clears it.
 */
#include "image/codecs/ixa_file_input_stream.h"

#include <cstdint>

#include "foundation/byte_streams.h"

qmInputStreamIxaFile::qmInputStreamIxaFile(IxaFile* file) : m_file(file) {}

wxFileOffset qmInputStreamIxaFile::GetLength() const
{
    return m_file ? wxFileOffset(m_file->Length()) : wxInvalidOffset;
}

size_t qmInputStreamIxaFile::OnSysRead(void* buffer, size_t size)
{
    if (!m_file || m_readFailed) {
        m_lasterror = wxSTREAM_EOF;
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t total = 0;
    // A request of 2^32 + 9 bytes takes two reads, of 2^32 - 1 and 10 bytes.
    while (total < size) {
        // One IxaFile read moves at most 2^32 - 1 bytes.
        const size_t piece = size - total > UINT32_MAX ? size_t(UINT32_MAX) : size - total;
        const uint32_t got = m_file->Read(out + total, uint32_t(piece));
        total += got;
        if (got < piece)
            break;
    }
    if (total == size)
        return size;
    // Bytes copied before the cut count as undelivered: asked for 10 with 7 left, the result is 0.
    m_readFailed = true;
    if (m_file->Eof()) {
        m_lasterror = wxSTREAM_EOF;
    } else {
        m_lasterror = wxSTREAM_READ_ERROR;
        m_readError = true;
    }
    return 0;
}

wxFileOffset qmInputStreamIxaFile::OnSysSeek(wxFileOffset offset, wxSeekMode mode)
{
    if (!m_file)
        return wxInvalidOffset;
    int origin;
    switch (mode) {
        case wxFromStart: origin = IxaFile::kSeekStart; break;
        case wxFromCurrent: origin = IxaFile::kSeekCurrent; break;
        case wxFromEnd: origin = IxaFile::kSeekEnd; break;
        default: return wxInvalidOffset;
    }
    // m_readError stays set, so HadReadError still tells of a failure that a seek got past.
    m_readFailed = false;
    return wxFileOffset(m_file->Seek(int64_t(offset), origin));
}

wxFileOffset qmInputStreamIxaFile::OnSysTell() const
{
    return m_file ? wxFileOffset(m_file->Tell()) : wxInvalidOffset;
}
