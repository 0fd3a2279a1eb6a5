#include "Benchmarks/Window/Scenarios/Figures.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/HugePageChecks.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/Gtk/FirstFrameClock.h"
#include "Tests/Support/LargePages.h"
#include "Tests/Support/MainLoopGapMeter.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/SiteLoading.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

namespace {

using bench::millisecondsSince;
using bench::residentMegabytes;

// A page as a site's build leaves it: head, navigation, an article, a table, a form, a footer,
// an inline style and script, about `bytes` long, then minified to one line (no line breaks,
// no white space between tags, runs of spaces made one).
std::string minifiedRealPage(size_t bytes) {
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n"
        "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "  <title>Harbour Supply Co. — Catalogue</title>\n"
        "  <meta name=\"description\" content=\"Ropes, chandlery and tide tables for small harbours.\">\n"
        "  <link rel=\"stylesheet\" href=\"/assets/site.css\">\n"
        "  <style>\n    body { font-family: system-ui, sans-serif; margin: 0; }\n"
        "    .grid { display: grid; grid-template-columns: repeat(3, 1fr); gap: 1rem; }\n"
        "    table.stock td, table.stock th { padding: 0.25rem 0.5rem; border-bottom: 1px solid #ddd; }\n  </style>\n"
        "</head>\n<body class=\"catalogue\">\n  <header class=\"site-header\">\n    <a class=\"logo\" href=\"/\">Harbour Supply</a>\n"
        "    <nav aria-label=\"Main\">\n      <ul>\n        <li><a href=\"/ropes.html\">Ropes</a></li>\n"
        "        <li><a href=\"/chandlery.html\">Chandlery</a></li>\n        <li><a href=\"/tides.html\">Tide tables</a></li>\n"
        "        <li><a href=\"/contact.html\">Contact</a></li>\n      </ul>\n    </nav>\n  </header>\n"
        "  <main>\n    <article>\n      <h1>Catalogue</h1>\n";
    for (int i = 0; page.size() < bytes * 7 / 10; ++i)
        page += fmt::format(
            "      <section class=\"product\" id=\"item-{0}\">\n        <h2>Item {0}: braided line, {1} mm</h2>\n"
            "        <p>Double-braided polyester with a {1} mm core, sold by the metre. Holds knots well and "
            "stays supple when wet; <a href=\"/items/{0}.html\">details</a> and <a href=\"#reviews-{0}\">reviews</a>.</p>\n"
            "        <div class=\"grid\">\n          <img src=\"/img/item-{0}.jpg\" alt=\"Coil of line {0}\" width=\"320\" height=\"240\">\n"
            "          <ul class=\"specs\">\n            <li>Breaking load: {2} kg</li>\n            <li>Colour: navy</li>\n          </ul>\n"
            "          <button type=\"button\" data-item=\"{0}\">Add to basket</button>\n        </div>\n      </section>\n",
            i, 4 + i % 12, 800 + 37 * i % 2000);
    page += "      <table class=\"stock\">\n        <thead><tr><th>Item</th><th>Store</th><th>In stock</th></tr></thead>\n        <tbody>\n";
    for (int i = 0; page.size() < bytes * 95 / 100; ++i)
        page += fmt::format("          <tr><td><a href=\"/items/{0}.html\">Item {0}</a></td><td>Quay {1}</td><td>{2}</td></tr>\n", i,
                            1 + i % 4, i * 7 % 90);
    page += "        </tbody>\n      </table>\n    </article>\n  </main>\n"
            "  <footer>\n    <form action=\"/subscribe\" method=\"post\"><label>E-mail <input type=\"email\" name=\"email\"></label>"
            "<button>Subscribe</button></form>\n    <p>&copy; Harbour Supply Co.</p>\n  </footer>\n"
            "  <script>\n    document.querySelectorAll('button[data-item]').forEach((button) => {\n"
            "      button.addEventListener('click', () => fetch('/basket', { method: 'POST', body: button.dataset.item }));\n"
            "    });\n  </script>\n</body>\n</html>\n";
    std::string minified;
    minified.reserve(page.size());
    for (size_t i = 0; i < page.size(); ++i) {
        const char c = page[i];
        if (c == '\n' || c == ' ') {
            size_t end = i;
            while (end < page.size() && (page[end] == '\n' || page[end] == ' ')) ++end;
            const bool betweenTags = !minified.empty() && minified.back() == '>' && end < page.size() && page[end] == '<';
            if (!betweenTags && !minified.empty() && end < page.size()) minified += ' ';
            i = end - 1;
            continue;
        }
        minified += c;
    }
    return minified;
}

double peakResidentMegabytes() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}


