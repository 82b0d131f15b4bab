#include "image/exiv_metadata.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/string.h>

// The RIFF reader's type number; its header is not part of exiv2.hpp.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/riffvideo.hpp>
#pragma GCC diagnostic pop

#include "foundation/byte_streams.h"
#include "foundation/disk_file_replacement.h"
#include "image/image_info.h"

// Image::AutoPtr and BasicIo::AutoPtr are std::auto_ptr in exiv2 0.27.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// exiv2's RIFF video reader copies as many bytes as a chunk claims into a fixed 100-byte buffer, and a
// few bytes that merely start like a RIFF header reach it. No codec here reads a video file, so its
// metadata is never read.
bool IsRiffVideo(int type)
{
    return type == Exiv2::ImageType::riff;
}

std::once_flag s_initOnce;
std::recursive_mutex s_xmpLock;
std::atomic<uint64_t> s_xmpLockCount{0};

void LockXmpToolkit(void* data, bool lock)
{
    auto* mutex = static_cast<std::recursive_mutex*>(data);
    if (lock) {
        mutex->lock();
        s_xmpLockCount.fetch_add(1, std::memory_order_relaxed);
    } else {
        mutex->unlock();
    }
}

// The library reports what it skips in a damaged file only through its log; the messages of the
// call in progress on this thread are collected here.
constexpr size_t kMaxMessageText = 1000;  // a hostile file can make the library complain endlessly

struct MessageSink {
    std::string text;
    bool error = false;  // the library met something it could not do, even if it did not throw
};
thread_local MessageSink* t_libraryMessages = nullptr;

void CollectLibraryMessage(int level, const char* text)
{
    MessageSink* target = t_libraryMessages;
    if (!target)
        return;
    if (level >= Exiv2::LogMsg::error)
        target->error = true;
    std::string* sink = &target->text;
    if (!text || sink->size() >= kMaxMessageText)
        return;
    std::string message = text;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    if (message.empty())
        return;
    if (!sink->empty())
        *sink += "; ";
    *sink += message.substr(0, kMaxMessageText - std::min(sink->size(), kMaxMessageText));
}

class LibraryMessages {
public:
    LibraryMessages() : m_previous(t_libraryMessages) { t_libraryMessages = &m_sink; }
    ~LibraryMessages() { t_libraryMessages = m_previous; }
    LibraryMessages(const LibraryMessages&) = delete;
    LibraryMessages& operator=(const LibraryMessages&) = delete;
    const std::string& text() const { return m_sink.text; }
    bool HadError() const { return m_sink.error; }

private:
    MessageSink m_sink;
    MessageSink* m_previous;
};

std::string DescribeFailure(const char* what, const std::exception& e, const LibraryMessages* messages = nullptr)
{
    std::string text = what;
    const char* reason = e.what();
    if (reason && *reason) {
        text += ": ";
        text += reason;
    }
    if (messages && !messages->text().empty())
        text += " (" + messages->text() + ")";
    return text;
}

// An integer from a rational entry without the library's own conversion, which gives 0 for numerators
// of a million and more: exactly the resolutions this program writes.
bool RationalToInteger(const Exiv2::Value& value, long* out)
{
    if (value.typeId() == Exiv2::unsignedRational) {
        const auto* v = dynamic_cast<const Exiv2::URationalValue*>(&value);
        if (!v || v->value_.empty())
            return false;
        const Exiv2::URational r = v->value_.front();
        *out = r.second == 0 ? 0 : long(r.first / r.second);
        return true;
    }
    if (value.typeId() == Exiv2::signedRational) {
        const auto* v = dynamic_cast<const Exiv2::RationalValue*>(&value);
        if (!v || v->value_.empty())
            return false;
        const Exiv2::Rational r = v->value_.front();
        *out = r.second == 0 ? 0 : long(int64_t(r.first) / int64_t(r.second));
        return true;
    }
    return false;
}

// The rational written for a resolution: four decimals where they fit in 32 bits, fewer for absurdly
// high values, so the written value never wraps around.
Exiv2::URational ResolutionRational(double value)
{
    if (!(value > 0.0))  // also NaN
        return Exiv2::URational(0, 10000);
    constexpr double kLimit = 4294967296.0;
    uint32_t denominator = 10000;
    while (value * denominator >= kLimit && denominator > 1)
        denominator /= 10;
    double scaled = value * denominator;
    if (scaled >= kLimit)
        return Exiv2::URational(UINT32_MAX, 1);
    return Exiv2::URational(static_cast<uint32_t>(scaled), denominator);
}

