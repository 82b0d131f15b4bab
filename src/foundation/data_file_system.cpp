/*
 * Keeps every entry as a record in one memory stream, m_index, which holds the names and, for
 * each, the address, size and ownership of a block lying elsewhere. Lookups walk that index from
 * the start through ForEachRecord and compare names without case. Streams opened for writing are
 * wrapped in a DataMemFile, whose close hands the content to StoreData; that rewrites the fixed
 * fields of an existing record or appends a new one. Remove and Rename build a second index, free
 * the dropped blocks and then swap it in. Record names point into the index, so a visit must not
 * write to the index it walks.
 */
#include "foundation/data_file_system.h"

#include <cstring>

#include "foundation/memory.h"
#include "foundation/text.h"
#include "foundation/text_list.h"

// One index record as it lies in the index stream: the name and its NUL, then 16 bytes.
struct DataFileSys::Record {
    int64_t offset = 0;          // of the record in the index
    const char* name = nullptr;  // points into the index; valid until the index changes
    int64_t fieldsOffset = 0;    // of the 16 bytes after the name
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // Nonzero when the block came from MemAlloc and must be freed with its entry; 0 for bytes
    // borrowed from the caller's packed block.
    uint32_t owned = 0;
};

namespace {

// With a name of three characters a record takes 3 + 1 + 16 = 20 bytes.
constexpr int64_t kRecordFields = 16;  // data address, size, owned

// Works byte by byte, so neither alignment nor the host's byte order matters: 10 01 00 00 (hex)
// gives 16 + 256 = 272. Each byte is widened before its shift, since a high top byte shifted by 24
// would overflow an int.
uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The part of an 8-bit name up to and including its last backslash.
string FolderOf(const char* name)
{
    return string(name).GetPath();
}

}  // namespace

// ---- DataFileSys ------------------------------------------------------------------------------

DataFileSys* DataFileSys::New(void* block, bool copy, uint64_t blockSize)
{
    DataFileSys* fs = new DataFileSys();
    fs->m_index = MemFile::New();
    if (!fs->m_index) {
        delete fs;
        return nullptr;
    }
    if (!block)
        return fs;

    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    // With an unknown size only the index length limits the parse; the offsets and sizes in the
    // records are then taken as they stand.
    const bool bounded = blockSize != kUnknownBlockSize;
    if (bounded && blockSize < 4) {
        delete fs;
        return nullptr;
    }
    const uint64_t indexLength = ReadLE32(bytes);
    const uint8_t* index = bytes + 4;
    // Bytes after the name's NUL: offset and size, plus the fourth field when the block is
    // borrowed. A one-letter name thus takes 2 + 8 = 10 bytes or 2 + 12 = 14.
    const uint64_t tail = copy ? 8 : 12;
    bool damaged = bounded && 4 + indexLength > blockSize;
    uint64_t pos = 0;
    while (!damaged && pos < indexLength) {
        const char* name = reinterpret_cast<const char*>(index + pos);
        // A name without a NUL yields all the remaining bytes, so the next test rejects it. With
        // 20 index bytes left and a 12-byte tail, a 5-letter name needs 18 and fits, while a
        // 9-letter one needs 22 and does not.
        const uint64_t nameLength = strnlen(name, static_cast<size_t>(indexLength - pos));
        if (pos + nameLength + 1 + tail > indexLength) {
            damaged = true;
            break;
        }
        const uint8_t* fields = index + pos + nameLength + 1;
        const uint32_t offset = ReadLE32(fields);
        const uint32_t size = ReadLE32(fields + 4);
        // Bytes in the caller's block are never ours to free, whatever the record's fourth field says.
        if (bounded && 4 + uint64_t(offset) + size > blockSize) {
            damaged = true;
            break;
        }
        // Offsets count from the index, not from the block, hence the extra 4 in the bounds test
        // above. The const is cast away because streams may write into a borrowed entry in place.
        uint8_t* data = const_cast<uint8_t*>(index) + offset;
        if (copy) {
            uint8_t* own = static_cast<uint8_t*>(MemAlloc(size));
            if (!own) {
                damaged = true;
                break;
            }
            MemCopy(own, data, size);
            // Once appended, the record is what keeps the copy reachable for the destructor; until
            // then it has to be freed here.
            if (!AppendRecord(fs->m_index, name, own, size, 1)) {
                MemFree(own);
                damaged = true;
                break;
            }
        } else if (!AppendRecord(fs->m_index, name, data, size, 0)) {
            damaged = true;
            break;
        }
        pos += nameLength + 1 + tail;
    }
    // Deleting the half-built object also frees the copies recorded so far; borrowed records carry
    // owned 0 and are left alone.
    if (damaged) {
        delete fs;
        return nullptr;
    }
    return fs;
}

