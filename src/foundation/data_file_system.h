// An in-memory file system (DataFileSys): named byte blocks, optionally seeded from one packed block,
// and its writable stream DataMemFile, whose content becomes the entry when it is closed.
// One thread per file system, its streams included. Streams must be closed before the file system is
// deleted; a borrowed packed block (copy false) must outlive it. Entry names are UTF-8 texts with
// backslashes between folders; names and folders compare with A-Z folded to a-z.
// Failure shows as null streams or false; a damaged packed block gives a null file system.
// One entry holds at most 2^31 bytes (the limit of a memory stream).
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "foundation/byte_streams.h"
#include "foundation/file_systems.h"

class DataFileSys : public FileSys {
public:
    static constexpr uint64_t kUnknownBlockSize = UINT64_MAX;

    // Seeds the file system from a packed block (little-endian): a 32-bit index length, then index
    // records (name NUL, 32-bit offset from the index start, 32-bit size, and with copy false a 32-bit
    // field that is read but never makes a borrowed entry owned), then the entries' bytes. With copy true
    // the bytes are copied; otherwise entries point into the block. blockSize, when known, bounds every
    // record and entry; a record that does not fit gives null. A null block gives an empty file system.
    static DataFileSys* New(void* block, bool copy, uint64_t blockSize = kUnknownBlockSize);
    ~DataFileSys() override;

    // Entries appear when their stream is closed.
    IxaFile* Create(const wxString& name) override;
    // A memory stream over the entry's bytes: writes within its size change the entry in place, a
    // stream that grows works on a copy that is never stored.
    IxaFile* OpenRead(const wxString& name) override;
    // A stream stored back on close; a missing entry is created.
    IxaFile* OpenReadWrite(const wxString& name) override;
    bool FileExists(const wxString& name) override;
    // True when some entry lies directly in that folder.
    bool DirExists(const wxString& path) override;
    // Every entry of the pattern's folder (kListRecursive: and of its sub-folders); the pattern's file-name
    // part is not applied. kListFolders lists each distinct folder once instead.
    int64_t List(Strings& list, const char* pattern, int flags) override;
    // Drops every entry of that name; true.
    bool Remove(const wxString& name) override;
    // Gives every entry of the old name the new one, first dropping entries that held the new name.
    // False when no entry has the old name.
    bool Rename(const wxString& oldName, const wxString& newName) override;
    bool MakeDir(const wxString& path) override;  // folders exist only as parts of names: true

    // Stores bytes under a name: an entry of that name (A-Z folded) gets a copy of them, or only its size
    // when the bytes are its own block; otherwise an entry is added. False when memory runs out.
    bool StoreData(const wxString& name, const void* data, int64_t length);

private:
    struct Record;

    DataFileSys() = default;
    MemFile* OpenEntry(const wxString& name);
    // Calls visit(record) for each record in index order until it returns false.
    template <class Visit>
    void ForEachRecord(Visit visit) const;
    static bool AppendRecord(MemFile* index, const char* name, const void* data, uint32_t size, uint32_t owned);
    bool RewriteRecord(const Record& record, const void* data, uint32_t size, uint32_t owned);

    MemFile* m_index = nullptr;
};

// The stream of an entry being written: a memory stream whose content is stored into its file system
// under its name when it is closed.
class DataMemFile : public IxaFile {
public:
    IxaFile* GetBuffered() override { return this; }
    uint32_t Read(void* buffer, uint32_t n) override;
    uint32_t Write(const void* buffer, uint32_t n) override;
    int64_t Tell() override;
    int64_t Length() override;
    bool Truncate() override { return false; }
    int64_t Seek(int64_t offset, int origin) override;

protected:
    ~DataMemFile() override;
    void DoClose() override;
    void* DoMap(int access) override;
    void DoUnmap() override;
    wxString DoGetName() override;

private:
    friend class DataFileSys;
    // Takes ownership of inner.
    DataMemFile(MemFile* inner, DataFileSys* fileSys, const wxString& name);

    MemFile* m_inner;
    DataFileSys* m_fileSys;
    wxString m_name;
};
