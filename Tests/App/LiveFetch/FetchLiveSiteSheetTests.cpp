#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Views/LiveFetch/FetchLiveSiteSheet.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/LiveFetch/LiveFetchTestServer.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/WebViewScript.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/Gtk/WindowScreenshot.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <iostream>

using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using test::application;

// From GDK's X11 backend; its header brings Xlib macros that clash with GoogleTest.
extern "C" {
unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);
GType gdk_x11_surface_get_type(void);
}

// A 1 by 1 pixel PNG.
std::string tinyPNG() {
    gsize length = 0;
    guchar* bytes = g_base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==", &length);
    std::string png(reinterpret_cast<char*>(bytes), length);
    g_free(bytes);
    return png;
}

// Runs a command to its end while the main loop keeps the windows answering.
bool run(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, &error);
    if (!process) {
        ADD_FAILURE() << (error ? error->message : "spawn failed");
        if (error) g_error_free(error);
        return false;
    }
    struct Wait {
        bool done = false;
        bool succeeded = false;
    } wait;
    g_subprocess_wait_check_async(
        process, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Wait*>(data);
            out->succeeded = g_subprocess_wait_check_finish(G_SUBPROCESS(source), result, nullptr);
            out->done = true;
        },
        &wait);
    test::runMainLoopUntil([&] { return wait.done; }, 30s);
    if (!wait.done) g_subprocess_force_exit(process);
    test::runMainLoopUntil([&] { return wait.done; }, 5s);
    g_object_unref(process);
    return wait.succeeded;
}

// Real X input: the sheet gets the keyboard focus, then xdotool sends the keys through XTEST.
void sendKeys(Gtk::Window& window, const std::vector<std::string>& xdotoolArguments) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
    ASSERT_TRUE(surface && G_TYPE_CHECK_INSTANCE_TYPE(surface, gdk_x11_surface_get_type()));
    const auto xid = std::to_string(gdk_x11_surface_get_xid(surface));
    ASSERT_TRUE(run({"timeout", "10", "xdotool", "windowfocus", "--sync", xid}));
    test::runMainLoopUntil([&] { return window.is_active(); }, 5s);
    std::vector<std::string> command{"timeout", "20", "xdotool"};
    command.insert(command.end(), xdotoolArguments.begin(), xdotoolArguments.end());
    ASSERT_TRUE(run(command));
}

// Types `text` into the focused `field` through X, as a user would. Under heavy load X has
// dropped keys part way (the typing once stopped at "http:/"), so what arrived is checked and
// the rest typed again; a field that took something else is cleared and typed afresh.
void typeInto(Gtk::Window& window, Gtk::Editable& field, const std::string& text) {
    for (int attempt = 0; attempt < 5 && field.get_text().raw() != text; ++attempt) {
        if (!text.starts_with(field.get_text().raw())) {
            sendKeys(window, {"key", "ctrl+a", "BackSpace"});
            test::runMainLoopUntil([&] { return field.get_text().empty(); }, 5s);
        }
        const std::string typed = field.get_text();
        if (!text.starts_with(typed)) continue;
        sendKeys(window, {"type", "--delay", "15", text.substr(typed.size())});
        // Keys still on their way arrive meanwhile.
        test::runMainLoopUntil([&] { return field.get_text().raw() == text; }, 5s);
    }
}

using test::evaluate;

using test::saveScreenshot;

constexpr const char* privateDisplayVariable = "TARNWICK_TEST_PRIVATE_DISPLAY";

// An X server of this test's own. Real key input goes to the window that has the focus, and on
// the display the other tests share, their windows take it (and would get the keys).
class PrivateDisplay {
public:
    PrivateDisplay() {
        GError* error = nullptr;
        server_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "Xvfb", "-displayfd", "1", "-screen", "0",
                                   "1600x1000x24", "-nolisten", "tcp", nullptr);
        if (!server_) {
            ADD_FAILURE() << (error ? error->message : "Xvfb did not start");
            if (error) g_error_free(error);
            return;
        }
        // Xvfb writes its display number once it accepts clients.
        GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(server_));
        char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
        if (line) name_ = std::string(":") + line;
        g_free(line);
        g_object_unref(lines);
    }
    ~PrivateDisplay() {
        if (!server_) return;
        g_subprocess_force_exit(server_);
        g_subprocess_wait(server_, nullptr, nullptr);
        g_object_unref(server_);
    }
    const std::string& name() const { return name_; }

private:
    GSubprocess* server_ = nullptr;
    std::string name_;
};

