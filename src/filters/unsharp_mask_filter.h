// UnsharpMaskFilter: sharpens rows with an integer kernel (a negative Gaussian lobe around a centre
// that makes the weights sum to 4096) and optionally blurs with a positive Gaussian in the same
// kernel; each result is held between 0.8 x the minimum and the maximum plus a fifth of the headroom
// of the pixel's 5 x 5 neighbourhood, so edges get no halos. Works on 8- or 16-bit samples, alpha
// included; with neither sharpening nor blur the rows are byte copies.
// Threads: one instance per worker thread (its own kernel); nothing is shared.
// Ownership: the kernel is the filter's (built by Prepare, freed by Finish and the destructor); the
// host and the accessors are borrowed.
// Failure: a row or buffer that cannot be had, a kernel that cannot be allocated, or samples other than
// 8 or 16 bits wide stop the whole run through CancelRun. Sums are taken in 64 bits, so every
// radius and intensity the parameters allow is exact; kernels whose sums cannot leave 32 bits, on
// pixels without padding, take a vectorised 32-bit path with the same results.
#pragma once

#include <cstdint>

#include "filters/gfx_filter.h"

extern const char kUnsharpMaskFilterDescription[];

GfxFilter* CreateUnsharpMaskFilter(GfxFilterHost* host, int threadIndex);

class UnsharpMaskFilter : public GfxFilter {
public:
    // Kernel weights are in units of 1/4096.
    static constexpr int kKernelBits = 12;

    ~UnsharpMaskFilter() override;

    void Init() override;
    void Prepare() override;
    void Finish() override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
    void GetSourceRect(IxaRect& rect, int inputIndex) override;

    // What Prepare decided, for tests: the kernel (null when passing through) and its radius.
    const int32_t* GetKernel() const { return m_kernel; }
    int GetKernelRadius() const { return int(m_radius); }
    int GetKernelSize() const { return int(m_size); }
    bool IsPassThrough() const { return m_passThrough; }

private:
    // Radius and blur as the parameters hold them.
    struct Settings {
        double radius = 0;
        double blur = 0;
        double intensity = 0;
        int32_t xOffset = 0;
        int32_t yOffset = 0;
    };
    Settings ReadSettings() const;
    // The kernel margin both GetSourceRect and Prepare use: max(ceil(radius), ceil(blur)).
    static uint32_t GetMargin(const Settings& settings);
    bool BuildKernel(const Settings& settings);
    void FreeKernel();
    template <typename Sample>
    void SharpenRow(const uint8_t* const* rows, int width, uint8_t* target) const;

    int m_bytesPerPixel = 0;
    int m_channels = 0;
    int m_bitsPerChannel = 0;
    uint32_t m_radius = 0;
    uint32_t m_size = 1;
    bool m_noSharpening = true;
    bool m_noBlur = true;
    bool m_passThrough = true;
    // No sum of weighted samples can leave 32 bits (set with the kernel).
    bool m_sumsFit32 = false;
    int32_t* m_kernel = nullptr;
    int32_t m_xOffset = 0;
    int32_t m_yOffset = 0;
};
