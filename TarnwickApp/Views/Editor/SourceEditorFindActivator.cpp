/*
 * Keeps one process-wide pointer to the active source editor and sends find commands either to
 * that editor's find bar or, failing that, as a named action to the focused widget. The editor
 * must call setActiveEditor and clearActiveEditor itself. Clearing matches only its own pointer,
 * so a newer editor's registration survives an older one's teardown. keyWindow and accentColor are
 * replaceable function objects read at each call.
 */
#include "TarnwickApp/Views/Editor/SourceEditorFindActivator.h"

#include "TarnwickApp/Views/Editor/SourceEditorPalette.h"
#include "TarnwickApp/Views/Editor/SourceEditorView.h"
#include "TarnwickApp/Settings/AppSettingsStore.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

namespace tarnwick {

namespace {

SourceEditorView* active = nullptr;

} // namespace

std::function<Gtk::Window*()> SourceEditorFindActivator::keyWindow = [] {
    // The first toplevel that is both active and visible; null when there is none.
    for (auto* window : Gtk::Window::list_toplevels())
        if (window->is_active() && window->get_visible()) return window;
    return static_cast<Gtk::Window*>(nullptr);
};

std::function<Gdk::RGBA()> SourceEditorFindActivator::accentColor = [] {
    Color accent = AccentChoices::color(AppSettingsStore::shared().accent());
    Gdk::RGBA color;
    color.set_rgba(accent.red, accent.green, accent.blue, 1);
    return color;
};

void SourceEditorFindActivator::setActiveEditor(SourceEditorView* editor) { active = editor; }

void SourceEditorFindActivator::clearActiveEditor(SourceEditorView* editor) {
    if (active == editor) active = nullptr;
}

SourceEditorView* SourceEditorFindActivator::activeEditor() { return active; }

void SourceEditorFindActivator::perform(TextFinderAction action) { perform(action, keyWindow()); }

void SourceEditorFindActivator::perform(TextFinderAction action, Gtk::Window* window) {
    SourceEditorView* editor = active;
    // The editor takes the command only when it sits in this very window; an editor in another
    // window leaves the command to this window's focus.
    if (editor && window && editor->get_root() == window) {
        Gtk::TextView& textView = editor->textView();
        Gtk::Widget* focus = window->get_focus();
        bool focusMoved = false;
        // is_ancestor here asks whether the text view contains the focus, so focus anywhere inside
        // the text view counts as already there.
        if (!focus || !(focus == &textView || focus->is_ancestor(textView))) {
            textView.grab_focus();
            focusMoved = true;
        }
        editor->findBar().perform(action);
        if (focusMoved &&
            (action == TextFinderAction::showFindInterface || action == TextFinderAction::showReplaceInterface)) {
            // After the bar has been laid out.
            SourceEditorFindBar* bar = &editor->findBar();
            Glib::signal_idle().connect_once(
                sigc::track_obj([bar] { bar->flash(accentColor()); }, *bar));
        }
        return;
    }
    // No editor here: the focused widget gets the action, if anything above it handles it.
    if (window && window->get_focus())
        window->get_focus()->activate_action("editor.find-action", Glib::Variant<int>::create(static_cast<int>(action)));
}

void SourceEditorFindActivator::jumpToSelection() { jumpToSelection(keyWindow()); }

void SourceEditorFindActivator::jumpToSelection(Gtk::Window* window) {
    if (window && window->get_focus()) window->get_focus()->activate_action("editor.center-selection");
}

} // namespace tarnwick
