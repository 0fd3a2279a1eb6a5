#include "Benchmarks/Window/Scenarios/Figures.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/TarnwickApplication.h"
#include "TarnwickApp/Views/Pages/SidebarView.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/Gtk/FirstFrameClock.h"
#include "Tests/Support/MainLoopGapMeter.h"
#include "Tests/Support/TestSupport.h"
#include "TarnwickCore/Site/DocumentSearchIndex.h"
#include "TarnwickCore/Site/EditableDocumentBuilder.h"
#include "TarnwickCore/Site/SiteGraphBuilder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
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

size_t manyPages() {
    size_t count = 20'000;
    if (const char* pages = std::getenv("TARNWICK_MANY_PAGES")) count = std::strtoul(pages, nullptr, 10);
    return count;
}

// `count` small pages in 100 folders, each linking home.
void writeManyPages(const std::filesystem::path& root, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const std::string name = i ? fmt::format("section-{}/page-{}.html", i % 100, i) : "index.html";
        if (i > 0 && i < 100) std::filesystem::create_directories(root / fmt::format("section-{}", i % 100));
        if (i == 100) std::filesystem::create_directories(root / "section-0");
        std::ofstream(root / name) << fmt::format(
            "<!doctype html><title>Page {}</title><h1>Page {}</h1><p><a href=\"/index.html\">home</a></p>\n", i, i);
    }
}

// The heap in use, in MB, on every arena, with the blocks large enough to be mapped on their own.
double heapMegabytes() {
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
}

// What each part of an open folder of many pages holds on the heap: the site map (its pages
// with their route table, every page's links, the page tree, the pages it leaves unplaced), the
// document list, its search texts, and the sidebar's rows. The map's parts and the document list
// share the pages' texts: a copy of a part (made and freed on its own) counts what the part adds
// to them, and the pages' texts are what the map holds beyond its parts.
TEST(BigSiteFigures, MemoryOfEachPartOfAFolderOfManyPages) {
    const size_t count = manyPages();
    test::TemporaryFolder site;
    writeManyPages(site.path(), count);
    const std::string what = fmt::format("{} pages", count);
    auto measured = [&](const std::string& part, const std::function<std::shared_ptr<void>()>& make) {
        malloc_trim(0);
        const double before = heapMegabytes();
        auto held = make();
        const double grown = heapMegabytes() - before;
        bench::context(what + ": heap of " + part, grown, "MB");
        return std::pair(held, grown);
    };
    auto [built, mapMB] = measured("the site map", [&] {
        return std::make_shared<SiteMap>(*SiteGraphBuilder().build(site.path()));
    });
    auto map = std::static_pointer_cast<SiteMap>(built);
    double partsMB = measured("its route table (page list and lookup slots)", [&] {
        return std::make_shared<SiteRouteResolver>(map->routeResolver());
    }).second;
    partsMB += measured("its page tree", [&] { return std::make_shared<PageTreeNode>(map->primaryTree()); }).second;
    partsMB += measured("its unplaced pages", [&] { return std::make_shared<std::vector<SitePage>>(map->unplacedPages()); }).second;
    size_t linkCount = 0;
    for (size_t i = 0; i < map->pages().size(); ++i) linkCount += map->linkedPages(i).size();
    const double linksMB = static_cast<double>((linkCount + map->pages().size() + 1) * sizeof(uint32_t)) / (1 << 20);
    bench::context(what + ": heap of its links", linksMB, "MB");
    bench::context(what + ": heap of its pages' texts (ids, titles, shared by the rest)", mapMB - partsMB - linksMB, "MB");
    auto documents = std::static_pointer_cast<std::vector<EditableDocument>>(measured("the document list", [&] {
        return std::make_shared<std::vector<EditableDocument>>(*EditableDocumentBuilder().build(site.path(), *map, false));
    }).first);
    auto search = std::static_pointer_cast<DocumentSearchIndex>(measured("its search texts", [&] {
        return std::make_shared<DocumentSearchIndex>(*documents);
    }).first);
    auto sidebar = measured("the sidebar with every row made", [&] {
        auto view = std::make_shared<SidebarView>();
        view->setSite(map, documents, search);
        view->setSearchText(u"page");  // makes every search row
        return view;
    }).first;
    bench::context(what + ": the sidebar's rows shown", static_cast<double>(std::static_pointer_cast<SidebarView>(sidebar)->visibleRows().size()), "");
}

