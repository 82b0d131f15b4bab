/*
 * Copies, lists, reads and writes files through streams, with the general work in FileSys and the
 * disk work in wxIxaFileSys. FileSys builds each operation from a few primitives (Create,
 * OpenRead, OpenReadWrite, Rename, Remove, FileExists, List), which wxIxaFileSys supplies with
 * wxIxaFile and wxWidgets calls. Copies and newly written texts go to a temporary name first and
 * take the final name by a rename, so a failure before that leaves the old file in place. Searches
 * queue names in m_pending for OpenNextFile to consume. When a log name is set, OpenRead on disk
 * also records the name it was asked for.
 */
#include "foundation/file_systems.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/datetime.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "foundation/byte_streams.h"
#include "foundation/disk_file.h"
#include "foundation/memory.h"

namespace {

// The control and progress words are shared with another thread that may cancel or watch the copy.
int32_t LoadWord(const int32_t* word)
{
    // Relaxed order is enough because each word stands by itself: no other data is handed over
    // through it.
    return __atomic_load_n(word, __ATOMIC_RELAXED);
}

// Counts above the 32-bit range stay at the maximum: a copy of 3221225472 bytes reports
// 2147483647.
void StoreWord(int32_t* word, int64_t value)
{
    // A count that wrapped to -1 would read as a cancel request.
    const int32_t clamped = static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
    __atomic_store_n(word, clamped, __ATOMIC_RELAXED);
}

}  // namespace

// ---- FileSys ----------------------------------------------------------------------------------

FileSys::~FileSys() = default;

void FileSys::DeletePtr(FileSys*& fileSys)
{
    delete fileSys;
    fileSys = nullptr;
}

// For "a.tif" in process 4711 the first candidate is "a.tif.4711.0.tmp", then "a.tif.4711.1.tmp"
// while names are taken. The process number keeps programs running side by side apart.
wxString FileSys::MakeTemporaryName(const wxString& name)
{
    // Beside the target, so that the final rename stays within one folder (and one disk).
    const std::string stem = "." + std::to_string(static_cast<long>(getpid())) + ".";
    for (int attempt = 0;; ++attempt) {
        wxString candidate = name + wxString::FromUTF8((stem + std::to_string(attempt) + ".tmp").c_str());
        if (!FileExists(candidate) || attempt >= 1000)
            return candidate;
    }
}

// Copies from the source's current position to its end, not from its beginning. With length
// 100000, position 30000 and chunks of 32768, total is 70000 and the loop moves 32768, 32768 and
// 4464 bytes. A buffer passed in must hold the largest chunk; null makes the copy allocate its
// own. The control word receives the total once the temporary file is open, and -1 in it cancels.
bool FileSys::CopyStream(IxaFile* source, const wxString& destName, uint32_t chunkSize, void* buffer,
                         int32_t* progress, int32_t* control)
{
    // A zero chunk would never move the copy forward.
    if (!source || chunkSize == 0 || destName.empty())
        return false;
    // Cancelled before it began: the destination is not touched at all.
    if (control && LoadWord(control) == -1)
        return false;
    const int64_t start = source->Tell();
    const int64_t end = source->Length();
    if (start < 0 || end < 0)
        return false;
    // A position at or past the end gives an empty copy, which still creates the destination.
    const int64_t total = end > start ? end - start : 0;

    const wxString tempName = MakeTemporaryName(destName);
    IxaFile* dest = Create(tempName);
    if (!dest)
        return false;
    if (control)
        StoreWord(control, total);

    bool failed = false;
    int64_t remaining = total;
    void* ownBuffer = nullptr;
    if (remaining > 0 && !buffer) {
        // No more than the largest single transfer is allocated, so a small file with a large
        // chunk size costs little memory. A failed allocation only sets the flag, so that the
        // shared clean-up below still closes and removes the temporary file.
        ownBuffer = MemAlloc(static_cast<size_t>(std::min<int64_t>(chunkSize, remaining)));
        buffer = ownBuffer;
        failed = !buffer;
    }
    int64_t copied = 0;
    while (!failed && remaining > 0) {
        // Tested once per chunk, so a cancel waits for the chunk under way. It leaves failed false
        // but remaining above zero, and that is how it is told from a finished copy. A cancel
        // after the last chunk no longer has an effect.
        if (control && LoadWord(control) == -1)
            break;
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(chunkSize, remaining));
        // Any count other than n, an error code read as a huge unsigned count included, ends the copy.
        if (source->Read(buffer, n) != n || dest->Write(buffer, n) != n) {
            failed = true;
            break;
        }
        remaining -= n;
        copied += n;
        if (progress)
            StoreWord(progress, copied);
    }
    MemFree(ownBuffer);
    // The source gets its old position back after success, failure and cancel alike, so the caller
    // can go on using it or try again.
    source->Seek(start, IxaFile::kSeekStart);
    dest->Close();

    // The stream is closed first, so the rename acts on a file this copy no longer writes. The
    // order of the tests matters: after a failure or a cancel the rename is never tried and the
    // old destination stays.
    bool done = !failed && remaining == 0 && Rename(tempName, destName);
    if (!done)
        Remove(tempName);
    return done;
}

