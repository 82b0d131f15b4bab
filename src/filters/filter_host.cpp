/*
 * Shares images among the filter hosts of the process and gives the plain answers a
 * single-threaded run needs. LoadResourceImage opens and maps a named file; GetImageEntry looks
 * the mapped address up and, on a miss, has CreateImage decode an image or make a white one, then
 * wraps it in an accessor. Resource images are counted twice, in the image entry and in a separate
 * record, so that the last host can return the references. The first host brings up the resource
 * file system and the last one takes it down.
 */
#include "filters/filter_host.h"

#include <cstring>

#include <wx/string.h>

#include "filters/filter_description.h"
#include "filters/filter_parameters.h"
#include "filters/ixa_image_accessor.h"
#include "foundation/byte_streams.h"
#include "foundation/data_file_system.h"
#include "foundation/ptr_list.h"
#include "foundation/thread_lock.h"
#include "image/ixa_image.h"
#include "image/pixel_format.h"
#include "image/raster_drawing.h"

namespace {

// Shared images are handed to filters as 32-bit ARGB (0xAARRGGBB).
constexpr int kArgb32FormatId = PixelLayoutBGRA8;
// The size of the blank image that stands in for missing or undecodable data.
constexpr int kBlankImageSize = 256;

// Counts the references LoadResourceImage has taken on one accessor. Three loads ending on the
// same accessor leave 3 here and add 3 to the entry's own count, so the last host can hand back
// that many in one call.
struct LoadedResourceImgInfo {
    ImageAccessor* accessor = nullptr;  // not owned: the image entry owns it
    int count = 0;
};

// One shared image, keyed by address, width and height together; the byte size is not compared.
// The same data requested at two sizes gives two entries.
struct LoadedImageEntry {
    const void* data = nullptr;  // identity only
    int width = 0;
    int height = 0;
    int count = 0;
    IxaImageAccessor* accessor = nullptr;
    IxaImage* image = nullptr;

    LoadedImageEntry() = default;
    ~LoadedImageEntry()
    {
        // The accessor was built on the image, so it goes first.
        delete accessor;
        delete image;
    }
    // A copied entry would delete the same accessor and image a second time.
    LoadedImageEntry(const LoadedImageEntry&) = delete;
    LoadedImageEntry& operator=(const LoadedImageEntry&) = delete;
};

IxaThreadLock s_resourcesLock{"s_resourcesLock"};
int s_hostCount = 0;
FileSys* s_resourceFileSys = nullptr;
DynList<LoadedResourceImgInfo> s_resourceImages;

IxaThreadLock s_imageEntriesLock{"s_imageEntriesLock"};
DynList<LoadedImageEntry> s_imageEntries;

}  // namespace

GfxFilterHost::GfxFilterHost(const char* header) : m_params(new FilterParams())
{
    {
        // Counting and creation share one hold, so a second host starting on another thread cannot
        // get past here while the file system is still unmade.
        IxaThreadLockHold hold(s_resourcesLock, __LINE__, __FILE__);
        // This program compiles in no resource files, so the resource file system starts empty.
        if (s_hostCount++ == 0)
            s_resourceFileSys = DataFileSys::New(nullptr, false);
    }
    if (header)
        SetDescription(header);
}

GfxFilterHost::~GfxFilterHost()
{
    // Held to the end of the destructor: a host counting itself in between the drop to zero and
    // the teardown would lose its file system.
    IxaThreadLockHold hold(s_resourcesLock, __LINE__, __FILE__);
    delete m_description;
    delete m_params;
    if (--s_hostCount != 0)
        return;
    // The unsigned index is tested before it is decremented, so an empty list is skipped and the
    // walk stops after 0. The references go back before DeleteAll drops the records that name
    // them.
    for (uint64_t i = s_resourceImages.Count(); i-- > 0;) {
        const LoadedResourceImgInfo* record = s_resourceImages.Get(i);
        ReleaseImageEntryCount(record->accessor, record->count);
    }
    s_resourceImages.DeleteAll();
    FileSys::DeletePtr(s_resourceFileSys);
}

void GfxFilterHost::SetDescription(const char* header)
{
    delete m_description;
    m_description = new GfxFilterDescription(header);
    m_params->SetDefinitions(m_description->GetParamDefinitions().c_str());
}

int GfxFilterHost::GetThreadCount()
{
    return 1;
}

ImageAccessor* GfxFilterHost::GetInput(int inputIndex, int threadIndex)
{
    return GetInputAccessor(inputIndex, threadIndex);
}

ImageAccessor* GfxFilterHost::GetOutput(int outputIndex, int threadIndex)
{
    return GetOutputAccessor(outputIndex, threadIndex);
}

int GfxFilterHost::ReservedQuery()
{
    return 0;
}

void GfxFilterHost::GetDefaults(void* out)
{
    const float first = 0.5f;
    const float second = 1.0f;
    const int32_t third = 31438;
    uint8_t* bytes = static_cast<uint8_t*>(out);
    // Byte copies, so out needs 12 writable bytes but no particular alignment.
    std::memcpy(bytes, &first, 4);
    std::memcpy(bytes + 4, &second, 4);
    std::memcpy(bytes + 8, &third, 4);
}

