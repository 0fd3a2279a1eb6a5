#include "Benchmarks/Window/Scenarios/Figures.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Support/FolderWatch.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/MainLoopGapMeter.h"
#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/TestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <glib.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

size_t manyPages() {
    size_t count = 20'000;
    if (const char* pages = std::getenv("TARNWICK_MANY_PAGES")) count = std::strtoul(pages, nullptr, 10);
    return count;
}

// `count` small pages, `perFolder` to a folder, the folders ten to a section.
void writePages(const std::filesystem::path& root, size_t count, size_t perFolder) {
    std::filesystem::create_directories(root);
    std::ofstream(root / "index.html") << "<!doctype html><h1>Home</h1>\n";
    for (size_t i = 1; i < count; ++i) {
        const size_t folder = i / perFolder;
        const auto dir = root / fmt::format("section-{}", folder / 10) / fmt::format("part-{}", folder % 10);
        if (i % perFolder == 0 || i == 1) std::filesystem::create_directories(dir);
        std::ofstream(dir / fmt::format("page-{}.html", i)) << fmt::format("<!doctype html><h1>Page {}</h1>\n", i);
    }
}

// A second branch "other" of the committed pages: 3,000 pages deleted, 3,000 rewritten, 4,000
// added in 40 new folders; the pages are left on the first branch, "first".
void makeOtherBranch(test::GitTestRepository& repository, const std::filesystem::path& site, size_t count,
                     size_t perFolder) {
    repository.commitAll("first");
    repository.git({"branch", "first"});
    repository.git({"checkout", "-q", "-b", "other"});
    for (size_t i = 1; i <= 6000; ++i) {
        const size_t at = i * (count - 1) / 6001 + 1; // spread over the site
        const size_t f = at / perFolder;
        const auto page = site / fmt::format("section-{}", f / 10) / fmt::format("part-{}", f % 10) /
                          fmt::format("page-{}.html", at);
        if (i % 2) std::filesystem::remove(page);
        else std::ofstream(page) << "<!doctype html><h1>Rewritten</h1>\n";
    }
    for (size_t i = 0; i < 4000; ++i) {
        const auto dir = site / "added" / fmt::format("folder-{}", i / 100);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / fmt::format("new-{}.html", i)) << "<!doctype html><h1>New</h1>\n";
    }
    repository.commitAll("other");
    repository.git({"checkout", "-q", "first"});
}

double heapMegabytes() {
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
}

double processCPUMilliseconds() {
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The watch over a folder of many pages in two layouts (few large folders, many small ones):
// how long setting it takes, what it holds (watches, heap) and its CPU at rest; then a checkout
// of another branch touching 10,000 pages: how many times it tells, and how long after the
// checkout. 20,000 pages here; TARNWICK_MANY_PAGES=200000 measures the case users report.
TEST(FolderWatchFigures, WatchingAFolderOfManyPages) {
    const size_t count = manyPages();
    for (size_t perFolder : {size_t(2000), size_t(10)}) {
        test::TemporaryFolder folder;
        const auto site = folder.path() / "site";
        writePages(site, count, perFolder);
        const std::string what = fmt::format("watching {} pages, {} to a folder", count, perFolder);

        malloc_trim(0);
        const double heapBefore = heapMegabytes();
        FolderWatch::Coverage coverage = FolderWatch::Coverage::starting;
        int reports = 0, pageReports = 0;
        Clock::time_point lastReport;
        auto start = Clock::now();
        auto watched = [&] {
            coverage = FolderWatch::Coverage::starting;
            return std::make_unique<FolderWatch>(
                site,
                [&](bool pages) {
                    ++reports;
                    pageReports += pages;
                    lastReport = Clock::now();
                },
                [&](FolderWatch::Coverage now) { coverage = now; });
        };
        auto watch = watched();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return coverage != FolderWatch::Coverage::starting; }, 10min));
        ASSERT_EQ(coverage, FolderWatch::Coverage::complete);
        bench::context(what + ": watches set after", bench::millisecondsSince(start), "ms");
        bench::context(what + ": watches (folders)", static_cast<double>(watch->watchCount()), "");
        bench::context(what + ": heap the watch holds", heapMegabytes() - heapBefore, "MB");

        // At rest: the watch's thread waits in the kernel.
        const double restCPU = processCPUMilliseconds();
        g_usleep(5'000'000);
        bench::context(what + ": process CPU time over 5 s at rest", processCPUMilliseconds() - restCPU, "ms");

        watch.reset();
        test::GitTestRepository repository(site);
        makeOtherBranch(repository, site, count, perFolder);
        watch = watched();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return coverage != FolderWatch::Coverage::starting; }, 10min));
        for (const char* branch : {"other", "first"}) {
            reports = pageReports = 0;
            start = Clock::now();
            repository.git({"checkout", "-q", branch});
            const auto checkedOut = Clock::now();
            // Told once the folder is quiet; a second report would follow within the same wait.
            ASSERT_TRUE(test::runMainLoopUntil([&] { return reports > 0; }, 10min));
            test::runMainLoopFor(3s);
            const std::string checkout = fmt::format("{}: checkout of {} touching 10,000 pages", what, branch);
            bench::context(checkout + ": git took", bench::millisecondsBetween(start, checkedOut), "ms");
            bench::figure(checkout + ": times told", reports, "", 1.5);
            bench::context(checkout + ": of them, with pages changed", pageReports, "");
            bench::context(checkout + ": told after the checkout ended", bench::millisecondsBetween(checkedOut, lastReport), "ms");
            bench::context(checkout + ": watches after", static_cast<double>(watch->watchCount()), "");
        }
    }
}

