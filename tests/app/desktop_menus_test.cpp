// The main window of a desktop run on the application's own services: the desktop program's mark in
// the environment (and the files it names), Save Batch As from the menu and its key writing the batch
// file chosen in the dialog, and Open... and a drop reaching the application's path for handed-over
// documents, which opens the first file and passes the others over without a question.
#include "app/batch_document.h"
#include "app/host_session.h"
#include "app/startup_tasks.h"
#include "app/veltra_app.h"
#include "appframe/bundle_resources.h"
#include "image/codec_registry.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/main_frame.h"
#include "ui/main_menu_bar.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/uiaction.h>
#include <wx/wfstream.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The application of an export run with OpenFile recording what it was asked to open. Made beside the
// harness's application, which stays the running one.
class RecordingApp : public VeltraApp {
public:
    bool IsAutomationSession() override { return false; }
    void OpenFile(const wxString& path, bool example) override { opened.push_back(path.utf8_string()); }
    wxString GetProductTitle() override { return "Magnora Pro"; }
    std::vector<std::string> opened;
};

class DesktopMenusTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        RegisterImageCodecs();
        RegisterShippedMethods(nullptr);
        RecordModuleHandle(nullptr);
        wxAppConsole* harness = wxAppConsole::GetInstance();
        m_app = std::make_unique<RecordingApp>();
        wxApp::SetInstance(harness);
        SetMainWindowServices(m_app.get());
    }
    void TearDown() override
    {
        if (m_frame) {
            m_frame->SetDocument(nullptr);
            m_frame->Destroy();
            testsupport::PumpPending();
        }
        m_batch.reset();
        SetMainWindowServices(nullptr);
        wxAppConsole* harness = wxAppConsole::GetInstance();
        m_app.reset();
        wxApp::SetInstance(harness);
        UnregisterAllMethods();
        UnregisterCodecs();
        WindowTest::TearDown();
    }

    MainFrame* ShowFrame()
    {
        m_frame = new MainFrame(nullptr, wxDefaultPosition, wxDefaultSize);
        EXPECT_TRUE(testsupport::ShowAndWait(m_frame));
        m_frame->Raise();
        m_frame->m_okButton->SetFocus();
        testsupport::PumpPending();
        return m_frame;
    }

    std::string MakePicture(const std::string& name)
    {
        const std::string path = m_dir.File(name);
        EXPECT_EQ(testsupport::RunTool({"/usr/bin/convert", "-size", "8x6", "xc:green", path}).exitCode, 0);
        return path;
    }

    testsupport::ScopedEnv m_desktop{kDesktopSessionVariable, "1"};
    testsupport::TempDir m_dir;
    std::unique_ptr<RecordingApp> m_app;
    MainFrame* m_frame = nullptr;
    std::unique_ptr<BatchDoc> m_batch;
};

TEST_F(DesktopMenusTest, TheDesktopProgramsMarkGivesTheWindowItsBar)
{
    EXPECT_TRUE(m_app->IsDesktopSession());
    {
        testsupport::ScopedEnv other(kDesktopSessionVariable, "0");
        EXPECT_FALSE(m_app->IsDesktopSession());
    }
    {
        testsupport::ScopedEnv none(kDesktopSessionVariable, nullptr);
        EXPECT_FALSE(m_app->IsDesktopSession());
        auto* hosted = new MainFrame(nullptr, wxDefaultPosition, wxDefaultSize);
        EXPECT_EQ(hosted->GetDesktopMenuBar(), nullptr);
        hosted->Destroy();
    }
    EXPECT_NE(ShowFrame()->GetDesktopMenuBar(), nullptr);

    // The files named on its command line, one a line.
    {
        testsupport::ScopedEnv files(kDesktopFilesVariable, "/tmp/a picture.png\n\n/tmp/b\xc3\xa9.jpg\n");
        const wxArrayString named = GetDesktopFilesToOpen();
        ASSERT_EQ(named.size(), 2u);
        EXPECT_EQ(named[0], "/tmp/a picture.png");
        EXPECT_EQ(named[1], wxString::FromUTF8("/tmp/b\xc3\xa9.jpg"));
    }
    testsupport::ScopedEnv none(kDesktopFilesVariable, nullptr);
    EXPECT_TRUE(GetDesktopFilesToOpen().empty());
}