// exiv2 takes anything that looks like a URL as one; a local name must never reach the network.
std::string LocalPath(const std::string& path)
{
    return path.empty() || path[0] == '/' ? path : "./" + path;
}

bool CopyFileContents(int from, int to)
{
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

// A copy of the target beside it, for the library to rewrite in place; removed again unless it is
// committed over the target. Empty on success, else why it failed.
std::string CopyBeside(DiskFileReplacement& copy)
{
    const std::string& target = copy.GetTarget();
    struct stat info;
    if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return "no such file";
    const int from = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return std::strerror(errno);
    if (!copy.Create()) {
        ::close(from);
        return copy.GetErrorText();
    }
    const bool copied = CopyFileContents(from, copy.GetDescriptor());
    const std::string reason = copied ? std::string() : std::strerror(errno);
    ::close(from);
    if (!copied)
        copy.Discard();
    return reason;
}

}  // namespace

void InitImageMetadata()
{
    std::call_once(s_initOnce, [] {
        // The library's warnings about odd files would only reach a terminal nobody reads; callers get
        // them through GetLastError instead.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::LogMsg::setHandler(CollectLibraryMessage);
        // The toolkit's own start-up is not thread-safe, and namespaces registered later while decoding
        // must be serialised between worker threads.
        Exiv2::XmpParser::initialize(LockXmpToolkit, &s_xmpLock);
    });
}

XmpToolkitLock::XmpToolkitLock()
{
    InitImageMetadata();
    s_xmpLock.lock();
}

XmpToolkitLock::~XmpToolkitLock()
{
    s_xmpLock.unlock();
}

uint64_t GetXmpLockCount()
{
    return s_xmpLockCount.load(std::memory_order_relaxed);
}

// ---- qmExiv ---------------------------------------------------------------------------------------

qmExiv* qmExiv::Create()
{
    InitImageMetadata();
    try {
        return new qmExiv();
    } catch (const std::exception&) {
        return nullptr;
    }
}

