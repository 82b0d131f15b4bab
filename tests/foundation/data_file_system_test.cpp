/*
 * Exercises a file system held in memory, filled from a packed block or started empty. Pack builds
 * such blocks by hand, while WriteEntry, EntryBytes and AllNames go through the public interface
 * to store, read and list entries. Data written to a stream from Create or OpenReadWrite reaches
 * its entry on Close, whereas a stream from OpenRead stores nothing back once it has grown. A
 * block taken without copying is used in place, so it has to outlive the file system, and the
 * tests declare it first and delete the file system before it goes out of scope.
 */
#include "foundation/data_file_system.h"

#include "foundation/byte_streams.h"
#include "foundation/text_list.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One entry as Pack writes it. The name is ended by a NUL in the block, so it must not contain one
// itself.
struct PackedEntry {
    std::string name;
    std::string bytes;
    uint32_t owned = 0;  // written only in the four-field layout
};

// Writes the low byte first whatever the host's byte order: 14 becomes 14, 0, 0, 0.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(value >> (8 * i)));
}

// The packed layout byte by byte: index length, the records, then every entry's bytes in order.
// Offsets count from the first byte of the index. Blocks read with copying have three-field records,
// blocks read in place four.
std::vector<uint8_t> Pack(const std::vector<PackedEntry>& entries, bool copy)
{
    const bool fourFields = !copy;
    // The index length has to be known before any record is written, because the offsets count
    // past the whole index. For one entry "a" with four fields it is 1 + 1 + 12 = 14.
    uint32_t indexLength = 0;
    for (const PackedEntry& e : entries)
        indexLength += uint32_t(e.name.size() + 1 + (fourFields ? 12 : 8));
    std::vector<uint8_t> block;
    PutU32(block, indexLength);
    // The first entry's bytes follow the index directly. With an index of 14 they have offset 14
    // and lie at position 18 of the block, behind the four length bytes. An empty entry shares its
    // offset with the next one.
    uint32_t offset = indexLength;
    for (const PackedEntry& e : entries) {
        block.insert(block.end(), e.name.begin(), e.name.end());
        block.push_back(0);
        PutU32(block, offset);
        PutU32(block, uint32_t(e.bytes.size()));
        if (fourFields)
            PutU32(block, e.owned);
        offset += uint32_t(e.bytes.size());
    }
    for (const PackedEntry& e : entries)
        block.insert(block.end(), e.bytes.begin(), e.bytes.end());
    return block;
}

// The bytes of an entry, or "<absent>".
std::string EntryBytes(FileSys& fs, const char* name)
{
    // This is an ordinary OpenRead, so in the access log test each call counts as an access of the
    // name.
    IxaFile* file = fs.OpenRead(wxString::FromUTF8(name));
    if (!file)
        return "<absent>";
    std::string bytes = testsupport::ReadStreamBytes(file);
    file->Close();
    return bytes;
}

// Close is what stores the entry, so a test can read it back as soon as this returns. A failed
// ASSERT leaves only this helper, not the test that called it.
void WriteEntry(FileSys& fs, const char* name, const std::string& bytes)
{
    IxaFile* file = fs.Create(wxString::FromUTF8(name));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write(bytes.data(), uint32_t(bytes.size())), bytes.size());
    file->Close();
}

std::vector<std::string> Items(const Strings& list)
{
    std::vector<std::string> items;
    for (int64_t i = 0; i < list.Count(); i++)
        items.push_back(list[i].c_str());
    return items;
}

// Every entry name in index order.
std::vector<std::string> AllNames(DataFileSys& fs)
{
    Strings list;
    // The full path keeps entries of the same file name in different folders apart.
    fs.List(list, "", FileSys::kListRecursive | FileSys::kListFullPath);
    return Items(list);
}

// The names mix upper and lower case for the lookups that ignore it. The empty entry comes last,
// so "abc" and "hello" are the final eight bytes of a packed block.
const std::vector<PackedEntry> kSeed = {
    {"Data\\A.bin", "abc"},
    {"Data\\Sub\\b.txt", "hello"},
    {"root.txt", ""},
};

