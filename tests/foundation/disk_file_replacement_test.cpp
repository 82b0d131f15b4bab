/*
 * Tests replacing a file on disk through a temporary file beside it that takes the target's name
 * on Commit. The tests create the temporary file under a random or a given name, fill it through
 * the descriptor, a stream or its name, and then commit, discard or let the object go. Until a
 * commit succeeds the target must stay as it was, and afterwards no temporary file may remain.
 * Most tests therefore compare folder listings as well as contents, using ListFolder, and LinkInfo
 * for what a name itself refers to.
 */
#include "foundation/disk_file_replacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "foundation/byte_streams.h"
#include "support/test_support.h"

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Sorted because readdir promises no order. A folder that cannot be opened gives an empty list.
std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat so that a link is described itself, not the file it names. The word struct is needed
// because the function stat hides the type of the same name.
struct stat LinkInfo(const std::string& path)
{
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

// Process-wide, so the expected mode of a new name is known whatever the test runner's own umask.
class ScopedUmask {
public:
    // umask installs the new mask and returns the old one, so a single call does both.
    explicit ScopedUmask(mode_t mask) : m_previous(umask(mask)) {}
    // Runs also when a failed ASSERT leaves the test early, so later tests do not inherit the
    // mask.
    ~ScopedUmask() { umask(m_previous); }

private:
    mode_t m_previous;
};

TEST(DiskFileReplacement, CommitReplacesTheWholeFileAndKeepsItsMode)
{
    // With this mask a new file gets 0666 & ~022 = 0644, the mode the cases for a new name expect.
    ScopedUmask mask(022);
    TempDir dir;
    const std::string linked = dir.File("linked.txt");
    enum Target { kExisting, kNew, kLink };
    // The three ways of filling the temporary file: Write on the replacement, a stream that takes
    // over its descriptor, or another file renamed over the temporary name.
    enum Route { kDescriptor, kStream, kRewrittenByName };
    const struct {
        const char* what;
        Target target;
        Route route;
        bool named;       // CreateNamed("<target>.part") instead of an unpredictable name
        mode_t mode;      // expected permission bits of the result
    } cases[] = {
        {"an existing 0640 file, written through the descriptor", kExisting, kDescriptor, false, 0640},
        {"an existing 0640 file, written through a stream", kExisting, kStream, true, 0640},
        {"an existing 0640 file, rewritten by name", kExisting, kRewrittenByName, false, 0640},
        {"a new name gets 0666 less the umask", kNew, kDescriptor, false, 0644},
        {"a new name under a name of the caller's", kNew, kStream, true, 0644},
        {"a link to a 0600 file: the link becomes the file", kLink, kDescriptor, false, 0600},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = dir.File("target" + std::to_string(n++) + ".txt");
        ino_t oldInode = 0;
        if (c.target == kExisting) {
            WriteFileBytes(target, "old contents, longer than the new ones\n");
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
            oldInode = LinkInfo(target).st_ino;
        } else if (c.target == kLink) {
            WriteFileBytes(linked, "the linked file\n");
            ASSERT_EQ(chmod(linked.c_str(), 0600), 0);
            ASSERT_EQ(symlink(linked.c_str(), target.c_str()), 0);
        }
        // Taken once the target exists but before the temporary file does, so the final listing
        // may differ only by a newly made target.
        const std::vector<std::string> before = ListFolder(dir.path());

        DiskFileReplacement replacement(target);
        ASSERT_TRUE(c.named ? replacement.CreateNamed(target + ".part") : replacement.Create())
            << replacement.GetErrorText();
        const std::string temp = replacement.GetTempPath();
        if (c.named) {
            EXPECT_EQ(temp, target + ".part");
        } else {
            // An unpredictable name is the target's, a dot and six more characters, which makes
            // seven.
            EXPECT_EQ(temp.size(), target.size() + 7);
            EXPECT_EQ(temp.compare(0, target.size() + 1, target + "."), 0) << temp;
        }
        // Through the stream, enough to pass the points where it starts the disk writes early.
        std::string contents = "new\n";
        if (c.route == kStream)
            for (uint32_t i = 0; contents.size() < (uint32_t(20) << 20); i++)
                contents += std::to_string(i * 2654435761u) + "\n";
        switch (c.route) {
        case kDescriptor:
            ASSERT_TRUE(replacement.Write(contents.data(), contents.size()));
            break;
        case kStream: {
            IxaFile* stream = replacement.OpenStream();
            ASSERT_NE(stream, nullptr);
            // The stream has taken over the descriptor, so from here on only the stream may write
            // to it or close it.
            EXPECT_EQ(replacement.GetDescriptor(), -1);
            // Written in pieces of 1 MiB; the last one is shorter because the contents run
            // slightly past 20 MiB.
            for (size_t at = 0; at < contents.size(); at += size_t(1) << 20) {
                const uint32_t piece = uint32_t(std::min(contents.size() - at, size_t(1) << 20));
                ASSERT_EQ(stream->Write(contents.data() + at, piece), piece);
            }
            // Closed before the commit, so that all the data is in the temporary file when it
            // takes the target's name.
            stream->Close();
            break;
        }
        case kRewrittenByName:
            // As a library that saves by writing a file of its own and renaming it into place.
            WriteFileBytes(dir.File("elsewhere"), contents);
            ASSERT_EQ(chmod(dir.File("elsewhere").c_str(), 0640), 0);
            // The descriptor still refers to the first temporary file, which has no name any more.
            // Commit has to go by the name, or the new contents would not arrive. The renamed file
            // brings its own mode, set to 0640 above to match the target's.
            ASSERT_EQ(std::rename(dir.File("elsewhere").c_str(), temp.c_str()), 0);
            break;
        }
        ASSERT_TRUE(replacement.Commit()) << replacement.GetErrorText();
        // An empty path means there is no temporary file left for the object to look after.
        EXPECT_TRUE(replacement.GetTempPath().empty());

        EXPECT_EQ(ReadFileBytes(target), contents);
        const struct stat info = LinkInfo(target);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        // The mask 07777 drops the file type and keeps the permission bits along with setuid,
        // setgid and sticky.
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        if (c.target == kExisting) {
            // The old file and the temporary one exist side by side until the rename, so their
            // inode numbers have to differ.
            EXPECT_NE(info.st_ino, oldInode) << "the old file is replaced, never rewritten in place";
        }
        if (c.target == kLink) {
            EXPECT_EQ(ReadFileBytes(linked), "the linked file\n") << "the file the link named is left alone";
        }
        std::vector<std::string> expected = before;
        // Only a new target adds a name to the folder. The substr drops the folder's path and the
        // slash behind it.
        if (c.target == kNew)
            expected.push_back(target.substr(dir.path().size() + 1));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ListFolder(dir.path()), expected) << "no temporary file is left";
    }
}

