/*
 * Implements the stream helpers and two concrete streams. The typed, text and line helpers of the
 * base class reach the data only through the virtual Read, Write, Seek, Tell and Length, so they
 * work on streams of other kinds too. The text readers fetch chunks ahead and then seek back to
 * the first byte they did not use, which needs a stream that can seek. The buffered stream keeps
 * its own position apart from the inner stream's and moves the inner one only to fetch, write or
 * map. Close deletes the object, so nothing may use a stream after it.
 */
#include "foundation/byte_streams.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include <wx/string.h>

#include "foundation/memory.h"
#include "foundation/text_list.h"

namespace {

// Streams of other kinds (and older code paths) may report a failed transfer as -1; anything that
// is not a count within the request is treated as nothing transferred, so it can never be taken for
// a huge fill or an advance past the data.
uint32_t SaneCount(uint32_t got, uint32_t asked)
{
    // The second test counts only when asked is itself 2^32 - 1: there a reported -1 is not
    // greater than the request.
    return (got > asked || got == std::numeric_limits<uint32_t>::max()) ? 0 : got;
}

// Hostile offsets must not wrap around a signed addition.
int64_t AddSaturated(int64_t a, int64_t b)
{
    int64_t sum;
    // A sum can overflow only when both terms have the same sign, so the sign of b alone tells
    // which limit was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

int64_t Clamp(int64_t value, int64_t low, int64_t high)
{
    return value < low ? low : (value > high ? high : value);
}

// Bytes that ReadLine and ReadCString fetch at a time into a stack buffer; a longer text takes
// several rounds.
constexpr uint32_t kLineChunk = 512;
// The longest text a `string` can be built from by count; a longer line ends there and the rest
// comes back as the next line.
constexpr size_t kMaxLineLength = static_cast<size_t>(string::kUpToNul) - 1;

string MakeString(const std::string& bytes)
{
    return bytes.empty() ? string() : string(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Writes a block of any size in pieces a single Write can carry; returns the bytes written.
int64_t WriteAll(IxaFile* file, const char* data, int64_t n)
{
    int64_t done = 0;
    while (done < n) {
        // A piece is at most 2^30 bytes, so it fits the 32-bit count of Write: 2.5 GiB goes out as
        // 1 + 1 + 0.5 GiB. A short piece ends the loop, and the bytes written up to there are
        // reported.
        const uint32_t piece = static_cast<uint32_t>(std::min<int64_t>(n - done, INT64_C(1) << 30));
        const uint32_t got = SaneCount(file->Write(data + done, piece), piece);
        done += got;
        if (got < piece)
            break;
    }
    return done;
}

}  // namespace

// ---- IxaFile ---------------------------------------------------------------------------------------

IxaFile::~IxaFile() = default;

bool IxaFile::Eof()
{
    return Tell() >= Length();
}

bool IxaFile::Truncate()
{
    return false;
}

void IxaFile::Close()
{
    // The mapping goes whatever its count, and before DoClose, because DoClose deletes the object
    // and its members are gone afterwards.
    if (m_mapped) {
        m_mapCount = 0;
        DoUnmap();
        m_mapped = nullptr;
    }
    DoClose();
}

void IxaFile::ClosePtr(IxaFile*& file)
{
    if (file)
        file->Close();
    file = nullptr;
}

void* IxaFile::Map(int access)
{
    // Only the call that creates the mapping passes its access on; while one is outstanding, later
    // calls get the same block whatever access they ask for.
    if (m_mapCount > 0)
        ++m_mapCount;
    else if ((m_mapped = DoMap(access)) != nullptr)
        m_mapCount = 1;
    return m_mapped;
}

int IxaFile::Unmap()
{
    // Without this test an Unmap after a failed Map would take the count below zero.
    if (m_mapCount == 0)
        return 0;
    if (--m_mapCount == 0) {
        DoUnmap();
        m_mapped = nullptr;
    }
    return m_mapCount;
}

wxString IxaFile::GetName()
{
    return DoGetName();
}

bool IxaFile::SeekChecked(int64_t offset, int origin)
{
    // The base must be read before Seek moves the position. The target is not clamped, so a stream
    // that clamps gives false: at position 90 of 100, an offset of 20 from the current position
    // asks for 110, but a MemFile ends up at 100.
    int64_t base = 0;
    if (origin == kSeekCurrent)
        base = Tell();
    else if (origin == kSeekEnd)
        base = Length();
    const int64_t target = AddSaturated(base, offset);
    return Seek(offset, origin) == target;
}

// A partly filled value is dropped and gives 0, yet the position has moved past the bytes that
// were delivered. ReadU64 and ReadDouble work the same way.
uint32_t IxaFile::ReadU32()
{
    uint32_t value = 0;
    return SaneCount(Read(&value, sizeof value), sizeof value) == sizeof value ? value : 0;
}

uint64_t IxaFile::ReadU64()
{
    uint64_t value = 0;
    return SaneCount(Read(&value, sizeof value), sizeof value) == sizeof value ? value : 0;
}

double IxaFile::ReadDouble()
{
    double value = 0.0;
    return SaneCount(Read(&value, sizeof value), sizeof value) == sizeof value ? value : 0.0;
}

bool IxaFile::WriteByte(uint8_t value)
{
    return Write(&value, 1) == 1;
}

bool IxaFile::WriteU32(uint32_t value)
{
    return Write(&value, sizeof value) == sizeof value;
}

bool IxaFile::WriteU64(uint64_t value)
{
    return Write(&value, sizeof value) == sizeof value;
}

bool IxaFile::WriteDouble(double value)
{
    return Write(&value, sizeof value) == sizeof value;
}

// Collects chunks until a line end turns up while consumed counts the bytes that belong to this
// line, its end included. The stream itself may stand further on until the final Seek.
string IxaFile::ReadLine()
{
    const int64_t start = Tell();
    const int64_t length = Length();
    if (start >= length)
        return string();

    std::string line;
    int64_t consumed = 0;
    char chunk[kLineChunk];
    bool ended = false;
    while (!ended && start + consumed < length) {
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kLineChunk, length - start - consumed));
        const uint32_t got = SaneCount(Read(chunk, want), want);
        if (got == 0)
            break;
        uint32_t i = 0;
        while (i < got && chunk[i] != 0 && chunk[i] != '\n' && chunk[i] != '\r')
            ++i;
        // Cuts the line to exactly kMaxLineLength. No line end is consumed here, so the next call
        // goes on with the byte after the cut.
        if (line.size() + i > kMaxLineLength) {
            i = static_cast<uint32_t>(kMaxLineLength - line.size());
            line.append(chunk, i);
            consumed += i;
            break;
        }
        line.append(chunk, i);
        consumed += i;
        // No line end in this chunk, so the line goes on in the next one.
        if (i == got)
            continue;

        const char end = chunk[i];
        consumed += 1;
        ended = true;
        // A NUL has no partner. Two equal characters are two ends, so "\n\n" gives an empty line
        // in between, while "\r\n" and "\n\r" are one end each.
        if (end != 0 && start + consumed < length) {
            const char partner = end == '\n' ? '\r' : '\n';
            char next = 0;
            bool haveNext = true;
            // When the line end is the last byte of the chunk, its partner is still in the stream
            // and is fetched alone. If it turns out to be something else, it is not counted in
            // consumed and the Seek below gives it back.
            if (i + 1 < got)
                next = chunk[i + 1];
            else
                haveNext = SaneCount(Read(&next, 1), 1) == 1;
            if (haveNext && next == partner)
                consumed += 1;
        }
    }
    // Gives back what was read too far: for "ab\r\ncd" the chunk takes 6 bytes but only 4 are
    // consumed, so the stream is set to start + 4.
    Seek(start + consumed, kSeekStart);
    return MakeString(line);
}

// Works like ReadLine, but only a NUL ends the text; CR and LF stay in it.
string IxaFile::ReadCString()
{
    const int64_t start = Tell();
    const int64_t length = Length();
    if (start >= length)
        return string();

    std::string text;
    int64_t consumed = 0;
    char chunk[kLineChunk];
    while (start + consumed < length) {
        const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kLineChunk, length - start - consumed));
        const uint32_t got = SaneCount(Read(chunk, want), want);
        if (got == 0)
            break;
        uint32_t i = 0;
        while (i < got && chunk[i] != 0)
            ++i;
        if (text.size() + i > kMaxLineLength) {
            i = static_cast<uint32_t>(kMaxLineLength - text.size());
            text.append(chunk, i);
            consumed += i;
            break;
        }
        text.append(chunk, i);
        consumed += i;
        if (i < got) {
            consumed += 1;  // the NUL
            break;
        }
    }
    Seek(start + consumed, kSeekStart);
    return MakeString(text);
}

