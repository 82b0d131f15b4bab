// Line conversion: whole lines of pixels from one PixelFormat to another, with colour management by
// Little CMS (an input ICC profile to sRGB, Lab to sRGB) and shortcuts for the common depth changes.
// Any thread may convert. All colour-engine state (the input profile, the one cached transform, the
// Lab and sRGB profiles) lives behind the process-wide lock GlobalLcmsLock(); every conversion except a
// plain same-format copy holds it for its whole run, so conversions are serialised program-wide.
// Lines are caller memory of count pixels packed as the format describes; nothing here keeps them.
// Failure is reported by a false result with the destination left unwritten: a transform lcms2 cannot
// build, an unsupported pair without the pixel fallback, a scratch line that cannot be allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel_format.h"

class IxaThreadLock;

// Converts count pixels. keepDestAlpha leaves the destination's alpha samples as they are where the
// source has none; allowPixelFallback lets pairs that no shortcut or transform handles go through the
// per-pixel value conversions; useInputProfile colour-manages lines that carry a type word with the
// profile of SetInputIccProfile (to sRGB). True when count pixels were written (also for count 0).
bool ConvertPixelLine(PixelFormat source, const void* sourceLine, void* destLine, PixelFormat dest,
                      bool keepDestAlpha, int count, bool allowPixelFallback, bool useInputProfile);

// As ConvertPixelLine with the fallback and the input profile allowed. With a palette of 32-bit ARGB
// entries a source of 1, 2, 4 or 8 bits per pixel is expanded through it first; paletteCount entries
// are read (0: as many as the source's indices can reach), and indices beyond them, which only damaged
// files hold, give opaque black.
bool ConvertPaletteLine(const void* sourceLine, void* destLine, PixelFormat source, PixelFormat dest,
                        bool keepDestAlpha, int count, const uint32_t* palette, uint32_t paletteCount = 0);

// Makes the profile in these bytes (none: null or size 0) the input profile of later conversions. The
// bytes are copied; a profile is recognised by its bytes, so freed and reused memory never passes for
// the old profile. True when the profile changed, false when the same bytes (or again none) were
// given. Bytes lcms2 cannot open leave no input profile. Takes the colour-engine lock.
bool SetInputIccProfile(const void* data, size_t size);

// Registers the colour engine's input formatter for 16-bit gray with alpha. Once per process is
// enough; later calls do nothing.
void RegisterLcmsPlugins();

// Drops the cached transform and closes every profile; the next SetInputIccProfile counts as a change.
// Runs at exit by itself; calling it earlier is allowed (conversions rebuild what they need).
void ReleaseColourEngine();

// The lock named "globalLcmsLock" that guards the colour engine; code that drives lcms2 objects
// shared with the line conversion takes it too. Lives until the program ends.
IxaThreadLock& GlobalLcmsLock();
