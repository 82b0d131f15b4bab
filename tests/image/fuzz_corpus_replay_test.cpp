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

#include "fuzz/fuzz_decoders.h"
#include "image/allocation_limits.h"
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

// The caps hold before any allocation: a header that claims a huge image is refused, not decoded.
TEST_F(FuzzCorpusReplay, HeadersBeyondTheCapsAreRefused)
{
    // A 24-bit BMP of 65535 x 65535 pixels with 54 bytes of header and no pixels.
    std::vector<uint8_t> bmp(54 + 16, 0);
    const auto put32 = [&bmp](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = uint8_t(value >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, uint32_t(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 65535);
    put32(22, 65535);
    bmp[26] = 1;
    bmp[28] = 24;
    EXPECT_EQ(FindFuzzTarget("bmp")->run(bmp.data(), bmp.size()), FuzzOutcome::kRefused);
    EXPECT_EQ(FindFuzzTarget("memory")->run(bmp.data(), bmp.size()), FuzzOutcome::kRefused);
    EXPECT_EQ(GetDecodeMemoryLimit(), kFuzzMaxBytes);
    EXPECT_FALSE(MemoryCanHold(kFuzzMaxBytes + 1));
    EXPECT_TRUE(MemoryCanHold(kFuzzMaxBytes));
}

}  // namespace