ImageAccessor* GfxFilterHost::LoadResourceImage(const char* name, int width, int height, int threadIndex)
{
    IxaThreadLockHold hold(s_resourcesLock, __LINE__, __FILE__);
    IxaFile* file = nullptr;
    if (s_resourceFileSys) {
        const wxString fileName = wxString::FromUTF8(name);
        file = s_resourceFileSys->OpenRead(fileName);
        if (!file)
            file = s_resourceFileSys->OpenRead(fileName + ".jpg");
    }
    const void* bytes = nullptr;
    uint32_t length = 0;
    if (file) {
        bytes = file->Map(IxaFile::kMapRead);
        length = uint32_t(file->Length());
    }
    // The image is made while the file is still mapped, because decoding reads those bytes.
    // Without a file the address stays null, so two missing names requested at 64 x 64 share one
    // white entry.
    ImageAccessor* accessor = GetImageEntry(bytes, width, height, length, threadIndex);
    IxaFile::ClosePtr(file);

    for (uint64_t i = 0; i < s_resourceImages.Count(); ++i) {
        LoadedResourceImgInfo* record = s_resourceImages.Get(i);
        if (record->accessor == accessor) {
            ++record->count;
            return accessor;
        }
    }
    s_resourceImages.Add(new LoadedResourceImgInfo{accessor, 1});
    return accessor;
}

ImageAccessor* GfxFilterHost::GetImageEntry(const void* data, int width, int height, uint32_t size, int)
{
    // Search and insertion share one hold; otherwise two threads asking for the same key could
    // both add an entry.
    IxaThreadLockHold hold(s_imageEntriesLock, __LINE__, __FILE__);
    for (uint64_t i = 0; i < s_imageEntries.Count(); ++i) {
        LoadedImageEntry* entry = s_imageEntries.Get(i);
        if (entry->data == data && entry->width == width && entry->height == height) {
            ++entry->count;
            return entry->accessor;
        }
    }
    auto* entry = new LoadedImageEntry;
    entry->data = data;
    entry->width = width;
    entry->height = height;
    entry->count = 1;
    entry->image = CreateImage(data, width, height, size);
    entry->accessor = new IxaImageAccessor(entry->image);
    s_imageEntries.Add(entry);
    return entry->accessor;
}

bool GfxFilterHost::ReleaseImageEntry(ImageAccessor* accessor, int)
{
    return ReleaseImageEntryCount(accessor, 1);
}

// Being static, it can be called from the destructor without virtual dispatch. False means either
// that references remain or that the accessor is unknown.
bool GfxFilterHost::ReleaseImageEntryCount(ImageAccessor* accessor, int count)
{
    IxaThreadLockHold hold(s_imageEntriesLock, __LINE__, __FILE__);
    for (uint64_t i = 0; i < s_imageEntries.Count(); ++i) {
        LoadedImageEntry* entry = s_imageEntries.Get(i);
        if (entry->accessor != accessor)
            continue;
        entry->count -= count;
        if (entry->count > 0)
            return false;
        s_imageEntries.DeleteAt(i);
        return true;
    }
    return false;
}

IxaImage* GfxFilterHost::CreateImage(const void* data, int width, int height, uint32_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // The length word replaces the local size and is read in the machine's byte order. With a
    // prefix of 1000, bytes 4 to 1003 are decoded.
    if (bytes && size == 0) {
        std::memcpy(&size, bytes, 4);
        bytes += 4;
    }
    IxaImage* image = bytes ? DecodeImage(bytes, size) : nullptr;
    if (!image) {
        // Made at its final size: a rescaled white comes back with rounding greys at places.
        image = IxaImage::New(width != 0 ? width : kBlankImageSize, height != 0 ? height : kBlankImageSize,
                              PixelFormat(kArgb32FormatId));
        if (!image)
            return nullptr;
        image->Fill(0xFFFFFFFFu);
    }
    // The opaque fill below needs alpha in the top byte, so the format is settled first.
    image->ConvertFormat(PixelFormat(kArgb32FormatId), 0);
    // A zero side keeps the image's own length, not its proportions: a decoded 400 x 300 requested
    // as 200 x 0 becomes 200 x 300.
    if (width != 0 || height != 0)
        image->Rescale(width != 0 ? width : image->GetWidth(), height != 0 ? height : image->GetHeight(),
                       kRasterKernelLagrange);
    // Filters blend with the alpha of these images; whatever the file said, they are opaque.
    image->Fill(0xFF000000u, kCombineOr);
    return image;
}

bool GfxFilterHost::IsCancelled()
{
    return m_runCancelled.load();
}

void GfxFilterHost::CancelRun()
{
    m_runCancelled.store(true);
}

void GfxFilterHost::ReportProgress(int, int, float) {}

void GfxFilterHost::EndRun(int) {}

// Null sends CreateImage to its white image, so a host without an override gets white whatever the
// data holds.
IxaImage* GfxFilterHost::DecodeImage(const void*, uint32_t)
{
    return nullptr;
}

ImageAccessor* GfxFilterHost::GetOutputAccessor(int, int)
{
    return nullptr;
}

int GfxFilterHost::GetHostCount()
{
    IxaThreadLockHold hold(s_resourcesLock, __LINE__, __FILE__);
    return s_hostCount;
}

int GfxFilterHost::GetImageEntryCount()
{
    IxaThreadLockHold hold(s_imageEntriesLock, __LINE__, __FILE__);
    return int(s_imageEntries.Count());
}

bool GfxFilterHost::HasResourceFileSys()
{
    IxaThreadLockHold hold(s_resourcesLock, __LINE__, __FILE__);
    return s_resourceFileSys != nullptr;
}
