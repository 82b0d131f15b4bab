// Resize profiles: the menu as built from the settings file (order by group number, skipped groups,
// method names in any letter case), adding a profile through its real text question and overwrite
// question, applying one to several documents, and the manage dialog's moves rewriting both groups.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "appframe/settings_store.h"
#include "documents/resize_job.h"
#include "image/codec_registry.h"
#include "image/codecs/ixa_image_codec.h"
#include "method_panel_fixture.h"
#include "support/test_support.h"
#include "ui/profile_store.h"

namespace {

using namespace methodpanel;

// One group to put into the settings. The group number is a text used as part of the path, so a
// test can store the groups in another order than their numbers.
struct StoredProfile {
    const char* group;
    const char* name;      // null: key missing
    const char* size;      // null: key missing; "*": the test's size
    const char* method;    // null: key missing
    const char* settings;  // null: key missing
};

class ResizeProfileTest : public MethodPanelTest {
protected:
    void SetUp() override
    {
        MethodPanelTest::SetUp();
        // The size text is made by the same class that profiles keep their size in, so the tests
        // need no spelling of their own for 640 x 480.
        mnSizeSettings size;
        size.SetPixelWidth(UnitPixels, 640);
        size.SetPixelHeight(UnitPixels, 480);
        m_sizeText = size.ToCommandLine();
    }
    void TearDown() override
    {
        // The loaded profiles are reached through GetResizeProfiles and not through the fixture,
        // so they would otherwise still be there for the next test.
        ClearResizeProfiles();
        MethodPanelTest::TearDown();
    }
    void Store(const std::vector<StoredProfile>& profiles)
    {
        std::unique_ptr<wxFileConfig> config(OpenAppConfig());
        for (const StoredProfile& p : profiles) {
            // The leading slash makes the path absolute, so each turn leaves the group of the turn
            // before.
            config->SetPath(wxString("/Resize Profiles/") + p.group);
            if (p.name)
                config->Write("Name", p.name);
            if (p.size)
                config->Write("Size", wxString(p.size) == "*" ? m_sizeText : wxString(p.size));
            if (p.method)
                config->Write("MethodName", p.method);
            if (p.settings)
                config->Write("MethodSettings", p.settings);
            // A group needs an entry to exist at all.
            config->Write("Other", 1);
        }
        config->Flush();
    }
    wxString Read(const wxString& key)
    {
        std::unique_ptr<wxFileConfig> config(OpenAppConfig());
        wxString text;
        return config->Read("/Resize Profiles/" + key, &text) ? text : wxString("<none>");
    }
    std::vector<wxString> Labels(wxMenu* menu)
    {
        std::vector<wxString> labels;
        // GetItemLabelText leaves out mnemonics and accelerators, so the expected lists hold just
        // the words a user sees. A separator becomes "-".
        for (wxMenuItem* item : menu->GetMenuItems())
            labels.push_back(item->IsSeparator() ? wxString("-") : item->GetItemLabelText());
        return labels;
    }
    // Runs the action while a script answers its dialogs in order, and returns how many answers
    // were used. The first of each pair is typed into a text question and ignored by other
    // dialogs; the second is the button. What each question showed is added to m_asked, which is
    // not emptied between calls, so a test that counts entries over several calls clears it
    // itself.
    int Answer(const std::vector<std::pair<wxString, int>>& answers, const std::function<void()>& action)
    {
        size_t next = 0;
        testsupport::ModalDialogScript script([&](wxDialog* dialog) {
            // A dialog beyond the listed answers is cancelled, so an unexpected question cannot
            // hang the test. It is neither counted nor recorded.
            if (next >= answers.size())
                return int(wxID_CANCEL);
            if (auto* text = dynamic_cast<wxTextEntryDialog*>(dialog)) {
                // Notes the text the dialog proposed before it is replaced by the answer.
                m_asked.push_back(text->GetValue());
                text->SetValue(answers[next].first);
            } else if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
                m_asked.push_back(box->GetMessage());
            }
            // Other dialogs, such as the one for managing profiles, are not recorded in m_asked
            // but still use up an answer.
            return answers[next++].second;
        });
        action();
        return int(next);
    }