TEST(DataFileSysTest, SeedsFromBothRecordLayouts)
{
    struct Case {
        const char* what;
        bool copy;
    };
    const Case cases[] = {{"three-field records, bytes copied", true},
                          {"four-field records, bytes borrowed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = Pack(kSeed, c.copy);
        // Taken before the file system sees the block, to show later that copying leaves the
        // caller's bytes alone.
        const std::vector<uint8_t> original = block;
        DataFileSys* fs = DataFileSys::New(block.data(), c.copy, block.size());
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(AllNames(*fs), (std::vector<std::string>{"Data\\A.bin", "Data\\Sub\\b.txt", "root.txt"}));
        EXPECT_EQ(EntryBytes(*fs, "data\\a.BIN"), "abc");
        EXPECT_EQ(EntryBytes(*fs, "DATA\\SUB\\B.TXT"), "hello");
        EXPECT_EQ(EntryBytes(*fs, "root.txt"), "");
        // A name has to match as a whole; the beginning of an entry's name is not enough.
        EXPECT_FALSE(fs->FileExists("Data\\A.bi"));

        // A write within an entry's size lands in the entry itself: in the caller's block when borrowed,
        // in the file system's own copy otherwise.
        IxaFile* file = fs->OpenRead("Data\\A.bin");
        ASSERT_NE(file, nullptr);
        // Even OpenRead gives a stream that can be written, which is why the next write reaches
        // the entry's bytes.
        EXPECT_EQ(file->GetOpenMode(), IxaFile::kModeReadWrite);
        EXPECT_EQ(file->Write("XY", 2), 2u);
        file->Close();
        EXPECT_EQ(EntryBytes(*fs, "Data\\A.bin"), "XYc");
        // "abc" begins 3 + 5 = 8 bytes before the end, whichever record layout was used.
        const size_t entryAt = block.size() - 8;  // "abc" then "hello" end the block
        EXPECT_EQ(std::string(block.begin() + long(entryAt), block.begin() + long(entryAt) + 3),
                  c.copy ? "abc" : "XYc");
        if (c.copy) {
            EXPECT_EQ(block, original);
        }

        // A stream that grows works on a copy that is never stored.
        file = fs->OpenRead("Data\\A.bin");
        ASSERT_NE(file, nullptr);
        // Four bytes written at the end need seven, more than the entry's three. The stream leaves
        // the entry's memory at that point, and closing it changes nothing in the file system.
        file->Seek(0, IxaFile::kSeekEnd);
        EXPECT_EQ(file->Write("1234", 4), 4u);
        file->Close();
        EXPECT_EQ(EntryBytes(*fs, "Data\\A.bin"), "XYc");
        // DeletePtr also sets the pointer it is given to null, so it needs a variable of the base
        // type.
        FileSys* base = fs;
        FileSys::DeletePtr(base);
        EXPECT_EQ(base, nullptr);
    }
}

TEST(DataFileSysTest, EmptyAndNullBlocksGiveEmptyFileSystems)
{
    std::vector<uint8_t> empty = Pack({}, false);
    // An empty block is just an index length of zero, with no records and no bytes behind it.
    ASSERT_EQ(empty, (std::vector<uint8_t>{0, 0, 0, 0}));
    for (bool copy : {true, false}) {
        for (void* block : {static_cast<void*>(empty.data()), static_cast<void*>(nullptr)}) {
            DataFileSys* fs = DataFileSys::New(block, copy);
            ASSERT_NE(fs, nullptr);
            EXPECT_FALSE(fs->FileExists(""));
            EXPECT_FALSE(fs->FileExists("a"));
            EXPECT_EQ(fs->OpenRead("a"), nullptr);
            EXPECT_TRUE(AllNames(*fs).empty());
            delete fs;
        }
    }
}

// Each block has one defect, and New has to return null rather than a partly filled file system.
// The good block is 21 bytes: the length 14, "a" and its NUL, three four-byte fields, then "xyz".
// The edited positions are counted from that layout.
TEST(DataFileSysTest, DamagedBlocksAreRefused)
{
    const std::vector<uint8_t> good = Pack({{"a", "xyz"}}, false);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        bool copy;
    };
    // The index length of 5 covers just the five letters, so a search for the NUL would run off
    // the index.
    std::vector<uint8_t> nameRunsOn = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
    std::vector<uint8_t> indexPastEnd = good;
    // Changes the low byte of the index length from 14 to 200, in a block of 21 bytes.
    indexPastEnd[0] = 200;
    std::vector<uint8_t> entryPastEnd = good;
    // Position 10 is the low byte of the size: four length bytes, two of the name and four of the
    // offset come before it.
    entryPastEnd[4 + 2 + 4] = 9;  // size 9 of a 3-byte entry
    std::vector<uint8_t> offsetPastEnd = good;
    // Position 9 is the high byte of the offset, so 14 becomes 0x4000000E. Adding a size to such
    // an offset must not make it look valid.
    offsetPastEnd[4 + 2 + 3] = 0x40;  // offset far beyond the block
    // A three-field record takes 10 bytes and a four-field one 14, so the last field would lie
    // outside the index.
    std::vector<uint8_t> shortRecord = Pack({{"a", "xyz"}}, true);  // three fields read as four
    std::vector<Case> cases = {
        {"fewer than four bytes", {1, 0}, true},
        {"name without its NUL before the index ends", nameRunsOn, true},
        {"index longer than the block", indexPastEnd, false},
        {"entry longer than the block", entryPastEnd, false},
        {"entry offset beyond the block", offsetPastEnd, false},
        {"record cut short", shortRecord, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DataFileSys::New(c.block.data(), c.copy, c.block.size()), nullptr);
    }
}

