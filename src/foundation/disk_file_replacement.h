// DiskFileReplacement: a file written whole through a temporary file beside it, so that a reader sees
// either the old file or the new one and a failed write leaves the old one as it was.
// The temporary file is made exclusively (nothing that already holds its name is opened or written
// through) and gets the target's permission bits, or 0666 less the umask for a new name. Commit syncs
// it and renames it over the target; anything short of a commit (a failed step, Discard, destruction)
// removes it. Only a regular file or a free name is replaced: a folder, device, FIFO, socket or a link
// to any of them (or to nothing) is refused, when the temporary file is made and again just before
// the rename.
// A symbolic link to a regular file is itself replaced by the new file, the file it named left alone.
// While this object holds its temporary file it holds an exclusive lock (flock) on it; the system drops
// the lock when the process ends, however it ends, so a temporary file nobody holds locked was left
// by a run that is gone (RemoveAbandoned).
// One thread per object. Paths are UTF-8. Failure is false (null for OpenStream) with GetError set;
// nothing is shown or logged.
#pragma once

#include <string>

class IxaFile;

class DiskFileReplacement {
public:
    // GetError's value when the target exists and is not a regular file (nor a link to one).
    static constexpr int kNotRegularFile = -1;

    explicit DiskFileReplacement(const std::string& target);
    ~DiskFileReplacement();
    DiskFileReplacement(const DiskFileReplacement&) = delete;
    DiskFileReplacement& operator=(const DiskFileReplacement&) = delete;

    // 0 when the target's name is free or holds a regular file (directly or through a link),
    // kNotRegularFile when it holds anything else. Other errors of the look-up count as free: the
    // steps that write report them.
    static int CheckTarget(const std::string& target);

    // Makes the temporary file under an unpredictable name, "<target>.XXXXXX".
    bool Create();
    // Makes the temporary file under a name of the caller's; EEXIST when something holds that name,
    // so that the caller may try another.
    bool CreateNamed(const std::string& tempPath);

    // All bytes at the temporary file's position; false on any short write.
    bool Write(const void* data, size_t size);
    // The open temporary file as a disk stream, which owns the descriptor from now on (the caller
    // closes it before Commit). The temporary file itself stays in this object's care.
    IxaFile* OpenStream();
    // Syncs what is at the temporary path now (a writer may have rewritten it by name), checks the
    // target once more and renames the temporary file over it. After a failure the temporary file is
    // gone and the target as it was. With `mayReplace` false the target's name must still be free:
    // whatever took it meanwhile stays, and the commit fails with EEXIST.
    bool Commit(bool mayReplace = true);
    // Removes the temporary file unless it was committed; nothing after a commit.
    void Discard();

    // Removes `tempPath` when it is a regular file (not a link) that no DiskFileReplacement holds:
    // the temporary file of a run that ended without committing or discarding it. True when removed.
    static bool RemoveAbandoned(const std::string& tempPath);

    const std::string& GetTarget() const { return m_target; }
    // Empty until a Create succeeded, and again after Commit or Discard.
    const std::string& GetTempPath() const { return m_tempPath; }
    // The descriptor of the temporary file, -1 once handed to a stream or closed.
    int GetDescriptor() const { return m_fd; }
    // The system's error number of the last failed step, kNotRegularFile, or 0.
    int GetError() const { return m_error; }
    // The reason of the last failure as a sentence fragment ("not a regular file", "No space left on
    // device"); empty without failure.
    std::string GetErrorText() const;

private:
    // Opens tempPath exclusively and gives it the target's permission bits; sets m_error on failure.
    bool OpenTemp(const std::string& tempPath);
    bool Fail(int error);
    void CloseDescriptor();
    void ReleaseLock();

    std::string m_target;
    std::string m_tempPath;
    int m_fd = -1;
    // A second descriptor of the temporary file that carries its lock until commit or discard; the
    // first one goes to the stream, which closes it before the commit.
    int m_lockFd = -1;
    int m_error = 0;
};
