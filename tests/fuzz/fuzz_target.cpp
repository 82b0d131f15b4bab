// One libFuzzer target: the build compiles this file once per entry of fuzz_decoders.h, naming the
// entry in MAGNORA_FUZZ_TARGET.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_decoders.h"
#include "image/codec_registry.h"

#ifndef MAGNORA_FUZZ_TARGET
#error "MAGNORA_FUZZ_TARGET names the entry this target drives"
#endif

namespace {

const FuzzTarget* Target = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Target = FindFuzzTarget(MAGNORA_FUZZ_TARGET);
    if (!Target) {
        std::fprintf(stderr, "no fuzz entry named %s\n", MAGNORA_FUZZ_TARGET);
        std::abort();
    }
    PrepareFuzzDecoders();
    // The registry owns its codecs only until it is emptied; the leak check at exit would count them.
    std::atexit(UnregisterCodecs);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Target->run(data, size);
    return 0;
}