// Runs the current test again in a child process on a private display; true in that child,
// where the caller goes on with the test itself.
bool runsOnPrivateDisplay() {
    if (g_getenv(privateDisplayVariable)) return true;
    PrivateDisplay display;
    if (display.name().empty()) {
        ADD_FAILURE() << "no private X display";
        return false;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE));
    g_subprocess_launcher_setenv(launcher, "DISPLAY", display.name().c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, privateDisplayVariable, "1", TRUE);
    // A GTK warning (a field disabled while it has the focus never gets its focus-out) ends the
    // test, as a critical does.
    g_subprocess_launcher_setenv(launcher, "G_DEBUG", "fatal-warnings", TRUE);
    g_subprocess_launcher_unsetenv(launcher, "XAUTHORITY");
    GError* error = nullptr;
    GSubprocess* child = g_subprocess_launcher_spawn(launcher, &error, "/proc/self/exe", filter.c_str(), nullptr);
    g_object_unref(launcher);
    if (!child) {
        ADD_FAILURE() << (error ? error->message : "the test did not start again");
        if (error) g_error_free(error);
        return false;
    }
    struct Outcome {
        bool done = false;
        std::string output;
    } outcome;
    g_subprocess_communicate_utf8_async(
        child, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            char* output = nullptr;
            g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &output, nullptr, nullptr);
            out->output = output ? output : "";
            g_free(output);
            out->done = true;
        },
        &outcome);
    if (!test::runMainLoopUntil([&] { return outcome.done; }, 90s)) g_subprocess_force_exit(child);
    test::runMainLoopUntil([&] { return outcome.done; }, 10s);
    g_subprocess_wait(child, nullptr, nullptr);
    const bool passed = g_subprocess_get_if_exited(child) && g_subprocess_get_exit_status(child) == 0;
    g_object_unref(child);
    EXPECT_TRUE(passed) << outcome.output;
    return false;
}

TEST(FetchLiveSiteSheet, FetchesATypedAddressAndOpensTheSnapshotWithItsAssetsInThePreview) {
    if (!runsOnPrivateDisplay()) return;
    test::LiveFetchTestServer server;
    const std::string page = R"(<!doctype html><html><head><title>Live Harbour</title>
<link rel="stylesheet" href="css/site.css"><script src="js/app.js" defer></script></head>
<body><h1 id="title">Live Harbour</h1><img id="logo" src="img/logo.png" alt="logo"></body></html>)";
    // Held until the test has seen the sheet while it fetches.
    test::LiveFetchTestServer::Route held{200, page, "text/html"};
    held.heldUntilReleased = true;
    server.route("/", held);
    server.route("/css/site.css", {200, "h1 { color: rgb(0, 128, 128); }", "text/css"});
    server.route("/js/app.js", {200, "document.getElementById('title').dataset.ran = 'yes';", "text/javascript"});
    server.route("/img/logo.png", {200, tinyPNG(), "image/png"});

    ContentView& window = application().openWindow();
    WorkspaceStore& store = window.store();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    auto& toolbarButton = window.toolbarButton("Fetch Live Site");
    EXPECT_TRUE(toolbarButton.get_visible());
    EXPECT_TRUE(toolbarButton.get_sensitive());

    // Presenting clears an old message; the field starts empty and focused, Fetch disabled.
    store.setErrorMessage(u"An older message.");
    g_signal_emit_by_name(toolbarButton.gobj(), "clicked");
    FetchLiveSiteSheet* sheet = window.fetchLiveSiteSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return sheet->get_mapped(); }));
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    EXPECT_FALSE(sheet->showsError());
    EXPECT_EQ(sheet->urlField().get_text(), "");
    ASSERT_NE(sheet->get_focus(), nullptr);
    EXPECT_TRUE(sheet->get_focus()->is_ancestor(sheet->urlField()));
    EXPECT_FALSE(sheet->fetchButton().get_sensitive());
    EXPECT_FALSE(sheet->showsProgress());

    // Return in the empty field asks the store, which answers in the sheet's error row.
    sendKeys(*sheet, {"key", "Return"});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return sheet->showsError(); }));
    EXPECT_EQ(sheet->errorText(), "Enter a live website URL.");
    EXPECT_TRUE(sheet->get_visible());
    test::waitForPaint(*sheet);
    saveScreenshot(*sheet, fs::current_path() / "tarnwick-fetch-sheet-error.png"); // to look at, not to judge

    // Typing the address enables Fetch; Return starts the fetch.
    const std::string address = server.url("/");
    typeInto(*sheet, sheet->urlField(), address);
    ASSERT_EQ(sheet->urlField().get_text().raw(), address);
    EXPECT_TRUE(sheet->fetchButton().get_sensitive());
    sendKeys(*sheet, {"key", "Return"});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.liveFetchIsLoading(); }));

    // While it fetches: progress shown, the field, Fetch and the toolbar button disabled, Cancel
    // enabled, no closing otherwise. The focus left the field before it was disabled.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return sheet->showsProgress(); }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return server.hits("/") > 0; }));
    EXPECT_FALSE(sheet->showsError());
    EXPECT_FALSE(sheet->urlField().get_sensitive());
    EXPECT_FALSE(sheet->fetchButton().get_sensitive());
    EXPECT_TRUE(sheet->cancelButton().get_sensitive());
    EXPECT_TRUE(!sheet->get_focus() || !sheet->get_focus()->is_ancestor(sheet->urlField()));
    EXPECT_FALSE(toolbarButton.get_sensitive());
    test::waitForPaint(*sheet);
    saveScreenshot(*sheet, fs::current_path() / "tarnwick-fetch-sheet-fetching.png");
    sheet->close();
    EXPECT_TRUE(sheet->get_visible());
    server.releaseHeld();

    // Done: the sheet closes and the window shows the snapshot as its site.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.fetchLiveSiteSheet() == nullptr; }, 60s))
        << (store.errorMessage() ? u8(*store.errorMessage()) : "");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !store.isLoadingSite(); }, 60s));  // the snapshot's read
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    EXPECT_TRUE(toolbarButton.get_sensitive());
    ASSERT_TRUE(store.rootURL());
    EXPECT_EQ(store.rootURL()->parent_path(), WorkspaceStore::liveFetchParentFolder());
    EXPECT_EQ(store.selectedPageID(), u"index.html");
    ASSERT_NE(store.liveFetchSummary(), std::nullopt);
    EXPECT_NE(store.liveFetchSummary()->find(u"with 3 assets and 0 skipped resources."), std::u16string::npos);

    // The preview shows the fetched page with its stylesheet, script and image, all served
    // from the snapshot folder.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().previewPane() != nullptr; }));
    WebKitWebView* view = window.detail().previewPane()->webPreview().webView();
    const std::string probe = R"(
        const title = document.getElementById('title'), logo = document.getElementById('logo');
        (title && logo && logo.complete) ?
            [getComputedStyle(title).color, title.dataset.ran, logo.naturalWidth, location.protocol].join('|') : '')";
    std::string seen;
    const bool shown = test::runMainLoopUntil(
        [&] {
            if (webkit_web_view_is_loading(view)) return false;
            seen = evaluate(view, probe);
            return seen == "rgb(0, 128, 128)|yes|1|tarnwick-site:";
        },
        30s);
    EXPECT_TRUE(shown) << seen;

    // Cancel closes a fresh sheet without touching the store.
    store.setErrorMessage(u"Kept.");
    window.presentFetchLiveSiteSheet();
    ASSERT_NE(window.fetchLiveSiteSheet(), nullptr);
    store.setErrorMessage(u"Kept.");
    g_signal_emit_by_name(window.fetchLiveSiteSheet()->cancelButton().gobj(), "clicked");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.fetchLiveSiteSheet() == nullptr; }));
    EXPECT_EQ(store.errorMessage(), u"Kept.");
    window.close();
}

