// The message box with remembered answers, driven in its real modal loop: what the user's answer
// stores, what a stored answer skips, the check box with its radio choices, and the standard dialog
// used when there is nothing to remember by.
#include "appframe/message_box.h"
#include "support/test_support.h"
#include "support/window_test.h"

#include <wx/fileconf.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

using testsupport::ModalDialogScript;
using testsupport::RunWhenShown;

const wxString kKey = "PreviewZoomWarning";
// An absolute path, so looking the entry up does not depend on the current path of the settings. A
// key without a leading slash lands under /HiddenDialogs.
const wxString kEntryPath = "/HiddenDialogs/PreviewZoomWarning";
const wxString kMessage = "The preview is magnified beyond the image's pixels.";
const wxString kCaption = "Magnora";

// Zero can serve as the marker because none of the button identifiers used in the tables is zero.
constexpr int kCloseBox = 0;  // in place of a button identifier: the title bar's close box

using UserAction = std::function<void(wxPMessageDialog&)>;

// A settings file of the test's own, so the user's settings are never touched.
std::unique_ptr<wxFileConfig> MakeSettings(const testsupport::TempDir& dir)
{
    // With only the local-file flag set, no system-wide file is read. wxFileConfig writes unsaved
    // changes when it is destroyed, so `dir` has to outlive the returned object.
    return std::make_unique<wxFileConfig>("MessageBoxTest", "", wxString::FromUTF8(dir.File("settings.ini")), "",
                                          wxCONFIG_USE_LOCAL_FILE);
}

bool SamePixels(const wxImage& a, const wxImage& b)
{
    // The sizes are compared before the bytes because std::equal reads as many bytes from `b` as
    // `a` has. wxImage keeps three bytes per pixel, so a 32 x 32 image compares 3072 of them; a
    // separate alpha channel is not looked at. An image that was never filled in makes the answer
    // false, even against another such image.
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + size_t(a.GetWidth()) * a.GetHeight() * 3, b.GetData());
}

wxCheckBox* CheckBoxOf(wxPMessageDialog& dialog)
{
    // Found by window name, so renaming the control breaks these tests. The answer is null both
    // when there is no such window and when it is not a check box.
    return dynamic_cast<wxCheckBox*>(dialog.FindWindow("check"));
}

std::vector<wxRadioButton*> RadioButtonsOf(wxPMessageDialog& dialog)
{
    // Looks at direct children only and keeps their order in the child list. The tests rely on
    // that order: button i is compared with choice i.
    std::vector<wxRadioButton*> buttons;
    for (wxWindow* child : dialog.GetChildren()) {
        if (auto* radio = dynamic_cast<wxRadioButton*>(child))
            buttons.push_back(radio);
    }
    return buttons;
}

// A failed step ends the dialog, so a broken case fails instead of waiting in the modal loop.
void Tick(wxPMessageDialog& dialog, bool ticked)
{
    wxCheckBox* check = CheckBoxOf(dialog);
    if (!check) {
        ADD_FAILURE() << "the dialog has no check box";
        dialog.EndModal(wxID_CANCEL);
        return;
    }
    testsupport::SendCheckBox(check, ticked);
}

void Press(wxPMessageDialog& dialog, int id)
{
    // The marker is handled before the lookup, since it is no window identifier. Close() sends a
    // close event, so the dialog's own handling decides which answer the close box stands for.
    if (id == kCloseBox) {
        dialog.Close();
        return;
    }
    auto* button = dynamic_cast<wxButton*>(dialog.FindWindow(id));
    if (!button) {
        ADD_FAILURE() << "the dialog has no button " << id;
        dialog.EndModal(wxID_CANCEL);
        return;
    }
    testsupport::SendButtonClick(button);
}

UserAction TickAndPress(bool ticked, int id)
{
    // Captures by value, because the returned action runs after this function has returned.
    return [=](wxPMessageDialog& dialog) {
        if (ticked)
            Tick(dialog, true);
        // A Tick that found no check box has already ended the dialog. Pressing a button then
        // would act on a dialog that is no longer modal and bury the first failure under a second.
        if (dialog.IsModal())
            Press(dialog, id);
    };
}