DataFileSys::~DataFileSys()
{
    // The block addresses exist only in the index, so the blocks are freed before it is closed.
    ForEachRecord([](const Record& record) {
        if (record.owned)
            MemFree(record.data);
        return true;
    });
    IxaFile::ClosePtr(m_index);
}

template <class Visit>
void DataFileSys::ForEachRecord(Visit visit) const
{
    // New deletes the object when the index stream could not be made, and the destructor then
    // arrives here without one.
    if (!m_index)
        return;
    // Address and length are read once for the whole walk, so a visit that made the index grow
    // could leave both stale.
    const uint8_t* block = m_index->GetData();
    const int64_t length = m_index->Length();
    int64_t pos = 0;
    while (block && pos < length) {
        Record record;
        record.offset = pos;
        record.name = reinterpret_cast<const char*>(block + pos);
        const int64_t nameLength = static_cast<int64_t>(strnlen(record.name, static_cast<size_t>(length - pos)));
        record.fieldsOffset = pos + nameLength + 1;
        if (record.fieldsOffset + kRecordFields > length)
            break;
        uint64_t address = 0;
        // Fields follow names of any length and are often unaligned, so they are copied out rather
        // than read through a cast pointer.
        std::memcpy(&address, block + record.fieldsOffset, 8);
        record.data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
        std::memcpy(&record.size, block + record.fieldsOffset + 8, 4);
        std::memcpy(&record.owned, block + record.fieldsOffset + 12, 4);
        pos = record.fieldsOffset + kRecordFields;
        if (!visit(record))
            break;
    }
}

bool DataFileSys::AppendRecord(MemFile* index, const char* name, const void* data, uint32_t size,
                               uint32_t owned)
{
    const int64_t oldLength = index->Length();
    // RewriteRecord leaves the position in the middle of the index, where an append would
    // overwrite later records.
    if (!index->SeekChecked(0, IxaFile::kSeekEnd))
        return false;
    const bool written = index->WriteCString(name) &&
                         index->WriteU64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data))) &&
                         index->WriteU32(size) && index->WriteU32(owned);
    if (!written) {
        // A half-written record would shift every later lookup.
        index->Seek(oldLength, IxaFile::kSeekStart);
        index->Truncate();
    }
    return written;
}

// Overwrites only the 16 fixed bytes, so the name and the offsets of all later records stay as
// they are.
bool DataFileSys::RewriteRecord(const Record& record, const void* data, uint32_t size, uint32_t owned)
{
    return m_index->SeekChecked(record.fieldsOffset, IxaFile::kSeekStart) &&
           m_index->WriteU64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data))) &&
           m_index->WriteU32(size) && m_index->WriteU32(owned);
}

// The first match in index order wins; a packed block may hold the same name twice, since New does
// not look for duplicates.
MemFile* DataFileSys::OpenEntry(const wxString& name)
{
    LogAccess(name);
    const wxScopedCharBuffer key = name.utf8_str();
    MemFile* file = nullptr;
    bool found = false;
    ForEachRecord([&](const Record& record) {
        if (StrCompareNoCase(record.name, key.data()) != 0)
            return true;
        found = true;
        file = MemFile::New(record.data, record.size);
        return false;
    });
    return found ? file : nullptr;
}

IxaFile* DataFileSys::OpenRead(const wxString& name)
{
    return OpenEntry(name);
}

IxaFile* DataFileSys::Create(const wxString& name)
{
    // The index is not touched yet: an entry that already has this name stays readable with its
    // old content until the new stream is closed.
    MemFile* inner = MemFile::New();
    if (!inner)
        return nullptr;
    return new DataMemFile(inner, this, name);
}

