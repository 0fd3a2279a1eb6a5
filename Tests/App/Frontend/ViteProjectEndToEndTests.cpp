// A real Vite React project, made from the create-vite package's React template at test time,
// installed with npm and served by its own dev server inside the application's window.
#include "TarnwickApp/Support/BackgroundTask.h"
#include "TarnwickApp/Views/Frontend/FrontendPreviewControlsView.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"

#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/App/Workspace/DevServerPortLock.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/WebViewScript.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <csignal>
#include <dirent.h>
#include <iostream>
#include <optional>
#include <unistd.h>

using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The template's version is pinned: its package.json asks for Vite 6, which runs on Node 20.
constexpr const char* createViteVersion = "create-vite@6.5.0";

using Clock = std::chrono::steady_clock;
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a command in `folder` with a hard time limit; true when it exited with 0.
bool runBounded(const fs::path& folder, const std::vector<std::string>& command, int seconds, std::string& output) {
    std::vector<std::string> argv{"timeout", "-k", "5", std::to_string(seconds)};
    argv.insert(argv.end(), command.begin(), command.end());
    int status = 0;
    std::string out, err;
    try {
        Glib::spawn_sync(folder.string(), argv, Glib::SpawnFlags::SEARCH_PATH, {}, &out, &err, &status);
    } catch (const Glib::Error& error) {
        output = error.what();
        return false;
    }
    output = out + err;
    return g_spawn_check_wait_status(status, nullptr);
}

// npm quietly: no audit, no funding notes, no update check.
void quietNpm() {
    setenv("npm_config_audit", "false", 1);
    setenv("npm_config_fund", "false", 1);
    setenv("npm_config_update_notifier", "false", 1);
    setenv("CI", "1", 1);
}

// Makes "app" from the React template in `folder`; with `install`, also runs npm install.
fs::path createViteProject(const test::TemporaryFolder& folder, const FrontendToolAvailability& tools, bool install) {
    quietNpm();
    // A cache of the test's own: two tests running npx at once in one cache trip over each
    // other's half-unpacked package.
    setenv("npm_config_cache", (folder.path() / "npm-cache").c_str(), 1);
    const auto npx = fs::path(*tools.npmPath).parent_path() / "npx";
    std::string output;
    EXPECT_TRUE(runBounded(folder.path(), {npx.string(), "--yes", createViteVersion, "app", "--template", "react"}, 120,
                           output))
        << output;
    const auto app = folder.path() / "app";
    if (install) {
        EXPECT_TRUE(runBounded(app, {*tools.npmPath, "install"}, 150, output)) << output;
    }
    return app;
}

using test::evaluate;

// The text of the page's root element, as React rendered it.
std::string rootText(ContentView& window) {
    auto* pane = window.detail().previewPane();
    if (!pane) return {};
    auto* view = pane->webPreview().webView();
    if (webkit_web_view_is_loading(view)) return {};
    return evaluate(view, "(document.getElementById('root') || {innerText: ''}).innerText");
}

// What the preview shows, for a failure's message: its address, whether it still loads, and the
// start of the page's text.
std::string previewState(ContentView& window) {
    auto* pane = window.detail().previewPane();
    if (!pane) return "no preview pane";
    auto* view = pane->webPreview().webView();
    const char* uri = webkit_web_view_get_uri(view);
    std::string state = std::string("preview at ") + (uri ? uri : "(none)") +
                        (webkit_web_view_is_loading(view) ? ", loading" : ", loaded");
    return state + ", text: " + evaluate(view, "(document.body ? document.body.innerText : '').slice(0, 400)") + "\n";
}

bool portIsFree(int port) { return test::HeldPort(port).isHeld(); }

FrontendPreviewControlsView* findControls(Gtk::Widget& widget) {
    if (auto* controls = dynamic_cast<FrontendPreviewControlsView*>(&widget)) return controls;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findControls(*child)) return found;
    return nullptr;
}