// Owns the source stream for the length of the copy and closes it whatever the result.
bool FileSys::CopyFile(const wxString& sourceName, const wxString& destName, uint32_t chunkSize,
                       void* buffer, int32_t* progress, int32_t* control)
{
    IxaFile* source = OpenRead(sourceName);
    if (!source)
        return false;
    const bool done = CopyStream(source, destName, chunkSize, buffer, progress, control);
    source->Close();
    return done;
}

// Adds the matches to those still waiting from earlier searches and returns how many were added.
int64_t FileSys::FindFiles(const char* pattern, int flags)
{
    return List(m_pending, pattern, flags);
}

// Takes names off the queue in order until one opens; names that have vanished or cannot be opened
// are dropped without a report. The queued text is used as a path as it stands, so on disk a
// search in another folder needs kListFullPath: without it "scans/a.tif" is queued as "a.tif" and
// looked up in the current folder. The caller closes the stream; null means the queue is used up.
IxaFile* FileSys::OpenNextFile()
{
    while (m_pending.Count() > 0) {
        const wxString name = wxString::FromUTF8(m_pending[0].c_str());
        m_pending.RemoveAt(0);
        if (!FileExists(name))
            continue;
        if (IxaFile* file = OpenRead(name))
            return file;
    }
    return nullptr;
}

// Returns -1 when the file cannot be opened, otherwise what the stream's own ReadLines returns.
int64_t FileSys::ReadLines(const wxString& name, Strings& list, int flags)
{
    IxaFile* file = OpenRead(name);
    if (!file)
        return -1;
    // The buffered stream owns the one it reads through, so only it is closed.
    IxaFile* buffered = file->GetBuffered();
    if (!buffered)
        buffered = file;
    const int64_t count = buffered->ReadLines(list, -1, flags);
    buffered->Close();
    return count;
}

// The whole text is composed in memory first, so the file gets it in a single write whose count
// tells success.
bool FileSys::WriteLines(const wxString& name, const Strings& list, int flags, int terminator)
{
    if (name.empty())
        return false;
    MemFile* text = MemFile::New();
    if (!text)
        return false;
    text->WriteLines(list, 0, list.Count(), terminator, (flags & kLinesNoLastTerminator) ? 0 : 1);
    const int64_t length = text->Length();

    const bool append = (flags & kLinesAppend) != 0;
    wxString tempName;
    IxaFile* file = nullptr;
    if (append) {
        // On disk this opens only an existing file, so appending to a missing one fails.
        file = OpenReadWrite(name);
        if (file && !file->SeekChecked(0, IxaFile::kSeekEnd)) {
            file->Close();
            file = nullptr;
        }
    } else {
        // A new text replaces the old one only once it is complete.
        tempName = MakeTemporaryName(name);
        file = Create(tempName);
    }
    if (!file) {
        text->Close();
        return false;
    }
    // A memory stream never exceeds 2^31 bytes, so one write carries it all.
    bool done = length <= INT32_MAX;
    if (done && length > 0)
        done = file->Write(text->GetData(), static_cast<uint32_t>(length)) == static_cast<uint32_t>(length);
    text->Close();
    file->Close();
    // An append wrote straight into the target and has no temporary file to rename or remove.
    if (!append) {
        done = done && Rename(tempName, name);
        if (!done)
            Remove(tempName);
    }
    return done;
}

