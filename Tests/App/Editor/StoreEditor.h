#pragma once
#include "TarnwickApp/Views/Editor/EditorPane.h"
#include "TarnwickApp/Settings/UserDefaults.h"
#include "TarnwickApp/Workspace/WorkspaceStore.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/SiteLoading.h"

#include <gtest/gtest.h>
#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::test {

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
                               session != nullptr,
                               std::nullopt,
                               std::nullopt,
                               false,
                               std::nullopt,
                               false};
    }

    void open() {
        test::loadSite(store, site());
        ASSERT_NE(store.selectedDocument(), nullptr) << u8(store.errorMessage().value_or(u""));
        EditorPaneActions actions;
        actions.diffWork = [this] { return store.selectedPageDiffWork(); };
        actions.revertAction = [this] { store.revertSelectedPageToOpenedBaseline(); };
        actions.undoAction = [this](std::optional<UUID> id) { return store.undoSelectedPageChange(id); };
        actions.formatAction = [this] { store.formatSelectedDocument(); };
        SourceEditorTextBinding text{[this]() -> const SharedText& { return store.editorSharedText(); },
                                     [this](const SharedText& value) { store.setEditorText(value); }};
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
        runMainLoopUntil([&] { return pane->get_mapped(); }, std::chrono::seconds(60));
        // A large page goes in over the first frames; it is open once all of it is in.
        runMainLoopUntil([&] { return !pane->editor().buffer().isFilling(); }, std::chrono::seconds(60));
    }

    ~StoreEditor() {
        for (auto& connection : connections) connection.disconnect();
        pendingRefresh.disconnect();
        if (window) window->destroy();
        runMainLoopUntilIdle();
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

} // namespace tarnwick::test
