/*
 * Serves a table of routes over libsoup and shapes each answer to show how a client behaves:
 * answered at once, missing, stalled, delayed, held until enough wait together, held until the
 * test lets go, dripped a byte at a time, sent in endless chunks, or sent in part and held.
 * handle() picks the route and the shape; wait() and answer() pair up pause and ref with unpause
 * and unref, and keep the count behind mostAtOnce(). Counters that an answer may outlive sit
 * behind shared pointers, and the destructor clears self_ so late timers no longer call into the
 * server.
 */
#include "Tests/App/LiveFetch/LiveFetchTestServer.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tarnwick::test {

namespace {

// Size of each chunk of an endless answer.
constexpr size_t chunkBytes = 64 * 1024;

// State of one endless answer, deleted when its wrote-chunk handler is disconnected; remaining
// counts the chunks still to append after the first.
struct EndlessBody {
    SoupServerMessage* message;
    std::int64_t remaining;
    std::shared_ptr<void> counts; // the server's EndlessCounts, which an answer may outlive
};

// SOUP_MEMORY_STATIC means libsoup keeps no copy, so the chunk must live as long as the program,
// which the function-local static gives.
void appendChunk(SoupServerMessage* message) {
    static const std::string chunk(chunkBytes, 'x');
    soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_STATIC, chunk.data(),
                             chunk.size());
}

// One dripping answer: a byte per tick until the body is out or the message is finished (the
// client went away); the tick ends with the message either way.
struct Drip {
    SoupServerMessage* message;
    std::string body;
    size_t sent = 0;
    guint timer = 0;
    std::shared_ptr<int> drippingNow; // the server's count, which an answer may outlive

    // Appends the next byte and unpauses so the server writes it. On the last byte the body is
    // completed and timer cleared, so neither finished nor the data's destroy function removes a
    // source that returning G_SOURCE_REMOVE already ends.
    static gboolean tick(gpointer data) {
        auto* drip = static_cast<Drip*>(data);
        auto* responseBody = soup_server_message_get_response_body(drip->message);
        soup_message_body_append(responseBody, SOUP_MEMORY_COPY, drip->body.data() + drip->sent, 1);
        const bool complete = ++drip->sent == drip->body.size();
        if (complete) {
            soup_message_body_complete(responseBody);
            drip->timer = 0;
        }
        soup_server_message_unpause(drip->message);
        return complete ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
    // Stops the timer if the client went away mid-drip and lowers the shared dripping count, which
    // stays valid even after the server is gone.
    static void finished(SoupServerMessage* message, gpointer) {
        auto* drip = static_cast<Drip*>(g_object_get_data(G_OBJECT(message), "drip"));
        if (drip->timer) g_source_remove(drip->timer);
        drip->timer = 0;
        --*drip->drippingNow;
    }
};

} // namespace

LiveFetchTestServer::LiveFetchTestServer() {
    server_ = soup_server_new(nullptr, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system choose a free port; failure is thrown with GLib's message when there
    // is one.
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::string message = error ? error->message : "listen failed";
        if (error) g_error_free(error);
        throw std::runtime_error(message);
    }
    GSList* uris = soup_server_get_uris(server_);
    // The bound port is read back from the first URI the server reports.
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // A null path registers one handler for every request path.
    soup_server_add_handler(server_, nullptr, &LiveFetchTestServer::handle, this, nullptr);
}

LiveFetchTestServer::~LiveFetchTestServer() {
    *self_ = nullptr;
    // Held and half-sent messages are finished and their refs dropped before the server itself
    // goes.
    releaseHeld();
    releaseHalfSent();
    soup_server_disconnect(server_);
    g_object_unref(server_);
    for (auto& [path, route] : routes_)
        if (route.sharedBody) g_bytes_unref(route.sharedBody);
    // Runs pending main-context events so the work queued by the releases and the disconnect is
    // done before the destructor returns.
    while (g_main_context_iteration(nullptr, FALSE)) {}
}

std::string LiveFetchTestServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LiveFetchTestServer::route(const std::string& path, Route route) {
    // A route holds a ref on its shared body, so the one it replaces is unreffed first.
    if (auto found = routes_.find(path); found != routes_.end() && found->second.sharedBody)
        g_bytes_unref(found->second.sharedBody);
    routes_.insert_or_assign(path, std::move(route));
}