// The answer of a file system without times: false, with the three outputs untouched.
bool FileSys::GetFileTimes(const wxString& name, FileTime* modification, FileTime* creation,
                           FileTime* access)
{
    return false;
}

// Measures by opening the file, so on disk the query is logged as a read access. On failure size
// keeps its old value.
bool FileSys::GetFileSize(const wxString& name, uint64_t& size)
{
    IxaFile* file = OpenRead(name);
    if (!file)
        return false;
    const int64_t length = file->Length();
    file->Close();
    if (length < 0)
        return false;
    size = static_cast<uint64_t>(length);
    return true;
}

// Starts an empty log, discarding what a file of that name held; SetLogFileName alone keeps the
// old entries. The name is set even when the file could not be created.
void FileSys::SetLogFile(const wxString& name)
{
    if (IxaFile* file = Create(name))
        file->Close();
    SetLogFileName(name);
}

void FileSys::SetLogFileName(const wxString& name)
{
    m_logFileName = name;
}

// Lists each name once, ignoring case: the log is read from its start and the name is appended
// only when no line matches. The log must already exist on disk, since OpenReadWrite does not
// create it.
void FileSys::LogAccess(const wxString& name)
{
    // Opening the log may itself count as a read access in some file systems; that one is not logged.
    if (m_logFileName.empty() || m_inLogAccess)
        return;
    m_inLogAccess = true;
    if (IxaFile* log = OpenReadWrite(m_logFileName)) {
        const wxScopedCharBuffer utf8 = name.utf8_str();
        bool listed = false;
        while (!log->Eof()) {
            const int64_t before = log->Tell();
            const string line = log->ReadLine();
            if (line.IsSameAsNoCase(utf8.data())) {
                listed = true;
                break;
            }
            // A stream that stops delivering must not keep us here.
            if (log->Tell() <= before)
                break;
        }
        if (!listed && log->SeekChecked(0, IxaFile::kSeekEnd))
            log->WriteText(utf8.data(), IxaFile::kTermCR);
        log->Close();
    }
    m_inLogAccess = false;
}

// ---- wxIxaFileSys -----------------------------------------------------------------------------

namespace {

// Collects the files of a folder tree, entering each real folder once: a symbolic link that leads back
// up the tree would otherwise make the walk endless.
class FileCollector : public wxDirTraverser {
public:
    FileCollector(wxArrayString& files, bool recursive) : m_files(files), m_recursive(recursive) {}

    bool Enter(const wxString& dir)
    {
        struct stat info;
        if (stat(dir.fn_str(), &info) != 0)
            return false;
        // stat follows links, so a link and the folder it leads to give the same pair, and the
        // second arrival is refused. The device belongs to the key because inode numbers repeat
        // between disks.
        return m_seen.insert(std::make_pair(info.st_dev, info.st_ino)).second;
    }

    wxDirTraverseResult OnFile(const wxString& filename) override
    {
        m_files.push_back(filename);
        return wxDIR_CONTINUE;
    }

    wxDirTraverseResult OnDir(const wxString& dirname) override
    {
        // wxDIR_IGNORE skips this folder's contents but lets the walk go on with its neighbours.
        return m_recursive && Enter(dirname) ? wxDIR_CONTINUE : wxDIR_IGNORE;
    }

private:
    wxArrayString& m_files;
    bool m_recursive;
    std::set<std::pair<dev_t, ino_t>> m_seen;
};

}  // namespace

wxIxaFileSys* wxIxaFileSys::New()
{
    return new wxIxaFileSys();
}

// An unopened stream is released through Close, as its destructor is protected. The caller owns
// the stream returned.
IxaFile* wxIxaFileSys::Open(const wxString& name, int mode)
{
    wxIxaFile* file = new wxIxaFile(name, mode);
    if (!file->IsOpened()) {
        file->Close();
        return nullptr;
    }
    return file;
}

