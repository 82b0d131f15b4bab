#include "update/update_check.h"

#include "appframe/app_base.h"
#include "appframe/language.h"
#include "foundation/clock.h"
#include "update/update_settings.h"

#include <wx/log.h>
#include <wx/protocol/protocol.h>
#include <wx/socket.h>
#include <wx/stream.h>
#include <wx/url.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

void TakeReplyLine(UpdateCheck& check, const wxString& line)
{
    const int equals = line.Find('=');
    const wxString key = equals == wxNOT_FOUND ? line : line.Left(equals);
    const wxString value = equals == wxNOT_FOUND ? wxString() : line.Mid(equals + 1);
    if (key == "latestversion")
        check.m_latestVersion = value;
    else if (key == "page")
        check.m_page = value;
    else if (key == "file")
        check.m_file = value;
    else if (key == "size")
        check.m_size = value;
    else if (key == "info")
        check.m_info += value + "\n";
    else if (key == "upgrade")
        check.m_upgrade = value;
}

void ParseReply(UpdateCheck& check, const wxString& reply)
{
    wxString line;
    for (const wxUniChar c : reply) {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                TakeReplyLine(check, line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        TakeReplyLine(check, line);
}

// Whole seconds for the socket's wait, at least one: the socket counts in seconds only.
long WaitSeconds(int64_t remainingMs)
{
    return static_cast<long>(std::max<int64_t>(1, (remainingMs + 999) / 1000));
}

enum class ReadEnd { kComplete, kTooLong, kTimedOut };

// Reads until the server closes (or the announced length is in), the bound is passed or the time is up.
ReadEnd ReadReply(wxInputStream& stream, wxProtocol& protocol, int64_t deadline, std::string& bytes)
{
    char buffer[4096];
    for (;;) {
        const int64_t remaining = deadline - GetMilliseconds();
        if (remaining <= 0)
            return ReadEnd::kTimedOut;
        protocol.SetTimeout(WaitSeconds(remaining));
        const size_t wanted = std::min<size_t>(sizeof buffer, kMaxUpdateReplyBytes + 1 - bytes.size());
        stream.Read(buffer, wanted);
        const size_t got = stream.LastRead();
        if (got == 0) {
            if ((protocol.Error() && protocol.LastError() == wxSOCKET_TIMEDOUT) || GetMilliseconds() >= deadline)
                return ReadEnd::kTimedOut;
            return ReadEnd::kComplete;
        }
        bytes.append(buffer, got);
        if (bytes.size() > kMaxUpdateReplyBytes)
            return ReadEnd::kTooLong;
    }
}

}  // namespace

UpdateCheck::UpdateCheck(const wxString& product, const wxString& version, const wxString& build,
                         const wxString& oem)
    : m_product(product), m_version(version), m_build(build), m_oem(oem)
{
}

wxString BuildUpdateQuery(const UpdateCheck& check)
{
    wxString query = wxString::Format("product=%s&version=%s&build=%s&platform=%s&lang=%s", check.m_product,
                                      check.m_version, check.m_build, GetPlatformString(),
                                      GetLanguageCode(kCurrentLanguage));
    if (!check.m_oem.empty())
        query += wxString::Format("&oem=%s", check.m_oem);
    query.Replace(" ", wxString());
    return query;
}

wxString BuildUpdateRequestAddress(const UpdateCheck& check, const wxString& serverAddress)
{
    wxString address = serverAddress;
    if (!address.EndsWith("/"))
        address += "/";
    return address + "check.php?" + BuildUpdateQuery(check);
}

void ApplyUpdateReply(UpdateCheck& check, const wxString& reply)
{
    if (reply.length() > 3) {
        ParseReply(check, reply);
        check.m_status = kUpdateNoNewVersion;
        if (!check.m_latestVersion.empty() && check.m_latestVersion != check.m_version)
            check.m_status = kUpdateFound;
    } else {
        check.m_status = reply.empty() ? kUpdateNoReply : kUpdateShortReply;
    }
}

void CheckForUpdates(UpdateCheck& check)
{
    CheckForUpdates(check, ReadUpdateServer());
}

void CheckForUpdates(UpdateCheck& check, const UpdateServer& server)
{
    check.m_status = kUpdateNoReply;
    const int64_t deadline = GetMilliseconds() + int64_t(std::max(1, server.timeoutSeconds)) * 1000;
    // The caller reports a failed check in its own words; the socket layer's messages would only
    // repeat it.
    wxLogNull quiet;
    wxURL url(BuildUpdateRequestAddress(check, server.address));
    if (url.GetError() != wxURL_NOERR)
        return;
    wxProtocol& protocol = url.GetProtocol();
    protocol.SetTimeout(WaitSeconds(deadline - GetMilliseconds()));
    std::string bytes;
    {
        // Deleted before the URL, which owns the connection the stream reads from.
        std::unique_ptr<wxInputStream> stream(url.GetInputStream());
        if (!stream)
            return;
        // Each read returns what has arrived instead of waiting for a full buffer, so the deadline is
        // looked at while a slow server trickles its reply.
        protocol.SetFlags(wxSOCKET_BLOCK);
        if (ReadReply(*stream, protocol, deadline, bytes) != ReadEnd::kComplete)
            return;
    }
    wxString reply;
    reply.reserve(bytes.size());
    // Each byte is one character (code points 0 to 255); a wxUniChar made from a char would go
    // through the locale's multibyte conversion instead.
    for (const char byte : bytes)
        reply += wxUniChar(static_cast<unsigned int>(static_cast<unsigned char>(byte)));
    ApplyUpdateReply(check, reply);
}
