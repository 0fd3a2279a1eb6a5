/*
 * Tests WorkspaceStore's live fetch, the path from typed text to an opened snapshot. fetchLiveSite
 * trims and checks the text, saves any pending page edit, raises the loading flag and runs the
 * fetch while the window stays usable. On success it opens the snapshot as the site. On failure it
 * keeps the open site and sets errorMessage. The tests also cover a single running fetch at a
 * time, cancelLiveFetch, destroying the store mid-fetch, time limits, the https-to-http suggestion
 * when no scheme was typed, and the summary wording. The fixture sends snapshots to a per-test
 * folder, and its fetch helper waits for both the completion callback and the snapshot's load.
 */
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/LiveFetch/LiveFetchTestServer.h"
#include "Tests/App/Workspace/WorkspaceStoreFixture.h"
#include "Tests/Support/SiteLoading.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Adds a per-test snapshot folder and a blocking fetch helper to the workspace store fixture.
class WorkspaceLiveFetchTest : public test::WorkspaceStoreTest {
protected:
    // Snapshots of this test only, away from those of tests that run beside it.
    fs::path snapshots() const { return folder.path() / "fetched-live"; }
    // A missing folder and an empty one both count as nothing left.
    bool noSnapshotLeft() const { return !fs::exists(snapshots()) || fs::is_empty(snapshots()); }

    // Runs the operation to its end, serving the test server meanwhile.
    void fetch(std::u16string_view text) {
        bool completed = false;
        store->fetchLiveSite(text, [&] { completed = true; });
        // The completion callback comes first; the snapshot's load finishes afterwards, so the
        // helper waits twice.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return completed; }, 60s));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !store->isLoadingSite(); }, 60s));  // the snapshot's read
    }
};

// The page links site.css, which is stored, and gone.png, which has no route and is skipped.
TEST_F(WorkspaceLiveFetchTest, SavesThePageFetchesAndOpensTheSnapshotAsTheSite) {
    test::LiveFetchTestServer server;
    server.page("/", R"(<html><head><title>Live Harbour</title><link rel="stylesheet" href="site.css"></head>)"
                     R"(<body><h1>Live Harbour</h1><img src="gone.png"></body></html>)");
    server.route("/site.css", {200, "h1 { color: teal; }", "text/css"});
    write("index.html", test::page("Home"));
    test::loadSite(*store, site());
    type(u"<p>typed, not yet saved</p>");
    // An unsaved edit is pending, so the fetch must save it before anything else.
    ASSERT_TRUE(store->hasPendingAutosave());

    int loadingChanges = 0;
    store->signal_liveFetchIsLoading_changed().connect([&] { ++loadingChanges; });
    bool completed = false;
    const auto address = u16(server.url("/"));
    // Surrounding spaces and the newline are trimmed from the typed address.
    store->fetchLiveSite(u"  " + address + u"\n", [&] { completed = true; });
    // The page was saved first, and the fetch runs while the window goes on.
    EXPECT_EQ(read("index.html"), "<p>typed, not yet saved</p>");
    EXPECT_FALSE(store->hasPendingAutosave());
    EXPECT_TRUE(store->liveFetchIsLoading());
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    // Return in the field and the button both ask: a second fetch does not start.
    bool secondCompleted = false;
    // Issued while the first fetch runs: it is ignored, its callback never runs and the page is
    // requested only once.
    store->fetchLiveSite(address, [&] { secondCompleted = true; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return completed; }, 60s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !store->isLoadingSite(); }, 60s));  // the snapshot's read
    EXPECT_FALSE(secondCompleted);
    EXPECT_EQ(server.hits("/"), 1);

    EXPECT_FALSE(store->liveFetchIsLoading());
    // The loading flag is raised once and lowered once.
    EXPECT_EQ(loadingChanges, 2);
    EXPECT_EQ(store->errorMessage(), std::nullopt) << u8(error());
    ASSERT_TRUE(store->rootURL());
    const fs::path snapshot = *store->rootURL();
    EXPECT_EQ(snapshot.parent_path(), WorkspaceStore::liveFetchParentFolder());
    // This test sets no parent folder, so the default under the user data directory is used.
    EXPECT_EQ(WorkspaceStore::liveFetchParentFolder(),
              fs::path(g_get_user_data_dir()) / "tarnwick" / "Playgrounds" / "fetched-live");
    EXPECT_EQ(snapshot.filename().string().rfind("127-0-0-1-", 0), 0u);
    // One asset (site.css) and one skipped resource (gone.png) give the singular wording.
    EXPECT_EQ(store->liveFetchSummary(), u"Fetched " + address + u" into " + u16(snapshot.filename().string()) +
                                             u" with 1 asset and 1 skipped resource.");
    EXPECT_EQ(store->selectedPageID(), u"index.html");
    EXPECT_NE(store->editorText().find(u"Live Harbour"), std::u16string::npos);
    EXPECT_EQ(test::readFile(snapshot / "site.css"), "h1 { color: teal; }");
}

