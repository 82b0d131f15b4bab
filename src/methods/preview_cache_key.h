// The preview key: a 32-bit hash of everything that decides the pixels of one preview render (the
// method and its enabled setting values, the source and destination rectangles, the source image's
// crop, flip and rotation, and the source file), under which the preview cache keeps that render.
// Any thread; nothing is owned; no failure is reported. The same inputs give the same key on every run
// and in every locale: the source path enters as UTF-8, so non-ASCII paths stay apart in the C locale.
// Numbers enter with their in-memory byte order (little-endian on every host we build for).
#pragma once

#include "foundation/geometry.h"

#include <wx/string.h>

#include <cstdint>

// What the resize document contributes to the key of one render.
struct PreviewKeyInputs {
    uint32_t methodCode = 0;     // GetCode of the document's method
    IxaRectF sourceRect;         // source pixels of the render
    IxaRect destRect;            // destination pixels of the render
    uint32_t transformHash = 0;  // hash of the source image's crop, flip and rotation
    wxString sourcePath;         // the document's file name; empty when the source is not a file
    uint32_t settingsHash = 0;   // GetSettingsHash of the document's method
};

// Folds the inputs, in the order listed above, into one key with HashMix. Equal keys mean equal
// inputs (up to hash collisions); a disabled setting changes no key because the settings hash skips it.
uint32_t ComputePreviewCacheKey(const PreviewKeyInputs& inputs);
