// The choice of the pixel format an encoder writes: among the formats it accepts, the one that keeps
// most of the wanted format, by a fixed table of colour-model costs, then alpha, then depth.
// A pure function of its arguments; any thread. Deterministic: ties go to the earlier format.
#pragma once

#include <cstdint>

#include "image/pixel_format.h"

// The score of a candidate for the wanted format (lower is better): cost x 65536 + A x 256 + B, with A
// and B the differences in alpha channels and bits per channel taken modulo 256 (fewer than wanted
// scores worse than more). The cost is 999 when either colour model is outside 1-8.
uint32_t PixelFormatChoiceScore(PixelFormat candidate, PixelFormat wanted);

// An equal format at once; else the lowest score, the earlier one on ties. A list that holds only the
// empty format (an encoder taking any format), or no format at all, gives the wanted format.
PixelFormat ChooseBestPixelFormat(const PixelFormat* accepted, int count, PixelFormat wanted);
