// SimpleScaler: the engine's nearest-neighbour scaler. Every destination pixel copies the one source
// pixel its position maps to through the eight rectangle parameters (sourceX ... destHeight). Four
// debugging parameters make partitioning and threading visible: Wintrel posterises, ShowThreads tints
// each instance's rows with its own random tint, slow and RandomDelays sleep after every row.
// Threads: one instance per filter thread, each with its own tint; the filter takes no lock.
// Ownership: made by CreateSimpleScaler, deleted by whoever runs it; the host is borrowed.
// Failure: a destination size below 1, a missing input, or a row or write buffer that cannot be had
// stops the whole run through CancelRun; nothing is written for that row. Samples of other depths
// than 8 and 16 bits are left as the write buffer holds them.
#pragma once

#include <cstdint>

#include "filters/gfx_filter.h"

extern const char kSimpleScalerDescription[];

GfxFilter* CreateSimpleScaler(GfxFilterHost* host, int threadIndex);

class SimpleScaler : public GfxFilter {
public:
    // Draws the instance's tint.
    SimpleScaler();

    // Draws a new tint.
    void Init() override;
    void Prepare() override;
    void GetSourceRect(IxaRect& rect, int inputIndex) override;
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override;

    int32_t GetTint() const { return m_tint; }
    // A known tint, so a debugging view (or a test) can tell instances apart deliberately.
    void SetTint(int32_t tint) { m_tint = tint; }
    // What RandomDelays sleeps after each row: 25 ms for an even tint, 50 ms for an odd one.
    int GetRandomDelayMs() const { return (m_tint & 1) == 0 ? 25 : 50; }

private:
    // The parameters as one run reads them (once, in Prepare).
    struct Mapping {
        double sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
        double destWidth = 0, destHeight = 0;
        int destX = 0, destY = 0;
        bool wintrel = false, showThreads = false, randomDelays = false;
        int slowMs = 0;
    };
    void ReadMapping();
    bool HasValidSize() const { return m_map.destWidth >= 1 && m_map.destHeight >= 1; }

    int32_t m_tint = 0;
    Mapping m_map;
};