IxaFile* wxIxaFileSys::Create(const wxString& name)
{
    return Open(name, IxaFile::kModeCreated);
}

// The name is logged whether or not the open succeeded.
IxaFile* wxIxaFileSys::OpenRead(const wxString& name)
{
    IxaFile* file = Open(name, IxaFile::kModeRead);
    LogAccess(name);
    return file;
}

IxaFile* wxIxaFileSys::OpenReadWrite(const wxString& name)
{
    return Open(name, IxaFile::kModeReadWrite);
}

bool wxIxaFileSys::FileExists(const wxString& name)
{
    return !name.empty() && wxFileExists(name);
}

bool wxIxaFileSys::DirExists(const wxString& path)
{
    return !path.empty() && wxDirExists(path);
}

int64_t wxIxaFileSys::List(Strings& list, const char* pattern, int flags)
{
    const wxFileName split(wxString::FromUTF8(pattern ? pattern : ""));
    const wxString mask = split.GetFullName();
    wxString dir = split.GetPath();
    // A bare mask means the current folder; its found paths carry no "./" in front.
    const bool here = dir.empty();
    if (here)
        dir = ".";

    wxLogNull quiet;
    wxDir opened(dir);
    if (!opened.IsOpened())
        return 0;
    wxArrayString files;
    const bool recursive = (flags & kListRecursive) != 0;
    FileCollector collector(files, recursive);
    // The starting folder is marked as seen before the walk, so a link back to it is not entered.
    collector.Enter(dir);
    opened.Traverse(collector, mask, wxDIR_FILES | (recursive ? wxDIR_DIRS : 0));

    int64_t count = 0;
    for (const wxString& path : files) {
        wxString item;
        if (flags & kListFullPath) {
            item = path;
            if (here && item.StartsWith("./"))
                item.erase(0, 2);
        } else {
            item = wxFileName(path).GetFullName();
        }
        // Only entries the list accepts are counted. The converted text lives just until the end
        // of this statement.
        if (list.Add(item.utf8_str().data()) >= 0)
            ++count;
    }
    return count;
}

bool wxIxaFileSys::Remove(const wxString& name)
{
    wxLogNull quiet;
    return !name.empty() && wxRemoveFile(name);
}

bool wxIxaFileSys::Rename(const wxString& oldName, const wxString& newName)
{
    wxLogNull quiet;
    // The last argument lets the new file replace an existing one. wxRenameFile falls back to copy
    // and delete when a plain rename fails, which temporary names beside the target help to avoid.
    return !oldName.empty() && !newName.empty() && wxRenameFile(oldName, newName, true);
}

// Makes one level only: the parent must exist, and a folder already there counts as failure. The
// umask reduces the 0777.
bool wxIxaFileSys::MakeDir(const wxString& path)
{
    wxLogNull quiet;
    return !path.empty() && wxMkdir(path, 0777);
}

bool wxIxaFileSys::GetFileTimes(const wxString& name, FileTime* modification, FileTime* creation,
                                FileTime* access)
{
    if (name.empty())
        return false;
    wxLogNull quiet;
    wxDateTime accessed, modified, created;
    // GetTimes takes access, modification, creation, an order unlike this method's own parameters.
    // On Unix the last is the time of the latest inode change, not of creation.
    if (!wxFileName(name).GetTimes(&accessed, &modified, &created))
        return false;
    ToFileTime(modified, modification);
    ToFileTime(created, creation);
    ToFileTime(accessed, access);
    return true;
}

// A null out skips a time the caller does not want; an invalid time leaves a default FileTime.
void wxIxaFileSys::ToFileTime(const wxDateTime& time, FileTime* out)
{
    if (!out)
        return;
    *out = FileTime();
    if (!time.IsValid())
        return;
    const wxDateTime::Tm parts = time.GetTm(wxDateTime::Local);
    out->day = parts.mday;
    // wxDateTime counts months from 0, so March is stored as 2, while days start at 1.
    out->month = static_cast<int32_t>(parts.mon);
    out->year = parts.year;
    out->hour = parts.hour;
    out->minute = parts.min;
    out->second = parts.sec;
    out->millisecond = parts.msec;
}
