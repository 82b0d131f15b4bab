// The application's saves with the product's application object in place: the export entry's save of
// the current image (the proposed name and the counter that decides it, the remembered format, the
// formats that cannot hold a very large output, cancelling) and the preparation of a batch run (output
// folders below the batch root, extensions, a folder that cannot be made). The file dialog and the save
// options are answered unshown as the user would; the save-progress dialog runs for real and is closed
// once it finished. Written files are judged by ImageMagick's identify.
#include "app/app_startup.h"
#include "app/batch_document.h"
#include "app/host_session.h"
#include "app/veltra_app.h"
#include "appframe/language.h"
#include "appframe/product_info.h"
#include "appframe/settings_store.h"
#include "documents/output_size_settings.h"
#include "support/logged_errors.h"
#include "platform/host_interface.h"
#include "ui/save_dialog_fixture.h"
#include "ui/main_frame.h"
#include "ui/main_window_services.h"
#include "ui/save_options.h"
#include "appframe/bundle_resources.h"

#include <wx/filedlg.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

using testsupport::TempDir;

wxString Wx(const std::string& text)
{
    return wxString::FromUTF8(text.c_str());
}

// "/SaveNameChangedCount", or nothing when the entry is absent.
std::optional<int> StoredCounter()
{
    int value = 0;
    if (!ReadAppInt("/SaveNameChangedCount", value))
        return std::nullopt;
    return value;
}

void SetStoredCounter(std::optional<int> value)
{
    if (value) {
        WriteAppInt("/SaveNameChangedCount", *value);
        return;
    }
    std::unique_ptr<wxFileConfig> settings(OpenAppConfig());
    settings->DeleteEntry("/SaveNameChangedCount");
}

// The header is enough, and ImageMagick's pixel-cache limits would refuse a 70000-pixel-wide image.
std::string Identify(const std::string& path)
{
    return testsupport::RunTool({"identify", "-ping", "-format", "%m %w %h", path}).out;
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

class SavingTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TOOLS("convert", "identify");
        // An export session: the host's export record is installed.
        InstallExportRecord(&m_exportRecord);
        m_harness = wxApp::GetInstance();
        m_app = static_cast<VeltraApp*>(wxCreateApp());
        wxApp::SetInstance(m_app);
        InitJobEnvironment();
        SetMaxOutputSize(1000000);
        m_app->SetBatch(new BatchDoc);
        ResetSaveOptionsCache();
    }
    void TearDown() override
    {
        if (m_app) {
            delete m_app;
            wxApp::SetInstance(m_harness);
        }
        InstallExportRecord(nullptr);
        SetMaxOutputSize(30000);
        WindowTest::TearDown();
    }

    BatchDoc& Batch() { return *m_app->GetBatch(); }

    // The current image: a gradient of the size, enlarged by nearest neighbour to `outputWidth` pixels.
    FilterDoc* MakeCurrent(const std::string& name, int width, int height, double outputWidth)
    {
        const std::string source = MakeGradientPng(m_dir, name, width, height);
        FilterDoc* document = MakeSaveDoc(source, source);
        document->SetPixelWidth(UnitPixels, outputWidth);
        document->SetPixelHeight(UnitPixelPercent, 200);
        Batch().SetCurrentDoc(document, true);
        return document;
    }

    // The user's answers: the file (a path; empty: Cancel) and whether the save options are confirmed.
    struct Answers {
        std::string file;
        bool options = true;
    };
    bool SaveCurrent(const Answers& answers)
    {
        m_proposed.clear();
        m_optionsShown = 0;
        m_progressShown = 0;
        testsupport::ModalDialogScript script([&](wxDialog* dialog) -> int {
            if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
                m_proposed = files->GetFilename().utf8_string();
                if (answers.file.empty())
                    return wxID_CANCEL;
                files->SetPath(Wx(answers.file));
                return wxID_OK;
            }
            if (dynamic_cast<qmSavePrefsDialog*>(dialog)) {
                ++m_optionsShown;
                return answers.options ? wxID_OK : wxID_CANCEL;
            }
            if (dynamic_cast<SaveDialog*>(dialog)) {
                ++m_progressShown;
                return wxID_NONE;
            }
            ADD_FAILURE() << "unexpected dialog " << dialog->GetTitle().utf8_string();
            return wxID_CANCEL;
        });
        TickDriver closer([] {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* progress = dynamic_cast<SaveDialog*>(window))
                    if (progress->IsModal() && IsFinished(*progress))
                        testsupport::SendButtonClick(progress->GetAbortButton());
        });
        return m_app->SaveImageCondAskName();
    }

    testsupport::ScopedConfigHome m_config;
    HostExportRecord m_exportRecord{};
    TempDir m_dir;
    wxAppConsole* m_harness = nullptr;
    VeltraApp* m_app = nullptr;
    std::string m_proposed;
    int m_optionsShown = 0;
    int m_progressShown = 0;
};

