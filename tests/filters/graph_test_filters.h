// Test doubles for filter graphs: a sub-filter that logs its run steps and computes its rows by a
// simple formula of position and input samples, a graph whose wiring the test gives per run, a host
// whose inputs are in-memory images, and the same formula computed directly for comparison.
// Test code only. Logging goes to the log that GraphTestLog points at (one test at a time); with no
// log set nothing is logged, so threaded runs may use the filters too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/combined_filter.h"
#include "filters/filter_description.h"
#include "filters/filter_host.h"
#include "filters/image_accessor.h"
#include "filters/ixa_image_accessor.h"
#include "filters/sub_filter_accessors.h"
#include "image/ixa_image.h"
#include "recording_filter_host.h"

namespace testsupport {

inline EventLog*& GraphTestLog()
{
    static EventLog* log = nullptr;
    return log;
}

inline void LogGraphEvent(const std::string& what, std::vector<double> args = {})
{
    if (EventLog* log = GraphTestLog())
        log->push_back({what, std::move(args)});
}

// The filters' description texts: a name for the log and the inputs the begin step registers.
inline std::string SubFilterHeader(const char* name, int inputCount)
{
    std::string header = std::string("\x01id\x02" "77\x01name\x02") + name;
    if (inputCount > 0)
        header += inputCount == 1 ? "\x01input_names\x02Image" : "\x01input_names\x02Image|Second";
    return header;
}

// Rows are 16-bit samples; each output sample (x, y, channel c) is
//   input0(x, y + shift, c) + input1(x, y, c) + offset + xGain * x + yGain * y + c   (mod 65536)
// with the inputs the description has. It asks input 0 for the destination moved down by shift and grown
// by margin on every side. A fault makes it misbehave the way a broken filter might.
class ArithmeticFilter : public GfxFilter {
public:
    enum Fault { NoFault, NullRead, NullWrite, NoWrite, DoubleWrite };

    static GfxFilter* Make(GfxFilterHost* host, int threadIndex)
    {
        auto* filter = new ArithmeticFilter;
        filter->SetHost(host);
        filter->SetThreadIndex(threadIndex);
        filter->Init();
        return filter;
    }

    std::string Name() const { return GetHost()->GetDescription()->GetName().c_str(); }
    int InputCount() const { return int(GetHost()->GetDescription()->GetInputNames().Count()); }

    void Init() override { LogGraphEvent(Name() + ".Init"); }
    void SetupRun() override { LogGraphEvent(Name() + ".SetupRun"); }
    void Prepare() override
    {
        const IxaRect& r = GetDestRect();
        LogGraphEvent(Name() + ".Prepare", {double(r.x), double(r.y), double(r.width), double(r.height)});
        if (inputFormat != 0 && InputCount() > 0)
            GetHost()->GetInput(0, GetThreadIndex())->SetPixelFormat(PixelFormat(inputFormat));
    }
    void Finish() override { LogGraphEvent(Name() + ".Finish"); }
    void GetSourceRect(IxaRect& rect, int inputIndex) override
    {
        if (inputIndex == 0)
            rect.y = int32_t(std::clamp<int64_t>(int64_t(rect.y) + shift, INT32_MIN, INT32_MAX));
        rect.Inflate(margin, margin, margin, margin);
    }

    void ProcessLines(int x, int y, int width, ImageAccessor* output) override
    {
        rowsComputed += 1;
        const int inputs = InputCount();
        const uint8_t* in[2] = {nullptr, nullptr};
        PixelFormat inFormat[2];
        for (int i = 0; i < inputs && i < 2; ++i) {
            ImageAccessor* input = GetHost()->GetInput(i, GetThreadIndex());
            IxaRect rect(x, i == 0 ? int32_t(std::clamp<int64_t>(int64_t(y) + shift, INT32_MIN, INT32_MAX)) : y,
                         width, 1);
            if (fault == NullRead)
                rect.y = INT32_MAX;  // past the coordinate range: no lines can be had
            uint8_t** lines = input ? input->GetLines(rect, this) : nullptr;
            if (!lines) {
                LogGraphEvent(Name() + ".NoRow", {double(y)});
                CancelRun();
                return;
            }
            in[i] = lines[0];
            inFormat[i] = input->GetPixelFormat();
        }
        if (fault == NoWrite)
            return;
        const int writes = fault == DoubleWrite ? 2 : 1;
        for (int w = 0; w < writes; ++w) {
            void* buffer = output->BeginWrite(x, y, fault == NullWrite ? -1 : width, this);
            if (!buffer) {
                LogGraphEvent(Name() + ".NoBuffer", {double(y)});
                CancelRun();
                return;
            }
            const int channels = output->GetPixelFormat().GetBytesPerPixel() / 2;
            auto* samples = static_cast<uint16_t*>(buffer);
            for (int i = 0; i < width; ++i)
                for (int c = 0; c < channels; ++c) {
                    int64_t v = offset + int64_t(xGain) * (x + i) + int64_t(yGain) * y + c;
                    for (int k = 0; k < inputs && k < 2; ++k) {
                        const int inChannels = inFormat[k].GetBytesPerPixel() / 2;
                        uint16_t s = 0;
                        if (c < inChannels)
                            std::memcpy(&s, in[k] + 2 * (size_t(i) * inChannels + c), 2);
                        v += s;
                    }
                    samples[size_t(i) * channels + c] = uint16_t(v + w * 1000);
                }
            output->EndWrite(this);
        }
    }

