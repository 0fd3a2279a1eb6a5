#include "TarnwickApp/LiveFetch/LiveFetchStore.h"

#include "TarnwickApp/Support/FolderName.h"
#include "TarnwickApp/Support/ResourcePaths.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/URL.h"
#include "TarnwickCore/Text/UTF8.h"

#include <string>
#include <system_error>
#include <utility>

namespace tarnwick {

namespace fs = std::filesystem;

LiveFetchStore::LiveFetchStore(Host host) : host_(std::move(host)), mainContext_(g_main_context_ref_thread_default()) {}

LiveFetchStore::~LiveFetchStore() {
    alive_.reset();
    // A fetch still running ends and removes its folder; nobody would open it.
    stop_.request_stop();
    task_.cancel();
    g_main_context_unref(mainContext_);
}

void LiveFetchStore::fetch(std::u16string_view text, std::function<void()> completion) {
    auto done = [&completion] {
        if (completion) completion();
    };
    // Return in the field and the button can both ask while a fetch runs: one fetch at a time.
    if (isLoading()) return;
    if (!host_.saveCurrentPage()) return done();
    auto address = std::u16string(TextUtilities::trimmingWhitespaceAndNewlines(text));
    if (address.empty()) {
        host_.setErrorMessage(u"Enter a live website URL.");
        return done();
    }
    std::optional<std::u16string> typedWithoutScheme;
    if (address.find(u"://") == std::u16string::npos) {
        typedWithoutScheme = address;
        address = u"https://" + address;
    }
    const auto utf8Address = u8(address);
    if (!URL::parse(utf8Address)) {
        host_.setErrorMessage(u"Enter a valid live website URL.");
        return done();
    }
    isLoading_.set(true);
    summary_.set(std::nullopt);
    host_.setErrorMessage(std::nullopt);
    stop_ = std::stop_source();
    completion_ = std::move(completion);
    const auto ticket = task_.start();
    LiveSiteFetcher fetcher(40, 10'000'000);
    fetcher.pageTimeLimit = pageTimeLimit_;
    fetcher.assetTimeLimit = assetTimeLimit_;
    BackgroundTask::runWhileAlive(
        mainContext_, alive_,
        [fetcher, utf8Address, parent = parentFolder_.value_or(defaultParentFolder()),
         fetchedAt = std::chrono::system_clock::now(),
         stop = stop_.get_token()] { return fetcher.fetch(utf8Address, parent, fetchedAt, stop); },
        [this, ticket, typedWithoutScheme](std::expected<LiveSiteFetchResult, LiveSiteFetchFailure> result) {
            if (!task_.isCurrent(ticket)) {
                // Cancelled just after the snapshot was finished: it goes, as the user asked.
                std::error_code ignored;
                if (result) fs::remove_all(result->rootURL, ignored);
                return;
            }
            task_.finish(ticket);
            if (result) {
                // Opening replaces the site and reports its own failure in the error line.
                host_.openSite(result->rootURL);
                summary_.set(summaryText(*result));
            } else {
                host_.setErrorMessage(failureMessage(result.error(), typedWithoutScheme));
            }
            finish();
        });
}

void LiveFetchStore::cancel() {
    if (!isLoading()) return;
    stop_.request_stop();
    task_.cancel();
    finish();
}

void LiveFetchStore::finish() {
    isLoading_.set(false);
    if (auto completion = std::exchange(completion_, {})) completion();
}

std::u16string LiveFetchStore::failureMessage(const LiveSiteFetchFailure& failure,
                                              const std::optional<std::u16string>& typedWithoutScheme) {
    auto message = failure.description();
    if (!typedWithoutScheme || !failure.pageUnreachable) return message;
    // "127.0.0.1:8765" typed for a local server that speaks plain HTTP fails in the secure
    // handshake, with a message that does not say https was only a guess.
    while (!message.empty() && (message.back() == u'.' || message.back() == u' ')) message.pop_back();
    return u"No scheme was typed, so https://" + *typedWithoutScheme + u" was tried and failed: " + message +
           u". For a site without https, enter http://" + *typedWithoutScheme + u".";
}

fs::path LiveFetchStore::defaultParentFolder() {
    return ResourcePaths::applicationSupportFolder() / "Playgrounds" / "fetched-live";
}

std::u16string LiveFetchStore::summaryText(const LiveSiteFetchResult& result) {
    auto count = [](size_t number, std::u16string_view word) {
        return u16(std::to_string(number)) + u" " + std::u16string(word) + (number == 1 ? u"" : u"s");
    };
    return u"Fetched " + result.manifest.sourceURL + u" into " + u16(folderName(result.rootURL).string()) + u" with " +
           count(result.manifest.downloadedAssets.size(), u"asset") + u" and " +
           count(result.manifest.skippedResources.size(), u"skipped resource") + u".";
}

} // namespace tarnwick
