#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Shell/GitDetailsSheet.h"
#include "TarnwickApp/Shell/StatusStripView.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/TestSupport.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <chrono>
#include <fstream>
#include <iostream>

using namespace tarnwick;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadCPUMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The longest time the main loop went without turning, sampled by a high-priority 1 ms timer:
// any handler, layout or drawing that holds the main thread shows as a gap. Measured twice: on
// the wall clock, and in the main thread's own CPU time, which other processes of a loaded
// machine do not inflate.
class MainLoopGapMeter {
public:
    MainLoopGapMeter() {
        last_ = Clock::now();
        lastCPU_ = threadCPUMilliseconds();
        tick_ = Glib::signal_timeout().connect(
            [this] {
                auto now = Clock::now();
                const double cpu = threadCPUMilliseconds();
                const double gap = std::chrono::duration<double, std::milli>(now - last_).count();
                longest_ = std::max(longest_, gap);
                longestCPU_ = std::max(longestCPU_, cpu - lastCPU_);
                last_ = now;
                lastCPU_ = cpu;
                return true;
            },
            1, Glib::PRIORITY_HIGH);
    }
    ~MainLoopGapMeter() { tick_.disconnect(); }
    double longest() const { return longest_; }
    double longestCPU() const { return longestCPU_; }

private:
    sigc::connection tick_;
    Clock::time_point last_;
    double lastCPU_ = 0;
    double longest_ = 0, longestCPU_ = 0;
};

constexpr int fileCount = 5000;
constexpr int commitCount = 20000;

// Folders of 100 pages: a commit rewrites three small trees, not one tree of 5,000 entries.
std::string pageName(int i) {
    return i == 0 ? "index.html" : fmt::format("pages/{:02}/page-{:04}.html", i / 100, i);
}

std::string pageText(int i, int version) {
    return fmt::format("<!doctype html><title>Page {}</title><h1>Page {}</h1><p>Version {}.</p>\n", i, i, version);
}

// A repository of 5,000 pages and 20,000 commits written in one git fast-import run, then
// every page changed in the working tree. index.html is touched by only every 2,500th commit,
// so its eight newest commits lie spread over the whole history.
void writeLargeRepository(const std::filesystem::path& folder) {
    test::GitTestRepository repo(folder);
    auto importStart = Clock::now();
    const auto stream = folder / ".git" / "import-stream";
    {
        std::ofstream out(stream, std::ios::binary);
        auto inlineFile = [&](const std::string& path, const std::string& text) {
            out << "M 100644 inline " << path << "\ndata " << text.size() << "\n" << text << "\n";
        };
        auto header = [&](int n, const std::string& message) {
            out << "commit refs/heads/main\nmark :" << n << "\ncommitter Tarnwick Test <test@tarnwick.invalid> "
                << 1700000000 + n << " +0000\ndata " << message.size() << "\n" << message << "\n";
            if (n > 1) out << "from :" << n - 1 << "\n";
        };
        header(1, "Start the site");
        for (int i = 0; i < fileCount; ++i) inlineFile(pageName(i), pageText(i, 0));
        out << "\n";
        for (int n = 2; n <= commitCount; ++n) {
            const int page = n % 2500 == 0 ? 0 : 1 + n % (fileCount - 1);
            header(n, fmt::format("Edit {} (change {})", pageName(page), n));
            inlineFile(pageName(page), pageText(page, n));
            out << "\n";
        }
    }
    GError* error = nullptr;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
    g_subprocess_launcher_set_stdin_file_path(launcher, stream.c_str());
    GSubprocess* import = g_subprocess_launcher_spawn(launcher, &error, "git", "-C", folder.c_str(), "fast-import",
                                                      "--quiet", nullptr);
    ASSERT_NE(import, nullptr) << error->message;
    ASSERT_TRUE(g_subprocess_wait_check(import, nullptr, &error)) << error->message;
    g_object_unref(import);
    g_object_unref(launcher);
    std::filesystem::remove(stream);
    repo.git({"symbolic-ref", "HEAD", "refs/heads/main"});
    repo.git({"reset", "-q", "--hard"});
    for (int i = 0; i < fileCount; ++i) {
        std::ofstream(folder / pageName(i), std::ios::binary) << pageText(i, -1) << "<!-- edited in the tree -->\n";
    }
    std::cout << fmt::format("import {:.0f} ms\n", millisecondsSince(importStart));
}

