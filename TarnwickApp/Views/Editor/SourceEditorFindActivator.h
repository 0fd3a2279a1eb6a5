#pragma once
#include "TarnwickApp/Views/Editor/SourceEditorFindBar.h"

#include <gdkmm/rgba.h>
#include <gtkmm/window.h>

#include <functional>

namespace tarnwick {

class SourceEditorView;

// Routes the Edit menu's find commands to the source editor from anywhere in its window. The
// active editor is the most recently made editor that still exists; when it sits in the active
// window the command goes to it (moving the focus there first, and flashing the find bar when
// that move opened it), otherwise to whatever has the focus in the active window.
struct SourceEditorFindActivator {
    static void setActiveEditor(SourceEditorView* editor);
    // Clears the slot only if it still names this editor.
    static void clearActiveEditor(SourceEditorView* editor);
    static SourceEditorView* activeEditor();

    static void perform(TextFinderAction action);
    // The same for a command that came from `window` (its own shortcut or menu): the window
    // that received the key is the one that takes the command, whether or not the window
    // manager has marked it active.
    static void perform(TextFinderAction action, Gtk::Window* window);
    // "Jump to Selection": to the focused widget of the active window, editor or not.
    static void jumpToSelection();
    static void jumpToSelection(Gtk::Window* window);

    // The window that takes keyboard commands: the active toplevel (replaceable for tests, where
    // the display decides activation on its own).
    static std::function<Gtk::Window*()> keyWindow;

    // The colour of the flash, read at the moment of each flash (the settings' accent colour).
    static std::function<Gdk::RGBA()> accentColor;
};

} // namespace tarnwick