TEST_F(SavingTest, TheProposedNameFollowsWhatTheUserChoseBefore)
{
    enum Choice { Proposal, OtherName, OverSource };
    const struct {
        std::optional<int> before;
        Choice choice;
        const char* proposed;
        std::optional<int> after;
    } cases[] = {
        {std::nullopt, OtherName, "photo (resized).png", 1},
        {std::nullopt, Proposal, "photo (resized).png", std::nullopt},
        {0, OtherName, "photo (resized).png", 1},
        {1, Proposal, "photo (resized).png", std::nullopt},
        {1, OtherName, "photo (resized).png", 2},
        {2, Proposal, "photo (resized).png", 1},
        {2, OtherName, "photo (resized).png", 3},
        {3, OtherName, "photo.png", 3},
        {3, Proposal, "photo.png", 3},  // the source's own name: saved over it
        {std::nullopt, OverSource, "photo (resized).png", 2},
        {2, OverSource, "photo (resized).png", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "counter " << (c.before ? std::to_string(*c.before) : "absent")
                                        << ", choice " << c.choice);
        MakeCurrent("photo.png", 8, 6, 16);
        SetStoredCounter(c.before);
        std::string file;
        switch (c.choice) {
        case Proposal:
            file = m_dir.File(c.proposed);
            break;
        case OtherName:
            file = m_dir.File("mine.png");
            break;
        case OverSource:
            file = m_dir.File("photo.png");
            break;
        }
        std::remove(m_dir.File("photo (resized).png").c_str());
        std::remove(m_dir.File("mine.png").c_str());
        ASSERT_TRUE(SaveCurrent({file}));
        // The name; its extension is the remembered format's.
        EXPECT_EQ(wxFileName(Wx(m_proposed)).GetName(), wxFileName(Wx(c.proposed)).GetName());
        EXPECT_EQ(StoredCounter(), c.after);
        EXPECT_EQ(Identify(file), "PNG 16 12");
    }
}

TEST_F(SavingTest, CancellingWritesNothingAndKeepsTheCounterAndFormat)
{
    WriteAppSetting(kSettingOutputFormat, "tif");
    MakeCurrent("photo.png", 8, 6, 16);
    SetStoredCounter(2);
    const std::string chosen = m_dir.File("chosen.png");
    for (const Answers& answers : {Answers{"", true}, Answers{chosen, false}}) {
        SCOPED_TRACE(answers.file.empty() ? "Save As cancelled" : "save options cancelled");
        EXPECT_FALSE(SaveCurrent(answers));
        EXPECT_EQ(m_optionsShown, answers.file.empty() ? 0 : 1);
        EXPECT_EQ(m_progressShown, 0);
        EXPECT_FALSE(Exists(chosen));
        EXPECT_EQ(StoredCounter(), std::optional<int>(2));
        wxString format;
        ReadAppSetting(kSettingOutputFormat, format, "");
        EXPECT_EQ(format, "tif");
    }
    // Nothing selected: nothing to save, which is no failure.
    Batch().SetCurrentDoc(nullptr, true);
    EXPECT_TRUE(SaveCurrent({chosen}));
    EXPECT_EQ(m_proposed, "");
}