qmExiv* qmExiv::Clone(const qmMetadata* source)
{
    const auto* exiv = dynamic_cast<const qmExiv*>(source);
    if (!exiv)
        return nullptr;
    try {
        std::unique_ptr<qmExiv> copy(new qmExiv());
        copy->m_collections = exiv->m_collections;
        return copy.release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool qmExiv::HasExif() const
{
    return !m_collections.exifData.empty();
}

bool qmExiv::HasIptc() const
{
    return !m_collections.iptcData.empty();
}

bool qmExiv::HasXmp() const
{
    return !m_collections.xmpData.empty();
}

bool qmExiv::ReadFrom(IxaFile* file)
{
    InitImageMetadata();
    m_lastError.clear();
    if (!file) {
        m_lastError = "no stream to read metadata from";
        return false;
    }
    XmpToolkitLock xmpLock;
    LibraryMessages messages;
    try {
        // The image object takes the adapter over; deleting the image deletes the adapter, which puts
        // the stream back where it stood.
        Exiv2::BasicIo::AutoPtr io(new IxaFileIo(file));
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get() || IsRiffVideo(image->imageType())) {
            m_lastError = "unrecognised image format";
            return false;
        }
        image->readMetadata();
        m_collections.exifData = image->exifData();
        m_collections.iptcData = image->iptcData();
        m_collections.xmpData = image->xmpData();
        m_collections.comment = image->comment();
        if (!messages.text().empty())
            m_lastError = "damaged metadata, read in part: " + messages.text();
    } catch (const std::exception& e) {
        m_lastError = DescribeFailure("damaged metadata", e, &messages);
    }
    return HasExif() || HasIptc() || HasXmp();
}

const Exiv2::Exifdatum* qmExiv::FindTag(uint16_t tag) const
{
    for (const Exiv2::Exifdatum& datum : m_collections.exifData)
        if (datum.tag() == tag)
            return &datum;
    return nullptr;
}

bool qmExiv::GetTagFloat(uint16_t tag, float* out)
{
    try {
        const Exiv2::Exifdatum* datum = FindTag(tag);
        if (!datum || datum->count() == 0)
            return false;
        float value = datum->toFloat(0);
        if (out)
            *out = value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool qmExiv::GetTagShort(uint16_t tag, int16_t* out)
{
    try {
        const Exiv2::Exifdatum* datum = FindTag(tag);
        if (!datum || datum->count() == 0)
            return false;
        long value = 0;
        if (!RationalToInteger(datum->value(), &value))
            value = datum->toLong(0);
        if (out)
            *out = static_cast<int16_t>(static_cast<uint16_t>(value));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool qmExiv::WriteTo(const char* path)
{
    InitImageMetadata();
    m_lastError.clear();
    if (!path || !*path) {
        m_lastError = "no file to write metadata to";
        return false;
    }
    // exiv2 rewrites a file in place; a failure half way would leave it damaged, so the work is done
    // on a copy that replaces the file only when it is complete.
    DiskFileReplacement copy(LocalPath(path));
    std::string reason = CopyBeside(copy);
    if (!reason.empty()) {
        m_lastError = "cannot copy " + std::string(path) + ": " + reason;
        return false;
    }
    XmpToolkitLock xmpLock;
    LibraryMessages messages;
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(copy.GetTempPath(), false);
        if (!image.get()) {
            m_lastError = "unrecognised image format";
            return false;
        }
        image->readMetadata();
        image->setExifData(m_collections.exifData);
        image->setIptcData(m_collections.iptcData);
        image->setXmpData(m_collections.xmpData);
        image->setComment(m_collections.comment);
        image->writeMetadata();
    } catch (const std::exception& e) {
        m_lastError = DescribeFailure("cannot write metadata", e, &messages);
        return false;
    }
    // Some failures (an XMP packet that cannot be encoded) the library only logs, dropping that part.
    if (messages.HadError()) {
        m_lastError = "cannot write metadata: " + messages.text();
        return false;
    }
    if (!copy.Commit()) {
        m_lastError = "cannot replace " + std::string(path) + ": " + copy.GetErrorText();
        return false;
    }
    return true;
}

bool qmExiv::SetResolution(const qm::BasicImageInfo& image)
{
    XmpToolkitLock xmpLock;
    m_lastError.clear();
    try {
        const SizeUnit unit = image.GetXResolutionUnit();
        const Exiv2::URational x = ResolutionRational(image.GetXResolution(unit));
        const Exiv2::URational y = ResolutionRational(image.GetYResolution(unit));
        // The types of the Exif tables (SHORT, LONG): readers such as libtiff drop entries of any
        // other type with a warning.
        const uint16_t tiffUnit = uint16_t(ResolutionUnitToTiff(unit));

        Exiv2::ExifData& exif = m_collections.exifData;
        exif["Exif.Image.XResolution"] = x;
        exif["Exif.Image.YResolution"] = y;
        exif["Exif.Image.ResolutionUnit"] = tiffUnit;
        const struct {
            const char* key;
            uint32_t value;
        } dimensions[] = {
            {"Exif.Photo.PixelXDimension", uint32_t(std::max(0, image.GetWidth()))},
            {"Exif.Photo.PixelYDimension", uint32_t(std::max(0, image.GetHeight()))},
        };
        for (const auto& d : dimensions) {
            auto it = exif.findKey(Exiv2::ExifKey(d.key));
            if (it != exif.end())
                *it = d.value;
        }

        Exiv2::XmpData& xmp = m_collections.xmpData;
        auto setIfPresent = [&xmp](const char* key, const auto& value) {
            auto it = xmp.findKey(Exiv2::XmpKey(key));
            if (it != xmp.end())
                *it = value;
        };
        setIfPresent("Xmp.tiff.XResolution", x);
        setIfPresent("Xmp.tiff.YResolution", y);
        setIfPresent("Xmp.tiff.ResolutionUnit", tiffUnit);
        setIfPresent("Xmp.exif.PixelXDimension", int32_t(image.GetWidth()));
        setIfPresent("Xmp.exif.PixelYDimension", int32_t(image.GetHeight()));

        // The embedded thumbnail shows the image before it was enlarged.
        Exiv2::ExifThumb(exif).erase();
        return true;
    } catch (const std::exception& e) {
        m_lastError = DescribeFailure("cannot set the resolution", e);
        return false;
    }
}

bool qmExiv::ResetOrientation()
{
    XmpToolkitLock xmpLock;
    m_lastError.clear();
    try {
        // Every entry of the key: a collection may hold a key more than once.
        const uint16_t upright = 1;
        for (Exiv2::Exifdatum& datum : m_collections.exifData) {
            if (datum.key() == "Exif.Image.Orientation")
                datum = upright;
        }
        for (Exiv2::Xmpdatum& datum : m_collections.xmpData) {
            if (datum.key() == "Xmp.tiff.Orientation")
                datum = std::string("1");
        }
        return true;
    } catch (const std::exception& e) {
        m_lastError = DescribeFailure("cannot reset the orientation", e);
        return false;
    }
}

// ---- IxaFileIo ------------------------------------------------------------------------------------

namespace {
// One IxaFile transfer moves less than 4 GiB; exiv2 may ask for more in one call.
constexpr int64_t kChunk = int64_t(1) << 30;
}  // namespace

IxaFileIo::IxaFileIo(IxaFile* file) : m_file(file), m_startPosition(file ? file->Tell() : 0)
{
    seek(0, beg);
}

IxaFileIo::~IxaFileIo()
{
    if (!m_file)
        return;
    if (m_mapped)
        m_file->Unmap();
    m_file->Seek(m_startPosition, IxaFile::kSeekStart);
}

long IxaFileIo::write(const Exiv2::byte* data, long wcount)
{
    if (!m_file || !data || wcount <= 0)
        return 0;
    int64_t total = 0;
    while (total < wcount) {
        uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(wcount - total, kChunk));
        uint32_t written = m_file->Write(data + total, chunk);
        total += written;
        if (written < chunk)
            break;
    }
    return static_cast<long>(total);
}

int IxaFileIo::putb(Exiv2::byte data)
{
    return m_file && m_file->WriteByte(data) ? data : EOF;
}

Exiv2::DataBuf IxaFileIo::read(long rcount)
{
    // The count comes from the file being read: never allocate more than the stream still holds.
    int64_t remaining = m_file ? std::max<int64_t>(0, m_file->Length() - m_file->Tell()) : 0;
    int64_t count = std::min<int64_t>(std::max<long>(rcount, 0), remaining);
    Exiv2::DataBuf buffer(static_cast<long>(count));
    buffer.size_ = read(buffer.pData_, buffer.size_);
    return buffer;
}

long IxaFileIo::read(Exiv2::byte* buf, long rcount)
{
    if (!m_file || !buf || rcount <= 0)
        return 0;
    int64_t total = 0;
    while (total < rcount) {
        uint32_t chunk = static_cast<uint32_t>(std::min<int64_t>(rcount - total, kChunk));
        uint32_t got = m_file->Read(buf + total, chunk);
        total += got;
        if (got < chunk)
            break;
    }
    return static_cast<long>(total);
}

int IxaFileIo::getb()
{
    if (!m_file || m_file->Eof())
        return EOF;
    uint8_t byte = 0;
    return m_file->Read(&byte, 1) == 1 ? byte : EOF;
}

int IxaFileIo::seek(long offset, Position pos)
{
    if (!m_file)
        return 1;
    int origin = IxaFile::kSeekStart;
    int64_t base = 0;
    if (pos == cur) {
        origin = IxaFile::kSeekCurrent;
        base = m_file->Tell();
    } else if (pos == end) {
        origin = IxaFile::kSeekEnd;
        base = m_file->Length();
    }
    // Offsets come from the file: one that points nowhere fails here instead of wrapping around.
    int64_t target = 0;
    if (__builtin_add_overflow(base, int64_t(offset), &target) || target < 0)
        return 1;
    return m_file->Seek(offset, origin) == target ? 0 : 1;
}

Exiv2::byte* IxaFileIo::mmap(bool isWriteable)
{
    if (m_mapped)
        return m_block;
    void* block = m_file ? m_file->Map(IxaFile::kMapRead) : nullptr;
    // exiv2 dereferences what it gets: a stream that cannot be mapped has to fail loudly here.
    if (!block)
        throw Exiv2::Error(Exiv2::kerCallFailed, path(), "the stream cannot be mapped", "mmap");
    m_mapped = true;
    m_block = static_cast<Exiv2::byte*>(block);
    return m_block;
}

int IxaFileIo::munmap()
{
    if (m_mapped && m_file)
        m_file->Unmap();
    m_mapped = false;
    m_block = nullptr;
    return 0;
}

long IxaFileIo::tell() const
{
    return m_file ? static_cast<long>(m_file->Tell()) : -1;
}

size_t IxaFileIo::size() const
{
    return m_file ? static_cast<size_t>(std::max<int64_t>(0, m_file->Length())) : 0;
}

bool IxaFileIo::eof() const
{
    return !m_file || m_file->Eof();
}

std::string IxaFileIo::path() const
{
    if (!m_file)
        return std::string();
    wxString name = m_file->GetName();
    return std::string(name.utf8_str());
}
