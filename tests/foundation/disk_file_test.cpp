/*
 * Exercises the disk-backed stream on real files in a temporary folder: opening, seeking, buffered
 * access, mapping and failed reads. Input is prepared with helpers or direct system calls, then
 * driven through a stream, and results are checked against known bytes or against a second stream
 * taking the same steps. Streams are heap objects that are not deleted here: Close() ends their
 * use, even after a failed open, and a stream wrapped by GetBuffered() is closed through the
 * wrapper. Where a test writes through a stream, it compares the bytes on disk only after Close().
 */
#include "foundation/disk_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/log.h>
#include <wx/string.h>

#include "foundation/text_list.h"
#include "support/test_support.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// The same length and seed give the same bytes on every run, because the C++ standard fixes the
// sequence of mt19937. Each byte keeps the low eight bits of one draw, so zero bytes and values
// above 127 occur too.
std::string PatternBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

// Returns a stream even when the open fails, so callers must ask IsOpened() and still call
// Close(). The path is taken as UTF-8, whatever the current locale is.
wxIxaFile* Open(const std::string& path, int mode)
{
    return new wxIxaFile(wxString::FromUTF8(path.c_str()), mode);
}

// Collects whatever the toolkit would log while it is installed.
class CountingLog : public wxLog {
public:
    // SetActiveTarget() hands back the target it replaces, which is kept so that the destructor
    // can put it back.
    CountingLog() { m_previous = wxLog::SetActiveTarget(this); }
    // Without this the toolkit would go on logging to an object that has left the stack. Because
    // each instance restores what it found, instances must end in the reverse order of their
    // creation.
    ~CountingLog() override { wxLog::SetActiveTarget(m_previous); }
    int count = 0;

protected:
    // Overriding at record level counts a message before any formatting and swallows it, so
    // nothing reaches the previous target.
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override { ++count; }

private:
    wxLog* m_previous = nullptr;
};

// ---- Opening -----------------------------------------------------------------------------------

TEST(DiskFileOpen, FailuresAreSilentAndLeaveAnInertStream)
{
    TempDir dir;
    const std::string fifo = dir.File("pipe");
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
    // A regression in that case shows up as a hang, not as a failed expectation.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::string path;
        int mode;
    };
    // Three of the cases share missing.bin, including the unknown mode, so the single existence
    // check at the end covers all of them.
    const Case cases[] = {
        {"missing file for reading", dir.File("missing.bin"), IxaFile::kModeRead},
        {"missing file for reading and writing", dir.File("missing.bin"), IxaFile::kModeReadWrite},
        {"creating in a missing folder", dir.File("no/such/folder.bin"), IxaFile::kModeCreated},
        {"empty name", "", IxaFile::kModeRead},
        {"a folder", dir.path(), IxaFile::kModeRead},
        {"a pipe without a writer", fifo, IxaFile::kModeRead},  // must not hang
        {"unknown mode", dir.File("missing.bin"), 9},
    };
    // Installed only after the fixtures are ready, so the count covers just the opens and the
    // calls on the failed streams.
    CountingLog log;
    for (const Case& c : cases) {
        wxIxaFile* file = Open(c.path, c.mode);
        EXPECT_FALSE(file->IsOpened()) << c.what;
        // Left uninitialised because a read of zero bytes must not be followed by a look at the
        // buffer.
        char byte;
        EXPECT_EQ(file->Read(&byte, 1), 0u) << c.what;
        EXPECT_EQ(file->Write("x", 1), 0u) << c.what;
        EXPECT_EQ(file->Length(), 0) << c.what;
        EXPECT_EQ(file->Map(IxaFile::kMapRead), nullptr) << c.what;
        // A stream that never opened must still accept Close().
        file->Close();
    }
    EXPECT_EQ(log.count, 0);
    EXPECT_NE(access(dir.File("missing.bin").c_str(), F_OK), 0);     // nothing was created by the failures
}

