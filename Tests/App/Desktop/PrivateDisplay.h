#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

namespace tarnwick::test {

// Runs `xdotool` with the arguments on this process's display; true when it succeeded.
bool xdotool(const std::vector<std::string>& arguments);

// Real pointer input on a widget's point (in the widget's own coordinates): the pointer moves
// there through the X server, as a user's mouse would.
bool movePointer(Gtk::Widget& widget, double x, double y);
bool clickWidget(Gtk::Widget& widget);
// Presses at `from`, moves in steps to `to` and releases, all in the widget's coordinates.
bool dragOver(Gtk::Widget& widget, double fromX, double fromY, double toX, double toY);

// The window manager raises the window and gives it the keyboard focus, as a click on its title
// does; true once GTK says the window is active. Keys sent with xdotool then go to it.
bool activateWindow(Gtk::Window& window);

// Where the window manager put a window: its client area on the screen (x, y, width, height).
std::optional<std::array<int, 4>> windowGeometry(Gtk::Window& window);

// The whole screen, as the X server shows it.
bool captureScreen(const std::filesystem::path& path);

} // namespace tarnwick::test
