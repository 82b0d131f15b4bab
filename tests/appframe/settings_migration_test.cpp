// Taking over an earlier version's settings: when it happens, which version is taken, and that every
// entry but the skip list arrives, at every depth.
#include "appframe/app_base.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <wx/fileconf.h>
#include <wx/sstream.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace {

namespace fsys = std::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Every entry of a settings text, by full path, as the toolkit parses it.
std::map<std::string, std::string> EntriesOf(const std::string& text)
{
    wxStringInputStream stream(wxString::FromUTF8(text.c_str()));
    wxFileConfig config(stream);
    // Values must come back as stored: with expansion on, "$HOME/pictures" would turn into a real
    // path and no longer equal the entry in kCopied.
    config.SetExpandEnvVars(false);
    std::map<std::string, std::string> entries;
    struct Walker {
        static void Walk(wxFileConfig& config, std::map<std::string, std::string>& out)
        {
            wxString name;
            long cookie = 0;
            for (bool more = config.GetFirstEntry(name, cookie); more; more = config.GetNextEntry(name, cookie))
                out[(config.GetPath() + "/" + name).utf8_string()] = config.Read(name, wxString()).utf8_string();
            // The group names are gathered before any descent, because SetPath moves the config to
            // another group and the cookie belongs to the enumeration of this one.
            std::vector<wxString> groups;
            for (bool more = config.GetFirstGroup(name, cookie); more; more = config.GetNextGroup(name, cookie))
                groups.push_back(name);
            for (const wxString& group : groups) {
                // SetPath with a bare group name is relative to the current path, so the path is
                // restored after each group. The root's path is empty and is therefore spelled
                // "/".
                const wxString path = config.GetPath();
                config.SetPath(group);
                Walk(config, out);
                config.SetPath(path.empty() ? wxString("/") : path);
            }
        }
    };
    Walker::Walk(config, entries);
    return entries;
}

// Four entries are on the skip list and missing from kCopied: InstallationDir and
// lastcheckforupdate at the root, UpgradeData one group down and LastAskedCheckForUpdate three
// groups down. "Name" has a second "=" that must survive as part of its value.
const char kPreviousSettings[] =
    "InstallationDir=/opt/old\n"
    "AutoPreview=1\n"
    "OutputFormat=png\n"
    "lastcheckforupdate=1600000000\n"
    "Path=$HOME/pictures\n"
    "[Processing]\n"
    "Sharpen=0.25\n"
    "UpgradeData=77\n"
    "[Processing/Deep/Deeper]\n"
    "Level=3\n"
    "LastAskedCheckForUpdate=5\n"
    "Name=with = sign\n"
    "[WindowSettings]\n"
    "MainFrame=10,20,800,600\n";

// What the previous settings give once the skip list is applied at every level.
const std::map<std::string, std::string> kCopied = {
    {"/AutoPreview", "1"},
    {"/OutputFormat", "png"},
    {"/Path", "$HOME/pictures"},
    {"/Processing/Sharpen", "0.25"},
    {"/Processing/Deep/Deeper/Level", "3"},
    {"/Processing/Deep/Deeper/Name", "with = sign"},
    {"/WindowSettings/MainFrame", "10,20,800,600"},
};

// Gives each test its own settings folder holding no files. Tests write the earlier and current
// settings there by hand, then run the migration and read the current file back.
class SettingsMigrationTest : public ::testing::Test {
protected:
    SettingsMigrationTest()
        : m_keys(kProductSettingKeys, kProductSettingKeyCount, kProductApplicationName, wxEmptyString)
    {
        // The tests put files straight into this folder before any settings code has run, so it
        // has to exist already.
        fsys::create_directories(Folder());
    }

    std::string Folder() const { return m_config.path() + "/Quormel"; }
    std::string FileOf(const std::string& name) const { return Folder() + "/" + name + " Preferences"; }
    std::string Current() const { return FileOf(kProductApplicationName); }

