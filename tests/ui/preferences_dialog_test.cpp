// The preferences dialog: what OK and Cancel store of the presets page, the pages it reopens on, the
// loading of disabled presets at start-up, and a hidden preset reaching the job runner's output.
#include "ui/preferences_dialog.h"

#include "appframe/settings_store.h"
#include "image/encoder_settings.h"
#include "methods/method_list.h"
#include "methods/method_preset.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "support/test_support.h"
#include "support/window_test.h"
#include "ui/save_options.h"

#include <wx/checklst.h>
#include <wx/choicebk.h>
#include <wx/notebook.h>

#include <memory>

#ifndef MAGNORA_JOB_TOOL
#error "MAGNORA_JOB_TOOL names the runner program"
#endif

namespace {

using testsupport::ModalDialogScript;
using testsupport::RunWhenShown;

// Gives the registry position of the method whose id matches exactly. The result is signed so that
// -1 can mean "not registered". That value must not reach the casts to uint64_t in this file,
// where it would become a huge index.
int64_t MethodIndex(const char* id)
{
    for (uint64_t i = 0; i < GetMethodCount(); ++i)
        if (GetMethod(i)->GetId() == id)
            return static_cast<int64_t>(i);
    return -1;
}

// Reads through a config object opened for this one call, so the answer comes from the stored
// settings and not from a dialog. The return value tells a missing key from one that holds an
// empty text.
bool StoredDisabled(const char* id, wxString& text)
{
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    return config->Read(wxString::Format("/Resize Methods/%s/DisabledPresets", id), &text);
}

// Asked apart from the key, because a missing DisabledPresets key does not prove that the method's
// group is gone as well.
bool GroupExists(const char* id)
{
    std::unique_ptr<wxFileConfig> config(OpenAppConfig());
    return config->HasGroup(wxString::Format("/Resize Methods/%s", id));
}

// Names the presets whose kPresetListed flag is set, in built-in order. It looks at the presets in
// memory, so together with StoredDisabled it shows whether a change reached both the registry and
// the settings. The id must be registered.
std::vector<wxString> ListedNames(const char* id)
{
    std::vector<wxString> names;
    for (mnMethodPreset* preset : GetMethod(static_cast<uint64_t>(MethodIndex(id)))->GetBuiltInPresets())
        if (preset->GetFlags() & kPresetListed)
            names.push_back(preset->GetName());
    return names;
}

class PreferencesTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The remembered page outlives a dialog, so without this reset a test would start on the
        // page an earlier test left.
        ResetRememberedPreferencesPages();
        ResetEncoderSettings();
        RegisterShippedMethods(nullptr);
        // The index can only be found once the methods are registered. A fatal failure in SetUp
        // makes GoogleTest pass over the test body, so no test goes on with -1.
        ASSERT_GE(MethodIndex("lanczos"), 0);
        m_lanczos = MethodIndex("lanczos");
        SetPreferencesMethodSource([this] { return m_lanczos; });
        SetPreferencesAppliedHandler([this] { ++m_applied; });
    }
    void TearDown() override
    {
        // Both callbacks capture this fixture, so they have to be taken back before the fixture
        // object is destroyed.
        SetPreferencesMethodSource(nullptr);
        SetPreferencesAppliedHandler(nullptr);
        WindowTest::TearDown();
        UnregisterAllMethods();
    }

    int64_t m_lanczos = -1;
    int m_applied = 0;
};

TEST_F(PreferencesTest, OkWithoutChangesWritesNoKeyAndOnlyTheShownMethodIsLoaded)
{
    {
        // Puts one entry into the settings, so the missing groups below cannot be explained by
        // settings that hold nothing at all.
        WriteAppString("/Unrelated/Key", "kept");
        mnPrefsDialog dialog(frame());
        EXPECT_EQ(dialog.GetNotebook()->GetPageCount(), 3u);
        EXPECT_EQ(dialog.GetPresetsPage()->GetCurrentMethod(), m_lanczos);
        // Called directly in place of a click on OK. The handler is expected to run once even
        // though nothing was changed.
        EXPECT_TRUE(dialog.TransferDataFromWindow());
        EXPECT_EQ(m_applied, 1);
    }
    // Covers each registered method, the shown one too: neither opening the page nor an unchanged
    // OK may leave a group behind.
    for (uint64_t i = 0; i < GetMethodCount(); ++i) {
        const wxString id = GetMethod(i)->GetId();
        EXPECT_FALSE(GroupExists(id.utf8_str())) << id;
    }
}

