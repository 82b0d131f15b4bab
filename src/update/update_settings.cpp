/*
 * Reads the update server's address, the request's time limit and the download page from the
 * product settings, each with a built-in default.
 */
#include "update/update_settings.h"

#include "appframe/settings_store.h"

#include <algorithm>

// These const arrays have external linkage only because the header declares them extern first;
// without that include other files could not link to them.
const char kUpdateCheckAddressKey[] = "UpdateCheckAddress";
const char kUpdateDownloadPageKey[] = "UpdateDownloadPage";
const char kUpdateCheckTimeoutKey[] = "UpdateCheckTimeout";
const char kDefaultUpdateCheckAddress[] = "http://updates.magnora.invalid/";
const char kDefaultUpdateDownloadPage[] = "http://www.magnora.invalid/download";

UpdateServer ReadUpdateServer()
{
    UpdateServer server;
    server.address = kDefaultUpdateCheckAddress;
    ReadAppString(kUpdateCheckAddressKey, server.address, kDefaultUpdateCheckAddress);
    int seconds = kDefaultUpdateCheckTimeoutSeconds;
    ReadAppInt(kUpdateCheckTimeoutKey, seconds);
    // A zero or negative value would leave the socket's own (ten-minute) wait in charge.
    server.timeoutSeconds = std::clamp(seconds, 1, 600);
    return server;
}

wxString ReadDefaultDownloadPage()
{
    wxString page = kDefaultUpdateDownloadPage;
    ReadAppString(kUpdateDownloadPageKey, page, kDefaultUpdateDownloadPage);
    return page;
}
