#pragma once
#include "TarnwickApp/LiveFetch/LiveSiteFetcher.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

namespace tarnwick::test {

// A fixed moment, 2026-03-05 07:08:09 UTC, so folder names and dates can be compared.
inline std::chrono::system_clock::time_point fixedFetchTime() {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1772694489));
}

// Runs the fetch on a worker thread while this thread serves the test server's requests. With
// `stopWhen`, the fetch is asked to stop as soon as that condition holds.
inline std::expected<LiveSiteFetchResult, LiveSiteFetchFailure> fetchServing(
    const LiveSiteFetcher& fetcher, const std::string& url, const std::filesystem::path& parent,
    std::chrono::system_clock::time_point fetchedAt = fixedFetchTime(),
    std::chrono::milliseconds timeout = std::chrono::seconds(60), const std::function<bool()>& stopWhen = {}) {
    std::optional<std::expected<LiveSiteFetchResult, LiveSiteFetchFailure>> result;
    std::atomic<bool> done = false;
    std::stop_source stop;
    std::thread worker([&] {
        result.emplace(fetcher.fetch(url, parent, fetchedAt, stop.get_token()));
        done = true;
    });
    if (stopWhen) {
        if (!runMainLoopUntil([&] { return done.load() || stopWhen(); }, timeout))
            ADD_FAILURE() << "the condition to stop the fetch did not come";
        stop.request_stop();
    }
    const bool finished = runMainLoopUntil([&] { return done.load(); }, timeout);
    if (!finished) ADD_FAILURE() << "the fetch did not end in time";
    // The worker uses this frame until it ends; its own stall time-outs bound the wait.
    while (!done)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    worker.join();
    return std::move(*result);
}

} // namespace tarnwick::test
