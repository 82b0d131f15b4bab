// RowSegmentFinisher: an output accessor whose per-pixel work on written rows (grain, for one) may be
// done segment by segment on the threads that write them, ahead of the ordered delivery, so that only
// the work that needs the row order (handing rows on to an encoder) is left for the delivering thread.
// The collector of a multi-threaded run finds it on its target; a run on one thread calls the
// accessor's WriteRows, which must do both steps itself.
// Threads: FinishSegment from any thread at once, for segments that never overlap; WriteFinishedRow
// from one caller at a time, rows in increasing order.
// Ownership: the pixels are the caller's; nothing is kept after a call returns.
// Determinism: a row gives the same pixels whether it is finished whole or in any cut into segments.
#pragma once

class GfxFilter;

class RowSegmentFinisher {
public:
    virtual ~RowSegmentFinisher() = default;
    // The per-pixel work on count pixels of row y from column x, in place, in the working format.
    virtual void FinishSegment(int x, int y, int count, void* pixels) = 0;
    // Stores count pixels of a row whose every segment was finished, in the working format.
    virtual void WriteFinishedRow(int x, int y, int count, const void* pixels, GfxFilter* filter) = 0;
};
