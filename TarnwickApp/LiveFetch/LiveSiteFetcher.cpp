#include "TarnwickApp/LiveFetch/LiveSiteFetcher.h"

#include "TarnwickApp/Support/FileWriteQueue.h"
#include "TarnwickCore/LiveFetch/LiveSitePageText.h"
#include "TarnwickCore/LiveFetch/LiveSitePaths.h"
#include "TarnwickCore/LiveFetch/LiveSiteReferenceScanner.h"
#include "TarnwickCore/Text/TextUtilities.h"
#include "TarnwickCore/Text/URL.h"
#include "TarnwickCore/Text/UTF8.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarnwick {

namespace fs = std::filesystem;

namespace {

struct UriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

constexpr auto uriFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED);
constexpr size_t readChunkBytes = 64 * 1024;

std::u16string messageOf(GError* error) {
    std::u16string message = error && error->message ? u16(error->message) : u"The request failed.";
    if (error) g_error_free(error);
    return message;
}

std::u16string lowerScheme(GUri* uri) {
    const char* scheme = g_uri_get_scheme(uri);
    return TextUtilities::lowercased(u16(scheme ? scheme : ""));
}

bool isWebScheme(std::u16string_view lowerScheme) { return lowerScheme == u"http" || lowerScheme == u"https"; }

std::optional<std::u16string> decodedHost(GUri* uri) {
    const char* host = g_uri_get_host(uri);
    if (!host) return std::nullopt;
    auto text = u16(host);
    if (auto decoded = URL::removingPercentEncoding(text)) return decoded;
    return text;
}

LiveSiteOrigin originOf(GUri* uri) {
    const int port = g_uri_get_port(uri);
    return {u16(g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : ""), decodedHost(uri),
            port >= 0 ? std::optional<std::int64_t>(port) : std::nullopt};
}

std::u16string absoluteText(GUri* uri) {
    char* text = g_uri_to_string(uri);
    std::u16string out = u16(text ? text : "");
    g_free(text);
    return out;
}

std::u16string decodedPath(GUri* uri) {
    auto path = u16(g_uri_get_path(uri));
    if (auto decoded = URL::removingPercentEncoding(path)) return *decoded;
    return path;
}

// A reference as the page wrote it may hold blanks or other characters a URL carries only
// escaped; they are escaped here, as a browser does, so "photo 1.png" still resolves.
std::string escapedReference(std::u16string_view reference) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string bytes = u8(reference);
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const bool validEscape = c == '%' && i + 2 < bytes.size() && g_ascii_isxdigit(bytes[i + 1]) &&
                                 g_ascii_isxdigit(bytes[i + 2]);
        const bool plain = c > 0x20 && c < 0x7F && c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' &&
                           c != '`' && c != '{' && c != '|' && c != '}' && (c != '%' || validEscape);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

bool isFollowedRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET, redirects included, with its body kept in memory (the page) or streamed into a
// file (a resource), so memory never holds more than one read chunk of a resource.
struct Transfer {
    enum class Outcome {
        pending,
        received,
        badStatus,
        tooLarge,
        crossOriginRedirect,
        tooManyRedirects,
        timedOut,
        cancelled,
        failed
    };

    bool isPage = false;
    std::int64_t limit = 0;
    std::chrono::milliseconds timeLimit{0}; // from the first request to the body's end
    UriPtr uri;
    std::optional<LiveSiteOrigin> requiredOrigin; // resources may not be redirected elsewhere
    fs::path partFile;                            // resources only

    Outcome outcome = Outcome::pending;
    std::optional<std::int64_t> status;
    std::u16string failure;
    std::string body; // the page only
    std::optional<std::string> contentType; // the page only: its Content-Type header as sent
    std::int64_t received = 0;
    int redirects = 0;

    SoupMessage* message = nullptr;
    GInputStream* stream = nullptr;
    FILE* file = nullptr;
    class TransferRunner* runner = nullptr;
    // Ends the request or read under way, for the time limit or a stop of the whole fetch.
    GCancellable* cancellable = nullptr;
    GSource* deadline = nullptr;
    bool timedOut = false;

    bool isDone() const { return outcome != Outcome::pending; }
};

