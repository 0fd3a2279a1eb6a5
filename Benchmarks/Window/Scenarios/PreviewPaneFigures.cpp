#include "TarnwickApp/Views/Corvallum/CorvallumCandidateRow.h"
#include "Benchmarks/Window/Scenarios/Figures.h"
#include "Tests/App/Shell/PreviewPaneHarness.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/ThreadCPUTime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <iostream>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

using test::threadCPUMilliseconds;
using test::waitForPaint;

// Main-thread time from handing a result to the rail until the window has painted it, against
// a baseline measured in the same run: the same rows made as plain widgets, one per candidate.
TEST(PreviewPaneFigures, ThousandCandidatesAndTenThousandLinks) {
    const std::vector<CorvallumCandidate> candidates = test::thousandListItemCandidates();
    const auto result = test::result(candidates);
    const PageInspectionSnapshot snapshot = test::tenThousandLinksAndHeadings();

    test::PreviewPaneHarness h(760, 900);
    // Warm: the first rows, chips and scroll bar load fonts, icons and styles once for the
    // whole process (about 150 ms on this machine, paid by the first fence of a session).
    h.corvallum().setResult(test::result(std::vector<CorvallumCandidate>(candidates.begin(), candidates.begin() + 30)));
    h.inspection().setSnapshot(PageInspectionSnapshot{});
    h.apply();
    ASSERT_TRUE(waitForPaint(*h.window));
    test::runMainLoopFor(300ms);

    double start = threadCPUMilliseconds();
    h.corvallum().setResult(result);  // the snapshot is handed over below
    ASSERT_TRUE(waitForPaint(*h.window));
    const double railFill = threadCPUMilliseconds() - start;
    EXPECT_EQ(h.pane->candidateRail().candidateCount(), 1000u);

    // A keystroke's update with the same result and snapshot costs next to nothing.
    start = threadCPUMilliseconds();
    for (int i = 0; i < 100; ++i) h.pane->update(h.inputs);
    const double unchangedUpdates = (threadCPUMilliseconds() - start) / 100;

    start = threadCPUMilliseconds();
    h.inspection().setSnapshot(snapshot);  // the rail keeps its result
    ASSERT_TRUE(waitForPaint(*h.window));
    const double inspectionFill = threadCPUMilliseconds() - start;

    // Baseline: the same 1,000 rows as plain widgets in a box, painted.
    Gtk::Window plain;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_child(*box);
    plain.set_child(*scroller);
    plain.set_default_size(760, 400);
    plain.present();
    ASSERT_TRUE(waitForPaint(plain));
    start = threadCPUMilliseconds();
    for (const auto& candidate : result.candidates) {
        auto* row = Gtk::make_managed<CorvallumCandidateRow>();
        row->show(candidate, false, false);
        box->append(*row);
    }
    ASSERT_TRUE(waitForPaint(plain));
    const double plainRows = threadCPUMilliseconds() - start;
    plain.destroy();

    bench::figure("preview pane: 1,000 candidates into the rail and painted (main-thread CPU)", railFill, "ms", 100);
    bench::context("preview pane: baseline, 1,000 plain rows painted (main-thread CPU)", plainRows, "ms");
    bench::figure("preview pane: 10,000 links and headings into the panel and painted (main-thread CPU)", inspectionFill, "ms", 100);
    bench::figure("preview pane: an unchanged update (main-thread CPU)", unchangedUpdates, "ms", 5);
}

} // namespace
