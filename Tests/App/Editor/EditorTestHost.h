#pragma once
#include "TarnwickApp/Views/Editor/SourceEditorView.h"
#include "TarnwickCore/Text/UTF8.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/Support/Gtk/WaitForPaint.h"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>

#include <memory>

namespace tarnwick::test {

// Owns what the editor's bindings point at, like the pane and the store would, and shows the
// editor in a real window on the virtual display.
struct EditorTestHost {
    SharedText text;
    SourceEditorStatus status;
    std::optional<SourceEditorCommandRequest> command;
    int textWrites = 0;
    int statusWrites = 0;
    int commandWrites = 0;
    SourceEditorView::Configuration configuration;
    std::unique_ptr<Gtk::Window> window;
    SourceEditorView* editor = nullptr;
    Gtk::Entry* otherField = nullptr;  // something else in the window that can take the focus
    Gtk::Box* besideEditor = nullptr;   // takes width from the editor, as a dragged divider does

    // `untilShown`: returns once the editor is laid out in its window; without it, right after
    // the window was asked to show, before its first frame.
    explicit EditorTestHost(std::u16string initialText, std::string documentID = "index.html",
                            bool confirmLargeEdits = true, bool untilShown = true) {
        text = std::move(initialText);
        configuration.documentID = documentID;
        configuration.documentPath = documentID;
        configuration.confirmLargeEdits = confirmLargeEdits;
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(900, 600);
        editor = Gtk::make_managed<SourceEditorView>(configuration, bindText(), bindStatus(), bindCommand());
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        otherField = Gtk::make_managed<Gtk::Entry>();
        column->append(*otherField);
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
        besideEditor = Gtk::make_managed<Gtk::Box>();
        row->append(*editor);
        row->append(*besideEditor);
        column->append(*row);
        window->set_child(*column);
        // Tests drive the widgets through their signals. Other test processes share the virtual
        // display and may click or drag on it, so this window takes no pointer input.
        column->set_can_target(false);
        window->present();
        if (!untilShown) return;
        runMainLoopUntil([&] { return editor->get_mapped() && editor->textView().get_height() > 0; },
                         std::chrono::seconds(60));
        waitForLayout(*editor);
    }

    ~EditorTestHost() {
        window->destroy();
        runMainLoopUntilIdle();
    }

    SourceEditorTextBinding bindText() {
        return {[this]() -> const SharedText& { return text; },
                [this](const SharedText& value) {
                    ++textWrites;
                    text = value;
                }};
    }
    SourceEditorStatusBinding bindStatus() {
        return {[this] { return status; },
                [this](const SourceEditorStatus& value) {
                    ++statusWrites;
                    status = value;
                }};
    }
    SourceEditorCommandBinding bindCommand() {
        return {[this] { return command; },
                [this](const std::optional<SourceEditorCommandRequest>& value) {
                    ++commandWrites;
                    command = value;
                }};
    }

    // What the text view does with committed keyboard input: one user action that replaces the
    // selection, inserting only where the view is editable.
    void type(const std::string& utf8) {
        auto& buffer = editor->buffer();
        bool editable = editor->textView().get_editable();
        buffer.begin_user_action();
        buffer.erase_selection(true, editable);
        buffer.insert_interactive_at_cursor(utf8, editable);
        buffer.end_user_action();
    }
    // What the text view itself does with a typed character: the selection goes in one user
    // action and the character comes in a second one.
    void typeAsTheTextViewDoes(const std::string& utf8) {
        auto& buffer = editor->buffer();
        bool editable = editor->textView().get_editable();
        buffer.erase_selection(true, editable);
        buffer.begin_user_action();
        buffer.insert_interactive_at_cursor(utf8, editable);
        buffer.end_user_action();
    }
    // The text view's own clipboard road: its paste keybinding signal, with real clipboard content.
    void paste(const std::string& utf8) {
        std::u16string before = editor->buffer().text();
        editor->textView().get_clipboard()->set_text(utf8);
        g_signal_emit_by_name(editor->textView().gobj(), "paste-clipboard");
        // The clipboard is read asynchronously.
        runMainLoopUntil([&] { return editor->pendingConfirmation() || editor->buffer().text() != before; },
                         std::chrono::seconds(60));
    }
    // The text view's keybinding signal for Backspace.
    void backspace() { g_signal_emit_by_name(editor->textView().gobj(), "backspace"); }
    void placeCaret(int64_t utf16Offset) {
        auto& buffer = editor->buffer();
        buffer.place_cursor(buffer.iterAtUTF16Offset(utf16Offset));
    }
    void select(int64_t start, int64_t end) {
        auto& buffer = editor->buffer();
        buffer.select_range(buffer.iterAtUTF16Offset(start), buffer.iterAtUTF16Offset(end));
    }
    int64_t caret() {
        auto& buffer = editor->buffer();
        return buffer.utf16Offset(buffer.get_iter_at_mark(buffer.get_insert()));
    }
    std::pair<int64_t, int64_t> selection() {
        auto& buffer = editor->buffer();
        Gtk::TextBuffer::iterator a, b;
        buffer.get_selection_bounds(a, b);
        return {buffer.utf16Offset(a), buffer.utf16Offset(b)};
    }
    void update() { editor->update(configuration); }
    void waitForHighlighting() {
        runMainLoopUntil([&] { return false; }, std::chrono::milliseconds(SourceEditorView::highlightDebounceMilliseconds + 60));
        int applied = editor->appliedSnapshotCount();
        runMainLoopUntil([&] { return editor->appliedSnapshotCount() > applied; }, std::chrono::milliseconds(3000));
    }
};

} // namespace tarnwick::test
