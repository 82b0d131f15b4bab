// Every file of the fuzz targets' corpora through its target's entry, in the sanitizer build: a file
// that once crashed a decoder stays a test. Seeds (files named "seed-*") were written by independent
// encoders and must decode; the rest are findings and only need to be refused or read cleanly.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_codec.h"
#include "fuzz/fuzz_decoders.h"
#include "image/allocation_limits.h"
#include "image/codec.h"
#include "image/codec_registry.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> CorpusFiles(const char* target)
{
    std::vector<fs::path> files;
    const fs::path folder = fs::path(MAGNORA_FUZZ_CORPUS_DIR) / target;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool IsSeed(const fs::path& path)
{
    return path.filename().string().rfind("seed-", 0) == 0;
}

}  // namespace

// Test names and failures show the target's name.
void PrintTo(const FuzzTarget& target, std::ostream* out)
{
    *out << target.name;
}

namespace {

class FuzzCorpusReplay : public ::testing::TestWithParam<FuzzTarget> {
protected:
    void SetUp() override
    {
        UnregisterCodecs();
        m_previousLimit = PrepareFuzzDecoders();
    }
    void TearDown() override
    {
        UnregisterCodecs();
        SetDecodeMemoryLimit(m_previousLimit);
    }

private:
    int64_t m_previousLimit = 0;
};

TEST_P(FuzzCorpusReplay, SeedsDecodeAndFindingsAreReadCleanly)
{
    const FuzzTarget& target = GetParam();
    const std::vector<fs::path> files = CorpusFiles(target.name);
    ASSERT_FALSE(files.empty()) << "no corpus for " << target.name;
    int seeds = 0;
    for (const fs::path& path : files) {
        const std::vector<uint8_t> bytes = ReadAll(path);
        const FuzzOutcome outcome = target.run(bytes.data(), bytes.size());
        if (IsSeed(path)) {
            ++seeds;
            EXPECT_EQ(outcome, FuzzOutcome::kDecoded) << path;
        }
    }
    EXPECT_GE(seeds, 3) << target.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpusReplay,
                         ::testing::ValuesIn(kFuzzTargets, kFuzzTargets + kFuzzTargetCount),
                         [](const ::testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

uint32_t Crc32(const uint8_t* bytes, size_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

void PutLittleEndian(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

// An interlaced 8-bit RGBA PNG header of the given size and a few bytes of image data: libpng reads
// the header, the image is never there.
std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&png](const char* type, const std::vector<uint8_t>& data) {
        PutBigEndian(png, uint32_t(data.size()));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        PutBigEndian(png, Crc32(body.data(), body.size()));
    };
    std::vector<uint8_t> header;
    PutBigEndian(header, width);
    PutBigEndian(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 1});
    chunk("IHDR", header);
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    chunk("IEND", {});
    return png;
}

// A 24-bit BMP header of the given size, without pixels.
std::vector<uint8_t> BmpHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bmp(54 + 16, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLittleEndian(bmp, 2, uint32_t(bmp.size()));
    PutLittleEndian(bmp, 10, 54);
    PutLittleEndian(bmp, 14, 40);
    PutLittleEndian(bmp, 18, width);
    PutLittleEndian(bmp, 22, height);
    bmp[26] = 1;
    bmp[28] = 24;
    return bmp;
}

// The caps act before allocation: a whole-image buffer above the block cap is refused by the memory
// check itself (a machine's memory would allow it and the decoder would only find the data missing
// after reserving it), and a streamed image above the pixel cap is never read row by row.
TEST_F(FuzzCorpusReplay, HeadersBeyondTheCapsAreRefusedBeforeAllocation)
{
    EXPECT_EQ(GetDecodeMemoryLimit(), kFuzzMaxBytes);
    const struct {
        const char* target;
        std::vector<uint8_t> bytes;
        const char* error;  // the codec's message, or null when only the cap refuses
    } cases[] = {
        // 9000 x 9000 x 4 bytes: 309 MiB, above the 256 MiB cap, held whole for interlacing.
        {"png", PngHeader(9000, 9000), "Not enough memory for the image"},
        {"memory", PngHeader(9000, 9000), nullptr},
        // 65535 x 65535 pixels, streamed in rows of 192 KiB: only the pixel cap stops it.
        {"bmp", BmpHeader(65535, 65535), nullptr},
        {"memory", BmpHeader(65535, 65535), nullptr},
    };
    for (const auto& c : cases) {
        fake::HookRecorder hooks;
        EXPECT_EQ(FindFuzzTarget(c.target)->run(c.bytes.data(), c.bytes.size()), FuzzOutcome::kRefused) << c.target;
        if (c.error) {
            EXPECT_EQ(fake::HookRecorder::Errors(), std::vector<std::string>{c.error}) << c.target;
        } else {
            EXPECT_TRUE(fake::HookRecorder::Errors().empty()) << c.target << ": " << fake::HookRecorder::Errors()[0];
        }
    }
    // Without the cap the same interlaced header gets past the memory check and fails later, for
    // the data its file lacks.
    SetDecodeMemoryLimit(0);
    fake::HookRecorder hooks;
    const std::vector<uint8_t> png = PngHeader(9000, 9000);
    EXPECT_EQ(FindFuzzTarget("png")->run(png.data(), png.size()), FuzzOutcome::kRefused);
    EXPECT_EQ(fake::HookRecorder::Errors(), std::vector<std::string>{"File truncated"});
}

// The decoders are listed by the codec registry; the targets follow it: each file format that reads
// has a target decoding through its codec, and no target names an extension no codec reads.
TEST_F(FuzzCorpusReplay, EveryFileDecoderHasATarget)
{
    for (size_t t = 0; t < kFuzzTargetCount; ++t) {
        const char* extension = kFuzzTargets[t].extension;
        if (extension) {
            const FormatCodec* codec = FindCodecByExtension(extension);
            EXPECT_TRUE(codec && codec->CanRead()) << kFuzzTargets[t].name;
        }
    }
    for (uint64_t i = 0; i < CodecRegistry.Count(); ++i) {
        const FormatCodec* codec = CodecRegistry[i];
        if (codec->IsInternal() || !codec->CanRead())
            continue;
        bool covered = false;
        for (size_t t = 0; t < kFuzzTargetCount && !covered; ++t)
            covered = kFuzzTargets[t].extension && FindCodecByExtension(kFuzzTargets[t].extension) == codec;
        EXPECT_TRUE(covered) << codec->GetName().c_str();
    }
}

}  // namespace
