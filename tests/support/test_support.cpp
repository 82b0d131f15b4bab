/*
 * Gives tests temporary folders, child processes, and changes to the locale and environment that
 * undo themselves. The scoped types save the earlier state when made and put it back when
 * destroyed, so overlapping ones must end in reverse order. HaveTool, and the checks built on it,
 * read PATH at the time of the call, so a ScopedEnv on PATH changes their answer.
 */
#include "support/test_support.h"

#include "foundation/byte_streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. RunTool hands it to the child, which so inherits
// what ScopedEnv has set.
extern char** environ;

namespace testsupport {

TempDir::TempDir()
{
    // mkdtemp replaces the six X in place, so it needs a writable buffer, which afterwards holds
    // the real path.
    std::string templ = (std::filesystem::temp_directory_path() / "magnora-test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

// exitCode stays -1 when a pipe or the start fails, and is also -1 when the child did not exit
// normally.
ToolResult RunTool(const std::vector<std::string>& argv, const std::string& input)
{
    ToolResult result;
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0)
        return result;
    if (pipe(fromChild) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // The child must not hold the writing end of its own input, or it would never see that input
    // end.
    posix_spawn_file_actions_addclose(&actions, toChild[1]);
    posix_spawn_file_actions_addclose(&actions, fromChild[0]);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. If it kept the writing end of the output pipe, the read
    // loop below would never reach end of file.
    close(toChild[0]);
    close(fromChild[1]);
    if (rc != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return result;
    }
    // Small inputs only: write everything, then read everything.
    size_t written = 0;
    while (written < input.size()) {
        ssize_t n = write(toChild[1], input.data() + written, input.size() - written);
        // A child that stops taking input ends the writing only; its output and exit code are
        // still collected.
        if (n <= 0)
            break;
        written += size_t(n);
    }
    // Must come before the reading: a tool that reads to the end of its input would otherwise wait
    // for more while we wait for its output.
    close(toChild[1]);
    char buf[65536];
    for (;;) {
        ssize_t n = read(fromChild[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.out.append(buf, size_t(n));
    }
    close(fromChild[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool HaveTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Empty PATH entries are skipped, so the current folder is not searched on their account.
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

namespace {

// The Debian package of each independent tool the tests run; scripts/setup.sh lists them all.
const char* PackageOfTool(const std::string& name)
{
    static const struct {
        const char* tool;
        const char* package;
    } packages[] = {
        {"convert", "imagemagick"},   {"identify", "imagemagick"}, {"compare", "imagemagick"},
        {"tiffcp", "libtiff-tools"},  {"tiffinfo", "libtiff-tools"}, {"tiffdump", "libtiff-tools"},
        {"djpeg", "libjpeg-turbo-progs"}, {"cjpeg", "libjpeg-turbo-progs"}, {"jpegtran", "libjpeg-turbo-progs"},
        {"exiv2", "exiv2"},           {"pngfix", "libpng-tools"},  {"vips", "libvips-tools"},
        {"transicc", "liblcms2-utils"}, {"python3", "python3"},
    };
    for (const auto& p : packages) {
        if (name == p.tool)
            return p.package;
    }
    // netpbm's programs are named after the formats they join.
    static const char* const netpbm[] = {"pam", "pnm", "ppm", "pgm", "pbm", "topnm", "toppm", "topam", "topgm"};
    // Tried only after the exact names above. "pngtopnm" is not in the table but contains "pnm",
    // so it gives netpbm.
    for (const char* part : netpbm) {
        if (name.find(part) != std::string::npos)
            return "netpbm";
    }
    return nullptr;
}

}  // namespace

std::string MissingToolMessage(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (HaveTool(name))
            continue;
        const char* package = PackageOfTool(name);
        return std::string(name) + " is missing: install " + (package ? package : "the package that provides it") +
               " (scripts/setup.sh installs it)";
    }
    return std::string();
}

bool RequireTools(std::initializer_list<const char*> names)
{
    const std::string message = MissingToolMessage(names);
    if (message.empty())
        return true;
    ADD_FAILURE() << message;
    return false;
}

ScopedLocale::ScopedLocale(const char* name)
{
    const char* current = std::setlocale(LC_ALL, nullptr);
    // Copied before the switch, because a later setlocale call may overwrite the string behind the
    // pointer.
    m_previous = current ? current : "C";
    m_ok = std::setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale()
{
    std::setlocale(LC_ALL, m_previous.c_str());
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name)
{
    // Copied too, since setenv may invalidate what getenv returned. m_old stays empty for an unset
    // variable, so the destructor can tell unset from set to an empty string.
    if (const char* old = std::getenv(name))
        m_old = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

// Relies on declaration order: the folder, then its path, then the variable. On destruction the
// variable is restored before the folder is removed.
ScopedConfigHome::ScopedConfigHome(const std::string& below)
    : m_path(below.empty() ? m_dir.path() : m_dir.File(below)), m_env("XDG_CONFIG_HOME", m_path)
{}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string ReadStreamBytes(IxaFile* file)
{
    file->Seek(0, IxaFile::kSeekStart);
    std::string bytes(size_t(file->Length()), '\0');
    if (!bytes.empty()) {
        // A short read fails the test but does not leave the function: the result keeps its full
        // length, with NULs where nothing was delivered.
        EXPECT_EQ(file->Read(&bytes[0], uint32_t(bytes.size())), bytes.size());
    }
    return bytes;
}

}  // namespace testsupport
