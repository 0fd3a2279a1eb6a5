#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Settings/AppSettingsStore.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/Gtk/WindowScreenshot.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>

using namespace tarnwick;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using test::application;

void click(Gtk::Widget& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

void shell(const fs::path& folder, const std::string& command) {
    ASSERT_EQ(std::system(("cd '" + folder.string() + "' && " + command).c_str()), 0) << command;
}

std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "<p>line " + std::to_string(i) + "</p>\n";
    return text;
}

int64_t caretOffset(SourceEditorView& editor) {
    auto& buffer = editor.buffer();
    return buffer.utf16Offset(buffer.get_iter_at_mark(buffer.get_insert()));
}

// The line at the top of the view.
int topLine(SourceEditorView& editor) {
    Gdk::Rectangle visible;
    editor.textView().get_visible_rect(visible);
    Gtk::TextIter top;
    int lineTop = 0;
    editor.textView().get_line_at_y(top, visible.get_y(), lineTop);
    return top.get_line();
}

bool caretShownMidway(SourceEditorView& editor) {
    Gdk::Rectangle visible, at;
    editor.textView().get_visible_rect(visible);
    editor.textView().get_iter_location(editor.buffer().get_iter_at_mark(editor.buffer().get_insert()), at);
    return at.get_y() > visible.get_y() + visible.get_height() / 4 && at.get_y() < visible.get_y() + 3 * visible.get_height() / 4;
}

// Centres the caret and waits until the view has settled there. Far down an unmeasured text the
// first centring lands on estimated heights: centred again until the caret is in the middle. The
// text view goes on measuring the lines above, which it had only estimated, in the background,
// and its top line can move by one while it does (seen under load, with no change from elsewhere
// yet): the view is taken once its height and offset held for twenty of its frames.
void centreCaretAndSettle(SourceEditorView& editor) {
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        if (caretShownMidway(editor)) return true;
        editor.centerSelection();
        return false;
    }));
    ASSERT_TRUE(test::waitForLayout(editor));
    auto adjustment = editor.scrolledWindow().get_vadjustment();
    int stillFrames = 0;
    double lastUpper = -1, lastValue = -1;
    const auto settling = editor.textView().add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
        if (adjustment->get_upper() == lastUpper && adjustment->get_value() == lastValue) {
            ++stillFrames;
        } else {
            stillFrames = 0;
            lastUpper = adjustment->get_upper();
            lastValue = adjustment->get_value();
        }
        return true;
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return stillFrames >= 20; }));
    editor.textView().remove_tick_callback(settling);
    ASSERT_TRUE(caretShownMidway(editor));
    ASSERT_GT(adjustment->get_value(), 0);
}

} // namespace

// A page without text of its own follows its file in the window: the caret stays on the text it
// was in and the view where it was, whether the other program wrote below the caret or above it.
TEST(OutsideChangeWindow, APageWithoutEditsFollowsTheDiskWithCaretAndViewKept) {
    test::TemporaryFolder temporary;
    const auto site = temporary.path() / "site";
    temporary.write("site/index.html", numberedLines(300));
    ContentView& window = test::openSiteWindow(site);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped() && window.detail().editorPane(); }));
    auto& editor = window.detail().editorPane()->editor();
    ASSERT_TRUE(test::waitForLayout(editor));

    // The caret in line 150, shown in the middle of the view.
    const auto caretText = u"<p>line 150</p>";
    const auto caret = static_cast<int64_t>(window.store().editorText().find(caretText));
    editor.buffer().place_cursor(editor.buffer().iterAtUTF16Offset(caret));
    centreCaretAndSettle(editor);
    if (HasFatalFailure()) return;
    // What the view shows is its top line: its pixel offset may still move while the text view
    // measures lines above it that it had only estimated, with the same lines on screen.
    const int view = topLine(editor);

    struct Case {
        const char* name;
        std::string command;
        int64_t caretShift;
    } cases[] = {
        {"below the caret", "echo '<!-- added at the end -->' >> index.html", 0},
        {"above the caret", "sed -i 's|<p>line 2</p>|<p>line two, longer</p>|' index.html", 10},
    };
    int64_t expected = caret;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shell(site, c.command);
        const auto onDisk = test::readFile(site / "index.html");
        ASSERT_TRUE(test::runMainLoopUntil([&] { return u8(editor.buffer().sharedText().string()) == onDisk; }));
        ASSERT_TRUE(test::waitForLayout(editor));
        expected += c.caretShift;
        EXPECT_EQ(caretOffset(editor), expected);
        EXPECT_EQ(window.store().editorText().substr(static_cast<size_t>(expected), 15), caretText);
        EXPECT_EQ(topLine(editor), view);
        EXPECT_TRUE(caretShownMidway(editor));
    }
    test::closeWindow(window);
}

