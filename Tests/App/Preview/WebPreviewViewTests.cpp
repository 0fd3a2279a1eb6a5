#include "TarnwickApp/Preview/WebPreviewView.h"
#include "TarnwickCore/Preview/SitePreviewURL.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"

#include <gtkmm/window.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <vector>

using namespace tarnwick;
using namespace std::chrono_literals;
using tarnwick::test::runMainLoopFor;
using tarnwick::test::runMainLoopUntil;

namespace {

// A preview in a window on the virtual display, over the fixture site, that records what the
// window is asked and how often the web view finishes a load.
class PreviewHarness {
public:
    explicit PreviewHarness(const std::filesystem::path& root) {
        auto scanned = SiteGraphBuilder().build(root);
        EXPECT_TRUE(scanned.has_value());
        map.emplace(std::move(*scanned));
        window.set_default_size(900, 700);
        window.set_child(preview);
        window.present();
        g_signal_connect(preview.webView(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            if (event == WEBKIT_LOAD_FINISHED) ++static_cast<PreviewHarness*>(self)->finishedLoads;
        }), this);
    }
    ~PreviewHarness() {
        g_signal_handlers_disconnect_by_data(preview.webView(), this);
        window.unset_child();
    }

    PreviewTarget pageTarget(const std::u16string& id) const {
        auto page = map->page(id);
        EXPECT_TRUE(page.has_value());
        return PreviewTarget::staticPage(id, SitePreviewURL::url(*page));
    }

    // Shows a page as the window would after selecting it, and waits for the load to finish.
    void show(const std::u16string& id, UUID token) {
        int before = finishedLoads;
        selected = id;
        update(pageTarget(id), token);
        EXPECT_TRUE(runMainLoopUntil([&] { return finishedLoads > before; }, 20s)) << u8(id);
    }

    void update(const PreviewTarget& target, UUID token) {
        WebPreviewInputs inputs{.previewTarget = target, .siteMap = &*map, .currentDocumentID = selected,
                                .reloadToken = token, .onNavigateToPage = [this](const std::u16string& id) {
                                    asked.push_back(id);
                                    if (answer) selected = id;
                                    return answer;
                                }};
        preview.update(inputs);
    }

    // Runs a script (a function body that may return a promise) and gives back its JSON text.
    std::string evaluate(const std::string& body) {
        std::optional<std::string> result;
        struct Slot {
            std::optional<std::string>* result;
        } slot{&result};
        std::string wrapped = "return (async () => { " + body + " })().then(value => JSON.stringify(value));";
        webkit_web_view_call_async_javascript_function(
            preview.webView(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            +[](GObject* object, GAsyncResult* res, gpointer data) {
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), res, &error);
                auto* slot = static_cast<Slot*>(data);
                if (error) {
                    *slot->result = std::string("error: ") + error->message;
                    g_error_free(error);
                    return;
                }
                char* text = jsc_value_to_string(value);
                *slot->result = text;
                g_free(text);
                g_object_unref(value);
            },
            &slot);
        EXPECT_TRUE(runMainLoopUntil([&] { return result.has_value(); }, 20s)) << body;
        return result.value_or("timed out");
    }

    std::string uri() const {
        const char* text = webkit_web_view_get_uri(preview.webView());
        return text ? text : "";
    }

    std::optional<SiteMap> map;
    Gtk::Window window;
    WebPreviewView preview;
    std::optional<std::u16string> selected;
    std::vector<std::u16string> asked;
    bool answer = true;
    int finishedLoads = 0;
};

std::filesystem::path fixtureSite() { return tarnwick::test::fixturePath("preview-site"); }

} // namespace

TEST(WebPreviewView, LoadsAPageWithItsStylesheetScriptImageAndFetchedJSON) {
    PreviewHarness harness(fixtureSite());
    harness.show(u"index.html", UUID::random());
    EXPECT_EQ(harness.uri(), "tarnwick-site://local/index.html");

    // The script fills the list from tides.json once fetch() answers.
    EXPECT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return document.querySelectorAll('#tides li').length;") == "2"; }, 20s));
    std::string state = harness.evaluate(R"x(
        const logo = document.getElementById('logo');
        await (logo.complete ? Promise.resolve() : new Promise(done => logo.onload = logo.onerror = done));
        return {
            color: getComputedStyle(document.getElementById('headline')).color,
            script: window.previewScriptRan === true,
            tides: window.previewTides && window.previewTides.high[1],
            logo: logo.naturalWidth,
            charset: document.characterSet,
            lead: document.querySelector('.lead').textContent.includes('café'),
        };)x");
    EXPECT_EQ(state, R"x({"color":"rgb(12, 74, 110)","script":true,"tides":"18:31","logo":48,"charset":"UTF-8","lead":true})x");
    EXPECT_TRUE(harness.asked.empty()) << "loading the selected page never asks the window";
}

