/*
 * Checks the disk file system in real temporary folders and the shared copy, line and logging
 * operations on an in-memory one whose streams fail on demand. Each test builds its own folder or
 * object, acts through the FileSys interface, then looks at the result by another route, such as
 * std::filesystem or the inner file system, so that an operation is not judged by its own report
 * alone. Table-driven tests run one body over rows of inputs and expected states. Two rules recur:
 * a failed write leaves the old content in place, and no extra file remains beside the
 * destination. Streams have to be closed before their bytes are compared.
 */
#include "foundation/file_systems.h"

#include "foundation/byte_streams.h"
#include "foundation/data_file_system.h"
#include "foundation/text_list.h"
#include "support/scripted_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fsys = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ReadStreamBytes;
using testsupport::ScriptedFile;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// An in-memory file system whose streams can be made to fail, to drive the shared operations of the
// base class through their error paths.
class FaultyFileSys : public FileSys {
public:
    // The inner file system belongs to this object: it is made here and deleted in the destructor,
    // so streams and listings taken through m_inner must be finished with before then.
    FaultyFileSys() : m_inner(DataFileSys::New(nullptr, true)) {}
    ~FaultyFileSys() override { delete m_inner; }

    IxaFile* Create(const wxString& name) override
    {
        // With the switch on, the inner file system is not touched by Create, while Rename and
        // Remove still reach it. A shared operation that ignored the write error and went on to
        // replace the old entry would therefore be noticed.
        return m_failWrites ? ScriptedFile::New()->FailWrites() : m_inner->Create(name);
    }
    IxaFile* OpenRead(const wxString& name) override
    {
        // The name is logged before the stream is chosen, so a failing or absent entry is logged
        // as well. OpenReadWrite below makes no such call.
        LogAccess(name);
        // In failing mode the name is ignored: any name opens a new scripted stream over
        // m_readBytes, so no entry has to be created first.
        return m_failReads ? ScriptedFile::New(m_readBytes)->FailReadsAt(m_failReadsAt) : m_inner->OpenRead(name);
    }
    IxaFile* OpenReadWrite(const wxString& name) override
    {
        return m_failReads ? ScriptedFile::New(m_readBytes)->FailReadsAt(m_failReadsAt)
                           : m_inner->OpenReadWrite(name);
    }
    bool FileExists(const wxString& name) override { return m_inner->FileExists(name); }
    bool DirExists(const wxString& path) override { return m_inner->DirExists(path); }
    int64_t List(Strings& list, const char* pattern, int flags) override { return m_inner->List(list, pattern, flags); }
    bool Remove(const wxString& name) override { return m_inner->Remove(name); }
    bool Rename(const wxString& from, const wxString& to) override { return m_inner->Rename(from, to); }
    // Reports success without creating anything.
    bool MakeDir(const wxString& path) override { return true; }

    // Public so that a test can seed and inspect entries directly, past the failure switches.
    DataFileSys* m_inner;
    bool m_failWrites = false;
    bool m_failReads = false;
    std::string m_readBytes;
    // Offset at which reads of the scripted stream begin to fail. The default lies beyond any
    // content, so turning on m_failReads alone gives a stream that reads to its end.
    int64_t m_failReadsAt = INT64_MAX;
};

// Goes through c_str(), so text after an embedded NUL would be lost. Bytes that are not valid
// UTF-8 give an empty wxString.
wxString W(const std::string& utf8)
{
    return wxString::FromUTF8(utf8.c_str());
}

// Copies the list into a plain vector, which gtest can compare and print item by item.
std::vector<std::string> Items(const Strings& list)
{
    std::vector<std::string> items;
    for (int64_t i = 0; i < list.Count(); i++)
        items.push_back(list[i].c_str());
    return items;
}

// Works on its own copy, so the caller's order is kept. Directory order is unspecified, so
// listings are compared only after sorting. Bytes compare as unsigned, which puts a name starting
// with 0xC3 after the ASCII ones.
std::vector<std::string> Sorted(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    return items;
}

