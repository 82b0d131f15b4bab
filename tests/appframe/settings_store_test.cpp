// The settings store: which file each scope lands in, what the files hold, how missing, damaged and
// odd values read, and that a file is replaced whole or not at all.
#include "appframe/settings_store.h"

#include "appframe/product_info.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fsys = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;
using testsupport::WriteFileBytes;

// GoogleTest builds a new fixture object for each test, so the folder guard and the key table
// start afresh every time. Members are destroyed in reverse order: m_keys goes before m_config, so
// the configuration home outlives whatever uses it.
class SettingsStoreTest : public ::testing::Test {
protected:
    // The empty last argument is the path prefix, so these keys land at the top level of the
    // product file; the prefix test further down passes "Batch" there and gets a [Batch] group
    // instead.
    SettingsStoreTest()
        : m_config("config"),  // not made: the store must make it
          m_keys(kProductSettingKeys, kProductSettingKeyCount, kProductApplicationName, wxEmptyString)
    {}

    // The names are spelled out here rather than asked of the store, so a change to its folder or
    // file naming makes these tests fail instead of passing along with it.
    std::string Folder() const { return m_config.path() + "/Quormel"; }
    std::string SharedFile() const { return Folder() + "/Shared Preferences"; }
    std::string ProductFile() const { return Folder() + "/Magnora Pro 7 Preferences"; }

    testsupport::ScopedConfigHome m_config;
    AppSettingKeys m_keys;
};