// The window on a folder of many pages, 100 to a folder, while another program checks out a branch
// touching 10,000 of them: how many times the window reads the folder, how long until it lists the
// new pages, and the longest pause of its main loop meanwhile. 20,000 pages here;
// TARNWICK_MANY_PAGES=200000 measures the case users report.
TEST(FolderWatchFigures, ACheckoutInTheWindow) {
    const size_t count = manyPages();
    test::TemporaryFolder folder;
    const auto site = folder.path() / "site";
    writePages(site, count, 100);
    test::GitTestRepository repository(site);
    makeOtherBranch(repository, site, count, 100);

    ContentView& window = test::openSiteWindow(site);
    WorkspaceStore& store = window.store();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return store.folderWatchCoverage() != FolderWatch::Coverage::starting; }, 10min));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !store.isLoadingSite(); }, 10min));
    test::runMainLoopFor(1s);
    int reads = 0;
    bool wasReading = false;
    auto counting = store.signal_siteLoadProgress_changed().connect([&] {
        if (store.isLoadingSite() && !wasReading) ++reads;
        wasReading = store.isLoadingSite();
    });
    for (const char* branch : {"other", "first"}) {
        reads = 0;
        const size_t before = store.editableDocuments().size();
        test::MainLoopGapMeter gaps(5);
        std::atomic<bool> done = false;
        Clock::time_point checkedOut;
        // git runs beside the window, as from a terminal.
        std::thread git([&] {
            const std::string command = "cd '" + site.string() + "' && git checkout -q " + branch;
            (void)std::system(command.c_str());
            checkedOut = Clock::now();
            done = true;
        });
        ASSERT_TRUE(test::runMainLoopUntil([&] {
            return done && reads > 0 && !store.isLoadingSite() && store.editableDocuments().size() != before;
        }, 10min));
        const double listed = bench::millisecondsSince(checkedOut);
        test::runMainLoopFor(3s); // a second read would have begun by now
        git.join();
        const std::string what = fmt::format("a checkout of {} touching 10,000 of {} pages in the window", branch, count);
        bench::figure(what + ": reads of the folder", reads, "", 1.5);
        bench::context(what + ": pages listed after the checkout ended", listed, "ms");
        bench::figure(what + ": longest main-loop gap", gaps.longest(), "ms", 100);
        bench::context(what + ": longest main-loop gap, window thread's CPU time", gaps.longestCPU(), "ms");
    }
    counting.disconnect();
    test::closeWindow(window);
}

} // namespace
