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

TEST(LiveFetchConcurrency, PeakMemoryOfA200MegabyteFetchFollowsTheLimitNotTheTotal) {
    constexpr std::int64_t limit = 10'000'000;
    constexpr size_t assetBytes = 8'000'000;
    constexpr int assets = 25; // 200 MB in all, each asset under the limit
    test::LargeFetchMemory measured;
    ASSERT_NO_FATAL_FAILURE(test::fetchLargeAssetsMeasuringPeak(limit, assets, assetBytes, measured));
    const std::uintmax_t stored = measured.storedBytes;
    EXPECT_EQ(stored, assetBytes * assets);
    const long peak = measured.peakKilobytes, grewKilobytes = measured.grewKilobytes;
    EXPECT_GT(peak, 0);
    // Holding every asset would take 200 MB; streaming each to its file takes about one
    // limit's worth (tarnwick-window-bench prints the figure). A quarter of the total only
    // catches a fetch that keeps what it has written.
    EXPECT_LT(grewKilobytes * 1000, static_cast<long>(assetBytes * assets / 4));
}

} // namespace