    // Keeps the order of the names. The migration walks the list from the front, so callers name
    // the newest version first.
    std::vector<qmEarlierVersion> Versions(std::initializer_list<const char*> names) const
    {
        std::vector<qmEarlierVersion> versions;
        for (const char* name : names)
            versions.push_back({name, wxString::FromUTF8(FileOf(name))});
        return versions;
    }

    testsupport::ScopedConfigHome m_config;
    AppSettingKeys m_keys;
};

TEST_F(SettingsMigrationTest, CopiesEverythingButTheSkipListAtEveryLevel)
{
    WriteFileBytes(FileOf("Magnora Pro 6"), kPreviousSettings);
    // Only skip-list names at the root (any case) and groups: the current settings are not in use.
    WriteFileBytes(Current(), "LASTCHECKFORUPDATE=1700000000\nupgradedata=9\n[Empty]\n[Other]\nKept=yes\n");

    EXPECT_TRUE(MigratePreviousSettings(kProductApplicationName, Versions({"Magnora Pro 6"})));

    // The result is the union of both files: the seven copied entries plus the three the current
    // file had. The group "Empty" has no entries, so it leaves no trace in the map.
    std::map<std::string, std::string> expected = kCopied;
    expected["/LASTCHECKFORUPDATE"] = "1700000000";  // the current file's own values stay
    expected["/upgradedata"] = "9";
    expected["/Other/Kept"] = "yes";
    EXPECT_EQ(EntriesOf(ReadFileBytes(Current())), expected);
    EXPECT_EQ(ReadFileBytes(FileOf("Magnora Pro 6")), kPreviousSettings) << "the old file is only read";
    // The call has applied the skip list, yet the list is empty once it returns, so no names carry
    // over to a later migration.
    EXPECT_TRUE(MigrationSkipList().empty());
}

TEST_F(SettingsMigrationTest, SettingsInUseAreLeftAlone)
{
    WriteFileBytes(FileOf("Magnora Pro 6"), kPreviousSettings);
    // UpgradeData is on the skip list and would not count, but SizeUnit is an ordinary root entry,
    // and one of those is enough to mark the settings as in use.
    const std::string current = "UpgradeData=1\nSizeUnit=cm\n";
    WriteFileBytes(Current(), current);
    EXPECT_FALSE(MigratePreviousSettings(kProductApplicationName, Versions({"Magnora Pro 6"})));
    EXPECT_EQ(ReadFileBytes(Current()), current);
}

