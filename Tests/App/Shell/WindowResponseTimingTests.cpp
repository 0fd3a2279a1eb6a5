// What a user waits for in the real window, timed from the input to the first frame that shows
// the result (the frame clock's after-paint), with figures printed for the record. Bounds are
// loose: they catch work that grows or blocks, not a loaded machine's noise.
#include "TarnwickApp/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/EditorPreviewView.h"
#include "TarnwickApp/Shell/PreviewPane.h"
#include "TarnwickApp/Shell/SidebarView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace tarnwick;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using test::application;

// Converts a steady-clock interval to fractional milliseconds, so sub-millisecond handler times
// survive; points 1,500,000 ns apart give 1.5.
double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Records when frames are painted and when the preview finishes loads.
struct FrameWatch {
    // Each after-paint time, appended in the order the frame clock emits them, which lets
    // paintAfter stop at the first match.
    std::vector<Clock::time_point> paints;
    // Finish time of each completed preview load with its URI; other load stages are dropped by
    // the handler.
    std::vector<std::pair<Clock::time_point, std::string>> finishedLoads;
    // Handler ids kept so the destructor disconnects exactly these two callbacks.
    gulong paintHandler = 0, loadHandler = 0;
    GdkFrameClock* clock = nullptr;
    WebKitWebView* view = nullptr;

    // Takes its own reference on the web view and on the window's frame clock so both outlive the
    // connections, and passes this as user data, so the watch must stay at one address while
    // connected; the tests keep it as a local and never copy it.
    FrameWatch(Gtk::Window& window, WebKitWebView* webView) : view(WEBKIT_WEB_VIEW(g_object_ref(webView))) {
        clock = GDK_FRAME_CLOCK(g_object_ref(window.get_frame_clock()->gobj()));
        // The unary plus turns the captureless lambda into a plain function pointer, which
        // G_CALLBACK needs.
        paintHandler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                            static_cast<FrameWatch*>(data)->paints.push_back(Clock::now());
                                        }),
                                        this);
        loadHandler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                                           if (event != WEBKIT_LOAD_FINISHED) return;
                                           // A finished load may report no URI; an empty string is
                                           // stored then, since a std::string cannot be built from
                                           // null.
                                           const char* uri = webkit_web_view_get_uri(v);
                                           static_cast<FrameWatch*>(data)->finishedLoads.emplace_back(Clock::now(), uri ? uri : "");
                                       }),
                                       this);
    }
    // Disconnects before dropping the references, so no callback can reach the watch after it is
    // gone.
    ~FrameWatch() {
        g_signal_handler_disconnect(clock, paintHandler);
        g_signal_handler_disconnect(view, loadHandler);
        g_object_unref(clock);
        g_object_unref(view);
    }
    // The first frame painted at or after `moment`.
    std::optional<Clock::time_point> paintAfter(Clock::time_point moment) const {
        // The linear scan relies on paints being in time order; nullopt means nothing has painted
        // since moment yet, which callers treat as a reason to keep waiting.
        for (auto paint : paints)
            if (paint >= moment) return paint;
        return std::nullopt;
    }
    // The URI is ignored: any load finishing at or after moment counts, whichever page it was.
    std::optional<Clock::time_point> loadAfter(Clock::time_point moment) const {
        for (const auto& [time, uri] : finishedLoads)
            if (time >= moment) return time;
        return std::nullopt;
    }
};

// Paragraphs are added until the page reaches 3000 bytes, each linking to the next page number
// modulo 20, so page 99 links to page-00.html; the output depends only on index, so the expected
// editor text can be rebuilt from it.
std::string smallPage(int index) {
    std::string page = fmt::format("<!doctype html>\n<html>\n<head><title>Page {}</title>\n"
                                   "<style>body {{ font-family: sans-serif; }}</style></head>\n<body>\n<h1>Page {}</h1>\n",
                                   index, index);
    for (int p = 0; page.size() < 3000; ++p)
        page += fmt::format("<p>Paragraph {} of page {}, with <a href=\"page-{:02}.html\">a link</a>.</p>\n", p, index,
                            (index + 1) % 20);
    return page + "</body>\n</html>\n";
}

// Binary mode keeps the bytes unchanged, so comparing with the content before the keystroke sees
// any change.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Null until the detail view has built its preview pane; callers poll it from the main loop.
WebKitWebView* previewWebView(ContentView& window) {
    auto* preview = window.detail().previewPane();
    return preview ? preview->webPreview().webView() : nullptr;
}