TEST_F(WorkspaceLiveFetchTest, AnUnusableTextOrAFailedFetchLeavesTheOpenSiteAndSaysWhy) {
    test::LiveFetchTestServer server;
    write("index.html", test::page("Home"));
    test::loadSite(*store, site());
    store->setLiveFetchParentFolder(snapshots());
    struct Case {
        std::u16string text;
        std::u16string message;
        bool fetches; // the loading flag is raised and lowered
    };
    // Empty, blank and unparsable text is refused before any fetch starts, so the loading flag
    // never changes. Scheme and host problems come from the fetcher's own checks, after the flag
    // is raised.
    const std::vector<Case> cases{
        {u"", u"Enter a live website URL.", false},
        {u" \n\t ", u"Enter a live website URL.", false},
        {u"exa mple.com", u"Enter a valid live website URL.", false},
        {u"ftp://127.0.0.1/file", u"Enter an http or https URL.", true},
        // The only "://" comes after a "/": no prefix, so no scheme.
        {u"/go?to=http://127.0.0.1/", u"Enter an http or https URL.", true},
        {u"http:///index.html", u"The live site URL does not include a host.", true},
        {u16(server.url("/missing")), u"The live site returned HTTP 404.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(u8(c.text));
        int loadingChanges = 0;
        // Disconnected after each case, since the handler refers to this iteration's counter.
        auto connection = store->signal_liveFetchIsLoading_changed().connect([&] { ++loadingChanges; });
        fetch(c.text);
        connection.disconnect();
        EXPECT_EQ(store->errorMessage(), c.message);
        EXPECT_EQ(loadingChanges, c.fetches ? 2 : 0);
        EXPECT_FALSE(store->liveFetchIsLoading());
        EXPECT_EQ(store->liveFetchSummary(), std::nullopt);
        EXPECT_EQ(store->rootURL(), site());
        EXPECT_TRUE(noSnapshotLeft());
    }
}

// The simplest plain HTTP server on 127.0.0.1, as a local development server is: whatever
// arrives on a connection (a request, or the first message of a secure handshake), it answers
// with one page at once and closes.
class PlainAnswerServer {
public:
    // Listens on loopback port 0 and reads back the port the system assigned.
    PlainAnswerServer() {
        service_ = g_socket_service_new();
        GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
        GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
        GSocketAddress* bound = nullptr;
        if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), any, G_SOCKET_TYPE_STREAM,
                                           G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr))
            ADD_FAILURE() << "no port to listen on";
        if (bound) port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
        if (bound) g_object_unref(bound);
        g_object_unref(any);
        g_object_unref(loopback);
        g_signal_connect(service_, "incoming", G_CALLBACK(&PlainAnswerServer::incoming), nullptr);
        g_socket_service_start(service_);
    }
    ~PlainAnswerServer() {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
    }
    int port() const { return port_; }

private:
    // Blocks on one read of whatever arrives, then always answers with the same plain HTTP page.
    // An https client therefore gets plain text where it expects a handshake reply, and fails.
    static gboolean incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
        // The client runs on the fetch's own thread, and its first bytes come at once.
        char request[4096];
        g_input_stream_read(g_io_stream_get_input_stream(G_IO_STREAM(connection)), request, sizeof request, nullptr,
                            nullptr);
        static constexpr std::string_view answer =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 12\r\n\r\n<p>plain</p>";
        g_output_stream_write_all(g_io_stream_get_output_stream(G_IO_STREAM(connection)), answer.data(),
                                  answer.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        // TRUE tells the service that the connection was handled here.
        return TRUE;
    }

    GSocketService* service_ = nullptr;
    int port_ = 0;
};

