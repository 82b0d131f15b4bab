// Places where named byte streams live: the disk (wxIxaFileSys) and the shared machinery of every kind
// (stream copies, whole-file line reading and writing, a queue of found names, an access log).
// One thread per file-system object. Streams handed out are the caller's and are released with
// IxaFile::Close; a disk stream stays valid after its file system is deleted. File systems are created
// with New and released with FileSys::DeletePtr.
// Failure shows only as null streams, false, or -1 (ReadLines); nothing is shown to the user.
// Names are toolkit strings; 8-bit names and patterns are UTF-8. Sizes are 64-bit.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "foundation/text_list.h"

class IxaFile;
class wxDateTime;

// A moment split into its parts, in local time.
struct FileTime {
    int32_t day = 0;          // 1-31
    int32_t month = 0;        // 0 = January .. 11
    int32_t year = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
};

class FileSys {
public:
    // Listing flags.
    enum {
        kListRecursive = 1,  // also entries of sub-folders
        kListFolders = 2,    // the folder parts instead of the file names (in-memory file system only)
        kListFullPath = 4,   // names with their folder part
    };
    // ReadLines / WriteLines flags.
    enum {
        kLinesNulTerminated = 1,  // ReadLines: NUL-terminated texts instead of lines
        kLinesTrailingEmpty = 2,  // ReadLines: an empty item after a final line end
        kLinesAppend = 1,         // WriteLines: append to an existing file
        kLinesNoLastTerminator = 2,  // WriteLines: no terminator after the last line
    };

    virtual ~FileSys();

    virtual IxaFile* Create(const wxString& name) = 0;
    virtual IxaFile* OpenRead(const wxString& name) = 0;
    virtual IxaFile* OpenReadWrite(const wxString& name) = 0;
    virtual bool FileExists(const wxString& name) = 0;
    virtual bool DirExists(const wxString& path) = 0;
    virtual int64_t List(Strings& list, const char* pattern, int flags) = 0;
    virtual bool Remove(const wxString& name) = 0;
    virtual bool Rename(const wxString& oldName, const wxString& newName) = 0;
    virtual bool MakeDir(const wxString& path) = 0;

    // Copies the source from its position to its end into a new file of that name. The copy goes to a
    // temporary file that replaces the destination only when every byte arrived, so a cancelled or failed
    // copy leaves an existing destination as it was. control may be set to -1 by another thread to cancel;
    // it receives the byte count to copy, progress the count copied so far. The source is sought back to
    // where it stood. Without a buffer one of chunkSize bytes (at most the bytes to copy) is allocated.
    virtual bool CopyStream(IxaFile* source, const wxString& destName, uint32_t chunkSize, void* buffer,
                            int32_t* progress, int32_t* control);
    virtual bool CopyFile(const wxString& sourceName, const wxString& destName, uint32_t chunkSize,
                          void* buffer, int32_t* progress, int32_t* control);
    // Lists into the pending queue; returns the number queued.
    virtual int64_t FindFiles(const char* pattern, int flags);
    // The next queued name that exists and opens for reading; null when the queue runs out.
    virtual IxaFile* OpenNextFile();
    // Lines appended to list, or -1 when the file cannot be opened.
    virtual int64_t ReadLines(const wxString& name, Strings& list, int flags);
    // Writes every item with the terminator of IxaFile::WriteText. A new file is written through a
    // temporary file; appending writes in place.
    virtual bool WriteLines(const wxString& name, const Strings& list, int flags, int terminator);
    // Fills those of the three times that are not null; false where the file system keeps no times.
    virtual bool GetFileTimes(const wxString& name, FileTime* modification, FileTime* creation,
                              FileTime* access);
    virtual bool GetFileSize(const wxString& name, uint64_t& size);
    virtual void SetLogFile(const wxString& name);
    virtual void SetLogFileName(const wxString& name);
    // Adds the name to the access log unless it is listed there already (A-Z folded).
    virtual void LogAccess(const wxString& name);

    static void DeletePtr(FileSys*& fileSys);

    // A name beside the given one that no file holds yet, for writing before replacing; public for
    // writers that stream into the file themselves and rename it once complete.
    wxString MakeTemporaryName(const wxString& name);

    const wxString& GetLogFileName() const { return m_logFileName; }
    const Strings& GetPending() const { return m_pending; }

protected:
    FileSys() = default;
    FileSys(const FileSys&) = delete;
    FileSys& operator=(const FileSys&) = delete;

    wxString m_logFileName;
    Strings m_pending;

private:
    // Opening the log goes through the file system's own open calls, which log in turn.
    bool m_inLogAccess = false;
};

// The disk, reached through the toolkit's file functions. Holds nothing but the log name and the queue.
class wxIxaFileSys : public FileSys {
public:
    static wxIxaFileSys* New();

    IxaFile* Create(const wxString& name) override;
    IxaFile* OpenRead(const wxString& name) override;
    IxaFile* OpenReadWrite(const wxString& name) override;
    bool FileExists(const wxString& name) override;
    bool DirExists(const wxString& path) override;
    // pattern: a folder and a wildcard mask, UTF-8. Hidden files and folders themselves are never listed;
    // kListFolders has no effect here.
    int64_t List(Strings& list, const char* pattern, int flags) override;
    bool Remove(const wxString& name) override;
    bool Rename(const wxString& oldName, const wxString& newName) override;
    bool MakeDir(const wxString& path) override;
    bool GetFileTimes(const wxString& name, FileTime* modification, FileTime* creation,
                      FileTime* access) override;

    static void ToFileTime(const wxDateTime& time, FileTime* out);

private:
    wxIxaFileSys() = default;
    IxaFile* Open(const wxString& name, int mode);
};
