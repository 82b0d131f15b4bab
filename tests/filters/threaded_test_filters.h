// Test doubles for threaded filter runs: a pattern input whose pixels follow from their coordinates
// and which notices overlapping reads, an output that records every delivered row, and a filter that
// reads a three-row window of its input, writes a pixel function of it and records the segments it
// computed, with optional per-row delays and a give-up row.
// Any thread may call the doubles; their records sit behind their own mutexes. The filter's settings
// are process-wide (the factory is a plain function), set by each test before its run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "filters/filter_host.h"
#include "filters/gfx_filter.h"
#include "filters/image_accessor.h"
#include "foundation/threads.h"
#include "image/pixel_format.h"

namespace testsupport {

// 8-bit ARGB, four bytes a pixel.
constexpr int kArgb32 = 22;
constexpr int kPixelBytes = 4;

inline uint8_t PatternByte(int x, int y, int channel)
{
    return uint8_t(x * 7 + y * 13 + channel * 29 + (x * y) % 251);
}

// Builds a description header from (key, value) items; a null value makes the key a flag word.
inline std::string FilterHeader(std::initializer_list<std::pair<const char*, const char*>> items)
{
    std::string header;
    for (const auto& item : items) {
        header += '\x01';
        header += item.first;
        if (item.second) {
            header += '\x02';
            header += item.second;
        }
    }
    return header;
}

class PatternInput : public ImageAccessor {
public:
    PatternInput(int width, int height) : m_width(width), m_height(height) { SetPixelFormat(PixelFormat(kArgb32)); }
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    void ReadRows(int x, int y, int count, void* destination, GfxFilter*) override
    {
        if (m_readers.fetch_add(1) != 0)
            m_overlaps.fetch_add(1);
        uint8_t* to = static_cast<uint8_t*>(destination);
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < kPixelBytes; ++c)
                to[i * kPixelBytes + c] = PatternByte(x + i, y, c);
        m_reads.fetch_add(1);
        m_readers.fetch_sub(1);
    }
    void WriteRows(int, int, int, const void*, GfxFilter*) override {}
    int Overlaps() const { return m_overlaps.load(); }
    int Reads() const { return m_reads.load(); }

private:
    int m_width, m_height;
    std::atomic<int> m_readers{0};
    std::atomic<int> m_overlaps{0};
    std::atomic<int> m_reads{0};
};

struct DeliveredRow {
    int x, y, count;
    std::vector<uint8_t> bytes;
    std::thread::id thread;
};

class RecordingOutput : public ImageAccessor {
public:
    RecordingOutput(int width, int height) : m_width(width), m_height(height) { SetPixelFormat(PixelFormat(kArgb32)); }
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    void ReadRows(int, int, int, void*, GfxFilter*) override {}
    void WriteRows(int x, int y, int count, const void* source, GfxFilter*) override
    {
        const uint8_t* from = static_cast<const uint8_t*>(source);
        std::lock_guard<std::mutex> hold(m_mutex);
        m_rows.push_back({x, y, count, std::vector<uint8_t>(from, from + size_t(count) * kPixelBytes),
                          std::this_thread::get_id()});
    }
    std::vector<DeliveredRow> Rows() const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_rows;
    }
    int RowCount() const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return int(m_rows.size());
    }

private:
    int m_width, m_height;
    mutable std::mutex m_mutex;
    std::vector<DeliveredRow> m_rows;
};

// What the pattern filter does; set before a run, read by its instances.
struct PatternFilterSettings {
    // Sleep up to this many microseconds before some rows (chosen from the row and column).
    int maxDelayUs = 0;
    // The filter asks for an impossible row window at this row (-1: never), gets null and gives up.
    int giveUpRow = -1;
    // Rows from here wait for the run's cancel and write nothing (-1: none), so an abort test cannot
    // finish before its abort.
    int holdFromRow = -1;
    // Record the partitions only; read and write nothing.
    bool writeNothing = false;
    std::mutex mutex;
    std::map<std::tuple<int, int, int>, int> segments;  // (x, y, width) -> times computed
    std::vector<int> threadIndexes;                     // of every instance made
    std::vector<std::thread::id> processingThreads;     // one entry per distinct thread
    std::vector<IxaRect> runRects;                      // every begun run's rectangle
    std::vector<int> priorities;                        // of the worker threads, in order of first row
    std::atomic<int> instances{0};

