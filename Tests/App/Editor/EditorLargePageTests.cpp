// The editor on a 1 MB page: the text shows, its colours and folds arrive from a worker, keys
// land, the body folds and unfolds. What each step costs is measured by tarnwick-window-bench.
#include "Tests/App/Editor/EditorTestHost.h"
#include "Tests/Support/LargePages.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"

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

// A page of NUL bytes (a sparse file) shows a stand-in for each: the editor's own font has it, so
// the text view never looks through the other fonts for every one of them.
TEST(EditorLargePageTest, TheEditorsFontHasTheStandInForNul) {
    EditorTestHost host(u"<p></p>");
    auto context = host.editor->textView().get_pango_context();
    const auto description = context->get_font_description();
    auto font = context->load_font(description);
    ASSERT_TRUE(font);
    EXPECT_TRUE(pango_font_has_char(font->gobj(), WorkspaceStore::nulStandIn)) << description.to_string();
}

// How a large page comes to the editor: the page a new editor opens with, another page chosen,
// or a page chosen while it was still being read (shown empty, its text arriving later).
enum class LargePageArrival { openedWith, chosenLater, readAfterChosen };

// Offers a key press to the text view's key handlers that run before the view sees the key, as
// GTK does with a real press.
void pressKeyBeforeTheView(Gtk::TextView& view, guint keyval) {
    auto controllers = view.observe_controllers();
    for (guint i = 0; i < controllers->get_n_items(); ++i) {
        auto* controller = static_cast<GtkEventController*>(g_list_model_get_item(controllers->gobj(), i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller) &&
            gtk_event_controller_get_propagation_phase(controller) == GTK_PHASE_CAPTURE) {
            gboolean handled = FALSE;
            g_signal_emit_by_name(controller, "key-pressed", keyval, 0u, static_cast<GdkModifierType>(0), &handled);
        }
        g_object_unref(controller);
    }
}

// A large page goes in a piece per frame, however it came: the first piece (its top) at once, the
// rest in the frames after. Until all of it is in, nothing edits the half text (not a
// programmatic insert, not a deletion, not typing that no key started), and the owner's text is
// never written.
class EditorLargePageFillTest : public ::testing::TestWithParam<LargePageArrival> {};

