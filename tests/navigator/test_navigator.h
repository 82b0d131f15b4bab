// Navigators for tests: real render threads, a clock the test moves (the stop loop's 50 ms sleeps
// advance it and yield briefly, so no test waits the real delays), and hooks the test fills in.
// DocumentNavigator renders a resize document's panes through the preview resizer, as the product's
// navigator does, and records the gauge.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "documents/resize_document.h"
#include "navigator/nav_source_image.h"
#include "navigator/preview_progress.h"
#include "navigator/preview_resizer.h"
#include "navigator/threaded_image_navigator.h"

class TestNavigator : public ThreadedImageNavigator {
public:
    ~TestNavigator() override { AbortRender(); }

    uint32_t GetTimeMs() override { return now.load(); }
    void Sleep(int ms) override
    {
        now += uint32_t(ms);
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void RenderPreview(qmNavSourceImage* source, IxaImage& buffer, IxaPoint origin) override
    {
        ++passes;
        if (render)
            render(source, buffer, origin);
    }
    void RefreshPanes(int64_t pane, bool useQuick) override { ++refreshes; }
    void ShowOverview(IxaImage* image) override { shownOverview = image; }
    void OnRenderThreadStart() override { log.push_back("start"); }
    void OnRenderThreadEnd() override { log.push_back("end"); }
    void OnRenderThreadStartFailed() override
    {
        log.push_back("failed");
        ThreadedImageNavigator::OnRenderThreadStartFailed();
    }

    void SetPaneIndexForTest(uint64_t pane) { m_paneIndex = pane; }
    void SetRendersUnderlay(bool on) { m_bForceUnderlay = on; }
    void* GetRenderThread() const { return m_renderThread; }

    std::atomic<uint32_t> now{1000};
    std::atomic<int> passes{0};
    int refreshes = 0;
    IxaImage* shownOverview = nullptr;
    std::vector<std::string> log;
    // Runs on the render thread in place of the real resize.
    std::function<void(qmNavSourceImage*, IxaImage&, IxaPoint)> render;
};

class RecordingProgress : public PreviewProgress {
public:
    void BeginPreviewProgress() override { events.push_back("begin"); }
    void SetPreviewProgress(float fraction) override { fractions.push_back(fraction); }
    void EndPreviewProgress() override { events.push_back("end"); }

    std::vector<std::string> events;
    std::vector<float> fractions;
};

class DocumentNavigator : public TestNavigator {
public:
    DocumentNavigator(FilterDoc& document, PreviewProgress* progress) : m_document(document), m_progress(progress)
    {
        render = [this](qmNavSourceImage*, IxaImage& buffer, IxaPoint origin) {
            if (beforeResize)
                beforeResize();
            lastResult = RunPreviewResize(*m_resizer, *this, buffer, origin);
        };
    }
    ~DocumentNavigator() override
    {
        AbortRender();
        DeletePreviewDoc();
    }

    // The document's source, at its output size, viewed whole at zoom 1.
    void ShowDocument()
    {
        mnNavSourceImage source(&m_document.GetSourceImage());
        uint32_t width = 0, height = 0;
        m_document.GetOutputPixelSize(width, height);
        SetSource(&source, int32_t(width), int32_t(height), true, true);
        EnsurePaneBuffers(source.GetDrawFormat(PixelFormat(kDisplayFormatId)));
    }

    void OnRenderThreadStart() override
    {
        TestNavigator::OnRenderThreadStart();
        // As the product's navigator: the pane's copy of the document is taken before its thread starts.
        const uint64_t pane = GetRenderPaneIndex();
        PreparePreviewDoc(&m_document, pane < paneMethods.size() ? paneMethods[pane] : nullptr);
        m_resizer = NewPreviewResizer(this, m_progress);
    }
    void OnRenderThreadEnd() override
    {
        TestNavigator::OnRenderThreadEnd();
        if (m_resizer)
            m_resizer->Delete();
        m_resizer = nullptr;
    }
    void OnRenderThreadStartFailed() override
    {
        // The run never happened: the resizer ends the gauge as for a failed pane.
        if (m_resizer)
            m_resizer->Abort();
        TestNavigator::OnRenderThreadStartFailed();
    }
    PreviewResizer* GetResizer() const { return m_resizer; }

    std::vector<const Filter*> paneMethods;
    // Runs on the render thread just before the resize of a pane.
    std::function<void()> beforeResize;
    std::atomic<bool> lastResult{false};

private:
    FilterDoc& m_document;
    PreviewProgress* m_progress;
    PreviewResizer* m_resizer = nullptr;
};
