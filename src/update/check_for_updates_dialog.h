// One update check as the user sees it: a busy notice while the server is asked, then the outcome in
// the toolkit's log ("There are no updates." or "Unable to connect to the server.") or, for a found
// update, the question whether to open the download page.
// Main thread only; blocks while the check runs (update_check.h) and while its dialogs are shown.
// Writes "LastCheckForUpdate" after every check but a short reply, and "UpgradeInfo" when the reply
// carries a new notice.
#pragma once

#include <wx/string.h>

void DoCheckForUpdatesDialog(const wxString& product, const wxString& version, const wxString& build,
                             const wxString& oem);

// Only a web address is handed to the browser: the page comes from the network, and the desktop's
// opener would just as well open a local file or start a program for a "file:" address, another
// scheme or a bare path.
bool IsBrowsableUpdatePage(const wxString& page);