TEST_F(PreferencesTest, DisableAllWritesEveryStoredNameAndEnableAllDeletesKeyAndGroup)
{
    const std::vector<mnMethodPreset*> presets = GetMethod(static_cast<uint64_t>(m_lanczos))->GetBuiltInPresets();
    ASSERT_GE(presets.size(), 2u);
    // The stored text joins the names with "|" in preset order, with no separator at either end:
    // "With Unsharp masking" and "Without Unsharp masking" become "With Unsharp masking|Without
    // Unsharp masking".
    wxString expected;
    for (mnMethodPreset* preset : presets)
        expected += (expected.empty() ? "" : "|") + preset->GetName();
    {
        mnPrefsDialog dialog(frame());
        mnPresetPrefsPanel* page = dialog.GetPresetsPage();
        testsupport::SendButtonClick(page->GetDisableAllButton());
        for (unsigned i = 0; i < page->GetPresetList()->GetCount(); ++i)
            EXPECT_FALSE(page->GetPresetList()->IsChecked(i));
        dialog.TransferDataFromWindow();
    }
    wxString stored;
    ASSERT_TRUE(StoredDisabled("lanczos", stored));
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(ListedNames("lanczos").empty()) << "the in-memory presets change on OK";
    {
        mnPrefsDialog dialog(frame());
        mnPresetPrefsPanel* page = dialog.GetPresetsPage();
        for (unsigned i = 0; i < page->GetPresetList()->GetCount(); ++i)
            EXPECT_FALSE(page->GetPresetList()->IsChecked(i)) << "the page shows the stored listing";
        testsupport::SendButtonClick(page->GetEnableAllButton());
        dialog.TransferDataFromWindow();
    }
    // Nothing disabled is stored as no key at all, not as an empty text, hence the expected false.
    EXPECT_FALSE(StoredDisabled("lanczos", stored));
    EXPECT_FALSE(GroupExists("lanczos")) << "an emptied group goes too";
    EXPECT_EQ(ListedNames("lanczos").size(), presets.size());
}

TEST_F(PreferencesTest, SwitchingMethodsKeepsMarksAndCancelDiscardsThem)
{
    // Takes index 0 when bicubic is not registered. The assertion after it catches the case where
    // that fallback is lanczos itself, which would make the switch below no switch.
    const int64_t other = MethodIndex("bicubic") >= 0 ? MethodIndex("bicubic") : 0;
    ASSERT_NE(other, m_lanczos);
    const size_t listedBefore = ListedNames("lanczos").size();
    {
        mnPrefsDialog dialog(frame());
        mnPresetPrefsPanel* page = dialog.GetPresetsPage();
        wxCheckListBox* list = page->GetPresetList();
        // wxCheckListBox sends no event when Check is called from code, so the event a user's
        // click would cause is sent by hand after it.
        list->Check(0, false);
        testsupport::SendCommandEvent(list, wxEVT_CHECKLISTBOX, 0);
        testsupport::SendChoiceSelection(page->GetMethodChoice(), static_cast<int>(other));
        EXPECT_EQ(page->GetCurrentMethod(), other);
        testsupport::SendChoiceSelection(page->GetMethodChoice(), static_cast<int>(m_lanczos));
        EXPECT_FALSE(page->GetPresetList()->IsChecked(0)) << "the unsaved mark of the method left";
        // The neighbouring row is still checked, so coming back restored the one changed mark and
        // did not clear the whole list.
        EXPECT_TRUE(page->GetPresetList()->IsChecked(1));
        // Cancel: the dialog goes without TransferDataFromWindow.
    }
    // Cancel has to leave three things alone: the presets in memory, the settings and the applied
    // handler.
    EXPECT_EQ(ListedNames("lanczos").size(), listedBefore);
    EXPECT_FALSE(GroupExists("lanczos"));
    EXPECT_EQ(m_applied, 0);
}

TEST_F(PreferencesTest, ReopensOnThePageOfTheLastOkAndFormatsFirstShowTiff)
{
    // Through the real modal loop: the OK and Cancel buttons of the dialog's own button row.
    auto run = [](int page, wxWindowID button) {
        ModalDialogScript script([page, button](wxDialog* shown) {
            auto* dialog = static_cast<mnPrefsDialog*>(shown);
            // The captures are copies, because the action is meant to run once the dialog is up,
            // after the surrounding lambda has returned.
            RunWhenShown(dialog, [dialog, page, button] {
                if (page == 1) {
                    EXPECT_EQ(dialog->GetFormatsPage()->GetBook()->GetSelection(), 2) << "TIFF first";
                }
                // The page is chosen just before the button is pressed, so it is the page open at
                // that moment that OK should remember.
                dialog->GetNotebook()->SetSelection(static_cast<size_t>(page));
                auto* b = wxDynamicCast(dialog->FindWindow(button), wxButton);
                ASSERT_NE(b, nullptr);
                testsupport::SendButtonClick(b);
            });
            // No button is answered on the dialog's behalf; the click above is what ends the modal
            // loop.
            return static_cast<int>(wxID_NONE);
        });
        ShowPreferences(nullptr);
        EXPECT_EQ(script.entered(), 1);
    };
    EXPECT_EQ(GetRememberedPreferencesPage(), 0);
    run(1, wxID_OK);
    EXPECT_EQ(GetRememberedPreferencesPage(), 1);
    EXPECT_EQ(m_applied, 1);
    // Page 2 differs from the remembered 1, so a Cancel that stored its page would show up as 2.
    run(2, wxID_CANCEL);
    EXPECT_EQ(GetRememberedPreferencesPage(), 1) << "Cancel keeps the page of the last OK";
    mnPrefsDialog dialog(frame());
    EXPECT_EQ(dialog.GetNotebook()->GetSelection(), 1);
}

