#include "fuzz/fuzz_decoders.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/byte_streams.h"
#include "foundation/disk_file.h"
#include "image/allocation_limits.h"
#include "image/codec_registry.h"
#include "image/codecs/ixa_image_codec.h"
#include "image/codecs/psd_codec.h"
#include "image/exiv_metadata.h"
#include "image/ixa_image.h"
#include "image/metadata.h"
#include "image/registry_decoding.h"

namespace {

// A memory stream over the input for its lifetime.
class InputFile {
public:
    InputFile(const uint8_t* data, size_t size)
        : m_file(size > 0 && size <= size_t(MemFile::kMaxLength)
                     ? MemFile::New(const_cast<uint8_t*>(data), int64_t(size))
                     : nullptr)
    {
    }
    ~InputFile()
    {
        if (m_file)
            m_file->Close();
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    IxaFile* Get() const { return m_file; }

private:
    MemFile* m_file;
};

bool WithinPixelCap(int64_t width, int64_t height)
{
    const int64_t pixels = CheckedProduct(width, height);
    return pixels >= 0 && pixels <= kFuzzMaxPixels;
}

// Refuses images beyond the pixel cap once the header is read, and folds every byte of every row into
// a sum, so each byte the decoder delivers is read.
class RowChecker : public RowConsumer {
public:
    bool Begin(const qm::ImageInfo& info, PixelFormat& rowFormat) override
    {
        return WithinPixelCap(info.GetWidth(), info.GetHeight());
    }
    bool Consume(int y, const PixelRow& row) override
    {
        const uint8_t* bytes = row.GetData();
        for (int64_t i = 0, count = row.GetByteCount(); i < count; ++i)
            m_sum += bytes[i];
        return true;
    }
    uint64_t Sum() const { return m_sum; }

private:
    uint64_t m_sum = 0;
};

volatile uint64_t Sink;

FuzzOutcome DecodeRows(IxaFile* file, const char* extension)
{
    const FormatCodec* codec = FindCodecByExtension(extension);
    if (!file || !codec)
        return FuzzOutcome::kRefused;
    RowChecker checker;
    const RowReadResult result = ReadFileRows(file, checker, codec);
    Sink = checker.Sum();
    return result == RowReadResult::kDone ? FuzzOutcome::kDecoded : FuzzOutcome::kRefused;
}

template <const char* Extension>
FuzzOutcome DecodeFromMemoryStream(const uint8_t* data, size_t size)
{
    InputFile input(data, size);
    return DecodeRows(input.Get(), Extension);
}

// The bytes as a file of this process, for the readers that open files by name (the camera raw and
// Photoshop readers, both behind every description read). Each input gets a name of its own: the
// Photoshop reader keeps its last document, keyed by name, length and time, and must not mistake the
// next input for it.
class TemporaryInputFile {
public:
    TemporaryInputFile(const uint8_t* data, size_t size, const char* extension)
    {
        static uint64_t serial = 0;
        const char* folder = std::getenv("TMPDIR");
        m_path = std::string(folder && *folder ? folder : "/tmp") + "/magnora-fuzz-" + std::to_string(getpid()) +
                 "-" + std::to_string(++serial) + extension;
        std::FILE* out = std::fopen(m_path.c_str(), "wb");
        if (!out)
            return;
        const bool written = std::fwrite(data, 1, size, out) == size;
        if (std::fclose(out) == 0 && written)
            m_reader = std::make_unique<DiskFileReader>(m_path);
    }
    ~TemporaryInputFile()
    {
        m_reader.reset();
        ReleaseCachedPsdImage();
        std::remove(m_path.c_str());
    }
    TemporaryInputFile(const TemporaryInputFile&) = delete;
    TemporaryInputFile& operator=(const TemporaryInputFile&) = delete;

