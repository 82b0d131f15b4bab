// Presets on the method panel: the preset choice, adding a custom preset through its real text question
// and message boxes (refused names asked again, a settings file that cannot be written reported and
// nothing left behind, other letter case overwriting), the "..." menu as built and its commands, the
// manage dialog's rename and delete (a refused or unstorable rename changes nothing), and the default
// preset stored at exit.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "appframe/settings_store.h"
#include "method_panel_fixture.h"
#include "ui/manage_dialog.h"

namespace {

using namespace methodpanel;

// One step of a scripted dialog: what the text question receives, or the answer to a message box.
struct Answer {
    wxString text;  // for a text question: the name typed (empty with wxID_CANCEL)
    // The value the dialog's modal call hands back, such as wxID_OK or wxID_CANCEL for a question
    // and wxID_YES or wxID_NO for a message box.
    int result;
};

// Drives the real dialogs through Script and then compares three places that must agree: the
// presets held by the method, the entries in the panel's choice, and the groups in the settings
// file.
class MethodPresetTest : public MethodPanelTest {
protected:
    void SetUp() override
    {
        MethodPanelTest::SetUp();
        // The proposed name outlives a single question, so a name left by an earlier test would
        // otherwise appear where "My preset" is expected.
        ProposedPresetName().clear();
    }
    // Looked up again on each call, so it still finds the method after a test has unregistered and
    // re-registered all of them.
    Filter* VeltraMax() { return GetMethod(FindMethodIndex("veltramax")); }
    mnResizeMethodPanel* VeltraMaxPage() { return Page("veltramax"); }
    // A document whose values no preset has, so the choice shows what was added.
    FilterDoc* AddEditedDoc(float vividness = 12.0f)
    {
        FilterDoc* doc = AddDoc("veltramax");
        doc->GetMethod()->SetSettingValue(kVividness, vividness);
        return doc;
    }

    // Runs `action` with every modal dialog answered from `answers` in order; records what each showed.
    void Script(const std::vector<Answer>& answers, const std::function<void()>& action)
    {
        // Index of the next unused answer. The lambda captures it by reference, so it also tells
        // afterwards how many dialogs appeared.
        size_t next = 0;
        testsupport::ModalDialogScript script([&](wxDialog* dialog) {
            if (auto* text = dynamic_cast<wxTextEntryDialog*>(dialog)) {
                // Recorded before SetValue below, so the entry holds the name the dialog proposed
                // and not the one the script types.
                m_shown.push_back("ask:" + text->GetValue());
                if (next < answers.size() && answers[next].result == wxID_OK)
                    text->SetValue(answers[next].text);
            } else if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) {
                m_shown.push_back("box:" + box->GetMessage());
            } else {
                m_shown.push_back("dialog:" + dialog->GetTitle());
            }
            // One dialog too many fails the test, and the line below cancels it instead of reading
            // past the end of the answers.
            EXPECT_LT(next, answers.size()) << "an unexpected dialog";
            return next < answers.size() ? answers[next++].result : wxID_CANCEL;
        });
        action();
        // Catches the opposite case: an answer left over means an expected dialog never came up.
        EXPECT_EQ(next, answers.size());
    }

    wxString StoredSettings(const wxString& name)
    {
        // Opened anew for each call, and owned here, so the checks read the settings store and not
        // the preset objects in memory.
        std::unique_ptr<wxFileConfig> config(OpenAppConfig());
        wxString text;
        return config->Read("/Custom presets/veltramax/" + name + "/Settings", &text) ? text : wxString("<none>");
    }
    // The stored groups as spelt in the file.
    std::vector<wxString> StoredGroups()
    {
        std::unique_ptr<wxFileConfig> config(OpenAppConfig());
        // GetFirstGroup and GetNextGroup list the groups directly below the current path, so the
        // path has to be set first.
        config->SetPath("/Custom presets/veltramax");
        std::vector<wxString> names;
        wxString name;
        long cookie = 0;
        for (bool more = config->GetFirstGroup(name, cookie); more; more = config->GetNextGroup(name, cookie))
            names.push_back(name);
        return names;
    }
    int CustomPresetCount()
    {
        int count = 0;
        // Only the low three bits are compared: flags of 3 or 11 count as custom, 7 does not.
        // Hidden presets are counted too, since this goes through all presets and not just the
        // listed ones.
        for (const mnMethodPreset* preset : VeltraMax()->GetAllPresets())
            count += (preset->GetFlags() & 7) == 3;
        return count;
    }
    bool ChoiceHas(const wxString& text)
    {
        // The true asks for a case-sensitive match, so "Mine" is not found when the choice holds
        // "MINE".
        return VeltraMaxPage()->GetPresetCombo()->FindString(text, true) != wxNOT_FOUND;
    }

