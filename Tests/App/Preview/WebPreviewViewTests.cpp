#include "TarnwickApp/Views/Preview/WebPreviewView.h"
#include "TarnwickCore/Preview/SitePreviewSchemeHandler.h"
#include "TarnwickCore/Preview/SitePreviewURL.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/StallingServer.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/WebViewScript.h"

#include <gtkmm/window.h>
#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tarnwick;
using namespace std::chrono_literals;
using tarnwick::test::runMainLoopUntil;
using tarnwick::test::runMainLoopUntilIdle;

namespace {

// A preview in a window on the virtual display, over the fixture site, that records what the
// window is asked and how often the web view finishes a load.
class PreviewHarness {
public:
    explicit PreviewHarness(const std::filesystem::path& root) {
        auto scanned = SiteGraphBuilder().build(root);
        EXPECT_TRUE(scanned.has_value());
        map = std::make_shared<const SiteMap>(std::move(*scanned));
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
        EXPECT_TRUE(runMainLoopUntil([&] { return finishedLoads > before; }, 60s)) << u8(id);
    }

    void update(const PreviewTarget& target, UUID token) {
        WebPreviewInputs inputs{.previewTarget = target, .siteMap = map, .currentDocumentID = selected,
                                .reloadToken = token, .onNavigateToPage = [this](const std::u16string& id) {
                                    asked.push_back(id);
                                    if (answer) selected = id;
                                    return answer;
                                },
                                .onLoadRefused = [this](const std::string& uri) { refused.push_back(uri); }};
        preview.update(inputs);
    }

    // Runs a script (a function body that may return a promise) and gives back its JSON text.
    std::string evaluate(const std::string& body) { return test::evaluateFunctionBody(preview.webView(), body); }

    // The page's vertical scroll once a place the preview gave back would have landed: past the
    // page's load and two frames, since a place is given back from the load on.
    std::string scrollYWhereAGivenBackPlaceWouldHaveLanded() {
        return evaluate("if (document.readyState !== 'complete') await new Promise(r => addEventListener('load', r));"
                        " for (let i = 0; i < 2; ++i) await new Promise(r => requestAnimationFrame(r));"
                        " await new Promise(r => setTimeout(r, 0)); return window.scrollY;");
    }

    std::string uri() const {
        const char* text = webkit_web_view_get_uri(preview.webView());
        return text ? text : "";
    }

    std::shared_ptr<const SiteMap> map;
    Gtk::Window window;
    WebPreviewView preview;
    std::optional<std::u16string> selected;
    std::vector<std::u16string> asked;
    std::vector<std::string> refused;  // the addresses of refused loads
    bool answer = true;
    int finishedLoads = 0;
};

std::filesystem::path fixtureSite() { return tarnwick::test::fixturePath("preview-site"); }

} // namespace

// WebKit starts after the window's first frame: a preview given its page before then shows it
// once its web view is made, by itself, without anyone asking for the view.
TEST(WebPreviewView, MakesItsWebViewAfterTheFirstFrameAndThenLoadsThePageGivenBefore) {
    auto scanned = SiteGraphBuilder().build(fixtureSite());
    ASSERT_TRUE(scanned.has_value());
    const auto map = std::make_shared<const SiteMap>(std::move(*scanned));
    Gtk::Window window;
    window.set_default_size(900, 700);
    WebPreviewView preview;
    window.set_child(preview);
    const auto page = map->page(u"index.html");
    ASSERT_TRUE(page.has_value());
    preview.update({.previewTarget = PreviewTarget::staticPage(u"index.html", SitePreviewURL::url(*page)), .siteMap = map,
                    .currentDocumentID = u"index.html", .reloadToken = UUID::random()});
    EXPECT_FALSE(preview.hasWebView());
    window.present();
    ASSERT_TRUE(runMainLoopUntil([&] { return preview.hasWebView(); }, 60s)) << "made without being asked";
    WebKitWebView* view = preview.webView();
    ASSERT_TRUE(runMainLoopUntil([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }, 60s));
    EXPECT_STREQ(webkit_web_view_get_uri(view), "tarnwick-site://local/index.html");
    window.unset_child();
}

