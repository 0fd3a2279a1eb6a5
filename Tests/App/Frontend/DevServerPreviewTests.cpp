// The preview of a dev server that is slow to listen: a small node server stands in for Vite,
// listening only when the test lets it and then saying it is ready, in pieces the test hands
// over one by one.
#include "TarnwickApp/Frontend/FrontendProcessGroup.h"
#include "TarnwickCore/Text/UTF8.h"

#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/WebViewScript.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <iostream>
#include <string>
#include <vector>

using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Listens once the file "listen" exists, then prints its pieces, each once the file "piece-<n>"
// (the test's leave) exists; answers every request with a page of its own.
constexpr std::string_view serverScript = R"js(
const fs = require('fs');
const http = require('http');
const port = Number(process.argv[process.argv.indexOf('--port') + 1]);
const pieces = JSON.parse(fs.readFileSync('pieces.json', 'utf8')).map(p => p.replaceAll('PORT', String(port)));
const waitFor = file => new Promise(done => {
  const timer = setInterval(() => { if (fs.existsSync(file)) { clearInterval(timer); done(); } }, 20);
});
(async () => {
  await waitFor('listen');
  const server = http.createServer((request, response) => {
    response.writeHead(200, {'Content-Type': 'text/html; charset=utf-8'});
    response.end('<!doctype html><title>Served</title><div id="root">Served by the dev server</div>');
  });
  server.listen(port, '127.0.0.1', async () => {
    for (let i = 0; i < pieces.length; ++i) {
      await waitFor('piece-' + i);
      process.stdout.write(pieces[i]);
    }
  });
})();
)js";

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += {'\\', static_cast<char>(c)};
        else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// Writes a project whose dev script runs serve.sh, which execs node server.js with whatever
// arguments npm passes. The empty node_modules lets the preview start in the ready state that the
// test asserts, instead of asking for an install.
struct Project {
    test::TemporaryFolder folder;
    explicit Project(const std::vector<std::string>& pieces) {
        folder.write("package.json", R"({
  "scripts": {"dev": "sh ./serve.sh vite"},
  "dependencies": {"react": "^18.0.0", "react-dom": "^18.0.0"},
  "devDependencies": {"vite": "^6.0.0"}
})");
        folder.write("src/App.jsx", "export default function App() { return <h1>Hi</h1>; }\n");
        folder.write("serve.sh", "exec node server.js \"$@\"\n");
        folder.write("server.js", serverScript);
        std::string list = "[";
        // After the opening bracket the size is 1, so a comma goes before every piece but the
        // first. For example, two pieces give ["a","b"].
        for (const auto& piece : pieces) list += (list.size() > 1 ? "," : "") + jsonString(piece);
        folder.write("pieces.json", list + "]");
        fs::create_directories(folder.path() / "node_modules");
    }
    // An empty file is enough, because the server only checks whether the file exists, polling
    // every 20 ms. Each call releases one step of the server script.
    void allow(const std::string& name) const { folder.write(name, ""); }
};

// Counts the preview's failed loads.
struct FailedLoads {
    // The test sets this to null once it has disconnected the handler itself, so the destructor
    // does not disconnect again.
    WebKitWebView* view;
    int count = 0;
    explicit FailedLoads(WebKitWebView* view) : view(view) {
        // The unary plus turns the captureless lambda into a plain function pointer for
        // G_CALLBACK. Returning FALSE lets the signal's other handlers run as well.
        g_signal_connect(view, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer self) {
            ++static_cast<FailedLoads*>(self)->count;
            return FALSE;
        }), this);

    }
    ~FailedLoads() {
        if (view) g_signal_handlers_disconnect_by_data(view, this);
    }
};

std::string rootText(WebKitWebView* view) {
    // While a load is under way it returns empty rather than running script on a half-loaded page.
    // A page without #root also yields empty, through the fallback object.
    if (webkit_web_view_is_loading(view)) return {};
    return test::evaluate(view, "(document.getElementById('root') || {innerText: ''}).innerText");
}

} // namespace