IxaFile* DataFileSys::OpenReadWrite(const wxString& name)
{
    // The inner stream starts over the entry's own block, which lets StoreData recognise an
    // in-place edit by its address.
    MemFile* inner = OpenEntry(name);
    if (!inner)
        return Create(name);
    return new DataMemFile(inner, this, name);
}

bool DataFileSys::FileExists(const wxString& name)
{
    const wxScopedCharBuffer key = name.utf8_str();
    bool found = false;
    ForEachRecord([&](const Record& record) {
        found = StrCompareNoCase(record.name, key.data()) == 0;
        return !found;
    });
    return found;
}

bool DataFileSys::DirExists(const wxString& path)
{
    string folder(path.utf8_str().data());
    if (folder.GetCharFromEnd(1) != '\\')
        folder.AppendChar('\\');
    bool found = false;
    ForEachRecord([&](const Record& record) {
        // Only the entry's immediate folder counts: with a lone entry a\b\c.txt, the path a\b is
        // found but a is not.
        found = FolderOf(record.name).IsSameAsNoCase(folder);
        return !found;
    });
    return found;
}

int64_t DataFileSys::List(Strings& list, const char* pattern, int flags)
{
    const string folder = FolderOf(pattern);
    const int64_t folderLength = folder.Length();
    Strings folders;  // those listed by this call, for kListFolders
    int64_t count = 0;
    ForEachRecord([&](const Record& record) {
        const string entryFolder = FolderOf(record.name);
        const bool matches = entryFolder.IsSameAsNoCase(folder) ||
                             ((flags & kListRecursive) && StrMatchN(entryFolder, folder, folderLength, false));
        if (!matches)
            return true;
        if (flags & kListFolders) {
            // Duplicates are sought among this call's own folders, so whatever the caller's list
            // held before does not suppress a folder.
            if (folders.Find(entryFolder, 0, false) < 0) {
                folders.Add(entryFolder);
                if (list.Add(entryFolder) >= 0)
                    ++count;
            }
        } else {
            const string item = (flags & kListFullPath) ? string(record.name) : string(record.name).GetFileName();
            if (list.Add(item) >= 0)
                ++count;
        }
        return true;
    });
    return count;
}

bool DataFileSys::Remove(const wxString& name)
{
    const wxScopedCharBuffer key = name.utf8_str();
    MemFile* rebuilt = MemFile::New();
    if (!rebuilt)
        return false;
    bool ok = true;
    ForEachRecord([&](const Record& record) {
        if (StrCompareNoCase(record.name, key.data()) == 0)
            return true;
        // Only the address moves to the new index, so both indexes briefly refer to the same
        // blocks and giving up the new one must free none of them. The name stays valid meanwhile
        // because the write goes to the other stream.
        ok = AppendRecord(rebuilt, record.name, record.data, record.size, record.owned);
        return ok;
    });
    if (!ok) {
        rebuilt->Close();
        return false;
    }
    // Only once the new index stands are the dropped blocks freed.
    ForEachRecord([&](const Record& record) {
        if (record.owned && StrCompareNoCase(record.name, key.data()) == 0)
            MemFree(record.data);
        return true;
    });
    m_index->Close();
    m_index = rebuilt;
    return true;
}