    // What each dialog showed, in order, prefixed "ask:", "box:" or "dialog:". It keeps growing
    // over several Script calls, so a test clears it before checking positions.
    std::vector<wxString> m_shown;
};

TEST_F(MethodPresetTest, AddedPresetIsStoredListedAndShown)
{
    FilterDoc* doc = AddEditedDoc();
    Select();
    mnResizeMethodPanel* page = VeltraMaxPage();
    // The choice holds the listed presets at 0 to listed - 1 with the commands after them, so this
    // count is also the index of "Add Custom Preset...". It must be taken before the add, which
    // shifts that entry down by one.
    const int listed = int(VeltraMax()->GetListedPresets().size());
    // "Add Custom Preset..." from the choice itself.
    Script({{"Mine", wxID_OK}}, [&] { testsupport::SendChoiceSelection(page->GetPresetCombo(), listed); });
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0], "ask:My preset");
    mnMethodPreset* mine = VeltraMax()->FindPreset("Mine", false);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->GetFlags(), 3);
    EXPECT_TRUE(mine->HasSameValues(doc->GetMethod()->GetSettingValues()));
    // The stored text must equal the document's own settings text, so comparing strings is enough
    // to show that no value was lost.
    EXPECT_EQ(StoredSettings("Mine"), doc->GetMethod()->GetSettingsText(false));
    const std::vector<mnMethodPreset*> after = VeltraMax()->GetListedPresets();
    ASSERT_EQ(int(after.size()), listed + 1);
    // With 6 presets listed before, "Custom-made" stood at index 5. The new preset takes index 5
    // and "Custom-made" moves to 6.
    EXPECT_EQ(after[size_t(listed) - 1], mine);  // just before "Custom-made"
    EXPECT_EQ(page->GetPresetCombo()->GetStringSelection(), "Mine");
    EXPECT_EQ(ProposedPresetName(), "Mine");
    // The default mark stays on the first entry although "Mine" is now selected: adding a preset
    // does not make it the default.
    EXPECT_EQ(page->GetPresetCombo()->GetString(0), after[0]->GetDisplayName() + " *");

    // Read back from the settings file as a new start registers the methods.
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    EXPECT_TRUE(config->HasGroup("/Custom presets/veltramax/Mine"));
    // `mine` and `after` come from the registration that ends here, so the checks below look the
    // preset up again. The document keeps its own method, which still serves for comparing values.
    UnregisterAllMethods();
    RegisterShippedMethods(config.get());
    const mnMethodPreset* loaded = VeltraMax()->FindPreset("Mine", false);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetFlags(), 3);
    EXPECT_TRUE(loaded->HasSameValues(doc->GetMethod()->GetSettingValues()));
    // "Custom-made" has to stay last even when custom presets are loaded from the file during
    // registration.
    EXPECT_EQ(VeltraMax()->GetAllPresets().back()->GetName(), "Custom-made");
}

TEST_F(MethodPresetTest, RefusedNamesAreAskedAgainBeforeAnythingIsAdded)
{
    AddEditedDoc();
    Select();
    const int before = int(VeltraMax()->GetAllPresets().size());
    // A preset's name becomes one part of a config path. A "/" in it would split it into nested
    // groups, and ".." would lead to the parent group.
    const std::vector<wxString> refused = {"a/b", "back\\slash", ".", "..", wxString("tab\there")};
    for (const wxString& name : refused) {
        SCOPED_TRACE(name.utf8_string());
        m_shown.clear();
        // Three dialogs for each name: the question receives the bad name, the message box is
        // dismissed, and the repeated question is cancelled to end the loop.
        Script({{name, wxID_OK}, {"", wxID_OK}, {"", wxID_CANCEL}}, [&] { VeltraMaxPage()->AddCustomPreset(); });
        ASSERT_EQ(m_shown.size(), 3u);
        EXPECT_EQ(m_shown[1], "box:" + GetInvalidPresetNameMessage(name));
        EXPECT_EQ(m_shown[2], "ask:" + name);  // the refused name proposed again
        EXPECT_EQ(int(VeltraMax()->GetAllPresets().size()), before);
        EXPECT_EQ(VeltraMax()->FindPreset(name, false), nullptr);
        EXPECT_FALSE(ChoiceHas(name));
    }
    // A cancelled question forgets the proposal.
    EXPECT_EQ(ProposedPresetName(), "");
}

