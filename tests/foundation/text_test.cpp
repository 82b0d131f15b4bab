/*
 * Pins down the behaviour of the byte string and its free helpers: storage growth, conversion,
 * comparison, integer parsing, UTF-8, slicing, searching and token cutting. Many tests walk a
 * table whose rows carry an input, the expected result and often a label that names the failing
 * row. Parsing and decoding take a cursor by reference, so those tables also check where it stops.
 * Null texts, out-of-range positions and extreme counts have defined results here, and changing
 * one of them changes what callers can rely on.
 */
#include "foundation/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

// ---- Storage --------------------------------------------------------------------------------------

TEST(TextCapacity, GrowsInSteps256AndNeverShrinks)
{
    // One string is reused for all rows below, so their order matters: the last row expects 768
    // only because the row before it grew the buffer.
    string s;
    EXPECT_EQ(s.Capacity(), 256u);
    EXPECT_TRUE(s.IsEmpty());

    struct Case {
        int64_t length;
        uint64_t capacity;
    };
    // Capacity is the length plus one for the NUL, rounded up to a multiple of 256. Length 256
    // needs 257 bytes and so takes 512.
    const Case cases[] = {
        {255, 256},  // 255 bytes and the NUL fill the first step exactly
        {256, 512},
        {511, 512},
        {512, 768},
        {10, 768},   // shorter text keeps the larger buffer
    };
    for (const Case& c : cases) {
        // Padding an empty string with a one-byte pattern gives a text of exactly the wanted
        // length.
        const string text = string().PadLeft("x", c.length);
        s = text;
        EXPECT_EQ(s.Length(), c.length);
        EXPECT_EQ(s.Capacity(), c.capacity) << "length " << c.length;
    }
}

TEST(TextCapacity, ConstructorsSizeTheirBuffer)
{
    // 300 bytes plus the NUL need 301, so a full copy takes two steps of 256.
    const string longText = string().PadLeft("ab", 300);
    EXPECT_EQ(string("abc").Capacity(), 256u);
    EXPECT_EQ(string(longText).Capacity(), 512u);
    // The count decides the size: 256 bytes plus the NUL are 257, one more than the first step can
    // hold.
    EXPECT_EQ(string(longText.c_str(), 256).Capacity(), 512u);
    EXPECT_EQ(string(42).Capacity(), 256u);
}

TEST(TextCapacity, ReserveKeepsTextAndRefusesImpossibleSizes)
{
    string s("keep");
    EXPECT_TRUE(s.Reserve(1000));
    EXPECT_EQ(s.Capacity(), 1024u);
    EXPECT_EQ(s, "keep");
    EXPECT_TRUE(s.Reserve(10));  // never shrinks
    EXPECT_EQ(s.Capacity(), 1024u);

    // Sizes whose rounding cannot be represented fail without touching the string.
    EXPECT_FALSE(s.Reserve(INT64_MAX));
    // INT64_MAX - 100 is itself representable, but the next multiple of 256 is 2^63, one more than
    // INT64_MAX.
    EXPECT_FALSE(s.Reserve(INT64_MAX - 100));
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(s.Capacity(), 1024u);
}

TEST(TextCapacity, CopiesOwnTheirBuffers)
{
    string a("one");
    string b(a);
    string c;
    c = a;
    EXPECT_NE(a.c_str(), b.c_str());
    EXPECT_NE(a.c_str(), c.c_str());
    // Differing addresses alone do not prove that the bytes are separate, so a write through one
    // string must leave both copies unchanged.
    a[0] = 'X';
    EXPECT_EQ(b, "one");
    EXPECT_EQ(c, "one");
}

// ---- Construction and assignment ------------------------------------------------------------------