class TransferRunner {
public:
    TransferRunner(GMainContext* context, std::chrono::seconds stallTimeout, int maxConcurrent) : context_(context) {
        // The trailing blank makes libsoup add its own name and version, as clients usually send.
        session_ = soup_session_new_with_options("timeout", static_cast<guint>(stallTimeout.count()), "max-conns",
                                                 std::max(maxConcurrent, 1) + 2, "max-conns-per-host",
                                                 std::max(maxConcurrent, 1), "user-agent", "Tarnwick ", nullptr);
    }
    ~TransferRunner() {
        soup_session_abort(session_);
        g_object_unref(session_);
        while (g_main_context_iteration(context_, FALSE)) {}
    }

    void start(Transfer& transfer) {
        transfer.runner = this;
        ++inFlight_;
        active_.insert(&transfer);
        transfer.cancellable = g_cancellable_new();
        if (cancelled_) g_cancellable_cancel(transfer.cancellable);
        if (transfer.timeLimit.count() > 0) {
            transfer.deadline = g_timeout_source_new(static_cast<guint>(transfer.timeLimit.count()));
            g_source_set_callback(transfer.deadline, &TransferRunner::deadlinePassed, &transfer, nullptr);
            g_source_attach(transfer.deadline, context_);
        }
        send(transfer);
    }
    int inFlight() const { return inFlight_; }
    void waitForProgress() { g_main_context_iteration(context_, TRUE); }
    // Ends every transfer under way, and any started later, as cancelled. Their callbacks
    // still arrive through the context: wait until inFlight() is 0.
    void cancelAll() {
        cancelled_ = true;
        for (Transfer* transfer : active_) g_cancellable_cancel(transfer->cancellable);
    }

private:
    void send(Transfer& transfer) {
        if (transfer.message) g_object_unref(transfer.message);
        transfer.message = soup_message_new_from_uri(SOUP_METHOD_GET, transfer.uri.get());
        if (!transfer.message) {
            finish(transfer, Transfer::Outcome::failed, u"Could not resolve URL");
            return;
        }
        // Redirects are followed here, where each target can be checked first.
        soup_message_add_flags(transfer.message, SOUP_MESSAGE_NO_REDIRECT);
        soup_session_send_async(session_, transfer.message, G_PRIORITY_DEFAULT, transfer.cancellable,
                                &TransferRunner::sent, &transfer);
    }

    static gboolean deadlinePassed(gpointer data) {
        auto& transfer = *static_cast<Transfer*>(data);
        transfer.timedOut = true;
        g_cancellable_cancel(transfer.cancellable);
        return G_SOURCE_REMOVE;
    }

