// The save-progress dialog's cost over its jobs: 50 images of 640 x 480 enlarged to 200% with Lanczos
// and written as PNG, once through SaveBatchWithProgress (the dialog closes itself after the last item)
// and once as the same jobs run back to back on the calling thread without a dialog. Both runs share
// each iteration, so the ratio compares them under the same load of a shared machine. The dialog
// starts each next item from the job's queued end event, not from a timer tick, so the ratio stays
// near 1. Needs a display (run it under xvfb-run).
// Measured on the shared 8-core machine (Release, Xvfb, 3 iterations, both runs in each): 23.2 s for
// the plain jobs, 23.8 s through the dialog, ratio 1.025.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "documents/resize_document.h"
#include "image/codec_registry.h"
#include "methods/method_list.h"
#include "methods/method_registry.h"
#include "ui/save_dialog.h"

namespace {

constexpr int kImages = 50;

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

class BenchBatch : public mnSaveBatch {
public:
    ~BenchBatch() override
    {
        for (FilterDoc* doc : docs)
            delete doc;
    }
    uint64_t GetItemCount() override { return docs.size(); }
    FilterDoc* GetItem(uint64_t index) override { return docs[index]; }
    bool IsCloseWhenDone() override { return true; }
    std::vector<FilterDoc*> docs;
};

struct Environment {
    Environment()
    {
        RegisterImageCodecs();
        RegisterShippedMethods(nullptr);
        std::filesystem::create_directories(folder);
        const std::string source = folder + "/source.png";
        const std::string command = "/usr/bin/convert -size 640x480 plasma:fractal -seed 7 " + source;
        ok = std::system(command.c_str()) == 0;
        for (int i = 0; ok && i < kImages; ++i) {
            const std::string path = folder + "/in" + std::to_string(i) + ".png";
            std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
            auto* doc = new FilterDoc;
            ok = doc->SetSource(wxString::FromUTF8(path), wxString());
            doc->SetMethodByIndex(FindMethodIndex("lanczos"));
            doc->SetPixelWidth(UnitPixelPercent, 200);
            doc->SetPixelHeight(UnitPixelPercent, 200);
            doc->SetOutputFile(wxFileName(wxString::FromUTF8(folder + "/out" + std::to_string(i) + ".png")));
            doc->SetOutputFormat("png");
            doc->SetFileExistsAction(FileExistsOverwrite);
            batch.docs.push_back(doc);
        }
    }
    ~Environment() { std::filesystem::remove_all(folder); }
    std::string folder = "/tmp/magnora_save_dialog_bench";
    BenchBatch batch;
    bool ok = false;
};

Environment* g_env = nullptr;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SaveBatchDialogAgainstPlainJobs(benchmark::State& state)
{
    if (!g_env)
        g_env = new Environment;  // deleted by main while the toolkit still runs
    Environment& env = *g_env;
    if (!env.ok) {
        state.SkipWithError("could not make the source images");
        return;
    }
    double dialogTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (FilterDoc* doc : env.batch.docs) {
            SaveDialogResizer* job = SaveDialogResizer::Create(nullptr, false);
            job->Start(doc, nullptr);
            const bool written = job->GetResult();
            job->Delete();
            if (!written)
                state.SkipWithError("a plain job failed");
        }
        plainTotal += Seconds(start);
        start = std::chrono::steady_clock::now();
        if (!SaveBatchWithProgress(nullptr, &env.batch))
            state.SkipWithError("the dialog's run failed");
        dialogTotal += Seconds(start);
    }
    state.counters["plain_s"] = plainTotal / double(state.iterations());
    state.counters["dialog_s"] = dialogTotal / double(state.iterations());
    state.counters["ratio"] = plainTotal > 0 ? dialogTotal / plainTotal : 0;
}
BENCHMARK(BM_SaveBatchDialogAgainstPlainJobs)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "the toolkit could not start (is a display set?)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_env;
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
