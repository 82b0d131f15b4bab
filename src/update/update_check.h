// The update query: one HTTP GET to the maker's server naming the product, its version, a build
// text, the platform and the language, and the plain-text reply split into its fields.
// Main thread only (the toolkit's sockets live there); CheckForUpdates blocks until the reply is in,
// the server closed, or the whole request ran out of time. Nothing is reported to the user here: the
// outcome is the record's status. The reply is bounded (kMaxUpdateReplyBytes); a longer one is no
// usable reply. Plain HTTP only: the toolkit's URL reader speaks no TLS.
#pragma once

#include <wx/string.h>

#include <cstdint>

// How a check ended.
enum UpdateCheckStatus : int {
    kUpdateNoReply = 0,       // no connection, nothing received, or a reply too long to use
    kUpdateShortReply = 1,    // 1 to 3 characters: not a reply of the server's format
    kUpdateNoNewVersion = 2,  // read, and no different version named
    kUpdateFound = 3,         // the latest version differs from the version sent
};

constexpr uint64_t kMaxUpdateReplyBytes = 64 * 1024;

class UpdateCheck {
public:
    UpdateCheck(const wxString& product, const wxString& version, const wxString& build, const wxString& oem);

    wxString GetPage() const { return m_page; }
    wxString GetInfo() const { return m_info; }
    wxString GetUpgrade() const { return m_upgrade; }

    // The reply's fields, in the record's order; empty until a reply sets them.
    wxString m_latestVersion;
    wxString m_page;
    wxString m_file;
    wxString m_size;
    wxString m_info;  // every "info" value followed by "\n", in reply order
    wxString m_upgrade;
    // What was sent.
    wxString m_product;
    wxString m_version;
    wxString m_build;
    wxString m_oem;  // sent only when not empty
    int m_status = kUpdateNoReply;
};

// Where and how long to ask. The address is scheme and host (and port), with or without a final "/".
struct UpdateServer {
    wxString address;
    int timeoutSeconds = 20;  // the whole request: connecting, the headers and the reply
};

// The query text, spaces removed: "product=..&version=..&build=..&platform=..&lang=..[&oem=..]".
wxString BuildUpdateQuery(const UpdateCheck& check);
// The address the request goes to: the server address, "check.php", "?" and the query.
wxString BuildUpdateRequestAddress(const UpdateCheck& check, const wxString& serverAddress);

// Takes a reply (each byte one character) into the record and sets the status from its length.
void ApplyUpdateReply(UpdateCheck& check, const wxString& reply);

// Asks the server of the product settings (update_settings.h).
void CheckForUpdates(UpdateCheck& check);
void CheckForUpdates(UpdateCheck& check, const UpdateServer& server);