    void Reset(int delayUs = 0, int giveUp = -1)
    {
        std::lock_guard<std::mutex> hold(mutex);
        maxDelayUs = delayUs;
        giveUpRow = giveUp;
        holdFromRow = -1;
        writeNothing = false;
        runRects.clear();
        priorities.clear();
        segments.clear();
        threadIndexes.clear();
        processingThreads.clear();
    }
};

inline PatternFilterSettings& PatternSettings()
{
    static PatternFilterSettings settings;
    return settings;
}

class PatternFilter : public GfxFilter {
public:
    static GfxFilter* Make(GfxFilterHost* host, int threadIndex)
    {
        auto* filter = new PatternFilter;
        filter->SetHost(host);
        filter->SetThreadIndex(threadIndex);
        filter->Init();
        PatternFilterSettings& s = PatternSettings();
        std::lock_guard<std::mutex> hold(s.mutex);
        s.threadIndexes.push_back(threadIndex);
        return filter;
    }
    PatternFilter() { PatternSettings().instances.fetch_add(1); }
    ~PatternFilter() override { PatternSettings().instances.fetch_sub(1); }

    void GetSourceRect(IxaRect& rect, int) override { rect.Inflate(0, 1, 0, 1); }
    void Prepare() override
    {
        PatternFilterSettings& s = PatternSettings();
        std::lock_guard<std::mutex> hold(s.mutex);
        s.runRects.push_back(GetDestRect());
    }

    void ProcessLines(int x, int y, int width, ImageAccessor* output) override
    {
        PatternFilterSettings& s = PatternSettings();
        int delayUs = 0, giveUpRow = -1, holdFromRow = -1;
        bool writeNothing = false;
        {
            std::lock_guard<std::mutex> hold(s.mutex);
            ++s.segments[std::make_tuple(x, y, width)];
            const std::thread::id me = std::this_thread::get_id();
            bool known = false;
            for (const std::thread::id& t : s.processingThreads)
                known = known || t == me;
            if (!known) {
                s.processingThreads.push_back(me);
                s.priorities.push_back(IxaThread::This() ? IxaThread::This()->GetPriority() : -1);
            }
            delayUs = s.maxDelayUs;
            giveUpRow = s.giveUpRow;
            holdFromRow = s.holdFromRow;
            writeNothing = s.writeNothing;
        }
        if (writeNothing)
            return;
        if (holdFromRow >= 0 && y >= holdFromRow) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!GetHost()->IsCancelled() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        if (delayUs > 0) {
            const int d = int((uint32_t(y) * 2654435761u + uint32_t(x) * 40503u) >> 8) % (delayUs + 1);
            if (d % 3 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(d));
        }
        ImageAccessor* input = GetHost()->GetInput(0, GetThreadIndex());
        const IxaRect window = y == giveUpRow ? IxaRect(x, y - 1, -1, 3) : IxaRect(x, y - 1, width, 3);
        uint8_t** lines = input ? input->GetLines(window, this) : nullptr;
        if (!lines) {
            CancelRun();
            return;
        }
        uint8_t* to = static_cast<uint8_t*>(output->BeginWrite(x, y, width, this));
        if (!to) {
            CancelRun();
            return;
        }
        for (int i = 0; i < width * kPixelBytes; ++i)
            to[i] = uint8_t(lines[0][i] + 3 * lines[1][i] + 5 * lines[2][i]);
        output->EndWrite(this);
    }
};

}  // namespace testsupport