TEST(TextValue, ConstructsFromBytesTextAndNumbers)
{
    struct Case {
        const char* what;
        string value;
        const char* expected;
    };
    // A count is an upper limit: the text ends at the first NUL even if the count reaches further,
    // so "ab\0cd" with 5 gives "ab". Zero and negative counts give an empty text, and a null
    // pointer is not read whatever the count says.
    const Case cases[] = {
        {"default", string(), ""},
        {"text", string("hello"), "hello"},
        {"null text", string(nullptr), ""},
        {"null with up-to-NUL count", string(nullptr, string::kUpToNul), ""},
        {"null with a count", string(nullptr, 5), ""},
        {"count cuts", string("hello", 3), "hel"},
        {"count zero", string("hello", 0), ""},
        {"negative count", string("hello", -4), ""},
        {"count beyond an inner NUL", string("ab\0cd", 5), "ab"},
        {"zero", string(0), "0"},
        {"negative", string(-305), "-305"},
        {"int max", string(INT_MAX), "2147483647"},
        {"int min", string(INT_MIN), "-2147483648"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.value.c_str(), c.expected) << c.what;
}

TEST(TextValue, AssignsTextAndNumbers)
{
    string s("start");
    s = "abc";
    EXPECT_EQ(s, "abc");
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s, "");
    s = 17;
    EXPECT_EQ(s, "17");
    // This value does not fit in 32 bits, so it would come out wrong if the assignment narrowed to
    // int.
    s = int64_t(-9000000000);
    EXPECT_EQ(s, "-9000000000");
    // INT64_MIN has no positive counterpart in 64 bits, so its digits cannot be produced by simply
    // negating the value first.
    s = INT64_MIN;
    EXPECT_EQ(s, "-9223372036854775808");
    s = INT64_MAX;
    EXPECT_EQ(s, "9223372036854775807");
    const string other("other");
    s = other;
    EXPECT_EQ(s, "other");
    // Both sides are the same object, so the assignment must not clear or free its buffer before
    // reading from it.
    const string& same = s;
    s = same;
    EXPECT_EQ(s, "other");
}

TEST(TextValue, TextFromItsOwnBufferSurvivesReuseAndGrowth)
{
    // Assigning a tail of ourselves moves the bytes down inside the same buffer.
    string s("abcdef");
    // Source and target overlap by all but one byte, so the copy has to tolerate overlap, as
    // memmove does.
    s = s.c_str() + 1;
    EXPECT_EQ(s, "bcdef");
    s = s.c_str();
    EXPECT_EQ(s, "bcdef");

    // Appending a piece of ourselves when the buffer must grow: the source is read before the old
    // buffer is freed.
    string grow = string().PadLeft("0123456789", 200);
    // Built before the append, in a separate string, because the line under test changes the very
    // text it reads.
    const string expected = grow + (grow.c_str() + 2);
    // 200 bytes fit the first step. Appending the 198 from offset 2 makes 398 plus the NUL, which
    // forces the move to 512 that this test depends on.
    ASSERT_EQ(grow.Capacity(), 256u);
    grow += grow.c_str() + 2;
    EXPECT_EQ(grow.Capacity(), 512u);
    EXPECT_EQ(grow, expected);

    // Appending ourselves while the buffer still has room.
    string twice("xyz");
    // The first appended byte lands on the NUL that ends the source. A copy that runs until it
    // meets a NUL would lose its end, so the length must be taken beforehand.
    twice += twice.c_str();
    EXPECT_EQ(twice, "xyzxyz");
    twice += twice;
    EXPECT_EQ(twice, "xyzxyzxyzxyz");
}

TEST(TextValue, AppendsAndConcatenates)
{
    string s("a");
    s += "bc";
    // Null and empty texts append nothing, and numbers append as decimal digits with their sign.
    // The cast picks the text overload, since a bare nullptr names no type.
    s += static_cast<const char*>(nullptr);
    s += "";
    s += 42;
    s += -1;
    // AppendChar returns the string, which allows chaining. The NUL adds nothing to the text
    // compared below.
    s.AppendChar('!').AppendChar('\0');
    EXPECT_EQ(s, "abc42-1!");

    const string x("x");
    EXPECT_EQ(x + "y", "xy");
    EXPECT_EQ(x + string("z"), "xz");
    EXPECT_EQ(x + 7, "x7");
    EXPECT_EQ("w" + x, "wx");
    EXPECT_EQ(static_cast<const char*>(nullptr) + x, "x");
    EXPECT_EQ(x, "x");  // operands unchanged
}

// ---- Comparison -----------------------------------------------------------------------------------