TEST_F(WorkspaceLiveFetchTest, AnAddressTypedWithoutSchemeThatFailsOverHttpsSuggestsHttp) {
    PlainAnswerServer server;
    store->setLiveFetchParentFolder(snapshots());
    const auto typed = u16("127.0.0.1:" + std::to_string(server.port()));
    fetch(u" " + typed + u" ");
    const auto message = error();
    // The network's own text in the middle is not fixed, so only the start and the end of the
    // message are checked.
    EXPECT_EQ(message.rfind(u"No scheme was typed, so https://" + typed + u" was tried and failed: ", 0), 0u)
        << u8(message);
    EXPECT_TRUE(message.ends_with(u". For a site without https, enter http://" + typed + u".")) << u8(message);
    EXPECT_EQ(store->rootURL(), std::nullopt);
    EXPECT_TRUE(noSnapshotLeft());

    // What it suggests works.
    fetch(u"http://" + typed);
    EXPECT_EQ(store->errorMessage(), std::nullopt) << u8(error());
    ASSERT_TRUE(store->rootURL());
    EXPECT_EQ(store->rootURL()->parent_path(), snapshots());
}

// The suggestion is added only when the failure marks the page unreachable and the text was typed
// without a scheme. Any other failure, such as an HTTP status or a time limit, keeps its own
// message.
TEST(WorkspaceLiveFetchMessage, SuggestsHttpOnlyForAnUnreachablePageTypedWithoutScheme) {
    const LiveSiteFetchFailure unreachable{u"Error performing TLS handshake: An unexpected TLS packet was received.", true};
    const LiveSiteFetchFailure refused{u"Could not connect to example.com: Connection refused", true};
    const LiveSiteFetchFailure notFound{LiveSiteFetchError::badStatus(404)};
    const LiveSiteFetchFailure slow{LiveSiteFetchError::pageTimedOut(120'000ms)};
    struct Case {
        LiveSiteFetchFailure failure;
        std::optional<std::u16string> typedWithoutScheme;
        std::u16string message;
    };
    const std::vector<Case> cases{
        {unreachable, u"127.0.0.1:8765",
         u"No scheme was typed, so https://127.0.0.1:8765 was tried and failed: Error performing TLS handshake: An "
         u"unexpected TLS packet was received. For a site without https, enter http://127.0.0.1:8765."},
        {refused, u"example.com",
         u"No scheme was typed, so https://example.com was tried and failed: Could not connect to example.com: "
         u"Connection refused. For a site without https, enter http://example.com."},
        // Typed with its scheme, or answered at all: the message as it stands.
        {unreachable, std::nullopt, unreachable.description()},
        {notFound, u"example.com/missing", u"The live site returned HTTP 404."},
        {slow, u"example.com", u"The live site did not send the page within 120 seconds."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkspaceStore::liveFetchFailureMessage(c.failure, c.typedWithoutScheme), c.message);
}

// Cancelling returns control at once and keeps the open site, while the fetch itself ends its
// request and removes its folder in the background.
TEST_F(WorkspaceLiveFetchTest, CancelEndsARunningFetchAtOnceAndKeepsTheOpenSite) {
    test::LiveFetchTestServer server;
    // A page that drips a byte per 100 ms: only a cancel ends it soon.
    test::LiveFetchTestServer::Route dripping{200, std::string(600, 'd'), "text/html"};
    dripping.dripInterval = 100ms;
    server.route("/dripping", dripping);
    server.page("/", "<p>after</p>");
    write("index.html", test::page("Home"));
    test::loadSite(*store, site());
    store->setLiveFetchParentFolder(snapshots());

    int completions = 0;
    store->fetchLiveSite(u16(server.url("/dripping")), [&] { ++completions; });
    ASSERT_TRUE(store->liveFetchIsLoading());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return server.drippingNow() == 1 && !noSnapshotLeft(); }));
    // The completion runs once, synchronously, and the loading flag drops at once.
    store->cancelLiveFetch();
    // At once: nothing runs any more for the window, and nothing changed.
    EXPECT_FALSE(store->liveFetchIsLoading());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(store->errorMessage(), std::nullopt);
    EXPECT_EQ(store->liveFetchSummary(), std::nullopt);
    EXPECT_EQ(store->rootURL(), site());
    // The fetch ends its request and removes its folder.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return server.drippingNow() == 0 && noSnapshotLeft(); }));
    // With nothing running, a second cancel does not run the completion again.
    store->cancelLiveFetch();
    EXPECT_EQ(completions, 1);

    // The next fetch runs as usual, and the cancelled one's late end changes nothing.
    fetch(u16(server.url("/")));
    EXPECT_EQ(store->errorMessage(), std::nullopt) << u8(error());
    ASSERT_TRUE(store->rootURL());
    EXPECT_EQ(store->rootURL()->parent_path(), snapshots());
    EXPECT_EQ(completions, 1);
}

