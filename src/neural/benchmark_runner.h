// The device benchmark: for one OpenCL device, the batch sizes at which the built-in network runs
// faster than on the processor (FindDeviceParallelism), and the time per input vector of one network
// (TimeNetwork); OCLDeviceRegistry::RunBenchmarks runs the search for every device and stores it.
// Any thread, usually the benchmark thread: the translated log texts are fetched on the main thread
// (RunFuncOnMainThread), which must keep serving posted calls while a search runs elsewhere.
// The log, the context and the weights are borrowed; the networks made here die in their own step.
// Failure: nothing throws. A network that cannot be set up ends the search at its size; a failed
// batch counts as kBenchmarkFailureTime; without weights nothing is measured.
#pragma once

#include <cstdint>
#include <functional>

class BenchmarkLog;
class NeuralNetwork;
class NeuralNetworkBase;
class OpenCLContext;

// Microseconds per input vector of a timing that failed.
constexpr double kBenchmarkFailureTime = 1000000.0;
// Every timing of the product runs until at least this many milliseconds have passed.
constexpr uint32_t kBenchmarkBudgetMs = 1000;
// A device whose processor time divided by its best time is below this is not used.
constexpr double kBenchmarkSpeedThreshold = 1.5;

// The search over batch sizes 16, 32, ... 32768 on the context's device, with progress running from
// progressStart to progressStart + progressRange. Each out value may be null; none is written when the
// log's cancel request ends the search, nor when weights is null (nothing is logged or timed then).
void FindDeviceParallelism(BenchmarkLog& log, int32_t* minimalOut, int32_t* optimalOut, double* ratioOut,
                           OpenCLContext* context, const void* weights, double progressStart,
                           double progressRange);

// Microseconds per evaluated input vector: whole batches for a network with a batch capacity above 1,
// single Forward calls otherwise, repeated until budgetMs milliseconds have passed, and at least once
// (a budget of 0 times one batch or one pass; under a millisecond it reads 0).
double TimeNetwork(uint32_t budgetMs, NeuralNetworkBase& network);

// Tests only: stand-ins for the measurements of FindDeviceParallelism, so that its decisions can be
// tried with given times and without building a device program for each batch size.
struct BenchmarkTestHooks {
    // Answers the time of a timing in place of TimeNetwork; the processor network answers a batch
    // capacity of 1, a device network its size.
    std::function<double(NeuralNetworkBase& network)> timeNetwork;
    // Makes the device network of a batch size in place of a NeuralNetworkOCL; null, or a network of
    // capacity 1, stands for one whose set-up failed. The search deletes it.
    std::function<NeuralNetwork*(int32_t size)> makeDeviceNetwork;
};
// Null (the default) measures for real; the hooks are borrowed until replaced. Set them before a run.
void SetBenchmarkTestHooks(const BenchmarkTestHooks* hooks);
// Tests only: the budget of every timing of the search; 0 restores kBenchmarkBudgetMs.
void SetBenchmarkBudgetForTesting(uint32_t budgetMs);
