// The Format button of a real window, with the dprint the build ships.
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Shell/ContentView.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Shell/ShellTestApplication.h"
#include "Tests/Support/Gtk/WaitForPaint.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

using namespace tarnwick;
using namespace std::chrono_literals;

TEST(TarnwickApplication, FormatShowsProgressInPlaceOfTheButtonAndAppliesTheResult) {
    test::TemporaryFolder temporary;
    temporary.write("site/index.html", "<div><p>hi</p>\n<p>there</p></div>");
    ContentView& window = test::openSiteWindow(temporary.path() / "site");
    WorkspaceStore& store = window.store();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window.detail().editorPane() != nullptr; }));
    EditorPane& pane = *window.detail().editorPane();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pane.formatButton().get_mapped(); }));
    EXPECT_TRUE(pane.formatButton().get_sensitive()) << "the shipped formatter is in place";
    EXPECT_FALSE(pane.formatProgress().get_child_visible());
    // Let the window settle, so only the format itself can bring the progress up.
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return !store.gitStore().isStatusRefreshRunning() && !store.gitStore().isSelectedFileSnapshotRunning(); }));
    ASSERT_TRUE(test::waitForLayout(pane));

    g_signal_emit_by_name(pane.formatButton().gobj(), "clicked");
    ASSERT_TRUE(store.isFormattingDocument());
    // The window keeps turning while the formatter runs, and shows the progress, spinning, where
    // the button was.
    bool sawProgress = false;
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] {
            if (store.isFormattingDocument() && pane.formatProgress().get_child_visible() &&
                pane.formatProgress().get_spinning() && !pane.formatButton().get_child_visible())
                sawProgress = true;
            return !store.isFormattingDocument();
        },
        60s));
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(store.errorMessage(), std::nullopt);

    const std::string formatted = "<div>\n  <p>hi</p>\n  <p>there</p>\n</div>\n";
    auto& buffer = pane.editor().buffer();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return buffer.get_text().raw() == formatted; }));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return pane.formatButton().get_child_visible(); }));
    EXPECT_FALSE(pane.formatProgress().get_spinning());
    EXPECT_TRUE(pane.undoButton().get_sensitive());
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] { return test::readFile(temporary.path() / "site" / "index.html") == formatted; }));

    // The format is one step of Ctrl+Z and Ctrl+Shift+Z, as a change typed is, and saved as one
    // (once the format's own save has been taken in).
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !store.hasPendingAutosave() && !store.isAutosaveBeingWritten(); }));
    const std::string unformatted = "<div><p>hi</p>\n<p>there</p></div>";
    pane.editor().textView().activate_action("text.undo");
    EXPECT_EQ(buffer.get_text().raw(), unformatted);
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] { return test::readFile(temporary.path() / "site" / "index.html") == unformatted; }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !store.hasPendingAutosave() && !store.isAutosaveBeingWritten(); }));
    pane.editor().textView().activate_action("text.redo");
    EXPECT_EQ(buffer.get_text().raw(), formatted);
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] { return test::readFile(temporary.path() / "site" / "index.html") == formatted; }));
    window.close();
}
