/*
 * Converts pixel rows between the host's colour modes, depths and extra channels, and prepares
 * rows for conversion through a document's colour profile. ConvertRows sends each colour through
 * the host's service or, from CMYK to RGB, through a grid the caller may pass, filled on first
 * use; extra channels bypass both and are only rescaled. HostProfileConversion is the separate
 * path: Open must succeed before ConvertRow, which rewrites the source row in place before handing
 * it on. Host 16-bit samples run from 0 to 32768, so the helpers scale to and from that range.
 */
#include "bridge/cmyk_conversion.h"

#include "bridge/multi_linear_interpolation.h"
#include "image/line_conversion.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>

const char kDamagedProfileMessage[] = "The document's colour profile is damaged: its colours cannot be converted.";

namespace {

constexpr uint32_t kGridPoints = 12;
constexpr double kHostMax16 = 32768;

// `index` counts samples, not bytes. The 16-bit word is copied out because a row need not be
// aligned for it.
int ReadSample(const uint8_t* pixel, int index, int bytes)
{
    if (bytes == 1)
        return pixel[index];
    uint16_t value;
    std::memcpy(&value, pixel + 2 * index, 2);
    return value;
}

// Clamps instead of wrapping, so 300 becomes 255 at 8 bits. The 16-bit limit is 65535 rather than
// 32768 because the expanding and inverting functions below write full-range words through here.
void WriteSample(uint8_t* pixel, int index, int bytes, int value)
{
    if (bytes == 1) {
        pixel[index] = uint8_t(std::clamp(value, 0, 255));
        return;
    }
    const uint16_t word = uint16_t(std::clamp(value, 0, 65535));
    std::memcpy(pixel + 2 * index, &word, 2);
}

bool IsHueMode(int mode)
{
    return mode == kHostModeHsl || mode == kHostModeHsb;
}

// A colour component (0..255, hue 0..359) from a sample of the row.
int ComponentOfSample(int value, int bits, bool hue)
{
    // Full scale must land exactly on the top component: 32768 * 255 >> 15 is 255, and 32768 * 359
    // >> 15 is 359 for hue.
    if (bits == 16)
        return hue ? (value * 359) >> 15 : (value * 255) >> 15;
    return hue ? (value * 360) >> 8 : value;
}

// The way back from ComponentOfSample. The 16-bit factors are chosen so that the shift ends on
// 32768: 255 * 32897 >> 8 and 359 * 23367 >> 8 both give it. At 8 bits hue 180 becomes 128.
int SampleOfComponent(int value, int bits, bool hue)
{
    if (bits == 16)
        return hue ? (value * 23367) >> 8 : (value * 32897) >> 8;
    return hue ? value * 256 / 360 : value;
}

int ConvertExtraDepth(int value, int fromBits, int toBits)
{
    if (fromBits == toBits)
        return value;
    // Only 32768 has bit 15 set within the host's range; taking one off makes it 32767 >> 7 = 255,
    // where a plain shift would give 256.
    if (fromBits == 16)
        return (value - (value >> 15)) >> 7;
    // Adds one from 128 upwards, so 255 becomes 256 << 7 = 32768 and full stays full.
    return (value + (value >> 7)) << 7;
}

int ColourSamples(int mode, int flags)
{
    // The -1 of an unknown mode counts as no colour samples here, which keeps the stride check and
    // the offsets of the extra channels from going negative.
    return (flags & kRowColour) ? std::max(ColorChannelsForMode(mode), 0) : 0;
}

int ExtraSamples(int flags)
{
    return ((flags & kRowFirstExtra) ? 1 : 0) + ((flags & kRowSecondExtra) ? 1 : 0);
}

}  // namespace

HostColourSpace HostColourSpaceForMode(int mode)
{
    switch (mode) {
    case kHostModeGray:
    case kHostModeDuotone:
    case kHostModeGray16:
    case kHostModeDuotone16:
    case kHostModeGray32:
        return kHostSpaceGray;
    case kHostModeRgb:
    case kHostModeRgb48:
    case kHostModeRgb96:
        return kHostSpaceRgb;
    case kHostModeCmyk:
    case kHostModeCmyk64:
        return kHostSpaceCmyk;
    case kHostModeHsl:
        return kHostSpaceHsl;
    case kHostModeHsb:
        return kHostSpaceHsb;
    case kHostModeLab:
    case kHostModeLab48:
        return kHostSpaceLab;
    default:
        return kHostSpaceNone;
    }
}

int ColorChannelsForMode(int mode)
{
    switch (HostColourSpaceForMode(mode)) {
    case kHostSpaceGray:
        return 1;
    case kHostSpaceRgb:
    case kHostSpaceHsl:
    case kHostSpaceHsb:
    case kHostSpaceLab:
        return 3;
    case kHostSpaceCmyk:
        return 4;
    default:
        // Multichannel modes are known but have no colour channels (0); -1 marks a mode that is
        // not recognised.
        return mode == kHostModeMultichannel || mode == kHostModeDeepMultichannel ? 0 : -1;
    }
}