TEST(WebPreviewView, LoadsAPageWithItsStylesheetScriptImageAndFetchedJSON) {
    PreviewHarness harness(fixtureSite());
    harness.show(u"index.html", UUID::random());
    EXPECT_EQ(harness.uri(), "tarnwick-site://local/index.html");

    // The script fills the list from tides.json once fetch() answers.
    EXPECT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return document.querySelectorAll('#tides li').length;") == "2"; }, 60s));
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

    // Refused: the preview stays on the page it shows. The refused load ends like any other,
    // so once it has, the page would have changed had it gone on.
    harness.answer = false;
    int before = harness.finishedLoads;
    harness.evaluate("document.getElementById('about-link').click(); return true;");
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > before; }, 60s));
    EXPECT_EQ(harness.asked, (std::vector<std::u16string>{u"about.html"}));
    EXPECT_EQ(harness.uri(), "tarnwick-site://local/index.html");
    EXPECT_EQ(harness.evaluate("return document.title;"), "\"Harbour Notes\"");

    // An anchor in the page itself never asks. The page has followed it by the time the click's
    // script answers, and the page's answer comes after any question it sent while following it.
    EXPECT_EQ(harness.evaluate("document.getElementById('anchor-link').click(); return location.hash;"), "\"#tides\"");
    EXPECT_EQ(harness.asked.size(), 1u);

    // Accepted: the page changes, and the window's next update brings the same page once more.
    harness.answer = true;
    before = harness.finishedLoads;
    harness.evaluate("document.getElementById('about-link').click(); return true;");
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > before; }, 60s));
    EXPECT_EQ(harness.asked, (std::vector<std::u16string>{u"about.html", u"about.html"}));
    EXPECT_EQ(harness.preview.coordinator().currentPageID, std::optional<std::u16string>(u"about.html"));
    EXPECT_EQ(harness.evaluate("return document.title;"), "\"About\"");

    // Going back to another page asks too, and a refusal keeps the page.
    harness.answer = false;
    before = harness.finishedLoads;
    harness.evaluate("history.back(); return true;");
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > before; }, 60s));
    ASSERT_EQ(harness.asked.size(), 3u);
    EXPECT_EQ(harness.asked.back(), u"index.html");
    EXPECT_EQ(harness.uri(), "tarnwick-site://local/about.html#crew");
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
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > before; }, 60s));
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(harness.evaluate("return document.title;"), "\"Harbour Notes\"");

    // A missing page shows the handler's 404 text.
    harness.evaluate("document.getElementById('missing-link').click(); return true;");
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.uri() == "tarnwick-site://local/gone.html"; }, 60s));
    EXPECT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return document.body.innerText;") == "\"Route not found\""; }, 60s));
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
    harness.evaluate("window.marker = 'before reload'; return true;");

    // Re-renders with the same inputs leave the page alone. A load asked of the web view counts
    // as loading from that moment until it has ended, so once what the updates queued has run,
    // the web view would be loading, or would have loaded, had any of them reloaded.
    for (int i = 0; i < 3; ++i) harness.update(harness.pageTarget(u"index.html"), token);
    ASSERT_TRUE(runMainLoopUntilIdle());
    EXPECT_FALSE(webkit_web_view_is_loading(harness.preview.webView()));
    EXPECT_EQ(harness.finishedLoads, loads);
    EXPECT_EQ(harness.evaluate("return window.marker;"), "\"before reload\"");

    // A new token reloads exactly once, however often it is handed over: when that load has
    // ended, no other is under way.
    UUID next = UUID::random();
    for (int i = 0; i < 3; ++i) harness.update(harness.pageTarget(u"index.html"), next);
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > loads; }, 60s));
    ASSERT_TRUE(runMainLoopUntilIdle());
    EXPECT_FALSE(webkit_web_view_is_loading(harness.preview.webView()));
    EXPECT_EQ(harness.finishedLoads, loads + 1);
    EXPECT_EQ(harness.evaluate("return window.marker === undefined;"), "true");
}

