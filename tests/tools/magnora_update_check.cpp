// magnora-update-check: one update query from the command line, so tests (and people) can watch what
// the product sends to a server and what it makes of the reply.
//   magnora-update-check ADDRESS PRODUCT VERSION [--lang CODE] [--oem CODE] [--timeout S]
// ADDRESS is the server's scheme and host ("http://127.0.0.1:8080"); CODE a catalogue language code
// ("de_DE"); S the whole request's time-out in seconds (default 20). Prints "status: N", then
// "latestversion: ", "page: ", "file: ", "size: " and "upgrade: " with the reply's values, and one
// "info: " line per info line. Values are written back as the bytes that arrived. Exit status 0 when
// the check ran (whatever its status), 2 for a usage error.

#include "appframe/language.h"
#include "update/update_check.h"

#include <wx/init.h>
#include <wx/log.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage(const char* message)
{
    std::fprintf(stderr, "magnora-update-check: %s\n"
                         "usage: magnora-update-check ADDRESS PRODUCT VERSION [--lang CODE] [--oem CODE] "
                         "[--timeout S]\n",
                 message);
    return 2;
}

// The reply's characters are its bytes (each one character below 256).
std::string Bytes(const wxString& text)
{
    std::string bytes;
    bytes.reserve(text.length());
    for (const wxUniChar c : text)
        bytes += static_cast<char>(static_cast<unsigned char>(c.GetValue()));
    return bytes;
}

void PrintField(const char* name, const wxString& value)
{
    const std::string bytes = Bytes(value);
    std::printf("%s: ", name);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return Usage("three arguments are needed");
    wxString language;
    wxString oem;
    int timeout = 20;
    for (int i = 4; i < argc; ++i) {
        const char* option = argv[i];
        if (i + 1 >= argc)
            return Usage("an option lacks its value");
        const char* value = argv[++i];
        if (std::strcmp(option, "--lang") == 0) {
            language = wxString::FromUTF8(value);
        } else if (std::strcmp(option, "--oem") == 0) {
            oem = wxString::FromUTF8(value);
        } else if (std::strcmp(option, "--timeout") == 0) {
            const char* end = value + std::strlen(value);
            const auto result = std::from_chars(value, end, timeout);
            if (result.ec != std::errc() || result.ptr != end || timeout < 1)
                return Usage("--timeout takes a whole number of seconds, 1 or more");
        } else {
            return Usage("unknown option");
        }
    }

    wxInitializer toolkit;
    if (!toolkit.IsOk()) {
        std::fprintf(stderr, "magnora-update-check: the toolkit did not start\n");
        return 1;
    }
    if (!language.empty()) {
        const int index = FindLanguage(language, false);
        if (index < 0)
            return Usage("unknown language code");
        SetLanguage(index);
    }

    UpdateCheck check(wxString::FromUTF8(argv[2]), wxString::FromUTF8(argv[3]), wxString(), oem);
    UpdateServer server;
    server.address = wxString::FromUTF8(argv[1]);
    server.timeoutSeconds = timeout;
    CheckForUpdates(check, server);

    std::printf("status: %d\n", check.m_status);
    PrintField("latestversion", check.m_latestVersion);
    PrintField("page", check.m_page);
    PrintField("file", check.m_file);
    PrintField("size", check.m_size);
    PrintField("upgrade", check.m_upgrade);
    // Every info line ends with a newline.
    const wxString info = check.GetInfo();
    size_t start = 0;
    for (size_t end; (end = info.find('\n', start)) != wxString::npos; start = end + 1)
        PrintField("info", info.substr(start, end - start));
    DeleteLocale();
    return 0;
}
