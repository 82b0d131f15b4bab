/*
 * Keeps decoded source images in memory and hands out their pixels line by line. ChooseImageCache
 * picks whole or striped storage by byte size; Prepare then makes an entry of that cache hold the
 * source and resets the shared line cache if it last served something else. LineCache::GetLine
 * asks its client for the pixels a slot lacks. Whole images belong to the list of opened images,
 * which drops the oldest to stay within its byte limit, and their cache entry only borrows them;
 * striped images belong to their entry. Prepare must succeed before pixel addresses are read.
 */
#include "documents/image_caches.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <wx/filename.h>
#include <wx/log.h>

#include "appframe/translation.h"
#include "documents/source_image_opening.h"
#include "foundation/byte_streams.h"
#include "foundation/file_systems.h"
#include "image/allocation_limits.h"
#include "image/codec.h"
#include "image/codec_registry.h"
#include "image/ixa_image.h"
#include "image/pixel_row.h"

namespace {

int64_t s_wholeImageByteLimit = kWholeImageByteLimit;
// Counts down to the strip allocation that is made to fail; 0 turns this off. Set to 3, two strips
// are allocated, the third fails and the counter is back at 0.
uint64_t s_stripFailureCountdown = 0;

WholeSourceDecoder s_decodeWhole = DecodeSourceImage;
StripedSourceDecoder s_decodeStriped = DecodeSourceLineImage;

// Modification time of a file on disk; invalid when it cannot be read (no message: a vanished file is
// simply decoded again, or fails there with its own message).
wxDateTime ReadModificationTime(const wxString& path)
{
    wxLogNull quiet;
    return wxFileName(path).GetModificationTime();
}

}  // namespace

// ---- Line cache -----------------------------------------------------------------------------------

void LineCacheInfo::Reset()
{
    m_first = 0;
    m_lineIndex = -1;
    m_count = 0;
}

// Extends the slot's record by the request and cuts the request down to the pixels still to be
// read; false means there is nothing to read. The record is one unbroken span and is updated
// before any pixel arrives, so the caller must fill what remains in the request.
bool LineCacheInfo::Merge(LineRequest& request, bool& refillAll)
{
    if (request.count == 0)
        return false;
    const uint32_t x = request.x;
    // Computed in 64 bits, because x + count can exceed the 32-bit range.
    const uint64_t requestEnd = uint64_t(x) + request.count - 1;
    if (m_lineIndex < 0 || uint32_t(m_lineIndex) != request.line || m_count == 0) {
        m_first = x;
        m_lineIndex = static_cast<int32_t>(request.line);
        m_count = request.count;
        return true;
    }
    const uint32_t s = m_first;
    const uint64_t heldEnd = uint64_t(s) + m_count - 1;
    if (s <= x && requestEnd <= heldEnd)
        return false;
    // The request sticks out on both sides, say held 10-19 and asked 5-24. One request cannot name
    // two gaps, so it becomes 5-9 and refillAll tells the caller to read everything it asked for.
    if (x < s && requestEnd > heldEnd) {
        m_count += s - x;
        m_first = x;
        refillAll = true;
        request.count = s - x;
    } else if (requestEnd < s) {
        // Wholly to the left: the gap is read as well, to keep the span unbroken. Held 10-19 and
        // asked 2-4 reads 2-9, and the record becomes 2-19.
        m_count += s - x;
        m_first = x;
        request.count = s - x;
    } else if (x > heldEnd) {
        // Wholly to the right, even when directly adjoining, the old span is given up: held 10-19
        // and asked 20-24 leaves a record of 20-24.
        m_first = x;
        m_count = request.count;
    } else if (x < s) {
        m_count += s - x;
        m_first = x;
        request.count = s - x;
    } else {
        // Overlap on the right: held 10-19 and asked 15-24 reads 20-24, and the record becomes
        // 10-24.
        m_count += static_cast<uint32_t>(requestEnd - heldEnd);
        request.x = static_cast<uint32_t>(heldEnd + 1);
        request.count = static_cast<uint32_t>(requestEnd - heldEnd);
    }
    return request.count != 0;
}

LineOrBlockCache::~LineOrBlockCache()
{
    std::free(m_buffer);
}

LineCache::LineCache()
{
    m_byteBudget = kDefaultByteBudget;
}

uint64_t LineCache::GetLineBytes() const
{
    return (uint64_t(m_bitsPerPixel) * m_lineWidth + 7) / 8;
}