// The preview's own reload of the page it shows (after a save, a reload token, Refresh
// Preview) keeps the reader's place and the part of the address after "#"; another page starts
// at the top.
TEST(WebPreviewView, ASamePageReloadKeepsTheScrollPositionAndAnotherPageStartsAtTheTop) {
    tarnwick::test::TemporaryFolder site;
    std::string body;
    for (int i = 0; i < 200; ++i) body += "<p id=p" + std::to_string(i) + ">Paragraph " + std::to_string(i) + "</p>";
    site.write("index.html", "<!doctype html><title>Long</title>" + body);
    site.write("about.html", "<!doctype html><title>About</title>" + body);
    PreviewHarness harness(site.path());
    harness.show(u"index.html", UUID::random());
    harness.evaluate("location.hash = 'p120'; window.scrollTo(0, 1500); window.marker = 1; return true;");
    ASSERT_EQ(harness.evaluate("return Math.round(window.scrollY);"), "1500");

    int loads = harness.finishedLoads;
    harness.update(harness.pageTarget(u"index.html"), UUID::random());
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > loads; }, 60s));
    EXPECT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return Math.round(window.scrollY);") == "1500"; }, 60s))
        << harness.evaluate("return window.scrollY;");
    EXPECT_EQ(harness.evaluate("return [window.marker === undefined, location.hash];"), R"x([true,"#p120"])x");

    harness.show(u"about.html", UUID::random());
    EXPECT_EQ(harness.evaluate("return document.title;"), "\"About\"");
    EXPECT_EQ(harness.scrollYWhereAGivenBackPlaceWouldHaveLanded(), "0");
}

// Every site serves its pages at the same addresses: another site's "index.html" is a new page,
// not a reload of the one shown, and starts at the top.
TEST(WebPreviewView, AnotherSitesPageAtTheSameAddressStartsAtTheTop) {
    tarnwick::test::TemporaryFolder first, second;
    std::string body;
    for (int i = 0; i < 200; ++i) body += "<p>Paragraph " + std::to_string(i) + "</p>";
    first.write("index.html", "<!doctype html><title>First</title>" + body);
    second.write("index.html", "<!doctype html><title>Second</title>" + body);
    PreviewHarness harness(first.path());
    harness.show(u"index.html", UUID::random());
    harness.evaluate("window.scrollTo(0, 1500); return true;");
    ASSERT_EQ(harness.evaluate("return Math.round(window.scrollY);"), "1500");

    auto scanned = SiteGraphBuilder().build(second.path());
    ASSERT_TRUE(scanned.has_value());
    harness.map = std::make_shared<const SiteMap>(std::move(*scanned));
    harness.show(u"index.html", UUID::random());
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return document.title;") == "\"Second\""; }, 60s));
    EXPECT_EQ(harness.scrollYWhereAGivenBackPlaceWouldHaveLanded(), "0");
}

// A reload keeps the reader's place every time: on a page that grows after it has loaded (late
// images, fonts, scripts), and when a second reload comes while the first is still giving the
// place back (the new document then shows its top: that is not the reader's place).
TEST(WebPreviewView, AReloadGivesThePlaceBackEveryTime) {
    tarnwick::test::TemporaryFolder site;
    std::string body;
    for (int i = 0; i < 200; ++i) body += "<p>Paragraph " + std::to_string(i) + "</p>";
    site.write("long.html", "<!doctype html><title>Long</title>" + body);
    site.write("grows.html", "<!doctype html><title>Grows</title><div id=grow style='height: 50px'></div><script>"
                             "addEventListener('load', () => setTimeout(() => grow.style.height = '6000px', 250));"
                             "</script>");
    PreviewHarness harness(site.path());
    int commits = 0;
    std::function<void()> onCommit;
    g_signal_connect(harness.preview.webView(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto& onCommit = *static_cast<std::function<void()>*>(data);
        if (event == WEBKIT_LOAD_COMMITTED && onCommit) onCommit();
    }), &onCommit);
    struct Case {
        const char* name;
        std::u16string page;
        bool reloadAgainOnCommit;
    };
    const Case cases[] = {
        {"a page that grows after it loads", u"grows.html", false},
        {"a second reload while the first gives the place back", u"long.html", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness.show(c.page, UUID::random());
        ASSERT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return document.documentElement.scrollHeight > 3000;") == "true"; }, 60s));
        harness.evaluate("window.scrollTo(0, 1500); return true;");
        ASSERT_EQ(harness.evaluate("return Math.round(window.scrollY);"), "1500");
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const int loads = harness.finishedLoads;
            commits = 0;
            onCommit = [&] {
                if (++commits == 1 && c.reloadAgainOnCommit) harness.update(harness.pageTarget(c.page), UUID::random());
            };
            harness.update(harness.pageTarget(c.page), UUID::random());
            ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > loads && commits >= (c.reloadAgainOnCommit ? 2 : 1); }, 60s));
            EXPECT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return Math.round(window.scrollY);") == "1500"; }, 60s))
                << harness.evaluate("return [window.scrollY, document.documentElement.scrollHeight];");
            onCommit = nullptr;
        }
    }
    g_signal_handlers_disconnect_by_data(harness.preview.webView(), &onCommit);
}