bool IxaFile::WriteCString(const char* text)
{
    // The count includes the NUL, so an empty text still writes one byte, and true means that the
    // NUL was written too.
    const int64_t n = StrLength(text) + 1;
    return WriteAll(this, text ? text : "", n) == n;
}

int64_t IxaFile::WriteText(const char* text, int terminator)
{
    // Indexed by the kTerm values, so the order must match that enum. The entry for kTermNul has a
    // count of 1 and writes the NUL that ends its empty literal.
    static const struct {
        const char* bytes;
        int64_t count;
    } kTerminators[] = {{"", 0}, {"", 1}, {"\r", 1}, {"\n", 1}, {"\r\n", 2}};

    const int64_t n = StrLength(text);
    int64_t written = n ? WriteAll(this, text, n) : 0;
    // The terminator follows only a completely written text; values outside the enum add nothing.
    if (written == n && terminator > 0 && terminator <= kTermCRLF)
        written += WriteAll(this, kTerminators[terminator].bytes, kTerminators[terminator].count);
    return written;
}

// Reads items until the limit or the end, then looks back at the last byte of the stream for the
// trailing empty item. That item comes on top of maxCount: "a\n" read with a limit of 1 and
// kLinesTrailingEmpty gives "a" and "".
int IxaFile::ReadLines(Strings& list, int maxCount, int flags)
{
    int added = 0;
    if (!Eof()) {
        while (maxCount < 0 || added < maxCount) {
            const int64_t before = Tell();
            const string item = (flags & kLinesNulTerminated) ? ReadCString() : ReadLine();
            // A stream that stops delivering before its stated end would otherwise yield empty lines
            // for ever.
            if (Tell() <= before)
                break;
            list.Add(item);
            ++added;
            if (Eof())
                break;
        }
    }
    // The empty line after a final line end belongs only to the end of the stream.
    if ((flags & kLinesTrailingEmpty) && Eof()) {
        // Steps back one byte to see how the stream ends, then restores the position so that the
        // caller still finds it at the end.
        const int64_t position = Tell();
        if (position > 0 && Seek(position - 1, kSeekStart) == position - 1) {
            char last = 1;
            const bool haveLast = SaneCount(Read(&last, 1), 1) == 1;
            Seek(position, kSeekStart);
            if (haveLast && (last == 0 || last == '\n' || last == '\r')) {
                list.Add("");
                ++added;
            }
        }
    }
    return added;
}

