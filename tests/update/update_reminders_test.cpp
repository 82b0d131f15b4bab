// The start-up question, the upgrade schedule and the upgrade notices, with a clock of the test's own
// and a fresh settings folder per case; dialogs are answered unshown through wx/testing.h.
#include "update/update_test_helpers.h"

#include "appframe/settings_store.h"
#include "foundation/base64.h"
#include "update/update_dialogs.h"
#include "update/update_reminders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using updatetest::ExpectDialog;
using updatetest::ExpectMessageBox;
using updatetest::kDaySeconds;
using updatetest::RefuseUnexpectedDialogs;
using updatetest::SeenMessageBox;
using updatetest::UpdateWorld;

// Base64 output is plain ASCII, so any bytes, even ones that are not UTF-8, can be put through
// this and stored as text for SetUpgradeInfo. Pointer and size are handed over apart, so the
// length does not depend on a terminator.
wxString Encoded(const std::string& bytes)
{
    return wxString::FromUTF8(Base64Encode(bytes.data(), bytes.size(), true).c_str());
}

TEST(StartupQuestion, AskedOnlyWhenTheIntervalPassedAndNotWithinADay)
{
    struct Case {
        const char* what;
        std::optional<int> intervalDays;         // nullopt: the setting is missing (30)
        // Subtracted from the clock below, so a negative value lies in the future: -5 days becomes
        // a last check five days from now.
        std::optional<int64_t> lastCheckAgo;     // seconds; nullopt: never checked
        std::optional<int64_t> lastAskedAgo;     // seconds; nullopt: never asked
        int answer;                              // what the user answers when asked
        int expected;
    } const cases[] = {
        {"30 days, checked 31 days ago, asked 2 days ago: asked, No", 30, 31 * kDaySeconds, 2 * kDaySeconds,
         wxID_NO, kDeclined},
        {"the same answered Yes", 30, 31 * kDaySeconds, 2 * kDaySeconds, wxID_YES, kAccepted},
        {"the missing setting means 30 days", std::nullopt, 31 * kDaySeconds, std::nullopt, wxID_NO, kDeclined},
        {"never checked: asked", 30, std::nullopt, std::nullopt, wxID_NO, kDeclined},
        {"checked 29 days ago: not yet", 30, 29 * kDaySeconds, std::nullopt, 0, kNotAsked},
        {"exactly the interval: asked", 30, 30 * kDaySeconds, std::nullopt, wxID_NO, kDeclined},
        {"interval 0: never asked", 0, 300 * kDaySeconds, std::nullopt, 0, kNotAsked},
        {"interval 0, never checked: still not asked", 0, std::nullopt, std::nullopt, 0, kNotAsked},
        {"asked 10 seconds ago: not asked again", 30, 300 * kDaySeconds, 10, 0, kNotAsked},
        {"asked a day less a second ago: not asked again", 30, 300 * kDaySeconds, kDaySeconds - 1, 0, kNotAsked},
        {"asked a day ago: asked", 30, 300 * kDaySeconds, kDaySeconds, wxID_NO, kDeclined},
        {"last check in the future (clock set back): asked", 30, -5 * kDaySeconds, std::nullopt, wxID_NO, kDeclined},
        {"last question in the future: asked", 30, 300 * kDaySeconds, -kDaySeconds, wxID_NO, kDeclined},
        {"a stored interval above 99 counts as 99", 250, 100 * kDaySeconds, std::nullopt, wxID_NO, kDeclined},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateWorld world;
        // A missing value is left unwritten, so the fresh folder really lacks the setting and the
        // getter has to supply the 30 days itself.
        if (c.intervalDays)
            WriteAppInt("CheckForUpdateReminderFreq", *c.intervalDays);
        if (c.lastCheckAgo)
            SetLastCheckForUpdate(world.now() - *c.lastCheckAgo);
        if (c.lastAskedAgo)
            SetLastAskedCheckForUpdate(world.now() - *c.lastAskedAgo);
        // Taken before the call, so the silent cases can prove that the stored time did not move,
        // also when no time was ever stored.
        const int64_t askedBefore = GetLastAskedCheckForUpdate();
        // The interval goes through the getter, which caps it at 99: a stored 250 with a check 100
        // days ago is therefore asked, while an uncapped 250 would not be. The widening comes
        // first because 30 days are 2,592,000,000 ms, more than 32 bits signed can hold.
        const int64_t intervalMs = int64_t(GetCheckForUpdateReminderFreq()) * kDaySeconds * 1000;

        RefuseUnexpectedDialogs net;
        int answer = -1;
        if (c.expected == kNotAsked) {
            answer = AskCheckForUpdates(intervalMs);
            EXPECT_EQ(GetLastAskedCheckForUpdate(), askedBefore) << "nothing asked, nothing written";
        } else {
            wxTEST_DIALOG(answer = AskCheckForUpdates(intervalMs), ExpectDialog<qmAskUpdateDialog>(c.answer));
            // Yes and No alike leave the time of asking behind, which is what holds the next
            // question back for a day.
            EXPECT_EQ(GetLastAskedCheckForUpdate(), world.now());
        }
        EXPECT_EQ(answer, c.expected);
    }
    {
        SCOPED_TRACE("a stored interval of 250 reads as 99");
        UpdateWorld world;
        WriteAppInt("CheckForUpdateReminderFreq", 250);
        EXPECT_EQ(GetCheckForUpdateReminderFreq(), 99);
    }
}