// Opening a folder of many small pages in the window: when the window next paints, how long the
// main loop is held while the folder is read, and what the open site costs in memory; then New
// Page in that folder, whose rescan must not hold the window either. 20,000 pages here;
// TARNWICK_MANY_PAGES=200000 measures the case users report.
TEST(BigSiteFigures, OpeningAFolderOfManyPages) {
    const size_t count = manyPages();
    test::TemporaryFolder site;
    writeManyPages(site.path(), count);
    // New Page adds pages only where Git tracks files: the root's index page is tracked.
    test::GitTestRepository repository(site.path());
    repository.git({"add", "index.html"});
    repository.git({"commit", "-q", "-m", "home"});

    ContentView& window = test::application().openWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped(); }));
    test::runMainLoopFor(std::chrono::milliseconds(300));
    const double before = residentMegabytes();
    const double heapBefore = heapMegabytes();

    test::FirstFrameClock frame(window);
    test::MainLoopGapMeter gaps(5);
    auto start = Clock::now();
    const double startCPU = test::threadCPUMilliseconds();
    window.store().loadWorkspace(site.path());
    const double call = millisecondsSince(start);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return frame.painted(); }, std::chrono::minutes(10)));
    const double firstFrame = frame.millisecondsSince(start);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !window.store().isLoadingSite(); }, std::chrono::minutes(10)));
    const double read = millisecondsSince(start);
    const double readCPU = test::threadCPUMilliseconds() - startCPU;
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
    // What the window's thread spent meanwhile: showing the count as it grows, and drawing.
    bench::context(what + ": window thread's CPU time until read", readCPU, "ms");
    bench::context(what + ": sidebar shown after", shown, "ms");
    bench::figure(what + ": longest main-loop gap", longestGap, "ms", 100);
    // On a busy machine a gap is partly waiting for a core: its CPU time is the window's own work.
    bench::context(what + ": longest main-loop gap, window thread's CPU time", gaps.longestCPU(), "ms");
    bench::context(what + ": memory before opening", before, "MB");
    bench::context(what + ": memory with the site open", residentMegabytes(), "MB");
    // What of that growth the heap holds in use; the rest is freed memory the allocator kept.
    bench::context(what + ": heap in use before opening", heapBefore, "MB");
    bench::context(what + ": heap in use with the site open", heapMegabytes(), "MB");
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

    // Leaving the big site for a small folder frees the big one; opening the big one and, while
    // it is read, the small one drops the big read; Cancel drops it too.
    test::TemporaryFolder small;
    small.write("index.html", "<!doctype html><title>Small</title><h1>Small</h1>\n");
    auto measure = [&](const std::string& what, const std::function<void()>& act, const std::function<bool()>& done) {
        test::MainLoopGapMeter gaps(5);
        const auto started = Clock::now();
        const double startedCPU = test::threadCPUMilliseconds();
        act();
        ASSERT_TRUE(test::runMainLoopUntil(done, std::chrono::minutes(10))) << what;
        test::runMainLoopFor(std::chrono::milliseconds(500));
        bench::context(what + ": done after", millisecondsSince(started), "ms");
        bench::context(what + ": window thread's CPU time until half a second after", test::threadCPUMilliseconds() - startedCPU, "ms");
        bench::figure(what + ": longest main-loop gap", gaps.longest(), "ms", 100);
        bench::context(what + ": longest main-loop gap, window thread's CPU time", gaps.longestCPU(), "ms");
    };
    auto showsSmall = [&] {
        return !window.store().isLoadingSite() && window.store().siteMap() &&
               window.store().siteMap()->pages().size() == 1;
    };
    auto halfRead = [&] {
        const auto& load = window.store().siteLoadProgress();
        return load && load->pagesRead > count / 2;
    };
    measure(fmt::format("switching from {} pages to a folder of one", count), [&] { window.store().loadWorkspace(small.path()); },
            showsSmall);
    measure(fmt::format("another folder opened while {} pages are read", count), [&] {
        window.store().loadWorkspace(site.path());
        ASSERT_TRUE(test::runMainLoopUntil(halfRead, std::chrono::minutes(10)));
        window.store().loadWorkspace(small.path());
    }, showsSmall);
    measure(fmt::format("Cancel while {} pages are read", count), [&] {
        window.store().loadWorkspace(site.path());
        ASSERT_TRUE(test::runMainLoopUntil(halfRead, std::chrono::minutes(10)));
        window.sidebar().siteLoadCancelButton().activate();
    }, [&] { return !window.store().isLoadingSite(); });
    measure(fmt::format("switching from a folder of one to {} pages", count), [&] { window.store().loadWorkspace(site.path()); },
            [&] { return !window.store().isLoadingSite() && !window.sidebar().visibleRows().empty() &&
                         window.store().siteMap()->pages().size() == count + 1; });
    test::closeWindow(window);
}

} // namespace