TEST(DiskFileReplacement, AnythingShortOfACommitLeavesTheTargetAndNoTemporaryFile)
{
    TempDir dir;
    const std::string target = dir.File("target.txt");
    const std::string kept = "the user's file\n";
    const struct {
        const char* what;
        std::function<bool(DiskFileReplacement&)> finish;  // true when the step itself succeeded
        int error;                                          // GetError afterwards
    } cases[] = {
        {"destroyed without a commit", [](DiskFileReplacement&) { return true; }, 0},
        {"discarded", [](DiskFileReplacement& r) { r.Discard(); return true; }, 0},
        {"the temporary file vanished before the commit",
         [](DiskFileReplacement& r) {
             std::remove(r.GetTempPath().c_str());
             return r.Commit();
         },
         ENOENT},
        {"a folder took the temporary name before the commit",
         [](DiskFileReplacement& r) {
             // The path is copied first because a failed Commit clears it, and the folder still
             // has to be removed afterwards.
             const std::string temp = r.GetTempPath();
             std::remove(temp.c_str());
             mkdir(temp.c_str(), 0755);
             const bool done = r.Commit();
             rmdir(temp.c_str());
             return done;
         },
         DiskFileReplacement::kNotRegularFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(target, kept);
        const std::vector<std::string> before = ListFolder(dir.path());
        {
            // The inner scope ends the replacement's life before the folder is compared. The first
            // case depends on this, since there only the destructor can remove the temporary file.
            DiskFileReplacement replacement(target);
            ASSERT_TRUE(replacement.Create());
            ASSERT_TRUE(replacement.Write("new", 3));
            // The steps with no expected error return true, the two that try to commit have to
            // return false.
            EXPECT_EQ(c.finish(replacement), c.error == 0);
            EXPECT_EQ(replacement.GetError(), c.error) << replacement.GetErrorText();
            EXPECT_EQ(replacement.GetErrorText().empty(), c.error == 0);
            // Checked only after a failure: an object that was merely left alone still holds its
            // temporary file here.
            EXPECT_TRUE(c.error == 0 || replacement.GetTempPath().empty());
        }
        EXPECT_EQ(ReadFileBytes(target), kept);
        EXPECT_EQ(ListFolder(dir.path()), before);
    }
}

// Devices, FIFOs, folders and links to anything but a regular file are never replaced: refused when
// the temporary file would be made, and again at the rename when the target turned into one meanwhile.
TEST(DiskFileReplacement, OnlyRegularFilesAndFreeNamesAreReplaced)
{
    TempDir dir;
    // Making a device usually needs special rights, so this is tried out once beforehand. The
    // answer is needed before the target is made, because without it that case would fail at its
    // ASSERT instead of being skipped.
    const bool mayMakeDevices = mknod(dir.File("probe").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    std::remove(dir.File("probe").c_str());
    const struct {
        const char* what;
        std::function<bool(const std::string&)> make;
    } cases[] = {
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }},
        {"a link to a FIFO",
         [&dir](const std::string& p) {
             const std::string fifo = dir.File("fifo-behind-link");
             // Each case is made twice, and the FIFO behind the link is still there the second
             // time, so EEXIST is accepted.
             return (mkfifo(fifo.c_str(), 0644) == 0 || errno == EEXIST) && symlink(fifo.c_str(), p.c_str()) == 0;
         }},
        {"a link to nothing",
         [&dir](const std::string& p) { return symlink(dir.File("nothing").c_str(), p.c_str()) == 0; }},
        // Last, so that where devices may not be made only this case is skipped.
        {"a character device",
         [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = dir.File("target" + std::to_string(n++));
        if (std::string(c.what) == "a character device" && !mayMakeDevices)
            GTEST_SKIP() << "mknod is not permitted here: the character device case is left out";
        {
            SCOPED_TRACE("there from the start");
            ASSERT_TRUE(c.make(target));
            const struct stat old = LinkInfo(target);
            const std::vector<std::string> before = ListFolder(dir.path());
            // CheckTarget gives the same verdict without an object, and so without trying to make
            // a temporary file.
            EXPECT_EQ(DiskFileReplacement::CheckTarget(target), DiskFileReplacement::kNotRegularFile);
            DiskFileReplacement replacement(target);
            EXPECT_FALSE(replacement.Create());
            EXPECT_EQ(replacement.GetError(), DiskFileReplacement::kNotRegularFile);
            EXPECT_EQ(replacement.GetErrorText(), "not a regular file");
            // A name chosen by the caller does not get around the check of the target.
            EXPECT_FALSE(replacement.CreateNamed(target + ".part"));
            EXPECT_EQ(ListFolder(dir.path()), before);
            const struct stat now = LinkInfo(target);
            EXPECT_EQ(now.st_mode, old.st_mode);
            EXPECT_EQ(now.st_ino, old.st_ino);
            // st_rdev tells which device a device file stands for, so a changed one shows even if
            // the mode is equal.
            EXPECT_EQ(now.st_rdev, old.st_rdev);
        }
        {
            SCOPED_TRACE("appearing before the commit");
            // Frees the name again, so that Create below succeeds. For a link only the link goes,
            // not what it points to.
            std::filesystem::remove_all(target);
            const std::vector<std::string> before = ListFolder(dir.path());
            DiskFileReplacement replacement(target);
            ASSERT_TRUE(replacement.Create());
            ASSERT_TRUE(c.make(target));
            const struct stat old = LinkInfo(target);
            // A plain rename would replace a FIFO, a link or a device without complaint, so the
            // refusal has to come from a check inside Commit.
            EXPECT_FALSE(replacement.Commit());
            EXPECT_EQ(replacement.GetError(), DiskFileReplacement::kNotRegularFile);
            const struct stat now = LinkInfo(target);
            EXPECT_EQ(now.st_mode, old.st_mode);
            EXPECT_EQ(now.st_ino, old.st_ino);
            std::vector<std::string> expected = before;
            expected.push_back(target.substr(dir.path().size() + 1));
            std::sort(expected.begin(), expected.end());
            // The replacement is still alive here, so it was the failed Commit that removed the
            // temporary file, not the destructor.
            EXPECT_EQ(ListFolder(dir.path()), expected) << "the temporary file is removed";
        }
        std::filesystem::remove_all(target);
        std::filesystem::remove(dir.File("fifo-behind-link"));
    }
}

TEST(DiskFileReplacement, NamesThatCannotBeMadeFailWithTheSystemsReason)
{
    TempDir dir;
    {
        SCOPED_TRACE("a missing folder");
        DiskFileReplacement replacement(dir.File("missing/target.txt"));
        EXPECT_FALSE(replacement.Create());
        EXPECT_EQ(replacement.GetError(), ENOENT);
        EXPECT_EQ(replacement.GetErrorText(), "No such file or directory");
        // After a failed Create there is nothing to write to. Write and Commit return false and
        // OpenStream returns null, so a caller may go on without harm.
        EXPECT_FALSE(replacement.Write("x", 1));
        EXPECT_FALSE(replacement.Commit());
        EXPECT_EQ(replacement.OpenStream(), nullptr);
    }
    {
        SCOPED_TRACE("no name");
        DiskFileReplacement replacement("");
        EXPECT_FALSE(replacement.Create());
        // For an empty target any error will do; the test does not settle which one.
        EXPECT_NE(replacement.GetError(), 0);
    }
    {
        SCOPED_TRACE("a temporary name held by a file or a link of the user's");
        const std::string target = dir.File("target.txt");
        WriteFileBytes(dir.File("precious"), "precious\n");
        WriteFileBytes(target + ".part", "held\n");
        // The link names an existing file. Opening the temporary name through it would overwrite
        // "precious", so a link has to count as a name already taken.
        ASSERT_EQ(symlink(dir.File("precious").c_str(), (target + ".1.part").c_str()), 0);
        for (const std::string& held : {target + ".part", target + ".1.part"}) {
            DiskFileReplacement replacement(target);
            EXPECT_FALSE(replacement.CreateNamed(held));
            EXPECT_EQ(replacement.GetError(), EEXIST);
        }
        EXPECT_EQ(ReadFileBytes(target + ".part"), "held\n");
        EXPECT_EQ(ReadFileBytes(dir.File("precious")), "precious\n");
        // The target itself was never made, and neither failed attempt may remove the file or link
        // that held its name.
        EXPECT_EQ(ListFolder(dir.path()),
                  (std::vector<std::string>{"precious", "target.txt.1.part", "target.txt.part"}));
    }
}

}  // namespace

namespace {

// A temporary file is removed as abandoned only when no replacement holds it: one made by a live
// object (also once its descriptor went to a stream) stays, one whose object is gone without a
// commit or discard (as when the process was killed: the system drops the lock) goes, and a link or a
// folder of that name is never touched.
TEST(DiskFileReplacement, OnlyTemporaryFilesNobodyHoldsAreRemovedAsAbandoned)
{
    TempDir dir;
    const std::string target = dir.File("out.png");
    {
        DiskFileReplacement held(target);
        ASSERT_TRUE(held.CreateNamed(target + ".part"));
        // The object has just made this file and still holds it, so it is not abandoned although
        // nothing has been written to it.
        EXPECT_FALSE(DiskFileReplacement::RemoveAbandoned(target + ".part"));
        IxaFile* stream = held.OpenStream();
        ASSERT_NE(stream, nullptr);
        // Closing the stream closes the descriptor it was given, so the object needs a hold on the
        // file that does not end with the stream.
        IxaFile::ClosePtr(stream);
        EXPECT_FALSE(DiskFileReplacement::RemoveAbandoned(target + ".part")) << "held after its stream closed";
        EXPECT_TRUE(LinkInfo(target + ".part").st_size == 0);
    }
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{}) << "a discarded one goes with its object";

    // What a killed run leaves: a file of that name with no lock on it.
    WriteFileBytes(target + ".part", "half an image");
    // The file was written by plain means and nobody holds a lock on it, which is enough for it to
    // be removed.
    EXPECT_TRUE(DiskFileReplacement::RemoveAbandoned(target + ".part"));
    EXPECT_EQ(ListFolder(dir.path()), std::vector<std::string>{});

    const std::string kept = dir.File("kept");
    WriteFileBytes(kept, "the user's file");
    // The link leads to an ordinary file that nobody holds. Judging by that file instead of the
    // link itself would make the name look abandoned.
    ASSERT_EQ(symlink(kept.c_str(), (target + ".part").c_str()), 0);
    EXPECT_FALSE(DiskFileReplacement::RemoveAbandoned(target + ".part"));
    ASSERT_EQ(unlink((target + ".part").c_str()), 0);
    ASSERT_EQ(mkdir((target + ".part").c_str(), 0755), 0);
    EXPECT_FALSE(DiskFileReplacement::RemoveAbandoned(target + ".part"));
    // The folder is still listed, so the refusal also left it in place.
    EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"kept", "out.png.part"}));
    EXPECT_EQ(ReadFileBytes(kept), "the user's file");
}

