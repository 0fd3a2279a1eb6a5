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
    ASSERT_TRUE(runMainLoopUntil([&] { return !host.editor->buffer().isFilling(); }, 60s));
    EXPECT_EQ(host.editor->buffer().utf16Length(), static_cast<int64_t>(page.size()));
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

// A large page goes in a piece per frame, whether it is another page chosen or the page a new
// editor opens with: the first piece (its top) at once, the rest in the frames after. Until all
// of it is in, nothing edits the half text (not a key, not a programmatic insert, not a
// deletion), and the owner's text is never written.
class EditorLargePageFillTest : public ::testing::TestWithParam<bool> {};

TEST_P(EditorLargePageFillTest, ALargePageFillsInAndTakesKeysOnlyOnceWhole) {
    const bool chosenLater = GetParam();
    std::u16string page = largeMarkedUpPage();
    page += u"<p>\U0001F600 astral at the end</p>\n";  // indexes must still count it as one character
    EditorTestHost host(chosenLater ? u"<p>small</p>\n" : page, "index.html", true, chosenLater);
    if (chosenLater) {
        host.text = page;
        host.configuration.documentID = "about.html";
        host.configuration.documentPath = "about.html";
        host.update();
    }
    const int writesBefore = host.textWrites;
    auto& buffer = host.editor->buffer();
    ASSERT_TRUE(buffer.isFilling());
    ASSERT_TRUE(runMainLoopUntil([&] { return buffer.utf16Length() > 0; }, 10s)) << "the first piece goes in with the next frame";
    ASSERT_TRUE(buffer.isFilling());
    EXPECT_LT(buffer.utf16Length(), static_cast<int64_t>(page.size()));
    EXPECT_EQ(buffer.text(), page.substr(0, buffer.text().size()));
    EXPECT_FALSE(host.editor->textView().get_editable());

    host.type("x");
    buffer.insert(buffer.begin(), "y");
    auto start = buffer.begin();
    auto end = buffer.get_iter_at_offset(5);
    buffer.erase(start, end);
    EXPECT_EQ(buffer.text(), page.substr(0, buffer.text().size())) << "edits wait for the whole text";

    ASSERT_TRUE(runMainLoopUntil([&] { return !buffer.isFilling(); }, 60s));
    EXPECT_EQ(buffer.text(), page);
    EXPECT_EQ(host.text, page);
    EXPECT_EQ(host.textWrites, writesBefore) << "no half text reached the owner";
    EXPECT_TRUE(host.editor->textView().get_editable());
    EXPECT_EQ(host.caret(), 0);
    // The indexes are those of the whole text: the last line and the offsets past the astral character.
    const auto& starts = buffer.lineStarts();
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts.back(), static_cast<std::ptrdiff_t>(page.size()));
    EXPECT_EQ(starts[starts.size() - 2], static_cast<std::ptrdiff_t>(page.rfind(u'\n', page.size() - 2)) + 1);
    EXPECT_EQ(buffer.utf16Offset(buffer.end()), static_cast<int64_t>(page.size()));

    host.placeCaret(static_cast<int64_t>(page.size()));
    host.type("z");
    EXPECT_EQ(host.text, page + u"z");
}

INSTANTIATE_TEST_SUITE_P(ChosenLaterOrOpenedWith, EditorLargePageFillTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ChosenLater" : "OpenedWith"; });

} // namespace
} // namespace tarnwick::test