TEST(DiskFileOpen, ModesCreateReadAndUpdate)
{
    TempDir dir;
    const std::string path = dir.File("data.bin");
    WriteFileBytes(path, "old content that must go");

    // The umask belongs to the whole process, so it is changed just around the open and restored
    // before any assertion can leave the test.
    const mode_t mask = umask(022);
    wxIxaFile* created = Open(path, IxaFile::kModeCreated);
    umask(mask);
    ASSERT_TRUE(created->IsOpened());
    EXPECT_EQ(created->GetOpenMode(), IxaFile::kModeCreated);
    EXPECT_EQ(created->Length(), 0);  // an existing file is replaced
    EXPECT_EQ(created->Write("hello world", 11), 11u);
    // A new file can be read back before it is closed.
    created->Seek(6, IxaFile::kSeekStart);
    char piece[5];
    ASSERT_EQ(created->Read(piece, 5), 5u);
    // The buffer has no terminator, so the length is passed explicitly.
    EXPECT_EQ(std::string(piece, 5), "world");
    created->Close();
    EXPECT_EQ(ReadFileBytes(path), "hello world");

    const std::string fresh = dir.File("fresh.bin");
    // With a mask of 0 the permissions asked for reach the disk unchanged. Under 022 the same
    // request of 0666 would show up as 0644 and hide what was asked for.
    const mode_t previous = umask(0);
    Open(fresh, IxaFile::kModeCreated)->Close();
    umask(previous);
    struct stat info;
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    // Masking with 0777 drops the file type bits that stat() stores in the same field.
    EXPECT_EQ(info.st_mode & 0777, 0666u);

    wxIxaFile* reader = Open(path, IxaFile::kModeRead);
    ASSERT_TRUE(reader->IsOpened());
    EXPECT_EQ(reader->Write("X", 1), 0u);  // read-only: a short count, no message
    reader->Close();

    // Updating keeps the content and starts at position 0, so writing one byte replaces only the
    // leading "h" and the length stays 11.
    wxIxaFile* updater = Open(path, IxaFile::kModeReadWrite);
    ASSERT_TRUE(updater->IsOpened());
    EXPECT_EQ(updater->Length(), 11);
    EXPECT_EQ(updater->Write("J", 1), 1u);
    updater->Close();
    EXPECT_EQ(ReadFileBytes(path), "Jello world");
}

// Creating a new file never touches what already holds the name, a link included.
TEST(DiskFileOpen, CreatingNewRefusesTakenNames)
{
    TempDir dir;
    const std::string kept = dir.File("kept.bin");
    WriteFileBytes(kept, "the user's bytes");
    const std::string link = dir.File("link.bin");
    ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
    const std::string dangling = dir.File("dangling.bin");
    // An exclusive create fails on a symbolic link even if its target is absent. A create that
    // followed the link would succeed here and make nowhere.bin.
    ASSERT_EQ(symlink(dir.File("nowhere.bin").c_str(), dangling.c_str()), 0);

    struct Case {
        const char* what;
        std::string path;
        int error;
    };
    const Case cases[] = {
        {"an existing file", kept, EEXIST},
        {"a link to a file", link, EEXIST},
        {"a link to nothing", dangling, EEXIST},
        {"a missing folder", dir.File("no/such.bin"), ENOENT},
        {"an empty name", "", ENOENT},
    };
    for (const Case& c : cases) {
        wxIxaFile* file = Open(c.path, IxaFile::kModeCreatedNew);
        EXPECT_FALSE(file->IsOpened()) << c.what;
        // The reason is asked of the stream and not of errno, which later library calls are free
        // to overwrite.
        EXPECT_EQ(file->GetOpenError(), c.error) << c.what;
        file->Close();
    }
    EXPECT_EQ(ReadFileBytes(kept), "the user's bytes");
    // The target of the dangling link must still be absent, which shows that the refusal came
    // before anything was created through the link.
    EXPECT_NE(access(dir.File("nowhere.bin").c_str(), F_OK), 0);

    const std::string fresh = dir.File("fresh.bin");
    wxIxaFile* created = Open(fresh, IxaFile::kModeCreatedNew);
    ASSERT_TRUE(created->IsOpened());
    EXPECT_EQ(created->GetOpenError(), 0);
    EXPECT_EQ(created->Write("abc", 3), 3u);
    created->Seek(0, IxaFile::kSeekStart);
    char back[3];
    ASSERT_EQ(created->Read(back, 3), 3u);  // read-write, like a replaced file
    created->Close();
    EXPECT_EQ(ReadFileBytes(fresh), "abc");
}