bool DataFileSys::Rename(const wxString& oldName, const wxString& newName)
{
    const wxScopedCharBuffer oldKey = oldName.utf8_str();
    const wxScopedCharBuffer newKey = newName.utf8_str();
    bool present = false;
    // The old name is checked first, so a rename with no source leaves the holder of the new name
    // alone.
    ForEachRecord([&](const Record& record) {
        present = StrCompareNoCase(record.name, oldKey.data()) == 0;
        return !present;
    });
    if (!present)
        return false;

    // An entry already holding the new name is replaced, as on disk; a change of letter case only
    // renames the entries in place.
    const bool sameKey = StrCompareNoCase(oldKey.data(), newKey.data()) == 0;
    // Without the sameKey test, renaming A.txt to a.txt would count the entry itself as the one to
    // replace and drop it. Both passes below use this one rule, so the blocks freed are exactly
    // those left out of the new index.
    auto replaced = [&](const Record& record) {
        return !sameKey && StrCompareNoCase(record.name, newKey.data()) == 0;
    };
    MemFile* rebuilt = MemFile::New();
    if (!rebuilt)
        return false;
    bool ok = true;
    ForEachRecord([&](const Record& record) {
        if (replaced(record))
            return true;
        const bool renamed = StrCompareNoCase(record.name, oldKey.data()) == 0;
        ok = AppendRecord(rebuilt, renamed ? newKey.data() : record.name, record.data, record.size,
                          record.owned);
        return ok;
    });
    if (!ok) {
        rebuilt->Close();
        return false;
    }
    ForEachRecord([&](const Record& record) {
        if (record.owned && replaced(record))
            MemFree(record.data);
        return true;
    });
    // The old index is closed last, as the pass above still reads names and addresses from it.
    m_index->Close();
    m_index = rebuilt;
    return true;
}

bool DataFileSys::MakeDir(const wxString& path)
{
    return true;
}

bool DataFileSys::StoreData(const wxString& name, const void* data, int64_t length)
{
    // The upper limit makes the narrowing to 32 bits lossless; null data is accepted only with
    // length 0.
    if (length < 0 || length > INT32_MAX || (length > 0 && !data))
        return false;
    const uint32_t size = static_cast<uint32_t>(length);
    const wxScopedCharBuffer key = name.utf8_str();
    Record found;
    bool present = false;
    ForEachRecord([&](const Record& record) {
        present = StrCompareNoCase(record.name, key.data()) == 0;
        if (present)
            found = record;
        return !present;
    });
    // The stream wrote into the entry's own block and never outgrew it: only the size may have changed.
    if (present && found.data == data)
        return RewriteRecord(found, found.data, size, found.owned);

    // The copy is complete before the record changes, so running out of memory here leaves the old
    // entry intact.
    uint8_t* copy = static_cast<uint8_t*>(MemAlloc(size));
    if (!copy)
        return false;
    MemCopy(copy, data, size);
    // The record keeps its stored name, letter case included. If a 10-byte entry grew to 25 in its
    // stream, the record now gets a new 25-byte block marked as owned, and the old 10 bytes are
    // freed only if they were owned too.
    if (present) {
        if (!RewriteRecord(found, copy, size, 1)) {
            MemFree(copy);
            return false;
        }
        if (found.owned)
            MemFree(found.data);
        return true;
    }
    if (!AppendRecord(m_index, key.data(), copy, size, 1)) {
        MemFree(copy);
        return false;
    }
    return true;
}

// ---- DataMemFile ------------------------------------------------------------------------------

DataMemFile::DataMemFile(MemFile* inner, DataFileSys* fileSys, const wxString& name)
    : IxaFile(kModeFileSysEntry), m_inner(inner), m_fileSys(fileSys), m_name(name)
{}

// Does not release the inner stream; DoClose has closed it by the time it deletes the object.
DataMemFile::~DataMemFile() = default;

// Position and length live in the inner stream alone, so the calls from here to Seek pass straight
// through and keep no second state.
uint32_t DataMemFile::Read(void* buffer, uint32_t n)
{
    return m_inner->Read(buffer, n);
}

uint32_t DataMemFile::Write(const void* buffer, uint32_t n)
{
    return m_inner->Write(buffer, n);
}

int64_t DataMemFile::Tell()
{
    return m_inner->Tell();
}

int64_t DataMemFile::Length()
{
    return m_inner->Length();
}

int64_t DataMemFile::Seek(int64_t offset, int origin)
{
    return m_inner->Seek(offset, origin);
}

void DataMemFile::DoClose()
{
    // The bytes belong to the inner stream, so they are stored before it is closed. Deleting the
    // object comes last because both steps use its members.
    m_fileSys->StoreData(m_name, m_inner->GetData(), m_inner->Length());
    m_inner->Close();
    delete this;
}

void* DataMemFile::DoMap(int access)
{
    return m_inner->Map(access);
}

void DataMemFile::DoUnmap()
{
    m_inner->Unmap();
}

wxString DataMemFile::DoGetName()
{
    return m_name;
}
