// The process-wide set-up that every run of the product needs before it handles a job, shared by the
// windowed start-up and the headless job runner: caches, limits, named sizes, codecs, unit choices and
// the resize methods; and the matching take-down at exit.
// Main thread, once per run: InitJobEnvironment after the toolkit and the product's identity (the
// settings name) are set up, ReleaseJobEnvironment before they go. The registries own what is made here
// until the release. Nothing here fails loudly: a codec or method that cannot be made is left out, and a
// missing settings file gives the built-in presets.
#pragma once

// Empties the opened-image cache and gives it no byte budget, raises the largest output side to
// 1000000 pixels, registers the built-in named sizes, the file codecs and then the in-memory codec,
// selects unit-choice group 3 (pixels and lengths) and registers the resize methods with the product
// settings, then loads the encoders' stored save options and the methods' disabled presets.
// Registration order is the codecs' probing order and the methods' index order.
void InitJobEnvironment();
// Deletes the named sizes, the codecs and the methods, in that order, and empties the image cache.
void ReleaseJobEnvironment();
