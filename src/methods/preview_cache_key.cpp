#include "methods/preview_cache_key.h"

#include "methods/hash_mix.h"

uint32_t ComputePreviewCacheKey(const PreviewKeyInputs& inputs)
{
    uint32_t hash = inputs.methodCode;

    // Copied into plain arrays so that exactly the four fields enter, whatever the structs' layout.
    const float source[4] = {inputs.sourceRect.x, inputs.sourceRect.y, inputs.sourceRect.width,
                             inputs.sourceRect.height};
    HashMix(hash, source, sizeof(source));
    const int32_t dest[4] = {inputs.destRect.x, inputs.destRect.y, inputs.destRect.width, inputs.destRect.height};
    HashMix(hash, dest, sizeof(dest));

    HashMix(hash, &inputs.transformHash, sizeof(inputs.transformHash));

    if (!inputs.sourcePath.empty()) {
        // File names are UTF-8 here. The C library's locale conversion would fail for every non-ASCII
        // name in the C locale that services run in, and all such files would then share one key.
        const wxScopedCharBuffer bytes = inputs.sourcePath.utf8_str();
        HashMix(hash, bytes.length() > 0 ? bytes.data() : nullptr, bytes.length());
    }

    HashMix(hash, &inputs.settingsHash, sizeof(inputs.settingsHash));
    return hash;
}