// Takes the samples by value so sorting leaves the caller's vector alone; an even count picks the
// upper middle, so 8 samples give index 4.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
double maximum(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

TEST(WindowResponseTiming, SidebarClickToPageShownAndKeystrokeToPreview) {
    // Timed with GTK's Cairo renderer: the virtual display's only GL is a software one, whose
    // frames cost far more than a real machine's, and the peers were timed the same way.
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    test::TemporaryFolder site;
    for (int i = 0; i < 20; ++i) site.write(fmt::format("page-{:02}.html", i), smallPage(i));
    site.write("index.html", smallPage(99));
    ContentView& window = application().openWindow(site.path());
    WebKitWebView* view = nullptr;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return (view = previewWebView(window)) != nullptr; }, 10s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }, 20s));
    // Lets leftover startup paints and loads run out before timing begins.
    test::runMainLoopFor(300ms);
    FrameWatch watch(window, view);

    // A click on a sidebar row asks the store for the page; everything after that is the window's.
    std::vector<double> firstFrame, editorShown, previewLoaded, handlerMs;
    // Eight rounds pick page-00, page-02 up to page-14, each different from the page shown before,
    // so every click is a real switch.
    for (int round = 0; round < 8; ++round) {
        const std::string id = fmt::format("page-{:02}.html", round * 2);
        const std::u16string expected = u16(smallPage(round * 2));
        const auto click = Clock::now();
        // Calls the sidebar's selection handler directly, so the timed click starts at the store
        // switch rather than at input-event delivery.
        window.sidebar().onSelectionRequested(u16(id));
        handlerMs.push_back(msBetween(click, Clock::now()));
        std::optional<Clock::time_point> textPainted;
        ASSERT_EQ(previewWebView(window), view) << "the preview stays the same view across pages";
        // The predicate first records the frame after the buffer holds the expected text, then
        // keeps waiting until a preview load has finished after the click and a frame has painted
        // after that load.
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] {
                auto* pane = window.detail().editorPane();
                if (!textPainted && pane && pane->editor().buffer().text() == expected) {
                    // Text in the buffer now: the next frame shows it.
                    const auto since = Clock::now();
                    // A nested wait inside the outer predicate; if no frame comes within 5 s it
                    // returns false and the outer wait tries again.
                    if (!test::runMainLoopUntil([&] { return watch.paintAfter(since).has_value(); }, 5s)) return false;
                    textPainted = watch.paintAfter(since);
                }
                return textPainted && watch.loadAfter(click) && watch.paintAfter(*watch.loadAfter(click));
            },
            20s))
            << id;
        // The first frame after the click, whatever it shows.
        firstFrame.push_back(msBetween(click, *watch.paintAfter(click)));
        editorShown.push_back(msBetween(click, *textPainted));
        previewLoaded.push_back(msBetween(click, *watch.paintAfter(*watch.loadAfter(click))));
        // A pause between rounds so a page's trailing work does not land in the next round's
        // figures.
        test::runMainLoopFor(200ms);
    }

    // A keystroke: the autosave waits 650 ms after the last change, then the save and the
    // preview's reload of the page follow.
    std::vector<double> saveAndReload, keyToPreview;
    // The last round selected page-14 (round 7 times 2), so the editor already holds this file.
    const auto path = site.path() / "page-14.html";
    for (int round = 0; round < 5; ++round) {
        auto& buffer = window.detail().editorPane()->editor().buffer();
        const std::string before = readFile(path);
        const auto key = Clock::now();
        buffer.begin_user_action();
        // The user-action bracket makes the insert count as one user edit at character offset 60.
        buffer.insert_interactive(buffer.get_iter_at_offset(60), "x", true);
        buffer.end_user_action();
        std::optional<Clock::time_point> saved;
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] {
                // The save is seen by polling the file, so saved marks when a poll noticed the
                // change, slightly after the write.
                if (!saved && readFile(path) != before) saved = Clock::now();
                return saved && watch.loadAfter(*saved) && watch.paintAfter(*watch.loadAfter(*saved));
            },
            20s));
        const auto shown = *watch.paintAfter(*watch.loadAfter(*saved));
        keyToPreview.push_back(msBetween(key, shown));
        // The save began when the 650 ms wait ran out; what follows is the save and the reload.
        saveAndReload.push_back(msBetween(key, shown) - 650.0);
        // Lets this key's save and reload finish before the next key starts a new wait.
        test::runMainLoopFor(300ms);
    }

    std::cout << fmt::format(
        "[figures] sidebar click handled (store switch) in: median {:.1f} ms, max {:.1f} ms\n"
        "[figures] sidebar click to first frame: median {:.1f} ms, max {:.1f} ms\n"
        "[figures] sidebar click to the page's text on screen: median {:.1f} ms, max {:.1f} ms\n"
        "[figures] sidebar click to the preview loaded and painted: median {:.1f} ms, max {:.1f} ms\n"
        "[figures] keystroke to the preview showing it: median {:.1f} ms (save and reload after the 650 ms wait: median "
        "{:.1f} ms, max {:.1f} ms)\n",
        median(handlerMs), maximum(handlerMs), median(firstFrame), maximum(firstFrame), median(editorShown), maximum(editorShown), median(previewLoaded),
        maximum(previewLoaded), median(keyToPreview), median(saveAndReload), maximum(saveAndReload));
    // Only these two figures are bounded; the others are printed for the record.
    EXPECT_LT(median(editorShown), 1000.0);
    EXPECT_LT(median(saveAndReload), 2000.0);
    // Closing and running the loop briefly lets the window's teardown run before the next test.
    window.close();
    test::runMainLoopFor(100ms);
}

} // namespace