// Opening a page far larger than the editor can handle: how long the main loop is held while it
// is read. The size is 16 MB here (a few seconds); TARNWICK_HUGE_PAGE_MB=200 measures the case
// users report.
TEST(HugePageFigures, OpeningAHugePage) {
    size_t megabytes = 16;
    if (const char* size = std::getenv("TARNWICK_HUGE_PAGE_MB")) megabytes = std::strtoul(size, nullptr, 10);
    test::TemporaryFolder site;
    auto file = test::writeHugePage(site.path(), megabytes);
    const auto fileSize = std::filesystem::file_size(file);

    ContentView& window = test::application().openWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    test::runMainLoopFor(std::chrono::milliseconds(200));
    const double rssBefore = peakResidentMegabytes();

    test::MainLoopGapMeter gaps(5);
    auto start = Clock::now();
    test::loadSite(window.store(), site.path());
    const double loadCall = millisecondsSince(start);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().editorPane() != nullptr; }));
    EditorPane* pane = window.detail().editorPane();
    ASSERT_NO_FATAL_FAILURE(test::expectReadingThenFirstText(*pane));
    const double firstShown = millisecondsSince(start);
    // All the store read: the whole page up to the size shown, only its start beyond that.
    auto whole = [&] {
        const auto& text = window.store().editorSharedText(); // no copy of the page per turn
        return !window.store().pageLoadProgress() && !text.empty() &&
               static_cast<size_t>(pane->editor().buffer().utf16Length()) == text.size();
    };
    ASSERT_TRUE(test::runMainLoopUntil(whole, std::chrono::seconds(120)));
    const double opened = millisecondsSince(start);
    test::runMainLoopFor(std::chrono::milliseconds(300));
    const double longestGap = gaps.longest();

    test::expectShownReadOnlyAsTooLarge(window, *pane, fileSize);

    const std::string size = fmt::format("opening a {:.0f} MB page", fileSize / 1e6);
    bench::context(size + ": loadWorkspace returned after", loadCall, "ms");
    bench::context(size + ": first text shown after", firstShown, "ms");
    bench::context(size + ": all of it shown after", opened, "ms");
    bench::figure(size + ": longest main-loop gap", longestGap, "ms", 100);
    bench::context(size + ": peak memory before opening", rssBefore, "MB");
    bench::context(size + ": peak memory", peakResidentMegabytes(), "MB");
    window.close();
    test::runMainLoopFor(std::chrono::milliseconds(100));
}

// Where the editor stops being usable: for each size in TARNWICK_EDITOR_SIZES_MB (say
// "1 4 8 16 32"), the time until the page is in the editor and the main thread's share of a
// keystroke. Skipped without that variable: it takes minutes.
TEST(HugePageFigures, EditorCostBySize) {
    const char* sizes = std::getenv("TARNWICK_EDITOR_SIZES_MB");
    if (!sizes) GTEST_SKIP() << "set TARNWICK_EDITOR_SIZES_MB to measure";
    std::istringstream list(sizes);
    std::vector<std::unique_ptr<test::TemporaryFolder>> sites;
    ContentView& window = test::application().openWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    for (size_t megabytes; list >> megabytes;) {
        auto& site = *sites.emplace_back(std::make_unique<test::TemporaryFolder>());
        const auto fileSize = std::filesystem::file_size(test::writeHugePage(site.path(), megabytes));
        test::MainLoopGapMeter gaps(5);
        auto start = Clock::now();
        test::loadSite(window.store(), site.path());
        auto editable = [&] {
            auto* pane = window.detail().editorPane();
            return pane && static_cast<uintmax_t>(pane->editor().buffer().utf16Length()) == fileSize &&
                   pane->editor().textView().get_editable();
        };
        if (!test::runMainLoopUntil(editable, std::chrono::seconds(20))) {
            std::cout << fmt::format("{} MB: not editable (opens read-only)", megabytes) << std::endl;
            continue;
        }
        const double opened = millisecondsSince(start);
        const double openGap = gaps.longest();
        test::runMainLoopFor(std::chrono::milliseconds(500));
        auto& buffer = window.detail().editorPane()->editor().buffer();
        std::vector<double> keystrokes;
        for (int i = 0; i < 10; ++i) {
            auto where = buffer.get_iter_at_offset(40 + i);
            auto keystroke = Clock::now();
            buffer.insert_interactive(where, "x", true);
            g_main_context_iteration(nullptr, FALSE);
            keystrokes.push_back(millisecondsSince(keystroke));
            test::runMainLoopFor(std::chrono::milliseconds(20));
        }
        std::sort(keystrokes.begin(), keystrokes.end());
        std::cout << fmt::format("{} MB: editable after {:.0f} ms (longest main-loop gap {:.0f} ms), keystroke median "
                                 "{:.1f} ms max {:.1f} ms",
                                 megabytes, opened, openGap, keystrokes[keystrokes.size() / 2], keystrokes.back())
                  << std::endl;
    }
    window.close();
    test::runMainLoopFor(std::chrono::milliseconds(200));
}