TEST(FetchLiveSiteSheet, CancelEndsARunningFetchAtOnceAndLeavesNoSnapshot) {
    if (!runsOnPrivateDisplay()) return;
    test::LiveFetchTestServer server;
    // A page that drips a byte per 100 ms (a minute at most): only Cancel ends it soon.
    test::LiveFetchTestServer::Route dripping{200, std::string(600, 'd'), "text/html"};
    dripping.dripInterval = 100ms;
    server.route("/", dripping);
    test::TemporaryFolder snapshots;

    ContentView& window = application().openWindow();
    WorkspaceStore& store = window.store();
    store.setLiveFetchParentFolder(snapshots.path());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    window.presentFetchLiveSiteSheet();
    FetchLiveSiteSheet* sheet = window.fetchLiveSiteSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return sheet->get_mapped(); }));
    typeInto(*sheet, sheet->urlField(), server.url("/"));
    ASSERT_EQ(sheet->urlField().get_text().raw(), server.url("/"));
    sendKeys(*sheet, {"key", "Return"});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return server.drippingNow() == 1 && !fs::is_empty(snapshots.path()); }));
    ASSERT_TRUE(store.liveFetchIsLoading());
    EXPECT_TRUE(sheet->cancelButton().get_sensitive());
    saveScreenshot(*sheet, fs::current_path() / "tarnwick-fetch-sheet-cancellable.png"); // to look at, not to judge

    g_signal_emit_by_name(sheet->cancelButton().gobj(), "clicked");
    // At once: the window no longer fetches, the toolbar button works, nothing else changed.
    EXPECT_FALSE(store.liveFetchIsLoading());
    EXPECT_TRUE(window.toolbarButton("Fetch Live Site").get_sensitive());
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    EXPECT_EQ(store.rootURL(), std::nullopt);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return window.fetchLiveSiteSheet() == nullptr; }));
    // The request ends and the snapshot folder goes.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return server.drippingNow() == 0 && fs::is_empty(snapshots.path()); }));
    EXPECT_EQ(store.errorMessage(), std::nullopt);
    window.close();
}

} // namespace
