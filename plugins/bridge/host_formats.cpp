/*
 * Turns a host mode, depth and channel count into a pixel format with one pass over a fixed table.
 * A matching entry offers its main format first, then its alternative, and for a layer with still
 * more channels the lookup composes a colour-engine word from the mode's own colour count. The
 * table is constant and nothing else is kept between calls.
 */
#include "bridge/host_formats.h"

#include "bridge/cmyk_conversion.h"

#include <lcms2.h>

namespace {

struct HostFormatEntry {
    int mode;
    int depth;
    PixelFormat main;
    PixelFormat alternative;
};

PixelFormat Own(int id)
{
    return PixelFormat(id);
}
PixelFormat Word(uint32_t word)
{
    return PixelFormat::FromLcmsType(word);
}

// Searched in order: the first entry of a mode and depth wins unless the channel count rules it out.
const HostFormatEntry kTable[] = {
    {kHostModeGray, 8, Own(PixelLayoutGray8), Word(0x30089)},
    {kHostModeGray, 16, Own(11), Own(13)},
    {kHostModeGray16, 16, Own(11), Word(0x3008A)},
    {kHostModeGray32, 32, Own(11), Own(13)},
    {kHostModeRgb, 8, Own(PixelLayoutRGB8), Word(0x40099)},
    {kHostModeRgb, 16, Own(PixelLayoutRGB16), Word(0x4009A)},
    {kHostModeRgb48, 16, Own(PixelLayoutRGB16), Word(0x4009A)},
    {kHostModeRgb96, 32, Own(PixelLayoutRGB16), Own(PixelLayoutBGRA16)},
    {kHostModeLab, 8, Word(0xA0019), Word(0xA4099)},
    {kHostModeLab, 16, Word(0xA001A), Word(0xA009A)},
    {kHostModeLab48, 16, Word(0xA001A), Word(0xA009A)},
    {kHostModeCmyk, 8, Own(23), Word(0x600A1)},
    {kHostModeCmyk, 16, Own(28), Own(28)},
    {kHostModeCmyk64, 16, Own(28), Word(0x600A2)},
};

int ColourEngineSpace(int mode)
{
    switch (HostColourSpaceForMode(mode)) {
    case kHostSpaceGray:
        return PT_GRAY;
    case kHostSpaceRgb:
        return PT_RGB;
    case kHostSpaceCmyk:
        return PT_CMYK;
    case kHostSpaceLab:
        return PT_Lab;
    default:
        return 0;
    }
}

}  // namespace

PixelFormat HostPixelFormatFor(int mode, int depth, int channels, bool document)
{
    for (const HostFormatEntry& entry : kTable) {
        if (entry.mode != mode || entry.depth != depth)
            continue;
        if (channels == -1 || channels == entry.main.GetChannelCount())
            return entry.main;
        // The merged document takes the alternative without a count check, so the composed word
        // below is reached by layers alone.
        if (document || channels == entry.alternative.GetChannelCount())
            return entry.alternative;
        const int colour = ColorChannelsForMode(mode);
        const int extra = channels - colour;
        // The extra count has three bits in the word, hence the limit of 7; modes without a fixed
        // colour count (0 or -1) drop out here. An 8-bit RGB layer of 5 channels becomes three
        // colours, two extras and one byte per sample.
        if ((depth == 8 || depth == 16 || depth == 32) && colour > 0 && extra >= 0 && extra <= 7)
            return Word(COLORSPACE_SH(ColourEngineSpace(mode)) | EXTRA_SH(extra) | CHANNELS_SH(colour) |
                        BYTES_SH(depth == 8 ? 1 : 2));
    }
    return PixelFormat();
}