// A zero width or budget keeps the earlier value. Addresses obtained from GetLine must not be used
// after this call, since slots are emptied and the buffer may be replaced.
bool LineCache::Setup(uint32_t width, PixelFormat format, uint32_t budget)
{
    m_preparedBy = nullptr;
    if (format.HasId(PixelLayoutNone)) {
        m_lineWidth = 0;
        return true;
    }
    if (budget != 0)
        m_byteBudget = budget;
    m_lineFormat = format;
    m_bitsPerPixel = static_cast<uint32_t>(std::max(0, format.GetBitsPerPixel()));
    if (width != 0)
        m_lineWidth = width;
    const uint64_t lineBytes = GetLineBytes();
    if (lineBytes == 0) {
        // No width known yet: no slots, so no line can be handed out before a real set-up.
        m_slotsInUse = 0;
        return true;
    }
    // Rounded up, so the buffer can exceed the budget by less than one line: a budget of 1000 with
    // 300-byte lines gives 4 slots and 1200 bytes, provided kMaxSlots allows it.
    const uint64_t slots = std::min<uint64_t>((uint64_t(m_byteBudget) + lineBytes - 1) / lineBytes, kMaxSlots);
    const uint64_t needed = std::max<uint64_t>(slots, 1) * lineBytes;
    // The buffer only grows. If a larger one cannot be had, the old one stays allocated but no
    // slot is in use, so GetLine answers null until a later set-up succeeds.
    if (needed > m_bufferSize || !m_buffer) {
        const uint64_t size = std::max(needed, m_bufferSize);
        uint8_t* buffer = MemoryCanHold(static_cast<int64_t>(size)) ? static_cast<uint8_t*>(std::malloc(size)) : nullptr;
        if (!buffer) {
            m_slotsInUse = 0;
            return false;
        }
        std::free(m_buffer);
        m_buffer = buffer;
        m_bufferSize = size;
    }
    m_slotsInUse = static_cast<uint32_t>(std::max<uint64_t>(slots, 1));
    // Emptying the records also forces GetSlot to work out m_line again, which may still point
    // into the freed buffer.
    for (uint32_t i = 0; i < m_slotsInUse; ++i)
        m_slots[i].Reset();
    return true;
}

LineCacheInfo* LineCache::GetSlot(const LineRequest& request)
{
    if (m_slotsInUse == 0)
        return nullptr;
    const uint32_t index = request.line % m_slotsInUse;
    m_lastUsed = index;
    LineCacheInfo& slot = m_slots[index];
    if (slot.m_lineIndex < 0 || uint32_t(slot.m_lineIndex) != request.line) {
        slot.m_line = m_buffer + GetLineBytes() * index;
        slot.Reset();
    }
    return &slot;
}

LineCacheInfo* LineCache::GetSlotInfo(uint32_t index)
{
    return index < kMaxSlots ? &m_slots[index] : nullptr;
}

uint8_t* LineCache::Fill(ImageCacheClient& image, LineCacheInfo* slot, const LineRequest& request)
{
    // Below 8 bits per pixel the address rounds down to the byte that holds pixel x: at 1 bit, x =
    // 10 gives byte 1.
    image.ProduceLine(request.x, request.line, request.count,
                      slot->m_line + uint64_t(request.x) * m_bitsPerPixel / 8);
    return slot->m_line;
}

uint8_t* LineCache::GetLine(ImageCacheClient& image, const LineRequest& request)
{
    // A slot holds exactly one line: anything past its end would be written into the next slot, and a
    // line index that does not fit the record's sign bit could never be found again.
    if (m_lineWidth == 0 || request.x >= m_lineWidth || request.line > uint32_t(INT32_MAX))
        return nullptr;
    LineRequest asked = request;
    // Clipped at the line's end: width 100, x 90 and count 20 leave 10 pixels.
    asked.count = std::min(asked.count, m_lineWidth - asked.x);
    LineCacheInfo* slot = GetSlot(asked);
    if (!slot)
        return nullptr;
    LineRequest missing = asked;
    bool refillAll = false;
    if (slot->Merge(missing, refillAll)) {
        Fill(image, slot, missing);
        // The first fill covered only the left gap; this one brings in the pixels to the right of
        // the held span.
        if (refillAll)
            Fill(image, slot, asked);
    }
    // Valid until another line takes the slot or the cache is set up again.
    return slot->m_line + uint64_t(asked.x) * m_bitsPerPixel / 8;
}

// ---- Striped image -----------------------------------------------------------------------------------

