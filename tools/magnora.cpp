// magnora [--automation] [--host-log] [IMAGE] [--open FILE]...: the product in a window on the desktop,
// as a host would start it. Reads IMAGE through the product's codecs (any format they read) into a host document with
// its pixels, resolution and profile (without one, a blank 640 x 480 document), hands it to the
// simulated host (magnora-host, beside this program) in a private temporary folder, and runs the host's
// Export loader on it, or with --automation the Automate loader's "Do It" playing the real pixel
// bridge. The main window opens with its menu bar (the run is marked as the desktop's through the
// environment the host inherits) and, in an export run, opens the files named with --open as a desktop
// hands documents over; closing it ends the program with the host's exit status. The host's
// log of the product's calls stays off the console unless --host-log asks for it; the temporary folder
// goes when the host ends, also when this program is asked to stop.
#include "app/host_session.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "image/codec_hooks.h"
#include "image/codec_registry.h"
#include "picture_document.h"
#include "platform/simhost/sim_document.h"

namespace {

const char kUsage[] =
    "usage: magnora [--automation] [--host-log] [IMAGE] [--open FILE]...\n"
    "  Opens the main window inside the simulated host, on a document made from IMAGE (any picture the\n"
    "  program reads: JPEG, PNG, TIFF, PSD, BMP, GIF, TGA, camera raw...), with its resolution and colour\n"
    "  profile; without IMAGE on a blank 640 x 480 document.\n"
    "  --automation   the Automate loader's \"Do It\" (the host document is resized in place)\n"
    "                 instead of the Export loader (the image is saved to a file)\n"
    "  --host-log     print the host's log of the calls the product makes into it\n"
    "  --open FILE    once the window is up, open FILE (any format the product reads, or a folder)\n"
    "                 as files handed over by the desktop; of several, the first that exists\n";

const char kHostPrefix[] = "magnora-host: ";

volatile sig_atomic_t s_host = 0;

// A stop asked of this program is passed to the host, so that it ends and the folder can go.
void ForwardToHost(int signal)
{
    if (s_host > 0)
        kill(pid_t(s_host), signal);
}

void PrintError(const std::string& text)
{
    std::fprintf(stderr, "magnora: %s\n", text.c_str());
}

void OnCodecMessage(const char* text)
{
    PrintError(text);
}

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

// The document the host is started on: the user's picture, or a blank one.
bool MakeDocument(const std::string& image, simhost::SimDocument& document, std::string& error)
{
    if (image.empty())
        return simhost::ParseDocumentText("name \"Untitled\"\nsize 640 480\nmode rgb\nresolution 72\n", document, error);
    CodecErrorHandler = OnCodecMessage;
    CodecWarningHandler = OnCodecMessage;
    RegisterImageCodecs();
    const bool read = ReadPictureDocument(image, document, error);
    UnregisterCodecs();
    return read;
}

// Passes the host's standard error on as it comes, its own messages under this program's name.
void ForwardHostErrors(int from)
{
    std::string pending;
    char buffer[4096];
    auto emit = [](std::string line) {
        if (line.rfind(kHostPrefix, 0) == 0)
            line = "magnora: " + line.substr(sizeof(kHostPrefix) - 1);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    };
    for (;;) {
        const ssize_t count = read(from, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        pending.append(buffer, size_t(count));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            emit(pending.substr(0, end + 1));
    }
    if (!pending.empty())
        emit(pending + "\n");
}

// Runs the host on the document and waits for it; its exit status, or 128 + the signal that ended it.
int RunHost(const std::vector<std::string>& arguments, bool hostLog)
{
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) {
        PrintError(std::string("cannot start the host: ") + std::strerror(errno));
        return 1;
    }
    const pid_t child = fork();
    if (child < 0) {
        PrintError(std::string("cannot start the host: ") + std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        // The host answers a Ctrl-C itself, though this program ignores it.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGQUIT, SIG_DFL);
        dup2(errors[1], STDERR_FILENO);
        if (!hostLog) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, STDOUT_FILENO);
        }
        std::vector<char*> pointers;
        for (const std::string& argument : arguments)
            pointers.push_back(const_cast<char*>(argument.c_str()));
        pointers.push_back(nullptr);
        execv(pointers[0], pointers.data());
        const std::string text = std::string(kHostPrefix) + "cannot start " + arguments[0] + ": " + std::strerror(errno) + "\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
        _exit(127);
    }
    s_host = child;
    close(errors[1]);
    ForwardHostErrors(errors[0]);
    close(errors[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    s_host = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    bool automation = false, hostLog = false;
    std::string image;
    std::string files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--automation") {
            automation = true;
        } else if (argument == "--host-log") {
            hostLog = true;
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
        PrintError("no X display (DISPLAY is not set; try xvfb-run)");
        return 1;
    }
    simhost::SimDocument document;
    std::string error;
    if (!MakeDocument(image, document, error)) {
        PrintError(error);
        return 1;
    }

    // The handover folder, private to this run.
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary && *temporary ? temporary : "/tmp") + "/magnora-document-XXXXXX";
    if (!mkdtemp(folder.data())) {
        PrintError("cannot make a temporary folder in " + folder.substr(0, folder.rfind('/')) + ": " +
                   std::strerror(errno));
        return 1;
    }
    // Stops asked of this program reach the host; a Ctrl-C on the terminal reaches it directly.
    struct sigaction forward = {};
    forward.sa_handler = ForwardToHost;
    sigemptyset(&forward.sa_mask);
    for (int signal : {SIGTERM, SIGHUP})
        sigaction(signal, &forward, nullptr);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);

    // The host and the product it loads inherit these: the window then knows the desktop started it.
    setenv(kDesktopSessionVariable, "1", 1);
    if (!files.empty())
        setenv(kDesktopFilesVariable, files.c_str(), 1);
    else
        unsetenv(kDesktopFilesVariable);

    int status = 1;
    if (!simhost::SaveDocument(document, folder, error, true)) {
        PrintError(error);
    } else {
        document = simhost::SimDocument();  // the host holds its own copy from here on
        const std::string model = folder + "/document.txt";
        std::vector<std::string> arguments{ProgramFolder() + "/magnora-host", "--entry", "loader"};
        if (automation)
            arguments.insert(arguments.end(), {"--bridge", "plugin", "automate", model});
        else
            arguments.insert(arguments.end(), {"export", model});
        status = RunHost(arguments, hostLog);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
