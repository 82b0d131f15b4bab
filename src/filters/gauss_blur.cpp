/*
 * Turns the radius parameter into a symmetric row of weights in m_kernel. HalfWidthOf alone
 * decides the number of taps, so a caller that must know how far the blur reads gets the same
 * answer as the kernel.
 */
#include "filters/gauss_blur.h"

#include <cmath>

#include "filters/filter_factory.h"
#include "filters/filter_host.h"
#include "filters/filter_parameters.h"

const char kGaussBlurDescription[] =
    "\x01" "id" "\x02" "0x9320"
    "\x01" "name" "\x02" "Gaussian Blur"
    "\x01" "params" "\x02" "double Radius; min=0.1; max=100; def=2.5;"
    "\x01" "colormodels" "\x02" "GRAY|AGRAY|RGB|BGR|ARGB|CMYK"
    "\x01" "bitsperchannel" "\x02" "8|16";

GfxFilter* CreateGaussBlur(GfxFilterHost* host, int threadIndex)
{
    return MakeEngineFilter<Tav_GaussBlur>(host, threadIndex);
}

int Tav_GaussBlur::HalfWidthOf(double radius)
{
    // The floor lifts zero and negative radii, so they round up to 1. Radius 0.3 gives 1, 2.5
    // gives 3 and 100 gives 60.
    radius = std::fmax(radius, 1e-5);
    // Compared as a double first: a radius from a header without bounds may not fit an int.
    return radius < kMaxHalfWidth ? int(std::ceil(radius)) : kMaxHalfWidth;
}

void Tav_GaussBlur::ComputeKernel()
{
    const FilterParams& params = GetHost()->GetParams();
    const double radius = std::fmax(params.GetDouble(params.FindParam("radius"), 0), 1e-5);
    const int half = HalfWidthOf(radius);
    const int taps = 2 * half + 1;
    if (!m_kernel.Resize(taps))
        return;
    constexpr double kSqrtPi = 1.7724538509055159;
    double* weights = m_kernel.GetData();
    double sum = 0;
    // Radius 2.5 gives half = 3 and 7 taps, with the centre at k = 3.
    for (int k = 0; k < taps; ++k) {
        const double d = k - half;
        weights[k] = std::exp(-kSqrtPi * d * d / (radius * radius));
        sum += weights[k];
    }
    // The centre weight is exp(0) = 1, so the sum is never zero. Weights that add up to 1 keep
    // flat areas unchanged.
    const double normaliser = 1 / sum;
    for (int k = 0; k < taps; ++k)
        weights[k] *= normaliser;
}