TEST(DiskFileOpen, NamesAreUtf8)
{
    TempDir dir;
    // Mixes two-byte and three-byte UTF-8 sequences. A hex escape runs on as long as hex digits
    // follow, so the dot after the last one matters: a letter from a to f there would be absorbed
    // into the escape.
    const std::string utf8Name = "Bild \xC3\xA4\xC3\xB6 \xE6\x97\xA5\xE6\x9C\xAC.bin";
    const std::string path = dir.File(utf8Name);
    wxIxaFile* file = Open(path, IxaFile::kModeCreated);
    ASSERT_TRUE(file->IsOpened());
    EXPECT_EQ(std::string(file->GetName().utf8_str()), path);
    // The terminating zero is written as well, so the file holds two bytes. The expected string
    // below needs its explicit length, or it would stop at that zero.
    EXPECT_TRUE(file->WriteCString("x"));
    file->Close();
    EXPECT_EQ(ReadFileBytes(path), std::string("x\0", 2));  // the bytes on disk carry the UTF-8 name
}

// A scoped reader opens an existing file by its UTF-8 path and answers null for anything it cannot open.
TEST(DiskFileOpen, ScopedReaderOpensOnlyReadableFiles)
{
    TempDir dir;
    const std::string path = dir.File("Bild \xC3\xA4.bin");
    wxIxaFile* file = Open(path, IxaFile::kModeCreated);
    ASSERT_TRUE(file->IsOpened());
    EXPECT_TRUE(file->WriteCString("abc"));
    file->Close();
    {
        DiskFileReader reader(path);
        ASSERT_NE(reader.Get(), nullptr);
        // Four bytes hold "abc" and its stored terminator. The comparison is by length so that the
        // terminator is checked too.
        char bytes[4] = {};
        EXPECT_EQ(reader.Get()->Read(bytes, 4), 4u);
        EXPECT_EQ(std::string(bytes, 4), std::string("abc\0", 4));
    }
    for (const std::string& bad : {dir.File("missing.bin"), dir.path(), std::string()})
        EXPECT_EQ(DiskFileReader(bad).Get(), nullptr) << bad;
}

// ---- Positions -----------------------------------------------------------------------------------

TEST(DiskFileSeek, IsNotClamped)
{
    TempDir dir;
    WriteFileBytes(dir.File("four.bin"), "abcd");
    struct Case {
        const char* what;
        int64_t from;
        int64_t offset;
        int origin;
        int64_t result;
    };
    // Each result is an absolute position in a four-byte file: 6 from the end gives 4 + 6 = 10.
    // The unknown origin starts from 3 so that the answers differ: 1 counted from the start, 4
    // from the position, 5 from the end. The offset of 2^40 would become 0 if it were cut to 32
    // bits.
    const Case cases[] = {
        {"past the end", 0, 100, IxaFile::kSeekStart, 100},
        {"from the end", 0, 6, IxaFile::kSeekEnd, 10},
        {"from the position", 2, 1, IxaFile::kSeekCurrent, 3},
        {"unknown origin counts from the start", 3, 1, 7, 1},
        {"before the start keeps the position", 2, -5, IxaFile::kSeekStart, 2},
        {"far past the end", 0, int64_t(1) << 40, IxaFile::kSeekStart, int64_t(1) << 40},
    };
    for (const Case& c : cases) {
        wxIxaFile* file = Open(dir.File("four.bin"), IxaFile::kModeRead);
        file->Seek(c.from, IxaFile::kSeekStart);
        EXPECT_EQ(file->Seek(c.offset, c.origin), c.result) << c.what;
        EXPECT_EQ(file->Tell(), c.result) << c.what;
        EXPECT_EQ(file->Length(), 4) << c.what;
        // The end is judged by position alone and before any read, unlike C's feof(), which needs
        // a read to fail first. Standing exactly at 4 already counts as the end.
        EXPECT_EQ(file->Eof(), c.result >= 4) << c.what;
        char byte;
        if (c.result >= 4) {
            EXPECT_EQ(file->Read(&byte, 1), 0u) << c.what;
        }
        file->Close();
    }
    wxIxaFile* file = Open(dir.File("four.bin"), IxaFile::kModeReadWrite);
    EXPECT_FALSE(file->Truncate());
    // Unlike Seek(), which returns a position, the checked form answers whether the move was made.
    // Position 5 in a four-byte file is accepted, and a target of -1 is refused.
    EXPECT_TRUE(file->SeekChecked(1, IxaFile::kSeekEnd));  // a disk file may stand past its end
    EXPECT_FALSE(file->SeekChecked(-1, IxaFile::kSeekStart));
    file->Close();
}

