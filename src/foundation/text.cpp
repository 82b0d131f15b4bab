/*
 * Implements an owning 8-bit text value on top of null-tolerant functions for NUL-terminated
 * texts. Construction, assignment and number texts end in SetBytes and appends end in AppendBytes;
 * these two and Reserve replace a buffer by filling the new block, releasing the old one and only
 * then installing the new. The length is not stored but counted up to the NUL on each query, so
 * code that writes into a buffer directly must restore the NUL before Length is used again. A
 * capacity of zero marks text that is not owned. Copies and pieces are built as new values, while
 * TakeToken cuts its argument in place.
 */
#include "foundation/text.h"

#include "foundation/memory.h"

#include <limits>

namespace {

// A string whose constructor could not get memory still needs a valid empty text to point at; it is
// recognised by its zero capacity and never freed or written beyond its NUL.
char s_emptyFallback[1] = {0};

// Bytes from 0x80 up pass through unchanged, so folding never damages a UTF-8 sequence or alters a
// length.
inline char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Plain char is signed on some platforms and unsigned on others; the cast makes the sort order the
// same on both.
inline int8_t SignedByte(char c)
{
    return static_cast<int8_t>(c);
}

// The NUL is never a member, even though it ends the set too. Forward scans such as SpanOf rely on
// this to stop at the end of the text.
inline bool InSet(const char* set, char c)
{
    if (!set || c == 0)
        return false;
    for (; *set; ++set) {
        if (*set == c)
            return true;
    }
    return false;
}

// Does not look for a NUL: the caller must make sure that n bytes are readable at both pointers,
// as Find does by limiting its last start position.
bool MatchAt(const char* text, const char* pattern, int64_t n, bool caseSensitive)
{
    for (int64_t i = 0; i < n; ++i) {
        char a = text[i], b = pattern[i];
        if (!caseSensitive) {
            a = FoldCase(a);
            b = FoldCase(b);
        }
        if (a != b)
            return false;
    }
    return true;
}

}  // namespace

// ---- Plain texts ----------------------------------------------------------------------------------

int64_t StrLength(const char* text)
{
    if (!text)
        return 0;
    const char* end = text;
    while (*end)
        ++end;
    return end - text;
}

namespace {

// The first differing byte decides, after folding if asked. "B" against "a" gives -1 as it stands
// (66 < 97) but 1 when folded, because 'b' follows 'a'.
int CompareTexts(const char* a, const char* b, bool fold)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (;; ++a, ++b) {
        char ca = *a, cb = *b;
        if (fold) {
            ca = FoldCase(ca);
            cb = FoldCase(cb);
        }
        if (ca != cb) {
            // The end of a text is a NUL, which must still sort first even against bytes 0x80-0xFF
            // that read as negative.
            if (ca == 0)
                return -1;
            if (cb == 0)
                return 1;
            return SignedByte(ca) > SignedByte(cb) ? 1 : -1;
        }
        // Both bytes are equal here, so one test covers both texts and neither pointer runs past
        // its end.
        if (ca == 0)
            return 0;
    }
}

}  // namespace

int StrCompare(const char* a, const char* b)
{
    return CompareTexts(a, b, false);
}

int StrCompareNoCase(const char* a, const char* b)
{
    return CompareTexts(a, b, true);
}

