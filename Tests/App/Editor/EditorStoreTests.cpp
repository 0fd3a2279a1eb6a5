#include "TarnwickApp/Editor/EditorPane.h"
#include "TarnwickApp/Settings/UserDefaults.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <ctime>

namespace tarnwick::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Time the main thread itself spends, which a busy machine running other tests leaves alone.
double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The editor pane on a real store, wired as the window wires them: the text binding reads and
// writes the store's editor text, the window's observer reports each change to the store, and
// changes of the store's state refresh the pane's values once per turn of the main loop, as a
// declarative view re-renders once for several changed properties.
struct StoreEditor {
    TemporaryFolder folder;
    UserDefaults defaults{folder.path() / "defaults.json"};
    WorkspaceRecentProjectsStore recent{defaults};
    WorkspaceStore store{recent, DprintFormatterService(std::nullopt)};
    std::optional<SourceEditorCommandRequest> command;
    std::unique_ptr<Gtk::Window> window;
    EditorPane* pane = nullptr;
    std::vector<sigc::connection> connections;
    sigc::connection pendingRefresh;

    void refreshSoon() {
        if (pendingRefresh.connected()) return;
        pendingRefresh = Glib::signal_idle().connect(
            [this] {
                pane->update(model());
                return false;
            },
            Glib::PRIORITY_HIGH_IDLE);
    }

    std::filesystem::path site() const { return folder.path() / "site"; }
    std::filesystem::path write(const std::string& relative, std::string_view bytes) const {
        return folder.write(std::filesystem::path("site") / relative, bytes);
    }

    EditorPaneModel model() const {
        const auto* session = store.selectedEditSession();
        return EditorPaneModel{*store.selectedDocument(),
                               store.editStateDescription(),
                               session && session->hasChangesFromOpenedBaseline(),
                               UndoHistoryItem::from(store.selectedPageUndoHistory()),
                               store.selectedDocumentCanFormat(),
                               store.isFormattingDocument(),
                               true,
                               session != nullptr};
    }

    void open() {
        store.loadWorkspace(site());
        ASSERT_NE(store.selectedDocument(), nullptr) << u8(store.errorMessage().value_or(u""));
        EditorPaneActions actions;
        actions.diffText = [this] { return store.selectedPageDiff(); };
        actions.revertAction = [this] { store.revertSelectedPageToOpenedBaseline(); };
        actions.undoAction = [this](std::optional<UUID> id) { return store.undoSelectedPageChange(id); };
        actions.formatAction = [this] { store.formatSelectedDocument(); };
        SourceEditorTextBinding text{[this]() -> const std::u16string& { return store.editorText(); },
                                     [this](const std::u16string& value) { store.setEditorText(value); }};
        SourceEditorCommandBinding commandBinding{[this] { return command; },
                                                  [this](const std::optional<SourceEditorCommandRequest>& value) {
                                                      command = value;
                                                  }};
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1000, 600);
        pane = Gtk::make_managed<EditorPane>(model(), actions, text, commandBinding);
        window->set_child(*pane);
        pane->set_can_target(false);  // stray pointer input from other tests on the shared display
        connections.push_back(store.signal_editorText_changed().connect([this] {
            store.editorTextDidChange();
            refreshSoon();
        }));
        connections.push_back(store.signal_undoHistories_changed().connect([this] { refreshSoon(); }));
        connections.push_back(store.signal_editSessions_changed().connect([this] { refreshSoon(); }));
        window->present();
        runMainLoopUntil([&] { return pane->get_mapped(); }, 5s);
    }

    ~StoreEditor() {
        for (auto& connection : connections) connection.disconnect();
        pendingRefresh.disconnect();
        if (window) window->destroy();
        runMainLoopFor(5ms);
    }

    SourceTextBuffer& buffer() { return pane->editor().buffer(); }
    // Keyboard input as the text view commits it: one user action at the caret.
    void type(const std::string& utf8) {
        bool editable = pane->editor().textView().get_editable();
        buffer().begin_user_action();
        buffer().erase_selection(true, editable);
        buffer().insert_interactive_at_cursor(utf8, editable);
        buffer().end_user_action();
    }
    void placeCaret(int64_t offset) { buffer().place_cursor(buffer().iterAtUTF16Offset(offset)); }
};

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
    EXPECT_TRUE(runMainLoopUntil([&] { return readFile(editor.site() / "index.html") == expected; }, 5s))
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
    EXPECT_TRUE(runMainLoopUntil([&] { return editor.pane->revertButton().get_sensitive(); }, 2s));

    click(editor.pane->revertButton());
    EXPECT_EQ(readFile(editor.site() / "index.html"), "<p>one</p>\n");
    EXPECT_TRUE(runMainLoopUntil([&] { return editor.buffer().text() == u"<p>one</p>\n"; }, 2s));
    EXPECT_FALSE(editor.pane->revertButton().get_sensitive());
    EXPECT_TRUE(editor.pane->undoButton().get_sensitive());

    click(editor.pane->undoButton());
    EXPECT_TRUE(runMainLoopUntil([&] { return editor.buffer().text() == u"<p>one</p>!\n"; }, 2s));
    EXPECT_TRUE(runMainLoopUntil([&] { return readFile(editor.site() / "index.html") == "<p>one</p>!\n"; }, 5s));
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
    runMainLoopFor(800ms);
    EXPECT_FALSE(std::filesystem::exists(editor.site() / "other.html")) << "nothing was written";
}

TEST(EditorStoreTest, KeystrokeOnALargePageThroughTheStore) {
    std::string page = "<!DOCTYPE html>\n<html>\n<body>\n";
    for (int i = 0; page.size() < 1'000'000; ++i)
        page += "<div class=\"row\" id=\"r" + std::to_string(i) + "\"><span>cell " + std::to_string(i) + "</span></div>\n";
    page += "</body>\n</html>\n";
    StoreEditor editor;
    editor.write("index.html", page);
    auto openStart = Clock::now();
    editor.open();
    ASSERT_NE(editor.pane, nullptr);
    double openMs = std::chrono::duration<double, std::milli>(Clock::now() - openStart).count();

    editor.placeCaret(static_cast<int64_t>(page.size() / 2));
    std::vector<double> times, cpu;
    for (int i = 0; i < 40; ++i) {
        auto start = Clock::now();
        double cpuStart = threadMilliseconds();
        editor.type("x");
        while (editor.pendingRefresh.connected()) g_main_context_iteration(nullptr, FALSE);  // the pane's refresh
        cpu.push_back(threadMilliseconds() - cpuStart);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (i % 10 == 9) runMainLoopFor(5ms);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("[figures] through the store and the pane's refresh: open %.1f ms, keystroke median %.3f ms "
                "(main-thread CPU %.3f ms), max %.3f ms\n",
                openMs, times[times.size() / 2], cpu[cpu.size() / 2], times.back());
    EXPECT_EQ(editor.store.editorText().size(), page.size() + 40);
    // This road also refreshes the pane's values, which the window does once per keystroke.
    EXPECT_LT(cpu[cpu.size() / 2], 4.0);
}

} // namespace
} // namespace tarnwick::test
