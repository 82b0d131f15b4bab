#include "neural/network_service.h"

#include "fake_batch_network.h"
#include "foundation/threads.h"
#include "neural/builtin_network.h"
#include "support/condition_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using testsupport::RunBounded;
using testsupport::StaysFalse;
using testsupport::WaitUntil;

constexpr uint32_t kInputCount = 49;
// Jobs cycle through this many input vectors; a prime, so neighbouring jobs and pieces differ.
constexpr uint32_t kDistinctInputs = 509;
// What the product asks for: four times a source width.
constexpr int32_t kBatchCapacityRequest = 4 * 2000;

// The input vectors and what the processor network answers for each.
class Evaluations {
public:
    Evaluations() : m_inputs(size_t(kDistinctInputs) * kInputCount)
    {
        uint32_t state = 12345;
        for (float& value : m_inputs) {
            state = state * 1664525u + 1013904223u;
            value = float(state >> 8) / float(1u << 24) * 2.0f - 1.0f;
        }
        std::unique_ptr<NeuralNetwork> reference(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
        for (uint32_t i = 0; i < kDistinctInputs; i++)
            m_outputs.push_back(float(reference->Forward(Input(i))[0]));
    }
    const float* Input(uint32_t i) const { return &m_inputs[size_t(i % kDistinctInputs) * kInputCount]; }
    float Output(uint32_t i) const { return m_outputs[i % kDistinctInputs]; }

private:
    std::vector<float> m_inputs;
    std::vector<float> m_outputs;
};

const Evaluations& GetEvaluations()
{
    static const Evaluations evaluations;
    return evaluations;
}

std::unique_ptr<FakeBatchNetwork> MakeNetwork(int32_t optimal, int32_t minimal, int32_t step = 256, int32_t failEvery = 0)
{
    auto network = std::make_unique<FakeBatchNetwork>(optimal, minimal, step, failEvery);
    LoadNeuralNetwork(GetBuiltinNetworkBlob(), network.get());
    return network;
}

// What the clients saw; every count but `fetched` stays 0 when all went well.
struct Tally {
    std::atomic<int64_t> fetched{0};
    std::atomic<int64_t> duplicates{0};
    std::atomic<int64_t> foreign{0};
    std::atomic<int64_t> wrong{0};
    std::atomic<int64_t> slotsRefused{0};
};

// One client as the product's filter threads use the service: its pieces of work one after another,
// submitting while the service takes jobs, draining between submissions, yielding when idle.
void RunClient(Service& service, uint32_t pieces, uint32_t pieceSize, uint32_t seed, Tally& tally)
{
    const Evaluations& evaluations = GetEvaluations();
    const int32_t slot = service.AcquireSlot();
    if (slot < 0) {
        tally.slotsRefused++;
        return;
    }
    for (uint32_t piece = 0; piece < pieces; piece++) {
        const uint32_t first = seed + piece * pieceSize;
        std::vector<float> outputs(pieceSize, 0.0f);
        std::vector<int32_t> timesFetched(pieceSize, 0);
        uint32_t submitted = 0;
        uint32_t fetched = 0;
        while (fetched < pieceSize) {
            bool progress = false;
            while (submitted < pieceSize) {
                auto* job = static_cast<NeuralNetworkOCLServiceJob*>(service.GetJob(slot));
                if (!job)
                    break;
                job->input = evaluations.Input(first + submitted);
                job->output = &outputs[submitted];
                service.SubmitJob(job);
                progress = true;
                if (++submitted == pieceSize)
                    service.FinishSlot(slot);
            }
            while (auto* job = static_cast<NeuralNetworkOCLServiceJob*>(service.FetchDone(slot))) {
                const ptrdiff_t index = job->output - outputs.data();
                if (index < 0 || index >= ptrdiff_t(pieceSize))
                    tally.foreign++;
                else if (timesFetched[index]++ > 0)
                    tally.duplicates++;
                fetched++;
                job->Release();
                progress = true;
            }
            if (!progress)
                IxaThread::Yield();
        }
        for (uint32_t i = 0; i < pieceSize; i++) {
            if (std::abs(outputs[i] - evaluations.Output(first + i)) > 1e-5f)
                tally.wrong++;
        }
        tally.fetched += fetched;
    }
    service.ReleaseSlot(slot);
}

// Runs the clients to their end, or fails the program if they hang.
void RunClients(Service& service, uint32_t clients, uint32_t pieces, uint32_t pieceSize, Tally& tally)
{
    RunBounded("the clients", [&] {
        std::vector<std::thread> threads;
        for (uint32_t c = 0; c < clients; c++)
            threads.emplace_back(RunClient, std::ref(service), pieces, pieceSize, c * 7919u, std::ref(tally));
        for (std::thread& thread : threads)
            thread.join();
    });
}

struct Configuration {
    const char* what;
    int32_t optimal;
    int32_t minimal;
    int32_t step;
    int32_t failEvery;
    bool setBatchCapacity;
    uint32_t slots;
    // Jobs of one piece over all clients: more than the outstanding limit allowed where it fell below
    // the batch a worker waits for (so such a configuration hangs rather than passes), and several
    // batches.
    uint32_t pieceTotal;
};

// Clients of every count on one and two networks; each job comes back once, with the output the
// processor network gives for its input.
void RunClientsOnConfiguration(const Configuration& configuration)
{
    constexpr uint32_t kPieces = 2;
    for (uint32_t networkCount : {1u, 2u}) {
        for (uint32_t clients : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE(testing::Message() << configuration.what << ", " << networkCount << " networks, " << clients
                                            << " clients");
            std::vector<std::unique_ptr<FakeBatchNetwork>> networks;
            std::vector<NeuralNetworkBase*> borrowed;
            for (uint32_t n = 0; n < networkCount; n++) {
                networks.push_back(MakeNetwork(configuration.optimal, configuration.minimal, configuration.step,
                                               configuration.failEvery));
                borrowed.push_back(networks.back().get());
            }
            Tally tally;
            {
                NeuralNetworkOCLService service(configuration.slots, borrowed);
                if (configuration.setBatchCapacity)
                    service.SetBatchCapacity(kBatchCapacityRequest);
                const uint32_t pieceSize = configuration.pieceTotal / clients;
                RunClients(service, clients, kPieces, pieceSize, tally);
                EXPECT_EQ(tally.fetched.load(), int64_t(clients) * kPieces * pieceSize);
                EXPECT_EQ(service.GetOutstandingCount(), 0);
            }
            EXPECT_EQ(tally.slotsRefused.load(), 0);
            EXPECT_EQ(tally.duplicates.load(), 0);
            EXPECT_EQ(tally.foreign.load(), 0);
            EXPECT_EQ(tally.wrong.load(), 0);
            int32_t batches = 0;
            int32_t failures = 0;
            for (auto& network : networks) {
                batches += network->GetBatchesRun();
                failures += network->GetFailures();
            }
            EXPECT_GT(batches, 1);
            EXPECT_EQ(failures > 0, configuration.failEvery > 0);
        }
    }
}

TEST(NeuralNetworkOCLServiceClients, Optimal4096Minimal256)
{
    RunClientsOnConfiguration({"optimal 4096, minimal 256", 4096, 256, 256, 0, true, 8, 4200});
}

TEST(NeuralNetworkOCLServiceClients, SmallOptimalRaisedToOneStep)
{
    RunClientsOnConfiguration({"optimal 16, minimal 16", 16, 16, 256, 0, true, 8, 1200});
}

TEST(NeuralNetworkOCLServiceClients, MinimalAboveOptimal)
{
    RunClientsOnConfiguration({"optimal 1024, minimal 65536", 1024, 65536, 256, 0, true, 8, 4200});
}

TEST(NeuralNetworkOCLServiceClients, ManySlotsOverOneStep)
{
    RunClientsOnConfiguration({"160 slots over 256/256", 256, 256, 256, 0, true, 160, 1200});
}

TEST(NeuralNetworkOCLServiceClients, FailingEveryThirdBatch)
{
    RunClientsOnConfiguration({"256/256 failing every third batch", 256, 256, 256, 3, true, 8, 1200});
}

TEST(NeuralNetworkOCLServiceClients, CapacityNotWholeSteps)
{
    RunClientsOnConfiguration({"capacity 1000 in steps of 256", 1000, 256, 256, 0, false, 8, 2400});
}

// A network whose device set-up failed answers a parallelism and capacity of 1 and has no batch
// buffer; the processor network stands for it. Twice the slot count then exceeds what the
// parallelism alone would size the rings for.
TEST(NeuralNetworkOCLService, ANetworkWithoutBatchesStillEvaluatesEveryJob)
{
    std::unique_ptr<NeuralNetwork> network(LoadNeuralNetwork(GetBuiltinNetworkBlob(), nullptr));
    Tally tally;
    {
        NeuralNetworkOCLService service(8, {network.get()});
        RunClients(service, 4, 2, 150, tally);
    }
    EXPECT_EQ(tally.fetched.load(), 4 * 2 * 150);
    EXPECT_EQ(tally.duplicates.load() + tally.foreign.load() + tally.wrong.load(), 0);
}

TEST(NeuralNetworkOCLService, GetJobRefusesAtTheOutstandingLimitUntilAJobComesBack)
{
    std::unique_ptr<FakeBatchNetwork> network = MakeNetwork(4096, 256);
    NeuralNetworkOCLService service(8, {network.get()});
    // Two batches of 4096 for the clients, besides two jobs per slot.
    EXPECT_EQ(service.GetRingCapacity(), 8208u);
    EXPECT_EQ(service.GetOutstandingLimit(), 8192u);
    const int32_t slot = service.AcquireSlot();
    std::vector<ServiceJob*> jobs;
    while (ServiceJob* job = service.GetJob(slot))
        jobs.push_back(job);
    EXPECT_EQ(jobs.size(), 8192u);
    jobs.back()->Release();
    jobs.pop_back();
    ServiceJob* again = service.GetJob(slot);
    EXPECT_NE(again, nullptr);
    jobs.push_back(again);
    EXPECT_EQ(service.GetJob(slot), nullptr);
    for (ServiceJob* job : jobs)
        job->Release();
    EXPECT_EQ(service.GetOutstandingCount(), 0);
}

TEST(NeuralNetworkOCLService, AcquireSlotTakesTheFirstFreeSlot)
{
    std::unique_ptr<FakeBatchNetwork> network = MakeNetwork(256, 256);
    NeuralNetworkOCLService service(3, {network.get()});
    EXPECT_EQ(service.AcquireSlot(), 0);
    EXPECT_EQ(service.AcquireSlot(), 1);
    EXPECT_EQ(service.AcquireSlot(), 2);
    EXPECT_EQ(service.AcquireSlot(), -1);
    service.ReleaseSlot(2);
    EXPECT_EQ(service.AcquireSlot(), 2);
    service.ReleaseSlot(0);
    EXPECT_EQ(service.AcquireSlot(), 0);
}

// Submits `count` jobs of the table from `first` on, under the slot; the outputs go to outputs[i].
void Submit(Service& service, int32_t slot, uint32_t first, std::vector<float>& outputs)
{
    for (uint32_t i = 0; i < outputs.size(); i++) {
        auto* job = static_cast<NeuralNetworkOCLServiceJob*>(service.GetJob(slot));
        ASSERT_NE(job, nullptr);
        job->input = GetEvaluations().Input(first + i);
        job->output = &outputs[i];
        service.SubmitJob(job);
    }
}

// Fetches until `count` jobs came back, then checks their outputs.
void FetchAll(Service& service, int32_t slot, uint32_t first, const std::vector<float>& outputs)
{
    size_t fetched = 0;
    ASSERT_TRUE(WaitUntil([&] {
        while (ServiceJob* job = service.FetchDone(slot)) {
            job->Release();
            fetched++;
        }
        return fetched == outputs.size();
    }));
    for (uint32_t i = 0; i < outputs.size(); i++)
        EXPECT_EQ(outputs[i], GetEvaluations().Output(first + i)) << i;
}

TEST(NeuralNetworkOCLService, TheLastClientToFinishFlushesAPartialBatch)
{
    std::unique_ptr<FakeBatchNetwork> network = MakeNetwork(4096, 256);
    NeuralNetworkOCLService service(4, {network.get()});
    const int32_t slot = service.AcquireSlot();
    std::vector<float> outputs(10);
    Submit(service, slot, 0, outputs);
    service.FinishSlot(slot);
    FetchAll(service, slot, 0, outputs);
    EXPECT_EQ(network->GetBatchesRun(), 1);
}

// A client told to stop part-way through its work submits nothing more and returns once every job it
// sent is back. Its slot no longer counts as submitting, so another client's last, partial batch
// still runs instead of waiting for jobs that will never come.
TEST(NeuralNetworkOCLService, AStoppedClientGetsBackWhatItSentAndHoldsNobodyBack)
{
    std::unique_ptr<FakeBatchNetwork> network = MakeNetwork(256, 256);
    NeuralNetworkOCLService service(2, {network.get()});
    const Evaluations& evaluations = GetEvaluations();
    // More jobs than the service lets out at once, so the first turn cannot send them all.
    const uint32_t count = 4 * service.GetOutstandingLimit();
    std::vector<float> inputs(size_t(count) * kInputCount);
    for (uint32_t i = 0; i < count; i++)
        std::copy_n(evaluations.Input(i), kInputCount, &inputs[size_t(i) * kInputCount]);
    const float kUntouched = -7.0f;
    std::vector<float> outputs(count, kUntouched);
    const int32_t stopped = service.AcquireSlot();
    bool finished = true;
    int turns = 0;
    RunBounded("the stopped client", [&] {
        finished = EvaluateOnSlot(service, stopped, inputs.data(), kInputCount, outputs.data(), 1, count,
                                  [&] { return ++turns > 1; });
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(service.GetOutstandingCount(), 0);
    const auto sent = std::count_if(outputs.begin(), outputs.end(), [&](float v) { return v != kUntouched; });
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, int64_t(count)) << "the client went on submitting after the stop";
    for (uint32_t i = 0; i < uint32_t(sent); i++)
        EXPECT_NEAR(outputs[i], evaluations.Output(i), 1e-5f) << i;

    const int32_t other = service.AcquireSlot();
    std::vector<float> few(10, kUntouched);
    RunBounded("another client's partial batch", [&] {
        finished = EvaluateOnSlot(service, other, inputs.data(), kInputCount, few.data(), 1, uint64_t(few.size()));
    });
    EXPECT_TRUE(finished);
    for (uint32_t i = 0; i < few.size(); i++)
        EXPECT_NEAR(few[i], evaluations.Output(i), 1e-5f) << i;
    service.ReleaseSlot(other);
    service.ReleaseSlot(stopped);
}

TEST(NeuralNetworkOCLService, NoPartialBatchRunsWhileAnotherClientIsStillSubmitting)
{
    std::unique_ptr<FakeBatchNetwork> network = MakeNetwork(4096, 256);
    NeuralNetworkOCLService service(4, {network.get()});
    const int32_t first = service.AcquireSlot();
    const int32_t second = service.AcquireSlot();
    std::vector<float> firstOutputs(10), secondOutputs(3);
    Submit(service, first, 0, firstOutputs);
    Submit(service, second, 100, secondOutputs);
    service.FinishSlot(first);
    EXPECT_TRUE(StaysFalse([&] { return network->GetBatchesRun() > 0; }));
    service.FinishSlot(second);
    FetchAll(service, first, 0, firstOutputs);
    FetchAll(service, second, 100, secondOutputs);
}

// Without a network no job could ever come back: the service hands out none, and a client is told
// at once instead of waiting for ever.
TEST(NeuralNetworkOCLService, WithoutNetworksEvaluationsAreRefusedAtOnce)
{
    NeuralNetworkOCLService service(2, {});
    const Evaluations& evaluations = GetEvaluations();
    const float kUntouched = -7.0f;
    std::vector<float> outputs(10, kUntouched);
    bool evaluated = true;
    RunBounded("a client of a service without networks", [&] {
        evaluated = EvaluateWithService(service, evaluations.Input(0), kInputCount, outputs.data(), 1, outputs.size());
    });
    EXPECT_FALSE(evaluated);
    const int32_t slot = service.AcquireSlot();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(service.GetJob(slot), nullptr);
    RunBounded("a client on its own slot", [&] {
        evaluated = EvaluateOnSlot(service, slot, evaluations.Input(0), kInputCount, outputs.data(), 1, outputs.size());
    });
    EXPECT_FALSE(evaluated);
    EXPECT_EQ(std::count(outputs.begin(), outputs.end(), kUntouched), 10);
    service.ReleaseSlot(slot);
}

// A partial batch runs once no slot is running. A finish from a slot that submitted nothing, or a
// second finish, used to count as another slot's, so a client still submitting had its partial
// batches run under it; a slot released in the middle of its work stayed counted for ever, and the
// last partial batch of every other client waited for it.
TEST(NeuralNetworkOCLService, OnlyRunningSlotsHoldPartialBatchesBack)
{
    std::unique_ptr<FakeBatchNetwork> network = MakeNetwork(4096, 256);
    NeuralNetworkOCLService service(4, {network.get()});
    const int32_t idle = service.AcquireSlot();
    const int32_t first = service.AcquireSlot();
    const int32_t second = service.AcquireSlot();
    service.FinishSlot(idle);
    std::vector<float> firstOutputs(10), secondOutputs(3);
    Submit(service, first, 0, firstOutputs);
    Submit(service, second, 100, secondOutputs);
    service.FinishSlot(first);
    EXPECT_TRUE(StaysFalse([&] { return network->GetBatchesRun() > 0; })) << "after a finish without work";
    service.FinishSlot(first);
    EXPECT_TRUE(StaysFalse([&] { return network->GetBatchesRun() > 0; })) << "after a second finish";
    service.FinishSlot(second);
    FetchAll(service, first, 0, firstOutputs);
    FetchAll(service, second, 100, secondOutputs);
    service.ReleaseSlot(idle);
    service.ReleaseSlot(first);
    service.ReleaseSlot(second);
}

TEST(NeuralNetworkOCLService, ASlotReleasedWhileRunningHoldsNobodyBack)
{
    std::unique_ptr<FakeBatchNetwork> network = MakeNetwork(256, 256);
    NeuralNetworkOCLService service(2, {network.get()});
    // A whole batch runs without a finish; its client has every result and leaves without one.
    const int32_t leaving = service.AcquireSlot();
    std::vector<float> whole(network->GetBatchCapacity());
    Submit(service, leaving, 0, whole);
    FetchAll(service, leaving, 0, whole);
    service.ReleaseSlot(leaving);

    const int32_t staying = service.AcquireSlot();
    std::vector<float> few(5);
    Submit(service, staying, 300, few);
    service.FinishSlot(staying);
    FetchAll(service, staying, 300, few);
    service.ReleaseSlot(staying);
}

TEST(NeuralNetworkOCLService, DeletingTheServiceEndsWorkersWaitingForABatch)
{
    std::unique_ptr<FakeBatchNetwork> first = MakeNetwork(256, 256);
    std::unique_ptr<FakeBatchNetwork> second = MakeNetwork(256, 256);
    RunBounded("deleting the service", [&] {
        NeuralNetworkOCLService service(2, {first.get(), second.get()});
        const int32_t slot = service.AcquireSlot();
        std::vector<float> outputs(5);
        Submit(service, slot, 0, outputs);
        service.FinishSlot(slot);
        FetchAll(service, slot, 0, outputs);
        // Both workers are back waiting for a batch now, and the destructor has to end that wait.
    });
}

// More jobs than the rings hold, made past GetJob's limit so the done ring really fills while its
// client is not fetching: the worker must wait for room rather than drop what it evaluated.
TEST(NeuralNetworkOCLService, AFullDoneRingHoldsTheWorkerBackInsteadOfLosingJobs)
{
    std::unique_ptr<FakeBatchNetwork> network = MakeNetwork(16, 16, 16);
    NeuralNetworkOCLService service(1, {network.get()});
    const uint32_t ringCapacity = service.GetRingCapacity();
    const uint32_t batch = network->GetBatchCapacity();
    // What the worker still holds once the done ring is full: the part of its last batch that did not fit.
    const uint32_t heldByWorker = batch - ringCapacity % batch;
    const uint32_t total = 2 * ringCapacity + heldByWorker + 50;
    const int32_t slot = service.AcquireSlot();
    std::vector<std::unique_ptr<ServiceJob>> jobs;
    std::vector<float> outputs(total);
    for (uint32_t i = 0; i < total; i++) {
        auto* job = static_cast<NeuralNetworkOCLServiceJob*>(service.CreateJob());
        job->slot = slot;
        job->service = &service;
        job->input = GetEvaluations().Input(i);
        job->output = &outputs[i];
        jobs.emplace_back(job);
    }
    std::atomic<uint32_t> submitted{0};
    std::thread submitter([&] {
        for (auto& job : jobs) {
            service.SubmitJob(job.get());
            submitted++;
        }
        service.FinishSlot(slot);
    });
    // The pending ring, the worker and the done ring hold this many; the next submission waits until
    // the client fetches. A ring that dropped jobs would let the submitter run through instead.
    EXPECT_TRUE(WaitUntil([&] { return submitted.load() >= 2 * ringCapacity + heldByWorker; }));
    std::vector<int32_t> timesFetched(total, 0);
    uint32_t fetched = 0;
    const bool all = WaitUntil([&] {
        while (auto* job = static_cast<NeuralNetworkOCLServiceJob*>(service.FetchDone(slot))) {
            timesFetched[job->output - outputs.data()]++;
            fetched++;
        }
        return fetched == total;
    });
    submitter.join();
    ASSERT_TRUE(all) << fetched << " of " << total;
    for (uint32_t i = 0; i < total; i++) {
        EXPECT_EQ(timesFetched[i], 1) << i;
        EXPECT_EQ(outputs[i], GetEvaluations().Output(i)) << i;
    }
}

}  // namespace