// Clicked or by its key, Save Batch As asks for the file and writes the batch there.
TEST_F(DesktopMenusTest, SaveBatchAsWritesTheFileChosenInItsDialog)
{
    auto batch = std::make_unique<BatchDoc>();
    batch->m_outputFolder = wxString::FromUTF8(m_dir.path());
    MainFrame* frame = ShowFrame();
    frame->SetDocument(batch.get());
    m_batch = std::move(batch);
    // Idle time enables the item for the window's document.
    testsupport::PumpPending();
    ASSERT_TRUE(frame->GetDesktopMenuBar()->FindItem(wxID_SAVEAS)->IsEnabled());
    for (bool click : {true, false}) {
        SCOPED_TRACE(click ? "clicked" : "by key");
        const std::string target = m_dir.File(click ? "clicked.mnb" : "typed.mnb");
        wxString message;
        testsupport::ModalDialogScript script([&](wxDialog* dialog) {
            auto* files = dynamic_cast<wxFileDialog*>(dialog);
            if (!files)
                return wxID_CANCEL;
            message = files->GetMessage();
            files->SetPath(wxString::FromUTF8(target));
            return wxID_OK;
        });
        if (click) {
            ASSERT_TRUE(testsupport::ClickMenuItem(frame->GetDesktopMenuBar()->FindItem(wxID_SAVEAS)));
        } else {
            wxUIActionSimulator simulator;
            simulator.Char('S', wxMOD_CONTROL | wxMOD_SHIFT);
        }
        EXPECT_TRUE(testsupport::PumpUntil([&] { return wxFileExists(wxString::FromUTF8(target)); }, 60000));
        EXPECT_EQ(script.entered(), 1);
        EXPECT_EQ(message, "Save Batch As");
        wxFileInputStream stream(wxString::FromUTF8(target));
        wxFileConfig written(stream);
        EXPECT_EQ(written.Read("/Version", "<missing>"), "1.1");
        EXPECT_EQ(written.Read("/Settings/Output Folder", "<missing>"), wxString::FromUTF8(m_dir.path()));
        EXPECT_EQ(m_batch->GetFilename(), wxString::FromUTF8(target));
    }
    frame->SetDocument(nullptr);
}

// Open... and a drop go to the application's path for handed-over documents: of two dropped files only
// the first is opened, and the second is passed over without a question.
TEST_F(DesktopMenusTest, OpenAndADropReachTheApplicationsPathForHandedOverFiles)
{
    const std::string first = MakePicture("first.png");
    const std::string second = MakePicture("second.png");
    MainFrame* frame = ShowFrame();
    {
        testsupport::ModalDialogScript script([&](wxDialog* dialog) {
            auto* files = dynamic_cast<wxFileDialog*>(dialog);
            if (!files)
                return wxID_CANCEL;
            files->SetPath(wxString::FromUTF8(second));
            return wxID_OK;
        });
        ASSERT_TRUE(testsupport::ClickMenuItem(frame->GetDesktopMenuBar()->FindItem(wxID_OPEN)));
        EXPECT_EQ(script.entered(), 1);
    }
    EXPECT_EQ(m_app->opened, std::vector<std::string>{second});

    auto* target = dynamic_cast<wxFileDropTarget*>(frame->GetDropTarget());
    ASSERT_NE(target, nullptr);
    wxArrayString dropped;
    dropped.Add(wxString::FromUTF8(first));
    dropped.Add(wxString::FromUTF8(second));
    int questions = 0;
    testsupport::ModalDialogScript script([&](wxDialog*) {
        ++questions;
        return wxID_CANCEL;
    });
    EXPECT_TRUE(target->OnDropFiles(30, 30, dropped));
    EXPECT_TRUE(testsupport::PumpUntil([&] { return m_app->opened.size() == 2; }));
    testsupport::PumpPending();
    EXPECT_EQ(m_app->opened, (std::vector<std::string>{second, first}));
    EXPECT_EQ(questions, 0);

    // A path that is neither file nor folder fails the folder scan it is taken for: nothing opens.
    wxArrayString missingFirst;
    missingFirst.Add(wxString::FromUTF8(m_dir.File("gone.png")));
    missingFirst.Add(wxString::FromUTF8(second));
    wxLogNull quiet;  // the toolkit's own word on the missing folder
    EXPECT_TRUE(target->OnDropFiles(30, 30, missingFirst));
    testsupport::PumpPending();
    testsupport::PumpPending();
    EXPECT_EQ(m_app->opened.size(), 2u);
}

}  // namespace