TEST(WebPreviewView, AnswersFetchesWithRealStatusCodesAndTexts) {
    PreviewHarness harness(fixtureSite());
    harness.show(u"index.html", UUID::random());
    std::string answers = harness.evaluate(R"x(
        const ask = async (path) => {
            try {
                const response = await fetch(path);
                return [response.status, response.headers.get('content-type'), await response.text()];
            } catch (error) {
                return ['failed'];
            }
        };
        return [
            await ask('tides.json').then(a => [a[0], a[1]]),
            await ask('assets/missing.css'),
            await ask('tarnwick-site://local//outside/x'),
            await ask('/%2e%2e/%2e%2e/etc/passwd'),
        ];)x");
    EXPECT_EQ(answers,
              R"x([[200,"application/json; charset=utf-8"],)x"
              R"x([404,"text/plain; charset=utf-8","Route not found"],)x"
              R"x([404,"text/plain; charset=utf-8","Route not handled by local preview"],)x"
              R"x([404,"text/plain; charset=utf-8","Route not found"]])x");
}

TEST(WebPreviewView, ALinkToAnotherPageAsksTheWindowFirst) {
    PreviewHarness harness(fixtureSite());
    harness.show(u"index.html", UUID::random());

    // Refused: the preview stays on the page it shows.
    harness.answer = false;
    harness.evaluate("document.getElementById('about-link').click(); return true;");
    ASSERT_TRUE(runMainLoopUntil([&] { return !harness.asked.empty(); }, 20s));
    runMainLoopFor(500ms);
    EXPECT_EQ(harness.asked, (std::vector<std::u16string>{u"about.html"}));
    EXPECT_EQ(harness.uri(), "tarnwick-site://local/index.html");
    EXPECT_EQ(harness.evaluate("return document.title;"), "\"Harbour Notes\"");

    // An anchor in the page itself never asks.
    harness.evaluate("document.getElementById('anchor-link').click(); return true;");
    runMainLoopFor(300ms);
    EXPECT_EQ(harness.asked.size(), 1u);

    // Accepted: the page changes, and the window's next update brings the same page once more.
    harness.answer = true;
    int before = harness.finishedLoads;
    harness.evaluate("document.getElementById('about-link').click(); return true;");
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > before; }, 20s));
    EXPECT_EQ(harness.asked, (std::vector<std::u16string>{u"about.html", u"about.html"}));
    EXPECT_EQ(harness.preview.coordinator().currentPageID, std::optional<std::u16string>(u"about.html"));
    EXPECT_EQ(harness.evaluate("return document.title;"), "\"About\"");

    // Going back to another page asks too, and a refusal keeps the page.
    harness.answer = false;
    harness.evaluate("history.back(); return true;");
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.asked.size() == 3; }, 20s));
    EXPECT_EQ(harness.asked.back(), u"index.html");
    runMainLoopFor(300ms);
    EXPECT_EQ(harness.evaluate("return document.title;"), "\"About\"");
}

TEST(WebPreviewView, LinksToMissingPagesAndFilesLoadWithoutAskingAndNeverDownload) {
    PreviewHarness harness(fixtureSite());
    harness.show(u"index.html", UUID::random());
    int downloads = 0;
    WebKitNetworkSession* session = webkit_web_view_get_network_session(harness.preview.webView());
    gulong handler = g_signal_connect(session, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer count) {
        webkit_download_cancel(download);
        ++*static_cast<int*>(count);
    }), &downloads);

    // A binary file the web view cannot show: nothing happens, nothing is saved.
    int before = harness.finishedLoads;
    harness.evaluate("document.getElementById('archive-link').click(); return true;");
    runMainLoopUntil([&] { return harness.finishedLoads > before; }, 3s);
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(harness.evaluate("return document.title;"), "\"Harbour Notes\"");

    // A missing page shows the handler's 404 text.
    harness.evaluate("document.getElementById('missing-link').click(); return true;");
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.uri() == "tarnwick-site://local/gone.html"; }, 20s));
    EXPECT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return document.body.innerText;") == "\"Route not found\""; }, 20s));
    EXPECT_TRUE(harness.asked.empty());
    g_signal_handler_disconnect(session, handler);
}

