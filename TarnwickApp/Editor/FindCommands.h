#pragma once
#include <giomm/menu.h>
#include <gtkmm/application.h>

#include <string>
#include <vector>

namespace tarnwick {

// The find commands of the Edit menu. The application installs their actions and shortcuts
// once and places the section right after cut, copy and paste.
struct FindCommands {
    struct Item {
        std::string title;
        std::string action;       // application action, "app.<name>"
        std::string accelerator;  // GTK accelerator syntax
    };

    // In menu order: Find…, Find and Replace…, Find Next, Find Previous, Use Selection for Find,
    // Jump to Selection.
    static const std::vector<Item>& items();
    // A menu section of the items (a section draws its own divider).
    static Glib::RefPtr<Gio::Menu> menuSection();
    // Adds the actions to the application and binds the shortcuts.
    static void install(Gtk::Application& application);
};

} // namespace tarnwick
