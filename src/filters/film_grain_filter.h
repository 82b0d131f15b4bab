// FilmGrainFilter: adds monochrome grain to rows of 16-bit samples. The grain of a sample grows with
// its brightness (half the table value on black, nearly all of it on white) and depends only on the
// destination pixel's coordinates and the grain amplitude, so any partition of the output among
// threads gives the same image. Alpha and other non-colour channels are copied.
// Threads: one instance per worker thread (its own noise table); nothing is shared.
// Ownership: the filter owns its noise table (built by Prepare, freed by Finish and the destructor);
// the host and the accessors are borrowed.
// Failure: a row or buffer that cannot be had, a noise table that cannot be allocated, or an input
// whose samples are not 16 bits wide stop the whole run through CancelRun; no row is then written.
#pragma once

#include <cstdint>

#include "filters/gfx_filter.h"

extern const char kFilmGrainFilterDescription[];

GfxFilter* CreateFilmGrainFilter(GfxFilterHost* host, int threadIndex);

class FilmGrainFilter : public GfxFilter {
public:
    static constexpr int kNoiseCount = 16384;
    // The largest grain amplitude, reached at "Film Grain" 100.
    static constexpr int32_t kMaxAmplitude = 9000;

    ~FilmGrainFilter() override;

    void Init() override;
    void Prepare() override;
    void Finish() override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;
    void GetSourceRect(IxaRect& rect, int inputIndex) override;

    // The amplitude of the grain for a "Film Grain" fraction 0 .. 1.
    static int32_t GetAmplitude(double fraction);
    // What Prepare decided, for tests: the amplitude and the table (null before Prepare).
    int32_t GetGrainAmplitude() const { return m_amplitude; }
    const int32_t* GetNoiseTable() const { return m_noise; }

private:
    void FreeNoise();
    void ReadOffsets(int32_t& dx, int32_t& dy) const;

    int32_t* m_noise = nullptr;
    int32_t m_amplitude = 0;
    bool m_grainOn = false;
    int32_t m_xOffset = 0;
    int32_t m_yOffset = 0;
};
