#pragma once
#include <gtkmm/box.h>
#include <gtkmm/image.h>

#include <string>
#include <string_view>

namespace tarnwick {

// The one table from the symbol names the interface texts use ("folder", "doc.text", ...)
// to freedesktop/Adwaita symbolic icon names. Every view asks here, so a look change is one edit.
struct SymbolIcons {
    // The Adwaita icon name for a symbol; "image-missing-symbolic" for a name not in the table.
    static std::string iconName(std::string_view symbol);
    // Whether the symbol has an entry of its own.
    static bool isKnown(std::string_view symbol);
};

// Shows the symbol's icon in the image. An image that shows it already is left alone: GTK takes
// any new icon, the same one too, as a change of size and lays the whole window out again.
void showSymbol(Gtk::Image& image, std::string_view symbol);

// A button's face: the symbol and a title beside it.
Gtk::Box* makeSymbolLabel(const std::string& title, const std::string& symbol);

} // namespace tarnwick
