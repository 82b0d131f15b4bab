// Remembered folders: the documents folder while nothing is stored, the folder of the last file in
// this process and, read from the settings, in the next one.
#include "appframe/remembered_folders.h"

#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <wx/stdpaths.h>

#include <string>

namespace {

// Remembered folders live in process memory as well as in the settings. The memory is cleared
// before and after each test, since a new settings folder alone would not remove what an earlier
// test left there.
class RememberedFoldersTest : public ::testing::Test {
protected:
    RememberedFoldersTest()
        : m_keys(kProductSettingKeys, kProductSettingKeyCount, kProductApplicationName, wxEmptyString)
    {
        ResetRememberedFoldersForTesting();
    }
    ~RememberedFoldersTest() override { ResetRememberedFoldersForTesting(); }

    std::string ProductFile() const { return m_config.path() + "/Quormel/Magnora Pro 7 Preferences"; }

    // Declared before m_keys, so the settings folder is set up first and removed last.
    testsupport::ScopedConfigHome m_config;
    AppSettingKeys m_keys;
};

TEST_F(RememberedFoldersTest, NothingStoredGivesTheDocumentsFolder)
{
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "open" : "save");
        // The preset value shows that the fallback folder is written to the argument even though
        // the call returns false.
        wxString folder = "unchanged";
        EXPECT_FALSE(GetRememberedFolder(folder, open));
        EXPECT_EQ(folder, wxStandardPaths::Get().GetDocumentsDir());
        // Still false: the fallback must not pass for a remembered folder later.
        EXPECT_FALSE(GetRememberedFolder(folder, open));
    }
}

TEST_F(RememberedFoldersTest, EachFolderLastsInMemoryAndInTheSettings)
{
    const struct {
        bool open;
        const char* key;
        const char* file;
        const char* folder;
    } cases[] = {
        {false, "FileDirSave", "/home/someone/Pictures/out.png", "/home/someone/Pictures"},
        {true, "FileDir", "/srv/scans/in.tif", "/srv/scans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        SetRememberedFolder(wxFileName(c.file), c.open);
        wxString folder;
        EXPECT_TRUE(GetRememberedFolder(folder, c.open));
        EXPECT_EQ(folder, c.folder);

        // Clearing the memory forces the next read to come from the settings.
        ResetRememberedFoldersForTesting();
        folder.clear();
        EXPECT_TRUE(GetRememberedFolder(folder, c.open)) << "as in a new process";
        EXPECT_EQ(folder, c.folder);
        // The "=" after the key keeps "FileDir" from matching the "FileDirSave" line, and the line
        // end rules out a longer path.
        EXPECT_NE(testsupport::ReadFileBytes(ProductFile()).find(std::string(c.key) + "=" + c.folder + "\n"),
                  std::string::npos);
    }
    // The two folders are kept apart.
    wxString folder;
    // The open folder was stored last, and it must not have replaced the save folder.
    ASSERT_TRUE(GetRememberedFolder(folder, false));
    EXPECT_EQ(folder, "/home/someone/Pictures");
}

TEST_F(RememberedFoldersTest, AStoredEmptyFolderCountsAsRemembered)
{
    // Whether the key exists decides, not whether its value has text. The open folder has no key
    // here, so it still reports false.
    WriteAppString("FileDirSave", wxString());
    wxString folder = "unchanged";
    EXPECT_TRUE(GetRememberedFolder(folder, false));
    EXPECT_EQ(folder, wxString());
    EXPECT_FALSE(GetRememberedFolder(folder, true));
}

}  // namespace
