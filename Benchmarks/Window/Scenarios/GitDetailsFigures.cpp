/*
 * Measures the longest main-loop gaps, as wall time and main-thread CPU, while the Git Details
 * sheet opens twice, scrolls and resizes in one window on a generated repository of 20,000 commits
 * and 5,000 changed files. Each gap comes from a fresh MainLoopGapMeter wrapped around one piece
 * of work. An idle window, an empty modal window of the sheet's size and the same sheet on a
 * two-page repository serve as baselines in the same run. The shared open lambda rewrites start,
 * sheet, snapshotArrived and rowsBuilt on each call, so the sheet is closed and the earlier
 * timings saved before it runs again.
 */
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Views/Git/GitDetailsSheet.h"
#include "TarnwickApp/Views/Git/StatusStripView.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "Tests/App/Shell/LargeGitRepository.h"
#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/MainLoopGapMeter.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/SiteLoading.h"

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

using bench::millisecondsSince;

using test::MainLoopGapMeter;
using test::fileCount;
using test::commitCount;
using test::pageName;
using test::pageText;

TEST(GitDetailsFigures, SheetOnARepositoryOf20000CommitsAnd5000ChangedFiles) {
    test::TemporaryFolder site;
    auto start = Clock::now();
    test::writeLargeRepository(site.path());
    // Only the writing of the repository is timed; it is printed as context.
    const double generation = millisecondsSince(start);

    ContentView* opened = nullptr;
    // Wrapping the helper stops this test if an assertion inside it fails, so opened is non-null
    // past this line.
    ASSERT_NO_FATAL_FAILURE(test::openLargeRepositoryWindow(site.path(), opened));
    ContentView& window = *opened;
    auto& store = window.store();
    auto idleGit = [&] { return test::gitIdle(store); };
    auto* strip = window.detail().statusStrip();
    // A 500 ms settle before the idle baseline is measured.
    test::runMainLoopFor(500ms);

    struct Gap {
        double wall = 0, cpu = 0;
    };
    // The meter exists only while work runs, so each Gap covers exactly that work and no earlier
    // turns.
    auto measure = [](auto&& work) {
        MainLoopGapMeter meter;
        work(meter);
        return Gap{meter.longest(), meter.longestCPU()};
    };

    // Baselines, measured the same way in the same run: the window idling, and presenting an
    // empty modal window of the sheet's size.
    const Gap idle = measure([](MainLoopGapMeter&) { test::runMainLoopFor(1000ms); });
    // Hiding and the 300 ms after it are inside the measurement, so closing the empty window
    // counts too.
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
    // ASSERT_ macros in this void lambda return from the lambda only, so the test goes on; sheet
    // is checked again after the first opening.
    auto open = [&](MainLoopGapMeter&) {
        start = Clock::now();
        strip->showGitDetails();
        sheet = strip->gitDetailsSheet();
        ASSERT_NE(sheet, nullptr);
        // Git going idle marks the fresh snapshot's arrival.
        ASSERT_TRUE(test::runMainLoopUntil(idleGit, 120s));
        snapshotArrived = millisecondsSince(start);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return sheet->otherEntriesComplete(); }, 60s));
        rowsBuilt = millisecondsSince(start);
        // The 300 ms after the rows are complete keeps their first drawing inside the gap.
        test::runMainLoopFor(300ms);
    };
    const Gap firstOpen = measure(open);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NO_FATAL_FAILURE(test::expectSheetShowsTheLargeRepository(*sheet));

    // Scrolling through the whole list to its end and back, and widening the sheet.
    const Gap scroll = measure([&](MainLoopGapMeter&) {
        auto adjustment = sheet->scroller().get_vadjustment();
        for (int step = 0; step <= 20; ++step) {
            // Steps through 21 positions from top to end: with upper 100,000 and page size 500,
            // step 10 gives 99,500 × 10 / 20 = 49,750.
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

    // Waiting until the strip drops its sheet makes the next opening build a new one.
    strip->setIsShowingGitDetails(false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return strip->gitDetailsSheet() == nullptr; }));
    // Saved here because the second opening overwrites both values.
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
    // Both committed pages are now modified; with index.html selected, only about.html is expected
    // among the other entries.
    small.write("index.html", pageText(0, 1));
    small.write("about.html", pageText(1, 1));
    strip->setIsShowingGitDetails(false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return strip->gitDetailsSheet() == nullptr; }));
    // Loads the small site into the same window and store.
    test::loadSite(store, small.path());
    ASSERT_TRUE(store.requestSelectDocument(u"index.html"));
    ASSERT_TRUE(test::runMainLoopUntil(idleGit, 60s));
    // The strip is fetched again after the new site loads instead of reusing the earlier pointer.
    strip = window.detail().statusStrip();
    ASSERT_NE(strip, nullptr);
    // The result of this first opening on the small repository is discarded; only the second,
    // smallOpen, is printed.
    measure(open);
    EXPECT_EQ(sheet->otherEntryRows().size(), 1u);
    strip->setIsShowingGitDetails(false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return strip->gitDetailsSheet() == nullptr; }));
    const Gap smallOpen = measure(open);

    using bench::figure;
    using bench::context;
    context("git: repository of 20,000 commits and 5,000 changed files written in", generation, "ms");
    context("git: longest main-loop gap, idle window (wall)", idle.wall, "ms");
    context("git: longest main-loop gap, idle window (main-thread CPU)", idle.cpu, "ms");
    context("git: longest main-loop gap, presenting an empty window (main-thread CPU)", emptyWindow.cpu, "ms");
    context("git: longest main-loop gap, opening the sheet on a repository of one other change (main-thread CPU)",
            smallOpen.cpu, "ms");
    context("git: longest main-loop gap, first opening of the sheet (wall)", firstOpen.wall, "ms");
    figure("git: longest main-loop gap, first opening of the sheet (main-thread CPU)", firstOpen.cpu, "ms", 50);
    context("git: longest main-loop gap, second opening of the sheet (wall)", secondOpen.wall, "ms");
    figure("git: longest main-loop gap, second opening of the sheet (main-thread CPU)", secondOpen.cpu, "ms", 50);
    figure("git: longest main-loop gap, scrolling 4,999 rows to the end and back (main-thread CPU)", scroll.cpu, "ms", 50);
    figure("git: longest main-loop gap, resizing the sheet (main-thread CPU)", resize.cpu, "ms", 50);
    context("git: fresh snapshot shown after (first opening)", firstSnapshot, "ms");
    context("git: all rows built after (first opening)", firstRows, "ms");
    context("git: fresh snapshot shown after (second opening)", snapshotArrived, "ms");
    context("git: all rows built after (second opening)", rowsBuilt, "ms");

    // The sheet is closed before the window is.
    strip->setIsShowingGitDetails(false);
    window.close();
    test::runMainLoopFor(200ms);
}

} // namespace