// A page with text of its own whose file another program changed: the editor says so with
// Reload and Keep Mine, and each does what it says; a page whose file was deleted offers to save
// it again.
TEST(OutsideChangeWindow, TheWindowAsksAboutAChangedPageAndEachAnswerDoesWhatItSays) {
    test::TemporaryFolder temporary;
    const auto site = temporary.path() / "site";
    temporary.write("site/index.html", "<h1>Home</h1>\n");
    ContentView& window = test::openSiteWindow(site);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.get_mapped() && window.detail().editorPane(); }));
    auto& pane = *window.detail().editorPane();
    auto& buffer = pane.editor().buffer();
    auto asking = [&] { return pane.reloadFromDiskButton().is_visible() || pane.keepMineButton().is_visible(); };

    for (bool reload : {true, false}) {
        SCOPED_TRACE(reload ? "Reload" : "Keep Mine");
        auto end = buffer.end();
        buffer.insert_interactive(end, "<p>mine</p>\n", true);
        const auto mine = window.store().editorText();
        const std::string theirs = reload ? "<h1>Theirs</h1>\n" : "<h1>Theirs, again</h1>\n";
        shell(site, "printf '" + theirs + "' > index.html");
        ASSERT_TRUE(test::runMainLoopUntil(asking));
        EXPECT_EQ(pane.noticeLabel().get_text(), "\u201Cindex.html\u201D was changed by another program.");
        EXPECT_TRUE(pane.reloadFromDiskButton().is_visible());
        EXPECT_EQ(pane.keepMineButton().get_label(), "Keep Mine");
        if (reload) {
            if (const char* folder = std::getenv("TARNWICK_SCREENSHOT_DIR")) {
                for (auto appearance : {AppearancePreference::light, AppearancePreference::dark}) {
                    AppSettingsStore::shared().setAppearance(appearance);
                    auto name = appearance == AppearancePreference::dark ? "changed-elsewhere-dark.png"
                                                                         : "changed-elsewhere-light.png";
                    test::saveScreenshot(window, fs::path(folder) / name);
                }
                AppSettingsStore::shared().setAppearance(AppearancePreference::system);
            }
            click(pane.reloadFromDiskButton());
            ASSERT_TRUE(test::runMainLoopUntil([&] { return !asking(); }));
            EXPECT_EQ(u8(buffer.sharedText().string()), theirs);
            EXPECT_EQ(test::readFile(site / "index.html"), theirs);
        } else {
            click(pane.keepMineButton());
            ASSERT_TRUE(test::runMainLoopUntil([&] { return !asking(); }));
            EXPECT_EQ(buffer.sharedText().string(), mine);
            EXPECT_EQ(test::readFile(site / "index.html"), u8(mine));
        }
    }

    shell(site, "rm index.html");
    ASSERT_TRUE(test::runMainLoopUntil(asking));
    EXPECT_EQ(pane.noticeLabel().get_text(), "\u201Cindex.html\u201D was deleted or moved by another program.");
    EXPECT_FALSE(pane.reloadFromDiskButton().is_visible());
    EXPECT_EQ(pane.keepMineButton().get_label(), "Save Again");
    click(pane.keepMineButton());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !asking(); }));
    EXPECT_EQ(test::readFile(site / "index.html"), u8(window.store().editorText()));

    // A link put in the page's place: no Reload, after which the page's saves would go through
    // the link into the other page.
    temporary.write("site/other.html", "<h1>Other</h1>\n");
    auto end = buffer.end();
    buffer.insert_interactive(end, "<p>more</p>\n", true);
    shell(site, "ln -sfn other.html index.html");
    window.store().checkSelectedPageOnDisk();
    ASSERT_TRUE(test::runMainLoopUntil(asking));
    EXPECT_EQ(pane.noticeLabel().get_text(), "\u201Cindex.html\u201D is now a link to other.html.");
    EXPECT_FALSE(pane.reloadFromDiskButton().is_visible());
    EXPECT_EQ(pane.keepMineButton().get_label(), "Keep Mine");
    EXPECT_EQ(test::readFile(site / "other.html"), "<h1>Other</h1>\n");
    // Keep Mine writes the page as a file of its own in the link's place.
    click(pane.keepMineButton());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !asking(); }));
    EXPECT_FALSE(fs::is_symlink(site / "index.html"));
    EXPECT_EQ(test::readFile(site / "index.html"), u8(window.store().editorText()));
    EXPECT_EQ(test::readFile(site / "other.html"), "<h1>Other</h1>\n");
    test::closeWindow(window);
}