// Pages of one long line (a minified page, a table on one line, a sparse file of NUL bytes):
// when the window next paints, the time until it shows them, the longest the main loop was held
// meanwhile and in the second after, scrolled to the end and back, and the memory with the page
// shown. A text view lays a line out whole, at a cost that grows faster than the line; such
// pages open read-only, their long lines cut. TARNWICK_LONG_LINE_CASES="32 MB" measures only the
// cases whose name holds that text (to profile one).
TEST(HugePageFigures, OpeningPagesOfOneLongLine) {
    struct Case {
        std::string name;
        std::string text;
        size_t sparseBytes = 0;  // a file of this size holding nothing written (NUL bytes)
    };
    auto oneLine = [](size_t bytes, std::string_view unit) {
        std::string text;
        while (text.size() < bytes) text += unit;
        text.resize(bytes);
        return text;
    };
    const std::string_view row = "<tr><td class=\"n\">1</td><td><a href=\"item.html\">Item</a></td></tr>";
    std::string minified = u8(test::largeMarkedUpPage());
    std::erase(minified, '\n');
    std::vector<Case> cases = {
        {"a minified real page of 300 KB", minifiedRealPage(300'000)},
        {"a minified page of 1 MB", minified},
        {"one line of 1 MB", oneLine(1'000'000, row)},
        {"one line of 5 MB", oneLine(5'000'000, row)},
        {"one line of 32 MB", oneLine(32'000'000, row)},
        {"32 MB of NUL bytes", std::string(32'000'000, '\0')},
        {"a sparse page of 1 GB", {}, size_t(1) << 30},
    };
    if (const char* only = std::getenv("TARNWICK_LONG_LINE_CASES"))
        std::erase_if(cases, [&](const Case& c) { return c.name.find(only) == std::string::npos; });
    if (std::getenv("TARNWICK_PRINT_GAP_TIMES")) std::cout << "[gap] window thread " << gettid() << std::endl;
    ContentView& window = test::application().openWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    // A small page first: the editor, the preview and its web process are made for it, so the
    // figures below are the long pages' own.
    test::TemporaryFolder warmUp;
    warmUp.write("index.html", "<!doctype html><title>Warm-up</title><p>Warm-up</p>\n");
    ASSERT_TRUE(test::loadSite(window.store(), warmUp.path()));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().editorPane() != nullptr; }));
    test::runMainLoopFor(std::chrono::milliseconds(1000));
    std::vector<std::unique_ptr<test::TemporaryFolder>> sites;
    for (const auto& c : cases) {
        auto& site = *sites.emplace_back(std::make_unique<test::TemporaryFolder>());
        if (c.sparseBytes) {
            std::ofstream(site.path() / "index.html").close();
            std::filesystem::resize_file(site.path() / "index.html", c.sparseBytes);
        } else {
            site.write("index.html", c.text);
        }
        test::runMainLoopFor(std::chrono::milliseconds(200));
        test::FirstFrameClock frame(window);
        test::MainLoopGapMeter gaps(5);
        std::optional<test::MainLoopGapMeter> phase(std::in_place, 5);
        // Each step's longest gap on its own, so the figure says which step holds the window.
        auto endPhase = [&](const std::string& step) {
            bench::context(c.name + ": " + step + ": longest main-loop gap", phase->longest(), "ms");
            bench::context(c.name + ": " + step + ": longest main-loop gap, window thread's CPU time", phase->longestCPU(), "ms");
            if (std::getenv("TARNWICK_PRINT_GAP_TIMES")) {
                // CLOCK_MONOTONIC seconds, to cut a profile recorded with that clock to the gap.
                auto seconds = [](Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
                std::cout << fmt::format("[gap] {}: {}: most CPU {:.1f} ms in the turn from {:.6f} to {:.6f}", c.name, step,
                                         phase->longestCPU(), seconds(phase->longestCPUStart()),
                                         seconds(phase->longestCPUEnd()))
                          << std::endl;
                std::cout << fmt::format("[gap] {}: {}: longest {:.1f} ms in the turn from {:.6f} to {:.6f}", c.name, step,
                                         phase->longest(), seconds(phase->longestStart()),
                                         seconds(phase->longestStart()) + phase->longest() / 1000)
                          << std::endl;
            }
            phase.emplace(5);
        };
        auto start = Clock::now();
        window.store().loadWorkspace(site.path());
        auto shown = [&] {
            auto* pane = window.detail().editorPane();
            return !window.store().isLoadingSite() && !window.store().pageLoadProgress() && pane &&
                   !window.store().editorSharedText().empty() &&
                   static_cast<size_t>(pane->editor().buffer().utf16Length()) == window.store().editorSharedText().size();
        };
        ASSERT_TRUE(test::runMainLoopUntil(shown, std::chrono::minutes(5))) << c.name;
        const double opened = millisecondsSince(start);
        auto& view = window.detail().editorPane()->editor().textView();
        test::runMainLoopFor(std::chrono::milliseconds(500));
        endPhase("opening");
        // Ctrl+End and Ctrl+Home, as the keys do it: the caret moves and the view follows.
        g_signal_emit_by_name(view.gobj(), "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, 1, FALSE);
        test::runMainLoopFor(std::chrono::milliseconds(500));
        endPhase("Ctrl+End");
        {
            // Whether the view shows the caret (at the end) after Ctrl+End.
            Gdk::Rectangle caret, visible;
            view.get_iter_location(view.get_buffer()->get_iter_at_mark(view.get_buffer()->get_insert()), caret);
            view.get_visible_rect(visible);
            const bool shown = caret.get_y() >= visible.get_y() && caret.get_y() < visible.get_y() + visible.get_height();
            bench::context(c.name + ": Ctrl+End shows the end", shown ? 1 : 0, "");
            const auto& drawn = window.detail().editorPane()->editor().gutter().drawnLines();
            if (std::getenv("TARNWICK_PRINT_GAP_TIMES") && !drawn.empty())
                std::cout << fmt::format("[gap] {}: after Ctrl+End the gutter shows lines {} to {}, the caret on {}",
                                         c.name, drawn.front().number, drawn.back().number,
                                         view.get_buffer()->get_insert()->get_iter().get_line() + 1)
                          << std::endl;
        }
        g_signal_emit_by_name(view.gobj(), "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, -1, FALSE);
        test::runMainLoopFor(std::chrono::milliseconds(500));
        endPhase("Ctrl+Home");
        const double memory = residentMegabytes();
        const bool editable = view.get_editable();
        // Leaving it for a small page.
        ASSERT_TRUE(test::loadSite(window.store(), warmUp.path()));
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            auto* pane = window.detail().editorPane();
            return pane && !window.store().pageLoadProgress() && pane->editor().buffer().utf16Length() > 0 &&
                   static_cast<size_t>(pane->editor().buffer().utf16Length()) < 1000;
        }));
        test::runMainLoopFor(std::chrono::milliseconds(500));
        endPhase("leaving");
        bench::figure(c.name + ": first frame after", frame.millisecondsSince(start), "ms", 100);
        bench::context(c.name + ": shown after", opened, "ms");
        bench::figure(c.name + ": longest main-loop gap", gaps.longest(), "ms", 100);
        bench::context(c.name + ": longest main-loop gap, window thread's CPU time", gaps.longestCPU(), "ms");
        bench::context(c.name + ": memory with the page shown", memory, "MB");
        bench::context(c.name + ": editable", editable ? 1 : 0, "");
    }
    bench::context("pages of one long line: peak memory", peakResidentMegabytes(), "MB");
    window.close();
    test::runMainLoopFor(std::chrono::milliseconds(200));
}

} // namespace
