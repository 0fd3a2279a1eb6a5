// The program as it is shipped, run as a user runs it: it loads its web engine itself once its
// window is up, so only this test shows the engine's calls reach it.
#include "Tests/Support/TestSupport.h"

#include <glibmm/spawn.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <csignal>
#include <sys/wait.h>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

// Counts the requests for one path on 127.0.0.1.
class RequestCounter {
public:
    explicit RequestCounter(const char* path) {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(
            server_, path,
            +[](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
                ++static_cast<RequestCounter*>(self)->hits_;
                soup_server_message_set_status(message, 204, nullptr);
            },
            this, nullptr);
        GError* error = nullptr;
        if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
            return;
        }
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~RequestCounter() { g_object_unref(server_); }

    int port() const { return port_; }
    int hits() const { return hits_; }

private:
    SoupServer* server_ = nullptr;
    int port_ = 0;
    int hits_ = 0;
};

TEST(ShippedApplication, OpensAFolderShowsItsPageInThePreviewAndEndsOnTerm) {
    RequestCounter seen("/seen.png");
    ASSERT_NE(seen.port(), 0);
    TemporaryFolder site;
    site.write("index.html", "<!doctype html><html><head><title>Shipped</title></head><body><h1>Shipped</h1>"
                             "<img src=\"http://127.0.0.1:" + std::to_string(seen.port()) +
                                 "/seen.png\"></body></html>\n");

    Glib::Pid pid = 0;
    Glib::spawn_async("", {TARNWICK_APPLICATION, site.path().string()}, Glib::SpawnFlags::DO_NOT_REAP_CHILD, {}, &pid);
    int status = 0;
    bool ended = false;
    auto hasEnded = [&] {
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended;
    };
    // The page's image is asked for once the preview's engine is loaded and showing the page.
    const bool shown = runMainLoopUntil([&] { return seen.hits() > 0 || hasEnded(); }, 60s);
    EXPECT_TRUE(shown && !ended) << "the program ended before its preview showed the page";

    if (!ended) ::kill(pid, SIGTERM);
    ASSERT_TRUE(runMainLoopUntil(hasEnded, 60s)) << "the program did not end on SIGTERM";
    Glib::spawn_close_pid(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace tarnwick::test