// Names in a folder, for checking that no temporary file was left behind.
std::vector<std::string> FolderNames(const std::string& dir)
{
    std::vector<std::string> names;
    for (const fsys::directory_entry& e : fsys::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return Sorted(names);
}

// Returns a marker for an entry that cannot be opened, which keeps it apart from an empty one. It
// reads through OpenRead, so a call also counts as an access where a log is set.
std::string EntryBytes(FileSys& fs, const wxString& name)
{
    IxaFile* file = fs.OpenRead(name);
    if (!file)
        return "<absent>";
    std::string bytes = ReadStreamBytes(file);
    file->Close();
    return bytes;
}

// Follows one file through its whole life; the steps build on each other, so their order matters.
// The file created as a is extended, moved over b and removed, and then a is created anew for the
// last check.
TEST(WxIxaFileSysTest, OpensChecksRenamesAndRemovesOnDisk)
{
    TempDir dir;
    FileSys* fs = wxIxaFileSys::New();
    const std::string a = dir.File("a.bin"), b = dir.File("b.bin"), sub = dir.File("sub");

    IxaFile* file = fs->Create(W(a));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("hello", 5), 5u);
    file->Close();
    WriteFileBytes(b, "old b");

    // Create does not make the parent folder.
    EXPECT_EQ(fs->Create(W(dir.File("missing/x"))), nullptr);
    EXPECT_EQ(fs->OpenRead(W(dir.File("none"))), nullptr);
    EXPECT_EQ(fs->OpenReadWrite(W(dir.File("none"))), nullptr);
    // Opening for reading and writing must not create the file as a side effect of failing.
    EXPECT_FALSE(fsys::exists(dir.File("none")));
    EXPECT_EQ(fs->OpenRead(wxString()), nullptr);

    file = fs->OpenReadWrite(W(a));
    ASSERT_NE(file, nullptr);
    // Moves to the end so that the write extends the five bytes already there instead of
    // overwriting the first one.
    file->Seek(0, IxaFile::kSeekEnd);
    file->Write("!", 1);
    file->Close();
    EXPECT_EQ(ReadFileBytes(a), "hello!");

    struct Case {
        std::string path;
        bool file;
        bool dir;
    };
    EXPECT_TRUE(fs->MakeDir(W(sub)));
    EXPECT_FALSE(fs->MakeDir(W(sub)));  // already there
    EXPECT_FALSE(fs->MakeDir(W(dir.File("no/deeper"))));
    // Only the owner bits are compared, because the process umask may clear those of group and
    // others.
    EXPECT_EQ(fsys::status(sub).permissions() & fsys::perms::owner_all, fsys::perms::owner_all);
    // A file is not a folder and a folder is not a file; the absent path and the empty path are
    // neither.
    const Case cases[] = {{a, true, false}, {sub, false, true}, {dir.File("none"), false, false}, {"", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fs->FileExists(W(c.path)), c.file);
        EXPECT_EQ(fs->DirExists(W(c.path)), c.dir);
    }

    EXPECT_TRUE(fs->Rename(W(a), W(b)));  // replaces the existing target
    EXPECT_FALSE(fsys::exists(a));
    EXPECT_EQ(ReadFileBytes(b), "hello!");
    // The earlier rename moved a away, so there is no source left to rename.
    EXPECT_FALSE(fs->Rename(W(a), W(dir.File("c"))));
    EXPECT_TRUE(fs->Remove(W(b)));
    EXPECT_FALSE(fs->Remove(W(b)));
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"sub"});

    // A disk stream does not depend on its file system.
    file = fs->Create(W(a));
    // DeletePtr also clears the caller's pointer, and the second call shows that it accepts null.
    // The open stream must still take the write that follows.
    FileSys::DeletePtr(fs);
    EXPECT_EQ(fs, nullptr);
    FileSys::DeletePtr(fs);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("late", 4), 4u);
    file->Close();
    EXPECT_EQ(ReadFileBytes(a), "late");
}

// The name mixes two-byte and three-byte sequences with a space. It is compared as raw bytes on
// disk and again after coming back through List, so a wrong conversion in either direction shows
// up.
TEST(WxIxaFileSysTest, Utf8NamesReachTheDiskAsUtf8)
{
    TempDir dir;
    wxIxaFileSys* fs = wxIxaFileSys::New();
    const std::string name = "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt";  // "été €.txt"
    IxaFile* file = fs->Create(W(dir.File(name)));
    ASSERT_NE(file, nullptr);
    file->Write("x", 1);
    file->Close();
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{name});
    EXPECT_TRUE(fs->FileExists(W(dir.File(name))));
    Strings list;
    EXPECT_EQ(fs->List(list, (dir.path() + "/*").c_str(), 0), 1);
    EXPECT_EQ(Items(list), std::vector<std::string>{name});
    delete fs;
}