    int shift = 0;
    int margin = 0;
    int offset = 0;
    int xGain = 0;
    int yGain = 0;
    int inputFormat = 0;  // a working format the filter sets on its input 0 (0: keep)
    Fault fault = NoFault;
    int rowsComputed = 0;
};

// A graph whose edges the test builds: `wiring` runs in every BuildConnections.
class TestGraph : public CombinedGfxFilter {
public:
    static GfxFilter* Make(GfxFilterHost* host, int threadIndex)
    {
        auto* graph = new TestGraph;
        graph->SetHost(host);
        graph->SetThreadIndex(threadIndex);
        graph->Init();
        return graph;
    }

    void BuildConnections() override
    {
        ++buildCount;
        LogGraphEvent(name + ".BuildConnections");
        if (wiring)
            wiring(*this);
    }

    ArithmeticFilter* Add(const char* filterName, int inputCount)
    {
        const std::string header = SubFilterHeader(filterName, inputCount);
        return static_cast<ArithmeticFilter*>(AddSubFilter(header.c_str(), ArithmeticFilter::Make, 1));
    }
    TestGraph* AddGraph(const char* graphName, int inputCount)
    {
        const std::string header = SubFilterHeader(graphName, inputCount);
        auto* graph = static_cast<TestGraph*>(AddSubFilter(header.c_str(), TestGraph::Make, 1));
        graph->name = graphName;
        return graph;
    }

    std::string name = "G";
    std::function<void(TestGraph&)> wiring;
    int buildCount = 0;
};

// A graph host whose inputs are the test's accessors; it logs a cancel besides the usual notices.
class ImageInputHost : public RecordingFilterHost {
public:
    explicit ImageInputHost(std::vector<ImageAccessor*> inputs = {}) : m_inputs(std::move(inputs)) {}
    ImageAccessor* GetInputAccessor(int inputIndex, int) override
    {
        return inputIndex >= 0 && size_t(inputIndex) < m_inputs.size() ? m_inputs[size_t(inputIndex)] : nullptr;
    }
    void CancelRun() override
    {
        log.push_back({"CancelRun", {}});
        RecordingFilterHost::CancelRun();
    }

private:
    std::vector<ImageAccessor*> m_inputs;
};

constexpr int kRgb16 = 24;  // 16-bit R, G, B
constexpr int kBgr16 = 25;  // 16-bit B, G, R

// A 16-bit RGB picture whose samples all differ and say where they are.
inline std::unique_ptr<IxaImage> MakeTestPicture(int width, int height)
{
    auto image = std::make_unique<IxaImage>(width, height, PixelFormat(kRgb16));
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image->GetRow(y));
        for (int i = 0; i < width * 3; ++i)
            row[i] = uint16_t(y * 977 + i * 13 + 5);
    }
    return image;
}

inline uint16_t Sample(const IxaImage& image, int x, int y, int c)
{
    x = std::clamp(x, 0, image.GetWidth() - 1);
    y = std::clamp(y, 0, image.GetHeight() - 1);
    uint16_t v;
    std::memcpy(&v, image.GetRow(y) + 2 * (size_t(x) * 3 + c), 2);
    return v;
}

// A plane of 16-bit RGB samples computed directly, the edges clamped as the accessors clamp them.
struct Plane {
    int width = 0, height = 0;
    std::vector<uint16_t> samples;
    Plane(int w, int h) : width(w), height(h), samples(size_t(w) * h * 3) {}
    uint16_t& At(int x, int y, int c) { return samples[(size_t(y) * width + x) * 3 + c]; }
    uint16_t Clamped(int x, int y, int c) const
    {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return samples[(size_t(y) * width + x) * 3 + c];
    }
};

inline Plane PlaneOf(const IxaImage& image)
{
    Plane p(image.GetWidth(), image.GetHeight());
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c)
                p.At(x, y, c) = Sample(image, x, y, c);
    return p;
}

// The ArithmeticFilter formula over a whole plane of the given size.
inline Plane ApplyArithmetic(const ArithmeticFilter& f, const Plane* in0, const Plane* in1, int width, int height)
{
    Plane out(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                int64_t v = f.offset + int64_t(f.xGain) * x + int64_t(f.yGain) * y + c;
                if (in0)
                    v += in0->Clamped(x, y + f.shift, c);
                if (in1)
                    v += in1->Clamped(x, y, c);
                out.At(x, y, c) = uint16_t(v);
            }
    return out;
}

inline void RunGraph(GfxFilter* graph, const IxaRect& rect, int width, int height, ImageAccessor* output)
{
    BeginRun(graph, rect, width, height, PixelFormat(kRgb16));
    RunLines(graph, output);
    FinishRun(graph);
}

}  // namespace testsupport