TEST(TextCompare, ComparesSignedBytes)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Results are exactly -1, 0 or 1, not just a sign. 0xE9 is -23 as a signed byte, below 'a' at
    // 97 but also below the NUL at 0. Plain byte order would thus rank "\xE9" under the empty
    // text, so the end of a text has to be treated as lower than any byte.
    const Case cases[] = {
        {"abc", "abc", 0},
        {nullptr, "", 0},
        {"", nullptr, 0},
        {nullptr, nullptr, 0},
        {"a", "\xE9", 1},        // 0xE9 is negative as a signed byte
        {"\xE9", "a", -1},
        {"\x80", "\xFF", -1},    // -128 < -1
        {"\xFF", "\x7F", -1},
        {"\xE9", "", 1},         // a longer text is still greater than its end
        {"", "\xE9", -1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"abd", "abc", 1},
        {"ABC", "abc", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrCompare(c.a, c.b), c.expected)
            << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    }
}

TEST(TextCompare, NoCaseFoldsOnlyAsciiLetters)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Letters fold to lower case: with upper case, 'a' would become 0x41 and '[' would compare
    // greater. Setting bit 0x20 on every byte would be wrong too, since it makes '[' into '{' and
    // turns 0xC9 into 0xE9, which would then count as equal.
    const Case cases[] = {
        {"ABC", "abd", -1},
        {"ABC", "abc", 0},
        {"Hello World", "hELLO wORLD", 0},
        {"[", "a", -1},            // '[' is not folded: 0x5B < 0x61
        {"\xC9", "\xE9", -1},      // bytes beyond ASCII are never folded
        {nullptr, "", 0},
        {"a", nullptr, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrCompareNoCase(c.a, c.b), c.expected)
            << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    }
    EXPECT_EQ(string("ABC").CompareNoCase("abd"), -1);
    EXPECT_TRUE(string("Image.JPG").IsSameAsNoCase("image.jpg"));
    EXPECT_FALSE(string("Image.JPG").IsSameAsNoCase("image.jpeg"));
}

