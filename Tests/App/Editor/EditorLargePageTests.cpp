// The editor on a 1 MB page: the text shows, its colours and folds arrive from a worker, keys
// land, the body folds and unfolds. What each step costs is measured by tarnwick-window-bench.
#include "Tests/App/Editor/EditorTestHost.h"
#include "Tests/Support/LargePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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

// A key can land just before a frame that is already due (a blinking caret asks for one every few
// milliseconds): the text view then measures the changed lines, and scrolls to the caret, only
// while that frame is drawn, which moves the scrollbar after it was laid out, so the scrollbar is
// drawn without a size (a GTK warning, which ends the test). Each case changes the text as the
// frame starts, one change per frame, on a page longer than the view, with its scrollbar shown.
struct InFrameEdit {
    const char* name;
    std::function<void(EditorTestHost&)> edit;
};

TEST(EditorLargePageTest, TextChangedInAFrameIsLaidOutBeforeItIsDrawn) {
    const InFrameEdit cases[] = {
        {"a line break typed", [](EditorTestHost& host) { host.type("\n<p>typed</p>"); }},
        {"lines pasted", [](EditorTestHost& host) { host.type("<ul>\n  <li>one</li>\n  <li>two</li>\n</ul>\n"); }},
        {"a line deleted",
         [](EditorTestHost& host) {
             auto& buffer = host.editor->buffer();
             auto start = buffer.get_iter_at_mark(buffer.get_insert());
             auto end = start;
             end.forward_line();
             buffer.erase(start, end);
         }},
    };
    std::string page = oneMegabyteCatalogue();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorTestHost host(std::u16string(page.begin(), page.end()));
        // The scrollbar shown, as under the pointer (an overlay indicator is hidden otherwise).
        host.editor->scrolledWindow().set_overlay_scrolling(false);
        auto& view = host.editor->textView();
        ASSERT_TRUE(runMainLoopUntil([&] { return !host.editor->buffer().isFilling(); }, 60s));
        host.placeCaret(200);
        ASSERT_TRUE(waitForLayout(view));
        int edits = 0;
        auto clock = view.get_frame_clock();
        // As a key taken right before a due frame: the change lands before the frame's layout.
        std::function<void()> takeKey = [&] {
            if (edits == 8) return;
            c.edit(host);
            // As the text view does after a typed key: the caret stays on screen.
            view.scroll_to(host.editor->buffer().get_insert());
            if (++edits < 8) clock->request_phase(Gdk::FrameClock::Phase::FLUSH_EVENTS);
        };
        const gulong handler = g_signal_connect_swapped(
            clock->gobj(), "flush-events", G_CALLBACK(+[](std::function<void()>* f) { (*f)(); }), &takeKey);
        clock->request_phase(Gdk::FrameClock::Phase::FLUSH_EVENTS);
        const bool allEdited = runMainLoopUntil([&] { return edits == 8; }, 30s);
        g_signal_handler_disconnect(clock->gobj(), handler);
        ASSERT_TRUE(allEdited);
        ASSERT_TRUE(waitForLayout(view));
    }

    // A large page chosen after the editor opened goes in a piece per frame, each drawn.
    EditorTestHost host(u"<p>small</p>\n");
    host.editor->scrolledWindow().set_overlay_scrolling(false);
    host.text = std::u16string(page.begin(), page.end());
    host.configuration.documentID = "about.html";
    host.configuration.documentPath = "about.html";
    host.update();
    ASSERT_TRUE(runMainLoopUntil([&] { return !host.editor->buffer().isFilling(); }, 60s));
    ASSERT_TRUE(waitForLayout(host.editor->textView()));
}

} // namespace
} // namespace tarnwick::test
