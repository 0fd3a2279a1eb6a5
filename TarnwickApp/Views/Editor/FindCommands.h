#pragma once
#include <giomm/menu.h>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

#include <string>
#include <vector>

namespace tarnwick {

// The find commands of the Edit menu. The application installs their actions and shortcuts
// once and places the section right after cut, copy and paste.
struct FindCommands {
    struct Item {
        std::string title;
        std::string action;       // window action, "win.<name>"
        std::string accelerator;  // GTK accelerator syntax
    };

    // In menu order: Find…, Find and Replace…, Find Next, Find Previous, Use Selection for Find,
    // Jump to Selection.
    static const std::vector<Item>& items();
    // A menu section of the items (a section draws its own divider).
    static Glib::RefPtr<Gio::Menu> menuSection();
    // Binds the shortcuts, once for the application.
    static void install(Gtk::Application& application);
    // Adds the actions to a main window. A shortcut runs the action of the window that got the
    // key, so the command reaches that window's editor even when no window is marked active
    // (no window manager, or focus still on its way).
    static void installWindowActions(Gtk::ApplicationWindow& window);
};

} // namespace tarnwick