TEST(WebPreviewView, AFrameOfAnotherPageLoadsWithoutAskingTheWindow) {
    PreviewHarness harness(fixtureSite());
    harness.show(u"frames.html", UUID::random());
    std::string frame = harness.evaluate(R"x(
        const frame = document.getElementById('frame');
        for (let i = 0; i < 100 && !(frame.contentDocument && frame.contentDocument.title); i++)
            await new Promise(done => setTimeout(done, 50));
        return frame.contentDocument.title;)x");
    EXPECT_EQ(frame, "\"About\"");
    EXPECT_TRUE(harness.asked.empty());
    EXPECT_EQ(harness.uri(), "tarnwick-site://local/frames.html");
}

TEST(WebPreviewView, ReloadsOncePerNewTokenOrTarget) {
    PreviewHarness harness(fixtureSite());
    UUID token = UUID::random();
    harness.show(u"index.html", token);
    int loads = harness.finishedLoads;

    // Re-renders with the same inputs leave the page alone.
    for (int i = 0; i < 3; ++i) harness.update(harness.pageTarget(u"index.html"), token);
    runMainLoopFor(400ms);
    EXPECT_EQ(harness.finishedLoads, loads);

    // A new token reloads exactly once, however often it is handed over.
    harness.evaluate("window.marker = 'before reload'; return true;");
    UUID next = UUID::random();
    for (int i = 0; i < 3; ++i) harness.update(harness.pageTarget(u"index.html"), next);
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > loads; }, 20s));
    runMainLoopFor(400ms);
    EXPECT_EQ(harness.finishedLoads, loads + 1);
    EXPECT_EQ(harness.evaluate("return window.marker === undefined;"), "true");
}

TEST(WebPreviewView, ShowsTheMessageOfAnUnavailableTarget) {
    PreviewHarness harness(fixtureSite());
    UUID token = UUID::random();
    int before = harness.finishedLoads;
    harness.update(PreviewTarget::unavailable(u"Select a page <b>& nothing</b> to preview."), token);
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > before; }, 20s));
    EXPECT_EQ(harness.evaluate("return [document.body.innerText, document.body.children.length];"),
              R"x(["Select a page <b>& nothing</b> to preview.",1])x");

    // Another message is another target.
    before = harness.finishedLoads;
    harness.update(PreviewTarget::unavailable(u"Start Vite Preview to render this frontend project."), token);
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > before; }, 20s));
    EXPECT_EQ(harness.evaluate("return document.body.innerText;"),
              "\"Start Vite Preview to render this frontend project.\"");
}

TEST(WebPreviewView, EachPreviewServesItsOwnSite) {
    tarnwick::test::TemporaryFolder otherSite;
    otherSite.write("index.html", "<!doctype html><title>Other site</title><h1>Elsewhere</h1>");
    PreviewHarness first(fixtureSite());
    PreviewHarness second(otherSite.path());
    first.show(u"index.html", UUID::random());
    second.show(u"index.html", UUID::random());
    EXPECT_EQ(first.evaluate("return document.title;"), "\"Harbour Notes\"");
    EXPECT_EQ(second.evaluate("return document.title;"), "\"Other site\"");
    // The same path answers from each view's own folder.
    EXPECT_EQ(second.evaluate("return (await fetch('tides.json')).status;"), "404");
    EXPECT_EQ(first.evaluate("return (await fetch('tides.json')).status;"), "200");
}

TEST(WebPreviewView, AReloadShowsFilesAsTheyAreNow) {
    tarnwick::test::TemporaryFolder site;
    site.write("index.html", "<!doctype html><link rel=stylesheet href=style.css><script src=app.js></script><h1 id=h>Title</h1>");
    site.write("style.css", "h1 { color: rgb(1, 2, 3); }");
    site.write("app.js", "window.version = 1;");
    PreviewHarness harness(site.path());
    harness.show(u"index.html", UUID::random());
    const std::string probe = "return [getComputedStyle(document.getElementById('h')).color, window.version];";
    EXPECT_EQ(harness.evaluate(probe), R"x(["rgb(1, 2, 3)",1])x");

    // Saved edits to the page, its stylesheet and its script show on the next reload.
    site.write("index.html", "<!doctype html><link rel=stylesheet href=style.css><script src=app.js></script><h1 id=h>New</h1>");
    site.write("style.css", "h1 { color: rgb(4, 5, 6); }");
    site.write("app.js", "window.version = 2;");
    harness.show(u"index.html", UUID::random());
    EXPECT_EQ(harness.evaluate("return document.getElementById('h').textContent;"), "\"New\"");
    EXPECT_EQ(harness.evaluate(probe), R"x(["rgb(4, 5, 6)",2])x");
}