TEST_F(MethodPresetTest, APresetTheSettingsFileRefusesIsReportedAndNotKept)
{
    AddEditedDoc();
    Select();
    const int before = int(VeltraMax()->GetAllPresets().size());
    {
        // Writing fails only while this object lives; the block ends before the checks read the
        // settings.
        UnwritableSettings unwritable;
        // Two answers and no third: unlike a refused name, a failed write ends the add after the
        // message instead of asking again.
        Script({{"Lost", wxID_OK}, {"", wxID_OK}}, [&] { VeltraMaxPage()->AddCustomPreset(); });
    }
    ASSERT_EQ(m_shown.size(), 2u);
    EXPECT_EQ(m_shown[1], "box:Preset 'Lost' could not be saved.");
    // Compares all presets and not just the listed ones, so a hidden leftover would be noticed as
    // well.
    EXPECT_EQ(int(VeltraMax()->GetAllPresets().size()), before);
    EXPECT_FALSE(ChoiceHas("Lost"));
    EXPECT_EQ(StoredSettings("Lost"), "<none>");
}

TEST_F(MethodPresetTest, ExistingNamesBuiltInRefusedCustomOverwrittenAsTyped)
{
    FilterDoc* doc = AddEditedDoc(12.0f);
    Select();
    Script({{"Mine", wxID_OK}}, [&] { VeltraMaxPage()->AddCustomPreset(); });
    ASSERT_NE(VeltraMax()->FindPreset("Mine", false), nullptr);

    // A disabled built-in preset is hidden, and its name still taken.
    mnMethodPreset* soft = VeltraMax()->FindPreset("Photo - Soft", false);
    ASSERT_NE(soft, nullptr);
    // Clears just the listed bit and keeps the other flags, so the preset drops out of the choice
    // and the menu but can still be found by name.
    soft->SetFlags(soft->GetFlags() & ~kPresetListed);
    m_view->RefreshPresetChoices();
    EXPECT_FALSE(ChoiceHas("Photo - Soft"));
    std::unique_ptr<wxMenu> menu(m_view->GetPanel()->BuildPresetsMenu());
    for (wxMenuItem* item : menu->GetMenuItems())
        EXPECT_NE(item->GetItemLabelText(), "Photo - Soft");
    m_shown.clear();
    // Typed in lower case to show that the name check ignores letter case. The add ends after the
    // message, without a second question.
    Script({{"photo - soft", wxID_OK}, {"", wxID_OK}}, [&] { VeltraMaxPage()->AddCustomPreset(); });
    ASSERT_EQ(m_shown.size(), 2u);
    EXPECT_EQ(m_shown[1], "box:Preset 'photo - soft' already exists and can't be overwritten.");
    EXPECT_EQ(CustomPresetCount(), 1);
    // So is "Custom-made".
    m_shown.clear();
    Script({{"custom-made", wxID_OK}, {"", wxID_OK}}, [&] { VeltraMaxPage()->AddCustomPreset(); });
    EXPECT_EQ(CustomPresetCount(), 1);
    EXPECT_EQ(StoredSettings("custom-made"), "<none>");

    // Other letter case: asked, No asks again, Yes stores the name as typed with the current values.
    doc->GetMethod()->SetSettingValue(kVividness, 33.0f);
    m_shown.clear();
    // Four dialogs: "MINE" is typed, No declines the overwrite, the question returns and "MINE" is
    // typed again, then Yes replaces the preset.
    Script({{"MINE", wxID_OK}, {"", wxID_NO}, {"MINE", wxID_OK}, {"", wxID_YES}},
           [&] { VeltraMaxPage()->AddCustomPreset(); });
    ASSERT_EQ(m_shown.size(), 4u);
    EXPECT_EQ(m_shown[1], "box:Preset 'MINE' already exists.\nDo you want to overwrite it?");
    // The repeated question proposes the spelling just typed, not the "Mine" of the existing
    // preset.
    EXPECT_EQ(m_shown[2], "ask:MINE");
    EXPECT_EQ(CustomPresetCount(), 1);
    // The lookup ignores letter case, so "mine" finds the preset; its exact spelling is checked
    // separately below.
    mnMethodPreset* mine = VeltraMax()->FindPreset("mine", false);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->GetName(), "MINE");
    // 33 and not the 12 it was first stored with, so the overwrite took over the values as well as
    // the name.
    EXPECT_EQ(mine->GetSettingValue(kVividness), 33.0f);
    EXPECT_EQ(StoredSettings("MINE"), doc->GetMethod()->GetSettingsText(false));
    // Exactly one group may remain. If the old "Mine" group survived beside "MINE", the next start
    // would read two presets whose names differ only in case.
    EXPECT_EQ(StoredGroups(), std::vector<wxString>{"MINE"});
}

