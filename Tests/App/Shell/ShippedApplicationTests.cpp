// The program as it is shipped, run as a user runs it: it loads its web engine itself once its
// window is up, so only this test shows the engine's calls reach it.
#include "Tests/Support/TestSupport.h"

#include <glibmm/spawn.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The web engine's sandbox passes the session's buses to the page's process by their file names.
// Without a runtime folder the accessibility bus lives in the cache folder, and a home whose name
// needs escaping in a bus address ("+") once ended the whole program as the first page opened.
// Run with the sandbox on, as a user other than root (whom the sandbox does not serve), with a
// session bus and a display of its own.
TEST(ShippedApplication, StartsWithItsSandboxInAHomeWhoseNameNeedsEscaping) {
    namespace fs = std::filesystem;
    for (const char* tool : {"/usr/bin/bwrap", "/usr/bin/xdg-dbus-proxy", "/usr/bin/dbus-run-session",
                             "/usr/bin/xvfb-run", "/usr/bin/setpriv"}) {
        if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    const bool root = geteuid() == 0;
    // As root the program runs as "nobody"; it must be able to reach the program.
    const std::vector<std::string> asUser =
        root ? std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"}
             : std::vector<std::string>{};
    if (root) {
        std::vector<std::string> probe = asUser;
        probe.insert(probe.end(), {"/usr/bin/test", "-x", TARNWICK_APPLICATION});
        int probeStatus = 0;
        Glib::spawn_sync("/", probe, Glib::SpawnFlags::DEFAULT, {}, nullptr, nullptr, &probeStatus);
        if (probeStatus != 0) GTEST_SKIP() << "another user cannot run " << TARNWICK_APPLICATION;
    }

    RequestCounter seen("/seen.png");
    ASSERT_NE(seen.port(), 0);
    TemporaryFolder folder;
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    const auto home = folder.path() / "a+b";
    fs::create_directories(home / ".cache");
    const auto site = folder.write("site/index.html", "<!doctype html><title>Plus</title><img src=\"http://127.0.0.1:" +
                                                          std::to_string(seen.port()) + "/seen.png\">\n")
                          .parent_path();
    for (const auto& path : {home, home / ".cache", site, site / "index.html"}) {
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
        }
    }

    std::vector<std::string> argv = asUser;
    argv.insert(argv.end(), {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + home.string(),
                             "XDG_CACHE_HOME=" + (home / ".cache").string(), "/usr/bin/xvfb-run", "-a",
                             "/usr/bin/dbus-run-session", "--", TARNWICK_APPLICATION, site.string()});
    Glib::Pid pid = 0;
    // A group of its own, so the display, the buses and the program all end together.
    Glib::spawn_async("/", argv, Glib::SpawnFlags::DO_NOT_REAP_CHILD, [] { setpgid(0, 0); }, &pid);
    int status = 0;
    bool ended = false;
    auto hasEnded = [&] {
        if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
        return ended;
    };
    const bool shown = runMainLoopUntil([&] { return seen.hits() > 0 || hasEnded(); }, 90s);
    EXPECT_TRUE(shown && !ended) << "the program ended before its preview showed the page, status " << status;

    ::kill(-pid, SIGTERM);
    EXPECT_TRUE(runMainLoopUntil(hasEnded, 60s));
    ::kill(-pid, SIGKILL);
    Glib::spawn_close_pid(pid);
}

} // namespace
} // namespace tarnwick::test
