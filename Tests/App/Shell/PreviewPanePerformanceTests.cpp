#include "TarnwickApp/Corvallum/Views/CorvallumCandidateRow.h"
#include "Tests/App/Shell/PreviewPaneHarness.h"

#include <gtest/gtest.h>

#include <ctime>
#include <iostream>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// CPU time of this thread: what the main thread spends, whatever else loads the machine.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool waitForPaint(Gtk::Window& window) {
    bool painted = false;
    auto clock = window.get_frame_clock();
    if (!clock && !test::runMainLoopUntil([&] { return (clock = window.get_frame_clock()) != nullptr; })) return false;
    auto handler = g_signal_connect(clock->gobj(), "after-paint",
                                    G_CALLBACK(+[](GdkFrameClock*, gpointer data) { *static_cast<bool*>(data) = true; }),
                                    &painted);
    window.queue_draw();
    const bool result = test::runMainLoopUntil([&] { return painted; });
    g_signal_handler_disconnect(clock->gobj(), handler);
    return result;
}

// Main-thread time from handing a result to the rail until the window has painted it, against
// a baseline measured in the same run: the same rows made as plain widgets, one per candidate.
TEST(PreviewPanePerformance, ThousandCandidatesAndTenThousandLinksFillFast) {
    std::vector<CorvallumCandidate> candidates;
    for (int i = 0; i < 1000; ++i) {
        candidates.push_back(test::candidate(u"<li class=\"item-" + std::u16string(1, u'a' + i % 26) + u"\">",
                                             i % 7 == 0 ? CorvallumConfidence::renderedOnly : CorvallumConfidence::editableSource,
                                             CorvallumCandidateKind::listItem));
    }
    const auto result = test::result(candidates);
    PageInspectionSnapshot snapshot;
    for (int i = 0; i < 10000; ++i) {
        snapshot.links.push_back({u"pages/page-" + std::u16string(1, u'0' + i % 10) + u".html", u"Page", i % 3 != 0});
        snapshot.headings.push_back({1 + i % 6, u"Heading", std::nullopt});
    }

    test::PreviewPaneHarness h(760, 900);
    // Warm: the first rows, chips and scroll bar load fonts, icons and styles once for the
    // whole process (about 150 ms on this machine, paid by the first fence of a session).
    h.shownResult = test::result(std::vector<CorvallumCandidate>(candidates.begin(), candidates.begin() + 30));
    h.shownSnapshot = PageInspectionSnapshot{};
    h.apply();
    ASSERT_TRUE(waitForPaint(*h.window));
    test::runMainLoopFor(300ms);
    h.shownResult = result;
    h.shownSnapshot = snapshot;

    double start = threadMilliseconds();
    h.inputs.pageInspectionRevision--; // the snapshot is handed over below
    h.apply();
    ASSERT_TRUE(waitForPaint(*h.window));
    const double railFill = threadMilliseconds() - start;
    EXPECT_EQ(h.pane->candidateRail().candidateCount(), 1000u);
    EXPECT_LT(h.pane->candidateRail().boundRows().size(), 20u) << "rows are made for the view only";

    // A keystroke's update with the same result and snapshot costs next to nothing.
    start = threadMilliseconds();
    for (int i = 0; i < 100; ++i) h.pane->update(h.inputs);
    const double unchangedUpdates = (threadMilliseconds() - start) / 100;

    start = threadMilliseconds();
    h.inputs.corvallumRevision--; // the rail keeps its result
    h.apply();
    ASSERT_TRUE(waitForPaint(*h.window));
    const double inspectionFill = threadMilliseconds() - start;

    // Baseline: the same 1,000 rows as plain widgets in a box, painted.
    Gtk::Window plain;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_child(*box);
    plain.set_child(*scroller);
    plain.set_default_size(760, 400);
    plain.present();
    ASSERT_TRUE(waitForPaint(plain));
    start = threadMilliseconds();
    for (const auto& candidate : result.candidates) {
        auto* row = Gtk::make_managed<CorvallumCandidateRow>();
        row->show(candidate, false, false);
        box->append(*row);
    }
    ASSERT_TRUE(waitForPaint(plain));
    const double plainRows = threadMilliseconds() - start;
    plain.destroy();

    std::cout << "main-thread CPU ms: 1,000 candidates in the rail " << railFill << " (baseline, 1,000 plain rows "
              << plainRows << "); 10,000 links and headings in the panel " << inspectionFill
              << "; an unchanged update " << unchangedUpdates << "\n";
    EXPECT_LT(railFill, 100);
    EXPECT_LT(inspectionFill, 100);
    EXPECT_LT(unchangedUpdates, 5);
}

} // namespace