TEST(GitDetailsPerformance, SheetOnARepositoryOf20000CommitsAnd5000ChangedFiles) {
    test::TemporaryFolder site;
    auto start = Clock::now();
    writeLargeRepository(site.path());
    const double generation = millisecondsSince(start);

    ContentView& window = test::application().openWindow(site.path());
    auto& store = window.store();
    ASSERT_TRUE(store.requestSelectDocument(u"index.html"));
    auto idleGit = [&] {
        return !store.isGitRefreshRunning() && !store.isSelectedPageGitSnapshotRunning() &&
               !store.gitFileOperationIsRunning();
    };
    ASSERT_TRUE(test::runMainLoopUntil(idleGit, 120s));
    ASSERT_EQ(store.gitStatus().lines.size(), static_cast<size_t>(fileCount));
    auto* strip = window.detail().statusStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->gitTitle(), "5000 Git changes");
    test::runMainLoopFor(500ms);

    struct Gap {
        double wall = 0, cpu = 0;
    };
    auto measure = [](auto&& work) {
        MainLoopGapMeter meter;
        work(meter);
        return Gap{meter.longest(), meter.longestCPU()};
    };

    // Baselines, measured the same way in the same run: the window idling, and presenting an
    // empty modal window of the sheet's size.
    const Gap idle = measure([](MainLoopGapMeter&) { test::runMainLoopFor(1000ms); });
    const Gap emptyWindow = measure([&](MainLoopGapMeter&) {
        Gtk::Window empty;
        empty.set_transient_for(window);
        empty.set_modal(true);
        empty.set_default_size(620, 520);
        empty.set_child(*Gtk::make_managed<Gtk::Label>("Git Details"));
        empty.present();
        test::runMainLoopFor(800ms);
        empty.hide();
        test::runMainLoopFor(300ms);
    });

    // The store already holds this file's snapshot; opening asks for a fresh one twice. The
    // first opening also pays for the fonts the sheet draws first; the second is measured too.
    double snapshotArrived = 0, rowsBuilt = 0;
    GitDetailsSheet* sheet = nullptr;
    auto open = [&](MainLoopGapMeter&) {
        start = Clock::now();
        strip->showGitDetails();
        sheet = strip->gitDetailsSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(test::runMainLoopUntil(idleGit, 120s));
        snapshotArrived = millisecondsSince(start);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return sheet->otherEntriesComplete(); }, 60s));
        rowsBuilt = millisecondsSince(start);
        test::runMainLoopFor(300ms);
    };
    const Gap firstOpen = measure(open);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->statusWord(), "Modified");
    EXPECT_EQ(sheet->otherEntryRows().size(), static_cast<size_t>(fileCount - 1));
    EXPECT_EQ(sheet->otherEntryRows().front(), " M " + pageName(1));
    ASSERT_EQ(sheet->historyRows().size(), 8u);
    EXPECT_EQ(sheet->historyRows().front().second, "Edit index.html (change 20000)");
    EXPECT_EQ(sheet->historyRows().back().second, "Edit index.html (change 2500)");
    EXPECT_TRUE(sheet->restoreButton().get_sensitive());

    // Scrolling through the whole list to its end and back, and widening the sheet.
    const Gap scroll = measure([&](MainLoopGapMeter&) {
        auto adjustment = sheet->scroller().get_vadjustment();
        for (int step = 0; step <= 20; ++step) {
            adjustment->set_value((adjustment->get_upper() - adjustment->get_page_size()) * step / 20.0);
            test::runMainLoopFor(30ms);
        }
        adjustment->set_value(0);
        test::runMainLoopFor(100ms);
    });
    const Gap resize = measure([&](MainLoopGapMeter&) {
        sheet->set_default_size(900, 700);
        test::runMainLoopFor(300ms);
    });

    strip->setIsShowingGitDetails(false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return strip->gitDetailsSheet() == nullptr; }));
    const double firstSnapshot = snapshotArrived, firstRows = rowsBuilt;
    const Gap secondOpen = measure(open);

    // Baseline: the same sheet in the same window on a small repository (one other change).
    test::TemporaryFolder small;
    small.write("index.html", pageText(0, 0));
    small.write("about.html", pageText(1, 0));
    {
        test::GitTestRepository repo(small.path());
        repo.commitAll("Start the site");
    }
    small.write("index.html", pageText(0, 1));
    small.write("about.html", pageText(1, 1));
    strip->setIsShowingGitDetails(false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return strip->gitDetailsSheet() == nullptr; }));
    store.loadWorkspace(small.path());
    ASSERT_TRUE(store.requestSelectDocument(u"index.html"));
    ASSERT_TRUE(test::runMainLoopUntil(idleGit, 60s));
    strip = window.detail().statusStrip();
    ASSERT_NE(strip, nullptr);
    measure(open);
    EXPECT_EQ(sheet->otherEntryRows().size(), 1u);
    strip->setIsShowingGitDetails(false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return strip->gitDetailsSheet() == nullptr; }));
    const Gap smallOpen = measure(open);

    std::cout << fmt::format(
        "repository of {} commits and {} changed files written in {:.0f} ms\n"
        "longest main-loop gap, wall clock / main thread CPU (ms):\n"
        "  baselines: idle window {:.1f} / {:.1f}; presenting an empty window {:.1f} / {:.1f}; "
        "opening the sheet (again) on a repository of one other change {:.1f} / {:.1f}\n"
        "  opening the Git details sheet: first {:.1f} / {:.1f}, second {:.1f} / {:.1f}\n"
        "  scrolling its {} rows to the end and back {:.1f} / {:.1f}; resizing it {:.1f} / {:.1f}\n"
        "fresh snapshot shown after {:.0f} ms, all rows built after {:.0f} ms (second opening: {:.0f}, {:.0f})\n",
        commitCount, fileCount, generation, idle.wall, idle.cpu, emptyWindow.wall, emptyWindow.cpu, smallOpen.wall, smallOpen.cpu, firstOpen.wall,
        firstOpen.cpu, secondOpen.wall, secondOpen.cpu, fileCount - 1, scroll.wall, scroll.cpu, resize.wall,
        resize.cpu, firstSnapshot, firstRows, snapshotArrived, rowsBuilt);
    // Loose bounds on the main thread's own time: the aim is under 50 ms, but eight builds
    // share this machine.
    EXPECT_LT(secondOpen.cpu, 150.0);
    EXPECT_LT(scroll.cpu, 150.0);
    EXPECT_LT(resize.cpu, 150.0);

    strip->setIsShowingGitDetails(false);
    window.close();
    test::runMainLoopFor(200ms);
}

} // namespace