void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// Whatever happens in the test, no server, npm or node of it outlives it.
struct NoServerLeft {
    ContentView* window = nullptr;
    ~NoServerLeft() {
        if (window) {
            window->store().stopFrontendPreview();
            test::closeWindow(*window);
        }
        FrontendProcessGroup::finishAllBlocking();
        // An install cut short by a failed wait: npm is this process's child.
        DIR* proc = opendir("/proc");
        while (dirent* entry = proc ? readdir(proc) : nullptr) {
            const std::string pid = entry->d_name;
            if (pid.empty() || pid[0] < '1' || pid[0] > '9') continue;
            auto stat = test::readFile("/proc/" + pid + "/stat");
            auto end = stat.rfind(')');
            auto open = stat.find('(');
            if (end == std::string::npos || open == std::string::npos) continue;
            const std::string name = stat.substr(open + 1, end - open - 1);
            long parent = 0;
            char state = 0;
            if (std::sscanf(stat.c_str() + end + 1, " %c %ld", &state, &parent) != 2 || parent != getpid()) continue;
            if (name.starts_with("node") || name.starts_with("npm")) kill(std::stoi(pid), SIGKILL);
        }
        if (proc) closedir(proc);
    }
};

} // namespace

TEST(ViteProject, InstallsStartsRendersFollowsAnEditAndStops) {
    const auto tools = FrontendToolAvailability::current();
    if (!tools.nodePath || !tools.npmPath) GTEST_SKIP() << "node and npm are not installed";
    test::TemporaryFolder temporary;
    const auto app = createViteProject(temporary, tools, false);
    ASSERT_TRUE(fs::exists(app / "package.json"));
    NoServerLeft cleanup;

    ContentView& window = test::openSiteWindow(app);
    cleanup.window = &window;
    auto& store = window.store();
    ASSERT_TRUE(store.frontendProject());
    ASSERT_EQ(store.frontendPreviewStore().state(), FrontendPreviewState::needsInstall());
    ASSERT_EQ(store.selectedPageID(), u"src/App.jsx");

    // The user is asked before npm runs, and sees its output in the log.
    auto* controls = findControls(window);
    if (controls) {
        ASSERT_TRUE(test::runMainLoopUntil([&] { return controls->get_mapped(); }));
        click(controls->installButton());
    } else {
        store.requestFrontendDependencyInstall();
    }
    ASSERT_NE(window.installConfirmation(), nullptr);
    ASSERT_TRUE(window.installConfirmation()->get_visible());
    window.installConfirmation()->response(Gtk::ResponseType::ACCEPT);
    EXPECT_EQ(store.frontendPreviewStore().state(), FrontendPreviewState::installing());
    auto installStarted = Clock::now();
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return store.frontendPreviewStore().state() != FrontendPreviewState::installing(); }, 60s));
    const double installMs = millisecondsSince(installStarted);
    ASSERT_EQ(store.frontendPreviewStore().state(), FrontendPreviewState::ready())
        << u8(store.frontendPreviewStore().logText());
    EXPECT_TRUE(store.frontendPreviewStore().logText().starts_with(u"$ npm install\n"));
    EXPECT_NE(store.frontendPreviewStore().logText().find(u"added "), std::u16string::npos);
    EXPECT_TRUE(store.frontendProject()->hasNodeModules);

    // Start: the server comes up on the first free port and the page renders in the preview.
    test::DevServerPortLock portLock;
    const int port = FrontendProjectRunner::firstAvailablePort(5173, 20);
    auto started = Clock::now();
    if (controls) click(controls->startButton()); else store.startFrontendPreview();
    ASSERT_EQ(store.frontendPreviewStore().state(),
              FrontendPreviewState::running(*URL::parse("http://127.0.0.1:" + std::to_string(port) + "/")));
    const pid_t group = store.frontendRunner().devProcessGroupID();
    std::optional<double> serverReadyMs;
    auto watchLog = store.frontendPreviewStore().signal_logText_changed().connect([&] {
        if (!serverReadyMs && store.frontendPreviewStore().logText().find(u"ready in") != std::u16string::npos)
            serverReadyMs = millisecondsSince(started);
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return rootText(window).find("Vite + React") != std::string::npos; }, 120s))
        << previewState(window) << u8(store.frontendPreviewStore().logText());
    const double firstRenderMs = millisecondsSince(started);
    watchLog.disconnect();
    EXPECT_NE(store.frontendPreviewStore().logText().find(u"ready in"), std::u16string::npos);

    // An edit of src/App.jsx in the editor is saved and reaches the page.
    std::u16string text = store.editorText();
    auto heading = text.find(u"Vite + React");
    ASSERT_NE(heading, std::u16string::npos);
    text.replace(heading, 12, u"Edited in Tarnwick");
    store.setEditorText(text);
    store.editorTextDidChange();
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return rootText(window).find("Edited in Tarnwick") != std::string::npos; }, 60s));
    EXPECT_NE(test::readFile(app / "src/App.jsx").find("Edited in Tarnwick"), std::string::npos);
    // The edit's save has come and gone, and whatever it started has handed its result back,
    // before the server is stopped.
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return !store.hasPendingAutosave() && !store.isAutosaveBeingWritten() && BackgroundTask::underWay() == 0;
    }));

    // Stop: the whole group goes and the port is free again.
    auto stopping = Clock::now();
    if (controls) click(controls->stopButton()); else store.stopFrontendPreview();
    EXPECT_EQ(store.frontendPreviewStore().state(), FrontendPreviewState::stopped());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return portIsFree(port); }, 60s));
    const double portFreeMs = millisecondsSince(stopping);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); }, 60s));
    const double groupGoneMs = millisecondsSince(stopping);
    EXPECT_TRUE(test::runMainLoopUntil([] { return FrontendProcessGroup::endingGroupCount() == 0; }));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(group)));  // npm reaped, no zombie left
    std::cout << "npm install " << installMs << " ms; start to the server's \"ready in\" "
              << serverReadyMs.value_or(-1) << " ms, to first rendered page " << firstRenderMs
              << " ms; stop to port released " << portFreeMs << " ms, to every process gone " << groupGoneMs
              << " ms\n";
}

