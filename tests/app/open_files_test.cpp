// Files and folders handed to the application: the folder scan (nested folders, hidden ones passed
// over, links followed but no folder entered twice, so a link back into the tree ends), a scan the
// user cancels in the progress dialog, and which file OpenFiles opens, with the application's own
// OpenFile recording instead of opening.
#include "app/open_files.h"

#include "app/veltra_app.h"
#include "documents/delayed_progress_dialog.h"
#include "support/test_support.h"
#include "support/window_test.h"

#include <gtest/gtest.h>
#include <wx/progdlg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int64_t kSecond = 1000000;

void WriteFile(const std::string& path, const std::string& bytes = "image")
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The real files behind the entries, sorted; links resolved so that a file reached twice shows twice.
std::vector<std::string> RealFiles(const FolderScanEntries& entries)
{
    std::vector<std::string> files;
    for (size_t i = 0; i < entries.GetCount(); ++i)
        files.push_back(fs::canonical(entries[i].file.GetFullPath().utf8_string()).string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string Real(const std::string& path)
{
    return fs::canonical(path).string();
}

wxGenericProgressDialog* FindProgressDialog()
{
    for (wxWindow* window : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxGenericProgressDialog*>(window))
            return dialog;
    return nullptr;
}

// The application with OpenFile recording what it was asked to open. Made beside the harness's
// application, which stays the running one.
class RecordingApp : public VeltraApp {
public:
    void OpenFile(const wxString& path, bool example) override { opened.push_back(path.utf8_string()); }
    wxString GetProductTitle() override { return "Magnora Pro"; }
    std::vector<std::string> opened;
};

class OpenFilesTest : public testsupport::WindowTest {
protected:
    void TearDown() override
    {
        SetFolderScanHookForTesting(nullptr);
        SetDelayedProgressTimeForTesting(-1);
        EndDelayedProgress();
        WindowTest::TearDown();
    }

    // Runs OpenFiles on a recording application and answers what it opened.
    std::vector<std::string> Open(const std::vector<std::string>& paths)
    {
        wxAppConsole* harness = wxAppConsole::GetInstance();
        std::vector<std::string> opened;
        {
            RecordingApp app;
            wxApp::SetInstance(harness);
            wxArrayString list;
            for (const std::string& path : paths)
                list.Add(wxString::FromUTF8(path));
            EXPECT_EQ(app.OpenFiles(list), 0);
            opened = app.opened;
        }
        wxApp::SetInstance(harness);
        // The scan's progress dialog never outlives the call.
        EXPECT_EQ(FindProgressDialog(), nullptr);
        return opened;
    }

    testsupport::TempDir m_dir;
};

TEST_F(OpenFilesTest, ScanCollectsEveryFileOnceAndEndsALinkLoop)
{
    const std::string root = m_dir.File("root");
    WriteFile(root + "/a.png");
    WriteFile(root + "/notes.txt");  // every file, whatever its type
    WriteFile(root + "/.hidden/secret.png");
    WriteFile(root + "/.dotfile");
    WriteFile(root + "/sub/b.png");
    WriteFile(root + "/sub/deeper/c.png");
    // A link back to the root, one to its own folder, and one to a sibling folder met on its own too.
    fs::create_directory_symlink("../..", root + "/sub/deeper/back");
    fs::create_directory_symlink(".", root + "/sub/self");
    fs::create_directory_symlink("sub", root + "/again");

    const struct {
        const char* what;
        bool recursive;
        std::vector<std::string> files;
    } cases[] = {
        {"recursive", true,
         {Real(root + "/a.png"), Real(root + "/notes.txt"), Real(root + "/sub/b.png"),
          Real(root + "/sub/deeper/c.png")}},
        {"this folder only", false, {Real(root + "/a.png"), Real(root + "/notes.txt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FolderScanEntries entries;
        EXPECT_TRUE(ScanFolder(wxString::FromUTF8(root), c.recursive, entries));
        std::vector<std::string> expected = c.files;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(RealFiles(entries), expected);
        for (size_t i = 0; i < entries.GetCount(); ++i)
            EXPECT_EQ(entries[i].root.GetPath(), wxString::FromUTF8(root));
    }
}

TEST_F(OpenFilesTest, AFolderThatCannotBeOpenedFailsTheScan)
{
    wxLogNull quiet;  // the toolkit says the folder does not exist
    FolderScanEntries entries;
    EXPECT_FALSE(ScanFolder(wxString::FromUTF8(m_dir.File("missing")), true, entries));
    EXPECT_EQ(entries.GetCount(), 0u);
}

// Cancels the scan in its progress dialog at the second file or folder it meets. Until then the
// clock stands at two seconds, so the dialog is up from the first pulse and the next one is not due.
int s_visits = 0;
void CancelAtTheSecondVisit(const wxString&)
{
    if (++s_visits != 2)
        return;
    wxGenericProgressDialog* dialog = FindProgressDialog();
    ASSERT_NE(dialog, nullptr);
    auto* cancel = wxDynamicCast(dialog->FindWindow(wxID_CANCEL), wxButton);
    ASSERT_NE(cancel, nullptr);
    testsupport::SendButtonClick(cancel);
    SetDelayedProgressTimeForTesting(3 * kSecond);
}

TEST_F(OpenFilesTest, ACancelledScanFailsAndOpensNothing)
{
    for (int i = 0; i < 5; ++i)
        WriteFile(m_dir.File("many/" + std::to_string(i) + ".png"));
    const std::string folder = m_dir.File("many");
    {
        SCOPED_TRACE("the scan");
        s_visits = 0;
        SetDelayedProgressTimeForTesting(2 * kSecond);
        SetFolderScanHookForTesting(CancelAtTheSecondVisit);
        BeginDelayedProgress("Scanning", wxPD_CAN_ABORT);
        FolderScanEntries entries;
        EXPECT_FALSE(ScanFolder(wxString::FromUTF8(folder), true, entries));
        EXPECT_EQ(entries.GetCount(), 2u);  // it stopped where it was cancelled
        EndDelayedProgress();
    }
    {
        SCOPED_TRACE("opening");
        s_visits = 0;
        SetDelayedProgressTimeForTesting(2 * kSecond);
        EXPECT_TRUE(Open({folder}).empty());
        EXPECT_EQ(s_visits, 2);
    }
}

TEST_F(OpenFilesTest, OpensTheFirstFileFound)
{
    const std::string deep = m_dir.File("photos/2024/summer/beach/photo.jpg");
    WriteFile(deep);
    const std::string single = m_dir.File("single.png");
    WriteFile(single);

    const struct {
        const char* what;
        std::vector<std::string> paths;
        std::vector<std::string> opened;
    } cases[] = {
        {"an image three folders down", {m_dir.File("photos")}, {deep}},
        {"a file before a folder", {single, m_dir.File("photos")}, {single}},
        {"a folder before a file", {m_dir.File("photos"), single}, {deep}},
        {"a missing path stops everything, even a file after it", {m_dir.File("gone"), single}, {}},
        {"an empty folder, then a file", {m_dir.File("photos/2024/empty"), single}, {single}},
        {"nothing", {}, {}},
    };
    fs::create_directories(m_dir.File("photos/2024/empty"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wxLogNull quiet;
        EXPECT_EQ(Open(c.paths), c.opened);
    }
}

}  // namespace
