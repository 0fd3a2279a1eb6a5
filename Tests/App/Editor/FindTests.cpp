/*
 * Tests the editor's find bar and the menu commands that reach it, each through an EditorTestHost
 * that shows a SourceEditorView in a real window. Searches and replacements are driven on the bar.
 * Results are read back as UTF-16 selection offsets from the host, as the match label's text, or
 * as the text the host's binding received. Menu commands go through SourceEditorFindActivator,
 * whose static keyWindow hook one test replaces and then puts back. Label and selection checks
 * wait on the main loop until the expected value appears.
 */
#include "TarnwickApp/Views/Editor/FindCommands.h"
#include "TarnwickApp/Views/Editor/SourceEditorFindActivator.h"
#include "Tests/App/Editor/EditorTestHost.h"

#include <gtest/gtest.h>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;
using Range = std::pair<int64_t, int64_t>;

TEST(FindTest, FindsCaseInsensitivelyWrapsAndCounts) {
    // In UTF-16 units, "<li>One</li>\n" is 13 long, so the uppercase tag spans 13 to 17. The emoji
    // then takes two units, which puts the third tag at 28 to 32.
    EditorTestHost host(u16("<li>One</li>\n<LI>\U0001F600two</LI>\n<li>three</li>\n"));
    auto& bar = host.editor->findBar();
    bar.perform(TextFinderAction::showFindInterface);
    EXPECT_TRUE(bar.isShown());
    EXPECT_FALSE(bar.isReplaceShown());
    host.placeCaret(0);
    bar.setSearchString(u"<li>");
    runMainLoopUntil([&] { return bar.matchLabel().get_text() == "3 matches"; });
    EXPECT_EQ(bar.matchLabel().get_text(), "3 matches");
    EXPECT_EQ(host.selection(), (Range{0, 4})) << "incremental search selects from the caret";

    bar.findNext();
    EXPECT_EQ(host.selection(), (Range{13, 17}));
    bar.findNext();
    EXPECT_EQ(host.selection(), (Range{28, 32})) << "offsets count both units of the emoji";
    bar.findNext();
    EXPECT_EQ(host.selection(), (Range{0, 4})) << "wraps to the first match";
    bar.findPrevious();
    EXPECT_EQ(host.selection(), (Range{28, 32})) << "wraps back to the last";

    bar.setSearchString(u"absent");
    runMainLoopUntil([&] { return bar.matchLabel().get_text() == "Not found"; });
    EXPECT_EQ(bar.matchLabel().get_text(), "Not found");
}

// The CRLFs, line separator and no-break space around the matches must come back unchanged in
// host.text, which only the text binding writes.
TEST(FindTest, ReplaceEditsThroughTheBindingAndKeepsTheRestExact) {
    const std::u16string original = u"a\r\nCat cat\u2028CAT\u00a0x\r\n";
    EditorTestHost host(original);
    auto& bar = host.editor->findBar();
    bar.perform(TextFinderAction::showReplaceInterface);
    EXPECT_TRUE(bar.isReplaceShown());
    host.placeCaret(0);
    bar.setSearchString(u"cat");
    bar.setReplaceString(u"dog");
    // The field searches as it changes and selects the first "Cat".
    ASSERT_TRUE(runMainLoopUntil([&] { return host.selection() == Range{3, 6}; }));
    bar.replaceCurrent();
    EXPECT_EQ(host.text, u"a\r\ndog cat\u2028CAT\u00a0x\r\n");
    // The search ignores case, so "cat" and "CAT" both become "dog" here, after replaceCurrent has
    // already changed the first "Cat".
    bar.replaceAll();
    EXPECT_EQ(host.text, u"a\r\ndog dog\u2028dog\u00a0x\r\n");
    EXPECT_EQ(host.editor->buffer().text(), host.text);

    // Use Selection for Find takes the selected text.
    host.select(3, 6);
    bar.perform(TextFinderAction::setSearchString);
    EXPECT_EQ(bar.searchString(), u"dog");
}

