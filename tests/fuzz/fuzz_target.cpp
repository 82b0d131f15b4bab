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
    // ImageMagick's parallel loops bind to clang's OpenMP runtime in this build, whose idle threads spin:
    // on a busy machine a 3 KB Photoshop file then took 17 s instead of half a second and counted as a
    // hang. One thread keeps each input's time its own (the product's build uses GCC's runtime).
    setenv("OMP_NUM_THREADS", "1", 0);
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