TEST(WebPreviewView, ShowsTheMessageOfAnUnavailableTarget) {
    PreviewHarness harness(fixtureSite());
    UUID token = UUID::random();
    int before = harness.finishedLoads;
    harness.update(PreviewTarget::unavailable(u"Select a page <b>& nothing</b> to preview."), token);
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > before; }, 60s));
    EXPECT_EQ(harness.evaluate("return [document.body.innerText, document.body.children.length];"),
              R"x(["Select a page <b>& nothing</b> to preview.",1])x");

    // Another message is another target.
    before = harness.finishedLoads;
    harness.update(PreviewTarget::unavailable(u"Start Vite Preview to render this frontend project."), token);
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > before; }, 60s));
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

TEST(WebPreviewView, GivesUpOnAServerThatNeverAnswersButLetsAnAnsweredPageLoadItsParts) {
    test::StallingServer silent;
    test::StallingServer slowParts("<!doctype html><title>Slow parts</title><img src=\"/slow.png\">");
    PreviewHarness harness(fixtureSite());
    harness.preview.coordinator().loadTimeout = 300ms;
    int failures = 0;
    g_signal_connect(harness.preview.webView(), "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer count) {
        ++*static_cast<int*>(count);
        return FALSE;
    }), &failures);

    // A dev server that accepts and stays silent: the load is given up, as a failed load.
    harness.update(PreviewTarget::frontendServer(FrontendProjectKind::viteReact, *URL::parse(silent.url("/"))), UUID::random());
    ASSERT_TRUE(runMainLoopUntil([&] { return failures == 1; }, 60s));
    EXPECT_FALSE(webkit_web_view_is_loading(harness.preview.webView()));

    // A page that has its answer keeps loading its parts, however long they take.
    harness.update(PreviewTarget::frontendServer(FrontendProjectKind::viteReact, *URL::parse(slowParts.url("/"))), UUID::random());
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return document.title;") == "\"Slow parts\""; }, 60s));
    EXPECT_FALSE(harness.preview.coordinator().timesTheLoad()) << "the page has its answer: nothing will give up on it";
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(webkit_web_view_is_loading(harness.preview.webView())) << "the image is still on its way";
    g_signal_handlers_disconnect_by_data(harness.preview.webView(), &failures);
}

// A dev server that does not listen yet: every reload asks its address again, where the web
// view's own reload of its error page showed that page again without asking, and each refusal
// is told; once the server listens, the next reload shows its page.
TEST(WebPreviewView, AReloadAfterARefusedLoadAsksTheAddressAgain) {
    guint16 port = 0;
    {
        test::StallingServer probe;  // a port that was free a moment ago; nothing listens on it now
        port = probe.port;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const auto target = PreviewTarget::frontendServer(FrontendProjectKind::viteReact, *URL::parse(url));
    PreviewHarness harness(fixtureSite());
    // What the window shows before a server starts.
    const int before = harness.finishedLoads;
    harness.update(PreviewTarget::unavailable(u"Start Vite Preview to render this frontend project."), UUID::random());
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.finishedLoads > before; }, 60s));
    const std::string bodyText = "return document.body ? document.body.innerText : '';";
    for (size_t load = 1; load <= 3; ++load) {
        harness.update(target, UUID::random());
        ASSERT_TRUE(runMainLoopUntil([&] {
            return harness.refused.size() == load && !webkit_web_view_is_loading(harness.preview.webView()) &&
                   harness.evaluate(bodyText).find("Connection refused") != std::string::npos;
        }, 60s)) << "load " << load << ": " << harness.evaluate(bodyText);
    }
    EXPECT_EQ(harness.refused, std::vector<std::string>(3, url));

    test::StallingServer server("<!doctype html><title>Served</title><h1>Served</h1>", port);
    harness.update(target, UUID::random());
    EXPECT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return document.title;") == "\"Served\""; }, 60s));
    EXPECT_EQ(harness.refused.size(), 3u);
}