TEST(TextCompare, MatchesFirstBytes)
{
    struct Case {
        const char* a;
        const char* b;
        int64_t n;
        bool caseSensitive;
        bool expected;
    };
    // Comparison ends at n bytes or where both texts end, so "ab" matches "ab" for n = 10. If just
    // one text ends within n, as with "ab" and "abc" for 3, there is no match. With n = 0 nothing
    // is compared and any two texts match.
    const Case cases[] = {
        {"abcdef", "abcxyz", 3, true, true},
        {"abcdef", "abcxyz", 4, true, false},
        {"ABCdef", "abcxyz", 3, false, true},
        {"ABCdef", "abcxyz", 3, true, false},
        {"ab", "ab", 10, true, true},    // both end before n
        {"ab", "abc", 3, true, false},
        {nullptr, "", 5, true, true},
        {"x", "y", 0, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StrMatchN(c.a, c.b, c.n, c.caseSensitive), c.expected) << c.a << " / " << c.b << " n=" << c.n;
}

TEST(TextCompare, EqualityOperators)
{
    const string s("abc");
    EXPECT_TRUE(s == "abc");
    EXPECT_TRUE("abc" == s);
    EXPECT_TRUE(s == string("abc"));
    EXPECT_TRUE(s != string("abd"));
    EXPECT_TRUE(s != "ab");
    // A string equals a character only if it consists of that one byte. The NUL stands for no byte
    // at all, so it equals the empty string.
    EXPECT_TRUE(string("a") == 'a');
    EXPECT_FALSE(string("ab") == 'a');
    EXPECT_TRUE(string() == '\0');
    EXPECT_TRUE(string() == static_cast<const char*>(nullptr));
}

// ---- Integer parsing ------------------------------------------------------------------------------

TEST(TextParseInt, ReadsSignAndDigitsAndLeavesCursorAfterThem)
{
    struct Case {
        const char* text;
        int64_t value;
        int64_t stop;  // cursor offset afterwards
    };
    // Blanks and a sign are consumed even if no digit follows, so "  -x" stops at 3, while "x"
    // does not move the cursor. A value out of range is held at the limit, but its remaining
    // digits are still consumed: twenty nines give INT64_MAX and stop at 20.
    const Case cases[] = {
        {"123abc", 123, 3},
        {"  \t-42,", -42, 6},
        {"+7", 7, 2},
        {"x", 0, 0},
        {"  -x", 0, 3},            // no digits: after blanks and sign
        {"", 0, 0},
        {"007", 7, 3},
        {"9223372036854775807", INT64_MAX, 19},
        {"99999999999999999999", INT64_MAX, 20},   // saturates
        {"-9223372036854775808", INT64_MIN, 20},
        {"-99999999999999999999", INT64_MIN, 21},
    };
    for (const Case& c : cases) {
        // Parsing moves this pointer, so it is a copy and the row's text remains the origin for
        // measuring the offset.
        const char* cursor = c.text;
        EXPECT_EQ(StrParseInt(cursor), c.value) << c.text;
        EXPECT_EQ(cursor - c.text, c.stop) << c.text;
    }
    const char* null = nullptr;
    EXPECT_EQ(StrParseInt(null), 0);
    EXPECT_EQ(null, nullptr);
}

// ---- UTF-8 ----------------------------------------------------------------------------------------

TEST(TextUtf8, EncodeDecodeRoundTripsEveryCodePoint)
{
    string s;
    // The loop below ends at 0x10FFFF, which needs at most four bytes. These are the smallest and
    // largest values of the five-byte and six-byte forms.
    const uint32_t edges[] = {0x200000, 0x3FFFFFF, 0x4000000, 0x7FFFFFFF};
    // Encodes into the shared string and decodes it again. Success needs the returned count to
    // match the length, the value to come back unchanged, and the cursor to rest on the NUL right
    // after the last byte.
    auto roundTrip = [&s](uint32_t codePoint) {
        s = "";
        const int n = s.AppendUtf8(codePoint);
        if (n < 1 || n > 6 || s.Length() != n)
            return false;
        const char* cursor = s.c_str();
        return Utf8Decode(cursor) == int32_t(codePoint) && cursor == s.c_str() + n && *cursor == 0;
    };
    uint32_t failures = 0;
    // Starts at 1 because AppendUtf8 refuses 0, which would fail the check on the count.
    for (uint32_t c = 1; c <= 0x10FFFF; ++c) {
        // The counter moves only when a round trip fails. The first four failures are reported one
        // by one and the rest are only counted, so a broken encoder does not print a million
        // messages.
        if (!roundTrip(c) && ++failures < 5)
            ADD_FAILURE() << "code point " << std::hex << c;
    }
    for (uint32_t c : edges)
        EXPECT_TRUE(roundTrip(c)) << std::hex << c;
    EXPECT_EQ(failures, 0u);
}

TEST(TextUtf8, EncodesWithTheExpectedBytes)
{
    struct Case {
        uint32_t codePoint;
        const char* bytes;
    };
    // The rows sit on both sides of each change in length. 0x7F is the last one-byte value and
    // 0x80 the first with two; 0x7FF and 0x800 mark the step to three, 0xFFFF and 0x10000 the step
    // to four.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        // The leading "<" shows that encoding appends and does not overwrite, and that the
        // returned count covers the new bytes only.
        string s("<");
        EXPECT_EQ(s.AppendUtf8(c.codePoint), int(StrLength(c.bytes))) << std::hex << c.codePoint;
        EXPECT_EQ(s, string("<") + c.bytes) << std::hex << c.codePoint;
    }
    string s("keep");
    // The longest form carries 31 bits, so values from 0x80000000 up cannot be encoded. Zero is
    // refused as well, because its single byte would end the text. Each refusal returns 0 and adds
    // nothing.
    EXPECT_EQ(s.AppendUtf8(0x80000000u), 0);
    EXPECT_EQ(s.AppendUtf8(0xFFFFFFFFu), 0);
    EXPECT_EQ(s.AppendUtf8(0), 0);
    EXPECT_EQ(s, "keep");
}

