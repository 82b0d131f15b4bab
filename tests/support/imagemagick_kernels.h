// Our kernel resamplers beside ImageMagick's filters of the same kernels, with how far our 16-bit
// results may lie below or above ImageMagick's. Our kernels weigh with integer weights of 1/8192 cut
// toward zero and shift the sum down by 13 bits; ImageMagick weighs in floating point and rounds. Ours
// therefore lies below the exact value by at most the cut fractions of the positive weights and above it
// by at most those of the negative weights: the bounds are the largest such sums over the centres'
// fractions at 2x (1/4, 3/4) and 4x (1/8 ... 7/8) for samples up to 65535, one level for the final
// shift, and 1.25 levels for ImageMagick's own rounding. A different pixel-centre convention would miss
// them by thousands. Only pixels whose taps all lie inside are comparable: at the borders ImageMagick
// cuts the kernel where we repeat the edge pixel.
#pragma once

namespace testsupport {

struct MagickKernel {
    const char* id;      // our method's id
    const char* filter;  // ImageMagick's -filter name for the same kernel
    int below2x, above2x;  // levels ours may lie below / above ImageMagick's at 2x
    int below4x, above4x;  // at 4x
};

inline const MagickKernel kMagickKernels[] = {
    {"nn", "Point", 0, 0, 0, 0},  // identical
    {"bilinear", "Triangle", 3, 2, 3, 2},
    {"hermite", "Hermite", 3, 2, 19, 2},
    {"bell", "Quadratic", 3, 2, 19, 2},
    {"mitchell", "Mitchell", 40, 31, 36, 34},
    {"catmullrom", "Catrom", 35, 34, 35, 42},
    {"bspline", "Spline", 59, 2, 83, 2},
    {"bicubic", "Lagrange", 35, 34, 43, 26},
    {"lanczos", "Lanczos", 86, 77, 95, 68},
};

}  // namespace testsupport
