// Help pages: the search order by language and folder, the build's own start page beside the
// program, and what the user is told when there is none.
#include "appframe/bundle_resources.h"
#include "appframe/help_files.h"
#include "appframe/language.h"
#include "support/recording_program.h"
#include "support/test_support.h"
#include "support/window_test.h"

#include <wx/msgdlg.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

constexpr int kGerman = 7;

class HelpFilesTest : public testsupport::WindowTest {
protected:
    void TearDown() override
    {
        SetLanguage(0);
        DeleteLocale();
        WindowTest::TearDown();
    }

    static void MakePage(const std::string& folder, const std::string& page)
    {
        const std::string path = folder + "/" + page;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFileBytes(path, "<html></html>");
    }
};

TEST_F(HelpFilesTest, GermanPagesComeFirstAndEarlierFoldersBeforeLaterOnes)
{
    SetLanguage(kGerman);
    TempDir resources;
    TempDir working;
    const std::vector<wxString> list = {wxString::FromUTF8(resources.path().c_str()),
                                        wxString::FromUTF8(working.path().c_str())};
    // Pages are added one by one, the least preferred first, and each time the best one must win.
    const struct {
        const std::string* folder;
        const char* page;
    } steps[] = {
        {&working.path(), "Help/index.html"},
        {&working.path(), "Help/de/index.html"},
        {&resources.path(), "Help/index.html"},
        {&resources.path(), "Help/content/index_de.html"},
        {&resources.path(), "Help/modules/index_de.html"},
        {&resources.path(), "Help/de/index.html"},
    };
    wxFileName found;
    EXPECT_FALSE(FindHelpFileIn(list, found));
    for (const auto& step : steps) {
        SCOPED_TRACE(step.page);
        MakePage(*step.folder, step.page);
        ASSERT_TRUE(FindHelpFileIn(list, found));
        EXPECT_EQ(found.GetFullPath().utf8_string(), *step.folder + "/" + step.page);
    }

    // English looks for no language pages of its own: the plain page of the first folder.
    SetLanguage(0);
    ASSERT_TRUE(FindHelpFileIn(list, found));
    EXPECT_EQ(found.GetFullPath().utf8_string(), resources.path() + "/Help/index.html");
}

TEST_F(HelpFilesTest, TheDefaultFoldersAreResourcesThenTheWorkingFolder)
{
    RecordModuleHandle();
    const std::vector<wxString> folders = DefaultHelpFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], GetBundleResourcesDir().GetPath());
    EXPECT_EQ(folders[1], wxGetCwd());

    // The build puts its start page beside the program, and that is what is found.
    wxFileName found;
    ASSERT_TRUE(FindHelpFile(found, wxString()));
    EXPECT_EQ(found.GetFullPath(), GetBundleResourcesDir().GetPath() + "/Help/index.html");

    // A folder given alone is searched alone.
    TempDir other;
    EXPECT_FALSE(FindHelpFile(found, wxString::FromUTF8(other.path().c_str())));
    MakePage(other.path(), "Help/index.html");
    ASSERT_TRUE(FindHelpFile(found, wxString::FromUTF8(other.path().c_str())));
    EXPECT_EQ(found.GetFullPath().utf8_string(), other.path() + "/Help/index.html");
}

TEST_F(HelpFilesTest, ShowHelpOpensThePageOrSaysThereIsNone)
{
    testsupport::RecordingProgram opener("xdg-open");
    TempDir fallback;
    MakePage(fallback.path(), "Help/index.html");

    // The program's own pages win over the folder given as a fallback.
    RecordModuleHandle();
    ShowHelp(wxString::FromUTF8(fallback.path().c_str()));
    ASSERT_TRUE(opener.WaitForCalls(1));
    const std::string own = GetBundleResourcesDir().GetPath().utf8_string() + "/Help/index.html";
    EXPECT_EQ(opener.Calls()[0], std::vector<std::string>{"file://" + own});

    // Without a Resources folder, in a working folder without pages, only the fallback has one.
    RecordModuleHandle(reinterpret_cast<const void*>(1));
    TempDir empty;
    const wxString previous = wxGetCwd();
    ASSERT_TRUE(wxSetWorkingDirectory(wxString::FromUTF8(empty.path().c_str())));
    ShowHelp(wxString::FromUTF8(fallback.path().c_str()));
    ASSERT_TRUE(opener.WaitForCalls(2));
    EXPECT_EQ(opener.Calls()[1], std::vector<std::string>{"file://" + fallback.path() + "/Help/index.html"});

    // Nowhere: a message, not a browser.
    wxString caption;
    wxString message;
    long style = 0;
    {
        testsupport::ModalDialogScript script([&](wxDialog* dialog) {
            auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
            if (box) {
                caption = box->GetCaption();
                message = box->GetMessage();
                style = box->GetMessageDialogStyle();
            }
            return static_cast<int>(wxID_OK);
        });
        ShowHelp(wxString());
        EXPECT_EQ(script.entered(), 1);
    }
    wxSetWorkingDirectory(previous);
    RecordModuleHandle();
    EXPECT_EQ(message, "Could not find help file.");
    EXPECT_EQ(caption, "Message");
    EXPECT_EQ(style & (wxOK | wxCANCEL | wxYES_NO), wxOK);
    EXPECT_EQ(opener.Calls().size(), 2u);
}

}  // namespace
