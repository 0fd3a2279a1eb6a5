#pragma once
#include <libsoup/soup.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::test {

// A small HTTP server on 127.0.0.1 (a free port), answering from a table of routes. It runs on
// the thread-default main context of the thread that makes it, so that thread must iterate
// its main loop while a client talks to it.
class LiveFetchTestServer {
public:
    struct Route {
        unsigned status = 200;
        std::string body = {};
        std::string contentType = "text/plain";
        std::optional<std::string> location = std::nullopt;   // a Location header
        std::chrono::milliseconds delay{0};    // answer after this long
        bool stalls = false;                   // never answers
        bool chunked = false;                  // no Content-Length
        std::int64_t endlessChunks = 0;        // chunked: this many 64 KB chunks of "x" (bounded)
        GBytes* sharedBody = nullptr;          // served without a copy (the route holds a ref)
        // Held until this many held requests wait at once (or a second passes), then all
        // answered together: shows how many requests a client keeps open at once.
        int heldUntilAtOnce = 0;
        bool heldUntilReleased = false;        // answered when the test calls releaseHeld()
        // Chunked: the body sent one byte per interval (bounded by its length), so the
        // transfer never stalls and never ends soon.
        std::chrono::milliseconds dripInterval{0};
        // With a shared body: only its first this many bytes are sent (chunked), the rest when the
        // test calls releaseHalfSent(). Shows what a client does with a body while it arrives.
        size_t sentBeforeHold = 0;
    };

    LiveFetchTestServer();
    ~LiveFetchTestServer();
    LiveFetchTestServer(const LiveFetchTestServer&) = delete;
    LiveFetchTestServer& operator=(const LiveFetchTestServer&) = delete;

    // "http://127.0.0.1:PORT"
    std::string origin() const;
    std::string url(const std::string& path) const { return origin() + path; }
    int port() const { return port_; }

    void route(const std::string& path, Route route);
    void page(const std::string& path, std::string html) { route(path, {200, std::move(html), "text/html"}); }
    // Requests seen per path (query included).
    int hits(const std::string& pathAndQuery) const;
    int totalHits() const { return totalHits_; }
    // The most delayed or held requests that waited for their answers at the same time.
    int mostAtOnce() const { return mostAtOnce_; }
    // Answers every held request now.
    void releaseHeld();
    // Answers sent in part and held: how many now, and the most at the same time.
    int halfSentNow() const { return static_cast<int>(halfSent_.size()); }
    int mostHalfSentAtOnce() const { return mostHalfSentAtOnce_; }
    // Sends the rest of every answer held in part.
    void releaseHalfSent();
    // Chunks of endless answers written so far, and those answers not yet finished (sent whole,
    // or the client went away).
    std::int64_t endlessChunksWritten() const { return endless_->written; }
    int endlessNow() const { return endless_->now; }
    // Dripping answers still being sent: the client has neither received them whole nor gone.
    int drippingNow() const { return *drippingNow_; }

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data);
    void wait(SoupServerMessage* message);
    void answer(SoupServerMessage* message);

    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::map<std::string, Route> routes_;
    std::map<std::string, int> hits_;
    int totalHits_ = 0;
    int waiting_ = 0, mostAtOnce_ = 0;
    std::vector<std::pair<SoupServerMessage*, GBytes*>> halfSent_; // each with the rest of its body
    int mostHalfSentAtOnce_ = 0;
    std::vector<SoupServerMessage*> held_;
    guint heldFallback_ = 0;
    // Delayed answers outlive the server when a client gives up first; they find it through this.
    std::shared_ptr<LiveFetchTestServer*> self_ = std::make_shared<LiveFetchTestServer*>(this);
    std::shared_ptr<int> drippingNow_ = std::make_shared<int>(0);
    struct EndlessCounts {
        std::int64_t written = 0;
        int now = 0;
    };
    std::shared_ptr<EndlessCounts> endless_ = std::make_shared<EndlessCounts>();
};

} // namespace tarnwick::test