// A descriptor taken over keeps its position and length in the stream; every step must answer as a
// stream whose position the system keeps, and leave the same bytes. The descriptor starts where its
// maker left it, mid-file.
TEST(DiskFileSeek, TakenOverDescriptorMovesLikeTheSystemsPosition)
{
    TempDir dir;
    const std::string ownPath = dir.File("own.bin"), systemPath = dir.File("system.bin");
    WriteFileBytes(ownPath, "abcdef");
    WriteFileBytes(systemPath, "abcdef");
    const int fd = ::open(ownPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Moves the raw descriptor before the stream exists, so the stream has to pick up position 2
    // instead of assuming 0.
    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
    wxIxaFile* own = new wxIxaFile(fd, wxString::FromUTF8(ownPath.c_str()));
    wxIxaFile* system = Open(systemPath, IxaFile::kModeReadWrite);
    // Brings the reference stream to the same starting point, as opening by path begins at 0.
    system->Seek(2, IxaFile::kSeekStart);
    enum Kind { kWrite, kRead, kSeek };
    struct Step {
        const char* what;
        Kind kind;
        const char* bytes;  // written, or how many are read
        int64_t offset;
        int origin;
    };
    // The steps depend on each other, so their order matters. Starting at 2, "XY" gives "abXYef"
    // and position 4, and the next read gets only "ef". Later, 4 past the end of 6 is position 10,
    // so "tail" fills 10 to 13 and leaves a gap from 6 to 9. Reading 7 bytes from 7 returns three
    // gap bytes and "tail". Going back 5 from 14 puts "Z" at 9, inside the gap.
    const Step steps[] = {
        {"write over the middle", kWrite, "XY", 0, 0},
        {"read the rest and past the end", kRead, "12345", 0, 0},
        {"seek from the end", kSeek, nullptr, -3, IxaFile::kSeekEnd},
        {"read a byte", kRead, "1", 0, 0},
        {"seek before the start keeps the position", kSeek, nullptr, -10, IxaFile::kSeekCurrent},
        {"seek past the end", kSeek, nullptr, 4, IxaFile::kSeekEnd},
        {"write past the end leaves a gap", kWrite, "tail", 0, 0},
        {"seek back into the gap", kSeek, nullptr, 7, IxaFile::kSeekStart},
        {"read the gap and the tail", kRead, "1234567", 0, 0},
        {"seek from the position", kSeek, nullptr, -5, IxaFile::kSeekCurrent},
        {"write inside", kWrite, "Z", 0, 0},
        {"seek to the start", kSeek, nullptr, 0, IxaFile::kSeekStart},
        {"read everything", kRead, "12345678901234567890", 0, 0},
    };
    for (const Step& step : steps) {
        // Names the step in any failure below, including the comparisons after the switch.
        SCOPED_TRACE(step.what);
        switch (step.kind) {
        case kWrite:
            EXPECT_EQ(own->Write(step.bytes, uint32_t(std::strlen(step.bytes))),
                      system->Write(step.bytes, uint32_t(std::strlen(step.bytes))));
            break;
        case kRead: {
            // Both buffers start zeroed and equally long, so comparing them whole also catches a
            // stream that writes beyond the count it reports.
            std::string a(std::strlen(step.bytes), '\0'), b(a.size(), '\0');
            const uint32_t gotA = own->Read(&a[0], uint32_t(a.size()));
            const uint32_t gotB = system->Read(&b[0], uint32_t(b.size()));
            EXPECT_EQ(gotA, gotB);
            EXPECT_EQ(a, b);
            break;
        }
        case kSeek: EXPECT_EQ(own->Seek(step.offset, step.origin), system->Seek(step.offset, step.origin)); break;
        }
        // State is compared after every step, so a drift in position or length is reported at the
        // step that caused it.
        EXPECT_EQ(own->Tell(), system->Tell());
        EXPECT_EQ(own->Length(), system->Length());
        EXPECT_EQ(own->Eof(), system->Eof());
    }
    own->Close();
    system->Close();
    EXPECT_EQ(ReadFileBytes(ownPath), ReadFileBytes(systemPath));
    // Two equal files could still be wrong in the same way. The size pins the result on its own: 6
    // original bytes, 4 of gap and 4 of "tail" make 14.
    EXPECT_EQ(ReadFileBytes(ownPath).size(), 14u);
}

// ---- Buffered reading ---------------------------------------------------------------------------

TEST(DiskFileBuffered, RandomSeeksAndReadsEqualPlainReads)
{
    TempDir dir;
    const std::string path = dir.File("random.bin");
    // Spans more than three windows, so random targets keep forcing the window to move.
    const std::string bytes = PatternBytes(3 * BufferedFile::kWindowSize + 12345, 11);
    WriteFileBytes(path, bytes);

    wxIxaFile* plain = Open(path, IxaFile::kModeRead);
    // A second open of the same path gives the buffered stream its own position, so seeks on one
    // cannot move the other.
    IxaFile* buffered = Open(path, IxaFile::kModeRead)->GetBuffered();
    ASSERT_TRUE(plain->IsOpened());
    ASSERT_NE(buffered, nullptr);
    EXPECT_NE(buffered->GetName(), plain->GetName());  // a window over the file, not the file itself
    EXPECT_EQ(buffered->GetOpenMode(), IxaFile::kModeRead);
    EXPECT_EQ(buffered->Length(), static_cast<int64_t>(bytes.size()));

    std::mt19937 random(77);
    const uint32_t sizes[] = {1, 3, 64, 511, 4096, 50000, 98304, 98305, 150000};
    const int origins[] = {IxaFile::kSeekStart, IxaFile::kSeekCurrent, IxaFile::kSeekEnd};
    // Must be at least as large as the biggest entry in the table of sizes.
    std::vector<char> a(150000), b(150000);
    for (int step = 0; step < 2000; ++step) {
        // A target inside the file, reached from one of the three origins.
        const int64_t target = static_cast<int64_t>(random() % (bytes.size() + 1));
        const int origin = origins[random() % 3];
        // The offset is the target minus this base. With the plain stream at 500 and a target of
        // 200, a seek from the position gets -300. The base has to be worked out before the seek,
        // which changes Tell().
        const int64_t base = origin == IxaFile::kSeekStart ? 0
                             : origin == IxaFile::kSeekCurrent ? plain->Tell()
                                                               : static_cast<int64_t>(bytes.size());
        // A relative seek sends the same offset to both streams, which is only fair if they stand
        // at the same place beforehand.
        ASSERT_EQ(buffered->Tell(), plain->Tell());
        ASSERT_EQ(plain->Seek(target - base, origin), target);
        ASSERT_EQ(buffered->Seek(target - base, origin), target);

        const uint32_t n = sizes[random() % (sizeof sizes / sizeof sizes[0])];
        const uint32_t fromPlain = plain->Read(a.data(), n);
        ASSERT_EQ(buffered->Read(b.data(), n), fromPlain) << "step " << step;
        // Near the end the count shrinks to what is left: 64 bytes asked for at 10 before the end
        // must give 10, and a target equal to the size must give 0.
        ASSERT_EQ(fromPlain, static_cast<uint32_t>(std::min<int64_t>(n, bytes.size() - target)));
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), fromPlain)) << "step " << step;
        // Checks against the source bytes as well, since two streams could agree on wrong data.
        ASSERT_EQ(0, std::memcmp(a.data(), bytes.data() + target, fromPlain)) << "step " << step;
        ASSERT_EQ(buffered->Eof(), plain->Eof());
    }
    plain->Close();
    buffered->Close();
}

