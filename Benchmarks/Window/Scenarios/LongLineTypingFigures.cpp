// Typing in the middle of one long line, by the line's length: from each key to the first frame
// that shows it, and the window thread's CPU time per key. A text view lays a line out whole, so
// these figures set WorkspaceStore::longestShownLine, the longest line a page may have and still
// be edited. Lines over that limit open read-only: run with TARNWICK_LONGEST_EDITABLE_LINE above
// the longest length measured (say 100000) to measure them all. TARNWICK_LONG_LINE_LENGTHS="20000
// 50000" measures only those lengths (to profile one).
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/EditorPreviewView.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/MainLoopGapMeter.h"
#include "Tests/Support/SiteLoading.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/ThreadCPUTime.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <iostream>
#include <sstream>

using namespace tarnwick;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using bench::millisecondsBetween;

// One line of `length` characters as a build's minifier leaves a page: a head with its style
// sheet (rules of selectors, properties, media queries), then a body of navigation, products and
// a stock table, no line breaks and no blanks between tags. `cssShare` is the part of the line
// the style sheet takes: at 0.9 the line's middle is in the style sheet, at 0.2 in the markup.
std::string minifiedLine(size_t length, double cssShare) {
    std::string line = "<html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width,"
                       "initial-scale=1\"><title>Harbour Supply Co. &mdash; Catalogue</title><style>";
    // The markup around the style sheet takes some 500 characters of the shortest lines.
    const size_t cssEnd = std::min(static_cast<size_t>(static_cast<double>(length) * cssShare), length - std::min(length, size_t(600)));
    for (int i = 0;; ++i) {
        const std::string rule = fmt::format(
            ".product-{0}{{display:grid;grid-template-columns:repeat({1},1fr);gap:{1}rem;padding:.25rem .5rem;"
            "border-bottom:1px solid #d{2}d}}.product-{0}>h2,.product-{0} .title{{font:600 1.{1}rem/1.2 system-ui,sans-serif;"
            "color:#1{2}3}}@media (max-width:{3}px){{.product-{0}{{grid-template-columns:1fr}}}}",
            i, 2 + i % 4, i % 10, 480 + 40 * (i % 9));
        if (line.size() + rule.size() > cssEnd) break;
        line += rule;
    }
    line += "</style></head><body class=\"catalogue\"><header class=\"site-header\"><a class=\"logo\" href=\"/\">Harbour Supply</a>"
            "<nav aria-label=\"Main\"><ul><li><a href=\"/ropes.html\">Ropes</a></li><li><a href=\"/tides.html\">Tide tables</a>"
            "</li></ul></nav></header><main><article><h1>Catalogue</h1>";
    const std::string closing = "</article></main><footer><p>&copy; Harbour Supply Co.</p></footer></body></html>";
    std::string item;
    for (int i = 0;; ++i) {
        if (i % 3 == 2)
            item = fmt::format("<table class=\"stock\"><tr><td><a href=\"/items/{0}.html\">Item {0}</a></td><td>Quay {1}</td>"
                               "<td>{2}</td></tr></table>",
                               i, 1 + i % 4, i * 7 % 90);
        else
            item = fmt::format("<section class=\"product-{0}\" id=\"item-{0}\"><h2>Item {0}: braided line, {1} mm</h2><p>Double-braided "
                               "polyester with a {1} mm core, sold by the metre; <a href=\"/items/{0}.html\">details</a>.</p>"
                               "<img src=\"/img/item-{0}.jpg\" alt=\"Coil of line {0}\" width=\"320\" height=\"240\">"
                               "<button type=\"button\" data-item=\"{0}\">Add to basket</button></section>",
                               i, 4 + i % 12);
        if (line.size() + item.size() + closing.size() > length) break;
        line += item;
    }
    // Words in one last paragraph bring the line to its length exactly.
    std::string words;
    while (words.size() < length - line.size() - closing.size()) words += "rope ";
    words.resize(length - line.size() - closing.size());
    line += words + closing;
    return line;
}

// Times of the window's painted frames.
struct PaintTimes {
    std::vector<Clock::time_point> times;
    GdkFrameClock* clock = nullptr;
    gulong handler = 0;
    explicit PaintTimes(Gtk::Window& window) : clock(GDK_FRAME_CLOCK(g_object_ref(window.get_frame_clock()->gobj()))) {
        handler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                       static_cast<PaintTimes*>(data)->times.push_back(Clock::now());
                                   }),
                                   this);
    }
    ~PaintTimes() {
        if (g_signal_handler_is_connected(clock, handler)) g_signal_handler_disconnect(clock, handler);
        g_object_unref(clock);
    }
    PaintTimes(const PaintTimes&) = delete;
    PaintTimes& operator=(const PaintTimes&) = delete;
    std::optional<Clock::time_point> after(Clock::time_point moment) const {
        for (auto time : times)
            if (time >= moment) return time;
        return std::nullopt;
    }
};