    wxString m_sizeText;
    std::vector<wxString> m_asked;
};

TEST_F(ResizeProfileTest, NoProfilesOnlyAddAndADisabledManage)
{
    AddDoc("lanczos");
    Select();
    FullPanel* panel = m_view->GetPanel();
    EXPECT_TRUE(panel->GetProfilesButton()->IsEnabled());
    std::unique_ptr<wxMenu> menu(panel->BuildResizeProfilesMenu());
    // Without profiles there is no separator either, since it would have nothing above it.
    EXPECT_EQ(Labels(menu.get()), (std::vector<wxString>{"Add Resize Profile...", "Manage Resize Profiles..."}));
    EXPECT_FALSE(menu->FindItem(panel->GetManageProfilesId())->IsEnabled());
}

TEST_F(ResizeProfileTest, GroupsLoadInNumberOrderAndBadOnesArePassedOver)
{
    // Stored out of order on purpose. Groups 0, 2 and 7 are complete and load in that order. Group
    // 3 lacks a size, 4 has an empty name, 5 has no name, 6 has no method, and 9 names a method
    // that does not exist. "Zero" and "zero" both stay, because names differ by letter case, while
    // "LANCZOS" finds lanczos in spite of it.
    Store({
        {"7", "Seven", "*", "bicubic", "-in 2"},
        {"0", "Zero", "*", "LANCZOS", nullptr},
        {"2", "zero", "*", "Veltra Max", "-in 3 -ra 4"},
        {"3", "No size", nullptr, "lanczos", nullptr},
        {"4", "", "*", "lanczos", nullptr},
        {"5", nullptr, "*", "lanczos", nullptr},
        {"6", "No method", "*", nullptr, nullptr},
        {"9", "Unknown method", "*", "nosuchmethod", nullptr},
    });
    AddDoc("nn");
    Select();
    FullPanel* panel = m_view->GetPanel();
    std::unique_ptr<wxMenu> menu(panel->BuildResizeProfilesMenu());
    EXPECT_EQ(Labels(menu.get()), (std::vector<wxString>{"Zero", "zero", "Seven", "-", "Add Resize Profile...",
                                                          "Manage Resize Profiles..."}));
    const std::vector<ResizeProfile*>& profiles = GetResizeProfiles();
    ASSERT_EQ(profiles.size(), 3u);
    // m_index holds the group number, not the position in the list, so the gaps remain: 0, 2, 7.
    EXPECT_EQ(profiles[0]->m_index, 0u);
    EXPECT_EQ(profiles[1]->m_index, 2u);
    EXPECT_EQ(profiles[2]->m_index, 7u);
    EXPECT_EQ(profiles[0]->m_method->GetId(), "lanczos");
    // No settings stored: the method's default preset.
    std::unique_ptr<Filter> lanczos(CreateMethod(FindMethodIndex("lanczos")));
    EXPECT_EQ(profiles[0]->m_method->GetSettingsText(false), lanczos->GetSettingsText(false));
    // The stored text "Veltra Max" is accepted for the method with the id veltramax, and its "-ra
    // 4" arrives as a radius of 4.
    EXPECT_EQ(profiles[1]->m_method->GetId(), "veltramax");
    EXPECT_EQ(profiles[1]->m_method->GetSettingValue(kRadius), 4.0f);
    EXPECT_EQ(profiles[2]->m_size.ToCommandLine(), m_sizeText);
    EXPECT_TRUE(menu->FindItem(panel->GetManageProfilesId())->IsEnabled());

    // A new profile goes after the highest number, with all four keys.
    m_docs[0]->SetPixelWidth(UnitPixels, 300);
    // Gives the document a size of its own, so the new profile's size cannot be mistaken for that
    // of a stored one.
    m_docs[0]->SetPixelHeight(UnitPixels, 200);
    EXPECT_EQ(Answer({{"Mine", wxID_OK}}, [&] { panel->HandleResizeProfileCommand(panel->GetAddProfileId()); }), 1);
    ASSERT_EQ(m_asked.size(), 1u);
    // The question proposes the document's size and method as the name.
    EXPECT_EQ(m_asked[0], m_docs[0]->GetSizeText() + " " + m_docs[0]->GetMethodText());
    // The number is one above the highest loaded profile: 7 + 1 = 8. Group 9 was passed over when
    // loading and does not count.
    EXPECT_EQ(Read("8/Name"), "Mine");
    // The qualified call picks the size part's version of ToCommandLine, so the expected text
    // holds the size alone.
    EXPECT_EQ(Read("8/Size"), m_docs[0]->mnSizeSettings::ToCommandLine());
    EXPECT_EQ(Read("8/MethodName"), "nn");
    EXPECT_EQ(Read("8/MethodSettings"), m_docs[0]->GetMethod()->GetSettingsText(false));
}

