// Scaled copies between rasters: enlarging by point sampling or a resampling kernel
// (IxaImage::EnlargeBlit), choosing between a plain copy, an enlargement and a reduction by box or area
// averaging (IxaImage::ScaledBlit), converting or rescaling in place (IxaImage::Convert) and sampling
// at fractional positions; the members are declared in image/ixa_image.h, the flags in
// image/raster_drawing.h. Positions are 16.16 fixed point held in 64 bits, so sources of any width
// sample correctly; areas are in 1/1024 pixel with 64-bit sums; kernel weights are in 1/16384.
// No locks: different destinations, or disjoint rectangles of one, may be written from different
// threads while the sources are only read. Only Convert reports failure (false, image unchanged);
// the copies clip to the destination and draw nothing when their scratch rows cannot be allocated.
#pragma once

#include <cstdint>

#include "image/ixa_image.h"

// The weight of a 16.16 signed distance for the kernel chosen by flags & 0xFF: below 32 box, below 64
// linear, below 96 cubic Lagrange, from 96 cubic B-spline. In units of 1/16384.
int32_t ResampleKernelWeight(int32_t distance16, uint32_t flags);
