#include "update/update_reminders.h"

#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "foundation/base64.h"
#include "update/update_clock.h"
#include "update/update_dialogs.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <optional>

namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kFirstNoticeAfterMs = 11 * kDayMs;    // 950 400 000
constexpr int64_t kNextNoticeAfterMs = 109 * kDayMs;    // 9 417 600 000
constexpr int64_t kFurthestNoticeMs = 150 * kDayMs;     // 12 960 000 000: further means the clock went back
constexpr int64_t kQuestionPauseSeconds = 86400;

std::optional<int>& CachedReminderDays()
{
    static std::optional<int> days;
    return days;
}

}  // namespace

int GetCheckForUpdateReminderFreq()
{
    if (!CachedReminderDays()) {
        int days = kDefaultReminderDays;
        ReadAppInt("CheckForUpdateReminderFreq", days);
        CachedReminderDays() = std::clamp(days, 0, kMaxReminderDays);
    }
    return *CachedReminderDays();
}

void SetCachedCheckForUpdateReminderFreq(int days)
{
    CachedReminderDays() = std::clamp(days, 0, kMaxReminderDays);
}

void ForgetCheckForUpdateReminderFreq()
{
    CachedReminderDays().reset();
}

int AskCheckForUpdates(int64_t intervalMs)
{
    const int64_t now = GetUpdateClockMilliseconds() / 1000;
    const int64_t sinceAsked = now - GetLastAskedCheckForUpdate();
    if (sinceAsked >= 1 && sinceAsked < kQuestionPauseSeconds)
        return kNotAsked;
    const int64_t lastCheck = GetLastCheckForUpdate();
    const int64_t elapsedMs = lastCheck != 0 ? (now - lastCheck) * 1000 : 0;
    if (intervalMs == 0)
        return kNotAsked;
    // A last check in the future means the clock was set back: ask rather than wait for it to catch up.
    const bool due = lastCheck == 0 || elapsedMs <= 0 || elapsedMs >= intervalMs;
    if (!due)
        return kNotAsked;
    SetLastAskedCheckForUpdate(now);
    qmAskUpdateDialog dialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    return dialog.ShowModal() == wxID_YES ? kAccepted : kDeclined;
}

bool AskCheckForUpdatesAtStartup()
{
    const int answer = AskCheckForUpdates(int64_t(GetCheckForUpdateReminderFreq()) * kDayMs);
    // Evaluated even after a question: the first call schedules the first notice.
    const bool due = IsUpgradeInformationDue();
    if (answer == kNotAsked && due)
        ShowUpgradeInformation();
    return answer == kAccepted;
}

bool IsUpgradeInformationDue()
{
    const int64_t nowMs = GetUpdateClockMilliseconds();
    const int64_t stored = GetUpgradeData();
    if (stored == 0) {
        // Whole seconds in 64 bits: a 32-bit limit would make every start-up from 2038 on look due.
        SetUpgradeData((nowMs + kFirstNoticeAfterMs) / 1000);
        return false;
    }
    if (stored == -1)
        return true;
    // A stored value from a damaged file may be any 64-bit number: compare without overflow.
    const __int128 storedMs = static_cast<__int128>(stored) * 1000;
    return storedMs < nowMs || storedMs > static_cast<__int128>(nowMs) + kFurthestNoticeMs;
}

UpgradeNotice DecodeUpgradeNotice(const wxString& base64)
{
    UpgradeNotice notice;
    const string decoded = Base64Decode(base64.utf8_str());
    const char* bytes = decoded.c_str();
    if (bytes[0] == '^') {
        notice.kind = UpgradeNotice::kInformation;
        ++bytes;
    } else if (bytes[0] == '?') {
        notice.kind = UpgradeNotice::kQuestion;
        ++bytes;
    }
    // Text that is not UTF-8 converts to nothing and so is never shown.
    notice.text = wxString::FromUTF8(bytes);
    if (notice.text == "_")
        notice.text.clear();
    return notice;
}

bool ShowUpgradeInformation()
{
    const wxString stored = GetUpgradeInfo();
    if (stored.empty())
        return false;
    UpgradeNotice notice = DecodeUpgradeNotice(stored);
    if (notice.text.empty())
        return false;
    if (notice.kind == UpgradeNotice::kQuestionWithSentence)
        notice.text += "\n\n" + GetTranslation("Would you like to visit our website for more information or a trial version?");
    const wxString appName = wxTheApp ? wxTheApp->GetAppName() : wxString();
    wxString title = GetTranslation("%s Upgrade Information");
    title.Replace("%s", appName, false);
    const long style = notice.kind == UpgradeNotice::kInformation ? (wxOK | wxICON_INFORMATION)
                                                                  : (wxYES_NO | wxICON_QUESTION);
    wxMessageBox(notice.text, title, style | wxCENTRE, nullptr);
    SetUpgradeData((GetUpdateClockMilliseconds() + kNextNoticeAfterMs) / 1000);
    return true;
}