TEST(TextUtf8, DecodeErrorsPlaceTheCursor)
{
    struct Case {
        const char* what;
        const char* bytes;
        int32_t value;
        int64_t stop;
    };
    // An error gives -1, and the cursor shows how much was used. A bad follower is consumed, but a
    // NUL is not, so a decoding loop cannot run past the end. In "\xF0\x90\xC3\xA9" the third byte
    // is the bad one, so the cursor stops at 3. The overlong form and the end of text both return
    // 0; only the cursor, at 2 or unmoved, tells them apart.
    const Case cases[] = {
        {"two bytes", "\xC3\xA9z", 0xE9, 2},
        {"ascii", "z", 'z', 1},
        {"lone continuation", "\x80z", -1, 1},
        {"0xFE lead", "\xFEz", -1, 1},
        {"0xFF lead", "\xFFz", -1, 1},
        {"cut by the NUL stops on it", "\xC3", -1, 1},
        {"cut by the NUL later", "\xE2\x82", -1, 2},
        {"bad follower is consumed", "\xC3zq", -1, 2},
        {"bad follower in a long form", "\xF0\x90\xC3\xA9", -1, 3},
        {"overlong form accepted", "\xC0\x80", 0, 2},
        {"surrogate accepted", "\xED\xA0\x80", 0xD800, 3},
        {"end of text stays put", "", 0, 0},
    };
    for (const Case& c : cases) {
        const char* cursor = c.bytes;
        EXPECT_EQ(Utf8Decode(cursor), c.value) << c.what;
        EXPECT_EQ(cursor - c.bytes, c.stop) << c.what;
    }
    const char* null = nullptr;
    EXPECT_EQ(Utf8Decode(null), 0);
}

TEST(TextUtf8, ValidatesWholeTexts)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // Acceptance here is wider than the current UTF-8 standard, which ends at four bytes. A lead
    // byte without its followers and a continuation byte without a lead are both rejected.
    const Case cases[] = {
        {"", true},
        {nullptr, true},
        {"plain", true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"caf\xE9", false},          // Latin-1 byte
        {"\xC3", false},
        {"ok\x80", false},
        {"\xFC\x84\x80\x80\x80\x80", true},  // six-byte forms are accepted
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.text), c.valid) << (c.text ? c.text : "(null)");
}

// ---- Pieces ---------------------------------------------------------------------------------------

