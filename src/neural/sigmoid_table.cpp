#include "neural/sigmoid_table.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "foundation/thread_lock.h"

namespace {

SigmoidTable s_table;
// Acquire/release: a thread that sees the flag set also sees the entries written before it was set,
// so the check before the lock needs no lock of its own.
std::atomic<bool> s_built{false};
IxaThreadLock s_buildLock;
bool s_releaseRegistered = false;

void ReleaseAtExit()
{
    ReleaseSigmoidTable();
}

}  // namespace

void InitSigmoidTable(int32_t steps, double range)
{
    if (s_built.load(std::memory_order_acquire))
        return;
    IxaThreadLockHold hold(s_buildLock);
    if (s_built.load(std::memory_order_relaxed))
        return;
    double* entries = new double[size_t(steps) + 1];
    for (int32_t k = 0; k <= steps; k++)
        entries[k] = 1.0 / (1.0 + std::exp(-k * range / steps));
    s_table.steps = steps;
    s_table.range = range;
    s_table.entries = entries;
    if (!s_releaseRegistered) {
        s_releaseRegistered = true;
        std::atexit(ReleaseAtExit);
    }
    s_built.store(true, std::memory_order_release);
}

const SigmoidTable& GetSigmoidTable()
{
    return s_table;
}

double LookupSigmoid(double x)
{
    return LookupSigmoid(s_table, x);
}

void ReleaseSigmoidTable()
{
    IxaThreadLockHold hold(s_buildLock);
    delete[] s_table.entries;
    s_table = SigmoidTable();
    s_built.store(false, std::memory_order_release);
}
