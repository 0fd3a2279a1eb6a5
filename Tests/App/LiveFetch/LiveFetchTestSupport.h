#pragma once
#include "TarnwickApp/LiveFetch/LiveSiteFetcher.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/LiveFetch/LiveFetchTestServer.h"
#include "Tests/Support/ProcessStatus.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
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

// Forty assets and two references that share a local path, each answered as `slow` says (its
// body and, for the shared path, its content type set here): whatever order the answers come
// in, the first reference keeps the path and the second is skipped.
inline void serveFortyAssets(LiveFetchTestServer& server, LiveFetchTestServer::Route slow) {
    std::string page = "<!doctype html><title>Slow</title>\n";
    for (int i = 0; i < 38; ++i) {
        const auto path = "/assets/" + std::to_string(i) + (i % 3 == 0 ? ".css" : i % 3 == 1 ? ".js" : "");
        page += "<link href=\"" + path + "\">\n";
        slow.body = "asset " + std::to_string(i);
        server.route(path, slow);
    }
    page += R"(<script src="/shared.js?v=1"></script><script src="/shared.js?v=2"></script>)";
    slow.contentType = "text/javascript";
    slow.body = "first";
    server.route("/shared.js?v=1", slow);
    slow.body = "second";
    server.route("/shared.js?v=2", slow);
    server.page("/", page);
}

// A page of `assets` images of `assetBytes` each, all served from one buffer, so the server
// side adds nothing per request; with `sentBeforeHold`, each is held after that many bytes.
inline void serveLargeAssets(LiveFetchTestServer& server, int assets, size_t assetBytes, size_t sentBeforeHold = 0) {
    GBytes* body = g_bytes_new_take(g_malloc(assetBytes), assetBytes);
    std::memset(const_cast<void*>(g_bytes_get_data(body, nullptr)), 'm', assetBytes);
    std::string page = "<!doctype html>";
    for (int i = 0; i < assets; ++i) {
        const auto path = "/big/" + std::to_string(i) + ".bin";
        page += "<img src=\"" + path + "\">";
        LiveFetchTestServer::Route route{200, "", "application/octet-stream"};
        route.sharedBody = g_bytes_ref(body);
        route.sentBeforeHold = sentBeforeHold;
        server.route(path, route);
    }
    g_bytes_unref(body);
    server.page("/", page);
}

// What a fetch of large assets stored, and how this process's peak resident memory rose over it.
struct LargeFetchMemory {
    std::uintmax_t storedBytes = 0;
    long peakKilobytes = 0;
    long grewKilobytes = 0;
};

// Fetches a page of `assets` assets of `assetBytes` each with a fetcher whose size limit is
// `limit`; the peak is reset to the present use just before the fetch.
inline void fetchLargeAssetsMeasuringPeak(std::int64_t limit, int assets, size_t assetBytes, LargeFetchMemory& measured) {
    LiveFetchTestServer server;
    serveLargeAssets(server, assets, assetBytes);
    TemporaryFolder temporary;
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = statusKilobytes("VmRSS");
    auto result = fetchServing(LiveSiteFetcher(40, limit), server.url("/"), temporary.path());
    measured.peakKilobytes = statusKilobytes("VmHWM");
    ASSERT_TRUE(result) << u8(result.error().description());
    ASSERT_EQ(result->manifest.downloadedAssets.size(), static_cast<size_t>(assets));
    for (const auto& entry : result->manifest.downloadedAssets)
        measured.storedBytes += std::filesystem::file_size(result->rootURL / std::filesystem::path(u8(*entry.relativePath)));
    measured.grewKilobytes = measured.peakKilobytes - before;
}

} // namespace tarnwick::test
