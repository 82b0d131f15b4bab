// The Save As dialog over the registered codecs. The native file dialog cannot be driven, so a
// modal-dialog script answers it unshown, as the user would: it sets the path and the filter and
// ends the dialog. Questions asked after it are answered the same way.
#include "appframe/remembered_folders.h"
#include "appframe/save_as_dialog.h"
#include "appframe/settings_store.h"
#include "image/codec_registry.h"
#include "support/test_support.h"
#include "support/window_test.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

#include <string>
#include <vector>

namespace {

// The filter index of the file dialog and the index of a writable codec are treated as the same
// number here. An unknown extension is recorded as a failure and -1 is still returned, because a
// gtest ASSERT cannot leave a function that returns a value.
int FilterOf(const char* extension)
{
    const int index = GetWritableIndex(extension);
    EXPECT_NE(index, -1) << extension << " is not writable";
    return index;
}

// One ending of the file dialog: the file the user picked in the test's folder and the filter left
// selected.
struct DialogAnswer {
    // Relative to the test's folder; the script makes it a full path with InFolder.
    std::string file;
    // An extension such as "png", not an index; FilterOf looks the index up when the dialog is
    // answered.
    const char* filter;
};

// What the file dialog was opened with, each time it ran.
struct Proposal {
    wxString title;
    wxString windowName;
    wxWindow* parent;
    wxString folder;
    wxString file;
    int filter;
};

// Codecs and remembered folders are process-wide, so both are reset around each test; otherwise a
// folder saved by one test would turn up as the proposal in the next.
class SaveAsDialogTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        RegisterImageCodecs();
        ResetRememberedFoldersForTesting();
    }
    void TearDown() override
    {
        UnregisterCodecs();
        ResetRememberedFoldersForTesting();
        WindowTest::TearDown();
    }

    wxString InFolder(const std::string& file) const { return wxString::FromUTF8(m_dir.File(file).c_str()); }

    // Runs Save As; the file dialog is answered with `answers` in turn and cancelled once they run
    // out, and the questions get `replies` (true: Yes).
    bool RunSaveAs(wxFileName& name, wxString& format, const std::vector<DialogAnswer>& answers,
                   const std::vector<bool>& replies = {})
    {
        // Both records describe the latest run only, so m_proposals[0] is the first dialog of that
        // run even when a test calls this several times.
        m_proposals.clear();
        m_questions.clear();
        size_t nextAnswer = 0;
        size_t nextReply = 0;
        // Declared after the two counters it captures by reference, so it is destroyed before
        // them.
        testsupport::ModalDialogScript script([&](wxDialog* dialog) -> int {
            if (auto* files = dynamic_cast<wxFileDialog*>(dialog)) {
                // Recorded before the answer is applied: SetPath and SetFilterIndex below
                // overwrite the folder, file and filter that the dialog was opened with.
                m_proposals.push_back({files->GetMessage(), files->GetName(), files->GetParent(), files->GetDirectory(),
                                       files->GetFilename(), files->GetFilterIndex()});
                // The cancelled dialog has been recorded already and counts as a proposal: one
                // answer followed by a refused overwrite gives two proposals.
                if (nextAnswer == answers.size())
                    return wxID_CANCEL;
                const DialogAnswer& answer = answers[nextAnswer++];
                files->SetPath(InFolder(answer.file));
                files->SetFilterIndex(FilterOf(answer.filter));
                return wxID_OK;
            }
            if (auto* question = dynamic_cast<wxMessageDialogBase*>(dialog)) {
                m_questions.push_back(question->GetMessage());
                // An unscripted question fails the test and is answered No. That leads back to the
                // file dialog, where the answers run out and the cancel ends the run instead of
                // looping.
                if (nextReply == replies.size()) {
                    ADD_FAILURE() << "unexpected question: " << question->GetMessage().utf8_string();
                    return wxID_NO;
                }
                return replies[nextReply++] ? wxID_YES : wxID_NO;
            }
            ADD_FAILURE() << "unexpected dialog " << dialog->GetTitle().utf8_string();
            return wxID_CANCEL;
        });
        const bool confirmed = ShowSaveAsDialog(name, format);
        // Together with the failure for an unexpected question, this proves that exactly
        // replies.size() questions were asked. Answers left over are not checked here; tests
        // compare the number of proposals for that.
        EXPECT_EQ(nextReply, replies.size()) << "questions left unasked";
        return confirmed;
    }

    testsupport::TempDir m_dir;
    std::vector<Proposal> m_proposals;
    std::vector<wxString> m_questions;
};

TEST_F(SaveAsDialogTest, ProposesTheFormatAndCancelChangesNothing)
{
    // A local table, filled after SetUp has registered the codecs, which GetWritableIndex depends
    // on. The "jpeg" row shows that the proposed file keeps the spelling given while the filter is
    // the one found for "jpg".
    const struct {
        const char* what;
        const char* format;
        const char* proposedFile;
        int filter;
    } cases[] = {
        {"no format: the first writable one", "", "photo.tif", 0},
        {"a writable format selects its filter", "png", "photo.png", GetWritableIndex("png")},
        {"a second spelling of a format", "jpeg", "photo.jpeg", GetWritableIndex("jpg")},
        {"an unknown format selects nothing", "v2", "photo.v2", 0},
    };
    // The rows expecting filter 0 and "photo.tif" rest on this order of the codecs.
    ASSERT_EQ(GetWritableExtension(0), "tif");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wxFileName name("/nowhere/photo.psd");
        wxString format = c.format;
        EXPECT_FALSE(RunSaveAs(name, format, {}));
        // The proposal showed another extension, "photo.png" for example, but a cancel must leave
        // both in-out arguments as the caller passed them.
        EXPECT_EQ(name.GetFullPath(), "/nowhere/photo.psd");
        EXPECT_EQ(format, c.format);
        ASSERT_EQ(m_proposals.size(), 1u);
        const Proposal& shown = m_proposals[0];
        EXPECT_EQ(shown.file, c.proposedFile);
        EXPECT_EQ(shown.filter, c.filter);
        EXPECT_EQ(shown.title, "Save As");
        EXPECT_EQ(shown.windowName, "filedlg");
        EXPECT_EQ(shown.parent, wxTheApp->GetTopWindow());
    }
    wxString folder;
    EXPECT_FALSE(GetRememberedFolder(folder, false)) << "a cancelled dialog remembers no folder";
}