TEST(ViteProject, TakesTheNextPortWhenTheFirstIsBusyAndClosingOrQuittingEndsTheServer) {
    const auto tools = FrontendToolAvailability::current();
    if (!tools.nodePath || !tools.npmPath) GTEST_SKIP() << "node and npm are not installed";
    test::TemporaryFolder temporary;
    const auto app = createViteProject(temporary, tools, true);
    ASSERT_TRUE(fs::exists(app / "node_modules"));
    test::DevServerPortLock portLock;
    NoServerLeft cleanup;

    // Another program holds 5173 (or, when something else has it, the first free port).
    const int taken = FrontendProjectRunner::firstAvailablePort(5173, 20);
    test::HeldPort held(taken);
    ASSERT_TRUE(held.isHeld());
    const int expected = FrontendProjectRunner::firstAvailablePort(taken + 1, 20);

    ContentView& window = test::openSiteWindow(app);
    cleanup.window = &window;
    auto& store = window.store();
    ASSERT_EQ(store.frontendPreviewStore().state(), FrontendPreviewState::ready());
    store.startFrontendPreview();
    ASSERT_EQ(store.frontendPreviewStore().state(),
              FrontendPreviewState::running(*URL::parse("http://127.0.0.1:" + std::to_string(expected) + "/")));
    EXPECT_TRUE(store.frontendPreviewStore().logText().starts_with(
        u"$ npm run dev -- --host 127.0.0.1 --port " + u16(std::to_string(expected)) + u" --strictPort\n"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return rootText(window).find("Vite + React") != std::string::npos; }, 120s))
        << previewState(window) << u8(store.frontendPreviewStore().logText());
    EXPECT_TRUE(portIsFree(taken) == false);

    // Closing the window leaves no server running.
    const pid_t group = store.frontendRunner().devProcessGroupID();
    cleanup.window = nullptr;
    window.close();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); }, 60s));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return portIsFree(expected); }, 60s));

    // Nor does quitting the application.
    ContentView& again = test::openSiteWindow(app);
    cleanup.window = &again;
    again.store().startFrontendPreview();
    ASSERT_TRUE(again.store().frontendPreviewStore().state().runningURL());
    const pid_t second = again.store().frontendRunner().devProcessGroupID();
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return again.store().frontendPreviewStore().logText().find(u"ready in") != std::u16string::npos; }, 60s));
    cleanup.window = nullptr;
    test::application().activate_action("quit");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(second); }, 60s));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return portIsFree(expected); }, 60s));
    EXPECT_TRUE(test::runMainLoopUntil([] { return FrontendProcessGroup::endingGroupCount() == 0; }));
}
