// The process-wide logistic table: 1 / (1 + exp(-x)) by linear interpolation between precomputed
// entries, so that network evaluation costs no exponential per neuron.
// Any thread may call InitSigmoidTable; the first call builds the table under its lock, later calls
// return at once whatever their arguments. Lookups may run on any thread that has itself called
// InitSigmoidTable (NeuralNetwork::Create does), or that started after such a call returned.
// The table is freed and forgotten at process exit. Nothing fails; allocation failure is not caught.
// Deterministic: the same x gives the same bits on every thread; LookupSigmoid(-x) is exactly
// 1 - LookupSigmoid(x), and beyond the range the result is exactly 0 or 1.
#pragma once

#include <cstdint>

// A view of the built table: steps + 1 entries, entry k the logistic at k * range / steps.
struct SigmoidTable {
    int32_t steps = 0;
    double range = 0.0;
    const double* entries = nullptr;
};

void InitSigmoidTable(int32_t steps, double range);

// The built table; only valid after InitSigmoidTable (see above for which threads may look).
const SigmoidTable& GetSigmoidTable();

// Inline so that evaluation loops can hold the table in registers instead of reloading a global per
// neuron; LookupSigmoid(x) below is the same computation.
inline double LookupSigmoid(const SigmoidTable& table, double x)
{
    const double a = x < 0.0 ? -x : x;
    double v;
    // Written as "not within" so that a NaN takes this branch instead of an undefined conversion.
    if (!(a <= table.range)) {
        v = 1.0;
    } else {
        const double p = table.steps * a / table.range;
        const int32_t i = int32_t(p);
        if (i >= table.steps) {
            v = table.entries[table.steps];
        } else {
            const double f = p - i;
            v = (1.0 - f) * table.entries[i] + f * table.entries[i + 1];
        }
    }
    return x < 0.0 ? 1.0 - v : v;
}

double LookupSigmoid(double x);

// Frees the table and clears its built flag, as process exit does; the next InitSigmoidTable builds
// it again. Only while no other thread uses the table (tests of the first build use it).
void ReleaseSigmoidTable();
