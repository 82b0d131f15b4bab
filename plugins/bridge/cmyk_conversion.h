// How the bridge hands CMYK documents over as RGB: rows converted pixel by pixel through the host's
// colour services (or, for CMYK to RGB, through a grid that samples them once per read), the value
// scalings between the host's 16-bit range 0..32768 and ordinary 8 and 16 bits, and rows converted
// with the document's ICC profile through the colour engine.
// Main thread (the host's colour services are called there); the profiled conversion serialises on
// the colour engine's lock like every line conversion. Rows are the caller's memory. Failure is a
// false result: a grid that cannot be built, a profile the colour engine cannot read (with a message
// for the user), a row the colour engine cannot convert. Nothing is written into the destination
// when a conversion fails before its first pixel.
#pragma once

#include "foundation/text.h"
#include "image/pixel_format.h"
#include "platform/host_colour_services.h"

#include <cstddef>
#include <cstdint>

namespace qmPluginFrame {
class CmykProfileInterpolation;
}

// Host image modes.
enum HostImageMode : int {
    kHostModeBitmap = 0,
    kHostModeGray = 1,
    kHostModeIndexed = 2,
    kHostModeRgb = 3,
    kHostModeCmyk = 4,
    kHostModeHsl = 5,
    kHostModeHsb = 6,
    kHostModeMultichannel = 7,
    kHostModeDuotone = 8,
    kHostModeLab = 9,
    kHostModeGray16 = 10,
    kHostModeRgb48 = 11,
    kHostModeLab48 = 12,
    kHostModeCmyk64 = 13,
    kHostModeDeepMultichannel = 14,
    kHostModeDuotone16 = 15,
    kHostModeRgb96 = 16,
    kHostModeGray32 = 17,
    // Not the host's: RGB with red and blue exchanged, for rows in the blue-first own formats.
    kHostModeBgr = 99,
};

// Which parts of a pixel a row holds or a conversion writes.
enum RowChannelFlags : int {
    kRowColour = 1,
    kRowFirstExtra = 2,   // alpha
    kRowSecondExtra = 4,
};

// The colour-services space of a host image mode; kHostSpaceNone for modes without one.
HostColourSpace HostColourSpaceForMode(int mode);
// Colour channels of a mode: gray and duotone 1; RGB, HSL, HSB and Lab 3; CMYK 4; multichannel 0;
// -1 for the others.
int ColorChannelsForMode(int mode);

// Converts count pixels from one host mode to another, each pixel through the host's colour services,
// or through `grid` for CMYK to RGB colour (the grid is built on first use: 12 points per axis over
// 0..255 for 8-bit sources, 0..32768 for 16-bit ones). Bits are 8 or 16 per sample; strides are the
// bytes per pixel. Extra channels the destination has are taken from the source (depth converted) or
// written opaque. A source in kHostModeBgr is swapped in place and swapped back. False, with nothing
// written, when the grid is needed and cannot be built.
bool ConvertRows(HostColorServicesProc services, void* source, int sourceMode, int sourceFlags, int sourceBits,
                 int sourceBytesPerPixel, void* dest, int destMode, int destFlags, int destBits,
                 int destBytesPerPixel, int64_t count, qmPluginFrame::CmykProfileInterpolation* grid);

// Flips every bit of the colour samples (all samples with allChannels) of count pixels in place.
void InvertChannelValues(PixelFormat format, void* samples, int64_t count, bool allChannels);
// 16-bit formats: the host's 0..32768 becomes 0..65535 in place; with invert the colour samples (all
// with allChannels) then become 65535 minus that value.
void ExpandHostValues16(PixelFormat format, void* samples, int64_t count, bool invert, bool allChannels);
// Exchanges samples 0 and 2 of each pixel (bytes or 16-bit words by bits; stride in bytes).
void SwapRedBlue(void* data, int64_t count, int bits, int bytesPerPixel);

// Registers the colour engine's formatters the bridge's rows need (16-bit gray with alpha).
void RegisterColorPlugin();

// The document's ICC profile as the source of the colour engine's line conversions (to sRGB) for as
// long as the object lives.
class HostProfileConversion {
public:
    HostProfileConversion() = default;
    ~HostProfileConversion();
    HostProfileConversion(const HostProfileConversion&) = delete;
    HostProfileConversion& operator=(const HostProfileConversion&) = delete;

    // False, with a sentence for the user in `error`, when the colour engine cannot read the bytes.
    bool Open(const void* profile, size_t size, string& error);
    // One row of the host's merged data in `from` (8-bit CMYK with alpha in the host's inverted
    // convention, 16-bit samples in 0..32768) into `to`; the source row is prepared in place. False
    // when the colour engine cannot convert between the two with this profile.
    bool ConvertRow(PixelFormat from, void* source, PixelFormat to, void* dest, int count) const;

private:
    bool m_open = false;
};

// The message for a profile the colour engine cannot read.
extern const char kDamagedProfileMessage[];
