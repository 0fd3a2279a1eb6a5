#include "TarnwickApp/LiveFetch/LiveSiteFetcher.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/LiveFetch/LiveFetchTestServer.h"
#include "Tests/App/LiveFetch/LiveFetchTestSupport.h"

#include <gtest/gtest.h>
#include <thread>
#include <optional>
#include <atomic>


using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using test::folderContents;
using test::serveFortyAssets;

TEST(LiveFetchConcurrency, FortyAssetsAtSixRequestsAtOnceMakeTheSnapshotOfAOneAtATimeFetch) {
    test::TemporaryFolder temporary;
    // One at a time: never two requests waiting together, however slow the answers.
    test::LiveFetchTestServer server;
    test::LiveFetchTestServer::Route delayed{200, "", "text/plain"};
    delayed.delay = 20ms;
    serveFortyAssets(server, delayed);
    LiveSiteFetcher one(40, 10'000'000);
    one.maxConcurrentRequests = 1;
    auto sequential = test::fetchServing(one, server.url("/"), temporary.path() / "one");
    ASSERT_TRUE(sequential) << u8(sequential.error().description());
    EXPECT_EQ(server.mostAtOnce(), 1);

    // Up to six at once: the same server now answers only once six wait together.
    test::LiveFetchTestServer::Route held{200, "", "text/plain"};
    held.heldUntilAtOnce = 6;
    serveFortyAssets(server, held);
    LiveSiteFetcher six(40, 10'000'000);
    six.maxConcurrentRequests = 6;
    auto concurrent = test::fetchServing(six, server.url("/"), temporary.path() / "six");
    ASSERT_TRUE(concurrent) << u8(concurrent.error().description());
    EXPECT_EQ(server.mostAtOnce(), 6);

    EXPECT_EQ(concurrent->manifest, sequential->manifest);
    EXPECT_EQ(concurrent->manifest.downloadedAssets.size(), 39u);
    EXPECT_EQ(concurrent->manifest.skippedResources.size(), 1u);
    EXPECT_EQ(folderContents(concurrent->rootURL), folderContents(sequential->rootURL));
    EXPECT_EQ(test::readFile(concurrent->rootURL / "shared.js"), "first");
    EXPECT_EQ(test::readFile(sequential->rootURL / "shared.js"), "first");
}

// A 200 MB fetch streams each asset to its file as it arrives, a few requests at a time, so what
// it holds follows the number of requests, not the total (tarnwick-window-bench prints the peak).
// Every asset is held half sent: by then the file on disk already holds that half, and the server
// never sees more requests held at once than the fetcher's limit.
TEST(LiveFetchConcurrency, A200MegabyteFetchStreamsEachAssetToDiskAFewAtATime) {
    constexpr std::int64_t limit = 10'000'000;
    constexpr size_t assetBytes = 8'000'000, half = assetBytes / 2;
    constexpr int assets = 25; // 200 MB in all, each asset under the limit
    test::LiveFetchTestServer server;
    test::serveLargeAssets(server, assets, assetBytes, half);
    test::TemporaryFolder temporary;
    const LiveSiteFetcher fetcher(40, limit);
    const int atOnce = fetcher.maxConcurrentRequests;

    // Files below the snapshot's folder holding one held half: all of it, but for what the
    // writer may still buffer.
    auto filesHoldingAHalf = [&] {
        int count = 0;
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(temporary.path(), error);
             !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            std::error_code sizeError;
            const auto size = entry->is_regular_file(sizeError) ? fs::file_size(entry->path(), sizeError) : 0;
            if (!sizeError && size + 64 * 1024 >= half && size <= half) ++count;
        }
        return count;
    };

    std::optional<std::expected<LiveSiteFetchResult, LiveSiteFetchFailure>> result;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        result.emplace(fetcher.fetch(server.url("/"), temporary.path(), test::fixedFetchTime(), {}));
        done = true;
    });
    int released = 0, rounds = 0;
    bool streamed = true; // once a round shows it did not, the rest only run the fetch to its end
    while (released < assets) {
        const int expected = std::min(atOnce, assets - released);
        // The fetcher has as many requests under way as it may, each half answered...
        if (!test::runMainLoopUntil([&] { return done.load() || server.halfSentNow() == expected; }, 60s)) break;
        if (done) break;
        // ...and what arrived of each is in its file before the rest comes.
        if (streamed && !test::runMainLoopUntil([&] { return filesHoldingAHalf() == expected; }, 60s)) {
            ADD_FAILURE() << "round " << rounds << ": " << filesHoldingAHalf() << " of " << expected << " halves on disk";
            streamed = false;
        }
        released += server.halfSentNow();
        ++rounds;
        server.releaseHalfSent();
    }
    ASSERT_TRUE(test::runMainLoopUntil([&] { return done.load(); }, 120s));
    worker.join();
    ASSERT_TRUE(*result) << u8((*result).error().description());
    const auto& fetched = **result;
    EXPECT_EQ(released, assets);
    EXPECT_EQ(rounds, (assets + atOnce - 1) / atOnce);
    EXPECT_EQ(server.mostHalfSentAtOnce(), atOnce) << "never more requests held at once than the limit";
    ASSERT_EQ(fetched.manifest.downloadedAssets.size(), static_cast<size_t>(assets));
    for (const auto& entry : fetched.manifest.downloadedAssets) {
        const auto stored = fetched.rootURL / fs::path(u8(*entry.relativePath));
        EXPECT_EQ(fs::file_size(stored), assetBytes) << stored;
    }
    EXPECT_EQ(test::readFile(fetched.rootURL / fs::path(u8(*fetched.manifest.downloadedAssets.back().relativePath))),
              std::string(assetBytes, 'm'));
}

} // namespace
