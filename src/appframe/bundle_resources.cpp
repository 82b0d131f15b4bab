/*
 * Finds the file of the loaded module that contains a recorded address and derives the "Resources"
 * folder beside it. Recording stores just the address; the search over the loaded modules runs
 * anew on each request, so RecordModuleHandle must come first. A failure on the way gives an empty
 * path, which in turn gives an empty folder name.
 */
#include "appframe/bundle_resources.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace {

std::atomic<const void*> s_moduleAddress{nullptr};

struct ModuleSearch {
    uintptr_t address = 0;
    bool found = false;
    bool isMainProgram = false;
    std::string path;
};

// Finds the loaded module one of whose segments holds the address. The main program is searched too:
// a program built as one executable keeps its resources beside itself.
int VisitModule(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<ModuleSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const uintptr_t start = info->dlpi_addr + header.p_vaddr;
        // The difference is compared with the size so that no end address has to be computed,
        // which could wrap around. The end is exclusive: for a start of 0x1000 and a size of
        // 0x200, 0x11FF matches and 0x1200 does not.
        if (search->address >= start && search->address - start < header.p_memsz) {
            search->found = true;
            search->isMainProgram = !info->dlpi_name || info->dlpi_name[0] == '\0';
            if (!search->isMainProgram)
                search->path = info->dlpi_name;
            // A non-zero result stops dl_iterate_phdr at this module.
            return 1;
        }
    }
    return 0;
}

std::string ResolvedPath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string result(resolved);
    std::free(resolved);
    return result;
}

}  // namespace

void RecordModuleHandle(const void* addressInModule)
{
    s_moduleAddress = addressInModule ? addressInModule : reinterpret_cast<const void*>(&RecordModuleHandle);
}

wxString GetRecordedModulePath()
{
    ModuleSearch search;
    search.address = reinterpret_cast<uintptr_t>(s_moduleAddress.load());
    if (search.address == 0)
        return wxString();
    dl_iterate_phdr(VisitModule, &search);
    if (!search.found)
        return wxString();
    std::string path;
    if (search.isMainProgram) {
        // The loader knows the main program only by the name it was started with.
        char buffer[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
        // readlink adds no terminating zero, so the length marks the end of the text. A completely
        // filled buffer is refused because the path may have been cut off.
        if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
            return wxString();
        path.assign(buffer, static_cast<size_t>(length));
    } else {
        path = ResolvedPath(search.path);
    }
    if (path.empty())
        return wxString();
    return wxString::FromUTF8(path.c_str());
}

wxFileName GetBundleResourcesDir()
{
    const wxString modulePath = GetRecordedModulePath();
    if (modulePath.empty())
        return wxFileName();
    wxFileName folder(modulePath);
    // "/opt/app/bin/prog" turns into "/opt/app/bin/" here and into "/opt/app/bin/Resources/" with
    // the next step.
    folder.SetFullName(wxString());
    folder.AppendDir("Resources");
    return folder;
}