TEST(StartupQuestion, DeclinedStaysAwayForADay)
{
    UpdateWorld world;
    WriteAppInt("CheckForUpdateReminderFreq", 30);
    SetLastCheckForUpdate(world.now() - 31 * kDaySeconds);
    SetLastAskedCheckForUpdate(world.now() - 2 * kDaySeconds);
    RefuseUnexpectedDialogs net;
    int answer = -1;
    wxTEST_DIALOG(answer = AskCheckForUpdatesAtStartup() ? 2 : 1, ExpectDialog<qmAskUpdateDialog>(wxID_NO));
    EXPECT_EQ(answer, 1);
    // The declined question stored its own time, so this is 86399 seconds after it, one short of
    // the day.
    world.SetNow(world.now() + kDaySeconds - 1);
    // A start-up that does not ask may go on to the upgrade notice; none is stored in this world,
    // so the net sees no box.
    EXPECT_FALSE(AskCheckForUpdatesAtStartup()) << "no dialog within the day";
    // now() already includes the earlier step, so one more second makes exactly 86400 since the
    // question, and the limit itself asks again.
    world.SetNow(world.now() + 1);
    wxTEST_DIALOG(answer = AskCheckForUpdatesAtStartup() ? 2 : 1, ExpectDialog<qmAskUpdateDialog>(wxID_YES));
    EXPECT_EQ(answer, 2);
}

