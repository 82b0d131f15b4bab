// CustomScanLineCache: a small set of pixel lines, each one row segment of a plane, handed out by row
// and column; a line that is not yet held is taken from the free or the longest-filled lines and handed
// to FillLine, which here only records a fill job, so the caller computes all missing rows of a
// rectangle together once the pointers of every row are known.
// Threads: one thread per cache. Ownership: the cache owns its lines and fill jobs; the pointers it
// hands out stay valid until the next GetLine / GetLines / Reset / SetBytesPerPixel / SetLineCount.
// Failure: none reported; an allocation failure throws as any container's would.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CustomScanLineCache {
public:
    struct FillJob {
        uint8_t* buffer;
        int32_t x, y, width;
    };

    CustomScanLineCache(uint32_t bytesPerPixel, int lineCount);
    virtual ~CustomScanLineCache();
    CustomScanLineCache(const CustomScanLineCache&) = delete;
    CustomScanLineCache& operator=(const CustomScanLineCache&) = delete;

    void SetBytesPerPixel(uint32_t bytesPerPixel);
    uint32_t GetBytesPerPixel() const { return m_bytesPerPixel; }
    void SetLineCount(int count);
    int GetLineCount() const { return int(m_lines.size()); }
    // Sets aside memory for lines of up to `width` pixels and for a fill job per line, so that
    // filling lines no wider than that allocates nothing.
    void Reserve(int width);
    // The pixel at x of row y, inside a line covering x .. x + width - 1.
    uint8_t* GetLine(int x, int y, int width);
    // Pointers for rows y .. y + count - 1, each at column x of a line at least width wide.
    uint8_t** GetLines(int x, int y, int count, int width);
    virtual void FillLine(uint8_t* buffer, int x, int y, int width);

    const FillJob* GetFillJobs(int& count) const;
    void ClearFillJobs() { m_fillJobs.clear(); }
    void Reset();

private:
    struct SingleScanLine {
        std::vector<uint8_t> memory;
        int32_t x = 0, y = 0, width = 0;  // width 0: free
        // The GetLines call that last handed the line out: a line already given to the caller of the
        // current call is never taken for another row of it.
        uint64_t handedOut = 0;
    };

    uint32_t m_bytesPerPixel;
    std::vector<FillJob> m_fillJobs;
    // Most recently filled first.
    std::vector<std::unique_ptr<SingleScanLine>> m_lines;
    std::vector<uint8_t*> m_results;
    uint64_t m_call = 0;
};
