#include "foundation/disk_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/string.h>

namespace {

// Linux moves at most about 2 GiB per call; keep every piece well below that.
constexpr size_t kMaxTransfer = size_t(1) << 30;
// How much a replacement's stream writes between two starts of its disk writes.
constexpr uint64_t kWritebackBytes = uint64_t(8) << 20;

}  // namespace

wxIxaFile::wxIxaFile(const wxString& name, int mode) : IxaFile(mode)
{
    if (name.empty()) {
        m_openError = ENOENT;
        return;
    }
    const wxScopedCharBuffer utf8 = name.utf8_str();
    m_name.assign(utf8.data(), utf8.length());

    int flags;
    switch (mode) {
    // A created file can be read back: some writers (multi-page TIFF) re-read what they wrote.
    case kModeCreated: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    // With O_CREAT, O_EXCL also refuses a name held by a link, so nothing is written through one.
    case kModeCreatedNew: flags = O_RDWR | O_CREAT | O_EXCL; break;
    case kModeRead: flags = O_RDONLY; break;
    case kModeReadWrite: flags = O_RDWR; break;
    default: m_openError = EINVAL; return;
    }
    // Non-blocking only while opening, so a FIFO without a writer cannot hang the open.
    flags |= O_CLOEXEC | O_NONBLOCK;

    int fd;
    do
        fd = ::open(m_name.c_str(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        m_openError = errno;
        return;
    }

    // Only something that can be sought and read at will is a stream: not a folder, pipe or socket.
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
        ::close(fd);
        m_openError = EISDIR;
        return;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status != -1)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    m_fd = fd;
}

wxIxaFile::wxIxaFile(int fd, const wxString& name) : IxaFile(kModeCreated)
{
    const wxScopedCharBuffer utf8 = name.utf8_str();
    m_name.assign(utf8.data(), utf8.length());
    if (fd < 0) {
        m_openError = EBADF;
        return;
    }
    m_fd = fd;
    m_earlyWriteback = true;
    struct stat info;
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        m_ownPosition = true;
        m_position = position;
        m_length = info.st_size;
    }
}

wxIxaFile::~wxIxaFile()
{
    DoUnmap();
    if (m_fd >= 0)
        ::close(m_fd);
}

void wxIxaFile::DoClose()
{
    delete this;
}

wxString wxIxaFile::DoGetName()
{
    return wxString::FromUTF8(m_name.data(), m_name.size());
}

IxaFile* wxIxaFile::GetBuffered()
{
    BufferedFile* buffered = BufferedFile::New(this);
    return buffered ? static_cast<IxaFile*>(buffered) : this;
}

uint32_t wxIxaFile::Read(void* buffer, uint32_t n)
{
    if (m_fd < 0)
        return 0;
    // An error ends the transfer with the bytes that did arrive: callers see a short count.
    uint32_t done = 0;
    while (done < n) {
        const size_t want = std::min<size_t>(n - done, kMaxTransfer);
        char* into = static_cast<char*>(buffer) + done;
        const ssize_t got = m_ownPosition ? ::pread(m_fd, into, want, off_t(m_position + done)) : ::read(m_fd, into, want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    if (m_ownPosition)
        m_position += done;
    return done;
}

uint32_t wxIxaFile::Write(const void* buffer, uint32_t n)
{
    if (m_fd < 0)
        return 0;
    uint32_t done = 0;
    while (done < n) {
        const size_t want = std::min<size_t>(n - done, kMaxTransfer);
        const char* from = static_cast<const char*>(buffer) + done;
        const ssize_t put = m_ownPosition ? ::pwrite(m_fd, from, want, off_t(m_position + done)) : ::write(m_fd, from, want);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<uint32_t>(put);
    }
    if (m_ownPosition) {
        m_position += done;
        m_length = std::max(m_length, m_position);
    }
    if (m_earlyWriteback) {
        m_bytesSinceWriteback += done;
        if (m_bytesSinceWriteback >= kWritebackBytes) {
            // Only a hint: pages already on their way are skipped, and a failure here shows at the sync.
            ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            m_bytesSinceWriteback = 0;
        }
    }
    return done;
}

int64_t wxIxaFile::Tell()
{
    if (m_fd < 0)
        return 0;
    if (m_ownPosition)
        return m_position;
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    return position < 0 ? 0 : position;
}

int64_t wxIxaFile::Length()
{
    if (m_fd < 0)
        return 0;
    if (m_ownPosition)
        return m_length;
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    if (position >= 0)
        ::lseek(m_fd, position, SEEK_SET);
    return end < 0 ? 0 : end;
}

int64_t wxIxaFile::Seek(int64_t offset, int origin)
{
    if (m_fd < 0)
        return 0;
    if (m_ownPosition) {
        // As the system's seek: nothing before the start. A position beyond what the file system
        // holds is refused by the write there instead.
        const int64_t base = origin == kSeekEnd ? m_length : (origin == kSeekCurrent ? m_position : 0);
        int64_t target;
        if (!__builtin_add_overflow(base, offset, &target) && target >= 0)
            m_position = target;
        return m_position;
    }
    const int whence = origin == kSeekEnd ? SEEK_END : (origin == kSeekCurrent ? SEEK_CUR : SEEK_SET);
    const off_t position = ::lseek(m_fd, offset, whence);
    return position < 0 ? Tell() : position;
}

void* wxIxaFile::DoMap(int access)
{
    if (m_mappedBlock)
        return m_mappedBlock;
    if (m_fd < 0)
        return nullptr;
    // The mapped length is a signed 32-bit count: a larger file must fail, never map a wrapped length.
    const int64_t length = Length();
    if (length <= 0 || length > INT32_MAX)
        return nullptr;
    const int protection = PROT_READ | (access == kMapWrite ? PROT_WRITE : 0);
    void* block = ::mmap(nullptr, static_cast<size_t>(length), protection, MAP_PRIVATE, m_fd, 0);
    if (block == MAP_FAILED)
        return nullptr;
    m_mappedBlock = block;
    m_mappedLength = static_cast<int32_t>(length);
    return block;
}

void wxIxaFile::DoUnmap()
{
    if (m_mappedBlock)
        ::munmap(m_mappedBlock, static_cast<size_t>(m_mappedLength));
    m_mappedBlock = nullptr;
    m_mappedLength = 0;
}

DiskFileReader::DiskFileReader(const std::string& path)
{
    wxIxaFile* disk = new wxIxaFile(wxString::FromUTF8(path.c_str()), IxaFile::kModeRead);
    if (!disk->IsOpened()) {
        disk->Close();
        return;
    }
    m_file = disk;
}

DiskFileReader::~DiskFileReader()
{
    IxaFile::ClosePtr(m_file);
}
