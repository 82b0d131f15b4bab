// The batch file "Save Batch As" writes: read back with the toolkit's own file configuration, the
// file dialog scripted as the user would answer it, and the replacement of an existing batch file,
// which either succeeds whole or leaves the old file byte for byte and no temporary file behind.
// Failures that only an ordinary user meets run with the thread's file-system identity switched to
// "nobody" when the test runs as root.
#include "app/batch_document.h"
#include "documents/resize_document.h"
#include "image/codec_registry.h"
#include "support/logged_errors.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/save_dialog_fixture.h"

#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <cstdio>

#include <dirent.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using testsupport::TempDir;

std::vector<std::string> FolderNames(const std::string& folder)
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

wxString Wx(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

// The toolkit's reading of a written batch file.
class BatchFileReader {
public:
    explicit BatchFileReader(const std::string& path) : m_stream(Wx(path)), m_config(m_stream) {}
    wxString Read(const wxString& key) const { return m_config.Read(key, "<missing>"); }
    size_t GroupCount(const wxString& path)
    {
        m_config.SetPath(path);
        const size_t count = m_config.GetNumberOfGroups(false);
        m_config.SetPath("/");
        return count;
    }
    size_t RootEntryCount() const { return m_config.GetNumberOfEntries(false); }

private:
    wxFileInputStream m_stream;
    wxFileConfig m_config;
};

class BatchFileTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        RegisterImageCodecs();
    }
    void TearDown() override
    {
        UnregisterCodecs();
        WindowTest::TearDown();
    }

    // An item whose source is a small PNG of that name in the test's folder.
    FilterDoc* AddItem(BatchDoc& batch, const std::string& name)
    {
        const std::string path = m_dir.File(name);
        const testsupport::ToolResult made =
            testsupport::RunTool({"/usr/bin/convert", "-size", "4x3", "xc:red", "PNG24:" + path});
        EXPECT_EQ(made.exitCode, 0) << name;
        auto* item = new FilterDoc;
        EXPECT_TRUE(item->SetSource(Wx(path), wxString())) << name;
        batch.GetItemList().Add(item);
        return item;
    }

    // Runs Save As with the file dialog answered by `answer` (a path; empty: Cancel).
    bool RunSaveAs(BatchDoc& batch, const wxString& answer)
    {
        m_dialogs.clear();
        testsupport::ModalDialogScript script([&](wxDialog* dialog) -> int {
            auto* files = dynamic_cast<wxFileDialog*>(dialog);
            if (!files) {
                ADD_FAILURE() << "unexpected dialog " << dialog->GetTitle().utf8_string();
                return wxID_CANCEL;
            }
            m_dialogs.push_back({files->GetMessage(), files->GetName(), files->GetWildcard(),
                                 files->GetDirectory(), files->GetFilename(), files->GetWindowStyle()});
            if (answer.empty())
                return wxID_CANCEL;
            files->SetPath(answer);
            return wxID_OK;
        });
        return batch.SaveAs();
    }

    struct Shown {
        wxString message, name, wildcard, folder, file;
        long style;
    };
    TempDir m_dir;
    std::vector<Shown> m_dialogs;
};

TEST_F(BatchFileTest, ItemsAndSettingsReadBackWithTheToolkit)
{
    const std::vector<std::string> names = {"with blank \"quoted\" a=b #hash.png", "\xC3\xA9t\xC3\xA9 \xE5\x86\x99.png",
                                            "plain.png"};
    for (const size_t count : {size_t(0), size_t(1), size_t(3)}) {
        SCOPED_TRACE(count);
        BatchDoc batch;
        std::vector<FilterDoc*> items;
        for (size_t i = 0; i < count; ++i)
            items.push_back(AddItem(batch, names[i]));
        batch.m_outputFolder = Wx(m_dir.File("out #1 = \"x\""));
        batch.m_createSubfolders = count != 1;
        batch.m_outputFormat = "jpg";
        batch.m_fileExistsAction = static_cast<int32_t>(count % 3);
        const std::string target = m_dir.File("batch " + std::to_string(count) + ".mnb");
        LoggedErrors log;
        ASSERT_TRUE(batch.DoSaveDocument(Wx(target))) << log.Joined();
        EXPECT_TRUE(log.errors.empty()) << log.Joined();

        BatchFileReader file(target);
        EXPECT_EQ(file.Read("/Version"), "1.1");
        EXPECT_EQ(file.Read("/PathFormat"), "unix");
        EXPECT_EQ(file.RootEntryCount(), 2u);
        EXPECT_EQ(file.GroupCount("/Items"), count);
        for (size_t i = 0; i < count; ++i) {
            const wxString command = file.Read(wxString::Format("/Items/Item%u/Cmd", unsigned(i)));
            EXPECT_EQ(command, items[i]->ToCommandLine());
            // The name's last word, which the command line does not escape.
            EXPECT_TRUE(command.Contains(Wx(names[i].substr(names[i].rfind(' ') + 1)))) << command;
        }
        EXPECT_EQ(file.Read("/Settings/Output Folder"), batch.m_outputFolder);
        EXPECT_EQ(file.Read("/Settings/Create Subfolders"), count != 1 ? "1" : "0");
        EXPECT_EQ(file.Read("/Settings/Output Format"), "jpg");
        const char* actions[] = {"Skip", "Unique Name", "Overwrite"};
        EXPECT_EQ(file.Read("/Settings/File Exists Action"), actions[count % 3]);
        // Root entries come first, as the toolkit lays a file out.
        const std::string text = testsupport::ReadFileBytes(target);
        EXPECT_EQ(text.rfind("Version=1.1\nPathFormat=unix\n", 0), 0u) << text;
    }
    EXPECT_EQ(FolderNames(m_dir.path()).size(), 3u + 3u) << "three sources and three batch files, nothing else";
}