TEST_F(MethodPresetTest, CancelledAddShowsTheMatchingPreset)
{
    AddDoc("veltramax");  // the default preset's values
    Select();
    mnResizeMethodPanel* page = VeltraMaxPage();
    EXPECT_EQ(page->GetPresetCombo()->GetSelection(), 0);
    const int listed = int(VeltraMax()->GetListedPresets().size());
    // Picking the command leaves the choice standing on the command's own entry, so a cancelled
    // add has to move the selection back to the matching preset.
    Script({{"", wxID_CANCEL}}, [&] { testsupport::SendChoiceSelection(page->GetPresetCombo(), listed); });
    EXPECT_EQ(page->GetPresetCombo()->GetSelection(), 0);
    EXPECT_EQ(CustomPresetCount(), 0);
}

TEST_F(MethodPresetTest, PresetsMenuAsBuiltAndItsCommands)
{
    FilterDoc* first = AddDoc("veltramax");
    // Its vividness differs from the first document's, so no single preset fits both and the menu
    // starts with plain items.
    FilterDoc* second = AddEditedDoc();
    Select();
    FullPanel* panel = m_view->GetPanel();
    const std::vector<mnMethodPreset*> listed = VeltraMax()->GetListedPresets();

    // Same method, different values: plain items without "Custom-made", then the other methods.
    std::unique_ptr<wxMenu> menu(panel->BuildPresetsMenu());
    ASSERT_NE(menu, nullptr);
    const wxMenuItemList& items = menu->GetMenuItems();
    // Title and separator make 2, then the listed presets without "Custom-made", one separator,
    // and a submenu for each other method. With 6 listed presets and 4 methods that is 2 + 5 + 1 +
    // 3 = 11.
    ASSERT_EQ(items.size(), 2 + (listed.size() - 1) + 1 + (GetMethodCount() - 1));
    EXPECT_EQ(items[0]->GetItemLabelText(), "Veltra Max Presets:");
    EXPECT_FALSE(items[0]->IsEnabled());
    EXPECT_TRUE(items[1]->IsSeparator());
    for (size_t i = 0; i + 1 < listed.size(); ++i) {
        wxMenuItem* item = items[2 + i];
        EXPECT_EQ(item->GetItemLabelText(), listed[i]->GetDisplayName());
        EXPECT_EQ(item->GetKind(), wxITEM_NORMAL);
        // The panel keeps two maps from menu id to preset position and method code, which is how a
        // command's id can be traced back to one preset.
        EXPECT_EQ(panel->GetMenuPositions().at(item->GetId()), int(i));
        EXPECT_EQ(panel->GetMenuCodes().at(item->GetId()), VeltraMax()->GetCode());
    }
    EXPECT_TRUE(items[2 + listed.size() - 1]->IsSeparator());
    EXPECT_TRUE(items.back()->IsSubMenu());

    // A command gives every document that preset, without changing the default.
    const int third = items[4]->GetId();
    // Item 4 stands two places after the title and separator, so it is listed[2]. The hint count
    // is taken first to show that the command sends a single hint for both documents.
    const size_t hints = m_recorder->hints.size();
    wxCommandEvent command(wxEVT_MENU, third);
    menu->ProcessEvent(command);
    for (FilterDoc* doc : {first, second})
        EXPECT_TRUE(doc->GetMethod()->HasSameValues(listed[2]->GetSettingValues()));
    EXPECT_EQ(m_recorder->hints.size(), hints + 1);
    ExpectLastHint(kHintMethodChanged);
    // Still empty: a preset applied from the menu leaves the default alone, whereas picking one in
    // the choice sets it.
    EXPECT_EQ(VeltraMax()->GetDefaultPresetName(), "");
    // An id that belongs to no preset item is reported as not handled.
    EXPECT_FALSE(panel->ApplyPresetMenuItem(-12345));

    // Now the values agree: radio items, the matching one checked, nothing after it.
    menu.reset(panel->BuildPresetsMenu());
    // `items` referred to the list inside the menu that reset() has just deleted, so it must not
    // be used from here on.
    const wxMenuItemList& radio = menu->GetMenuItems();
    EXPECT_EQ(radio[2]->GetKind(), wxITEM_RADIO);
    EXPECT_TRUE(radio[4]->IsChecked());
    EXPECT_TRUE(radio[5]->IsSeparator());
}