// Destroying the store stops its fetch without calling the completion. waitForStoppedFetches then
// waits until the fetch has removed its folder.
TEST_F(WorkspaceLiveFetchTest, AStoreThatGoesStopsItsFetchWhichRemovesItsFolder) {
    test::LiveFetchTestServer server;
    test::LiveFetchTestServer::Route dripping{200, std::string(600, 'd'), "text/html"};
    dripping.dripInterval = 100ms;
    server.route("/", dripping);
    store->setLiveFetchParentFolder(snapshots());
    bool completed = false;
    store->fetchLiveSite(u16(server.url("/")), [&] { completed = true; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return server.drippingNow() == 1 && !noSnapshotLeft(); }));
    // The window closes: what the application waits for before it ends.
    store.reset();
    EXPECT_TRUE(LiveSiteFetcher::waitForStoppedFetches(30s));
    EXPECT_TRUE(noSnapshotLeft());
    EXPECT_TRUE(test::runMainLoopUntil([&] { return server.drippingNow() == 0; }));
    EXPECT_FALSE(completed);
}

TEST_F(WorkspaceLiveFetchTest, APageThatNeverEndsFailsAtTheTimeLimitAndLeavesNothing) {
    test::LiveFetchTestServer server;
    test::LiveFetchTestServer::Route dripping{200, std::string(600, 'd'), "text/html"};
    dripping.dripInterval = 100ms;
    server.route("/", dripping);
    write("index.html", test::page("Home"));
    test::loadSite(*store, site());
    store->setLiveFetchParentFolder(snapshots());
    // Sets the page and asset time limits to 500 ms, reported as 0.5 seconds.
    store->setLiveFetchTimeLimits(500ms, 500ms);
    fetch(u16(server.url("/")));
    EXPECT_EQ(store->errorMessage(), u"The live site did not send the page within 0.5 seconds.");
    EXPECT_FALSE(store->liveFetchIsLoading());
    EXPECT_EQ(store->rootURL(), site());
    EXPECT_TRUE(noSnapshotLeft());
}

// liveFetchSummary uses the snapshot folder's name and the source URL. The entries' contents play
// no part; only their counts choose singular or plural.
TEST(WorkspaceLiveFetchSummary, CountsInSingularAndPlural) {
    const auto summary = [](size_t downloaded, size_t skipped) {
        LiveSiteFetchResult result{"/data/fetched-live/example-com-20260305-070809", {}};
        result.manifest.sourceURL = u"https://example.com/";
        result.manifest.downloadedAssets.resize(downloaded, {u"a", std::nullopt, std::nullopt, std::nullopt});
        result.manifest.skippedResources.resize(skipped, {u"b", std::nullopt, std::nullopt, std::nullopt});
        return WorkspaceStore::liveFetchSummary(result);
    };
    const std::u16string start = u"Fetched https://example.com/ into example-com-20260305-070809 with ";
    EXPECT_EQ(summary(0, 0), start + u"0 assets and 0 skipped resources.");
    EXPECT_EQ(summary(1, 1), start + u"1 asset and 1 skipped resource.");
    EXPECT_EQ(summary(3, 1), start + u"3 assets and 1 skipped resource.");
}

} // namespace
