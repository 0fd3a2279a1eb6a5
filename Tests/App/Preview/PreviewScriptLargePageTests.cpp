// The preview's scripts on large pages: a fence over 20,000 elements comes back whole through the
// preview, the effect script marks the candidates it is given, and a snapshot of 10,000 links
// holds every link. What each step costs is measured by tarnwick-window-bench.
#include "TarnwickCore/Corvallum/CorvallumPreviewEffectScript.h"
#include "Tests/App/Preview/LargePreviewPages.h"
#include "Tests/App/Preview/PreviewScriptHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarnwick;
using namespace tarnwick::test;
using namespace std::chrono_literals;

namespace {

TEST(PreviewScriptLargePage, AFenceOverTwentyThousandElementsComesBackWhole) {
    PreviewScriptHarness harness(1000, 800);
    harness.open({{"index.html", twentyThousandElements()}}, u"index.html");
    EXPECT_EQ(harness.evaluate("return document.body.getElementsByTagName('*').length;"), "20000");
    const double height = std::stod(harness.evaluate("return document.documentElement.scrollHeight;"));
    const auto fence = harness.fence({0, 0, 1000, height});
    // Every element and the badges' generated content.
    EXPECT_GE(fence.records.size(), 20000u);
    EXPECT_EQ(fence.pageID, u"index.html");
    const auto badges = std::count_if(fence.records.begin(), fence.records.end(), [](const CorvallumDOMRecord& r) {
        return r.pseudoElement.has_value();
    });
    EXPECT_EQ(badges, 2000);
}

TEST(PreviewScriptLargePage, TheEffectScriptAndASnapshotOfTenThousandLinks) {
    PreviewScriptHarness harness(1000, 800);
    harness.open({{"index.html", twentyThousandElements()}, {"links.html", tenThousandLinks()}}, u"index.html");

    // Ten candidates without ids: every element of their tag is scored.
    auto records = harness.fence({0, 0, 1000, 2000}).records;
    const CorvallumPreviewDirective directive = tenHiddenCandidatesWithoutIDs(records);
    ASSERT_EQ(directive.hiddenCandidates.size(), 10u);
    harness.evaluate("const effect = " + CorvallumPreviewEffectScript::script(directive) + "; return 0;");
    EXPECT_EQ(harness.evaluate("return document.querySelectorAll('[data-tarnwick-corvallum-preview-effect]').length;"), "10");

    harness.show(u"links.html");
    harness.inputs.pageInspectionRequestToken = UUID();
    harness.update();
    ASSERT_TRUE(runMainLoopUntil([&] { return !harness.answers.empty(); }, 60s));
    ASSERT_TRUE(harness.answers.back().snapshot.has_value()) << u8(harness.answers.back().error);
    EXPECT_EQ(harness.answers.back().snapshot->links.size(), 10000u);
}

} // namespace
