// FilterVeltra: the classic Veltra resize method. It turns its eight settings into parameters of the
// classic Veltra engine, feeds the engine the high bytes of the source accessor's 16-bit rows and hands
// the engine's rows, widened back to 16 bits, through the unsharp-mask post pass to the destination.
// It keeps the rows of preview renders in the preview cache: an interrupted render only when
// unsharp masking is off, since the post pass holds back the last rows of a run that stops early.
// Threads: Process runs on one thread at a time per object; GetPassProgress and GetProgress may be read
// from any thread meanwhile. Each run draws and owns its own gradient table, so runs of different
// objects may overlap (a preview render during a save).
// Ownership: accessors and the job are borrowed for one run; the run's parameter object and post pass
// are made and deleted by Process.
// Failure: an aborted run returns normally and leaves the rows handed over. A source with more than four
// channels (the engine's pixel holds four), or a rectangle the engine cannot serve, writes no row; the
// first is logged as an error, so the job that runs it fails on its missing rows.
#pragma once

#include "foundation/thread_lock.h"
#include "methods/resize_method.h"

#include <cstdint>

class FilterVeltra : public Filter {
public:
    class MyParams;

    FilterVeltra();
    ~FilterVeltra() override;

    void RegisterBuiltInPresets() override;
    uint32_t GetCode() const override;
    // 0 while no run goes on; with anti-aliasing on the pass starts at 0.08, the share of the
    // stair-step search.
    float GetPassProgress() override;
    // 0 while no run goes on; otherwise the last row handed over as a fraction of the height.
    float GetProgress() override;
    Filter* NewInstance() const override;
    void Process(ImageAccessor& source, const IxaRectF& sourceRect, ImageAccessor& dest, const IxaRect& destRect,
                 mnMethodJob& job, bool usePreviewCache, uint32_t previewKey) override;
    wxString GetDisplayName() const override;
    wxString GetId() const override;

    // Engine parameters from setting values, for Process and for tests.
    static int ArtificialDetailFor(float detail);
    static float LaplacianWeightFor(float strength);
    static float GradientWeightFor(float strength);
    static float SensitivityFor(float sensitivity);

private:
    MyParams* m_params = nullptr;
    IxaThreadLock m_paramsLock{"fvl:p"};
};
