/*
 * Exercises byte streams held in memory, the read-ahead window that can be laid over another
 * stream, and the text, typed-value and mapping calls they share. Most tests fill a memory stream,
 * rewind it and then compare results, position and length; several run the same data through the
 * bare stream and through the window. Where the number of inner reads or a read failure matters, a
 * scripted stream with a log takes the place of the memory stream. Streams come from New and end
 * with Close, and a window stream takes over its inner stream, so only the outer one is closed.
 */
#include "foundation/byte_streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>

#include <wx/string.h>

#include "foundation/text_list.h"
#include "support/scripted_file.h"

namespace {

using testsupport::ScriptedFile;

// The same size and seed give the same bytes again, so a failing comparison can be repeated. Each
// byte is the low eight bits of one generator value.
std::vector<uint8_t> PatternBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

// Returns a stream that is positioned at 0 and that the caller has to close. Without the seek the
// position would stay behind the written bytes and the first read would find nothing.
MemFile* MemFileWith(const std::string& bytes)
{
    MemFile* file = MemFile::New();
    EXPECT_EQ(file->Write(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    file->Seek(0, IxaFile::kSeekStart);
    return file;
}

// Copies the whole content whatever the position is. The length is passed along, so NUL bytes
// inside the content survive.
std::string ContentOf(MemFile* file)
{
    return std::string(reinterpret_cast<const char*>(file->GetData()), static_cast<size_t>(file->Length()));
}

// A read-only stream over the bytes that counts what is asked of it.
ScriptedFile* Probe(const std::vector<uint8_t>& bytes, ScriptedFile::Log* log)
{
    // The log belongs to the caller and has to outlive the stream, because the close is recorded
    // in it too.
    return ScriptedFile::New(std::string(bytes.begin(), bytes.end()), IxaFile::kModeRead)->LogTo(log);
}

// ---- Memory streams -----------------------------------------------------------------------------

TEST(MemFileGrowth, CapacityDoublesFrom4096)
{
    MemFile* file = MemFile::New();
    EXPECT_EQ(file->GetOpenMode(), IxaFile::kModeCreated);
    // A new stream has no block until the first write, which is why it does not count as owning
    // one yet.
    EXPECT_EQ(file->GetData(), nullptr);
    EXPECT_FALSE(file->IsOwned());

    struct Case {
        int64_t writeUpTo;
        int64_t capacity;
    };
    // One byte more than 4096 doubles the capacity once; going on to 20000 takes two more
    // doublings in a single write, 8192 to 16384 to 32768.
    const Case cases[] = {{1, 4096}, {4096, 4096}, {4097, 8192}, {20000, 32768}};
    const std::vector<uint8_t> bytes = PatternBytes(20000, 1);
    for (const Case& c : cases) {
        // Writes just the part that is still missing, so the four steps write 1, 4095, 1 and 15903
        // bytes and the stream ends up equal to the source.
        const uint32_t n = static_cast<uint32_t>(c.writeUpTo - file->Tell());
        EXPECT_EQ(file->Write(bytes.data() + file->Tell(), n), n);
        EXPECT_EQ(file->GetCapacity(), c.capacity) << "after writing up to " << c.writeUpTo;
        EXPECT_EQ(file->Length(), c.writeUpTo);
        EXPECT_TRUE(file->IsOwned());
    }
    EXPECT_EQ(0, std::memcmp(file->GetData(), bytes.data(), bytes.size()));
    file->Close();
}

TEST(MemFileBorrowed, WritesInPlaceUntilItMustGrow)
{
    char block[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    MemFile* file = MemFile::New(block, sizeof block);
    EXPECT_EQ(file->GetOpenMode(), IxaFile::kModeReadWrite);
    EXPECT_EQ(file->Length(), 8);
    EXPECT_EQ(file->GetCapacity(), 8);
    EXPECT_EQ(file->Tell(), 0);
    EXPECT_FALSE(file->IsOwned());

    // Within the block: the caller's bytes change, the block stays the caller's.
    EXPECT_EQ(file->Write("XY", 2), 2u);
    EXPECT_EQ(std::string(block, 8), "XYcdefgh");
    EXPECT_EQ(file->GetData(), reinterpret_cast<uint8_t*>(block));
    EXPECT_FALSE(file->IsOwned());

    // Growing moves the content to a block of the stream's own; the caller's block is left alone.
    file->Seek(6, IxaFile::kSeekStart);
    // Position 6 plus four bytes needs 10, two more than the block holds. The capacity then goes
    // to the 4096 minimum, not to a doubled 16.
    EXPECT_EQ(file->Write("1234", 4), 4u);
    EXPECT_TRUE(file->IsOwned());
    EXPECT_NE(file->GetData(), reinterpret_cast<uint8_t*>(block));
    EXPECT_EQ(file->GetCapacity(), 4096);
    EXPECT_EQ(ContentOf(file), "XYcdef1234");
    EXPECT_EQ(std::string(block, 8), "XYcdefgh");
    file->Close();  // frees the owned copy; ASan would report a free of the caller's block

    // A null block counts as empty, whatever size is passed with it.
    MemFile* empty = MemFile::New(nullptr, 100);
    EXPECT_EQ(empty->Length(), 0);
    empty->Close();
}

TEST(MemFileLimit, WriteBeyondTheLimitGivesShortCountWithoutGrowing)
{
    // Address space reserved but never touched beyond the last page.
    const size_t size = static_cast<size_t>(MemFile::kMaxLength);
    // With MAP_NORESERVE the pages take up memory once they are touched, so the huge block costs
    // little as long as just its tail is written.
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED)
        GTEST_SKIP() << "cannot reserve 2 GiB of address space";

    // A borrowed block as large as the limit: writing over its end cannot grow it any further.
    MemFile* file = MemFile::New(block, MemFile::kMaxLength);
    EXPECT_EQ(file->Seek(-10, IxaFile::kSeekEnd), MemFile::kMaxLength - 10);
    // Nineteen characters and the closing NUL make 20 bytes, twice what is left between the
    // position and the limit.
    const char bytes[20] = "0123456789abcdefghi";
    EXPECT_EQ(file->Write(bytes, 20), 10u);  // what fits in the block, no wrapped capacity
    EXPECT_EQ(file->Length(), MemFile::kMaxLength);
    EXPECT_EQ(file->Tell(), MemFile::kMaxLength);
    EXPECT_EQ(file->GetData(), block);
    EXPECT_EQ(file->GetCapacity(), MemFile::kMaxLength);
    EXPECT_FALSE(file->IsOwned());
    EXPECT_EQ(0, std::memcmp(static_cast<char*>(block) + size - 10, bytes, 10));
    EXPECT_EQ(file->Write(bytes, 1), 0u);  // full: nothing more, and no endless doubling
    // The four bytes of a typed value do not fit either, and the short write has to be reported as
    // false.
    EXPECT_EQ(file->WriteU32(7), false);
    // The block is borrowed, so closing leaves it mapped and the test unmaps it afterwards; the
    // other order would leave the stream with a dangling pointer.
    file->Close();
    munmap(block, size);

    // Lengths beyond the limit are refused at once: no allocation, no endless doubling.
    MemFile* fresh = MemFile::New();
    // One above the limit tests the boundary itself. The low 32 bits of 2^32 are zero, so a length
    // cut to 32 bits would wrongly pass, and the largest value could never be reached by doubling
    // without overflow.
    const int64_t refused[] = {MemFile::kMaxLength + 1, int64_t(1) << 32, std::numeric_limits<int64_t>::max(), -1};
    for (int64_t length : refused) {
        EXPECT_FALSE(fresh->SetLength(length)) << length;
        EXPECT_EQ(fresh->Length(), 0);
        EXPECT_EQ(fresh->GetCapacity(), 0);
    }
    fresh->Close();
}

TEST(MemFileTruncate, CutsAtThePosition)
{
    MemFile* file = MemFileWith("abcdef");
    file->Seek(4, IxaFile::kSeekStart);
    EXPECT_TRUE(file->Truncate());
    EXPECT_EQ(file->Length(), 4);
    // The position was 4 and the length is now 4 as well, so the stream stands at its end without
    // another seek.
    EXPECT_TRUE(file->Eof());
    EXPECT_EQ(ContentOf(file), "abcd");
    file->Close();
}

// ---- Seeking -----------------------------------------------------------------------------------

TEST(StreamSeek, ClampsPerStreamKind)
{
    // Origins are bare numbers here: 0 counts from the start, 1 from the position and 2 from the
    // end, while 7 is none of these. With the huge offsets, position plus offset may not wrap: 3
    // plus the largest int64_t has to end at 4, not at a negative value that would be clamped to
    // 0.
    struct Case {
        const char* what;
        int64_t from;  // position before the seek
        int64_t offset;
        int origin;
        int64_t memResult;
        int64_t bufferedResult;
    };
    // A four-byte stream.
    const Case cases[] = {
        {"before the start", 2, -5, 0, 0, 0},
        {"past the end", 2, 10, 2, 4, 4},
        {"from the end", 2, -1, 2, 3, 3},
        {"from the position", 1, 2, 1, 3, 3},
        {"relative past the end", 3, 99, 1, 4, 4},
        {"huge relative offset", 3, std::numeric_limits<int64_t>::max(), 1, 4, 4},
        {"huge negative offset", 3, std::numeric_limits<int64_t>::min(), 1, 0, 0},
        {"unknown origin", 3, 1, 7, 3, 0},  // memory keeps the position, the window goes to 0
    };
    for (const Case& c : cases) {
        MemFile* mem = MemFileWith("abcd");
        mem->Seek(c.from, 0);
        EXPECT_EQ(mem->Seek(c.offset, c.origin), c.memResult) << c.what;
        EXPECT_EQ(mem->Tell(), c.memResult) << c.what;
        mem->Close();

        // The memory stream is handed over to the window stream, whose Close ends both.
        BufferedFile* buffered = BufferedFile::New(MemFileWith("abcd"));
        buffered->Seek(c.from, 0);
        EXPECT_EQ(buffered->Seek(c.offset, c.origin), c.bufferedResult) << c.what;
        EXPECT_EQ(buffered->Tell(), c.bufferedResult) << c.what;
        buffered->Close();
    }
}

TEST(StreamSeek, SeekCheckedReportsWhetherTheTargetWasReached)
{
    MemFile* file = MemFileWith("abcdefgh");
    EXPECT_TRUE(file->SeekChecked(3, IxaFile::kSeekStart));
    EXPECT_TRUE(file->SeekChecked(2, IxaFile::kSeekCurrent));
    EXPECT_EQ(file->Tell(), 5);
    // Eight back from the end of eight bytes is exactly 0, so the target counts as reached.
    EXPECT_TRUE(file->SeekChecked(-8, IxaFile::kSeekEnd));
    // Seek would stop at 8 here. Since that is not the 9 asked for, the checked form reports
    // false.
    EXPECT_FALSE(file->SeekChecked(9, IxaFile::kSeekStart));
    EXPECT_FALSE(file->SeekChecked(-1, IxaFile::kSeekStart));
    EXPECT_FALSE(file->SeekChecked(1, IxaFile::kSeekEnd));
    file->Close();
}

// ---- Typed values and texts ---------------------------------------------------------------------

TEST(TypedValues, RoundTripInHostOrder)
{
    MemFile* file = MemFile::New();
    EXPECT_TRUE(file->WriteByte(0xAB));
    EXPECT_TRUE(file->WriteU32(0x01020304u));
    EXPECT_TRUE(file->WriteU64(0xFEDCBA9876543210ull));
    EXPECT_TRUE(file->WriteDouble(-1234.5678e-9));
    EXPECT_TRUE(file->WriteCString("caf\xC3\xA9"));
    EXPECT_TRUE(file->WriteCString(nullptr));  // an empty text: its NUL only
    // In order: the single byte, the 32-bit value, the 64-bit value, the double, five UTF-8 bytes
    // with their NUL, and the lone NUL of the null text, 28 bytes in all.
    EXPECT_EQ(file->Length(), 1 + 4 + 8 + 8 + 6 + 1);
    // Host byte order is little-endian on every target.
    EXPECT_EQ(file->GetData()[1], 0x04);

    // Skips the single byte 0xAB, so the reads below start at the 32-bit value and must follow the
    // order of the writes.
    file->Seek(1, IxaFile::kSeekStart);
    EXPECT_EQ(file->ReadU32(), 0x01020304u);
    EXPECT_EQ(file->ReadU64(), 0xFEDCBA9876543210ull);
    EXPECT_EQ(file->ReadDouble(), -1234.5678e-9);
    EXPECT_EQ(file->ReadCString(), "caf\xC3\xA9");
    EXPECT_EQ(file->ReadCString(), "");
    EXPECT_TRUE(file->Eof());

    // Too few bytes left: 0, whatever part was there.
    file->Seek(-3, IxaFile::kSeekEnd);
    // The last three bytes are A9 00 00. A value pieced together from them would be 0xA9, so the
    // expected 0 shows that the partial bytes are dropped.
    EXPECT_EQ(file->ReadU32(), 0u);
    file->Seek(-3, IxaFile::kSeekEnd);
    EXPECT_EQ(file->ReadU64(), 0u);
    file->Seek(-3, IxaFile::kSeekEnd);
    EXPECT_EQ(file->ReadDouble(), 0.0);
    file->Close();
}

TEST(TextOutput, TerminatorsAndLineLists)
{
    struct Case {
        int terminator;
        std::string end;
    };
    // The code 9 names no terminator and adds nothing, just like kTermNone.
    const Case cases[] = {{IxaFile::kTermNone, ""}, {IxaFile::kTermNul, std::string("\0", 1)},
                          {IxaFile::kTermCR, "\r"}, {IxaFile::kTermLF, "\n"}, {IxaFile::kTermCRLF, "\r\n"},
                          {9, ""}};
    for (const Case& c : cases) {
        MemFile* file = MemFile::New();
        // The returned count includes the terminator: "ab" with CR LF gives 4.
        EXPECT_EQ(file->WriteText("ab", c.terminator), static_cast<int64_t>(2 + c.end.size()));
        EXPECT_EQ(ContentOf(file), "ab" + c.end) << c.terminator;
        file->Close();
    }

    Strings items;
    items.Add("a");
    items.Add("b");
    items.Add("c");
    // Terminators go between the lines, and lastToo decides whether the last written line gets one
    // as well: items a, b and c give "a\nb\nc" without it and "a\nb\nc\n" with it.
    struct LinesCase {
        int64_t first;
        int64_t count;
        int lastToo;
        const char* expected;
    };
    const LinesCase lines[] = {
        {0, 3, 0, "a\nb\nc"},
        {0, 3, 1, "a\nb\nc\n"},
        {1, 99, 0, "b\nc"},  // the count is cut to the items after the first
        {2, 1, 1, "c\n"},
        {0, 0, 1, ""},
        {3, 1, 1, ""},
        {-1, 2, 1, ""},
    };
    for (const LinesCase& c : lines) {
        MemFile* file = MemFile::New();
        // A range that selects nothing, such as first 3 in a list of three or first -1, still
        // succeeds and leaves the stream empty.
        EXPECT_TRUE(file->WriteLines(items, c.first, c.count, IxaFile::kTermLF, c.lastToo));
        EXPECT_EQ(ContentOf(file), c.expected) << c.first << "," << c.count << "," << c.lastToo;
        file->Close();
    }
}

// One row of the line-splitting table: the stream's bytes, the flags for ReadLines and the items
// it should add.
struct LinesCase {
    const char* what;
    std::string bytes;
    int flags;
    std::vector<std::string> lines;
};

// CR and LF in either order form one line end, while the same character twice forms two. NUL ends
// a line alone, so in "a\0\nb" the LF ends a second, empty line. The trailing-empty flag adds an
// item when the data finishes with a line end, so "x\r\n" gives two items but "last" gives one.
// Texts with a NUL inside need the explicit length. In the row with 511 characters the CR is byte
// 512 and the LF byte 513, so the pair must be recognised across two chunks.
const LinesCase kLineCases[] = {
    {"CR LF is one end, LF LF two", std::string("a\r\nb\n\n"), 0, {"a", "b", ""}},
    {"trailing empty after the final end", std::string("a\r\nb\n\n"), IxaFile::kLinesTrailingEmpty, {"a", "b", "", ""}},
    {"LF CR is one end", std::string("a\n\rb"), 0, {"a", "b"}},
    {"CR CR is two ends", std::string("a\r\rb"), 0, {"a", "", "b"}},
    {"lone CR", std::string("a\rb\r"), 0, {"a", "b"}},
    {"lone LF", std::string("a\nb"), 0, {"a", "b"}},
    {"NUL ends a line alone", std::string("a\0\nb", 4), 0, {"a", "", "b"}},
    {"NUL then NUL", std::string("a\0\0b", 4), 0, {"a", "", "b"}},
    {"final line without end", std::string("last"), IxaFile::kLinesTrailingEmpty, {"last"}},
    {"only a line end", std::string("\n"), IxaFile::kLinesTrailingEmpty, {"", ""}},
    {"final CR LF with trailing flag", std::string("x\r\n"), IxaFile::kLinesTrailingEmpty, {"x", ""}},
    {"empty stream", std::string(), IxaFile::kLinesTrailingEmpty, {}},
    {"pair split across the 512-byte chunk", std::string(511, 'x') + "\r\ny", 0, {std::string(511, 'x'), "y"}},
    {"LF CR right after a full chunk", std::string(512, 'x') + "\n\ry", 0, {std::string(512, 'x'), "y"}},
    {"long line over many chunks", std::string(2000, 'q') + "\r\r", 0, {std::string(2000, 'q'), ""}},
    {"NUL-terminated texts", std::string("ab\0cd\0e", 7), IxaFile::kLinesNulTerminated, {"ab", "cd", "e"}},
    {"NUL-terminated with trailing flag", std::string("ab\0", 3),
     IxaFile::kLinesNulTerminated | IxaFile::kLinesTrailingEmpty, {"ab", ""}},
    {"NUL-terminated keeps line ends", std::string("a\nb\0", 4), IxaFile::kLinesNulTerminated, {"a\nb"}},
};

// Turns the list into standard strings, which the test macros can compare as a whole and print on
// failure.
std::vector<std::string> ToVector(const Strings& list)
{
    std::vector<std::string> out;
    for (int64_t i = 0; i < list.Count(); ++i)
        out.emplace_back(list[i].c_str());
    return out;
}

TEST(TextInput, ReadLinesSplitsAtEveryKindOfLineEnd)
{
    for (const LinesCase& c : kLineCases) {
        for (bool buffered : {false, true}) {
            IxaFile* file = MemFileWith(c.bytes);
            if (buffered)
                file = BufferedFile::New(file);
            Strings list;
            // An item that is already there proves that ReadLines appends; it must stay first and
            // must not be part of the returned count.
            list.Add("kept");
            // A maximum of -1 means no limit, unlike 0, which reads nothing.
            const int added = file->ReadLines(list, -1, c.flags);
            std::vector<std::string> expected = {"kept"};
            expected.insert(expected.end(), c.lines.begin(), c.lines.end());
            EXPECT_EQ(added, static_cast<int>(c.lines.size())) << c.what << (buffered ? " (buffered)" : "");
            EXPECT_EQ(ToVector(list), expected) << c.what << (buffered ? " (buffered)" : "");
            EXPECT_TRUE(file->Eof()) << c.what;
            file->Close();
        }
    }
}

TEST(TextInput, ReadLineConsumesExactlyTheLineAndItsEnd)
{
    struct Case {
        std::string bytes;
        const char* line;
        int64_t position;
    };
    // The position tells how much of the line end was consumed: after "ab\r\ncd" it is 4, past
    // both characters, but after "ab\r\rcd" it is 3, because the second CR begins another, empty
    // line. For the same reason the LF behind a NUL is left unread.
    const Case cases[] = {
        {"ab\r\ncd", "ab", 4}, {"ab\n\rcd", "ab", 4}, {"ab\r\rcd", "ab", 3},
        {"ab\ncd", "ab", 3},   {"ab\r", "ab", 3},     {"abc", "abc", 3},
        {std::string("\0\n", 2), "", 1},
    };
    for (const Case& c : cases) {
        MemFile* file = MemFileWith(c.bytes);
        EXPECT_EQ(file->ReadLine(), c.line);
        EXPECT_EQ(file->Tell(), c.position) << c.line;
        file->Close();
    }

    // At the end the result is empty and the position stays.
    MemFile* file = MemFileWith("x");
    file->Seek(1, 0);
    EXPECT_EQ(file->ReadLine(), "");
    EXPECT_EQ(file->Tell(), 1);
    file->Close();
}

TEST(TextInput, ReadLinesStopsAtMaxCount)
{
    MemFile* file = MemFileWith("1\n2\n3\n4\n");
    Strings list;
    // Stopping at the maximum leaves the position at 4, right before "3", and the next unlimited
    // call goes on from there.
    EXPECT_EQ(file->ReadLines(list, 2, IxaFile::kLinesTrailingEmpty), 2);
    EXPECT_EQ(ToVector(list), (std::vector<std::string>{"1", "2"}));  // no empty item short of the end
    EXPECT_EQ(file->ReadLines(list, 0, 0), 0);
    // Two lines are left, and since this call reaches the end behind a final LF, the flag adds the
    // empty third item.
    EXPECT_EQ(file->ReadLines(list, -1, IxaFile::kLinesTrailingEmpty), 3);
    EXPECT_EQ(ToVector(list), (std::vector<std::string>{"1", "2", "3", "4", ""}));
    file->Close();
}

// ---- Mapping and closing ------------------------------------------------------------------------

TEST(StreamMap, CountsMappingsAndKeepsTheBlock)
{
    MemFile* file = MemFileWith("abc");
    void* first = file->Map(IxaFile::kMapRead);
    EXPECT_EQ(first, file->GetData());
    // A second mapping gives the same address and raises the count, so two Unmap calls are needed
    // to release it.
    EXPECT_EQ(file->Map(IxaFile::kMapWrite), first);
    EXPECT_EQ(file->GetMapCount(), 2);
    // Unmap returns how many mappings are still outstanding, not whether it succeeded; 0 also
    // comes back when there was nothing to release.
    EXPECT_EQ(file->Unmap(), 1);
    EXPECT_EQ(file->GetMapCount(), 1);
    EXPECT_EQ(file->Unmap(), 0);
    EXPECT_EQ(file->Unmap(), 0);  // nothing outstanding
    file->Map(IxaFile::kMapRead);
    IxaFile::ClosePtr(file);  // closing drops the mapping too
    EXPECT_EQ(file, nullptr);
    IxaFile::ClosePtr(file);  // a null pointer is left alone

    // A failed mapping hands out null and is not counted.
    MemFile* empty = MemFile::New();
    EXPECT_EQ(empty->Map(IxaFile::kMapRead), nullptr);
    EXPECT_EQ(empty->GetMapCount(), 0);
    empty->Close();
}

TEST(StreamNames, MemoryStreamsHaveNone)
{
    MemFile* mem = MemFile::New();
    EXPECT_TRUE(mem->GetName().empty());
    IxaFile* buffered = BufferedFile::New(mem);
    EXPECT_TRUE(buffered->GetName().empty());
    // Both kinds of stream give back themselves here, so no second window is laid over either of
    // them. The memory stream does so even though a window stream already holds it.
    EXPECT_EQ(mem->GetBuffered(), mem);
    EXPECT_EQ(buffered->GetBuffered(), buffered);
    buffered->Close();
}

// ---- The read-ahead window ------------------------------------------------------------------------

TEST(BufferedRead, RandomSeeksAndReadsMatchTheSource)
{
    // The extra 777 bytes make the size no multiple of the window, so reads near the end meet a
    // window that cannot be filled completely.
    const std::vector<uint8_t> bytes = PatternBytes(3 * BufferedFile::kWindowSize + 777, 7);
    ScriptedFile::Log log;
    BufferedFile* buffered = BufferedFile::New(Probe(bytes, &log));
    ASSERT_NE(buffered, nullptr);
    EXPECT_EQ(buffered->Length(), static_cast<int64_t>(bytes.size()));

    std::mt19937 random(20240611);
    std::vector<uint8_t> got(200000);
    for (int step = 0; step < 3000; ++step) {
        // The remainder of size plus one lets the position fall on the end itself, where the
        // expected count is 0.
        const int64_t position = static_cast<int64_t>(random() % (bytes.size() + 1));
        // Mostly small pieces, now and then a request larger than the window's three quarters.
        const uint32_t sizes[] = {1, 4, 17, 512, 4096, 70000, 98304, 98305, 200000};
        const uint32_t n = sizes[random() % (sizeof sizes / sizeof sizes[0])];
        ASSERT_EQ(buffered->Seek(position, IxaFile::kSeekStart), position);
        // Near the end a request is cut to what is left: 4096 bytes asked for 100 bytes before the
        // end give 100.
        const uint32_t expected = static_cast<uint32_t>(std::min<int64_t>(n, bytes.size() - position));
        ASSERT_EQ(buffered->Read(got.data(), n), expected) << "step " << step;
        ASSERT_EQ(0, std::memcmp(got.data(), bytes.data() + position, expected)) << "step " << step;
        ASSERT_EQ(buffered->Tell(), position + expected);
    }
    buffered->Close();
    EXPECT_TRUE(log.closed);
}

TEST(BufferedRead, BackwardScanMovesTheWindowAheadOfTheReads)
{
    const int64_t size = 1 << 20;
    const std::vector<uint8_t> bytes = PatternBytes(size, 3);
    ScriptedFile::Log log;
    BufferedFile* buffered = BufferedFile::New(Probe(bytes, &log));

    uint8_t piece[4096];
    bool sawWindowReachBack = false;
    // Walks from the last 4096-byte piece down to offset 0, so a window starting at the piece
    // asked for would hold nothing of use to the next read.
    for (int64_t position = size - 4096; position >= 0; position -= 4096) {
        // Taken before the read, because the refill happens inside it. A start above the position
        // means that the wanted bytes lie in front of the window, which forces a refill.
        const int64_t startBefore = buffered->GetWindowStart();
        buffered->Seek(position, IxaFile::kSeekStart);
        ASSERT_EQ(buffered->Read(piece, 4096), 4096u);
        ASSERT_EQ(0, std::memcmp(piece, bytes.data() + position, 4096));
        // A refill caused by moving backwards places the window before the bytes asked for.
        if (startBefore > position && buffered->GetWindowStart() < position)
            sawWindowReachBack = true;
    }
    EXPECT_TRUE(sawWindowReachBack);
    // 256 pieces; without the direction estimate every refill after the first would serve one piece.
    EXPECT_LT(log.reads, 40);
    buffered->Close();
}

TEST(BufferedRead, ForwardScanReadsEachWindowOnce)
{
    const std::vector<uint8_t> bytes = PatternBytes(1 << 20, 5);
    ScriptedFile::Log log;
    BufferedFile* buffered = BufferedFile::New(Probe(bytes, &log));
    uint8_t piece[1000];
    std::vector<uint8_t> all;
    uint32_t got;
    // 1048576 bytes in pieces of 1000 end with one of 576 bytes, and the following read returns 0
    // and stops the loop.
    while ((got = buffered->Read(piece, sizeof piece)) > 0)
        all.insert(all.end(), piece, piece + got);
    EXPECT_EQ(all, bytes);
    // The division rounds up to the number of windows needed to cover the data. The last read,
    // which returns 0, must therefore not ask the inner stream again.
    EXPECT_EQ(log.reads, static_cast<int>((bytes.size() + BufferedFile::kWindowSize - 1) / BufferedFile::kWindowSize));
    // The inner stream already stands where the next window begins, so a forward scan needs no
    // seek at all.
    EXPECT_EQ(log.seeks, 0);
    buffered->Close();
}

TEST(BufferedRead, FailedInnerReadsCountAsNothing)
{
    const std::vector<uint8_t> bytes = PatternBytes(1 << 20, 9);
    // Inner reads fail from offset failAfter on. In the last row the read starts at 200000 and the
    // good part ends at 300000, so 100000 of the 200000 bytes are delivered.
    struct Case {
        const char* what;
        int64_t failAfter;
        int64_t position;
        uint32_t n;
        uint32_t expected;
    };
    const Case cases[] = {
        {"small read, failing at once", 0, 0, 10, 0},
        {"large read, failing at once", 0, 0, 200000, 0},
        {"small read past the good part", 1000, 5000, 10, 0},
        {"large read past the good part", 1000, 5000, 200000, 0},
        {"small read inside the good part", 200000, 100, 10, 10},
        {"large read over the end of the good part", 300000, 200000, 200000, 100000},
    };
    for (const Case& c : cases) {
        ScriptedFile::Log log;
        BufferedFile* buffered = BufferedFile::New(Probe(bytes, &log)->FailReadsAt(c.failAfter));
        std::vector<uint8_t> out(c.n, 0xEE);
        buffered->Seek(c.position, IxaFile::kSeekStart);
        EXPECT_EQ(buffered->Read(out.data(), c.n), c.expected) << c.what;
        // The position moves on by the bytes delivered, not by those asked for, so a read that
        // failed at once leaves it in place.
        EXPECT_EQ(buffered->Tell(), c.position + c.expected) << c.what;
        EXPECT_EQ(0, std::memcmp(out.data(), bytes.data() + c.position, c.expected)) << c.what;
        // A failed inner read must not be taken for a byte count, which could leave a fill level
        // larger than the window itself.
        EXPECT_LE(buffered->GetWindowFill(), BufferedFile::kWindowSize) << c.what;
        buffered->Close();
    }

    // The helpers built on Read end instead of looping or inventing data.
    for (bool buffered : {false, true}) {
        ScriptedFile::Log log;
        // Nothing can be read although the stream is not at its end, so a loop that waits for the
        // end alone would never finish.
        IxaFile* file = Probe(bytes, &log)->FailReadsAt(0);
        if (buffered)
            file = BufferedFile::New(file);
        EXPECT_EQ(file->ReadLine(), "");
        EXPECT_EQ(file->ReadCString(), "");
        EXPECT_EQ(file->ReadU32(), 0u);
        Strings list;
        // Even the trailing-empty flag adds nothing, because no line end was seen.
        EXPECT_EQ(file->ReadLines(list, -1, IxaFile::kLinesTrailingEmpty), 0);
        EXPECT_EQ(list.Count(), 0);
        file->Close();
    }
}

TEST(BufferedWrite, WritesReachTheInnerStreamAndTheWindowStaysTrue)
{
    std::string content(1000, '.');
    // The pointer is kept to look at the inner stream directly; it must not be used after the
    // window stream is closed, nor be closed separately.
    MemFile* inner = MemFileWith(content);
    BufferedFile* buffered = BufferedFile::New(inner);
    char piece[100];
    ASSERT_EQ(buffered->Read(piece, 100), 100u);  // fills the window

    buffered->Seek(50, IxaFile::kSeekStart);
    // Offsets 50 to 52 are already in the window at this point. If the write went to the inner
    // stream alone, the next read would still deliver the old dots.
    EXPECT_EQ(buffered->Write("XYZ", 3), 3u);
    EXPECT_EQ(buffered->Tell(), 53);
    buffered->Seek(0, IxaFile::kSeekStart);
    ASSERT_EQ(buffered->Read(piece, 100), 100u);
    // The seven bytes from offset 48 show the three written ones with two untouched neighbours on
    // each side.
    EXPECT_EQ(std::string(piece + 48, 7), "..XYZ..");

    // Writing past the end raises the length, and the new bytes read back.
    buffered->Seek(0, IxaFile::kSeekEnd);
    EXPECT_EQ(buffered->Write("tail", 4), 4u);
    EXPECT_EQ(buffered->Length(), 1004);
    EXPECT_EQ(inner->Length(), 1004);
    buffered->Seek(998, IxaFile::kSeekStart);
    // Six of the ten bytes exist between 998 and the new length 1004: two old dots and the four
    // appended ones.
    ASSERT_EQ(buffered->Read(piece, 10), 6u);
    EXPECT_EQ(std::string(piece, 6), "..tail");
    // The window stream refuses to truncate, although the memory stream below it can.
    EXPECT_FALSE(buffered->Truncate());
    buffered->Close();
}

TEST(BufferedMap, MapsTheInnerStreamAndRestartsAtZero)
{
    MemFile* inner = MemFileWith("0123456789");
    BufferedFile* buffered = BufferedFile::New(inner);
    char piece[4];
    buffered->Seek(5, IxaFile::kSeekStart);
    // Leaves the position at 9 and the window filled, so the reset by the mapping below can be
    // seen.
    ASSERT_EQ(buffered->Read(piece, 4), 4u);

    void* block = buffered->Map(IxaFile::kMapRead);
    EXPECT_EQ(block, inner->GetData());
    EXPECT_EQ(inner->GetMapCount(), 1);
    EXPECT_EQ(buffered->Tell(), 0);
    EXPECT_EQ(buffered->GetWindowFill(), 0u);
    // Repeated mappings are counted by the window stream, while the inner stream is mapped once.
    // It is released when the outer count falls to 0, not at the first Unmap.
    EXPECT_EQ(buffered->Map(IxaFile::kMapRead), block);
    EXPECT_EQ(inner->GetMapCount(), 1);
    EXPECT_EQ(buffered->Unmap(), 1);
    EXPECT_EQ(inner->GetMapCount(), 1);
    EXPECT_EQ(buffered->Unmap(), 0);
    EXPECT_EQ(inner->GetMapCount(), 0);

    // Reading works again after the window was dropped; closing while mapped releases everything.
    ASSERT_EQ(buffered->Read(piece, 4), 4u);
    EXPECT_EQ(std::string(piece, 4), "0123");
    buffered->Map(IxaFile::kMapRead);
    buffered->Close();
}

TEST(BufferedCreate, TakesTheInnerPositionAndLength)
{
    MemFile* inner = MemFileWith("abcdef");
    inner->Seek(4, IxaFile::kSeekStart);
    BufferedFile* buffered = BufferedFile::New(inner);
    // The open mode is taken from the inner stream: created for a new memory stream, read-write
    // for the borrowed block further down.
    EXPECT_EQ(buffered->GetOpenMode(), IxaFile::kModeCreated);
    // The window stream starts at 0 although the inner stream stands at 4.
    EXPECT_EQ(buffered->Tell(), 0);
    EXPECT_EQ(buffered->Length(), 6);  // what was written so far counts, even in a new stream
    buffered->Close();

    char block[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    MemFile* borrowed = MemFile::New(block, 6);
    borrowed->Seek(4, IxaFile::kSeekStart);
    buffered = BufferedFile::New(borrowed);
    EXPECT_EQ(buffered->GetOpenMode(), IxaFile::kModeReadWrite);
    EXPECT_EQ(buffered->Length(), 6);
    char piece[3];
    ASSERT_EQ(buffered->Read(piece, 3), 3u);
    EXPECT_EQ(std::string(piece, 3), "abc");  // the inner stream is sought back to where the window wants
    buffered->Close();

    // Without an inner stream there is nothing to wrap, and New answers with null, so callers can
    // pass on a failed open and check once.
    EXPECT_EQ(BufferedFile::New(nullptr), nullptr);
}

}  // namespace