// A commit that may not replace takes a name that is still free, and leaves whatever took the name
// meanwhile as it was (EEXIST), with no temporary file left.
TEST(DiskFileReplacement, ACommitThatMayNotReplaceLeavesANameTakenMeanwhile)
{
    TempDir dir;
    const std::string target = dir.File("out.png");
    {
        DiskFileReplacement replacement(target);
        ASSERT_TRUE(replacement.CreateNamed(target + ".part"));
        ASSERT_TRUE(replacement.Write("new", 3));
        // With false the commit may only take a free name, which this one still is.
        ASSERT_TRUE(replacement.Commit(false));
    }
    EXPECT_EQ(ReadFileBytes(target), "new");

    const std::string other = dir.File("other.png");
    DiskFileReplacement replacement(other);
    ASSERT_TRUE(replacement.CreateNamed(other + ".part"));
    ASSERT_TRUE(replacement.Write("new", 3));
    // The name is taken after the temporary file was made, so only the commit itself can notice
    // it.
    WriteFileBytes(other, "someone else's");
    EXPECT_FALSE(replacement.Commit(false));
    EXPECT_EQ(replacement.GetError(), EEXIST);
    EXPECT_EQ(ReadFileBytes(other), "someone else's");
    // out.png comes from the first half of the test. other.png.part is gone while the replacement
    // still exists, so the failed commit removed it.
    EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"other.png", "out.png"}));
}

}  // namespace
