#pragma once
#include "TarnwickCore/LiveFetch/LiveSiteFetchResult.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string_view>

namespace tarnwick {

// Copies one page of a live website, with the same-origin resources it refers to, into a new
// snapshot folder: the page as "index.html" with its stored references pointing at their local
// copies, each resource at its local path, and the manifest. Free of any interface; the HTTP
// client is libsoup. Holds nothing between fetches.
class LiveSiteFetcher {
public:
    static constexpr std::int64_t defaultMaxPageBytes = 50'000'000;
    static constexpr int maxRedirects = 10;

    LiveSiteFetcher(std::int64_t maxAssets, std::int64_t maxAssetBytes) : maxAssets(maxAssets), maxAssetBytes(maxAssetBytes) {}

    // How many distinct references of the page are looked at, at most.
    std::int64_t maxAssets;
    // The largest resource body stored; a larger one is stopped as soon as its announced or
    // received size passes this.
    std::int64_t maxAssetBytes;
    // The largest page accepted.
    std::int64_t maxPageBytes = defaultMaxPageBytes;
    // A transfer with no progress for this long is given up.
    std::chrono::seconds stallTimeout{60};
    // A server that sends a byte now and then never stalls, so the page and each resource also
    // have an overall limit, redirects included. Two minutes lets a 10 MB resource arrive over
    // a slow line (about 85 KB/s) and still ends a fetch that would otherwise never end.
    static constexpr std::chrono::milliseconds defaultTimeLimit{120'000};
    // The page not received whole by then fails the fetch.
    std::chrono::milliseconds pageTimeLimit = defaultTimeLimit;
    // A resource not received whole by then is skipped, and the fetch goes on.
    std::chrono::milliseconds assetTimeLimit = defaultTimeLimit;
    // Resource requests under way at once. Whatever the number, the snapshot and the manifest
    // are those a one-at-a-time fetch makes: results are taken in reference order.
    int maxConcurrentRequests = 6;

    // The whole fetch. Blocks until it ends: call it on a worker thread. `parentFolder` is
    // created when missing; `fetchedAt` names the folder and dates the manifest. A stop asked
    // through `stop` (from any thread) ends the requests under way at once and the fetch fails
    // as cancelled. A fetch that does not succeed leaves no snapshot folder behind.
    std::expected<LiveSiteFetchResult, LiveSiteFetchFailure> fetch(std::string_view startURL,
                                                                   const std::filesystem::path& parentFolder,
                                                                   std::chrono::system_clock::time_point fetchedAt,
                                                                   std::stop_token stop = {}) const;

    // Waits, at most `timeout`, until every fetch of this process that was asked to stop has
    // ended (and removed its folder); false when one still runs. Fetches not asked to stop are
    // not waited for. At exit, the fetches of closed windows get to clean up.
    static bool waitForStoppedFetches(std::chrono::milliseconds timeout);
};

} // namespace tarnwick