// wxPMessageBox while a script answers its dialog: `user` acts once the dialog is on screen; without
// one the dialog is ended before it shows, as if the toolkit's cancel identifier had closed it.
int32_t Ask(const wxString& key, long style, wxWindow* parent, wxConfigBase* settings, MessageDialogOptions* options,
            const UserAction& user, int* shown = nullptr)
{
    // The script's return value steers the dialog: wxID_NONE lets it run, another identifier ends
    // it with that answer before it shows. A dialog of another type gets wxID_NONE even when there
    // is no user action.
    ModalDialogScript script([&](wxDialog* dialog) {
        auto* box = dynamic_cast<wxPMessageDialog*>(dialog);
        if (!user || !box)
            return box ? int(wxID_CANCEL) : int(wxID_NONE);
        // The action is copied into the callback, which runs later, inside the modal loop. The
        // reference to the box stays good because wxPMessageBox does not return before that loop
        // ends.
        RunWhenShown(dialog, [box, user] { user(*box); });
        return int(wxID_NONE);
    });
    const int32_t result = wxPMessageBox(key, kMessage, kCaption, style, parent, settings, options);
    // The count stays 0 when a stored answer made the dialog unnecessary, which the result alone
    // cannot tell: a stored wxOK and a pressed OK both return wxOK.
    if (shown)
        *shown = script.entered();
    return result;
}

// Gives each test an empty settings file in a directory of its own. Tests that loop over several
// cases must clear the settings themselves, since a remembered answer would keep the next case's
// dialog from showing.
class MessageBoxTest : public testsupport::WindowTest {
protected:
    void SetUp() override
    {
        // The base class goes first: it prepares the window environment, and the tests pass its
        // frame() as the parent.
        WindowTest::SetUp();
        m_settings = MakeSettings(m_dir);
    }

    int32_t Ask(const wxString& key, long style, MessageDialogOptions* options, const UserAction& user,
                int* shown = nullptr)
    {
        // The qualification is needed: inside the class a plain Ask finds only this member, which
        // hides the free function.
        return ::Ask(key, style, frame(), m_settings.get(), options, user, shown);
    }

    // Whether the key's dialog shows, and the result when it does not.
    bool Shows(const wxString& key, long style, int32_t* hiddenResult = nullptr)
    {
        // Without a user action a dialog that does appear is cancelled at once. A Cancel stores
        // nothing, so probing leaves the entry as it was and can follow other checks. When the
        // dialog shows, `hiddenResult` receives that Cancel and means nothing.
        int shown = 0;
        const int32_t result = Ask(key, style, nullptr, UserAction(), &shown);
        if (hiddenResult)
            *hiddenResult = result;
        return shown > 0;
    }

    std::optional<long> Stored(const wxString& path) const
    {
        // Asking for the entry first keeps "never written" apart from a stored number such as 0 or
        // -1.
        if (!m_settings->HasEntry(path))
            return std::nullopt;
        long value = 0;
        m_settings->Read(path, &value);
        return value;
    }

    // Declared before m_settings and therefore destroyed after it, so the directory still exists
    // when the settings object writes its last changes.
    testsupport::TempDir m_dir;
    std::unique_ptr<wxFileConfig> m_settings;
};