bool ConvertRows(HostColorServicesProc services, void* source, int sourceMode, int sourceFlags, int sourceBits,
                 int sourceBytesPerPixel, void* dest, int destMode, int destFlags, int destBits,
                 int destBytesPerPixel, int64_t count, qmPluginFrame::CmykProfileInterpolation* grid)
{
    // An empty run succeeds before the pointers are looked at, so they may be null then.
    if (count <= 0)
        return true;
    if (!source || !dest || (sourceBits != 8 && sourceBits != 16) || (destBits != 8 && destBits != 16))
        return false;
    // HostColourSpaceForMode has no case for BGR, so such rows are treated as RGB and their
    // samples swapped around the loop.
    const bool sourceSwapped = sourceMode == kHostModeBgr;
    const bool destSwapped = destMode == kHostModeBgr;
    if (sourceSwapped)
        sourceMode = kHostModeRgb;
    if (destSwapped)
        destMode = kHostModeRgb;
    const int sourceBytes = sourceBits / 8, destBytes = destBits / 8;
    const int sourceColour = ColourSamples(sourceMode, sourceFlags);
    const int destColour = ColourSamples(destMode, destFlags);
    // A pixel stride that cannot hold the samples the flags name would send the loop past the row.
    if ((sourceColour + ExtraSamples(sourceFlags)) * sourceBytes > sourceBytesPerPixel ||
        (destColour + ExtraSamples(destFlags)) * destBytes > destBytesPerPixel)
        return false;

    HostColorServicesInfo info{};
    info.infoSize = int32_t(sizeof info);
    info.selector = kHostColourConvert;
    info.sourceSpace = HostColourSpaceForMode(sourceMode);
    info.resultSpace = HostColourSpaceForMode(destMode);

    const bool useGrid = grid && info.sourceSpace == kHostSpaceCmyk && info.resultSpace == kHostSpaceRgb &&
                         (destFlags & kRowColour) && sourceColour == 4;
    // A grid that is already built is used as it stands, whatever the depths of this call: the
    // caller keeps one grid to one pair of source and destination depths.
    if (useGrid && !grid->HasGrid()) {
        grid->SetConversion(info, sourceBits, destBits);
        // Without its grid the interpolation answers black for every colour: the rows are refused
        // rather than handed over as if converted.
        if (!grid->BuildGrid(4, 3, kGridPoints, 0, sourceBits == 16 ? kHostMax16 : 255))
            return false;
    }

    auto* s0 = static_cast<uint8_t*>(source);
    auto* d0 = static_cast<uint8_t*>(dest);
    // The source is changed in place and swapped back after the loop, so it must be writable even
    // though its contents end up as they were.
    if (sourceSwapped)
        SwapRedBlue(s0, count, sourceBits, sourceBytesPerPixel);
    const bool sourceHue = IsHueMode(sourceMode), destHue = IsHueMode(destMode);
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* s = s0 + i * sourceBytesPerPixel;
        uint8_t* d = d0 + i * destBytesPerPixel;
        if (destFlags & kRowColour) {
            if (useGrid) {
                double cmyk[4], rgb[3];
                for (int k = 0; k < 4; ++k)
                    cmyk[k] = ReadSample(s, k, sourceBytes);
                grid->Interpolate(cmyk, rgb);
                // Rounded: truncation would darken by up to a level on top of the nodes' own rounding,
                // and the result would drift from what the host answers for the same colour.
                for (int k = 0; k < 3; ++k)
                    WriteSample(d, k, destBytes, int(rgb[k] + 0.5));
            } else {
                // A fresh copy for each pixel, since the service answers in the same record.
                // Without a service the source components are written out unconverted.
                HostColorServicesInfo colour = info;
                for (int k = 0; k < sourceColour && k < 4; ++k)
                    colour.components[k] =
                        int16_t(ComponentOfSample(ReadSample(s, k, sourceBytes), sourceBits, sourceHue && k == 0));
                if (services)
                    services(&colour);
                for (int k = 0; k < destColour && k < 4; ++k)
                    WriteSample(d, k, destBytes, SampleOfComponent(colour.components[k], destBits, destHue && k == 0));
            }
        }
        // Extra samples follow the colour ones. The source position moves past a channel even if
        // the destination does not want it: from CMYK with both extras to RGB with only the
        // second, sample 5 goes to sample 3. A channel the source lacks is written at full value.
        int sourceAt = sourceColour, destAt = destColour;
        for (int flag : {int(kRowFirstExtra), int(kRowSecondExtra)}) {
            const bool inSource = sourceFlags & flag, inDest = destFlags & flag;
            if (inDest) {
                const int value = inSource ? ConvertExtraDepth(ReadSample(s, sourceAt, sourceBytes), sourceBits, destBits)
                                           : (destBits == 16 ? int(kHostMax16) : 255);
                WriteSample(d, destAt++, destBytes, value);
            }
            if (inSource)
                ++sourceAt;
        }
    }
    if (sourceSwapped)
        SwapRedBlue(s0, count, sourceBits, sourceBytesPerPixel);
    if (destSwapped)
        SwapRedBlue(d0, count, destBits, destBytesPerPixel);
    return true;
}

