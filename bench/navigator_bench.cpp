// The live preview's cost against the resize method alone: a 4000 x 3000 photograph enlarged to 200%
// with Lanczos, one 800 x 600 pane. "RenderNow" times a change of view from the start of the render to
// the whole pane shown (thread start, working copy of the document, the pane's resize, the rows shown);
// "MethodAlone" resizes the same source rectangle into an 800 x 600 image with a plain in-memory job on
// the calling thread; "QuickPreviewAndBox" times one change of centre without rendering (the quick
// preview and the navigation box). The photograph is the sample enlarged by ImageMagick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <wx/init.h>

#include "documents/output_size_settings.h"
#include "documents/processing_settings.h"
#include "documents/resize_document.h"
#include "documents/resize_job.h"
#include "image/codec_registry.h"
#include "image/codecs/ixa_image_codec.h"
#include "image/ixa_image.h"
#include "image/pixel_row.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "methods/resize_method.h"
#include "navigator/nav_source_image.h"
#include "navigator/preview_resizer.h"
#include "navigator/threaded_image_navigator.h"

namespace {

constexpr int kPaneW = 800, kPaneH = 600;

// The codecs, methods and one document on the photograph, made once.
struct Environment {
    Environment()
    {
        RegisterImageCodecs();
        RegisterCodec(IxaImageCodec::Create);
        RegisterShippedMethods(nullptr);
        SetMaxOutputSize(1000000);
        // The render thread runs at the preview priority, "Low" by default: on a shared machine a lowered
        // thread measures the other processes, not the navigator. "Normal" matches the method's run.
        SetPreviewPriority(std::getenv("BENCH_LOW_PRIORITY") ? 1 : 3);
        const std::string sample = std::string(MAGNORA_SOURCE_DIR) + "/data/samples/astronaut.png";
        const std::string command = "/usr/bin/convert " + sample + " -resize 4000x3000! " + photo;
        ok = std::system(command.c_str()) == 0 && doc.SetSource(wxString::FromUTF8(photo), wxString());
        doc.SetMethodByIndex(FindMethodIndex("lanczos"));
        doc.SetPixelWidth(UnitPixelPercent, 200);
        doc.SetPixelHeight(UnitPixelPercent, 200);
    }
    ~Environment() { std::remove(photo.c_str()); }

    wxInitializer toolkit;
    std::string photo = "/tmp/magnora_navigator_bench_photo.png";
    FilterDoc doc;
    bool ok = false;
};

Environment& Env()
{
    static Environment env;
    return env;
}

class BenchNavigator : public ThreadedImageNavigator {
public:
    explicit BenchNavigator(FilterDoc& doc) : m_doc(doc)
    {
        SetPreviewSize(kPaneW, kPaneH);
        const mnNavSourceImage source(&doc.GetSourceImage());
        uint32_t w = 0, h = 0;
        doc.GetOutputPixelSize(w, h);
        EnsurePaneBuffers(source.GetDrawFormat(PixelFormat(kDisplayFormatId)));
        SetSource(&source, int32_t(w), int32_t(h), true, true);
    }
    ~BenchNavigator() override
    {
        AbortRender();
        DeletePreviewDoc();
    }
    void OnRenderThreadStart() override { m_resizer = NewPreviewResizer(this, nullptr); }
    void OnRenderThreadEnd() override
    {
        if (m_resizer)
            m_resizer->Delete();
        m_resizer = nullptr;
    }
    void RenderPreview(qmNavSourceImage*, IxaImage& buffer, IxaPoint origin) override
    {
        if (resize)
            RunPreviewResize(*m_resizer, *this, m_doc, nullptr, buffer, origin);
    }

    bool resize = true;

private:
    FilterDoc& m_doc;
    PreviewResizer* m_resizer = nullptr;
};

// A plain in-memory job writing straight into its target, as the preview's does.
class PlainJob : public ResizeBase {
public:
    PlainJob() : ResizeBase(false, false) {}
    PixelRow* GetWriter(int row) override
    {
        PixelRow* writer = ResizeBase::GetWriter(row);
        if (writer)
            writer->SetData(GetInMemoryTarget()->GetRow(row));
        return writer;
    }
    PixelFormat GetTargetPixelFormat() override { return PixelFormat(PixelLayoutRGB8); }
    void DoProcessCleanUp() override {}
    bool UsePreviewCache() override { return false; }
    void OnReset() override {}
    bool OnProgress(float, float) override { return false; }
    void OnStop() override {}
    void OnFinished() override {}
};

// Renders a new view each time (the preview cache cannot answer), with or without the resize inside.
void RenderNewViews(benchmark::State& state, bool resize)
{
    if (!Env().ok) {
        state.SkipWithError("the photograph could not be made");
        return;
    }
    BenchNavigator nav(Env().doc);
    nav.resize = resize;
    double cx = 0.40;
    for (auto _ : state) {
        state.PauseTiming();
        cx = cx > 0.6 ? 0.3 : cx + 0.0007;
        nav.SetCentre(cx, 0.5);
        state.ResumeTiming();
        nav.RenderNow();
        while (!nav.IsJustFinished())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        nav.PollRender();
    }
}

void RenderNow(benchmark::State& state)
{
    RenderNewViews(state, true);
}

// The pass around the resize alone: thread, underlay and showing the pane.
void PassWithoutResize(benchmark::State& state)
{
    RenderNewViews(state, false);
}

void MethodAlone(benchmark::State& state)
{
    if (!Env().ok) {
        state.SkipWithError("the photograph could not be made");
        return;
    }
    BenchNavigator nav(Env().doc);
    double cx = 0.40;
    IxaImage target(kPaneW, kPaneH, PixelFormat(PixelLayoutRGB8));
    for (auto _ : state) {
        state.PauseTiming();
        cx = cx > 0.6 ? 0.3 : cx + 0.0007;
        nav.SetCentre(cx, 0.5);
        const IxaRectF view = nav.GetViewRect(NavCoordOutput);
        const IxaRectF source = nav.ConvertRectF(view, NavCoordOutput, NavCoordSource);
        state.ResumeTiming();
        PlainJob* job = new PlainJob;
        job->SetInMemoryTarget(&target);
        job->SetSourceRect(source);
        job->SetDestRect(IxaRect(0, 0, kPaneW, kPaneH));
        job->Start(&Env().doc, nullptr);
        if (!job->GetResult())
            state.SkipWithError("the job failed");
        job->Delete();
    }
}

void QuickPreviewAndBox(benchmark::State& state)
{
    if (!Env().ok) {
        state.SkipWithError("the photograph could not be made");
        return;
    }
    BenchNavigator nav(Env().doc);
    double cx = 0.40;
    for (auto _ : state) {
        cx = cx > 0.6 ? 0.3 : cx + 0.0007;
        nav.SetCentre(cx, 0.5);
    }
}

BENCHMARK(RenderNow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(PassWithoutResize)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(MethodAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(QuickPreviewAndBox)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace
