// The rectangle mapping every scaling filter shares: the eight parameters "sourceX", "sourceY",
// "sourceWidth", "sourceHeight" (fractional) and "destX", "destY", "destWidth", "destHeight" (integers)
// of a filter's parameters relate a destination rectangle to a fractional source rectangle.
// Threads: as the parameters they read or write (one writer, readers while nothing writes).
// Failure: a missing parameter reads as 0 and is not stored. A destination size parameter of 0 maps
// every rectangle to the empty rectangle {0, 0, 0, 0}, so no division by zero reaches a caller.
#pragma once

#include "foundation/geometry.h"

class FilterParams;
class GfxFilter;

// The eight parameters as stored; the destination values are read through the integer reader, which
// truncates them.
struct ScalerMapping {
    double sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    int destX = 0, destY = 0, destWidth = 0, destHeight = 0;
};
ScalerMapping ReadScalerMapping(const FilterParams& params);

// The fractional source rectangle that destinationRect maps to, from the parameters of the filter's host.
IxaRectD GetScalerSourceRect(const GfxFilter* filter, const IxaRect& destinationRect);
IxaRectD GetScalerSourceRect(const FilterParams& params, const IxaRect& destinationRect);
void SetScalerRect(FilterParams& params, int destX, int destY, int destWidth, int destHeight, double sourceX,
                   double sourceY, double sourceWidth, double sourceHeight);
// Stores the integer rectangle enclosing the fractional destination and the source that matches that
// integer rectangle exactly.
void SetScalerRectFitted(FilterParams& params, const IxaRectD& destinationRect, const IxaRectD& sourceRect);