// Tells a file rewritten in place, which keeps its inode number, from one replaced by a new file,
// which gets another because the old one still exists while the new one is written. A path that
// cannot be examined gives 0.
ino_t InodeOf(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The bytes of both files are checked before the values are read back, because a read alone would
// also succeed if both scopes shared one file.
TEST_F(SettingsStoreTest, EachScopeRoundTripsInItsOwnFile)
{
    WriteSharedInt("Count", -42);
    WriteSharedString("Image Formats/JPEG/Quality", "high");
    WriteAppInt("Width", 1234567);
    // A wxConfig object expands environment variables in the strings it reads unless that is
    // switched off. With expansion on, this value would come back with a folder name in place of
    // $HOME.
    WriteAppString("Name", "a $HOME b");
    m_keys.WriteBool(kSettingAutoPreview, true);
    m_keys.WriteString(kSettingOutputFormat, "tif");

    const std::string shared = ReadFileBytes(SharedFile());
    const std::string product = ReadFileBytes(ProductFile());
    EXPECT_NE(shared.find("Count=-42\n"), std::string::npos) << shared;
    EXPECT_NE(shared.find("[Image\\ Formats/JPEG]\nQuality=high\n"), std::string::npos) << shared;
    EXPECT_EQ(shared.find("Width"), std::string::npos) << "product value in the shared file";
    EXPECT_NE(product.find("Width=1234567\n"), std::string::npos) << product;
    EXPECT_NE(product.find("AutoPreview=1\n"), std::string::npos) << product;
    EXPECT_NE(product.find("OutputFormat=tif\n"), std::string::npos) << product;
    EXPECT_EQ(product.find("Count"), std::string::npos) << "shared value in the product file";

    int count = 0;
    int width = 0;
    wxString quality;
    wxString name;
    wxString format;
    bool autoPreview = false;
    EXPECT_TRUE(ReadSharedInt("Count", count));
    // The key has a leading slash here and had none when written; both forms must reach the same
    // entry.
    EXPECT_TRUE(ReadSharedString("/Image Formats/JPEG/Quality", quality, wxString()));
    EXPECT_TRUE(ReadAppInt("Width", width));
    EXPECT_TRUE(ReadAppString("Name", name, "default"));
    EXPECT_TRUE(m_keys.ReadBool(kSettingAutoPreview, autoPreview));
    EXPECT_TRUE(m_keys.ReadString(kSettingOutputFormat, format, wxString()));
    EXPECT_EQ(count, -42);
    EXPECT_EQ(quality, "high");
    EXPECT_EQ(width, 1234567);
    EXPECT_EQ(name, "a $HOME b") << "values are never expanded";
    EXPECT_TRUE(autoPreview);
    EXPECT_EQ(format, "tif");
    // The same key in the other scope is another setting.
    EXPECT_FALSE(ReadAppInt("Count", count));
}

TEST_F(SettingsStoreTest, TheFirstWriteMakesEveryMissingFolderAndTheFile)
{
    // 17 is neither zero nor the 5 written below, so a read that cleared the variable on failure
    // would show. The reads must come before the first write, since afterwards the file exists
    // anyway.
    int value = 17;
    EXPECT_FALSE(ReadSharedInt("Missing", value));
    EXPECT_EQ(value, 17) << "a missing integer leaves the caller's value alone";
    EXPECT_FALSE(fsys::exists(SharedFile())) << "reading creates no file";

    WriteSharedInt("Missing", 5);
    EXPECT_TRUE(fsys::is_directory(Folder()));
    EXPECT_TRUE(fsys::is_regular_file(SharedFile()));
    EXPECT_TRUE(ReadSharedInt("Missing", value));
    EXPECT_EQ(value, 5);
}

// A missing key returns false with either kind of default. The default text only decides whether
// the caller's string is replaced ("fallback") or keeps what it held ("before").
TEST_F(SettingsStoreTest, MissingTextsFollowTheDefaultRule)
{
    const struct {
        const char* name;
        const char* defaultText;
        const char* expected;
    } kCases[] = {
        {"non-empty default replaces the text", "fallback", "fallback"},
        {"empty default leaves the text", "", "before"},
    };
    for (const auto& c : kCases) {
        wxString text = "before";
        EXPECT_FALSE(ReadAppString("Nothing", text, c.defaultText)) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
        // The first read may have put the default into the string. Without this reset the shared
        // read would pass even if it did nothing.
        text = "before";
        EXPECT_FALSE(ReadSharedString("Nothing", text, c.defaultText)) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

// kProductSettingKeyCount is one past the last valid index, and adding 100 lands far outside.
// Reads must return false without applying even a non-empty default, and writes must do nothing.
TEST_F(SettingsStoreTest, KeyIndexesOutsideTheTableTouchNoFile)
{
    wxString text = "kept";
    bool flag = true;
    EXPECT_FALSE(m_keys.ReadString(kProductSettingKeyCount, text, "default"));
    EXPECT_FALSE(m_keys.ReadBool(kProductSettingKeyCount, flag));
    m_keys.WriteString(kProductSettingKeyCount, "x");
    m_keys.WriteBool(kProductSettingKeyCount + 100, false);
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(flag);
    // A first write makes the configuration folder, so its absence shows that neither write got
    // through.
    EXPECT_FALSE(fsys::exists(m_config.path())) << "not even the folders were made";
}

// The stored values build up from step to step: first none, then the product's, then both. The
// shared value has to be written last, because from then on it hides the product's fr_FR.
TEST_F(SettingsStoreTest, LanguageComesFromSharedThenProductThenDefault)
{
    EXPECT_EQ(ReadLanguageSetting("EN_US"), "EN_US");
    WriteAppString("/Language", "fr_FR");
    EXPECT_EQ(ReadLanguageSetting("EN_US"), "fr_FR");
    WriteSharedString("/Language", "de_DE");
    EXPECT_EQ(ReadLanguageSetting("EN_US"), "de_DE");
}

// A number counts only if the whole text is decimal digits with an optional minus sign. "123abc"
// gives 0 and not 123, the blank in "12 " spoils it too, and a value too large for 64 bits gives 0
// rather than the nearest limit.
TEST_F(SettingsStoreTest, NumberKeysReadOnlyWholeDecimalNumbers)
{
    const struct {
        const char* stored;
        int64_t expected;
    } kCases[] = {
        {"1700000000", 1700000000},
        {"-5", -5},
        {"9223372036854775807", INT64_MAX},
        {"123abc", 0},
        {"12 ", 0},
        {"", 0},
        {"0x10", 0},
        {"99999999999999999999", 0},  // beyond 64 bits
    };
    // The values are stored as text, since the number setters could not produce the malformed
    // ones. Each turn overwrites the same three keys, and all three getters must follow one rule.
    for (const auto& c : kCases) {
        WriteAppString("LastCheckForUpdate", c.stored);
        WriteAppString("LastAskedCheckForUpdate", c.stored);
        WriteAppString("UpgradeData", c.stored);
        EXPECT_EQ(GetLastCheckForUpdate(), c.expected) << c.stored;
        EXPECT_EQ(GetLastAskedCheckForUpdate(), c.expected) << c.stored;
        EXPECT_EQ(GetUpgradeData(), c.expected) << c.stored;
    }
}

TEST_F(SettingsStoreTest, TimesAndUpgradeValuesRoundTrip)
{
    // Nothing has been stored yet, so these show what the getters give for a missing key.
    EXPECT_EQ(GetLastCheckForUpdate(), 0);
    EXPECT_EQ(GetUpgradeData(), 0);
    EXPECT_EQ(GetUpgradeInfo(), "");

    // The stored time must fall between two clock readings taken around the setters, so the test
    // does not depend on the exact second. Both bounds pass through int32_t, which keeps them
    // comparable with a time cut to 32 bits.
    const int64_t before = static_cast<int32_t>(std::time(nullptr));
    SetLastCheckForUpdateNow();
    SetLastAskedCheckForUpdateNow();
    const int64_t after = static_cast<int32_t>(std::time(nullptr));
    EXPECT_GE(GetLastCheckForUpdate(), before);
    EXPECT_LE(GetLastCheckForUpdate(), after);
    EXPECT_GE(GetLastAskedCheckForUpdate(), before);

    // 2 to the power of 40 is 1099511627776, which does not fit in 32 bits, so narrowing anywhere
    // on the way to the file or back would change it.
    SetUpgradeData(int64_t(1) << 40);
    // The value contains an equals sign itself, so reading must end the key at the first one on
    // the line and keep the rest.
    SetUpgradeInfo("key=value; more");
    EXPECT_EQ(GetUpgradeData(), int64_t(1) << 40);
    EXPECT_EQ(GetUpgradeInfo(), "key=value; more");
    EXPECT_NE(ReadFileBytes(ProductFile()).find("UpgradeData=1099511627776\n"), std::string::npos);
}

// German number formatting writes a decimal comma and groups thousands with points. Files written
// under it must still hold plain digits and a decimal point, or they would read differently once
// the locale changes.
TEST_F(SettingsStoreTest, StoredNumbersIgnoreTheLocale)
{
    testsupport::ScopedLocale german("de_DE.UTF-8");
    // The locale is part of the system's setup and may be absent, in which case nothing here could
    // be checked.
    if (!german.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    WriteAppInt("Big", 1234567);
    SetUpgradeData(9876543210);
    {
        // The block ends the object's life, and its destruction writes the file. Without it, Ratio
        // would not yet be in the bytes read next.
        std::unique_ptr<wxFileConfig> config(OpenAppConfig());
        config->Write("Ratio", 1.5);
    }
    const std::string product = ReadFileBytes(ProductFile());
    EXPECT_NE(product.find("Big=1234567\n"), std::string::npos) << product;
    EXPECT_NE(product.find("UpgradeData=9876543210\n"), std::string::npos) << product;
    EXPECT_NE(product.find("Ratio=1.5\n"), std::string::npos) << product;
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    double ratio = 0;
    EXPECT_TRUE(config->Read("Ratio", &ratio));
    EXPECT_EQ(ratio, 1.5);
    // A comma that an older build wrote under such a locale still reads; anything else does not.
    config->Write("Comma", wxString("2,25"));
    // Both odd texts are read back through the same object, so no write to disk is needed between
    // writing and reading them.
    config->Write("Words", wxString("two"));
    EXPECT_TRUE(config->Read("Comma", &ratio));
    EXPECT_EQ(ratio, 2.25);
    EXPECT_FALSE(config->Read("Words", &ratio));
}

// A file is replaced by a new one when a value changed, left alone by reads, and never left half
// written: when the new contents cannot be written the old file stays as it was.
TEST_F(SettingsStoreTest, FilesAreReplacedWholeOrNotAtAll)
{
    WriteAppString("Keep", "old value");
    const std::string original = ReadFileBytes(ProductFile());
    // This is the number to compare with: it has to survive the read and change with the next
    // write.
    const ino_t first = InodeOf(ProductFile());

    wxString text;
    EXPECT_TRUE(ReadAppString("Keep", text, wxString()));
    EXPECT_EQ(InodeOf(ProductFile()), first) << "a read rewrote the file";

    WriteAppString("Other", "x");
    EXPECT_NE(InodeOf(ProductFile()), first) << "a write goes through a new file";
    const std::string written = ReadFileBytes(ProductFile());

    // Writes beyond this size fail, so the next write-back cannot complete.
    struct sigaction ignore = {}, previous = {};
    // Going past the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write call fails with an error instead, and that is the case to be
    // tested.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit small = oldLimit;
    // Only the soft limit is lowered, so it can be raised again without special rights. The 4000
    // characters written below cannot fit into 64 bytes.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        // Keeps the toolkit's messages about the expected failure out of the test output, for this
        // block only.
        wxLogNull quiet;
        WriteAppString("Long", std::string(4000, 'z'));
    }
    // The limit applies to the whole process, so it is lifted before anything else writes a file.
    // The signal handling follows only once no write can hit the limit any more.
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(ReadFileBytes(ProductFile()), written) << "a failed write damaged the file";
    // The new contents first go to another file, and a failed write must remove it. This test
    // never writes a shared value, so the product file is the only name allowed here.
    for (const auto& entry : fsys::directory_iterator(Folder())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "Magnora Pro 7 Preferences") << "left behind: " << name;
    }
    EXPECT_FALSE(ReadAppString("Long", text, wxString()));
    EXPECT_NE(original, written);
}

// A write-back replaces the file with one of the same permissions; a settings file that is a link
// (kept with the user's other dotfiles) is replaced by the new file, and the file it named is left.
TEST_F(SettingsStoreTest, WritesKeepPermissionsAndLeaveLinkedFilesAlone)
{
    WriteAppString("First", "1");
    // The file must exist before its mode can be set, hence the write above. The next write
    // replaces the file, and the replacement must take over 0600 rather than the default mode.
    ASSERT_EQ(chmod(ProductFile().c_str(), 0600), 0);
    WriteAppString("Second", "2");
    struct stat info {};
    ASSERT_EQ(lstat(ProductFile().c_str(), &info), 0);
    // The mask 07777 drops the file type bits, leaving the permission bits to compare.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The link's target lies beside the maker's folder and not in it, so the listing at the end
    // does not meet it.
    const std::string elsewhere = m_config.path() + "/elsewhere";
    const std::string linked = "[Kept]\nValue=linked\n";
    WriteFileBytes(elsewhere, linked);
    // symlink fails if its path already exists, so the regular file has to go first.
    ASSERT_EQ(unlink(ProductFile().c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), ProductFile().c_str()), 0);
    WriteAppString("Third", "3");
    // lstat looks at the path itself, where stat would follow a link and report a regular file
    // even if the link were still there.
    ASSERT_EQ(lstat(ProductFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadFileBytes(elsewhere), linked);
    wxString value;
    EXPECT_TRUE(ReadAppString("/Kept/Value", value, wxString())) << "the new file starts from the linked one";
    EXPECT_EQ(value, "linked");
    EXPECT_TRUE(ReadAppString("Third", value, wxString()));
    EXPECT_EQ(value, "3");
    for (const auto& entry : fsys::directory_iterator(Folder())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "Magnora Pro 7 Preferences") << "left behind: " << name;
    }
}

TEST_F(SettingsStoreTest, DamagedFilesReadAsFarAsTheyGo)
{
    // The damaged file is put there directly and no store write has come before it, so its folder
    // must be made by hand.
    fsys::create_directories(Folder());
    // The text has 43 bytes and the length given is 42, so the final line break is dropped and the
    // file ends right after "Later=2".
    WriteFileBytes(ProductFile(), std::string("Good=1\n[Broken\n\x01\x02\xff\xfe garbage\n=nokey\nLater=2\n", 42));
    int good = 0;
    int later = 0;
    EXPECT_TRUE(ReadAppInt("Good", good));
    EXPECT_EQ(good, 1);
    ReadAppInt("Later", later);  // whatever the parser made of it, nothing crashed
    // A damaged file must also remain writable: the write loads what can be read, adds the key and
    // replaces the file.
    WriteAppInt("Fresh", 3);
    int fresh = 0;
    EXPECT_TRUE(ReadAppInt("Fresh", fresh));
    EXPECT_EQ(fresh, 3);

    // The explicit length of 11 covers four NULs, six letters and a last NUL. Without it the
    // string would end at the first NUL and the file would be empty.
    WriteFileBytes(SharedFile(), std::string("\0\0\0\0binary\0", 11));
    int missing = 9;
    EXPECT_FALSE(ReadSharedInt("binary", missing));
    EXPECT_EQ(missing, 9);
}

TEST_F(SettingsStoreTest, DirectObjectsWriteBackWhenReleased)
{
    // The store keeps ownership of the shared object. The test holds a plain pointer, must not
    // delete it, and ends its use with ReleaseSharedConfig, after which the values can be read
    // from the file.
    wxFileConfig* shared = GetSharedConfig();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->GetPath(), "");
    shared->Write("/OpenCL/Benchmarks/Device0", "17");
    shared->Write("/HiddenDialogs/Note", 1L);
    ReleaseSharedConfig();
    wxString device;
    int note = 0;
    EXPECT_TRUE(ReadSharedString("/OpenCL/Benchmarks/Device0", device, wxString()));
    EXPECT_TRUE(ReadSharedInt("/HiddenDialogs/Note", note));
    EXPECT_EQ(device, "17");
    EXPECT_EQ(note, 1);

    // This object belongs to the caller, so the write-back happens when the pointer is reset
    // rather than through a release call.
    std::unique_ptr<wxFileConfig> product(OpenAppConfig());
    product->Write("/Resize Profiles/One/Width", 640L);
    WriteAppInt("Between", 1);  // another access in between is allowed for the product file
    product.reset();
    // The object read the file before "Between" was written and wrote its own view back.
    int width = 0;
    EXPECT_TRUE(ReadAppInt("/Resize Profiles/One/Width", width));
    EXPECT_EQ(width, 640);
}

