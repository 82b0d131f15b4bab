// The update check as the user sees it: the start-up question with its embedded reminder setting,
// the update dialog's details, one whole check against a local HTTP server per outcome (messages
// taken from the toolkit's log, the browser a recording xdg-open), and the preferences page.
#include "update/update_test_helpers.h"

#include "appframe/settings_store.h"
#include "support/condition_wait.h"
#include "support/local_http_server.h"
#include "support/recording_program.h"
#include "support/window_test.h"
#include "update/check_for_updates_dialog.h"
#include "update/update_dialogs.h"
#include "update/update_prefs_panel.h"
#include "update/update_reminders.h"
#include "update/update_settings.h"
#include "ui/preferences_dialog.h"

#include <wx/busyinfo.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::LocalHttpServer;
using testsupport::ModalDialogScript;
using testsupport::RecordingProgram;
using testsupport::RunWhenShown;
using updatetest::CapturedLog;
using updatetest::ExpectDialog;
using updatetest::ExpectMessageBox;
using updatetest::kDaySeconds;
using updatetest::RefuseUnexpectedDialogs;
using updatetest::SeenMessageBox;
using updatetest::UpdateWorld;

using UpdateDialogTest = testsupport::WindowTest;

// Drives the update dialogs, a complete check and the settings page as a user would, and compares
// messages, stored settings and opened addresses. An UpdateWorld supplies the settings and the
// clock that the expected check times are read from, so it is made before anything is written. The
// local RunCheck stores the server's address as a setting, runs the real check and returns what
// was logged together with the last check time. Code that answers a dialog is set up before the
// call that opens it, because a modal call does not return until it is answered.
template <class T>
T* Find(wxWindow* parent)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* found = dynamic_cast<T*>(child))
            return found;
        if (T* inner = Find<T>(child))
            return inner;
    }
    return nullptr;
}

// Sends the char hook event, through which wxWidgets dialogs handle Escape, straight to the
// dialog, so the test does not depend on keyboard focus.
void PressEscape(wxDialog* dialog)
{
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(dialog);
    dialog->ProcessWindowEvent(key);
}