TEST_F(MethodPresetTest, DifferentMethodsGetOneSubmenuPerMethod)
{
    AddDoc("veltramax");
    AddDoc("lanczos");
    Select();
    std::unique_ptr<wxMenu> menu(m_view->GetPanel()->BuildPresetsMenu());
    ASSERT_EQ(menu->GetMenuItemCount(), GetMethodCount());
    for (uint64_t i = 0; i < GetMethodCount(); ++i) {
        wxMenuItem* item = menu->GetMenuItems()[i];
        EXPECT_EQ(item->GetItemLabelText(), GetMethod(i)->GetDisplayName());
        ASSERT_TRUE(item->IsSubMenu());
        // One fewer than the listed presets because "Custom-made" is left out of the submenus too.
        EXPECT_EQ(item->GetSubMenu()->GetMenuItemCount(), GetMethod(i)->GetListedPresets().size() - 1);
    }
}

TEST_F(MethodPresetTest, ApplyingAPresetMakesItTheDefaultStoredAtExit)
{
    AddDoc("veltramax");
    Select();
    const std::vector<mnMethodPreset*> listed = VeltraMax()->GetListedPresets();
    testsupport::SendChoiceSelection(VeltraMaxPage()->GetPresetCombo(), 3);
    EXPECT_EQ(VeltraMax()->GetDefaultPresetName(), listed[3]->GetName());
    // A newly created method starts with the values of the default preset, so this shows that the
    // default works and not just that its name was noted.
    std::unique_ptr<Filter> fresh(CreateMethod(FindMethodIndex("veltramax")));
    EXPECT_TRUE(fresh->HasSameValues(listed[3]->GetSettingValues()));
    SaveDefaultPresets();
    // Opened after SaveDefaultPresets so that it reads what was just stored. The empty fallback
    // below makes a missing entry fail the comparison.
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    EXPECT_EQ(config->Read("/Resize Methods/veltramax/DefaultPreset", wxString()), listed[3]->GetName());
}

TEST_F(MethodPresetTest, ManageFromTheChoiceRunsTheDialogThenShowsTheMatchingPreset)
{
    AddEditedDoc();
    Select();
    Script({{"Mine", wxID_OK}}, [&] { VeltraMaxPage()->AddCustomPreset(); });
    wxChoice* choice = VeltraMaxPage()->GetPresetCombo();
    // SetSelection sends no event, so this only moves the choice away from "Mine". Showing "Mine"
    // again at the end must then be the work of the manage command.
    choice->SetSelection(0);
    m_shown.clear();
    // The manage command is the last entry of the choice, hence the count minus one.
    Script({{"", wxID_OK}}, [&] { testsupport::SendChoiceSelection(choice, int(choice->GetCount()) - 1); });
    EXPECT_EQ(m_shown, std::vector<wxString>{"dialog:Manage Custom Presets"});
    EXPECT_EQ(choice->GetStringSelection(), "Mine");
}

