#include "TarnwickApp/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/TestSupport.h"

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

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The longest the main loop went without turning, measured by a high-priority tick.
class MainLoopGapMonitor {
public:
    MainLoopGapMonitor() {
        last_ = Clock::now();
        source_ = g_timeout_add_full(G_PRIORITY_HIGH, 5, +[](gpointer data) -> gboolean {
            auto* self = static_cast<MainLoopGapMonitor*>(data);
            auto now = Clock::now();
            self->longest_ = std::max(self->longest_, std::chrono::duration<double, std::milli>(now - self->last_).count());
            self->last_ = now;
            return G_SOURCE_CONTINUE;
        }, this, nullptr);
    }
    ~MainLoopGapMonitor() { g_source_remove(source_); }
    double longest() const { return std::max(longest_, millisecondsSince(last_)); }

private:
    guint source_ = 0;
    Clock::time_point last_;
    double longest_ = 0;
};

double peakResidentMegabytes() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// A page of `megabytes` of ordinary markup, written straight to disk.
std::filesystem::path writeHugePage(const test::TemporaryFolder& site, size_t megabytes) {
    auto path = site.path() / "index.html";
    std::ofstream out(path, std::ios::binary);
    out << "<!doctype html>\n<html>\n<head><title>Huge</title></head>\n<body>\n";
    std::string block;
    for (int i = 0; block.size() < (1 << 20); ++i)
        block += fmt::format("<section id=\"s{}\" class=\"card\"><h2>Item {}</h2><p>Text of item {}.</p></section>\n", i, i, i);
    for (size_t i = 0; i < megabytes; ++i) out << block;
    out << "</body>\n</html>\n";
    return path;
}

// Opening a page far larger than the editor can handle: the window keeps turning, shows that it
// is loading, and ends on the page shown read-only with the reason. The size is 16 MB here (a
// few seconds); TARNWICK_HUGE_PAGE_MB=200 measures the case users report.
TEST(HugePage, OpeningAHugePageKeepsTheWindowTurning) {
    size_t megabytes = 16;
    if (const char* size = std::getenv("TARNWICK_HUGE_PAGE_MB")) megabytes = std::strtoul(size, nullptr, 10);
    test::TemporaryFolder site;
    auto file = writeHugePage(site, megabytes);
    const auto fileSize = std::filesystem::file_size(file);

    ContentView& window = test::application().openWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    test::runMainLoopFor(std::chrono::milliseconds(200));
    const double rssBefore = peakResidentMegabytes();

    MainLoopGapMonitor gaps;
    auto start = Clock::now();
    window.store().loadWorkspace(site.path());
    const double loadCall = millisecondsSince(start);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().editorPane() != nullptr; }));
    EditorPane* pane = window.detail().editorPane();
    // While the page is read, the pane says so and shows how far it has come.
    EXPECT_TRUE(pane->loadingBar().get_visible());
    EXPECT_EQ(pane->noticeLabel().get_text(), "Reading index.html\u2026 0%");
    auto firstText = [&] { return pane->editor().buffer().utf16Length() > 0; };
    ASSERT_TRUE(test::runMainLoopUntil(firstText, std::chrono::seconds(120)));
    const double firstShown = millisecondsSince(start);
    auto whole = [&] { return static_cast<uintmax_t>(pane->editor().buffer().utf16Length()) == fileSize; };
    ASSERT_TRUE(test::runMainLoopUntil(whole, std::chrono::seconds(120)));
    const double opened = millisecondsSince(start);
    test::runMainLoopFor(std::chrono::milliseconds(300));
    const double longestGap = gaps.longest();

    // Too large to edit: shown read-only, with the reason.
    EXPECT_FALSE(pane->editor().textView().get_editable());
    EXPECT_FALSE(pane->loadingBar().get_visible());
    EXPECT_TRUE(pane->noticeLabel().get_text().raw().starts_with(fmt::format("This page is {} MB, too large to edit here",
                                                                              (fileSize + (1 << 20) - 1) >> 20)));
    EXPECT_EQ(window.store().selectedEditSession(), nullptr);

    std::cout << fmt::format("open a {:.0f} MB page: first text shown after {:.0f} ms, all of it after {:.0f} ms "
                             "(loadWorkspace returned after {:.0f} ms); longest main-loop gap {:.0f} ms; peak memory "
                             "{:.0f} MB (before opening {:.0f} MB)",
                             fileSize / 1e6, firstShown, opened, loadCall, longestGap, peakResidentMegabytes(), rssBefore)
              << std::endl;
    window.close();
    test::runMainLoopFor(std::chrono::milliseconds(100));
}

// Where the editor stops being usable: for each size in TARNWICK_EDITOR_SIZES_MB (say
// "1 4 8 16 32"), the time until the page is in the editor and the main thread's share of a
// keystroke. Skipped without that variable: it takes minutes.
TEST(HugePage, EditorCostBySize) {
    const char* sizes = std::getenv("TARNWICK_EDITOR_SIZES_MB");
    if (!sizes) GTEST_SKIP() << "set TARNWICK_EDITOR_SIZES_MB to measure";
    std::istringstream list(sizes);
    std::vector<std::unique_ptr<test::TemporaryFolder>> sites;
    ContentView& window = test::application().openWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    for (size_t megabytes; list >> megabytes;) {
        auto& site = *sites.emplace_back(std::make_unique<test::TemporaryFolder>());
        const auto fileSize = std::filesystem::file_size(writeHugePage(site, megabytes));
        MainLoopGapMonitor gaps;
        auto start = Clock::now();
        window.store().loadWorkspace(site.path());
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

} // namespace
