// Where the update check goes and what it opens: product settings, so a test or an installation can
// point the check at another server. Their defaults lie under the reserved ".invalid" domain, so an
// unconfigured build contacts nothing. Main thread only, like every settings access.
#pragma once

#include "update/update_check.h"

#include <wx/string.h>

// Setting names (product scope).
extern const char kUpdateCheckAddressKey[];   // "UpdateCheckAddress"
extern const char kUpdateDownloadPageKey[];   // "UpdateDownloadPage"
extern const char kUpdateCheckTimeoutKey[];   // "UpdateCheckTimeout", whole seconds
extern const char kDefaultUpdateCheckAddress[];
extern const char kDefaultUpdateDownloadPage[];
constexpr int kDefaultUpdateCheckTimeoutSeconds = 20;

// The time-out is clamped to 1..600 seconds.
UpdateServer ReadUpdateServer();
wxString ReadDefaultDownloadPage();
