#include "Benchmarks/Window/Scenarios/Figures.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/Gtk/FirstFrameClock.h"
#include "Tests/Support/MainLoopGapMeter.h"
#include "Tests/Support/TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;

namespace {

using bench::millisecondsSince;
using bench::residentMegabytes;

double peakResidentMegabytes() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Opening a folder of many small pages in the window: when the window next paints, how long the
// main loop is held while the folder is read, and what the open site costs in memory; then New
// Page in that folder, whose rescan must not hold the window either. 20,000 pages here;
// TARNWICK_MANY_PAGES=200000 measures the case users report.
TEST(BigSiteFigures, OpeningAFolderOfManyPages) {
    size_t count = 20'000;
    if (const char* pages = std::getenv("TARNWICK_MANY_PAGES")) count = std::strtoul(pages, nullptr, 10);
    test::TemporaryFolder site;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = i ? fmt::format("section-{}/page-{}.html", i % 100, i) : "index.html";
        if (i > 0 && i < 100) std::filesystem::create_directories(site.path() / fmt::format("section-{}", i % 100));
        if (i == 100) std::filesystem::create_directories(site.path() / "section-0");
        std::ofstream(site.path() / name) << fmt::format(
            "<!doctype html><title>Page {}</title><h1>Page {}</h1><p><a href=\"/index.html\">home</a></p>\n", i, i);
    }
    // New Page adds pages only where Git tracks files: the root's index page is tracked.
    test::GitTestRepository repository(site.path());
    repository.git({"add", "index.html"});
    repository.git({"commit", "-q", "-m", "home"});

    ContentView& window = test::application().openWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    test::runMainLoopFor(std::chrono::milliseconds(300));
    const double before = residentMegabytes();

    test::FirstFrameClock frame(window);
    test::MainLoopGapMeter gaps(5);
    auto start = Clock::now();
    window.store().loadWorkspace(site.path());
    const double call = millisecondsSince(start);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return frame.painted(); }, std::chrono::minutes(10)));
    const double firstFrame = frame.millisecondsSince(start);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !window.store().isLoadingSite(); }, std::chrono::minutes(10)));
    const double read = millisecondsSince(start);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !window.sidebar().visibleRows().empty(); }, std::chrono::minutes(2)));
    test::runMainLoopFor(std::chrono::milliseconds(500));
    const double shown = millisecondsSince(start);
    const double longestGap = gaps.longest();
    ASSERT_TRUE(window.store().siteMap());
    EXPECT_EQ(window.store().siteMap()->pages().size(), count);

    const std::string what = fmt::format("opening {} pages", count);
    bench::context(what + ": loadWorkspace returned after", call, "ms");
    bench::figure(what + ": first frame after", firstFrame, "ms", 100);
    bench::context(what + ": read after", read, "ms");
    bench::context(what + ": sidebar shown after", shown, "ms");
    bench::figure(what + ": longest main-loop gap", longestGap, "ms", 100);
    // On a busy machine a gap is partly waiting for a core: its CPU time is the window's own work.
    bench::context(what + ": longest main-loop gap, window thread's CPU time", gaps.longestCPU(), "ms");
    bench::context(what + ": memory before opening", before, "MB");
    bench::context(what + ": memory with the site open", residentMegabytes(), "MB");
    bench::context(what + ": peak memory", peakResidentMegabytes(), "MB");

    test::MainLoopGapMeter pageGaps(5);
    start = Clock::now();
    ASSERT_TRUE(window.store().createPage(u"added-page.html", false));
    const double created = millisecondsSince(start);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.store().selectedPageID() == u"added-page.html"; },
                                       std::chrono::minutes(10)));
    test::runMainLoopFor(std::chrono::milliseconds(500));
    const std::string added = fmt::format("New Page in {} pages", count);
    bench::context(added + ": createPage returned after", created, "ms");
    bench::context(added + ": listed and selected after", millisecondsSince(start), "ms");
    bench::figure(added + ": longest main-loop gap", pageGaps.longest(), "ms", 100);
    bench::context(added + ": longest main-loop gap, window thread's CPU time", pageGaps.longestCPU(), "ms");
    test::closeWindow(window);
}

} // namespace