    IxaFile* Get() const { return m_reader ? m_reader->Get() : nullptr; }

private:
    std::string m_path;
    std::unique_ptr<DiskFileReader> m_reader;
};

// Extension: the file name's, with its dot.
template <const char* Extension>
FuzzOutcome DecodeFromDiskFile(const uint8_t* data, size_t size)
{
    TemporaryInputFile input(data, size, Extension);
    return DecodeRows(input.Get(), Extension + 1);
}

FuzzOutcome DecodeIntoMemory(const uint8_t* data, size_t size)
{
    // The in-memory decoding reads every row at once: the header decides first whether it is fuzzed.
    {
        InputFile input(data, size);
        qm::ImageInfo info;
        if (!input.Get() || !ReadImageInfo(input.Get(), info, FormatDecoder::kOpenInfo, nullptr) ||
            !WithinPixelCap(info.GetWidth(), info.GetHeight()))
            return FuzzOutcome::kRefused;
    }
    IxaImage* image = DecodeImageFromMemory(data, size, PixelFormat());
    if (!image)
        return FuzzOutcome::kRefused;
    const int64_t pixels = int64_t(image->GetWidth()) * image->GetHeight();
    DeleteIxaImage(&image);
    // Small images once more into the engine's colour format, through the row conversions.
    if (pixels <= (int64_t(1) << 20)) {
        image = DecodeImageFromMemory(data, size, PixelFormat(PixelLayoutBGRA8));
        if (!image)
            return FuzzOutcome::kRefused;
        DeleteIxaImage(&image);
    }
    return FuzzOutcome::kDecoded;
}

// The Exif entries read back by the program, GPS position included.
const uint16_t kProbedTags[] = {0x0112, 0x011a, 0x011b, 0x0128, 0xa002, 0xa003, 0x0002, 0x0004, 0x0006};

FuzzOutcome ReadDescription(const uint8_t* data, size_t size)
{
    TemporaryInputFile input(data, size, "");
    qm::ImageInfo info;
    if (!input.Get() || !ReadImageInfo(input.Get(), info, FormatDecoder::kOpenMetadata, nullptr))
        return FuzzOutcome::kRefused;
    if (qmMetadata* metadata = info.GetMetadata()) {
        float value = 0;
        for (uint16_t tag : kProbedTags)
            metadata->GetTagFloat(tag, &value);
    }
    Sink = info.GetIccSize();
    return FuzzOutcome::kDecoded;
}

FuzzOutcome ReadMetadata(const uint8_t* data, size_t size)
{
    InputFile input(data, size);
    std::unique_ptr<qmExiv> metadata(qmExiv::Create());
    if (!input.Get() || !metadata || !metadata->ReadFrom(input.Get()))
        return FuzzOutcome::kRefused;
    float value = 0;
    int16_t number = 0;
    for (uint16_t tag : kProbedTags) {
        metadata->GetTagFloat(tag, &value);
        metadata->GetTagShort(tag, &number);
    }
    std::unique_ptr<qmExiv> copy(qmExiv::Clone(metadata.get()));
    if (copy) {
        // What the program does to the metadata of an enlarged image before writing it.
        qm::BasicImageInfo enlarged;
        enlarged.Set(64, 48, PixelFormat(PixelLayoutBGR8), 300, 300);
        copy->SetResolution(enlarged);
        copy->ResetOrientation();
    }
    return FuzzOutcome::kDecoded;
}

constexpr char kBmp[] = "bmp";
constexpr char kTga[] = "tga";
constexpr char kGif[] = "gif";
constexpr char kPng[] = "png";
constexpr char kPsd[] = ".psd";
constexpr char kRaw[] = ".dng";
constexpr char kJpeg[] = "jpg";
constexpr char kTiff[] = "tif";

}  // namespace

// The one list of targets: the fuzz build (tests/fuzz/CMakeLists.txt) makes a program of each row's
// name and scripts/fuzz.sh runs them, both reading the names from these rows.
const FuzzTarget kFuzzTargets[] = {
    {"bmp", DecodeFromMemoryStream<kBmp>, kBmp},
    {"tga", DecodeFromMemoryStream<kTga>, kTga},
    {"gif", DecodeFromMemoryStream<kGif>, kGif},
    {"png", DecodeFromMemoryStream<kPng>, kPng},
    {"psd", DecodeFromDiskFile<kPsd>, kPsd + 1},
    {"raw", DecodeFromDiskFile<kRaw>, kRaw + 1},
    {"jpeg", DecodeFromMemoryStream<kJpeg>, kJpeg},
    {"tiff", DecodeFromMemoryStream<kTiff>, kTiff},
    {"memory", DecodeIntoMemory},
    {"description", ReadDescription},
    {"metadata", ReadMetadata},
};
const size_t kFuzzTargetCount = sizeof kFuzzTargets / sizeof kFuzzTargets[0];

const FuzzTarget* FindFuzzTarget(const char* name)
{
    for (const FuzzTarget& target : kFuzzTargets) {
        if (name && std::strcmp(target.name, name) == 0)
            return &target;
    }
    return nullptr;
}

int64_t PrepareFuzzDecoders()
{
    InitImageMetadata();
    if (CodecRegistry.Count() == 0) {
        RegisterImageCodecs();
        RegisterCodec(IxaImageCodec::Create);
    }
    return SetDecodeMemoryLimit(kFuzzMaxBytes);
}
