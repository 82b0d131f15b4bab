// When the product asks about updates: the start-up question (at most once a day, and only when the
// user's reminder interval has passed since the last check) and the upgrade notice that a server's
// reply may leave behind, shown at a later start-up at most every 109 days.
// Main thread only. All state lives in the product settings ("CheckForUpdateReminderFreq",
// "LastAskedCheckForUpdate", "LastCheckForUpdate", "UpgradeData", "UpgradeInfo"); times are read from
// update_clock.h and stored as whole seconds in 64 bits. Dialogs are modal; nothing is reported beyond
// the return values.
#pragma once

#include <wx/string.h>

#include <cstdint>

constexpr int kDefaultReminderDays = 30;
constexpr int kMaxReminderDays = 99;

// Days between start-up reminders, 0 = none. Read once and kept; the preferences page updates it.
int GetCheckForUpdateReminderFreq();
void SetCachedCheckForUpdateReminderFreq(int days);
// Drops the kept value, so the next use reads the setting again.
void ForgetCheckForUpdateReminderFreq();

enum AskCheckForUpdatesAnswer : int { kNotAsked = 0, kDeclined = 1, kAccepted = 2 };

// The start-up question, when due; shows qmAskUpdateDialog over the application's top window.
int AskCheckForUpdates(int64_t intervalMs);
// The start-up task: asks, and shows a due upgrade notice at a start-up that did not ask. True when the
// user wants a check now.
bool AskCheckForUpdatesAtStartup();

// True when the stored upgrade notice is due; the first call schedules the first one 11 days ahead.
bool IsUpgradeInformationDue();
// Shows the stored notice, unless it is empty, "_" or not UTF-8 (then it is skipped and kept), and
// schedules the next one 109 days ahead. True when a notice was shown.
bool ShowUpgradeInformation();

// The stored notice as shown: its kind and its text (empty when it is not to be shown).
struct UpgradeNotice {
    enum Kind { kInformation, kQuestion, kQuestionWithSentence } kind = kQuestionWithSentence;
    wxString text;
};
UpgradeNotice DecodeUpgradeNotice(const wxString& base64);