TEST_F(ResizeProfileTest, AnExistingNameAsksAndYesOverwritesItsGroup)
{
    Store({{"1", "Web", "*", "lanczos", nullptr}, {"4", "Print", "*", "bicubic", nullptr}});
    AddDoc("nn");
    Select();
    FullPanel* panel = m_view->GetPanel();
    std::unique_ptr<wxMenu> menu(panel->BuildResizeProfilesMenu());
    // Case matters for names: "web" is a new profile; "Web" asks (No asks again, Cancel ends).
    Answer({{"Web", wxID_OK}, {"", wxID_NO}, {"Web", wxID_OK}, {"", wxID_CANCEL}},
           [&] { panel->HandleResizeProfileCommand(panel->GetAddProfileId()); });
    // The four entries are the proposed name, the overwrite question, the name question again and
    // the second overwrite question. After No the name question comes back with "Web" still filled
    // in, and Cancel then leaves group 1 as it was.
    ASSERT_EQ(m_asked.size(), 4u);
    EXPECT_EQ(m_asked[1], "Resize profile 'Web' already exists.\nDo you want to overwrite it?");
    EXPECT_EQ(m_asked[2], "Web");
    EXPECT_EQ(Read("1/MethodName"), "lanczos");
    Answer({{"Web", wxID_OK}, {"", wxID_YES}}, [&] { panel->HandleResizeProfileCommand(panel->GetAddProfileId()); });
    // Yes writes into the group that already has the name, so the profile keeps its number 1 and
    // its place in the order.
    EXPECT_EQ(Read("1/MethodName"), "nn");
    Answer({{"web", wxID_OK}}, [&] { panel->HandleResizeProfileCommand(panel->GetAddProfileId()); });
    // With groups 1 and 4 in use the new profile gets 4 + 1 = 5.
    EXPECT_EQ(Read("5/Name"), "web");
    menu.reset(panel->BuildResizeProfilesMenu());
    // "Web", "Print" and "web" make three: overwriting added no profile.
    EXPECT_EQ(GetResizeProfiles().size(), 3u);
    // An empty answer adds nothing.
    Answer({{"", wxID_OK}}, [&] { panel->HandleResizeProfileCommand(panel->GetAddProfileId()); });
    // Group 6 is the one an added profile would have taken.
    EXPECT_EQ(Read("6/Name"), "<none>");
}

TEST_F(ResizeProfileTest, ApplyingGivesEveryDocumentTheSizeAndMethod)
{
    Store({{"3", "Big", "*", "veltramax", "-in 2.5 -ra 3"}});
    AddDoc("nn");
    AddDoc("lanczos");
    AddDoc("bicubic");
    Select();
    FullPanel* panel = m_view->GetPanel();
    std::unique_ptr<wxMenu> menu(panel->BuildResizeProfilesMenu());
    // Profiles come before the separator and the two fixed items, so with one profile stored it is
    // item 0.
    const int item = menu->GetMenuItems()[0]->GetId();
    wxCommandEvent command(wxEVT_MENU, item);
    // The command is sent to the menu, as a real choice would be, and not straight to
    // HandleResizeProfileCommand as in other tests. It has to find its way from the menu to the
    // panel.
    menu->ProcessEvent(command);
    const ResizeProfile* profile = GetResizeProfiles()[0];
    // The three documents began with different methods, so equal results can only come from the
    // profile.
    for (auto& doc : m_docs) {
        EXPECT_EQ(doc->mnSizeSettings::ToCommandLine(), m_sizeText);
        EXPECT_EQ(doc->GetMethod()->GetId(), "veltramax");
        EXPECT_EQ(doc->GetMethod()->GetSettingsText(false), profile->m_method->GetSettingsText(false));
    }
    EXPECT_TRUE(m_selection->IsModified());
    // One change of profile touches size and method together, and the last hint must carry both
    // flags as well as the one for the transform.
    ExpectLastHint(kHintOutputSizeChanged | kHintMethodChanged | kHintTransformChanged);
    EXPECT_EQ(m_view->GetShownMethod(), int(FindMethodIndex("veltramax")));
    // An id that belongs to no item of the profiles menu must be answered with false.
    EXPECT_FALSE(panel->HandleResizeProfileCommand(-4242));
}

