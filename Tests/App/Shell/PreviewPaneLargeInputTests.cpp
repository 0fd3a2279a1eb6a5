// The preview pane handed 1,000 candidates and a snapshot of 10,000 links and headings: the rail
// holds every candidate in a few rows made for the view, the panel lists the links, and an
// unchanged update leaves both alone. What filling them costs is measured by tarnwick-window-bench.
#include "Tests/App/Shell/PreviewPaneHarness.h"
#include "Tests/Support/Gtk/WaitForPaint.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

TEST(PreviewPaneLargeInput, ThousandCandidatesAndTenThousandLinksFillThePane) {
    std::vector<CorvallumCandidate> candidates;
    for (int i = 0; i < 1000; ++i) {
        candidates.push_back(test::candidate(u"<li class=\"item-" + std::u16string(1, u'a' + i % 26) + u"\">",
                                             i % 7 == 0 ? CorvallumConfidence::renderedOnly : CorvallumConfidence::editableSource,
                                             CorvallumCandidateKind::listItem));
    }
    PageInspectionSnapshot snapshot;
    for (int i = 0; i < 10000; ++i) {
        snapshot.links.push_back({u"pages/page-" + std::u16string(1, u'0' + i % 10) + u".html", u"Page", i % 3 != 0});
        snapshot.headings.push_back({1 + i % 6, u"Heading", std::nullopt});
    }

    test::PreviewPaneHarness h(760, 900);
    h.shownResult = test::result(candidates);
    h.shownSnapshot = snapshot;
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