TEST(DataFileSysTest, BorrowedEntriesAreNeverFreedWhateverTheirOwnedField)
{
    // Freeing a pointer into the middle of the caller's block would corrupt the heap.
    std::vector<uint8_t> block = Pack({{"a", "xyz", 1}, {"b", "q", 7}}, false);
    DataFileSys* fs = DataFileSys::New(block.data(), false, block.size());
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(EntryBytes(*fs, "a"), "xyz");
    // Removing an entry, replacing its bytes and deleting the file system are the three places
    // where an entry's bytes are let go. None of them may free memory inside the block, though the
    // owned fields here are 1 and 7.
    EXPECT_TRUE(fs->Remove("a"));
    WriteEntry(*fs, "b", "new");  // replaces the borrowed bytes with a copy of its own
    EXPECT_EQ(EntryBytes(*fs, "b"), "new");
    delete fs;
}

TEST(DataFileSysTest, CreatedEntriesAppearOnCloseWithFoldedNamesAndFolders)
{
    DataFileSys* fs = DataFileSys::New(nullptr, true);
    ASSERT_NE(fs, nullptr);
    IxaFile* file = fs->Create("Data\\A.bin");
    ASSERT_NE(file, nullptr);
    // A created stream has a mode different from that of OpenRead, which gives kModeReadWrite.
    EXPECT_EQ(file->GetOpenMode(), IxaFile::kModeFileSysEntry);
    EXPECT_EQ(file->GetName(), wxString("Data\\A.bin"));
    // The stream is its own buffered form, so callers get the same object back and must close it
    // only once.
    EXPECT_EQ(file->GetBuffered(), file);
    EXPECT_EQ(file->Write("\x01\x02\x03", 3), 3u);
    EXPECT_FALSE(fs->FileExists("Data\\A.bin"));  // not stored until closed
    file->Close();
    WriteEntry(*fs, "Deep\\Sub\\x.bin", "x");

    struct Case {
        const char* path;
        bool file;
        bool dir;
    };
    // Folders exist only through the names of entries. A folder counts when an entry lies directly
    // in it, so "Deep\\Sub" is one but "Deep", which holds nothing but a folder, is not. Case and
    // a trailing backslash make no difference.
    const Case cases[] = {
        {"data\\a.BIN", true, false}, {"Data\\A.bin", true, false}, {"Data\\A", false, false},
        {"Data", false, true},        {"Data\\", false, true},      {"DATA", false, true},
        {"Other", false, false},      {"Deep", false, false},       {"deep\\sub", false, true},
        {"Deep\\Sub\\x.bin", true, false}, {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fs->FileExists(wxString::FromUTF8(c.path)), c.file);
        EXPECT_EQ(fs->DirExists(wxString::FromUTF8(c.path)), c.dir);
    }
    EXPECT_EQ(EntryBytes(*fs, "data\\a.bin"), "\x01\x02\x03");
    // Returns true although no entry lies in that folder.
    EXPECT_TRUE(fs->MakeDir("Anything"));
    delete fs;
}