TEST(DiskFileBuffered, StartsAtZeroWhereverTheFileStood)
{
    TempDir dir;
    WriteFileBytes(dir.File("f.bin"), "0123456789");
    wxIxaFile* file = Open(dir.File("f.bin"), IxaFile::kModeRead);
    // Leaves the file mid-way, so a wrapper that inherited the position would return "789" and not
    // "0123".
    file->Seek(7, IxaFile::kSeekStart);
    IxaFile* buffered = file->GetBuffered();
    EXPECT_EQ(buffered->Tell(), 0);
    char piece[4];
    ASSERT_EQ(buffered->Read(piece, 4), 4u);
    EXPECT_EQ(std::string(piece, 4), "0123");
    buffered->Close();  // closes the file too (LeakSanitizer would see it otherwise)
}

TEST(DiskFileBuffered, LinesOfADiskFile)
{
    TempDir dir;
    // Covers four line endings, among them "\n\r", which must count as one break and not add an
    // empty line. The final "\n" leaves an empty fifth line, which the flag asks to have reported.
    WriteFileBytes(dir.File("lines.txt"), "one\r\ntwo\n\rthree\rfour\n");
    IxaFile* file = Open(dir.File("lines.txt"), IxaFile::kModeRead)->GetBuffered();
    Strings lines;
    EXPECT_EQ(file->ReadLines(lines, -1, IxaFile::kLinesTrailingEmpty), 5);
    ASSERT_EQ(lines.Count(), 5);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "two");
    EXPECT_EQ(lines[2], "three");
    EXPECT_EQ(lines[3], "four");
    EXPECT_EQ(lines[4], "");
    file->Close();
}

