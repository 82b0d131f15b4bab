// The program's own 8-bit text value `string` (UTF-8 where characters beyond ASCII occur) and the
// operations on plain NUL-terminated texts that it builds on. No toolkit: plug-ins compile this too.
// A `string` is one thread's value; distinct objects may be used on distinct threads freely.
// Every `string` owns its buffer (MemAlloc/MemFree), never shares it and is never null once built;
// a null `const char*` argument always reads as the empty text. Nothing here reports errors: bad input
// reads as empty, searches give -1, bad UTF-8 gives -1. When the heap fails, the object is left as it was.
// Lengths, indexes and capacities are 64-bit; the case operations fold only A-Z/a-z, never the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// ---- Plain NUL-terminated texts -------------------------------------------------------------------

int64_t StrLength(const char* text);
// -1, 0 or 1; bytes compare as signed 8-bit values, so 0x80-0xFF sort before ASCII on every CPU.
int StrCompare(const char* a, const char* b);
int StrCompareNoCase(const char* a, const char* b);
// True when the first n bytes agree; texts that end together before n agree.
bool StrMatchN(const char* a, const char* b, int64_t n, bool caseSensitive);
// Skips blanks and tabs, one sign, then digits; the cursor stops on the first non-digit.
// No digits give 0; values beyond the 64-bit range saturate.
int64_t StrParseInt(const char*& cursor);
// One code point (sequences of up to six bytes), or -1 for a bad sequence. The cursor advances past
// what was read but never past the terminating NUL, so repeated calls at the end keep returning 0.
int32_t Utf8Decode(const char*& cursor);
bool IsValidUtf8(const char* text);

class string;

// One argument of string::Format, captured with its type so the formatter knows exactly how many
// arguments it has and what each one is. Built implicitly from the argument list of Format.
class FormatArg {
public:
    enum Kind : uint8_t { kNone, kSigned, kUnsigned, kDouble, kText, kPointer };

    FormatArg() = default;
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    FormatArg(T value)
        : m_kind(std::is_signed_v<T> ? kSigned : kUnsigned),
          m_width(static_cast<uint8_t>(sizeof(T))),
          m_bits(static_cast<uint64_t>(value))
    {}
    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    FormatArg(T value) : FormatArg(static_cast<std::underlying_type_t<T>>(value))
    {}
    FormatArg(double value) : m_kind(kDouble), m_double(value) {}
    FormatArg(const char* text) : m_kind(kText), m_text(text) {}
    FormatArg(std::nullptr_t) : m_kind(kText) {}
    FormatArg(const string& text);
    template <typename T, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>, int> = 0>
    FormatArg(T* pointer)
        : m_kind(kPointer), m_width(8), m_bits(reinterpret_cast<uintptr_t>(pointer))
    {}

    Kind m_kind = kNone;
    uint8_t m_width = 0;     // bytes of the integer type it came from
    uint64_t m_bits = 0;     // integers (two's complement, sign-extended) and pointers
    double m_double = 0.0;
    const char* m_text = nullptr;  // borrowed for the duration of the Format call
};

// ---- The text value ---------------------------------------------------------------------------

class string {
public:
    // Count meaning "up to the NUL" for the (bytes, count) constructor.
    static constexpr int64_t kUpToNul = 0x7fffffff;
    // TakeToken flags.
    static constexpr int kTokenCollapseDoubles = 1;  // a run of one separator byte counts as one
    static constexpr int kTokenReturnFront = 2;      // return the part before the cut, keep the rest

    string();
    string(const char* text, int64_t count = kUpToNul);  // other counts: text holds count readable bytes
    string(const string& other);
    explicit string(int value);
    string(char) = delete;  // would read as a number; use AppendChar
    ~string();

    string& operator=(const string& other);
    string& operator=(const char* text);
    string& operator=(int value);
    string& operator=(int64_t value);
    string& operator=(char) = delete;

    const char* c_str() const { return m_data; }
    operator const char*() const { return m_data; }
    int64_t Length() const { return StrLength(m_data); }
    bool IsEmpty() const { return m_data[0] == 0; }
    uint64_t Capacity() const { return m_capacity; }
    // Makes room for a text of `length` bytes plus its NUL; false (nothing changed) when impossible.
    bool Reserve(int64_t length);

    // No bounds check: callers keep the index within the buffer.
    char& operator[](int64_t index) { return m_data[index]; }
    char operator[](int64_t index) const { return m_data[index]; }