    static void sent(GObject*, GAsyncResult* result, gpointer data) {
        auto& transfer = *static_cast<Transfer*>(data);
        auto& runner = *transfer.runner;
        GError* error = nullptr;
        GInputStream* stream = soup_session_send_finish(runner.session_, result, &error);
        if (!stream) {
            runner.finish(transfer, Transfer::Outcome::failed, messageOf(error));
            return;
        }
        transfer.stream = stream;
        const unsigned status = soup_message_get_status(transfer.message);
        transfer.status = status;
        SoupMessageHeaders* headers = soup_message_get_response_headers(transfer.message);
        const char* location = soup_message_headers_get_one(headers, "Location");
        if (isFollowedRedirect(status) && location) {
            if (runner.redirect(transfer, location)) return;
        }
        if (transfer.isPage) {
            const char* type = soup_message_headers_get_one(headers, "Content-Type");
            transfer.contentType = type ? std::optional<std::string>(type) : std::nullopt;
        }
        if (status < 200 || status > 299) {
            runner.finish(transfer, Transfer::Outcome::badStatus);
            return;
        }
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
            soup_message_headers_get_content_length(headers) > static_cast<goffset>(transfer.limit)) {
            runner.finish(transfer, Transfer::Outcome::tooLarge);
            return;
        }
        if (!transfer.isPage) {
            transfer.file = std::fopen(transfer.partFile.c_str(), "wb");
            if (!transfer.file) {
                runner.finish(transfer, Transfer::Outcome::failed, u16(g_strerror(errno)));
                return;
            }
        }
        runner.readMore(transfer);
    }

    // True when the transfer goes on at the new address; false when the redirect is the answer.
    bool redirect(Transfer& transfer, const char* location) {
        UriPtr target(g_uri_parse_relative(transfer.uri.get(), location, uriFlags, nullptr));
        if (!target || !isWebScheme(lowerScheme(target.get()))) {
            if (transfer.isPage) return false;
            finish(transfer, Transfer::Outcome::crossOriginRedirect);
            return true;
        }
        // A resource of the page may not lead the fetch to any other address, a local service
        // included.
        if (transfer.requiredOrigin && !originOf(target.get()).isSameOrigin(*transfer.requiredOrigin)) {
            finish(transfer, Transfer::Outcome::crossOriginRedirect);
            return true;
        }
        if (++transfer.redirects > LiveSiteFetcher::maxRedirects) {
            finish(transfer, Transfer::Outcome::tooManyRedirects);
            return true;
        }
        g_object_unref(transfer.stream);
        transfer.stream = nullptr;
        transfer.uri = std::move(target);
        send(transfer);
        return true;
    }

    void readMore(Transfer& transfer) {
        g_input_stream_read_bytes_async(transfer.stream, readChunkBytes, G_PRIORITY_DEFAULT, transfer.cancellable,
                                        &TransferRunner::read, &transfer);
    }

    static void read(GObject*, GAsyncResult* result, gpointer data) {
        auto& transfer = *static_cast<Transfer*>(data);
        auto& runner = *transfer.runner;
        GError* error = nullptr;
        GBytes* bytes = g_input_stream_read_bytes_finish(transfer.stream, result, &error);
        if (!bytes) {
            runner.finish(transfer, Transfer::Outcome::failed, messageOf(error));
            return;
        }
        gsize size = 0;
        const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        if (size == 0) {
            g_bytes_unref(bytes);
            runner.finish(transfer, Transfer::Outcome::received);
            return;
        }
        transfer.received += static_cast<std::int64_t>(size);
        if (transfer.received > transfer.limit) {
            g_bytes_unref(bytes);
            runner.finish(transfer, Transfer::Outcome::tooLarge);
            return;
        }
        bool written = true;
        if (transfer.isPage)
            transfer.body.append(chunk, size);
        else
            written = std::fwrite(chunk, 1, size, transfer.file) == size;
        g_bytes_unref(bytes);
        if (!written) {
            runner.finish(transfer, Transfer::Outcome::failed, u16(g_strerror(errno)));
            return;
        }
        runner.readMore(transfer);
    }

    void finish(Transfer& transfer, Transfer::Outcome outcome, std::u16string failure = {}) {
        if (transfer.file) {
            const bool closed = std::fclose(transfer.file) == 0;
            transfer.file = nullptr;
            if (!closed && outcome == Transfer::Outcome::received) {
                outcome = Transfer::Outcome::failed;
                failure = u16(g_strerror(errno));
            }
        }
        // A request ended by its deadline or by a stop reports only "Operation was cancelled".
        if (outcome == Transfer::Outcome::failed && transfer.timedOut)
            outcome = Transfer::Outcome::timedOut;
        else if (outcome == Transfer::Outcome::failed && cancelled_)
            outcome = Transfer::Outcome::cancelled;
        if (outcome != Transfer::Outcome::received && !transfer.isPage && !transfer.partFile.empty()) {
            std::error_code ignored;
            fs::remove(transfer.partFile, ignored);
        }
        if (transfer.stream) {
            // Dropping a stream that is not read to its end closes the connection, which also
            // stops a body that was too large.
            g_object_unref(transfer.stream);
            transfer.stream = nullptr;
        }
        if (transfer.message) {
            g_object_unref(transfer.message);
            transfer.message = nullptr;
        }
        if (transfer.deadline) {
            g_source_destroy(transfer.deadline);
            g_source_unref(transfer.deadline);
            transfer.deadline = nullptr;
        }
        if (transfer.cancellable) {
            g_object_unref(transfer.cancellable);
            transfer.cancellable = nullptr;
        }
        active_.erase(&transfer);
        transfer.outcome = outcome;
        transfer.failure = std::move(failure);
        --inFlight_;
    }

    GMainContext* context_;
    SoupSession* session_ = nullptr;
    int inFlight_ = 0;
    std::unordered_set<Transfer*> active_;
    bool cancelled_ = false;
};

// One reference of the page on its way to a manifest entry.
struct AssetJob {
    std::u16string reference;
    std::optional<LiveSiteFetchManifest::Entry> decided; // known without a request
    std::unique_ptr<Transfer> transfer;
    std::u16string sourceURL;
    std::u16string localPath;
};

// The context a fetch runs its requests on, owned by the calling worker thread.
class ThreadContext {
public:
    ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~ThreadContext() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    GMainContext* get() const { return context_; }

private:
    GMainContext* context_;
};

// The fetches under way in this process, each listed from its start until it has cleaned up,
// with the token that tells whether it was asked to stop.
struct RunningFetches {
    std::mutex mutex;
    std::condition_variable ended;
    std::vector<const std::stop_token*> stops;

