#pragma once
#include "TarnwickApp/LiveFetch/LiveSiteFetcher.h"
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Support/StoreProperty.h"
#include "TarnwickCore/LiveFetch/LiveSiteFetchResult.h"

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tarnwick {

// The window's live fetch: whether a fetch runs, the summary of the last one, and the fetch
// itself, which copies a live page into a new snapshot folder on a worker. Main thread only;
// every outcome is store state. Saving the page being edited, the window's error line and
// opening the snapshot as the site it asks of its host, the workspace.
class LiveFetchStore {
public:
    struct Host {
        // Saves the current page before the site is replaced; false when that failed (the error
        // line then says why).
        std::function<bool()> saveCurrentPage;
        std::function<void(std::optional<std::u16string>)> setErrorMessage;
        // Opens the snapshot folder as the window's site; reports its own failure.
        std::function<void(const std::filesystem::path&)> openSite;
    };

    explicit LiveFetchStore(Host host);
    ~LiveFetchStore();
    LiveFetchStore(const LiveFetchStore&) = delete;
    LiveFetchStore& operator=(const LiveFetchStore&) = delete;

    bool isLoading() const { return isLoading_.get(); }
    const std::optional<std::u16string>& summary() const { return summary_.get(); }
    sigc::signal<void()>& signal_isLoading_changed() { return isLoading_.signal_changed(); }
    sigc::signal<void()>& signal_summary_changed() { return summary_.signal_changed(); }

    // Saves the current page, then fetches the live page the typed text names, with its
    // same-origin resources, into a new snapshot folder under the parent folder and opens that
    // folder as the window's site. `completion` runs on the main thread once the operation has
    // ended (at once when it stops early). While a fetch runs, a second call does nothing at all.
    void fetch(std::u16string_view text, std::function<void()> completion = {});
    // Ends the running fetch at once: the loading flag drops, the completion runs, the site
    // stays as it was and the fetch removes what it had written. Nothing happens when no
    // fetch runs.
    void cancel();

    // The fetch's overall time limits for the page and for each resource, and the folder that
    // receives snapshots (defaultParentFolder() unless set): tests make the limits short and
    // give each test a folder of its own.
    void setTimeLimits(std::chrono::milliseconds page, std::chrono::milliseconds asset) {
        pageTimeLimit_ = page;
        assetTimeLimit_ = asset;
    }
    void setParentFolder(std::filesystem::path folder) { parentFolder_ = std::move(folder); }
    // "Playgrounds/fetched-live" in the application's data folder.
    static std::filesystem::path defaultParentFolder();
    // "Fetched <address> into <folder> with N assets and M skipped resources."
    static std::u16string summaryText(const LiveSiteFetchResult& result);
    // The failure's text; for an address typed without a scheme whose page could not be
    // reached over https, also that https was assumed and how to ask for http.
    static std::u16string failureMessage(const LiveSiteFetchFailure& failure,
                                         const std::optional<std::u16string>& typedWithoutScheme);

private:
    void finish();

    Host host_;
    StoreProperty<bool> isLoading_{false};
    StoreProperty<std::optional<std::u16string>> summary_;
    TaskSlot task_;
    std::stop_source stop_;
    std::function<void()> completion_;
    std::chrono::milliseconds pageTimeLimit_ = LiveSiteFetcher::defaultTimeLimit;
    std::chrono::milliseconds assetTimeLimit_ = LiveSiteFetcher::defaultTimeLimit;
    std::optional<std::filesystem::path> parentFolder_;
    GMainContext* mainContext_;
    // Results of worker threads check it before touching the store.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarnwick
