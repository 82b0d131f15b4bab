/*
 * Finds a second bundle starting from the address of code in an already loaded module: the
 * module's path gives the folder, and the fixed names are appended to it. The handle and the entry
 * go into the caller's ForwardedEntry, so a success is reused at once, while a failure is not
 * remembered and the next call tries again.
 */
#include "loader_stubs/loader_stub.h"

#include <dlfcn.h>

namespace loaderstub {
namespace {

constexpr int32_t kOpenFailed = -23;
constexpr int32_t kFileNotFound = -43;

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string FolderOf(const std::string& path)
{
    // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string DecodeUrlText(const std::string& text)
{
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // An escape cut short by the end of the text reads as -1 and is copied literally: "%2"
            // stays as it is, while "%20" becomes 2 * 16 + 0 = 32, a space.
            const int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
            if (high >= 0 && low >= 0) {
                decoded += char(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

bool ModulePathOf(const void* address, std::string& path)
{
    Dl_info info{};
    // dladdr returns zero on failure.
    if (!dladdr(address, &info) || !info.dli_fname || !info.dli_fname[0])
        return false;
    path = info.dli_fname;
    return true;
}

int32_t ResolveEntry(ForwardedEntry& state, const void* selfAddress, const char* entryName, ModulePathQuery query)
{
    if (state.entry)
        return 0;
    std::string self;
    if (!query || !query(selfAddress, self))
        return kOpenFailed;
    // The loader bundle is its file; the main bundle sits in "Plug-ins" in the same folder.
    const std::string main =
        FolderOf(self) + "/" + kMainBundleFolder + "/" + DecodeUrlText(kMainBundleUrlText);
    // A handle kept from a call whose symbol lookup failed is used again, so dlopen does not add
    // another reference.
    if (!state.library) {
        state.library = dlopen(main.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!state.library)
            return kFileNotFound;
    }
    state.entry = dlsym(state.library, entryName);
    return state.entry ? 0 : kFileNotFound;
}

}  // namespace loaderstub