TEST_F(SettingsStoreTest, APathPrefixPutsProductKeysInItsGroup)
{
    // A table of one key, so index 0 is the only valid one. The application name "Prefixed"
    // becomes the file name "Prefixed Preferences".
    const char* const keys[] = {"Mode"};
    AppSettingKeys prefixed(keys, 1, "Prefixed", "Batch");
    // Passing false asks for the current default object without creating one, so the check itself
    // does not change what it compares.
    wxConfigBase* const before = wxConfigBase::Get(false);
    prefixed.WriteString(0, "fast");
    EXPECT_EQ(wxConfigBase::Get(false), before) << "the default configuration was not put back";
    EXPECT_NE(ReadFileBytes(Folder() + "/Prefixed Preferences").find("[Batch]\nMode=fast\n"), std::string::npos);
    wxString mode;
    EXPECT_TRUE(prefixed.ReadString(0, mode, wxString()));
    EXPECT_EQ(mode, "fast");
}

// A trailing slash makes a wxFileName a folder with no file name, and only then are folders made.
// With a file name the call returns true and makes nothing, not even the parent folders.
TEST_F(SettingsStoreTest, MissingFoldersAreMadeOnlyForFolderNames)
{
    const std::string base = m_config.root();
    const std::string blocker = base + "/plainfile";
    WriteFileBytes(blocker, "x");
    char oldCwd[4096];
    ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
    // The working folder belongs to the whole process. It is moved so that "rel/sub/" resolves
    // inside the temporary folder, and it is put back at the end for the tests that follow.
    ASSERT_EQ(chdir(base.c_str()), 0);
    ScopedEnv home("HOME", base + "/home");

    const struct {
        const char* name;
        std::string path;
        bool result;
        std::string made;      // a folder that exists afterwards ("" for none)
        std::string notMade;   // a path that must not exist afterwards
    } kCases[] = {
        {"file name given", base + "/a/b/file.txt", true, "", base + "/a"},
        {"absolute folders", base + "/c/d/e/", true, base + "/c/d/e", ""},
        {"relative to the working folder", "rel/sub/", true, base + "/rel/sub", ""},
        {"dots resolved", base + "/f/../g/./h/", true, base + "/g/h", base + "/f"},
        {"home expanded", "~/x/y/", true, base + "/home/x/y", ""},
        {"a file stands in the way", blocker + "/below/", false, "", blocker + "/below"},
        {"already there", base + "/c/d/", true, base + "/c/d", ""},
    };
    // The order of the cases matters: the last one finds "/c/d" already there because the second
    // made "/c/d/e".
    for (const auto& c : kCases) {
        EXPECT_EQ(CreateMissingFolders(wxFileName(wxString::FromUTF8(c.path))), c.result) << c.name;
        if (!c.made.empty()) {
            EXPECT_TRUE(fsys::is_directory(c.made)) << c.name;
        }
        if (!c.notMade.empty()) {
            EXPECT_FALSE(fsys::exists(c.notMade)) << c.name;
        }
    }
    ASSERT_EQ(chdir(oldCwd), 0);
}

