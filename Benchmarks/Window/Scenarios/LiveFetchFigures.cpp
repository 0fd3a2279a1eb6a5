/*
 * Times a live fetch of forty slow assets from a test server, once with one request at a time and
 * then with up to six at once, and checks that both fetches store the same manifest and files. It
 * also measures how far memory grows while fetching 200 MB in 8 MB assets. Each fetch writes into
 * its own folder under one temporary folder, so no run sees another's output.
 */
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "TarnwickApp/LiveFetch/LiveSiteFetcher.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/LiveFetch/LiveFetchTestServer.h"
#include "Tests/App/LiveFetch/LiveFetchTestSupport.h"

#include <gtest/gtest.h>


using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using test::folderContents;

TEST(LiveFetchFigures, FortySlowAssetsOneAtATimeAndSixAtOnce) {
    test::LiveFetchTestServer server;
    test::LiveFetchTestServer::Route slow;
    slow.delay = 100ms;
    test::serveFortyAssets(server, slow);

    test::TemporaryFolder temporary;
    // Each call builds a fresh fetcher, so nothing carries over between runs. Only the fetch
    // itself is timed, and the result comes back paired with its seconds.
    auto timedFetch = [&](int concurrent, const fs::path& parent) {
        LiveSiteFetcher fetcher(40, 10'000'000);
        fetcher.maxConcurrentRequests = concurrent;
        const auto started = std::chrono::steady_clock::now();
        auto result = test::fetchServing(fetcher, server.url("/"), parent);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        return std::make_pair(std::move(result), elapsed.count());
    };
    auto [sequential, sequentialSeconds] = timedFetch(1, temporary.path() / "one");
    ASSERT_TRUE(sequential);
    // The best of three runs: a loaded machine can stall any single one.
    auto [concurrent, concurrentSeconds] = timedFetch(6, temporary.path() / "six");
    ASSERT_TRUE(concurrent);
    // Runs 2 and 3 must give the same manifest as the sequential run, and only the fastest time is
    // kept.
    for (int run = 2; run <= 3; ++run) {
        auto [again, seconds] = timedFetch(6, temporary.path() / ("six-" + std::to_string(run)));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->manifest, sequential->manifest);
        concurrentSeconds = std::min(concurrentSeconds, seconds);
    }
    bench::context("live fetch, 40 assets answered after 100 ms each: one at a time", sequentialSeconds, "s");
    bench::context("live fetch, 40 assets answered after 100 ms each: up to 6 at once, best of 3", concurrentSeconds, "s");
    // A worked case: forty answers of 100 ms one at a time take about 4 s, while six at once need
    // about seven rounds, roughly 0.7 s, a share near 0.17.
    bench::figure("live fetch, 40 slow assets: six at once as a share of one at a time", concurrentSeconds / sequentialSeconds, "x",
                  0.5);

    EXPECT_EQ(concurrent->manifest, sequential->manifest);
    // Of the forty resources served, 39 are stored and one is skipped, in both modes.
    EXPECT_EQ(concurrent->manifest.downloadedAssets.size(), 39u);
    EXPECT_EQ(concurrent->manifest.skippedResources.size(), 1u);
    EXPECT_EQ(folderContents(concurrent->rootURL), folderContents(sequential->rootURL));
    EXPECT_EQ(test::readFile(concurrent->rootURL / "shared.js"), "first");
}

TEST(LiveFetchFigures, PeakMemoryOfA200MegabyteFetch) {
    constexpr std::int64_t limit = 10'000'000;
    constexpr size_t assetBytes = 8'000'000;
    constexpr int assets = 25; // 200 MB in all, each asset under the limit
    test::LargeFetchMemory measured;
    ASSERT_NO_FATAL_FAILURE(test::fetchLargeAssetsMeasuringPeak(limit, assets, assetBytes, measured));
    const std::uintmax_t stored = measured.storedBytes;
    // 25 × 8,000,000 = 200,000,000 bytes must all be stored. The growth figure, in MB, is compared
    // with the 10 MB limit rather than with the 200 MB fetched.
    EXPECT_EQ(stored, assetBytes * assets);
    const long grewKilobytes = measured.grewKilobytes;
    bench::context("live fetch: fetched", stored / 1e6, "MB");
    bench::figure("live fetch of 200 MB in 8 MB assets: peak memory growth", grewKilobytes / 1000.0, "MB", limit / 1e6);
}

} // namespace
