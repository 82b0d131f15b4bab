// The entries the fuzz targets drive: one per decoder, plus the in-memory decoding, the image
// description reader and the metadata reader. Each takes its bytes the way a file takes them (probe,
// open, every row) and decodes at most kFuzzMaxPixels pixels under a memory limit of kFuzzMaxBytes a
// block, so a header that claims a huge image is refused before anything of its size is allocated.
// The libFuzzer targets and the corpus replay in the image tests call the same entries.
// One thread; PrepareFuzzDecoders once first.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int64_t kFuzzMaxPixels = int64_t(1) << 24;
constexpr int64_t kFuzzMaxBytes = int64_t(256) << 20;

enum class FuzzOutcome {
    kDecoded,  // the whole image (or the metadata) was read
    kRefused,  // not this format, a damaged file, or beyond the caps
};

struct FuzzTarget {
    const char* name;  // also the corpus folder's name
    FuzzOutcome (*run)(const uint8_t* data, size_t size);
    // The extension whose codec the target decodes with; null for the targets that are no decoder's.
    const char* extension = nullptr;
};

// Every target, in a fixed order; the count is kFuzzTargetCount.
extern const FuzzTarget kFuzzTargets[];
extern const size_t kFuzzTargetCount;
const FuzzTarget* FindFuzzTarget(const char* name);

// Registers the codecs the program registers when the registry is empty (codec messages are dropped
// unless hooks are installed) and sets the decode memory limit to kFuzzMaxBytes. Returns the limit
// that was set before.
int64_t PrepareFuzzDecoders();