// Adds presets through the panel and then drives the manage dialog's handlers directly, without
// showing the dialog modally.
class ManagePresetsTest : public MethodPresetTest {
protected:
    void AddPresets(const std::vector<wxString>& names)
    {
        // Each preset gets its own vividness, 11 for the first, 12 for the second and so on, so
        // their stored settings can be told apart. A document must already be added and selected.
        float vividness = 11.0f;
        for (const wxString& name : names) {
            m_docs[0]->GetMethod()->SetSettingValue(kVividness, vividness++);
            Script({{name, wxID_OK}}, [&] { VeltraMaxPage()->AddCustomPreset(); });
        }
        m_shown.clear();
    }
    // Sends the event the list control sends when a label edit ends. The result tells whether the
    // control may put the typed text in the row itself. It is false even for a successful rename,
    // because the dialog vetoes the edit and sets the row's text on its own.
    bool EndEdit(mnManageDialog& dialog, int row, const wxString& text)
    {
        wxListEvent event(wxEVT_LIST_END_LABEL_EDIT, dialog.GetList()->GetId());
        event.SetEventObject(dialog.GetList());
        event.m_itemIndex = row;
        event.m_item.m_itemId = row;
        event.m_item.m_text = text;
        dialog.GetList()->GetEventHandler()->ProcessEvent(event);
        return event.IsAllowed();
    }
};

TEST_F(ManagePresetsTest, RenameRefusesBadNamesAndKeepsEverythingWhenTheWriteFails)
{
    AddEditedDoc();
    Select();
    AddPresets({"One", "Two"});
    // Kept from before any rename, so later checks can show that the settings moved unchanged to
    // the new name.
    const wxString oneSettings = StoredSettings("One");
    mnManageCustomPresetsDialog dialog(VeltraMax());
    dialog.Populate();
    EXPECT_EQ(dialog.GetTitle(), "Manage Custom Presets");
    EXPECT_FALSE(dialog.GetMoveUpButton()->IsShown());
    ASSERT_EQ(dialog.GetList()->GetItemCount(), 2);
    EXPECT_EQ(dialog.GetList()->GetItemText(0), "One");

    struct Case {
        const char* typed;
        const char* message;  // null: vetoed silently
    };
    // Blanks only, a name another preset has, and the row's own name are dropped without a
    // message. The last two are invalid names and bring up one message box each.
    const Case kCases[] = {{"   ", nullptr}, {"Two", nullptr}, {"One", nullptr}, {"x/y", "x/y"}, {"..", ".."}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.typed);
        m_shown.clear();
        std::vector<Answer> answers;
        if (c.message)
            answers.push_back({"", wxID_OK});
        // Starts as true, so the check below passes only if the handler really vetoed the edit.
        bool allowed = true;
        Script(answers, [&] { allowed = EndEdit(dialog, 0, c.typed); });
        EXPECT_FALSE(allowed);
        if (c.message) {
            ASSERT_EQ(m_shown.size(), 1u);
            EXPECT_EQ(m_shown[0], "box:" + GetInvalidPresetNameMessage(c.message));
        }
        EXPECT_EQ(dialog.GetList()->GetItemText(0), "One");
        EXPECT_NE(VeltraMax()->FindPreset("One", false), nullptr);
        EXPECT_EQ(StoredSettings("One"), oneSettings);
    }

    // A settings file that cannot be written: preset, stored group and row stay as they were.
    {
        UnwritableSettings unwritable;
        m_shown.clear();
        bool allowed = true;
        Script({{"", wxID_OK}}, [&] { allowed = EndEdit(dialog, 0, "Uno"); });
        EXPECT_FALSE(allowed);
        ASSERT_EQ(m_shown.size(), 1u);
        EXPECT_EQ(m_shown[0], "box:Preset 'Uno' could not be saved.");
    }
    EXPECT_EQ(dialog.GetList()->GetItemText(0), "One");
    EXPECT_NE(VeltraMax()->FindPreset("One", false), nullptr);
    EXPECT_EQ(StoredSettings("One"), oneSettings);
    EXPECT_EQ(StoredSettings("Uno"), "<none>");

    // A good name moves the stored group; blanks around it are dropped.
    EXPECT_FALSE(EndEdit(dialog, 0, "  Uno "));
    // The edit was vetoed, yet the row shows the new name with the blanks trimmed: the dialog
    // wrote it, not the list control.
    EXPECT_EQ(dialog.GetList()->GetItemText(0), "Uno");
    EXPECT_EQ(VeltraMax()->FindPreset("One", false), nullptr);
    EXPECT_NE(VeltraMax()->FindPreset("Uno", false), nullptr);
    EXPECT_EQ(StoredSettings("Uno"), oneSettings);
    EXPECT_EQ(StoredGroups(), (std::vector<wxString>{"Two", "Uno"}));

    // Letter case alone: the file keeps the new spelling, and nothing when it cannot be written.
    {
        UnwritableSettings unwritable;
        // A rename that changes only letter case still has to be written, so it fails with a
        // message box like any other.
        Script({{"", wxID_OK}}, [&] { EXPECT_FALSE(EndEdit(dialog, 0, "UNO")); });
    }
    EXPECT_EQ(dialog.GetList()->GetItemText(0), "Uno");
    EXPECT_EQ(StoredGroups(), (std::vector<wxString>{"Two", "Uno"}));
    EXPECT_FALSE(EndEdit(dialog, 0, "UNO"));
    EXPECT_EQ(dialog.GetList()->GetItemText(0), "UNO");
    // FindPreset ignores letter case here and would also find "Uno", so the name itself has to be
    // compared.
    EXPECT_EQ(VeltraMax()->FindPreset("UNO", false)->GetName(), "UNO");
    EXPECT_EQ(StoredGroups(), (std::vector<wxString>{"Two", "UNO"}));
    EXPECT_EQ(StoredSettings("UNO"), oneSettings);
}