TEST(DataFileSysTest, StoringAnExistingNameReplacesTheBytesAndKeepsTheFirstCase)
{
    DataFileSys* fs = DataFileSys::New(nullptr, true);
    WriteEntry(*fs, "Data\\Name.TXT", "first");
    WriteEntry(*fs, "other", "o");
    WriteEntry(*fs, "DATA\\name.txt", "second, longer");
    // The second write changes neither the place nor the spelling of the first entry; only its
    // bytes are replaced.
    EXPECT_EQ(AllNames(*fs), (std::vector<std::string>{"Data\\Name.TXT", "other"}));
    EXPECT_EQ(EntryBytes(*fs, "data\\NAME.txt"), "second, longer");
    // Created and closed with nothing written: the entry becomes empty.
    IxaFile* file = fs->Create("other");
    file->Close();
    EXPECT_EQ(EntryBytes(*fs, "other"), "");
    delete fs;
}

TEST(DataFileSysTest, ReadWriteStreamsStoreBackOnClose)
{
    std::vector<uint8_t> block = Pack({{"seed", "12345"}}, false);
    DataFileSys* fs = DataFileSys::New(block.data(), false, block.size());
    ASSERT_NE(fs, nullptr);

    struct Case {
        const char* what;
        const char* name;
        int64_t at;
        std::string write;
        bool truncate;
        std::string expected;
    };
    // The cases build on each other in one file system, so their order matters. "12345" becomes
    // "1ab45" and then, with three bytes written at position 4, "1ab4xyz". The last two do the
    // same to an entry that did not exist, and find it again under another case.
    const Case cases[] = {
        {"overwrite within the entry", "seed", 1, "ab", false, "1ab45"},
        {"grow past the end", "SEED", 4, "xyz", false, "1ab4xyz"},
        {"missing entry is created", "fresh\\new", 0, "n", false, "n"},
        {"append to the created entry", "Fresh\\New", 1, "ew", false, "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IxaFile* file = fs->OpenReadWrite(c.name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetOpenMode(), IxaFile::kModeFileSysEntry);
        EXPECT_EQ(file->Seek(c.at, IxaFile::kSeekStart), c.at);
        EXPECT_EQ(file->Write(c.write.data(), uint32_t(c.write.size())), c.write.size());
        // Truncate reports false on such a stream, and the bytes read after the close show that
        // nothing was cut off.
        EXPECT_FALSE(file->Truncate());
        file->Close();
        EXPECT_EQ(EntryBytes(*fs, c.name), c.expected);
    }
    // The first write stayed within the borrowed bytes, so it went into the caller's block.
    EXPECT_EQ(std::string(block.end() - 5, block.end()), "1ab45");

    // A mapped stream hands out its bytes and still stores them on close.
    IxaFile* file = fs->OpenReadWrite("seed");
    char* mapped = static_cast<char*>(file->Map(IxaFile::kMapWrite));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::string(mapped, 7), "1ab4xyz");
    // The change goes through the pointer without any Write call, so Close has to store the mapped
    // bytes as well. It is made before Close, while the stream still exists.
    mapped[0] = 'M';
    file->Close();
    EXPECT_EQ(EntryBytes(*fs, "seed"), "Mab4xyz");
    delete fs;
}

