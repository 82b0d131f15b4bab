// Small checks shared by the filters that read and write plain 8- or 16-bit samples: whether a pixel
// format's pixel has room for the samples a filter means to touch, so a row of another layout is
// refused instead of being read or written past its end. Pure functions, any thread.
#pragma once

#include "image/pixel_format.h"

// Bytes of one sample at the given bits per channel: 1 for 8 bits, 2 for 16; 0 for any other depth.
inline int SampleBytesForDepth(int bitsPerChannel)
{
    return bitsPerChannel == 8 ? 1 : bitsPerChannel == 16 ? 2 : 0;
}

// True when `channels` samples of `sampleBytes` each (at least one of each) fit in one pixel of format.
inline bool PixelHoldsSamples(const PixelFormat& format, int channels, int sampleBytes)
{
    return channels > 0 && sampleBytes > 0 && channels * sampleBytes <= format.GetBytesPerPixel();
}