TEST_F(ResizeProfileTest, ManageDialogMovesRenamesAndDeletes)
{
    Store({{"2", "First", "*", "lanczos", nullptr}, {"5", "Second", "*", "bicubic", nullptr},
           {"9", "Third", "*", "nn", nullptr}});
    AddDoc("nn");
    Select();
    std::unique_ptr<wxMenu> menu(m_view->GetPanel()->BuildResizeProfilesMenu());
    // From the menu the dialog runs modally.
    EXPECT_EQ(Answer({{"", wxID_OK}}, [&] {
                  m_view->GetPanel()->HandleResizeProfileCommand(m_view->GetPanel()->GetManageProfilesId());
              }),
              1);
    // This second dialog is not run modally. The test fills it itself and sends events to its
    // controls, so the state can be checked between the steps.
    mnManageResizeProfilesDialog dialog;
    dialog.Populate();
    EXPECT_EQ(dialog.GetTitle(), "Manage Resize Profiles");
    EXPECT_TRUE(dialog.GetMoveUpButton()->IsShown());
    ASSERT_EQ(dialog.GetList()->GetItemCount(), 3);
    EXPECT_FALSE(dialog.GetMoveUpButton()->IsEnabled());

    // Moving row 1 up swaps the contents of groups 2 and 5 while the numbers stay. "Second" with
    // bicubic is then under 2, "First" with lanczos under 5, and the selection follows the moved
    // profile to row 0.
    dialog.SelectRow(1);
    testsupport::SendButtonClick(dialog.GetMoveUpButton());
    EXPECT_EQ(dialog.GetSelection(), 0);
    EXPECT_EQ(dialog.GetList()->GetItemText(0), "Second");
    EXPECT_EQ(Read("2/Name"), "Second");
    EXPECT_EQ(Read("2/MethodName"), "bicubic");
    EXPECT_EQ(Read("5/Name"), "First");
    EXPECT_EQ(Read("5/MethodName"), "lanczos");

    // Works on the row the selection followed to, so it undoes the move before it and both groups
    // are back as stored.
    testsupport::SendButtonClick(dialog.GetMoveDownButton());
    EXPECT_EQ(Read("2/Name"), "First");
    EXPECT_EQ(Read("5/Name"), "Second");

    dialog.SelectRow(2);
    // Nobody types into the list here, so the event that ends a label edit is built by hand. It
    // needs the row and the new text, as the handler has nothing else to go by.
    wxListEvent edit(wxEVT_LIST_END_LABEL_EDIT, dialog.GetList()->GetId());
    edit.SetEventObject(dialog.GetList());
    edit.m_itemIndex = 2;
    edit.m_item.m_text = "Dritte";
    dialog.GetList()->GetEventHandler()->ProcessEvent(edit);
    EXPECT_EQ(Read("9/Name"), "Dritte");
    // Renaming must leave the other keys of the group as they were.
    EXPECT_EQ(Read("9/MethodName"), "nn");

    // Row 2 is still selected from the rename, and the deletion asks for a Yes first.
    Answer({{"", wxID_YES}}, [&] { testsupport::SendButtonClick(dialog.GetDeleteButton()); });
    EXPECT_EQ(Read("9/Name"), "<none>");
    // The last row was deleted, so the selection moves to the row that is last now, row 1 of two.
    EXPECT_EQ(dialog.GetSelection(), 1);
    EXPECT_EQ(GetResizeProfiles().size(), 2u);
}