TEST(TextPieces, LeftRightMidDrop)
{
    const string s("abcdef");
    struct Case {
        const char* what;
        string value;
        const char* expected;
    };
    // A negative start still uses up the count: Mid(-2, 5) covers positions -2 to 2, of which 0 to
    // 2 exist, giving "abc". The extreme rows guard the arithmetic. 2 + INT64_MAX overflows, so
    // the count has to be limited without forming that sum, and INT64_MIN cannot be negated in
    // DropRight. Upper and Lower change ASCII letters and leave 0xE9 and 0xC9 alone.
    const Case cases[] = {
        {"Left 0", s.Left(0), ""},
        {"Left -1", s.Left(-1), ""},
        {"Left 2", s.Left(2), "ab"},
        {"Left 99", s.Left(99), "abcdef"},
        {"Right -3", s.Right(-3), ""},
        {"Right 2", s.Right(2), "ef"},
        {"Right 6", s.Right(6), "abcdef"},
        {"Right 99", s.Right(99), "abcdef"},
        {"Mid 1,3", s.Mid(1, 3), "bcd"},
        {"Mid 4,99", s.Mid(4, 99), "ef"},
        {"Mid -2,5 eats the count", s.Mid(-2, 5), "abc"},
        {"Mid -2,2", s.Mid(-2, 2), ""},
        {"Mid -2,99", s.Mid(-2, 99), "abcdef"},
        {"Mid at end", s.Mid(6, 1), ""},
        {"Mid count 0", s.Mid(1, 0), ""},
        {"Mid count -1", s.Mid(1, -1), ""},
        {"Mid extreme start", s.Mid(INT64_MIN, INT64_MAX), ""},
        {"Mid extreme count", s.Mid(2, INT64_MAX), "cdef"},
        {"DropLeft 2", s.DropLeft(2), "cdef"},
        {"DropLeft 9", s.DropLeft(9), ""},
        {"DropLeft -1", s.DropLeft(-1), "abcdef"},
        {"DropRight 2", s.DropRight(2), "abcd"},
        {"DropRight 6", s.DropRight(6), ""},
        {"DropRight min", s.DropRight(INT64_MIN), "abcdef"},
        {"Reverse", s.Reverse(), "fedcba"},
        {"Reverse empty", string().Reverse(), ""},
        {"Upper", string("aZ9\xE9z").Upper(), "AZ9\xE9Z"},
        {"Lower", string("aZ9\xC9Q").Lower(), "az9\xC9q"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.value.c_str(), c.expected) << c.what;
    // The calls above return new strings, so the source must still read the same after all of
    // them.
    EXPECT_EQ(s, "abcdef");
}

TEST(TextPieces, CharFromEnd)
{
    const string s("xyz");
    // Positions count from 1 at the last byte. For three bytes only 1 to 3 are valid, and anything
    // else returns 0.
    EXPECT_EQ(s.GetCharFromEnd(1), 'z');
    EXPECT_EQ(s.GetCharFromEnd(3), 'x');
    EXPECT_EQ(s.GetCharFromEnd(0), 0);
    EXPECT_EQ(s.GetCharFromEnd(-1), 0);
    EXPECT_EQ(s.GetCharFromEnd(4), 0);
}

TEST(TextPieces, PadLeftAndRight)
{
    struct Case {
        const char* what;
        string value;
        const char* expected;
    };
    // The pattern starts afresh at the beginning of the padding and may be cut off: "x" to width 6
    // needs five bytes, "ababa", on either side. Without the truncate flag the width is a minimum.
    // With it, PadLeft keeps the right end and PadRight the left. A null or empty pattern adds
    // nothing.
    const Case cases[] = {
        {"zeros", string("7").PadLeft("0", 4), "0007"},
        {"truncate keeps the right", string("12345").PadLeft("0", 4, true), "2345"},
        {"long without truncate", string("12345").PadLeft("0", 4), "12345"},
        {"pattern repeats from its start", string("x").PadLeft("ab", 6), "ababax"},
        {"null pattern", string("x").PadLeft(nullptr, 6), "x"},
        {"empty pattern", string("x").PadLeft("", 6), "x"},
        {"width exact", string("abc").PadLeft("-", 3, true), "abc"},
        {"width 0 truncates to empty", string("abc").PadLeft("-", 0, true), ""},
        {"right pad", string("7").PadRight("0", 4), "7000"},
        {"right pattern", string("x").PadRight("ab", 6), "xababa"},
        {"right truncate keeps the left", string("12345").PadRight("0", 4, true), "1234"},
        {"right long", string("12345").PadRight("0", 4), "12345"},
        {"right null pattern", string("x").PadRight(nullptr, 3), "x"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.value.c_str(), c.expected) << c.what;
}

TEST(TextPieces, TrimAndSpans)
{
    const string s(" \t a b \t ");
    EXPECT_EQ(s.Trim(), "a b");
    EXPECT_EQ(s.TrimLeft(), "a b \t ");
    // The argument is a set of bytes and not a text to match, so blanks and tabs are removed in
    // any order.
    EXPECT_EQ(s.TrimRight(" \t"), " \t a b");
    EXPECT_EQ(string("xxaxx").TrimLeft("x"), "axx");
    EXPECT_EQ(string("xxaxx").TrimRight("x"), "xxa");
    EXPECT_EQ(string("xx").TrimRight("x"), "");
    // A null set contains no bytes, so nothing is trimmed.
    EXPECT_EQ(string("abc").TrimLeft(nullptr), "abc");

    const string digits("123ab45");
    // Counts how many bytes in a row belong to the set, beginning at the given position. Negative
    // positions count as 0, and positions at or past the length of 7 give 0.
    EXPECT_EQ(digits.SpanOf("0123456789", 0), 3);
    EXPECT_EQ(digits.SpanOf("0123456789", -5), 3);
    EXPECT_EQ(digits.SpanOf("0123456789", 3), 0);
    EXPECT_EQ(digits.SpanOf("0123456789", 5), 2);
    EXPECT_EQ(digits.SpanOf("0123456789", 7), 0);
    EXPECT_EQ(digits.SpanOf("0123456789", 99), 0);
    // Counts backwards from the end and stops at 'b', so the digits at the front do not
    // contribute.
    EXPECT_EQ(digits.SpanOfFromEnd("0123456789"), 2);
    EXPECT_EQ(digits.SpanOfFromEnd(nullptr), 0);
    EXPECT_EQ(string("999").SpanOfFromEnd("9"), 3);
}

TEST(TextFind, FindsTextsAndBytes)
{
    const string s("one Two one");
    struct Case {
        const char* what;
        int64_t found;
        int64_t expected;
    };
    // The text has 11 bytes, so "one" can start at 8 at the latest, and a search from 9 finds
    // nothing. An empty search text is treated as absent, not as a match at the start. FindChar
    // counts the closing NUL as a position, so '\0' is found at 11 but not from 12.
    const Case cases[] = {
        {"first", s.Find("one"), 0},
        {"from start", s.Find("one", 1), 8},
        {"negative start", s.Find("one", -4), 0},
        {"case sensitive miss", s.Find("two"), -1},
        {"case folded", s.Find("two", 0, false), 4},
        {"absent", s.Find("three"), -1},
        {"null", s.Find(nullptr), -1},
        {"empty", s.Find(""), -1},
        {"cannot fit", s.Find("one", 9), -1},
        {"start past end", s.Find("e", 99), -1},
        {"whole", s.Find("one Two one"), 0},
        {"longer than text", s.Find("one Two one!"), -1},
        {"char", s.FindChar('T'), 4},
        {"char from", s.FindChar('o', 1), 6},
        {"char negative start", s.FindChar('o', -3), 0},
        {"char absent", s.FindChar('z'), -1},
        {"NUL finds the length", s.FindChar('\0'), 11},
        {"NUL at the length", s.FindChar('\0', 11), 11},
        {"NUL past the length", s.FindChar('\0', 12), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, c.expected) << c.what;

    EXPECT_TRUE(s.Contains('T'));
    EXPECT_FALSE(s.Contains('t'));
    EXPECT_TRUE(s.Contains('t', false));
    // Differs from FindChar on purpose of the test above: the closing NUL does not count as
    // content here.
    EXPECT_FALSE(s.Contains('\0'));
    EXPECT_TRUE(s.Contains("Two"));
    EXPECT_TRUE(s.Contains("TWO", false));
    EXPECT_FALSE(s.Contains(static_cast<const char*>(nullptr)));
}

TEST(TextFind, ReplacesLeftToRightWithoutOverlap)
{
    struct Case {
        const char* text;
        const char* find;
        const char* with;
        bool caseSensitive;
        const char* expected;
    };
    // The scan resumes behind each match, so "aaa" becomes "b" plus the leftover "a". Inserted
    // text is not searched again; otherwise replacing "o" with "oooo" would not end. A null
    // replacement deletes the match, and a null or empty search text changes nothing.
    const Case cases[] = {
        {"a.b.c", ".", "\\", true, "a\\b\\c"},
        {"aaaa", "aa", "b", true, "bb"},
        {"aaa", "aa", "b", true, "ba"},
        {"xAx", "a", "-", true, "xAx"},
        {"xAx", "a", "-", false, "x-x"},
        {"remove me", " me", nullptr, true, "remove"},
        {"same", nullptr, "z", true, "same"},
        {"same", "", "z", true, "same"},
        {"grow", "o", "oooo", true, "groooow"},
        {"", "a", "b", true, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(string(c.text).Replace(c.find, c.with, c.caseSensitive), c.expected) << c.text;
    }
    // The search text may come from the string itself.
    const string s("abab");
    // The pointer leads into the string's own buffer, to the second "ab". It stays valid because
    // Replace is called on a const string and returns its result as a new one.
    EXPECT_EQ(s.Replace(s.c_str() + 2, "x"), "xx");
}

TEST(TextFind, PathAndFileName)
{
    struct Case {
        const char* text;
        const char* path;
        const char* name;
    };
    // The cut lies just after the last backslash, which stays with the path. In every row path and
    // name joined give the original text back.
    const Case cases[] = {
        {"a\\b\\c.txt", "a\\b\\", "c.txt"},
        {"c.txt", "", "c.txt"},
        {"a/b/c.txt", "", "a/b/c.txt"},  // the forward slash is no separator here
        {"dir\\", "dir\\", ""},
        {"\\", "\\", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(string(c.text).GetPath(), c.path) << c.text;
        EXPECT_EQ(string(c.text).GetFileName(), c.name) << c.text;
    }
}

// ---- Tokens ---------------------------------------------------------------------------------------

TEST(TextTakeToken, SplitsOutsideQuotes)
{
    // By default the result is the part behind the cut and the text keeps the front; the front
    // flag swaps the two.
    const int front = string::kTokenReturnFront;
    const int collapse = string::kTokenCollapseDoubles;
    struct Case {
        const char* what;
        const char* text;
        const char* separators;
        const char* quotes;
        int flags;
        const char* result;
        const char* rest;
    };
    // The separator at the cut is dropped from both parts. If there is no cut the result is empty
    // and the text keeps everything. ",a" also gives an empty result, so only the changed text
    // tells the two apart. In "(a,(b,c)),d" the depth goes 1, 2, 1, 0, which leaves the comma at
    // index 9 as the first that may cut. Collapsing merges only runs of the same separator,
    // ignores quotes and stays in the text even without a cut.
    const Case cases[] = {
        {"without front flag the text keeps the front", "a,b,c", ",", "", 0, "b,c", "a"},
        {"front flag returns the front", "a,b,c", ",", "", front, "a", "b,c"},
        {"any byte of the set cuts", "a b;c", " ;", "", front, "a", "b;c"},
        {"no separator: empty result", "abc", ",", "", front, "", "abc"},
        {"empty text", "", ",", "", front, "", ""},
        {"null separators never cut", "a,b", nullptr, nullptr, front, "", "a,b"},
        {"separator first", ",a", ",", "", front, "", "a"},
        {"same-byte quotes hide a separator", "\"a,b\",c", ",", "\"\"", front, "\"a,b\"", "c"},
        {"same-byte quotes close and reopen", "'x,''y,',z", ",", "''", front, "'x,''y,'", "z"},
        {"unclosed quote: no cut", "\"a,b", ",", "\"\"", front, "", "\"a,b"},
        {"paired quotes nest", "(a,(b,c)),d", ",", "()", front, "(a,(b,c))", "d"},
        {"nesting must close fully", "(a,(b,c),d", ",", "()", front, "", "(a,(b,c),d"},
        {"only the open pair counts", "[\"],x", ",", "[]\"\"", front, "[\"]", "x"},
        {"a later pair in the list", "\"[\",x", ",", "[]\"\"", front, "\"[\"", "x"},
        {"separator is a quote byte too", " a b", " ", "  ", front, "", "a b"},
        {"doubles kept without collapse", "a,,b", ",", "", front, "a", ",b"},
        {"doubles collapse", "a,,b", ",", "", collapse | front, "a", "b"},
        {"a run collapses to one", "a,,,b", ",", "", collapse, "b", "a"},
        {"mixed separators do not collapse", "a,;b", ",;", "", collapse | front, "a", ";b"},
        {"collapse runs inside quotes too", "\"a,,b\",c", ",", "\"\"", collapse | front, "\"a,b\"", "c"},
        {"collapse without a cut keeps the shortened text", "\"a,,b", ",", "\"\"", collapse, "", "\"a,b"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, because TakeToken rewrites the text it is given.
        string text(c.text);
        const string result = string::TakeToken(text, c.separators, c.quotes, c.flags);
        EXPECT_STREQ(result.c_str(), c.result) << c.what;
        EXPECT_STREQ(text.c_str(), c.rest) << c.what;
    }
}

TEST(TextTakeToken, WalksAListToTheEnd)
{
    string text("alpha \"beta gamma\"  delta");
    // Two blanks follow the closing quote. The second call uses up one, so the third finds a
    // separator at the very front and returns an empty token.
    const char* expected[] = {"alpha", "\"beta gamma\"", ""};
    for (const char* word : expected) {
        EXPECT_EQ(string::TakeToken(text, " ", "\"\"", string::kTokenReturnFront), word);
    }
    // The last word has no separator behind it, so a further call would return an empty token and
    // leave it here. A caller has to pick up the remaining text itself.
    EXPECT_EQ(text, "delta");
    string collapsed("alpha   beta");
    // The three blanks shrink to one before the cut, so no empty tokens appear between the words.
    EXPECT_EQ(string::TakeToken(collapsed, " ", nullptr, string::kTokenReturnFront | string::kTokenCollapseDoubles),
              "alpha");
    EXPECT_EQ(collapsed, "beta");
}

}  // namespace