TEST_F(SaveAsDialogTest, ChosenNameAndFormat)
{
    // The name keeps the user's spelling while the format becomes the codec's own: "shot.JPEG"
    // with the png filter stays "shot.JPEG" and gives "jpg".
    const struct {
        const char* what;
        DialogAnswer answer;
        const char* file;
        const char* format;
    } cases[] = {
        {"a name without extension gets the filter's", {"shot", "png"}, "shot.png", "png"},
        // The filter left selected must not write TIFF data into a file named .jpg.
        {"a typed extension of another writable format decides", {"shot.jpg", "tif"}, "shot.jpg", "jpg"},
        {"also in another spelling", {"shot.JPEG", "png"}, "shot.JPEG", "jpg"},
        {"an extension no codec writes stays, the filter decides", {"shot.v2", "tif"}, "shot.v2", "tif"},
        {"a second extension of the selected format", {"shot.tiff", "tif"}, "shot.tiff", "tif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Name and format start with values that no row expects, so a match shows that the dialog
        // wrote them. No replies are scripted, so any question would fail the row.
        wxFileName name("photo");
        wxString format = "psd";
        ASSERT_TRUE(RunSaveAs(name, format, {c.answer}));
        EXPECT_EQ(name.GetFullPath(), InFolder(c.file));
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(m_proposals.size(), 1u);
    }
}

// The dialog's own overwrite question saw the name as typed; the file the extension completes it to
// is asked about as the dialog would have.
TEST_F(SaveAsDialogTest, ACompletedNameThatExistsIsConfirmed)
{
    // The file makes the completed name "shot.png" collide. Its bytes are compared at the end,
    // since choosing a name must not write to the file, even after Yes.
    testsupport::WriteFileBytes(m_dir.File("shot.png"), "existing");
    const struct {
        const char* what;
        std::vector<DialogAnswer> answers;
        std::vector<bool> replies;
        const char* file;  // null: cancelled
        size_t dialogs;
    } cases[] = {
        {"Yes keeps the name", {{"shot", "png"}}, {true}, "shot.png", 1},
        {"No shows the dialog again", {{"shot", "png"}, {"other", "png"}}, {false}, "other.png", 2},
        {"No, then cancelled", {{"shot", "png"}}, {false}, nullptr, 2},
        {"a typed existing name was asked by the dialog", {{"shot.png", "png"}}, {}, "shot.png", 1},
        {"a completed name that is new", {{"shot", "tif"}}, {}, "shot.tif", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        wxFileName name("photo");
        wxString format = "png";
        const bool confirmed = RunSaveAs(name, format, c.answers, c.replies);
        EXPECT_EQ(confirmed, c.file != nullptr);
        EXPECT_EQ(name.GetFullPath(), c.file ? InFolder(c.file) : wxString("photo"));
        EXPECT_EQ(m_proposals.size(), c.dialogs);
        // The question has to name the completed full path, not the typed "shot". Rows without
        // questions skip this loop; RunSaveAs has already checked their number.
        for (const wxString& question : m_questions)
            EXPECT_NE(question.Find(InFolder("shot.png")), wxNOT_FOUND) << question.utf8_string();
    }
    EXPECT_EQ(testsupport::ReadFileBytes(m_dir.File("shot.png")), "existing");
}

// The steps build on each other: nothing remembered, then only an open folder, then a folder from
// a confirmed save. Their order matters.
TEST_F(SaveAsDialogTest, OpensInTheRememberedFolder)
{
    wxFileName name("photo");
    wxString format = "png";
    ASSERT_FALSE(RunSaveAs(name, format, {}));
    EXPECT_EQ(m_proposals[0].folder, wxStandardPaths::Get().GetDocumentsDir()) << "nothing remembered";

    const wxString openFolder = InFolder("opened");
    WriteAppString("FileDir", openFolder);
    ASSERT_FALSE(RunSaveAs(name, format, {}));
    EXPECT_EQ(m_proposals[0].folder, openFolder) << "the open folder stands in for the save folder";

    ASSERT_TRUE(RunSaveAs(name, format, {{"shot", "png"}}));
    ASSERT_FALSE(RunSaveAs(name, format, {}));
    // The confirmed run put the save folder ahead of the "opened" folder. Cutting at the last
    // slash gives the folder without its trailing separator.
    EXPECT_EQ(m_proposals[0].folder, InFolder("").BeforeLast('/')) << "in this process";

    // Dropping the in-process memory stands in for a new process.
    ResetRememberedFoldersForTesting();
    ASSERT_FALSE(RunSaveAs(name, format, {}));
    EXPECT_EQ(m_proposals[0].folder, InFolder("").BeforeLast('/')) << "after a restart";
}

}  // namespace