int LiveFetchTestServer::hits(const std::string& pathAndQuery) const {
    auto found = hits_.find(pathAndQuery);
    return found == hits_.end() ? 0 : found->second;
}

void LiveFetchTestServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto& self = *static_cast<LiveFetchTestServer*>(data);
    GUri* uri = soup_server_message_get_uri(message);
    std::string key = path;
    // The key is the path plus its query, so "/shared.js?v=1" and "/shared.js?v=2" are counted and
    // routed apart; a query with no route of its own falls back to the bare path.
    if (const char* query = g_uri_get_query(uri)) key += std::string("?") + query;
    // Counted before lookup, so requests answered 404 still show in hits().
    ++self.hits_[key];
    ++self.totalHits_;
    auto found = self.routes_.find(key);
    if (found == self.routes_.end()) found = self.routes_.find(path);
    if (found == self.routes_.end()) {
        soup_server_message_set_status(message, 404, nullptr);
        soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, "missing", 7);
        return;
    }
    const Route& route = found->second;
    if (route.stalls) {
        // Paused and never resumed; a stalled request is not counted in waiting_ or mostAtOnce().
        soup_server_message_pause(message);
        return;
    }
    soup_server_message_set_status(message, route.status, nullptr);
    auto* headers = soup_server_message_get_response_headers(message);
    if (route.location) soup_message_headers_replace(headers, "Location", route.location->c_str());
    soup_message_headers_set_content_type(headers, route.contentType.c_str(), nullptr);
    if (route.chunked || route.endlessChunks > 0 || route.dripInterval.count() > 0)
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    // An empty body never drips; it falls through to a plain answer.
    if (route.dripInterval.count() > 0 && !route.body.empty()) {
        auto* drip = new Drip{message, route.body, 0, 0, self.drippingNow_};
        ++*self.drippingNow_;
        // The message owns the drip, which its destroy function deletes, removing the timer if it
        // is still set.
        g_object_set_data_full(G_OBJECT(message), "drip", drip, [](gpointer data) {
            auto* gone = static_cast<Drip*>(data);
            if (gone->timer) g_source_remove(gone->timer);
            delete gone;
        });
        g_signal_connect(message, "finished", G_CALLBACK(&Drip::finished), nullptr);
        drip->timer = g_timeout_add(static_cast<guint>(route.dripInterval.count()), &Drip::tick, drip);
        return;
    }
    auto* body = soup_server_message_get_response_body(message);
    if (route.sentBeforeHold > 0 && route.sharedBody) {
        // The server writes what the body holds, then waits for more (as for a drip).
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
        const gsize size = g_bytes_get_size(route.sharedBody);
        // With an 8,000,000-byte body and sentBeforeHold 4,000,000, the first 4,000,000 bytes go
        // now and the other 4,000,000 wait in halfSent_; a hold past the end sends the whole body
        // now and keeps an empty rest.
        const gsize first = std::min<gsize>(route.sentBeforeHold, size);
        GBytes* head = g_bytes_new_from_bytes(route.sharedBody, 0, first);
        soup_message_body_append_bytes(body, head);
        g_bytes_unref(head);
        // Marks the message once it is finished, so releaseHalfSent() does not write to one the
        // client gave up on.
        g_signal_connect(message, "finished", G_CALLBACK(+[](SoupServerMessage* finished, gpointer) {
                             g_object_set_data(G_OBJECT(finished), "finished", GINT_TO_POINTER(1));
                         }), nullptr);
        // The ref keeps the message alive while it sits in halfSent_; releaseHalfSent() drops it.
        g_object_ref(message);
        self.halfSent_.emplace_back(message, g_bytes_new_from_bytes(route.sharedBody, first, size - first));
        self.mostHalfSentAtOnce_ = std::max(self.mostHalfSentAtOnce_, self.halfSentNow());
        return;
    }
    if (route.sharedBody)
        soup_message_body_append_bytes(body, route.sharedBody);
    else if (!route.body.empty())
        soup_message_body_append(body, SOUP_MEMORY_COPY, route.body.data(), route.body.size());
    if (route.endlessChunks > 0) {
        // One chunk at a time, the next once the last is written, up to the bound.
        auto* state = new EndlessBody{message, route.endlessChunks - 1, self.endless_};
        ++self.endless_->now;
        appendChunk(message);
        g_signal_connect(message, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer stateData) {
                             --std::static_pointer_cast<EndlessCounts>(static_cast<EndlessBody*>(stateData)->counts)->now;
                         }), state);
        g_signal_connect_data(
            message, "wrote-chunk",
            G_CALLBACK(+[](SoupServerMessage* written, gpointer stateData) {
                auto* endless = static_cast<EndlessBody*>(stateData);
                ++std::static_pointer_cast<EndlessCounts>(endless->counts)->written;
                if (endless->remaining-- > 0)
                    appendChunk(written);
                else
                    soup_message_body_complete(soup_server_message_get_response_body(written));
            }),
            state, +[](gpointer stateData, GClosure*) { delete static_cast<EndlessBody*>(stateData); },
            static_cast<GConnectFlags>(0));
    } else if (route.chunked) {
        // A plain chunked answer is complete with its whole body in one go.
        soup_message_body_complete(body);
    }
    if (route.heldUntilReleased) {
        self.wait(message);
        self.held_.push_back(message);
    } else if (route.heldUntilAtOnce > 0) {
        self.wait(message);
        self.held_.push_back(message);
        // held_ is shared by every route, so the threshold counts held requests from all of them.
        if (static_cast<int>(self.held_.size()) >= route.heldUntilAtOnce) {
            self.releaseHeld();
        } else if (self.heldFallback_ == 0) {
            // A client that never opens that many at once still gets its answers.
            self.heldFallback_ = g_timeout_add(1000, +[](gpointer server) -> gboolean {
                auto* owner = static_cast<LiveFetchTestServer*>(server);
                owner->heldFallback_ = 0;
                owner->releaseHeld();
                return G_SOURCE_REMOVE;
            }, &self);
        }
    } else if (route.delay.count() > 0) {
        self.wait(message);
        struct Delayed {
            std::shared_ptr<LiveFetchTestServer*> server;
            SoupServerMessage* message;
        };
        g_timeout_add(static_cast<guint>(route.delay.count()), +[](gpointer data) -> gboolean {
            // The unique_ptr frees the Delayed on either path.
            std::unique_ptr<Delayed> delayed(static_cast<Delayed*>(data));
            if (auto* server = *delayed->server) {
                server->answer(delayed->message);
            } else {
                soup_server_message_unpause(delayed->message);
                g_object_unref(delayed->message);
            }
            return G_SOURCE_REMOVE;
        }, new Delayed{self.self_, message});
    }
}