// A settings file that cannot be written is reported for every change of a profile, as for presets,
// and nothing looks stored that is not: the renamed and the deleted profile stay as the file has them.
TEST_F(ResizeProfileTest, AProfileThatCannotBeStoredIsReported)
{
    Store({{"2", "First", "*", "lanczos", nullptr}, {"5", "Second", "*", "bicubic", nullptr}});
    AddDoc("nn");
    Select();
    FullPanel* panel = m_view->GetPanel();
    std::unique_ptr<wxMenu> menu(panel->BuildResizeProfilesMenu());
    mnManageResizeProfilesDialog dialog;
    dialog.Populate();
    ASSERT_EQ(dialog.GetList()->GetItemCount(), 2);
    const wxString kFailed = "Resize profile '%s' could not be saved.";
    {
        // Settings cannot be written while this object lives. The profiles were loaded before it,
        // and its block ends before the groups are read back.
        UnwritableSettings unwritable;
        m_asked.clear();
        // Two dialogs are expected: the name question and then the message about the failure.
        EXPECT_EQ(Answer({{"Web", wxID_OK}, {"", wxID_OK}},
                         [&] { panel->HandleResizeProfileCommand(panel->GetAddProfileId()); }),
                  2);
        ASSERT_EQ(m_asked.size(), 2u);
        EXPECT_EQ(m_asked[1], wxString::Format(kFailed, "Web"));

        m_asked.clear();
        dialog.SelectRow(1);
        wxListEvent edit(wxEVT_LIST_END_LABEL_EDIT, dialog.GetList()->GetId());
        edit.SetEventObject(dialog.GetList());
        edit.m_itemIndex = 1;
        edit.m_item.m_text = "Zweite";
        EXPECT_EQ(Answer({{"", wxID_OK}}, [&] { dialog.GetList()->GetEventHandler()->ProcessEvent(edit); }), 1);
        EXPECT_EQ(m_asked, std::vector<wxString>{wxString::Format(kFailed, "Zweite")});
        // The row goes back to the old name, so the list, the loaded profile and the stored group
        // still agree.
        EXPECT_EQ(dialog.GetList()->GetItemText(1), "Second");
        EXPECT_EQ(GetResizeProfiles()[1]->m_name, "Second");

        m_asked.clear();
        EXPECT_EQ(Answer({{"", wxID_OK}}, [&] { testsupport::SendButtonClick(dialog.GetMoveUpButton()); }), 1);
        ASSERT_EQ(m_asked.size(), 1u);
        // A move rewrites two groups and either may be the first to fail, so both names are
        // accepted. There must be one message for the whole move, not one for each group.
        EXPECT_TRUE(m_asked[0] == wxString::Format(kFailed, "First") || m_asked[0] == wxString::Format(kFailed, "Second"))
            << m_asked[0];

        m_asked.clear();
        // Selects the row again, so the deletion does not depend on where the failed move left the
        // selection.
        dialog.SelectRow(1);
        // Yes confirms the deletion, and the second dialog reports that it could not be stored.
        // Both profiles must still be listed.
        EXPECT_EQ(Answer({{"", wxID_YES}, {"", wxID_OK}}, [&] { testsupport::SendButtonClick(dialog.GetDeleteButton()); }),
                  2);
        ASSERT_EQ(m_asked.size(), 2u);
        EXPECT_EQ(dialog.GetList()->GetItemCount(), 2);
        EXPECT_EQ(GetResizeProfiles().size(), 2u);
    }
    // The file kept what it had.
    EXPECT_EQ(Read("2/Name"), "First");
    EXPECT_EQ(Read("5/Name"), "Second");
    // Group 6, one above the highest number 5, is where the profile "Web" would have gone.
    EXPECT_EQ(Read("6/Name"), "<none>");
}