// A page another program moves while it is open is followed to its new name in its place: the
// selection on the same text, the view on the same lines, the find bar's words kept; the next
// key lands at the caret and is saved at the new name.
TEST(OutsideChangeWindow, APageFollowedToANewNameKeepsItsSelectionAndView) {
    test::TemporaryFolder temporary;
    const auto site = temporary.path() / "site";
    temporary.write("site/index.html", numberedLines(300));
    ContentView& window = test::openSiteWindow(site);
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return window.get_mapped() && window.detail().editorPane() &&
               window.store().folderWatchCoverage() == FolderWatch::Coverage::complete;
    }));
    auto& pane = *window.detail().editorPane();
    auto& editor = pane.editor();
    auto& buffer = editor.buffer();
    ASSERT_TRUE(test::waitForLayout(editor));

    // "line 150" selected, the caret at its end, shown in the middle of the view.
    const auto start = static_cast<int64_t>(window.store().editorText().find(u"<p>line 150</p>")) + 3;
    const int64_t end = start + 8;
    buffer.select_range(buffer.iterAtUTF16Offset(end), buffer.iterAtUTF16Offset(start));
    centreCaretAndSettle(editor);
    if (HasFatalFailure()) return;
    const int view = topLine(editor);
    const std::string location = pane.locationLabel().get_text();
    EXPECT_NE(location, "Ln 1, Col 1");

    shell(site, "mv index.html start.html");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pane.model().document.relativePath() == u"start.html"; }));
    ASSERT_TRUE(test::waitForLayout(editor));
    Gtk::TextIter selectionStart, selectionEnd;
    ASSERT_TRUE(buffer.get_selection_bounds(selectionStart, selectionEnd));
    EXPECT_EQ(buffer.utf16Offset(selectionStart), start);
    EXPECT_EQ(buffer.utf16Offset(selectionEnd), end);
    EXPECT_EQ(caretOffset(editor), end);
    EXPECT_EQ(topLine(editor), view);
    EXPECT_TRUE(caretShownMidway(editor));
    EXPECT_EQ(std::string(pane.locationLabel().get_text()), location);

    buffer.place_cursor(buffer.iterAtUTF16Offset(end));
    buffer.insert_interactive_at_cursor(" AGAIN", true);
    const auto typed = window.store().editorText();
    EXPECT_EQ(typed.substr(static_cast<size_t>(start), 14), u"line 150 AGAIN");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return test::readFile(site / "start.html") == u8(typed); }));
    EXPECT_FALSE(fs::exists(site / "index.html"));
    test::closeWindow(window);
}