void LiveFetchTestServer::wait(SoupServerMessage* message) {
    soup_server_message_pause(message);
    g_object_ref(message);
    // mostAtOnce_ keeps the highest number of paused requests waiting at the same moment.
    mostAtOnce_ = std::max(mostAtOnce_, ++waiting_);
}

void LiveFetchTestServer::answer(SoupServerMessage* message) {
    --waiting_;
    soup_server_message_unpause(message);
    g_object_unref(message);
}

void LiveFetchTestServer::releaseHalfSent() {
    // The loop works on the moved-out list, so halfSent_ is empty once it returns and
    // halfSentNow() reads zero.
    auto held = std::move(halfSent_);
    halfSent_.clear();
    for (auto [message, rest] : held) {
        if (!g_object_get_data(G_OBJECT(message), "finished")) {
            auto* body = soup_server_message_get_response_body(message);
            soup_message_body_append_bytes(body, rest);
            soup_message_body_complete(body);
            soup_server_message_unpause(message);
        }
        // The rest and the message ref are dropped even for a finished message.
        g_bytes_unref(rest);
        g_object_unref(message);
    }
}

void LiveFetchTestServer::releaseHeld() {
    // Cancels the one-second fallback so it cannot release a later batch early.
    if (heldFallback_ != 0) g_source_remove(heldFallback_);
    heldFallback_ = 0;
    auto held = std::move(held_);
    held_.clear();
    for (auto* message : held) answer(message);
}

} // namespace tarnwick::test
