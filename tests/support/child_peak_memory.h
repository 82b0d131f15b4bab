// Measures what a piece of work costs in memory by running it in a forked child process: the rise of
// the child's peak resident size across the work, and, in sanitizer builds, the rise of the peak of
// bytes held from the heap (which also sees blocks granted but never touched). The child is killed by
// an alarm after a generous bound, so a hang fails the test instead of stopping it.
// Test code only; call it from the test's own thread while no other thread of the test runs. The work
// must not rely on anything it changes reaching the parent: only its returned text comes back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace testsupport {

struct ChildMeasure {
    bool finished = false;     // the child returned from the work and reported
    int signal = 0;            // the signal that ended the child, 0 when it exited
    std::string text;          // what the work returned
    int64_t peakRssRise = -1;  // bytes; peak resident size during the work minus resident size before it
    int64_t peakHeapRise = -1; // bytes held from the heap at the peak minus before; -1 without a sanitizer
    double cpuSeconds = 0.0;   // user + system time of the work, for the log only
};

// The bound is wall-clock time, far beyond what the work needs on a loaded machine: it only turns a
// hang into a failure.
ChildMeasure MeasureInChild(const std::function<std::string()>& work, unsigned boundSeconds = 900);

}  // namespace testsupport