// Flips within the full range of the word, so 16-bit samples must already reach 65535, not the
// host's 32768. Pixels are packed without padding; applying it twice restores them.
void InvertChannelValues(PixelFormat format, void* samples, int64_t count, bool allChannels)
{
    const int channels = format.GetChannelCount();
    const int inverted = allChannels ? channels : format.GetColourChannelCount();
    const int bits = format.GetBitsPerChannel();
    if (!samples || channels <= 0 || (bits != 8 && bits != 16))
        return;
    auto* bytes = static_cast<uint8_t*>(samples);
    const int bytesPerSample = bits / 8;
    for (int64_t i = 0; i < count; ++i) {
        uint8_t* pixel = bytes + i * channels * bytesPerSample;
        for (int k = 0; k < inverted; ++k)
            WriteSample(pixel, k, bytesPerSample, (bits == 8 ? 0xFF : 0xFFFF) ^ ReadSample(pixel, k, bytesPerSample));
    }
}

void ExpandHostValues16(PixelFormat format, void* samples, int64_t count, bool invert, bool allChannels)
{
    const int channels = format.GetChannelCount();
    if (!samples || channels <= 0 || format.GetBitsPerChannel() != 16)
        return;
    const int inverted = !invert ? 0 : allChannels ? channels : format.GetColourChannelCount();
    auto* bytes = static_cast<uint8_t*>(samples);
    for (int64_t i = 0; i < count; ++i) {
        uint8_t* pixel = bytes + i * channels * 2;
        for (int k = 0; k < channels; ++k) {
            const int v = ReadSample(pixel, k, 2);
            // Doubling takes 32768 to 65536, and the subtracted bit brings it to 65535; 16384
            // becomes 32768. Larger input is capped. A second pass over the same row would double
            // it again, so each row is expanded once.
            const int expanded = std::min(v * 2 - (v >> 15), 65535);
            WriteSample(pixel, k, 2, k < inverted ? 65535 - expanded : expanded);
        }
    }
}

void SwapRedBlue(void* data, int64_t count, int bits, int bytesPerPixel)
{
    auto* bytes = static_cast<uint8_t*>(data);
    const int sampleBytes = bits == 16 ? 2 : 1;
    if (!bytes || bytesPerPixel < 3 * sampleBytes)
        return;
    for (int64_t i = 0; i < count; ++i) {
        uint8_t* pixel = bytes + i * bytesPerPixel;
        const int red = ReadSample(pixel, 0, sampleBytes);
        WriteSample(pixel, 0, sampleBytes, ReadSample(pixel, 2, sampleBytes));
        WriteSample(pixel, 2, sampleBytes, red);
    }
}

void RegisterColorPlugin()
{
    RegisterLcmsPlugins();
}

HostProfileConversion::~HostProfileConversion()
{
    // Only an object whose Open succeeded clears the input profile; one that never opened leaves
    // the current setting alone.
    if (m_open)
        SetInputIccProfile(nullptr, 0);
}

bool HostProfileConversion::Open(const void* profile, size_t size, string& error)
{
    // The profile is opened only to see whether lcms can parse it, and closed again. The size
    // limit keeps the cast to lcms's 32-bit length from cutting it short. On failure an earlier
    // profile stays set.
    cmsHPROFILE opened = profile && size > 0 && size <= UINT32_MAX
                             ? cmsOpenProfileFromMem(profile, cmsUInt32Number(size))
                             : nullptr;
    if (!opened) {
        error = kDamagedProfileMessage;
        return false;
    }
    cmsCloseProfile(opened);
    SetInputIccProfile(profile, size);
    m_open = true;
    return true;
}

// Changes `source` in place, so the same row must not be passed twice.
bool HostProfileConversion::ConvertRow(PixelFormat from, void* source, PixelFormat to, void* dest, int count) const
{
    if (!m_open)
        return false;
    // Plain CMYK words carry the host's inverted convention in their flavour; with an extra channel
    // the word has no such flag, so the colour samples are turned round here.
    const bool cmykWithAlpha = from.GetColourModel() == ColourModelCmyk && from.HasAlpha();
    if (from.GetBitsPerChannel() == 16)
        ExpandHostValues16(from, source, count, cmykWithAlpha, false);
    else if (cmykWithAlpha)
        InvertChannelValues(from, source, count, false);
    return ConvertPixelLine(from, source, dest, to, false, count, false, true);
}