TEST_F(MessageBoxTest, TheAnswerGivenWithTheBoxTickedIsRememberedAndNothingElseIs)
{
    // The close box gives the answer the style allows: Cancel where there is a Cancel button,
    // otherwise OK or Yes, and those two are remembered like a pressed button. A box with only No
    // has neither, so it gives wxCANCEL and stores nothing. In the Yes-only case a ticked No is
    // still returned to the caller but must not be remembered.
    const struct {
        const char* name;
        long style;
        bool yesOnly;
        bool tick;
        int press;  // a button identifier or kCloseBox
        int32_t result;
        // Three outcomes: a result such as wxOK is a remembered answer, -1 is written for "ask
        // again", and nullopt means that no entry may exist at all.
        std::optional<long> stored;
    } kCases[] = {
        {"ticked OK", wxOK | wxICON_WARNING, false, true, wxID_OK, wxOK, wxOK},
        {"unticked OK asks again", wxOK | wxICON_WARNING, false, false, wxID_OK, wxOK, -1},
        {"ticked Yes", wxYES_NO, false, true, wxID_YES, wxYES, wxYES},
        {"ticked No", wxYES_NO, false, true, wxID_NO, wxNO, wxNO},
        {"ticked Cancel writes nothing", wxOK | wxCANCEL, false, true, wxID_CANCEL, wxCANCEL, std::nullopt},
        {"unticked Cancel writes nothing", wxYES_NO | wxCANCEL, false, false, wxID_CANCEL, wxCANCEL, std::nullopt},
        {"Yes-only, ticked Yes", wxYES_NO, true, true, wxID_YES, wxYES, wxYES},
        {"Yes-only, unticked No asks again", wxYES_NO, true, false, wxID_NO, wxNO, -1},
        {"Yes-only, a No that gets through anyway", wxYES_NO, true, true, wxID_NO, wxNO, std::nullopt},
        {"close box of an OK box", wxOK, false, true, kCloseBox, wxOK, wxOK},
        {"close box of a Yes/No box", wxYES_NO, false, true, kCloseBox, wxYES, wxYES},
        {"close box of an OK/Cancel box", wxOK | wxCANCEL, false, true, kCloseBox, wxCANCEL, std::nullopt},
        {"close box of a No-only box", wxNO, false, true, kCloseBox, wxCANCEL, std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // An answer remembered by the previous case would otherwise be returned here without a
        // dialog, and `shown` would be 0.
        m_settings->DeleteAll();
        MessageDialogOptions options;
        options.yesOnly = c.yesOnly;
        int shown = 0;
        EXPECT_EQ(Ask(kKey, c.style, &options, TickAndPress(c.tick, c.press), &shown), c.result);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(Stored(kEntryPath), c.stored);

        // Both nullopt and -1 must bring the dialog back. For example, a stored wxOK gives
        // remembered = true, so Shows must be false and the hidden result wxOK; a stored -1 gives
        // false, so Shows must be true.
        const bool remembered = c.stored && *c.stored != -1;
        int32_t hiddenResult = 0;
        EXPECT_EQ(Shows(kKey, c.style, &hiddenResult), !remembered);
        if (remembered) {
            EXPECT_EQ(hiddenResult, c.result);
        }
    }
}

TEST_F(MessageBoxTest, TheFirstShowingHasTheWarningTheMessageAndAnUntickedBox)
{
    const int32_t result = Ask(kKey, wxOK | wxICON_WARNING, nullptr, [](wxPMessageDialog& dialog) {
        auto* text = dynamic_cast<wxStaticText*>(dialog.FindWindow("staticText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetLabel(), kMessage);
        EXPECT_EQ(dialog.GetTitle(), kCaption);
        EXPECT_EQ(dialog.GetName(), "dialog");
        ASSERT_NE(CheckBoxOf(dialog), nullptr);
        EXPECT_FALSE(CheckBoxOf(dialog)->GetValue());
        // The label is compared exactly, including the space at its end.
        EXPECT_EQ(CheckBoxOf(dialog)->GetLabel(), "Don't show this message again ");
        EXPECT_TRUE(RadioButtonsOf(dialog).empty());
        Press(dialog, wxID_OK);
    });
    EXPECT_EQ(result, wxOK);
}

TEST_F(MessageBoxTest, StoredAnswersAreReturnedWithoutShowing)
{
    // Two numbers each stand for Yes (2 and 32) and No (8 and 64), and both must come back as
    // today's wxYES and wxNO. 4294967300 is 2^32 + 4: cut down to 32 bits it would be 4 and pass
    // for a stored OK, so the dialog has to show instead.
    const struct {
        const char* name;
        const char* stored;
        bool shows;
        int32_t result;  // when it does not show
    } kCases[] = {
        {"Yes", "2", false, wxYES},
        {"Yes of older builds", "32", false, wxYES},
        {"No", "8", false, wxNO},
        {"No of older builds", "64", false, wxNO},
        {"OK", "4", false, wxOK},
        {"any other value", "7", false, 7},
        {"asked again", "-1", true, 0},
        {"nothing", "0", true, 0},
        {"not a number", "often", true, 0},
        {"beyond a 32-bit result", "4294967300", true, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        m_settings->DeleteAll();
        // Written as text so that entries which are no number can go through the same loop as the
        // valid ones.
        m_settings->Write(kEntryPath, wxString(c.stored));
        int32_t result = 0;
        EXPECT_EQ(Shows(kKey, wxYES_NO | wxOK, &result), c.shows);
        if (!c.shows) {
            EXPECT_EQ(result, c.result);
        }
        // Compares the raw text, so even an old "32" must stay "32" and not be rewritten as "2".
        EXPECT_EQ(m_settings->Read(kEntryPath, wxString()), c.stored) << "a stored answer is only ever read";
    }
}

TEST_F(MessageBoxTest, AskingAgainShowsTheBoxUntickedWhateverTheOptionsSay)
{
    m_settings->Write(kEntryPath, -1L);
    MessageDialogOptions options;
    options.choices = {"Fit", "Fill", "Actual pixels"};
    // On its own a selected choice ticks the box when the dialog opens; here the stored -1 has to
    // win over it.
    options.selectedChoice = 1;
    const int32_t result = Ask(kKey, wxOK, &options, [](wxPMessageDialog& dialog) {
        ASSERT_NE(CheckBoxOf(dialog), nullptr);
        EXPECT_FALSE(CheckBoxOf(dialog)->GetValue());
        for (wxRadioButton* radio : RadioButtonsOf(dialog))
            EXPECT_FALSE(radio->IsEnabled());
        Press(dialog, wxID_OK);
    });
    EXPECT_EQ(result, wxOK);
    // OK with the box unticked reports "no choice", replacing the 1 passed in. Only a Cancel would
    // have left it.
    EXPECT_EQ(options.selectedChoice, -1);
    EXPECT_EQ(Stored(kEntryPath), -1L);
}

TEST_F(MessageBoxTest, ChoicesSitUnderTheCheckBoxAndFollowIt)
{
    // A single choice is nothing to choose between, so it gets no radio button. With eight choices
    // only "Choice 0" to "Choice 5" appear.
    const struct {
        const char* name;
        int choiceCount;
        int32_t selected;
        size_t radioCount;
        bool ticked;
    } kCases[] = {
        {"one choice shows no radio buttons", 1, -1, 0, false},
        {"eight choices show the first six", 8, -1, 6, false},
        {"a selected choice ticks the box", 3, 2, 3, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        m_settings->DeleteAll();
        MessageDialogOptions options;
        for (int i = 0; i < c.choiceCount; ++i)
            options.choices.push_back(wxString::Format("Choice %d", i));
        options.selectedChoice = c.selected;
        Ask(kKey, wxOK | wxCANCEL, &options, [&](wxPMessageDialog& dialog) {
            ASSERT_NE(CheckBoxOf(dialog), nullptr);
            EXPECT_EQ(CheckBoxOf(dialog)->GetValue(), c.ticked);
            const std::vector<wxRadioButton*> radios = RadioButtonsOf(dialog);
            ASSERT_EQ(radios.size(), c.radioCount);
            for (size_t i = 0; i < radios.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(radios[i]->GetLabel(), options.choices[i]);
                EXPECT_EQ(radios[i]->GetName(), "radioButton");
                EXPECT_EQ(radios[i]->IsEnabled(), c.ticked);
                // Which button is on is checked only if the options selected one. With choice 2 of
                // three, buttons 0 and 1 must be off and button 2 on.
                if (c.selected >= 0) {
                    EXPECT_EQ(radios[i]->GetValue(), int32_t(i) == c.selected);
                }
            }
            // The dialog's choice depends on the box too: while it is unticked the answer is -1,
            // whatever the radio buttons hold.
            EXPECT_EQ(dialog.GetChoice(), c.ticked ? c.selected : -1);

            // The radio buttons can be used exactly while the box is ticked.
            Tick(dialog, !c.ticked);
            for (wxRadioButton* radio : radios)
                EXPECT_EQ(radio->IsEnabled(), !c.ticked);
            // The second change returns to the opening state, so each case covers both ticking and
            // unticking, whichever it started with.
            Tick(dialog, c.ticked);
            for (wxRadioButton* radio : radios)
                EXPECT_EQ(radio->IsEnabled(), c.ticked);
            Press(dialog, wxID_CANCEL);
        });
        EXPECT_EQ(options.selectedChoice, c.selected) << "a Cancel leaves the options alone";
    }
}

TEST_F(MessageBoxTest, TheChosenRadioButtonComesBackWithTheAnswer)
{
    MessageDialogOptions options;
    options.choices = {"Fit", "Fill", "Actual pixels"};
    const int32_t result = Ask(kKey, wxOK, &options, [](wxPMessageDialog& dialog) {
        Tick(dialog, true);
        const std::vector<wxRadioButton*> radios = RadioButtonsOf(dialog);
        ASSERT_EQ(radios.size(), 3u);
        // SetValue changes the button without sending an event, so the event a user's click would
        // cause is sent separately.
        radios[1]->SetValue(true);
        testsupport::SendCommandEvent(radios[1], wxEVT_RADIOBUTTON, 1);
        Press(dialog, wxID_OK);
    });
    EXPECT_EQ(result, wxOK);
    EXPECT_EQ(options.selectedChoice, 1);
    // The entry holds the answer, not the choice: the index 1 travels back only through the
    // options.
    EXPECT_EQ(Stored(kEntryPath), wxOK);
}

TEST_F(MessageBoxTest, WithTheYesOnlyFlagTickingTakesNoAway)
{
    MessageDialogOptions options;
    options.yesOnly = true;
    const int32_t result = Ask(kKey, wxYES_NO | wxICON_QUESTION, &options, [](wxPMessageDialog& dialog) {
        wxWindow* no = dialog.FindWindow(wxID_NO);
        ASSERT_NE(no, nullptr);
        EXPECT_TRUE(no->IsEnabled());
        Tick(dialog, true);
        EXPECT_FALSE(no->IsEnabled());
        Tick(dialog, false);
        EXPECT_TRUE(no->IsEnabled());
        // Ticked once more because the answer is stored only with the box ticked; the step before
        // left it unticked.
        Tick(dialog, true);
        Press(dialog, wxID_YES);
    });
    EXPECT_EQ(result, wxYES);
    EXPECT_EQ(Stored(kEntryPath), wxYES);
}

TEST_F(MessageBoxTest, WithoutAKeyTheStandardDialogAnswersAndNothingIsStored)
{
    // Only Yes, No and OK have results of their own. Other identifiers, such as Apply and Help,
    // must come back as wxCANCEL.
    const struct {
        int id;  // what the standard dialog ends with
        int32_t result;
    } kCases[] = {
        {wxID_YES, wxYES}, {wxID_NO, wxNO},         {wxID_OK, wxOK},
        {wxID_CANCEL, wxCANCEL}, {wxID_APPLY, wxCANCEL}, {wxID_HELP, wxCANCEL},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.id);
        bool standard = false;
        // The native dialog cannot be clicked from here: the script answers it before it shows.
        ModalDialogScript script([&](wxDialog* dialog) {
            standard = dynamic_cast<wxPMessageDialog*>(dialog) == nullptr;
            return c.id;
        });
        EXPECT_EQ(wxPMessageBox("", kMessage, kCaption, wxYES_NO | wxCANCEL, frame(), m_settings.get(), nullptr),
                  c.result);
        EXPECT_EQ(script.entered(), 1);
        EXPECT_TRUE(standard);
    }
    // Both counts include subgroups, so even an empty group left behind by a lookup would fail the
    // test.
    EXPECT_EQ(m_settings->GetNumberOfEntries(true), 0u);
    EXPECT_EQ(m_settings->GetNumberOfGroups(true), 0u);
}

TEST_F(MessageBoxTest, TheKeyNamesTheGroupAndTheSettingsPathComesBack)
{
    // A slash inside a key makes nested groups below /HiddenDialogs, while a leading slash makes
    // the key an absolute path outside it.
    const struct {
        const char* key;
        const char* entryPath;
    } kCases[] = {
        {"PreviewZoomWarning", "/HiddenDialogs/PreviewZoomWarning"},
        {"A/B", "/HiddenDialogs/A/B"},
        {"/Elsewhere/Note", "/Elsewhere/Note"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.key);
        m_settings->DeleteAll();
        // A path other than the root, so that a call which went back to the root instead of the
        // caller's path would be noticed.
        m_settings->SetPath("/Caller/Group");
        EXPECT_EQ(Ask(c.key, wxOK, nullptr, TickAndPress(true, wxID_OK)), wxOK);
        EXPECT_EQ(m_settings->GetPath(), "/Caller/Group") << "after showing";
        EXPECT_EQ(Stored(c.entryPath), wxOK);
        EXPECT_FALSE(Shows(c.key, wxOK));
        EXPECT_EQ(m_settings->GetPath(), "/Caller/Group") << "after answering from the settings";
    }
}

TEST_F(MessageBoxTest, AnyCombinationOfIconFlagsShowsTheInformationIcon)
{
    const struct {
        const char* name;
        long style;
        wxArtID art;
    } kCases[] = {
        {"warning", wxICON_WARNING, wxART_WARNING},
        {"error", wxICON_ERROR, wxART_ERROR},
        {"question", wxICON_QUESTION, wxART_QUESTION},
        {"information", wxICON_INFORMATION, wxART_INFORMATION},
        {"warning and question", wxICON_WARNING | wxICON_QUESTION, wxART_INFORMATION},
        {"no icon flag", 0, wxART_INFORMATION},
        {"no icon", wxICON_NONE, wxART_INFORMATION},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MessageBoxArtId(c.style), c.art);
        wxImage shown;
        // The controls already exist when the script is asked, so the bitmap can be copied before
        // the dialog is ended unseen. If there were no bitmap, `shown` would stay invalid and the
        // comparison below would fail.
        ModalDialogScript script([&](wxDialog* dialog) {
            if (auto* bitmap = dynamic_cast<wxStaticBitmap*>(dialog->FindWindow("staticBitmap")))
                shown = bitmap->GetBitmap().ConvertToImage();
            return int(wxID_CANCEL);
        });
        wxPMessageBox(kKey, kMessage, kCaption, wxOK | c.style, frame(), m_settings.get(), nullptr);
        EXPECT_TRUE(SamePixels(shown, wxArtProvider::GetBitmap(c.art, wxART_OTHER).ConvertToImage()));
    }
    // Otherwise the comparison above could not tell the icons apart.
    EXPECT_FALSE(SamePixels(wxArtProvider::GetBitmap(wxART_WARNING, wxART_OTHER).ConvertToImage(),
                            wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_OTHER).ConvertToImage()));
}

TEST_F(MessageBoxTest, WithoutASettingsObjectTheToolkitsDefaultOneRemembers)
{
    // Get() creates the default object on demand and the toolkit keeps owning it, so the test does
    // not delete it.
    wxConfigBase* defaults = wxConfigBase::Get();
    ASSERT_NE(defaults, nullptr);
    defaults->SetPath("/Caller");
    EXPECT_EQ(::Ask(kKey, wxOK, frame(), nullptr, nullptr, TickAndPress(true, wxID_OK)), wxOK);
    EXPECT_EQ(wxConfigBase::Get(), defaults);
    EXPECT_EQ(defaults->GetPath(), "/Caller");
    EXPECT_EQ(defaults->ReadLong(kEntryPath, 0), wxOK);
    EXPECT_FALSE(m_settings->HasEntry(kEntryPath));

    int shown = 0;
    // With no user action a dialog that appeared would return wxCANCEL, so wxOK here can only be
    // the answer stored by the first call.
    EXPECT_EQ(::Ask(kKey, wxOK, frame(), nullptr, nullptr, UserAction(), &shown), wxOK);
    EXPECT_EQ(shown, 0);
}

TEST(ConfigPathScope, PutsBackThePathFoundAtTheFirstActivation)
{
    testsupport::TempDir dir;
    const std::unique_ptr<wxFileConfig> settings = MakeSettings(dir);
    settings->SetPath("/First");
    {
        ConfigPathScope scope("Folder/Entry", "HiddenDialogs", settings.get());
        EXPECT_EQ(scope.entryName(), "Entry");
        EXPECT_EQ(settings->GetPath(), "/HiddenDialogs/Folder");
        // Moves the path while the scope is alive. Activating again must return to the scope's
        // group without taking "/Moved" as the path to restore; the end of the scope goes back to
        // "/First".
        settings->SetPath("/Moved");
        EXPECT_TRUE(scope.Activate());
        EXPECT_EQ(settings->GetPath(), "/HiddenDialogs/Folder");
    }
    EXPECT_EQ(settings->GetPath(), "/First");
}

// For review: the box with a warning, its check box ticked and three choices.
TEST(Screens, MessageBoxWithChoices)
{
    testsupport::TempDir dir;
    const std::unique_ptr<wxFileConfig> settings = MakeSettings(dir);
    MessageDialogOptions options;
    options.choices = {"Fit the window", "Fill the window", "Show actual pixels"};
    // Selecting a choice is also what ticks the check box for the picture.
    options.selectedChoice = 0;
    const int32_t result = Ask(kKey, wxOK | wxCANCEL | wxICON_WARNING, nullptr, settings.get(), &options,
                               [](wxPMessageDialog& dialog) {
                                   // A non-fatal check, so the dialog is still closed by the next
                                   // step when saving the picture fails.
                                   EXPECT_TRUE(testsupport::SaveScreenshot(&dialog, "message_box"));
                                   Press(dialog, wxID_CANCEL);
                               });
    EXPECT_EQ(result, wxCANCEL);
}

}  // namespace