TEST(LongLineTypingFigures, KeyToScreenInTheMiddleOfALongLine) {
    // Timed with GTK's Cairo renderer and a caret that does not blink, as the peers are timed.
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    struct Case {
        size_t length;
        double cssShare;
        std::string kind;
    };
    std::vector<Case> cases;
    std::vector<size_t> lengths = {2'000, 5'000, 10'000, 20'000, 50'000, 100'000};
    if (const char* only = std::getenv("TARNWICK_LONG_LINE_LENGTHS")) {
        lengths.clear();
        std::istringstream list(only);
        for (size_t length; list >> length;) lengths.push_back(length);
    }
    for (size_t length : lengths) {
        cases.push_back({length, 0.2, "markup"});
        cases.push_back({length, 0.9, "style sheet"});
    }
    ContentView& window = test::application().openWindow();
    if (auto settings = Gtk::Settings::get_default()) settings->property_gtk_cursor_blink() = false;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    // A small page first: the editor, the preview and its web process are made for it.
    test::TemporaryFolder warmUp;
    warmUp.write("index.html", "<!doctype html><title>Warm-up</title><p>Warm-up</p>\n");
    ASSERT_TRUE(test::loadSite(window.store(), warmUp.path()));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().editorPane() != nullptr; }));
    test::runMainLoopFor(1000ms);

    bench::context("longest line that opens editable (TARNWICK_LONGEST_EDITABLE_LINE)",
                   static_cast<double>(WorkspaceStore::longestShownLine), "characters");
    std::vector<std::unique_ptr<test::TemporaryFolder>> sites;
    for (const auto& c : cases) {
        const std::string name = fmt::format("a line of {} characters, typing in its {}", c.length, c.kind);
        const std::string line = minifiedLine(c.length, c.cssShare);
        ASSERT_EQ(line.size(), c.length);
        auto& site = *sites.emplace_back(std::make_unique<test::TemporaryFolder>());
        site.write("index.html", "<!DOCTYPE html>\n" + line + "\n");
        ASSERT_TRUE(test::loadSite(window.store(), site.path()));
        auto shown = [&] {
            auto* pane = window.detail().editorPane();
            return !window.store().pageLoadProgress() && pane && !window.store().editorSharedText().empty() &&
                   static_cast<size_t>(pane->editor().buffer().utf16Length()) == window.store().editorSharedText().size();
        };
        ASSERT_TRUE(test::runMainLoopUntil(shown, 60s)) << name;
        auto& editor = window.detail().editorPane()->editor();
        if (!editor.textView().get_editable()) {
            std::cout << fmt::format("[figure] {}: opens read-only (limit {})", name, WorkspaceStore::longestShownLine) << std::endl;
            continue;
        }
        // The caret in the middle of the long line, shown, and the page coloured and settled.
        const int start = static_cast<int>(std::string_view("<!DOCTYPE html>\n").size() + c.length / 2);
        auto& buffer = editor.buffer();
        buffer.place_cursor(buffer.get_iter_at_offset(start));
        editor.textView().scroll_to(buffer.get_insert(), 0.2);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return editor.appliedSnapshotCount() > 0; }, 60s)) << name;
        test::runMainLoopFor(1000ms);

        // Keys 150 ms apart, a brisk typist's pace: the colouring of each key's change comes
        // between keys, the autosave after the last.
        PaintTimes paints(window);
        test::MainLoopGapMeter gaps(5);
        std::vector<double> keyToScreen, keyCPU;
        constexpr int keys = 24;
        const double cpuBefore = test::threadCPUMilliseconds();
        for (int key = 0; key < keys; ++key) {
            const auto pressed = Clock::now();
            const double cpuAtKey = test::threadCPUMilliseconds();
            test::typeInEditor(window, start + key);
            ASSERT_TRUE(test::runMainLoopUntil([&] { return paints.after(pressed).has_value(); }, 30s)) << name;
            keyToScreen.push_back(millisecondsBetween(pressed, *paints.after(pressed)));
            keyCPU.push_back(test::threadCPUMilliseconds() - cpuAtKey);
            const auto next = pressed + 150ms;
            if (Clock::now() < next) test::runMainLoopFor(std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()));
        }
        // What the keys caused after them too: the last colouring and the autosave.
        test::runMainLoopFor(1000ms);
        const double cpuPerKey = (test::threadCPUMilliseconds() - cpuBefore) / keys;
        ASSERT_EQ(static_cast<size_t>(buffer.utf16Length()), c.length + 17 + keys) << name;

        bench::figure(name + ": key to screen, median", bench::median(keyToScreen), "ms", 17);
        bench::figure(name + ": key to screen, worst", bench::maximum(keyToScreen), "ms", 34);
        bench::context(name + ": window thread's CPU from key to its frame, median", bench::median(keyCPU), "ms");
        bench::context(name + ": window thread's CPU per key, all it caused", cpuPerKey, "ms");
        bench::context(name + ": longest main-loop gap while typing", gaps.longest(), "ms");
        bench::context(name + ": longest main-loop gap, window thread's CPU time", gaps.longestCPU(), "ms");
    }
    window.close();
    test::runMainLoopFor(200ms);
}

} // namespace