namespace {
// A page whose answer has come but whose image never does: it stays loading for good.
std::string pageStillLoading(const test::StallingServer& images, const std::string& title) {
    return "<!doctype html><title>" + title + "</title><h1>" + title + "</h1><img src=\"" + images.url("/never.png") + "\">";
}
} // namespace

// The web view's own reload reloads the document it shows, not the page last asked for: a
// reload of the selected page that comes while the page before it is still loading must load
// the selected page, or the preview ends on the page the reader left.
TEST(WebPreviewView, EndsOnTheSelectedPageWhenItsReloadComesWhileThePageBeforeStillLoads) {
    test::StallingServer images;
    tarnwick::test::TemporaryFolder site;
    site.write("index.html", "<!doctype html><title>Index</title><h1>Index</h1>");
    site.write("slow.html", pageStillLoading(images, "Slow"));
    PreviewHarness harness(site.path());
    WebKitWebView* web = harness.preview.webView();
    int commits = 0;
    g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
        if (event == WEBKIT_LOAD_COMMITTED) ++*static_cast<int*>(count);
    }), &commits);
    const std::string title = "if (document.readyState === 'loading') await new Promise(r => addEventListener('DOMContentLoaded', r));"
                              " return document.title;";
    UUID token = UUID::random();
    harness.show(u"index.html", token);

    // The slow page shows, still loading.
    harness.selected = u"slow.html";
    harness.update(harness.pageTarget(u"slow.html"), token);
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.evaluate(title) == "\"Slow\""; }, 60s));
    ASSERT_TRUE(webkit_web_view_is_loading(web));

    // Back to the index page, whose file changed meanwhile: its reload comes before its load
    // has its answer.
    const int before = commits;
    harness.selected = u"index.html";
    harness.update(harness.pageTarget(u"index.html"), token);
    harness.update(harness.pageTarget(u"index.html"), UUID::random());
    ASSERT_TRUE(runMainLoopUntil([&] { return commits > before; }, 60s));
    ASSERT_EQ(harness.evaluate(title), "\"Index\"");
    EXPECT_TRUE(runMainLoopUntil([&] { return !webkit_web_view_is_loading(web); }, 60s));
    EXPECT_EQ(harness.evaluate(title), "\"Index\"");
    EXPECT_EQ(commits, before + 1);
    g_signal_handlers_disconnect_by_data(web, &commits);
}

// The preview tells while it loads another page than the one it shows, until that load is
// over; reloading the page shown is no such load.
TEST(WebPreviewView, TellsWhileItLoadsAnotherPage) {
    test::StallingServer images;
    tarnwick::test::TemporaryFolder site;
    site.write("index.html", "<!doctype html><title>Index</title>");
    site.write("about.html", "<!doctype html><title>About</title>");
    site.write("slow.html", pageStillLoading(images, "Slow"));
    PreviewHarness harness(site.path());
    auto& coordinator = harness.preview.coordinator();
    std::vector<bool> told;
    coordinator.onLoadsNewTargetChanged = [&] { told.push_back(coordinator.loadsNewTarget()); };
    UUID token = UUID::random();
    harness.show(u"index.html", token);
    EXPECT_FALSE(coordinator.loadsNewTarget());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));

    harness.show(u"index.html", UUID::random());
    EXPECT_EQ(told.size(), 2u) << "a reload of the page shown";

    harness.selected = u"slow.html";
    harness.update(harness.pageTarget(u"slow.html"), token);
    EXPECT_TRUE(coordinator.loadsNewTarget());
    ASSERT_TRUE(runMainLoopUntil([&] { return harness.evaluate("return document.title;") == "\"Slow\""; }, 60s));
    EXPECT_TRUE(coordinator.loadsNewTarget()) << "the page shows, its image is still on its way";
    // Another page's load replaces it and tells once it is over.
    harness.show(u"about.html", token);
    ASSERT_TRUE(runMainLoopUntil([&] { return !coordinator.loadsNewTarget(); }, 60s));
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
    // So does a message.
    harness.update(PreviewTarget::unavailable(u"Select a page to preview."), token);
    EXPECT_TRUE(coordinator.loadsNewTarget());
    EXPECT_TRUE(runMainLoopUntil([&] { return !coordinator.loadsNewTarget(); }, 60s));
    coordinator.onLoadsNewTargetChanged = nullptr;
}