bool IxaFile::WriteLines(const Strings& list, int64_t first, int64_t count, int terminator, int lastToo)
{
    const int64_t total = list.Count();
    if (first < 0 || first >= total || count <= 0)
        return true;
    // Taking the minimum before adding keeps a huge count from overflowing: with 5 items, first 3
    // and count 10, the last index is 4.
    const int64_t last = first + std::min(count, total - first) - 1;
    for (int64_t i = first; i <= last; ++i)
        WriteText(list[i], (i == last && lastToo != 1) ? kTermNone : terminator);
    return true;
}

// ---- MemFile ---------------------------------------------------------------------------------------

MemFile* MemFile::New()
{
    return new (std::nothrow) MemFile(kModeCreated);
}

MemFile* MemFile::New(void* data, int64_t size)
{
    MemFile* file = new (std::nothrow) MemFile(kModeReadWrite);
    if (!file)
        return nullptr;
    // With no data or a size of 0 or less the stream starts empty. m_owned stays false, so the
    // destructor leaves the caller's block alone.
    if (data && size > 0) {
        file->m_data = static_cast<uint8_t*>(data);
        file->m_capacity = size;
        file->m_length = size;
    }
    return file;
}

MemFile::~MemFile()
{
    if (m_owned)
        MemFree(m_data);
}