LineImage::~LineImage()
{
    for (uint64_t i = 0; i < m_strips.Count(); ++i)
        std::free(m_strips.Get(i));
    m_strips.Clear();
}

void LineImage::FailStripAllocationForTesting(uint64_t n)
{
    s_stripFailureCountdown = n;
}

LineImage* LineImage::New(int width, int height, PixelFormat format)
{
    if (width <= 0 || height <= 0 || !format.IsValid())
        return nullptr;
    const int64_t rowBytes = PackedRowBytes(width, format);
    // This bound keeps the size of a strip, at most rowBytes + kStripBytes, within 32 bits.
    if (rowBytes <= 0 || rowBytes > int64_t(UINT32_MAX) - kStripBytes)
        return nullptr;
    // At least one line always fits: a row of exactly kStripBytes gives 2 lines per strip, a
    // longer one 1. The strip count is likewise the quotient plus one, so 10 lines at 4 per strip
    // take 3 strips.
    const int64_t linesPerStrip = (rowBytes + kStripBytes) / rowBytes;
    const int64_t stripCount = (int64_t(height) + linesPerStrip) / linesPerStrip;
    const int64_t stripBytes = rowBytes * linesPerStrip;
    // Strips are small, so the heap would grant a hopeless total piece by piece; refuse it up front.
    if (!MemoryCanHold(CheckedProduct(stripBytes, stripCount)))
        return nullptr;

    LineImage* image = new (std::nothrow) LineImage();
    if (!image)
        return nullptr;
    image->Set(width, height, format, 0.0, 0.0);
    image->m_rowBytes = static_cast<uint32_t>(rowBytes);
    image->m_linesPerStrip = static_cast<uint32_t>(linesPerStrip);
    if (!image->m_strips.Reserve(static_cast<uint64_t>(stripCount))) {
        delete image;
        return nullptr;
    }
    for (int64_t i = 0; i < stripCount; ++i) {
        void* strip = nullptr;
        if (s_stripFailureCountdown == 0 || --s_stripFailureCountdown != 0)
            strip = std::malloc(static_cast<size_t>(stripBytes));
        // A strip that could not be added is not yet in the list and is freed here; the destructor
        // frees those added before it.
        if (!strip || !image->m_strips.Add(strip)) {
            std::free(strip);
            delete image;
            return nullptr;
        }
    }
    return image;
}

uint8_t* LineImage::GetPixelAddress(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return nullptr;
    // With 4 lines per strip, y = 9 is row 1 of strip 2.
    auto* strip = static_cast<uint8_t*>(m_strips.Get(uint32_t(y) / m_linesPerStrip));
    return strip + uint64_t(uint32_t(y) % m_linesPerStrip) * m_rowBytes +
           uint64_t(x) * uint32_t(GetBitsPerPixel()) / 8;
}

// ---- Opened-image list -----------------------------------------------------------------------------

CachedImage::~CachedImage()
{
    DeleteIxaImage(&m_image);
}

bool CachedImage::IsUsable() const
{
    return m_image && m_image->GetWidth() != 0;
}

uint64_t CachedImage::GetBytes() const
{
    return m_image ? static_cast<uint64_t>(m_image->GetByteSize()) : 0;
}

CachedImageList::~CachedImageList()
{
    DeleteAll();
}

// Matches the modification time as well as the path, so a file changed on disk is decoded anew. A
// source with an input format gets no time, here or in Add, and is therefore never found.
CachedImage* CachedImageList::Find(const wxString& path, const wxString& inputFormat)
{
    if (path.empty())
        return nullptr;
    const wxDateTime modified = inputFormat.empty() ? ReadModificationTime(path) : wxDateTime();
    if (!modified.IsValid())
        return nullptr;
    const wxString wanted = wxFileName(path).GetFullPath();
    for (uint64_t i = 0; i < Count(); ++i) {
        CachedImage* entry = Get(i);
        if (entry->m_modified.IsValid() && entry->m_modified == modified &&
            wxFileName(entry->m_path).GetFullPath() == wanted)
            return entry;
    }
    return nullptr;
}

void CachedImageList::DeleteEntry(uint64_t index)
{
    CachedImage* entry = Get(index);
    // Limited to what is in use, so that the unsigned total cannot wrap below zero.
    m_bytesInUse -= std::min(m_bytesInUse, entry->GetBytes());
    // The whole-image entry borrows its image from here; it must not keep a pointer to freed pixels.
    GetIxaImageCache().GetImageEntry().ForgetImage(entry->m_image);
    DeleteAt(index);
}