TEST_F(PreferencesTest, StoredDisabledPresetsLoadNameByName)
{
    // In the third row the text splits into two empty tokens, "Nonsense", one real name and a last
    // empty token. Only the real name may hide a preset, which leaves "Without Unsharp masking"
    // listed.
    const struct {
        const char* what;
        const char* stored;
        std::vector<wxString> listed;
    } cases[] = {
        {"stored name", "With Unsharp masking", {"Without Unsharp masking"}},
        {"any letter case", "without unsharp MASKING", {"With Unsharp masking"}},
        {"unknown names and empty tokens match nothing", "||Nonsense|With Unsharp masking|", {"Without Unsharp masking"}},
        {"empty", "", {"With Unsharp masking", "Without Unsharp masking"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from newly registered presets, so its result does not rest on what the
        // row before disabled. ListedNames looks the index up again after this.
        UnregisterAllMethods();
        RegisterShippedMethods(nullptr);
        WriteAppString("/Resize Methods/lanczos/DisabledPresets", c.stored);
        LoadAllDisabledPresets();
        EXPECT_EQ(ListedNames("lanczos"), c.listed);
    }
}

// The job runner shares the start-up: a preset hidden on the presets page is no longer the method's
// default, so "-m lanczos" runs what the remaining preset holds.
TEST_F(PreferencesTest, HiddenPresetReachesTheJobRunner)
{
    testsupport::TempDir dir;
    const std::string source = dir.File("source.png");
    ASSERT_EQ(testsupport::RunTool({"convert", "-size", "40x30", "gradient:red-blue", "-depth", "8", source}).exitCode, 0);
    // The runner reads the product's own settings file.
    const wxString appName = wxTheApp->GetAppName();
    // The dialog further down has to store under the same application name as the runner reads, so
    // the name stays changed until the last job has run.
    wxTheApp->SetAppName("Magnora Pro 7");
    auto job = [&](std::vector<std::string> arguments) {
        // The arguments shared by the three runs; only the settings and the output file differ.
        // Doubling the width gives the method real work, so a different preset can show in the
        // pixels.
        std::vector<std::string> argv{MAGNORA_JOB_TOOL, "-i", source, "-w", "200%", "-m", "lanczos"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return testsupport::RunTool(argv);
    };
    ASSERT_EQ(job({"-o", dir.File("plain.png")}).exitCode, 0);
    ASSERT_EQ(job({"-s", "-nousm", "-o", dir.File("nousm.png")}).exitCode, 0);
    // Without this difference the final comparison would prove nothing, since hiding the preset
    // could not change the output.
    ASSERT_NE(testsupport::ReadFileBytes(dir.File("plain.png")), testsupport::ReadFileBytes(dir.File("nousm.png")))
        << "the first preset sharpens";
    {
        mnPrefsDialog dialog(frame());
        wxCheckListBox* list = dialog.GetPresetsPage()->GetPresetList();
        ASSERT_EQ(list->GetString(0), "With Unsharp masking");
        list->Check(0, false);
        testsupport::SendCommandEvent(list, wxEVT_CHECKLISTBOX, 0);
        dialog.TransferDataFromWindow();
    }
    wxString stored;
    EXPECT_TRUE(StoredDisabled("lanczos", stored));
    // A single disabled name is stored without any separator.
    EXPECT_EQ(stored, "With Unsharp masking");
    ASSERT_EQ(job({"-o", dir.File("hidden.png")}).exitCode, 0);
    wxTheApp->SetAppName(appName);
    // With the sharpening preset hidden, a run without -s must give the same bytes as the run that
    // asked for -nousm outright.
    EXPECT_EQ(testsupport::ReadFileBytes(dir.File("hidden.png")), testsupport::ReadFileBytes(dir.File("nousm.png")));
}

}  // namespace
