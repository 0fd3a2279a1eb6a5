// The editor with a real pointer resting over its text while the page changes under it.
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Views/Editor/SourceEditorView.h"
#include "TarnwickApp/Views/Editor/SourceTextBuffer.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "Tests/App/Desktop/PrivateDisplay.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fstream>

using namespace tarnwick;
using namespace std::chrono_literals;

namespace {

// After each layout GTK reports the resting pointer as a motion to where it already is. The
// scrolled window took each for the mouse moving and faded its scrollbar in and out, a frame at
// a time, after every key: the scrollbar stays hidden until the pointer really moves.
TEST(EditorPointer, APointerRestingOverTheTextLeavesTheScrollbarHiddenWhileTheTextChanges) {
    test::TemporaryFolder temporary;
    const auto site = temporary.path() / "site";
    std::filesystem::create_directories(site);
    {
        std::ofstream page(site / "index.html");
        page << "<!DOCTYPE html>\n<html>\n<body>\n";
        for (int line = 0; line < 400; ++line) page << "<p>Paragraph " << line << "</p>\n";
        page << "</body>\n</html>\n";
    }
    ContentView& window = test::openSiteWindow(site);
    window.present();
    auto& editor = window.detail().editorPane()->editor();
    auto& text = editor.textView();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.is_active() && text.get_height() > 0; }, 60s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return editor.buffer().get_char_count() > 5000; }, 60s));
    auto* bar = editor.scrolledWindow().get_vscrollbar();
    ASSERT_NE(bar, nullptr);

    // A click puts the caret in the text; the move there shows the scrollbar, and resting, the
    // pointer lets it fade out again.
    ASSERT_TRUE(test::clickWidget(text));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return text.has_focus(); }, 60s));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return bar->get_opacity() > 0; }, 60s)) << "the move showed no scrollbar";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return bar->get_opacity() == 0; }, 60s));

    double shown = 0;
    auto watch = bar->property_opacity().signal_changed().connect([&] { shown = std::max(shown, bar->get_opacity()); });
    // Keys typed at the caret, each saved (the header's state changes twice) and laid out and
    // painted before the next.
    const int length = editor.buffer().get_char_count();
    for (int key = 1; key <= 3; ++key) {
        ASSERT_TRUE(test::xdotool({"type", "x"}));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return editor.buffer().get_char_count() == length + key; }, 60s));
        ASSERT_TRUE(test::waitForLayout(text));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return window.store().editStateDescription() == u"Autosaved changes"; }, 60s));
        ASSERT_TRUE(test::waitForLayout(text));
        ASSERT_TRUE(test::waitForLayout(text));
    }
    watch.disconnect();
    EXPECT_EQ(shown, 0) << "the scrollbar showed for a pointer that did not move";

    // The pointer moving again still shows it.
    ASSERT_TRUE(test::movePointer(text, text.get_width() / 3.0, text.get_height() / 3.0));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return bar->get_opacity() > 0; }, 60s));
    window.close();
}

} // namespace