// Drops entries from the front, the oldest first. With a limit of 100, entries of 30 and 50 and 40
// bytes to come, the 30 goes and 50 + 40 fits. An image larger than the limit empties the list and
// is still added.
void CachedImageList::Release(uint64_t bytes)
{
    while (m_bytesInUse + bytes > m_maxBytes && !IsEmpty())
        DeleteEntry(0);
}

// Takes ownership of the image even on failure: it is deleted here directly or together with its
// entry.
bool CachedImageList::Add(const wxString& path, const wxString& inputFormat, IxaImage* image)
{
    auto* entry = new (std::nothrow) CachedImage();
    if (!entry) {
        delete image;
        return false;
    }
    entry->m_path = path;
    if (inputFormat.empty())
        entry->m_modified = ReadModificationTime(path);
    entry->m_image = image;
    const uint64_t bytes = entry->GetBytes();
    if (m_bytesInUse + bytes > m_maxBytes)
        Release(bytes);
    if (!PtrList::Add(entry)) {
        delete entry;
        return false;
    }
    m_bytesInUse += bytes;
    return true;
}

void CachedImageList::Clear()
{
    while (!IsEmpty())
        DeleteEntry(Count() - 1);
    m_bytesInUse = 0;
}

// ---- Image cache entries -----------------------------------------------------------------------------

IxaFile* OpenSourceFile(const wxString& path, const wxString& inputFormat)
{
    if (inputFormat == "plugin")
        return MemFile::New();
    FileSys* fileSys = wxIxaFileSys::New();
    if (!fileSys)
        return nullptr;
    IxaFile* file = fileSys->OpenRead(path);
    FileSys::DeletePtr(fileSys);
    return file;
}

SourceImageInfo::~SourceImageInfo()
{
    CloseFile();
}

void SourceImageInfo::CloseFile()
{
    IxaFile::ClosePtr(m_file);
}

bool SourceImageInfo::Assign(const ImageCacheClient& image)
{
    m_path = image.GetCachePath();
    m_inputFormat = image.GetCacheInputFormat();
    CloseFile();
    m_loaded = false;
    return OpenImage();
}

bool SourceImageInfo::OpenImage()
{
    if (m_loaded)
        return true;
    m_loaded = true;
    if (DoOpen())
        return true;
    wxLogError(GetTranslation("Could not open file '%s'."), m_path);
    // Prepare never looks for an empty path, so the next request for this source tries to open it
    // again.
    m_path.clear();
    return false;
}

const uint8_t* IxaImageInfo::GetPixelAddress(int x, int y) const
{
    if (!m_image || x < 0 || y < 0 || x >= m_image->GetWidth() || y >= m_image->GetHeight())
        return nullptr;
    return m_image->GetRow(y) + int64_t(x) * m_image->GetFormat().GetBitsPerPixel() / 8;
}

void IxaImageInfo::ForgetImage(const IxaImage* image)
{
    // An entry without an image also holds null; without this test a null argument would match it
    // and clear its path.
    if (!image || image != m_image)
        return;
    m_image = nullptr;
    // Cleared path: the next Prepare of this source assigns it again instead of finding an entry
    // without pixels.
    m_path.clear();
    m_loaded = false;
}

bool IxaImageInfo::DoOpen()
{
    // Must be null before list.Add below: making room there may delete the image held until now,
    // and ForgetImage would then clear the path just assigned.
    m_image = nullptr;
    CachedImageList& list = GetCachedImageList();
    if (CachedImage* found = list.Find(m_path, m_inputFormat)) {
        // A source kept without usable pixels fails at once and is not decoded again while its
        // entry stays in the list.
        if (!found->IsUsable())
            return false;
        m_image = found->m_image;
        return true;
    }
    IxaFile* file = m_file ? m_file : OpenSourceFile(m_path, m_inputFormat);
    // The local variable now holds the file and closes it, so CloseFile must not find it again.
    m_file = nullptr;
    if (!file)
        return false;
    IxaImage* image = s_decodeWhole(file, m_inputFormat);
    IxaFile::ClosePtr(file);
    // No delete when Add fails, since Add has already disposed of the image.
    if (!image || !list.Add(m_path, m_inputFormat, image))
        return false;
    m_image = image;
    return true;
}

LineImageInfo::~LineImageInfo()
{
    delete m_image;
}

const uint8_t* LineImageInfo::GetPixelAddress(int x, int y) const
{
    return m_image ? m_image->GetPixelAddress(x, y) : nullptr;
}

