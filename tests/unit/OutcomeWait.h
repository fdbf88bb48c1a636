// The tests' one way to wait: for an outcome (a flag, a file, a frame, a message, a process's end),
// polled, with one cap on the clock that only a hang reaches. A test never waits for a number of
// seconds and then checks: on a busy machine the seconds pass before the outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace zvwait {

// The bound of every wait for an outcome: far beyond what a start, a frame, a load or an event
// takes on a machine however busy, so that only a hang reaches it.
constexpr uint32_t kOutcomeCapMs = 300000;

// Polls `done` every `pollMs` until it holds, or until the cap has passed on the clock (not counted
// in sleeps, which a busy machine stretches); whether it held.
template <class Done>
bool AwaitOutcome(Done done, uint32_t capMs = kOutcomeCapMs, uint32_t pollMs = 20) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(capMs)) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

}  // namespace zvwait