// Three levels of folders hold matching files, with hidden names at the top, inside sub and as a
// folder. A hidden folder is not entered either: e.txt is absent even from the recursive rows.
TEST(WxIxaFileSysTest, ListsFilesButNotHiddenOnesNorFolders)
{
    TempDir dir;
    const std::string utf8 = "\xC3\xA9.txt";
    for (const char* folder : {"sub", "sub/deeper", ".hiddendir"})
        fsys::create_directory(dir.File(folder));
    for (const std::string& name : {std::string("a.txt"), std::string("b.jpg"), std::string(".hidden.txt"), utf8,
                                    std::string("sub/c.txt"), std::string("sub/.h.txt"),
                                    std::string("sub/deeper/d.txt"), std::string(".hiddendir/e.txt")})
        WriteFileBytes(dir.File(name), "x");
    // A link back up the tree must not make a recursive listing endless.
    ASSERT_EQ(symlink("..", dir.File("sub/loop").c_str()), 0);

    // The link sub/loop resolves to the top folder. If it were followed, a.txt would be found
    // again below it, so the recursive rows, which expect each file once, also check that it is
    // not.
    wxIxaFileSys* fs = wxIxaFileSys::New();
    using V = std::vector<std::string>;
    const std::string d = dir.path();
    struct Case {
        std::string pattern;
        int flags;
        // Compared after sorting on both sides, so the rows fix which names are found but not
        // their order.
        V expected;
    };
    const Case cases[] = {
        {d + "/*.txt", 0, V{"a.txt", utf8}},
        {d + "/*", 0, V{"a.txt", "b.jpg", utf8}},
        {d + "/", 0, V{"a.txt", "b.jpg", utf8}},
        {d + "/*.txt", FileSys::kListFolders, V{"a.txt", utf8}},  // no effect on disk
        {d + "/*.txt", FileSys::kListFullPath, V{d + "/a.txt", d + "/" + utf8}},
        {d + "/*.txt", FileSys::kListRecursive, V{"a.txt", "c.txt", "d.txt", utf8}},
        {d + "/*.txt", FileSys::kListRecursive | FileSys::kListFullPath,
         V{d + "/a.txt", d + "/sub/c.txt", d + "/sub/deeper/d.txt", d + "/" + utf8}},
        {d + "/sub/*", 0, V{"c.txt"}},
        {d + "/none/*", FileSys::kListRecursive, V{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " flags " << c.flags);
        Strings list;
        // An item placed beforehand shows that List appends to the list, and that its return value
        // counts only what it added.
        list.Add("kept");
        EXPECT_EQ(fs->List(list, c.pattern.c_str(), c.flags), int64_t(c.expected.size()));
        // Stops the test before list[0] is read if the list was emptied.
        ASSERT_GE(list.Count(), 1);
        EXPECT_EQ(list[0], "kept");
        list.RemoveAt(0);
        EXPECT_EQ(Sorted(Items(list)), Sorted(c.expected));
    }
    delete fs;
}

TEST(WxIxaFileSysTest, OpenNextFileSkipsQueuedNamesThatAreGone)
{
    TempDir dir;
    // Each file contains its own name, so the bytes read later tell which file was opened.
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteFileBytes(dir.File(name), name);
    wxIxaFileSys* fs = wxIxaFileSys::New();
    EXPECT_EQ(fs->FindFiles((dir.path() + "/*.txt").c_str(), FileSys::kListFullPath), 3);
    // The queue keeps duplicates: b.txt matches both patterns and is queued twice, giving 3 + 1 =
    // 4 pending names.
    EXPECT_EQ(fs->FindFiles((dir.path() + "/b*").c_str(), FileSys::kListFullPath), 1);
    EXPECT_EQ(fs->GetPending().Count(), 4);
    // Removing b.txt after the search leaves two queued names without a file. OpenNextFile has to
    // pass over both and must not return null for them, since null ends the loop below.
    fsys::remove(dir.File("b.txt"));

    std::vector<std::string> opened;
    while (IxaFile* file = fs->OpenNextFile()) {
        opened.push_back(ReadStreamBytes(file));
        file->Close();
    }
    EXPECT_EQ(Sorted(opened), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(fs->GetPending().Count(), 0);
    EXPECT_EQ(fs->OpenNextFile(), nullptr);
    delete fs;
}

// Each row runs one copy in a fresh folder and checks the result, the destination, the two
// progress words and the source position. A destination that existed before a failed copy must
// keep its old bytes, and one that did not exist must not appear.
TEST(WxIxaFileSysTest, CopyStreamKeepsTheDestinationUnlessTheCopyCompletes)
{
    struct Case {
        const char* what;
        // Position of the source before the copy. From 2 in the ten-byte source, 8 bytes remain:
        // "23456789".
        int64_t start;
        // Largest number of bytes moved per step. With 3, the 8 remaining bytes take steps of 3, 3
        // and 2; zero makes the copy fail.
        uint32_t chunk;
        bool callerBuffer;
        // A value of -1 cancels the copy. After the successful rows it holds the number of bytes
        // there were to copy, such as 8 when starting at 2.
        int32_t control;          // INT32_MIN: no control word
        bool cancelOnFirstRead;   // another thread cancels once the copy is under way
        int64_t failReadsAt;
        bool destExists;
        const char* destFolder;
        bool result;
        const char* dest;         // nullptr: no destination file
        // Counts the bytes copied so far. It is written only once a chunk has been copied, so -7
        // survives when nothing is left to copy or the copy fails at once.
        int32_t progress;         // -7: untouched
        int32_t controlAfter;
    };
    const Case cases[] = {
        {"copies the rest over an existing file", 2, 3, false, 0, false, INT64_MAX, true, "", true, "23456789", 8, 8},
        {"caller's buffer, no words", 0, 4, true, INT32_MIN, false, INT64_MAX, false, "", true, "0123456789", -7, 0},
        {"one chunk larger than the rest", 0, 1 << 30, false, 0, false, INT64_MAX, true, "", true, "0123456789", 10, 10},
        {"nothing left to copy", 10, 4, false, 0, false, INT64_MAX, true, "", true, "", -7, 0},
        {"cancelled beforehand", 0, 4, false, -1, false, INT64_MAX, true, "", false, "old", -7, -1},
        {"cancelled beforehand, nothing created", 0, 4, false, -1, false, INT64_MAX, false, "", false, nullptr, -7, -1},
        {"cancelled while copying", 0, 4, false, 0, true, INT64_MAX, true, "", false, "old", 4, -1},
        {"read fails with an error code", 0, 4, false, 0, false, 4, true, "", false, "old", 4, 10},
        {"read fails at once, no destination", 0, 4, false, 0, false, 0, false, "", false, nullptr, -7, 10},
        {"zero chunk size", 0, 0, false, 0, false, INT64_MAX, true, "", false, "old", -7, 0},
        {"destination folder missing", 0, 4, false, 0, false, INT64_MAX, false, "missing/", false, nullptr, -7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string destPath = dir.File(std::string(c.destFolder) + "dest.bin");
        if (c.destExists)
            WriteFileBytes(destPath, "old");
        int32_t control = c.control;
        int32_t progress = -7;
        ScriptedFile* source = ScriptedFile::New("0123456789")->FailReadsAt(c.failReadsAt);
        // The stream changes the same word that CopyStream watches. The first chunk of 4 is still
        // counted, so progress ends at 4, yet the destination stays as it was.
        if (c.cancelOnFirstRead)
            source->CancelOnRead(&control);
        source->Seek(c.start, IxaFile::kSeekStart);
        // Exactly one chunk long, as a caller's buffer must be. Rows without one keep it empty and
        // pass null, so the 1 << 30 row allocates nothing here.
        std::vector<char> buffer(c.callerBuffer ? c.chunk : 0);
        wxIxaFileSys* fs = wxIxaFileSys::New();
        // INT32_MIN only marks the row that passes null for both words; it is never handed to
        // CopyStream.
        const bool useWords = c.control != INT32_MIN;
        EXPECT_EQ(fs->CopyStream(source, W(destPath), c.chunk, c.callerBuffer ? buffer.data() : nullptr,
                                 useWords ? &progress : nullptr, useWords ? &control : nullptr),
                  c.result);
        // CopyStream puts the source back where it was, after failures too, and leaves closing it
        // to the caller.
        EXPECT_EQ(source->Tell(), c.start);
        source->Close();
        if (c.dest) {
            EXPECT_EQ(ReadFileBytes(destPath), c.dest);
        } else {
            EXPECT_FALSE(fsys::exists(destPath));
        }
        if (useWords) {
            EXPECT_EQ(progress, c.progress);
            EXPECT_EQ(control, c.controlAfter);
        }
        // Nothing but the destination remains: no temporary file is left behind.
        const bool destShown = c.dest && !*c.destFolder;
        EXPECT_EQ(FolderNames(dir.path()), destShown ? std::vector<std::string>{"dest.bin"}
                                                     : std::vector<std::string>{});
        delete fs;
    }
}

TEST(WxIxaFileSysTest, CopyFileCopiesByName)
{
    TempDir dir;
    // Larger than the 65536-byte chunk: four full chunks make 262144 bytes and a fifth carries the
    // remaining 37856.
    const std::string payload(300000, 'q');
    WriteFileBytes(dir.File("src"), payload);
    WriteFileBytes(dir.File("dst"), "old");
    wxIxaFileSys* fs = wxIxaFileSys::New();
    EXPECT_TRUE(fs->CopyFile(W(dir.File("src")), W(dir.File("dst")), 65536, nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadFileBytes(dir.File("dst")), payload);
    // A source that cannot be opened must leave the existing destination alone.
    EXPECT_FALSE(fs->CopyFile(W(dir.File("none")), W(dir.File("dst")), 65536, nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadFileBytes(dir.File("dst")), payload);
    // Copying a file onto itself leaves it whole.
    EXPECT_TRUE(fs->CopyFile(W(dir.File("src")), W(dir.File("src")), 4096, nullptr, nullptr, nullptr));
    EXPECT_EQ(ReadFileBytes(dir.File("src")), payload);
    EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"dst", "src"}));
    delete fs;
}

// Writes the same three items with each terminator, checks the exact bytes, then reads them back.
// The empty middle item shows that two line ends in a row are kept as an empty line. CR, LF and CR
// LF are all read with flags 0, so the reader needs no hint for them.
TEST(WxIxaFileSysTest, WriteLinesAndReadLinesRoundTrip)
{
    Strings items;
    for (const char* text : {"alpha", "", "gamma \xC3\xA9"})
        items.Add(text);
    const std::vector<std::string> lines = {"alpha", "", "gamma \xC3\xA9"};
    struct Case {
        const char* what;
        int terminator;
        int writeFlags;
        int readFlags;
        // Exact file content. The NUL row gives its length, 5 + 2 + 8 + 1 = 16, because a string
        // built from a plain literal would end at the first NUL.
        std::string bytes;
        // Usually the three items. With kLinesTrailingEmpty the end of the file after the last
        // line end counts as one more, empty, item.
        std::vector<std::string> read;
    };
    const Case cases[] = {
        {"CR", IxaFile::kTermCR, 0, 0, "alpha\r\rgamma \xC3\xA9\r", lines},
        {"LF", IxaFile::kTermLF, 0, 0, "alpha\n\ngamma \xC3\xA9\n", lines},
        {"CR LF", IxaFile::kTermCRLF, 0, 0, "alpha\r\n\r\ngamma \xC3\xA9\r\n", lines},
        {"NUL texts", IxaFile::kTermNul, 0, FileSys::kLinesNulTerminated,
         std::string("alpha\0\0gamma \xC3\xA9\0", 16), lines},
        {"no terminator after the last line", IxaFile::kTermLF, FileSys::kLinesNoLastTerminator, 0,
         "alpha\n\ngamma \xC3\xA9", lines},
        {"empty item after a final line end", IxaFile::kTermLF, 0, FileSys::kLinesTrailingEmpty,
         "alpha\n\ngamma \xC3\xA9\n", {"alpha", "", "gamma \xC3\xA9", ""}},
    };
    wxIxaFileSys* fs = wxIxaFileSys::New();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.File("lines.txt");
        // Longer than anything written later, so bytes left over from the old content would show.
        WriteFileBytes(path, "previous content that is longer than the new one");
        EXPECT_TRUE(fs->WriteLines(W(path), items, c.writeFlags, c.terminator));
        EXPECT_EQ(ReadFileBytes(path), c.bytes);
        Strings read;
        read.Add("kept");
        EXPECT_EQ(fs->ReadLines(W(path), read, c.readFlags), int64_t(c.read.size()));
        std::vector<std::string> expected = c.read;
        // ReadLines appends too: the earlier item stays first and is not part of the returned
        // count.
        expected.insert(expected.begin(), "kept");
        EXPECT_EQ(Items(read), expected);
        EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{"lines.txt"});
    }

    TempDir dir;
    const std::string path = dir.File("log.txt");
    EXPECT_FALSE(fs->WriteLines(W(path), items, FileSys::kLinesAppend, IxaFile::kTermLF));  // nothing to append to
    EXPECT_FALSE(fsys::exists(path));
    WriteFileBytes(path, "start\n");
    EXPECT_TRUE(fs->WriteLines(W(path), items, FileSys::kLinesAppend, IxaFile::kTermLF));
    EXPECT_EQ(ReadFileBytes(path), "start\nalpha\n\ngamma \xC3\xA9\n");
    // Writing no items succeeds and leaves an empty file, not the old content.
    EXPECT_TRUE(fs->WriteLines(W(path), Strings(), 0, IxaFile::kTermLF));
    EXPECT_EQ(ReadFileBytes(path), "");
    Strings read;
    EXPECT_EQ(fs->ReadLines(W(path), read, 0), 0);
    // -1 tells a file that cannot be opened from an empty one, which gives 0.
    EXPECT_EQ(fs->ReadLines(W(dir.File("none")), read, 0), -1);
    EXPECT_FALSE(fs->WriteLines(W(dir.File("missing/x")), items, 0, IxaFile::kTermLF));
    delete fs;
}

