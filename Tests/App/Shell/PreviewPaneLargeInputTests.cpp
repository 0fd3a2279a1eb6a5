// The preview pane handed 1,000 candidates and a snapshot of 10,000 links and headings: the rail
// holds every candidate in a few rows made for the view, the panel lists the links, and an
// unchanged update leaves both alone. What filling them costs is measured by tarnwick-window-bench.
#include "Tests/App/Shell/PreviewPaneHarness.h"
#include "Tests/Support/Gtk/WaitForPaint.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

TEST(PreviewPaneLargeInput, ThousandCandidatesAndTenThousandLinksFillThePane) {
    const std::vector<CorvallumCandidate> candidates = test::thousandListItemCandidates();
    const PageInspectionSnapshot snapshot = test::tenThousandLinksAndHeadings();

    test::PreviewPaneHarness h(760, 900);
    h.corvallum().setResult(test::result(candidates));
    h.inspection().setSnapshot(snapshot);
    h.apply();
    ASSERT_TRUE(test::waitForPaint(*h.window));
    EXPECT_EQ(h.pane->candidateRail().candidateCount(), 1000u);
    EXPECT_FALSE(h.pane->candidateRail().boundRows().empty());
    EXPECT_LT(h.pane->candidateRail().boundRows().size(), 20u) << "rows are made for the view only";
    const auto lists = h.pane->inspectionPanel().listTexts();
    size_t listed = 0;
    for (const auto& list : lists) listed += list.size();
    EXPECT_GT(listed, 0u) << "the panel lists what the snapshot holds";

    // An unchanged update keeps the rail's rows and the panel's lists as they are.
    const auto rows = h.pane->candidateRail().boundRows();
    for (int i = 0; i < 100; ++i) h.pane->update(h.inputs);
    EXPECT_EQ(h.pane->candidateRail().boundRows(), rows);
    EXPECT_EQ(h.pane->inspectionPanel().listTexts(), lists);
}

} // namespace