TEST_F(SettingsStoreTest, TheConfigurationFolderFallsBackToHome)
{
    // HOME points into the temporary folder, so the fallback to ".config" cannot reach the real
    // user's settings.
    ScopedEnv home("HOME", m_config.root());
    const struct {
        const char* xdg;
        std::string expected;
    } kCases[] = {
        {"/somewhere/config", "/somewhere/config"},
        {"relative/config", m_config.root() + "/.config"},  // relative values are not allowed
        {"", m_config.root() + "/.config"},
    };
    for (const auto& c : kCases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(GetUserConfigFolder().utf8_string(), c.expected) << c.xdg;
    }
    // An unset variable is another case than the empty one in the table; both must lead to the
    // folder under HOME. The checks below rely on it staying unset.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(GetUserConfigFolder().utf8_string(), m_config.root() + "/.config");
    EXPECT_EQ(GetConfigFilePath("Shared").utf8_string(), m_config.root() + "/.config/Quormel/Shared Preferences");
    // Naming the file and reading make nothing; the first write makes the maker's folder with the file.
    const std::string folder = m_config.root() + "/.config/Quormel";
    EXPECT_FALSE(fsys::exists(folder));
    int value = 0;
    wxString text;
    EXPECT_FALSE(ReadAppInt("Width", value));
    EXPECT_FALSE(ReadSharedString("Name", text, wxString()));
    EXPECT_FALSE(fsys::exists(folder));
    WriteSharedInt("Count", 1);
    EXPECT_TRUE(fsys::is_regular_file(folder + "/Shared Preferences"));
}

}  // namespace