TEST_F(ManagePresetsTest, DeletingTheLastRowSelectsTheNewLastAndAnEmptyListDoesNothing)
{
    AddEditedDoc();
    Select();
    AddPresets({"One", "Two", "Three"});
    mnManageCustomPresetsDialog dialog(VeltraMax());
    dialog.Populate();
    dialog.SelectRow(2);
    Script({{"", wxID_YES}}, [&] { testsupport::SendButtonClick(dialog.GetDeleteButton()); });
    EXPECT_EQ(m_shown.back(), "box:Are you sure you want to delete the selected preset?");
    ASSERT_EQ(dialog.GetList()->GetItemCount(), 2);
    // Row 2 was deleted, so the selection falls back to row 1, the new last row.
    EXPECT_EQ(dialog.GetSelection(), 1);
    EXPECT_EQ(VeltraMax()->FindPreset("Three", false), nullptr);
    EXPECT_EQ(StoredSettings("Three"), "<none>");
    EXPECT_FALSE(dialog.GetMoveDownButton()->IsEnabled());

    // No keeps it; then the first row goes and the rows still name their presets.
    dialog.SelectRow(0);
    // No must leave both rows and the selection as they are, because the next click deletes row 0
    // without selecting it again.
    Script({{"", wxID_NO}}, [&] { testsupport::SendButtonClick(dialog.GetDeleteButton()); });
    EXPECT_EQ(dialog.GetList()->GetItemCount(), 2);
    Script({{"", wxID_YES}}, [&] { testsupport::SendButtonClick(dialog.GetDeleteButton()); });
    ASSERT_EQ(dialog.GetList()->GetItemCount(), 1);
    EXPECT_EQ(dialog.GetList()->GetItemText(0), "Two");
    // Row 0 was "One" before the deletion. Renaming it now must reach "Two", which fails if the
    // rows still point to their old presets.
    EXPECT_FALSE(EndEdit(dialog, 0, "Deux"));
    EXPECT_NE(VeltraMax()->FindPreset("Deux", false), nullptr);
    // No row is selected by the test here; the click relies on the selection the dialog kept after
    // the previous delete.
    Script({{"", wxID_YES}}, [&] { testsupport::SendButtonClick(dialog.GetDeleteButton()); });
    EXPECT_EQ(CustomPresetCount(), 0);
    EXPECT_FALSE(dialog.GetRenameButton()->IsEnabled());
    EXPECT_FALSE(dialog.GetDeleteButton()->IsEnabled());

    // Empty: neither button asks or changes anything.
    m_shown.clear();
    Script({}, [&] {
        // Called directly because the buttons are disabled by now. With an empty script, any
        // dialog that came up would fail the test.
        dialog.OnRename(*std::make_unique<wxCommandEvent>());
        dialog.OnDelete(*std::make_unique<wxCommandEvent>());
    });
    EXPECT_TRUE(m_shown.empty());
}

}  // namespace