TEST_P(EditorLargePageFillTest, ALargePageFillsInAndTakesKeysOnlyOnceWhole) {
    const LargePageArrival arrival = GetParam();
    std::u16string page = largeMarkedUpPage();
    page += u"<p>\U0001F600 astral at the end</p>\n";  // indexes must still count it as one character
    const bool openedWith = arrival == LargePageArrival::openedWith;
    EditorTestHost host(openedWith ? page : u"<p>small</p>\n", "index.html", true, !openedWith);
    if (!openedWith) {
        host.text = arrival == LargePageArrival::readAfterChosen ? u"" : page;
        host.configuration.documentID = "about.html";
        host.configuration.documentPath = "about.html";
        host.update();
    }
    if (arrival == LargePageArrival::readAfterChosen) {
        runMainLoopFor(std::chrono::milliseconds(50));
        ASSERT_EQ(host.editor->buffer().utf16Length(), 0);
        host.text = page;
        host.update();
    }
    const int writesBefore = host.textWrites;
    auto& buffer = host.editor->buffer();
    ASSERT_TRUE(buffer.isFilling());
    ASSERT_TRUE(runMainLoopUntil([&] { return buffer.utf16Length() > 0; }, 60s)) << "the first piece goes in with the next frame";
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

INSTANTIATE_TEST_SUITE_P(HoweverItCame, EditorLargePageFillTest,
                         ::testing::Values(LargePageArrival::openedWith, LargePageArrival::chosenLater,
                                           LargePageArrival::readAfterChosen),
                         [](const auto& info) {
                             switch (info.param) {
                             case LargePageArrival::openedWith: return "OpenedWith";
                             case LargePageArrival::chosenLater: return "ChosenLater";
                             default: return "ReadAfterChosen";
                             }
                         });

// A key pressed while a large editable page is still going in is not lost: the rest of the page
// goes in at once, the key edits the whole page where the caret is, and the owner receives the
// whole page with it (what the store saves). A read-only page goes on filling in and takes no key.
TEST(EditorLargePageTest, AKeyPressedWhileALargePageGoesInIsKeptWithTheWholePage) {
    std::u16string page;
    while (page.size() < 2 * SourceEditorView::fillPieceUnits) page += largeMarkedUpPage();
    struct Case {
        const char* name;
        bool editable;
        int64_t caret;  // where the user put the caret in the part shown, before the key
    };
    const Case cases[] = {
        {"at the top of an editable page", true, 0},
        {"inside the part shown", true, 100},
        {"a read-only page", false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorTestHost host(u"<p>small</p>\n");
        host.text = page;
        host.configuration.documentID = host.configuration.documentPath = "about.html";
        host.configuration.isEditable = c.editable;
        host.update();
        auto& buffer = host.editor->buffer();
        ASSERT_TRUE(runMainLoopUntil([&] { return buffer.utf16Length() > c.caret; }, 60s));
        ASSERT_TRUE(buffer.isFilling());
        host.placeCaret(c.caret);
        const int writesBefore = host.textWrites;

        pressKeyBeforeTheView(host.editor->textView(), GDK_KEY_x);
        host.type("x");
        if (!c.editable) {
            EXPECT_TRUE(buffer.isFilling()) << "a read-only page goes on a piece per frame";
            ASSERT_TRUE(runMainLoopUntil([&] { return !buffer.isFilling(); }, 60s));
            EXPECT_TRUE(buffer.sharedText() == page);
            EXPECT_EQ(host.textWrites, writesBefore);
            continue;
        }
        EXPECT_FALSE(buffer.isFilling()) << "the key's page is whole before the key lands";
        std::u16string expected = page;
        expected.insert(static_cast<size_t>(c.caret), u"x");
        EXPECT_TRUE(buffer.sharedText() == expected);
        EXPECT_TRUE(host.text == expected) << "the owner has the whole page with the key";
        EXPECT_EQ(host.textWrites, writesBefore + 1);
        EXPECT_EQ(host.caret(), c.caret + 1);
        EXPECT_TRUE(host.editor->textView().get_editable());
        runMainLoopFor(std::chrono::milliseconds(100));
        EXPECT_TRUE(host.text == expected) << "nothing fills in over it afterwards";
    }
}

// Another page chosen while a large page is shown, or still going in: the new page's top is
// shown in the next frame and the rest follows a piece per frame; the page left is let go of a
// piece per turn as well, never in the turn of the choice. Each page shown ends up exactly its
// text, and neither page's text is written back.
TEST(EditorLargePageTest, SwitchingAwayFromALargePageLeavesEachPageRight) {
    std::u16string large;
    while (large.size() < 3 * SourceEditorView::fillPieceUnits) large += largeMarkedUpPage();
    const std::u16string other = u"<p>other</p>\n" + large;
    struct Case {
        const char* name;
        bool whileFilling;          // choose the next page before the first is all in
        std::u16string next;        // the page chosen next
    };
    const Case cases[] = {
        {"a large page after a large page", false, other},
        {"a small page after a large page", false, u"<p>small</p>\n"},
        {"a large page while one is going in", true, other},
        {"a small page while one is going in", true, u"<p>small</p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditorTestHost host(u"<p>start</p>\n");
        host.text = large;
        host.configuration.documentID = host.configuration.documentPath = "large.html";
        host.update();
        auto& first = host.editor->buffer();
        if (c.whileFilling) {
            ASSERT_TRUE(runMainLoopUntil([&] { return first.utf16Length() > 0; }, 60s));
            ASSERT_TRUE(first.isFilling());
        } else {
            ASSERT_TRUE(runMainLoopUntil([&] { return !first.isFilling(); }, 60s));
            ASSERT_EQ(first.text(), large);
        }
        const int64_t leftBehind = first.get_char_count();
        auto left = host.editor->textView().get_buffer();
        const int writesBefore = host.textWrites;

        host.text = c.next;
        host.configuration.documentID = host.configuration.documentPath = "next.html";
        host.update();
        if (leftBehind > SourceEditorView::retireBufferCharacters) {
            EXPECT_GE(left->get_char_count(), leftBehind / 2) << "the page left is not emptied in the turn of the choice";
        }
        auto& shown = host.editor->buffer();
        ASSERT_TRUE(runMainLoopUntil([&] { return !shown.isFilling(); }, 60s));
        EXPECT_TRUE(shown.sharedText() == c.next);
        EXPECT_EQ(u16(shown.get_text(true).raw()), c.next) << "what the view holds";
        EXPECT_TRUE(host.editor->textView().get_editable());
        EXPECT_EQ(host.caret(), 0);
        if (left.get() != host.editor->textView().get_buffer().get()) {
            ASSERT_TRUE(runMainLoopUntil([&] { return left->get_char_count() == 0; }, 60s))
                << "a buffer no longer shown is emptied in the end";
        }
        EXPECT_EQ(host.text, c.next);
        EXPECT_EQ(host.textWrites, writesBefore);

        // And back to the first page: whole again, and it takes keys.
        host.text = large;
        host.configuration.documentID = host.configuration.documentPath = "large.html";
        host.update();
        ASSERT_TRUE(runMainLoopUntil([&] { return !host.editor->buffer().isFilling(); }, 60s));
        EXPECT_TRUE(host.editor->buffer().sharedText() == large);
        host.placeCaret(3);
        host.type("x");
        EXPECT_EQ(host.text, large.substr(0, 3) + u"x" + large.substr(3));
        const auto& starts = host.editor->buffer().lineStarts();
        EXPECT_EQ(starts.back(), static_cast<std::ptrdiff_t>(large.size() + 1));
    }
}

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
        const bool allEdited = runMainLoopUntil([&] { return edits == 8; }, 60s);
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

// A page of long lines shown wrapped: GTK lays out no line before it is needed and scrolls on
// estimated heights, which for lines of many rows are far too small. Ctrl+End and Ctrl+Home must
// still end with the caret on screen.
TEST(EditorLargePageTest, TheStartAndEndOfAPageOfWrappedLinesAreShownWithTheCaret) {
    std::u16string piece;
    while (piece.size() < 1000) piece += u"<tr><td class=\"n\">1</td><td><a href=\"item.html\">Item</a></td></tr>";
    piece.resize(1000);
    std::u16string page;
    for (int line = 0; line < 3000; ++line) page += piece + u'\n';
    EditorTestHost host(page);
    host.configuration.isEditable = false;
    host.update();
    auto& view = host.editor->textView();
    ASSERT_TRUE(runMainLoopUntil([&] { return !host.editor->buffer().isFilling(); }, 60s));
    ASSERT_TRUE(waitForLayout(view));
    auto caretShown = [&] {
        Gdk::Rectangle visible, caret;
        view.get_visible_rect(visible);
        auto& buffer = host.editor->buffer();
        view.get_iter_location(buffer.get_iter_at_mark(buffer.get_insert()), caret);
        return caret.get_y() >= visible.get_y() && caret.get_y() + caret.get_height() <= visible.get_y() + visible.get_height();
    };
    const struct {
        const char* name;
        int count;
        int line;
    } moves[] = {{"Ctrl+End", 1, 3000}, {"Ctrl+Home", -1, 0}, {"Ctrl+End again", 1, 3000}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        g_signal_emit_by_name(view.gobj(), "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, move.count, FALSE);
        auto& buffer = host.editor->buffer();
        EXPECT_EQ(buffer.get_iter_at_mark(buffer.get_insert()).get_line(), move.line);
        // Lines are measured a stretch per idle turn; the view has settled once all are.
        ASSERT_TRUE(runMainLoopUntilIdle(60s));
        ASSERT_TRUE(waitForLayout(view));
        Gdk::Rectangle visible, caret;
        view.get_visible_rect(visible);
        view.get_iter_location(buffer.get_iter_at_mark(buffer.get_insert()), caret);
        EXPECT_TRUE(caretShown()) << "view " << visible.get_y() << "+" << visible.get_height() << " caret " << caret.get_y()
                                  << " upper " << view.get_vadjustment()->get_upper();
    }
}

} // namespace
} // namespace tarnwick::test