    static RunningFetches& shared() {
        static RunningFetches running;
        return running;
    }
};

class RunningFetch {
public:
    explicit RunningFetch(const std::stop_token& stop) : stop_(stop) {
        auto& running = RunningFetches::shared();
        std::lock_guard lock(running.mutex);
        running.stops.push_back(&stop_);
    }
    ~RunningFetch() {
        auto& running = RunningFetches::shared();
        {
            std::lock_guard lock(running.mutex);
            std::erase(running.stops, &stop_);
        }
        running.ended.notify_all();
    }
    RunningFetch(const RunningFetch&) = delete;
    RunningFetch& operator=(const RunningFetch&) = delete;

private:
    const std::stop_token& stop_;
};

// The snapshot folder of a fetch that does not succeed goes again, with everything in it (part
// files included): a failed or cancelled fetch leaves nothing behind.
class SnapshotFolderCleanup {
public:
    explicit SnapshotFolderCleanup(fs::path root) : root_(std::move(root)) {}
    ~SnapshotFolderCleanup() {
        if (kept_) return;
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    void keep() { kept_ = true; }

private:
    fs::path root_;
    bool kept_ = false;
};

LiveSiteFetchManifest::Entry skipped(std::u16string sourceURL, std::optional<std::u16string> relativePath,
                                     std::optional<std::int64_t> status, std::u16string note) {
    return {std::move(sourceURL), std::move(relativePath), status, std::move(note)};
}

} // namespace