// Turns local calendar fields into a time_t. The month counts from 0, so 11 is December. Using the
// machine's own zone here lets the expected local fields hold without fixing a zone.
time_t LocalTime(int year, int month0, int day, int hour, int minute, int second)
{
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month0;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value lets mktime decide whether daylight saving applies on that date.
    parts.tm_isdst = -1;
    return mktime(&parts);
}

TEST(WxIxaFileSysTest, GetFileTimesSplitsLocalTimes)
{
    TempDir dir;
    const std::string path = dir.File("t.bin");
    WriteFileBytes(path, "t");
    // Zeroed, so the nanoseconds are 0 and the expected millisecond is 0.
    struct timespec times[2] = {};
    times[0].tv_sec = LocalTime(2020, 11, 31, 23, 59, 58);  // access
    times[1].tv_sec = LocalTime(2021, 2, 4, 5, 6, 7);       // modification
    // The order of the pair is fixed by utimensat: access first, then modification. Nothing reads
    // the file between this call and the query, since a read could move the access time.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    wxIxaFileSys* fs = wxIxaFileSys::New();
    FileTime modified, created, accessed;
    ASSERT_TRUE(fs->GetFileTimes(W(path), &modified, &created, &accessed));
    struct Case {
        const char* what;
        // Refers to the locals filled above, so the table has to be built after GetFileTimes.
        const FileTime& got;
        FileTime expected;
    };
    const Case cases[] = {
        {"modification", modified, FileTime{4, 2, 2021, 5, 6, 7, 0}},
        {"access", accessed, FileTime{31, 11, 2020, 23, 59, 58, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got.day, c.expected.day);
        EXPECT_EQ(c.got.month, c.expected.month);
        EXPECT_EQ(c.got.year, c.expected.year);
        EXPECT_EQ(c.got.hour, c.expected.hour);
        EXPECT_EQ(c.got.minute, c.expected.minute);
        EXPECT_EQ(c.got.second, c.expected.second);
        EXPECT_EQ(c.got.millisecond, c.expected.millisecond);
    }
    // The third time is the one the disk keeps as its change time: just now.
    EXPECT_GE(created.year, 2000);
    EXPECT_GE(created.day, 1);
    EXPECT_LE(created.month, 11);

    // Each output is optional; with none given the call still reports that the file exists.
    EXPECT_TRUE(fs->GetFileTimes(W(path), nullptr, nullptr, nullptr));
    EXPECT_FALSE(fs->GetFileTimes(W(dir.File("none")), &modified, nullptr, nullptr));
    uint64_t size = 0;
    EXPECT_TRUE(fs->GetFileSize(W(path), size));
    EXPECT_EQ(size, 1u);
    EXPECT_FALSE(fs->GetFileSize(W(dir.File("none")), size));
    delete fs;
}

// The log holds one name per line, each ended by CR, in the order of first access. Several opens
// of one file, or of its name in another case, leave a single line.
TEST(WxIxaFileSysTest, AccessLogListsEveryNameReadOnce)
{
    TempDir dir;
    const std::string log = dir.File("access.log");
    const std::string a = dir.File("Pic.png"), u = dir.File("\xC3\xA9.png");
    WriteFileBytes(a, "a");
    WriteFileBytes(u, "u");
    wxIxaFileSys* fs = wxIxaFileSys::New();

    // Without a log name nothing is recorded anywhere.
    EXPECT_EQ(EntryBytes(*fs, W(a)), "a");
    EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"Pic.png", "\xC3\xA9.png"}));

    WriteFileBytes(log, "stale\r");
    fs->SetLogFile(W(log));
    // SetLogFile empties a log that already exists, so the stale line is gone before the first
    // access.
    EXPECT_EQ(ReadFileBytes(log), "");
    EXPECT_EQ(EntryBytes(*fs, W(a)), "a");
    EXPECT_EQ(EntryBytes(*fs, W(dir.File("PIC.PNG"))), "<absent>");  // failed opens count; case folded
    uint64_t size = 0;
    // The size query and the open after it name the same file and leave one line between them.
    EXPECT_TRUE(fs->GetFileSize(W(u), size));
    EXPECT_EQ(EntryBytes(*fs, W(u)), "u");
    IxaFile* created = fs->Create(W(dir.File("new.png")));  // writing is not reading
    created->Close();
    EXPECT_EQ(ReadFileBytes(log), a + "\r" + u + "\r");

    // A log that cannot be opened is skipped quietly.
    fs->SetLogFileName(W(dir.File("missing/log")));
    EXPECT_EQ(EntryBytes(*fs, W(a)), "a");
    delete fs;
}