TEST_F(UpdateDialogTest, TheQuestionSavesItsPageFirstWhicheverWayItEnds)
{
    // Each case changes the embedded page and then ends the dialog another way. The stored number
    // of days must be the edited one in all of them, with 0 standing for a reminder switched off.
    struct Case {
        const char* what;
        std::function<void(qmUpdatePrefsPanel*)> edit;
        std::function<void(wxDialog*)> end;
        int expected;
        int storedDays;
    } const cases[] = {
        {"Yes after choosing 14 days",
         [](qmUpdatePrefsPanel* page) { page->GetIntervalControl()->SetValue(14); },
         [](wxDialog* dialog) { testsupport::SendButtonClick(dynamic_cast<wxButton*>(dialog->FindWindow(wxID_YES))); },
         kAccepted, 14},
        {"No after switching the reminder off",
         [](qmUpdatePrefsPanel* page) { testsupport::SendCheckBox(page->GetReminderCheckBox(), false); },
         [](wxDialog* dialog) { testsupport::SendButtonClick(dynamic_cast<wxButton*>(dialog->FindWindow(wxID_NO))); },
         kDeclined, 0},
        {"Escape answers No and still saves",
         [](qmUpdatePrefsPanel* page) { page->GetIntervalControl()->SetValue(7); }, PressEscape, kDeclined, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world per case keeps the days saved by one case from being the starting point of
        // the next.
        UpdateWorld world;
        // An ASSERT inside the callback leaves only the callback, not the test. This flag is set
        // after those assertions, so it shows that the callback ran that far.
        bool checked = false;
        ModalDialogScript script([&](wxDialog* dialog) {
            // The dialog pointer is copied because it is a parameter of the outer lambda, which
            // may have returned when this callback runs. The other captures refer to variables of
            // the test.
            RunWhenShown(dialog, [&, dialog] {
                auto* ask = dynamic_cast<qmAskUpdateDialog*>(dialog);
                ASSERT_NE(ask, nullptr);
                EXPECT_EQ(ask->GetTitle(), wxTheApp->GetAppName());
                EXPECT_NE(ask->FindWindow(wxID_YES), nullptr);
                EXPECT_NE(ask->FindWindow(wxID_NO), nullptr);
                qmUpdatePrefsPanel* page = ask->GetPrefsPanel();
                ASSERT_NE(page, nullptr);
                // "button" is the default name wxWidgets gives a wxButton, so this finds any
                // button on the page that was not named otherwise.
                EXPECT_EQ(wxWindow::FindWindowByName("button", page), nullptr) << "no Check Now when embedded";
                EXPECT_TRUE(page->GetReminderCheckBox()->GetValue());
                EXPECT_EQ(page->GetIntervalControl()->GetValue(), 30);
                // The edit comes after the checks of the initial state and before the dialog ends,
                // since ending it is what saves the page.
                c.edit(page);
                checked = true;
                c.end(dialog);
            });
            return static_cast<int>(wxID_NONE);
        });
        // The argument is 30 days in milliseconds.
        EXPECT_EQ(AskCheckForUpdates(30 * kDaySeconds * 1000), c.expected);
        EXPECT_TRUE(checked);
        // -1 is none of the expected values, so a read that leaves the variable alone cannot pass
        // as a stored 0.
        int stored = -1;
        EXPECT_TRUE(ReadAppInt("CheckForUpdateReminderFreq", stored));
        EXPECT_EQ(stored, c.storedDays);
        // The settings store and the value kept in memory are checked separately; saving has to
        // update both.
        EXPECT_EQ(GetCheckForUpdateReminderFreq(), c.storedDays) << "the kept value follows";
    }
}

TEST_F(UpdateDialogTest, DetailsToggleWithTheArrowsMoving)
{
    // Made with new because it is shown without a modal loop and given back through Destroy, which
    // lets wxWidgets delete it once its events are done.
    qmUpdateDialog* dialog = new qmUpdateDialog("An update has been found.", "one<br>two<br>three");
    ASSERT_TRUE(testsupport::ShowAndWait(dialog));
    wxButton* details = dialog->GetDetailsButton();
    wxTextCtrl* text = dialog->GetDetailsText();
    EXPECT_FALSE(text->IsShown());
    EXPECT_EQ(details->GetLabel(), "Details >>");
    // Each <br> of the notice becomes a line break in the plain text box.
    EXPECT_EQ(text->GetValue(), "one\ntwo\nthree");
    // The size with details hidden is the reference for both the growth and the return.
    const wxSize hidden = dialog->GetSize();

    testsupport::SendButtonClick(details);
    // Showing the text resizes the window, so pending events are handled before sizes are read.
    testsupport::PumpPending();
    EXPECT_TRUE(text->IsShown());
    EXPECT_EQ(details->GetLabel(), "<< Details");
    EXPECT_EQ(text->GetNumberOfLines(), 3);
    EXPECT_GT(dialog->GetSize().y, hidden.y);
    // The box must be at least 82 average characters wide, measured in its own font.
    EXPECT_GE(text->GetSize().x, 82 * text->GetCharWidth());

    testsupport::SendButtonClick(details);
    testsupport::PumpPending();
    EXPECT_FALSE(text->IsShown());
    EXPECT_EQ(details->GetLabel(), "Details >>");
    // Hiding has to give back exactly the first height, or the dialog would grow with each round
    // of toggling.
    EXPECT_EQ(dialog->GetSize().y, hidden.y);
    dialog->Destroy();
}

// The reminder and the details box place Yes and No alike: apart from each other, in the same order.
TEST_F(UpdateDialogTest, YesAndNoStandApartInTheSameOrderInBothBoxes)
{
    std::vector<wxDialog*> dialogs = {new qmAskUpdateDialog(nullptr),
                                      new qmUpdateDialog("An update has been found.", "one")};
    std::vector<bool> yesFirst;
    for (wxDialog* dialog : dialogs) {
        ASSERT_TRUE(testsupport::ShowAndWait(dialog));
        testsupport::PumpPending();
        // Screen coordinates make the two rectangles comparable even if the buttons have different
        // parents.
        const wxRect yes = dialog->FindWindow(wxID_YES)->GetScreenRect();
        const wxRect no = dialog->FindWindow(wxID_NO)->GetScreenRect();
        EXPECT_EQ(yes.y, no.y);
        const wxRect& left = yes.x < no.x ? yes : no;
        const wxRect& right = yes.x < no.x ? no : yes;
        // GetRight is the last pixel inside the button. A left button at x 10 with width 80 ends
        // at 89, so the other must start at 93 or later.
        EXPECT_GE(right.GetLeft() - left.GetRight(), 4) << "the buttons touch";
        yesFirst.push_back(yes.x < no.x);
        dialog->Destroy();
    }
    // Which button comes first is left open; the test only requires both boxes to agree.
    EXPECT_EQ(yesFirst[0], yesFirst[1]);
    // Lets the destruction requested in the loop finish before the test ends.
    testsupport::PumpPending();
}

TEST_F(UpdateDialogTest, TheUpdateDialogEndsWithYesOrNo)
{
    // The result must be wxID_YES or wxID_NO in each case; Escape counts as No instead of giving a
    // cancel code.
    struct Case {
        const char* what;
        std::function<void(qmUpdateDialog*)> end;
        int expected;
    } const cases[] = {
        {"Yes", [](qmUpdateDialog* d) { testsupport::SendButtonClick(dynamic_cast<wxButton*>(d->FindWindow(wxID_YES))); },
         wxID_YES},
        {"No", [](qmUpdateDialog* d) { testsupport::SendButtonClick(dynamic_cast<wxButton*>(d->FindWindow(wxID_NO))); },
         wxID_NO},
        {"Escape", [](qmUpdateDialog* d) { PressEscape(d); }, wxID_NO},
        {"Details first, then Yes",
         [](qmUpdateDialog* d) {
             testsupport::SendButtonClick(d->GetDetailsButton());
             // Checked between the two clicks, as the final result alone would not show whether
             // Details had already ended the loop.
             EXPECT_TRUE(d->IsModal()) << "Details does not end the dialog";
             testsupport::SendButtonClick(dynamic_cast<wxButton*>(d->FindWindow(wxID_YES)));
         },
         wxID_YES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qmUpdateDialog dialog("An update has been found.", "a<br>b");
        // Registered before ShowModal, which blocks until this callback ends the dialog.
        RunWhenShown(&dialog, [&] { c.end(&dialog); });
        EXPECT_EQ(dialog.ShowModal(), c.expected);
    }
}

// One check through DoCheckForUpdatesDialog against a local server answering `body`.
struct CheckOutcome {
    // What the check reported, as pairs of log level and text, in order.
    std::vector<CapturedLog::Record> log;
    // Stays 0 when the check did not write a time.
    int64_t lastCheck = 0;
};

CheckOutcome RunCheck(const LocalHttpServer& server)
{
    // The check reads its server address from the settings, so this must come before the call.
    WriteAppString(kUpdateCheckAddressKey, server.Address());
    // Capturing has to start before the check, whose messages would otherwise go to the normal log
    // target. The records are copied into the result before the capture ends.
    CapturedLog log;
    DoCheckForUpdatesDialog("Magnora Pro 7", "7.1.0", "", "");
    return {log.records(), GetLastCheckForUpdate()};
}

// The level is part of the comparison: a failed check is an error, while finding no update is a
// plain message.
const CapturedLog::Record kNoConnection{wxLOG_Error, "Unable to connect to the server."};
const CapturedLog::Record kNoUpdates{wxLOG_Message, "There are no updates."};

TEST_F(UpdateDialogTest, EachOutcomeIsReportedAndTheLastCheckWrittenUnlessTheReplyWasShort)
{
    // A two-character reply is reported just like a missing one but leaves the last check time
    // unwritten. The 70000-byte body lies over the 65536-byte limit and is treated as no reply,
    // which does write the time.
    struct Case {
        const char* what;
        LocalHttpServer::Mode mode;
        std::string body;
        std::vector<CapturedLog::Record> log;
        bool lastCheckWritten;
    } const cases[] = {
        {"no reply", LocalHttpServer::Mode::kBody, "", {kNoConnection}, true},
        {"the server hangs up", LocalHttpServer::Mode::kNothing, "", {kNoConnection}, true},
        {"a short reply", LocalHttpServer::Mode::kBody, "OK", {kNoConnection}, false},
        {"no new version", LocalHttpServer::Mode::kBody, "latestversion=7.1.0\n", {kNoUpdates}, true},
        {"a reply too long to use", LocalHttpServer::Mode::kBody, std::string(70000, 'x'), {kNoConnection}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world starts without a last check, so the 0 expected for the short reply can't be
        // hidden by an earlier case.
        UpdateWorld world;
        LocalHttpServer server(c.mode, c.body);
        ASSERT_TRUE(server.ok());
        RefuseUnexpectedDialogs net;
        const CheckOutcome outcome = RunCheck(server);
        EXPECT_EQ(outcome.log, c.log);
        // The time is compared with the world's clock, which makes an exact match possible.
        EXPECT_EQ(outcome.lastCheck, c.lastCheckWritten ? world.now() : 0);
        EXPECT_EQ(server.RequestLines().size(), 1u);
    }
}

TEST_F(UpdateDialogTest, AFoundUpdateOpensThePageOnlyWithConsent)
{
    // This recorder outlives the blocks below, so its calls add up: none after No, one after the
    // first Yes, two after the update dialog.
    RecordingProgram opener("xdg-open");
    UpdateWorld world;
    {
        SCOPED_TRACE("no info: the question box, answered No");
        LocalHttpServer server(LocalHttpServer::Mode::kBody, "latestversion=7.2.0\npage=https://dl.invalid/get\n");
        ASSERT_TRUE(server.ok());
        RefuseUnexpectedDialogs net;
        SeenMessageBox seen;
        CheckOutcome outcome;
        // The assignment sits inside the macro because the check has to run while the expected
        // dialog is hooked. The macro also fails the test if that dialog never appears.
        wxTEST_DIALOG(outcome = RunCheck(server), ExpectMessageBox(wxID_NO, seen));
        EXPECT_EQ(seen.message, "An update has been found.\n\nDo you want to go to the download page?");
        // The mask keeps only the Yes/No and icon bits, so other style flags may change freely.
        EXPECT_EQ(seen.style & (wxYES_NO | wxICON_MASK), wxYES_NO | wxICON_QUESTION);
        // A found update is told by the dialog alone and leaves nothing in the log.
        EXPECT_TRUE(outcome.log.empty());
        EXPECT_EQ(outcome.lastCheck, world.now());
        // A call that must not happen can't be waited for, so the record is watched for a while
        // and has to stay empty.
        EXPECT_TRUE(testsupport::StaysFalse([&] { return !opener.Calls().empty(); }, 300));
    }
    {
        SCOPED_TRACE("no info: the question box, answered Yes");
        LocalHttpServer server(LocalHttpServer::Mode::kBody, "latestversion=7.2.0\npage=https://dl.invalid/get\n");
        ASSERT_TRUE(server.ok());
        RefuseUnexpectedDialogs net;
        SeenMessageBox seen;
        wxTEST_DIALOG(RunCheck(server), ExpectMessageBox(wxID_YES, seen));
        ASSERT_TRUE(opener.WaitForCalls(1));
        // The address must arrive as exactly one argument.
        EXPECT_EQ(opener.Calls().back(), std::vector<std::string>{"https://dl.invalid/get"});
    }
    {
        SCOPED_TRACE("three info lines: the update dialog, its details hidden, answered Yes");
        LocalHttpServer server(LocalHttpServer::Mode::kBody,
                               "latestversion=7.2.0\npage=http://dl.invalid/p\ninfo=a\ninfo=b\ninfo=c\n");
        ASSERT_TRUE(server.ok());
        RefuseUnexpectedDialogs net;
        // With info lines in the reply the check uses the dialog with details instead of the
        // message box, and the macro expects that type.
        wxTEST_DIALOG(RunCheck(server), ExpectDialog<qmUpdateDialog>(wxID_YES, [](qmUpdateDialog* dialog) {
                          EXPECT_FALSE(dialog->GetDetailsText()->IsShown());
                          // The three info lines are joined with a line break after each, the last
                          // one included.
                          EXPECT_EQ(dialog->GetDetailsText()->GetValue(), "a\nb\nc\n");
                      }));
        ASSERT_TRUE(opener.WaitForCalls(2));
        EXPECT_EQ(opener.Calls().back(), std::vector<std::string>{"http://dl.invalid/p"});
    }
}

TEST_F(UpdateDialogTest, OnlyAWebAddressIsOpenedAnythingElseOpensTheDefaultPage)
{
    // Only http and https addresses with something after the scheme are opened. The scheme matches
    // in any case and the text is passed on unchanged except for encoding, such as %20 for a
    // blank. Anything else, including a text the opener would take as an option, is replaced by
    // the default page.
    struct Case {
        const char* what;
        std::string page;
        std::string opened;  // empty: the default download page
    } const cases[] = {
        {"https", "https://dl.invalid/a b", "https://dl.invalid/a%20b"},
        {"the scheme in capitals", "HTTP://DL.invalid/", "HTTP://DL.invalid/"},
        {"a file: address", "file:///etc/passwd", ""},
        {"a bare path", "/usr/bin/xterm", ""},
        {"an option for the opener", "--help", ""},
        {"another scheme", "ftp://dl.invalid/x", ""},
        {"a scheme and nothing after it", "https://", ""},
        {"no page", "", ""},
    };
    // Each page is tried with a default page in the settings and without one, to cover both
    // fallbacks.
    for (const bool configured : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (configured ? ", default page configured" : ", built-in default"));
            // Made anew for each case, so the first recorded call belongs to this case.
            RecordingProgram opener("xdg-open");
            UpdateWorld world;
            if (configured)
                WriteAppString(kUpdateDownloadPageKey, "https://default.invalid/dl");
            LocalHttpServer server(LocalHttpServer::Mode::kBody, "latestversion=7.2.0\npage=" + c.page + "\n");
            ASSERT_TRUE(server.ok());
            RefuseUnexpectedDialogs net;
            SeenMessageBox seen;
            wxTEST_DIALOG(RunCheck(server), ExpectMessageBox(wxID_YES, seen));
            ASSERT_TRUE(opener.WaitForCalls(1));
            const std::string fallback = configured ? "https://default.invalid/dl" : kDefaultUpdateDownloadPage;
            // Comparing the whole argument list also proves that no further argument was passed
            // along.
            EXPECT_EQ(opener.Calls().at(0), std::vector<std::string>{c.opened.empty() ? fallback : c.opened});
        }
    }
}

TEST_F(UpdateDialogTest, ANewUpgradeNoticeIsStored)
{
    UpdateWorld world;
    // A different notice is stored first, so the check below shows a replacement and not just a
    // first write.
    SetUpgradeInfo("b2xk");
    LocalHttpServer server(LocalHttpServer::Mode::kBody, "latestversion=7.1.0\nupgrade=XkhlbGxv\n");
    ASSERT_TRUE(server.ok());
    RefuseUnexpectedDialogs net;
    // The notice is taken over although the reply offers no new version; the two are independent.
    EXPECT_EQ(RunCheck(server).log, std::vector<CapturedLog::Record>{kNoUpdates});
    EXPECT_EQ(GetUpgradeInfo(), "XkhlbGxv");

    // Runs in the same world, so the notice stored above is still there and would be lost if a
    // missing field were written as empty.
    LocalHttpServer silent(LocalHttpServer::Mode::kBody, "latestversion=7.1.0\n");
    ASSERT_TRUE(silent.ok());
    RunCheck(silent);
    EXPECT_EQ(GetUpgradeInfo(), "XkhlbGxv") << "a reply without a notice leaves the stored one";
}

// The text is cut at the first %d and blanks around both parts are trimmed, so "a %d b %d" gives
// "a" and "b %d". Without a number the whole text becomes the label and the part after it stays
// empty.
TEST(ReminderText, SplitAtTheNumber)
{
    struct Case {
        const char* text;
        const char* label;
        const char* after;
    } const cases[] = {
        {"Remind me at startup every %d days", "Remind me at startup every", "days"},
        {"%d Tage", "", "Tage"},
        {"  Alle %d  ", "Alle", ""},
        {"No number here", "No number here", ""},
        {"a %d b %d", "a", "b %d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        wxString label;
        wxString after;
        SplitReminderText(c.text, label, after);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(after, c.after);
    }
}

TEST_F(UpdateDialogTest, ThePageShowsAStoredZeroUncheckedAndSavesWhatIsChosen)
{
    UpdateWorld world;
    // Stored before the page is made, so that its first display can show it.
    WriteAppInt("CheckForUpdateReminderFreq", 0);
    qmUpdatePrefsPanel* page = qmUpdatePrefsPanel::Create(frame());
    EXPECT_EQ(page->GetReminderCheckBox()->GetLabel(), "Remind me at startup every");
    EXPECT_EQ(page->GetTextAfter()->GetLabel(), "days");
    EXPECT_FALSE(page->GetReminderCheckBox()->GetValue());
    EXPECT_FALSE(page->GetIntervalControl()->IsEnabled());
    EXPECT_FALSE(page->GetTextAfter()->IsEnabled());
    // The field can't hold 0, so "no reminder" is expressed by the check box and stored as 0.
    EXPECT_EQ(page->GetIntervalControl()->GetMin(), 1);
    EXPECT_EQ(page->GetIntervalControl()->GetMax(), 99);

    // Sends the event as well as setting the box, since the enabling of the other controls hangs
    // on the click.
    testsupport::SendCheckBox(page->GetReminderCheckBox(), true);
    EXPECT_TRUE(page->GetIntervalControl()->IsEnabled());
    EXPECT_TRUE(page->GetTextAfter()->IsEnabled());
    page->GetIntervalControl()->SetValue(14);
    page->SaveSettings();
    int stored = -1;
    ReadAppInt("CheckForUpdateReminderFreq", stored);
    EXPECT_EQ(stored, 14);
    EXPECT_EQ(GetCheckForUpdateReminderFreq(), 14);

    testsupport::SendCheckBox(page->GetReminderCheckBox(), false);
    EXPECT_FALSE(page->GetIntervalControl()->IsEnabled());
    // The number field was last set to 14, yet 0 is stored: a cleared box overrides the field.
    page->SaveSettings();
    ReadAppInt("CheckForUpdateReminderFreq", stored);
    EXPECT_EQ(stored, 0);
}

TEST_F(UpdateDialogTest, CheckNowRunsACheck)
{
    UpdateWorld world;
    LocalHttpServer server(LocalHttpServer::Mode::kBody, "latestversion=7.1.0\n");
    ASSERT_TRUE(server.ok());
    WriteAppString(kUpdateCheckAddressKey, server.Address());
    qmUpdatePrefsPanel* page = qmUpdatePrefsPanel::Create(frame());
    // Found by the default button name, the same lookup that must find nothing when the page is
    // embedded in the start-up question.
    auto* checkNow = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("button", page));
    ASSERT_NE(checkNow, nullptr);
    EXPECT_EQ(checkNow->GetLabel(), "Check Now");
    RefuseUnexpectedDialogs net;
    CapturedLog log;
    testsupport::SendButtonClick(checkNow);
    // The click handler runs the whole check before it returns, so the records can be read without
    // waiting.
    EXPECT_EQ(log.records(), std::vector<CapturedLog::Record>{kNoUpdates});
    ASSERT_EQ(server.RequestLines().size(), 1u);
    // The version is given only up to "7.1", leaving its last part open. The application name is
    // compared as it stands, so it must contain no blanks, which the query drops.
    const std::string expected = "GET /check.php?product=" + wxTheApp->GetAppName().utf8_string() + "&version=7.1";
    EXPECT_EQ(server.RequestLines()[0].rfind(expected, 0), 0u) << server.RequestLines()[0];
}

// The page is the preferences dialog's fourth once the application hands the dialog its maker; OK
// stores it with the other pages. Without a maker the dialog keeps its three pages.
TEST_F(UpdateDialogTest, ThePageIsThePreferencesFourthAndOkStoresIt)
{
    UpdateWorld world;
    // Starting from 0 makes sure that the 14 found at the end was written by this dialog.
    WriteAppInt("CheckForUpdateReminderFreq", 0);
    {
        mnPrefsDialog dialog(frame());
        EXPECT_EQ(dialog.GetNotebook()->GetPageCount(), 3u);
        EXPECT_EQ(dialog.GetUpdatePage(), nullptr);
    }
    // The maker is kept outside the dialog and read when a dialog is built, so it must be set
    // before the second one is made.
    SetPreferencesUpdatePageMaker([](wxWindow* parent) { return qmUpdatePrefsPanel::Create(parent); });
    {
        mnPrefsDialog dialog(frame());
        ASSERT_EQ(dialog.GetNotebook()->GetPageCount(), 4u);
        EXPECT_EQ(dialog.GetNotebook()->GetPageText(3), "Check for Updates");
        auto* page = dynamic_cast<qmUpdatePrefsPanel*>(dialog.GetNotebook()->GetPage(3));
        ASSERT_NE(page, nullptr);
        // Both sides are cast to the common base so that the same object is compared whatever type
        // the dialog hands out.
        EXPECT_EQ(static_cast<wxWindow*>(dialog.GetUpdatePage()), static_cast<wxWindow*>(page));
        EXPECT_FALSE(page->GetReminderCheckBox()->GetValue());
        testsupport::SendCheckBox(page->GetReminderCheckBox(), true);
        page->GetIntervalControl()->SetValue(14);
        // Stands in for OK: wxWidgets calls this function when a dialog's OK button is pressed.
        EXPECT_TRUE(dialog.TransferDataFromWindow());
    }
    // The maker outlasts the dialog, so it is taken back here; otherwise later tests would meet a
    // fourth page.
    SetPreferencesUpdatePageMaker(nullptr);
    ResetRememberedPreferencesPages();
    int stored = -1;
    ReadAppInt("CheckForUpdateReminderFreq", stored);
    // Read after the dialog is gone, so the value comes from the settings and not from a control.
    EXPECT_EQ(stored, 14);
}

}  // namespace
