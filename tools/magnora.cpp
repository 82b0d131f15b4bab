// magnora [--automation] [IMAGE] [--open FILE]...: the product in a window on the desktop, as a host
// would start it. Runs the simulated host (magnora-host, beside this program) on a document made from
// IMAGE (a PNG or PNM picture; without one a blank 640 x 480 document) through the Export loader, or with
// --automation through the Automate loader as a "Do It" that plays the real pixel bridge. The main window
// opens with its menu bar (the run is marked as the desktop's through the environment the host
// inherits) and, in an export run, opens the files named with --open as a desktop hands documents over.
// Closing it ends the program with the host's exit status.
#include "app/host_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: magnora [--automation] [IMAGE] [--open FILE]...\n"
    "  Opens the main window inside the simulated host, on a document made from IMAGE (PNG or PNM).\n"
    "  --automation   the Automate loader's \"Do It\" (the host document is resized in place)\n"
    "                 instead of the Export loader (the image is saved to a file)\n"
    "  --open FILE    once the window is up, open FILE (any format the product reads, or a folder)\n"
    "                 as files handed over by the desktop; of several, the first that exists\n";

std::string ProgramFolder()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return ".";
    path[length] = '\0';
    std::string text(path);
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? "." : text.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv)
{
    bool automation = false;
    std::string image;
    std::string files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--automation") {
            automation = true;
        } else if (argument == "--open") {
            if (i + 1 >= argc || !*argv[i + 1] || std::strchr(argv[i + 1], '\n')) {
                std::fprintf(stderr, "magnora: --open needs a file name (without line breaks)\n%s", kUsage);
                return 2;
            }
            files += std::string(argv[++i]) + "\n";
        } else if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!argument.empty() && argument[0] == '-') {
            std::fprintf(stderr, "magnora: unknown option %s\n%s", argument.c_str(), kUsage);
            return 2;
        } else if (image.empty()) {
            image = argument;
        } else {
            std::fprintf(stderr, "magnora: one image at most\n%s", kUsage);
            return 2;
        }
    }
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
        std::fprintf(stderr, "magnora: no X display (DISPLAY is not set; try xvfb-run)\n");
        return 1;
    }
    std::string document = image;
    if (document.empty()) {
        char model[] = "/tmp/magnora-document-XXXXXX";
        const int file = mkstemp(model);
        const char text[] = "name \"Untitled\"\nsize 640 480\nmode rgb\nresolution 72\n";
        if (file < 0 || write(file, text, sizeof(text) - 1) != ssize_t(sizeof(text) - 1)) {
            std::fprintf(stderr, "magnora: cannot write a document model in /tmp\n");
            return 1;
        }
        close(file);
        document = model;
    }
    // The host and the product it loads inherit these: the window then knows the desktop started it.
    setenv(kDesktopSessionVariable, "1", 1);
    if (!files.empty())
        setenv(kDesktopFilesVariable, files.c_str(), 1);
    else
        unsetenv(kDesktopFilesVariable);
    const std::string host = ProgramFolder() + "/magnora-host";
    std::vector<std::string> arguments{host, "--entry", "loader"};
    if (automation) {
        arguments.insert(arguments.end(), {"--bridge", "plugin", "automate", document});
    } else {
        arguments.insert(arguments.end(), {"export", document});
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    execv(host.c_str(), pointers.data());
    std::fprintf(stderr, "magnora: cannot start %s: %s\n", host.c_str(), std::strerror(errno));
    return 1;
}