TEST(DiskFileBuffered, WritesThroughTheWindowReachTheFile)
{
    TempDir dir;
    const std::string path = dir.File("out.bin");
    IxaFile* file = Open(path, IxaFile::kModeCreated)->GetBuffered();
    EXPECT_EQ(file->Length(), 0);
    EXPECT_TRUE(file->WriteU32(0x11223344u));
    EXPECT_TRUE(file->WriteDouble(2.5));
    EXPECT_EQ(file->WriteText("end", IxaFile::kTermLF), 4);
    // The total is 4 bytes of integer, 8 of double and 4 of text with its line feed. It must be
    // right before Close(), wherever the window still holds the data.
    EXPECT_EQ(file->Length(), 16);
    // The values are read back in the order they were written, since nothing in the file marks
    // their types. 2.5 has an exact binary form, so plain equality is enough.
    file->Seek(0, IxaFile::kSeekStart);
    EXPECT_EQ(file->ReadU32(), 0x11223344u);
    EXPECT_EQ(file->ReadDouble(), 2.5);
    EXPECT_EQ(file->ReadLine(), "end");
    file->Close();
    EXPECT_EQ(ReadFileBytes(path).size(), 16u);
}

// ---- Mapping --------------------------------------------------------------------------------------

TEST(DiskFileMap, MapsTheFileContentPrivately)
{
    TempDir dir;
    const std::string path = dir.File("map.bin");
    const std::string bytes = PatternBytes(100000, 5);
    WriteFileBytes(path, bytes);

    wxIxaFile* file = Open(path, IxaFile::kModeRead);
    const void* block = file->Map(IxaFile::kMapRead);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(0, std::memcmp(block, bytes.data(), bytes.size()));
    // Mapping again returns the same block and adds a use. Two calls therefore need two Unmap()
    // calls, each answering how many uses remain.
    EXPECT_EQ(file->Map(IxaFile::kMapRead), block);
    EXPECT_EQ(file->Unmap(), 1);
    EXPECT_EQ(0, std::memcmp(block, bytes.data(), 16));  // still mapped
    // The last use is gone, so the block must not be touched after this.
    EXPECT_EQ(file->Unmap(), 0);
    file->Close();

    // A writable block changes memory only, never the file, even for a read-only stream.
    file = Open(path, IxaFile::kModeRead);
    char* writable = static_cast<char*>(file->Map(IxaFile::kMapWrite));
    ASSERT_NE(writable, nullptr);
    // Flipping every bit guarantees a value different from the one on disk, so a write that leaked
    // into the file would be noticed.
    writable[0] = static_cast<char>(~bytes[0]);
    file->Close();  // closing drops the mapping
    EXPECT_EQ(ReadFileBytes(path), bytes);

    // An empty file has nothing to map.
    WriteFileBytes(dir.File("empty.bin"), "");
    file = Open(dir.File("empty.bin"), IxaFile::kModeRead);
    EXPECT_EQ(file->Map(IxaFile::kMapRead), nullptr);
    // A failed Map() must not count as a use, or a later Unmap() would be out of step.
    EXPECT_EQ(file->GetMapCount(), 0);
    file->Close();

    // Mapping through the window maps the file underneath.
    IxaFile* buffered = Open(path, IxaFile::kModeRead)->GetBuffered();
    char piece[10];
    // Moves the position to 10 first. Otherwise the later check for position 0 could not show that
    // mapping through the window rewinds the stream.
    buffered->Read(piece, 10);
    const void* through = buffered->Map(IxaFile::kMapRead);
    ASSERT_NE(through, nullptr);
    EXPECT_EQ(0, std::memcmp(through, bytes.data(), bytes.size()));
    EXPECT_EQ(buffered->Tell(), 0);
    buffered->Close();
}