TEST_F(SettingsMigrationTest, TheWalkTakesTheNewestVersionWithSettingsOfTheSameProduct)
{
    // A version is taken only while its name, less the version digit, equals the current
    // product's. "Magnora Pro 10" keeps both digits and so differs from "Magnora Pro", which ends
    // the walk before version 4 is reached, although that file has settings.
    const struct {
        const char* name;
        std::vector<const char*> versions;
        std::vector<std::pair<const char*, const char*>> files;  // version, contents
        const char* expectedFrom;                                // "" when nothing is copied
    } kCases[] = {
        {"newest with settings wins",
         {"Magnora Pro 6", "Magnora Pro 5"},
         {{"Magnora Pro 6", "From=six\n"}, {"Magnora Pro 5", "From=five\n"}},
         "six"},
        {"empty and missing files are passed over",
         {"Magnora Pro 6", "Magnora Pro 5", "Magnora Pro 4"},
         {{"Magnora Pro 6", ""}, {"Magnora Pro 4", "From=four\n"}},
         "four"},
        {"a group alone counts as settings",
         {"Magnora Pro 6", "Magnora Pro 5"},
         {{"Magnora Pro 6", "[Only]\nFrom=six-group\n"}, {"Magnora Pro 5", "From=five\n"}},
         "six-group"},
        {"another product's name ends the walk",
         {"Magnora Pro 6", "Magnora Lite 5", "Magnora Pro 4"},
         {{"Magnora Lite 5", "From=lite\n"}, {"Magnora Pro 4", "From=four\n"}},
         ""},
        {"a two-digit version is another name",
         {"Magnora Pro 10", "Magnora Pro 4"},
         {{"Magnora Pro 10", "From=ten\n"}, {"Magnora Pro 4", "From=four\n"}},
         ""},
        {"no earlier versions", {}, {}, ""},
    };
    for (const auto& c : kCases) {
        // Each row needs an empty folder: the first row leaves a current file with "From=six",
        // which would count as settings in use and stop the second row from copying.
        fsys::remove_all(Folder());
        fsys::create_directories(Folder());
        for (const auto& [version, contents] : c.files)
            WriteFileBytes(FileOf(version), contents);
        std::vector<qmEarlierVersion> versions;
        for (const char* version : c.versions)
            versions.push_back({version, wxString::FromUTF8(FileOf(version))});

        const bool copied = MigratePreviousSettings(kProductApplicationName, versions);
        EXPECT_EQ(copied, c.expectedFrom[0] != '\0') << c.name;
        if (copied) {
            const auto entries = EntriesOf(ReadFileBytes(Current()));
            // The row whose settings sit in a group has its value under "/Only/From"; the other
            // copied rows have it at the root.
            const bool found = entries.count("/From") ? entries.at("/From") == c.expectedFrom
                                                      : entries.count("/Only/From") && entries.at("/Only/From") == c.expectedFrom;
            EXPECT_TRUE(found) << c.name << ": " << ReadFileBytes(Current());
        } else {
            EXPECT_FALSE(fsys::exists(Current())) << c.name << ": nothing copied, nothing written";
        }
    }
}

TEST_F(SettingsMigrationTest, DamagedEarlierFilesCopyWhatCanBeRead)
{
    // The 33 bytes are the whole literal: one good entry, a group header with no closing bracket,
    // a line with a control byte and a byte that is not valid UTF-8, then a sound group. Only the
    // entry ahead of the damage is checked, so how the parser treats the rest is left open.
    WriteFileBytes(FileOf("Magnora Pro 6"), std::string("Good=1\n[Broken\n\x01\xff\n[Fine]\nValue=2\n", 33));
    EXPECT_TRUE(MigratePreviousSettings(kProductApplicationName, Versions({"Magnora Pro 6"})));
    const auto entries = EntriesOf(ReadFileBytes(Current()));
    EXPECT_EQ(entries.count("/Good"), 1u);
}

TEST_F(SettingsMigrationTest, ProductEarlierVersionsAreNewestFirstInTheMakersFolder)
{
    const std::vector<qmEarlierVersion> versions = GetProductEarlierVersions();
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(versions.front().name, "Magnora Pro 6");
    for (const qmEarlierVersion& version : versions) {
        // The walk stops at the first name that trims to something else, so one odd name in this
        // list would hide the older versions behind it.
        EXPECT_EQ(TrimVersionNumber(version.name), "Magnora Pro");
        EXPECT_EQ(version.settingsPath.utf8_string(), FileOf(version.name.utf8_string()));
    }
}

TEST(TrimVersionNumber, RemovesOnlyOneTrailingDigitAfterWhiteSpace)
{
    // The last character must be a digit with white space just before it, and both go: " 7"
    // becomes empty. In "Magnora Pro 10" the character before the 0 is a 1, so nothing is removed,
    // and a trailing space as in "Pro 7 " also prevents the cut.
    const struct {
        const char* name;
        const char* expected;
    } kCases[] = {
        {"Magnora Pro 7", "Magnora Pro"},
        {"Magnora Pro\t7", "Magnora Pro"},
        {"Magnora Pro 10", "Magnora Pro 10"},
        {"Magnora Pro", "Magnora Pro"},
        {"7", "7"},
        {" 7", ""},
        {"", ""},
        {"Pro7", "Pro7"},
        {"Pro 7 ", "Pro 7 "},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(TrimVersionNumber(c.name), c.expected) << '"' << c.name << '"';
}

}  // namespace