// A count of zero or less compares nothing and gives true.
bool StrMatchN(const char* a, const char* b, int64_t n, bool caseSensitive)
{
    if (!a)
        a = "";
    if (!b)
        b = "";
    for (int64_t i = 0; i < n; ++i) {
        char ca = a[i], cb = b[i];
        if (!caseSensitive) {
            ca = FoldCase(ca);
            cb = FoldCase(cb);
        }
        // The mismatch test must come before the NUL test: if one text ends first, its NUL differs
        // from the other's byte and the loop stops in time. "ab" and "abc" agree for n = 2 but not
        // for n = 3.
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
    return true;
}

// The cursor moves past blanks and a sign even when no digit follows: " -x" gives 0 and leaves it
// on the x.
int64_t StrParseInt(const char*& cursor)
{
    if (!cursor)
        return 0;
    const char* p = cursor;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate the magnitude unsigned so long digit runs saturate instead of overflowing.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    while (*p >= '0' && *p <= '9') {
        const unsigned digit = unsigned(*p - '0');
        // Tests magnitude * 10 + digit > limit without computing the product, which could
        // overflow. For a positive number, 922337203685477580 followed by 7 just reaches the
        // limit, while a following 8 saturates. Once saturated, the value stays there, and the
        // remaining digits are still consumed so that the cursor ends behind the whole run.
        if (magnitude > (limit - digit) / 10)
            magnitude = limit;
        else
            magnitude = magnitude * 10 + digit;
        ++p;
    }
    cursor = p;
    // A saturated negative magnitude is 2^63, which has no positive int64_t counterpart to negate,
    // so the minimum is returned directly.
    if (negative)
        return magnitude == limit ? std::numeric_limits<int64_t>::min() : -int64_t(magnitude);
    return int64_t(magnitude);
}

int32_t Utf8Decode(const char*& cursor)
{
    if (!cursor)
        return 0;
    const uint8_t lead = static_cast<uint8_t>(*cursor);
    if (lead == 0)
        return 0;
    ++cursor;
    if (lead < 0x80)
        return lead;
    // The number of leading one bits in the first byte is the length of the sequence. 0xE2 is 1110
    // 0010, so three bytes, and the mask 0xFF >> 4 keeps its payload 2. With 0x82 and 0xAC
    // following, the value grows from 2 to 130 to 8364, which is U+20AC.
    int ones = 0;
    while (ones < 8 && (lead & (0x80 >> ones)))
        ++ones;
    // A single one bit marks a continuation byte without a lead, and seven or eight fit no
    // supported length. The lead has already been consumed, so a caller that loops over errors
    // still makes progress.
    if (ones < 2 || ones > 6)
        return -1;
    uint32_t value = lead & (0xFFu >> (ones + 1));
    for (int i = 1; i < ones; ++i) {
        const uint8_t next = static_cast<uint8_t>(*cursor);
        // The offending byte is consumed with the sequence unless it is the NUL, which must stay
        // under the cursor so that the next call reports the end.
        if (next < 0x80 || next > 0xBF) {
            if (next != 0)
                ++cursor;
            return -1;
        }
        ++cursor;
        value = (value << 6) | (next & 0x3F);
    }
    return static_cast<int32_t>(value);
}

// A null text counts as valid, since Utf8Decode answers it with 0 just like the end of a text.
bool IsValidUtf8(const char* text)
{
    const char* p = text;
    for (;;) {
        const int32_t c = Utf8Decode(p);
        if (c == 0)
            return true;
        if (c < 0)
            return false;
    }
}

// ---- Construction and storage ---------------------------------------------------------------------

uint64_t string::CapacityFor(int64_t length)
{
    // The smallest multiple of 256 above the length; 0 when that cannot be represented.
    if (length < 0 || length > std::numeric_limits<int64_t>::max() - 256)
        return 0;
    // Being strictly above the length leaves room for the NUL: 0 and 255 give 256, while 256 gives
    // 512.
    return (uint64_t(length) + 256) / 256 * 256;
}

// Each constructor starts from a null pointer and zero capacity, because SetBytes reads both to
// decide whether there is a buffer to reuse or release. Even an empty text gets a 256-byte block.
string::string() : m_data(nullptr), m_capacity(0)
{
    SetBytes("", 0);
}

string::string(const char* text, int64_t count) : m_data(nullptr), m_capacity(0)
{
    int64_t n = 0;
    if (text) {
        // A negative count other than the marker ends the loop below at once and gives an empty
        // text.
        if (count == kUpToNul) {
            n = StrLength(text);
        } else {
            // The text ends at its first NUL even when a count was given.
            while (n < count && text[n])
                ++n;
        }
    }
    SetBytes(text ? text : "", n);
}

string::string(const string& other) : m_data(nullptr), m_capacity(0)
{
    SetBytes(other.m_data, other.Length());
}

string::string(int value) : m_data(nullptr), m_capacity(0)
{
    SetNumber(value);
}

string::~string()
{
    ReleaseBuffer();
}

// Leaves the pointer null, so a caller other than the destructor must install a new buffer
// straight away.
void string::ReleaseBuffer()
{
    // Zero capacity means a null pointer or the shared fallback, neither of which came from
    // MemAlloc.
    if (m_capacity)
        MemFree(m_data);
    m_data = nullptr;
    m_capacity = 0;
}

// n must not be negative and does not count the NUL. Every constructor and assignment ends here,
// and a shorter text keeps the larger buffer.
bool string::SetBytes(const char* bytes, int64_t n)
{
    // Never true at zero capacity, so the shared fallback is not written to. A 256-byte buffer
    // takes up to 255 bytes of text.
    if (uint64_t(n) + 1 <= m_capacity) {
        // The source may lie inside this very buffer (s = s.c_str() + 1), so move rather than copy.
        MemMove(m_data, bytes, size_t(n));
        m_data[n] = 0;
        return true;
    }
    const uint64_t capacity = CapacityFor(n);
    char* fresh = capacity ? static_cast<char*>(MemAlloc(size_t(capacity))) : nullptr;
    // An object that already has a text keeps it; only one under construction is pointed at the
    // fallback, so that m_data is not null afterwards.
    if (!fresh) {
        if (!m_data)
            m_data = s_emptyFallback;
        return false;
    }
    // Copy before the old buffer goes: the source may be part of it.
    MemCopy(fresh, bytes, size_t(n));
    fresh[n] = 0;
    ReleaseBuffer();
    m_data = fresh;
    m_capacity = capacity;
    return true;
}

bool string::AppendBytes(const char* bytes, int64_t n)
{
    // Returns before bytes is looked at, which lets operator+= pass a null text along with its
    // length of 0.
    if (n <= 0)
        return true;
    const int64_t length = Length();
    // Written as a subtraction because length + n itself could overflow; the 256 leaves room for
    // the rounding in CapacityFor.
    if (n > std::numeric_limits<int64_t>::max() - 256 - length)
        return false;
    const int64_t total = length + n;
    // With s += s.c_str() the first byte moved overwrites the old NUL. That does no harm, as n was
    // measured before the move.
    if (uint64_t(total) + 1 <= m_capacity) {
        MemMove(m_data + length, bytes, size_t(n));
        m_data[total] = 0;
        return true;
    }
    const uint64_t capacity = CapacityFor(total);
    char* fresh = capacity ? static_cast<char*>(MemAlloc(size_t(capacity))) : nullptr;
    if (!fresh)
        return false;
    // Both copies happen while the old buffer is alive, so appending a piece of ourselves works.
    MemCopy(fresh, m_data, size_t(length));
    MemCopy(fresh + length, bytes, size_t(n));
    fresh[total] = 0;
    ReleaseBuffer();
    m_data = fresh;
    m_capacity = capacity;
    return true;
}

// Growth moves the text to another block, so pointers taken earlier from c_str() no longer hold. A
// negative length asks for nothing and succeeds.
bool string::Reserve(int64_t length)
{
    if (length < 0 || uint64_t(length) + 1 <= m_capacity)
        return true;
    const uint64_t capacity = CapacityFor(length);
    char* fresh = capacity ? static_cast<char*>(MemAlloc(size_t(capacity))) : nullptr;
    if (!fresh)
        return false;
    MemCopy(fresh, m_data, size_t(Length()) + 1);
    ReleaseBuffer();
    m_data = fresh;
    m_capacity = capacity;
    return true;
}

// Fills the array from its end, since the lowest digit comes out first. The largest 64-bit value
// has 20 digits, so 24 bytes also hold the sign and the NUL. The loop tests at its end so that 0
// gives "0".
string string::DecimalText(uint64_t magnitude, bool negative)
{
    char digits[24];
    int at = sizeof(digits);
    digits[--at] = 0;
    do {
        digits[--at] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        digits[--at] = '-';
    return string(digits + at);
}

void string::SetNumber(int64_t value)
{
    const bool negative = value < 0;
    // Negate in unsigned arithmetic so the most negative value has a magnitude too.
    const uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
    const string text = DecimalText(magnitude, negative);
    SetBytes(text.m_data, text.Length());
}

string& string::operator=(const string& other)
{
    if (this != &other)
        SetBytes(other.m_data, other.Length());
    return *this;
}

string& string::operator=(const char* text)
{
    SetBytes(text ? text : "", StrLength(text));
    return *this;
}

string& string::operator=(int value)
{
    SetNumber(value);
    return *this;
}

string& string::operator=(int64_t value)
{
    SetNumber(value);
    return *this;
}

// ---- Comparison and appending ---------------------------------------------------------------------

bool operator==(const string& a, char c)
{
    // A NUL byte makes this the empty text, so comparing with it is true exactly for an empty
    // string.
    const char text[2] = {c, 0};
    return StrCompare(a.m_data, text) == 0;
}

string& string::operator+=(const char* text)
{
    AppendBytes(text, StrLength(text));
    return *this;
}

string& string::operator+=(int value)
{
    const string text(value);
    AppendBytes(text.m_data, text.Length());
    return *this;
}

string& string::AppendChar(char c)
{
    AppendBytes(&c, c ? 1 : 0);
    return *this;
}

int string::AppendUtf8(uint32_t codePoint)
{
    if (codePoint == 0 || codePoint >= 0x80000000u)
        return 0;
    char bytes[6];
    int n = 1;
    if (codePoint < 0x80) {
        bytes[0] = char(codePoint);
    } else {
        // The code point is at least 0x80 here, so the search for its highest set bit ends at bit
        // 7 or above.
        int highest = 31;
        while (!(codePoint & (1u << highest)))
            --highest;
        // Bit 10 is the last that fits two bytes, (10 + 4) / 5 = 2, and bit 11 needs three. 0x20AC
        // has bit 13 as its highest: 17 / 5 = 3.
        n = (highest + 4) / 5;  // two bytes hold 11 bits, each further byte 5 more
        static const uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        // Bytes are filled from the last to the second, six bits each, and what remains goes into
        // the lead. 0x20AC gives 0xAC, then 0x82, and the remaining 2 makes the lead 0xE2.
        for (int i = n - 1; i > 0; --i) {
            bytes[i] = char(0x80 | (codePoint & 0x3F));
            codePoint >>= 6;
        }
        bytes[0] = char(kLead[n] | codePoint);
    }
    return AppendBytes(bytes, n) ? n : 0;
}

string operator+(const string& a, const char* b)
{
    string result;
    const int64_t lengthA = a.Length();
    // Reserving the joint size first lets both appends fit without another allocation. Should it
    // fail, each append still tries on its own.
    result.Reserve(lengthA + StrLength(b));
    result += a.c_str();
    result += b;
    return result;
}

string operator+(const string& a, const string& b)
{
    return a + b.c_str();
}

string operator+(const string& a, int b)
{
    return a + string(b).c_str();
}

string operator+(const char* a, const string& b)
{
    return string(a) + b.c_str();
}

// ---- Copies and pieces ----------------------------------------------------------------------------

char string::GetCharFromEnd(int64_t n) const
{
    const int64_t length = Length();
    if (n <= 0 || n > length)
        return 0;
    return m_data[length - n];
}

// Edits a fresh copy in place. If that copy got no memory it is the empty fallback, where the loop
// ends at once and writes nothing.
string string::Upper() const
{
    string result(*this);
    for (char* p = result.m_data; *p; ++p) {
        if (*p >= 'a' && *p <= 'z')
            *p = char(*p - 'a' + 'A');
    }
    return result;
}

string string::Lower() const
{
    string result(*this);
    for (char* p = result.m_data; *p; ++p)
        *p = FoldCase(*p);
    return result;
}

string string::Left(int64_t n) const
{
    if (n < 1)
        return string();
    const int64_t length = Length();
    return string(m_data, n < length ? n : length);
}

string string::Right(int64_t n) const
{
    if (n < 1)
        return string();
    const int64_t length = Length();
    if (n >= length)
        return *this;
    return string(m_data + length - n, n);
}

string string::Mid(int64_t start, int64_t count) const
{
    if (count <= 0)
        return string();
    if (start < 0) {
        // A negative start eats into the count.
        if (count + start <= 0)
            return string();
        count += start;
        start = 0;
    }
    const int64_t length = Length();
    if (start >= length)
        return string();
    // Comparing with the remaining length avoids the sum start + count, which could overflow.
    if (count > length - start)
        count = length - start;
    return string(m_data + start, count);
}

// Dropping the whole length or more makes the argument zero or negative, which Right answers with
// an empty text. A negative n drops nothing.
string string::DropLeft(int64_t n) const
{
    return Right(Length() - (n < 0 ? 0 : n));
}

string string::DropRight(int64_t n) const
{
    return Left(Length() - (n < 0 ? 0 : n));
}

// Swaps bytes, not characters, so the bytes of a multi-byte UTF-8 sequence change order as well.
string string::Reverse() const
{
    string result(*this);
    const int64_t length = result.Length();
    for (int64_t i = 0, j = length - 1; i < j; ++i, --j) {
        const char t = result.m_data[i];
        result.m_data[i] = result.m_data[j];
        result.m_data[j] = t;
    }
    return result;
}

// The pattern starts afresh at the left edge: "7" padded with "ab" to width 4 gives "aba7". With
// truncate, a text that is too long keeps its right end, so "12345" at width 3 gives "345".
string string::PadLeft(const char* pattern, int64_t width, bool truncate) const
{
    const int64_t length = Length();
    if (length >= width)
        return truncate ? Right(width) : *this;
    const int64_t patternLength = StrLength(pattern);
    string result;
    // The loop below writes straight into the buffer, so it may only run once Reserve has
    // confirmed room for width bytes and the NUL.
    if (patternLength == 0 || !result.Reserve(width))
        return *this;
    const int64_t pad = width - length;
    for (int64_t i = 0; i < pad; ++i)
        result.m_data[i] = pattern[i % patternLength];
    // The extra byte brings the NUL along; until then result has no valid end.
    MemCopy(result.m_data + pad, m_data, size_t(length) + 1);
    return result;
}

// The pattern starts right behind the text: "7" padded with "ab" to width 4 gives "7aba". With
// truncate, the left end is kept.
string string::PadRight(const char* pattern, int64_t width, bool truncate) const
{
    const int64_t length = Length();
    if (length >= width)
        return truncate ? Left(width) : *this;
    const int64_t patternLength = StrLength(pattern);
    string result;
    if (patternLength == 0 || !result.Reserve(width))
        return *this;
    MemCopy(result.m_data, m_data, size_t(length));
    for (int64_t i = 0; i < width - length; ++i)
        result.m_data[length + i] = pattern[i % patternLength];
    result.m_data[width] = 0;
    return result;
}

string string::TrimLeft(const char* set) const
{
    return string(m_data + SpanOf(set, 0));
}

// A text made up wholly of set bytes leaves a count of 0 and so becomes empty.
string string::TrimRight(const char* set) const
{
    return string(m_data, Length() - SpanOfFromEnd(set));
}

string string::Trim() const
{
    return TrimLeft(" \t").TrimRight(" \t");
}

// Returns the length of the run at start, not a position.
int64_t string::SpanOf(const char* set, int64_t start) const
{
    if (start < 0)
        start = 0;
    if (start >= Length())
        return 0;
    int64_t n = 0;
    while (InSet(set, m_data[start + n]))
        ++n;
    return n;
}

int64_t string::SpanOfFromEnd(const char* set) const
{
    const int64_t length = Length();
    int64_t n = 0;
    // Going backwards there is no NUL to stop at, so the length has to bound the loop.
    while (n < length && InSet(set, m_data[length - 1 - n]))
        ++n;
    return n;
}

int64_t string::Find(const char* text, int64_t start, bool caseSensitive) const
{
    const int64_t n = StrLength(text);
    // An empty text is never found, which also makes Contains false for it.
    if (n == 0)
        return -1;
    if (start < 0)
        start = 0;
    const int64_t length = Length();
    // Testing start first keeps length - start from going negative in the second test.
    if (start > length || n > length - start)
        return -1;
    // The last start is length - n, so MatchAt stays inside the text: with 5 bytes and a 2-byte
    // search text, i ends at 3.
    for (int64_t i = start; i <= length - n; ++i) {
        if (MatchAt(m_data + i, text, n, caseSensitive))
            return i;
    }
    return -1;
}

int64_t string::FindChar(char c, int64_t start) const
{
    if (start < 0)
        start = 0;
    const int64_t length = Length();
    if (start > length)
        return -1;
    // The terminating NUL counts as findable and sits at index length. Contains differs: it turns
    // a NUL byte into an empty search text and answers false.
    if (c == 0)
        return length;
    for (int64_t i = start; i < length; ++i) {
        if (m_data[i] == c)
            return i;
    }
    return -1;
}

bool string::Contains(char c, bool caseSensitive) const
{
    const char text[2] = {c, 0};
    return Find(text, 0, caseSensitive) >= 0;
}

bool string::Contains(const char* text, bool caseSensitive) const
{
    return Find(text, 0, caseSensitive) >= 0;
}

// Matches do not overlap and inserted text is not searched again: replacing "aa" by "b" in "aaa"
// gives "ba". A null or empty replacement deletes the matches.
string string::Replace(const char* text, const char* replacement, bool caseSensitive) const
{
    const int64_t n = StrLength(text);
    if (n == 0)
        return *this;
    // Work on a copy of the search text: it may point into this string.
    const string needle(text);
    const string with(replacement);
    string result;
    int64_t from = 0;
    for (;;) {
        const int64_t at = Find(needle.m_data, from, caseSensitive);
        if (at < 0)
            break;
        result.AppendBytes(m_data + from, at - from);
        result += with.m_data;
        from = at + n;
    }
    result += m_data + from;
    return result;
}

// Only the backslash separates; a forward slash is an ordinary byte. Without a backslash the path
// is empty and GetFileName gives the whole text, so path plus file name always spell the original.
string string::GetPath() const
{
    const int64_t length = Length();
    for (int64_t i = length - 1; i >= 0; --i) {
        if (m_data[i] == '\\')
            return string(m_data, i + 1);
    }
    return string();
}

string string::GetFileName() const
{
    const int64_t length = Length();
    for (int64_t i = length - 1; i >= 0; --i) {
        if (m_data[i] == '\\')
            return string(m_data + i + 1);
    }
    return *this;
}

// ---- Tokens ---------------------------------------------------------------------------------------

string string::TakeToken(string& text, const char* separators, const char* quotes, int flags)
{
    if (!quotes)
        quotes = "";
    // Stays valid during the scan, because collapsing only shortens the text inside its existing
    // buffer.
    char* data = text.m_data;
    int depth = 0;
    char open = 0, close = 0;
    for (int64_t i = 0; data[i]; ++i) {
        const char c = data[i];
        if (InSet(separators, c)) {
            // Only a repeat of the same byte is closed up, not a mix of separators. Returning the
            // front of "a,,b,,c" gives "a" and leaves "b,,c", since the scan stops at the first
            // cut.
            if ((flags & kTokenCollapseDoubles) && data[i + 1] == c) {
                // Close the pair up and look at the same place again, so a whole run becomes one.
                MemMove(data + i + 1, data + i + 2, size_t(StrLength(data + i + 2)) + 1);
                --i;
                continue;
            }
            if (depth == 0) {
                // Both parts are copied out before text is assigned, as the assignment overwrites
                // the buffer they come from. Cutting "a=b" at '=' leaves "a" and returns "b", or
                // the reverse with kTokenReturnFront. One side may be empty, as in "a=".
                string before(data, i);
                string after(data + i + 1);
                if (flags & kTokenReturnFront) {
                    text = after;
                    return before;
                }
                text = before;
                return after;
            }
        }
        if (depth == 0) {
            // Pairs sit at indexes 0-1, 2-3 and so on, so q ^ 1 is the partner: in "\"\"()" the
            // '(' at index 2 is closed by the ')' at index 3.
            for (int64_t q = 0; quotes[q]; ++q) {
                if (quotes[q] == c) {
                    depth = 1;
                    open = quotes[q];
                    close = quotes[q ^ 1];  // past an odd list's end this is its NUL: never closes
                    break;
                }
            }
        } else if (open == close) {
            // A quote that closes itself cannot nest, so depth just switches between 1 and 0.
            // Other quote bytes inside are plain text.
            if (c == open)
                depth += (depth & 1) ? -1 : 1;
        } else if (c == open) {
            // Distinct brackets nest: in "(a(b,c)d),e" the depth runs 1, 2, 1, 0, so the cut falls
            // at the comma before e.
            ++depth;
        } else if (c == close) {
            --depth;
        }
    }
    // Also reached when a quote is never closed, because separators behind it are then all at a
    // depth above zero.
    return string();
}