TEST(WebPreviewView, APageCannotSaveFilesThroughDownloads) {
    // A fetched live site runs its own scripts in the preview; none of them may write a file
    // into the user's folders.
    PreviewHarness harness(fixtureSite());
    harness.show(u"index.html", UUID::random());
    tarnwick::test::TemporaryFolder landing;
    struct Watch {
        std::string folder;
        int started = 0;
        int destinations = 0;
        int ended = 0;
    } watch{landing.path().string()};
    WebKitNetworkSession* session = webkit_web_view_get_network_session(harness.preview.webView());
    gulong handler = g_signal_connect(session, "download-started", G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
        ++static_cast<Watch*>(data)->started;
        // A download ends, cancelled, failed or saved, with "finished": past it nothing more is saved.
        g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) { ++static_cast<Watch*>(data)->ended; }), data);
        // Had the download gone on, it would ask for a place to save to: give it the scratch folder.
        g_signal_connect(download, "decide-destination", G_CALLBACK(+[](WebKitDownload* download, char* name, gpointer data) {
            auto* watch = static_cast<Watch*>(data);
            ++watch->destinations;
            webkit_download_set_destination(download, (watch->folder + "/" + name).c_str());
            return TRUE;
        }), data);
    }), &watch);

    for (const char* link : {"tides.json", "data:text/plain,hello"}) {
        harness.evaluate(std::string("const link = document.createElement('a'); link.href = '") + link +
                         "'; link.download = 'saved'; document.body.append(link); link.click(); return true;");
    }
    ASSERT_TRUE(runMainLoopUntil([&] { return watch.ended == 2; }, 60s)) << watch.started << " started, " << watch.ended << " ended";
    EXPECT_EQ(watch.started, 2);
    EXPECT_EQ(watch.destinations, 0);
    EXPECT_TRUE(std::filesystem::is_empty(landing.path()));
    g_signal_handler_disconnect(session, handler);
}

TEST(WebPreviewView, ShowsEveryPageWhoseNameHoldsURLSyntax) {
    // Each name is one a second decoding, or a "?" or "#" read as a query or fragment, would
    // change; each page must load through its own preview URL in the real web view.
    const std::vector<std::string> names = {"100%.html", "a%41.html", "c#.html", "q?x.html", "%3f.html",
                                            "my page.html", "\xC3\xBC.html", "[x]&y.html", "back\\slash.html"};
    tarnwick::test::TemporaryFolder site;
    site.write("index.html", "<!doctype html><title>home</title>");
    for (size_t i = 0; i < names.size(); ++i)
        site.write(names[i], "<!doctype html><title>page " + std::to_string(i) + "</title>");
    PreviewHarness harness(site.path());
    for (size_t i = 0; i < names.size(); ++i) {
        harness.show(u16(names[i]), UUID::random());
        EXPECT_EQ(harness.evaluate("return document.title;"), "\"page " + std::to_string(i) + "\"")
            << names[i] << " at " << harness.uri();
    }
}

TEST(WebPreviewView, ShowsALargePageStreamedFromItsFile) {
    tarnwick::test::TemporaryFolder site;
    std::string page = "<!doctype html><title>Large</title>\n";
    for (int i = 0; page.size() <= SitePreviewSchemeHandler::largestWholeRead; ++i)
        page += "<p class=row>Row " + std::to_string(i) + " " + std::string(4000, 'x') + "</p>\n";
    page += "<p id=last>The end</p>\n";
    site.write("index.html", page);
    PreviewHarness harness(site.path());
    harness.show(u"index.html", UUID::random());
    EXPECT_EQ(harness.evaluate("return document.getElementById('last') && document.getElementById('last').textContent;"),
              "\"The end\"");
    EXPECT_EQ(harness.evaluate("return document.querySelectorAll('p.row').length;"),
              std::to_string(std::count(page.begin(), page.end(), '\n') - 2));
}