// Uses one object for the whole test and turns on write failures first, then read failures. The
// switches act on streams opened afterwards, so each is set before the call it is meant for.
TEST(FileSysTest, FailingStreamsNeverPassForSuccess)
{
    FaultyFileSys fs;
    // Seeded through the inner file system, so that there is an old entry to lose.
    IxaFile* seed = fs.m_inner->Create("dest");
    seed->Write("old", 3);
    seed->Close();
    Strings items;
    items.Add("one");
    items.Add("two");

    // A destination that refuses every byte: the copy and the line writing fail, the old entry stays.
    fs.m_failWrites = true;
    ScriptedFile* source = ScriptedFile::New("payload");
    EXPECT_FALSE(fs.CopyStream(source, "dest", 4, nullptr, nullptr, nullptr));
    source->Close();
    EXPECT_FALSE(fs.WriteLines("dest", items, 0, IxaFile::kTermLF));
    // Turned off before the results are checked on the inner file system.
    fs.m_failWrites = false;
    EXPECT_EQ(EntryBytes(*fs.m_inner, "dest"), "old");
    Strings names;
    // Lists everything in the inner file system, so a temporary entry left by either failed
    // operation would appear beside dest.
    fs.m_inner->List(names, "", FileSys::kListRecursive);
    EXPECT_EQ(Items(names), std::vector<std::string>{"dest"});

    // A source whose reads fail part-way: line reading stops instead of running on; the access log
    // stops reading a failing log too.
    fs.m_failReads = true;
    fs.m_readBytes = "first\nsecond\nthird\n";
    // Nine bytes cover "first\n" (6) and "sec" (3). The reader keeps the cut-off piece as a last
    // line and returns 2.
    fs.m_failReadsAt = 9;
    Strings read;
    EXPECT_EQ(fs.ReadLines("any", read, 0), 2);
    EXPECT_EQ(Items(read), (std::vector<std::string>{"first", "sec"}));
    // From here an open also consults the log, and in this mode its stream fails at offset 9 as
    // well. The open below must still return a stream.
    fs.SetLogFileName("log");
    IxaFile* file = fs.OpenRead("any");
    ASSERT_NE(file, nullptr);
    file->Close();
}

}  // namespace