#ifdef MAGNORA_JOB_TOOL
// A save job as the save dialog makes it, run inline.
class InlineSaveJob : public ResizeSaveBase {
public:
    // Reset is called here and not left to the base constructor, because virtual calls such as
    // OnReset reach this class only once its own constructor body runs.
    InlineSaveJob() : ResizeSaveBase(false) { Reset(); }
    // Without the preview cache the saved pixels come from this job's own calculation, as the
    // comparison with the other program requires.
    bool UsePreviewCache() override { return false; }
    void OnReset() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
};

// Jobs are ended through their own Delete method and not by a plain delete, so the unique_ptr
// needs this deleter.
struct JobDeleter {
    void operator()(ResizeBase* job) const { job->Delete(); }
};

TEST_F(ResizeProfileTest, AppliedProfileSavesTheSameFileAsTheJobProgram)
{
    if (!testsupport::HaveTool("convert"))
        GTEST_SKIP() << "ImageMagick makes the source picture";
    testsupport::TempDir dir;
    const std::string source = dir.File("source.png");
    ASSERT_EQ(testsupport::RunTool({"/usr/bin/convert", "-size", "48x36", "gradient:orange-navy", "-swirl", "120",
                                    source})
                  .exitCode,
              0);
    RegisterCodec(IxaImageCodec::Create);
    RegisterImageCodecs();
    // Unregisters the codecs on whatever way the test is left, a failed ASSERT included. It is
    // declared before the job, so the job is destroyed first and the codecs outlive it.
    struct Codecs {
        ~Codecs() { UnregisterCodecs(); }
    } codecs;
    const char* const kSettings = "-in 1.5 -ra 2";
    // The odd spelling of the method name goes through both routes: the profile lookup here and
    // the -m argument further down.
    Store({{"4", "Three times", "*", "LanczoS", kSettings}});
    FilterDoc* doc = AddDoc("nn");
    ASSERT_TRUE(doc->SetSource(wxString::FromUTF8(source), wxString()));
    Select();
    FullPanel* panel = m_view->GetPanel();
    std::unique_ptr<wxMenu> menu(panel->BuildResizeProfilesMenu());
    ASSERT_TRUE(panel->HandleResizeProfileCommand(menu->GetMenuItems()[0]->GetId()));

    const std::string saved = dir.File("saved.png");
    doc->SetOutputFile(wxFileName(wxString::FromUTF8(saved)));
    doc->SetOutputFormat("png");
    doc->SetFileExistsAction(FileExistsOverwrite);
    std::unique_ptr<InlineSaveJob, JobDeleter> job(new InlineSaveJob);
    ASSERT_EQ(job->Start(doc, nullptr), 0);
    // The result is read right after Start with no waiting, which works because the job runs
    // inline.
    ASSERT_TRUE(job->GetResult());

    // The job program with the stored texts as they are.
    const std::string ran = dir.File("ran.png");
    std::vector<std::string> argv = {MAGNORA_JOB_TOOL, "-i", source};
    // The stored size is one text with several words. A shell would split it at the blanks, so it
    // is split here into separate arguments.
    std::istringstream size(m_sizeText.utf8_string());
    for (std::string word; size >> word;)
        argv.push_back(word);
    // The settings stay one argument in spite of their blanks, because -s takes the whole text as
    // its value.
    argv.insert(argv.end(), {"-m", "LanczoS", "-s", kSettings, "-o", ran, "-ow"});
    const auto result = testsupport::RunTool(argv);
    ASSERT_EQ(result.exitCode, 0) << result.out;
    const std::string ours = testsupport::ReadFileBytes(saved);
    // Keeps two files that are missing or empty from passing as equal.
    EXPECT_GT(ours.size(), 100u);
    // Compared inside EXPECT_TRUE, so a failure does not print the bytes of two pictures.
    EXPECT_TRUE(ours == testsupport::ReadFileBytes(ran));
    const auto identify = testsupport::RunTool({"/usr/bin/identify", "-format", "%wx%h", saved});
    // The size comes from the profile, not from the 48 x 36 source. Both have the ratio 4:3, so
    // the picture fills 640 x 480 exactly.
    EXPECT_EQ(identify.out, "640x480");
}
#endif

}  // namespace
