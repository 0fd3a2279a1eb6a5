#include "Tests/App/Editor/EditorTestHost.h"

#include <gdkmm/frameclock.h>
#include <gtest/gtest.h>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

std::u16string pageOf125Lines() {
    std::u16string page = u"<!DOCTYPE html>\n<html><head><title>p</title></head><body>\n";
    for (int i = 1; i <= 121; ++i) page += u"<p>paragraph " + u16(std::to_string(i)) + u" with some text</p>\n";
    return page + u"</body></html>\n";
}

bool caretShown(SourceEditorView& editor) {
    auto& view = editor.textView();
    Gdk::Rectangle visible, caret;
    view.get_visible_rect(visible);
    view.get_iter_location(editor.buffer().get_iter_at_mark(editor.buffer().get_insert()), caret);
    return caret.get_y() >= visible.get_y() && caret.get_y() + caret.get_height() <= visible.get_y() + visible.get_height();
}

// The window draws a change made after the test's steps: the typed line's number in the gutter
// and the caret on screen. A window whose layout gave up draws nothing again.
void expectTheWindowToDrawATypedLine(EditorTestHost& host) {
    host.type("typed");
    EXPECT_TRUE(runMainLoopUntil([&] { return caretShown(*host.editor); }, 60s));
    const auto lastLine = host.editor->buffer().lineIndexContaining(host.caret()) + 1;
    const auto& drawn = host.editor->gutter().drawnLines();
    EXPECT_TRUE(runMainLoopUntil([&] {
        return std::any_of(drawn.begin(), drawn.end(), [&](const auto& line) { return line.number == lastLine; });
    }, 60s)) << "the gutter draws the typed line";
}

// Select all, copy, the end of the text and a paste, handed over within one frame (keys typed
// quickly, or on a busy machine): the frame's layout takes the pasted lines, not yet measured, with
// the caret below them. Following the caret within the layout measured one line per round, and GDK
// gave up after four ("layout continuously requested"); GTK then drew the window without a size and
// never laid it out again. The window goes on drawing, and the caret is shown.
TEST(EditorKeysInOneFrameTest, SelectAllCopyEndAndPasteInOneFrameKeepTheWindowDrawing) {
    const std::u16string page = pageOf125Lines();
    EditorTestHost host(page);
    auto* textView = host.editor->textView().gobj();
    ASSERT_TRUE(waitForLayout(*host.editor));

    // In the frame's update, before its layout, as the events of a frame are handed over.
    bool done = false;
    host.editor->textView().add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        g_signal_emit_by_name(textView, "select-all", TRUE);
        g_signal_emit_by_name(textView, "copy-clipboard");
        g_signal_emit_by_name(textView, "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, 1, FALSE);
        // The paste itself, as the text view makes it once the clipboard is read.
        auto& buffer = host.editor->buffer();
        buffer.begin_user_action();
        buffer.insert_interactive_at_cursor(u8(page), true);
        buffer.end_user_action();
        done = true;
        return false;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }, 60s));
    ASSERT_EQ(host.text, page + page);
    ASSERT_TRUE(waitForLayout(*host.editor));
    EXPECT_TRUE(runMainLoopUntil([&] { return caretShown(*host.editor); }, 60s)) << "the caret at the end is shown";
    expectTheWindowToDrawATypedLine(host);
}

// A paste through the clipboard once the view stands at the end: the pasted lines are measured after
// GTK's own scroll to the caret, which left the view on the lines before the paste.
TEST(EditorKeysInOneFrameTest, APasteBringsItsEndIntoView) {
    const std::u16string page = pageOf125Lines();
    EditorTestHost host(page);
    auto* textView = host.editor->textView().gobj();
    g_signal_emit_by_name(textView, "select-all", TRUE);
    g_signal_emit_by_name(textView, "copy-clipboard");
    g_signal_emit_by_name(textView, "move-cursor", GTK_MOVEMENT_BUFFER_ENDS, 1, FALSE);
    ASSERT_TRUE(runMainLoopUntil([&] { return caretShown(*host.editor); }, 60s));
    ASSERT_TRUE(waitForLayout(*host.editor));

    g_signal_emit_by_name(textView, "paste-clipboard");
    // The clipboard is read asynchronously.
    ASSERT_TRUE(runMainLoopUntil([&] { return host.text == page + page; }, 60s));
    EXPECT_EQ(host.caret(), static_cast<int64_t>(2 * page.size()));
    EXPECT_TRUE(runMainLoopUntil([&] { return caretShown(*host.editor); }, 60s)) << "the paste's end is shown";
    ASSERT_TRUE(waitForLayout(*host.editor));
    EXPECT_TRUE(caretShown(*host.editor)) << "and stays shown once the pasted lines are measured";
    // The caret's line is the empty one after the final line feed, numbered like any other.
    const auto& drawn = host.editor->gutter().drawnLines();
    EXPECT_TRUE(runMainLoopUntil([&] { return !drawn.empty() && drawn.back().number == 2 * 124 + 1; }, 60s));
    expectTheWindowToDrawATypedLine(host);
}

} // namespace
} // namespace tarnwick::test