TEST(DiskFileMap, FilesOfTwoGigabytesOrMoreAreNotMapped)
{
    TempDir dir;
    struct Case {
        const char* what;
        int64_t length;
        bool maps;
    };
    // The limit is the largest signed 32-bit value, 2147483647, which still maps. The last length
    // leaves just 100 when cut to 32 bits, so a careless mapping would appear to succeed with a
    // tiny block.
    const Case cases[] = {
        {"just below 2 GiB", (int64_t(1) << 31) - 1, true},
        {"exactly 2 GiB", int64_t(1) << 31, false},
        {"4 GiB and 100 bytes (100 in 32 bits)", (int64_t(1) << 32) + 100, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File("sparse.bin");
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // Growing a file this way leaves a hole, so a file system with sparse files needs hardly
        // any space for it.
        const bool sized = ftruncate(fd, c.length) == 0;
        // The last byte tells a real mapping of the whole file from a wrapped short one.
        const bool marked = sized && pwrite(fd, "Z", 1, c.length - 1) == 1;
        close(fd);
        // Skipping leaves the whole test, so the remaining sizes are not tried either. The
        // descriptor is already closed by then.
        if (!sized || !marked)
            GTEST_SKIP() << "the file system refuses a sparse file of " << c.length << " bytes";

        wxIxaFile* file = Open(path, IxaFile::kModeRead);
        ASSERT_EQ(file->Length(), c.length) << c.what;
        const char* block = static_cast<const char*>(file->Map(IxaFile::kMapRead));
        if (c.maps) {
            ASSERT_NE(block, nullptr) << c.what;
            EXPECT_EQ(block[c.length - 1], 'Z') << c.what;
        } else {
            EXPECT_EQ(block, nullptr) << c.what;
            EXPECT_EQ(file->GetMapCount(), 0) << c.what;
        }
        // 64-bit positions: the last byte is reachable with and without the window.
        file->Seek(c.length - 1, IxaFile::kSeekStart);
        char last = 0;
        EXPECT_EQ(file->Read(&last, 1), 1u) << c.what;
        EXPECT_EQ(last, 'Z') << c.what;
        IxaFile* buffered = file->GetBuffered();
        buffered->Seek(-1, IxaFile::kSeekEnd);
        // Cleared so that the "Z" has to come from this read and not from the one before it.
        last = 0;
        EXPECT_EQ(buffered->Read(&last, 1), 1u) << c.what;
        EXPECT_EQ(last, 'Z') << c.what;
        buffered->Close();
        unlink(path.c_str());
    }
}

// ---- Failed reads ---------------------------------------------------------------------------------

TEST(DiskFileRead, AFailedReadIsAShortCount)
{
    // The process's own memory as a file: reading an address that is not mapped fails in the kernel.
    wxIxaFile* mem = new wxIxaFile("/proc/self/mem", IxaFile::kModeRead);
    if (!mem->IsOpened()) {
        // Closed before skipping, because the skip returns from the test at once.
        mem->Close();
        GTEST_SKIP() << "/proc/self/mem cannot be opened here";
    }
    const long page = sysconf(_SC_PAGESIZE);
    // Both pages come from one call, which makes them adjacent, so a read can run from the first
    // straight into the second.
    char* pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    std::memset(pages, 'm', page);
    ASSERT_EQ(munmap(pages + page, page), 0);  // the second page is gone

    struct Case {
        const char* what;
        int64_t address;
        uint32_t n;
        uint32_t expected;
    };
    // Positions in this file are memory addresses. The middle case starts 100 bytes before the
    // missing page and asks for 300, so 100 bytes arrive before the failure. The last has nothing
    // to deliver and must answer 0, not an error value.
    const Case cases[] = {
        {"wholly readable", reinterpret_cast<intptr_t>(pages), 64, 64},
        {"running into the unmapped page", reinterpret_cast<intptr_t>(pages + page - 100), 300, 100},
        {"starting in the unmapped page", reinterpret_cast<intptr_t>(pages + page), 300, 0},
    };
    std::vector<char> buffer(300, 0);
    for (const Case& c : cases) {
        ASSERT_EQ(mem->Seek(c.address, IxaFile::kSeekStart), c.address) << c.what;
        EXPECT_EQ(mem->Read(buffer.data(), c.n), c.expected) << c.what;
        // Only the bytes reported as read are compared, as the rest of the buffer may still hold
        // those of an earlier case.
        EXPECT_EQ(std::string(buffer.data(), c.expected), std::string(c.expected, 'm')) << c.what;
    }
    // Only the first page is left to release.
    munmap(pages, page);
    mem->Close();
}

}  // namespace
