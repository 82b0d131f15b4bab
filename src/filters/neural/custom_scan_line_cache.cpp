/*
 * Keeps recently computed row segments so that neighbouring requests can share them. GetLine
 * answers from a line that covers the wanted span, or otherwise claims one, moves it to the front
 * of m_lines and passes its buffer to FillLine; GetLines does this row by row under one call
 * number. The base FillLine only queues a job, so the caller reads the jobs, writes the pixels and
 * clears the queue before it asks for the next rows.
 */
#include "filters/neural/custom_scan_line_cache.h"

#include <algorithm>

CustomScanLineCache::CustomScanLineCache(uint32_t bytesPerPixel, int lineCount) : m_bytesPerPixel(bytesPerPixel)
{
    SetLineCount(lineCount);
}

CustomScanLineCache::~CustomScanLineCache() = default;

void CustomScanLineCache::SetBytesPerPixel(uint32_t bytesPerPixel)
{
    if (bytesPerPixel == m_bytesPerPixel)
        return;
    // The lines are dropped, not just emptied, so the line count falls to zero: SetLineCount has
    // to follow a change of size.
    m_fillJobs.clear();
    m_lines.clear();
    m_results.clear();
    m_bytesPerPixel = bytesPerPixel;
}

void CustomScanLineCache::SetLineCount(int count)
{
    count = std::max(count, 0);
    while (int(m_lines.size()) < count)
        m_lines.push_back(std::make_unique<SingleScanLine>());
    if (int(m_lines.size()) > count)
        m_lines.resize(size_t(count));
    if (m_results.size() < m_lines.size())
        m_results.resize(m_lines.size());
}

void CustomScanLineCache::Reserve(int width)
{
    const size_t bytes = size_t(std::max(width, 1)) * m_bytesPerPixel;
    for (auto& line : m_lines)
        line->memory.reserve(bytes);
    m_fillJobs.reserve(m_lines.size());
}

uint8_t* CustomScanLineCache::GetLine(int x, int y, int width)
{
    if (m_lines.empty())
        SetLineCount(1);
    ++m_call;
    size_t target = m_lines.size();
    size_t firstFree = m_lines.size();
    size_t oldestNotHandedOut = m_lines.size();
    for (size_t i = 0; i < m_lines.size(); ++i) {
        SingleScanLine& line = *m_lines[i];
        if (line.width == 0) {
            if (firstFree == m_lines.size())
                firstFree = i;
            continue;
        }
        // A later index was filled longer ago, so the last match left standing is the oldest line
        // that this call has not handed out.
        if (line.handedOut != m_call)
            oldestNotHandedOut = i;
        if (line.y == y && target == m_lines.size()) {
            if (int64_t(line.x) <= x && int64_t(x) + width <= int64_t(line.x) + line.width) {
                line.handedOut = m_call;
                return line.memory.data() + size_t(x - line.x) * m_bytesPerPixel;
            }
            // The row is held but does not cover the span: its line is refilled, so the row does
            // not end up in two lines.
            target = i;
            break;
        }
    }
    if (target == m_lines.size())
        target = firstFree;
    if (target == m_lines.size())
        target = oldestNotHandedOut;
    // Every line belongs to rows of the current GetLines call: one more line serves this row.
    if (target == m_lines.size()) {
        m_lines.push_back(std::make_unique<SingleScanLine>());
        m_results.resize(std::max(m_results.size(), m_lines.size()));
        target = m_lines.size() - 1;
    }
    std::unique_ptr<SingleScanLine> taken = std::move(m_lines[target]);
    m_lines.erase(m_lines.begin() + std::ptrdiff_t(target));
    m_lines.insert(m_lines.begin(), std::move(taken));
    SingleScanLine& line = *m_lines.front();
    line.x = x;
    line.y = y;
    line.width = width;
    line.handedOut = m_call;
    line.memory.resize(size_t(std::max(width, 1)) * m_bytesPerPixel);
    // The line counts as held from here on, though its pixels exist only once the caller has done
    // the job.
    FillLine(line.memory.data(), x, y, width);
    return line.memory.data();
}

uint8_t** CustomScanLineCache::GetLines(int x, int y, int count, int width)
{
    if (count > int(m_lines.size()))
        SetLineCount(count);
    if (m_results.size() < size_t(std::max(count, 1)))
        m_results.resize(size_t(std::max(count, 1)));
    // One call number for all rows, so none of them evicts a line an earlier row was given.
    const uint64_t call = ++m_call;
    for (int i = 0; i < count; ++i) {
        // GetLine raises m_call itself, so stepping back by one makes each row run under the same
        // number.
        m_call = call - 1;
        m_results[size_t(i)] = GetLine(x, y + i, width);
    }
    m_call = call;
    return m_results.data();
}

void CustomScanLineCache::FillLine(uint8_t* buffer, int x, int y, int width)
{
    m_fillJobs.push_back(FillJob{buffer, x, y, width});
}

const CustomScanLineCache::FillJob* CustomScanLineCache::GetFillJobs(int& count) const
{
    count = int(m_fillJobs.size());
    return m_fillJobs.empty() ? nullptr : m_fillJobs.data();
}

void CustomScanLineCache::Reset()
{
    m_fillJobs.clear();
    m_lines.clear();
    m_results.clear();
}
