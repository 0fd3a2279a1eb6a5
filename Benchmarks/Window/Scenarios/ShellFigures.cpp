#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "Tests/App/Shell/LargeSite.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/SiteLoading.h"
#include "TarnwickCore/Text/UTF8.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <iostream>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

namespace {

using bench::millisecondsSince;

using test::waitForPaint;

using test::writeLargeSite;
using test::application;

TEST(ShellFigures, StartupLargeSiteAndSidebarFilter) {
    auto start = Clock::now();
    ContentView& window = application().openWindow();
    ASSERT_TRUE(waitForPaint(window));
    const double startup = millisecondsSince(start);

    test::TemporaryFolder site;
    writeLargeSite(site);
    start = Clock::now();
    test::loadSite(window.store(), site.path());
    const double storeLoad = millisecondsSince(start);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !window.sidebar().visibleRows().empty(); }));
    ASSERT_TRUE(waitForPaint(window));
    const double opened = millisecondsSince(start);
    ASSERT_TRUE(window.store().siteMap() != nullptr);
    EXPECT_EQ(window.store().siteMap()->pages().size(), 5051u);
    // The sidebar's own share: taking the map and documents and rebuilding its rows.
    start = Clock::now();
    window.sidebar().setSite(window.store().siteMap(), window.store().sharedEditableDocuments());
    const double sidebarFill = millisecondsSince(start);

    // Typing into "Find pages", one character at a time: the time until the filtered list is painted.
    std::vector<double> filter, filterAndPaint;
    const std::string query = "page-042";
    for (char character : query) {
        auto keystroke = Clock::now();
        int position = window.searchField().get_text().size();
        window.searchField().insert_text(std::string(1, character), 1, position);
        ASSERT_TRUE(waitForPaint(window));
        filterAndPaint.push_back(millisecondsSince(keystroke));
    }
    // page-042 of every section. The last key's filter runs on the window's own turn of the main
    // loop, which a loaded machine may give it just after the frame the loop above saw painted.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return window.sidebar().visibleRows().size() == 50u; },
                                       std::chrono::seconds(2)))
        << window.sidebar().visibleRows().size() << " rows for \"" << query << "\"";
    // The sidebar's own share of a keystroke: matching and updating the list model.
    window.searchField().set_text("");
    test::runMainLoopFor(std::chrono::milliseconds(50));
    window.sidebar().setSearchText(u"p");
    for (size_t length = 2; length <= query.size(); ++length) {
        auto keystroke = Clock::now();
        window.sidebar().setSearchText(u16(query.substr(0, length)));
        filter.push_back(millisecondsSince(keystroke));
    }
    auto clearing = Clock::now();
    window.sidebar().setSearchText(u"");
    const double clear = millisecondsSince(clearing);

    bench::context("startup to first painted window", startup, "ms");
    bench::context("open a 5,051-page site: store load", storeLoad, "ms");
    bench::figure("open a 5,051-page site: sidebar filled and painted", opened, "ms", 1000);
    bench::context("open a 5,051-page site: sidebar rebuild alone", sidebarFill, "ms");
    bench::figure("sidebar filter per keystroke on 5,051 pages, median", bench::median(filter), "ms", 16);
    bench::context("sidebar filter per keystroke on 5,051 pages, max", bench::maximum(filter), "ms");
    bench::figure("sidebar keystroke to painted list, median", bench::median(filterAndPaint), "ms", 100);
    bench::context("sidebar: clearing the query (tree back)", clear, "ms");
    window.close();
    test::runMainLoopFor(std::chrono::milliseconds(100));
}

TEST(ShellFigures, KeystrokeInTheWindowOnAOneMegabytePage) {
    test::TemporaryFolder site;
    std::string page = "<!doctype html>\n<html>\n<body>\n";
    for (int i = 0; page.size() < 1'000'000; ++i) {
        page += fmt::format("<section id=\"s{}\" class=\"card\"><h2>Item {}</h2><p>Text of item {}.</p></section>\n", i, i, i);
    }
    page += "</body>\n</html>\n";
    site.write("index.html", page);
    ContentView& window = test::openSiteWindow(site.path());
    ASSERT_NE(window.detail().editorPane(), nullptr);
    ASSERT_TRUE(waitForPaint(window));
    test::runMainLoopFor(std::chrono::milliseconds(300));

    // The main thread's whole share of a keystroke: buffer, store, container and both panes.
    auto& buffer = window.detail().editorPane()->editor().buffer();
    std::vector<double> keystrokes;
    for (int i = 0; i < 30; ++i) {
        auto where = buffer.get_iter_at_offset(40 + i);
        auto keystroke = Clock::now();
        buffer.insert_interactive(where, "x", true);
        // The window's own update runs right after, before any input or drawing.
        g_main_context_iteration(nullptr, FALSE);
        keystrokes.push_back(millisecondsSince(keystroke));
        test::runMainLoopFor(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(window.store().editorSharedText().size(), u16(page).size() + 30);
    bench::figure("keystroke in the window on a 1 MB page (main thread, wall), median", bench::median(keystrokes), "ms", 16);
    bench::context("keystroke in the window on a 1 MB page (main thread, wall), max", bench::maximum(keystrokes), "ms");
    window.close();
    test::runMainLoopFor(std::chrono::milliseconds(100));
}

} // namespace