TEST(UpgradeSchedule, DueWhenPastOrImplausiblyFarAheadAndKeptIn64Bits)
{
    constexpr int64_t k2038 = 2147483648;  // 2038-01-19 03:14:08 UTC, one second past 32 bits
    struct Case {
        const char* what;
        int64_t now;
        // 0 stands for a first use: the loop then writes nothing.
        int64_t stored;
        bool due;
        // Differs from the stored value only at first use; a due or damaged date is reported but
        // not rewritten by IsUpgradeInformationDue.
        int64_t storedAfter;
    } const cases[] = {
        {"first use: the first notice 11 days ahead", updatetest::kSomeDay, 0, false,
         updatetest::kSomeDay + 11 * kDaySeconds},
        {"-1 means due", updatetest::kSomeDay, -1, true, -1},
        {"a second past", updatetest::kSomeDay, updatetest::kSomeDay - 1, true, updatetest::kSomeDay - 1},
        {"now itself is not past", updatetest::kSomeDay, updatetest::kSomeDay, false, updatetest::kSomeDay},
        {"109 days ahead: not due", updatetest::kSomeDay, updatetest::kSomeDay + 109 * kDaySeconds, false,
         updatetest::kSomeDay + 109 * kDaySeconds},
        {"exactly 150 days ahead: not due", updatetest::kSomeDay, updatetest::kSomeDay + 150 * kDaySeconds, false,
         updatetest::kSomeDay + 150 * kDaySeconds},
        {"more than 150 days ahead (clock set back): due", updatetest::kSomeDay,
         updatetest::kSomeDay + 150 * kDaySeconds + 1, true, updatetest::kSomeDay + 150 * kDaySeconds + 1},
        {"first use in 2038: the date past 32 bits is kept", k2038, 0, false, k2038 + 11 * kDaySeconds},
        {"a 2038 date ahead is not due", k2038 - kDaySeconds, k2038 + 10 * kDaySeconds, false,
         k2038 + 10 * kDaySeconds},
        {"a damaged huge value: due, no overflow", updatetest::kSomeDay, INT64_MAX, true, INT64_MAX},
        {"a damaged negative value: due", updatetest::kSomeDay, INT64_MIN, true, INT64_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateWorld world(c.now);
        if (c.stored != 0)
            SetUpgradeData(c.stored);
        // Runs before the stored date is read back, because at first use this call writes it:
        // 1796083200 + 11 * 86400 gives 1797033600 and the answer is not due.
        EXPECT_EQ(IsUpgradeInformationDue(), c.due);
        EXPECT_EQ(GetUpgradeData(), c.storedAfter);
    }
    {
        SCOPED_TRACE("scheduled at first use in 2038, then asked again the next day");
        // The date stored here is 2148434053. Cut to 32 signed bits it would read as a negative
        // number, long past, and the second question would answer due instead of ten days ahead.
        UpdateWorld world(k2038 + 5);
        EXPECT_FALSE(IsUpgradeInformationDue());
        world.SetNow(world.now() + kDaySeconds);
        EXPECT_FALSE(IsUpgradeInformationDue()) << "a date past 32 bits must not turn into 'due'";
    }
}

TEST(UpgradeNotice, TheFirstCharacterChoosesTheBoxAndEachShowingSchedulesTheNext)
{
    const wxString sentence = "Would you like to visit our website for more information or a trial version?";
    struct Case {
        const char* what;
        std::string decoded;
        wxString message;
        long buttons;
        long icon;
    } const cases[] = {
        {"^ informs with OK", "^Hello", "Hello", wxOK, wxICON_INFORMATION},
        {"? asks Yes or No", "?Hello", "Hello", wxYES_NO, wxICON_QUESTION},
        {"anything else asks with the sentence appended", "Hello", "Hello\n\n" + sentence, wxYES_NO, wxICON_QUESTION},
        {"UTF-8 text", "^Gr\xC3\xBC\xC3\x9F" "e", wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F" "e"), wxOK, wxICON_INFORMATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateWorld world;
        SetUpgradeInfo(Encoded(c.decoded));
        RefuseUnexpectedDialogs net;
        SeenMessageBox seen;
        bool shown = false;
        // The answer follows the expected buttons, OK for an OK box and No for a Yes/No box, so
        // the script answers with a button the box has.
        wxTEST_DIALOG(shown = ShowUpgradeInformation(), ExpectMessageBox(c.buttons == wxOK ? wxID_OK : wxID_NO, seen));
        EXPECT_TRUE(shown);
        EXPECT_EQ(seen.message, c.message);
        EXPECT_EQ(seen.caption, wxTheApp->GetAppName() + " Upgrade Information");
        EXPECT_EQ(seen.style & (wxOK | wxYES_NO), c.buttons);
        EXPECT_EQ(seen.style & wxICON_MASK, c.icon);
        // Showing moves the date 109 days on, here to 1805500800, which stays under the 150 days
        // after which a date counts as implausible.
        EXPECT_EQ(GetUpgradeData(), world.now() + 109 * kDaySeconds);
        EXPECT_EQ(GetUpgradeInfo(), Encoded(c.decoded)) << "the notice stays stored";
    }
}

TEST(UpgradeNotice, NothingToShowIsSkippedSilentlyAndKept)
{
    struct Case {
        const char* what;
        wxString stored;
    } const cases[] = {
        {"nothing stored", ""},
        {"an underscore", Encoded("_")},
        {"an underscore after the information mark", Encoded("^_")},
        {"a mark alone", Encoded("?")},
        {"text that is not UTF-8", Encoded("\xFF\xFEHello \xC3")},
        {"not Base64 at all", "!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdateWorld world;
        SetUpgradeInfo(c.stored);
        // A second past counts as due, and it differs from the 109-day date a shown notice would
        // write, so a wrongful reschedule is visible.
        SetUpgradeData(world.now() - 1);
        RefuseUnexpectedDialogs net;
        EXPECT_FALSE(ShowUpgradeInformation());
        EXPECT_EQ(GetUpgradeInfo(), c.stored);
        EXPECT_EQ(GetUpgradeData(), world.now() - 1) << "the schedule is left as it was";
    }
}

TEST(StartupTask, TheNoticeShowsOnlyAtAStartUpThatDidNotAsk)
{
    {
        SCOPED_TRACE("the question is due: no notice, even when due");
        UpdateWorld world;
        SetUpgradeInfo(Encoded("^Hello"));
        // -1 is due and no rescheduling produces it, so finding it unchanged below proves that the
        // notice was passed over.
        SetUpgradeData(-1);
        RefuseUnexpectedDialogs net;
        bool accepted = false;
        // No check time is stored, so the question is due; a notice box after it would land in the
        // net.
        wxTEST_DIALOG(accepted = AskCheckForUpdatesAtStartup(), ExpectDialog<qmAskUpdateDialog>(wxID_YES));
        EXPECT_TRUE(accepted);
        EXPECT_EQ(GetUpgradeData(), -1);
    }
    {
        SCOPED_TRACE("not asked and due: the notice");
        UpdateWorld world;
        // One day is well inside the 30-day default, so no question is due and control goes on to
        // the notice.
        SetLastCheckForUpdate(world.now() - kDaySeconds);
        SetUpgradeInfo(Encoded("?Hello"));
        SetUpgradeData(-1);
        RefuseUnexpectedDialogs net;
        SeenMessageBox seen;
        bool accepted = true;
        // The return value speaks for the update question alone: Yes given to the notice still
        // yields false. Starting from true shows that the call set it.
        wxTEST_DIALOG(accepted = AskCheckForUpdatesAtStartup(), ExpectMessageBox(wxID_YES, seen));
        EXPECT_FALSE(accepted);
        EXPECT_EQ(seen.message, "Hello");
        EXPECT_EQ(GetUpgradeData(), world.now() + 109 * kDaySeconds);
    }
    {
        SCOPED_TRACE("the very first start-up: asked, and the first notice scheduled");
        UpdateWorld world;
        SetUpgradeInfo(Encoded("^Hello"));
        RefuseUnexpectedDialogs net;
        bool accepted = true;
        wxTEST_DIALOG(accepted = AskCheckForUpdatesAtStartup(), ExpectDialog<qmAskUpdateDialog>(wxID_NO));
        EXPECT_FALSE(accepted);
        // The first date is set even though the question took this start-up, so the 11 days count
        // from the very first run.
        EXPECT_EQ(GetUpgradeData(), world.now() + 11 * kDaySeconds);
    }
}

}  // namespace
