#pragma once
#include "Tests/Support/ThreadCPUTime.h"

#include <glib.h>

#include <algorithm>
#include <chrono>

namespace tarnwick::test {

// The longest time the default main loop went without turning while the meter lives, sampled by
// a high-priority timer: any handler, layout or drawing that holds the main thread shows as a
// gap. Measured twice: on the wall clock, and in the main thread's own CPU time.
class MainLoopGapMeter {
public:
    explicit MainLoopGapMeter(unsigned intervalMilliseconds = 1) {
        last_ = std::chrono::steady_clock::now();
        lastCPU_ = threadCPUMilliseconds();
        source_ = g_timeout_add_full(G_PRIORITY_HIGH, intervalMilliseconds, &MainLoopGapMeter::tick, this, nullptr);
    }
    ~MainLoopGapMeter() { g_source_remove(source_); }
    MainLoopGapMeter(const MainLoopGapMeter&) = delete;
    MainLoopGapMeter& operator=(const MainLoopGapMeter&) = delete;

    // Includes the time since the last tick, so a gap still open counts.
    double longest() const {
        return std::max(longest_, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - last_).count());
    }
    double longestCPU() const { return std::max(longestCPU_, threadCPUMilliseconds() - lastCPU_); }
    // When the gap that took the most main-thread CPU began and ended (on the steady clock, which
    // is CLOCK_MONOTONIC: a profile recorded with that clock can be cut to it).
    std::chrono::steady_clock::time_point longestCPUStart() const { return longestCPUStart_; }
    std::chrono::steady_clock::time_point longestCPUEnd() const { return longestCPUEnd_; }
    // The same for the longest gap on the wall clock.
    std::chrono::steady_clock::time_point longestStart() const { return longestStart_; }

private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<MainLoopGapMeter*>(data);
        const auto now = std::chrono::steady_clock::now();
        const double cpu = threadCPUMilliseconds();
        const double gap = std::chrono::duration<double, std::milli>(now - self->last_).count();
        if (gap > self->longest_) {
            self->longest_ = gap;
            self->longestStart_ = self->last_;
        }
        if (cpu - self->lastCPU_ > self->longestCPU_) {
            self->longestCPU_ = cpu - self->lastCPU_;
            self->longestCPUStart_ = self->last_;
            self->longestCPUEnd_ = now;
        }
        self->last_ = now;
        self->lastCPU_ = cpu;
        return G_SOURCE_CONTINUE;
    }

    guint source_ = 0;
    std::chrono::steady_clock::time_point last_;
    double lastCPU_ = 0;
    double longest_ = 0, longestCPU_ = 0;
    std::chrono::steady_clock::time_point longestCPUStart_, longestCPUEnd_, longestStart_;
};

// Turns the default main loop until `done` holds (or `limit` passes), giving back the longest
// main-thread CPU time that one turn took.
template <class Done>
double longestTurnCPUUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto start = std::chrono::steady_clock::now();
    double longest = 0;
    while (!done() && std::chrono::steady_clock::now() - start < limit) {
        const double before = threadCPUMilliseconds();
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
        longest = std::max(longest, threadCPUMilliseconds() - before);
    }
    return longest;
}

} // namespace tarnwick::test
