#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Settings/UserDefaults.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/App/Editor/StoreEditor.h"
#include "Tests/Support/GitTestRepository.h"
#include "Tests/Support/LargePages.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <ctime>
#include <functional>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;

void click(Gtk::Button& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// Every line ending and space the platform might normalise, around a character above U+FFFF.
const std::string kExactBytes = "<p>a</p>\r\nb\rc\xE2\x80\xA8" "d\xE2\x80\xA9" "e\xC2\xA0" "\xF0\x9F\x98\x80" "f\r\n";

TEST(EditorStoreTest, TypingOneCharacterSavesExactlyThatChange) {
    StoreEditor editor;
    editor.write("index.html", kExactBytes);
    editor.open();
    ASSERT_NE(editor.pane, nullptr);
    ASSERT_EQ(editor.buffer().text(), u16(kExactBytes));

    // After the emoji: UTF-16 offset 20 (the emoji is two units), byte offset 27.
    editor.placeCaret(20);
    editor.type("Z");
    std::string expected = kExactBytes;
    expected.insert(27, "Z");
    EXPECT_TRUE(runMainLoopUntil([&] { return readFile(editor.site() / "index.html") == expected; }, 60s))
        << readFile(editor.site() / "index.html");
    EXPECT_EQ(editor.pane->editorStatus(), (SourceEditorStatus{2, 12}));
}

TEST(EditorStoreTest, RevertFromThePaneCanBeUndoneInOneStep) {
    StoreEditor editor;
    editor.write("index.html", "<p>one</p>\n");
    editor.open();
    ASSERT_NE(editor.pane, nullptr);
    editor.placeCaret(10);
    editor.type("!");
    EXPECT_TRUE(runMainLoopUntil([&] { return editor.pane->revertButton().get_sensitive(); }));

    click(editor.pane->revertButton());
    EXPECT_EQ(readFile(editor.site() / "index.html"), "<p>one</p>\n");
    EXPECT_TRUE(runMainLoopUntil([&] { return editor.buffer().text() == u"<p>one</p>\n"; }));
    EXPECT_FALSE(editor.pane->revertButton().get_sensitive());
    EXPECT_TRUE(editor.pane->undoButton().get_sensitive());

    click(editor.pane->undoButton());
    EXPECT_TRUE(runMainLoopUntil([&] { return editor.buffer().text() == u"<p>one</p>!\n"; }));
    EXPECT_TRUE(runMainLoopUntil([&] { return readFile(editor.site() / "index.html") == "<p>one</p>!\n"; }, 60s));
}

// A change the window makes to the text is one step of Ctrl+Z and Ctrl+Shift+Z, as a change
// typed is: undone, the page is back as it was just before, and saved so; redone, the change is
// back. A page's text as it was read is where its history starts: nothing before it to undo.
TEST(EditorStoreTest, AChangeTheWindowMakesIsOneStepOfUndoAndRedo) {
    struct Case {
        const char* name;
        std::function<void(StoreEditor&)> change;
        std::string changed;
    };
    const Case cases[] = {
        {"Revert", [](StoreEditor& editor) { editor.store.revertSelectedPageToOpenedBaseline(); }, "<p>one</p>\n"},
        {"Reload from disk",
         [](StoreEditor& editor) {
             editor.write("index.html", "<p>two</p>\n");
             ASSERT_TRUE(editor.store.reloadSelectedPageFromDisk());
         },
         "<p>two</p>\n"},
        {"Restore from Git", [](StoreEditor& editor) { ASSERT_TRUE(editor.store.restoreSelectedPageFromGitHead()); },
         "<p>one</p>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoreEditor editor;
        editor.write("index.html", "<p>one</p>\n");
        editor.write("other.html", "<p>other</p>\n");
        GitTestRepository(editor.site()).commitAll("First");
        editor.open();
        ASSERT_NE(editor.pane, nullptr);
        auto& view = editor.pane->editor().textView();
        auto undo = [&] { view.activate_action("text.undo"); };
        auto redo = [&] { view.activate_action("text.redo"); };
        // On disk, and the save's answer taken in before the next step.
        auto saved = [&](const std::string& text) {
            return runMainLoopUntil([&] {
                return readFile(editor.site() / "index.html") == text && !editor.store.hasPendingAutosave() &&
                       !editor.store.isAutosaveBeingWritten();
            });
        };

        // Opened, and another page chosen: there is nothing to undo.
        undo();
        EXPECT_EQ(editor.buffer().text(), u"<p>one</p>\n");
        ASSERT_TRUE(editor.store.requestSelectDocument(u"other.html"));
        ASSERT_TRUE(runMainLoopUntil([&] { return editor.buffer().text() == u"<p>other</p>\n"; }));
        undo();
        EXPECT_EQ(editor.buffer().text(), u"<p>other</p>\n");
        ASSERT_TRUE(editor.store.requestSelectDocument(u"index.html"));
        ASSERT_TRUE(runMainLoopUntil([&] { return editor.buffer().text() == u"<p>one</p>\n"; }));
        undo();
        EXPECT_EQ(editor.buffer().text(), u"<p>one</p>\n");

        editor.placeCaret(10);
        editor.type("!");
        ASSERT_TRUE(saved("<p>one</p>!\n"));
        c.change(editor);
        ASSERT_TRUE(runMainLoopUntil([&] { return editor.buffer().text() == u16(c.changed); }));
        ASSERT_TRUE(saved(c.changed));

        undo();
        EXPECT_EQ(editor.buffer().text(), u"<p>one</p>!\n");
        EXPECT_EQ(editor.store.editorText(), u"<p>one</p>!\n");
        EXPECT_TRUE(saved("<p>one</p>!\n"));
        redo();
        EXPECT_EQ(editor.buffer().text(), u16(c.changed));
        EXPECT_TRUE(saved(c.changed));
        // The key typed before the change is a step of its own, further back.
        undo();
        undo();
        EXPECT_EQ(editor.buffer().text(), u"<p>one</p>\n");
        EXPECT_TRUE(saved("<p>one</p>\n"));
    }
}

TEST(EditorStoreTest, ADocumentWithoutSessionIsReadOnly) {
    StoreEditor editor;
    editor.write("index.html", "<p>index</p>\n");
    editor.write("other.html", "<p>other</p>\n");
    editor.open();
    ASSERT_NE(editor.pane, nullptr);
    EXPECT_TRUE(editor.pane->editor().textView().get_editable());

    // The other page's file goes away after the scan: selecting it opens no edit session.
    std::filesystem::remove(editor.site() / "other.html");
    ASSERT_TRUE(editor.store.requestSelectDocument(u"other.html"));
    ASSERT_EQ(editor.store.selectedEditSession(), nullptr);
    editor.pane->update(editor.model());
    EXPECT_FALSE(editor.pane->editor().textView().get_editable());
    editor.type("lost");
    EXPECT_EQ(editor.store.editorText(), u"");
    // The autosave the key scheduled has come and gone.
    ASSERT_TRUE(runMainLoopUntil([&] { return !editor.store.hasPendingAutosave() && !editor.store.isAutosaveBeingWritten(); }));
    EXPECT_FALSE(std::filesystem::exists(editor.site() / "other.html")) << "nothing was written";
}

TEST(EditorStoreTest, KeystrokeOnALargePageThroughTheStore) {
    const std::string page = test::oneMegabyteOfRows();
    StoreEditor editor;
    editor.write("index.html", page);
    editor.open();
    ASSERT_NE(editor.pane, nullptr);

    // Each key reaches the store and the pane's values are refreshed once after it.
    editor.placeCaret(static_cast<int64_t>(page.size() / 2));
    for (int i = 0; i < 40; ++i) {
        editor.type("x");
        ASSERT_TRUE(runMainLoopUntil([&] { return !editor.pendingRefresh.connected(); }, 60s));
        EXPECT_EQ(editor.store.editorSharedText().size(), page.size() + i + 1);
    }
    EXPECT_EQ(editor.store.editorText().substr(page.size() / 2, 40), std::u16string(40, u'x'));
    EXPECT_TRUE(editor.pane->revertButton().get_sensitive());
}

} // namespace
} // namespace tarnwick::test