TEST_F(SavingTest, TheChosenFormatIsRemembered)
{
    MakeCurrent("photo.png", 8, 6, 16);
    const std::string file = m_dir.File("out.tif");
    ASSERT_TRUE(SaveCurrent({file}));
    EXPECT_EQ(Identify(file), "TIFF 16 12");
    EXPECT_EQ(GetSaveStatus(), kSaveDone);
    wxString format;
    ReadAppSetting(kSettingOutputFormat, format, "");
    EXPECT_EQ(format, "tif");
    EXPECT_EQ(m_app->GetOutputFormat(), "tif");
    // The document keeps the user's choice.
    EXPECT_EQ(Batch().GetOnlyDoc()->GetOutputPath(), Wx(file));
    EXPECT_EQ(Batch().GetOnlyDoc()->GetFileExistsAction(), FileExistsOverwrite);
    // The next Save As proposes it.
    ASSERT_FALSE(SaveCurrent({""}));
    EXPECT_EQ(m_proposed, "photo (resized).tif");
}

TEST_F(SavingTest, AVeryWideOutputOnlyGoesIntoFormatsThatHoldIt)
{
    const wxString first = "The selected output format does not support large images.";
    const wxString advice = "For this resolution or file size we recommend using PNG or TIFF.";
    const struct {
        const char* language;
        const char* file;
        const char* identified;  // empty: refused
        wxString message;
    } cases[] = {
        {"en_GB", "wide.jpg", "", first + "\n\n" + advice},
        {"en_GB", "wide.tga", "", first + "\n\n" + advice},
        {"de_DE", "wide.jpg", "", first},  // the advice is not translated into German
        {"en_GB", "wide.png", "PPM raw, 70000 by 4  maxval 255", ""},
        {"en_GB", "wide.tif", "TIFF 70000 4", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SCOPED_TRACE(c.language);
        ASSERT_NE(GetWritableIndex(wxFileName(c.file).GetExt().utf8_str()), -1) << "not writable";
        InitLanguage(c.language);
        MakeCurrent("narrow.png", 7, 2, 70000);
        const std::string file = m_dir.File(c.file);
        LoggedErrors log;
        const bool saved = SaveCurrent({file});
        InitLanguage("en_GB");
        if (c.message.empty()) {
            EXPECT_TRUE(saved) << log.Joined();
            // ImageMagick's PNG reader refuses such a width even for its header; netpbm reads it.
            const std::string judged =
                wxFileName(c.file).GetExt() == "png"
                    ? testsupport::RunTool({"sh", "-c", "pngtopnm \"$0\" 2>/dev/null | pnmfile", file}).out
                    : Identify(file);
            EXPECT_NE(judged.find(c.identified), std::string::npos) << judged;
            continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_EQ(m_progressShown, 0);
        EXPECT_FALSE(Exists(file));
        ASSERT_EQ(log.errors.size(), 1u) << log.Joined();
        EXPECT_EQ(log.errors[0], c.message.utf8_string());
    }
}

// The export window's OK is what starts the save: a saved image ends the window with OK, a cancelled
// save keeps it open.
TEST_F(SavingTest, TheWindowsOkSavesTheCurrentImage)
{
    RecordModuleHandle(nullptr);
    SetMainWindowServices(m_app);
    MakeCurrent("photo.png", 8, 6, 16);
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Save As cancelled" : "saved");
        const std::string file = m_dir.File("from the window.png");
        auto* frame = new MainFrame(nullptr, wxDefaultPosition, wxDefaultSize);
        bool openAfterOk = false;
        testsupport::ModalDialogScript script([&](wxDialog* dialog) -> int {
            if (dialog == frame || dynamic_cast<SaveDialog*>(dialog))
                return wxID_NONE;
            if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
                if (cancel)
                    return wxID_CANCEL;
                files->SetPath(Wx(file));
                return wxID_OK;
            }
            return wxID_OK;  // the save options
        });
        TickDriver closer([] {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* progress = dynamic_cast<SaveDialog*>(window))
                    if (progress->IsModal() && IsFinished(*progress))
                        testsupport::SendButtonClick(progress->GetAbortButton());
        });
        testsupport::RunWhenShown(frame, [&] {
            testsupport::SendButtonClick(frame->m_okButton);
            testsupport::PumpPending();
            openAfterOk = frame->IsModal();
            if (openAfterOk)
                testsupport::SendButtonClick(frame->m_cancelButton);
        });
        EXPECT_EQ(frame->ShowModal(), cancel ? wxID_CANCEL : wxID_OK);
        EXPECT_EQ(openAfterOk, cancel);
        EXPECT_EQ(Identify(file), cancel ? "" : "PNG 16 12");
        frame->SetDocument(nullptr);
        frame->Destroy();
        testsupport::PumpPending();
    }
    SetMainWindowServices(nullptr);
}

