// Tav_GaussBlur: a Gaussian blur of radius r (parameter `Radius`, 0.1 to 100): the separable graph
// with the weights exp(-sqrt(pi) d^2 / r^2) for d = -half ... half, half = ceil(r) (1 below 1) but at
// most 60 (so at most 121 taps), scaled to sum to 1. That is a Gaussian of sigma r / sqrt(2 sqrt(pi)) cut at half.
// Threads, ownership and failure as for the separable graph.
#pragma once

#include "filters/separable_convolution.h"

extern const char kGaussBlurDescription[];
GfxFilter* CreateGaussBlur(GfxFilterHost* host, int threadIndex);

class Tav_GaussBlur : public Tav_SeparableConvolution2D {
public:
    // The most taps on either side of the centre: larger radii only flatten the bell.
    static constexpr int kMaxHalfWidth = 60;
    // The taps on either side of the centre for a radius: at least 1, since radii up to 1 (and 0,
    // read as the smallest radius) still weigh both neighbours.
    static int HalfWidthOf(double radius);

    void ComputeKernel() override;
};
