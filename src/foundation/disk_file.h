// The disk stream wxIxaFile: a file opened by name (UTF-8 on disk), read and written in place, mapped
// privately into memory on request.
// One thread per stream object; released only with IxaFile::Close. The stream owns its descriptor and
// any mapping; GetBuffered hands it to a new BufferedFile, which then owns it.
// Opening never shows a message: a failed open leaves IsOpened() false and the caller closes the object.
// Read and Write give short counts on errors, never -1. Seek is not clamped. A file of 2^31 bytes or
// more cannot be mapped (Map gives null); positions and lengths are 64-bit.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/byte_streams.h"

class wxIxaFile : public IxaFile {
public:
    // mode kModeCreated creates the file (replacing an existing one; it can be read back too),
    // kModeCreatedNew creates it only where nothing holds the name (no file, link or anything else;
    // read-write), kModeRead opens it for reading, kModeReadWrite for reading and writing. New files get
    // permission bits 0666 less the umask. An empty name, a folder or any other failure opens nothing.
    wxIxaFile(const wxString& name, int mode);
    // Takes over fd, an open read-write descriptor of a regular file made elsewhere (a temporary file
    // made exclusively), as a created file named name; the stream closes it. A negative fd opens nothing.
    // Such a file is synced before it replaces its target, so the stream starts the disk writes of
    // what it was given every few megabytes: they then overlap the work that produces the rest of the
    // file instead of all waiting for the sync.
    // Nobody else writes such a file, so the stream keeps its position and length itself and reads
    // and writes at that position: an encoder that asks where it stands and how long the file is
    // before every row (TIFF's) then costs no calls to the system.
    wxIxaFile(int fd, const wxString& name);

    bool IsOpened() const { return m_fd >= 0; }
    // The system's error number of a failed open (EEXIST: the name is taken), 0 after success.
    int GetOpenError() const { return m_openError; }

    // A new BufferedFile over this file; this file itself when the heap fails.
    IxaFile* GetBuffered() override;
    uint32_t Read(void* buffer, uint32_t n) override;
    uint32_t Write(const void* buffer, uint32_t n) override;
    int64_t Tell() override;
    int64_t Length() override;
    bool Truncate() override { return false; }
    // kSeekEnd from the end, kSeekCurrent from the position, any other origin from the start. A seek
    // the system refuses (before the start) leaves the position and returns it.
    int64_t Seek(int64_t offset, int origin) override;

protected:
    ~wxIxaFile() override;
    void DoClose() override;
    // Private mapping: changes to a writable block never reach the file.
    void* DoMap(int access) override;
    void DoUnmap() override;
    wxString DoGetName() override;

private:
    void* m_mappedBlock = nullptr;
    int32_t m_mappedLength = 0;
    std::string m_name;  // UTF-8
    int m_fd = -1;
    int m_openError = 0;
    bool m_earlyWriteback = false;
    uint64_t m_bytesSinceWriteback = 0;
    // For a descriptor taken over: the position and length kept here instead of asked of the system.
    bool m_ownPosition = false;
    int64_t m_position = 0;
    int64_t m_length = 0;
};

// A disk file opened for reading by its UTF-8 path and closed with this object, for programs that
// decode one file in a scope. Unbuffered: decoders take their own read-ahead window, and a buffer here
// would hide the file's name from the decoders that open files by name. Get() is null when the file
// could not be opened.
class DiskFileReader {
public:
    explicit DiskFileReader(const std::string& path);
    ~DiskFileReader();
    DiskFileReader(const DiskFileReader&) = delete;
    DiskFileReader& operator=(const DiskFileReader&) = delete;

    IxaFile* Get() const { return m_file; }

private:
    IxaFile* m_file = nullptr;
};
