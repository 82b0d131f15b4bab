/*
 * Runs one update check and reports it. The UpdateCheck object carries the request in and the
 * parsed reply out, and the settings are written before any outcome is shown, so they do not
 * depend on the user's answer.
 */
#include "update/check_for_updates_dialog.h"

#include "appframe/dialog_helpers.h"
#include "appframe/settings_store.h"
#include "appframe/translation.h"
#include "update/update_check.h"
#include "update/update_clock.h"
#include "update/update_dialogs.h"
#include "update/update_settings.h"

#include <wx/busyinfo.h>
#include <wx/log.h>

bool IsBrowsableUpdatePage(const wxString& page)
{
    const wxString lower = page.Lower();
    for (const char* scheme : {"http://", "https://"}) {
        const size_t length = wxStrlen(scheme);
        if (lower.StartsWith(scheme) && lower.length() > length)
            return true;
    }
    return false;
}

void DoCheckForUpdatesDialog(const wxString& product, const wxString& version, const wxString& build,
                             const wxString& oem)
{
    UpdateCheck check(product, version, build, oem);
    {
        // The inner block removes the notice before a dialog or message appears.
        wxBusyInfo busy(GetTranslation("Checking for updates..."), wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
        CheckForUpdates(check);
    }
    // Milliseconds are stored as whole seconds. A check without any reply is recorded too.
    if (check.m_status != kUpdateShortReply)
        SetLastCheckForUpdate(GetUpdateClockMilliseconds() / 1000);
    // An empty notice leaves the stored one in place.
    const wxString upgrade = check.GetUpgrade();
    if (!upgrade.empty() && upgrade != GetUpgradeInfo())
        SetUpgradeInfo(upgrade);

    switch (check.m_status) {
    case kUpdateFound: {
        const wxString message = GetTranslation("An update has been found.\n\nDo you want to go to the download page?");
        bool consent = false;
        if (!check.GetInfo().empty()) {
            qmUpdateDialog dialog(message, check.GetInfo());
            consent = dialog.ShowModal() == wxID_YES;
        } else {
            consent = AskQuestion(message, nullptr, wxString());
        }
        if (consent) {
            const wxString page = check.GetPage();
            // An empty or refused page falls back to the default download page.
            OpenInBrowser(IsBrowsableUpdatePage(page) ? page : ReadDefaultDownloadPage());
        }
        break;
    }
    case kUpdateNoNewVersion:
        wxLogMessage("%s", GetTranslation("There are no updates."));
        break;
    // No reply and a short reply both end here.
    default:
        wxLogError("%s", GetTranslation("Unable to connect to the server."));
        break;
    }
}
