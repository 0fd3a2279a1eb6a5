#include "Benchmarks/Window/Scenarios/Figures.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/HugePageChecks.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/LargePages.h"
#include "Tests/Support/MainLoopGapMeter.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/SiteLoading.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

namespace {

using bench::millisecondsSince;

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
// the time until the window shows them and the longest the main loop was held meanwhile and in
// the second after, scrolled to the end and back. A text view lays a line out whole, at a cost
// that grows faster than the line; such pages open read-only, their long lines cut.
TEST(HugePageFigures, OpeningPagesOfOneLongLine) {
    struct Case {
        std::string name;
        std::string text;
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
        {"a minified page of 1 MB", minified},
        {"one line of 1 MB", oneLine(1'000'000, row)},
        {"one line of 5 MB", oneLine(5'000'000, row)},
        {"one line of 32 MB", oneLine(32'000'000, row)},
        {"32 MB of NUL bytes", std::string(32'000'000, '\0')},
    };
    ContentView& window = test::application().openWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    std::vector<std::unique_ptr<test::TemporaryFolder>> sites;
    for (const auto& c : cases) {
        auto& site = *sites.emplace_back(std::make_unique<test::TemporaryFolder>());
        site.write("index.html", c.text);
        test::runMainLoopFor(std::chrono::milliseconds(200));
        test::MainLoopGapMeter gaps(5);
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
        auto end = view.get_buffer()->end();
        view.scroll_to(end);
        test::runMainLoopFor(std::chrono::milliseconds(250));
        auto begin = view.get_buffer()->begin();
        view.scroll_to(begin);
        test::runMainLoopFor(std::chrono::milliseconds(250));
        bench::context(c.name + ": shown after", opened, "ms");
        bench::figure(c.name + ": longest main-loop gap", gaps.longest(), "ms", 100);
        bench::context(c.name + ": editable", view.get_editable() ? 1 : 0, "");
    }
    window.close();
    test::runMainLoopFor(std::chrono::milliseconds(200));
}

} // namespace
