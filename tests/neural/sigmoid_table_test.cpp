#include "neural/sigmoid_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kSteps = 50000;
constexpr double kRange = 40.0;

double Logistic(double x)
{
    return 1.0 / (1.0 + std::exp(-x));
}

class SigmoidTableTest : public ::testing::Test {
protected:
    void SetUp() override { InitSigmoidTable(kSteps, kRange); }
};

// Linear interpolation between entries h = 0.0008 apart errs by at most h^2/8 max|f''| = 7.7e-9; the
// midpoints between entries are where it errs most, so they are swept along with a generic grid.
TEST_F(SigmoidTableTest, FollowsTheLogisticWithinTheInterpolationBound)
{
    const double h = kRange / kSteps;
    double worst = 0.0;
    auto check = [&](double x) {
        const double error = std::fabs(LookupSigmoid(x) - Logistic(x));
        worst = std::max(worst, error);
        ASSERT_LE(error, 1e-8) << "x = " << x;
        ASSERT_EQ(LookupSigmoid(-x), 1.0 - LookupSigmoid(x)) << "x = " << x;
    };
    for (int k = 0; k < kSteps; k++)
        check((k + 0.5) * h);
    for (double x = 0.0; x <= kRange; x += 0.000731)
        check(x);
    // The bound is nearly reached, so the sweep really looks between the entries.
    EXPECT_GT(worst, 5e-9);
}

TEST_F(SigmoidTableTest, EdgesOfTheRange)
{
    const double last = 1.0 / (1.0 + std::exp(-kSteps * kRange / kSteps));
    struct Case {
        const char* what;
        double x;
        double expected;
    } cases[] = {
        {"zero", 0.0, 0.5},
        {"negative zero", -0.0, 0.5},
        {"the range: the last entry", kRange, last},
        {"minus the range: one minus the last entry", -kRange, 1.0 - last},
        {"just beyond the range", std::nextafter(kRange, 100.0), 1.0},
        {"just below minus the range", -std::nextafter(kRange, 100.0), 0.0},
        {"far beyond", 1e300, 1.0},
        {"far below", -1e300, 0.0},
        {"infinity", INFINITY, 1.0},
        {"minus infinity", -INFINITY, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LookupSigmoid(c.x), c.expected);
    }
}

TEST_F(SigmoidTableTest, ALaterBuildWithOtherArgumentsChangesNothing)
{
    const double xs[] = {-39.9, -3.21, -0.5, 0.0, 0.123, 1.0, 7.77, 39.99};
    std::vector<double> before;
    for (double x : xs)
        before.push_back(LookupSigmoid(x));
    InitSigmoidTable(10, 1.0);
    EXPECT_EQ(GetSigmoidTable().steps, kSteps);
    EXPECT_EQ(GetSigmoidTable().range, kRange);
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(LookupSigmoid(xs[i]), before[i]) << "x = " << xs[i];
}

// Threads that find the table missing at the same moment: one builds it, all see it whole. Run
// under ThreadSanitizer this also shows that checking the built flag before the lock is no race.
TEST(SigmoidTableFirstUse, EightThreadsAtOnceSeeOneWholeTable)
{
    ReleaseSigmoidTable();
    constexpr int kThreads = 8;
    std::vector<double> xs;
    for (double x = -41.0; x <= 41.0; x += 0.0137)
        xs.push_back(x);
    std::vector<std::vector<double>> results(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            // All start together, so the builds really overlap.
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            InitSigmoidTable(kSteps, kRange);
            for (double x : xs)
                results[t].push_back(LookupSigmoid(x));
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; t++) {
        SCOPED_TRACE("thread " + std::to_string(t));
        ASSERT_EQ(results[t].size(), xs.size());
        for (size_t i = 0; i < xs.size(); i++)
            ASSERT_NEAR(results[t][i], Logistic(xs[i]), 1e-8) << "x = " << xs[i];
        EXPECT_EQ(results[t], results[0]);
    }
}

}  // namespace