namespace {

// CPU time used by the calling thread alone, in milliseconds; 2 s and 500,000 ns give 2000.5.
double threadCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

TEST(WindowResponseTiming, TypingOnAOneMegabytePageWithSavesAndReloadsBetweenKeys) {
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    test::TemporaryFolder site;
    std::string page = "<!doctype html>\n<html>\n<head><title>Large</title></head>\n<body>\n";
    // Numbered sections are appended until the page reaches 1,000,000 bytes.
    for (int i = 0; page.size() < 1'000'000; ++i)
        page += fmt::format("<section id=\"s{}\" class=\"card\"><h2>Item {}</h2><p>Text of <em>item</em> {}.</p></section>\n", i, i, i);
    page += "</body>\n</html>\n";
    site.write("index.html", page);
    ContentView& window = application().openWindow(site.path());
    WebKitWebView* view = nullptr;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return (view = previewWebView(window)) != nullptr; }, 10s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view); }, 30s));
    // Timing starts only once the editor reports at least one applied snapshot.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().editorPane()->editor().appliedSnapshotCount() > 0; }, 30s));
    test::runMainLoopFor(500ms);
    FrameWatch watch(window, view);

    // One key a second: between keys the highlighting, the autosave, the preview's reload of the
    // page and the Git refresh all run. Every main-loop iteration's CPU time is watched.
    std::vector<double> keyToFrame, longestBetweenKeys;
    for (int round = 0; round < 10; ++round) {
        auto& buffer = window.detail().editorPane()->editor().buffer();
        const auto key = Clock::now();
        buffer.begin_user_action();
        // The offset moves one character per round, so each key lands just after the previous one.
        buffer.insert_interactive(buffer.get_iter_at_offset(120 + round), "x", true);
        buffer.end_user_action();
        double longest = 0;
        // The loop is driven by hand for one second per key so each iteration can be measured on
        // its own; when nothing was ready it sleeps 500 µs instead of spinning.
        while (Clock::now() - key < 1000ms) {
            const double before = threadCPUMilliseconds();
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
            // Thread CPU time, not wall time, so sleeps and waits on other threads are not
            // counted; only the longest iteration per key is kept.
            longest = std::max(longest, threadCPUMilliseconds() - before);
        }
        auto painted = watch.paintAfter(key);
        // At least one frame must have painted during the second after the key.
        ASSERT_TRUE(painted.has_value());
        keyToFrame.push_back(msBetween(key, *painted));
        longestBetweenKeys.push_back(longest);
    }
    // A sorted copy for the p90 figure: with 10 samples the index is 10 * 9 / 10 = 9, the largest,
    // so p90 equals the maximum here.
    std::vector<double> sortedKeys = keyToFrame;
    std::sort(sortedKeys.begin(), sortedKeys.end());
    std::cout << fmt::format(
        "[figures] 1 MB page, one key a second: key to next frame median {:.1f} ms, p90 {:.1f} ms, max {:.1f} ms\n"
        "[figures] longest main-loop iteration (main-thread CPU) between keys: median {:.1f} ms, max {:.1f} ms\n",
        median(keyToFrame), sortedKeys[sortedKeys.size() * 9 / 10], maximum(keyToFrame), median(longestBetweenKeys),
        maximum(longestBetweenKeys));
    // Only the per-iteration CPU figure is bounded; key-to-frame times are printed.
    EXPECT_LT(median(longestBetweenKeys), 250.0) << "no work that grows with the page runs on the main thread";
    window.close();
    test::runMainLoopFor(100ms);
}

} // namespace