// ---- Batches ----

class BatchRunTest : public SavingTest {
protected:
    // An item of the batch rooted at `root`, its source made by ImageMagick at `source` (format from
    // the given ImageMagick prefix).
    FilterDoc* AddItem(const std::string& root, const std::string& source, const std::string& prefix)
    {
        std::filesystem::create_directories(std::filesystem::path(source).parent_path());
        EXPECT_EQ(testsupport::RunTool({"convert", "-size", "6x4", "gradient:red-blue", prefix + source}).exitCode,
                  0);
        FilterDoc* item = MakeSaveDoc(source, source);
        item->SetFileExistsAction(FileExistsSkip);
        item->SetRootFolder(wxFileName::DirName(Wx(root)));
        Batch().GetItemList().Add(item);
        return item;
    }
    bool RunBatch()
    {
        m_progressShown = 0;
        testsupport::ModalDialogScript script([&](wxDialog* dialog) -> int {
            if (dynamic_cast<SaveDialog*>(dialog)) {
                ++m_progressShown;
                return wxID_NONE;
            }
            ADD_FAILURE() << "unexpected dialog " << dialog->GetTitle().utf8_string();
            return wxID_CANCEL;
        });
        TickDriver closer([] {
            for (wxWindow* window : wxTopLevelWindows)
                if (auto* progress = dynamic_cast<SaveDialog*>(window))
                    if (progress->IsModal() && IsFinished(*progress))
                        testsupport::SendButtonClick(progress->GetAbortButton());
        });
        return m_app->StartBatch();
    }
};

TEST_F(BatchRunTest, ItemsGoBelowTheOutputFolderWithTheirExtensions)
{
    const std::string root = m_dir.File("in");
    const std::string out = m_dir.File("out put");
    FilterDoc* photo = AddItem(root, root + "/trip/day 1/photo.JPEG", "JPEG:");
    FilterDoc* scan = AddItem(root, root + "/scan.tif", "TIFF:");
    Batch().m_outputFolder = Wx(out);
    Batch().m_outputFormat = "jpg";
    ASSERT_TRUE(RunBatch());
    EXPECT_EQ(m_progressShown, 1);
    EXPECT_EQ(Identify(out + "/trip/day 1/photo.JPEG"), "JPEG 12 8");
    EXPECT_EQ(Identify(out + "/scan.jpg"), "JPEG 12 8");
    for (FilterDoc* item : {photo, scan}) {
        EXPECT_EQ(item->GetFileExistsAction(), FileExistsUnique);
        EXPECT_TRUE(item->GetCreateSubfolders());
        EXPECT_EQ(item->GetOutputFormat(), "jpg");
    }

    // Without subfolders everything goes into the output folder itself.
    const std::string flat = m_dir.File("flat");
    std::filesystem::create_directories(flat);
    Batch().m_outputFolder = Wx(flat);
    Batch().m_createSubfolders = false;
    ASSERT_TRUE(RunBatch());
    EXPECT_EQ(Identify(flat + "/photo.JPEG"), "JPEG 12 8");
    EXPECT_EQ(Identify(flat + "/scan.jpg"), "JPEG 12 8");
    EXPECT_FALSE(photo->GetCreateSubfolders());

    // Again: the files exist, so the items get names of their own.
    ASSERT_TRUE(RunBatch());
    int written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(flat))
        written += entry.is_regular_file();
    EXPECT_EQ(written, 4);
}

