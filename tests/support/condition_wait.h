// Waiting for conditions in tests of threaded code, without bare sleeps. The bounds never decide a
// passing result: they only turn a hang into a failure. Header-only; any thread may call them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace testsupport {

// Long enough for any wait on a machine that other work keeps busy: reaching it means a hang.
constexpr int kHangBoundMs = 5 * 60 * 1000;

// True once pred() holds; false when the bound passed first.
template <class Pred>
bool WaitUntil(Pred pred, int boundMs = kHangBoundMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// True when pred() stayed false for the whole window. A correct program passes whatever the
// window; it only gives a faulty one the time to show itself.
template <class Pred>
bool StaysFalse(Pred pred, int windowMs = 30)
{
    return !WaitUntil(pred, windowMs);
}

// Runs fn on a helper thread and waits for it to return. A call that never returns aborts the test
// program with a message, since its thread could be neither joined nor abandoned safely.
template <class Fn>
void RunBounded(const char* what, Fn fn, int boundMs = kHangBoundMs)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread helper([fn, done]() mutable {
        fn();
        done->store(true);
    });
    if (!WaitUntil([&] { return done->load(); }, boundMs)) {
        std::fprintf(stderr, "hang: %s did not return within %d ms\n", what, boundMs);
        std::abort();
    }
    helper.join();
}

}  // namespace testsupport