std::expected<LiveSiteFetchResult, LiveSiteFetchFailure> LiveSiteFetcher::fetch(
    std::string_view startURL, const fs::path& parentFolder, std::chrono::system_clock::time_point fetchedAt,
    std::stop_token stop) const {
    // First of all, so it ends after the folder's cleanup.
    const RunningFetch running(stop);
    auto fail = [](auto reason) { return std::unexpected(LiveSiteFetchFailure{std::move(reason)}); };

    // The start URL: http or https, with a host. Nothing is created before both hold.
    const auto parsed = URL::parse(startURL);
    const auto scheme = parsed ? TextUtilities::lowercased(u16(parsed->scheme())) : std::u16string();
    if (!isWebScheme(scheme)) return fail(LiveSiteFetchError::unsupportedURL());
    UriPtr start(g_uri_parse(std::string(startURL).c_str(), uriFlags, nullptr));
    const auto host = start ? decodedHost(start.get()) : std::nullopt;
    if (!host || host->empty()) return fail(LiveSiteFetchError::noHost());
    const auto startOrigin = originOf(start.get());
    if (stop.stop_requested()) return fail(LiveSiteFetchError::cancelled());

    fs::path root;
    {
        GFile* parent = g_file_new_for_path(parentFolder.c_str());
        GError* error = nullptr;
        const bool madeParent = g_file_make_directory_with_parents(parent, nullptr, &error);
        g_object_unref(parent);
        if (!madeParent && !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS)) return fail(messageOf(error));
        if (error) g_error_free(error);
        // Another window may take the same name in the same second: then the next one is tried.
        for (int attempt = 0;; ++attempt) {
            root = LiveSitePaths::uniqueSnapshotRoot(*host, parentFolder, fetchedAt);
            GFile* folder = g_file_new_for_path(root.c_str());
            error = nullptr;
            const bool made = g_file_make_directory(folder, nullptr, &error);
            g_object_unref(folder);
            if (made) break;
            if (attempt >= 100 || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS)) return fail(messageOf(error));
            g_error_free(error);
        }
    }
    // From here on every way out but success removes the folder. Declared before the requests'
    // context, so it runs after every request has ended.
    SnapshotFolderCleanup cleanup(root);

    ThreadContext context;
    TransferRunner runner(context.get(), stallTimeout, maxConcurrentRequests);
    // A stop wakes the context, whose loop then ends the requests on this thread, where the
    // session lives.
    std::stop_callback wakeOnStop(stop, [loop = context.get()] { g_main_context_wakeup(loop); });

    // The page, alone, following up to ten redirects wherever they lead.
    Transfer page;
    page.isPage = true;
    page.limit = maxPageBytes;
    page.timeLimit = pageTimeLimit;
    page.uri.reset(g_uri_ref(start.get()));
    runner.start(page);
    while (!page.isDone()) {
        if (stop.stop_requested()) runner.cancelAll();
        runner.waitForProgress();
    }
    switch (page.outcome) {
    case Transfer::Outcome::failed:
        return std::unexpected(LiveSiteFetchFailure{page.failure, true});
    case Transfer::Outcome::badStatus:
    case Transfer::Outcome::crossOriginRedirect:
        return fail(LiveSiteFetchError::badStatus(page.status.value_or(0)));
    case Transfer::Outcome::tooManyRedirects:
        return fail(LiveSiteFetchError::tooManyRedirects());
    case Transfer::Outcome::tooLarge:
        return fail(LiveSiteFetchError::pageTooLarge());
    case Transfer::Outcome::timedOut:
        return fail(LiveSiteFetchError::pageTimedOut(pageTimeLimit));
    case Transfer::Outcome::cancelled:
        return fail(LiveSiteFetchError::cancelled());
    case Transfer::Outcome::pending:
    case Transfer::Outcome::received:
        break;
    }
    auto pageText = LiveSitePageText::decode(page.body, page.contentType);
    if (!pageText) return fail(pageText.error());
    std::string().swap(page.body);

    // The references looked at, each decided at once or given a request.
    const auto references = LiveSiteReferenceScanner::resourceReferences(*pageText);
    const size_t lookedAt = std::min(references.size(), static_cast<size_t>(std::max<std::int64_t>(maxAssets, 0)));
    std::vector<AssetJob> jobs(lookedAt);
    for (size_t i = 0; i < lookedAt; ++i) {
        auto& job = jobs[i];
        job.reference = references[i].text;
        UriPtr resolved(g_uri_parse_relative(start.get(), escapedReference(job.reference).c_str(), uriFlags, nullptr));
        if (!resolved) {
            job.decided = skipped(job.reference, std::nullopt, std::nullopt, u"Could not resolve URL");
            continue;
        }
        if (!isWebScheme(lowerScheme(resolved.get())) || !originOf(resolved.get()).isSameOrigin(startOrigin)) {
            job.decided = skipped(job.reference, std::nullopt, std::nullopt, u"External or unsupported resource");
            continue;
        }
        job.localPath = LiveSitePaths::localRelativePath(decodedPath(resolved.get()));
        if (job.localPath == LiveSitePaths::entryPage) {
            job.decided = skipped(job.reference, std::nullopt, std::nullopt, u"Skipped page-like root resource");
            continue;
        }
        job.sourceURL = absoluteText(resolved.get());
        // The manifest is written last, under its own name: a resource there would be listed
        // as stored and then overwritten.
        if (job.localPath == u16(LiveSiteFetchManifest::fileName)) {
            job.decided = skipped(job.sourceURL, job.localPath, std::nullopt,
                                  u"Local path is reserved for the fetch manifest");
            continue;
        }
        job.transfer = std::make_unique<Transfer>();
        job.transfer->limit = maxAssetBytes;
        job.transfer->timeLimit = assetTimeLimit;
        job.transfer->uri = std::move(resolved);
        job.transfer->requiredOrigin = startOrigin;
        // No local path can hold a "+", so a part file never meets a stored resource.
        job.transfer->partFile = root / ("+tarnwick-part-" + std::to_string(i));
    }

    // Each local path holds the body of the first URL stored there: a later reference that
    // cleans to the same path ("/p" and "/p/", "a.css?v=1" and "a.css?v=2") is skipped, so no
    // downloaded entry names a file that holds another URL's body.
    std::unordered_map<std::u16string, std::u16string> storedURLs; // local path -> source URL
    auto takenBy = [&](const AssetJob& job) -> const std::u16string* {
        auto found = storedURLs.find(job.localPath);
        return found != storedURLs.end() && found->second != job.sourceURL ? &found->second : nullptr;
    };
    auto pathTaken = [](const AssetJob& job, const std::u16string& owner) {
        return skipped(job.sourceURL, job.localPath, std::nullopt, u"Local path is already taken by " + owner);
    };

    // Up to maxConcurrentRequests requests at once; results are taken strictly in reference
    // order, so the manifest is the one a one-at-a-time fetch writes.
    LiveSiteFetchManifest manifest;
    manifest.sourceURL = u16(startURL);
    manifest.fetchedAt = u16(LiveSitePaths::internetDateTime(fetchedAt));
    std::unordered_map<std::u16string, std::u16string> localPaths;
    size_t nextToStart = 0, nextToTake = 0;
    const int concurrency = std::max(maxConcurrentRequests, 1);
    while (nextToTake < jobs.size() && !stop.stop_requested()) {
        while (nextToStart < jobs.size() && runner.inFlight() < concurrency) {
            auto& job = jobs[nextToStart++];
            if (!job.transfer) continue;
            // Taken already by a stored resource: no request needed.
            if (const auto* owner = takenBy(job)) {
                job.decided = pathTaken(job, *owner);
                job.transfer.reset();
                continue;
            }
            runner.start(*job.transfer);
        }
        while (nextToTake < jobs.size() && nextToTake < nextToStart &&
               (!jobs[nextToTake].transfer || jobs[nextToTake].transfer->isDone())) {
            auto& job = jobs[nextToTake++];
            if (job.decided) {
                manifest.skippedResources.push_back(std::move(*job.decided));
                continue;
            }
            auto& transfer = *job.transfer;
            switch (transfer.outcome) {
            case Transfer::Outcome::received: {
                std::error_code ignored;
                if (const auto* owner = takenBy(job)) {
                    fs::remove(transfer.partFile, ignored);
                    manifest.skippedResources.push_back(pathTaken(job, *owner));
                    break;
                }
                const fs::path destination = root / fs::path(u8(job.localPath));
                std::error_code error;
                fs::create_directories(destination.parent_path(), error);
                if (!error) fs::rename(transfer.partFile, destination, error);
                if (error) {
                    // The cause is read before the part file goes: removing it resets nothing
                    // of `error`.
                    fs::remove(transfer.partFile, ignored);
                    manifest.skippedResources.push_back(skipped(job.sourceURL, job.localPath, std::nullopt,
                                                                u"Could not store the resource: " +
                                                                    u16(error.message())));
                    break;
                }
                manifest.downloadedAssets.push_back({job.sourceURL, job.localPath, transfer.status, std::nullopt});
                storedURLs.emplace(job.localPath, job.sourceURL);
                localPaths.insert_or_assign(job.reference, job.localPath);
                break;
            }
            case Transfer::Outcome::badStatus:
                manifest.skippedResources.push_back(
                    skipped(job.sourceURL, job.localPath, transfer.status, u"HTTP status was not successful"));
                break;
            case Transfer::Outcome::tooLarge:
                manifest.skippedResources.push_back(skipped(job.sourceURL, job.localPath, transfer.status,
                                                            u"Resource exceeded the per-asset size limit"));
                break;
            case Transfer::Outcome::timedOut:
                manifest.skippedResources.push_back(skipped(job.sourceURL, job.localPath, transfer.status,
                                                            u"Resource exceeded the per-asset time limit"));
                break;
            case Transfer::Outcome::crossOriginRedirect:
                manifest.skippedResources.push_back(
                    skipped(job.sourceURL, job.localPath, transfer.status, u"Redirected to another origin"));
                break;
            case Transfer::Outcome::tooManyRedirects:
                manifest.skippedResources.push_back(skipped(job.sourceURL, job.localPath, std::nullopt,
                                                            LiveSiteFetchError::tooManyRedirects().description()));
                break;
            case Transfer::Outcome::failed:
            case Transfer::Outcome::cancelled:
            case Transfer::Outcome::pending:
                manifest.skippedResources.push_back(skipped(job.sourceURL, job.localPath, std::nullopt, transfer.failure));
                break;
            }
            job.transfer.reset();
        }
        if (nextToTake < jobs.size()) runner.waitForProgress();
    }
    if (stop.stop_requested()) {
        // The transfers refer to the jobs: every one ends before they go.
        runner.cancelAll();
        while (runner.inFlight() > 0) runner.waitForProgress();
        return fail(LiveSiteFetchError::cancelled());
    }

    const auto rewritten = LiveSiteReferenceScanner::rewrite(*pageText, references, localPaths);
    if (auto written = FileWriteQueue::shared().writeNow(root / "index.html", rewritten, root); !written)
        return fail(u16(written.error().description()));
    if (auto written = FileWriteQueue::shared().writeBytesNow(root / std::string(LiveSiteFetchManifest::fileName),
                                                             manifest.encoded(), root);
        !written)
        return fail(u16(written.error().description()));
    if (stop.stop_requested()) return fail(LiveSiteFetchError::cancelled());
    cleanup.keep();
    return LiveSiteFetchResult{root, std::move(manifest)};
}

bool LiveSiteFetcher::waitForStoppedFetches(std::chrono::milliseconds timeout) {
    auto& running = RunningFetches::shared();
    std::unique_lock lock(running.mutex);
    return running.ended.wait_for(lock, timeout, [&] {
        return std::none_of(running.stops.begin(), running.stops.end(),
                            [](const std::stop_token* stop) { return stop->stop_requested(); });
    });
}

} // namespace tarnwick