TEST_F(BatchFileTest, SaveAsNamesTheFileAsTheUserChose)
{
    const struct {
        const char* what;
        std::string answer;  // in the test's folder; empty: Cancel
        bool result;
        std::string written;  // empty: nothing written
    } cases[] = {
        {"cancel", "", true, ""},
        {"no extension gets .mnb", "night run", true, "night run.mnb"},
        {"the older extension is kept", "old.vlb", true, "old.vlb"},
        {"another extension is kept too", "list.txt", true, "list.txt"},
        {"no file name, only a folder", "/", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        BatchDoc batch;
        AddItem(batch, "a.png");
        const wxString answer = c.answer.empty() || c.answer[0] == '/' ? Wx(c.answer) : Wx(folder.File(c.answer));
        EXPECT_EQ(RunSaveAs(batch, answer), c.result);
        ASSERT_EQ(m_dialogs.size(), 1u);
        EXPECT_EQ(m_dialogs[0].message, "Save Batch As");
        EXPECT_EQ(m_dialogs[0].name, "filedlg");
        EXPECT_EQ(m_dialogs[0].wildcard, "Magnora Batch (*.mnb;*.vlb)|*.mnb;*.vlb");
        EXPECT_EQ(m_dialogs[0].file, "Untitled");
        EXPECT_EQ(m_dialogs[0].style & (wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR),
                  wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_CHANGE_DIR);
        if (c.written.empty()) {
            EXPECT_EQ(batch.GetFilename(), "Untitled");
            EXPECT_TRUE(FolderNames(folder.path()).empty());
            continue;
        }
        EXPECT_EQ(FolderNames(folder.path()), std::vector<std::string>{c.written});
        EXPECT_EQ(batch.GetFilename(), Wx(folder.File(c.written)));
        EXPECT_FALSE(batch.IsModified());
        EXPECT_EQ(BatchFileReader(folder.File(c.written)).Read("/Version"), "1.1");
    }
    // The next Save As starts from the batch's file.
    TempDir folder;
    BatchDoc batch;
    ASSERT_TRUE(RunSaveAs(batch, Wx(folder.File("first"))));
    ASSERT_TRUE(RunSaveAs(batch, wxString()));
    ASSERT_EQ(m_dialogs.size(), 1u);
    EXPECT_EQ(m_dialogs[0].folder, Wx(folder.path()));
    EXPECT_EQ(m_dialogs[0].file, "first");
}

// Switches the calling thread's file-system identity to "nobody" (root only), which also drops the
// capabilities that let root write anywhere; back to root on destruction.
class AsNobody {
public:
    AsNobody() : m_switched(geteuid() == 0)
    {
        if (m_switched) {
            setfsgid(65534);
            setfsuid(65534);
        }
    }
    ~AsNobody()
    {
        if (m_switched) {
            setfsuid(0);
            setfsgid(0);
        }
    }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    bool m_switched;
};

TEST_F(BatchFileTest, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile)
{
    const std::string old = "[Settings]\nOutput Format=the user's old batch\n";
    chmod(m_dir.path().c_str(), 0777);

    // A folder the user may not write in.
    const std::string locked = m_dir.File("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    testsupport::WriteFileBytes(locked + "/run.mnb", old);
    chmod((locked + "/run.mnb").c_str(), 0666);
    ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
    // A sticky folder everyone may write in, where another user's file may not be replaced.
    const std::string sticky = m_dir.File("sticky");
    ASSERT_EQ(mkdir(sticky.c_str(), 0777), 0);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    testsupport::WriteFileBytes(sticky + "/run.mnb", old);
    // A folder where the file should go.
    const std::string taken = m_dir.File("taken");
    ASSERT_EQ(mkdir(taken.c_str(), 0777), 0);
    ASSERT_EQ(chmod(taken.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((taken + "/run.mnb").c_str(), 0777), 0);
    testsupport::WriteFileBytes(taken + "/run.mnb/inside", old);

    const struct {
        const char* what;
        std::string folder;
        bool needsRoot;     // another user's file exists only when root made it
        const char* cause;  // part of the logged reason; empty: only the final text is asked for
    } cases[] = {
        {"unwritable folder", locked, false, ""},
        {"another user's file in a sticky folder", sticky, true, "Unable to rename"},
        {"a folder in the file's place", taken, false, "Unable to create the file"},
    };
    BatchDoc batch;
    AddItem(batch, "a.png");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            std::printf("skipped '%s': only root can make another user's file\n", c.what);
            continue;
        }
        const std::vector<std::string> before = FolderNames(c.folder);
        LoggedErrors log;
        bool saved = true;
        {
            AsNobody nobody;
            saved = batch.DoSaveDocument(Wx(c.folder + "/run.mnb"));
        }
        EXPECT_FALSE(saved);
        ASSERT_FALSE(log.errors.empty());
        EXPECT_EQ(log.errors.back(), "Saving batch failed.") << log.Joined();
        EXPECT_NE(log.Joined().find(c.cause), std::string::npos) << log.Joined();
        EXPECT_EQ(log.Joined().find("Could not remove file"), std::string::npos) << log.Joined();
        EXPECT_EQ(FolderNames(c.folder), before);
        if (c.folder == taken)
            EXPECT_EQ(testsupport::ReadFileBytes(taken + "/run.mnb/inside"), old);
        else
            EXPECT_EQ(testsupport::ReadFileBytes(c.folder + "/run.mnb"), old);
    }
    // Where the user may write, the old file is replaced.
    {
        AsNobody nobody;
        EXPECT_TRUE(batch.DoSaveDocument(Wx(m_dir.File("mine.mnb"))));
        testsupport::WriteFileBytes(m_dir.File("mine.mnb"), old);
        EXPECT_TRUE(batch.DoSaveDocument(Wx(m_dir.File("mine.mnb"))));
    }
    EXPECT_EQ(BatchFileReader(m_dir.File("mine.mnb")).Read("/Items/Item0/Cmd"), batch.GetItem(0)->ToCommandLine());
    chmod(locked.c_str(), 0755);
}

TEST_F(BatchFileTest, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask)
{
    BatchDoc batch;
    AddItem(batch, "a.png");
    const std::string shared = m_dir.File("shared.mnb");
    testsupport::WriteFileBytes(shared, "[Settings]\n");
    ASSERT_EQ(chmod(shared.c_str(), 0640), 0);
    ASSERT_TRUE(batch.DoSaveDocument(Wx(shared)));
    struct stat info {};
    ASSERT_EQ(stat(shared.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(BatchFileReader(shared).Read("/Items/Item0/Cmd"), batch.GetItem(0)->ToCommandLine());

    const mode_t mask = umask(022);
    const std::string fresh = m_dir.File("fresh.mnb");
    const bool saved = batch.DoSaveDocument(Wx(fresh));
    umask(mask);
    ASSERT_TRUE(saved);
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(BatchFileTest, ACurrentDocumentIsAllTheViewsSee)
{
    BatchDoc batch;
    for (const char* name : {"a.png", "b.png", "c.png"})
        AddItem(batch, name);
    EXPECT_EQ(batch.GetCount(), 0u);
    auto* current = new FilterDoc;
    batch.SetCurrentDoc(current, true);
    EXPECT_EQ(batch.GetCount(), 1u);
    ASSERT_NE(batch.GetItems(), nullptr);
    ASSERT_EQ(batch.GetItems()->Count(), 1u);
    EXPECT_EQ(batch.GetItems()->Get(0), current);
    EXPECT_EQ(batch.GetOnlyDoc(), current);
    EXPECT_EQ(batch.GetItemCount(), 3u);
}

}  // namespace

namespace {

// The batch's Save As as it appears: the toolkit's native file dialog, shown for real and closed once
// it has been pictured.
// A plain case: the suite "Screens" of this program also holds the retry question's picture.
TEST(Screens, SaveBatchAs)
{
    ASSERT_TOOLS("import");
    TempDir dir;
    BatchDoc batch;
    batch.SetFilename(Wx(dir.File("Holiday prints.mnb")), false);
    bool pictured = false;
    int ticks = 0;
    wxFileDialog* running = nullptr;
    testsupport::ModalDialogScript script([&running](wxDialog* dialog) -> int {
        running = dynamic_cast<wxFileDialog*>(dialog);
        return running ? wxID_NONE : wxID_CANCEL;
    });
    TickDriver closer([&] {
        if (!running)
            return;
        // The native chooser fills its folder list after it appears; some turns of the loop let it.
        ++ticks;
        // The toolkit does not know the native dialog's size; the X server finds it by its title.
        if (ticks == 25)
            pictured = testsupport::RunTool({"import", "-silent", "-window", "Save Batch As",
                                             testsupport::ScreenshotPath("save-batch-as")})
                           .exitCode == 0;
        if (ticks >= 25) {
            wxFileDialog* dialog = running;
            running = nullptr;
            dialog->EndModal(wxID_CANCEL);
        }
    });
    EXPECT_TRUE(batch.SaveAs());
    EXPECT_TRUE(pictured);
    EXPECT_EQ(batch.GetFilename(), Wx(dir.File("Holiday prints.mnb")));
}

}  // namespace