void MemFile::DoClose()
{
    delete this;
}

wxString MemFile::DoGetName()
{
    return wxString();
}

uint32_t MemFile::Read(void* buffer, uint32_t n)
{
    const int64_t available = m_length - m_position;
    if (available <= 0 || n == 0)
        return 0;
    const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(n, available));
    MemCopy(buffer, m_data + m_position, count);
    m_position += count;
    return count;
}

uint32_t MemFile::Write(const void* buffer, uint32_t n)
{
    if (n == 0)
        return 0;
    // SetLength raises the length first, within the block or by growing it, and leaves the
    // position where it is; the copy below then has its room. It may replace m_data, so the
    // address is taken only afterwards.
    int64_t end = m_position + n;
    if (end > m_length && !SetLength(end)) {
        // Growth refused: keep what fits in the block already held, and say so in the count.
        const int64_t room = m_capacity - m_position;
        if (room <= 0)
            return 0;
        // With a capacity of 4096, a position of 4090 and no growth possible, a write of 20 bytes
        // stores 6 and returns 6.
        n = static_cast<uint32_t>(std::min<int64_t>(n, room));
        end = m_position + n;
        m_length = std::max(m_length, end);
    }
    MemCopy(m_data + m_position, buffer, n);
    m_position = end;
    return n;
}

bool MemFile::SetLength(int64_t length)
{
    if (length < 0)
        return false;
    // Covers cuts as well as growth inside the block; the block keeps its size, and a borrowed one
    // stays in use.
    if (length <= m_capacity) {
        m_length = length;
        m_position = std::min(m_position, m_length);
        return true;
    }
    if (length > kMaxLength)
        return false;
    // A length of 5000 gives 8192. The limit checked above is a power of two, so the doubling
    // stops at 2^31 at the latest.
    int64_t capacity = 4096;
    while (capacity < length)
        capacity *= 2;
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(capacity)));
    if (!block)
        return false;
    // m_length is still the old length here, so only existing content is copied, and that must
    // happen before the old block is freed. A borrowed block is left to its owner.
    MemCopy(block, m_data, static_cast<size_t>(m_length));
    if (m_owned)
        MemFree(m_data);
    m_data = block;
    m_capacity = capacity;
    m_owned = true;
    m_length = length;
    return true;
}

bool MemFile::Truncate()
{
    m_length = m_position;
    return true;
}

int64_t MemFile::Seek(int64_t offset, int origin)
{
    int64_t base;
    switch (origin) {
    case kSeekStart: base = 0; break;
    case kSeekCurrent: base = m_position; break;
    case kSeekEnd: base = m_length; break;
    default: return m_position;
    }
    // The addition saturates and the result is clamped, so an extreme offset lands on the start or
    // the end.
    m_position = Clamp(AddSaturated(base, offset), 0, m_length);
    return m_position;
}

// ---- BufferedFile ----------------------------------------------------------------------------------