TEST(DataFileSysTest, RemoveDropsEveryEntryOfTheName)
{
    // A packed block can hold names that differ only in case, which storing through Create cannot
    // produce. Removing "b" therefore has to drop two entries, not just the first match.
    std::vector<uint8_t> block = Pack({{"a", "1"}, {"B", "2"}, {"b", "3"}, {"c", "4"}}, true);
    DataFileSys* fs = DataFileSys::New(block.data(), true, block.size());
    ASSERT_NE(fs, nullptr);
    EXPECT_TRUE(fs->Remove("b"));
    EXPECT_EQ(AllNames(*fs), (std::vector<std::string>{"a", "c"}));
    // Removing a name that is not there still reports success, unlike Rename.
    EXPECT_TRUE(fs->Remove("missing"));
    EXPECT_EQ(AllNames(*fs), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(EntryBytes(*fs, "c"), "4");
    delete fs;
}

TEST(DataFileSysTest, RenameReplacesAnExistingEntryOfTheNewName)
{
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        bool result;
        std::vector<std::string> names;
        const char* readName;
        const char* readBytes;
    };
    // Each case starts from the same three entries. A renamed entry keeps its own place and the
    // entry it replaces disappears, so "DIR\\B" comes first. Renaming "c" to "C" finds one entry
    // as both source and target, which must not be removed as the replaced one.
    const Case cases[] = {
        {"missing name changes nothing", "nope", "x", false, {"Dir\\a", "Dir\\b", "c"}, "Dir\\a", "A"},
        {"plain rename keeps the place", "dir\\A", "Dir\\z", true, {"Dir\\z", "Dir\\b", "c"}, "dir\\z", "A"},
        {"onto an existing entry replaces it", "Dir\\a", "DIR\\B", true, {"DIR\\B", "c"}, "dir\\b", "A"},
        {"letter case only", "C", "C", true, {"Dir\\a", "Dir\\b", "C"}, "c", "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFileSys* fs = DataFileSys::New(nullptr, true);
        WriteEntry(*fs, "Dir\\a", "A");
        WriteEntry(*fs, "Dir\\b", "B");
        WriteEntry(*fs, "c", "C");
        EXPECT_EQ(fs->Rename(c.from, c.to), c.result);
        EXPECT_EQ(AllNames(*fs), c.names);
        EXPECT_EQ(EntryBytes(*fs, c.readName), c.readBytes);
        delete fs;
    }
}

TEST(DataFileSysTest, ListsFoldersFilesAndSubFolders)
{
    DataFileSys* fs = DataFileSys::New(nullptr, true);
    // "Database" begins with the letters of "Data" and must not be listed as part of that folder.
    for (const char* name : {"Top.txt", "Data\\a.bin", "data\\B.txt", "Data\\Sub\\c.bin", "DATA\\sub\\d",
                             "Other\\e", "Database\\f"})
        WriteEntry(*fs, name, "x");
    using V = std::vector<std::string>;
    struct Case {
        const char* pattern;
        int flags;
        V expected;
    };
    // With kListFolders a listing names folders instead of files, starting with the folder asked
    // for; kListRecursive adds those below. Each folder appears once, spelled as in its first
    // entry, so "DATA\\sub\\d" adds no second line. In the recursive listing from the top, the top
    // folder itself is the empty string.
    const Case cases[] = {
        // The file-name part of the pattern takes no part: the whole folder is listed.
        {"data\\*.txt", 0, V{"a.bin", "B.txt"}},
        {"Data\\", FileSys::kListFullPath, V{"Data\\a.bin", "data\\B.txt"}},
        {"Data\\x", FileSys::kListRecursive, V{"a.bin", "B.txt", "c.bin", "d"}},
        {"Data\\", FileSys::kListRecursive | FileSys::kListFullPath,
         V{"Data\\a.bin", "data\\B.txt", "Data\\Sub\\c.bin", "DATA\\sub\\d"}},
        {"data\\", FileSys::kListFolders, V{"Data\\"}},
        {"data\\", FileSys::kListFolders | FileSys::kListRecursive, V{"Data\\", "Data\\Sub\\"}},
        {"*", 0, V{"Top.txt"}},
        {"*", FileSys::kListFolders | FileSys::kListRecursive, V{"", "Data\\", "Data\\Sub\\", "Other\\", "Database\\"}},
        {"Nowhere\\*", FileSys::kListRecursive, V{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " flags " << c.flags);
        Strings list;
        // List adds to what the list already holds, and its return value counts only the names it
        // added.
        list.Add("kept");
        EXPECT_EQ(fs->List(list, c.pattern, c.flags), int64_t(c.expected.size()));
        V expected = c.expected;
        expected.insert(expected.begin(), "kept");
        EXPECT_EQ(Items(list), expected);
    }
    delete fs;
}

TEST(DataFileSysTest, AccessLogListsEachNameOnce)
{
    DataFileSys* fs = DataFileSys::New(nullptr, true);
    WriteEntry(*fs, "log", "stale");
    WriteEntry(*fs, "Dir\\Pic.png", "p");
    fs->SetLogFile("log");
    EXPECT_EQ(fs->GetLogFileName(), wxString("log"));
    // The stale log was replaced by an empty one; reading the log is an access like any other.
    EXPECT_EQ(EntryBytes(*fs, "log"), "log\r");
    EXPECT_EQ(EntryBytes(*fs, "Dir\\Pic.png"), "p");
    EXPECT_EQ(EntryBytes(*fs, "dir\\pic.PNG"), "p");
    // A failed open is logged too, as the next check of the log shows.
    EXPECT_EQ(EntryBytes(*fs, "absent"), "<absent>");
    IxaFile* file = fs->OpenReadWrite("Dir\\Pic.png");
    file->Close();
    // Names stand in the order of their first access, spelled as in that access, each followed by
    // a carriage return.
    EXPECT_EQ(EntryBytes(*fs, "log"), "log\rDir\\Pic.png\rabsent\r");
    // Writing and creating are not read accesses.
    WriteEntry(*fs, "written", "w");
    EXPECT_EQ(EntryBytes(*fs, "log"), "log\rDir\\Pic.png\rabsent\r");
    delete fs;
}

TEST(DataFileSysTest, CopyStreamReplacesAnEntryOnlyWhenComplete)
{
    DataFileSys* fs = DataFileSys::New(nullptr, true);
    WriteEntry(*fs, "dest", "old bytes");
    MemFile* source = MemFile::New();
    const std::string payload(10000, 'p');
    source->Write(payload.data(), uint32_t(payload.size()));
    // Writing left the position at the end, where a copy would find nothing to read.
    source->Seek(0, IxaFile::kSeekStart);

    // A control value of -1 stops the copy, and an entry that was already there has to survive
    // that.
    int32_t control = -1;
    EXPECT_FALSE(fs->CopyStream(source, "DEST", 4096, nullptr, nullptr, &control));
    EXPECT_EQ(EntryBytes(*fs, "dest"), "old bytes");
    EXPECT_EQ(AllNames(*fs), (std::vector<std::string>{"dest"}));

    control = 0;
    int32_t progress = 0;
    // The source is not rewound after the stopped copy, yet this one has to deliver all 10000
    // bytes.
    EXPECT_TRUE(fs->CopyStream(source, "DEST", 4096, nullptr, &progress, &control));
    EXPECT_EQ(progress, 10000);
    EXPECT_EQ(EntryBytes(*fs, "dest"), payload);
    EXPECT_EQ(AllNames(*fs).size(), 1u);  // no temporary entry left behind
    EXPECT_TRUE(fs->CopyFile("dest", "copy", 333, nullptr, nullptr, nullptr));
    EXPECT_EQ(EntryBytes(*fs, "copy"), payload);
    source->Close();

    FileTime times[3];
    // Entries carry no times, so the call reports failure even for one that exists.
    EXPECT_FALSE(fs->GetFileTimes("dest", &times[0], &times[1], &times[2]));
    uint64_t size = 0;
    EXPECT_TRUE(fs->GetFileSize("copy", size));
    EXPECT_EQ(size, 10000u);
    EXPECT_FALSE(fs->GetFileSize("none", size));
    delete fs;
}

}  // namespace