TEST(DevServerPreview, ShowsTheServersPageOnceItSaysItIsReadyAfterARefusedLoad) {
    const auto tools = FrontendToolAvailability::current();
    if (!tools.nodePath || !tools.npmPath) GTEST_SKIP() << "node and npm are not installed";
    // Vite's words as it prints them, coloured: "Local" and ":" apart, and cut anywhere.
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
    } cases[] = {
        {"in one piece", {"\n  VITE v6.3.5  ready in 1667 ms\n\n  Local:   http://127.0.0.1:PORT/\n"}},
        {"coloured and cut",
         {"\n  \x1b[32m\x1b[1mVITE\x1b[22m v6.3.5\x1b[39m  \x1b[2mrea", "dy in\x1b[22m \x1b[1m1667\x1b[2", "2m ms\n\n",
          "  \x1b[32m\xe2\x9e\x9c\x1b[39m  \x1b[1mLoc", "al\x1b[22m:   \x1b[36mhttp://127.0.0.1:PORT/\x1b[39m\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project project(c.pieces);
        ContentView& window = test::openSiteWindow(project.folder.path());
        auto& store = window.store();
        ASSERT_EQ(store.frontendPreviewStore().state(), FrontendPreviewState::ready());
        WebKitWebView* view = test::waitForPreview(window, false);
        ASSERT_TRUE(view);
        FailedLoads failed(view);
        store.startFrontendPreview();
        // The running URL is set at once, before anything listens on it.
        ASSERT_TRUE(store.frontendPreviewStore().state().runningURL());

        // Nothing listens yet: the preview's loads are refused, the warm-up's included.
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            // The loop waits for a refused load and for no warm-up reload still pending. It also
            // waits for the view to stop loading, so the empty root text is read from a settled
            // view.
            return failed.count > 0 && store.frontendPreviewStore().pendingWarmupReloads() == 0 &&
                   !webkit_web_view_is_loading(view);
        }, 60s));
        EXPECT_EQ(rootText(view), "");

        project.allow("listen");
        const auto url = store.frontendPreviewStore().state().runningURL()->absoluteString();
        const auto port = url.substr(url.rfind(':') + 1, url.size() - url.rfind(':') - 2);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            std::string piece = c.pieces[i];
            // Only the first PORT is replaced, which is enough here, since no piece holds more
            // than one.
            if (auto at = piece.find("PORT"); at != std::string::npos) piece.replace(at, 4, port);
            project.allow("piece-" + std::to_string(i));
            // Each piece must reach the log before the next file is written. This way the server's
            // output arrives in the separate writes the case defines.
            ASSERT_TRUE(test::runMainLoopUntil(
                [&] { return u8(store.frontendPreviewStore().logText()).ends_with(piece); }, 60s));
        }
        EXPECT_TRUE(test::runMainLoopUntil([&] { return rootText(view) == "Served by the dev server"; }, 60s))
            << u8(store.frontendPreviewStore().logText());
        EXPECT_FALSE(store.frontendPreviewStore().isServerStarting());
        // The group is read before stopping, so its members can still be checked once the preview
        // is gone.
        const pid_t group = store.frontendRunner().devProcessGroupID();
        store.stopFrontendPreview();
        // The handler is disconnected and the pointer cleared before the window closes.
        // FailedLoads is destroyed only at the end of the iteration, by which time the view may be
        // gone with the window.
        g_signal_handlers_disconnect_by_data(view, &failed);
        failed.view = nullptr;
        test::closeWindow(window);
        // Each case waits until its processes are gone and no group is still ending, so the next
        // case starts with none left over.
        EXPECT_TRUE(test::runMainLoopUntil([&] { return !FrontendProcessGroup::hasLiveMembers(group); }, 60s));
        EXPECT_TRUE(test::runMainLoopUntil([] { return FrontendProcessGroup::endingGroupCount() == 0; }));
    }
}