BufferedFile* BufferedFile::New(IxaFile* inner)
{
    if (!inner)
        return nullptr;
    // The window must know where the inner stream really stands and how much it really holds, also
    // when it was written to or moved before it was wrapped.
    return new (std::nothrow) BufferedFile(inner, inner->Tell(), inner->Length());
}

BufferedFile::BufferedFile(IxaFile* inner, int64_t innerPosition, int64_t length)
    : IxaFile(inner->GetOpenMode()), m_inner(inner), m_innerPosition(innerPosition), m_length(length)
{}

BufferedFile::~BufferedFile()
{
    FreeWindow();
    IxaFile::ClosePtr(m_inner);
}

void BufferedFile::DoClose()
{
    delete this;
}

wxString BufferedFile::DoGetName()
{
    return wxString();
}

void BufferedFile::FreeWindow()
{
    MemFree(m_window);
    m_window = nullptr;
}

// Hands out the inner stream's block. The window is dropped because it would not follow changes
// made through that block. The position returns to 0, even when the inner stream cannot be mapped.
void* BufferedFile::DoMap(int access)
{
    if (m_innerPosition != 0)
        m_inner->Seek(0, kSeekStart);
    FreeWindow();
    m_windowStart = 0;
    m_windowFill = 0;
    m_windowSize = 0;
    m_direction = 0.0f;
    m_innerPosition = 0;
    m_position = 0;
    return m_inner->Map(access);
}

void BufferedFile::DoUnmap()
{
    m_inner->Unmap();
}

int64_t BufferedFile::Seek(int64_t offset, int origin)
{
    int64_t base;
    switch (origin) {
    case kSeekStart: base = 0; break;
    case kSeekCurrent: base = m_position; break;
    case kSeekEnd: base = m_length; break;
    default: m_position = 0; return 0;
    }
    // Only the logical position moves; the inner stream is moved later, when bytes are fetched or
    // written.
    m_position = Clamp(AddSaturated(base, offset), 0, m_length);
    return m_position;
}

bool BufferedFile::SeekInner(int64_t p)
{
    // Records where the inner stream really ended up, so after a failed seek the next call tries
    // again instead of relying on a wrong position.
    if (m_innerPosition != p)
        m_innerPosition = m_inner->Seek(p, kSeekStart);
    return m_innerPosition == p;
}

uint32_t BufferedFile::Read(void* buffer, uint32_t n)
{
    if (n == 0 || m_position >= m_length)
        return 0;
    const uint32_t count = static_cast<uint32_t>(std::min<int64_t>(n, m_length - m_position));
    return ReadSpan(static_cast<uint8_t*>(buffer), count);
}

// Each round tries the window first, then a window that holds the tail of the request, then a
// refill, and last a direct read. Read has already cut count to the stream's length.
uint32_t BufferedFile::ReadSpan(uint8_t* out, uint32_t count)
{
    uint32_t done = 0;
    while (count > 0) {
        const int64_t position = m_position;
        const int64_t windowEnd = m_windowStart + m_windowFill;

        // A request that runs over the window's end gets its first part here and the rest in a
        // later round.
        if (m_window && position >= m_windowStart && position < windowEnd) {
            const uint32_t take = static_cast<uint32_t>(std::min<int64_t>(count, windowEnd - position));
            MemCopy(out + done, m_window + (position - m_windowStart), take);
            m_position += take;
            done += take;
            count -= take;
            continue;
        }

        const int64_t end = position + count;
        if (m_window && position < m_windowStart && end > m_windowStart && end <= windowEnd) {
            // The tail is already here; only the head before the window has to be fetched.
            const uint32_t head = static_cast<uint32_t>(m_windowStart - position);
            // The tail must be copied before the head is read, since that read may refill the
            // window. With a window starting at 1000, a request for 300 bytes at 900 copies 200
            // from the window and fetches 100. The head ends where the window starts, so the inner
            // call cannot come back to this case with the same window.
            MemCopy(out + done + head, m_window, count - head);
            const uint32_t got = ReadSpan(out + done, head);
            if (got < head)
                return done + got;  // the bytes after the gap are not delivered
            // The inner call moved the position over the head only.
            m_position = end;
            return done + count;
        }

        if (!m_window) {
            // Allocated by the first read that needs it, so a stream that is only written or
            // mapped has no window.
            m_window = static_cast<uint8_t*>(MemAlloc(kWindowSize));
            if (!m_window)
                return done;
            m_windowSize = kWindowSize;
            m_windowStart = 0;
            m_windowFill = 0;
        }
        // Up to 98304 bytes go through the window. Larger requests, and those whose refill fails
        // or comes up short, are read directly, and a short count then ends the call.
        if (count <= m_windowSize / 4 * 3 && FillWindow(position))
            continue;  // the position now lies inside the window
        return done + ReadDirect(out + done, count);
    }
    return done;
}