bool LineImageInfo::DoOpen()
{
    // The old strips go before decoding starts, so this entry never holds two images at once.
    delete m_image;
    m_image = nullptr;
    IxaFile* file = m_file ? m_file : OpenSourceFile(m_path, m_inputFormat);
    m_file = nullptr;
    if (!file)
        return false;
    m_image = s_decodeStriped(file, m_inputFormat);
    IxaFile::ClosePtr(file);
    return m_image != nullptr;
}

// ---- Image caches ------------------------------------------------------------------------------------

const uint8_t* ImageCache::GetPixelAddress(int x, int y, uint32_t count) const
{
    // The whole run of count pixels must lie within the row, not just its first pixel.
    if (x < 0 || int64_t(x) + count > GetWidth())
        return nullptr;
    return GetEntry(m_lastUsed)->GetPixelAddress(x, y);
}

// Looks for an entry with the source's path and otherwise opens the source in the next entry, in
// rotation. With force the lookup is skipped and the source is assigned again.
bool ImageCache::Prepare(ImageCacheClient& image, bool force)
{
    const wxString path = image.GetCachePath();
    if (path.empty())
        return false;
    LineCache& lines = GetLineCache();
    if (!force) {
        for (uint32_t i = 0; i < GetCount(); ++i) {
            if (GetEntry(i)->GetPath() != path)
                continue;
            // Held lines are reusable only if this entry was the last one served, this cache
            // filled them and the pixel format is unchanged; otherwise they may belong to another
            // image.
            const bool serving = i == m_lastUsed && lines.GetPreparedBy() == this &&
                                 image.GetCacheLineFormat().IsSameAs(lines.GetLineFormat());
            m_lastUsed = i;
            if (!serving) {
                image.ResetLineCache();
                lines.SetPreparedBy(this);
            }
            return true;
        }
    }
    const uint32_t previous = m_lastUsed;
    m_lastUsed = (m_lastUsed + 1) % GetCount();
    if (!GetEntry(m_lastUsed)->Assign(image)) {
        m_lastUsed = previous;
        return false;
    }
    image.ResetLineCache();
    // Set after the reset, because LineCache::Setup clears this mark.
    lines.SetPreparedBy(this);
    return true;
}

int IxaImageCache::GetWidth() const
{
    return m_entry.GetImage() ? m_entry.GetImage()->GetWidth() : 0;
}

int IxaImageCache::GetHeight() const
{
    return m_entry.GetImage() ? m_entry.GetImage()->GetHeight() : 0;
}

PixelFormat IxaImageCache::GetPixelFormat() const
{
    return m_entry.GetImage() ? m_entry.GetImage()->GetFormat() : PixelFormat();
}

int LineImageCache::GetWidth() const
{
    return m_entry.GetImage() ? m_entry.GetImage()->GetWidth() : 0;
}

int LineImageCache::GetHeight() const
{
    return m_entry.GetImage() ? m_entry.GetImage()->GetHeight() : 0;
}

PixelFormat LineImageCache::GetPixelFormat() const
{
    return m_entry.GetImage() ? m_entry.GetImage()->GetPixelFormat() : PixelFormat();
}

// ---- The process-wide objects --------------------------------------------------------------------

// Function-local statics: constructed on first use, destroyed at exit in reverse order, so the list
// (created after the whole-image cache, whose entry it notifies) goes first.
LineCache& GetLineCache()
{
    static LineCache cache;
    return cache;
}

IxaImageCache& GetIxaImageCache()
{
    static IxaImageCache cache;
    return cache;
}

LineImageCache& GetLineImageCache()
{
    static LineImageCache cache;
    return cache;
}

CachedImageList& GetCachedImageList()
{
    GetIxaImageCache();
    static CachedImageList list;
    return list;
}

ImageCache& ChooseImageCache(const qm::BasicImageInfo& info)
{
    const int64_t bytes = GetImageByteSize(info.GetWidth(), info.GetHeight(), info.GetPixelFormat());
    // An image of exactly the limit is already striped.
    if (bytes < s_wholeImageByteLimit)
        return GetIxaImageCache();
    return GetLineImageCache();
}

void SetWholeImageByteLimitForTesting(int64_t bytes)
{
    s_wholeImageByteLimit = bytes > 0 ? bytes : kWholeImageByteLimit;
}

void SetSourceDecoders(WholeSourceDecoder whole, StripedSourceDecoder striped)
{
    s_decodeWhole = whole ? whole : DecodeSourceImage;
    s_decodeStriped = striped ? striped : DecodeSourceLineImage;
}
