// Test doubles for the filter engine: a host that records every call a filter makes on it, input
// accessors that record registration and release, and small filters whose ProcessLines is recorded.
// Test code only, one thread. The host owns its input accessors; filters are the test's.
// Header-only here because the shared test-support library links nothing above the image library.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "filters/filter_host.h"
#include "filters/gfx_filter.h"
#include "filters/image_accessor.h"

namespace testsupport {

// One recorded call: what was called and the numbers it was given.
struct HostEvent {
    std::string what;
    std::vector<double> args;
    bool operator==(const HostEvent& o) const { return what == o.what && args == o.args; }
};

inline std::ostream& operator<<(std::ostream& out, const HostEvent& e)
{
    out << e.what << "(";
    for (size_t i = 0; i < e.args.size(); ++i)
        out << (i ? ", " : "") << e.args[i];
    return out << ")";
}

using EventLog = std::vector<HostEvent>;

// An input of any size that records AddUser and ReleaseFilter into the shared log.
class RecordingAccessor : public ImageAccessor {
public:
    RecordingAccessor(int index, EventLog& log, int width = 100, int height = 100)
        : m_index(index), m_log(log), m_width(width), m_height(height)
    {
    }
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    void AddUser(const IxaRect& r, GfxFilter* filter) override
    {
        m_log.push_back({"AddUser", {double(m_index), double(r.x), double(r.y), double(r.width), double(r.height)}});
        ImageAccessor::AddUser(r, filter);
    }
    void ReleaseFilter(GfxFilter* filter) override
    {
        m_log.push_back({"ReleaseFilter", {double(m_index)}});
        ImageAccessor::ReleaseFilter(filter);
    }
    void ReadRows(int, int, int, void*, GfxFilter*) override {}
    void WriteRows(int x, int y, int count, const void*, GfxFilter*) override
    {
        m_log.push_back({"WriteRows", {double(x), double(y), double(count)}});
    }

private:
    int m_index;
    EventLog& m_log;
    int m_width, m_height;
};

// A host that logs every notice it gets; cancelAfter >= 0 makes IsCancelled answer true from that
// many questions on (0: at once).
class RecordingFilterHost : public GfxFilterHost {
public:
    explicit RecordingFilterHost(const char* header = nullptr, int inputCount = 0) : GfxFilterHost(header)
    {
        for (int i = 0; i < inputCount; ++i)
            m_inputs.push_back(std::make_unique<RecordingAccessor>(i, log));
    }

    bool IsCancelled() override
    {
        return GfxFilterHost::IsCancelled() || (cancelAfter >= 0 && m_cancelQuestions++ >= cancelAfter);
    }
    void ReportProgress(int progressId, int line, float fraction) override
    {
        log.push_back({"ReportProgress", {double(progressId), double(line), double(fraction)}});
    }
    void EndRun(int progressId) override { log.push_back({"EndRun", {double(progressId)}}); }
    ImageAccessor* GetInputAccessor(int inputIndex, int) override
    {
        return inputIndex >= 0 && size_t(inputIndex) < m_inputs.size() ? m_inputs[size_t(inputIndex)].get()
                                                                       : nullptr;
    }

    // Only the events whose name is what.
    EventLog Events(const std::string& what) const
    {
        EventLog picked;
        for (const HostEvent& e : log)
            if (e.what == what)
                picked.push_back(e);
        return picked;
    }

    EventLog log;
    int cancelAfter = -1;

private:
    int m_cancelQuestions = 0;
    std::vector<std::unique_ptr<RecordingAccessor>> m_inputs;
};

// A filter that logs its run steps into its host's log and writes each row segment to the output.
// Its source rectangle for input i is the destination grown by i + 1 pixels on every side, so each
// input's registration shows which input index the begin step asked for.
class RecordingFilter : public GfxFilter {
public:
    explicit RecordingFilter(RecordingFilterHost* host, int threadIndex = -1)
    {
        SetHost(host);
        SetThreadIndex(threadIndex);
        Init();
    }
    void Init() override { Log("Init", {}); }
    void SetupRun() override { Log("SetupRun", {}); }
    void Prepare() override { Log("Prepare", {}); }
    void Finish() override { Log("Finish", {}); }
    void GetSourceRect(IxaRect& rect, int inputIndex) override
    {
        const int margin = inputIndex + 1;
        rect.Inflate(margin, margin, margin, margin);
    }
    void ProcessLines(int x, int y, int width, ImageAccessor* output) override
    {
        Log("ProcessLines", {double(x), double(y), double(width)});
        if (output)
            output->WriteRows(x, y, width, nullptr, this);
    }

private:
    void Log(const char* what, std::vector<double> args)
    {
        static_cast<RecordingFilterHost*>(GetHost())->log.push_back({what, std::move(args)});
    }
};

}  // namespace testsupport
