#include "foundation/disk_file_replacement.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/string.h>

#include "foundation/disk_file.h"

namespace {

// Names are drawn again when taken; a folder where this many random names are all taken is under
// attack or broken, and the search ends instead of going on for ever.
constexpr int kTempNameTries = 100;
constexpr int kSuffixLength = 6;

// Six characters of 62 from the system's random source: a name nobody can lay a link at beforehand.
std::string RandomSuffix()
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kSuffixLength];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        // Without the system's source (too early in boot, an old kernel) the clock and the process
        // still make collisions rare, and O_EXCL keeps a guessed name harmless.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t mix = uint64_t(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ uint64_t(now.tv_sec) ^
                       (uint64_t(getpid()) << 32);
        for (unsigned char& b : bytes) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<unsigned char>(mix >> 56);
        }
    }
    std::string suffix;
    for (const unsigned char b : bytes)
        suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
    return suffix;
}

// Renames `from` to `to` only while nothing holds the name `to`; errno EEXIST when something does.
// File systems without the kernel's no-replace rename get a hard link and an unlink, which refuse a
// taken name just as well.
bool RenameToFreeName(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

}  // namespace

DiskFileReplacement::DiskFileReplacement(const std::string& target) : m_target(target) {}

DiskFileReplacement::~DiskFileReplacement()
{
    Discard();
}

int DiskFileReplacement::CheckTarget(const std::string& target)
{
    struct stat info;
    if (target.empty() || ::lstat(target.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return 0;
    // The rename replaces the link, never what it names; a link to a device or to nothing still
    // stands for something the user did not mean to lose.
    if (S_ISLNK(info.st_mode) && ::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return 0;
    return kNotRegularFile;
}

bool DiskFileReplacement::Create()
{
    Discard();
    m_error = 0;
    if (const int refused = CheckTarget(m_target))
        return Fail(refused);
    for (int n = 0; n < kTempNameTries; ++n) {
        if (OpenTemp(m_target + "." + RandomSuffix()))
            return true;
        if (m_error != EEXIST)
            return false;
    }
    return false;
}

bool DiskFileReplacement::CreateNamed(const std::string& tempPath)
{
    Discard();
    m_error = 0;
    if (const int refused = CheckTarget(m_target))
        return Fail(refused);
    return OpenTemp(tempPath);
}

bool DiskFileReplacement::OpenTemp(const std::string& tempPath)
{
    if (m_target.empty() || tempPath.empty())
        return Fail(ENOENT);
    int fd;
    // Readable too: some writers read back what they wrote. With O_CREAT, O_EXCL also refuses a name
    // held by a link, so nothing is ever written through one.
    do
        fd = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Fail(errno);
    // A new name keeps the 0666 less the umask it was made with.
    struct stat info;
    int error = 0;
    if (::stat(m_target.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::fchmod(fd, info.st_mode & 07777) != 0)
        error = errno;
    // The file was made just now, so nobody else holds a lock on it yet.
    int lockFd = -1;
    if (error == 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        error = errno;
    if (error == 0 && (lockFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        ::unlink(tempPath.c_str());
        return Fail(error);
    }
    m_fd = fd;
    m_lockFd = lockFd;
    m_tempPath = tempPath;
    return true;
}

bool DiskFileReplacement::Write(const void* data, size_t size)
{
    if (m_fd < 0)
        return Fail(EBADF);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Fail(errno);
        if (written == 0)
            return Fail(ENOSPC);
        bytes += written;
        size -= size_t(written);
    }
    return true;
}

IxaFile* DiskFileReplacement::OpenStream()
{
    if (m_fd < 0) {
        Fail(EBADF);
        return nullptr;
    }
    wxIxaFile* stream = new (std::nothrow) wxIxaFile(m_fd, wxString::FromUTF8(m_tempPath.data(), m_tempPath.size()));
    if (!stream) {
        Fail(ENOMEM);
        return nullptr;
    }
    m_fd = -1;
    return stream;
}

bool DiskFileReplacement::Commit(bool mayReplace)
{
    if (m_tempPath.empty())
        return Fail(m_error != 0 ? m_error : EBADF);
    if (m_fd >= 0) {
        const int fd = m_fd;
        m_fd = -1;
        // Some file systems report a failed write only when the file is closed.
        if (::close(fd) != 0 && errno != EINTR)
            return Fail(errno);
    }
    // The file at the temporary path is the one synced, whether it was written through the
    // descriptor or rewritten by name since.
    int fd;
    do
        fd = ::open(m_tempPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Fail(errno);
    struct stat info;
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        error = kNotRegularFile;
    else if (::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    if (error != 0)
        return Fail(error);
    // The target may have changed since the temporary file was made; nothing but a regular file is
    // ever renamed over.
    if (const int refused = CheckTarget(m_target))
        return Fail(refused);
    if (mayReplace ? ::rename(m_tempPath.c_str(), m_target.c_str()) != 0 : !RenameToFreeName(m_tempPath, m_target))
        return Fail(errno);
    m_tempPath.clear();
    ReleaseLock();
    m_error = 0;
    return true;
}

bool DiskFileReplacement::RemoveAbandoned(const std::string& tempPath)
{
    int fd;
    do
        fd = ::open(tempPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat opened, named;
    // Removed only while locked here, and only when the name still leads to the file that was locked.
    const bool abandoned = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(tempPath.c_str(), &named) == 0 &&
                           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
                           ::unlink(tempPath.c_str()) == 0;
    ::close(fd);
    return abandoned;
}

void DiskFileReplacement::Discard()
{
    CloseDescriptor();
    if (!m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
    m_tempPath.clear();
    ReleaseLock();
}

std::string DiskFileReplacement::GetErrorText() const
{
    if (m_error == 0)
        return std::string();
    if (m_error == kNotRegularFile)
        return "not a regular file";
    char buffer[256];
    return strerror_r(m_error, buffer, sizeof buffer);
}

bool DiskFileReplacement::Fail(int error)
{
    m_error = error;
    Discard();
    return false;
}

void DiskFileReplacement::CloseDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void DiskFileReplacement::ReleaseLock()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}
