// The editor on a 1 MB page: the text shows, its colours and folds arrive from a worker, keys
// land, the body folds and unfolds. What each step costs is measured by tarnwick-window-bench.
#include "Tests/App/Editor/EditorTestHost.h"
#include "Tests/Support/LargePages.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

TEST(EditorLargePageTest, OneMegabytePageTakesKeysGetsHighlightedAndFolds) {
    const std::u16string page = largeMarkedUpPage();
    EditorTestHost host(page);
    EXPECT_EQ(host.editor->buffer().utf16Length(), static_cast<int64_t>(page.size())) << "the text shows at once";
    ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->appliedSnapshotCount() > 0; }, 60s));
    EXPECT_EQ(host.editor->appliedSnapshotCount(), 1);

    host.placeCaret(static_cast<int64_t>(page.size() / 2));
    for (int i = 0; i < 60; ++i) host.type("x");
    EXPECT_EQ(host.text.size(), page.size() + 60);
    EXPECT_EQ(host.text.substr(page.size() / 2, 60), std::u16string(60, u'x'));

    // The last keystroke's text is analysed again.
    const int applied = host.editor->appliedSnapshotCount();
    host.type("y");
    ASSERT_TRUE(runMainLoopUntil([&] { return host.editor->appliedSnapshotCount() > applied; }, 60s));

    const auto& regions = host.editor->foldRegions();
    auto body = std::find_if(regions.begin(), regions.end(), [](const HTMLFoldRegion& r) { return r.tagName == "body"; });
    ASSERT_NE(body, regions.end());
    const std::string bodyID = body->id;
    host.editor->toggleFold(bodyID);
    EXPECT_EQ(host.editor->foldedRegionIDs().size(), 1u);
    host.editor->toggleFold(bodyID);
    EXPECT_TRUE(host.editor->foldedRegionIDs().empty());
    EXPECT_EQ(host.text.size(), page.size() + 61) << "folding never changes the text";
}

} // namespace
} // namespace tarnwick::test
