// The crop dialog's render step against the source drawing it contains, in the same run: a 6000 x 4000
// JPEG shown in a 1200 x 900 control (1200 x 800 at (0, 50)). "RenderStep" fills the checkerboard,
// copies it, lets the provider draw the picture and mixes the dimmed copy; "DrawScaledAlone" is
// mnImage::DrawScaled of the same source into the same rectangle. The JPEG is made by ImageMagick from
// the shipped sample and decoded once before timing (both cases read the decoded pixels).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include <wx/init.h>

#include "documents/source_image.h"
#include "image/codec_registry.h"
#include "image/ixa_image.h"
#include "ui/crop_control.h"
#include "ui/crop_image_provider.h"

namespace {

constexpr int kControlW = 1200, kControlH = 900;

struct Environment {
    Environment()
    {
        RegisterImageCodecs();
        const std::string sample = std::string(MAGNORA_SOURCE_DIR) + "/data/samples/astronaut.png";
        const std::string command = "/usr/bin/convert " + sample + " -resize 6000x4000! -quality 90 " + photo;
        ok = std::system(command.c_str()) == 0;
        if (ok) {
            image = mnImage::Create(wxString::FromUTF8(photo));
            ok = image.IsOpen();
        }
    }
    ~Environment() { std::remove(photo.c_str()); }

    wxInitializer toolkit;
    std::string photo = "/tmp/magnora_crop_control_bench.jpg";
    mnImage image;
    bool ok = false;
};

Environment& Env()
{
    static Environment env;
    return env;
}

void RenderStep(benchmark::State& state)
{
    Environment& env = Env();
    if (!env.ok) {
        state.SkipWithError("the 6000 x 4000 JPEG could not be made or opened");
        return;
    }
    MyImageProvider provider(&env.image);
    int width = 0, height = 0;
    provider.GetSize(width, height);
    IxaImage image(CropControl::GetCanvasFormat()), dimmed(CropControl::GetCanvasFormat());
    IxaRect rect;
    CropControl::RenderImages(provider, width, height, image, dimmed, kControlW, kControlH, rect);  // decodes
    for (auto _ : state) {
        CropControl::RenderImages(provider, width, height, image, dimmed, kControlW, kControlH, rect);
        benchmark::DoNotOptimize(dimmed.GetPixels());
    }
    state.counters["x"] = rect.x;
    state.counters["y"] = rect.y;
    state.counters["w"] = rect.width;
    state.counters["h"] = rect.height;
}

void DrawScaledAlone(benchmark::State& state)
{
    Environment& env = Env();
    if (!env.ok) {
        state.SkipWithError("the 6000 x 4000 JPEG could not be made or opened");
        return;
    }
    const SourceImageSize size = env.image.GetSize();
    IxaImage target(kControlW, kControlH, CropControl::GetCanvasFormat());
    const IxaRectF source(0.0f, 0.0f, float(size.width), float(size.height));
    env.image.DrawScaled(source, target, 0, 50, 1200, 800, 0);  // decodes
    for (auto _ : state) {
        env.image.DrawScaled(source, target, 0, 50, 1200, 800, 0);
        benchmark::DoNotOptimize(target.GetPixels());
    }
}

}  // namespace

BENCHMARK(DrawScaledAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(RenderStep)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(DrawScaledAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0)->Name("DrawScaledAlone/again");