uint32_t BufferedFile::ReadDirect(uint8_t* out, uint32_t count)
{
    if (!SeekInner(m_position))
        return 0;
    const uint32_t got = SaneCount(m_inner->Read(out, count), count);
    m_innerPosition += got;
    m_position += got;
    return got;
}

bool BufferedFile::FillWindow(int64_t p)
{
    // m_direction is a running average between -1 (backward) and 1 (forward), judged by where p
    // lies from the old window's start. The newest step weighs 0.7, so one backward jump after a
    // steady forward run already gives about -0.4.
    const float step = p < m_windowStart ? -1.0f : (p > m_windowStart ? 1.0f : 0.0f);
    m_direction += (step - m_direction) * 0.7f;

    const uint32_t fill = static_cast<uint32_t>(std::min<int64_t>(m_length, m_windowSize));
    // When moving backward, the window starts up to 80 percent of its size before p, which leaves
    // p inside it; at -0.7 that is about 73400 of 131072 bytes. When moving forward, the value is
    // negative, is clamped to 0, and the window starts at p.
    const int64_t reach = m_windowSize * 8 / 10;
    const int64_t back = Clamp(static_cast<int64_t>(-(static_cast<float>(reach) * m_direction)), 0, reach);
    int64_t start = p - std::min(p, back);
    // Near the end the window is moved back to stay full: with a length of 200000 and p at 190000
    // it starts at 68928. A stream shorter than the window is loaded whole from 0.
    if (start + fill > m_length)
        start = m_length - fill;
    m_windowStart = start;
    m_windowFill = fill;
    if (fill == 0)
        return true;

    if (!SeekInner(start)) {
        m_windowFill = 0;
        return false;
    }
    const uint32_t got = SaneCount(m_inner->Read(m_window, fill), fill);
    m_innerPosition += got;
    // The bytes that did arrive stay usable in the window; false sends the caller to the direct
    // read.
    if (got < fill) {
        m_windowFill = got;
        return false;
    }
    return true;
}

uint32_t BufferedFile::Write(const void* buffer, uint32_t n)
{
    // Writes go straight to the inner stream, and the window is cut at the first byte written. For
    // a window over 1000 to 5000, a write at 3000 keeps the first 2000 bytes, and one that runs
    // from 900 to 1100 empties it.
    const int64_t position = m_position;
    const int64_t end = position + n;
    // Bytes the window holds from here on would go stale.
    if (m_window && position < m_windowStart + m_windowFill && end > m_windowStart)
        m_windowFill = position > m_windowStart ? static_cast<uint32_t>(position - m_windowStart) : 0;
    if (!SeekInner(position))
        return 0;
    const uint32_t got = SaneCount(m_inner->Write(buffer, n), n);
    m_innerPosition += got;
    m_position += got;
    // Overwriting inside the stream leaves the length alone; only a write that ends beyond it
    // raises it.
    if (m_innerPosition > m_length)
        m_length = m_innerPosition;
    return got;
}