    friend bool operator==(const string& a, const string& b) { return StrCompare(a.m_data, b.m_data) == 0; }
    friend bool operator==(const string& a, const char* b) { return StrCompare(a.m_data, b) == 0; }
    friend bool operator==(const char* a, const string& b) { return StrCompare(a, b.m_data) == 0; }
    friend bool operator==(const string& a, char c);
    friend bool operator!=(const string& a, const string& b) { return !(a == b); }
    friend bool operator!=(const string& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const string& b) { return !(a == b); }
    int CompareNoCase(const char* text) const { return StrCompareNoCase(m_data, text); }
    bool IsSameAsNoCase(const char* text) const { return CompareNoCase(text) == 0; }

    // Appending changes the object; text may point into this string's own buffer.
    string& operator+=(const char* text);
    string& operator+=(int value);
    string& operator+=(char) = delete;  // would append digits; use AppendChar
    string& AppendChar(char c);         // the NUL byte appends nothing
    int AppendUtf8(uint32_t codePoint); // bytes written: 0 for code point 0 or beyond 0x7FFFFFFF

    // Everything below returns a new value and leaves the object as it is.
    char GetCharFromEnd(int64_t n) const;  // 1 = last byte; the NUL when out of range
    string Upper() const;
    string Lower() const;
    string Left(int64_t n) const;
    string Right(int64_t n) const;
    // A negative start eats into the count: Mid(-2, 5) gives the first three bytes.
    string Mid(int64_t start, int64_t count) const;
    string DropLeft(int64_t n) const;
    string DropRight(int64_t n) const;
    string Reverse() const;
    string PadLeft(const char* pattern, int64_t width, bool truncate = false) const;
    string PadRight(const char* pattern, int64_t width, bool truncate = false) const;
    string TrimLeft(const char* set = " \t") const;
    string TrimRight(const char* set = " \t") const;
    string Trim() const;
    int64_t SpanOf(const char* set, int64_t start = 0) const;
    int64_t SpanOfFromEnd(const char* set) const;
    int64_t Find(const char* text, int64_t start = 0, bool caseSensitive = true) const;
    int64_t FindChar(char c, int64_t start = 0) const;
    bool Contains(char c, bool caseSensitive = true) const;
    bool Contains(const char* text, bool caseSensitive = true) const;
    string Replace(const char* text, const char* replacement, bool caseSensitive = true) const;
    string GetPath() const;      // up to and including the last backslash
    string GetFileName() const;  // after the last backslash

    // Splits one token off `text` at the first separator outside quotes. `quotes` lists pairs of
    // opening and closing bytes ("\"\"()"). By default `text` keeps the part before the cut and the
    // part after it is returned; kTokenReturnFront swaps the two. No cut: empty result, text kept.
    static string TakeToken(string& text, const char* separators, const char* quotes, int flags);

    // Number texts; none of them depends on the locale.
    static string Hex(uint64_t value, bool upper);
    // pattern: ["+" | "++"] D["." m["." M]], one digit each: minimum integer digits, minimum and
    // maximum decimals (see number_text.cpp for the full rules). Null pattern: D 1, m 0, M 5.
    static string FromDouble(const char* pattern, double value);
    // Positional formatter: "%" index [":" options] letter, letters c f h i l p s; "%%" is one "%".
    // "%1s-%0i" with (7, "x") gives "x-7". A missing argument shows as nothing; a malformed
    // placeholder is copied as it stands. See number_text.cpp for conversions between kinds.
    template <typename... Args>
    static string Format(const char* format, const Args&... args)
    {
        const FormatArg list[] = {FormatArg(args)..., FormatArg()};
        return FormatList(format, list, static_cast<int64_t>(sizeof...(Args)));
    }
    static string FormatList(const char* format, const FormatArg* args, int64_t count);

private:
    static uint64_t CapacityFor(int64_t length);
    static string DecimalText(uint64_t magnitude, bool negative);
    bool SetBytes(const char* bytes, int64_t n);
    bool AppendBytes(const char* bytes, int64_t n);
    void SetNumber(int64_t value);
    void ReleaseBuffer();

    char* m_data;
    uint64_t m_capacity;
};

string operator+(const string& a, const char* b);
string operator+(const string& a, const string& b);
string operator+(const string& a, int b);
string operator+(const char* a, const string& b);
string operator+(const string& a, char) = delete;

inline FormatArg::FormatArg(const string& text) : m_kind(kText), m_text(text.c_str()) {}