TEST(FindTest, MenuCommandsReachTheActiveEditorAndFlashOnlyWhenTheyMoveTheFocus) {
    EditorTestHost host(u"alpha beta alpha\n");
    // Which window is active is the display's decision; here it is the editor's window.
    auto previousKeyWindow = SourceEditorFindActivator::keyWindow;
    // keyWindow is a static hook shared by every test, so the previous one is kept here and
    // restored at the end.
    SourceEditorFindActivator::keyWindow = [&] { return host.window.get(); };
    ASSERT_EQ(SourceEditorFindActivator::activeEditor(), host.editor);
    auto& bar = host.editor->findBar();

    // From another field: the focus moves to the editor, the bar opens and flashes once.
    host.otherField->grab_focus();
    SourceEditorFindActivator::perform(TextFinderAction::showFindInterface);
    EXPECT_TRUE(bar.isShown());
    EXPECT_TRUE(runMainLoopUntil([&] { return bar.flashOverlayCount() == 1; }));
    EXPECT_TRUE(runMainLoopUntil([&] { return bar.flashOverlayCount() == 0; })) << "the flash removes itself";

    // Find Next from another field moves the focus and finds, without a flash.
    bar.setSearchString(u"alpha");
    // With the caret at 1, the match at 0 is behind it, so Find Next lands on the second "alpha"
    // at 11 to 16.
    host.placeCaret(1);
    host.otherField->grab_focus();
    SourceEditorFindActivator::perform(TextFinderAction::nextMatch);
    EXPECT_EQ(host.selection(), (Range{11, 16}));
    EXPECT_EQ(host.window->get_focus(), &host.editor->textView());
    ASSERT_TRUE(runMainLoopUntilIdle());  // what the action queued has run
    EXPECT_EQ(bar.flashOverlayCount(), 0);

    // Already in the editor: no flash.
    host.editor->textView().grab_focus();
    SourceEditorFindActivator::perform(TextFinderAction::showReplaceInterface);
    EXPECT_TRUE(bar.isReplaceShown());
    ASSERT_TRUE(runMainLoopUntilIdle());  // what the action queued has run
    EXPECT_EQ(bar.flashOverlayCount(), 0);

    // Without a key window holding the editor nothing reaches it.
    SourceEditorFindActivator::keyWindow = [] { return static_cast<Gtk::Window*>(nullptr); };
    bar.setSearchString(u"beta");
    host.placeCaret(0);
    SourceEditorFindActivator::perform(TextFinderAction::nextMatch);
    EXPECT_EQ(host.selection(), (Range{0, 0}));
    SourceEditorFindActivator::keyWindow = previousKeyWindow;
}

TEST(FindTest, ClosedEditorLeavesTheSlotAndCommandsTableIsComplete) {
    {
        EditorTestHost first(u"a");
        {
            EditorTestHost second(u"b");
            EXPECT_EQ(SourceEditorFindActivator::activeEditor(), second.editor);
        }
        // Only the newest editor holds the slot. Closing it leaves the slot empty even though the
        // first host is still open.
        EXPECT_EQ(SourceEditorFindActivator::activeEditor(), nullptr) << "the newest editor is gone";
    }
    std::vector<std::string> accelerators;
    // The accelerators are compared in the table's order, so reordering the items fails this test
    // as well as changing a key.
    for (const auto& item : FindCommands::items()) accelerators.push_back(item.accelerator);
    EXPECT_EQ(accelerators, (std::vector<std::string>{"<Control>f", "<Control><Alt>f", "<Control>g",
                                                      "<Control><Shift>g", "<Control>e", "<Control>j"}));
    EXPECT_EQ(FindCommands::items()[0].title, "Find\u2026");
    EXPECT_EQ(FindCommands::menuSection()->get_n_items(), 6);
}

// The count follows the text it counts: typing, a replacement from outside, another document.
TEST(FindTest, MatchCountFollowsTheTextAndAnotherDocumentClosesTheBar) {
    EditorTestHost host(u"alpha beta alpha\n");
    auto& bar = host.editor->findBar();
    bar.perform(TextFinderAction::showFindInterface);
    bar.setSearchString(u"alpha");
    ASSERT_TRUE(runMainLoopUntil([&] { return bar.matchLabel().get_text() == "2 matches"; }));

    // Offset 17 is the end of the 17-unit text, so the typed "alpha" adds a third match after the
    // newline.
    host.placeCaret(17);
    host.type("alpha");
    EXPECT_TRUE(runMainLoopUntil([&] { return bar.matchLabel().get_text() == "3 matches"; }))
        << bar.matchLabel().get_text();

    // The text is replaced from outside the view, through the binding, and update() makes the view
    // take it in.
    host.text = u"alpha\n";
    host.update();
    EXPECT_TRUE(runMainLoopUntil([&] { return bar.matchLabel().get_text() == "1 match"; }))
        << bar.matchLabel().get_text();

    // Both the ID and the path change, so the view sees a different document rather than new text
    // for the same one.
    host.configuration.documentID = host.configuration.documentPath = "other.html";
    host.text = u"nothing here\n";
    host.update();
    EXPECT_FALSE(bar.isShown()) << "the bar and its count belonged to the other document";
}

} // namespace
} // namespace tarnwick::test