// A source beside its root has no folders below the root: it goes into the output folder itself,
// never up and out of it.
TEST_F(BatchRunTest, ASourceOutsideItsRootStaysInTheOutputFolder)
{
    const std::string root = m_dir.File("in/chosen");
    const std::string out = m_dir.File("out");
    AddItem(root, m_dir.File("in/beside/photo.png"), "PNG24:");
    AddItem(root, root + "/below/scan.png", "PNG24:");
    Batch().m_outputFolder = Wx(out);
    Batch().m_outputFormat = "png";
    ASSERT_TRUE(RunBatch());
    EXPECT_EQ(Identify(out + "/photo.png"), "PNG 12 8");
    EXPECT_EQ(Identify(out + "/below/scan.png"), "PNG 12 8");
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("beside"))) << "climbed out of the output folder";
}

// Without subfolders a missing output folder is made as it is with them; one that cannot be made
// stops the batch with the folder named.
TEST_F(BatchRunTest, AMissingOutputFolderIsMadeWithoutSubfoldersToo)
{
    const std::string root = m_dir.File("in");
    AddItem(root, root + "/a/first.png", "PNG24:");
    const std::string out = m_dir.File("not yet/out");
    Batch().m_outputFolder = Wx(out);
    Batch().m_outputFormat = "png";
    Batch().m_createSubfolders = false;
    {
        LoggedErrors log;
        ASSERT_TRUE(RunBatch()) << log.Joined();
        EXPECT_TRUE(log.errors.empty()) << log.Joined();
    }
    EXPECT_EQ(Identify(out + "/first.png"), "PNG 12 8");

    const std::string blocked = m_dir.File("blocked");
    testsupport::WriteFileBytes(blocked, "a file where a folder should go\n");
    Batch().m_outputFolder = Wx(blocked + "/out");
    LoggedErrors log;
    EXPECT_FALSE(RunBatch());
    EXPECT_EQ(m_progressShown, 0);
    ASSERT_EQ(log.errors.size(), 1u) << log.Joined();
    EXPECT_EQ(log.errors[0], "Could not create folder '" + blocked + "/out/'.");
}

TEST_F(BatchRunTest, AFolderThatCannotBeMadeStopsTheBatchBeforeAnythingIsSaved)
{
    const std::string root = m_dir.File("in");
    const std::string out = m_dir.File("out");
    AddItem(root, root + "/a/first.png", "PNG24:");
    AddItem(root, root + "/blocked/second.png", "PNG24:");
    std::filesystem::create_directories(out);
    testsupport::WriteFileBytes(out + "/blocked", "a file where a folder should go\n");
    Batch().m_outputFolder = Wx(out);
    Batch().m_outputFormat = "png";
    LoggedErrors log;
    EXPECT_FALSE(RunBatch());
    EXPECT_EQ(m_progressShown, 0);
    ASSERT_EQ(log.errors.size(), 1u) << log.Joined();
    EXPECT_EQ(log.errors[0], "Could not create folder '" + out + "/blocked/'.");
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1) << "only the blocking file";
}

}  // namespace
